// Loading the configuration, and reloading it when the file changes.
#include <sys/stat.h>

#include <cstring>
#include <ctime>

#include "libtac.h"
#include "quellplug.h"
#include "vespsupport.h"

// Parses the configuration file into tacacs_ctrl and the tac_srv list, and parses it again once
// its modification time has moved. config_file_attr holds the time of the last load; plugin_init()
// sets it first. on_shell_execve() calls the check before it reads the flags, so an edit applies
// to the next command.
extern "C" void load_tacacs_config(void) {
    // The flags must be set first: output_debug() tests them, so a file that turns debugging on
    // also logs its own load.
    tacacs_ctrl = parse_config_file(tacacs_config_file);
    output_debug("tacacs config updated:\n");
    for (int i = 0; i < tac_srv_no; ++i)
        output_debug("Server %d, address:%s, key length:%d\n", i,
                     tac_ntop(tac_srv[i].addr ? tac_srv[i].addr->ai_addr : nullptr),
                     static_cast<int>(strlen(tac_srv[i].key)));
    output_debug("TACACS+ control flag: 0x%x\n", tacacs_ctrl);
    if (tacacs_ctrl & TACACS_AUTHORIZATION_FLAG) output_debug("TACACS+ per-command authorization enabled.\n");
    if (tacacs_ctrl & LOCAL_AUTHORIZATION_FLAG) output_debug("Local per-command authorization enabled.\n");
    if (tacacs_ctrl & TACACS_DEBUG_FLAG) output_debug("TACACS+ debug enabled.\n");
}

extern "C" void check_and_load_changed_tacacs_config(void) {
    struct stat st;
    // A file that cannot be examined keeps the flags and servers already loaded.
    if (stat(tacacs_config_file, &st) != 0) return;
    char stamp[64] = "";
    struct tm tmv;
    if (localtime_r(&st.st_mtim.tv_sec, &tmv)) strftime(stamp, sizeof(stamp), "%d.%m.%Y %H:%M:%S", &tmv);
    // Nanoseconds count too: two writes within one second must both reload.
    if (st.st_mtim.tv_sec == config_file_attr.st_mtim.tv_sec &&
        st.st_mtim.tv_nsec == config_file_attr.st_mtim.tv_nsec) {
        output_debug("tacacs config file not change: last modified time: %s.\n", stamp);
        return;
    }
    output_debug("tacacs config file changed: last modified time: %s.\n", stamp);
    // st was read before the parse, so a later write that moves the time again is caught by the
    // next check.
    config_file_attr = st;
    load_tacacs_config();
}
