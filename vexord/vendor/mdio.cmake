# The MDIO IPC server joins the vendor adapter library it serves through.
target_sources(vexord_vendor PRIVATE ${CMAKE_CURRENT_LIST_DIR}/MdioIpcServer.cpp)
