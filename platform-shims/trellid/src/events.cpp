// Event buses and the poll loop of the host.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "host_impl.h"

using trellid::currentHost;

extern "C" {

EVBus* EVGetBus(EVMod* mod, const char* name, int create) {
    auto* h = mod ? trellid::hostOf(mod->host) : currentHost();
    if (!h || !name) return nullptr;
    auto it = h->buses.find(name);
    if (it != h->buses.end()) return it->second.get();
    if (!create) return nullptr;
    auto bus = std::make_unique<EVBus>();
    bus->name = name;
    return (h->buses[name] = std::move(bus)).get();
}

EVEvent* EVGetEvent(EVBus* bus, const char* name) {
    if (!bus || !name) return nullptr;
    auto it = bus->events.find(name);
    if (it != bus->events.end()) return it->second.get();
    auto evt = std::make_unique<EVEvent>();
    evt->bus = bus;
    evt->name = name;
    return (bus->events[name] = std::move(evt)).get();
}

const char* EVEventName(EVEvent* evt) { return evt ? evt->name.c_str() : nullptr; }

int EVEventRx(EVMod* mod, EVEvent* evt, EVEventCB handler) {
    if (!evt || !handler) return -1;
    evt->receivers.emplace_back(mod, handler);
    return 0;
}

int EVEventTx(EVMod*, EVEvent* evt, void* data, size_t dataLen) {
    if (!evt) return 0;
    // A receiver may register others while we deliver: those get the next
    // event, not this one. Receivers are never removed, so the first n stay.
    size_t n = evt->receivers.size();
    for (size_t i = 0; i < n; i++) {
        auto [m, cb] = evt->receivers[i];
        cb(m, evt, data, dataLen);
    }
    return static_cast<int>(n);
}

int EVEventTxAll(EVMod*, const char* evtName, void* data, size_t dataLen) {
    auto* h = currentHost();
    if (!h || !evtName) return 0;
    std::vector<EVEvent*> evts;
    for (auto& [n, bus] : h->buses) {
        auto it = bus->events.find(evtName);
        if (it != bus->events.end()) evts.push_back(it->second.get());
    }
    int n = 0;
    for (auto* e : evts) n += EVEventTx(nullptr, e, data, dataLen);
    return n;
}

EVSocket* EVBusAddSocket(EVMod* mod, EVBus* bus, int fd, EVReadCB readCB, void* magic) {
    auto* h = currentHost();
    if (!h || !bus || fd < 0) return nullptr;
    auto sock = std::make_unique<EVSocket>();
    sock->mod = mod;
    sock->fd = fd;
    sock->readCB = readCB;
    sock->magic = magic;
    h->sockets.push_back(std::move(sock));
    return h->sockets.back().get();
}

void EVSocketClose(EVMod*, EVSocket* sock, int closeFd) {
    if (!sock || sock->closed) return;
    sock->closed = true;
    if (closeFd && sock->fd >= 0) close(sock->fd);
    sock->fd = -1;
    // The record itself is reaped by the poll loop, so a callback that closes
    // its own socket never sees it freed under it.
}

int EVSocketFd(EVSocket* sock) { return sock ? sock->fd : -1; }

time_t EVBusClock(EVBus*) {
    auto* h = currentHost();
    return h ? h->now : 0;
}

}  // extern "C"

namespace trellid {

namespace {
void reap(Host::Impl& h) {
    h.sockets.erase(std::remove_if(h.sockets.begin(), h.sockets.end(), [](auto& s) { return s->closed; }),
                    h.sockets.end());
}
}  // namespace

int Host::pollOnce(int timeoutMs) {
    auto& h = *m_impl;
    reap(h);
    // The loop runs once per batch of replies: its arrays are kept between
    // rounds rather than built anew.
    std::vector<pollfd>& fds = h.pollFds;
    std::vector<EVSocket*>& socks = h.pollSockets;
    fds.clear();
    socks.clear();
    for (auto& s : h.sockets) {
        fds.push_back({s->fd, POLLIN, 0});
        socks.push_back(s.get());
    }
    if (fds.empty()) {
        if (timeoutMs > 0) poll(nullptr, 0, timeoutMs);
        return 0;
    }
    int n = poll(fds.data(), fds.size(), timeoutMs);
    if (n <= 0) return 0;
    int ran = 0;
    for (size_t i = 0; i < fds.size(); i++) {
        if (!(fds[i].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL))) continue;
        // Closed by an earlier callback of this round: never polled again.
        if (socks[i]->closed || !socks[i]->readCB) continue;
        socks[i]->readCB(socks[i]->mod, socks[i], socks[i]->magic);
        ran++;
    }
    reap(h);
    return ran;
}

void Host::pumpQuiet(int quietMs, int maxMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
    while (std::chrono::steady_clock::now() < end) {
        if (pollOnce(quietMs) == 0) return;
    }
}

bool Host::pumpUntil(const std::function<bool()>& done, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        pollOnce(10);
    }
    return true;
}

size_t Host::socketCount() const {
    size_t n = 0;
    for (auto& s : m_impl->sockets) n += s->closed ? 0 : 1;
    return n;
}

}  // namespace trellid
