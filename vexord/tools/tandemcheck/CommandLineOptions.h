// Command line of the offline comparison tool.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tandemcheck {

class CommandLineOptions {
public:
    virtual ~CommandLineOptions() = default;

    // " EnableLogLevelInfo=YES|NO DumpDiffToStdErr=YES|NO" and " <file>" per file.
    virtual std::string getCommandLineString() const;

    bool m_enableLogLevelInfo = false;
    bool m_dumpDiffToStdErr = false;
    std::vector<std::string> m_files;
};

// Ends the process for -h (0), an unknown option and any other parse
// failure (1).
std::shared_ptr<CommandLineOptions> parseCommandLine(int argc, char** argv);

void printUsage();

}  // namespace tandemcheck
