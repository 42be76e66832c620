// Shared test support for the comparison's views: VIDs and keys as the
// synchroniser makes them, a small switch as a database dump, a synchronous
// log capture and access to the view's queues.
#pragma once

#include "AsicView.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vexord {

// Reads (and, for the reference log switch, writes) what the view keeps to
// its queue operations.
class AsicViewInspector {
public:
    static const std::vector<AsicOperation>& operations(const AsicView& v) { return v.m_operations; }
    static const std::vector<AsicOperation>& nonObjectIdRemoves(const AsicView& v) {
        return v.m_nonObjectIdRemoveOperations;
    }
    static const std::map<sai_object_id_t, int32_t>& vidToAsicOperationId(const AsicView& v) {
        return v.m_vidToAsicOperationId;
    }
    static int32_t operationId(const AsicView& v) { return v.m_operationId; }
    static void setLogReferences(AsicView& v, bool on) { v.m_logReferences = on; }
};

}  // namespace vexord

namespace compare_test {

using vexord::AsicView;

// A VID of switch index 1.
sai_object_id_t vidOf(sai_object_type_t type, uint64_t index);
std::string oidText(sai_object_id_t vid);
std::string routeKeyText(sai_object_id_t sw, sai_object_id_t vr, const std::string& prefix);
std::string neighborKeyText(sai_object_id_t sw, sai_object_id_t rif, const std::string& ip);
std::string dumpKey(sai_object_type_t type, const std::string& keyText);

// Switch, virtual router, port, router interface, two next hops, a group
// with one member (next hop 1), a route to each next hop, a route to the
// group and a neighbour.
struct SmallSwitch {
    SmallSwitch();
    sai_object_id_t sw, vr, port, rif, nh1, nh2, nhg, member;
    std::string route1, route2, routeGroup, neighbor;
    AsicView::TableDump dump;
    // Gives every object-id object of the view a RID, as the comparison does
    // for the current view before it queues anything.
    static void giveRids(AsicView& view);
};

std::shared_ptr<vexord::SaiObj> makeObject(sai_object_type_t type, const std::string& keyText,
                                           const std::map<std::string, std::string>& attrs = {});
std::shared_ptr<vexord::SaiObj> makeOidObject(sai_object_id_t vid,
                                              const std::map<std::string, std::string>& attrs = {});

// The text of the exception fn throws, "" when it throws none.
std::string throwText(const std::function<void()>& fn);

// Log lines written while it lives, at info and above, taken from standard
// output so that nothing is in flight when they are read.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Ends the capture on first use.
    const std::vector<std::string>& lines();
    size_t count(const std::string& text);
    bool has(const std::string& text) { return count(text) != 0; }

private:
    bool m_capturing = true;
    std::vector<std::string> m_lines;
};

}  // namespace compare_test
