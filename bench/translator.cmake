# VID/RID translator hits and misses beside a bare map lookup and a raw HGET.
if(TARGET vexord_core_db AND TARGET vexord_vendor AND TARGET zuvex_testing)
  add_executable(translator ${CMAKE_CURRENT_LIST_DIR}/translator.cpp)
  target_link_libraries(translator PRIVATE vexord_core_db vexord_vendor zuvex_testing)
  target_compile_definitions(translator PRIVATE VEXORD_LUA_DIR="${VEXORD_LUA_DIR}")
endif()
