/*
 * Translates requests to and from JSON text and moves multipart ZeroMQ messages as vectors of
 * strings. encode and decode mirror each other: a tuple becomes one flat string array, and decode
 * checks the whole array before it builds a tuple. receive and send know nothing of that format
 * and carry plain bytes. No state is kept between calls.
 */
#include "zmq_frames.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace brontel {
namespace zmqframes {

std::string encode(const vobs::KeyOpFieldsValuesTuple& kco) {
    nlohmann::json a = nlohmann::json::array();
    a.push_back(vobs::kfvKey(kco));
    a.push_back(vobs::kfvOp(kco));
    for (const auto& fv : vobs::kfvFieldsValues(kco)) {
        a.push_back(fv.first);
        a.push_back(fv.second);
    }
    return a.dump();
}

vobs::KeyOpFieldsValuesTuple decode(const std::string& payload) {
    nlohmann::json a;
    try {
        a = nlohmann::json::parse(payload);
    } catch (const nlohmann::json::exception& e) {
        throw std::invalid_argument(std::string("not JSON: ") + e.what());
    }
    // Two elements are enough: ["k","get"] gives an empty value list, while three would leave a
    // field without its value.
    if (!a.is_array() || a.size() < 2 || a.size() % 2 != 0)
        throw std::invalid_argument("not an array of key, op and field/value pairs");
    for (const auto& e : a)
        if (!e.is_string()) throw std::invalid_argument("an element is not a string");

    std::vector<vobs::FieldValueTuple> values;
    for (size_t i = 2; i < a.size(); i += 2) values.emplace_back(a[i].get<std::string>(), a[i + 1].get<std::string>());
    return vobs::KeyOpFieldsValuesTuple{a[0].get<std::string>(), a[1].get<std::string>(), std::move(values)};
}

bool receive(void* socket, std::vector<std::string>& frames, int flags) {
    frames.clear();
    for (;;) {
        zmq_msg_t msg;
        zmq_msg_init(&msg);
        // The caller's flags apply to the first frame only. ZeroMQ delivers a multipart message as
        // a whole, so the remaining frames are already there.
        if (zmq_msg_recv(&msg, socket, frames.empty() ? flags : 0) < 0) {
            zmq_msg_close(&msg);
            return false;
        }
        frames.emplace_back(static_cast<const char*>(zmq_msg_data(&msg)), zmq_msg_size(&msg));
        bool more = zmq_msg_more(&msg);
        zmq_msg_close(&msg);
        if (!more) return true;
    }
}

bool send(void* socket, const std::vector<std::string>& frames, int flags) {
    for (size_t i = 0; i < frames.size(); i++) {
        // Each frame but the last carries ZMQ_SNDMORE, which is what joins them into one message.
        int f = flags | (i + 1 < frames.size() ? ZMQ_SNDMORE : 0);
        if (zmq_send(socket, frames[i].data(), frames[i].size(), f) < 0) return false;
    }
    return true;
}

}  // namespace zmqframes
}  // namespace brontel
