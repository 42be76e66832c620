// Apply-view comparison of a data-centre router at 1,000 routes and each
// tenfold size up to the largest (the argument; 10,000 by default, since
// at 100,000 the churned two-VRF case alone takes minutes), in two shapes (unique prefixes; every prefix in two VRFs)
// and two scenarios (the same content under new VIDs; route and next-hop
// churn). Per case: the time to load both views from their in-memory
// dumps, to run compareViews and to reorder the removes, with the cost per
// route. The figure is load / (compare + reorder) at the largest size, in
// its worst case: the comparison should cost no more than reading the
// views. At the smallest size the plain-walk engine must queue the same
// operations.
#include "TestSwitch.h"
#include "ViewGenerator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Run {
    double load, compare, reorder;
    size_t operations;
};

Run run(const compare_test::GeneratedViews& g, bool literal) {
    auto sw = g.makeSwitch();
    auto start = Clock::now();
    compare_test::Comparison c(sw, g.current, g.temp);
    Run r{};
    r.load = since(start);
    c.restart(g.initViewRemovedVids, 1, literal);
    start = Clock::now();
    c.logic->compareViews();
    r.compare = since(start);
    start = Clock::now();
    r.operations = c.current->asicGetWithOptimizedRemoveOperations().size();
    r.reorder = since(start);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t largest = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
    std::vector<size_t> sizes;
    for (size_t n = 1000; n < largest; n *= 10) sizes.push_back(n);
    sizes.push_back(largest);

    double worst = 0, smallestPerRoute = 0, largestPerRoute = 0;
    for (size_t routes : sizes) {
        double perRoute = 0;
        for (bool twoVrfs : {false, true}) {
            for (bool churn : {false, true}) {
                auto g = compare_test::scaledViews(1, {routes, twoVrfs, churn});
                auto r = run(g, false);
                if (routes == sizes.front()) {
                    auto plain = run(g, true);
                    if (plain.operations != r.operations) {
                        std::fprintf(stderr, "the engines disagree: %zu operations against %zu\n", r.operations,
                                     plain.operations);
                        return 1;
                    }
                }
                double work = r.compare + r.reorder;
                perRoute = std::max(perRoute, work / routes);
                std::printf(
                    "%6zu routes, %-13s %-9s load %.3f s, compare %.3f s, reorder %.3f s, %.2f us per route, "
                    "%zu operations\n",
                    routes, twoVrfs ? "two VRFs," : "unique,", churn ? "churn:" : "renumber:", r.load, r.compare,
                    r.reorder, 1e6 * work / routes, r.operations);
                if (routes == sizes.back()) worst = std::max(worst, work / r.load);
            }
        }
        if (routes == sizes.front()) smallestPerRoute = perRoute;
        if (routes == sizes.back()) largestPerRoute = perRoute;
    }
    std::printf("worst cost per route: %.2f us at %zu routes, %.2f us at %zu (goal: within 2x)\n",
                1e6 * largestPerRoute, sizes.back(), 1e6 * smallestPerRoute, sizes.front());
    std::printf("baseline: loading both views; goal: ratio >= 0.5\n");
    std::printf("ratio: %.2f\n", 1.0 / worst);
    return 0;
}
