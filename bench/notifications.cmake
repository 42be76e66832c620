# FDB-learned notifications from the vendor thread to a subscriber, beside a
# bare hiredis PUBLISH loop of the same messages.
if(TARGET vexord_switch AND TARGET vexord_codec AND TARGET zuvex_testing AND TARGET vexord_vendor)
  add_executable(notifications ${CMAKE_CURRENT_LIST_DIR}/notifications.cpp)
  target_include_directories(notifications PRIVATE ${PROJECT_SOURCE_DIR}/vexord/switch)
  target_link_libraries(notifications PRIVATE vexord_switch vexord_codec vexord_vendor zuvex_testing)
  target_compile_definitions(notifications PRIVATE VEXORD_LUA_DIR="${VEXORD_LUA_DIR}")
endif()
