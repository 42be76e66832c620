#include "common/MuxPortConfig.h"

namespace common {

MuxPortConfig::MuxPortConfig(MuxConfig& muxConfig, const std::string& portName, uint16_t serverId,
                             PortCableType portCableType)
    : mMuxConfig(muxConfig),
      mPortName(portName),
      mBladeIpv4Address(boost::asio::ip::address_v4::any()),
      mServerId(serverId),
      mPortCableType(portCableType) {}

}  // namespace common
