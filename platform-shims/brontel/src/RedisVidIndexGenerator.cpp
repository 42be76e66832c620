#include <brontel/RedisVidIndexGenerator.h>

#include <vobs/logger.h>

namespace brontel {

RedisVidIndexGenerator::RedisVidIndexGenerator(std::shared_ptr<vobs::DBConnector> dbConnector,
                                               const std::string& vidCounterName)
    : m_dbConnector(std::move(dbConnector)), m_vidCounterName(vidCounterName) {
    if (!m_dbConnector) throw std::invalid_argument("RedisVidIndexGenerator: no database connector");
}

uint64_t RedisVidIndexGenerator::increment() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<uint64_t>(m_dbConnector->incr(m_vidCounterName));
}

std::vector<uint64_t> RedisVidIndexGenerator::incrementBy(size_t count) {
    if (count == 0) return {};

    long long last;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        vobs::RedisCommand cmd;
        cmd.format(std::vector<std::string>{"INCRBY", m_vidCounterName, std::to_string(count)});
        vobs::RedisReply reply(m_dbConnector.get(), cmd, REDIS_REPLY_INTEGER);
        last = reply.getContext()->integer;
    }
    // INCRBY is atomic, so the whole run below the new value is ours.
    std::vector<uint64_t> run(count);
    for (size_t i = 0; i < count; i++) run[i] = static_cast<uint64_t>(last) - (count - 1 - i);
    return run;
}

void RedisVidIndexGenerator::reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dbConnector->del(m_vidCounterName);
}

}  // namespace brontel
