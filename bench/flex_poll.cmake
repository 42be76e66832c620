# Polls per second of one flex-counter group's collection and plug-in run
# beside a bare hiredis pipeline of the same HSETs and EVALSHA.
if(TARGET vexord_counters AND TARGET vexord_vendor AND TARGET zuvex_testing)
  add_executable(flex_poll ${CMAKE_CURRENT_LIST_DIR}/flex_poll.cpp)
  target_link_libraries(flex_poll PRIVATE vexord_counters vexord_vendor zuvex_testing)
endif()
