// Secret masking of echoed command lines, as a table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cli_ext.h"

namespace {

std::string masked(const char* line) {
    char* out = nullptr;
    mask_password(line, &out);
    std::string s = out ? out : "<null>";
    std::free(out);
    return s;
}

TEST(MaskPassword, Table) {
    struct Case {
        const char* line;
        const char* want;
    } cases[] = {
        {"copy scp://admin:s3cret@10.0.0.1/cfg.json running", "copy scp://admin:*****@10.0.0.1/cfg.json running"},
        {"copy sftp://u:p@h:/x ftp://a:b@c", "copy sftp://u:*****@h:/x ftp://a:*****@c"},
        {"copy https://user:pw", "copy https://user:*****"},
        {"copy tftp://host/file x", "copy tftp://host/file x"},
        {"copy scp://u:a@b@host/p", "copy scp://u:*****@host/p"},
        {"username admin password 7 S", "username admin password 7 *****"},
        {"username admin password sha-512 S", "username admin password sha-512 *****"},
        {"username admin password sha-256 S", "username admin password sha-256 *****"},
        {"username admin password S", "username admin password *****"},
        {"key S", "key *****"},
        {"key sha-512 S", "key ***** S"},
        {"key 9 S", "key 9 *****"},
        {"snmp user u auth-password 0 S priv-password 9 T", "snmp user u auth-password 0 ***** priv-password 9 *****"},
        {"username admin password", "username admin password"},
        {"username admin password 7", "username admin password 7"},
        {"  spaced   out    line  ", "spaced out line"},
        {"", ""},
        {"     ", ""},
        {"passwords are words", "passwords are words"},
    };
    for (const auto& c : cases) EXPECT_EQ(masked(c.line), c.want) << c.line;
}

TEST(MaskPassword, NullLineLongLinesAndThePreviousOutput) {
    char* out = strdup("old text");
    mask_password(nullptr, &out);  // the old text is freed, the output empty
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "");
    std::string longLine;
    for (int i = 0; i < 6000; i++) longLine += "password S ";
    mask_password(longLine.c_str(), &out);
    std::string s = out;
    EXPECT_EQ(s.find(" S"), std::string::npos);
    EXPECT_EQ(s.size(), 6000u * std::string("password *****").size() + 5999u);
    std::free(out);
}

}  // namespace
