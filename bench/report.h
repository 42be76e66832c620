// The lines scripts/bench reads from a benchmark's output: what our path
// reached, what its floor reached, the goal of their ratio and the ratio.
// The headline figure has no label and its ratio is the last line; a
// further judged figure carries a label ("figure[hit]: ...").
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace bench {

// printf into a string.
inline std::string text(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string text(const char* format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof(buf), format, args);
    va_end(args);
    return buf;
}

// Prints one judged figure: @goal is "none" when no goal is set, otherwise
// ">= X". The headline (empty @label) goes last, as its ratio line ends the
// output.
inline void report(const std::string& label, const std::string& figure, const std::string& baseline,
                   const std::string& goal, double ratio) {
    std::string tag = label.empty() ? "" : "[" + label + "]";
    std::printf("figure%s: %s\n", tag.c_str(), figure.c_str());
    std::printf("baseline%s: %s\n", tag.c_str(), baseline.c_str());
    std::printf("goal%s: %s\n", tag.c_str(), goal.c_str());
    std::printf("ratio%s: %.3f\n", tag.c_str(), ratio);
    std::fflush(stdout);
}

}  // namespace bench
