// IPv6 (RFC 8200) for extended detection.
#include "decode/PacketDecoder.h"

namespace tarnwick {

int CPacketDecoder::DecodeIpv6(const uint8_t* /*pStart*/, uint32_t /*nLen*/, CPacket* /*pPacket*/)
{
    return 0;
}

}  // namespace tarnwick
