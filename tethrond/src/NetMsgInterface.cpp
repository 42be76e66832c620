#include "NetMsgInterface.h"

#include "common/MuxLogger.h"

namespace mux {

void NetMsgInterface::onMsg(int nlmsgType, struct nl_object*) { MUXLOGTRACE("netlink message type %d", nlmsgType); }

}  // namespace mux
