// fathomer against the stand-in vendor library: the program as a user runs
// it (golden output), and its steps in-process where a failure can only be
// injected through the library's test-control API.
#include <VendorSai.h>
#include <gtest/gtest.h>
#include <mervash/Meta.h>
#include <sai_serialize.h>
#include <saimetadata.h>
#include <saistub/control.h>
#include <vobs/logger.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "Fathomer.h"
#include "zuvex/testing/redis_fixture.h"
#include "zuvex/testing/syslog_capture.h"

namespace {

using zuvex::testing::runCommand;
using zuvex::testing::SyslogCapture;
using zuvex::testing::TempDir;

// A file that cannot be opened reads as an empty string, so a missing golden file shows up as a
// mismatch.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Vendor RIDs differ from boot to boot; number them by first appearance so
// the output can be compared.
std::string normaliseOids(const std::string& text) {
    // For example, oid:0x1a, oid:0x2b, oid:0x1a becomes oid:#1, oid:#2, oid:#1, which keeps the
    // links between objects comparable. Only lower-case hex digits match.
    static const std::regex oid("oid:0x[0-9a-f]+");
    std::map<std::string, int> seen;
    std::string out;
    auto begin = std::sregex_iterator(text.begin(), text.end(), oid);
    size_t last = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
        out += text.substr(last, it->position() - last);
        std::string id = it->str();
        // The null ID is the same in every run; it stays readable and uses up no number.
        if (id == "oid:0x0") {
            out += id;
        } else {
            // emplace leaves a known ID's number alone; for a new one, the size before insertion
            // plus one gives 1, 2, 3 and so on.
            auto [pos, fresh] = seen.emplace(id, static_cast<int>(seen.size()) + 1);
            out += "oid:#" + std::to_string(pos->second);
        }
        last = it->position() + it->length();
    }
    return out + text.substr(last);
}

// Runs the built program as a child process with its log socket set to /dev/null, and stores the
// captured output in out; the tests compare the returned status with run's exit code.
int runProgram(const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> argv{"env", "VOBS_SYSLOG_SOCKET=/dev/null", FATHOMER_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    int status = 0;
    *out = runCommand(argv, &status);
    return status;
}

// Attribute names listed in a -D dump.
std::set<std::string> dumpedAttributes(const std::string& out) {
    // Attribute lines are indented by four spaces while object headings start at the margin. The
    // name ends at the first colon, so colons inside the value do no harm.
    std::set<std::string> names;
    std::istringstream is(out);
    for (std::string line; std::getline(is, line);)
        if (line.rfind("    ", 0) == 0) names.insert(line.substr(4, line.find(':') - 4));
    return names;
}

// Maps a dumped name back to its metadata. The deserialiser throws on a name it does not know;
// null lets the caller's assertion print that name.
const sai_attr_metadata_t* metadataByName(const std::string& name) {
    const sai_attr_metadata_t* md = nullptr;
    try {
        sai_deserialize_attr_id(name, md);
    } catch (...) {
        return nullptr;
    }
    return md;
}

// Each test runs the separate program against a fresh profile asking for four ports, so no
// fathomer globals carry over from one run to the next.
class FathomerProgram : public ::testing::Test {
protected:
    void SetUp() override {
        m_profile = m_dir.path() + "/prof.ini";
        writeFile(m_profile, "SAI_NUM_PORTS=4\n");
    }
    TempDir m_dir;
    std::string m_profile;
};

TEST_F(FathomerProgram, FullDumpMatchesTheGoldenOutput) {
    std::string out;
    ASSERT_EQ(runProgram({"-p", m_profile, "-D", "-f", "-w"}, &out), 0);
    EXPECT_EQ(normaliseOids(out), readFile(std::string(FATHOMER_GOLDEN_DIR) + "/full_dump_4_ports.txt"));
}

// Compares the same dump with and without -f. The plain one may hold nothing but object IDs and
// object lists, and MTU, a plain number, must appear only in the full one. The first blank line
// separates the counts from the dump, so cutting at it compares the counts alone.
TEST_F(FathomerProgram, WithoutFullDiscoveryOnlyObjectIdsAreRecorded) {
    std::string plain, full;
    ASSERT_EQ(runProgram({"-p", m_profile, "-D"}, &plain), 0);
    ASSERT_EQ(runProgram({"-p", m_profile, "-D", "-f"}, &full), 0);

    auto names = dumpedAttributes(plain);
    // An empty set would let the loop below pass without checking anything.
    ASSERT_FALSE(names.empty());
    for (const auto& name : names) {
        const sai_attr_metadata_t* md = metadataByName(name);
        ASSERT_NE(md, nullptr) << name;
        EXPECT_TRUE(md->attrvaluetype == SAI_ATTR_VALUE_TYPE_OBJECT_ID ||
                    md->attrvaluetype == SAI_ATTR_VALUE_TYPE_OBJECT_LIST)
            << name;
    }
    auto fullNames = dumpedAttributes(full);
    EXPECT_TRUE(fullNames.count("SAI_PORT_ATTR_MTU"));
    EXPECT_FALSE(names.count("SAI_PORT_ATTR_MTU"));
    // The object counts do not depend on -f: other values are never followed.
    EXPECT_EQ(plain.substr(0, plain.find("\n\n")), full.substr(0, full.find("\n\n")));
}

TEST_F(FathomerProgram, HelpAndUnknownOptions) {
    std::string out;
    EXPECT_EQ(runProgram({"-h"}, &out), 0);
    EXPECT_EQ(out.rfind("\nUsage: fathomer [-I] [-D] [-f] [-d] [-p profile] [-w] [-h]\n\n", 0), 0u);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 18);
    EXPECT_NE(out.find("        Print out this message\n\n"), std::string::npos);

    std::string bad;
    EXPECT_EQ(runProgram({"-x"}, &bad), 1);
    EXPECT_EQ(bad, out);
    EXPECT_EQ(runProgram({"--profile"}, &bad), 1);
    // This fails before anything is printed, hence the empty output.
    EXPECT_EQ(runProgram({"-p", m_dir.path() + "/missing.ini"}, &bad), 1);
    EXPECT_EQ(bad, "");
}

// Failures the profile can reach: the switch creation fails, the run ends 1.
TEST_F(FathomerProgram, SwitchCreationRefusedThroughTheProfile) {
    // Both profiles can be read, so the run gets as far as creating the switch; standard output
    // stays empty because counts are printed only after discovery.
    struct Case {
        const char* profile;
    } cases[] = {{"SAI_NUM_PORTS=abc\n"}, {"SAI_BOOT_TYPE=1\n"}};
    for (const auto& c : cases) {
        writeFile(m_profile, c.profile);
        std::string out;
        EXPECT_EQ(runProgram({"-p", m_profile}, &out), 1) << c.profile;
        EXPECT_EQ(out, "") << c.profile;
    }
}

// ---------------------------------------------------------------- in process

// Wraps the vendor adapter: counts gets per object and remembers the create
// attributes; can make the switch's type query lie.
class WatchingSai : public mervash::Meta {
public:
    // Sits between two layers: it forwards to the given adapter, and run wraps it in a Meta of its
    // own, so what it counts are the gets that layer passes down.
    explicit WatchingSai(std::shared_ptr<brontel::SaiInterface> impl) : Meta(std::move(impl)) {}
    using mervash::Meta::create;
    using mervash::Meta::get;

    sai_status_t get(sai_object_type_t ot, sai_object_id_t oid, uint32_t count, sai_attribute_t* attrs) override {
        // Counted before any injected answer, so a simulated failure is still a get, as it is for
        // discover.
        gets[oid]++;
        types[oid] = ot;
        totalGets++;
        // Answers without filling the buffer, since 1500 entries exceed the 1024 that discover
        // offers; the status alone must keep the caller from reading the list.
        if (ot == SAI_OBJECT_TYPE_SWITCH && count == 1 && attrs[0].id == overflowSwitchAttr) {
            attrs[0].value.objlist.count = 1500;  // as a vendor with a longer list answers
            return SAI_STATUS_BUFFER_OVERFLOW;
        }
        return Meta::get(ot, oid, count, attrs);
    }
    sai_status_t create(sai_object_type_t ot, sai_object_id_t* oid, sai_object_id_t sw, uint32_t count,
                        const sai_attribute_t* attrs) override {
        // Looks at the creation attributes before passing them on, so the flag is known even when
        // the creation fails.
        if (ot == SAI_OBJECT_TYPE_SWITCH)
            for (uint32_t i = 0; i < count; i++)
                if (attrs[i].id == SAI_SWITCH_ATTR_INIT_SWITCH) initSwitch = attrs[i].value.booldata;
        sai_status_t st = Meta::create(ot, oid, sw, count, attrs);
        if (ot == SAI_OBJECT_TYPE_SWITCH && st == SAI_STATUS_SUCCESS) switchId = *oid;
        return st;
    }
    sai_object_type_t objectTypeQuery(sai_object_id_t oid) override {
        if (lieAboutSwitch && oid == switchId) return SAI_OBJECT_TYPE_PORT;
        return Meta::objectTypeQuery(oid);
    }

    std::map<sai_object_id_t, int> gets;
    std::map<sai_object_id_t, sai_object_type_t> types;
    int totalGets = 0;
    // Minus one means no creation passed the flag; afterwards it holds 0 or 1.
    int initSwitch = -1;
    bool lieAboutSwitch = false;
    sai_attr_id_t overflowSwitchAttr = static_cast<sai_attr_id_t>(-1);
    sai_object_id_t switchId = SAI_NULL_OBJECT_ID;
};

// Runs the steps inside the test process, where fathomer's globals and the stub's injected
// failures would carry over between tests; both are therefore reset before and after each one.
class FathomerInProcess : public ::testing::Test {
protected:
    void SetUp() override {
        fathomer::reset();
        saistub::resetControl();
        m_profile = m_dir.path() + "/prof.ini";
        writeFile(m_profile, "SAI_NUM_PORTS=4\n");
        m_sai = std::make_shared<WatchingSai>(std::make_shared<vexord::VendorSai>());
    }
    void TearDown() override {
        saistub::resetControl();
        fathomer::reset();
    }

    // Calls fathomer::run as a command line would. getopt may reorder argv, so it needs writable
    // pointers; they point into args, whose strings must not move once the loop has collected
    // them. Printed output lands in m_out.
    int run(std::vector<std::string> args) {
        args.insert(args.begin(), "fathomer");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::testing::internal::CaptureStdout();
        int rc = fathomer::run(static_cast<int>(args.size()), argv.data(), m_sai);
        m_out = ::testing::internal::GetCapturedStdout();
        return rc;
    }

    TempDir m_dir;
    std::string m_profile, m_out;
    std::shared_ptr<WatchingSai> m_sai;
};

// Takes the call count from the log line and compares it with the gets seen by WatchingSai, then
// derives the expected gets per object from the metadata.
TEST_F(FathomerInProcess, EachObjectIsReadOnceAndTheCallCountIsTheGets) {
    SyslogCapture syslog;
    ASSERT_EQ(run({"-p", m_profile, "-w"}), 0);

    std::string line = syslog.waitFor("discovered objects: ");
    ASSERT_NE(line, "");
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(line, m, std::regex("discovered objects: (\\d+) took [0-9.]+ sec, call count: (\\d+)")));
    EXPECT_EQ(std::stoi(m[2]), m_sai->totalGets);
    // Objects of a type the metadata does not describe are recorded unread.
    EXPECT_GE(static_cast<size_t>(std::stoi(m[1])), m_sai->gets.size());

    // Bridge ports are reached from the bridge, the VLAN members and the STP
    // ports, and point back at the bridge: each object still gets one get per
    // object-valued attribute, no more.
    for (const auto& [oid, gets] : m_sai->gets) {
        sai_object_type_t ot = m_sai->types[oid];
        const sai_object_type_info_t* info = sai_metadata_get_object_type_info(ot);
        int objectValued = 0;
        for (size_t i = 0; info && info->attrmetadata[i]; i++) {
            const auto* md = info->attrmetadata[i];
            // This number and the one below repeat the skips in discover and must change together
            // with them.
            if (ot == SAI_OBJECT_TYPE_PORT && md->attrid == 30) continue;
            if (ot == SAI_OBJECT_TYPE_STP && md->attrid == 1) continue;
            if (md->attrvaluetype == SAI_ATTR_VALUE_TYPE_OBJECT_ID ||
                md->attrvaluetype == SAI_ATTR_VALUE_TYPE_OBJECT_LIST)
                objectValued++;
        }
        // More would mean an object was visited twice, fewer that an attribute was missed.
        EXPECT_EQ(gets, objectValued) << sai_serialize_object_type(ot);
    }
    EXPECT_NE(m_out.find("SAI_OBJECT_TYPE_BRIDGE_PORT: 4\n"), std::string::npos) << m_out;
}

TEST_F(FathomerInProcess, SkippedAttributesAndTheirWarnings) {
    SyslogCapture syslog;
    // -d is needed because the getting lines are debug messages; without them the absence checks
    // below would pass on nothing.
    ASSERT_EQ(run({"-p", m_profile, "-d", "-f"}), 0);
    EXPECT_NE(syslog.waitFor(":- discover: skipping SAI_STP_ATTR_BRIDGE_ID since it causes crash"), "");
    EXPECT_NE(syslog.waitFor(":- discover: getting SAI_PORT_ATTR_MTU for "), "");
    // This line is written after the walk, so once it has arrived the captured lines cover the
    // whole discovery.
    EXPECT_NE(syslog.waitFor(":- main: remove switch"), "");
    for (const auto& l : syslog.lines()) {
        EXPECT_EQ(l.find("getting SAI_PORT_ATTR_HW_LANE_LIST"), std::string::npos) << l;
        EXPECT_EQ(l.find("getting SAI_PORT_ATTR_PRBS_POLYNOMIAL"), std::string::npos) << l;
        EXPECT_EQ(l.find("getting SAI_SWITCH_ATTR_INIT_SWITCH"), std::string::npos) << l;
    }
}

TEST_F(FathomerInProcess, ListLongerThanTheBufferIsNeitherRecordedNorFollowed) {
    SyslogCapture syslog;
    m_sai->overflowSwitchAttr = SAI_SWITCH_ATTR_PORT_LIST;
    ASSERT_EQ(run({"-p", m_profile, "-D", "-w"}), 0);
    EXPECT_NE(syslog.waitFor(":- discover: SAI_SWITCH_ATTR_PORT_LIST: SAI_STATUS_BUFFER_OVERFLOW"), "");
    // Cuts out the switch's block, from its heading to the next blank line; the "oid:" part tells
    // the heading from the count line. The CPU port shows that other attributes are still read
    // despite the failed list.
    std::string switchBlock = m_out.substr(m_out.find("SAI_OBJECT_TYPE_SWITCH: oid:"));
    switchBlock = switchBlock.substr(0, switchBlock.find("\n\n"));
    EXPECT_NE(switchBlock.find("SAI_SWITCH_ATTR_CPU_PORT"), std::string::npos) << switchBlock;
    EXPECT_EQ(switchBlock.find("SAI_SWITCH_ATTR_PORT_LIST"), std::string::npos) << switchBlock;
}

TEST_F(FathomerInProcess, InitSwitchFlagReachesTheVendor) {
    ASSERT_EQ(run({"-p", m_profile}), 0);
    EXPECT_EQ(m_sai->initSwitch, 1);
    fathomer::reset();
    ASSERT_EQ(run({"-I", "-p", m_profile}), 0);
    EXPECT_EQ(m_sai->initSwitch, 0);
}

TEST_F(FathomerInProcess, ExitCodesOfInjectedFailures) {
    // Each case arms one failure, then states the exit code, the log line, and whether the counts
    // were printed. Failures up to the switch check print nothing; a failed removal still ends
    // with 0, a failed uninitialise with 1 after the counts are out.
    struct Case {
        const char* name;
        std::function<void(WatchingSai&)> inject;
        int rc;
        const char* line;
        bool printed;
    } cases[] = {
        {"initialise fails",
         [](WatchingSai&) {
             saistub::failNextCall(saistub::Op::ApiInitialize, saistub::kAnyObjectType, SAI_STATUS_FAILURE);
         },
         1, ":- main: failed to initialize api: SAI_STATUS_FAILURE", false},
        {"create fails",
         [](WatchingSai&) {
             saistub::failNextCall(saistub::Op::Create, SAI_OBJECT_TYPE_SWITCH, SAI_STATUS_INSUFFICIENT_RESOURCES);
         },
         1, ":- main: failed to create a switch: SAI_STATUS_INSUFFICIENT_RESOURCES", false},
        {"not a switch", [](WatchingSai& s) { s.lieAboutSwitch = true; }, 1,
         ":- main: create switch returned invalid oid: oid:0x", false},
        {"remove fails",
         [](WatchingSai&) { saistub::failNextCall(saistub::Op::Remove, SAI_OBJECT_TYPE_SWITCH, SAI_STATUS_FAILURE); },
         0, ":- main: remove switch oid:0x", true},
        {"uninitialise fails",
         [](WatchingSai&) {
             saistub::failNextCall(saistub::Op::ApiUninitialize, saistub::kAnyObjectType, SAI_STATUS_FAILURE);
         },
         1, ":- main: sai_api_uninitialize failed: SAI_STATUS_FAILURE", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fathomer::reset();
        saistub::resetControl();
        m_sai = std::make_shared<WatchingSai>(std::make_shared<vexord::VendorSai>());
        SyslogCapture syslog;
        c.inject(*m_sai);
        EXPECT_EQ(run({"-p", m_profile}), c.rc);
        EXPECT_NE(syslog.waitFor(c.line), "");
        EXPECT_EQ(m_out.find("SAI_OBJECT_TYPE_SWITCH: 1\n") != std::string::npos, c.printed) << m_out;
        // Leave the library uninitialised for the next case.
        saistub::resetControl();
        m_sai->apiUninitialize();
    }
}

TEST_F(FathomerInProcess, ProfileFileParsing) {
    writeFile(m_profile,
              "# comment\n; comment\nnoequals\n\na=b=c\n=x\nk=1\nk=2\n spaced = v \ncr=v\r\nSAI_NUM_PORTS=4\nlast=end");
    SyslogCapture syslog;
    auto prio = vobs::Logger::getMinPrio();
    // Inserted pairs are logged at info level, and handleProfileMap is called directly here,
    // without the level that run sets.
    vobs::Logger::setMinPrio(vobs::Logger::VOBS_DEBUG);
    fathomer::settings().profileMapFile = m_profile;
    bool read = fathomer::handleProfileMap();
    vobs::Logger::setMinPrio(prio);
    ASSERT_TRUE(read);
    // Shows the literal parsing: spaces and the carriage return are kept, the second k replaces
    // the first, and the last line counts without a newline.
    std::map<std::string, std::string> want = {{"a", "b=c"},        {"", "x"},     {"k", "2"},
                                               {" spaced ", " v "}, {"cr", "v\r"}, {"SAI_NUM_PORTS", "4"},
                                               {"last", "end"}};
    EXPECT_EQ(fathomer::profileMap(), want);
    EXPECT_NE(syslog.waitFor(":- handleProfileMap: not found '=' in line noequals"), "");
    EXPECT_NE(syslog.waitFor(":- handleProfileMap: inserted: a:b=c"), "");
    // For the blank line the warning's %s is empty, so the message ends in "in line "; one such
    // line is expected because the file has one blank line.
    int emptyLineWarnings = 0;
    for (const auto& l : syslog.lines())
        if (l.size() >= 2 && l.compare(l.size() - std::string("in line ").size(), std::string::npos, "in line ") == 0)
            emptyLineWarnings++;
    EXPECT_EQ(emptyLineWarnings, 1);

    fathomer::reset();
    fathomer::settings().profileMapFile = m_dir.path() + "/absent.ini";
    SyslogCapture syslog2;
    EXPECT_FALSE(fathomer::handleProfileMap());
    EXPECT_NE(syslog2.waitFor("failed to open profile map file: '" + m_dir.path() + "/absent.ini' : No such file"), "");
}

TEST_F(FathomerInProcess, ProfileCallbacks) {
    using fathomer::profile_get_next_value;
    using fathomer::profile_get_value;
    const char *k = nullptr, *v = nullptr;

    // Empty map: nothing answers, enumeration at its end even after a reset.
    EXPECT_EQ(profile_get_value(0, "SAI_NUM_PORTS"), nullptr);
    EXPECT_EQ(profile_get_value(0, nullptr), nullptr);
    EXPECT_EQ(profile_get_next_value(0, &k, &v), -1);
    // An empty map has begin equal to end, so the reset succeeds yet the next call finds nothing.
    EXPECT_EQ(profile_get_next_value(0, nullptr, nullptr), 0);
    EXPECT_EQ(profile_get_next_value(0, &k, &v), -1);

    writeFile(m_profile, "b=2\na=1\n");
    fathomer::settings().profileMapFile = m_profile;
    ASSERT_TRUE(fathomer::handleProfileMap());
    EXPECT_STREQ(profile_get_value(0, "a"), "1");
    EXPECT_EQ(profile_get_value(0, "c"), nullptr);

    // The steps share one enumeration position, so their order matters: each row depends on the
    // calls before it.
    struct Step {
        bool reset;
        bool nullName;
        int rc;
        const char* key;
        const char* value;
    } steps[] = {
        {false, false, -1, nullptr, nullptr},  // before any reset: at the end
        {true, false, 0, nullptr, nullptr},    // reset
        {false, true, -1, nullptr, nullptr},   // null name pointer
        {false, false, 0, "a", "1"},          {false, false, 0, "b", "2"}, {false, false, -1, nullptr, nullptr},  // end
        {true, true, 0, nullptr, nullptr},  // reset ignores the name pointer
        {false, false, 0, "a", "1"},
    };
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); i++) {
        const auto& s = steps[i];
        // Cleared so that pointers left from an earlier step cannot satisfy the checks.
        k = v = nullptr;
        int rc = profile_get_next_value(0, s.nullName ? nullptr : &k, s.reset ? nullptr : &v);
        EXPECT_EQ(rc, s.rc) << "step " << i;
        if (s.key) {
            EXPECT_STREQ(k, s.key) << "step " << i;
            EXPECT_STREQ(v, s.value) << "step " << i;
        }
    }
}

}  // namespace
