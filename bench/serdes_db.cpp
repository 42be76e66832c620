// Serdes settings database at a real board's size (4 cable types, 34 ports,
// 8 lanes, 3 speed groups, about 40 columns): loads per second beside a bare
// loop that reads and splits the same files, and the time of 258 lookups.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pi_database.h"
#include "platform_database.h"

namespace {

constexpr int kPorts = 34, kLanes = 8, kGroups = 3, kGroupColumns = 12;
const char* const kCables[] = {"COPPER", "OPTICAL", "AOC", "BACKPLANE"};
const char* const kSpeeds[] = {"25G/100G", "50G/200G", "100G/400G"};
const char* const kColumns[] = {"TX_EQ_PRE1", "TX_EQ_MAIN", "TX_EQ_POST1", "TX_EQ_PRE2", "TX_EQ_PRE3",    "TX_EQ_POST2",
                                "TX_EQ_ATTN", "RX_CTLE_HF", "RX_CTLE_LF",  "RX_CTLE_BW", "RX_GAINSHAPE1", "FEC"};

std::string makeFile(const char* cable) {
    int columns = 3 + kGroups * kGroupColumns;
    auto row = [&](auto cell) {
        std::string s;
        for (int c = 0; c < columns; c++) s += (c ? "," : "") + cell(c);
        return s + "\n";
    };
    std::string t;
    t += row([](int c) { return std::string(c == 0 ? "VERSION" : c == 1 ? "CABLE TYPE" : c == 2 ? "VENDOR" : ""); });
    t += row([&](int c) { return std::string(c == 0 ? "1.0" : c == 1 ? cable : c == 2 ? "GENERIC" : ""); });
    t += row([](int c) {
        if (c < 3) return std::string();
        int k = (c - 3) % kGroupColumns;
        return std::string(k == 0 ? "SPEED" : k == 1 ? "ENCODING" : "");
    });
    t += row([](int c) {
        if (c < 3) return std::string();
        int g = (c - 3) / kGroupColumns, k = (c - 3) % kGroupColumns;
        return std::string(k == 0 ? kSpeeds[g] : k == 1 ? (g ? "PAM4" : "NRZ") : "");
    });
    t += row([](int c) {
        return std::string(c == 0   ? "INDEX"
                           : c == 1 ? "FRONT PORT"
                           : c == 2 ? "LANE"
                                    : kColumns[(c - 3) % kGroupColumns]);
    });
    int index = 0;
    for (int p = 0; p < kPorts; p++)
        for (int l = 0; l < kLanes; l++) {
            t += row([&](int c) {
                if (c == 0) return std::to_string(index);
                if (c == 1) return std::to_string(p);
                if (c == 2) return std::to_string(l);
                return std::to_string((p * 7 + l * 3 + c) % 100);
            });
            index++;
        }
    return t;
}

// What any loader must do at least: read every file and split every line
// into upper-cased values.
size_t bareLoad(const std::string& dir) {
    size_t values = 0;
    DIR* d = opendir(dir.c_str());
    for (dirent* e; (e = readdir(d));) {
        if (e->d_name[0] == '.') continue;
        FILE* f = fopen((dir + "/" + e->d_name).c_str(), "r");
        char line[4096];
        std::vector<std::string> cells;
        while (fgets(line, sizeof(line), f)) {
            cells.clear();
            char* p = line;
            for (char* c = line;; c++) {
                if (*c == ',' || *c == '\n' || *c == '\0') {
                    std::string v(p, c);
                    for (auto& ch : v) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
                    cells.push_back(std::move(v));
                    if (*c != ',') break;
                    p = c + 1;
                }
            }
            values += cells.size();
        }
        fclose(f);
    }
    closedir(d);
    return values;
}

template <typename Fn>
double perSecond(Fn&& fn, double seconds) {
    auto start = std::chrono::steady_clock::now();
    long n = 0;
    double elapsed = 0;
    do {
        fn();
        n++;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < seconds);
    return n / elapsed;
}

pltfm_attr_t attr(pltfm_attr_type_t t, const std::string& v) {
    pltfm_attr_t a{};
    a.key = t;
    snprintf(a.value, sizeof(a.value), "%s", v.c_str());
    return a;
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/serdes-bench.XXXXXX";
    std::string dir = mkdtemp(tmpl);
    for (const char* cable : kCables) {
        FILE* f = fopen((dir + "/" + cable + ".csv").c_str(), "w");
        std::string text = makeFile(cable);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    // The loader reports nothing for good files; keep stderr for real errors.
    double ours = perSecond(
        [&]() {
            if (pltfm_parser_database_init(dir.c_str()) != PLTFM_SUCCESS) std::abort();
            pltfm_parser_database_deinit();
        },
        3.0);
    size_t sink = 0;
    double bare = perSecond([&]() { sink += bareLoad(dir); }, 3.0);

    pltfm_parser_database_init(dir.c_str());
    std::vector<pltfm_attr_t> out(kLanes * (kGroupColumns + 1));
    auto start = std::chrono::steady_clock::now();
    int lookups = 0;
    for (int i = 0; i < 258; i++) {
        int port = i % kPorts;
        std::vector<pltfm_attr_t> keys = {attr(PLTFM_ATTR_CABLE_TYPE, kCables[i % 4]),
                                          attr(PLTFM_ATTR_VENDOR, "ACME"),
                                          attr(PLTFM_ATTR_SPEED, kSpeeds[i % 3]),
                                          attr(PLTFM_ATTR_ENCODING, i % 3 ? "PAM4" : "NRZ"),
                                          attr(PLTFM_ATTR_FRONT_PORT, std::to_string(port)),
                                          attr(PLTFM_ATTR_LANE, "0"),
                                          attr(PLTFM_ATTR_NUM_LANES, std::to_string(kLanes))};
        uint32_t n = static_cast<uint32_t>(out.size());
        int saved = dup(2);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);  // the GENERIC fallback logs each lookup
        if (pltfm_parser_database_get(keys.data(), 7, out.data(), &n) == PLTFM_SUCCESS) lookups++;
        dup2(saved, 2);
        close(saved);
        close(devnull);
    }
    double lookupMicros =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / 258;
    pltfm_parser_database_deinit();
    std::string cmd = "rm -rf " + dir;
    if (system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());

    std::printf("serdes_db: %zu values split by the bare loop in all\n", sink);
    std::printf("database load (tree built):   %10.1f loads/s\n", ours);
    std::printf("bare read-and-split baseline: %10.1f loads/s\n", bare);
    std::printf("lookups: %d of 258 found, %.2f us each (includes the fallback's log line)\n", lookups, lookupMicros);
    std::printf("ratio: %.2f\n", ours / bare);
    return lookups == 258 ? 0 : 1;
}
