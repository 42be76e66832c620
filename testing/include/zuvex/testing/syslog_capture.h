// Captures syslog lines of the process under test: binds a datagram socket
// in a temp dir and points VOBS_SYSLOG_SOCKET at it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zuvex::testing {

class SyslogCapture {
public:
    SyslogCapture();
    ~SyslogCapture();
    SyslogCapture(const SyslogCapture&) = delete;
    SyslogCapture& operator=(const SyslogCapture&) = delete;

    const std::string& socketPath() const { return m_path; }
    // Raw datagrams received so far ("<pri>stamp ident[pid]: text").
    std::vector<std::string> lines();
    // Waits for a line containing text; returns it, or "" after the time-out.
    std::string waitFor(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    void clear();

private:
    void run();
    std::string m_dir, m_path;
    int m_fd = -1;
    int m_stop[2] = {-1, -1};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_lines;
    std::thread m_thread;
};

}  // namespace zuvex::testing
