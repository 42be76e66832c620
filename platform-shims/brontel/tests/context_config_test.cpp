// Context configuration file.
#include <brontel/ContextConfigContainer.h>

#include <gtest/gtest.h>
#include <zuvex/testing/redis_fixture.h>

#include <fstream>

using brontel::ContextConfigContainer;
using zuvex::testing::TempDir;

namespace {

// The temporary stream is destroyed at the end of its statement, which flushes and closes the
// file, so the returned path names a complete file. The name is fixed, so a second call with the
// same directory overwrites the first text.
std::string writeFile(const TempDir& dir, const std::string& text) {
    std::string path = dir.path() + "/context_config.json";
    std::ofstream(path) << text;
    return path;
}

}  // namespace

TEST(ContextConfig, EmptyPathGivesTheDefaultContext) {
    auto ccc = ContextConfigContainer::loadFromFile("");
    auto cc = ccc->get(0);
    ASSERT_NE(cc, nullptr);
    EXPECT_EQ(cc->m_dbAsic, "ASIC_DB");
    EXPECT_EQ(cc->m_dbCounters, "COUNTERS_DB");
    EXPECT_EQ(cc->m_dbFlex, "FLEX_COUNTER_DB");
    EXPECT_FALSE(cc->m_zmqEnable);
    // The default context brings a switch config of its own, at index 0. A context read from a
    // file gets none unless the file lists one.
    ASSERT_NE(cc->m_scc->getConfig(""), nullptr);
    EXPECT_EQ(cc->m_scc->getConfig("")->m_switchIndex, 0u);
    // An index with no context gives null instead of an exception.
    EXPECT_EQ(ccc->get(1), nullptr);
}

// Context 0 gives only its index and so shows the defaults; the other sets each name and endpoint.
// Its index 3 differs from its array position 1, so a lookup by position would fail here.
TEST(ContextConfig, FileWithTwoContexts) {
    TempDir dir;
    auto ccc = ContextConfigContainer::loadFromFile(writeFile(dir, R"({"contexts": [
        {"globalContext": 0},
        {"globalContext": 3, "name": "gb", "asicDb": "GB_ASIC_DB", "countersDb": "GB_COUNTERS_DB",
         "flexCounterDb": "GB_FLEX_COUNTER_DB", "zmqEnable": true, "zmqEndpoint": "ipc:///x/ep",
         "zmqNotificationEndpoint": "ipc:///x/ntf",
         "switches": [{"index": 0, "hardwareInfo": "a"}, {"index": 1, "hardwareInfo": "b"}]}]})"));
    // ASSERT stops the test here, since the next lines dereference the pointer.
    ASSERT_NE(ccc->get(0), nullptr);
    EXPECT_EQ(ccc->get(0)->m_dbAsic, "ASIC_DB");
    EXPECT_EQ(ccc->get(0)->m_scc->getConfig(""), nullptr);  // a file lists its switches itself
    auto gb = ccc->get(3);
    ASSERT_NE(gb, nullptr);
    EXPECT_EQ(gb->m_name, "gb");
    EXPECT_EQ(gb->m_dbAsic, "GB_ASIC_DB");
    EXPECT_EQ(gb->m_dbCounters, "GB_COUNTERS_DB");
    EXPECT_EQ(gb->m_dbFlex, "GB_FLEX_COUNTER_DB");
    EXPECT_TRUE(gb->m_zmqEnable);
    EXPECT_EQ(gb->m_zmqEndpoint, "ipc:///x/ep");
    EXPECT_EQ(gb->m_zmqNtfEndpoint, "ipc:///x/ntf");
    ASSERT_NE(gb->m_scc->getConfig("b"), nullptr);
    // The switch is found by its hardwareInfo: "b" must give index 1, and a lookup that took the
    // first entry would give 0.
    EXPECT_EQ(gb->m_scc->getConfig("b")->m_switchIndex, 1u);
    EXPECT_EQ(ccc->get(2), nullptr);
}

TEST(ContextConfig, MalformedFilesAreRefusedWithTheirFault) {
    struct Case {
        const char* text;
        const char* fault;
    };
    // The cases go from the outside in: the document, the "contexts" array, one context, its
    // fields, then its switches. 256 and -1 are the nearest values outside the range 0 to 255.
    const Case cases[] = {
        {"{", "not valid JSON"},
        {"[]", "no \"contexts\" array"},
        {R"({"contexts": {}})", "no \"contexts\" array"},
        {R"({"contexts": [1]})", "a context is not an object"},
        {R"({"contexts": [{}]})", "\"globalContext\" is missing"},
        {R"({"contexts": [{"globalContext": 256}]})", "must be a number 0 to 255"},
        {R"({"contexts": [{"globalContext": -1}]})", "must be a number 0 to 255"},
        {R"({"contexts": [{"globalContext": 1}, {"globalContext": 1}]})", "global context 1 is defined twice"},
        {R"({"contexts": [{"globalContext": 0, "asicDb": 5}]})", "\"asicDb\" has the wrong type"},
        {R"({"contexts": [{"globalContext": 0, "zmqEnable": "yes"}]})", "\"zmqEnable\" has the wrong type"},
        {R"({"contexts": [{"globalContext": 0, "switches": [{"index": 0}, {"index": 0, "hardwareInfo": "x"}]}]})",
         "switch with index 0 already exists"},
        {R"({"contexts": [{"globalContext": 0, "switches": [{"index": 300}]}]})", "must be a number 0 to 255"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case replaces the file of the one before, so a fault can only come from its own
        // text.
        std::string path = writeFile(dir, c.text);
        try {
            ContextConfigContainer::loadFromFile(path);
            // ADD_FAILURE does not throw, so an accepted case is noted and the loop goes on to the
            // next.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            std::string what = e.what();
            // The message has to name the file as well as the fault.
            EXPECT_NE(what.find(path), std::string::npos) << what;
            EXPECT_NE(what.find(c.fault), std::string::npos) << what;
        }
    }
    // Only an empty path selects the defaults; a path that names no file is an error.
    EXPECT_THROW(ContextConfigContainer::loadFromFile(dir.path() + "/missing.json"), std::runtime_error);
}
