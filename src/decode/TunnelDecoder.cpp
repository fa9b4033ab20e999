// Tunnels opened in extended detection: IPv4/IPv6 in IPv4 (protocols 4 and
// 41), GRE version 0 (RFC 2784, 2890) and VXLAN (RFC 7348). The inner packet
// replaces the outer one in the record, so that it is analysed as if it were
// the frame. Whatever cannot be opened (too deep, cut short, malformed inner
// packet) leaves the record as it was, with the verdict the outer packet has
// without extended detection.
#include "decode/PacketDecoder.h"

#include <initializer_list>

namespace tarnwick {
namespace {

constexpr uint8_t kProtoIpInIp = 4;
constexpr uint8_t kProtoIpv6InIp = 41;
constexpr uint8_t kProtoGre = 47;

constexpr uint16_t kEtherTypeBridged = 0x6558;  // transparent Ethernet bridging

constexpr uint32_t kGreBaseLen = 4;
constexpr uint8_t kGreChecksum = 0x80, kGreKey = 0x20, kGreSequence = 0x10;
// Routing and strict source route (RFC 1701) and the first recursion bit: a
// version 0 receiver discards the packet when any is set (RFC 2784).
constexpr uint8_t kGreMustBeZero = 0x40 | 0x08 | 0x04;
constexpr uint8_t kGreVersionMask = 0x07;

constexpr uint32_t kVxlanHeaderLen = 8;
constexpr uint8_t kVxlanValidVni = 0x08;  // the I flag

}  // namespace

// The record keeps the frame and its link layer; every IP, transport and
// payload field is the inner packet's. On failure the outer record returns.
template <typename DecodeFn>
int CPacketDecoder::OpenInner(CPacket* pPacket, DecodeFn decodeInner)
{
    if (pPacket->m_nTunnelDepth >= kMaxTunnelDepth)
        return 0;
    const CPacket outer = *pPacket;
    *pPacket = CPacket{};
    pPacket->m_pPktHeader = outer.m_pPktHeader;
    pPacket->m_pPktData = outer.m_pPktData;
    pPacket->m_pEthHeader = outer.m_pEthHeader;
    pPacket->m_pVlanTag = outer.m_pVlanTag;
    pPacket->m_nFlags = outer.m_nFlags;
    pPacket->m_nTunnelDepth = static_cast<uint8_t>(outer.m_nTunnelDepth + 1);
    if (decodeInner() == 1)
        return 1;
    *pPacket = outer;
    return 0;
}

int CPacketDecoder::OpenIpTunnel(uint8_t nProtocol, const uint8_t* pStart, uint32_t nLen, CPacket* pPacket)
{
    // The outer record as without extended detection: IP payload, no transport.
    pPacket->m_pPayload = pStart;
    pPacket->m_nPayloadSize = static_cast<uint16_t>(nLen);
    if (pPacket->m_bFragmented) {
        // The rebuilt datagram is opened; not when the capture cut this
        // fragment short, as the rest of it is lost.
        const uint8_t* pIp = pPacket->m_pIpHeader;
        return pIp && ReadBe16(pIp + 2) <= (pStart - pIp) + nLen ? 1 : 0;
    }
    switch (nProtocol) {
    case kProtoIpInIp:
        return OpenInner(pPacket, [&] { return DecodeIpv4(pStart, nLen, pPacket); });
    case kProtoIpv6InIp:
        return OpenInner(pPacket, [&] { return DecodeIpv6(pStart, nLen, pPacket); });
    case kProtoGre:
        return OpenGre(pStart, nLen, pPacket);
    default:
        return 0;
    }
}

// GRE: C | R | K | S | s | recursion (3) | flags (5) | version (3) | protocol
// type (2), then the checksum and reserved word, the key and the sequence
// number, each present only when its bit is set.
int CPacketDecoder::OpenGre(const uint8_t* pStart, uint32_t nLen, CPacket* pPacket)
{
    if (nLen < kGreBaseLen || (pStart[0] & kGreMustBeZero) != 0 || (pStart[1] & kGreVersionMask) != 0)
        return 0;
    uint32_t nHeaderLen = kGreBaseLen;
    for (const uint8_t nBit : {kGreChecksum, kGreKey, kGreSequence})
        if (pStart[0] & nBit)
            nHeaderLen += 4;
    if (nLen < nHeaderLen)
        return 0;
    const uint16_t nType = ReadBe16(pStart + 2);
    const uint8_t* pInner = pStart + nHeaderLen;
    const uint32_t nInner = nLen - nHeaderLen;
    if (nType == kEtherTypeBridged)
        return OpenInner(pPacket, [&] { return DecodeInnerEthernet(pInner, nInner, pPacket); });
    return OpenInner(pPacket, [&] { return DecodeIp(nType, pInner, nInner, pPacket); });
}

// VXLAN: flags (I = 0x08) | reserved (3) | network identifier (3) | reserved,
// then an Ethernet frame. Without the I flag the datagram is plain UDP.
int CPacketDecoder::OpenVxlan(const uint8_t* pStart, uint32_t nLen, CPacket* pPacket)
{
    if (nLen < kVxlanHeaderLen || (pStart[0] & kVxlanValidVni) == 0)
        return 0;
    return OpenInner(pPacket, [&] {
        return DecodeInnerEthernet(pStart + kVxlanHeaderLen, nLen - kVxlanHeaderLen, pPacket);
    });
}

// An Ethernet frame inside a tunnel: IPv4 or IPv6 (no 802.1Q tag, no ARP).
int CPacketDecoder::DecodeInnerEthernet(const uint8_t* pStart, uint32_t nLen, CPacket* pPacket)
{
    if (nLen < kEthHeaderLen)
        return 0;
    return DecodeIp(ReadBe16(pStart + 12), pStart + kEthHeaderLen, nLen - kEthHeaderLen, pPacket);
}

}  // namespace tarnwick
