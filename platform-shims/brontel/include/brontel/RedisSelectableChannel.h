// Part of our stand-in for the SAI-over-Redis client library (libbrontel).
// Request channel over the ASIC database: requests arrive on the queue of
// the request table (a vobs ConsumerTable), responses leave on the response
// channel (a vobs notification, [op, key, f1, v1, ...]).
//
// With modifyRedis, each popped "create", "remove" and "set" (and their bulk
// forms) is applied to the stored state "<table>:<key>" - or, in init-view
// mode, to "<tempPrefix><table>:<key>" - in the same form the synchroniser
// writes in synchronous mode: attribute name -> serialised value, and
// "NULL" -> "NULL" for an object without attributes.
#pragma once

#include <brontel/SelectableChannel.h>

#include <vobs/dbconnector.h>
#include <vobs/table.h>

#include <deque>
#include <memory>
#include <string>

namespace brontel {

class RedisSelectableChannel : public SelectableChannel {
public:
    RedisSelectableChannel(std::shared_ptr<vobs::DBConnector> dbAsic, const std::string& asicStateTable,
                           const std::string& getResponseTable, const std::string& tempPrefix, bool modifyRedis);

    bool empty() override;
    void pop(vobs::KeyOpFieldsValuesTuple& kco, bool initViewMode) override;
    void set(const std::string& key, const std::vector<vobs::FieldValueTuple>& values, const std::string& op) override;

    int getFd() override;
    uint64_t readData() override;
    bool hasData() override;
    bool hasCachedData() override;
    bool initializedWithData() override;
    void updateAfterRead() override;

private:
    void applyToDatabase(const vobs::KeyOpFieldsValuesTuple& kco, bool initViewMode);

    std::shared_ptr<vobs::DBConnector> m_dbAsic;
    std::string m_tableName;
    std::string m_separator;
    std::string m_tempPrefix;
    bool m_modifyRedis;
    std::unique_ptr<vobs::ConsumerTable> m_asicState;
    std::unique_ptr<vobs::NotificationProducer> m_getResponse;
    std::deque<vobs::KeyOpFieldsValuesTuple> m_buffer;
};

}  // namespace brontel
