// libtorquil: MDIO register access for other processes through the
// synchroniser's MDIO IPC socket. Each export sends one text request and
// reads one text reply over a connection cached for the process and reused
// up to 25 s after its last reply (the server drops connections idle for
// 30 s). One lock serialises the exports and with them the connection.
#include "torquil.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vobs/logger.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

namespace {

constexpr const char* kHostDirectory = "/var/run/zvxvexord";
constexpr const char* kContainerDirectory = "/var/run/docker-vexord";
constexpr const char* kSocketName = "mdio-ipc";
constexpr time_t kReuseSeconds = 25;
constexpr size_t kBufferSize = 256;

std::mutex g_lock;
std::string g_ipcDirectory;
int g_connection = 0;
time_t g_reuseDeadline = 0;

bool canOpenDirectory(const char* path) {
    DIR* d = opendir(path);
    if (d == nullptr) return false;
    closedir(d);
    return true;
}

void fillAddress(sockaddr_un& addr, const std::string& path) {
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    // Longer paths are cut to fit, as the server's are.
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
}

std::string clientPath() { return g_ipcDirectory + "/" + kSocketName + ".cli." + std::to_string(getpid()); }

// Closes the cached connection and removes this process's client socket file.
void dropConnection() {
    if (g_connection > 0) close(g_connection);
    g_connection = 0;
    unlink(clientPath().c_str());
}

// Status parsed from the reply, -5 when the exchange failed, or a positive
// errno when the connection could not be set up. The library lock is held.
int vexord_mdio_ipc_command(const char* request, char* reply) {
    time_t now = time(nullptr);
    if (now > g_reuseDeadline && g_connection > 0) {
        close(g_connection);
        g_connection = 0;
    }

    if (g_ipcDirectory.empty()) {
        if (canOpenDirectory(kHostDirectory)) {
            g_ipcDirectory = kHostDirectory;
        } else {
            VOBS_LOG_INFO("Program is not run on host\n");
            g_ipcDirectory = kContainerDirectory;
            if (!canOpenDirectory(kContainerDirectory)) {
                int err = errno;
                VOBS_LOG_ERROR("Unable to open the directory for IPC\n");
                return err;
            }
        }
    }

    if (g_connection <= 0) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            int err = errno;
            VOBS_LOG_ERROR("socket() :%s", std::strerror(err));
            return err;
        }
        sockaddr_un addr;
        std::string cli = clientPath();
        fillAddress(addr, cli);
        unlink(cli.c_str());
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) < 0) {
            int err = errno;
            VOBS_LOG_ERROR("bind() :%s", std::strerror(err));
            close(fd);
            return err;
        }
        fillAddress(addr, g_ipcDirectory + "/" + kSocketName + ".srv");
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) < 0) {
            int err = errno;
            VOBS_LOG_ERROR("connect() :%s", std::strerror(err));
            close(fd);
            unlink(cli.c_str());
            return err;
        }
        g_connection = fd;
    }

    // A server that has closed the connection must not kill the caller.
    size_t len = std::strlen(request);
    ssize_t sent = send(g_connection, request, len, MSG_NOSIGNAL);
    if (sent < static_cast<ssize_t>(len)) {
        VOBS_LOG_ERROR("send failed, ret=%ld, expected=%ld\n", static_cast<long>(sent), static_cast<long>(len));
        dropConnection();
        return -5;
    }
    ssize_t got = recv(g_connection, reply, kBufferSize - 1, 0);
    if (got <= 0) {
        VOBS_LOG_ERROR("recv failed, ret=%ld\n", static_cast<long>(got));
        dropConnection();
        return -5;
    }
    reply[got] = '\0';
    g_reuseDeadline = time(nullptr) + kReuseSeconds;
    return static_cast<int>(std::strtol(reply, nullptr, 0));
}

#define EXPORT_LOG_ERROR(func, MSG, ...) \
    ::vobs::Logger::getInstance().write(::vobs::Logger::VOBS_ERROR, ":- %s: " MSG, func, ##__VA_ARGS__)

// One export: one register per call (count 0 is taken as 1; more is refused
// before anything is sent). A read's value follows the first blank of the
// reply; a status-0 reply without one carries no value, a failed exchange.
int call(const char* func, bool cl22, bool write, uint32_t mdioAddr, uint32_t regAddr, uint32_t count, uint32_t* data) {
    if (count > 1) {
        EXPORT_LOG_ERROR(func, "Multiple register reads are not supported, num_of_registers: %d\n", count);
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_lock);
    const char* command = cl22 ? "mdio-cl22" : "mdio";
    char request[kBufferSize];
    if (write)
        std::snprintf(request, sizeof(request), "%s 0x%x 0x%x 0x%x\n", command, mdioAddr, regAddr, *data);
    else
        std::snprintf(request, sizeof(request), "%s 0x%x 0x%x\n", command, mdioAddr, regAddr);
    char reply[kBufferSize] = {0};
    int rc = vexord_mdio_ipc_command(request, reply);
    if (rc == 0 && !write) {
        const char* blank = std::strchr(reply, ' ');
        if (blank == nullptr || blank[1] == '\0' || blank[1] == '\n') {
            // The stream no longer lines up with our requests.
            dropConnection();
            rc = -5;
        } else
            *data = static_cast<uint32_t>(std::strtoul(blank + 1, nullptr, 0));
    }
    if (rc != 0) EXPORT_LOG_ERROR(func, "vexord_mdio_ipc_command returns : %d\n", rc);
    return rc;
}

}  // namespace

extern "C" {

int mdio_read(uintptr_t, uint32_t mdio_addr, uint32_t reg_addr, uint32_t number_of_registers, uint32_t* data) {
    return call(__FUNCTION__, false, false, mdio_addr, reg_addr, number_of_registers, data);
}

int mdio_write(uintptr_t, uint32_t mdio_addr, uint32_t reg_addr, uint32_t number_of_registers, uint32_t* data) {
    return call(__FUNCTION__, false, true, mdio_addr, reg_addr, number_of_registers, data);
}

int mdio_read_cl22(uintptr_t, uint32_t mdio_addr, uint32_t reg_addr, uint32_t number_of_registers, uint32_t* data) {
    return call(__FUNCTION__, true, false, mdio_addr, reg_addr, number_of_registers, data);
}

int mdio_write_cl22(uintptr_t, uint32_t mdio_addr, uint32_t reg_addr, uint32_t number_of_registers, uint32_t* data) {
    return call(__FUNCTION__, true, true, mdio_addr, reg_addr, number_of_registers, data);
}

}  // extern "C"
