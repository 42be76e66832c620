// Read rate of a kernel attribute of the register frame against the raw
// SMBus path under it. One qemu boot of Debian's 6.1 kernel: frame_test is
// bound to a chip of the stand-in I2C adapter, and the guest reads one
// register alternately through the frame's sysfs file ("bit": lock, one
// SMBus byte-data read, format) and through i2c-dev's SMBus ioctl on the
// same chip and register, which is the floor. Three rounds of N reads each;
// the rates are summed over the rounds. For context it also reads a sysfs
// file of the kernel's own that touches no bus (a module's refcnt): the
// kernel's text-attribute read path alone, which bounds what any sysfs
// attribute can reach against the ioctl.
//
//   kmod_attr [reads per round (20000)]
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Rate {
    long reads = 0;
    double us = 0;
    double perSecond() const { return us > 0 ? reads * 1e6 / us : 0; }
};

// Adds "<N> reads <us> us <rate>/s" after @prefix on @line to @rate.
bool addRate(const std::string& line, const std::string& prefix, Rate& rate) {
    if (line.compare(0, prefix.size(), prefix) != 0) return false;
    std::istringstream in(line.substr(prefix.size()));
    long n = 0;
    double us = 0;
    std::string word1, word2;
    if (!(in >> n >> word1 >> us >> word2) || word1 != "reads" || word2 != "us") return false;
    rate.reads += n;
    rate.us += us;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    long reads = argc > 1 ? std::atol(argv[1]) : 20000;
    if (reads <= 0) {
        std::fprintf(stderr, "usage: kmod_attr [reads per round]\n");
        return 2;
    }
    char tmpl[] = "/tmp/kmod_attr.XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    std::filesystem::path work = std::filesystem::path(tmpl) / "run";

    // The guest script, with its read count set at the top.
    std::string guest = std::filesystem::path(tmpl) / "kmod_attr.guest.sh";
    {
        std::ifstream src(KMOD_GUEST);
        std::ofstream dst(guest);
        dst << "KMOD_ATTR_READS=" << reads << "\n" << src.rdbuf();
    }
    setenv("KMOD_RELEASE", KMOD_RELEASE, 1);
    pid_t pid = fork();
    if (pid == 0) {
        execl(KMOD_RUN_SUITE, KMOD_RUN_SUITE, guest.c_str(), KMOD_KBUILD, work.c_str(), KMOD_TOOL,
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);

    Rate attr, smbus, plain;
    std::ifstream console(work / "console.log");
    for (std::string line; std::getline(console, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        addRate(line, "attr: ", attr) || addRate(line, "smbus: ", smbus) || addRate(line, "plain: ", plain);
    }
    std::filesystem::remove_all(tmpl);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !attr.reads || !smbus.reads) {
        std::fprintf(stderr, "kmod_attr: the guest run failed\n");
        return 1;
    }
    std::printf("frame sysfs attribute read:   %10.0f reads/s (%ld reads)\n", attr.perSecond(), attr.reads);
    std::printf("baseline i2c-dev SMBus read:  %10.0f reads/s (%ld reads)\n", smbus.perSecond(), smbus.reads);
    std::printf("kernel sysfs file, no bus:    %10.0f reads/s (%ld reads)\n", plain.perSecond(), plain.reads);
    std::printf("ratio: %.2f\n", attr.perSecond() / smbus.perSecond());
    return 0;
}
