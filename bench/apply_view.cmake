if(TARGET vexord_compare_testsupport)
  add_executable(apply_view ${CMAKE_CURRENT_LIST_DIR}/apply_view.cpp)
  target_link_libraries(apply_view PRIVATE vexord_compare_testsupport)
endif()
