if(TARGET tandemcheck_lib AND TARGET vexord_compare_testsupport AND TARGET zuvex_testing)
  add_executable(tandemcheck_load ${CMAKE_CURRENT_LIST_DIR}/tandemcheck_load.cpp)
  target_link_libraries(tandemcheck_load PRIVATE tandemcheck_lib vexord_compare_testsupport zuvex_testing)
endif()
