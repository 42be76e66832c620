# libdroxapi conversions against protobuf's own JSON parse and print.
if(TARGET libdroxapi)
  add_executable(droxapi ${CMAKE_CURRENT_LIST_DIR}/droxapi.cpp)
  target_link_libraries(droxapi PRIVATE droxapi_consumer)
endif()
