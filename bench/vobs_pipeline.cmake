if(TARGET vobscommon AND TARGET zuvex_testing)
  add_executable(vobs_pipeline ${CMAKE_CURRENT_LIST_DIR}/vobs_pipeline.cpp)
  target_link_libraries(vobs_pipeline PRIVATE vobscommon zuvex_testing)
endif()
