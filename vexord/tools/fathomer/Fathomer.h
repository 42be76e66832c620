// fathomer: brings a switch up through the vendor SAI library in this process,
// walks every object reachable from the switch by reading attributes one at a
// time, prints the objects found per type (and, on request, each object with
// its values), then removes the switch and uninitialises the SAI.
//
// The steps live in a library so tests can run them in-process; the program's
// main only calls run(). State is process-wide, as the SAI's service methods
// have no user pointer; reset() restores it between in-process runs.
#pragma once

#include <brontel/SaiInterface.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

extern "C" {
#include <sai.h>
}

namespace fathomer {

struct Settings {
    std::string profileMapFile;
    bool dumpObjects = false;
    bool initSwitch = true;
    bool fullDiscovery = false;
    bool logWarnings = false;
    sai_log_level_t saiLogLevel = SAI_LOG_LEVEL_NOTICE;
};

// Object ID -> attribute name -> serialised value.
using Discovered = std::map<sai_object_id_t, std::map<std::string, std::string>>;

Settings& settings();
const std::map<std::string, std::string>& profileMap();

// Back to the initial settings, an empty profile map and the enumeration
// position at its end.
void reset();

void printUsage();

// Parses the options. Returns -1 to go on, otherwise the exit code (0 after
// -h, 1 for an unknown option or a getopt failure).
int handleCmdLine(int argc, char** argv);

// Reads the profile map file, if one is set. Returns false when it cannot be
// opened (logged).
bool handleProfileMap();

// The SAI service methods over the profile map.
const char* profile_get_value(sai_switch_profile_id_t profile_id, const char* variable);
int profile_get_next_value(sai_switch_profile_id_t profile_id, const char** variable, const char** value);

// Discovers objectId and everything reachable from it, depth first; returns
// the number of get calls made.
int discover(std::shared_ptr<brontel::SaiInterface> sai, sai_object_id_t objectId, Discovered& discovered);

// The whole program over the given adapter (the vendor adapter in the
// program; tests may pass another). Returns the exit code.
int run(int argc, char** argv, std::shared_ptr<brontel::SaiInterface> adapter);

}  // namespace fathomer
