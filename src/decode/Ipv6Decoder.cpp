// IPv6 (RFC 8200) for extended detection: the fixed header, a bounded walk of
// the extension-header chain, then TCP, UDP or ICMPv6.
#include <array>

#include "decode/PacketDecoder.h"

namespace tarnwick {
namespace {

constexpr uint8_t kNextHopByHop = 0;
constexpr uint8_t kNextTcp = 6;
constexpr uint8_t kNextUdp = 17;
constexpr uint8_t kNextRouting = 43;
constexpr uint8_t kNextFragment = 44;
constexpr uint8_t kNextAuthentication = 51;
constexpr uint8_t kNextIcmp6 = 58;
constexpr uint8_t kNextDestination = 60;

constexpr uint32_t kFragmentHeaderLen = 8;
constexpr uint32_t kIcmp6HeaderLen = 4;
constexpr uint32_t kIcmp6EchoHeaderLen = 8;
constexpr uint8_t kIcmp6EchoRequest = 128;
constexpr uint8_t kIcmp6EchoReply = 129;

// Least length of each ICMPv6 type: 8 for the errors and echo (RFC 4443),
// the neighbour-discovery messages' fixed parts (RFC 4861), MLD (RFC 2710,
// 3810); 4 for the rest.
constexpr std::array<uint8_t, 256> MakeIcmp6MinimumLengths()
{
    std::array<uint8_t, 256> a{};
    for (auto& n : a)
        n = 4;
    for (int nType : {1, 2, 3, 4, 128, 129, 133, 143})
        a[nType] = 8;
    a[134] = 16;                      // router advertisement
    a[130] = a[131] = a[132] = 24;    // MLD query, report, done
    a[135] = a[136] = 24;             // neighbour solicitation, advertisement
    a[137] = 40;                      // redirect
    return a;
}
constexpr std::array<uint8_t, 256> s_aIcmp6MinimumLengths = MakeIcmp6MinimumLengths();

// Upper-layer decoders by next-header value.
struct UpperStep {
    uint8_t m_nNext;
    int (CPacketDecoder::*m_pfnDecode)(const uint8_t*, uint32_t, CPacket*);
};
constexpr UpperStep s_aUpperSteps[] = {
    {kNextTcp, &CPacketDecoder::DecodeTcpHeader},
    {kNextUdp, &CPacketDecoder::DecodeUdpHeader},
    {kNextIcmp6, &CPacketDecoder::DecodeIcmp6Header},
};

// Length of the extension header at p (nLen bytes left), 0 when cut short;
// -1 when nNext is not an extension header walked here.
int64_t ExtensionHeaderLength(uint8_t nNext, const uint8_t* p, uint32_t nLen)
{
    switch (nNext) {
    case kNextHopByHop:
    case kNextRouting:
    case kNextDestination:
        return nLen < 2 ? 0 : (p[1] + 1) * 8;
    case kNextAuthentication:  // RFC 4302: in 4-byte units, minus 2
        return nLen < 2 ? 0 : (p[1] + 2) * 4;
    case kNextFragment:
        return kFragmentHeaderLen;
    default:
        return -1;
    }
}

}  // namespace

uint32_t CPacketDecoder::Icmp6MinimumLength(uint8_t nType)
{
    return s_aIcmp6MinimumLengths[nType];
}

// Fixed header (RFC 8200):
//   version (4) | traffic class (8) | flow label (20)
//   payload length (16) | next header (8) | hop limit (8)
//   source address (128), destination address (128)
// A bad header, a chain longer than kMaxIpv6ExtensionHeaders or cut short, or
// an upper layer other than TCP, UDP and ICMPv6 drops the frame, as DecodeIpv4
// drops a datagram whose transport header it cannot read: no rule could check
// what follows, and a chain built to outlast the walk is an evasion, not
// traffic. Fragments are the exception (below).
int CPacketDecoder::DecodeIpv6(const uint8_t* pStart, uint32_t nLen, CPacket* pPacket)
{
    if (nLen < kIpv6HeaderLen || (pStart[0] >> 4) != 6)
        return 0;
    pPacket->m_pIp6Header = pStart;
    const uint32_t nStated = ReadBe16(pStart + 4);
    const bool bWhole = nStated <= nLen - kIpv6HeaderLen;
    uint32_t nRest = bWhole ? nStated : nLen - kIpv6HeaderLen;  // the capture may cut it short
    const uint8_t* p = pStart + kIpv6HeaderLen;
    uint8_t nNext = pStart[6];

    // Payload only, from p on: later fragments, and a first fragment whose
    // chain or transport header ends at the fragment boundary (tiny
    // fragments) so that the reassembler rebuilds it whole.
    auto payloadOnly = [&](const uint8_t* pFrom, uint32_t nFrom, int nResult) {
        pPacket->m_pTcpHeader = pPacket->m_pUdpHeader = pPacket->m_pIcmpHeader = nullptr;
        pPacket->m_pTcpOptions = nullptr;
        pPacket->m_nTcpOptionsLen = 0;
        pPacket->m_nSrcPort = pPacket->m_nDstPort = 0;
        pPacket->m_bIcmp6 = 0;
        pPacket->m_pPayload = pFrom;
        pPacket->m_nPayloadSize = static_cast<uint16_t>(nFrom);
        return nResult;
    };
    const uint8_t* pAfterFragment = nullptr;
    uint32_t nAfterFragment = 0;
    // The chain or the transport header ends early: a tiny first fragment
    // goes on; not when the capture cut it, as the rest of it is lost.
    auto cutShort = [&] {
        const bool bTiny = pAfterFragment && pPacket->m_bMoreFragments && bWhole;
        return bTiny ? payloadOnly(pAfterFragment, nAfterFragment, 1) : 0;
    };

    for (uint32_t nHeaders = 0;; ++nHeaders) {
        pPacket->m_nIp6Protocol = nNext;
        const int64_t nHeaderLen = ExtensionHeaderLength(nNext, p, nRest);
        if (nHeaderLen < 0)
            break;  // the upper layer
        if (nHeaders == kMaxIpv6ExtensionHeaders)
            return 0;
        if (nHeaderLen == 0 || nHeaderLen > nRest)
            return cutShort();
        if (nNext == kNextFragment) {
            if (pPacket->m_pIp6FragHeader)
                return 0;  // a second fragment header
            pPacket->m_pIp6FragHeader = p;
            pPacket->m_nIp6FragId = ReadBe32(p + 4);
            const uint16_t nOffsetFlags = ReadBe16(p + 2);
            pPacket->m_nFragOffset = nOffsetFlags >> 3;
            pPacket->m_bMoreFragments = nOffsetFlags & 1;
            // An atomic fragment (offset 0, M clear) is a whole datagram.
            pPacket->m_bFragmented = pPacket->m_nFragOffset != 0 || pPacket->m_bMoreFragments;
            pAfterFragment = p + kFragmentHeaderLen;
            nAfterFragment = nRest - kFragmentHeaderLen;
            if (pPacket->m_nFragOffset != 0) {
                pPacket->m_nIp6Protocol = p[0];
                return payloadOnly(pAfterFragment, nAfterFragment, 1);
            }
        }
        nNext = p[0];
        p += nHeaderLen;
        nRest -= static_cast<uint32_t>(nHeaderLen);
    }

    for (const UpperStep& step : s_aUpperSteps) {
        if (step.m_nNext == nNext)
            return (this->*step.m_pfnDecode)(p, nRest, pPacket) == 1 ? 1 : cutShort();
    }
    return 0;  // no next header (59), or a protocol not decoded
}

// ICMPv6 (RFC 4443): type, code, checksum, then a type-dependent rest.
int CPacketDecoder::DecodeIcmp6Header(const uint8_t* pStart, uint32_t nLen, CPacket* pPacket)
{
    if (nLen < kIcmp6HeaderLen || nLen < Icmp6MinimumLength(pStart[0])) {
        pPacket->m_pIcmpHeader = nullptr;
        return 0;
    }
    pPacket->m_pIcmpHeader = pStart;
    pPacket->m_bIcmp6 = 1;
    // Echo messages: identifier and sequence number are header, not payload.
    const uint32_t nSkip = (pStart[0] == kIcmp6EchoRequest || pStart[0] == kIcmp6EchoReply) ? kIcmp6EchoHeaderLen
                                                                                             : kIcmp6HeaderLen;
    pPacket->m_pPayload = pStart + nSkip;
    pPacket->m_nPayloadSize = static_cast<uint16_t>(nLen - nSkip);
    return 1;
}

}  // namespace tarnwick
