#include "engine/LinkLayer.h"

#include <pcap/pcap.h>

#include <algorithm>

#include "decode/Packet.h"

namespace tarnwick {
namespace {

// BSD loopback: a 4-byte address family, in the byte order of the machine
// that captured (DLT_NULL) or in network order (DLT_LOOP), so both are tried.
// AF_INET is 2 everywhere; AF_INET6 is 24, 28 or 30 depending on the system.
uint16_t LoopbackEtherType(std::span<const uint8_t> aFrame)
{
    const uint32_t nBig = ReadBe32(aFrame.data());
    const uint32_t nLittle = __builtin_bswap32(nBig);
    const auto is = [&](uint32_t nFamily) { return nBig == nFamily || nLittle == nFamily; };
    if (is(2))
        return kEtherTypeIpv4;
    if (is(24) || is(28) || is(30))
        return kEtherTypeIpv6;
    return 0;
}

// Raw IP: the version field decides.
uint16_t RawIpEtherType(std::span<const uint8_t> aFrame)
{
    if (aFrame.empty())
        return 0;
    switch (aFrame[0] >> 4) {
    case 4: return kEtherTypeIpv4;
    case 6: return kEtherTypeIpv6;
    default: return 0;
    }
}

uint16_t Ipv4EtherType(std::span<const uint8_t>) { return kEtherTypeIpv4; }

// Linux cooked v1: packet type, hardware type, address length, 8 address
// bytes, then the protocol (an EtherType for the frames the decoder knows).
uint16_t CookedV1EtherType(std::span<const uint8_t> aFrame) { return ReadBe16(aFrame.data() + 14); }

// Linux cooked v2: the protocol comes first.
uint16_t CookedV2EtherType(std::span<const uint8_t> aFrame) { return ReadBe16(aFrame.data()); }

constexpr LinkLayer kLinkLayers[] = {
    {DLT_EN10MB, 0, nullptr},
    {DLT_LINUX_SLL, 16, CookedV1EtherType},
    {DLT_LINUX_SLL2, 20, CookedV2EtherType},
    {DLT_RAW, 0, RawIpEtherType},
    {DLT_IPV4, 0, Ipv4EtherType},
    {DLT_NULL, 4, LoopbackEtherType},
    {DLT_LOOP, 4, LoopbackEtherType},
};

}  // namespace

const LinkLayer* FindLinkLayer(int nLinkType)
{
    const auto* pLayer = std::find_if(std::begin(kLinkLayers), std::end(kLinkLayers),
                                      [&](const LinkLayer& layer) { return layer.m_nLinkType == nLinkType; });
    return pLayer == std::end(kLinkLayers) ? nullptr : pLayer;
}

std::string UnknownLinkTypeText(int nLinkType)
{
    std::string strText = "link type ";
    const char* szName = pcap_datalink_val_to_name(nLinkType);
    const char* szDescription = pcap_datalink_val_to_description(nLinkType);
    if (szName) {
        strText += szName;
        if (szDescription)
            strText.append(" (").append(szDescription).append(")");
    } else {
        strText += std::to_string(nLinkType);
    }
    return strText + " cannot be analysed";
}

}  // namespace tarnwick
