// One apply-view comparison of a data-centre router's views (ports, VRFs,
// router interfaces, neighbours, next hops, ECMP groups with members and
// 100,000 routes by default, renumbered by the client and churned) through
// the library's engine, beside the plain-walk engine that asks no index
// over the same views and seed. Both must queue the same operations; the
// figure is the time of compareViews alone, the views loaded beforehand.
#include "TestSwitch.h"
#include "ViewGenerator.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "best_of.h"

using Clock = std::chrono::steady_clock;

namespace {

struct Run {
    double seconds;
    size_t operations;
};

Run compare(const compare_test::GeneratedViews& g, bool literal) {
    compare_test::Comparison c(g.makeSwitch(), g.current, g.temp);
    c.restart(g.initViewRemovedVids, 1, literal);
    auto start = Clock::now();
    c.logic->compareViews();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {seconds, c.current->asicGetOperationsCount()};
}

}  // namespace

int main(int argc, char** argv) {
    const size_t routes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 1;

    auto views = compare_test::realisticViews(1, routes);
    std::printf("views: %zu current objects, %zu temporary objects\n", views.current.size(), views.temp.size());

    size_t ours = 0, base = 0;
    auto rates = bench::bestOfAlternating(
        rounds,
        [&] {
            auto r = compare(views, false);
            ours = r.operations;
            return 1.0 / r.seconds;
        },
        [&] {
            auto r = compare(views, true);
            base = r.operations;
            return 1.0 / r.seconds;
        });
    if (ours != base) {
        std::fprintf(stderr, "the engines disagree: %zu operations against %zu\n", ours, base);
        return 1;
    }
    std::printf("library engine: %.3f s per comparison, %zu operations\n", 1.0 / rates.first, ours);
    std::printf("plain-walk engine: %.3f s per comparison\n", 1.0 / rates.second);
    std::printf("ratio: %.2f\n", rates.first / rates.second);
    return 0;
}
