// Applying the queued operations to the current view's content yields the
// temporary view's content, over seeded random edits of a small switch.
#include "BestCandidateFinder.h"
#include "TestSwitch.h"
#include "ViewFixture.h"
#include "ViewGenerator.h"

#include <brontel/VirtualObjectIdManager.h>
#include <gtest/gtest.h>
#include <sai_serialize.h>

#include <random>
#include <regex>

using namespace compare_test;
using vexord::AsicView;

namespace {

using Content = std::map<std::string, std::map<std::string, std::string>>;

// Reduces a dump to plain sorted maps, so that two contents can be compared with ==. The "NULL"
// placeholder is dropped, because one side may spell out an empty object and the other may not.
Content contentOf(const AsicView::TableDump& dump) {
    Content c;
    for (auto& kv : dump) {
        // Indexing creates the object's entry before its attributes are looked at, so an object
        // that holds only the placeholder still counts as present.
        auto& attrs = c[kv.first];
        for (auto& a : kv.second)
            if (a.first != "NULL") attrs[a.first] = a.second;
    }
    return c;
}

// Replays the queue on the model strictly in order, so a wrong order shows up as a missing or
// doubled key. An ASSERT here leaves only this function; a caller that must stop has to ask for
// fatal failures itself.
void applyOperations(Content& model, const std::vector<vexord::AsicOperation>& ops) {
    for (auto& op : ops) {
        auto& [key, what, attrs] = *op.m_entry;
        if (what == "remove") {
            ASSERT_EQ(model.erase(key), 1u) << key;
            continue;
        }
        if (what == "create") {
            ASSERT_EQ(model.count(key), 0u) << key;
            // Inserts the object even when the create carries no attributes; the existence check
            // below relies on it.
            model[key];
        }
        // Holds trivially after a create; for any operation that is neither create nor remove, the
        // object must exist already.
        ASSERT_EQ(model.count(key), 1u) << key;
        for (auto& a : attrs) model[key][a.first] = a.second;
    }
}

// The temporary content in the current view's numbering: a VID the ASIC
// already holds under another number is written with that number.
Content translated(const Content& temp, const AsicView& current, const AsicView& tempView) {
    std::map<std::string, std::string> vids;
    for (auto& kv : tempView.m_vidToRid) {
        auto cur = current.m_ridToVid.find(kv.second);
        // Equal numbers have to stay out: the loop below replaces until the text is gone, so a
        // pair mapping a VID to itself would never end.
        if (cur != current.m_ridToVid.end() && cur->second != kv.first) vids[oidText(kv.first)] = oidText(cur->second);
    }
    auto swap = [&](std::string text) {
        for (auto& kv : vids)
            for (size_t p; (p = text.find(kv.first)) != std::string::npos;) text.replace(p, kv.first.size(), kv.second);
        return text;
    };
    Content out;
    for (auto& kv : temp) {
        // Keys are translated as well as values, since the key of a route or neighbour contains
        // VIDs of its own.
        auto& attrs = out[swap(kv.first)];
        for (auto& a : kv.second) attrs[a.first] = swap(a.second);
    }
    return out;
}

// What a view holds after the comparison, in the current view's numbering,
// without the attributes that only spell out their default.
Content settledContent(const AsicView& view, const AsicView& current, const AsicView& tempView,
                       const std::shared_ptr<vexord::SaiSwitchInterface>& sw) {
    // Stays empty when the view is the current one, so its text passes through unchanged. Pairs
    // with equal numbers do no harm here, because replaced text is not searched again.
    std::map<std::string, std::string> vids;
    if (&view != &current) {
        for (auto& kv : tempView.m_vidToRid) {
            auto cur = current.m_ridToVid.find(kv.second);
            if (cur != current.m_ridToVid.end()) vids[oidText(kv.first)] = oidText(cur->second);
        }
    }
    // Matches a VID to its last hex digit, so oid:0x1 is not replaced inside oid:0x12.
    static const std::regex oid("oid:0x[0-9a-f]+");
    // One pass from left to right: the text between matches is copied and each VID is looked up
    // once. With A mapped to B and B to A, "A B" becomes "B A" instead of being changed twice.
    auto swap = [&](const std::string& text) {
        std::string out;
        auto last = text.cbegin();
        for (std::sregex_iterator it(text.begin(), text.end(), oid), end; it != end; ++it) {
            out.append(last, text.cbegin() + it->position());
            auto found = vids.find(it->str());
            out += found == vids.end() ? it->str() : found->second;
            last = text.cbegin() + it->position() + it->length();
        }
        out.append(last, text.cend());
        return out;
    };
    Content out;
    for (auto& kv : view.m_allObjects) {
        auto& attrs = out[swap(kv.second->m_typeName + ":" + kv.second->m_keyText)];
        for (auto& a : kv.second->getAllAttributes()) {
            auto def =
                vexord::BestCandidateFinder::getSaiAttrFromDefaultValue(current, sw, *a.second->getAttrMetadata());
            // An attribute spelled out with its default equals one that is absent. Without a known
            // default the attribute stays.
            if (def && def->getStrAttrValue() == a.second->getStrAttrValue()) continue;
            attrs[a.second->getStrAttrId()] = swap(a.second->getStrAttrValue());
        }
    }
    return out;
}

// The same filter for content that exists only as text, so the metadata is found through the
// attribute's name. The content is taken by value and the caller's copy stays whole.
Content withoutDefaults(Content content, const AsicView& current,
                        const std::shared_ptr<vexord::SaiSwitchInterface>& sw) {
    for (auto& kv : content) {
        for (auto it = kv.second.begin(); it != kv.second.end();) {
            const auto* meta = sai_metadata_get_attr_metadata_by_attr_id_name(it->first.c_str());
            auto def = meta ? vexord::BestCandidateFinder::getSaiAttrFromDefaultValue(current, sw, *meta) : nullptr;
            // Both branches yield the next element, so erasing neither skips an attribute nor uses
            // a dead iterator.
            it = def && def->getStrAttrValue() == it->second ? kv.second.erase(it) : std::next(it);
        }
    }
    return content;
}

// Adds a trap group without attributes. Both dumps get it under the same VID, so it brings no
// difference of its own.
AsicView::TableDump withTrapGroup(AsicView::TableDump dump) {
    dump[dumpKey(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP, oidText(vidOf(SAI_OBJECT_TYPE_HOSTIF_TRAP_GROUP, 99)))] = {
        {"NULL", "NULL"}};
    return dump;
}

}  // namespace

TEST(ApplyProperty, QueuedOperationsTurnCurrentIntoTemporary) {
    SmallSwitch s;
    const std::vector<std::string> prefixes = {"198.51.100.0/24", "203.0.113.0/24", "192.0.2.0/24",
                                               "10.0.0.0/8",      "10.1.0.0/16",    "0.0.0.0/0"};
    for (unsigned seed = 1; seed <= 60; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        // Gives 0 to n-1, so n must not be zero. Taking the generator's raw output keeps a seed's
        // edits the same with every standard library.
        auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };

        auto tempDump = withTrapGroup(s.dump);
        // new numbers for some objects the client re-created alike
        std::map<sai_object_id_t, sai_object_id_t> moved;
        uint64_t next = 200;
        // Each object moves with a chance of one half. The new VID keeps the old one's type, and
        // the running index keeps two moved objects from sharing a number.
        for (auto vid : {s.nh1, s.nh2, s.nhg, s.member, s.rif})
            if (pick(2)) moved[vid] = vidOf(brontel::VirtualObjectIdManager::objectTypeQuery(vid), next++);
        tempDump = renumber(tempDump, moved);
        auto now = [&](sai_object_id_t vid) { return moved.count(vid) ? moved[vid] : vid; };

        // another IP on one next hop, re-created under a new VID
        if (pick(3) == 0) {
            // The dump is already renumbered, so the next hop has to be looked up under its
            // present VID.
            auto nh = now(s.nh2);
            auto key = dumpKey(SAI_OBJECT_TYPE_NEXT_HOP, oidText(nh));
            auto attrs = tempDump[key];
            attrs["SAI_NEXT_HOP_ATTR_IP"] = "192.0.2.33";
            tempDump.erase(key);
            sai_object_id_t fresh = vidOf(SAI_OBJECT_TYPE_NEXT_HOP, next++);
            tempDump[dumpKey(SAI_OBJECT_TYPE_NEXT_HOP, oidText(fresh))] = attrs;
            // The object already sits under its fresh VID; this pass updates the routes and
            // members that still name the old one.
            tempDump = renumber(tempDump, {{nh, fresh}});
        }

        // routes re-pointed, dropped and added
        std::vector<sai_object_id_t> targets;
        for (auto& kv : tempDump) {
            // The colon belongs to the prefix: without it the first test would also accept groups
            // and group members.
            if (kv.first.rfind("SAI_OBJECT_TYPE_NEXT_HOP:", 0) == 0 ||
                kv.first.rfind("SAI_OBJECT_TYPE_NEXT_HOP_GROUP:", 0) == 0) {
                sai_object_id_t vid;
                // Cuts at the first colon only, as the VID text "oid:0x..." has one itself.
                sai_deserialize_object_id(kv.first.substr(kv.first.find(':') + 1), vid);
                targets.push_back(vid);
            }
        }
        for (auto& prefix : prefixes) {
            auto key = dumpKey(SAI_OBJECT_TYPE_ROUTE_ENTRY, routeKeyText(s.sw, s.vr, prefix));
            // 0 drops the route, 1 points it at a random target and 2 or 3 leave it alone.
            // Dropping an absent prefix does nothing, while re-pointing one adds the route.
            switch (pick(4)) {
                case 0:
                    tempDump.erase(key);
                    break;
                case 1:
                    tempDump[key] = {{"SAI_ROUTE_ENTRY_ATTR_NEXT_HOP_ID", oidText(targets[pick(targets.size())])}};
                    break;
                default:
                    break;
            }
        }

        Comparison c(withTrapGroup(s.dump), tempDump, seed);
        ASSERT_EQ(throwText([&] { c.logic->compareViews(); }), "");
        auto model = contentOf(withTrapGroup(s.dump));
        applyOperations(model, c.current->asicGetWithOptimizedRemoveOperations());
        // Translation reads the VID and RID maps of both views, so it comes after the comparison.
        EXPECT_EQ(model, translated(contentOf(tempDump), *c.current, *c.temp));
    }
}

namespace {

// One generated pair compared, its operations applied to the current
// content; the result is what the temporary view now holds, and what the
// current view itself holds after the comparison.
void expectOperationsReachTemporary(const GeneratedViews& g, uint32_t seed, bool breakMembers) {
    Comparison c(g.makeSwitch(), g.current, g.temp);
    if (breakMembers) {
        c.breakConfig->insert(SAI_OBJECT_TYPE_NEXT_HOP_GROUP_MEMBER);
        c.breakConfig->insert(SAI_OBJECT_TYPE_LAG_MEMBER);
    }
    c.restart(g.initViewRemovedVids, seed);
    ASSERT_EQ(throwText([&] { c.logic->compareViews(); }), "");

    auto model = contentOf(g.current);
    applyOperations(model, c.current->asicGetWithOptimizedRemoveOperations());
    // Stops here if an operation could not be applied; comparing a half-changed model would only
    // bury the first error.
    if (::testing::Test::HasFatalFailure()) return;
    model = withoutDefaults(model, *c.current, c.sw);
    EXPECT_EQ(model, settledContent(*c.temp, *c.current, *c.temp, c.sw));
    // The current view must have followed its own queue: the model built from text and the view's
    // objects have to agree.
    EXPECT_EQ(model, settledContent(*c.current, *c.current, *c.temp, c.sw));
}

}  // namespace

TEST(ApplyProperty, TieRichGeneratedViews) {
    for (uint32_t seed = 1; seed <= 300; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The seed drives both the generated views and the comparison's random draws; even seeds
        // also run with the member types in the break configuration.
        expectOperationsReachTemporary(tieRichViews(seed), seed, seed % 2 == 0);
        // Ends at the first failing seed, so its trace is not lost among later ones.
        if (HasFailure()) break;
    }
}

TEST(ApplyProperty, RealisticGeneratedViews) {
    for (uint32_t seed = 1; seed <= 6; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        expectOperationsReachTemporary(realisticViews(seed, 1500), seed, seed % 2 == 0);
        if (HasFailure()) break;
    }
}
