// Applying the queued operations to the current view's content yields the
// temporary view's content, over seeded random edits of a small switch.
#include "TestSwitch.h"
#include "ViewFixture.h"

#include <brontel/VirtualObjectIdManager.h>
#include <gtest/gtest.h>
#include <sai_serialize.h>

#include <random>

using namespace compare_test;
using vexord::AsicView;

namespace {

using Content = std::map<std::string, std::map<std::string, std::string>>;

Content contentOf(const AsicView::TableDump& dump) {
    Content c;
    for (auto& kv : dump) {
        auto& attrs = c[kv.first];
        for (auto& a : kv.second)
            if (a.first != "NULL") attrs[a.first] = a.second;
    }
    return c;
}

void applyOperations(Content& model, const std::vector<vexord::AsicOperation>& ops) {
    for (auto& op : ops) {
        auto& [key, what, attrs] = *op.m_entry;
        if (what == "remove") {
            ASSERT_EQ(model.erase(key), 1u) << key;
            continue;
        }
        if (what == "create") {
            ASSERT_EQ(model.count(key), 0u) << key;
            model[key];
        }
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
        if (cur != current.m_ridToVid.end() && cur->second != kv.first) vids[oidText(kv.first)] = oidText(cur->second);
    }
    auto swap = [&](std::string text) {
        for (auto& kv : vids)
            for (size_t p; (p = text.find(kv.first)) != std::string::npos;) text.replace(p, kv.first.size(), kv.second);
        return text;
    };
    Content out;
    for (auto& kv : temp) {
        auto& attrs = out[swap(kv.first)];
        for (auto& a : kv.second) attrs[a.first] = swap(a.second);
    }
    return out;
}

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
        auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };

        auto tempDump = withTrapGroup(s.dump);
        // new numbers for some objects the client re-created alike
        std::map<sai_object_id_t, sai_object_id_t> moved;
        uint64_t next = 200;
        for (auto vid : {s.nh1, s.nh2, s.nhg, s.member, s.rif})
            if (pick(2)) moved[vid] = vidOf(brontel::VirtualObjectIdManager::objectTypeQuery(vid), next++);
        tempDump = renumber(tempDump, moved);
        auto now = [&](sai_object_id_t vid) { return moved.count(vid) ? moved[vid] : vid; };

        // another IP on one next hop, re-created under a new VID
        if (pick(3) == 0) {
            auto nh = now(s.nh2);
            auto key = dumpKey(SAI_OBJECT_TYPE_NEXT_HOP, oidText(nh));
            auto attrs = tempDump[key];
            attrs["SAI_NEXT_HOP_ATTR_IP"] = "192.0.2.33";
            tempDump.erase(key);
            sai_object_id_t fresh = vidOf(SAI_OBJECT_TYPE_NEXT_HOP, next++);
            tempDump[dumpKey(SAI_OBJECT_TYPE_NEXT_HOP, oidText(fresh))] = attrs;
            tempDump = renumber(tempDump, {{nh, fresh}});
        }

        // routes re-pointed, dropped and added
        std::vector<sai_object_id_t> targets;
        for (auto& kv : tempDump) {
            if (kv.first.rfind("SAI_OBJECT_TYPE_NEXT_HOP:", 0) == 0 ||
                kv.first.rfind("SAI_OBJECT_TYPE_NEXT_HOP_GROUP:", 0) == 0) {
                sai_object_id_t vid;
                sai_deserialize_object_id(kv.first.substr(kv.first.find(':') + 1), vid);
                targets.push_back(vid);
            }
        }
        for (auto& prefix : prefixes) {
            auto key = dumpKey(SAI_OBJECT_TYPE_ROUTE_ENTRY, routeKeyText(s.sw, s.vr, prefix));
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
        EXPECT_EQ(model, translated(contentOf(tempDump), *c.current, *c.temp));
    }
}
