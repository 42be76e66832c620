// Shell stand-in: loads the plug-in as the shell does and runs a script of
// commands through its hook.
//
//   quell-shell [--pty | --pty-name NAME] PLUGIN SCRIPT RESULTS
//
// SCRIPT: one command a line, tab-separated fields LEVEL, USER, PATH, ARGV0,
// ARGV1...; "\t", "\n", "\\" and "\xHH" escapes in any field. RESULTS gets
// "pid N" and then, per command, "RC RAN EXIT" (RAN 1 when it was started,
// EXIT its wait status or -1). --pty puts a pseudo-terminal on stdin;
// --pty-name binds it to /dev/NAME and then hides /dev/pts (only inside the
// test sandbox, whose /dev and mounts are private), so /dev/NAME is its only
// tty name.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using InitFn = void (*)();
using ExecveFn = int (*)(char*, int, char*, char**);

std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        if (c == 't')
            out += '\t';
        else if (c == 'n')
            out += '\n';
        else if (c == 'x' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else
            out += c;
    }
    return out;
}

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(unescape(line.substr(start, tab - start)));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

bool attachPty(const std::string& alias) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    const char* name = ptsname(master);
    if (!name) return false;
    std::string path = name;
    if (!alias.empty()) {
        // A pts opens only through its devpts inode: bind it to the new name.
        path = "/dev/" + alias;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        close(fd);
        if (mount(name, path.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    }
    int slave = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0 || dup2(slave, 0) < 0) return false;
    close(slave);
    // Without /dev/pts the terminal has no other name to be found under.
    if (!alias.empty() && umount2("/dev/pts", MNT_DETACH) != 0) return false;
    return true;  // master stays open for the life of the process
}

int runCommand(const std::string& path, std::vector<char*>& argv) {
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    int status = -1;
    if (pid < 0 || waitpid(pid, &status, 0) < 0) return -1;
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    int a = 1;
    bool pty = false;
    std::string alias;
    if (a < argc && std::strcmp(argv[a], "--pty") == 0) {
        pty = true;
        ++a;
    } else if (a + 1 < argc && std::strcmp(argv[a], "--pty-name") == 0) {
        pty = true;
        alias = argv[a + 1];
        a += 2;
    }
    if (argc - a != 3) {
        fprintf(stderr, "usage: %s [--pty | --pty-name NAME] PLUGIN SCRIPT RESULTS\n", argv[0]);
        return 2;
    }
    if (pty && !attachPty(alias)) {
        perror("pty");
        return 2;
    }
    void* plugin = dlopen(argv[a], RTLD_NOW | RTLD_LOCAL);
    if (!plugin) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 2;
    }
    auto init = reinterpret_cast<InitFn>(dlsym(plugin, "plugin_init"));
    auto uninit = reinterpret_cast<InitFn>(dlsym(plugin, "plugin_uninit"));
    auto hook = reinterpret_cast<ExecveFn>(dlsym(plugin, "on_shell_execve"));
    if (!init || !uninit || !hook) {
        fprintf(stderr, "plug-in lacks a hook\n");
        return 2;
    }
    std::ifstream script(argv[a + 1]);
    std::ofstream results(argv[a + 2]);
    if (!script || !results) {
        fprintf(stderr, "cannot open script or results\n");
        return 2;
    }
    results << "pid " << getpid() << std::endl;

    init();
    std::string line;
    while (std::getline(script, line)) {
        if (line.empty()) continue;
        std::vector<std::string> f = splitTabs(line);
        if (f.size() < 4) {
            fprintf(stderr, "bad script line\n");
            return 2;
        }
        int level = std::atoi(f[0].c_str());
        std::vector<char*> args;
        for (size_t i = 3; i < f.size(); ++i) args.push_back(f[i].data());
        args.push_back(nullptr);
        int rc = hook(f[1].data(), level, f[2].data(), args.data());
        int exitStatus = -1;
        if (rc == 0) exitStatus = runCommand(f[2], args);
        results << rc << ' ' << (rc == 0 ? 1 : 0) << ' ' << exitStatus << std::endl;
    }
    uninit();
    dlclose(plugin);
    return 0;
}
