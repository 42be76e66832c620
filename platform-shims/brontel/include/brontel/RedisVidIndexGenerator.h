// Part of our stand-in for the SAI-over-Redis client library (libbrontel).
// Object indexes from one Redis counter (INCR/INCRBY on a key), so every
// process and thread that shares the key gets distinct indexes.
#pragma once

#include <brontel/OidIndexGenerator.h>

#include <vobs/dbconnector.h>

#include <memory>
#include <mutex>
#include <string>

namespace brontel {

class RedisVidIndexGenerator : public OidIndexGenerator {
public:
    RedisVidIndexGenerator(std::shared_ptr<vobs::DBConnector> dbConnector, const std::string& vidCounterName);

    // Safe to call from several threads: the connection is used under a lock.
    // A counter value too small for the run it ends (negative or damaged)
    // throws a runtime error naming the counter.
    uint64_t increment() override;
    std::vector<uint64_t> incrementBy(size_t count) override;
    void reset() override;

private:
    void checkReply(long long value, size_t count) const;

    std::shared_ptr<vobs::DBConnector> m_dbConnector;
    std::string m_vidCounterName;
    std::mutex m_mutex;
};

}  // namespace brontel
