// A synchroniser stand-in for the client SAI's tests: pops requests from the
// synchroniser's side of a request channel and answers like the
// synchroniser: gets and notifies always, creates/removes/sets only on the
// synchronous ZeroMQ channel. Ends with its parent.
//
//   sync_stand_in redis <notify delay ms>
//   sync_stand_in zmq <notify delay ms> <endpoint>
#include <brontel/RedisSelectableChannel.h>
#include <brontel/VirtualObjectIdManager.h>
#include <brontel/ZeroMQSelectableChannel.h>

#include <sai_serialize.h>
#include <vobs/select.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

// Answers one request as the synchroniser would.
void answer(brontel::SelectableChannel& ch, const vobs::KeyOpFieldsValuesTuple& kco, bool sync, bool& initView,
            int notifyDelayMs) {
    const std::string& key = vobs::kfvKey(kco);
    const std::string& op = vobs::kfvOp(kco);
    if (op == "get") {
        // QOS_NUMBER_OF_QUEUES answers the object index of the VID in the
        // key, so the client can tell its own answer from any other.
        sai_object_id_t vid = 0;
        sai_deserialize_object_id(key.substr(key.find(':') + 1), vid);
        std::vector<vobs::FieldValueTuple> out;
        for (const auto& fv : vobs::kfvFieldsValues(kco)) {
            if (fv.first == "SAI_PORT_ATTR_QOS_NUMBER_OF_QUEUES")
                out.emplace_back(fv.first, std::to_string(brontel::VirtualObjectIdManager::getObjectIndex(vid)));
            else if (fv.first == "SAI_PORT_ATTR_QOS_QUEUE_LIST")
                out.emplace_back(fv.first, "2:oid:0x15000000000001,oid:0x15000000000002");
        }
        ch.set("SAI_STATUS_SUCCESS", out, "getresponse");
    } else if (op == "notify") {
        std::this_thread::sleep_for(std::chrono::milliseconds(notifyDelayMs));
        if (key == "SAI_REDIS_NOTIFY_VEXORD_INIT_VIEW") initView = true;
        if (key == "SAI_REDIS_NOTIFY_VEXORD_APPLY_VIEW") initView = false;
        ch.set("SAI_STATUS_SUCCESS", {}, "notify");
    } else if (sync && op.rfind("bulk", 0) == 0) {
        // every second object fails
        std::vector<vobs::FieldValueTuple> statuses;
        for (size_t i = 0; i < vobs::kfvFieldsValues(kco).size(); i++)
            statuses.emplace_back(i % 2 ? "SAI_STATUS_INSUFFICIENT_RESOURCES" : "SAI_STATUS_SUCCESS", "");
        ch.set("SAI_STATUS_FAILURE", statuses, "getresponse");
    } else if (sync) {
        bool refuse = key.rfind("SAI_OBJECT_TYPE_LAG:", 0) == 0;
        ch.set(refuse ? "SAI_STATUS_INSUFFICIENT_RESOURCES" : "SAI_STATUS_SUCCESS", {}, "getresponse");
    }
}

// The stand-in's main loop; ends with its parent.
void serve(std::unique_ptr<brontel::SelectableChannel> ch, bool sync, int notifyDelayMs) {
    vobs::Select sel;
    sel.addSelectable(ch.get());
    bool initView = false;
    pid_t parent = getppid();
    while (getppid() == parent) {
        vobs::Selectable* got = nullptr;
        if (sel.select(&got, 100) != vobs::Select::OBJECT) continue;
        do {
            vobs::KeyOpFieldsValuesTuple kco;
            ch->pop(kco, initView);
            if (vobs::kfvKey(kco).empty()) break;
            answer(*ch, kco, sync, initView, notifyDelayMs);
        } while (!ch->empty());
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string channel = argc > 2 ? argv[1] : "";
    if (!(channel == "redis" && argc == 3) && !(channel == "zmq" && argc == 4)) {
        std::fprintf(stderr, "usage: %s redis|zmq <notify delay ms> [endpoint]\n", argv[0]);
        return 2;
    }
    int notifyDelayMs = std::atoi(argv[2]);
    try {
        if (channel == "redis") {
            auto db = std::make_shared<vobs::DBConnector>("ASIC_DB", 0);
            serve(std::make_unique<brontel::RedisSelectableChannel>(db, "ASIC_STATE", "GETRESPONSE", "TEMP_", true),
                  false, notifyDelayMs);
        } else {
            serve(std::make_unique<brontel::ZeroMQSelectableChannel>(argv[3]), true, notifyDelayMs);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sync_stand_in: %s\n", e.what());
        return 3;
    }
    return 0;
}
