// Common switch-state library: structured events over ZeroMQ.
//
// Publishers PUSH to the endpoint that one subscriber binds (PULL), so no
// event sent after the subscriber is up is lost. The endpoint is
// ipc:///var/run/vobs/events.sock, or the environment variable
// VOBS_EVENTS_ENDPOINT. One message is four frames: key ("<source>:<tag>"),
// the parameters as a JSON object of strings, "<publisher id>:<sequence>"
// (gaps give the missed count) and the publish time in ms since the epoch.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vobs {

using event_handle_t = void*;
using event_params_t = std::map<std::string, std::string>;

struct event_receive_op_t {
    std::string key;  // source ":" tag
    event_params_t params;
    uint32_t missed_cnt = 0;
    int64_t publish_epoch_ms = 0;
};

std::string events_endpoint();

// nullptr on failure (zmq_errno() tells why).
event_handle_t events_init_publisher(const std::string& event_source);
void events_deinit_publisher(event_handle_t handle);
// 0 on success, else an errno value.
int event_publish(event_handle_t handle, const std::string& event_tag, const event_params_t* params = nullptr);

// recv_timeout in ms (-1: wait for ever); sources filter on the key's
// source part (nullptr: all). use_cache is accepted; there is no offline
// cache behind it. nullptr on failure.
event_handle_t events_init_subscriber(bool use_cache = false, int recv_timeout = -1,
                                      const std::vector<std::string>* sources = nullptr);
void events_deinit_subscriber(event_handle_t handle);
// 0 for an event, 11 (EAGAIN) when the time-out passed, else an errno value.
int event_receive(event_handle_t handle, event_receive_op_t& evt);

}  // namespace vobs
