# Serdes settings database: load and lookups against a bare read-and-split loop.
if(TARGET pltfm_serdes_internal)
  add_executable(serdes_db ${CMAKE_CURRENT_LIST_DIR}/serdes_db.cpp)
  target_link_libraries(serdes_db PRIVATE pltfm_serdes_internal)
endif()
