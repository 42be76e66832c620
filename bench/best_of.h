// Ways to run our path beside its baseline on a shared machine.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

namespace bench {

// Runs our path and its baseline alternately, rounds times, and keeps the
// best rate of each: alternating spreads any disturbance over both.
template <typename Ours, typename Base>
std::pair<double, double> bestOfAlternating(int rounds, Ours&& runOurs, Base&& runBase) {
    double ours = 0, base = 0;
    for (int round = 0; round < rounds; round++) {
        ours = std::max(ours, runOurs());
        base = std::max(base, runBase());
    }
    return {ours, base};
}

// Runs our path and its baseline as rounds back-to-back pairs (which one
// goes first alternates) and returns the median of each side's rates and the
// median of the pairs' ratios. The two runs of a pair see the same load, so
// the ratio of a pair is steadier than either rate, and the median keeps one
// disturbed pair from moving the figure as a best-of lets a lucky run do.
struct PairedRates {
    double ours = 0, base = 0, ratio = 0;
};

template <typename Ours, typename Base>
PairedRates medianOfPairs(int rounds, Ours&& runOurs, Base&& runBase) {
    std::vector<double> ours, base, ratios;
    for (int round = 0; round < rounds; round++) {
        double o, b;
        if (round % 2 == 0) {
            o = runOurs();
            b = runBase();
        } else {
            b = runBase();
            o = runOurs();
        }
        ours.push_back(o);
        base.push_back(b);
        ratios.push_back(b > 0 ? o / b : 0);
    }
    auto median = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    };
    return {median(ours), median(base), median(ratios)};
}

}  // namespace bench
