// CPacketDecoder on IPv6 frames: extended detection decodes the fixed header,
// the extension-header chain and TCP, UDP or ICMPv6; the default decoder drops
// every one of them as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/PacketDecoder.h"
#include "support/FrameBuilder.h"
#include "support/Ipv6Frame.h"

namespace tarnwick {
namespace {

using namespace test;
using Bytes = std::vector<uint8_t>;

// A snapshot length larger than any frame here, so the frame is captured whole.
constexpr uint32_t kWhole = 0xFFFFFFFF;

// The layers of an IPv6 record, e.g. "vlan ip6 frag6 tcp frag".
std::string Layers(const CPacket& p)
{
    // The names are joined with single spaces in a fixed order, so one string comparison checks
    // every layer at once.
    std::string s;
    auto add = [&s](bool b, const char* sz) {
        if (b)
            s += s.empty() ? sz : std::string(" ") + sz;
    };
    add(p.m_pVlanTag, "vlan");
    add(p.m_pIpHeader, "ip");
    add(p.m_pIp6Header, "ip6");
    add(p.m_pIp6FragHeader, "frag6");
    add(p.m_pTcpHeader, "tcp");
    add(p.m_pUdpHeader, "udp");
    // One ICMP pointer serves both versions; m_bIcmp6 picks the name.
    add(p.m_pIcmpHeader, p.m_bIcmp6 ? "icmp6" : "icmp");
    // "frag" and "mf" come from the fragment flags, not from header pointers, so a later fragment
    // shows them without a transport layer.
    add(p.m_bFragmented, "frag");
    add(p.m_bMoreFragments, "mf");
    return s;
}

Bytes Data(size_t n)
{
    return Bytes(n, 'x');
}

// Builds nCount copies of an 8-byte destination-options header, the unit used to test the
// chain-length bound.
std::vector<Ipv6Ext> DestOptions(size_t nCount)
{
    return std::vector<Ipv6Ext>(nCount, Ipv6Options(kIp6DestOptions, 8));
}

// nResult is the extended-mode result; the fields after it are checked only when it is 1. Default
// mode must return 0 for every case.
struct Ipv6Case {
    const char* szName;
    Bytes aFrame;
    uint32_t nSnapLen;
    int nResult;            // extended mode
    const char* szLayers;   // when decoded
    uint8_t nProtocol;      // m_nIp6Protocol, when decoded
    int nPayloadSize;       // when decoded
    uint16_t nDstPort;      // when decoded
};

TEST(Ipv6Decoder, FramesInBothModes)
{
    // syn carries 3 data bytes. tcp20 is a bare 20-byte header, used below to cut a segment short.
    const Bytes syn = TcpSegment(40000, 80, kTcpSyn, Data(3));
    const Bytes tcp20 = TcpSegment(40000, 80, kTcpSyn);
    const Bytes udp = UdpDatagram(53, 1030, Data(10));
    // Every fragment header uses the same identification; only the offset and the more-fragments
    // bit vary.
    const auto frag = [](uint16_t nOffset, bool bMore) { return Ipv6FragmentHeader(nOffset, bMore, 0x01020304); };
    // A hop-by-hop header claiming 64 bytes with 16 left.
    Ipv6Ext longHop = Ipv6Options(kIp6HopByHop, 16);
    // Byte 1 is the length field in 8-byte units beyond the first: (7 + 1) * 8 = 64 bytes, while
    // the header holds 16.
    longHop.m_aBytes[1] = 7;
    // Nine 8-byte destination-options headers, the last one past the bound.
    std::vector<Ipv6Ext> aNine = DestOptions(9);

    // Traces: the echo request has 10 bytes after its 4-byte header, and the payload is 6 because
    // 4 more bytes are skipped. Neighbour solicitation needs 20 body bytes, so 19 fails. Eight
    // extension headers pass and nine fail. At snapshot 68, UDP keeps 68 - 14 - 40 - 8 = 6 payload
    // bytes. A first fragment ending inside TCP passes only when the datagram really ends there;
    // cutting it by capture length drops it.
    const Ipv6Case aCases[] = {
        {"tcp", Ipv6Frame({.aUpper = syn}), kWhole, 1, "ip6 tcp", 6, 3, 80},
        {"udp", Ipv6Frame({.nUpper = 17, .aUpper = udp}), kWhole, 1, "ip6 udp", 17, 10, 1030},
        {"icmp6_echo_request", Ipv6Frame({.nUpper = 58, .aUpper = Icmp6Message(128, 0, Data(4 + 6))}), kWhole, 1,
         "ip6 icmp6", 58, 6, 0},
        {"icmp6_neighbour_solicitation", Ipv6Frame({.nUpper = 58, .aUpper = Icmp6Message(135, 0, Data(20))}), kWhole,
         1, "ip6 icmp6", 58, 20, 0},
        {"icmp6_solicitation_short", Ipv6Frame({.nUpper = 58, .aUpper = Icmp6Message(135, 0, Data(19))}), kWhole, 0,
         "", 0, 0, 0},
        {"icmp6_unknown_type_4_bytes", Ipv6Frame({.nUpper = 58, .aUpper = Icmp6Message(200, 0, {})}), kWhole, 1,
         "ip6 icmp6", 58, 0, 0},
        {"hop_by_hop", Ipv6Frame({.aChain = {Ipv6Options(kIp6HopByHop, 8)}, .aUpper = syn}), kWhole, 1, "ip6 tcp", 6,
         3, 80},
        {"routing", Ipv6Frame({.aChain = {Ipv6Options(kIp6Routing, 24)}, .nUpper = 17, .aUpper = udp}), kWhole, 1,
         "ip6 udp", 17, 10, 1030},
        {"destination_options", Ipv6Frame({.aChain = {Ipv6Options(kIp6DestOptions, 16)}, .aUpper = syn}), kWhole, 1,
         "ip6 tcp", 6, 3, 80},
        {"authentication_4_byte_units", Ipv6Frame({.aChain = {Ipv6Options(kIp6Auth, 28)}, .aUpper = syn}), kWhole, 1,
         "ip6 tcp", 6, 3, 80},
        {"three_kinds_then_udp",
         Ipv6Frame({.aChain = {Ipv6Options(kIp6HopByHop, 8), Ipv6Options(kIp6Routing, 24),
                               Ipv6Options(kIp6DestOptions, 8)},
                    .nUpper = 17,
                    .aUpper = udp}),
         kWhole, 1, "ip6 udp", 17, 10, 1030},
        {"atomic_fragment_is_whole", Ipv6Frame({.aChain = {frag(0, false)}, .nUpper = 17, .aUpper = udp}), kWhole, 1,
         "ip6 frag6 udp", 17, 10, 1030},
        {"first_fragment", Ipv6Frame({.aChain = {frag(0, true)}, .aUpper = syn}), kWhole, 1, "ip6 frag6 tcp frag mf",
         6, 3, 80},
        {"first_fragment_options_after", Ipv6Frame({.aChain = {frag(0, true), Ipv6Options(kIp6DestOptions, 8)},
                                                    .aUpper = syn}),
         kWhole, 1, "ip6 frag6 tcp frag mf", 6, 3, 80},
        // Later fragments: everything after the fragment header is payload.
        {"later_fragment", Ipv6Frame({.aChain = {frag(185, true)}, .aUpper = Data(24)}), kWhole, 1,
         "ip6 frag6 frag mf", 6, 24, 0},
        {"last_fragment", Ipv6Frame({.aChain = {frag(1, false)}, .aUpper = Data(12)}), kWhole, 1, "ip6 frag6 frag", 6,
         12, 0},
        // 8 bytes of a TCP header: passed on headerless for the reassembler.
        {"tiny_first_fragment", Ipv6Frame({.aChain = {frag(0, true)}, .aUpper = Bytes(tcp20.begin(), tcp20.begin() + 8)}),
         kWhole, 1, "ip6 frag6 frag mf", 6, 8, 0},
        {"tiny_first_fragment_cut_by_capture", Ipv6Frame({.aChain = {frag(0, true)}, .aUpper = syn}), 14 + 40 + 8 + 8,
         0, "", 0, 0, 0},
        {"tiny_first_fragment_chain_split",
         Ipv6Frame({.aChain = {frag(0, true)}, .nUpper = kIp6DestOptions, .aUpper = {6, 1}}), kWhole, 1,
         "ip6 frag6 frag mf", 60, 2, 0},
        {"eight_extension_headers", Ipv6Frame({.aChain = DestOptions(8), .aUpper = syn}), kWhole, 1, "ip6 tcp", 6, 3,
         80},
        {"nine_extension_headers", Ipv6Frame({.aChain = aNine, .aUpper = syn}), kWhole, 0, "", 0, 0, 0},
        {"nine_headers_in_first_fragment",
         Ipv6Frame({.aChain = [&] {
                        // A fragment header followed by eight destination-options headers makes
                        // nine headers in all, so the fragment header counts toward the bound.
                        auto a = DestOptions(8);
                        a.insert(a.begin(), frag(0, true));
                        return a;
                    }(),
                    .aUpper = syn}),
         kWhole, 0, "", 0, 0, 0},
        {"truncated_chain", Ipv6Frame({.aChain = {longHop}, .aUpper = syn}), kWhole, 0, "", 0, 0, 0},
        {"chain_cut_by_capture", Ipv6Frame({.aChain = {Ipv6Options(kIp6Routing, 24)}, .aUpper = syn}), 14 + 40 + 16,
         0, "", 0, 0, 0},
        {"fragment_header_cut", Ipv6Frame({.nUpper = kIp6Fragment, .aUpper = {6, 0, 0, 1}}), kWhole, 0, "", 0, 0, 0},
        {"two_fragment_headers", Ipv6Frame({.aChain = {frag(0, true), frag(0, true)}, .aUpper = syn}), kWhole, 0, "",
         0, 0, 0},
        {"no_next_header", Ipv6Frame({.nUpper = kIp6NoNext, .aUpper = Data(8)}), kWhole, 0, "", 0, 0, 0},
        {"sctp_not_decoded", Ipv6Frame({.nUpper = 132, .aUpper = Data(16)}), kWhole, 0, "", 0, 0, 0},
        {"tcp_cut_short", Ipv6Frame({.aUpper = Bytes(tcp20.begin(), tcp20.begin() + 19)}), kWhole, 0, "", 0, 0, 0},
        {"vlan_tagged", Ipv6Frame({.aUpper = syn, .nVlan = 7}), kWhole, 1, "vlan ip6 tcp", 6, 3, 80},
        {"version_4_in_ipv6_type", Ipv6Frame({.aUpper = syn, .nVersion = 4}), kWhole, 0, "", 0, 0, 0},
        {"header_39_bytes", Ipv6Frame({.aUpper = syn}), 14 + 39, 0, "", 0, 0, 0},
        {"payload_length_cut_to_capture", Ipv6Frame({.nUpper = 17, .aUpper = UdpDatagram(53, 1030, Data(100))}), 68,
         1, "ip6 udp", 17, 68 - 14 - 40 - 8, 1030},
        // 14 bytes after the IPv6 header at a 68-byte snapshot: no TCP header.
        {"tcp_at_snapshot_68", Ipv6Frame({.aUpper = TcpSegment(40000, 80, kTcpAck, Data(100))}), 68, 0, "", 0, 0, 0},
        {"payload_length_drops_padding", Ipv6Frame({.aUpper = syn, .nTrailer = 6}), kWhole, 1, "ip6 tcp", 6, 3, 80},
        {"payload_length_past_capture", Ipv6Frame({.nUpper = 17, .aUpper = udp, .nPayloadLength = 2000}), kWhole, 1,
         "ip6 udp", 17, 10, 1030},
    };
    for (const Ipv6Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        const CExactFrame cap(c.aFrame, c.nSnapLen);
        // A fresh decoder starts in default mode, so the first Decode checks that IPv6 is still
        // dropped.
        CPacketDecoder decoder;
        CPacket packet{};
        // Default: dropped with no IPv6 layer, as before.
        EXPECT_EQ(decoder.Decode(&packet, cap.Header(), cap.Data()), 0);
        EXPECT_EQ(packet.m_pIp6Header, nullptr);
        EXPECT_EQ(packet.m_pPayload, nullptr);

        // The same record is decoded again in extended mode, so that decode must overwrite
        // whatever the default pass left in it.
        decoder.SetExtended(true);
        ASSERT_EQ(decoder.Decode(&packet, cap.Header(), cap.Data()), c.nResult);
        // Failing cases stop here; their field values are not specified.
        if (c.nResult != 1)
            continue;
        EXPECT_EQ(Layers(packet), c.szLayers);
        // A VLAN tag adds 4 bytes, so the IPv6 header starts at 18 instead of 14.
        EXPECT_EQ(packet.m_pIp6Header, cap.Data() + (packet.m_pVlanTag ? 18 : 14));
        EXPECT_EQ(packet.m_nIp6Protocol, c.nProtocol);
        EXPECT_EQ(packet.m_nPayloadSize, c.nPayloadSize);
        EXPECT_EQ(packet.m_nDstPort, c.nDstPort);
        ASSERT_NE(packet.m_pPayload, nullptr);
        // However the payload was found, it must end within the captured bytes.
        EXPECT_LE(packet.m_pPayload + packet.m_nPayloadSize, cap.Data() + cap.CapLen());
    }
}

TEST(Ipv6Decoder, FragmentAndTransportFields)
{
    // Eight bytes of hop-by-hop come before the fragment header, and TCP has 4 option bytes and 5
    // data bytes, so every offset below depends on both header sizes.
    const Bytes frame = Ipv6Frame({.aChain = {Ipv6Options(kIp6HopByHop, 8), Ipv6FragmentHeader(0, true, 0xA1B2C3D4)},
                                   .aUpper = TcpSegment(40000, 443, kTcpSyn | kTcpAck, Data(5), {2, 4, 5, 0xb4}),
                                   .nHopLimit = 3});
    const CExactFrame cap(frame);
    CPacketDecoder decoder;
    decoder.SetExtended(true);
    CPacket p{};
    ASSERT_EQ(decoder.Decode(&p, cap.Header(), cap.Data()), 1);
    // The fragment header sits past Ethernet (14), IPv6 (40) and hop-by-hop (8). TCP starts 8
    // bytes later.
    EXPECT_EQ(p.m_pIp6FragHeader, cap.Data() + 14 + 40 + 8);
    EXPECT_EQ(p.m_nIp6FragId, 0xA1B2C3D4u);
    EXPECT_EQ(p.m_nFragOffset, 0);
    EXPECT_EQ(p.m_pTcpHeader, cap.Data() + 14 + 40 + 16);
    EXPECT_EQ(p.m_nTcpOptionsLen, 4u);
    EXPECT_EQ(p.m_nSrcPort, 40000);
    // The payload starts 24 bytes in: the 20-byte TCP header plus 4 option bytes.
    EXPECT_EQ(p.m_pPayload, p.m_pTcpHeader + 24);
    EXPECT_EQ(p.m_nPayloadSize, 5);
    EXPECT_EQ(p.m_pIpHeader, nullptr);

    // The record is reset between frames: a later IPv4 frame keeps nothing.
    const CExactFrame v4(CFrameBuilder().Udp("10.0.0.1", 53, "10.0.0.2", 1030).Build());
    ASSERT_EQ(decoder.Decode(&p, v4.Header(), v4.Data()), 1);
    EXPECT_EQ(p.m_pIp6Header, nullptr);
    EXPECT_EQ(p.m_pIp6FragHeader, nullptr);
    EXPECT_EQ(p.m_nIp6Protocol, 0);
}

}  // namespace
}  // namespace tarnwick
