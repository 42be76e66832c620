if(TARGET brontel AND TARGET zuvex_testing)
  add_executable(request_roundtrip ${CMAKE_CURRENT_LIST_DIR}/request_roundtrip.cpp)
  target_link_libraries(request_roundtrip PRIVATE brontel zuvex_testing)
endif()
