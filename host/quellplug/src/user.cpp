// Who runs the command and from where.
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quellplug.h"

namespace {

// Finds the user name, tells local accounts from remote ones and takes the client address from the
// environment. on_shell_execve() passes the result of get_user_name() to is_local_user(), and a 0
// from there means that no server is asked. The address path is separate: get_remote_address()
// tries two variables through one token splitter.
constexpr size_t kPasswdBufferSize = 4096;
constexpr const char kRemoteUserGecos[] = "remote_user";

bool nameOfUid(uid_t uid, std::string& name) {
    std::vector<char> buf(kPasswdBufferSize);
    passwd pw{};
    passwd* found = nullptr;
    // A missing entry gives return value 0 with found null, so both are tested. name is then left
    // as it was.
    if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_name) return false;
    name = found->pw_name;
    return true;
}

}  // namespace

extern "C" const char* get_user_name(const char* user) {
    // Static, so the returned pointer outlives the call; the next call overwrites the text.
    static std::string name;
    if (user && user[0]) {
        name = user;
        return name.c_str();
    }
    output_debug("Login user name is empty, try get user name by euid.\n");
    if (nameOfUid(getuid(), name)) return name.c_str();
    output_debug("Login user name is empty, try get user name by euid.\n");
    if (nameOfUid(geteuid(), name)) return name.c_str();
    name = unknown_username;
    return name.c_str();
}

extern "C" int is_local_user(const char* user) {
    if (!user) user = "";
    // Comes before the lookup, so even an account of that name counts as remote.
    if (strcmp(user, unknown_username) == 0) return 1;
    std::vector<char> buf(kPasswdBufferSize);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwnam_r(user, &pw, buf.data(), buf.size(), &found) != 0 || !found) {
        output_error("get user information user failed, user: %s not found\n", user);
        return 2;
    }
    const char* gecos = found->pw_gecos ? found->pw_gecos : "";
    // Compares 11 characters, without the NUL: "remote_user,x" matches, "x remote_user" does not.
    if (strncmp(gecos, kRemoteUserGecos, sizeof(kRemoteUserGecos) - 1) == 0) {
        output_debug("user: %s, UID: %d, GECOS: %s is remote user.\n", user, static_cast<int>(found->pw_uid), gecos);
        return 1;
    }
    output_debug("user: %s, UID: %d, GECOS: %s is local user.\n", user, static_cast<int>(found->pw_uid), gecos);
    return 0;
}

extern "C" int get_environment_variable_first_part(char* dst, int size, const char* name, const char* delimiters) {
    if (size > 0) memset(dst, 0, static_cast<size_t>(size));
    const char* value = getenv(name);
    if (!value) {
        output_debug("Can't get environment variable %s, errno=%d", name, errno);
        return 1;
    }
    // The first token, as a split at the delimiters gives it: leading
    // delimiters skipped, a value of one token is that token.
    size_t tokenStart = strspn(value, delimiters);
    size_t tokenLen = strcspn(value + tokenStart, delimiters);
    if (tokenLen == 0) {
        output_debug("Can't split %s by delimiters %s", name, delimiters);
        return 2;
    }
    // With size 64 a token of 63 characters fits and one of 64 gives 3, which keeps room for the
    // NUL.
    if (size <= 0 || tokenLen >= static_cast<size_t>(size)) {
        output_debug("Dest buffer size %d not enough for %s", size, name);
        return 3;
    }
    // Copies no NUL; the zero fill at the start supplies it.
    memcpy(dst, value + tokenStart, tokenLen);
    output_debug("Remote address=%s", dst);
    return 0;
}

extern "C" int get_remote_address(char* dst, int size) {
    // Any nonzero result moves on, so a value that is set but blank or too long also yields to the
    // second variable.
    if (get_environment_variable_first_part(dst, size, "SSH_CONNECTION", " ") == 0) return 0;
    if (get_environment_variable_first_part(dst, size, "SSH_CLIENT_IPADDR_PORT", " ") == 0) return 0;
    if (size > 0) memset(dst, 0, static_cast<size_t>(size));
    return 1;
}
