// The serdes settings database over real files: the loader's rules, one case
// each, the lookup, the load/unload life cycle and lookups racing reloads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <regex>
#include <thread>

#include "csv_fixture.h"
#include "pi_database.h"
#include "pi_internal.h"
#include "platform_database.h"
#include "zuvex/testing/redis_fixture.h"

using namespace serdes_test;
using zuvex::testing::TempDir;

namespace {

// Checks the settings database by writing CSV files into temporary directories, loading them and
// looking rows up, with stderr captured to compare messages. The helpers from here on vary one
// default file by replacing or adding a line, and the table of load cases pairs such files with a
// status code and a message. The database is one per process and takes no handle, so the fixture
// unloads it after a test and loaded() probes it with a lookup. Later tests cover lookups, adding
// rows, reloading and readers that run while the database is unloaded and loaded again.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline is kept; a final newline adds no empty line.
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The line end also follows the last line, so splitting and joining a text that ends in a newline
// gives it back unchanged; the CRLF case passes another line end.
std::string joinLines(const std::vector<std::string>& lines, const std::string& eol = "\n") {
    std::string s;
    for (const auto& l : lines) s += l + eol;
    return s;
}

// The default file with line n (from 1) replaced.
std::string withLine(int n, const std::string& text, const CsvSpec& spec = {}) {
    // Lines count from 1 as in the loader's messages; at() throws when the default file has no
    // such line.
    auto lines = splitLines(csvText(spec));
    lines.at(n - 1) = text;
    return joinLines(lines);
}

std::string withExtraLine(const std::string& text, const CsvSpec& spec = {}) { return csvText(spec) + text + "\n"; }

bool loaded() {
    // A lookup of anything answers UNINIT only when nothing is loaded.
    auto keys = lookupKeys("X", "X", "X", "X", "0", "0", "1");
    // Four slots are enough: only the status matters, and a loaded database without the key X
    // answers NOTFOUND.
    pltfm_attr_t out[4];
    uint32_t n = 4;
    StderrCapture quiet;
    return pi_database_get(keys.data(), 7, out, &n) != PLTFM_UNINIT;
}

class SerdesDb : public ::testing::Test {
protected:
    // Runs after failed tests too, so a database left loaded cannot make the next test's load
    // answer EXIST. The capture hides the message about unloading an empty one.
    void TearDown() override {
        StderrCapture quiet;
        pi_database_deinit();
    }
    TempDir m_dir{"serdes"};
};

// One run of the loader: the files as name and text, the status expected and a part of the log.
// The message is not optional to fill in, since the test dereferences it; "" turns the check off.
struct LoadCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    pltfm_status_t rc;
    const char* message;  // a line of stderr must contain it ("" for none)
};

// The case's name in the test's listing, not its bytes.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadRules : public SerdesDb, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadRules, LoadGivesItsCodeAndMessage) {
    const LoadCase& c = GetParam();
    // The files are written before the capture starts, so the log holds the loader's messages
    // alone.
    for (const auto& [name, text] : c.files) writeFile(m_dir.path(), name, text);
    StderrCapture err;
    EXPECT_EQ(pltfm_parser_database_init(m_dir.path().c_str()), c.rc);
    // The log is read before loaded() runs, whose own lookup may log as well.
    std::string log = err.text();
    if (*c.message) {
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
    }
    // All or nothing.
    EXPECT_EQ(loaded(), c.rc == PLTFM_SUCCESS);
}

std::string longValue(size_t n) { return std::string(n, 'X'); }

// Only the first group's speed changes; the load case and LowerCaseSpeedIsStoredUpperCase share
// it.
CsvSpec lowerSpeedSpec() {
    CsvSpec s;
    s.groups[0].speed = "25g/100g";
    return s;
}

const LoadCase kLoadCases[] = {
    {"valid", {{"copper.csv", csvText({})}}, PLTFM_SUCCESS, ""},
    {"mixed-case extension", {{"copper.CsV", csvText({})}}, PLTFM_SUCCESS, ""},
    {"five-character name", {{"a.csv", csvText({})}}, PLTFM_NOTFOUND, "no csv file found in directory"},
    {"other files only", {{"notes.txt", "x"}}, PLTFM_NOTFOUND, "no csv file found in directory"},
    {"byte-order mark and lower-case version",
     {{"cable.csv", withLine(1, "\xEF\xBB\xBFversion,cable type,vendor,,,,,,,")}},
     PLTFM_SUCCESS,
     ""},
    {"CRLF line ends", {{"cable.csv", joinLines(splitLines(csvText({})), "\r\n")}}, PLTFM_SUCCESS, ""},
    {"line 1 too short",
     {{"cable.csv", "VERSION,CABLE TYPE,VENDOR,\n"}},
     PLTFM_INVAL,
     "line 1 is not in expected format"},
    {"no version",
     {{"cable.csv", withLine(1, "VERSON,CABLE TYPE,VENDOR,,,,,,,")}},
     PLTFM_INVAL,
     "line 1 is missing the value VERSION in column 1"},
    {"no cable type",
     {{"cable.csv", withLine(1, "VERSION,CABLE,VENDOR,,,,,,,")}},
     PLTFM_INVAL,
     "line 1 is missing the value CABLE TYPE in column 2"},
    {"value count",
     {{"cable.csv", withExtraLine("1,0,9")}},
     PLTFM_INVAL,
     "in line 14, value count 3 is not the expected count 10"},
    {"NUL ends a line",
     {{"cable.csv", withExtraLine(std::string("8,1,0,1,2\0,3,4,5,6,7", 20))}},
     PLTFM_INVAL,
     "in line 14, value count 5 is not the expected count 10"},
    {"empty cell in a data row",
     {{"cable.csv", withLine(6, "0,0,0,a,b,,d,e,f,g")}},
     PLTFM_INVAL,
     "expected nonempty value count 0 or all, actual nonempty value count 9"},
    {"spaces-only cell",
     {{"cable.csv", withLine(6, "0,0,0,a,b,   ,d,e,f,g")}},
     PLTFM_INVAL,
     "expected nonempty value count 0 or all"},
    {"row of commas skipped", {{"cable.csv", withExtraLine(",,,,,,,,,")}}, PLTFM_SUCCESS, ""},
    {"value over 80 characters",
     {{"cable.csv", withLine(6, "0,0,0," + longValue(81) + ",b,c,d,e,f,g")}},
     PLTFM_CONFIG,
     "length mismatch getting value. max length 80, provided length 81"},
    {"line of megabytes",
     {{"cable.csv", withExtraLine(std::string(3 << 20, ','))}},
     PLTFM_CONFIG,
     "length mismatch getting line 14. max length 65536, provided length 3145728"},
    {"line one character over 64 KiB",
     {{"cable.csv", withLine(3, std::string(65537, ','))}},
     PLTFM_CONFIG,
     "length mismatch getting line 3. max length 65536, provided length 65537"},
    {"values in columns 1 to 3 of line 3",
     {{"cable.csv", withLine(3, "X,,,SPEED,ENCODING,,SPEED,ENCODING,,")}},
     PLTFM_INVAL,
     "line 3 should not have values in columns 1 to 3"},
    {"no SPEED in column 4",
     {{"cable.csv", withLine(3, ",,,SPEEDS,ENCODING,,SPEED,ENCODING,,")}},
     PLTFM_INVAL,
     "line 3 is missing the value SPEED in column 4"},
    {"SPEED without ENCODING",
     {{"cable.csv", withLine(3, ",,,SPEED,ENCODING,,SPEED,,,")}},
     PLTFM_INVAL,
     "line 3 is missing the value ENCODING in column 8"},
    {"group value missing",
     {{"cable.csv", withLine(4, ",,,25G/100G,NRZ,,,PAM4,,")}},
     PLTFM_INVAL,
     "line 4 is missing value for SPEED in column 7"},
    {"group value where none belongs",
     {{"cable.csv", withLine(4, ",,,25G/100G,NRZ,X,50G/200G,PAM4,,")}},
     PLTFM_INVAL,
     "line 4 should not have value in column 6"},
    {"unknown column name",
     {{"cable.csv", withLine(5,
                             "INDEX,FRONT PORT,LANE,TX_EQ_PRE1,FOO,TX_EQ_POST1,TX_EQ_PRE2,"
                             "TX_EQ_ATTN,RX_CTLE_HF,FEC")}},
     PLTFM_INVAL,
     "line 5 has invalid value FOO in column 5"},
    {"key name as column",
     {{"cable.csv", withLine(5,
                             "INDEX,FRONT PORT,LANE,SPEED,TX_EQ_MAIN,TX_EQ_POST1,TX_EQ_PRE2,"
                             "TX_EQ_ATTN,RX_CTLE_HF,FEC")}},
     PLTFM_INVAL,
     "line 5 has invalid value SPEED in column 4"},
    {"same row twice",
     {{"cable.csv", withExtraLine("8,1,3,a,b,c,d,e,f,g")}},
     PLTFM_EXIST,
     "lane entry has existing SerDes attributes"},
    {"same keys in two files",
     {{"first.csv", csvText({})}, {"second.csv", csvText({})}},
     PLTFM_EXIST,
     "line 6 database add failed for CABLE TYPE (COPPER) VENDOR (ACME) SPEED (25G/100G) ENCODING (NRZ) FRONT PORT "
     "(0) LANE (0)"},
    {"lower-case speed", {{"cable.csv", csvText(lowerSpeedSpec())}}, PLTFM_SUCCESS, ""},
};

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique, so
// two case names must not differ in punctuation alone.
INSTANTIATE_TEST_SUITE_P(Rules, LoadRules, ::testing::ValuesIn(kLoadCases), [](const auto& info) {
    std::string n = info.param.name;
    // The cast keeps isalnum defined for bytes that are negative as char.
    for (auto& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

TEST_F(SerdesDb, DirectoryProblems) {
    StderrCapture err;
    EXPECT_EQ(pltfm_parser_database_init(nullptr), PLTFM_PARAM);
    EXPECT_EQ(pltfm_parser_database_init((m_dir.path() + "/absent").c_str()), PLTFM_NOTFOUND);
    // A path that exists but is a plain file fails like a missing one.
    writeFile(m_dir.path(), "plain", "x");
    EXPECT_EQ(pltfm_parser_database_init((m_dir.path() + "/plain").c_str()), PLTFM_NOTFOUND);
    // Neither a directory nor a link is a CSV file, whatever its name.
    ASSERT_EQ(mkdir((m_dir.path() + "/sub.csv").c_str(), 0755), 0);
    writeFile(m_dir.path(), "target", csvText({}));
    // The link points to a valid settings file, so only its being a link can keep it from loading.
    // The file itself has no .csv ending and does not count either.
    ASSERT_EQ(symlink((m_dir.path() + "/target").c_str(), (m_dir.path() + "/link.csv").c_str()), 0);
    // With the directory and the link passed over, no settings file is left.
    EXPECT_EQ(pltfm_parser_database_init(m_dir.path().c_str()), PLTFM_NOTFOUND);
    std::string log = err.text();
    EXPECT_NE(log.find("null value for directory path"), std::string::npos);
    EXPECT_NE(log.find("cannot open directory " + m_dir.path() + "/absent for reading"), std::string::npos);
    EXPECT_FALSE(loaded());
}

// ---------------------------------------------------------------- lookups

class SerdesLookup : public SerdesDb {
protected:
    // ACME has ports 0 and 1, GENERIC has port 0 only. That difference lets the fallback test tell
    // which file answered.
    void SetUp() override {
        CsvSpec generic;
        generic.vendor = "GENERIC";
        generic.ports = 1;
        writeFile(m_dir.path(), "acme.csv", csvText({}));
        writeFile(m_dir.path(), "generic.csv", csvText(generic));
        StderrCapture quiet;
        ASSERT_EQ(pltfm_parser_database_init(m_dir.path().c_str()), PLTFM_SUCCESS);
    }

    // Runs one lookup and keeps its output, count and log in the members. The array has one slot
    // more than the capacity passed in, and the slots start as "untouched", so a write past the
    // end or a partial copy shows.
    pltfm_status_t get(const std::vector<pltfm_attr_t>& keys, uint32_t capacity) {
        m_out.assign(capacity + 1, attr(PLTFM_ATTR_AN, "untouched"));
        // Goes in as the room available and comes back as the number of attributes the lanes need.
        m_count = capacity;
        StderrCapture err;
        pltfm_status_t rc =
            pltfm_parser_database_get(keys.data(), static_cast<uint32_t>(keys.size()), m_out.data(), &m_count);
        m_log = err.text();
        return rc;
    }

    // The array a lane of group 0 must give for port p, lane l.
    static std::vector<std::pair<int, std::string>> lane0(int p, int l) {
        // A lane takes four slots: its number first, then its group's three values from columns 4
        // to 6.
        return {{PLTFM_ATTR_LANE, std::to_string(l)},
                {PLTFM_ATTR_TX_EQ_PRE1, cellValue(p, l, 4)},
                {PLTFM_ATTR_TX_EQ_MAIN, cellValue(p, l, 5)},
                {PLTFM_ATTR_TX_EQ_POST1, cellValue(p, l, 6)}};
    }

    // Copies key and text into pairs, which compare by content and print when a check fails.
    std::vector<std::pair<int, std::string>> outAsPairs(size_t n) const {
        std::vector<std::pair<int, std::string>> v;
        for (size_t i = 0; i < n; i++) v.emplace_back(m_out[i].key, m_out[i].value);
        return v;
    }

    std::vector<pltfm_attr_t> m_out;
    uint32_t m_count = 0;
    // Replaced by each get(), so a check sees the messages of the latest lookup only.
    std::string m_log;
};

TEST_F(SerdesLookup, StartLaneAndCountSelectLanesByPosition) {
    // Port 1, start lane 2, two lanes: 2 times 4 attributes make the 8 expected.
    ASSERT_EQ(get(lookupKeys("COPPER", "ACME", "25G/100G", "NRZ", "1", "2", "2"), 16), PLTFM_SUCCESS) << m_log;
    EXPECT_EQ(m_count, 8u);
    auto want = lane0(1, 2);
    auto third = lane0(1, 3);
    want.insert(want.end(), third.begin(), third.end());
    EXPECT_EQ(outAsPairs(8), want);
    // There was room for 16, and the slot after the eighth is still unwritten.
    EXPECT_STREQ(m_out[8].value, "untouched");

    // The second group of the same rows.
    ASSERT_EQ(get(lookupKeys("COPPER", "ACME", "50G/200G", "PAM4", "0", "0", "1"), 16), PLTFM_SUCCESS);
    std::vector<std::pair<int, std::string>> group1 = {{PLTFM_ATTR_LANE, "0"},
                                                       {PLTFM_ATTR_TX_EQ_PRE2, cellValue(0, 0, 7)},
                                                       {PLTFM_ATTR_TX_EQ_ATTN, cellValue(0, 0, 8)},
                                                       {PLTFM_ATTR_RX_CTLE_HF, cellValue(0, 0, 9)},
                                                       {PLTFM_ATTR_FEC, cellValue(0, 0, 10)}};
    // Group 1 has four columns, so a lane takes five slots here with its number.
    EXPECT_EQ(m_count, 5u);
    EXPECT_EQ(outAsPairs(5), group1);
}

TEST_F(SerdesLookup, CapacityShortOfTheLanesCopiesWhatFitsAndNoMore) {
    // Below one lane's array: nothing copied.
    EXPECT_EQ(get(lookupKeys("COPPER", "ACME", "25G/100G", "NRZ", "1", "0", "2"), 3), PLTFM_LENGTH_MISMATCH);
    // Even on failure the count comes back as the 8 required, which tells a caller how much room
    // to bring.
    EXPECT_EQ(m_count, 8u);
    EXPECT_STREQ(m_out[0].value, "untouched");
    EXPECT_NE(m_log.find("length mismatch getting serdes attribute. required count 8, provided count 3"),
              std::string::npos);
    // Room for one lane and a half: the first lane, then nothing.
    EXPECT_EQ(get(lookupKeys("COPPER", "ACME", "25G/100G", "NRZ", "1", "0", "2"), 6), PLTFM_LENGTH_MISMATCH);
    // Six slots hold lane 0 (4) and half of lane 1. Lanes are copied whole or not at all, so slots
    // 4 and 5 stay untouched.
    EXPECT_EQ(outAsPairs(4), lane0(1, 0));
    EXPECT_STREQ(m_out[4].value, "untouched");
}

TEST_F(SerdesLookup, VendorFallsBackToGeneric) {
    // OTHERCO has no file, so the row comes from GENERIC and the log says so.
    ASSERT_EQ(get(lookupKeys("COPPER", "OTHERCO", "25G/100G", "NRZ", "0", "0", "1"), 8), PLTFM_SUCCESS);
    EXPECT_NE(m_log.find("vendor name entry not found for key OTHERCO, using vendor name GENERIC instead"),
              std::string::npos);
    EXPECT_EQ(outAsPairs(4), lane0(0, 0));
    // The vendor matches whatever its case, and asking for the generic one directly is no
    // fallback, so no such message may appear.
    ASSERT_EQ(get(lookupKeys("COPPER", "generic", "25G/100G", "NRZ", "0", "0", "1"), 8), PLTFM_SUCCESS);
    EXPECT_EQ(m_log.find("using vendor name GENERIC"), std::string::npos);
    // Port 1 is missing from GENERIC's rows, so success shows that the lower-case name found ACME
    // itself.
    ASSERT_EQ(get(lookupKeys("COPPER", "acme", "25G/100G", "NRZ", "1", "0", "1"), 8), PLTFM_SUCCESS);
    // Port 1 exists only in the vendor's own file.
    EXPECT_EQ(get(lookupKeys("COPPER", "OTHERCO", "25G/100G", "NRZ", "1", "0", "1"), 8), PLTFM_NOTFOUND);
    EXPECT_NE(m_log.find("entry not found for key 1"), std::string::npos);
}

// The list in the message shows what was found. First come the positions of cable type, vendor,
// speed, encoding and port among the keys, then the lane count and the start lane, with -1 for
// what is missing or unreadable. Lane "abc" with count 1 therefore ends in 1, -1, and count "abc"
// with lane 0 in -1, 0.
TEST_F(SerdesLookup, BadKeysAreRefused) {
    struct Case {
        const char* name;
        std::vector<pltfm_attr_t> keys;
        pltfm_status_t rc;
        const char* message;
    };
    auto keys = [](const std::string& lane, const std::string& num) {
        return lookupKeys("COPPER", "ACME", "25G/100G", "NRZ", "0", lane, num);
    };
    auto dup = keys("0", "1");
    // Replaces the cable type by a second vendor. The position reported for the vendor is 1, so
    // the later of the two counts, and the cable type shows as -1.
    dup[0] = attr(PLTFM_ATTR_VENDOR, "ACME");
    auto six = keys("0", "1");
    six.pop_back();
    auto unknown = keys("0", "1");
    // FEC is a value type and not a lookup key; it takes the place of the lane count.
    unknown[6] = attr(PLTFM_ATTR_FEC, "1");
    std::vector<Case> cases = {
        {"lane abc", keys("abc", "1"), PLTFM_PARAM, "required key not provided [0, 1, 2, 3, 4, 1, -1]"},
        {"lane -1", keys("-1", "1"), PLTFM_PARAM, "required key not provided"},
        {"lane huge", keys("99999999999", "1"), PLTFM_PARAM, "required key not provided"},
        {"count abc", keys("0", "abc"), PLTFM_PARAM, "required key not provided [0, 1, 2, 3, 4, -1, 0]"},
        {"duplicate type", dup, PLTFM_PARAM, "required key not provided [-1, 1, 2, 3, 4, 1, 0]"},
        {"unknown type", unknown, PLTFM_PARAM, "unknown key type 4"},
        {"six keys", six, PLTFM_PARAM, "invalid key count 6 or value count 8"},
        {"unknown cable", lookupKeys("FIBRE", "ACME", "25G/100G", "NRZ", "0", "0", "1"), PLTFM_NOTFOUND,
         "entry not found for key FIBRE"},
        {"unknown speed", lookupKeys("COPPER", "ACME", "10G", "NRZ", "0", "0", "1"), PLTFM_NOTFOUND,
         "entry not found for key 10G"},
    };
    // A refused lookup may not write to the output, hence the look at its first slot.
    for (const auto& c : cases) {
        EXPECT_EQ(get(c.keys, 8), c.rc) << c.name;
        EXPECT_NE(m_log.find(c.message), std::string::npos) << c.name << ": " << m_log;
        EXPECT_STREQ(m_out[0].value, "untouched") << c.name;
    }

    StderrCapture err;
    // Eight is a valid count, so the null pointers and the zero key count are what the next calls
    // fail on; n becomes 0 only for the last one.
    uint32_t n = 8;
    auto good = keys("0", "1");
    EXPECT_EQ(pltfm_parser_database_get(nullptr, 7, m_out.data(), &n), PLTFM_PARAM);
    EXPECT_EQ(pltfm_parser_database_get(good.data(), 7, nullptr, &n), PLTFM_PARAM);
    EXPECT_EQ(pltfm_parser_database_get(good.data(), 0, m_out.data(), &n), PLTFM_PARAM);
    EXPECT_EQ(pltfm_parser_database_get(good.data(), 7, m_out.data(), nullptr), PLTFM_PARAM);
    n = 0;
    EXPECT_EQ(pltfm_parser_database_get(good.data(), 7, m_out.data(), &n), PLTFM_PARAM);
    std::string log = err.text();
    EXPECT_NE(log.find("null value for attribute pointers"), std::string::npos);
    EXPECT_NE(log.find("zero length for null attribute arrays"), std::string::npos);
    EXPECT_NE(log.find("invalid key count 7 or value count 0"), std::string::npos);
}

TEST_F(SerdesLookup, LowerCaseSpeedIsStoredUpperCase) {
    TempDir other("serdes");
    writeFile(other.path(), "cable.csv", csvText(lowerSpeedSpec()));
    StderrCapture quiet;
    // SetUp left a database loaded, and loading over it would answer EXIST, so it is unloaded
    // first.
    ASSERT_EQ(pltfm_parser_database_deinit(), PLTFM_SUCCESS);
    ASSERT_EQ(pltfm_parser_database_init(other.path().c_str()), PLTFM_SUCCESS);
    // Asks in upper case for what the file spells 25g/100g.
    EXPECT_EQ(get(lookupKeys("COPPER", "ACME", "25G/100G", "NRZ", "0", "0", "1"), 8), PLTFM_SUCCESS);
}

// ---------------------------------------------------------------- life cycle

TEST_F(SerdesDb, LoadTwiceAndUnloadTwiceWithTheLogPrefix) {
    writeFile(m_dir.path(), "cable.csv", csvText({}));
    StderrCapture err;
    ASSERT_EQ(pltfm_parser_database_init(m_dir.path().c_str()), PLTFM_SUCCESS);
    // The refused second load leaves the first in place: the unload after it still succeeds.
    EXPECT_EQ(pltfm_parser_database_init(m_dir.path().c_str()), PLTFM_EXIST);
    EXPECT_EQ(pltfm_parser_database_deinit(), PLTFM_SUCCESS);
    EXPECT_EQ(pltfm_parser_database_deinit(), PLTFM_UNINIT);
    std::string log = err.text();
    // The digits stand for a source line that moves with edits; the message has to start its line
    // and name the function that logged it.
    EXPECT_TRUE(std::regex_search(log, std::regex("(^|\n)pi_database\\.c:[0-9]+ pi_database_init: SerDes database is "
                                                  "already inited\n")))
        << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("(^|\n)pi_database\\.c:[0-9]+ deinit_locked: SerDes database is "
                                                  "already deinited\n")))
        << log;
}

TEST_F(SerdesDb, AddRowFailureFreesTheWholeDatabase) {
    // A row is stored under six keys; the seventh of a lookup, the lane count, is dropped.
    auto keys = lookupKeys("COPPER", "ACME", "25G/100G", "NRZ", "0", "0", "1");
    keys.pop_back();
    std::vector<pltfm_attr_t> values = {attr(PLTFM_ATTR_FEC, "RS")};
    StderrCapture err;
    // Adding a row needs no load before it: the first row creates the database.
    ASSERT_EQ(pi_database_add_row(keys.data(), 6, values.data(), 1), PLTFM_SUCCESS);
    EXPECT_TRUE(loaded());
    // The same row again is refused, and the failure unloads everything, including the row added
    // before. A caller that goes on has to load again.
    EXPECT_EQ(pi_database_add_row(keys.data(), 6, values.data(), 1), PLTFM_EXIST);
    EXPECT_FALSE(loaded());
    // FEC in the place of the lane is not a key, so the row is refused as a bad parameter.
    keys[5] = attr(PLTFM_ATTR_FEC, "x");
    EXPECT_EQ(pi_database_add_row(keys.data(), 6, values.data(), 1), PLTFM_PARAM);
    EXPECT_EQ(pi_database_add_row(keys.data(), 6, values.data(), 0), PLTFM_PARAM);
    std::string log = err.text();
    EXPECT_NE(log.find("deinit due to error 6"), std::string::npos);
    EXPECT_NE(log.find("unknown key 4"), std::string::npos);
    EXPECT_NE(log.find("invalid key count 6 or value count 0"), std::string::npos);
}

// A reload that fails leaves the old settings answering; one that succeeds replaces them and does
// not merge. ACME is gone after the second directory is loaded, which holds OTHERCO only and no
// GENERIC rows to fall back on.
TEST_F(SerdesDb, ReloadSwapsOnlyACompleteTree) {
    TempDir second("serdes");
    CsvSpec other;
    other.vendor = "OTHERCO";
    writeFile(m_dir.path(), "cable.csv", csvText({}));
    writeFile(second.path(), "cable.csv", csvText(other));
    TempDir broken("serdes");
    writeFile(broken.path(), "cable.csv", withLine(6, "0,0,0,a,b,,d,e,f,g"));

    StderrCapture quiet;
    ASSERT_EQ(pi_database_init(m_dir.path().c_str()), PLTFM_SUCCESS);
    auto acme = lookupKeys("COPPER", "ACME", "25G/100G", "NRZ", "0", "0", "1");
    auto otherco = lookupKeys("COPPER", "OTHERCO", "25G/100G", "NRZ", "0", "0", "1");
    pltfm_attr_t out[8];
    uint32_t n = 8;
    EXPECT_EQ(pi_database_reload(broken.path().c_str()), PLTFM_INVAL);
    EXPECT_EQ(pi_database_get(acme.data(), 7, out, &n), PLTFM_SUCCESS);
    EXPECT_EQ(pi_database_reload(second.path().c_str()), PLTFM_SUCCESS);
    // The lookup before wrote its own count into n, so the room of 8 has to be set again.
    n = 8;
    EXPECT_EQ(pi_database_get(otherco.data(), 7, out, &n), PLTFM_SUCCESS);
    n = 8;
    EXPECT_EQ(pi_database_get(acme.data(), 7, out, &n), PLTFM_NOTFOUND);
}

// Rows added after a load or a reload meet the tree as it was loaded: an
// existing lane is refused, a new lane goes after the port's last one.
TEST_F(SerdesDb, RowsAddedAfterALoadOrReloadFindTheLoadedEntries) {
    TempDir second("serdes");
    CsvSpec other;
    // Three ports instead of two, so the second tree differs in shape from the first.
    other.ports = 3;
    writeFile(m_dir.path(), "cable.csv", csvText({}));
    writeFile(second.path(), "cable.csv", csvText(other));
    StderrCapture quiet;
    std::vector<pltfm_attr_t> values = {attr(PLTFM_ATTR_FEC, "RS")};
    // The first round loads into an empty database, the second reloads over a loaded one.
    for (const auto& dir : {m_dir.path(), second.path()}) {
        SCOPED_TRACE(dir);
        const bool first = dir == m_dir.path();
        ASSERT_EQ(first ? pi_database_init(dir.c_str()) : pi_database_reload(dir.c_str()), PLTFM_SUCCESS);
        // The default rows give port 1 the lanes 0 to 3, so lane 4 is new.
        auto row = lookupKeys("COPPER", "ACME", "25G/100G", "NRZ", "1", "4", "1");
        row.pop_back();
        ASSERT_EQ(pi_database_add_row(row.data(), 6, values.data(), 1), PLTFM_SUCCESS);
        // Lanes 0 to 4 of port 1, the added one last.
        auto keys = lookupKeys("COPPER", "ACME", "25G/100G", "NRZ", "1", "4", "1");
        pltfm_attr_t out[16];
        uint32_t n = 16;
        ASSERT_EQ(pi_database_get(keys.data(), 7, out, &n), PLTFM_SUCCESS);
        // Start lane 4 picks the fifth entry of the port, which has to be the added row: its lane
        // number and the one FEC value.
        ASSERT_EQ(n, 2u);
        EXPECT_STREQ(out[0].value, "4");
        EXPECT_STREQ(out[1].value, "RS");
        // Lane 2 came from the file, so adding it again has to be refused, and that unloads the
        // database.
        row[5] = attr(PLTFM_ATTR_LANE, "2");
        EXPECT_EQ(pi_database_add_row(row.data(), 6, values.data(), 1), PLTFM_EXIST);
        EXPECT_FALSE(loaded());
        // The refusal has just emptied the database; it is loaded again so that the next round's
        // reload has a tree to replace.
        if (first) {
            ASSERT_EQ(pi_database_init(dir.c_str()), PLTFM_SUCCESS);
        }
    }
}

// Eight readers look up while this thread unloads, loads and reloads. A reader may find nothing
// loaded or a complete answer, but no mixture and no other status.
TEST_F(SerdesDb, LookupsRacingUnloadAndLoadSeeWholeAnswers) {
    writeFile(m_dir.path(), "cable.csv", csvText({}));
    // Every lookup between unload and load logs a line: discarded, so a slow
    // machine cannot fill its disk with them.
    StderrCapture quiet(StderrCapture::Discard);
    ASSERT_EQ(pi_database_init(m_dir.path().c_str()), PLTFM_SUCCESS);
    auto keys = lookupKeys("COPPER", "ACME", "25G/100G", "NRZ", "1", "0", "4");

    std::atomic<bool> stop{false};
    // Counted in the threads and checked after the join. The uninit count is not checked, since it
    // depends on timing.
    std::atomic<long> whole{0}, uninit{0}, wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; t++) {
        readers.emplace_back([&]() {
            pltfm_attr_t out[16];
            while (!stop.load()) {
                // Set anew in each pass, because a lookup changes it.
                uint32_t n = 16;
                pltfm_status_t rc = pi_database_get(keys.data(), 7, out, &n);
                // Expected between an unload and the next load. Yielding leaves the processor to
                // the thread that loads.
                if (rc == PLTFM_UNINIT) {
                    uninit++;
                    std::this_thread::yield();
                    continue;
                }
                // Four lanes of four attributes each make 16.
                bool ok = rc == PLTFM_SUCCESS && n == 16;
                // Lane l starts at slot l * 4 with its number; the last of its four slots holds
                // the value of column 6. For lane 2 these are slots 8 and 11.
                for (int l = 0; ok && l < 4; l++)
                    ok = out[l * 4].key == PLTFM_ATTR_LANE && std::to_string(l) == out[l * 4].value &&
                         cellValue(1, l, 6) == out[l * 4 + 3].value;
                ok ? whole++ : wrong++;
            }
        });
    }
    // A failure is noted and checked after the join. An ASSERT in the loop would return while the
    // threads run, and destroying a joinable std::thread ends the process.
    int failedRound = -1;
    // Odd rounds also reload, so readers meet the swap of a loaded tree besides the unload and
    // load of the even rounds.
    for (int i = 0; i < 1000 && failedRound < 0; i++) {
        if (pi_database_deinit() != PLTFM_SUCCESS || pi_database_init(m_dir.path().c_str()) != PLTFM_SUCCESS ||
            (i % 2 && pi_database_reload(m_dir.path().c_str()) != PLTFM_SUCCESS))
            failedRound = i;
    }
    // The readers loop until they see this, so it has to come before the join.
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(failedRound, -1);
    EXPECT_EQ(wrong.load(), 0);
    // Without one complete answer the check for wrong ones would prove nothing.
    EXPECT_GT(whole.load(), 0);
}

}  // namespace
