// A packet's address of either family, for the code that keys, compares or
// prints addresses without caring whether the packet is IPv4 or IPv6.
#pragma once

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "decode/Packet.h"

namespace tarnwick {

struct CIpAddress {
    uint8_t m_nVersion = 0;  // 4, 6, or 0 for none
    uint8_t m_aBytes[16] = {};  // network order; IPv4 in the first four

    bool operator==(const CIpAddress&) const = default;
    uint32_t Size() const { return m_nVersion == 6 ? 16 : m_nVersion == 4 ? 4 : 0; }
};

// "Decoded as IP": an IPv4 header, or (extended detection) an IPv6 one.
inline bool HasIpHeader(const CPacket& packet)
{
    return packet.m_pIpHeader != nullptr || packet.m_pIp6Header != nullptr;
}

inline CIpAddress PacketAddress(const CPacket& packet, bool bDestination)
{
    CIpAddress address;
    if (packet.m_pIpHeader) {
        address.m_nVersion = 4;
        std::memcpy(address.m_aBytes, packet.m_pIpHeader + (bDestination ? 16 : 12), 4);
    } else if (packet.m_pIp6Header) {
        address.m_nVersion = 6;
        std::memcpy(address.m_aBytes, packet.m_pIp6Header + (bDestination ? 24 : 8), 16);
    }
    return address;
}
inline CIpAddress PacketSrcAddress(const CPacket& packet) { return PacketAddress(packet, false); }
inline CIpAddress PacketDstAddress(const CPacket& packet) { return PacketAddress(packet, true); }

// Longest text of an address (an IPv6 address with an embedded IPv4 one), and
// of "[address]:port".
inline constexpr size_t kAddressTextSize = INET6_ADDRSTRLEN;
inline constexpr size_t kAddressPortTextSize = INET6_ADDRSTRLEN + 8;

// Dotted quad, or the RFC 5952 text of an IPv6 address; "" for none.
inline std::string_view AddressText(const CIpAddress& address, char (&sz)[kAddressTextSize])
{
    sz[0] = '\0';
    if (address.m_nVersion != 0)
        inet_ntop(address.m_nVersion == 6 ? AF_INET6 : AF_INET, address.m_aBytes, sz, sizeof sz);
    return sz;
}

}  // namespace tarnwick
