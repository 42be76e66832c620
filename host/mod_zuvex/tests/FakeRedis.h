// A peer speaking the Redis protocol on a UNIX socket that answers data
// commands with replies scripted per command line ("HGETALL SFLOW|global"),
// so that handlers can be fed shapes a real server never sends. PING, AUTH,
// SELECT and PSUBSCRIBE get the usual answers; anything unscripted an
// empty array.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zuvex::sflow::testing {

class FakeRedis {
public:
    explicit FakeRedis(const std::string& socketPath);
    ~FakeRedis();
    FakeRedis(const FakeRedis&) = delete;
    FakeRedis& operator=(const FakeRedis&) = delete;

    // raw is the reply in protocol form, e.g. "*1\r\n:5\r\n".
    void script(const std::string& command, const std::string& raw);
    void fallback(const std::string& raw);
    const std::string& path() const { return m_path; }

private:
    void serve();
    std::string answer(const std::vector<std::string>& args);

    std::string m_path;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::mutex m_mutex;
    std::map<std::string, std::string> m_script;
    std::string m_fallback = "*0\r\n";
    std::thread m_thread;
};

// Protocol helpers for scripts.
std::string bulk(const std::string& s);
std::string arr(const std::vector<std::string>& raws);

}  // namespace zuvex::sflow::testing
