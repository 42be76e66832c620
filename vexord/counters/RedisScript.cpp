/*
 * Sends one EVALSHA command to Redis and flattens the reply into a set of strings, so duplicates
 * merge and the reply order is lost. A nil reply, an unexpected reply type and an exception are
 * logged rather than passed on, which means that an empty set can stand for a failure as well as
 * for an empty array.
 */
#include "RedisScript.h"

#include <vobs/logger.h>

#include <hiredis/hiredis.h>

namespace vexord {

std::set<std::string> runRedisScript(vobs::RedisContext& ctx, const std::string& sha,
                                     const std::vector<std::string>& keys, const std::vector<std::string>& argv) {
    std::set<std::string> result;
    try {
        // EVALSHA needs the key count ahead of the keys, since it is what splits KEYS from ARGV in
        // the script.
        std::vector<std::string> args = {"EVALSHA", sha, std::to_string(keys.size())};
        args.insert(args.end(), keys.begin(), keys.end());
        args.insert(args.end(), argv.begin(), argv.end());
        // The script sees this as one more ARGV entry, two quote characters long: three arguments
        // in argv arrive as four.
        args.emplace_back("''");
        vobs::RedisCommand command;
        command.format(args);
        vobs::RedisReply reply(&ctx, command);
        VOBS_LOG_DEBUG("Running lua script %s", sha.c_str());
        redisReply* r = reply.getContext();
        switch (r->type) {
            case REDIS_REPLY_NIL:
                VOBS_LOG_ERROR("Got EMPTY response type from redis %d", r->type);
                break;
            case REDIS_REPLY_INTEGER:
                VOBS_LOG_DEBUG("Got INTEGER response type from redis %d", r->type);
                result.insert(std::to_string(r->integer));
                break;
            case REDIS_REPLY_ARRAY:
                for (size_t i = 0; i < r->elements; i++) {
                    const redisReply* e = r->element[i];
                    // Elements without text, such as integers, have a null str and become empty
                    // strings.
                    std::string text = e->str ? std::string(e->str, e->len) : std::string();
                    VOBS_LOG_DEBUG("Got element %zu %s", i, text.c_str());
                    result.insert(text);
                }
                break;
            default:
                VOBS_LOG_ERROR("Got invalid response type from redis %d", r->type);
                break;
        }
    } catch (const std::exception& e) {
        VOBS_LOG_ERROR("Caught exception while running Redis lua script: %s", e.what());
    } catch (...) {
        VOBS_LOG_ERROR("Caught exception while running Redis lua script");
    }
    return result;
}

}  // namespace vexord
