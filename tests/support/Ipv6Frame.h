// Test frames carrying IPv6: Ethernet II (optionally 802.1Q-tagged), the fixed
// header, an extension-header chain whose next-header bytes are filled in,
// and the upper-layer bytes as given.
//
//   Bytes frame = Ipv6Frame({.aChain = {Ipv6Options(kIp6HopByHop, 8)},
//                            .aUpper = TcpSegment(40000, 80, kTcpSyn)});
#pragma once

#include <arpa/inet.h>

#include <cstdint>
#include <vector>

namespace tarnwick::test {

using Ipv6Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kIp6HopByHop = 0, kIp6Routing = 43, kIp6Fragment = 44, kIp6Auth = 51, kIp6Icmp = 58,
                         kIp6NoNext = 59, kIp6DestOptions = 60;

// One extension header, its next-header byte left for Ipv6Frame to fill.
struct Ipv6Ext {
    uint8_t m_nType;
    Ipv6Bytes m_aBytes;
};

// Hop-by-hop, routing or destination options of nLen bytes (a multiple of 8),
// or an authentication header of nLen bytes (a multiple of 4).
inline Ipv6Ext Ipv6Options(uint8_t nType, size_t nLen)
{
    Ipv6Bytes a(nLen, 0);
    a[1] = static_cast<uint8_t>(nType == kIp6Auth ? nLen / 4 - 2 : nLen / 8 - 1);
    if (nType != kIp6Auth && nLen > 2)
        a[2] = 1, a[3] = static_cast<uint8_t>(nLen - 4);  // one PadN option
    return {nType, a};
}

inline Ipv6Ext Ipv6FragmentHeader(uint16_t nOffset8, bool bMore, uint32_t nId)
{
    const uint16_t n = static_cast<uint16_t>((nOffset8 << 3) | (bMore ? 1 : 0));
    return {kIp6Fragment,
            {0, 0, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), static_cast<uint8_t>(nId >> 24),
             static_cast<uint8_t>(nId >> 16), static_cast<uint8_t>(nId >> 8), static_cast<uint8_t>(nId)}};
}

inline Ipv6Bytes TcpSegment(uint16_t nSrcPort, uint16_t nDstPort, uint8_t nFlags, const Ipv6Bytes& aData = {},
                            const Ipv6Bytes& aOptions = {})
{
    Ipv6Bytes a(20, 0);
    a[0] = static_cast<uint8_t>(nSrcPort >> 8), a[1] = static_cast<uint8_t>(nSrcPort);
    a[2] = static_cast<uint8_t>(nDstPort >> 8), a[3] = static_cast<uint8_t>(nDstPort);
    a[12] = static_cast<uint8_t>(((20 + aOptions.size()) / 4) << 4);
    a[13] = nFlags;
    a[14] = 0xFF;
    a.insert(a.end(), aOptions.begin(), aOptions.end());
    a.insert(a.end(), aData.begin(), aData.end());
    return a;
}

inline Ipv6Bytes UdpDatagram(uint16_t nSrcPort, uint16_t nDstPort, const Ipv6Bytes& aData = {})
{
    const size_t nLen = 8 + aData.size();
    Ipv6Bytes a = {static_cast<uint8_t>(nSrcPort >> 8), static_cast<uint8_t>(nSrcPort),
                   static_cast<uint8_t>(nDstPort >> 8), static_cast<uint8_t>(nDstPort),
                   static_cast<uint8_t>(nLen >> 8),     static_cast<uint8_t>(nLen), 0, 0};
    a.insert(a.end(), aData.begin(), aData.end());
    return a;
}

// ICMPv6 message: type, code, checksum 0, then aRest.
inline Ipv6Bytes Icmp6Message(uint8_t nType, uint8_t nCode, const Ipv6Bytes& aRest)
{
    Ipv6Bytes a = {nType, nCode, 0, 0};
    a.insert(a.end(), aRest.begin(), aRest.end());
    return a;
}

struct Ipv6Fields {
    std::vector<Ipv6Ext> aChain;  // extension headers, in order
    uint8_t nUpper = 6;           // next header after the chain
    Ipv6Bytes aUpper;             // bytes after the chain
    const char* szSrc = "2001:db8::1";
    const char* szDst = "2001:db8::2";
    uint8_t nHopLimit = 64;
    int nVlan = -1;           // 802.1Q tag with this id, priority 0
    int nPayloadLength = -1;  // overrides the computed payload length
    uint8_t nVersion = 6;
    size_t nTrailer = 0;      // Ethernet padding after the datagram
};

inline Ipv6Bytes Ipv6Frame(const Ipv6Fields& s)
{
    Ipv6Bytes a = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb};
    if (s.nVlan >= 0)
        a.insert(a.end(), {0x81, 0x00, static_cast<uint8_t>((s.nVlan >> 8) & 0x0F), static_cast<uint8_t>(s.nVlan)});
    a.insert(a.end(), {0x86, 0xDD});
    const size_t nIp = a.size();
    a.resize(nIp + 40, 0);
    a[nIp] = static_cast<uint8_t>(s.nVersion << 4);
    a[nIp + 7] = s.nHopLimit;
    inet_pton(AF_INET6, s.szSrc, a.data() + nIp + 8);
    inet_pton(AF_INET6, s.szDst, a.data() + nIp + 24);
    size_t nNextAt = nIp + 6;
    for (const Ipv6Ext& ext : s.aChain) {
        a[nNextAt] = ext.m_nType;
        nNextAt = a.size();
        a.insert(a.end(), ext.m_aBytes.begin(), ext.m_aBytes.end());
    }
    a[nNextAt] = s.nUpper;
    a.insert(a.end(), s.aUpper.begin(), s.aUpper.end());
    const size_t nPayload = s.nPayloadLength >= 0 ? static_cast<size_t>(s.nPayloadLength) : a.size() - nIp - 40;
    a[nIp + 4] = static_cast<uint8_t>(nPayload >> 8);
    a[nIp + 5] = static_cast<uint8_t>(nPayload);
    a.resize(a.size() + s.nTrailer, 0);
    return a;
}

}  // namespace tarnwick::test
