// watchdog-audit against whole host states: the test init lays out the
// audit configuration, the unit file and the stand-ins, and the program's
// commands find them by entering the init's namespaces.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "audit_digests.h"
#include "support.h"
#include "zuvex/testing/redis_fixture.h"

namespace fs = std::filesystem;
using watchdog::testing::HttpReply;
using watchdog::testing::Sandbox;

namespace {

// Spelled out instead of taken from kHostPrefix, so that a changed prefix shows up as a difference
// in the expected failure texts.
const std::string kPrefix = "nsenter --target 1 --pid --mount --uts --ipc --net";
// The reference files that the healthy host is copied from. The digests in audit_digests.h must
// belong to these files, or even the unchanged host would fail.
const std::string kAuditDir = std::string(WATCHDOG_SOURCE_DIR) + "/audit";

void writeFile(const fs::path& path, const std::string& text) {
    // An existing file is truncated, so a case can call this to replace what the constructor
    // wrote.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A case directory holding a healthy host; each case changes it.
struct Host {
    fs::path dir;
    fs::path audit() const { return dir / "etc-audit"; }

    // The constructor expects a fresh directory: copy_file without an overwrite option throws when
    // auditd.conf is already there.
    explicit Host(const fs::path& d) : dir(d) {
        fs::create_directories(audit() / "rules.d");
        fs::copy_file(kAuditDir + "/auditd.conf", audit() / "auditd.conf");
        useRules("default");
        // Neither of these is part of the digest.
        writeFile(audit() / "rules.d/30-audisp-tacacs.rules", "-a always,exit -F arch=b64 -S execve -k tacacs\n");
        // The name does not match '[0-9][0-9]-*.rules', so find skips it.
        writeFile(audit() / "rules.d/README", "local notes\n");
        // This is the file auditctl -R loads. It lies outside rules.d and so does not affect the
        // rules digest.
        writeFile(audit() / "audit.rules", "-D\n-e 1\n");
        writeFile(audit() / "plugins.d/syslog.conf",
                  "active = yes\ndirection = out\npath = /sbin/audisp-syslog\ntype = always\nformat = string\n");
        writeFile(dir / "systemd/auditd.service",
                  "[Unit]\nDescription=Security Auditing Service\n\n[Service]\nType=forking\nCPUQuota=10%\n"
                  "ExecStart=/sbin/auditd\n");
        // Contains neither of the two Halvo names, so the default rules digest is the expected
        // one.
        writeFile(dir / "hwsku", "Zuvex-Q4-64D\n");
    }
    // Copies a set over what is there and removes nothing. To switch sets, a case must clear
    // rules.d first, or files of the old set would stay in the digest.
    void useRules(const std::string& set) {
        fs::create_directories(audit() / "rules.d");
        for (auto& e : fs::directory_iterator(kAuditDir + "/rules/" + set))
            fs::copy_file(e.path(), audit() / "rules.d" / e.path().filename(), fs::copy_options::overwrite_existing);
    }
    std::string shell(const std::string& command) const {
        int st = 0;
        // Runs in the case directory itself, without nsenter, so paths are relative to it.
        std::string out = zuvex::testing::runCommand({"sh", "-c", "cd " + dir.string() + " && " + command}, &st);
        EXPECT_EQ(st, 0) << command;
        // Only the first line is kept, without its line break. This matches the trimmed text that
        // the program puts in its messages.
        return out.substr(0, out.find('\n'));
    }
    // Reading from standard input makes sha1sum print "  -" after the digest, as it does at the
    // end of the program's pipe.
    std::string confDigest() const { return shell("sha1sum < etc-audit/auditd.conf"); }
    // Follows the file selection of checkRules. The digest depends on the order of the lines, so
    // this sort and the program's must agree; LC_ALL=C fixes byte order here.
    std::string rulesDigest() const {
        return shell(
            "find etc-audit/rules.d -type f -name '[0-9][0-9]-*.rules' ! -name '30-audisp-tacacs.rules' "
            "-exec cat {} + | LC_ALL=C sort | sha1sum");
    }
};

// Rebuilds the error text of run_command. The status is a string because a command ended by a
// signal gives "unknown". Any line break in err must be included, since checkSucceeds does not
// trim the error.
std::string failed(const std::string& command, const std::string& status, const std::string& err = "") {
    return "Command '" + kPrefix + command + "' failed with status " + status + ": " + err;
}

// One host state and its outcome. expect receives the host after change has run, so it can compute
// digests from the changed files.
struct HostCase {
    std::string name;
    std::function<void(Host&)> change;
    // Values other than "OK"; the rest must be "OK".
    std::function<std::map<std::string, std::string>(const Host&)> expect;
};

// googletest finds this by its name and prints the case name instead of the object's raw bytes.
void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

// In the order in which runAuditChecks adds its results; the test compares position as well as
// name.
const std::vector<std::string> kKeys = {"auditd_conf",    "syslog_conf",   "auditd_rules",
                                        "auditd_service", "auditd_active", "auditd_reload"};

// Each case expects at most one failing key, so it also shows that the disturbance leaves the
// other five checks at "OK".
const std::vector<HostCase> kCases = {
    {"Healthy", [](Host&) {}, [](const Host&) { return std::map<std::string, std::string>{}; }},
    {"ConfChanged", [](Host& h) { std::ofstream(h.audit() / "auditd.conf", std::ios::app) << "freq = 51\n"; },
     [](const Host& h) {
         // The digest is taken from the file with the appended line, so no constant needs to be
         // kept for it.
         return std::map<std::string, std::string>{{"auditd_conf", "FAIL (sha1 = " + h.confDigest() + ")"}};
     }},
    {"ConfMissing", [](Host& h) { fs::remove(h.audit() / "auditd.conf"); },
     [](const Host&) {
         // cat's failure is hidden by the pipe: the digest of nothing.
         return std::map<std::string, std::string>{
             {"auditd_conf", "FAIL (sha1 = da39a3ee5e6b4b0d3255bfef95601890afd80709  -)"}};
     }},
    {"SyslogInactive",
     [](Host& h) { writeFile(h.audit() / "plugins.d/syslog.conf", "active = no\ndirection = out\n"); },
     [](const Host&) {
         // grep exits with 1 when no line matches and prints no error, so the message ends right
         // after "status 1: ".
         return std::map<std::string, std::string>{
             {"syslog_conf", "FAIL (syslog.conf does not contain 'active = yes': " +
                                 failed(" grep '^active = yes' /etc/audit/plugins.d/syslog.conf", "1") + ")"}};
     }},
    {"RulesDiffer", [](Host& h) { writeFile(h.audit() / "rules.d/80-extra.rules", "-w /tmp -p wa -k extra\n"); },
     [](const Host& h) {
         // 80-extra.rules matches the name pattern, so its line enters the digest. The expected
         // half of the message stays the default digest.
         return std::map<std::string, std::string>{
             {"auditd_rules",
              "FAIL (rules sha1 = " + h.rulesDigest() + ", expected " + watchdog::digests::kRulesDefault + ")"}};
     }},
    {"SkuFails", [](Host& h) { writeFile(h.dir / "hwsku.error", "Error: no DEVICE_METADATA\n"); },
     [](const Host&) {
         // The rules on disk are still right, but checkRules returns before computing their digest
         // when the SKU lookup fails.
         return std::map<std::string, std::string>{
             {"auditd_rules",
              "FAIL (could not get HW SKU: " +
                  failed(" zuvex-cfggen -d -v DEVICE_METADATA.localhost.hwsku", "1", "Error: no DEVICE_METADATA\n") +
                  ")"}};
     }},
    {"SmallPlatform",
     [](Host& h) {
         // Emptying the directory first leaves only the small set to be digested.
         fs::remove_all(h.audit() / "rules.d");
         h.useRules("small");
         // The SKU is searched for as a substring, so neither the surrounding blanks nor the
         // "-48T" suffix prevents the match.
         writeFile(h.dir / "hwsku", "  Halvo-4150-48T  \n");
     },
     [](const Host&) { return std::map<std::string, std::string>{}; }},
    {"SmallPlatformM0",
     [](Host& h) {
         fs::remove_all(h.audit() / "rules.d");
         h.useRules("small");
         // Matches only the second name that checkRules looks for.
         writeFile(h.dir / "hwsku", "Halvo-M0-4150\n");
     },
     [](const Host&) { return std::map<std::string, std::string>{}; }},
    {"SmallPlatformWithDefaultRules", [](Host& h) { writeFile(h.dir / "hwsku", "Halvo-4150\n"); },
     [](const Host&) {
         // The default rules stay in place, so the digest found is the one that is right for other
         // platforms. The "  -" before the comma comes from sha1sum; the expected digest has none.
         return std::map<std::string, std::string>{
             {"auditd_rules", "FAIL (rules sha1 = " + std::string(watchdog::digests::kRulesDefault) + "  -, expected " +
                                  watchdog::digests::kRulesSmall + ")"}};
     }},
    {"CpuQuotaMissing",
     [](Host& h) { writeFile(h.dir / "systemd/auditd.service", "[Service]\nExecStart=/sbin/auditd\n"); },
     [](const Host&) {
         // The rewritten unit file lacks the CPUQuota line, which grep again reports with status 1
         // and no error text.
         return std::map<std::string, std::string>{
             {"auditd_service", "FAIL (auditd.service does not contain 'CPUQuota=10%': " +
                                    failed(" grep '^CPUQuota=10%' /lib/systemd/system/auditd.service", "1") + ")"}};
     }},
    {"AuditdFailed", [](Host& h) { writeFile(h.dir / "auditd.state", "failed\n"); },
     [](const Host&) {
         // checkActive reports the printed state, so the message contains no command text.
         return std::map<std::string, std::string>{{"auditd_active", "FAIL (auditd status = failed)"}};
     }},
    {"AuditctlFails", [](Host& h) { writeFile(h.dir / "auditctl.error", "Error sending add rule data request\n"); },
     [](const Host&) {
         // The error keeps its line break, so the closing parenthesis follows on a new line within
         // the value.
         return std::map<std::string, std::string>{
             {"auditd_reload",
              "FAIL (error message = " +
                  failed(" auditctl -R /etc/audit/audit.rules", "1", "Error sending add rule data request\n") + ")"}};
     }},
    {"AuditRulesMissing", [](Host& h) { fs::remove(h.audit() / "audit.rules"); },
     [](const Host&) {
         return std::map<std::string, std::string>{
             {"auditd_reload", "FAIL (error message = " +
                                   failed(" auditctl -R /etc/audit/audit.rules", "1",
                                          "Error opening /etc/audit/audit.rules (No such file or directory)\n") +
                                   ")"}};
     }},
    {"AuditctlKilled", [](Host& h) { writeFile(h.dir / "auditctl.signal", ""); },
     [](const Host&) {
         // A signal leaves no exit code, hence "unknown", and the error part is empty.
         return std::map<std::string, std::string>{
             {"auditd_reload",
              "FAIL (error message = " + failed(" auditctl -R /etc/audit/audit.rules", "unknown") + ")"}};
     }},
    {"OutputNeedsEscaping",
     [](Host& h) { writeFile(h.dir / "auditctl.error", "rule \"-w /etc\" \\ refused\n\tsecond line \xC3\xA9 \xFF\n"); },
     [](const Host&) {
         // The bytes C3 A9 are valid UTF-8 and pass unchanged, while the lone FF becomes EF BF BD.
         // The quotes, backslash, tab and line breaks must survive JSON escaping and parsing.
         return std::map<std::string, std::string>{
             {"auditd_reload", "FAIL (error message = " +
                                   failed(" auditctl -R /etc/audit/audit.rules", "1",
                                          "rule \"-w /etc\" \\ refused\n\tsecond line \xC3\xA9 \xEF\xBF\xBD\n") +
                                   ")"}};
     }},
};

class AuditHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(AuditHost, ReplyFollowsTheHostState) {
    zuvex::testing::TempDir tmp("wdaudit");
    Host host(tmp.path());
    GetParam().change(host);
    // Must come after the change, because some expectations compute their digests from the changed
    // files.
    auto expected = GetParam().expect(host);

    Sandbox sandbox("watchdog-audit", tmp.path());
    // The line is printed only after the socket listens, so a connection made from here on is not
    // refused for being too early.
    ASSERT_TRUE(sandbox.process().readUntil("Watchdog HTTP server running on http://127.0.0.1:50058", 10000))
        << sandbox.process().seen();
    int fd = sandbox.connect(50058);
    ASSERT_GE(fd, 0);
    std::string raw = watchdog::testing::exchange(fd, "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
    HttpReply reply;
    ASSERT_TRUE(watchdog::testing::parseReply(raw, reply)) << raw;

    // An empty map means that all checks pass, which is the only case answered with 200.
    EXPECT_EQ(reply.statusLine, expected.empty() ? "HTTP/1.1 200 OK" : "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(reply.headers["Content-Type"], "application/json");
    EXPECT_EQ(reply.headers["Content-Length"], std::to_string(reply.body.size()));

    // The document parses whatever the values hold, and keeps its layout.
    auto doc = nlohmann::ordered_json::parse(reply.body, nullptr, false);
    // Parsing was told not to throw, so a malformed body arrives as a discarded value and is shown
    // in the failure message.
    ASSERT_FALSE(doc.is_discarded()) << reply.body;
    std::string layout = "{\n";
    size_t i = 0;
    for (auto& [key, value] : doc.items()) {
        // Stops before kKeys[i] could be read past its end if the document has extra keys.
        ASSERT_LT(i, kKeys.size());
        EXPECT_EQ(key, kKeys[i]);
        auto want = expected.count(key) ? expected.at(key) : "OK";
        EXPECT_EQ(value, want) << key;
        // Rebuilds the line from the parsed value. The increment happens inside the comparison, so
        // the sixth key gives 6 < 6 and ends without a comma.
        layout += "  \"" + key + "\":" + value.dump() + (++i < kKeys.size() ? ",\n" : "\n");
    }
    // Catches a document that ends early, which the loop alone would accept.
    EXPECT_EQ(i, kKeys.size());
    // Compares the raw bytes, so spacing, line breaks and escaping must match and not just the
    // parsed content.
    EXPECT_EQ(reply.body, layout + "}");
    EXPECT_TRUE(sandbox.process().readUntil("Received request: GET / HTTP/1.1", 5000));
}

// The case name becomes part of the test name, so names must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(States, AuditHost, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

TEST(AuditHostBytes, ContentLengthCountsBytesOfANonAsciiBody) {
    zuvex::testing::TempDir tmp("wdaudit");
    Host host(tmp.path());
    // The first letter takes two bytes, so the state is 12 characters long but 13 bytes.
    writeFile(host.dir / "auditd.state", "\xC3\xA9tat inconnu\n");
    Sandbox sandbox("watchdog-audit", tmp.path());
    ASSERT_TRUE(sandbox.process().readUntil("Watchdog HTTP server running", 10000));
    HttpReply reply;
    // The request is empty; answerAnyRequest replies regardless of what it read.
    ASSERT_TRUE(watchdog::testing::parseReply(watchdog::testing::exchange(sandbox.connect(50058), "", true), reply));
    // Checked first, because the length comparison proves something about bytes only if the
    // non-ASCII letter really is in the body.
    ASSERT_NE(reply.body.find("FAIL (auditd status = \xC3\xA9tat inconnu)"), std::string::npos) << reply.body;
    EXPECT_EQ(reply.headers["Content-Length"], std::to_string(reply.body.size()));
}

}  // namespace
