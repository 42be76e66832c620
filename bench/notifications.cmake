# FDB-learned notifications through a running Vexord, beside one hiredis
# client doing the same Redis work per event.
if(TARGET vexord_core AND TARGET zuvex_testing AND TARGET sai)
  add_executable(notifications ${CMAKE_CURRENT_LIST_DIR}/notifications.cpp)
  target_link_libraries(notifications PRIVATE vexord_core zuvex_testing)
  target_compile_definitions(notifications PRIVATE VEXORD_LUA_DIR="${VEXORD_LUA_DIR}")
endif()
