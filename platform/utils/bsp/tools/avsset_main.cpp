/*
 * Runs avssetRun; an escaping std::exception is printed to stdout and becomes exit status 1.
 */
#include "bsp/hw_avs.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    try {
        return kavnos::platform::bsp::avssetRun(argc, argv);
    } catch (const std::exception& e) {
        printf("%s: %s\n", argc > 0 ? argv[0] : "avsset", e.what());
        return 1;
    }
}
