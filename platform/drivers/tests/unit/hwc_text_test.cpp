// The hardware-monitoring frame's sysfs text writer against printf's
// "%lld\n": the edges where a digit loop goes wrong, then random values of
// every magnitude.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

using s64 = int64_t;
using u64 = uint64_t;
// The kernel's do_div: divides n in place and yields the remainder.
#define do_div(n, base)                       \
    ({                                        \
        unsigned int rem_ = (n) % (base);     \
        (n) /= (base);                        \
        rem_;                                 \
    })
#include "hwc_text.h"

namespace {

void expectPrintfText(s64 value) {
    char want[32];
    int wantLen = std::snprintf(want, sizeof(want), "%" PRId64 "\n", value);
    char got[32];
    std::memset(got, 0x55, sizeof(got));
    int len = hwc_show_s64(got, value);
    ASSERT_EQ(len, wantLen) << value;
    EXPECT_EQ(std::string(got, len), std::string(want, wantLen)) << value;
    EXPECT_EQ(got[len], '\0') << value;
    EXPECT_EQ(got[len + 1], 0x55) << "wrote past the text of " << value;
}

TEST(HwcText, MatchesPrintfAtTheEdges) {
    const s64 lim = std::numeric_limits<s64>::max();
    for (s64 v : {s64{0}, s64{1}, s64{-1}, s64{9}, s64{10}, s64{-10}, s64{99}, s64{100}, s64{1650},
                  s64{-1000}, s64{800048}, s64{200000000}, s64{INT32_MAX}, s64{INT32_MIN},
                  s64{INT32_MAX} + 1, s64{10000000000000000000ull / 10}, lim, -lim, -lim - 1})
        expectPrintfText(v);
}

TEST(HwcText, MatchesPrintfOnRandomValues) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 200000; ++i) {
        u64 bits = rng() >> (rng() % 64);
        expectPrintfText(static_cast<s64>(i % 2 ? bits : 0 - bits));
    }
}

}  // namespace
