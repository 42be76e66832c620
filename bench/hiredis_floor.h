// Commands of a bare hiredis floor: argument vectors sent as they are, and
// the synchroniser's Lua scripts loaded from their own files.
#pragma once

#include <hiredis/hiredis.h>
#include <vobs/util.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

// One command from its arguments; the reply is the caller's to free.
inline redisReply* command(redisContext* c, const std::vector<std::string>& args) {
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    for (const auto& a : args) {
        argv.push_back(a.data());
        lens.push_back(a.size());
    }
    return static_cast<redisReply*>(redisCommandArgv(c, int(args.size()), argv.data(), lens.data()));
}

// @r, or the end of the bench on a missing reply or an error.
inline redisReply* checked(redisReply* r) {
    if (r == nullptr || r->type == REDIS_REPLY_ERROR) {
        std::fprintf(stderr, "redis error: %s\n", r ? r->str : "no reply");
        std::exit(1);
    }
    return r;
}

// The SHA1 of the script file @file (as the library finds it), loaded.
inline std::string scriptLoad(redisContext* c, const char* file) {
    redisReply* r = checked(command(c, {"SCRIPT", "LOAD", vobs::loadLuaScript(file)}));
    std::string sha(r->str, r->len);
    freeReplyObject(r);
    return sha;
}

}  // namespace bench
