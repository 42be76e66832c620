/*
 * Keeps the synchroniser's record of the ASIC in Redis: attribute rows under two table prefixes,
 * the VIDTORID and RIDTOVID hashes, and a few hashes per switch. IDs and meta keys become text
 * through the sai_serialize functions; small operations run on the shared m_connector, while
 * batches go through a pipeline with its own connection, inside MULTI/EXEC where several keys must
 * change together. Reads parse the text back and throw on malformed IDs, while an ID without a map
 * entry reads as SAI_NULL_OBJECT_ID. The two ID maps mirror each other, so a change to one needs
 * the matching change to the other.
 */
#include "RedisClient.h"

#include "VidHelper.h"

#include <sai_serialize.h>
#include <vobs/logger.h>
#include <vobs/table.h>
#include <vobs/util.h>

#include <hiredis/hiredis.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vexord {

namespace {

const std::string ASIC_STATE_TABLE = "ASIC_STATE";
const std::string TEMP_ASIC_STATE_TABLE = "TEMP_ASIC_STATE";
// Redis matches a KEYS pattern against the whole key, so ASIC_STATE:* does not pick up rows that
// start with TEMP_ASIC_STATE:.
const std::string ASIC_STATE_PREFIX = "ASIC_STATE:";
const std::string TEMP_ASIC_STATE_PREFIX = "TEMP_ASIC_STATE:";
const std::string VIDTORID = "VIDTORID";
const std::string RIDTOVID = "RIDTOVID";
const char* const LANES = "LANES";
const char* const COLDVIDS = "COLDVIDS";
const char* const HIDDEN = "HIDDEN";
const char* const FDB_FLUSH_SCRIPT = "fdb_flush.lua";

// A Redis hash cannot exist without a field. An object without attributes is stored with this one
// pair, so that its key still exists and shows up in key scans.
const RedisClient::AttrVector NULL_ATTRS = {{"NULL", "NULL"}};

// Wraps the parser so that the error names the hash the bad text came from.
sai_object_id_t parseOid(const std::string& text, const std::string& key) {
    sai_object_id_t oid = SAI_NULL_OBJECT_ID;
    try {
        sai_deserialize_object_id(text, oid);
    } catch (const std::exception& e) {
        VOBS_LOG_THROW("malformed object id '%s' in %s: %s", text.c_str(), key.c_str(), e.what());
    }
    return oid;
}

// Fits objects that are identified by a plain ID, for example
// ASIC_STATE:SAI_OBJECT_TYPE_PORT:oid:0x1000000000002. Entries, such as FDB entries, have
// structured keys and go through the overloads that take a meta key.
std::string vidObjectKey(sai_object_id_t vid) {
    return ASIC_STATE_PREFIX + sai_serialize_object_type(VidHelper::objectTypeQuery(vid)) + ":" +
           sai_serialize_object_id(vid);
}

// Runs the commands as one MULTI/EXEC transaction, pipelined on a connection
// of its own. Redis applies all of it, or none of it when a command is
// refused while queued or the connection is lost before EXEC.
void runTransaction(const vobs::DBConnector* db, const std::vector<std::vector<std::string>>& commands) {
    // Two more slots than commands, for MULTI and EXEC: five commands need a capacity of 7.
    vobs::RedisPipeline pipeline(db, commands.size() + 2);
    vobs::RedisCommand multi;
    multi.format("MULTI");
    pipeline.push(multi, REDIS_REPLY_STATUS);
    for (const auto& args : commands) {
        vobs::RedisCommand cmd;
        cmd.format(args);
        pipeline.push(cmd, REDIS_REPLY_STATUS);  // QUEUED
    }
    // A refused command throws here, before EXEC is sent; the transaction
    // dies with the pipeline's connection.
    vobs::RedisCommand exec;
    exec.format("EXEC");
    // EXEC is sent synchronously because its reply must be looked into: it carries the results of
    // the queued commands, which so far have only been acknowledged.
    auto reply = pipeline.pushSync(exec);
    const redisReply* r = reply->getContext();
    // An applied transaction answers with an array holding one reply per queued command. An error
    // or nil reply means that nothing was applied.
    if (r->type != REDIS_REPLY_ARRAY)
        VOBS_LOG_THROW("transaction not applied: EXEC answered %s", vobs::RedisReply::to_string(r).c_str());
    // Redis does not roll back. A command that fails while EXEC runs, for instance on a key of the
    // wrong type, leaves the other commands applied, so an exception from this loop does not mean
    // the data is unchanged.
    for (size_t i = 0; i < r->elements; i++) {
        if (r->element[i]->type == REDIS_REPLY_ERROR)
            VOBS_LOG_THROW("transaction command %zu failed: %s", i, r->element[i]->str);
    }
}

// HSET key f1 v1 f2 v2 ... as one argument list.
std::vector<std::string> hsetArgs(const std::string& key, const RedisClient::AttrVector& pairs) {
    // pairs must not be empty, since Redis refuses HSET without a field; callers put in NULL_ATTRS
    // or return first. Two pairs give 2 + 2 * 2 = 6 arguments.
    std::vector<std::string> args{"HSET", key};
    args.reserve(2 + 2 * pairs.size());
    for (const auto& fv : pairs) {
        args.push_back(fv.first);
        args.push_back(fv.second);
    }
    return args;
}

// Commands that replace both ID maps by map.
void appendMapRewrite(std::vector<std::vector<std::string>>& commands,
                      const std::unordered_map<sai_object_id_t, sai_object_id_t>& map) {
    commands.push_back({"DEL", VIDTORID});
    commands.push_back({"DEL", RIDTOVID});
    // For an empty map the two DELs are the whole rewrite: Redis treats an absent hash as an empty
    // one, and HSET needs a field.
    if (map.empty()) return;
    RedisClient::AttrVector toRid, toVid;
    toRid.reserve(map.size());
    toVid.reserve(map.size());
    for (const auto& kv : map) {
        std::string v = sai_serialize_object_id(kv.first), r = sai_serialize_object_id(kv.second);
        toRid.emplace_back(v, r);
        // The strings can be moved only here, in their second use; the line above had to copy
        // them.
        toVid.emplace_back(std::move(r), std::move(v));
    }
    commands.push_back(hsetArgs(VIDTORID, toRid));
    commands.push_back(hsetArgs(RIDTOVID, toVid));
}

}  // namespace

RedisClient::RedisClient(std::shared_ptr<vobs::DBConnector> dbAsic) : m_connector(std::move(dbAsic)) {
    VOBS_LOG_ENTER();
    std::string script = vobs::loadLuaScript(FDB_FLUSH_SCRIPT);
    // The digest names the script in the server's script cache, so processFlushEvent() sends this
    // short hash and not the script's text.
    m_fdbFlushDigest = vobs::loadRedisScript(m_connector.get(), script);
}

RedisClient::~RedisClient() = default;

// ---- stored state and temporary view ----

void RedisClient::createObject(const std::string& prefix, const sai_object_meta_key_t& metaKey,
                               const AttrVector& attrs) {
    // HSET adds and overwrites fields but deletes none: if the key already exists, fields that
    // attrs does not name stay in the row.
    std::string key = prefix + sai_serialize_object_meta_key(metaKey);
    // One multi-field HSET: a row is written whole or not at all, whatever
    // stops the process part way.
    m_connector->hmset(key, attrs.empty() ? NULL_ATTRS : attrs);
}

void RedisClient::createAsicObject(const sai_object_meta_key_t& metaKey, const AttrVector& attrs) {
    VOBS_LOG_ENTER();
    createObject(ASIC_STATE_PREFIX, metaKey, attrs);
}

void RedisClient::createTempAsicObject(const sai_object_meta_key_t& metaKey, const AttrVector& attrs) {
    VOBS_LOG_ENTER();
    createObject(TEMP_ASIC_STATE_PREFIX, metaKey, attrs);
}

void RedisClient::createObjects(const std::string& prefix, std::unordered_map<std::string, AttrVector>&& multiHash) {
    std::unordered_map<std::string, std::vector<vobs::FieldValueTuple>> hash;
    hash.reserve(multiHash.size());
    // Each entry moves over whole, its key prefixed in place.
    while (!multiHash.empty()) {
        // Keys inside a map are const; only a node taken out with extract() lets its key be
        // changed, and neither key nor attributes are copied. Each pass removes one node, which
        // ends the loop.
        auto node = multiHash.extract(multiHash.begin());
        node.key().insert(0, prefix);
        if (node.mapped().empty()) node.mapped() = NULL_ATTRS;
        // Nodes can move only between maps with the same key and value types, so this relies on
        // AttrVector being the same type as the vector declared above. Distinct keys stay distinct
        // under a common prefix, so no insert is rejected.
        hash.insert(std::move(node));
    }
    if (hash.empty()) return;  // HSET needs at least one key; nothing to write
    m_connector->hmset(hash);
}

// The map is taken by value because createObjects() empties it: a caller that no longer needs its
// map can move it in, and any other caller keeps its own copy intact.
void RedisClient::createAsicObjects(std::unordered_map<std::string, AttrVector> multiHash) {
    VOBS_LOG_ENTER();
    createObjects(ASIC_STATE_PREFIX, std::move(multiHash));
}

void RedisClient::createTempAsicObjects(std::unordered_map<std::string, AttrVector> multiHash) {
    VOBS_LOG_ENTER();
    createObjects(TEMP_ASIC_STATE_PREFIX, std::move(multiHash));
}

// Changes one field and creates the row if it is absent. A row stored with the NULL placeholder
// keeps that field beside the new one, so readers have to expect it there.
void RedisClient::setAsicObject(const sai_object_meta_key_t& metaKey, const std::string& field,
                                const std::string& value) {
    VOBS_LOG_ENTER();
    m_connector->hset(ASIC_STATE_PREFIX + sai_serialize_object_meta_key(metaKey), field, value);
}

void RedisClient::setTempAsicObject(const sai_object_meta_key_t& metaKey, const std::string& field,
                                    const std::string& value) {
    VOBS_LOG_ENTER();
    m_connector->hset(TEMP_ASIC_STATE_PREFIX + sai_serialize_object_meta_key(metaKey), field, value);
}

void RedisClient::removeAsicObject(const sai_object_meta_key_t& metaKey) {
    VOBS_LOG_ENTER();
    m_connector->del(ASIC_STATE_PREFIX + sai_serialize_object_meta_key(metaKey));
}

void RedisClient::removeTempAsicObject(const sai_object_meta_key_t& metaKey) {
    VOBS_LOG_ENTER();
    m_connector->del(TEMP_ASIC_STATE_PREFIX + sai_serialize_object_meta_key(metaKey));
}

// Keys come without the table prefix, in the form that sai_serialize_object_meta_key() gives. Keys
// that do not exist are ignored by DEL.
void RedisClient::removeObjects(const std::string& prefix, const std::vector<std::string>& keys) {
    if (keys.empty()) return;  // DEL needs at least one key
    std::vector<std::string> prefixed;
    prefixed.reserve(keys.size());
    for (const auto& k : keys) prefixed.push_back(prefix + k);
    m_connector->del(prefixed);
}

void RedisClient::removeAsicObjects(const std::vector<std::string>& keys) {
    VOBS_LOG_ENTER();
    removeObjects(ASIC_STATE_PREFIX, keys);
}

void RedisClient::removeTempAsicObjects(const std::vector<std::string>& keys) {
    VOBS_LOG_ENTER();
    removeObjects(TEMP_ASIC_STATE_PREFIX, keys);
}

// Deletes the keys found by one scan, one command each. Other clients can see the table half
// removed, and a row added after the scan stays; replaceAsicState() deletes its rows inside a
// transaction instead.
void RedisClient::removeTable(const std::string& pattern) {
    for (const auto& key : m_connector->keys(pattern)) m_connector->del(key);
}

void RedisClient::removeAsicStateTable() {
    VOBS_LOG_ENTER();
    removeTable(ASIC_STATE_PREFIX + "*");
}

void RedisClient::removeTempAsicStateTable() {
    VOBS_LOG_ENTER();
    removeTable(TEMP_ASIC_STATE_PREFIX + "*");
}

namespace {

// "oid:0x<hex>" at text[pos], up to `end`; false if the text is anything else.
bool parseOidAt(const std::string& text, size_t pos, size_t end, sai_object_id_t& oid) {
    static const char kPrefix[] = "oid:0x";
    constexpr size_t kPrefixLen = sizeof(kPrefix) - 1;
    // Accepts 1 to 16 digits, as 16 hex digits fill the 64 bits of an ID and one more would shift
    // the first out. The first test also covers an end that lies before pos, which keeps the
    // unsigned subtraction in the second from wrapping.
    if (end <= pos + kPrefixLen || end - pos - kPrefixLen > 16 || text.compare(pos, kPrefixLen, kPrefix) != 0)
        return false;
    sai_object_id_t value = 0;
    for (size_t i = pos + kPrefixLen; i < end; i++) {
        char c = text[i];
        // Upper-case hex digits are turned down here too, which leaves such a key to the full
        // parser.
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return false;
        // Each digit shifts the value by 4 bits: "1a" gives 1, then 1 << 4 | 10 = 26.
        value = value << 4 | sai_object_id_t(digit);
    }
    // Written only on success, so the caller's value is untouched when the function returns false.
    oid = value;
    return true;
}

// A cold start asks for the switch of every stored key: the object's ID, or
// an entry's "switch_id", is read in place from text[begin...]. False sends
// the key through the full parser, which also names what is wrong with it.
bool objectIdOfKey(const std::string& text, size_t begin, sai_object_id_t& oid) {
    // The first colon ends the type name. In SAI_OBJECT_TYPE_PORT:oid:0x1 the colon inside the ID
    // comes later and does not interfere.
    size_t colon = text.find(':', begin);
    if (colon == std::string::npos) return false;
    // Stored keys of one type come in long runs: the last type read is kept.
    thread_local std::string lastType;
    // One copy per thread, so no lock is needed. Keeping the pointer between calls is sound
    // because the metadata library's type information is static data.
    thread_local const sai_object_type_info_t* lastInfo = nullptr;
    const sai_object_type_info_t* info = lastInfo;
    // The lengths are compared first, which settles many mismatches cheaply; the text is then
    // compared in place, without building a substring.
    if (info == nullptr || lastType.size() != colon - begin || text.compare(begin, colon - begin, lastType) != 0) {
        std::string name = text.substr(begin, colon - begin);
        sai_object_type_t type = SAI_OBJECT_TYPE_NULL;
        try {
            sai_deserialize_object_type(name, type);
        } catch (const std::exception&) {
            return false;
        }
        info = sai_metadata_get_object_type_info(type);
        if (info == nullptr) return false;
        // Name and pointer are replaced together, and only after both lookups succeeded, so an
        // unknown type cannot leave a name paired with another type's information.
        lastType = std::move(name);
        lastInfo = info;
    }
    if (info->isobjectid) return parseOidAt(text, colon + 1, text.size(), oid);
    // Matched as literal text, without a space after the colon. A key written with other spacing
    // is not found here and takes the slower path.
    static const std::string kSwitchField = "\"switch_id\":\"";
    size_t at = text.find(kSwitchField, colon + 1);
    if (at == std::string::npos) return false;
    size_t start = at + kSwitchField.size();
    size_t end = text.find('"', start);
    // The npos test must come first, because parseOidAt() indexes text up to end.
    return end != std::string::npos && parseOidAt(text, start, end, oid);
}

}  // namespace

sai_object_id_t RedisClient::switchOfObjectKey(const std::string& objectKey) {
    sai_object_id_t oid = SAI_NULL_OBJECT_ID;
    // An entry's switch ID also passes through switchIdQuery(), so plain objects and entries share
    // one path.
    if (objectIdOfKey(objectKey, 0, oid)) return VidHelper::switchIdQuery(oid);
    sai_object_meta_key_t mk{};
    try {
        sai_deserialize_object_meta_key(objectKey, mk);
    } catch (const std::exception& e) {
        VOBS_LOG_THROW("malformed object key '%s': %s", objectKey.c_str(), e.what());
    }
    // Every entry structure starts with its switch ID, so the union's
    // object_id names the entry's switch as well.
    return VidHelper::switchIdQuery(mk.objectkey.key.object_id);
}

sai_object_id_t RedisClient::switchOfAsicKey(const std::string& key) {
    size_t colon = key.find(':');
    // Skips the table name: in ASIC_STATE:SAI_OBJECT_TYPE_PORT:oid:0x1 the first colon is at index
    // 10, so begin is 11. A key without a colon is handed on from index 0.
    size_t begin = colon == std::string::npos ? 0 : colon + 1;
    sai_object_id_t oid = SAI_NULL_OBJECT_ID;
    if (objectIdOfKey(key, begin, oid)) return VidHelper::switchIdQuery(oid);
    // The substring is built only when the quick read fails, which spares a copy for each
    // well-formed key of a large table.
    return switchOfObjectKey(key.substr(begin));
}

RedisClient::View RedisClient::getAsicView(const std::string& tableName) {
    VOBS_LOG_TIMER("get asic view from %s", tableName.c_str());
    vobs::Table table(m_connector.get(), tableName);
    vobs::TableDump dump;
    table.dump(dump);
    View view;
    // The dump's keys carry no table prefix, which is why switchOfObjectKey() is called and not
    // switchOfAsicKey(). One malformed key throws and ends the whole read.
    for (auto& kv : dump) view[switchOfObjectKey(kv.first)][kv.first] = std::move(kv.second);
    VOBS_LOG_NOTICE("%s switch count: %zu:", tableName.c_str(), view.size());
    for (const auto& sw : view)
        VOBS_LOG_NOTICE("%s: objects count: %zu", sai_serialize_object_id(sw.first).c_str(), sw.second.size());
    return view;
}

RedisClient::View RedisClient::getAsicView() {
    VOBS_LOG_ENTER();
    return getAsicView(ASIC_STATE_TABLE);
}

RedisClient::View RedisClient::getTempAsicView() {
    VOBS_LOG_ENTER();
    return getAsicView(TEMP_ASIC_STATE_TABLE);
}

// ---- stored state only ----

void RedisClient::removeAsicObject(sai_object_id_t objectVid) {
    VOBS_LOG_ENTER();
    std::string key = vidObjectKey(objectVid);
    VOBS_LOG_INFO("removing ASIC DB key: %s", key.c_str());
    m_connector->del(key);
}

// Makes the object's key exist before any attribute is known. On an existing row it only sets the
// NULL field and leaves the attributes alone.
void RedisClient::setDummyAsicStateObject(sai_object_id_t objectVid) {
    VOBS_LOG_ENTER();
    m_connector->hset(vidObjectKey(objectVid), "NULL", "NULL");
}

void RedisClient::setDummyAsicStateObjects(size_t count, const sai_object_id_t* objectVids) {
    VOBS_LOG_ENTER();
    // Keys first, so an undecodable VID throws before anything is sent.
    std::vector<std::string> keys;
    keys.reserve(count);
    for (size_t i = 0; i < count; i++) keys.push_back(vidObjectKey(objectVids[i]));
    if (count == 0) return;
    // The pipeline runs on a connection of its own; its capacity is the
    // whole batch, so everything leaves in one round trip.
    vobs::RedisPipeline pipeline(m_connector.get(), count);
    for (const auto& key : keys) {
        vobs::RedisCommand cmd;
        cmd.format("HSET %s %s %s", key.c_str(), "NULL", "NULL");
        // HSET answers with the number of fields it added, 1 for a new row and 0 if the field was
        // there already; both are integer replies.
        pipeline.push(cmd, REDIS_REPLY_INTEGER);
    }
    pipeline.flush();
}

std::vector<std::string> RedisClient::getAsicStateKeys() const {
    VOBS_LOG_ENTER();
    return m_connector->keys(ASIC_STATE_PREFIX + "*");
}

std::vector<std::string> RedisClient::getAsicStateSwitchesKeys() const {
    VOBS_LOG_ENTER();
    // The colon after SWITCH keeps out other object types whose names merely begin with
    // SAI_OBJECT_TYPE_SWITCH.
    return m_connector->keys(ASIC_STATE_PREFIX + "SAI_OBJECT_TYPE_SWITCH:*");
}

// HGETALL on an absent key answers with no fields, so a missing object and an empty map look the
// same to the caller.
std::unordered_map<std::string, std::string> RedisClient::getAttributesFromAsicKey(const std::string& key) const {
    VOBS_LOG_ENTER();
    auto all = m_connector->hgetall(key);
    return std::unordered_map<std::string, std::string>(all.begin(), all.end());
}

// Calls onKey once per key, in the order of keys, with the key's index. The callback must not run
// commands on this connection: replies to later keys are still waiting there, and it would read
// one of them as its own. The pair vector is reused for the next key, so the callback may move
// from it but must not keep a reference.
void RedisClient::forEachAttributesOfAsicKeys(
    const std::vector<std::string>& keys,
    const std::function<void(size_t, std::vector<std::pair<std::string, std::string>>&)>& onKey) const {
    VOBS_LOG_ENTER();
    constexpr size_t kBatch = 1024;
    redisContext* ctx = m_connector->getContext();
    size_t sent = 0;
    // A batch's commands are written in the wire format into one buffer and
    // handed over at once, not formatted one by one.
    std::string batch;
    auto sendBatch = [&] {
        size_t first = sent;
        size_t end = std::min(keys.size(), sent + kBatch);
        if (first == end) return;
        batch.clear();
        for (; sent < end; sent++) {
            // Two arguments follow, the first 7 bytes long; the key comes next with its own
            // length. Since lengths are explicit, a key may contain spaces or quotes without
            // escaping.
            batch += "*2\r\n$7\r\nHGETALL\r\n$";
            batch += std::to_string(keys[sent].size());
            batch += "\r\n";
            batch += keys[sent];
            batch += "\r\n";
        }
        // hiredis copies the bytes into its output buffer, so batch can be reused at once. They go
        // out when redisGetReply() finds no reply already buffered.
        if (redisAppendFormattedCommand(ctx, batch.data(), batch.size()) != REDIS_OK)
            throw std::runtime_error("HGETALL of " + keys[first] + " not sent: " + ctx->errstr);
    };
    // One batch in flight beyond the one being read. After an error reply
    // nothing more is sent, but what was sent is read, so the connection
    // stays in step.
    std::vector<std::pair<std::string, std::string>> fvs;
    std::string error;
    sendBatch();
    for (size_t first = 0; first < sent; first += kBatch) {
        size_t last = std::min(sent, first + kBatch);
        // With 2500 keys the batches start at 0, 1024 and 2048. The second is queued before the
        // first is read, so the server has work while replies are handled, and at most 2048
        // replies are outstanding.
        if (error.empty() && sent < keys.size()) sendBatch();
        for (size_t i = first; i < last; i++) {
            void* raw = nullptr;
            // A failed read means the connection itself is broken, so there is no point in
            // draining the remaining replies.
            if (redisGetReply(ctx, &raw) != REDIS_OK)
                throw std::runtime_error("HGETALL of " + keys[i] + " failed: " + ctx->errstr);
            vobs::RedisReply reply(static_cast<redisReply*>(raw));
            redisReply* r = reply.getContext();
            if (r->type != REDIS_REPLY_ARRAY) {
                if (error.empty()) error = "HGETALL of " + keys[i] + " answered " + vobs::RedisReply::to_string(r);
                continue;
            }
            if (!error.empty()) continue;
            // The reply alternates field and value: 6 elements make 3 pairs, with elements 4 and 5
            // going into fvs[2]. Resizing the same vector and assigning by length reuses memory
            // and keeps null bytes inside values.
            fvs.resize(r->elements / 2);
            for (size_t j = 0; j + 1 < r->elements; j += 2) {
                fvs[j / 2].first.assign(r->element[j]->str, r->element[j]->len);
                fvs[j / 2].second.assign(r->element[j + 1]->str, r->element[j + 1]->len);
            }
            onKey(i, fvs);
        }
    }
    // Raised only once all sent commands have been answered. By then onKey has already run for the
    // keys before the first error.
    if (!error.empty()) throw std::runtime_error(error);
}

// Scans the keys of all switches and decodes each, so the cost grows with the whole table, and a
// malformed key of another switch makes it throw as well.
size_t RedisClient::getAsicObjectsSize(sai_object_id_t switchVid) const {
    VOBS_LOG_ENTER();
    size_t count = 0;
    for (const auto& key : m_connector->keys(ASIC_STATE_PREFIX + "*"))
        if (switchOfAsicKey(key) == switchVid) count++;
    return count;
}

// ---- VID/RID maps ----

void RedisClient::insertVidAndRid(sai_object_id_t vid, sai_object_id_t rid) {
    VOBS_LOG_ENTER();
    std::string v = sai_serialize_object_id(vid), r = sai_serialize_object_id(rid);
    m_connector->hset(VIDTORID, v, r);
    m_connector->hset(RIDTOVID, r, v);
}

void RedisClient::insertVidsAndRids(size_t count, const sai_object_id_t* vids, const sai_object_id_t* rids) {
    VOBS_LOG_ENTER();
    if (count == 0) return;
    // Two multi-field HSETs in one transaction: the number of commands does
    // not grow with the count, and the maps never hold half the batch.
    std::vector<std::string> toRid{"HSET", VIDTORID}, toVid{"HSET", RIDTOVID};
    toRid.reserve(2 + 2 * count);
    toVid.reserve(2 + 2 * count);
    for (size_t i = 0; i < count; i++) {
        std::string v = sai_serialize_object_id(vids[i]), r = sai_serialize_object_id(rids[i]);
        toRid.push_back(v);
        toRid.push_back(r);
        // The moves must follow the copies into toRid, or toRid would receive emptied strings.
        toVid.push_back(std::move(r));
        toVid.push_back(std::move(v));
    }
    vobs::RedisCommand multi, hsetToRid, hsetToVid, exec;
    multi.format("MULTI");
    hsetToRid.format(toRid);
    hsetToVid.format(toVid);
    exec.format("EXEC");
    // The pipeline runs on a connection of its own; its capacity is the
    // whole batch, so everything leaves in one round trip.
    vobs::RedisPipeline pipeline(m_connector.get(), 4);
    // The expected reply types follow the protocol: MULTI answers OK and each queued HSET answers
    // QUEUED, both status replies, while EXEC answers with an array.
    pipeline.push(multi, REDIS_REPLY_STATUS);
    pipeline.push(hsetToRid, REDIS_REPLY_STATUS);
    pipeline.push(hsetToVid, REDIS_REPLY_STATUS);
    pipeline.push(exec, REDIS_REPLY_ARRAY);
    pipeline.flush();
}

// The two IDs must form a stored pair, otherwise each map loses a different entry and they no
// longer mirror each other. Absent fields are ignored by HDEL.
void RedisClient::removeVidAndRid(sai_object_id_t vid, sai_object_id_t rid) {
    VOBS_LOG_ENTER();
    m_connector->hdel(VIDTORID, sai_serialize_object_id(vid));
    m_connector->hdel(RIDTOVID, sai_serialize_object_id(rid));
}

sai_object_id_t RedisClient::getRidForVid(sai_object_id_t vid) const {
    VOBS_LOG_ENTER();
    auto value = m_connector->hget(VIDTORID, sai_serialize_object_id(vid));
    // An empty pointer means that the field is absent, which is no error: callers tell an unknown
    // VID by the null ID. Text that is present but malformed throws.
    return value ? parseOid(*value, VIDTORID) : SAI_NULL_OBJECT_ID;
}

sai_object_id_t RedisClient::getVidForRid(sai_object_id_t rid) const {
    VOBS_LOG_ENTER();
    auto value = m_connector->hget(RIDTOVID, sai_serialize_object_id(rid));
    return value ? parseOid(*value, RIDTOVID) : SAI_NULL_OBJECT_ID;
}

// values must have room for count results, which are written in the order of ids. If it throws
// part way, the entries before the bad one have already been written.
void RedisClient::getObjectIds(const std::string& key, size_t count, const sai_object_id_t* ids,
                               sai_object_id_t* values) const {
    if (count == 0) return;  // HMGET needs at least one field
    std::vector<std::string> args;
    args.reserve(count + 2);
    args.push_back("HMGET");
    args.push_back(key);
    for (size_t i = 0; i < count; i++) args.push_back(sai_serialize_object_id(ids[i]));
    vobs::RedisCommand cmd;
    cmd.format(args);
    vobs::RedisReply reply(m_connector.get(), cmd);
    const redisReply* r = reply.getContext();
    if (r->type != REDIS_REPLY_ARRAY) VOBS_LOG_THROW("expected array reply, got %d", r->type);
    // HMGET answers one element per requested field, in request order and with nil for an absent
    // one. The count is checked because the loop below pairs replies with ids by index.
    if (r->elements != count) VOBS_LOG_THROW("expected %zu elements, got %zu", count, r->elements);
    for (size_t i = 0; i < count; i++) {
        const redisReply* e = r->element[i];
        if (e->type == REDIS_REPLY_STRING)
            values[i] = parseOid(std::string(e->str, e->len), key);
        else if (e->type == REDIS_REPLY_NIL)
            values[i] = SAI_NULL_OBJECT_ID;
        else
            VOBS_LOG_THROW("expected string or nil reply, got %d", e->type);
    }
}

void RedisClient::getVidsForRids(size_t count, const sai_object_id_t* rids, sai_object_id_t* vids) const {
    VOBS_LOG_ENTER();
    getObjectIds(RIDTOVID, count, rids, vids);
}

void RedisClient::getRidsForVids(size_t count, const sai_object_id_t* vids, sai_object_id_t* rids) const {
    VOBS_LOG_ENTER();
    getObjectIds(VIDTORID, count, vids, rids);
}

// Replaces both maps and does not merge: a pair missing from map is gone afterwards. The DELs and
// HSETs run in one transaction, so other clients do not see the maps empty in between.
void RedisClient::setVidAndRidMap(const std::unordered_map<sai_object_id_t, sai_object_id_t>& map) {
    VOBS_LOG_ENTER();
    std::vector<std::vector<std::string>> commands;
    appendMapRewrite(commands, map);
    runTransaction(m_connector.get(), commands);
}

// Swaps in a new stored state: the rows of both tables are deleted, then the given objects and ID
// maps are written. Keys in objects carry no prefix. The old keys are listed before the
// transaction starts, so a row that another client adds after that listing is not deleted.
void RedisClient::replaceAsicState(const std::map<std::string, AttrVector>& objects,
                                   const std::unordered_map<sai_object_id_t, sai_object_id_t>& vidToRid) {
    VOBS_LOG_ENTER();
    std::vector<std::string> old = m_connector->keys(ASIC_STATE_PREFIX + "*");
    std::vector<std::string> oldTemp = m_connector->keys(TEMP_ASIC_STATE_PREFIX + "*");
    old.insert(old.end(), oldTemp.begin(), oldTemp.end());
    std::vector<std::vector<std::string>> commands;
    if (!old.empty()) {
        std::vector<std::string> del{"DEL"};
        del.insert(del.end(), old.begin(), old.end());
        // DEL has to be queued ahead of the HSETs, because a key found in both the old and the new
        // state would otherwise be deleted right after it was written.
        commands.push_back(std::move(del));
    }
    for (const auto& kv : objects)
        commands.push_back(hsetArgs(ASIC_STATE_PREFIX + kv.first, kv.second.empty() ? NULL_ATTRS : kv.second));
    appendMapRewrite(commands, vidToRid);
    runTransaction(m_connector.get(), commands);
}

// One malformed field or value fails the whole read, so callers do not work with a partial map.
std::unordered_map<sai_object_id_t, sai_object_id_t> RedisClient::getObjectMap(const std::string& key) const {
    std::unordered_map<sai_object_id_t, sai_object_id_t> map;
    for (const auto& kv : m_connector->hgetall(key)) map[parseOid(kv.first, key)] = parseOid(kv.second, key);
    return map;
}

std::unordered_map<sai_object_id_t, sai_object_id_t> RedisClient::getVidToRidMap() const {
    VOBS_LOG_ENTER();
    return getObjectMap(VIDTORID);
}

// The hash holds the pairs of all switches together, so it is read whole and filtered by the
// switch encoded in each VID.
std::unordered_map<sai_object_id_t, sai_object_id_t> RedisClient::getVidToRidMap(sai_object_id_t switchVid) const {
    VOBS_LOG_ENTER();
    std::unordered_map<sai_object_id_t, sai_object_id_t> out;
    for (const auto& kv : getObjectMap(VIDTORID))
        if (VidHelper::switchIdQuery(kv.first) == switchVid) out.insert(kv);
    return out;
}

std::unordered_map<sai_object_id_t, sai_object_id_t> RedisClient::getRidToVidMap() const {
    VOBS_LOG_ENTER();
    return getObjectMap(RIDTOVID);
}

std::unordered_map<sai_object_id_t, sai_object_id_t> RedisClient::getRidToVidMap(sai_object_id_t switchVid) const {
    VOBS_LOG_ENTER();
    std::unordered_map<sai_object_id_t, sai_object_id_t> out;
    // The keys here are RIDs, so the switch is taken from the value, which is the VID.
    for (const auto& kv : getObjectMap(RIDTOVID))
        if (VidHelper::switchIdQuery(kv.second) == switchVid) out.insert(kv);
    return out;
}

// ---- per-switch hashes ----

std::string RedisClient::perSwitchKey(const char* name, sai_object_id_t switchVid) const {
    // Both helpers throw for a VID that is no switch's, before any command.
    uint32_t index = VidHelper::getSwitchIndex(switchVid);
    uint32_t context = VidHelper::getGlobalContext(switchVid);
    // Index 0 in context 0 uses the bare name, such as LANES. Another switch has its VID appended,
    // as in LANES:oid:0x21000000000001, which keeps the hashes of several switches apart.
    if (index == 0 && context == 0) return name;
    return std::string(name) + ":" + sai_serialize_object_id(switchVid);
}

std::string RedisClient::getRedisLanesKey(sai_object_id_t switchVid) const {
    VOBS_LOG_ENTER();
    return perSwitchKey(LANES, switchVid);
}

std::string RedisClient::getRedisColdVidsKey(sai_object_id_t switchVid) const {
    VOBS_LOG_ENTER();
    return perSwitchKey(COLDVIDS, switchVid);
}

std::string RedisClient::getRedisHiddenKey(sai_object_id_t switchVid) const {
    VOBS_LOG_ENTER();
    return perSwitchKey(HIDDEN, switchVid);
}

void RedisClient::clearLaneMap(sai_object_id_t switchVid) const {
    VOBS_LOG_ENTER();
    m_connector->del(getRedisLanesKey(switchVid));
}

// Returns those of the switch's three hashes that exist, as full key names ready for
// removeSwitchHashKeys().
std::set<std::string> RedisClient::getSwitchHashKeys(sai_object_id_t switchVid) const {
    VOBS_LOG_ENTER();
    std::set<std::string> keys;
    for (const auto& key : {getRedisLanesKey(switchVid), getRedisColdVidsKey(switchVid), getRedisHiddenKey(switchVid)})
        if (m_connector->exists(key)) keys.insert(key);
    return keys;
}

void RedisClient::removeSwitchHashKeys(const std::set<std::string>& keys) {
    VOBS_LOG_ENTER();
    for (const auto& key : keys) {
        VOBS_LOG_INFO("removing ASIC DB key: %s", key.c_str());
        m_connector->del(key);
    }
}

void RedisClient::saveLaneMap(sai_object_id_t switchVid,
                              const std::unordered_map<uint32_t, sai_object_id_t>& map) const {
    VOBS_LOG_ENTER();
    std::string key = getRedisLanesKey(switchVid);
    // The old hash is deleted first, since HSET alone would keep lanes that map no longer
    // contains. An empty map therefore just removes the hash.
    clearLaneMap(switchVid);
    for (const auto& kv : map)
        m_connector->hset(key, sai_serialize_number(static_cast<uint64_t>(kv.first)),
                          sai_serialize_object_id(kv.second));
}

// Adds to the stored lane map and leaves other lanes as they are; a lane that belonged to another
// port now points to portRid. Use saveLaneMap() to replace the map.
void RedisClient::setPortLanes(sai_object_id_t switchVid, sai_object_id_t portRid, const std::vector<uint32_t>& lanes) {
    VOBS_LOG_ENTER();
    std::string key = getRedisLanesKey(switchVid);
    std::string rid = sai_serialize_object_id(portRid);
    for (uint32_t lane : lanes) m_connector->hset(key, sai_serialize_number(static_cast<uint64_t>(lane)), rid);
}

std::unordered_map<uint32_t, sai_object_id_t> RedisClient::getLaneMap(sai_object_id_t switchVid) const {
    VOBS_LOG_ENTER();
    std::string key = getRedisLanesKey(switchVid);
    auto hash = m_connector->hgetall(key);
    std::unordered_map<uint32_t, sai_object_id_t> map;
    for (const auto& kv : hash) {
        uint32_t lane = 0;
        try {
            sai_deserialize_number(kv.first, lane);
        } catch (const std::exception& e) {
            VOBS_LOG_THROW("malformed lane '%s' in %s: %s", kv.first.c_str(), key.c_str(), e.what());
        }
        map[lane] = parseOid(kv.second, key);
    }
    VOBS_LOG_DEBUG("previous lanes: %lu", (unsigned long)hash.size());
    return map;
}

// Several lanes can point to one port, so the whole map is searched. A port on 4 lanes loses 4
// fields and the result is 4; an unknown port gives 0.
uint32_t RedisClient::removePortFromLanesMap(sai_object_id_t switchVid, sai_object_id_t portRid) const {
    VOBS_LOG_ENTER();
    std::string key = getRedisLanesKey(switchVid);
    uint32_t removed = 0;
    // getLaneMap() returns a copy, so deleting fields from the hash does not disturb this loop.
    for (const auto& kv : getLaneMap(switchVid)) {
        if (kv.second != portRid) continue;
        m_connector->hdel(key, sai_serialize_number(static_cast<uint64_t>(kv.first)));
        removed++;
    }
    return removed;
}

void RedisClient::saveColdBootDiscoveredVids(sai_object_id_t switchVid, const std::set<sai_object_id_t>& coldVids) {
    VOBS_LOG_ENTER();
    std::string key = getRedisColdVidsKey(switchVid);
    // All pairs are converted before the first write, so a VID whose type cannot be decoded throws
    // while the hash is still unchanged. VIDs stored earlier and not in coldVids remain.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (sai_object_id_t vid : coldVids)
        pairs.emplace_back(sai_serialize_object_id(vid), sai_serialize_object_type(VidHelper::objectTypeQuery(vid)));
    for (const auto& fv : pairs) m_connector->hset(key, fv.first, fv.second);
}

std::set<sai_object_id_t> RedisClient::getColdVids(sai_object_id_t switchVid) {
    VOBS_LOG_ENTER();
    std::string key = getRedisColdVidsKey(switchVid);
    std::set<sai_object_id_t> vids;
    auto coldVids = m_connector->hgetall(key);
    // HMGET needs at least one field, so an empty hash must return here.
    if (coldVids.empty()) return vids;
    // Whether each VID still has a RID, asked in one round trip.
    std::vector<std::string> args{"HMGET", VIDTORID};
    args.reserve(2 + coldVids.size());
    for (const auto& kv : coldVids) args.push_back(kv.first);
    vobs::RedisCommand hmget;
    hmget.format(args);
    vobs::RedisReply reply(m_connector.get(), hmget, REDIS_REPLY_ARRAY);
    const redisReply* rids = reply.getContext();
    if (rids->elements != coldVids.size())
        VOBS_LOG_THROW("HMGET of %zu VIDs answered %zu values", coldVids.size(), rids->elements);
    // The replies follow the order in which the fields were added. The loop below walks the same
    // unchanged container, so the i-th reply belongs to the i-th VID.
    size_t i = 0;
    for (const auto& kv : coldVids) {
        sai_object_id_t vid = parseOid(kv.first, key);
        // The index advances inside the condition, once per VID. A missing RID is only logged; the
        // VID is still part of the result.
        if (rids->element[i++]->type == REDIS_REPLY_NIL)
            VOBS_LOG_INFO("no RID for VID %s, probably object was removed previously", kv.first.c_str());
        vids.insert(vid);
    }
    return vids;
}

void RedisClient::removeColdVid(sai_object_id_t vid) {
    VOBS_LOG_ENTER();
    // The switch that selects the hash is decoded from the VID itself, so the caller does not have
    // to pass it.
    m_connector->hdel(getRedisColdVidsKey(VidHelper::switchIdQuery(vid)), sai_serialize_object_id(vid));
}

// The result is an empty pointer if the attribute was not saved, so test it before use.
std::shared_ptr<std::string> RedisClient::getSwitchHiddenAttribute(sai_object_id_t switchVid,
                                                                   const std::string& attrIdName) {
    VOBS_LOG_ENTER();
    return m_connector->hget(getRedisHiddenKey(switchVid), attrIdName);
}

void RedisClient::saveSwitchHiddenAttribute(sai_object_id_t switchVid, const std::string& attrIdName,
                                            sai_object_id_t objectRid) {
    VOBS_LOG_ENTER();
    m_connector->hset(getRedisHiddenKey(switchVid), attrIdName, sai_serialize_object_id(objectRid));
}

bool RedisClient::hasNoHiddenKeysDefined() const {
    VOBS_LOG_ENTER();
    // The trailing star covers both the bare name and the names with a switch VID appended, so one
    // match on any switch gives false.
    return m_connector->keys(std::string(HIDDEN) + "*").empty();
}

// ---- FDB ----

void RedisClient::processFlushEvent(sai_object_id_t portVid, sai_object_id_t bvId, uint32_t flushType) {
    VOBS_LOG_ENTER();
    std::string portStr = portVid == SAI_NULL_OBJECT_ID ? "" : sai_serialize_object_id(portVid);
    VOBS_LOG_NOTICE("received a flush port fdb event, portVid = %s, bvId = %s",
                    sai_serialize_object_id(portVid).c_str(), sai_serialize_object_id(bvId).c_str());
    std::string pattern = ASIC_STATE_PREFIX + "SAI_OBJECT_TYPE_FDB_ENTRY:*";
    // Narrows the match to keys that contain this ID; the final star lets the rest of the key
    // follow it.
    if (bvId != SAI_NULL_OBJECT_ID) pattern += sai_serialize_object_id(bvId) + "*";
    VOBS_LOG_NOTICE("pattern %s, portStr %s", pattern.c_str(), portStr.c_str());
    std::vector<int> types;
    switch (flushType) {
        case SAI_FDB_FLUSH_ENTRY_TYPE_DYNAMIC:
            types = {SAI_FDB_ENTRY_TYPE_DYNAMIC};
            break;
        case SAI_FDB_FLUSH_ENTRY_TYPE_STATIC:
            types = {SAI_FDB_ENTRY_TYPE_STATIC};
            break;
        case SAI_FDB_FLUSH_ENTRY_TYPE_ALL:
            // The script takes one entry type per call, so flushing all entries runs it twice,
            // first for dynamic and then for static ones. An unknown flush type throws before the
            // script runs at all.
            types = {SAI_FDB_ENTRY_TYPE_DYNAMIC, SAI_FDB_ENTRY_TYPE_STATIC};
            break;
        default:
            VOBS_LOG_THROW("unknown fdb flush entry type: %d", (int)flushType);
    }
    for (int type : types) {
        vobs::RedisCommand cmd;
        // The 3 tells EVALSHA how many of the following arguments are keys, so the script finds
        // the pattern, the port and the type in KEYS and nothing in ARGV.
        cmd.format("EVALSHA %s 3 %s %s %d", m_fdbFlushDigest.c_str(), pattern.c_str(), portStr.c_str(), type);
        vobs::RedisReply reply(m_connector.get(), cmd);
    }
}

}  // namespace vexord
