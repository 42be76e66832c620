// Boots the guest side of a kernel-module benchmark in one qemu boot and
// collects the "<prefix> <N> reads <us> us <rate>/s" lines it prints. The
// including target defines KMOD_RUN_SUITE, KMOD_KBUILD, KMOD_RELEASE,
// KMOD_TOOL and KMOD_GUEST. Two boots may run at once (one per thread).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

struct KmodRate {
    long reads = 0;
    double us = 0;
    double best = 0;            // the fastest single line's rate
    std::vector<double> lines;  // each line's rate, in console order
    double perSecond() const { return us > 0 ? reads * 1e6 / us : 0; }
};

// Median over rounds of @ours' rate divided by @base's rate in the same
// round. The guest runs the two in turns, so each pair shares the host's
// load of that moment, which a sum or a best round of each does not.
inline double pairedMedianRatio(const KmodRate& ours, const KmodRate& base) {
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.lines.size() && i < base.lines.size(); ++i)
        if (base.lines[i] > 0) ratios.push_back(ours.lines[i] / base.lines[i]);
    if (ratios.empty()) return 0;
    std::sort(ratios.begin(), ratios.end());
    size_t n = ratios.size();
    return n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
}

// Adds "<N> reads <us> us <rate>/s" after @prefix on @line to @rate.
inline bool addKmodRate(const std::string& line, const std::string& prefix, KmodRate& rate) {
    if (line.compare(0, prefix.size(), prefix) != 0) return false;
    std::istringstream in(line.substr(prefix.size()));
    long n = 0;
    double us = 0;
    std::string word1, word2;
    if (!(in >> n >> word1 >> us >> word2) || word1 != "reads" || word2 != "us") return false;
    rate.reads += n;
    rate.us += us;
    if (us > 0) {
        rate.best = std::max(rate.best, n * 1e6 / us);
        rate.lines.push_back(n * 1e6 / us);
    }
    return true;
}

// Runs KMOD_GUEST with "@countVar=@reads" set at its top and sums the rates
// of each prefix over the console; nothing when the boot or a case failed.
// A non-empty @append boots with that added to the kernel command line (a
// "# append:" header line) and sets KMOD_CMDLINE to it for the guest to
// check; empty, the guest boots on Debian's default command line.
inline std::optional<std::map<std::string, KmodRate>> runKmodGuest(const std::string& countVar, long reads,
                                                                   const std::vector<std::string>& prefixes,
                                                                   const std::string& append = "") {
    char tmpl[] = "/tmp/kmod_bench.XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return std::nullopt;
    }
    std::filesystem::path work = std::filesystem::path(tmpl) / "run";
    std::string guest = std::filesystem::path(tmpl) / std::filesystem::path(KMOD_GUEST).filename();
    {
        // The boot reads the suite's header (its leading comment lines) up
        // to the first other line, so the count goes in after it.
        std::ifstream src(KMOD_GUEST);
        std::ofstream dst(guest);
        std::string line;
        if (!append.empty()) dst << "# append: " << append << "\n";
        const std::string vars = countVar + "=" + std::to_string(reads) + "\nKMOD_CMDLINE=\"" + append + "\"\n";
        bool counted = false;
        while (std::getline(src, line)) {
            if (!counted && (line.empty() || line[0] != '#')) {
                dst << vars;
                counted = true;
            }
            dst << line << "\n";
        }
        if (!counted) dst << vars;
    }
    // The environment is built before the fork: a child of a threaded
    // process may only exec.
    std::vector<std::string> env{std::string("KMOD_RELEASE=") + KMOD_RELEASE};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("KMOD_RELEASE=", 0) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const char* argv[] = {KMOD_RUN_SUITE, guest.c_str(), KMOD_KBUILD, work.c_str(), KMOD_TOOL, nullptr};
    pid_t pid = fork();
    if (pid == 0) {
        execve(KMOD_RUN_SUITE, const_cast<char* const*>(argv), envp.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);

    std::map<std::string, KmodRate> rates;
    std::ifstream console(work / "console.log");
    for (std::string line; std::getline(console, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        for (const auto& prefix : prefixes)
            if (addKmodRate(line, prefix, rates[prefix])) break;
    }
    std::filesystem::remove_all(tmpl);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    for (const auto& prefix : prefixes)
        if (!rates[prefix].reads) return std::nullopt;
    return rates;
}

// The reads per round from a bench's only argument (@fallback without one);
// 0 after printing the usage when it is no positive count.
inline long kmodReadsArg(int argc, char** argv, const char* name, long fallback = 5000) {
    long reads = argc > 1 ? std::atol(argv[1]) : fallback;
    if (reads <= 0) std::fprintf(stderr, "usage: %s [reads per round]\n", name);
    return reads > 0 ? reads : 0;
}

// The kernel command line of the context boot: it removes costs that mainly
// a sysfs file read pays.
inline const char* const KMOD_LEAN_CMDLINE = "apparmor=0 hardened_usercopy=off";

// One bench's two boots, run side by side: on Debian's default command line
// (the figures judged) and, for context, with KMOD_LEAN_CMDLINE.
struct KmodBoots {
    std::map<std::string, KmodRate> stock, lean;

    // Prints each boot's heading, the context first, then @lines of its rates.
    void print(const std::function<void(std::map<std::string, KmodRate>&)>& lines) {
        for (auto* run : {&lean, &stock}) {
            std::printf("%s; medians of 10 alternating rounds (the machine is shared)\n",
                        run == &stock ? "Debian's default kernel command line"
                                      : (std::string("context, with ") + KMOD_LEAN_CMDLINE).c_str());
            lines(*run);
        }
    }
};

// Both boots of @name; nothing, after saying so, when either failed.
inline std::optional<KmodBoots> runKmodBoots(const char* name, const std::string& countVar, long reads,
                                             const std::vector<std::string>& prefixes) {
    auto lean =
        std::async(std::launch::async, [&] { return runKmodGuest(countVar, reads, prefixes, KMOD_LEAN_CMDLINE); });
    auto stock = runKmodGuest(countVar, reads, prefixes);
    auto context = lean.get();
    if (!stock || !context) {
        std::fprintf(stderr, "%s: the guest run failed\n", name);
        return std::nullopt;
    }
    return KmodBoots{std::move(*stock), std::move(*context)};
}

}  // namespace bench
