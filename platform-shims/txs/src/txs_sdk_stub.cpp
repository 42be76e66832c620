// txs-sdk-stub: loads a platform library the way the TXS SDK does and runs
// its callbacks from a scenario file, printing every list it is handed.
//
//   txs-sdk-stub LIBRARY SCENARIO
//
// Scenario lines (blank and '#' lines skipped):
//   platform NAME                 start-up calls with NAME (default Tesvane)
//   port NAME SG SL NL SPEED [LT] [EVENTS]
//                                 a port: serdes group, start lane, lane
//                                 count, speed, link training (- to leave
//                                 it out), events as a comma list of
//                                 pre_init,init,link_up,link_down,port_down
//                                 (default pre_init,init,link_up)
//   follow                        then follow CONFIG_DB PORT|<name>
//                                 admin_status of every port until killed:
//                                 "down" -> port down, "up" -> pre-init and
//                                 init again
// Output, one line each: "start pre_init=<rc> init=<rc> post_init=<rc>",
// "pre_init <name> none" or "pre_init <name> count=<n>" followed by one
// "attr <name> id=<id> <kind> <values...>" line per record, and
// "<event> <name> rc=<rc>".
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "txs.h"

// Reads the whole scenario into ports and their event names before it loads the library, so a
// scenario that does not parse exits with 2 before any library code has run. It then resolves the
// callbacks, makes the three start-up calls and replays each port's events in file order, building
// the arguments of each call from that port's one attribute vector. With "follow" it notes every
// port's admin_status, prints "ready" and polls for changes until it is killed. Results go to
// stdout and complaints to stderr.
extern char** environ;

namespace {

struct Port {
    std::string name;
    std::vector<txs_attr_t> attrs;
    std::vector<std::string> events;
};

// main fills this by position, so the order of the fields must match the order of its resolve
// calls. preInit, init and postInit share one type, as do portInit, linkUp and linkDown, so
// swapping two of them would still compile.
struct Lib {
    txs_pltfm_start_fn preInit, init, postInit;
    txs_pltfm_port_pre_init_fn portPreInit;
    txs_pltfm_port_event_fn portInit, linkUp, linkDown;
    txs_pltfm_port_down_fn portDown;
};

// The cast to F checks nothing: the function types in txs.h have to agree with what the library
// exports. A missing symbol ends the process with 2, so a finished Lib holds no null pointer.
template <typename F>
F resolve(void* h, const char* name) {
    void* p = dlsym(h, name);
    if (!p) {
        std::fprintf(stderr, "txs-sdk-stub: %s not found in platform library\n", name);
        std::exit(2);
    }
    return reinterpret_cast<F>(p);
}

txs_attr_t u32Attr(txs_attr_id_t id, uint32_t v) {
    txs_attr_t a{};
    // bitmap names the member of value that is in use; printAttrs picks what to print by it, so
    // the two must be set together.
    a.id = id;
    a.value.u32 = v;
    a.bitmap = TXS_ATTR_VALUE_U32;
    return a;
}

// Empty items are dropped: "init,,link_up" gives two events and "," gives none.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, sep))
        if (!item.empty()) out.push_back(item);
    return out;
}

template <typename T>
void printList(const char* kind, uint32_t count, const T* arr) {
    std::printf(" %s", kind);
    // A null arr prints the kind alone, whatever count says. The cast gives every element type one
    // format.
    for (uint32_t i = 0; i < count && arr; i++) std::printf(" %ld", static_cast<long>(arr[i]));
}

// The SDK only reads the list it is handed; it never frees it.
void printAttrs(const std::string& name, const txs_attr_t* list, uint32_t count) {
    if (!list) {
        std::printf("pre_init %s none\n", name.c_str());
        return;
    }
    std::printf("pre_init %s count=%u\n", name.c_str(), count);
    for (uint32_t i = 0; i < count; i++) {
        const txs_attr_t& a = list[i];
        std::printf("attr %s id=%u", name.c_str(), a.id);
        // bitmap is compared as a whole, so a record whose value equals none of these constants is
        // still printed, with the raw number in place of a value.
        switch (a.bitmap) {
            case TXS_ATTR_VALUE_U32:
                std::printf(" u32 %u", a.value.u32);
                break;
            case TXS_ATTR_VALUE_DATA:
                std::printf(" data %u", a.value.data);
                break;
            case TXS_ATTR_VALUE_U8_LIST:
                printList("u8_list", a.value.u8_list.count, a.value.u8_list.arr);
                break;
            case TXS_ATTR_VALUE_I8_LIST:
                printList("i8_list", a.value.i8_list.count, a.value.i8_list.arr);
                break;
            case TXS_ATTR_VALUE_U32_LIST:
                printList("u32_list", a.value.u32_list.count, a.value.u32_list.arr);
                break;
            case TXS_ATTR_VALUE_DEVPORT_AN_BP_TECH_ABILITY_LIST:
                printList("an_list", a.value.devport_an_bp_tech_ability_list.count,
                          a.value.devport_an_bp_tech_ability_list.arr);
                break;
            default:
                std::printf(" bitmap %u", a.bitmap);
                break;
        }
        std::printf("\n");
    }
}

void runEvent(const Lib& lib, Port& p, const std::string& ev) {
    // Passed by address, so it is set afresh for each event: a count the library writes back
    // cannot leak into the next call. For pre_init it goes in as the length of attrs and is then
    // read as the length of the returned list.
    uint32_t n = static_cast<uint32_t>(p.attrs.size());
    const char* name = p.name.c_str();
    if (ev == "pre_init") {
        txs_attr_t* list = lib.portPreInit(name, p.attrs.data(), &n);
        printAttrs(p.name, list, n);
        return;
    }
    int rc;
    if (ev == "init")
        rc = lib.portInit(name, p.attrs.data(), &n);
    else if (ev == "link_up")
        rc = lib.linkUp(name, p.attrs.data(), &n);
    else if (ev == "link_down")
        rc = lib.linkDown(name, p.attrs.data(), &n);
    else if (ev == "port_down")
        rc = lib.portDown(name);
    else {
        // Event names are not checked while the scenario is read, only here. An unknown one is
        // skipped; the port's later events still run and the exit status does not change.
        std::fprintf(stderr, "txs-sdk-stub: unknown event %s\n", ev.c_str());
        return;
    }
    std::printf("%s %s rc=%d\n", ev.c_str(), name, rc);
}

// HGET through redis-cli (the server the platform library also uses).
std::string adminStatus(const std::string& port) {
    std::string key = "PORT|" + port;
    // The arguments go to the program without a shell, so a port name arrives as part of one
    // argument whatever characters it holds.
    const char* argv[] = {"redis-cli", "-n", "4", "HGET", key.c_str(), "admin_status", nullptr};
    int fds[2];
    if (pipe(fds) != 0) return "";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // In the child, stdout becomes the write end of the pipe and stderr is dropped, so only what
    // redis-cli prints as its answer is collected.
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    // posix_spawnp returns the error number itself, and pid is only meaningful when that is 0,
    // hence the guard around reading and waiting.
    int rc = posix_spawnp(&pid, "redis-cli", &fa, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    // Must happen before the read loop: while the parent holds a write end open, read never
    // reports end of file and the loop would hang after the child has exited.
    close(fds[1]);
    std::string out;
    if (rc == 0) {
        char buf[256];
        ssize_t r;
        while ((r = read(fds[0], buf, sizeof(buf))) > 0) out.append(buf, static_cast<size_t>(r));
        // Waits after the output is drained, so the child cannot block on a full pipe. Follow mode
        // starts a child per port in each round, and unreaped ones would pile up as zombies.
        waitpid(pid, nullptr, 0);
    }
    close(fds[0]);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LIBRARY SCENARIO\n", argv[0]);
        return 2;
    }
    // Line buffering makes each line visible at once even when stdout is a pipe or a file, which
    // follow mode needs because it never returns from main.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::ifstream in(argv[2]);
    if (!in) {
        std::fprintf(stderr, "txs-sdk-stub: cannot read %s\n", argv[2]);
        return 2;
    }
    std::string platform = "Tesvane";
    std::vector<Port> ports;
    bool follow = false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string word;
        if (!(ls >> word) || word[0] == '#') continue;
        if (word == "platform") {
            ls >> platform;
        } else if (word == "follow") {
            follow = true;
        } else if (word == "port") {
            Port p;
            unsigned sg, sl, nl, speed;
            std::string lt = "0", events = "pre_init,init,link_up";
            if (!(ls >> p.name >> sg >> sl >> nl >> speed)) {
                std::fprintf(stderr, "txs-sdk-stub: bad port line: %s\n", line.c_str());
                return 2;
            }
            // At the end of the line these reads fail without touching the strings, so the
            // defaults stay. LT has to be present for EVENTS to be read: in "port A 1 0 4 100 -
            // init" the "-" holds its place.
            ls >> lt >> events;
            p.attrs = {u32Attr(TXS_DEVPORT_ATTR_SERDES_GROUP, sg), u32Attr(TXS_DEVPORT_ATTR_START_LANE, sl),
                       u32Attr(TXS_DEVPORT_ATTR_NUM_LANES, nl), u32Attr(TXS_DEVPORT_ATTR_SPEED, speed)};
            // The default "0" still adds the attribute, with value 0; only "-" leaves it out. A
            // port therefore has five records or four.
            if (lt != "-") p.attrs.push_back(u32Attr(TXS_DEVPORT_ATTR_LINK_TRAINING, std::stoul(lt)));
            p.events = split(events, ',');
            ports.push_back(std::move(p));
        } else {
            std::fprintf(stderr, "txs-sdk-stub: unknown line: %s\n", line.c_str());
            return 2;
        }
    }

    // RTLD_NOW makes an unresolved function fail here, with dlerror's text, instead of in the
    // middle of a callback.
    void* h = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        std::fprintf(stderr, "txs-sdk-stub: %s\n", dlerror());
        return 2;
    }
    Lib lib{resolve<txs_pltfm_start_fn>(h, "pltfm_pre_init"),
            resolve<txs_pltfm_start_fn>(h, "pltfm_init"),
            resolve<txs_pltfm_start_fn>(h, "pltfm_post_init"),
            resolve<txs_pltfm_port_pre_init_fn>(h, "pltfm_port_pre_init"),
            resolve<txs_pltfm_port_event_fn>(h, "pltfm_port_init"),
            resolve<txs_pltfm_port_event_fn>(h, "pltfm_port_link_up"),
            resolve<txs_pltfm_port_event_fn>(h, "pltfm_port_link_down"),
            resolve<txs_pltfm_port_down_fn>(h, "pltfm_port_down")};

    // All three calls are made whatever the earlier ones return; the codes are printed, not acted
    // on.
    int pre = lib.preInit(platform.c_str());
    int init = lib.init(platform.c_str());
    int post = lib.postInit(platform.c_str());
    std::printf("start pre_init=%d init=%d post_init=%d\n", pre, init, post);

    for (auto& p : ports)
        for (const auto& ev : p.events) runEvent(lib, p, ev);
    // A port's owner: acts on each change of the port's admin_status after
    // "ready".
    std::map<std::string, std::string> last;
    // The baseline is taken before "ready" is printed, so a caller that waits for that line can
    // rely on its next change being compared with the older state. A port that is already down
    // here triggers nothing.
    if (follow)
        for (const auto& p : ports) last[p.name] = adminStatus(p.name);
    std::printf("ready\n");
    if (!follow) return 0;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (auto& p : ports) {
            std::string now = adminStatus(p.name);
            if (now == last[p.name]) continue;
            // Stored for every new value, even one that causes no event. Going from "up" to
            // "testing" does nothing, but the return to "up" then counts as a change and runs
            // pre_init and init again.
            last[p.name] = now;
            if (now == "down") {
                runEvent(lib, p, "port_down");
            } else if (now == "up") {
                runEvent(lib, p, "pre_init");
                runEvent(lib, p, "init");
            }
        }
    }
}
