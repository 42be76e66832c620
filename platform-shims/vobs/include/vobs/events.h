// Common switch-state library: structured events over ZeroMQ.
//
// Publishers PUSH to the endpoint that one subscriber binds (PULL), so no
// event sent after the subscriber is up is lost. The endpoint is
// ipc:///var/run/vobs/events.sock, or the environment variable
// VOBS_EVENTS_ENDPOINT. One message is four frames: key ("<source>:<tag>"),
// the parameters as a JSON object of strings, "<publisher id>:<sequence>"
// (gaps give the missed count) and the publish time in ms since the epoch.
//
// Offline cache: an event published while no subscriber is connected is
// appended to the cache file (the endpoint's path + ".cache" for an ipc
// endpoint, else /var/run/vobs/events.cache; VOBS_EVENTS_CACHE overrides),
// one JSON array of the four frames a line, up to kEventsCacheMaxBytes. A
// subscriber started with use_cache takes the cached events (and empties the
// file) before it hands out live ones; other subscribers leave the cache to
// it.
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
std::string events_cache_path();
constexpr size_t kEventsCacheMaxBytes = 4 * 1024 * 1024;

// nullptr on failure (zmq_errno() tells why).
event_handle_t events_init_publisher(const std::string& event_source);
void events_deinit_publisher(event_handle_t handle);
// 0 on success (delivered or cached), ENOBUFS when it could be neither,
// else an errno value.
int event_publish(event_handle_t handle, const std::string& event_tag, const event_params_t* params = nullptr);

// recv_timeout in ms (-1: wait for ever); sources filter on the key's
// source part (nullptr: all). use_cache: deliver the offline cache first
// (events published before this subscriber's first receive, while nobody
// listened). nullptr on failure.
event_handle_t events_init_subscriber(bool use_cache = false, int recv_timeout = -1,
                                      const std::vector<std::string>* sources = nullptr);
void events_deinit_subscriber(event_handle_t handle);
// 0 for an event, 11 (EAGAIN) when the time-out passed, else an errno value.
int event_receive(event_handle_t handle, event_receive_op_t& evt);

}  // namespace vobs
