if(TARGET tethrond_core AND TARGET zuvex_testing)
  add_executable(heartbeat ${CMAKE_CURRENT_LIST_DIR}/heartbeat.cpp)
  target_link_libraries(heartbeat PRIVATE tethrond_core zuvex_testing)
endif()
