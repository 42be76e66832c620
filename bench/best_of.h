// Runs our path and its baseline alternately, rounds times, and keeps the
// best rate of each: the two share one machine, so alternating spreads any
// disturbance over both.
#pragma once

#include <algorithm>
#include <utility>

namespace bench {

template <typename Ours, typename Base>
std::pair<double, double> bestOfAlternating(int rounds, Ours&& runOurs, Base&& runBase) {
    double ours = 0, base = 0;
    for (int round = 0; round < rounds; round++) {
        ours = std::max(ours, runOurs());
        base = std::max(base, runBase());
    }
    return {ours, base};
}

}  // namespace bench
