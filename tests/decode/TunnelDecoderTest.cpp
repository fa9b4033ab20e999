// Tunnels in extended detection: which layers are taken off, what the record
// then holds, and that every frame decodes as before without the switch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/IpAddress.h"
#include "decode/PacketDecoder.h"
#include "support/FrameBuilder.h"
#include "support/Ipv6Frame.h"

namespace tarnwick {
namespace {

using test::CExactFrame;
using test::CFrameBuilder;
using Bytes = std::vector<uint8_t>;

// A snapshot length larger than any frame here, so the frame is captured whole.
constexpr uint32_t kWhole = 0xFFFFFFFF;
// Ten bytes, so an opened tunnel reports payload size 10.
constexpr const char* kInnerPayload = "GET /inner";

// Takes a by value, so the caller's vector is left unchanged.
Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Turns a built Ethernet frame into the bare IP packet that IP-in-IP and GRE carry.
Bytes WithoutEthernet(const Bytes& frame)
{
    return Bytes(frame.begin() + kEthHeaderLen, frame.end());
}

// The packet every tunnel carries, as an Ethernet frame.
Bytes InnerTcpFrame()
{
    return CFrameBuilder()
        .Tcp("192.0.2.1", 1111, "198.51.100.2", 80, test::kTcpAck | test::kTcpPsh)
        .Payload(kInnerPayload)
        .Build();
}

// The same segment in IPv6 (2001:db8::1 -> 2001:db8::2), as an Ethernet frame.
Bytes InnerTcp6Frame()
{
    // Reuses the TCP bytes that follow the Ethernet and IPv4 headers of the IPv4 frame, and keeps
    // its two MAC addresses, the first 12 bytes.
    const Bytes v4 = InnerTcpFrame();
    const Bytes tcp(v4.begin() + kEthHeaderLen + kIpv4MinHeaderLen, v4.end());
    Bytes a(v4.begin(), v4.begin() + 12);
    // EtherType 0x86DD, then a 40-byte IPv6 header: version byte 0x60, zero class and flow,
    // big-endian payload length, next header 6, hop limit 64.
    a.insert(a.end(), {0x86, 0xDD, 0x60, 0, 0, 0, static_cast<uint8_t>(tcp.size() >> 8),
                       static_cast<uint8_t>(tcp.size()), 6, 64});
    // The two addresses differ only in their last byte.
    for (uint8_t nLast : {1, 2}) {
        const Bytes addr = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nLast};
        a = Cat(a, addr);
    }
    return Cat(a, tcp);
}

Bytes IpIn(const Bytes& innerIp, uint8_t nProtocol = 4)
{
    // Protocol 4 carries IPv4 in IPv4; 41 and 47 are passed for IPv6 and GRE.
    return CFrameBuilder().Ip("10.0.0.1", "10.0.0.2", nProtocol).Payload(innerIp).Build();
}

// GRE with the flag bits given (checksum 0x80, key 0x20, sequence 0x10, ...)
// in its first byte, each optional field filled with 0xEE.
Bytes GreIn(const Bytes& inner, uint16_t nType, uint8_t nFlags = 0, uint8_t nVersion = 0)
{
    // The base header is 4 bytes, and each of the three flag bits adds 4 bytes. For example, 0xB0
    // sets all three, giving a 16-byte header, which is why kGreOuter shows p66 = 16 + 50.
    Bytes gre = {nFlags, nVersion, static_cast<uint8_t>(nType >> 8), static_cast<uint8_t>(nType)};
    for (uint8_t nBit : {0x80, 0x20, 0x10})
        if (nFlags & nBit)
            gre.insert(gre.end(), 4, 0xEE);
    return IpIn(Cat(gre, inner), 47);
}

Bytes VxlanIn(const Bytes& innerFrame, uint8_t nFlags = 0x08)
{
    // The 8-byte header has its flags in byte 0 and 0x001234 in bytes 4 to 6. It is sent from port
    // 50000 to port 4789.
    const Bytes vxlan = {nFlags, 0, 0, 0, 0x00, 0x12, 0x34, 0};
    return CFrameBuilder().Udp("10.0.0.1", 50000, "10.0.0.2", 4789).Payload(Cat(vxlan, innerFrame)).Build();
}

// Result, depth, layers, addresses, ports and payload size of one decode.
std::string Describe(int nResult, const CPacket& p)
{
    // Format: result, "d" plus tunnel depth, the filled layers, addresses when there is an IP
    // header, ports for TCP or UDP, then "p" plus payload size.
    std::string s = std::to_string(nResult) + " d" + std::to_string(p.m_nTunnelDepth);
    auto add = [&s](bool b, const char* sz) {
        if (b)
            s += std::string(" ") + sz;
    };
    add(p.m_pIpHeader, "ip");
    add(p.m_pIp6Header, "ip6");
    add(p.m_pTcpHeader, "tcp");
    add(p.m_pUdpHeader, "udp");
    add(p.m_pIcmpHeader, "icmp");
    add(p.m_bFragmented, "frag");
    if (HasIpHeader(p)) {
        char szSrc[kAddressTextSize], szDst[kAddressTextSize];
        s += " " + std::string(AddressText(PacketSrcAddress(p), szSrc)) + ">" +
             std::string(AddressText(PacketDstAddress(p), szDst));
    }
    if (p.m_pTcpHeader || p.m_pUdpHeader)
        s += " " + std::to_string(p.m_nSrcPort) + ">" + std::to_string(p.m_nDstPort);
    return s + " p" + std::to_string(p.m_nPayloadSize);
}

// The description of one decode; the payload of an opened tunnel's inner TCP
// segment goes to *pInnerPayload while the frame still lives.
std::string DecodeAs(bool bExtended, const Bytes& aFrame, uint32_t nSnapLen, std::string* pInnerPayload = nullptr)
{
    // The frame owns the bytes the record points into, so the inner payload must be copied before
    // this function returns.
    const CExactFrame frame(aFrame, nSnapLen);
    CPacketDecoder decoder;
    decoder.SetExtended(bExtended);
    CPacket packet{};
    const int nResult = decoder.Decode(&packet, frame.Header(), frame.Data());
    const std::string s = Describe(nResult, packet);
    // Whatever is decoded lies within the captured bytes.
    if (packet.m_pPayload)
        EXPECT_LE(packet.m_pPayload + packet.m_nPayloadSize, frame.Data() + frame.CapLen());
    // Only a decode that went through at least one tunnel and ended at TCP yields an inner payload
    // to check.
    if (pInnerPayload && packet.m_nTunnelDepth > 0 && packet.m_pTcpHeader)
        pInnerPayload->assign(reinterpret_cast<const char*>(packet.m_pPayload), packet.m_nPayloadSize);
    return s;
}

struct TunnelCase {
    const char* szName;
    Bytes aFrame;
    uint32_t nSnapLen;
    // nullptr means the extended decode must give exactly the default description.
    const char* szExtended;  // nullptr: as in default mode
    const char* szDefault;
};

// The cases are built once into a static vector on the first call; the locals above only feed that
// initialization.
const std::vector<TunnelCase>& Cases()
{
    const Bytes inner = WithoutEthernet(InnerTcpFrame());
    const Bytes inner6 = WithoutEthernet(InnerTcp6Frame());
    const Bytes ipip = IpIn(inner);
    const Bytes gre = GreIn(inner, 0x0800, 0xB0);
    const Bytes vxlan = VxlanIn(InnerTcpFrame());
    const Bytes greFirstFragment = CFrameBuilder()
                                       .Ip("10.0.0.1", "10.0.0.2", 47)
                                       .Fragment(0, true)
                                       .Payload(Bytes(gre.begin() + 34, gre.end()))
                                       .Build();
    const Bytes vxlanFirstFragment = CFrameBuilder()
                                         .Udp("10.0.0.1", 50000, "10.0.0.2", 4789)
                                         .Fragment(0, true)
                                         .Payload(Bytes(vxlan.begin() + 42, vxlan.end()))
                                         .Build();
    const Bytes udpFrom4789 = CFrameBuilder()
                                  .Udp("10.0.0.1", 4789, "10.0.0.2", 50000)
                                  .Payload(Bytes(vxlan.begin() + 42, vxlan.end()))
                                  .Build();
    // Layer sizes: Ethernet 14, outer IPv4 20, inner IPv4 20, inner TCP 20.
    constexpr uint32_t kInnerIpAt = 14 + 20;

    // The inner packet is IPv4 20 + TCP 20 + 10 = 50 bytes. The outer payloads follow from it:
    // IP-in-IP p50, GRE plain 4 + 50 = 54, VXLAN 8 + 14 + 50 = 72.
    const char* const kOpened = "1 d1 ip tcp 192.0.2.1>198.51.100.2 1111>80 p10";
    const char* const kOpened6 = "1 d1 ip6 tcp 2001:db8::1>2001:db8::2 1111>80 p10";
    const char* const kIpipOuter = "0 d0 ip 10.0.0.1>10.0.0.2 p50";
    const char* const kGreOuter = "0 d0 ip 10.0.0.1>10.0.0.2 p66";  // 16-byte GRE header
    const char* const kVxlanOuter = "1 d0 ip udp 10.0.0.1>10.0.0.2 50000>4789 p72";

    // Traces: "vxlan_gre_ipip" in default mode shows 8 + 14 + 20 + 4 + 20 + 50 = 116. Each added
    // VXLAN layer grows the payload by 50, ending at p222 for four layers. Extended mode stops at
    // depth 3, so the fourth VXLAN remains plain UDP. Cut cases report what was captured, e.g.
    // snapshot 68 leaves 68 - 34 = 34. Without the extended switch, IPv6 outer frames decode to
    // nothing ("0 d0 p0").
    static const std::vector<TunnelCase> aCases = {
        {"ipip", ipip, kWhole, kOpened, kIpipOuter},
        {"ipv6_in_ip", IpIn(inner6, 41), kWhole, kOpened6, "0 d0 ip 10.0.0.1>10.0.0.2 p70"},
        {"gre_plain", GreIn(inner, 0x0800), kWhole, kOpened, "0 d0 ip 10.0.0.1>10.0.0.2 p54"},
        {"gre_checksum", GreIn(inner, 0x0800, 0x80), kWhole, kOpened, "0 d0 ip 10.0.0.1>10.0.0.2 p58"},
        {"gre_key", GreIn(inner, 0x0800, 0x20), kWhole, kOpened, "0 d0 ip 10.0.0.1>10.0.0.2 p58"},
        {"gre_sequence", GreIn(inner, 0x0800, 0x10), kWhole, kOpened, "0 d0 ip 10.0.0.1>10.0.0.2 p58"},
        {"gre_checksum_key_sequence", gre, kWhole, kOpened, kGreOuter},
        {"gre_ethernet", GreIn(InnerTcpFrame(), 0x6558), kWhole, kOpened, "0 d0 ip 10.0.0.1>10.0.0.2 p68"},
        {"gre_ipv6", GreIn(inner6, 0x86DD), kWhole, kOpened6, "0 d0 ip 10.0.0.1>10.0.0.2 p74"},
        {"gre_version_1", GreIn(inner, 0x0800, 0, 1), kWhole, nullptr, "0 d0 ip 10.0.0.1>10.0.0.2 p54"},
        {"gre_routing_bit", GreIn(inner, 0x0800, 0x40), kWhole, nullptr, "0 d0 ip 10.0.0.1>10.0.0.2 p54"},
        {"gre_ppp_payload", GreIn(inner, 0x880B), kWhole, nullptr, "0 d0 ip 10.0.0.1>10.0.0.2 p54"},
        {"vxlan", vxlan, kWhole, kOpened, kVxlanOuter},
        {"vxlan_ipv6", VxlanIn(InnerTcp6Frame()), kWhole, kOpened6,
         "1 d0 ip udp 10.0.0.1>10.0.0.2 50000>4789 p92"},
        // IPv6 outside: IPv4 in IPv6, IPv6 in IPv6, GRE in IPv6; a fragment
        // of one goes on headerless for the reassembler.
        {"ip_in_ipv6", test::Ipv6Frame({.nUpper = 4, .aUpper = inner}), kWhole, kOpened, "0 d0 p0"},
        {"ipv6_in_ipv6", test::Ipv6Frame({.nUpper = 41, .aUpper = inner6}), kWhole, kOpened6, "0 d0 p0"},
        {"gre_in_ipv6", test::Ipv6Frame({.nUpper = 47, .aUpper = Bytes(gre.begin() + 34, gre.end())}), kWhole,
         kOpened, "0 d0 p0"},
        {"ip_in_ipv6_first_fragment",
         test::Ipv6Frame({.aChain = {test::Ipv6FragmentHeader(0, true, 7)}, .nUpper = 4, .aUpper = inner}), kWhole,
         "1 d0 ip6 frag 2001:db8::1>2001:db8::2 p50", "0 d0 p0"},
        {"vxlan_without_i_flag", VxlanIn(InnerTcpFrame(), 0), kWhole, nullptr, kVxlanOuter},
        {"vxlan_inner_arp", VxlanIn(CFrameBuilder().Arp().Build()), kWhole, nullptr,
         "1 d0 ip udp 10.0.0.1>10.0.0.2 50000>4789 p50"},
        {"udp_from_4789_not_opened", udpFrom4789, kWhole, nullptr,
         "1 d0 ip udp 10.0.0.1>10.0.0.2 4789>50000 p72"},
        // Nested to the bound, and one layer past it.
        {"ipip_3_deep", IpIn(WithoutEthernet(IpIn(WithoutEthernet(ipip)))), kWhole,
         "1 d3 ip tcp 192.0.2.1>198.51.100.2 1111>80 p10", "0 d0 ip 10.0.0.1>10.0.0.2 p90"},
        {"ipip_4_deep_dropped_as_before",
         IpIn(WithoutEthernet(IpIn(WithoutEthernet(IpIn(WithoutEthernet(ipip)))))), kWhole, nullptr,
         "0 d0 ip 10.0.0.1>10.0.0.2 p110"},
        {"vxlan_gre_ipip", VxlanIn(GreIn(WithoutEthernet(ipip), 0x0800)), kWhole,
         "1 d3 ip tcp 192.0.2.1>198.51.100.2 1111>80 p10", "1 d0 ip udp 10.0.0.1>10.0.0.2 50000>4789 p116"},
        {"vxlan_4_deep_stops_at_third", VxlanIn(VxlanIn(VxlanIn(vxlan))), kWhole,
         "1 d3 ip udp 10.0.0.1>10.0.0.2 50000>4789 p72", "1 d0 ip udp 10.0.0.1>10.0.0.2 50000>4789 p222"},
        // Cut short or malformed: the outer packet, as before.
        {"gre_header_cut", gre, 14 + 20 + 10, nullptr, "0 d0 ip 10.0.0.1>10.0.0.2 p10"},
        {"ipip_inner_ip_cut", ipip, kInnerIpAt + 19, nullptr, "0 d0 ip 10.0.0.1>10.0.0.2 p19"},
        {"ipip_inner_tcp_cut", ipip, kInnerIpAt + 20 + 19, nullptr, "0 d0 ip 10.0.0.1>10.0.0.2 p39"},
        {"ipip_snaplen_68", ipip, 68, nullptr, "0 d0 ip 10.0.0.1>10.0.0.2 p34"},
        {"ipip_inner_version_5", IpIn(Cat({0x55}, Bytes(inner.begin() + 1, inner.end()))), kWhole, nullptr,
         kIpipOuter},
        {"vxlan_header_cut", vxlan, 14 + 20 + 8 + 7, nullptr, "1 d0 ip udp 10.0.0.1>10.0.0.2 50000>4789 p7"},
        {"vxlan_inner_ethernet_cut", vxlan, 14 + 20 + 8 + 8 + 13, nullptr,
         "1 d0 ip udp 10.0.0.1>10.0.0.2 50000>4789 p21"},
        // Fragments are not opened; a whole first fragment goes on headerless
        // so that the reassembler sees the datagram.
        {"gre_first_fragment", greFirstFragment, kWhole, "1 d0 ip frag 10.0.0.1>10.0.0.2 p66",
         "0 d0 ip frag 10.0.0.1>10.0.0.2 p66"},
        {"gre_first_fragment_cut", greFirstFragment, 68, nullptr, "0 d0 ip frag 10.0.0.1>10.0.0.2 p34"},
        {"vxlan_first_fragment", vxlanFirstFragment, kWhole, nullptr,
         "1 d0 ip udp frag 10.0.0.1>10.0.0.2 50000>4789 p72"},
    };
    return aCases;
}

TEST(TunnelDecoder, FramesInBothModes)
{
    // Each case runs twice, first in default mode and then in extended mode, each time with a
    // fresh decoder and record.
    for (const TunnelCase& c : Cases()) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(DecodeAs(false, c.aFrame, c.nSnapLen), c.szDefault);
        std::string strInner;
        EXPECT_EQ(DecodeAs(true, c.aFrame, c.nSnapLen, &strInner), c.szExtended ? c.szExtended : c.szDefault);
        // An empty string means no opened tunnel ended at TCP, so there is no inner payload to
        // compare.
        if (!strInner.empty())
            EXPECT_EQ(strInner, kInnerPayload);
    }
}

}  // namespace
}  // namespace tarnwick
