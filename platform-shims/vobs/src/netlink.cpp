/*
 * Receives rtnetlink messages and hands them to handlers registered by message type, and
 * separately resolves interface indexes to names. NetLink::readData() lets libnl receive, libnl
 * calls onValid() for each valid message, and the process-wide NetDispatcher parses it and calls
 * the handler's onMsg() on the reading thread. LinkCache has a socket of its own, so its queries
 * do not mix with that message stream.
 */
#include "vobs/netlink.h"

#include <netlink/msg.h>
#include <netlink/route/link.h>
#include <netlink/route/rtnl.h>

#include <cerrno>
#include <stdexcept>

#include "vobs/logger.h"

namespace vobs {

NetDispatcher& NetDispatcher::getInstance() {
    static NetDispatcher d;
    return d;
}

// Takes one handler per type and throws on a second. The pointer is not owned, so the handler must
// outlive its registration.
void NetDispatcher::registerMessageHandler(int nlmsg_type, NetMsg* callback) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_handlers.count(nlmsg_type))
        throw std::runtime_error("netlink message type " + std::to_string(nlmsg_type) + " already has a handler");
    m_handlers[nlmsg_type] = callback;
}

void NetDispatcher::unregisterMessageHandler(int nlmsg_type) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handlers.erase(nlmsg_type);
}

namespace {
struct ParseContext {
    NetMsg* handler;
    int type;
};

void parseCallback(struct nl_object* obj, void* arg) {
    auto* ctx = static_cast<ParseContext*>(arg);
    ctx->handler->onMsg(ctx->type, obj);
}
}  // namespace

void NetDispatcher::onNetlinkMessage(struct nl_msg* msg) {
    int type = nlmsg_hdr(msg)->nlmsg_type;
    NetMsg* handler = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_handlers.find(type);
        // Messages of a type without a handler are dropped without being parsed.
        if (it == m_handlers.end()) return;
        handler = it->second;
    }
    // The mutex is released by now, so a handler may register or unregister types itself. The
    // context can live on the stack because nl_msg_parse() calls back before it returns.
    ParseContext ctx{handler, type};
    nl_msg_parse(msg, parseCallback, &ctx);
}

static int onValid(struct nl_msg* msg, void*) {
    NetDispatcher::getInstance().onNetlinkMessage(msg);
    return NL_OK;
}

NetLink::NetLink(int pri) : Selectable(pri) {
    m_socket = nl_socket_alloc();
    if (!m_socket) throw std::runtime_error("netlink: unable to allocate socket");
    // Multicast notifications are not answers to requests of this socket, so their sequence
    // numbers would fail the check.
    nl_socket_disable_seq_check(m_socket);
    nl_socket_modify_cb(m_socket, NL_CB_VALID, NL_CB_CUSTOM, onValid, nullptr);
    int err = nl_connect(m_socket, NETLINK_ROUTE);
    if (err < 0) {
        // The destructor does not run when a constructor throws, so the socket is freed here.
        nl_socket_free(m_socket);
        m_socket = nullptr;
        throw std::runtime_error(std::string("netlink: unable to connect: ") + nl_geterror(err));
    }
    // With nothing waiting, a receive now fails with NLE_AGAIN instead of blocking; readData()
    // takes that as a normal end.
    nl_socket_set_nonblocking(m_socket);
    // Neighbour bursts can be large; a bigger buffer avoids ENOBUFS.
    nl_socket_set_buffer_size(m_socket, 3 * 1024 * 1024, 0);
}

NetLink::~NetLink() {
    if (m_socket) nl_socket_free(m_socket);
}

void NetLink::registerGroup(int rtnlGroup) {
    int err = nl_socket_add_membership(m_socket, rtnlGroup);
    if (err < 0)
        throw std::runtime_error("netlink: unable to join group " + std::to_string(rtnlGroup) + ": " +
                                 nl_geterror(err));
}

// Only sends the request. The dumped objects arrive later through readData() and the registered
// handlers.
void NetLink::dumpRequest(int rtmGetCommand) {
    int err = nl_rtgen_request(m_socket, rtmGetCommand, AF_UNSPEC, NLM_F_DUMP);
    if (err < 0)
        throw std::runtime_error("netlink: dump request " + std::to_string(rtmGetCommand) +
                                 " failed: " + nl_geterror(err));
}

int NetLink::getFd() { return nl_socket_get_fd(m_socket); }

// Returns the number of successful receive calls, not of messages. Running dry and an interrupted
// dump end the read quietly, the codes that mean lost messages are only logged, and any other
// error throws.
uint64_t NetLink::readData() {
    int err;
    uint64_t n = 0;
    do {
        err = nl_recvmsgs_default(m_socket);
        if (err >= 0) n++;
    } while (err >= 0 && err != 0);
    if (err < 0 && err != -NLE_AGAIN && err != -NLE_DUMP_INTR) {
        if (err == -NLE_NOMEM || err == -NLE_BUSY || err == -NLE_MSG_OVERFLOW) {
            VOBS_LOG_WARN("netlink receive lost messages: %s", nl_geterror(err));
        } else {
            throw std::runtime_error(std::string("netlink receive failed: ") + nl_geterror(err));
        }
    }
    return n;
}

LinkCache& LinkCache::getInstance() {
    static LinkCache c;
    return c;
}

LinkCache::LinkCache() {
    m_socket = nl_socket_alloc();
    if (!m_socket) throw std::runtime_error("link cache: unable to allocate socket");
    int err = nl_connect(m_socket, NETLINK_ROUTE);
    if (err >= 0) err = rtnl_link_alloc_cache(m_socket, AF_UNSPEC, &m_cache);
    if (err < 0) {
        nl_socket_free(m_socket);
        m_socket = nullptr;
        throw std::runtime_error(std::string("link cache: ") + nl_geterror(err));
    }
}

LinkCache::~LinkCache() {
    if (m_cache) nl_cache_free(m_cache);
    if (m_socket) nl_socket_free(m_socket);
}

// Returns an empty string for an unknown index. A miss refills the cache once, which picks up
// interfaces created since the last fill; the mutex covers the refill too, so other lookups wait
// for it.
std::string LinkCache::ifindexToName(int ifindex) {
    std::lock_guard<std::mutex> lock(m_mutex);
    char buf[64];
    if (rtnl_link_i2name(m_cache, ifindex, buf, sizeof(buf))) return buf;
    nl_cache_refill(m_socket, m_cache);
    if (rtnl_link_i2name(m_cache, ifindex, buf, sizeof(buf))) return buf;
    return "";
}

}  // namespace vobs
