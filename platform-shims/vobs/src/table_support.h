// Helpers shared by the table classes of the library (not installed).
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vobs/dbconnector.h"

namespace vobs::detail {

// ["f1","v1","f2","v2",...]; throws RedisError for text that is not UTF-8.
std::string encodeFieldValues(const std::vector<FieldValueTuple>& values);
// The same with head as the first pair.
std::string encodeFieldValues(const FieldValueTuple& head, const std::vector<FieldValueTuple>& values);
// The reverse; throws for anything else.
std::vector<FieldValueTuple> decodeFieldValues(std::string_view text);
// Escapes glob characters so a prefix matches only itself.
std::string globEscape(const std::string& s);
// An integer-answering command on one key (LLEN, SCARD).
long long countOf(DBConnector* db, const char* cmd, const std::string& key);

// An array reply read by the names of its elements instead of positions.
// Throws RedisError naming `what` when the reply is not an array of exactly
// that many elements.
class ReplyFields {
public:
    ReplyFields(const redisReply* reply, std::initializer_list<const char*> names, const std::string& what);
    const redisReply* get(const char* name) const;
    // String, status or integer element as text; "" for anything else.
    std::string text(const char* name) const;
    long long integer(const char* name) const;
    // An element that is itself an array of alternating fields and values.
    std::vector<FieldValueTuple> pairs(const char* name) const;

    static std::string textOf(const redisReply* r);

private:
    const redisReply* m_reply;
    std::vector<const char*> m_names;
    std::string m_what;
};

// The pop scripts answer {entries, left}, each entry {key, op, fields}:
// calls each for every entry, in order, and returns left.
long long readPopReply(const RedisReply& reply, const std::string& script,
                       const std::function<void(const ReplyFields& entry)>& each);

// The library's Lua programs are files of its script directory, loaded into
// the server (SCRIPT LOAD) by the object that runs them, as the
// synchroniser loads its own. Returns the digest.
std::string loadTableScript(DBConnector* db, const char* fileName);
// EVALSHA of the digest with keys and args; a server that no longer knows
// the script (its cache was flushed) gets it loaded again, once.
std::unique_ptr<RedisReply> runTableScript(DBConnector* db, std::string& sha, const char* fileName,
                                           const std::vector<std::string>& keys, const std::vector<std::string>& args);

// Script file names, in the library's lua/ directory.
constexpr const char* kProducerTablePush = "producer_table_push.lua";
constexpr const char* kConsumerTablePops = "consumer_table_pops.lua";
constexpr const char* kProducerStateTableSet = "producer_state_table_set.lua";
constexpr const char* kProducerStateTableDel = "producer_state_table_del.lua";
constexpr const char* kConsumerStateTablePops = "consumer_state_table_pops.lua";

}  // namespace vobs::detail
