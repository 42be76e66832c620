// MDIO register access for platform tools over a UNIX stream socket: one
// text request ("mdio <dev> <reg> [<val>]" for clause 45, "mdio-cl22 ..." for
// clause 22), one text reply ("<status> 0x<val>\n" after a read, "0\n" after
// a write, "-1\n", "-2\n" or "-5\n" on failure), served by a thread of its
// own through the vendor SAI.
//
// The socket is created mode 0600 and only peers with uid 0 are served; a
// request whose numbers do not parse whole into 32 bits is answered -5 and
// nothing is written to the PHY. One receive is one request: a receive that
// fills the request buffer while more input already waits is an oversized
// request, answered -5, after which the connection is closed, since its
// tail cannot be told from a next request; neither part runs, and no later
// request goes unanswered. Replies are sent
// without blocking: a client that does not read them is closed, so it can
// neither stall the others nor the thread's stop.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <brontel/SaiInterface.h>

extern "C" {
#include <sai.h>
}

namespace vexord {

class MdioIpcServer {
public:
    static constexpr const char* kSocketDirectory = "/var/run/zvxvexord";

    // socketDirectory: where "mdio-ipc.srv" is made; the directory must exist.
    MdioIpcServer(std::shared_ptr<brontel::SaiInterface> vendorSai, int globalContext,
                  const std::string& socketDirectory = kSocketDirectory);
    virtual ~MdioIpcServer();

    MdioIpcServer(const MdioIpcServer&) = delete;
    MdioIpcServer& operator=(const MdioIpcServer&) = delete;

    // The first switch given stays the MDIO switch for good.
    void setSwitchId(sai_object_id_t switchRid);

    // 0, or -1 when the thread could not be created.
    int startMdioThread();
    void stopMdioThread();

    static void setIpcTestMode();

    // A connection silent this long after it was accepted or last answered
    // is closed (30 s unless set). Takes effect for the next thread started.
    void setIdleTimeout(std::chrono::milliseconds timeout);

    // Full path of the listening socket.
    std::string socketPath() const;

private:
    static void vexord_ipc_task_enter(MdioIpcServer* server);
    int vexord_ipc_task_main();

    static int vexord_ipc_cmd_mdio_common(MdioIpcServer* server, char* resp, int argc,
                                          const std::vector<std::string>& argv);
    static int vexord_ipc_cmd_mdio_common_cl22(MdioIpcServer* server, char* resp, int argc,
                                               const std::vector<std::string>& argv);
    int vexord_ipc_cmd_mdio_common(char* resp, int argc, const std::vector<std::string>& argv);
    int vexord_ipc_cmd_mdio_common_cl22(char* resp, int argc, const std::vector<std::string>& argv);
    int mdioCommand(bool cl22, char* resp, int argc, const std::vector<std::string>& argv);

    struct Connection;
    void receive(Connection& c);
    void serveRequest(Connection& c, const std::string& request);
    void sendReply(Connection& c, const char* reply);

    std::shared_ptr<brontel::SaiInterface> m_vendorSai;
    std::atomic<sai_object_id_t> m_switchRid;
    std::thread m_taskThread;
    std::atomic<bool> m_taskAlive;
    std::string m_socketDirectory;
    std::atomic<std::chrono::milliseconds::rep> m_idleTimeoutMs;

    static std::atomic<bool> s_defaultContext;
};

}  // namespace vexord
