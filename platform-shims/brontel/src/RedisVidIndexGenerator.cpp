#include <brontel/RedisVidIndexGenerator.h>

#include <vobs/logger.h>

#include <stdexcept>

namespace brontel {

RedisVidIndexGenerator::RedisVidIndexGenerator(std::shared_ptr<vobs::DBConnector> dbConnector,
                                               const std::string& vidCounterName)
    : m_dbConnector(std::move(dbConnector)), m_vidCounterName(vidCounterName) {
    if (!m_dbConnector) throw std::invalid_argument("RedisVidIndexGenerator: no database connector");
}

// A counter is only ever incremented from nothing, so its value after
// handing out a run of count indexes is at least count. Anything less was
// set or damaged by someone else: the run would start at or below 0 and,
// read unsigned, wrap into indexes that overflow into the VID's type field.
void RedisVidIndexGenerator::checkReply(long long value, size_t count) const {
    if (value < 0 || static_cast<unsigned long long>(value) < count)
        throw std::runtime_error("VID counter " + m_vidCounterName + " gave " + std::to_string(value) +
                                 " for a run of " + std::to_string(count) + " indexes: counter damaged");
}

uint64_t RedisVidIndexGenerator::increment() {
    long long value;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        value = m_dbConnector->incr(m_vidCounterName);
    }
    checkReply(value, 1);
    return static_cast<uint64_t>(value);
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
    checkReply(last, count);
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
