/*
 * Turns the arguments into a shared options object and can render that object as one line of text.
 * Options are read first, then whatever is left becomes the file list, in order. The number of
 * files is not checked here.
 */
#include "CommandLineOptions.h"

#include <getopt.h>
#include <vobs/logger.h>

#include <cstdio>
#include <cstdlib>

namespace tandemcheck {

std::string CommandLineOptions::getCommandLineString() const {
    std::string s;
    s += " EnableLogLevelInfo=";
    s += m_enableLogLevelInfo ? "YES" : "NO";
    s += " DumpDiffToStdErr=";
    s += m_dumpDiffToStdErr ? "YES" : "NO";
    for (const auto& file : m_files) s += " " + file;
    return s;
}

std::shared_ptr<CommandLineOptions> parseCommandLine(int argc, char** argv) {
    VOBS_LOG_ENTER();
    auto options = std::make_shared<CommandLineOptions>();

    // With a null flag pointer getopt_long returns the letter in the last column, so the long and
    // short spellings share one case below.
    static const struct option longOptions[] = {
        {"enableLogLevelInfo", no_argument, nullptr, 'i'},
        {"dumpDiffToStdErr", no_argument, nullptr, 'd'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };

    while (true) {
        int optionIndex = 0;
        int c = getopt_long(argc, argv, "idh", longOptions, &optionIndex);
        if (c == -1) break;
        switch (c) {
            case 'i':
                options->m_enableLogLevelInfo = true;
                break;
            case 'd':
                options->m_dumpDiffToStdErr = true;
                break;
            case 'h':
                printUsage();
                exit(EXIT_SUCCESS);
            case '?':
                VOBS_LOG_WARN("unknown option %c", optopt);
                printUsage();
                exit(EXIT_FAILURE);
            default:
                VOBS_LOG_ERROR("getopt_long failure");
                exit(EXIT_FAILURE);
        }
    }

    // By default glibc moves operands behind the options while parsing, so optind now marks the
    // first file: "a.json -d b.json" sets the diff flag and yields a.json, b.json.
    for (int i = optind; i < argc; ++i) options->m_files.emplace_back(argv[i]);
    return options;
}

void printUsage() {
    VOBS_LOG_ENTER();
    std::printf(
        "Usage: tandemcheck [-i] [-d] [-h] file1 file2\n"
        "\n"
        "    file1 and file2 must be in json fromat produced by redis-dump-load\n"
        "    for example: redisdl.py -d 1 -y\n"
        "\n"
        "    -i --enableLogLevelInfo\n"
        "        Enable LogLevel INFO\n"
        "    -d --dumpDiffToStdErr\n"
        "        Dump asic diff to stderr\n"
        "    -h --help\n"
        "        Print out this message\n");
    // Pushes the text out at once, so it comes before anything written later to stderr.
    std::fflush(stdout);
}

}  // namespace tandemcheck
