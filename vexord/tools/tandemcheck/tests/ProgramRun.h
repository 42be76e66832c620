// Runs a program to its end with standard output and standard error
// captured apart.
#pragma once

#include <string>
#include <vector>

namespace tandemcheck_test {

struct ProgramRun {
    int code = -1;  // exit code; 128 + signal when killed
    std::string out, err;
};

// argv[0] is looked up in PATH; the captures go through files in dir.
ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& dir);

// The comparison tool with its log sent to syslogSocket.
ProgramRun runTandemcheck(const std::vector<std::string>& args, const std::string& dir,
                          const std::string& syslogSocket = "/dev/null");

}  // namespace tandemcheck_test
