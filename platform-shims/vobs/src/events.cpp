/*
 * Carries events from publisher processes to a subscriber over a ZeroMQ push/pull socket, with a
 * file as cache for events published while nobody listens. The subscriber binds the endpoint and
 * publishers connect to it, so both sides must resolve the same endpoint and cache path. An event
 * travels as four frames: "source:tag", the parameters as JSON, "publisher id:sequence" and the
 * time in milliseconds. The cache stores the same frames, so decodeEvent handles both ways in and
 * uses the sequence numbers to count lost events.
 */
#include "vobs/events.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zmq.h>

#include <array>
#include <deque>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "vobs/logger.h"

namespace vobs {

namespace {

// How long a new publisher's first event waits for a listening subscriber's
// connection to come up before it goes to the cache.
constexpr long kPeerWaitMs = 200;

using Frames = std::array<std::string, 4>;

// seq holds the last number used, so the first event carries 1. waitedForPeer limits the wait for
// a connection to once per publisher.
struct Publisher {
    void* ctx = nullptr;
    void* sock = nullptr;
    std::string source;
    std::string id;
    uint64_t seq = 0;
    bool waitedForPeer = false;
};

// An empty sources set accepts every source. lastSeq is keyed by publisher id, and cached holds
// events already taken from the file but not yet delivered.
struct Subscriber {
    void* ctx = nullptr;
    void* sock = nullptr;
    std::set<std::string> sources;
    std::map<std::string, uint64_t> lastSeq;
    bool useCache = false;
    std::deque<Frames> cached;
};

// The cache file is shared by every publisher and the subscriber: each
// access holds an exclusive lock on it.
class LockedFile {
public:
    // A failed open and a failed lock both end as fd -1, so callers need one test. flock belongs
    // to the open file, so two openings exclude each other even within one process.
    LockedFile(const std::string& path, int flags) : m_fd(::open(path.c_str(), flags | O_CLOEXEC, 0600)) {
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~LockedFile() {
        if (m_fd >= 0) ::close(m_fd);  // also drops the lock
    }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Writes one JSON array per line. JSON escapes newlines inside strings, so a raw newline only ever
// ends a record, which takeCache relies on. Invalid UTF-8 is replaced instead of throwing.
bool appendToCache(const Frames& frames) {
    nlohmann::json line = nlohmann::json::array();
    for (const auto& f : frames) line.push_back(f);
    std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    LockedFile file(events_cache_path(), O_WRONLY | O_CREAT | O_APPEND);
    if (file.fd() < 0) return false;
    struct stat st {};
    // Checked under the lock, so no other publisher can fill the file between the check and the
    // write.
    if (::fstat(file.fd(), &st) != 0 || static_cast<size_t>(st.st_size) + text.size() > kEventsCacheMaxBytes)
        return false;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(file.fd(), text.data() + done, text.size() - done);
        // A write may be interrupted or take only part of the text; the loop carries on from the
        // bytes already written.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Moves every cached event into out and empties the file.
void takeCache(std::deque<Frames>& out) {
    struct stat st {};
    std::string path = events_cache_path();
    // Spares the open and the lock in the usual case of a missing or empty file.
    if (::stat(path.c_str(), &st) != 0 || st.st_size == 0) return;
    std::string text;
    {
        // Reading and emptying happen under one lock, so no event can be appended in between and
        // lost. Parsing waits until it is released, which keeps publishers from being held up.
        LockedFile file(path, O_RDWR);
        if (file.fd() < 0) return;
        char buf[65536];
        ssize_t n;
        while ((n = ::read(file.fd(), buf, sizeof(buf))) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) text.append(buf, static_cast<size_t>(n));
        if (::ftruncate(file.fd(), 0) != 0) VOBS_LOG_WARN("events: cannot empty the cache %s", path.c_str());
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        // A last line without a newline is still parsed; if it was cut short it is dropped as
        // malformed.
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(start, nl - start);
        start = nl + 1;
        try {
            auto arr = nlohmann::json::parse(line);
            Frames f;
            if (!arr.is_array() || arr.size() != f.size()) throw std::runtime_error("not four frames");
            for (size_t i = 0; i < f.size(); i++) f[i] = arr.at(i).get<std::string>();
            out.push_back(std::move(f));
        } catch (const std::exception& e) {
            VOBS_LOG_WARN("events: dropping a malformed cached event: %s", e.what());
        }
    }
}

// 0 when sent, EAGAIN when no subscriber is connected, else an errno value.
int sendFrames(void* sock, const Frames& frames) {
    for (size_t i = 0; i < frames.size(); i++) {
        // ZMQ_SNDMORE on all but the last frame makes the four arrive as one message.
        int flags = ZMQ_DONTWAIT | (i + 1 < frames.size() ? ZMQ_SNDMORE : 0);
        if (zmq_send(sock, frames[i].data(), frames[i].size(), flags) < 0) return zmq_errno();
    }
    return 0;
}

// Reads one frame of a message. err is written only on failure, so the caller must set it to 0
// first; more then turns false, which ends the caller's loop.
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

std::string events_cache_path() {
    const char* env = std::getenv("VOBS_EVENTS_CACHE");
    if (env && *env) return env;
    std::string ep = events_endpoint();
    const std::string ipc = "ipc://";
    if (ep.compare(0, ipc.size(), ipc) == 0) return ep.substr(ipc.size()) + ".cache";
    return "/var/run/vobs/events.cache";
}

event_handle_t events_init_publisher(const std::string& event_source) {
    auto* p = new Publisher;  // owned by the handle until events_deinit_publisher
    p->source = event_source;
    std::random_device rd;
    // The random part keeps a later process with the same pid from being taken for this one, whose
    // numbering would not fit.
    p->id = std::to_string(getpid()) + "-" + std::to_string(rd());
    p->ctx = zmq_ctx_new();
    p->sock = p->ctx ? zmq_socket(p->ctx, ZMQ_PUSH) : nullptr;
    // Closing may take up to 2000 ms while events already queued are still being sent.
    int linger = 2000;
    // Queue only to a connected subscriber: with nobody there, events go to
    // the offline cache instead of a queue that dies with this process.
    int immediate = 1;
    if (!p->sock || zmq_setsockopt(p->sock, ZMQ_LINGER, &linger, sizeof(linger)) != 0 ||
        zmq_setsockopt(p->sock, ZMQ_IMMEDIATE, &immediate, sizeof(immediate)) != 0 ||
        zmq_connect(p->sock, events_endpoint().c_str()) != 0) {
        VOBS_LOG_ERROR("events publisher for %s: zmq set-up failed: %d", event_source.c_str(), zmq_errno());
        // Clean-up copes with a half-built handle, since it tests the socket and the context
        // separately.
        events_deinit_publisher(p);
        return nullptr;
    }
    return p;
}

void events_deinit_publisher(event_handle_t handle) {
    auto* p = static_cast<Publisher*>(handle);
    if (!p) return;
    // The socket must go before the context, because zmq_ctx_destroy waits until every socket is
    // closed.
    if (p->sock) zmq_close(p->sock);
    if (p->ctx) zmq_ctx_destroy(p->ctx);
    delete p;
}

// Returns 0 when the event was sent or cached, otherwise an errno value. Source "a" with tag "b"
// gives the first frame "a:b".
int event_publish(event_handle_t handle, const std::string& event_tag, const event_params_t* params) {
    auto* p = static_cast<Publisher*>(handle);
    if (!p) return EINVAL;
    nlohmann::json obj = nlohmann::json::object();
    if (params)
        for (auto& [k, v] : *params) obj[k] = v;
    Frames frames;
    frames[0] = p->source + ":" + event_tag;
    try {
        frames[1] = obj.dump();
    } catch (const std::exception&) {
        // Reached for text that is not valid UTF-8. The sequence number has not been raised yet,
        // so a refused event leaves no gap.
        return EINVAL;
    }
    // The number is used up even if the event is dropped below, so the subscriber sees the loss as
    // a gap.
    frames[2] = p->id + ":" + std::to_string(++p->seq);
    frames[3] = std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    int rc = sendFrames(p->sock, frames);
    if (rc == EAGAIN && !p->waitedForPeer) {
        // Just connected: give a listening subscriber a moment to be seen.
        p->waitedForPeer = true;
        zmq_pollitem_t item{p->sock, 0, ZMQ_POLLOUT, 0};
        // If the wait runs out, rc is still EAGAIN and the event goes to the cache.
        if (zmq_poll(&item, 1, kPeerWaitMs) > 0) rc = sendFrames(p->sock, frames);
    }
    if (rc != EAGAIN) return rc;
    if (appendToCache(frames)) return 0;
    VOBS_LOG_ERROR("events: no subscriber and the cache %s is full or unwritable; event %s dropped",
                   events_cache_path().c_str(), frames[0].c_str());
    return ENOBUFS;
}

// recv_timeout is in milliseconds, and -1 waits without limit. A null or empty sources list
// accepts every source.
event_handle_t events_init_subscriber(bool use_cache, int recv_timeout, const std::vector<std::string>* sources) {
    auto* s = new Subscriber;  // owned by the handle until events_deinit_subscriber
    s->useCache = use_cache;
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

namespace {

// Fills evt from one event's frames; false for an event to skip (another
// source, or malformed).
bool decodeEvent(Subscriber* s, const Frames& frames, event_receive_op_t& evt) {
    // Cleared first, so parameters of an event skipped before do not show up in this one.
    evt = event_receive_op_t{};
    evt.key = frames[0];
    // "a:b" gives "a"; a key without a colon counts as the source as a whole.
    std::string source = evt.key.substr(0, evt.key.find(':'));
    if (!s->sources.empty() && !s->sources.count(source)) return false;
    try {
        auto obj = nlohmann::json::parse(frames[1]);
        for (auto& [k, v] : obj.items()) evt.params[k] = v.get<std::string>();
        auto colon = frames[2].rfind(':');
        std::string id = frames[2].substr(0, colon);
        uint64_t seq = std::stoull(frames[2].substr(colon + 1));
        auto it = s->lastSeq.find(id);
        // Last number 4 and now 7 gives 2 missed. The first event seen from a publisher, or a
        // number that does not advance, counts none.
        if (it != s->lastSeq.end() && seq > it->second + 1)
            evt.missed_cnt = static_cast<uint32_t>(seq - it->second - 1);
        s->lastSeq[id] = seq;
        evt.publish_epoch_ms = std::stoll(frames[3]);
    } catch (const std::exception& e) {
        VOBS_LOG_WARN("events: dropping a malformed event %s: %s", evt.key.c_str(), e.what());
        return false;
    }
    return true;
}

}  // namespace

// Returns 0 with evt filled, or an errno value, EAGAIN when the timeout passes. Skipped messages
// start a new wait, so a call can last longer than one timeout.
int event_receive(event_handle_t handle, event_receive_op_t& evt) {
    auto* s = static_cast<Subscriber*>(handle);
    if (!s) return EINVAL;
    // Cached events are older than anything still queued live; a publisher
    // that found no peer just before this subscriber bound cached its event.
    if (s->useCache) {
        // The file is looked at again on each call once the events in memory are used up, so
        // events cached later are found too.
        if (s->cached.empty()) takeCache(s->cached);
        while (!s->cached.empty()) {
            Frames f = std::move(s->cached.front());
            s->cached.pop_front();
            if (decodeEvent(s, f, evt)) return 0;
        }
    }
    for (;;) {
        Frames frames;
        int err = 0;
        bool more = true;
        size_t n = 0;
        while (more) {
            std::string f = frame(s->sock, more, err);
            if (err) return err;
            // Frames beyond the fourth are read but not kept; left unread, they would be taken as
            // the start of the next message.
            if (n < frames.size()) frames[n] = std::move(f);
            n++;
        }
        if (n != frames.size()) {
            VOBS_LOG_WARN("events: dropping a message of %zu frames", n);
            continue;
        }
        if (decodeEvent(s, frames, evt)) return 0;
    }
}

}  // namespace vobs
