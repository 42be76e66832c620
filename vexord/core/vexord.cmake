# vexord_core: the synchroniser object with its main loop, request handlers,
# options, watchdog and the stand-ins of the comparison engine and the
# flex-counter manager.
# core/ is added before vendor/ and switch/, so their targets are not
# defined yet: check what they need instead (they are linked by name).
if(NOT (TARGET vexord_core_db AND TARGET vexord_codec AND TARGET sai AND TARGET saiapi
        AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/../vendor/CMakeLists.txt
        AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/../switch/CMakeLists.txt))
  message(STATUS "vexord_core: adapter, switch model or their dependencies missing; skipped")
  return()
endif()

add_library(vexord_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CommandLineOptions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RequestShutdownCommandLineOptions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TimerWatchdog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WarmRestartTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MetadataLogBridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FlexCounterManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BreakConfigReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Vexord.cpp)
target_include_directories(vexord_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vexord_core PUBLIC vexord_switch vexord_vendor vexord_core_db vexord_codec brontel
  mervash vobscommon Threads::Threads)

if(TARGET zuvex_testing)
  # The tests play the client ends of the ZeroMQ channels.
  pkg_check_modules(VEXORD_CORE_TEST_ZMQ REQUIRED IMPORTED_TARGET libzmq)
  zuvex_test(vexord_core_tests LABEL vexord
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/vexord_units_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/vexord_loop_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/vexord_modes_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/client_library_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/vexord_requests_test.cpp
    LIBS vexord_core zuvex_testing PkgConfig::VEXORD_CORE_TEST_ZMQ)
  target_compile_definitions(vexord_core_tests PRIVATE VEXORD_LUA_DIR="${VEXORD_LUA_DIR}")
endif()
