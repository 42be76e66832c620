# Heartbeat prober: frame and TLV code, prober base and software prober,
# their tests and the peer-ToR stand-in the namespace tests run.
target_sources(tethrond_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/link_prober/IcmpPayload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/link_prober/LinkProberBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/link_prober/LinkProberSw.cpp)

add_executable(heartbeat_peer_tor ${CMAKE_CURRENT_LIST_DIR}/tests/heartbeat_peer_tor.cpp)
target_link_libraries(heartbeat_peer_tor PRIVATE tethrond_core)

zuvex_test(tethrond_heartbeat_frame_tests LABEL tethrond
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/heartbeat_frame_test.cpp
  LIBS tethrond_core)

if(TARGET zuvex_testing)
  zuvex_test(tethrond_heartbeat_netns_tests LABEL tethrond
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/heartbeat_netns_test.cpp
    LIBS tethrond_core zuvex_testing)
  target_compile_definitions(tethrond_heartbeat_netns_tests PRIVATE
    HEARTBEAT_PEER_TOR="$<TARGET_FILE:heartbeat_peer_tor>")
  add_dependencies(tethrond_heartbeat_netns_tests heartbeat_peer_tor)
endif()
