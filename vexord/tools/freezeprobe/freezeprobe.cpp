// freezeprobe: asks the orchestration agent over APPL_DB whether it is ready
// for a warm restart (and, unless told not to, to freeze), waits for the
// answer with a time-out, retries, prints the verdict and returns it as the
// exit code. Reboot scripts run it.
#include <getopt.h>
#include <vobs/dbconnector.h>
#include <vobs/logger.h>
#include <vobs/select.h>
#include <vobs/table.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

void printUsage() {
    std::printf(
        "Usage: freezeprobe [-s] \n"
        "    -n --noFreeze\n"
        "        Don't freeze pivrand even if check succeeded\n"
        "    -s --skipPendingTaskCheck\n"
        "        Skip pending task dependency check for pivrand\n"
        "    -w --waitTime\n"
        "        Wait time for response from pivrand, in milliseconds. Default value: 1000\n"
        "    -r --retryCount\n"
        "        Number of retries for the request to pivrand. Default value: 0\n"
        "    -h --help:\n"
        "        Print out this message\n");
}

}  // namespace

// Every line of the check is written by main, so it is the step name the
// lines carry; a database that cannot be reached ends the check as failed,
// in order.
int main(int argc, char** argv) try {
    vobs::Logger::setMinPrio(vobs::Logger::VOBS_INFO);

    std::string noFreeze = "false";
    std::string skipPendingTaskCheck = "false";
    int waitTime = 1000;
    int retryCount = 0;

    static const option longOptions[] = {
        {"noFreeze", no_argument, nullptr, 'n'},       {"skipPendingTaskCheck", no_argument, nullptr, 's'},
        {"waitTime", required_argument, nullptr, 'w'}, {"retryCount", required_argument, nullptr, 'r'},
        {"help", no_argument, nullptr, 'h'},           {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    while (true) {
        int c = getopt_long(argc, argv, "nsw:r:h", longOptions, nullptr);
        if (c == -1) break;
        switch (c) {
            case 'n':
                VOBS_LOG_NOTICE("Won't freeze pivrand even if check succeeded");
                noFreeze = "true";
                break;
            case 's':
                VOBS_LOG_NOTICE("Skipping pending task check for pivrand");
                skipPendingTaskCheck = "true";
                break;
            case 'w':
                VOBS_LOG_NOTICE("Wait time for response from pivrand set to %s milliseconds", optarg);
                waitTime = static_cast<int>(std::strtol(optarg, nullptr, 10));
                break;
            case 'r':
                VOBS_LOG_NOTICE("Number of retries for the request to pivrand is set to %s", optarg);
                retryCount = static_cast<int>(std::strtol(optarg, nullptr, 10));
                break;
            case 'h':
                printUsage();
                return 0;
            case '?':
                VOBS_LOG_WARN("unknown option %c", optopt);
                printUsage();
                return 1;
            default:
                VOBS_LOG_ERROR("getopt_long failure");
                return 1;
        }
    }
    // The select waits for ever on a negative time-out; a reboot script must
    // never hang here, so a negative wait is one check that does not block.
    if (waitTime < 0) waitTime = 0;

    vobs::DBConnector db("APPL_DB", 0);
    vobs::NotificationProducer producer(&db, "RESTARTCHECK");
    vobs::NotificationConsumer consumer(&db, "RESTARTCHECKREPLY", 100, 2048);
    vobs::Select s;
    s.addSelectable(&consumer);

    std::vector<vobs::FieldValueTuple> values = {{"NoFreeze", noFreeze},
                                                 {"SkipPendingTaskCheck", skipPendingTaskCheck}};

    for (int i = 0; i <= retryCount; i++) {
        VOBS_LOG_NOTICE("requested %s to do warm restart state check, retry count: %d", "pivrand", i);
        producer.send("pivrand", "pivrand", values);

        vobs::Selectable* sel = nullptr;
        int ret = s.select(&sel, waitTime, false);
        if (ret == vobs::Select::OBJECT) {
            std::string op, data;
            std::vector<vobs::FieldValueTuple> reply;
            consumer.pop(op, data, reply);
            if (data == "READY") {
                VOBS_LOG_NOTICE("RESTARTCHECK success, %s is frozen and ready for warm restart", op.c_str());
                std::printf("RESTARTCHECK succeeded\n");
                return 0;
            }
            VOBS_LOG_NOTICE("RESTARTCHECK failed, %s is not ready for warm restart with status %s", op.c_str(),
                            data.c_str());
        } else if (ret == vobs::Select::TIMEOUT) {
            VOBS_LOG_NOTICE("RESTARTCHECK for %s timed out", "pivrand");
        } else {
            VOBS_LOG_NOTICE("RESTARTCHECK for %s error", "pivrand");
        }
    }
    std::printf("RESTARTCHECK failed\n");
    return 1;
} catch (const std::exception& e) {
    VOBS_LOG_ERROR("%s", e.what());
    std::fprintf(stderr, "freezeprobe: %s\n", e.what());
    return 1;
}
