#include "vobs/events.h"

#include <unistd.h>
#include <zmq.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "vobs/logger.h"

namespace vobs {

namespace {

struct Publisher {
    void* ctx = nullptr;
    void* sock = nullptr;
    std::string source;
    std::string id;
    uint64_t seq = 0;
};

struct Subscriber {
    void* ctx = nullptr;
    void* sock = nullptr;
    std::set<std::string> sources;
    std::map<std::string, uint64_t> lastSeq;
};

std::string frame(void* sock, bool& more, int& err) {
    zmq_msg_t msg;
    zmq_msg_init(&msg);
    int rc = zmq_msg_recv(&msg, sock, 0);
    if (rc < 0) {
        err = zmq_errno();
        zmq_msg_close(&msg);
        more = false;
        return "";
    }
    std::string s(static_cast<char*>(zmq_msg_data(&msg)), zmq_msg_size(&msg));
    more = zmq_msg_more(&msg);
    zmq_msg_close(&msg);
    return s;
}

}  // namespace

std::string events_endpoint() {
    const char* env = std::getenv("VOBS_EVENTS_ENDPOINT");
    return env && *env ? env : "ipc:///var/run/vobs/events.sock";
}

event_handle_t events_init_publisher(const std::string& event_source) {
    auto* p = new Publisher;  // owned by the handle until events_deinit_publisher
    p->source = event_source;
    std::random_device rd;
    p->id = std::to_string(getpid()) + "-" + std::to_string(rd());
    p->ctx = zmq_ctx_new();
    p->sock = p->ctx ? zmq_socket(p->ctx, ZMQ_PUSH) : nullptr;
    int linger = 2000;
    if (!p->sock || zmq_setsockopt(p->sock, ZMQ_LINGER, &linger, sizeof(linger)) != 0 ||
        zmq_connect(p->sock, events_endpoint().c_str()) != 0) {
        VOBS_LOG_ERROR("events publisher for %s: zmq set-up failed: %d", event_source.c_str(), zmq_errno());
        events_deinit_publisher(p);
        return nullptr;
    }
    return p;
}

void events_deinit_publisher(event_handle_t handle) {
    auto* p = static_cast<Publisher*>(handle);
    if (!p) return;
    if (p->sock) zmq_close(p->sock);
    if (p->ctx) zmq_ctx_destroy(p->ctx);
    delete p;
}

int event_publish(event_handle_t handle, const std::string& event_tag, const event_params_t* params) {
    auto* p = static_cast<Publisher*>(handle);
    if (!p) return EINVAL;
    nlohmann::json obj = nlohmann::json::object();
    if (params)
        for (auto& [k, v] : *params) obj[k] = v;
    std::string frames[4];
    frames[0] = p->source + ":" + event_tag;
    try {
        frames[1] = obj.dump();
    } catch (const std::exception&) {
        return EINVAL;
    }
    frames[2] = p->id + ":" + std::to_string(++p->seq);
    frames[3] = std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    for (int i = 0; i < 4; i++) {
        if (zmq_send(p->sock, frames[i].data(), frames[i].size(), i < 3 ? ZMQ_SNDMORE : 0) < 0) return zmq_errno();
    }
    return 0;
}

event_handle_t events_init_subscriber(bool, int recv_timeout, const std::vector<std::string>* sources) {
    auto* s = new Subscriber;  // owned by the handle until events_deinit_subscriber
    if (sources) s->sources.insert(sources->begin(), sources->end());
    s->ctx = zmq_ctx_new();
    s->sock = s->ctx ? zmq_socket(s->ctx, ZMQ_PULL) : nullptr;
    int linger = 0;
    if (!s->sock || zmq_setsockopt(s->sock, ZMQ_RCVTIMEO, &recv_timeout, sizeof(recv_timeout)) != 0 ||
        zmq_setsockopt(s->sock, ZMQ_LINGER, &linger, sizeof(linger)) != 0 ||
        zmq_bind(s->sock, events_endpoint().c_str()) != 0) {
        VOBS_LOG_ERROR("events subscriber: zmq set-up on %s failed: %d", events_endpoint().c_str(), zmq_errno());
        events_deinit_subscriber(s);
        return nullptr;
    }
    return s;
}

void events_deinit_subscriber(event_handle_t handle) {
    auto* s = static_cast<Subscriber*>(handle);
    if (!s) return;
    if (s->sock) zmq_close(s->sock);
    if (s->ctx) zmq_ctx_destroy(s->ctx);
    delete s;
}

int event_receive(event_handle_t handle, event_receive_op_t& evt) {
    auto* s = static_cast<Subscriber*>(handle);
    if (!s) return EINVAL;
    for (;;) {
        std::string frames[4];
        int err = 0;
        bool more = true;
        int n = 0;
        while (more) {
            std::string f = frame(s->sock, more, err);
            if (err) return err;
            if (n < 4) frames[n] = std::move(f);
            n++;
        }
        if (n != 4) {
            VOBS_LOG_WARN("events: dropping a message of %d frames", n);
            continue;
        }
        evt = event_receive_op_t{};
        evt.key = frames[0];
        std::string source = evt.key.substr(0, evt.key.find(':'));
        if (!s->sources.empty() && !s->sources.count(source)) continue;
        try {
            auto obj = nlohmann::json::parse(frames[1]);
            for (auto& [k, v] : obj.items()) evt.params[k] = v.get<std::string>();
            auto colon = frames[2].rfind(':');
            std::string id = frames[2].substr(0, colon);
            uint64_t seq = std::stoull(frames[2].substr(colon + 1));
            auto it = s->lastSeq.find(id);
            if (it != s->lastSeq.end() && seq > it->second + 1)
                evt.missed_cnt = static_cast<uint32_t>(seq - it->second - 1);
            s->lastSeq[id] = seq;
            evt.publish_epoch_ms = std::stoll(frames[3]);
        } catch (const std::exception& e) {
            VOBS_LOG_WARN("events: dropping a malformed event %s: %s", evt.key.c_str(), e.what());
            continue;
        }
        return 0;
    }
}

}  // namespace vobs
