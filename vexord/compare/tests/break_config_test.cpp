// The break-before-make set and the file it is read from.
#include "BreakConfig.h"
#include "ViewFixture.h"

#include <gtest/gtest.h>
#include <zuvex/testing/redis_fixture.h>

#include <fstream>

using namespace compare_test;
using vexord::BreakConfig;
using vexord::BreakConfigReader;

// The set holds one entry per object type. TUNNEL goes in twice and NEXT_HOP once, which gives
// size 2, not 3. Removing PORT, which was not inserted, changes nothing, so the size after both
// removals is 1.
TEST(BreakConfig, InsertRemoveClear) {
    BreakConfig cfg;
    EXPECT_FALSE(cfg.shouldBreakBeforeMake(SAI_OBJECT_TYPE_TUNNEL));
    cfg.insert(SAI_OBJECT_TYPE_TUNNEL);
    cfg.insert(SAI_OBJECT_TYPE_TUNNEL);
    cfg.insert(SAI_OBJECT_TYPE_NEXT_HOP);
    EXPECT_EQ(cfg.size(), 2u);
    EXPECT_TRUE(cfg.shouldBreakBeforeMake(SAI_OBJECT_TYPE_TUNNEL));
    EXPECT_FALSE(cfg.shouldBreakBeforeMake(SAI_OBJECT_TYPE_PORT));
    cfg.remove(SAI_OBJECT_TYPE_TUNNEL);
    cfg.remove(SAI_OBJECT_TYPE_PORT);
    EXPECT_FALSE(cfg.shouldBreakBeforeMake(SAI_OBJECT_TYPE_TUNNEL));
    EXPECT_EQ(cfg.size(), 1u);
    cfg.clear();
    EXPECT_EQ(cfg.size(), 0u);
    EXPECT_FALSE(cfg.shouldBreakBeforeMake(SAI_OBJECT_TYPE_NEXT_HOP));
}

// Each case is written to a file, parsed, and judged by the resulting set and by how often certain
// texts were logged. An unreadable name is reported and skipped while reading goes on, so a bad
// line does not cost the lines after it.
TEST(BreakConfigReader, FileRules) {
    struct Case {
        const char* what;
        std::string content;
        std::vector<sai_object_type_t> types;
        // A count of 0 states that the text must not be logged.
        std::vector<std::pair<std::string, size_t>> lines;  // text and how often it is logged
    };
    const std::string T = "SAI_OBJECT_TYPE_TUNNEL";
    const std::vector<Case> cases = {
        {"comments and one type",
         "# a comment\n;SAI_OBJECT_TYPE_PORT\n" + T + "\n",
         {SAI_OBJECT_TYPE_TUNNEL},
         {{"inserting " + T + " to break config", 1},
          {"break config parse success, contains 1 entries", 1},
          {"failed to parse", 0}}},
        {"a type twice", T + "\n" + T + "\n", {SAI_OBJECT_TYPE_TUNNEL}, {{"inserting " + T + " to break config", 2}}},
        {"unknown name",
         "SAI_OBJECT_TYPE_BOGUS\nSAI_OBJECT_TYPE_NEXT_HOP\n",
         {SAI_OBJECT_TYPE_NEXT_HOP},
         {{"failed to parse 'SAI_OBJECT_TYPE_BOGUS' as sai_object_type_t", 1},
          {"break config parse success, contains 1 entries", 1}}},
        {"empty line in the middle",
         T + "\n\nSAI_OBJECT_TYPE_NEXT_HOP\n",
         {SAI_OBJECT_TYPE_TUNNEL, SAI_OBJECT_TYPE_NEXT_HOP},
         {{"failed to parse '' as sai_object_type_t", 1}, {"contains 2 entries", 1}}},
        {"nothing is trimmed", " " + T + "\n" + T + " \n", {}, {{"failed to parse", 2}}},
        {"last line without newline", "# x\nSAI_OBJECT_TYPE_NEXT_HOP", {SAI_OBJECT_TYPE_NEXT_HOP}, {}},
        {"empty file", "", {}, {{"break config parse success, contains 0 entries", 1}}},
        {"only comments", "#\n;\n", {}, {{"failed to parse", 0}}},
    };
    zuvex::testing::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.path() + "/break.ini";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the parser opens it. The path is the same for each case, so truncation
        // drops the previous content.
        std::ofstream(path, std::ios::trunc) << c.content;
        // Created anew in each round, so the counts do not include lines from an earlier case.
        LogCapture log;
        auto cfg = BreakConfigReader::parseBreakConfig(path);
        ASSERT_TRUE(cfg);
        // The membership checks below would miss a surplus type; the size check catches it.
        EXPECT_EQ(cfg->size(), c.types.size());
        for (auto t : c.types) EXPECT_TRUE(cfg->shouldBreakBeforeMake(t)) << t;
        for (const auto& l : c.lines) EXPECT_EQ(log.count(l.first), l.second) << l.first;
    }
}

// An empty path means that no file was asked for and is silent. A named file that cannot be opened
// also gives an empty, non-null set, but the log tells why.
TEST(BreakConfigReader, NoFileGivesAnEmptySet) {
    {
        LogCapture log;
        auto cfg = BreakConfigReader::parseBreakConfig("");
        ASSERT_TRUE(cfg);
        EXPECT_EQ(cfg->size(), 0u);
        EXPECT_TRUE(log.lines().empty());
    }
    zuvex::testing::TempDir dir;
    std::string path = dir.path() + "/missing.ini";
    LogCapture log;
    auto cfg = BreakConfigReader::parseBreakConfig(path);
    ASSERT_TRUE(cfg);
    EXPECT_EQ(cfg->size(), 0u);
    EXPECT_TRUE(log.has("failed to open break config file: " + path +
                        ": errno: No such file or directory, returning empty config"));
    // A failed open must not also report the empty result as a successful parse.
    EXPECT_FALSE(log.has("parse success"));
}
