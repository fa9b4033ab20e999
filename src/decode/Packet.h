// The decoded packet record: pointers into one captured frame for each decoded
// header, the payload, and a few fields converted to host order. It owns
// nothing; its pointers stay valid until the next frame is read (or, for a
// rebuilt datagram, until the reassembler's next rebuild).
#pragma once

#include <pcap/pcap.h>

#include <cstdint>
#include <type_traits>

namespace tarnwick {

inline constexpr uint32_t PF_REASSEMBLED = 0x1;

// Header lengths of the layers the decoder knows (RFC 894, 802.1Q, 791, 793, 768).
inline constexpr uint32_t kEthHeaderLen = 14;
inline constexpr uint32_t kVlanTagLen = 4;
inline constexpr uint32_t kIpv4MinHeaderLen = 20;
inline constexpr uint32_t kTcpMinHeaderLen = 20;
inline constexpr uint32_t kUdpHeaderLen = 8;
inline constexpr uint32_t kIpv6HeaderLen = 40;  // RFC 8200

// EtherTypes of the network layers the decoder knows.
inline constexpr uint16_t kEtherTypeIpv4 = 0x0800;
inline constexpr uint16_t kEtherTypeIpv6 = 0x86DD;

struct CPacket {
    const pcap_pkthdr* m_pPktHeader;  // timestamp, captured length, wire length
    const uint8_t* m_pPktData;        // first byte of the frame
    const uint8_t* m_pEthHeader;      // Ethernet II header (the frame start)
    const uint8_t* m_pVlanTag;        // 802.1Q tag after the Ethernet header
    const uint8_t* m_pArpHeader;      // ARP/RARP inside an 802.1Q tag
    const uint8_t* m_pIpHeader;       // IPv4 header; nullptr after a failed check
    uint32_t m_nIpOptionsLen;         // IPv4 header length - 20
    const uint8_t* m_pIpOptions;      // IPv4 header + 20 when there are options
    const uint8_t* m_pTcpHeader;
    uint32_t m_nTcpOptionsLen;        // TCP header length - 20
    const uint8_t* m_pTcpOptions;
    const uint8_t* m_pUdpHeader;
    const uint8_t* m_pIcmpHeader;
    const uint8_t* m_pPayload;        // first byte after the last decoded header
    uint16_t m_nPayloadSize;          // bytes available from m_pPayload
    uint8_t m_bFragmented;            // fragment offset nonzero or MF set
    uint16_t m_nFragOffset;           // in 8-byte units
    uint8_t m_bMoreFragments;
    uint8_t m_bDontFragment;
    uint8_t m_bReservedFragBit;
    uint16_t m_nSrcPort;              // host order
    uint16_t m_nDstPort;              // host order
    uint32_t m_nIpOptionCount;        // IP option items found in the header
    uint32_t m_nFlags;                // PF_REASSEMBLED
    // Extended detection only; the default decoder leaves these unset, and an
    // IPv6 packet never has m_pIpHeader.
    const uint8_t* m_pIp6Header;      // fixed IPv6 header (40 bytes checked)
    const uint8_t* m_pIp6FragHeader;  // its fragment extension header, if any
    uint32_t m_nIp6FragId;            // host order, with m_pIp6FragHeader
    uint8_t m_nIp6Protocol;           // upper-layer protocol after the extension chain
    uint8_t m_bIcmp6;                 // m_pIcmpHeader holds an ICMPv6 header
    uint8_t m_nTunnelDepth;           // encapsulations taken off to reach this packet
};
static_assert(std::is_trivially_copyable_v<CPacket>);

// Big-endian reads; callers have checked the bounds.
inline uint16_t ReadBe16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline uint32_t ReadBe32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// Raw (network order) reads, for values that rules store in network order.
inline uint16_t ReadRaw16(const uint8_t* p)
{
    uint16_t n;
    __builtin_memcpy(&n, p, sizeof n);
    return n;
}

inline uint32_t ReadRaw32(const uint8_t* p)
{
    uint32_t n;
    __builtin_memcpy(&n, p, sizeof n);
    return n;
}

}  // namespace tarnwick
