# MDIO register reads through libtorquil against a bare socket loop.
if(TARGET torquil AND TARGET vexord_vendor AND TARGET zuvex_testing)
  add_executable(mdio_ipc ${CMAKE_CURRENT_LIST_DIR}/mdio_ipc.cpp)
  target_link_libraries(mdio_ipc PRIVATE torquil vexord_vendor zuvex_testing)
endif()
