// Layer decoders of CPacketDecoder. Each step tests the bytes it has before it
// reads any of them: a capture may be cut anywhere (the sensors capture only
// the first 68 bytes of a frame).
#include "decode/PacketDecoder.h"

#include <array>

#include "decode/IpOptions.h"

namespace tarnwick {
namespace {

constexpr uint32_t kIcmpHeaderLen = 4;
constexpr uint32_t kIcmpEchoHeaderLen = 8;  // type, code, checksum, identifier, sequence

constexpr uint16_t kEtherTypeArp = 0x0806;
constexpr uint16_t kEtherTypeRarp = 0x8035;
constexpr uint16_t kEtherTypeVlan = 0x8100;

constexpr uint8_t kIcmpEchoReply = 0;
constexpr uint8_t kIcmpEchoRequest = 8;

// Least length of each ICMP type: 8 for messages with a 4-byte field after the
// checksum, 12 for address masks, 20 for timestamps, 4 for the rest (and for
// the types 19 to 255 that were unassigned when the table was made).
constexpr std::array<uint8_t, 256> MakeIcmpMinimumLengths()
{
    std::array<uint8_t, 256> a{};
    for (auto& n : a)
        n = 4;
    for (int nType : {0, 3, 4, 5, 8, 9, 10, 11, 12, 15, 16})
        a[nType] = 8;
    a[17] = a[18] = 12;  // address mask request, reply
    a[13] = a[14] = 20;  // timestamp request, reply
    return a;
}
constexpr std::array<uint8_t, 256> s_aIcmpMinimumLengths = MakeIcmpMinimumLengths();

// Transport decoders by IPv4 protocol number.
struct TransportStep {
    uint8_t m_nProtocol;
    int (CPacketDecoder::*m_pfnDecode)(const uint8_t*, uint32_t, CPacket*);
};
constexpr TransportStep s_aTransportSteps[] = {
    {6 /* TCP */, &CPacketDecoder::DecodeTcpHeader},
    {17 /* UDP */, &CPacketDecoder::DecodeUdpHeader},
    {1 /* ICMP */, &CPacketDecoder::DecodeIcmpHeader},
};

}  // namespace

CPacketDecoder::~CPacketDecoder() = default;

uint32_t CPacketDecoder::IcmpMinimumLength(uint8_t nType)
{
    return s_aIcmpMinimumLengths[nType];
}

int CPacketDecoder::Decode(CPacket* pPacket, const pcap_pkthdr* pHeader, const uint8_t* pFrame)
{
    return DecodeEthernetFrame(pPacket, pHeader, pFrame) != 0 ? 1 : 0;
}

// Ethernet II (every frame is taken as one, whatever the link type):
//   destination (6) | source (6) | type (2, big-endian)
int CPacketDecoder::DecodeEthernetFrame(CPacket* pPacket, const pcap_pkthdr* pHeader,
                                        const uint8_t* pFrame)
{
    *pPacket = CPacket{};
    pPacket->m_pPktHeader = pHeader;
    pPacket->m_pPktData = pFrame;
    if (!pHeader || !pFrame || pHeader->caplen < kEthHeaderLen)
        return 0;

    pPacket->m_pEthHeader = pFrame;
    const uint16_t nType = ReadBe16(pFrame + 12);
    const uint8_t* pNext = pFrame + kEthHeaderLen;
    const uint32_t nNext = pHeader->caplen - kEthHeaderLen;
    if (nType == kEtherTypeVlan)
        return DecodeVlanTag(pNext, nNext, pPacket);
    return DecodeIp(nType, pNext, nNext, pPacket);  // not: untagged ARP, 802.3 lengths, ...
}

int CPacketDecoder::DecodeIp(uint16_t nEtherType, const uint8_t* pStart, uint32_t nLen, CPacket* pPacket)
{
    if (nEtherType == kEtherTypeIpv4)
        return DecodeIpv4(pStart, nLen, pPacket);
    if (nEtherType == kEtherTypeIpv6 && m_bExtended)
        return DecodeIpv6(pStart, nLen, pPacket);
    return 0;
}

// 802.1Q tag: tag control (priority 3 bits, CFI 1, VLAN id 12) | inner type.
int CPacketDecoder::DecodeVlanTag(const uint8_t* pStart, uint32_t nLen, CPacket* pPacket)
{
    pPacket->m_pVlanTag = pStart;
    if (nLen < kVlanTagLen)
        return 0;
    // Only priority 0 is decoded; tagged traffic of a higher class is dropped.
    if ((pStart[0] & 0xE0) != 0)
        return 0;

    const uint16_t nType = ReadBe16(pStart + 2);
    const uint8_t* pNext = pStart + kVlanTagLen;
    const uint32_t nNext = nLen - kVlanTagLen;
    if (nType == kEtherTypeArp || nType == kEtherTypeRarp)
        return DecodeArpHeader(pNext, nNext, pPacket);
    return DecodeIp(nType, pNext, nNext, pPacket);
}

// ARP/RARP is passed on unexamined: the analyser sees it without an IP header.
int CPacketDecoder::DecodeArpHeader(const uint8_t* pStart, uint32_t /*nLen*/, CPacket* pPacket)
{
    pPacket->m_pArpHeader = pStart;
    return 1;
}

// IPv4 (RFC 791):
//    0       4       8              16      19                      31
//   +-------+-------+---------------+-------------------------------+
//   |version|  IHL  |      TOS      |         total length          |
//   +-------+-------+---------------+-----+-------------------------+
//   |        identification         |flags|     fragment offset     |
//   +---------------+---------------+-----+-------------------------+
//   |      TTL      |   protocol    |        header checksum        |
//   +---------------+---------------+-------------------------------+
//   |                   source, destination address                 |
//   +---------------------------------------------------------------+
int CPacketDecoder::DecodeIpv4(const uint8_t* pStart, uint32_t nLen, CPacket* pPacket)
{
    pPacket->m_pIpHeader = pStart;
    auto fail = [pPacket] {
        pPacket->m_pIpHeader = nullptr;
        return 0;
    };
    if (nLen < kIpv4MinHeaderLen || (pStart[0] >> 4) != 4)
        return fail();
    const uint32_t nHeaderLen = (pStart[0] & 0x0F) * 4u;
    if (nHeaderLen < kIpv4MinHeaderLen)
        return fail();
    uint32_t nTotalLen = ReadBe16(pStart + 2);
    if (nLen < nTotalLen)
        nTotalLen = nLen;  // the capture cut the datagram short
    if (nTotalLen < nHeaderLen)
        return fail();

    pPacket->m_nIpOptionsLen = nHeaderLen - kIpv4MinHeaderLen;
    if (pPacket->m_nIpOptionsLen > 0) {
        pPacket->m_pIpOptions = pStart + kIpv4MinHeaderLen;
        pPacket->m_nIpOptionCount = CountIpOptions(pPacket->m_pIpOptions, pPacket->m_nIpOptionsLen);
    }
    const uint32_t nIpPayloadLen = nTotalLen - nHeaderLen;

    const uint16_t nFlagsOffset = ReadBe16(pStart + 6);
    pPacket->m_bReservedFragBit = (nFlagsOffset >> 15) & 1;
    pPacket->m_bDontFragment = (nFlagsOffset >> 14) & 1;
    pPacket->m_bMoreFragments = (nFlagsOffset >> 13) & 1;
    pPacket->m_nFragOffset = nFlagsOffset & 0x1FFF;
    if (pPacket->m_nFragOffset != 0 || pPacket->m_bMoreFragments)
        pPacket->m_bFragmented = 1;

    const uint8_t* pIpPayload = pStart + nHeaderLen;
    // Total length is 16 bits, so every payload size below fits m_nPayloadSize.
    auto payloadOnly = [&](int nResult) {
        pPacket->m_pPayload = pIpPayload;
        pPacket->m_nPayloadSize = static_cast<uint16_t>(nIpPayloadLen);
        return nResult;
    };
    // Later fragments carry no transport header of their own.
    if (pPacket->m_nFragOffset != 0)
        return payloadOnly(1);

    // A first fragment (offset 0, MF set) goes on to its transport header.
    const uint8_t nProtocol = pStart[9];
    if (m_bExtended && IsIpTunnel(nProtocol))
        return OpenIpTunnel(nProtocol, pIpPayload, nIpPayloadLen, pPacket);
    for (const TransportStep& step : s_aTransportSteps) {
        if (step.m_nProtocol == nProtocol) {
            if ((this->*step.m_pfnDecode)(pIpPayload, nIpPayloadLen, pPacket) == 1)
                return 1;
            // A first fragment that ends inside its transport header (tiny
            // fragments, an old evasion) is passed on headerless, so that the
            // reassembler can rebuild the datagram with the whole header. Not
            // when the capture cut it short: the rest of the header is lost.
            if (pPacket->m_bMoreFragments && ReadBe16(pStart + 2) <= nLen)
                return payloadOnly(1);
            break;
        }
    }
    return payloadOnly(0);
}

// TCP (RFC 793): ports (2+2), sequence (4), acknowledgement (4),
// data offset (4 bits) | reserved | flags, window, checksum, urgent pointer.
int CPacketDecoder::DecodeTcpHeader(const uint8_t* pStart, uint32_t nLen, CPacket* pPacket)
{
    if (nLen < kTcpMinHeaderLen) {
        pPacket->m_pTcpHeader = nullptr;
        return 0;
    }
    pPacket->m_pTcpHeader = pStart;
    const uint32_t nHeaderLen = (pStart[12] >> 4) * 4u;
    // A data offset below 5 is passed on as the header says, but never
    // yields a wrapped option length.
    pPacket->m_nTcpOptionsLen = nHeaderLen > kTcpMinHeaderLen ? nHeaderLen - kTcpMinHeaderLen : 0;
    if (nHeaderLen > kTcpMinHeaderLen)
        pPacket->m_pTcpOptions = pStart + kTcpMinHeaderLen;
    pPacket->m_nSrcPort = ReadBe16(pStart);
    pPacket->m_nDstPort = ReadBe16(pStart + 2);
    // A header that claims more than was captured leaves an empty payload
    // (the segment is still analysed by its header) rather than a drop.
    if (nHeaderLen < nLen) {
        pPacket->m_pPayload = pStart + nHeaderLen;
        pPacket->m_nPayloadSize = static_cast<uint16_t>(nLen - nHeaderLen);
    } else {
        pPacket->m_pPayload = pStart + nLen;
        pPacket->m_nPayloadSize = 0;
    }
    return 1;
}

// UDP (RFC 768): ports, length, checksum, 2 bytes each. The length field is
// not used; the captured bytes decide.
int CPacketDecoder::DecodeUdpHeader(const uint8_t* pStart, uint32_t nLen, CPacket* pPacket)
{
    if (nLen < kUdpHeaderLen) {
        pPacket->m_pUdpHeader = nullptr;
        return 0;
    }
    pPacket->m_pUdpHeader = pStart;
    pPacket->m_nSrcPort = ReadBe16(pStart);
    pPacket->m_nDstPort = ReadBe16(pStart + 2);
    pPacket->m_pPayload = pStart + kUdpHeaderLen;
    pPacket->m_nPayloadSize = static_cast<uint16_t>(nLen - kUdpHeaderLen);
    if (m_bExtended && pPacket->m_nDstPort == kVxlanPort && !pPacket->m_bFragmented)
        OpenVxlan(pPacket->m_pPayload, nLen - kUdpHeaderLen, pPacket);
    return 1;
}

// ICMP (RFC 792): type, code, checksum, then a type-dependent rest.
int CPacketDecoder::DecodeIcmpHeader(const uint8_t* pStart, uint32_t nLen, CPacket* pPacket)
{
    if (nLen < kIcmpHeaderLen || nLen < IcmpMinimumLength(pStart[0])) {
        pPacket->m_pIcmpHeader = nullptr;
        return 0;
    }
    pPacket->m_pIcmpHeader = pStart;
    // Echo messages: identifier and sequence number are header, not payload.
    const uint32_t nSkip =
        (pStart[0] == kIcmpEchoReply || pStart[0] == kIcmpEchoRequest) ? kIcmpEchoHeaderLen : kIcmpHeaderLen;
    pPacket->m_pPayload = pStart + nSkip;
    pPacket->m_nPayloadSize = static_cast<uint16_t>(nLen - nSkip);
    return 1;
}

}  // namespace tarnwick
