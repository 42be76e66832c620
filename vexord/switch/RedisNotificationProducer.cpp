/*
 * Publishes notifications through one producer bound to one Redis connection, both opened by the
 * constructor and used by send() until destruction.
 */
#include "RedisNotificationProducer.h"

#include <vobs/logger.h>

namespace vexord {

RedisNotificationProducer::RedisNotificationProducer(const std::string& dbName) {
    VOBS_LOG_ENTER();

    m_db = std::make_shared<vobs::DBConnector>(dbName, 0, false);
    // The producer takes a raw pointer, so m_db must be created first and must outlive it.
    m_notificationProducer = std::make_shared<vobs::NotificationProducer>(m_db.get(), channelName(dbName));
}

RedisNotificationProducer::~RedisNotificationProducer() {
    // The channel producer points into the connector: drop it first.
    m_notificationProducer = nullptr;
    m_db = nullptr;
}

std::string RedisNotificationProducer::channelName(const std::string& dbName) {
    if (dbName == "ASIC_DB") return "NOTIFICATIONS";
    return dbName + "_NOTIFICATIONS";
}

void RedisNotificationProducer::send(const std::string& name, const std::string& data,
                                     const std::vector<vobs::FieldValueTuple>& values) {
    VOBS_LOG_ENTER();

    // A local copy goes to the producer, so the caller's const vector stays untouched.
    std::vector<vobs::FieldValueTuple> copy = values;
    m_notificationProducer->send(name, data, copy);
}

}  // namespace vexord
