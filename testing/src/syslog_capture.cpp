/*
 * Collects datagrams sent to a UNIX socket on a background thread, so that tests can search them.
 * run waits in poll, appends each datagram to m_lines under m_mutex and wakes waitFor through
 * m_cv; lines and clear take the same mutex. A pipe tells the thread to stop.
 */
#include "zuvex/testing/syslog_capture.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace zuvex::testing {

SyslogCapture::SyslogCapture() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zuvex-syslog.XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_dir = tmpl;
    m_path = m_dir + "/log";
    m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, m_path.c_str(), sizeof(addr.sun_path) - 1);
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
        throw std::runtime_error("syslog capture: bind " + m_path + " failed");
    if (pipe(m_stop) != 0) throw std::runtime_error("pipe failed");
    // Exported once the socket is bound, so a program that reads the variable can send at once;
    // datagrams queue in the socket until the thread gets to them.
    setenv("VOBS_SYSLOG_SOCKET", m_path.c_str(), 1);
    m_thread = std::thread([this] { run(); });
}

SyslogCapture::~SyslogCapture() {
    // poll in run has no time-out, so without this byte the join would wait forever. The
    // descriptors are closed only after the join because the thread uses them until then.
    char c = 1;
    (void)!write(m_stop[1], &c, 1);
    m_thread.join();
    close(m_stop[0]);
    close(m_stop[1]);
    close(m_fd);
    unsetenv("VOBS_SYSLOG_SOCKET");
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

void SyslogCapture::run() {
    std::vector<char> buf(65536);
    for (;;) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        // Stop is checked before the socket, so datagrams still queued when the destructor runs
        // are dropped.
        if (fds[1].revents) return;
        ssize_t n = recv(m_fd, buf.data(), buf.size(), 0);
        if (n <= 0) continue;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.emplace_back(buf.data(), static_cast<size_t>(n));
        m_cv.notify_all();
    }
}

std::vector<std::string> SyslogCapture::lines() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

void SyslogCapture::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}

std::string SyslogCapture::waitFor(const std::string& text, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    std::string found;
    // The condition is tested before the first wait as well as after each wake-up, so a line
    // received earlier counts too; call clear first to wait for a new one. found is a copy because
    // m_lines may change once the lock is released.
    m_cv.wait_for(lock, timeout, [&] {
        for (auto& l : m_lines)
            if (l.find(text) != std::string::npos) {
                found = l;
                return true;
            }
        return false;
    });
    return found;
}

}  // namespace zuvex::testing
