// Entry of the tethrond daemon: options, logging, warm-start registration,
// then the MuxManager, whose I/O service the main thread runs until the
// stop hand-shake; the database thread is joined last.
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include <vobs/warmstart.h>
#include <boost/log/trivial.hpp>
#include <boost/program_options.hpp>

#include "DbInterface.h"
#include "MuxManager.h"
#include "common/MuxLogger.h"
#include "common/ThreadTop.h"

namespace po = boost::program_options;

namespace {

// Runs the daemon from logger setup to the final join. The logger comes first so that the later
// steps can log, and an exception from any step passes to the handlers in main.
int runDaemon(const std::string& extraLogPath, boost::log::trivial::severity_level level, bool extraLogFile,
              bool linkToVobs, bool measureSwitchover, bool defaultRoute) {
    auto logger = common::MuxLogger::getLogger();
    logger->initialize(extraLogPath, level, extraLogFile, linkToVobs);
    MUXLOGINFO(std::string("level: ") + boost::log::trivial::to_string(level));

    // Warm start is registered and checked before its state is queried, and INITIALIZED is
    // published before the manager is built.
    vobs::WarmStart::initialize("tethrond", "mux", 0, false);
    vobs::WarmStart::checkWarmStart("tethrond", "mux", true);
    if (vobs::WarmStart::isWarmStart()) {
        vobs::WarmStart::setWarmStartState("tethrond", vobs::WarmStart::INITIALIZED);
    }

    auto muxManager = std::make_shared<mux::MuxManager>();
    muxManager->initialize(measureSwitchover, defaultRoute);
    muxManager->run();
    // run has returned, but the database thread may still be finishing and using the manager, so
    // the join has to precede the reset that drops this reference.
    muxManager->getDbInterfacePtr()->getDbThreadPtr()->join();
    muxManager.reset();
    return 0;
}

}  // namespace

int main(int argc, const char* argv[]) {
    po::options_description description("tethrond options");
    // clang-format off
    description.add_options()
        ("help,h", "Print usage information.")
        ("verbosity,v",
         po::value<boost::log::trivial::severity_level>()->value_name("<severity_level>")
             ->default_value(boost::log::trivial::debug),
         "Boost logging verbosity level.")
        ("extra_log_file,e", po::bool_switch()->default_value(false), "Store logs in an extra log file")
        ("measure_switchover_overhead,m", po::bool_switch()->default_value(false),
         "Decrease link prober interval after switchover to better measure switchover overhead")
        ("default_route,d", po::bool_switch()->default_value(false),
         "Disable heartbeat sending and avoid switching to active when default route is missing")
        ("link_to_vobs_logger,l", po::bool_switch()->default_value(false),
         "Link to vobs logger instead of using native boost syslog support, this willset the boost logging level to "
         "TRACE and option verbosity is ignored");
    // clang-format on

    po::variables_map variables;
    // notify runs inside the try as well, because it can also throw. The handler for
    // error_with_option_name must stay ahead of the one for po::error, its base class, or it would
    // never be chosen.
    try {
        po::store(po::parse_command_line(argc, argv, description), variables);
        po::notify(variables);
    } catch (const po::error_with_option_name& e) {
        std::cerr << "Command Line Syntax Error: " << e.what() << std::endl;
        std::cout << description << "\n";
        return 1;
    } catch (const po::error& e) {
        std::cerr << "Command Line Error: " << e.what() << std::endl;
        std::cout << description << "\n";
        return 1;
    }

    // Help is looked at after parsing, so a command line with a bad option reports the error even
    // if --help is present. Printing help also exits with status 1.
    if (variables.count("help")) {
        std::cout << description << "\n";
        return 1;
    }

    const std::string program = argv[0];
    // Keeps what follows the last slash: "/usr/sbin/tethrond" gives "tethrond", and a name without
    // a slash is kept whole from position 0. The result names the extra log file.
    const std::string programName =
        program.substr(program.rfind('/') == std::string::npos ? 0 : program.rfind('/') + 1);
    const std::string extraLogPath = "/var/log/mux/" + programName + ".log";

    // Nothing thrown may end the process without its line and status 1.
    try {
        // Each option read here has a default value, so as<>() finds a value even when the option
        // was not given.
        return runDaemon(extraLogPath, variables["verbosity"].as<boost::log::trivial::severity_level>(),
                         variables["extra_log_file"].as<bool>(), variables["link_to_vobs_logger"].as<bool>(),
                         variables["measure_switchover_overhead"].as<bool>(), variables["default_route"].as<bool>());
    } catch (const std::exception& e) {
        common::exitAfterUncaught("main", e.what());
    } catch (...) {
        common::exitAfterUncaught("main", "unknown exception");
    }
}
