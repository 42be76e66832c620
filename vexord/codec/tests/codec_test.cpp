// VID layout and allocation.
#include <brontel/VirtualObjectIdManager.h>

#include <gtest/gtest.h>
#include <zuvex/testing/syslog_capture.h>

#include <sai_serialize.h>
#include <vobs/logger.h>

#include <stdexcept>
#include <string>
#include <vector>

using brontel::OidIndexGenerator;
using brontel::SwitchConfig;
using brontel::SwitchConfigContainer;
using brontel::VirtualObjectIdManager;
using zuvex::testing::SyslogCapture;

namespace {

// Written out here and not taken from OBJECT_INDEX_MAX, so a change to that constant makes the
// limit tests fail.
constexpr uint64_t MAX_INDEX = 0x7fffffffffULL;
// Its type field is 0, the same as the null type's, so only bit 39 tells the two apart.
const auto EXT_FIRST = static_cast<sai_object_type_t>(0x20000000);
const auto EXT_ONE = static_cast<sai_object_type_t>(0x20000001);

// Hands out a scripted run of indexes; counts how often it was asked.
class ScriptedIndexes : public OidIndexGenerator {
public:
    // Tests set this to place the next draw at the edge of the index range.
    uint64_t next = 1;
    int calls = 0;
    uint64_t increment() override {
        calls++;
        return next++;
    }
    // Counts as one call whatever the size, and gives an unbroken ascending run, as the manager's
    // check of the last index needs.
    std::vector<uint64_t> incrementBy(size_t count) override {
        calls++;
        std::vector<uint64_t> v;
        for (size_t i = 0; i < count; i++) v.push_back(next++);
        return v;
    }
    void reset() override { next = 1; }
};

// Returns the message of the std::runtime_error that f throws, or an empty string when f returns
// normally, so a non-empty result means a throw. An exception of an unrelated type passes through
// and fails the test.
std::string throwText(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

struct Fields {
    sai_object_type_t type;
    uint32_t switchIndex;
    uint64_t objectIndex;
    uint32_t globalContext;
    uint64_t vid;  // expected composition
};

}  // namespace

TEST(VidCodec, ComposesAndDecodesEveryFieldAtItsLimits) {
    // The literals can be read by bytes: 0xff25ff7fffffffff is switch 255, type 0x25, context 255
    // and the largest index. The last row also has bit 39 set, which turns 0x7f in the fourth byte
    // into 0xff without altering the index. Comparing with literals catches a shift that is wrong
    // in both composing and decoding, which a round trip alone would let through.
    const std::vector<Fields> cases = {
        {SAI_OBJECT_TYPE_PORT, 0, 0, 0, 0x0001000000000000ULL},
        {SAI_OBJECT_TYPE_PORT, 255, 0, 0, 0xff01000000000000ULL},
        {SAI_OBJECT_TYPE_PORT, 0, MAX_INDEX, 0, 0x0001007fffffffffULL},
        {SAI_OBJECT_TYPE_PORT, 0, 0, 255, 0x0001ff0000000000ULL},
        {SAI_OBJECT_TYPE_ROUTE_ENTRY, 255, MAX_INDEX, 255, 0xff25ff7fffffffffULL},
        {SAI_OBJECT_TYPE_SYNCE_CLOCK, 7, 9, 3, 0x0772030000000009ULL},
        // extension types: type field less 0x20000000, bit 39 set
        {EXT_FIRST, 0, 0, 0, 0x0000008000000000ULL},
        {EXT_ONE, 1, 5, 0, 0x0101008000000005ULL},
        {EXT_ONE, 255, MAX_INDEX, 255, 0xff01ffffffffffffULL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(sai_serialize_object_type(c.type) + " sw " + std::to_string(c.switchIndex));
        sai_object_id_t vid =
            VirtualObjectIdManager::constructObjectId(c.type, c.switchIndex, c.objectIndex, c.globalContext);
        EXPECT_EQ(vid, c.vid);
        EXPECT_EQ(VirtualObjectIdManager::objectTypeQuery(vid), c.type);
        EXPECT_EQ(VirtualObjectIdManager::getObjectIndex(vid), c.objectIndex);
        EXPECT_EQ(VirtualObjectIdManager::getSwitchIndex(vid), c.switchIndex);
        EXPECT_EQ(VirtualObjectIdManager::getGlobalContext(vid), c.globalContext);
    }
}

TEST(VidCodec, SwitchVidCarriesItsIndexTwice) {
    sai_object_id_t sw = VirtualObjectIdManager::constructObjectId(SAI_OBJECT_TYPE_SWITCH, 1, 1, 3);
    EXPECT_EQ(sw, (1ULL << 56) | (33ULL << 48) | (3ULL << 40) | 1);
    EXPECT_EQ(VirtualObjectIdManager::switchIdQuery(sw), sw);

    sai_object_id_t port = VirtualObjectIdManager::constructObjectId(SAI_OBJECT_TYPE_PORT, 1, 0x1234, 3);
    // The port's index 0x1234 must vanish and the switch index 1 take its place, while context 3
    // stays.
    EXPECT_EQ(VirtualObjectIdManager::switchIdQuery(port), sw);
    EXPECT_EQ(VirtualObjectIdManager::objectTypeQuery(VirtualObjectIdManager::switchIdQuery(port)),
              SAI_OBJECT_TYPE_SWITCH);
}

TEST(VidCodec, NullVidDecodesSilently) {
    SyslogCapture capture;
    EXPECT_EQ(VirtualObjectIdManager::objectTypeQuery(SAI_NULL_OBJECT_ID), SAI_OBJECT_TYPE_NULL);
    EXPECT_EQ(VirtualObjectIdManager::switchIdQuery(SAI_NULL_OBJECT_ID), SAI_NULL_OBJECT_ID);
    EXPECT_EQ(VirtualObjectIdManager::getSwitchIndex(SAI_NULL_OBJECT_ID), 0u);
    EXPECT_EQ(VirtualObjectIdManager::getGlobalContext(SAI_NULL_OBJECT_ID), 0u);
    EXPECT_EQ(VirtualObjectIdManager::getObjectIndex(SAI_NULL_OBJECT_ID), 0u);
    // a marker line proves the capture works, and nothing came before it
    VOBS_LOG_ERROR("marker");
    EXPECT_NE(capture.waitFor("marker"), "");
    // Exactly one line, the marker, means the five null queries logged nothing. The throwing call
    // comes after this count, so anything it logs can't affect it.
    EXPECT_EQ(capture.lines().size(), 1u);
    EXPECT_TRUE(contains(throwText([] { VirtualObjectIdManager::updateObjectIndex(0, 1); }),
                         "can't update object index on NULL_OBJECT_ID"));
}

TEST(VidCodec, UndecodableVidIsLoggedAndGivesNothing) {
    SyslogCapture capture;
    // type field 0x7f is no object type
    sai_object_id_t bad = (2ULL << 56) | (0x7fULL << 48) | 5;
    // The VID is 0x027f000000000005; the serialised form drops the leading zero, hence
    // oid:0x27f000000000005 in the expected text.
    EXPECT_EQ(VirtualObjectIdManager::objectTypeQuery(bad), SAI_OBJECT_TYPE_NULL);
    EXPECT_NE(capture.waitFor("invalid object id oid:0x27f000000000005"), "");
    capture.clear();
    EXPECT_EQ(VirtualObjectIdManager::switchIdQuery(bad), SAI_NULL_OBJECT_ID);
    EXPECT_NE(capture.waitFor("invalid object type of oid oid:0x27f000000000005"), "");
    // The stored switch field is 2, but the getter gives 0 because the type can't be decoded.
    EXPECT_EQ(VirtualObjectIdManager::getSwitchIndex(bad), 0u);
    EXPECT_EQ(VirtualObjectIdManager::getGlobalContext(bad), 0u);
    EXPECT_TRUE(
        contains(throwText([&] { VirtualObjectIdManager::updateObjectIndex(bad, 1); }), "invalid object type of oid"));
}

// Covers both halves of the check in constructObjectId. 256, 0x115 and 0x20000100 need more than 8
// bits, while 115 and 0x20000020 leave fields 0x73 and 0x20 that fit, so only the metadata can
// refuse them.
TEST(VidCodec, RefusesTypesThatDoNotFitTheirField) {
    // 256 would spill into the switch index; so would an extension type 256 above the range start.
    for (uint32_t type : {256u, 0x115u, 0x20000100u, 115u, 0x20000020u}) {
        SCOPED_TRACE(type);
        std::string text = throwText(
            [&] { VirtualObjectIdManager::constructObjectId(static_cast<sai_object_type_t>(type), 0, 1, 0); });
        EXPECT_TRUE(contains(text, "FATAL: invalid object type (0x")) << text;
        EXPECT_TRUE(contains(text, "logic error, this is a bug!")) << text;
    }
}

TEST(VidCodec, UpdateObjectIndexKeepsEverythingElse) {
    sai_object_id_t ext = VirtualObjectIdManager::constructObjectId(EXT_ONE, 4, 5, 6);
    sai_object_id_t moved = VirtualObjectIdManager::updateObjectIndex(ext, MAX_INDEX);
    EXPECT_EQ(VirtualObjectIdManager::objectTypeQuery(moved), EXT_ONE);
    EXPECT_EQ(VirtualObjectIdManager::getObjectIndex(moved), MAX_INDEX);
    EXPECT_EQ(VirtualObjectIdManager::getSwitchIndex(moved), 4u);
    EXPECT_EQ(VirtualObjectIdManager::getGlobalContext(moved), 6u);
    // The largest index fills bits 0 to 38, so this shows that it neither cleared nor replaced the
    // flag just above.
    EXPECT_EQ(moved & (1ULL << 39), 1ULL << 39);

    // One past the limit is 2^39, which is exactly the extension flag's bit and would be taken for
    // it if composed.
    std::string text = throwText([&] { VirtualObjectIdManager::updateObjectIndex(ext, MAX_INDEX + 1); });
    EXPECT_TRUE(contains(text, "object index 549755813888 over maximum 549755813887")) << text;
}

TEST(VidManager, ConstructorBoundsTheGlobalContext) {
    EXPECT_NO_THROW(VirtualObjectIdManager(255, nullptr, nullptr));
    std::string text = throwText([] { VirtualObjectIdManager(256, nullptr, nullptr); });
    EXPECT_TRUE(contains(text, "specified globalContext(0x100) > maximum global context 0xff")) << text;
}

// Gives each test a fresh manager of context 0 with three configured switches. The generator is
// shared with the manager, so a test can steer the next index and see how many draws were made.
class VidAllocation : public ::testing::Test {
protected:
    void SetUp() override {
        m_scc = std::make_shared<SwitchConfigContainer>();
        m_scc->insert(std::make_shared<SwitchConfig>(0, ""));
        m_scc->insert(std::make_shared<SwitchConfig>(1, "asic1"));
        // The container doesn't limit the index, so this insert succeeds and the refusal comes
        // when the switch VID is allocated.
        m_scc->insert(std::make_shared<SwitchConfig>(256, "too-big"));
        m_gen = std::make_shared<ScriptedIndexes>();
        m_mgr = std::make_unique<VirtualObjectIdManager>(0, m_scc, m_gen);
    }
    std::shared_ptr<SwitchConfigContainer> m_scc;
    std::shared_ptr<ScriptedIndexes> m_gen;
    std::unique_ptr<VirtualObjectIdManager> m_mgr;
};

TEST_F(VidAllocation, ObjectsTakeTheSwitchIndexAndTheManagersContext) {
    // a switch of context 5 seen by a manager of context 0
    sai_object_id_t sw5 = VirtualObjectIdManager::constructObjectId(SAI_OBJECT_TYPE_SWITCH, 1, 1, 5);
    // This is the first draw, so the object index is 1; switch index 1 comes from sw5 and context
    // 0 from the manager.
    sai_object_id_t vid = m_mgr->allocateNewObjectId(SAI_OBJECT_TYPE_PORT, sw5);
    EXPECT_EQ(VirtualObjectIdManager::getGlobalContext(vid), 0u);
    EXPECT_EQ(VirtualObjectIdManager::getSwitchIndex(vid), 1u);
    EXPECT_EQ(VirtualObjectIdManager::getObjectIndex(vid), 1u);
    EXPECT_EQ(m_mgr->saiSwitchIdQuery(vid), VirtualObjectIdManager::constructObjectId(SAI_OBJECT_TYPE_SWITCH, 1, 1, 0));
}

TEST_F(VidAllocation, ObjectIndexLimit) {
    sai_object_id_t sw = m_mgr->allocateNewSwitchObjectId("");
    // Allocating the switch above drew no index. From here the first port takes MAX_INDEX and the
    // second draws 0x8000000000.
    m_gen->next = MAX_INDEX;
    EXPECT_EQ(VirtualObjectIdManager::getObjectIndex(m_mgr->allocateNewObjectId(SAI_OBJECT_TYPE_PORT, sw)), MAX_INDEX);
    std::string text = throwText([&] { m_mgr->allocateNewObjectId(SAI_OBJECT_TYPE_PORT, sw); });
    EXPECT_TRUE(contains(text, "no more object indexes available, given: 0x8000000000 but limit is 0x7fffffffff "))
        << text;

    // a run is checked by its last index only
    m_gen->next = MAX_INDEX - 1;
    sai_object_type_t types[2] = {SAI_OBJECT_TYPE_PORT, SAI_OBJECT_TYPE_LAG};
    sai_object_id_t out[2] = {0, 0};
    EXPECT_NO_THROW(m_mgr->allocateNewObjectIds(sw, 2, types, out));
    EXPECT_EQ(VirtualObjectIdManager::getObjectIndex(out[1]), MAX_INDEX);
    EXPECT_EQ(VirtualObjectIdManager::objectTypeQuery(out[1]), SAI_OBJECT_TYPE_LAG);
    // The generator now stands at MAX_INDEX + 1, so this run is refused before the write loop and
    // the sevens stay.
    sai_object_id_t untouched[2] = {7, 7};
    EXPECT_FALSE(throwText([&] { m_mgr->allocateNewObjectIds(sw, 2, types, untouched); }).empty());
    EXPECT_EQ(untouched[0], 7u);
}

TEST_F(VidAllocation, RefusedRequestsDrawNoIndex) {
    sai_object_id_t sw = m_mgr->allocateNewSwitchObjectId("");
    sai_object_id_t port = VirtualObjectIdManager::constructObjectId(SAI_OBJECT_TYPE_PORT, 0, 9, 0);
    struct Case {
        std::function<void()> call;
        std::string text;
    };
    // With the switch type last, a check made while writing would already have filled out[0] and
    // drawn an index.
    sai_object_type_t switchAt3[4] = {SAI_OBJECT_TYPE_PORT, SAI_OBJECT_TYPE_LAG, SAI_OBJECT_TYPE_PORT,
                                      SAI_OBJECT_TYPE_SWITCH};
    sai_object_type_t bad[1] = {static_cast<sai_object_type_t>(115)};
    sai_object_type_t ok[1] = {SAI_OBJECT_TYPE_PORT};
    sai_object_id_t out[4] = {0, 0, 0, 0};
    // The lambdas capture by reference and run later in the loop. Bad type, switch type and a
    // parent that is no switch are tried in both the single and the batch form.
    const std::vector<Case> cases = {
        {[&] { m_mgr->allocateNewObjectId(static_cast<sai_object_type_t>(115), sw); }, "invalid object type: 115"},
        {[&] { m_mgr->allocateNewObjectId(SAI_OBJECT_TYPE_SWITCH, sw); },
         "this function can't be used to allocate switch id"},
        {[&] { m_mgr->allocateNewObjectId(SAI_OBJECT_TYPE_PORT, port); },
         "object type of switch oid:0x1000000000009 is SAI_OBJECT_TYPE_PORT, should be SWITCH"},
        {[&] { m_mgr->allocateNewObjectIds(sw, 4, switchAt3, out); },
         "this function can't be used to allocate switch id"},
        {[&] { m_mgr->allocateNewObjectIds(sw, 1, bad, out); }, "invalid object type: 115"},
        {[&] { m_mgr->allocateNewObjectIds(port, 1, ok, out); }, "should be SWITCH"},
    };
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(i);
        std::string text = throwText(cases[i].call);
        EXPECT_TRUE(contains(text, cases[i].text)) << text;
    }
    // No draw over all six refusals shows that the checks come first.
    EXPECT_EQ(m_gen->calls, 0);
    EXPECT_EQ(out[0], 0u);

    // a count of 0 checks nothing, even a switch VID that is no switch
    EXPECT_NO_THROW(m_mgr->allocateNewObjectIds(port, 0, nullptr, nullptr));
    EXPECT_EQ(m_gen->calls, 0);
}

TEST_F(VidAllocation, SwitchIndexesAreTrackedAndReleased) {
    SyslogCapture capture;
    sai_object_id_t sw = m_mgr->allocateNewSwitchObjectId("asic1");
    EXPECT_EQ(sw, VirtualObjectIdManager::constructObjectId(SAI_OBJECT_TYPE_SWITCH, 1, 1, 0));
    EXPECT_EQ(m_mgr->allocateNewSwitchObjectId("asic1"), sw);
    EXPECT_NE(capture.waitFor("switch index 1 already allocated, double call to allocate!"), "");

    // A prefix of a configured name isn't a match.
    EXPECT_EQ(m_mgr->allocateNewSwitchObjectId("asic"), SAI_NULL_OBJECT_ID);
    EXPECT_NE(capture.waitFor("no switch config for hardware info: 'asic'"), "");
    EXPECT_TRUE(
        contains(throwText([&] { m_mgr->allocateNewSwitchObjectId("too-big"); }), "switch index 256 > 255 (max)"));

    // releasing a non-switch VID changes nothing
    m_mgr->releaseObjectId(VirtualObjectIdManager::constructObjectId(SAI_OBJECT_TYPE_PORT, 1, 1, 0));
    // Succeeds because the port VID above, which also has switch index 1, left the entry alone.
    // The index was allocated twice but is stored once, so the second release throws.
    m_mgr->releaseObjectId(sw);
    EXPECT_TRUE(
        contains(throwText([&] { m_mgr->releaseObjectId(sw); }), "switch index 0x1 is invalid! programming error"));

    m_mgr->allocateNewSwitchObjectId("");
    m_mgr->clear();
    // Index 0 was allocated just above, so the throw comes from clear having removed it.
    EXPECT_FALSE(throwText([&] { m_mgr->releaseSwitchIndex(0); }).empty());
}

TEST_F(VidAllocation, MemberSwitchQueryThrowsWhereTheStaticOneGivesNull) {
    sai_object_id_t bad = (0x7fULL << 48) | 1;
    EXPECT_EQ(m_mgr->saiSwitchIdQuery(SAI_NULL_OBJECT_ID), SAI_NULL_OBJECT_ID);
    // The type query gives the null type in the member form as well; only the switch query turns
    // an undecodable VID into an exception.
    EXPECT_EQ(m_mgr->saiObjectTypeQuery(bad), SAI_OBJECT_TYPE_NULL);
    EXPECT_TRUE(contains(throwText([&] { m_mgr->saiSwitchIdQuery(bad); }), "invalid object type of oid"));
}
