// The drill reaches two libraries exporting the same SAI C names: the
// vendor library, linked, and the client library, loaded privately. Each
// call must land in its own library.
#include "../drill/ClientSaiApi.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

std::string libraryOf(const void* fn) {
    Dl_info info{};
    if (!dladdr(fn, &info) || !info.dli_fname) return "";
    std::string path = info.dli_fname;
    return path.substr(path.find_last_of('/') + 1);
}

TEST(DrillClientApiTest, ClientAndVendorEntryPointsStayApart) {
    vexord::drill::ClientSaiApi client(VEXORD_CLIENT_SAI_LIBRARY);
    EXPECT_EQ(libraryOf(reinterpret_cast<void*>(client.initialize)), "libbrontelsai.so");
    EXPECT_EQ(libraryOf(reinterpret_cast<void*>(client.query)), "libbrontelsai.so");
    EXPECT_EQ(libraryOf(reinterpret_cast<void*>(&sai_api_query)), "libsai.so") << "the vendor's name is not taken over";
    // The vendor's name found through the global scope is still the vendor's.
    EXPECT_EQ(libraryOf(dlsym(RTLD_DEFAULT, "sai_api_initialize")), "libsai.so");

    // An uninitialised client refuses, where the vendor library answers with
    // its own table.
    void* table = nullptr;
    EXPECT_NE(client.query(SAI_API_SWITCH, &table), SAI_STATUS_SUCCESS);
    EXPECT_THROW(vexord::drill::ClientSaiApi("/nonexistent/libbrontelsai.so"), std::runtime_error);
}

}  // namespace
