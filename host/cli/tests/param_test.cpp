// The parameter fields the additions keep: own copies, freed on replace.
#include <gtest/gtest.h>

#include <string>

#include "cli_ext.h"

TEST(ParamFields, SettersKeepTheirOwnCopies) {
    clish_param_t* p = clish_param_new("vrf");
    std::string name = "mgmt-view";
    char* stored = clish_param__set_viewname(p, name.c_str());
    name[0] = 'X';
    EXPECT_STREQ(clish_param__get_viewname(p), "mgmt-view");
    EXPECT_EQ(stored, clish_param__get_viewname(p));
    EXPECT_NE(stored, name.c_str());
    clish_param__set_viewname(p, "second");  // the first copy is freed (sanitizer build)
    EXPECT_STREQ(clish_param__get_viewname(p), "second");
    clish_param__set_viewid(p, "42");
    EXPECT_STREQ(clish_param__get_viewid(p), "42");
    clish_param__set_viewid(p, nullptr);
    EXPECT_EQ(clish_param__get_viewid(p), nullptr);
    clish_param__set_recursive(p, 1);
    EXPECT_EQ(clish_param__get_recursive(p), 1);
    clish_param_delete(p);
}

TEST(ParamFieldsDeathTest, MissingRecordStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(clish_param__set_viewname(nullptr, "x"), "mgmt_clish_extn_param");
    EXPECT_DEATH(clish_param__get_recursive(nullptr), "mgmt_clish_extn_param");
}
