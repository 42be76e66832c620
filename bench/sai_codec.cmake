# Route-entry meta key and attribute list codec against nlohmann-json.
if(TARGET mervash)
  add_executable(sai_codec ${CMAKE_CURRENT_LIST_DIR}/sai_codec.cpp)
  target_link_libraries(sai_codec PRIVATE mervash)
endif()
