# Rail-voltage reads of zt_k11 against raw i2c-dev word reads, in one qemu boot.
get_property(_kmod_boot GLOBAL PROPERTY ZUVEX_KMOD_BOOT)
if(TARGET kmodtool AND _kmod_boot)
  list(GET _kmod_boot 0 _kmod_run_suite)
  list(GET _kmod_boot 1 _kmod_kbuild)
  list(GET _kmod_boot 2 _kmod_release)
  add_executable(kmod_telemetry ${CMAKE_CURRENT_LIST_DIR}/kmod_telemetry.cpp)
  target_compile_definitions(kmod_telemetry PRIVATE
    KMOD_RUN_SUITE="${_kmod_run_suite}" KMOD_KBUILD="${_kmod_kbuild}"
    KMOD_RELEASE="${_kmod_release}" KMOD_TOOL="$<TARGET_FILE:kmodtool>"
    KMOD_GUEST="${CMAKE_CURRENT_LIST_DIR}/kmod_telemetry.guest.sh")
  add_dependencies(kmod_telemetry kmod_modules kmodtool)
endif()
