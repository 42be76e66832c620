// Serdes settings database loads, per row of settings, at a real board's
// size (4 cable types, 34 ports, 8 lanes, 3 speed groups of 12 columns:
// 3,264 rows) and with 16,000 rows in one list (16,000 ports of one lane),
// where a loader that walks its lists grows quadratically.
//
// Per row, ours reads its line twice (the check pass and the load pass),
// splits it into upper-cased values and adds the row to the tree; the floor
// reads and splits every file twice the same way and builds nothing. Each
// case runs as back-to-back pairs, alternating which side goes first, and
// reports the median of the pairs. Then 258 lookups at board size.
// Judged: the board-size ratio against its floor (goal >= 0.5), and the
// time per row at 16,000 rows within 3x of the board-size one.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "best_of.h"
#include "pi_database.h"
#include "platform_database.h"
#include "report.h"

namespace {

constexpr int kPorts = 34, kLanes = 8, kGroups = 3, kGroupColumns = 12;
const char* const kCables[] = {"COPPER", "OPTICAL", "AOC", "BACKPLANE"};
const char* const kSpeeds[] = {"25G/100G", "50G/200G", "100G/400G"};
const char* const kColumns[] = {"TX_EQ_PRE1", "TX_EQ_MAIN", "TX_EQ_POST1", "TX_EQ_PRE2", "TX_EQ_PRE3",    "TX_EQ_POST2",
                                "TX_EQ_ATTN", "RX_CTLE_HF", "RX_CTLE_LF",  "RX_CTLE_BW", "RX_GAINSHAPE1", "FEC"};

std::string makeFile(const char* cable, int ports, int lanes, int groups) {
    int columns = 3 + groups * kGroupColumns;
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
    for (int p = 0; p < ports; p++)
        for (int l = 0; l < lanes; l++) {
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
// into upper-cased values, twice (a file is checked whole before any of it
// is loaded).
size_t bareLoad(const std::string& dir) {
    size_t values = 0;
    DIR* d = opendir(dir.c_str());
    std::vector<std::string> cells;
    for (dirent* e; (e = readdir(d));) {
        if (e->d_name[0] == '.') continue;
        for (int pass = 0; pass < 2; pass++) {
            FILE* f = fopen((dir + "/" + e->d_name).c_str(), "r");
            char line[4096];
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

struct Files {
    const char* cable;
    int ports, lanes, groups;
};

std::string writeDir(const std::vector<Files>& files) {
    char tmpl[] = "/tmp/serdes-bench.XXXXXX";
    std::string dir = mkdtemp(tmpl);
    for (const auto& f : files) {
        FILE* out = fopen((dir + "/" + f.cable + ".csv").c_str(), "w");
        std::string text = makeFile(f.cable, f.ports, f.lanes, f.groups);
        fwrite(text.data(), 1, text.size(), out);
        fclose(out);
    }
    return dir;
}

void removeDir(const std::string& dir) {
    std::string cmd = "rm -rf " + dir;
    if (system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
}

// Rows per second of both sides over one directory, median of paired rounds.
bench::PairedRates loadRates(const std::string& dir, long rows, size_t* sink) {
    // The loader reports nothing for good files; keep stderr for real errors.
    auto ours = [&] {
        return rows * perSecond(
                          [&] {
                              if (pltfm_parser_database_init(dir.c_str()) != PLTFM_SUCCESS) std::abort();
                              pltfm_parser_database_deinit();
                          },
                          0.5);
    };
    auto bare = [&] { return rows * perSecond([&] { *sink += bareLoad(dir); }, 0.5); };
    return bench::medianOfPairs(5, ours, bare);
}

pltfm_attr_t attr(pltfm_attr_type_t t, const std::string& v) {
    pltfm_attr_t a{};
    a.key = t;
    snprintf(a.value, sizeof(a.value), "%s", v.c_str());
    return a;
}

}  // namespace

int main() {
    std::vector<Files> board;
    for (const char* cable : kCables) board.push_back({cable, kPorts, kLanes, kGroups});
    const long boardRows = 4L * kPorts * kLanes * kGroups;
    const long bigRows = 16000;
    size_t sink = 0;

    std::string big = writeDir({{"COPPER", static_cast<int>(bigRows), 1, 1}});
    bench::PairedRates bigRates = loadRates(big, bigRows, &sink);
    removeDir(big);

    std::string dir = writeDir(board);
    bench::PairedRates boardRates = loadRates(dir, boardRows, &sink);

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
    removeDir(dir);

    const double growth = boardRates.ours / bigRates.ours;
    std::printf("serdes_db: %zu values split by the floor in all\n", sink);
    std::printf("per row: ours reads its line twice, splits it and adds the row to the tree;\n");
    std::printf("         the floor reads and splits every line twice and builds nothing\n");
    std::printf("board size, %ld rows:      ours %10.0f rows/s (%6.0f ns/row), floor %10.0f rows/s, ratio %.2f\n",
                boardRows, boardRates.ours, 1e9 / boardRates.ours, boardRates.base, boardRates.ratio);
    std::printf("one list of %ld rows:    ours %10.0f rows/s (%6.0f ns/row), floor %10.0f rows/s, ratio %.2f\n",
                bigRows, bigRates.ours, 1e9 / bigRates.ours, bigRates.base, bigRates.ratio);
    std::printf("time per row, 16,000 rows against board size: %.2fx (within 3x: %s)\n", growth,
                growth <= 3.0 ? "yes" : "no");
    std::printf("lookups: %d of 258 found, %.2f us each (includes the fallback's log line)\n", lookups, lookupMicros);
    if (lookups != 258) return 1;
    // Judged: the cost of a row in one long list against a row at board
    // size, then (the headline) the board-size load against its floor.
    bench::report("16000 rows", bench::text("%.0f ns per row in one list of %ld", 1e9 / bigRates.ours, bigRows),
                  bench::text("%.0f ns per row at board size", 1e9 / boardRates.ours), "<= 3", growth);
    bench::report("", bench::text("%.0f rows/s loaded at board size (%ld rows)", boardRates.ours, boardRows),
                  bench::text("%.0f rows/s read and split twice", boardRates.base), ">= 0.5", boardRates.ratio);
    return 0;
}
