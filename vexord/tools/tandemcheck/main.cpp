/*
 * Takes two dump files from the command line, has them compared and turns the verdict into the
 * exit code: 0 when the views are equal, 1 when they differ or when the number of files is not
 * two.
 */
#include "AsicCmp.h"
#include "CommandLineOptions.h"

#include <vobs/logger.h>

#include <iostream>

int main(int argc, char** argv) {
    vobs::Logger::setMinPrio(vobs::Logger::VOBS_DEBUG);
    VOBS_LOG_ENTER();
    vobs::Logger::setMinPrio(vobs::Logger::VOBS_NOTICE);

    auto options = tandemcheck::parseCommandLine(argc, argv);
    VOBS_LOG_NOTICE("command line: %s", options->getCommandLineString().c_str());

    if (options->m_enableLogLevelInfo) vobs::Logger::setMinPrio(vobs::Logger::VOBS_INFO);

    if (options->m_files.size() != 2) {
        std::cerr << "ERROR: expected 2 input files, but given: " << options->m_files.size() << std::endl;
        return 1;
    }

    tandemcheck::AsicCmp cmp(options);
    bool equal = cmp.compare();
    std::cerr << "views are" << (equal ? " " : " NOT ") << "equal" << std::endl;
    return equal ? 0 : 1;
}
