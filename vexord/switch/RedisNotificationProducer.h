#pragma once

#include <memory>

#include <vobs/table.h>

#include "NotificationProducerBase.h"

namespace vexord {

// Publishes on "NOTIFICATIONS" of the ASIC database ("<db>_NOTIFICATIONS"
// for any database not named "ASIC_DB"), over a connection of its own.
class RedisNotificationProducer : public NotificationProducerBase {
public:
    explicit RedisNotificationProducer(const std::string& dbName);
    ~RedisNotificationProducer() override;

    void send(const std::string& name, const std::string& data,
              const std::vector<vobs::FieldValueTuple>& values) override;

    static std::string channelName(const std::string& dbName);

private:
    std::shared_ptr<vobs::DBConnector> m_db;
    std::shared_ptr<vobs::NotificationProducer> m_notificationProducer;
};

}  // namespace vexord
