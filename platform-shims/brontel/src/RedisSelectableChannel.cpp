/*
 * Serves the synchroniser's end of the Redis request path. Requests come out of the consumer table
 * in batches, wait in m_buffer and leave one by one through pop, which also writes create, remove
 * and set requests into the database when m_modifyRedis is on. Answers go back through set as
 * notifications. The fd and readiness calls let a select loop drive the channel; they pass on the
 * consumer table's state and, where waiting requests matter, add that of m_buffer.
 */
#include <brontel/RedisSelectableChannel.h>

#include <mervash/SaiAttributeList.h>
#include <vobs/logger.h>
#include <vobs/util.h>

#include <unordered_map>

namespace brontel {

namespace {

// "name=value|name=value" of a bulk request, read as the synchroniser reads it.
std::vector<vobs::FieldValueTuple> splitBulkAttributes(const std::string& text) {
    std::vector<vobs::FieldValueTuple> pairs;
    mervash::Globals::splitFieldValues(text, pairs);
    return pairs;
}

// Redis keeps no hash without fields, so an object created without attributes is stored with the
// single field NULL to make its key exist. The result refers either to the static pair or to the
// argument itself, so it must not be kept longer than the argument.
const std::vector<vobs::FieldValueTuple>& orNull(const std::vector<vobs::FieldValueTuple>& values) {
    static const std::vector<vobs::FieldValueTuple> nullAttr{{"NULL", "NULL"}};
    return values.empty() ? nullAttr : values;
}

}  // namespace

RedisSelectableChannel::RedisSelectableChannel(std::shared_ptr<vobs::DBConnector> dbAsic,
                                               const std::string& asicStateTable, const std::string& getResponseTable,
                                               const std::string& tempPrefix, bool modifyRedis)
    : m_dbAsic(std::move(dbAsic)), m_tableName(asicStateTable), m_tempPrefix(tempPrefix), m_modifyRedis(modifyRedis) {
    VOBS_LOG_ENTER();
    if (!m_dbAsic) throw std::invalid_argument("RedisSelectableChannel: no database connector");

    // A connector without a database name has no configured separator to look up and gets a colon.
    m_separator = m_dbAsic->getDbName().empty() ? ":" : vobs::DBConfig::getSeparator(m_dbAsic->getDbName());
    m_asicState = std::make_unique<vobs::ConsumerTable>(m_dbAsic.get(), asicStateTable);
    // The request verbs are not the table's own SET/DEL; this channel applies them.
    m_asicState->setModifyRedis(false);
    m_getResponse = std::make_unique<vobs::NotificationProducer>(m_dbAsic.get(), getResponseTable);

    VOBS_LOG_NOTICE("opened redis channel %s, responses on %s, modify redis: %s", asicStateTable.c_str(),
                    getResponseTable.c_str(), modifyRedis ? "true" : "false");
}

bool RedisSelectableChannel::empty() { return m_buffer.empty() && !m_asicState->hasCachedData(); }

void RedisSelectableChannel::pop(vobs::KeyOpFieldsValuesTuple& kco, bool initViewMode) {
    // Refilled only when used up, so requests leave in the order they came. If nothing comes, the
    // caller gets an empty kco, not an error.
    if (m_buffer.empty()) m_asicState->pops(m_buffer);

    if (m_buffer.empty()) {
        kco = vobs::KeyOpFieldsValuesTuple{};
        return;
    }
    kco = std::move(m_buffer.front());
    m_buffer.pop_front();

    // Applied per request, not per batch: an init-view notify earlier in the
    // batch decides where the requests after it are stored.
    if (m_modifyRedis) applyToDatabase(kco, initViewMode);
}

void RedisSelectableChannel::set(const std::string& key, const std::vector<vobs::FieldValueTuple>& values,
                                 const std::string& op) {
    // The op goes first and the key travels as the data part, which RedisChannel::wait reads back
    // as the status.
    m_getResponse->send(op, key, values);
}

void RedisSelectableChannel::applyToDatabase(const vobs::KeyOpFieldsValuesTuple& kco, bool initViewMode) {
    const std::string& key = vobs::kfvKey(kco);
    const std::string& op = vobs::kfvOp(kco);
    const auto& values = vobs::kfvFieldsValues(kco);
    // In init-view mode the same object lands under another key: with prefix TEMP_, table T and
    // separator colon, key A:1 is stored as TEMP_T:A:1 and not as T:A:1.
    const std::string prefix = (initViewMode ? m_tempPrefix : std::string()) + m_tableName + m_separator;

    bool single = op == "create" || op == "remove" || op == "set";
    bool bulk = op == "bulkcreate" || op == "bulkremove" || op == "bulkset";
    if (!single && !bulk) return;

    // A single request names its object as type, colon, ID. A bulk request has the IDs in its
    // fields, so its key may be the bare type.
    if (key.empty() || (single && key.find(':') == std::string::npos)) {
        VOBS_LOG_ERROR("malformed key '%s' of %s request, database not changed", key.c_str(), op.c_str());
        return;
    }

    try {
        if (op == "create") {
            m_dbAsic->hmset(prefix + key, orNull(values));
        } else if (op == "set") {
            if (values.empty()) {
                VOBS_LOG_ERROR("set request %s carries no attribute, database not changed", key.c_str());
                return;
            }
            m_dbAsic->hmset(prefix + key, values);
        } else if (op == "remove") {
            m_dbAsic->del(prefix + key);
        } else {
            // Without a colon, find gives npos and the whole key is the type; otherwise everything
            // from the first colon on is cut off.
            std::string objectType = key.substr(0, key.find(':'));
            if (op == "bulkremove") {
                std::vector<std::string> keys;
                for (const auto& fv : values) keys.push_back(prefix + objectType + ":" + fv.first);
                if (!keys.empty()) m_dbAsic->del(keys);
                return;
            }
            // All hashes of the bulk request are collected first and written with one hmset call.
            std::unordered_map<std::string, std::vector<vobs::FieldValueTuple>> hashes;
            for (const auto& fv : values) {
                auto pairs = splitBulkAttributes(fv.second);
                std::string objectKey = prefix + objectType + ":" + fv.first;
                if (op == "bulkcreate") {
                    hashes[objectKey] = orNull(pairs);
                } else if (!pairs.empty()) {
                    // a bulk set carries one attribute per object
                    hashes[objectKey] = {pairs.front()};
                }
            }
            if (!hashes.empty()) m_dbAsic->hmset(hashes);
        }
    } catch (const std::exception& e) {
        // The request still goes to the synchroniser, which answers it.
        VOBS_LOG_ERROR("failed to apply %s %s to the database: %s", op.c_str(), key.c_str(), e.what());
    }
}

int RedisSelectableChannel::getFd() { return m_asicState->getFd(); }
uint64_t RedisSelectableChannel::readData() { return m_asicState->readData(); }
bool RedisSelectableChannel::hasData() { return !m_buffer.empty() || m_asicState->hasData(); }
// Requests in m_buffer have already left Redis, so the fd need not signal them again; a select
// loop learns of them only through this answer.
bool RedisSelectableChannel::hasCachedData() { return !m_buffer.empty() || m_asicState->hasCachedData(); }
bool RedisSelectableChannel::initializedWithData() { return m_asicState->initializedWithData(); }
void RedisSelectableChannel::updateAfterRead() { m_asicState->updateAfterRead(); }

}  // namespace brontel
