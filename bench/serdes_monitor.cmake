# Transceiver monitor: one sweep over 258 configured ports against a bare
# loop spawning redis-cli for the same HGETs.
if(TARGET pltfm_serdes_internal)
  add_executable(serdes_monitor ${CMAKE_CURRENT_LIST_DIR}/serdes_monitor.cpp)
  target_link_libraries(serdes_monitor PRIVATE pltfm_serdes_internal)
  target_include_directories(serdes_monitor PRIVATE ${PROJECT_SOURCE_DIR}/platform/utils/pltfm-serdes/tests)
endif()
