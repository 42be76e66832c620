// Switch configuration container.
#include <brontel/SwitchConfigContainer.h>

#include <gtest/gtest.h>

#include <stdexcept>

using brontel::SwitchConfig;
using brontel::SwitchConfigContainer;

// Both getConfig overloads answer a miss with a null pointer, so callers test the result instead
// of catching.
TEST(SwitchConfigContainer, EmptyFindsNothing) {
    SwitchConfigContainer scc;
    EXPECT_EQ(scc.getConfig(0u), nullptr);
    EXPECT_EQ(scc.getConfig(""), nullptr);
}

TEST(SwitchConfigContainer, DuplicatesAreRefusedAndLeaveTheFirst) {
    SwitchConfigContainer scc;
    auto first = std::make_shared<SwitchConfig>(1, "ab");
    scc.insert(first);

    struct Case {
        uint32_t index;
        const char* hwinfo;
        const char* text;
    };
    // The first case clashes by hwinfo alone, the second by index alone. The third clashes by both
    // and expects the index text, which fixes that the index is checked first.
    for (const Case& c :
         {Case{2, "ab", "switch with hwinfo 'ab' already exists"}, Case{1, "cd", "switch with index 1 already exists"},
          Case{1, "ab", "switch with index 1 already exists"}}) {
        try {
            scc.insert(std::make_shared<SwitchConfig>(c.index, c.hwinfo));
            ADD_FAILURE() << "no throw for " << c.index << " " << c.hwinfo;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(scc.getConfig(1u), first);
    EXPECT_EQ(scc.getConfig("ab"), first);
    // A refused insert must leave no half entry: index 2 came with the taken "ab", so filling the
    // index map before the hwinfo check would make it findable here.
    EXPECT_EQ(scc.getConfig(2u), nullptr);
    EXPECT_EQ(scc.getConfig("cd"), nullptr);
}

TEST(SwitchConfigContainer, HardwareInfoMatchesExactly) {
    SwitchConfigContainer scc;
    scc.insert(std::make_shared<SwitchConfig>(3, "ab"));
    EXPECT_EQ(scc.getConfig("a"), nullptr);
    EXPECT_EQ(scc.getConfig("abc"), nullptr);
    // The explicit length keeps the trailing NUL, giving three characters; a C-string comparison
    // would wrongly match "ab".
    EXPECT_EQ(scc.getConfig(std::string("ab\0", 3)), nullptr);
    ASSERT_NE(scc.getConfig("ab"), nullptr);
    EXPECT_EQ(scc.getConfig("ab")->m_switchIndex, 3u);
}
