// Test client of libtorquil: loads the library with dlopen, as an outside
// program would, and runs the steps given on its command line, one output
// line each.
//   r45 A R | r22 A R          read; prints "rc=<rc> value=0x<v>"
//   w45 A R V | w22 A R V      write; prints "rc=<rc>"
//   n45 A R COUNT              read with a register count; "rc=<rc> value=..."
//   sleep MS                   sleeps (faketime scales it)
//   sock                       prints the inodes of this process's sockets
//   threads N K A R            N threads doing K reads each; "bad=<failed reads>"
//   verbose                    info lines of the library reach syslog too
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vobs/logger.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using Fn = int (*)(uintptr_t, uint32_t, uint32_t, uint32_t, uint32_t*);

static uint32_t num(const char* s) { return static_cast<uint32_t>(std::strtoul(s, nullptr, 0)); }

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::printf("dlopen: %s\n", dlerror());
        return 2;
    }
    auto rd45 = reinterpret_cast<Fn>(dlsym(lib, "mdio_read"));
    auto wr45 = reinterpret_cast<Fn>(dlsym(lib, "mdio_write"));
    auto rd22 = reinterpret_cast<Fn>(dlsym(lib, "mdio_read_cl22"));
    auto wr22 = reinterpret_cast<Fn>(dlsym(lib, "mdio_write_cl22"));
    if (!rd45 || !wr45 || !rd22 || !wr22) return 2;

    for (int i = 2; i < argc;) {
        std::string step = argv[i];
        auto arg = [&](int k) { return num(argv[i + k]); };
        if (step == "r45" || step == "r22") {
            uint32_t v = 0xdeadbeef;
            int rc = (step == "r45" ? rd45 : rd22)(0, arg(1), arg(2), 1, &v);
            std::printf("rc=%d value=0x%x\n", rc, v);
            i += 3;
        } else if (step == "w45" || step == "w22") {
            uint32_t v = arg(3);
            std::printf("rc=%d\n", (step == "w45" ? wr45 : wr22)(0, arg(1), arg(2), 1, &v));
            i += 4;
        } else if (step == "n45") {
            uint32_t v = 0xdeadbeef;
            int rc = rd45(0, arg(1), arg(2), arg(3), &v);
            std::printf("rc=%d value=0x%x\n", rc, v);
            i += 4;
        } else if (step == "verbose") {
            vobs::Logger::setMinPrio(vobs::Logger::VOBS_INFO);
            i += 1;
        } else if (step == "sleep") {
            usleep(static_cast<useconds_t>(arg(1)) * 1000);
            i += 2;
        } else if (step == "sock") {
            std::string line;
            DIR* d = opendir("/proc/self/fd");
            for (dirent* e; (e = readdir(d));) {
                struct stat st;
                std::string p = std::string("/proc/self/fd/") + e->d_name;
                if (stat(p.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) line += std::to_string(st.st_ino) + " ";
            }
            closedir(d);
            std::printf("sock=%s\n", line.c_str());
            i += 1;
        } else if (step == "threads") {
            std::atomic<int> bad{0};
            std::vector<std::thread> ts;
            uint32_t a = arg(3), r = arg(4), k = arg(2);
            for (uint32_t t = 0; t < arg(1); t++)
                ts.emplace_back([&]() {
                    for (uint32_t n = 0; n < k; n++) {
                        uint32_t v = 0;
                        if (rd45(0, a, r, 1, &v) != 0) bad++;
                    }
                });
            for (auto& t : ts) t.join();
            std::printf("bad=%d\n", bad.load());
            i += 5;
        } else {
            return 2;
        }
        std::fflush(stdout);
    }
    return 0;
}
