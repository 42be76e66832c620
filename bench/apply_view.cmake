# The comparison's phases over generated views, with the execution on the
# stand-in vendor library and the stored-copy rewrite on a private Redis.
if(TARGET vexord_compare_testsupport AND TARGET vexord_core AND TARGET zuvex_testing)
  add_executable(apply_view ${CMAKE_CURRENT_LIST_DIR}/apply_view.cpp)
  target_link_libraries(apply_view PRIVATE vexord_core vexord_compare_testsupport zuvex_testing)
  target_compile_definitions(apply_view PRIVATE VEXORD_LUA_DIR="${VEXORD_LUA_DIR}")
endif()
