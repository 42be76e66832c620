// The comparison tool as a user runs it: two dump files in, a verdict on
// standard error and in the exit code out.
#include <gtest/gtest.h>
#include <sai_serialize.h>

#include <brontel/VirtualObjectIdManager.h>

#include <fstream>
#include <functional>

#include "DumpBuilder.h"
#include "ProgramRun.h"
#include "zuvex/testing/redis_fixture.h"
#include "zuvex/testing/syslog_capture.h"

namespace {

using namespace tandemcheck_test;
using zuvex::testing::TempDir;

// Builds dumps of a small switch, changes one detail at a time, writes them into the test's own
// directory and runs the tool on them as a separate program. The dump under test usually goes
// second and comes from SmallSwitch(200), so what the client made carries other VIDs than in the
// first dump, and the tool has to match the objects before it can call the views equal. Exit code
// 0 stands for equal views or requested help, while a difference, an exception and a bad command
// line share code 1. The tests therefore check the text on standard error as well as the code.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

using Result = ProgramRun;

// googletest makes a new fixture object for each test, so each has its own directory and may reuse
// names such as a.json.
class Tandemcheck : public ::testing::Test {
protected:
    // Only forms the name and creates nothing, so it can also name a file that must not exist, as
    // none.json in MalformedDumpsAreRejectedWithTheirError.
    std::string path(const std::string& name) const { return m_dir.path() + "/" + name; }

    std::string write(const std::string& name, const Dump& dump) {
        dump.write(path(name));
        return path(name);
    }
    // For contents that a Dump cannot express, such as broken JSON or text after the first value.
    // Writing the same name again replaces the file, which the loops over cases rely on.
    std::string write(const std::string& name, const std::string& text) {
        writeFile(path(name), text);
        return path(name);
    }

    // The default keeps log lines out of tests that do not look at them.
    // InfoLinesOnlyWithTheOption passes the socket of its capture instead.
    Result run(const std::vector<std::string>& args, const std::string& syslogSocket = "/dev/null") {
        return runTandemcheck(args, m_dir.path(), syslogSocket);
    }

    TempDir m_dir{"tandemcheck"};
};

// Compared as a whole with standard output, so wording, spelling and spacing must change here and
// in the program together.
const char kUsage[] =
    "Usage: tandemcheck [-i] [-d] [-h] file1 file2\n"
    "\n"
    "    file1 and file2 must be in json fromat produced by redis-dump-load\n"
    "    for example: redisdl.py -d 1 -y\n"
    "\n"
    "    -i --enableLogLevelInfo\n"
    "        Enable LogLevel INFO\n"
    "    -d --dumpDiffToStdErr\n"
    "        Dump asic diff to stderr\n"
    "    -h --help\n"
    "        Print out this message\n";

// Equality has to survive renumbering, not just identical input: the pair {a, b} differs in the
// VIDs of the client's objects.
TEST_F(Tandemcheck, TheSameSwitchDumpedTwiceIsEqual) {
    SmallSwitch first;
    // A second run numbers what the client made differently.
    SmallSwitch second(200);
    auto a = write("a.json", first.dump);
    auto b = write("b.json", second.dump);

    // The three runs are one file against itself, a renumbered pair, and the same pair with -d,
    // which must add nothing to the verdict when there is no operation to list.
    for (const auto& args : std::vector<std::vector<std::string>>{{a, a}, {a, b}, {"-d", a, b}}) {
        Result r = run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "views are equal\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(Tandemcheck, AChangedNextHopIsListedWithItsOperations) {
    SmallSwitch first;
    SmallSwitch second(200);
    // The key uses second.nextHop, since this object has another VID in the first dump. Taking
    // first.nextHop would add an attribute under a key of no object here.
    second.dump.objects["SAI_OBJECT_TYPE_NEXT_HOP:" + oid(second.nextHop)]["SAI_NEXT_HOP_ATTR_IP"] = "192.0.2.9";
    auto a = write("a.json", first.dump);
    auto b = write("b.json", second.dump);

    // Without -d a difference gives the verdict alone, with no list of operations.
    Result quiet = run({a, b});
    EXPECT_EQ(quiet.code, 1);
    EXPECT_EQ(quiet.err, "views are NOT equal\n");

    // The option stands between the two files on purpose: options are accepted after the first
    // file name.
    Result r = run({a, "-d", b});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    // The next hop's address is fixed at creation: the old one goes and the
    // new one, with the route moved onto it, comes. The second dump's VIDs
    // are renumbered from above both dumps' largest index (201) in VID order:
    // three ports and the virtual router come before the next hop.
    const std::string newNextHop = oid(vid(SAI_OBJECT_TYPE_NEXT_HOP, 202 + 4));
    // The order of the operations is part of the expectation: the new next hop is created before
    // the route is set to it, and the old one is removed once the route has left it. The unchanged
    // router interface and the route appear under the first dump's names, because matched objects
    // take that view's VIDs. Only the new next hop shows a renumbered VID: 202 to 204 go to the
    // ports, 205 to the virtual router and 206 to it.
    EXPECT_EQ(r.err,
              "views are NOT EQUAL, operations count: 3\n"
              "create: SAI_OBJECT_TYPE_NEXT_HOP:" +
                  newNextHop +
                  "\n"
                  "- SAI_NEXT_HOP_ATTR_ROUTER_INTERFACE_ID " +
                  oid(first.rif) +
                  "\n"
                  "- SAI_NEXT_HOP_ATTR_IP 192.0.2.9\n"
                  "- SAI_NEXT_HOP_ATTR_TYPE SAI_NEXT_HOP_TYPE_IP\n"
                  "set: SAI_OBJECT_TYPE_ROUTE_ENTRY:" +
                  first.route +
                  "\n"
                  "- SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID " +
                  newNextHop +
                  "\n"
                  "remove: SAI_OBJECT_TYPE_NEXT_HOP:" +
                  oid(first.nextHop) +
                  "\n"
                  "views are NOT equal\n");
}

// The same file is given twice, so the counts agree at zero and only the absence of these types is
// tried. A type missing from one side is a difference, as the case "a priority group only the
// first has" shows.
TEST_F(Tandemcheck, ASwitchWithoutSchedulerGroupsOrPriorityGroupsIsComparable) {
    SmallSwitch sw;
    sw.dump.erase(sw.schedulerGroup);
    sw.dump.erase(sw.priorityGroup);
    auto a = write("a.json", sw.dump);
    Result r = run({a, a});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "views are equal\n");
}

TEST_F(Tandemcheck, OnlyTheDatabaseTablesAndTheFirstJsonValueAreRead) {
    SmallSwitch first;
    auto doc = SmallSwitch(200).dump.toJson();
    // A string in place of the table would be refused for VIDTORID. The run can pass only because
    // this reverse table is not read.
    doc["RIDTOVID"]["value"] = "not a table";
    // The text ASIC_STATE: occurs in this key but not at its start. If it were taken for an
    // object, the second view would hold a port that the first lacks.
    doc["TEMP_ASIC_STATE:SAI_OBJECT_TYPE_PORT:oid:0x1000000000063"] = {{"value", {{"SAI_PORT_ATTR_MTU", "1500"}}}};
    // The key has the prefix twice and its attribute is a number, which would fail as a non-string
    // value if the entry were read.
    doc["ASIC_STATE:ASIC_STATE:junk"] = {{"value", {{"x", 1}}}};
    // A bare number without a "value" member, under a key that merely begins like the COLDVIDS
    // table. The table has to be looked up by its full name.
    doc["COLDVIDS:oid:0x21000000000000"] = 7;
    // The second view's cold VIDs are never compared; an empty hash may
    // dump as null.
    doc["COLDVIDS"]["value"] = nullptr;
    auto a = write("a.json", first.dump);
    // The text after the dump is itself unfinished JSON, so a parser that demanded the end of
    // input after the first value would fail here.
    auto b = write("b.json", doc.dump() + "\n{\"trailing\": [");
    Result r = run({a, b});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "views are equal\n");
}

// Each check of the starting point and of the switch model, failing on the
// second dump (or on both), with the text it reports.
TEST_F(Tandemcheck, EveryFailedCheckIsReportedAsAnExceptionAndADifference) {
    // The cases below name objects by this switch's VIDs and use them on both dumps. That works
    // because SmallSwitch's argument moves just the client's objects, while ports, queues and the
    // priority group keep their VIDs.
    SmallSwitch base;
    // Mirrors how SmallSwitch derives a RID from a VID, by setting one high bit: 0x21000000000000
    // becomes 0x1021000000000000. A change there must be made here too.
    auto rid = [](sai_object_id_t v) { return oid(0x1000000000000000ULL | v); };
    // The change gets both dumps because some checks come into play only when the two sides agree.
    // The error is compared in full, not searched for.
    struct Case {
        const char* name;
        std::function<void(Dump& first, Dump& second)> change;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"one more port", [](Dump&, Dump& b) { b.add(vid(SAI_OBJECT_TYPE_PORT, 50), 0x99); },
         ":- checkStartingPoint: different object SAI_OBJECT_TYPE_PORT count: 3 vs 4"},
        {"a queue with another RID", [&](Dump&, Dump& b) { b.vidToRid[oid(base.queue2)] = "oid:0x77"; },
         ":- checkStartingPoint: vid " + oid(base.queue2) + " has different RID values: " + rid(base.queue2) +
             " vs oid:0x77"},
        {"a priority group only the first has", [&](Dump&, Dump& b) { b.erase(base.priorityGroup); },
         ":- checkStartingPoint: different object SAI_OBJECT_TYPE_INGRESS_PRIORITY_GROUP count: 1 vs 0"},
        {"another port under the same count",
         [&](Dump&, Dump& b) {
             // One port goes and another comes, so the count stays at 3 on both sides. The count
             // check passes and the lookup of each VID has to find the difference.
             b.erase(base.port2);
             b.add(vid(SAI_OBJECT_TYPE_PORT, 60), 0x99);
         },
         ":- checkStartingPoint: vid " + oid(base.port2) + " missing from second view"},
        {"hidden tables of different sizes", [](Dump&, Dump& b) { b.hidden.erase("SAI_SWITCH_ATTR_CPU_PORT"); },
         ":- checkHidden: hidden size don't match"},
        {"a hidden name missing",
         [](Dump&, Dump& b) {
             // The RID moves to another name, which leaves the tables equally large. Erasing alone
             // would stop at the size check, as in the case before.
             b.hidden["SAI_SWITCH_ATTR_DEFAULT_STP_INST_ID"] = b.hidden["SAI_SWITCH_ATTR_CPU_PORT"];
             b.hidden.erase("SAI_SWITCH_ATTR_CPU_PORT");
         },
         ":- checkHidden: second view missing hidden SAI_SWITCH_ATTR_CPU_PORT"},
        {"a hidden RID changed",
         [](Dump&, Dump& b) { b.hidden["SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID"] = "oid:0x77"; },
         ":- checkHidden: second view hidden SAI_SWITCH_ATTR_DEFAULT_VIRTUAL_ROUTER_ID value missmatch"},
        {"an unknown hidden name",
         [](Dump& a, Dump& b) {
             // Added to both dumps with the same RID, so the comparison of the hidden tables has
             // nothing to report and the switch model meets the name.
             a.hidden["SAI_SWITCH_ATTR_NO_SUCH_THING"] = "oid:0x5";
             b.hidden["SAI_SWITCH_ATTR_NO_SUCH_THING"] = "oid:0x5";
         },
         ":- SaiSwitchAsic: can't find attr metadata for SAI_SWITCH_ATTR_NO_SUCH_THING"},
        {"no default trap group",
         [](Dump& a, Dump& b) {
             // Erased from both dumps for the same reason: from one alone, the size check would
             // report first.
             a.hidden.erase("SAI_SWITCH_ATTR_DEFAULT_TRAP_GROUP");
             b.hidden.erase("SAI_SWITCH_ATTR_DEFAULT_TRAP_GROUP");
         },
         ":- getSwitchDefaultAttrOid: attribute SAI_SWITCH_ATTR_DEFAULT_TRAP_GROUP (68) not found in default RID "
         "map"},
        {"no cold VIDs in the first dump", [](Dump& a, Dump&) { a.coldVids.clear(); },
         ":- getColdBootDiscoveredVids: cold boot vids empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, since the change edits the dumps in place and would otherwise
        // carry over into the next case.
        SmallSwitch first, second(200);
        c.change(first.dump, second.dump);
        auto a = write("a.json", first.dump);
        auto b = write("b.json", second.dump);
        Result r = run({a, b});
        EXPECT_EQ(r.code, 1);
        // The full text shows that an exception still ends in the normal verdict line, and that
        // nothing else is printed.
        EXPECT_EQ(r.err, "Exception: " + c.error + "\nviews are NOT equal\n");
    }
}

// Input that cannot be a dump: a clear error, then a difference, never a
// crash.
TEST_F(Tandemcheck, MalformedDumpsAreRejectedWithTheirError) {
    // Numbered from 200 like the second dumps elsewhere, because each case damages the second file
    // and leaves the first intact.
    SmallSwitch base(200);
    const std::string sw = oid(base.sw);
    struct Case {
        const char* name;
        std::function<std::string()> text;  // the second file
        std::string error;                  // part of the exception text
    };
    // Edits the JSON tree, so it can break the structure itself: drop a table or give a value the
    // wrong type. The returned function holds base by reference, so base has to outlive the cases,
    // and works on a fresh tree at each call.
    auto edited = [&](std::function<void(nlohmann::json&)> edit) {
        return [&base, edit] {
            auto doc = base.dump.toJson();
            edit(doc);
            return doc.dump();
        };
    };
    // Edits a copy of the Dump instead, for files that are well formed as JSON and wrong only in
    // what they say.
    auto dumped = [&](std::function<void(Dump&)> edit) {
        return [&base, edit] {
            Dump d = base.dump;
            edit(d);
            return d.toJson().dump();
        };
    };
    const std::vector<Case> cases = {
        {"not JSON", [] { return std::string("{\"VIDTORID\": "); }, "[json.exception.parse_error.101]"},
        {"an empty file", [] { return std::string(); }, "[json.exception.parse_error.101]"},
        {"a top level that is not an object", [] { return std::string("[1, 2]"); },
         "[json.exception.type_error.304] cannot use at() with array"},
        {"no VID table", edited([](auto& d) { d.erase("VIDTORID"); }), "key 'VIDTORID' not found"},
        {"no cold VID table", edited([](auto& d) { d.erase("COLDVIDS"); }), "key 'COLDVIDS' not found"},
        {"no hidden table", edited([](auto& d) { d.erase("HIDDEN"); }), "key 'HIDDEN' not found"},
        {"a table that is not an object", edited([](auto& d) { d["HIDDEN"] = "x"; }),
         "[json.exception.type_error.304] cannot use at() with string"},
        {"an entry without a value",
         edited([&](auto& d) { d["ASIC_STATE:SAI_OBJECT_TYPE_SWITCH:" + sw].erase("value"); }),
         "key 'value' not found"},
        {"a value that is a string", edited([](auto& d) { d["VIDTORID"]["value"] = "x"; }),
         ":- tableValue: value of VIDTORID is not an object but string"},
        {"a value that is a list", edited([&](auto& d) {
             // Two plain strings in braces make a JSON array, not an object, which is why the
             // expected text ends in "array".
             d["ASIC_STATE:SAI_OBJECT_TYPE_SWITCH:" + sw]["value"] = {"a", "b"};
         }),
         "value of ASIC_STATE:SAI_OBJECT_TYPE_SWITCH:" + sw + " is not an object but array"},
        {"a RID that is a number", edited([&](auto& d) { d["VIDTORID"]["value"][sw] = 5; }),
         "type must be string, but is number"},
        {"an attribute value that is an object", edited([&](auto& d) {
             // A single pair in double braces makes the object {"a": "b"}, unlike the two strings
             // in the case above.
             d["ASIC_STATE:SAI_OBJECT_TYPE_SWITCH:" + sw]["value"]["SAI_SWITCH_ATTR_INIT_SWITCH"] = {{"a", "b"}};
         }),
         "type must be string, but is object"},
        {"a bad VID", edited([](auto& d) { d["VIDTORID"]["value"]["oid:0xzz"] = "oid:0x1"; }), "oid:0xzz"},
        {"a VID of no object type", edited([](auto& d) { d["VIDTORID"]["value"]["oid:0xfe000000000001"] = "oid:0x1"; }),
         "invalid object id oid:0xfe000000000001"},
        {"a bad object type name",
         edited([](auto& d) { d["COLDVIDS"]["value"]["oid:0x1000000000001"] = "SAI_OBJECT_TYPE_NOPE"; }),
         "SAI_OBJECT_TYPE_NOPE"},
        {"a bad object key", edited([](auto& d) {
             // A null value counts as an empty hash, so the object key is the one thing wrong with
             // this entry.
             d["ASIC_STATE:SAI_OBJECT_TYPE_PORT:junk"] = {{"value", nullptr}};
         }),
         "junk"},
        {"a bad attribute value",
         dumped([&](Dump& d) { d.objects["SAI_OBJECT_TYPE_PORT:" + oid(base.port1)]["SAI_PORT_ATTR_MTU"] = "big"; }),
         "big"},
        {"an unknown attribute name",
         dumped([&](Dump& d) { d.objects["SAI_OBJECT_TYPE_PORT:" + oid(base.port1)]["SAI_PORT_ATTR_NOPE"] = "1"; }),
         "SAI_PORT_ATTR_NOPE"},
        {"no switch", dumped([&](Dump& d) { d.vidToRid.erase(oid(base.sw)); }),
         ":- loadVidRidMaps: no switch VID in VIDTORID"},
        {"two switches", dumped([](Dump& d) {
             // A second VID of the switch type in VIDTORID is enough; no switch object goes with
             // it, because the count is taken from the VID table.
             d.vidToRid[oid(brontel::VirtualObjectIdManager::constructObjectId(SAI_OBJECT_TYPE_SWITCH, 1, 1, 0))] =
                 "oid:0x5";
         }),
         ":- loadVidRidMaps: expected only 1 switch in view, FIXME"},
        {"a referenced VID missing from the VID table", dumped([&](Dump& d) { d.vidToRid.erase(oid(base.rif)); }),
         ":- translateOldVidToNewVid: missing old vid " + oid(base.rif)},
    };
    SmallSwitch first;
    auto a = write("a.json", first.dump);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same file name is written again for each case, so the text has to be made and
        // written before the run.
        auto b = write("b.json", c.text());
        Result r = run({a, b});
        EXPECT_EQ(r.code, 1);
        // With a start position of 0, rfind can match only at the beginning, which makes this a
        // prefix test.
        EXPECT_EQ(r.err.rfind("Exception: ", 0), 0u) << r.err;
        // Only a part is searched for, because the rest of the line may be the JSON or SAI
        // library's own wording.
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        // What follows the first newline must be exactly the verdict, so the error takes one line.
        // With no newline at all, npos + 1 wraps to 0 and the whole text is compared, which fails
        // too.
        EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), "views are NOT equal\n");
    }

    // A file that cannot be opened takes the same path as a malformed one: an exception line, then
    // the verdict.
    Result missing = run({a, path("none.json")});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, "Exception: :- View: failed to open " + path("none.json") + "\nviews are NOT equal\n");
}

// A dump whose switch VID is not the switch its objects' VIDs name: each
// side, and both, are refused with the VID that does not belong.
TEST_F(Tandemcheck, ASwitchVidItsObjectsDoNotNameIsAnError) {
    const sai_object_id_t otherSwitch = vid(SAI_OBJECT_TYPE_SWITCH, 5);
    // Makes a dump that is consistent but for one thing: its switch has index 5, while the VIDs of
    // its ports and other objects still name the usual switch.
    auto misnumbered = [&](uint64_t created) {
        SmallSwitch s(created);
        const std::string oldKey = "SAI_OBJECT_TYPE_SWITCH:" + oid(s.sw);
        // Copied before the erase below, which takes the attributes away together with the old
        // switch.
        auto attrs = s.dump.objects.at(oldKey);
        s.dump.erase(s.sw);
        s.dump.add(otherSwitch, 0x1000000000000000ULL | otherSwitch, attrs);
        s.dump.cold(otherSwitch);
        // The entries name the dump's own switch.
        for (const auto& key : {s.route, s.neighbor}) {
            std::string type = key == s.route ? "SAI_OBJECT_TYPE_ROUTE_ENTRY:" : "SAI_OBJECT_TYPE_NEIGHBOR_ENTRY:";
            // Taking the node out lets its key change while the attributes stay in place. The key
            // must exist, since an empty node has no key to set.
            auto entry = s.dump.objects.extract(type + key);
            std::string text = key;
            // Replaces the first occurrence, which is the switch in the entry's key. If the text
            // lacked it, find would give npos and replace would throw.
            text.replace(text.find(oid(s.sw)), oid(s.sw).size(), oid(otherSwitch));
            entry.key() = type + text;
            s.dump.objects.insert(std::move(entry));
        }
        return s.dump;
    };
    SmallSwitch good;
    auto ok = write("good.json", good.dump);
    auto badA = write("bad-a.json", misnumbered(100));
    auto badB = write("bad-b.json", misnumbered(200));
    const std::string error = "Exception: :- loadVidRidMaps: VID " + oid(good.port1) +
                              " in VIDTORID belongs to switch " + oid(good.sw) + ", not to the view's switch " +
                              oid(otherSwitch) + "\nviews are NOT equal\n";
    // In the first run both dumps name the same wrong switch and so agree with each other. They
    // are still refused, which shows that each view is checked against its own VIDs and not just
    // against the other view.
    for (const auto& args : std::vector<std::vector<std::string>>{{badA, badB}, {badA, ok}, {ok, badB}}) {
        Result r = run(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, error);
    }
}

TEST_F(Tandemcheck, ANewIndexBeyondTheVidLayoutIsAnError) {
    // 0x7fffffffff is 2^39 - 1, or 549755813887. New indexes start one above the larger maximum,
    // so the very first one, 549755813888, no longer fits.
    SmallSwitch first, second(200);
    // The first view already uses the largest object index there is.
    first.dump.add(vid(SAI_OBJECT_TYPE_VIRTUAL_ROUTER, 0x7fffffffffULL), 0x5);
    auto a = write("a.json", first.dump);
    auto b = write("b.json", second.dump);
    Result r = run({a, b});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("object index 549755813888 over maximum 549755813887"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), "views are NOT equal\n");
}

// The command line: usage, options, file counts.
TEST_F(Tandemcheck, CommandLine) {
    SmallSwitch sw;
    auto a = write("a.json", sw.dump);
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;
        std::string err;  // "*" for whatever the C library says
    };
    // Help goes to standard output with code 0 before the files are counted, so it needs none. An
    // unknown option wins over a later -h and gives code 1. Repeated options, long names and the
    // bundle -id are accepted, also between files.
    const std::vector<Case> cases = {
        {{"-h"}, 0, kUsage, ""},
        {{"--help", a, a}, 0, kUsage, ""},
        {{a, "-h"}, 0, kUsage, ""},
        {{"-x", a, a}, 1, kUsage, "*"},
        {{"--nope", a, a}, 1, kUsage, "*"},
        {{"-x", "-h"}, 1, kUsage, "*"},
        {{}, 1, "", "ERROR: expected 2 input files, but given: 0\n"},
        {{a}, 1, "", "ERROR: expected 2 input files, but given: 1\n"},
        {{"-d", a, a, a}, 1, "", "ERROR: expected 2 input files, but given: 3\n"},
        {{"-d", "-d", a, "--dumpDiffToStdErr", a}, 0, "", "views are equal\n"},
        {{a, "-id", a}, 0, "", "views are equal\n"},
        {{"--enableLogLevelInfo", a, a}, 0, "", "views are equal\n"},
    };
    for (const auto& c : cases) {
        // Shows the arguments of the failing case in the test output, since these cases have no
        // name.
        std::string line;
        for (const auto& arg : c.args) line += " " + arg;
        SCOPED_TRACE(line);
        Result r = run(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, c.out);
        // The wording belongs to the C library, so it is enough that there is some message and
        // that no comparison was made.
        if (c.err == "*") {
            EXPECT_NE(r.err, "");
            EXPECT_EQ(r.err.find("views are"), std::string::npos);
        } else {
            EXPECT_EQ(r.err, c.err);
        }
    }
}

// The log: the command line at notice, and the renumbering's lines only
// with -i.
TEST_F(Tandemcheck, InfoLinesOnlyWithTheOption) {
    SmallSwitch first, second(200);
    auto a = write("a.json", first.dump);
    auto b = write("b.json", second.dump);
    // The router interface is made by the client, so it is certain to be renumbered. The new VID
    // is left out, since the old one is enough to recognise the line.
    const std::string renumbered = "translating old VID " + oid(second.rif) + " to new VID ";

    for (bool info : {false, true}) {
        SCOPED_TRACE(info);
        // A new capture for each round, so lines from one run cannot be counted in the other.
        zuvex::testing::SyslogCapture log;
        std::vector<std::string> args{a, b};
        if (info) args.insert(args.begin(), "-i");
        ASSERT_EQ(run(args, log.socketPath()).code, 0);
        std::string expectLine = ":- main: command line:  EnableLogLevelInfo=" + std::string(info ? "YES" : "NO") +
                                 " DumpDiffToStdErr=NO " + a + " " + b;
        EXPECT_NE(log.waitFor(expectLine), "");
        // The verdict is logged after the renumbering, so waiting for it gives those lines time to
        // arrive before lines() is read. Without the wait, their absence in the first round would
        // prove little.
        EXPECT_NE(log.waitFor(":- compareViews: views are equal"), "");
        bool sawRenumbering = false;
        for (const auto& l : log.lines()) sawRenumbering |= l.find(renumbered) != std::string::npos;
        // Tests both directions: the lines must be there with -i and must be absent without it.
        EXPECT_EQ(sawRenumbering, info);
    }
}
}  // namespace
