// libFuzzer harness: the bytes as a dump file, loaded into a view and
// renumbered as the second view of a comparison. Any error must be a
// standard exception; a crash, leak or sanitizer report is a fault.
#include <sys/mman.h>
#include <unistd.h>
#include <vobs/logger.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "View.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("VOBS_SYSLOG_SOCKET", "/dev/null", 1);
    vobs::Logger::setMinPrio(vobs::Logger::VOBS_CRIT);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = memfd_create("dump", 0);
    if (fd < 0) abort();
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) abort();
        done += static_cast<size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    try {
        tandemcheck::View view(path);
        // Above its own indexes, as a second view against a like first one.
        view.translateViewVids(view.m_maxObjectIndex);
    } catch (const std::exception&) {
    }
    close(fd);
    return 0;
}
