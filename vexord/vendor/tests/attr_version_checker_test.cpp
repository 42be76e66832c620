// The attribute API-version gate.
#include "AttrVersionChecker.h"

#include <zuvex/testing/syslog_capture.h>

#include <gtest/gtest.h>

#include <string>

using vexord::AttrVersionChecker;

namespace {

// Builds metadata with just the fields set here; the rest are zero. The name is kept as a pointer,
// so it must outlive the result.
sai_attr_metadata_t md(const char* name, sai_api_version_t version, bool nextRelease) {
    sai_attr_metadata_t m{};
    m.attridname = name;
    m.apiversion = version;
    m.nextrelease = nextRelease;
    return m;
}

TEST(AttrVersionCheckerTest, VersionTable) {
    struct Case {
        const char* name;
        bool enabled;
        sai_api_version_t attrVersion;
        bool nextRelease;
        bool sufficient;
    };
    // The checker runs at 11601. The next-release mark decides only at equality: 11600 passes with
    // it, 11601 passes without it and is refused with it.
    const Case cases[] = {
        {"disabled passes a far newer attribute", false, 99999, true, true},
        {"older passes", true, 11600, false, true},
        {"older passes even when marked next", true, 11600, true, true},
        {"same version passes", true, 11601, false, true},
        {"same version but next release is refused", true, 11601, true, false},
        {"newer is refused", true, 11700, false, false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // A new checker for each case keeps remembered answers and settings from leaking into the
        // next one.
        AttrVersionChecker checker;
        checker.enable(tc.enabled);
        checker.setSaiApiVersion(11601);
        auto m = md("SAI_PORT_ATTR_X", tc.attrVersion, tc.nextRelease);
        EXPECT_EQ(checker.isSufficientVersion(&m), tc.sufficient);
        EXPECT_EQ(checker.isSufficientVersion(&m), tc.sufficient);  // the memo changes no answer
        // Drops the memo but must keep the enable flag and the version: if reset switched the
        // check off, the refused cases would pass in the next line.
        checker.reset();
        EXPECT_EQ(checker.isSufficientVersion(&m), tc.sufficient);
    }
}

TEST(AttrVersionCheckerTest, NullMetadataIsRefusedEvenWhenDisabled) {
    // Not enabled yet, so the first expectation covers the disabled state, in which real metadata
    // of any version in the table above passes.
    AttrVersionChecker checker;
    EXPECT_FALSE(checker.isSufficientVersion(nullptr));
    checker.enable(true);
    EXPECT_FALSE(checker.isSufficientVersion(nullptr));
}

}  // namespace

namespace {

TEST(AttrVersionCheckerTest, EachRefusalIsWarnedOncePerWalk) {
    zuvex::testing::SyslogCapture capture;
    AttrVersionChecker checker;
    checker.enable(true);
    checker.setSaiApiVersion(11601);
    auto next = md("SAI_PORT_ATTR_NEXT", 11601, true);
    auto newer = md("SAI_PORT_ATTR_NEWER", 11700, false);
    // Counts captured lines that contain the text, so whatever syslog puts around the message does
    // not matter.
    auto count = [&](const std::string& text) {
        size_t n = 0;
        for (const auto& line : capture.lines()) n += line.find(text) != std::string::npos;
        return n;
    };
    const std::string nextLine = "SAI_PORT_ATTR_NEXT is ment for next release after 11601, will not discover";
    const std::string newerLine = "SAI version 11601, not sufficient to discover SAI_PORT_ATTR_NEWER";
    for (int walk = 1; walk <= 2; walk++) {
        SCOPED_TRACE(walk);
        // reset starts a new walk, in which each refusal may be warned about again. Clearing the
        // capture drops the previous walk's lines; otherwise the second walk would count 2 instead
        // of 1.
        checker.reset();
        capture.clear();
        // Six refusals per walk, three for each attribute, must leave just two warnings. next is
        // checked before newer, so the newer line is the last to be sent and the one to wait for.
        for (int i = 0; i < 3; i++) {
            EXPECT_FALSE(checker.isSufficientVersion(&next));
            EXPECT_FALSE(checker.isSufficientVersion(&newer));
        }
        ASSERT_NE(capture.waitFor(newerLine), "");
        // Datagrams arrive in order: once the later one of this walk is in,
        // every line of the walk is.
        EXPECT_EQ(count(nextLine), 1u);
        EXPECT_EQ(count(newerLine), 1u);
    }
}

}  // namespace
