# Frame attribute reads against raw i2c-dev SMBus reads, in one qemu boot.
get_property(_kmod_boot GLOBAL PROPERTY ZUVEX_KMOD_BOOT)
if(TARGET kmodtool AND _kmod_boot)
  list(GET _kmod_boot 0 _kmod_run_suite)
  list(GET _kmod_boot 1 _kmod_kbuild)
  list(GET _kmod_boot 2 _kmod_release)
  add_executable(kmod_attr ${CMAKE_CURRENT_LIST_DIR}/kmod_attr.cpp)
  target_compile_definitions(kmod_attr PRIVATE
    KMOD_RUN_SUITE="${_kmod_run_suite}" KMOD_KBUILD="${_kmod_kbuild}"
    KMOD_RELEASE="${_kmod_release}" KMOD_TOOL="$<TARGET_FILE:kmodtool>"
    KMOD_GUEST="${CMAKE_CURRENT_LIST_DIR}/kmod_attr.guest.sh")
  add_dependencies(kmod_attr kmod_modules kmodtool)
endif()
