/*
 * Runs fathomer over the vendor adapter and turns an escaping standard exception into exit code 1.
 */
#include <VendorSai.h>

#include <cstdio>
#include <exception>

#include "Fathomer.h"

int main(int argc, char** argv) {
    try {
        return fathomer::run(argc, argv, std::make_shared<vexord::VendorSai>());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fathomer: %s\n", e.what());
        return 1;
    }
}
