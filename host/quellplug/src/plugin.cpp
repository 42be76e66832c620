// Exported data and the shell's hooks.
#include <cstdio>
#include <cstring>

#include "quellplug.h"
#include "vespsupport.h"

// Defines the shared flags, file path and file times, and decides for the shell whether a command
// runs. plugin_init() must come first, since it fills the flags and servers that on_shell_execve()
// relies on. A command passes the nesting test, a reload check, the local-user test and then the
// servers; the first test that settles it returns 0 to run the command or another value to stop
// it.
int tacacs_ctrl = 0;
const char* tacacs_config_file = "/etc/tacplus_nss.conf";
struct stat config_file_attr;
const char* unknown_username = "UNKNOWN";

extern "C" void plugin_init(void) {
    // Zeroed times differ from any nonzero time of a file that appears later, so the next check
    // loads it.
    if (stat(tacacs_config_file, &config_file_attr) != 0) memset(&config_file_attr, 0, sizeof(config_file_attr));
    load_tacacs_config();
    output_debug("tacacs plugin initialized.\n");
}

extern "C" void plugin_uninit(void) {
    // Logged first, because the next call replaces the flags that output_debug() tests.
    output_debug("tacacs plugin un-initialize.\n");
    // The shell may unload the plug-in and its libraries: free the server list.
    tacacs_ctrl = parse_config_file(nullptr);
}

extern "C" int on_shell_execve(char* user, int shell_level, char* cmd, char** argv) {
    if (!cmd) cmd = const_cast<char*>("");
    const char* name = get_user_name(user);
    output_debug("Authorization parameters:\n");
    output_debug("    Shell level: %d\n", shell_level);
    output_debug("    Current user: %s\n", name);
    output_debug("    Command full path: %s\n", cmd);
    output_debug("    Parameters:\n");
    int argc = 0;
    for (; argv && argv[argc]; ++argc) output_debug("        %s\n", argv[argc]);

    if (shell_level > 2) {
        output_debug("Recursive command %s ignored.\n", cmd);
        return 0;
    }
    check_and_load_changed_tacacs_config();

    // A name missing from the password database is no local account: the
    // servers decide about it like about any remote user.
    if (is_local_user(name) == 0) {
        output_debug("ignore TACACS+ authorization for current user, check with local permission.\n");
        return 0;
    }

    if (tacacs_ctrl & TACACS_AUTHORIZATION_FLAG) {
        output_debug("start TACACS+ authorization for command %s with given arguments\n", cmd);
        // argc counts argv[0] too: echo with one argument gives 2.
        int rc = authorization_with_host_and_tty(name, cmd, argv, argc);
        if (rc == TACACS_NO_SERVER_REACHABLE) {
            printf("%s not authorized by TACACS+ with given arguments, not executing\n", cmd);
            fflush(stdout);
        } else if (rc != 0) {
            printf("%s authorize failed by TACACS+ with given arguments, not executing\n", cmd);
            fflush(stdout);
            // A refusal ends here even with the local flag set: flags 0xC0 and rc 1 return 1.
            return rc;
        }
        // Reached with rc 0 or -2. With flags 0x80 a result of -2 goes back to the shell; with
        // 0xC0 it falls through to the 0 below.
        if (!(tacacs_ctrl & LOCAL_AUTHORIZATION_FLAG)) {
            output_debug("local authorization disabled, TACACS+ authorization result: %d\n", rc);
            return rc;
        }
    }
    output_debug("start local authorization for command %s with given arguments\n", cmd);
    return 0;
}
