// The command-line frame the board tools share.
#pragma once

#include <cstdio>
#include <stdexcept>

namespace kavnos::platform::bsp {

// Parses into out; a refused command line prints the program's error and
// its usage (a format taking the program name) and gives false.
template <typename Args, typename Parse>
bool bspParseCommandLine(int argc, const char* const* argv, const char* usage, Parse parse, Args* out) {
    try {
        *out = parse(argc, argv);
        return true;
    } catch (const std::runtime_error& e) {
        const char* program = argc > 0 ? argv[0] : "";
        printf("%s: %s\n", program, e.what());
        printf(usage, program);
        return false;
    }
}

}  // namespace kavnos::platform::bsp
