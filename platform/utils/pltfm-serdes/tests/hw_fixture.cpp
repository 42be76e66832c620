/*
 * Gives hardware tests a private machine: fake EEPROM files, settings and a Redis server, all
 * inside the test process's own mount and network namespaces. The namespaces are set up during
 * static initialisation, and HwTest::SetUp refuses to run without them, since the helpers write to
 * and delete from fixed system paths. Servers, monitors and stub programs run as children whose
 * output goes to files in a temporary directory; tests poll those files for text. The object that
 * starts a child also ends and reaps it.
 */
#include "hw_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "private_net.h"
#include "zuvex/testing/redis_fixture.h"

namespace fs = std::filesystem;

namespace serdes_hw_test {
namespace {

const char* const kI2cDir = "/sys/bus/i2c/devices";
const char* const kShareDir = "/usr/share/zuvex";

// tmpfs over dir; where dir cannot be made (inside sysfs), over its nearest
// existing ancestor with dir made inside.
bool tmpfsOver(const std::string& dir) {
    std::error_code ec;
    // The error code form keeps a refused mkdir, as inside sysfs, from throwing; the ancestor
    // search below then takes over.
    fs::create_directories(dir, ec);
    fs::path at = dir;
    while (!fs::is_directory(at) && at.has_parent_path() && at != at.parent_path()) at = at.parent_path();
    // The mount hides everything below its mount point. If /sys/bus exists but /sys/bus/i2c does
    // not, the tmpfs covers /sys/bus and the next line makes i2c/devices in it.
    if (mount("tmpfs", at.c_str(), "tmpfs", 0, "mode=0755") != 0) return false;
    fs::create_directories(dir, ec);
    return fs::is_directory(dir);
}

// The steps depend on their order, and ok stays false if one fails. As a global object this runs
// before main, and unshare moves only the calling thread, so threads and children started later
// inherit the namespaces and the tick setting.
struct PrivateRun {
    PrivateRun() {
        setenv("PLTFM_SERDES_TICK_MS", std::to_string(kTickMs).c_str(), 1);
        if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) return;
        // A new mount namespace keeps the propagation of the old one. Without this, a shared root
        // would pass the tmpfs mounts below on to the host.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
        // A fresh network namespace has its loopback interface down, and the Redis server listens
        // on 127.0.0.1.
        if (!tmpfsOver(kI2cDir) || !tmpfsOver(kShareDir) || !loopbackUp()) return;
        ok = true;
    }
    bool ok = false;
};
PrivateRun g_privateRun;

// A file that cannot be opened reads as an empty string; waitText relies on this while a child has
// yet to create its output file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Returns right after the fork, so a program that cannot be started shows up only as exit status
// 127, or 126 if an output file cannot be opened. The caller owns the pid and must reap it.
pid_t spawn(const std::vector<std::string>& argv, const std::string& out, const std::string& err) {
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0) _exit(126);
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent, which would
        // otherwise run or be written twice.
        _exit(127);
    }
    return pid;
}

// Counts over the whole file, so text that came before the call is included. The file is checked
// at least once, even with a zero time-out.
bool waitText(const std::string& path, const std::string& text, int count, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    do {
        if (countOf(readFile(path), text) >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

}  // namespace

bool privateRunReady() { return g_privateRun.ok; }

// Matches do not overlap: "aa" occurs twice in "aaaa". The searched text must not be empty, or the
// position would never advance.
int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) n++;
    return n;
}

Redis6379::Redis6379() {
    m_dir = zuvex::testing::runCommand({"mktemp", "-d", "/tmp/serdes-redis.XXXXXX"});
    while (!m_dir.empty() && m_dir.back() == '\n') m_dir.pop_back();
    m_pid = spawn(
        {"redis-server", "--bind", "127.0.0.1", "--port", "6379", "--save", "", "--appendonly", "no", "--dir", m_dir},
        m_dir + "/out", m_dir + "/err");
    // Up to 500 rounds with 10 ms pauses, so at least five seconds before giving up. The port is
    // probed first, which saves a redis-cli child per round while nothing listens yet.
    for (int i = 0; i < 500; i++) {
        if (redisListening() && cli(0, {"PING"}) == "PONG") return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("redis-server did not start");
}

Redis6379::~Redis6379() {
    stop();
    std::error_code ec;
    fs::remove_all(m_dir, ec);
}

// A paused server must be resumed first: SIGTERM stays pending on a stopped process and waitpid
// would block. Clearing the pid makes a second call, such as the destructor's, do nothing.
void Redis6379::stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

// The kernel still completes connections to a stopped server, so a client connects and then gets
// no reply, which is the stall the library's reply time-out bounds.
void Redis6379::pause() const {
    if (m_pid > 0) kill(m_pid, SIGSTOP);
}

void Redis6379::resume() const {
    if (m_pid > 0) kill(m_pid, SIGCONT);
}

// Counts direct children only, including ones that have exited but are not yet reaped. The kernel
// cuts the name in stat to 15 characters, so a longer program name never matches.
int childrenNamed(const std::string& program) {
    int n = 0;
    const std::string self = std::to_string(getpid());
    for (const auto& e : fs::directory_iterator("/proc")) {
        // "pid (comm) state ppid ..."
        std::string stat = readFile(e.path().string() + "/stat");
        // The name itself may hold blanks and parentheses, so its end is the last ")". In "42 (a)
        // b) S 7" the name is "a) b", and the state starts two characters after that parenthesis.
        size_t close = stat.rfind(')');
        size_t open = stat.find('(');
        if (close == std::string::npos || open == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        if (ppid == self && stat.substr(open + 1, close - open - 1) == program) n++;
    }
    return n;
}

// Trailing line feeds are stripped, so a missing field and an empty value both come back as an
// empty string.
std::string Redis6379::cli(int db, const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"redis-cli", "-n", std::to_string(db)};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out = zuvex::testing::runCommand(argv);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

void Redis6379::hset(int db, const std::string& key, const std::string& field, const std::string& value) const {
    cli(db, {"HSET", key, field, value});
}

std::string Redis6379::hget(int db, const std::string& key, const std::string& field) const {
    return cli(db, {"HGET", key, field});
}

// The server lists a command only once it has been called, hence 0 when the tag is absent. For
// "cmdstat_hget:calls=12,usec=..." stol stops at the comma and gives 12.
long Redis6379::calls(const std::string& command) const {
    std::string info = cli(0, {"INFO", "commandstats"});
    std::string tag = "cmdstat_" + command + ":calls=";
    size_t at = info.find(tag);
    return at == std::string::npos ? 0 : std::stol(info.substr(at + tag.size()));
}

RedisMonitor::RedisMonitor() {
    m_dir = zuvex::testing::runCommand({"mktemp", "-d", "/tmp/serdes-monitor.XXXXXX"});
    while (!m_dir.empty() && m_dir.back() == '\n') m_dir.pop_back();
    m_pid = spawn({"redis-cli", "MONITOR"}, m_dir + "/out", m_dir + "/err");
    // MONITOR answers OK once it is active; commands sent before that would not be recorded.
    waitText(m_dir + "/out", "OK", 1, std::chrono::seconds(10));
}

RedisMonitor::~RedisMonitor() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(m_dir, ec);
}

int RedisMonitor::count(const std::string& text) const { return countOf(readFile(m_dir + "/out"), text); }

// With 3 matches at the time of the call this waits for 5. The stretch between the two new ones
// lies wholly after the call, so it reflects whatever the test changed before it.
bool RedisMonitor::waitTwoMore(const std::string& text) const {
    return waitText(m_dir + "/out", text, count(text) + 2, std::chrono::seconds(10));
}

Eeprom& Eeprom::set(int page, int offset, int value) {
    // The image is flat: page 0 covers offsets 0 to 255, and higher pages use offsets 128 to 255.
    // Page 0x10, offset 130 lands at 16 * 128 + 130 = 2178.
    m_bytes[static_cast<size_t>(page) * 128 + static_cast<size_t>(offset)] = static_cast<uint8_t>(value);
    return *this;
}

void Eeprom::write(int bus, size_t size) const {
    std::string image(size, '\0');
    for (const auto& [at, v] : m_bytes)
        if (at < size) image[at] = static_cast<char>(v);
    writeText(eepromPath(bus), image);
}

std::string eepromPath(int bus) { return std::string(kI2cDir) + "/" + std::to_string(bus) + "-0050/eeprom"; }

// Gives -1 for a missing file or an offset past its end, which no stored byte can equal.
int eepromByte(int bus, int page, int offset) {
    std::string image = readFile(eepromPath(bus));
    size_t at = static_cast<size_t>(page) * 128 + static_cast<size_t>(offset);
    return at < image.size() ? static_cast<uint8_t>(image[at]) : -1;
}

void removeEeproms() {
    for (const auto& e : fs::directory_iterator(kI2cDir)) fs::remove_all(e.path());
}

Eeprom qsfpImage(int identifier, int tech147, int length146) {
    Eeprom e;
    e.set(0, 0, identifier).set(0, 146, length146).set(0, 147, tech147);
    return e;
}

Eeprom sfpImage(int connector, int length18) {
    Eeprom e;
    e.set(0, 0, 3).set(0, 2, connector).set(0, 18, length18);
    return e;
}

Eeprom cmisCopperImage(int byte202) {
    Eeprom e;
    e.set(0, 0, 24).set(0, 85, 3).set(0, 202, byte202);
    return e;
}

Eeprom cmisOpticsImage(const std::vector<int>& appsel, const std::map<int, int>& counts, int txDisable130) {
    Eeprom e;
    e.set(0, 0, 24).set(0, 85, 2).set(0x10, 130, txDisable130);
    // One byte per entry from offset 145 on, so eight entries fill 145 to 152.
    for (size_t i = 0; i < appsel.size(); i++) e.set(0x10, 145 + static_cast<int>(i), appsel[i]);
    for (const auto& [code, v] : counts) {
        // Codes are spaced four bytes apart in two tables: 1 to 8 at page 0, offsets 88 to 116,
        // and from 9 on at page 1, where code 9 gives 189 + 36 = 225.
        if (code <= 8)
            e.set(0, 84 + 4 * code, v);
        else
            e.set(1, 189 + 4 * code, v);
    }
    return e;
}

std::string csvDir() { return std::string(kShareDir) + "/platform/CSV"; }

// Leaves an empty directory rather than none, so a scan finds the place but no files.
void clearSettings() {
    std::error_code ec;
    fs::remove_all(csvDir(), ec);
    fs::create_directories(csvDir());
}

void writeSettings(const std::string& name, const std::string& text) { writeText(csvDir() + "/" + name, text); }

void removeSettings(const std::string& name) {
    std::error_code ec;
    fs::remove(csvDir() + "/" + name, ec);
}

void writePortConfig(const std::string& text) { writeText(std::string(kShareDir) + "/hwsku/port_config.ini", text); }

std::string serdesCsv(const std::string& cable, const std::string& vendor, const std::string& speed,
                      const std::string& encoding, const std::vector<std::string>& columns,
                      std::string (*value)(int port, int lane, const std::string& column),
                      const std::vector<int>& ports, int lanes) {
    size_t n = 3 + columns.size();
    auto row = [n](std::vector<std::string> cells) {
        // Short rows are padded to the full width, so the heading rows need not spell out their
        // empty cells.
        cells.resize(n);
        std::string s;
        for (size_t i = 0; i < n; i++) s += (i ? "," : "") + cells[i];
        return s + "\n";
    };
    std::string text = row({"VERSION", "CABLE TYPE", "VENDOR"}) + row({"1.0", cable, vendor}) +
                       row({"", "", "", "SPEED", "ENCODING"}) + row({"", "", "", speed, encoding});
    std::vector<std::string> names = {"INDEX", "FRONT PORT", "LANE"};
    names.insert(names.end(), columns.begin(), columns.end());
    text += row(names);
    // The index runs on across ports: ports 3 and 7 with two lanes get 0 and 1, then 2 and 3.
    int index = 0;
    for (int p : ports)
        for (int l = 0; l < lanes; l++) {
            std::vector<std::string> cells = {std::to_string(index++), std::to_string(p), std::to_string(l)};
            for (const auto& c : columns) cells.push_back(value(p, l, c));
            text += row(cells);
        }
    return text;
}

// The stub starts at once and runs beside the test, so its progress has to be awaited through
// waitOut or waitErr.
StubRun::StubRun(const std::string& scenario) {
    m_dir = zuvex::testing::runCommand({"mktemp", "-d", "/tmp/serdes-stub.XXXXXX"});
    while (!m_dir.empty() && m_dir.back() == '\n') m_dir.pop_back();
    writeText(m_dir + "/scenario", scenario);
    m_pid = spawn({TXS_SDK_STUB, PLTFM_SERDES_SO, m_dir + "/scenario"}, m_dir + "/out", m_dir + "/err");
}

StubRun::~StubRun() {
    stop();
    std::error_code ec;
    fs::remove_all(m_dir, ec);
}

std::string StubRun::out() const { return readFile(m_dir + "/out"); }
std::string StubRun::err() const { return readFile(m_dir + "/err"); }

bool StubRun::waitOut(const std::string& text, int count, std::chrono::milliseconds timeout) const {
    return waitText(m_dir + "/out", text, count, timeout);
}

bool StubRun::waitErr(const std::string& text, int count, std::chrono::milliseconds timeout) const {
    return waitText(m_dir + "/err", text, count, timeout);
}

// Blocks without a time limit until the stub ends by itself. Death by a signal gives -1, as does a
// call after the stub was already reaped; stop() discards the status.
int StubRun::wait() {
    if (m_pid <= 0) return -1;
    int st = 0;
    waitpid(m_pid, &st, 0);
    m_pid = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

void StubRun::stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

// Reads the last block printed for name and ends at the first line that is not one of its
// attributes. A line "attr <name> id=5 7" becomes 5 mapped to "7", and an id that repeats keeps
// all its values in order.
std::multimap<unsigned, std::string> lastList(const std::string& out, const std::string& name) {
    size_t at = out.rfind("pre_init " + name + " ");
    std::multimap<unsigned, std::string> list;
    if (at == std::string::npos) return list;
    std::istringstream in(out.substr(at));
    std::string line;
    std::getline(in, line);
    std::string head = "attr " + name + " id=";
    while (std::getline(in, line) && line.rfind(head, 0) == 0) {
        std::string rest = line.substr(head.size());
        size_t sp = rest.find(' ');
        list.emplace(static_cast<unsigned>(std::stoul(rest.substr(0, sp))), rest.substr(sp + 1));
    }
    return list;
}

void HwTest::SetUp() {
    ASSERT_TRUE(privateRunReady()) << "no private network and mount namespaces";
    m_redis = std::make_unique<Redis6379>();
    removeEeproms();
    clearSettings();
    writePortConfig("");
}

// Each field is its own HSET, so a client reading in between can see the status before the type
// and length are there.
void setQsfpDdDac3m(Redis6379& r, const std::string& name) {
    r.hset(6, "TRANSCEIVER_STATUS|" + name, "status", "1");
    r.hset(6, "TRANSCEIVER_INFO|" + name, "type", kQsfpDdType);
    r.hset(6, "TRANSCEIVER_INFO|" + name, "cable_length", "3");
    r.hset(6, "TRANSCEIVER_INFO|" + name, "specification_compliance", "passive_copper_media_interface");
}

}  // namespace serdes_hw_test
