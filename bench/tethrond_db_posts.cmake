if(TARGET tethrond_daemon AND TARGET zuvex_testing)
  add_executable(tethrond_db_posts ${CMAKE_CURRENT_LIST_DIR}/tethrond_db_posts.cpp)
  target_link_libraries(tethrond_db_posts PRIVATE tethrond_daemon zuvex_testing)
endif()
