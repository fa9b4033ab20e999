// CPacketDecoder: which frames pass, which layers are filled, and the payload
// each leaves; every frame is decoded from an allocation of exactly its
// captured bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/PacketDecoder.h"
#include "support/FrameBuilder.h"

namespace tarnwick {
namespace {

using test::CExactFrame;
using test::CFrameBuilder;
using Bytes = std::vector<uint8_t>;

// A snapshot length larger than any frame here, so the frame is captured whole.
constexpr uint32_t kWhole = 0xFFFFFFFF;

// The layers a record has, in a fixed order, e.g. "eth ip udp frag".
std::string Layers(const CPacket& p)
{
    // The fixed order lets one string compare check which layers were filled, including on frames
    // the decoder rejects.
    std::string s;
    auto add = [&s](bool b, const char* sz) {
        if (b)
            s += s.empty() ? sz : std::string(" ") + sz;
    };
    add(p.m_pEthHeader, "eth");
    add(p.m_pVlanTag, "vlan");
    add(p.m_pArpHeader, "arp");
    add(p.m_pIpHeader, "ip");
    add(p.m_pIpOptions, "ipopt");
    add(p.m_pTcpHeader, "tcp");
    add(p.m_pTcpOptions, "tcpopt");
    add(p.m_pUdpHeader, "udp");
    add(p.m_pIcmpHeader, "icmp");
    add(p.m_bFragmented, "frag");
    return s;
}

Bytes Text(size_t n, char c = 'x')
{
    return Bytes(n, static_cast<uint8_t>(c));
}

// Every TCP test frame starts from this ACK|PSH segment, so only the field under test differs.
CFrameBuilder TcpFrame()
{
    return CFrameBuilder().Tcp("10.0.0.1", 40000, "10.0.0.2", 80, test::kTcpAck | test::kTcpPsh);
}

CFrameBuilder UdpFrame()
{
    return CFrameBuilder().Udp("10.0.0.1", 53, "10.0.0.2", 1030);
}

// ICMP message of type nType with nLen bytes in all (header included).
Bytes IcmpFrame(uint8_t nType, size_t nLen)
{
    // The builder is given nLen - 8 payload bytes, then the frame is resized to exactly 14 + 20 +
    // nLen. This truncates the ICMP part whenever nLen is below 8. For example, IcmpFrame(3, 3)
    // builds a 37-byte frame.
    Bytes a = CFrameBuilder().Icmp("10.0.0.1", "10.0.0.2", nType).Payload(Text(nLen > 8 ? nLen - 8 : 0)).Build();
    a.resize(14 + 20 + nLen);  // cut (or keep) the ICMP part to nLen bytes
    // The IPv4 total length is rewritten big-endian as 20 + nLen with a zero high byte, so nLen
    // must stay below 236. IcmpFrame(3, 3) gets total length 23.
    a[14 + 2] = 0;             // total length = what remains
    a[14 + 3] = static_cast<uint8_t>(20 + nLen);
    return a;
}

// An unoptioned IPv4 frame whose datagram ends nLen bytes into its payload.
Bytes WithIpPayloadCut(Bytes a, size_t nLen)
{
    // The same rewrite as in IcmpFrame: the datagram ends nLen bytes after a 20-byte header, and
    // the header stays consistent with the cut frame.
    a.resize(14 + 20 + nLen);
    a[14 + 2] = 0;
    a[14 + 3] = static_cast<uint8_t>(20 + nLen);
    return a;
}

// Ethernet padding up to nFrameLen bytes.
Bytes Padded(Bytes a, size_t nFrameLen)
{
    // resize appends zero bytes, which act as trailing Ethernet padding outside the IP total
    // length.
    a.resize(nFrameLen);
    return a;
}

Bytes WithInnerType(Bytes a, uint16_t nType)
{
    // Bytes 16 and 17 follow the 4-byte VLAN tag at 12 to 15, so this rewrites the inner EtherType
    // of a tagged frame.
    a[16] = static_cast<uint8_t>(nType >> 8);
    a[17] = static_cast<uint8_t>(nType);
    return a;
}

struct DecodeCase {
    const char* szName;
    Bytes aFrame;
    uint32_t nSnapLen;
    int nResult;
    const char* szLayers;
    // With -1 only the result and the layers are compared; otherwise the payload pointer must also
    // be non-null.
    int nPayloadSize;  // -1: not checked
};

TEST(PacketDecoder, FramesByFailure)
{
    const Bytes tcp = TcpFrame().Payload("GET / HTTP/1.0\r\n\r\n").Build();
    const Bytes tcp100 = TcpFrame().Payload(Text(100)).Build();
    const Bytes arp = CFrameBuilder().Arp().Build();
    const Bytes vlanArp = CFrameBuilder().Arp().Vlan(7).Build();

    // Traces: at snapshot 68, TCP keeps 68 - 14 - 20 - 20 = 14 payload bytes. With 20 IP option
    // bytes, only 68 - 14 - 40 = 14 bytes remain, fewer than a TCP header, so the frame is
    // dropped. A 40-byte echo reply leaves 40 - 8 = 32 bytes, and a 36-byte unreachable leaves 36
    // - 4 = 32. Address mask needs 12 bytes and timestamp needs 20. Even a failed decode leaves
    // the layers it reached filled.
    const DecodeCase aCases[] = {
        {"eth_13_bytes", tcp, 13, 0, "", -1},
        {"eth_14_bytes_ipv4", tcp, 14, 0, "eth", -1},
        {"untagged_arp_dropped", arp, kWhole, 0, "eth", -1},
        {"tagged_arp_passed", vlanArp, kWhole, 1, "eth vlan arp", -1},
        {"tagged_rarp_passed", WithInnerType(vlanArp, 0x8035), kWhole, 1, "eth vlan arp", -1},
        {"ipv6_dropped", CFrameBuilder(TcpFrame()).EtherType(0x86DD).Build(), kWhole, 0, "eth", -1},
        {"ieee8023_length_dropped", CFrameBuilder(TcpFrame()).EtherType(0x0040).Build(), kWhole, 0, "eth", -1},
        {"vlan_3_bytes", TcpFrame().Vlan(7).Build(), 17, 0, "eth vlan", -1},
        {"vlan_priority_5", TcpFrame().Vlan(7, 5).Build(), kWhole, 0, "eth vlan", -1},
        {"vlan_priority_5_arp", CFrameBuilder().Arp().Vlan(7, 5).Build(), kWhole, 0, "eth vlan", -1},
        {"vlan_tcp_passed", TcpFrame().Vlan(7).Payload("abc").Build(), kWhole, 1, "eth vlan ip tcp", 3},
        {"vlan_inner_ipv6", WithInnerType(TcpFrame().Vlan(7).Build(), 0x86DD), kWhole, 0, "eth vlan", -1},
        {"ipv4_19_bytes", tcp, 14 + 19, 0, "eth", -1},
        {"ipv4_version_6", TcpFrame().IpVersion(6).Build(), kWhole, 0, "eth", -1},
        {"ipv4_hlen_below_20", TcpFrame().IpHeaderLengthWords(4).Build(), kWhole, 0, "eth", -1},
        {"ipv4_hlen_past_total_length", TcpFrame().IpHeaderLengthWords(15).Build(), kWhole, 0, "eth", -1},
        {"total_length_below_hlen", TcpFrame().IpTotalLength(19).Build(), kWhole, 0, "eth", -1},
        {"total_length_cut_to_caplen", UdpFrame().Payload(Text(100)).IpTotalLength(1000).Build(), kWhole, 1,
         "eth ip udp", 100},
        {"total_length_drops_ethernet_padding", UdpFrame().Payload("ab").Trailer(16).Build(), kWhole, 1,
         "eth ip udp", 2},
        {"proto_2_dropped", CFrameBuilder().Ip("10.0.0.1", "224.0.0.22", 2).Payload(Text(8)).Build(), kWhole, 0,
         "eth ip", 8},
        {"tcp_19_bytes", tcp, 14 + 20 + 19, 0, "eth ip", 19},
        {"tcp_20_bytes_payload_0", tcp, 14 + 20 + 20, 1, "eth ip tcp", 0},
        {"tcp_header_past_capture_payload_0", TcpFrame().TcpDataOffsetWords(15).Payload(Text(10)).Build(), kWhole,
         1, "eth ip tcp tcpopt", 0},
        {"tcp_options_skipped", TcpFrame().TcpOptions({2, 4, 5, 0xb4}).Payload("abc").Build(), kWhole, 1,
         "eth ip tcp tcpopt", 3},
        {"udp_7_bytes", UdpFrame().Build(), 14 + 20 + 7, 0, "eth ip", 7},
        {"udp_8_bytes_payload_0", UdpFrame().Build(), kWhole, 1, "eth ip udp", 0},
        {"icmp_3_bytes", IcmpFrame(3, 3), kWhole, 0, "eth ip", 3},
        {"icmp_echo_7_bytes", IcmpFrame(8, 7), kWhole, 0, "eth ip", 7},
        {"icmp_echo_8_bytes_payload_0", IcmpFrame(8, 8), kWhole, 1, "eth ip icmp", 0},
        {"icmp_echo_reply_skips_id_seq", IcmpFrame(0, 40), kWhole, 1, "eth ip icmp", 32},
        {"icmp_unreachable_7_bytes", IcmpFrame(3, 7), kWhole, 0, "eth ip", 7},
        {"icmp_unreachable_keeps_id_seq_bytes", IcmpFrame(3, 36), kWhole, 1, "eth ip icmp", 32},
        {"icmp_redirect_4_bytes_type_2", IcmpFrame(2, 4), kWhole, 1, "eth ip icmp", 0},
        {"icmp_type_200_4_bytes", IcmpFrame(200, 4), kWhole, 1, "eth ip icmp", 0},
        {"address_mask_11_bytes", IcmpFrame(17, 11), kWhole, 0, "eth ip", 11},
        {"address_mask_12_bytes", IcmpFrame(18, 12), kWhole, 1, "eth ip icmp", 8},
        {"timestamp_19_bytes", IcmpFrame(13, 19), kWhole, 0, "eth ip", 19},
        {"timestamp_20_bytes", IcmpFrame(14, 20), kWhole, 1, "eth ip icmp", 16},
        {"second_fragment_offset_185",
         CFrameBuilder().Ip("10.0.0.1", "10.0.0.2", 17).Fragment(185, true).Payload(Text(40)).Build(), kWhole, 1,
         "eth ip frag", 40},
        {"last_fragment_of_proto_2_passed",
         CFrameBuilder().Ip("10.0.0.1", "10.0.0.2", 2).Fragment(1, false).Payload(Text(8)).Build(), kWhole, 1,
         "eth ip frag", 8},
        {"first_fragment_udp", UdpFrame().Fragment(0, true).Payload(Text(24)).Build(), kWhole, 1,
         "eth ip udp frag", 24},
        {"first_fragment_tcp_19_bytes_dropped", TcpFrame().Fragment(0, true).Build(), 14 + 20 + 19, 0,
         "eth ip frag", 19},
        // A first fragment ending inside its transport header goes on without
        // one (for the reassembler); not a whole datagram, nor a capture cut.
        {"tiny_first_fragment_tcp_8_bytes", WithIpPayloadCut(TcpFrame().Fragment(0, true).Build(), 8), kWhole, 1,
         "eth ip frag", 8},
        {"tiny_first_fragment_padded_frame", Padded(WithIpPayloadCut(TcpFrame().Fragment(0, true).Build(), 8), 60),
         kWhole, 1, "eth ip frag", 8},
        {"tiny_first_fragment_udp_0_bytes", WithIpPayloadCut(UdpFrame().Fragment(0, true).Build(), 0), kWhole, 1,
         "eth ip frag", 0},
        {"tiny_first_fragment_icmp_timestamp_8_bytes",
         WithIpPayloadCut(
             CFrameBuilder().Icmp("10.0.0.1", "10.0.0.2", 13).Fragment(0, true).Payload(Text(12)).Build(), 8),
         kWhole, 1, "eth ip frag", 8},
        {"tcp_8_bytes_not_fragmented_dropped", WithIpPayloadCut(TcpFrame().Build(), 8), kWhole, 0, "eth ip", 8},
        {"tcp_8_bytes_dont_fragment_dropped", WithIpPayloadCut(TcpFrame().DontFragment().Build(), 8), kWhole, 0,
         "eth ip", 8},
        {"first_fragment_proto_2_dropped",
         CFrameBuilder().Ip("10.0.0.1", "10.0.0.2", 2).Fragment(0, true).Payload(Text(8)).Build(), kWhole, 0,
         "eth ip frag", 8},
        {"df_alone_is_no_fragment", UdpFrame().DontFragment().Build(), kWhole, 1, "eth ip udp", 0},
        {"snaplen_68_tcp_carries_14_payload_bytes", tcp100, 68, 1, "eth ip tcp", 14},
        {"snaplen_68_with_ip_options_drops_tcp", TcpFrame().IpOptions(Bytes(20, 1)).Payload(Text(100)).Build(), 68,
         0, "eth ip ipopt", 14},
        {"ip_options_then_udp", UdpFrame().IpOptions({7, 7, 4, 0, 0, 0, 0}).Payload("hi").Build(), kWhole, 1,
         "eth ip ipopt udp", 2},
    };
    for (const DecodeCase& c : aCases) {
        SCOPED_TRACE(c.szName);
        const CExactFrame frame(c.aFrame, c.nSnapLen);
        CPacketDecoder decoder;
        CPacket packet{};
        // A fresh decoder and record per case, so no state carries between cases.
        EXPECT_EQ(decoder.Decode(&packet, frame.Header(), frame.Data()), c.nResult);
        EXPECT_EQ(Layers(packet), c.szLayers);
        // Both input pointers are stored in the record on success and on failure alike.
        EXPECT_EQ(packet.m_pPktHeader, frame.Header());
        EXPECT_EQ(packet.m_pPktData, frame.Data());
        if (c.nPayloadSize >= 0) {
            EXPECT_EQ(packet.m_nPayloadSize, c.nPayloadSize);
            // The payload always ends within the captured bytes.
            ASSERT_NE(packet.m_pPayload, nullptr);
            EXPECT_LE(packet.m_pPayload + packet.m_nPayloadSize, frame.Data() + frame.CapLen());
        }
    }
}

TEST(PacketDecoder, FieldsOfTcpSegment)
{
    // Each option block is four one-byte items. IP options start at 14 + 20 = 34, TCP at 34 + 4 =
    // 38, and TCP options at 38 + 20 = 58.
    const Bytes a = TcpFrame().TcpOptions({1, 1, 1, 1}).IpOptions({1, 1, 1, 1}).Payload("data").Build();
    const CExactFrame frame(a);
    CPacket p{};
    ASSERT_EQ(CPacketDecoder().Decode(&p, frame.Header(), frame.Data()), 1);
    EXPECT_EQ(p.m_pEthHeader, frame.Data());
    EXPECT_EQ(p.m_pIpHeader, frame.Data() + 14);
    EXPECT_EQ(p.m_nIpOptionsLen, 4u);
    EXPECT_EQ(p.m_pIpOptions, frame.Data() + 34);
    // All four option bytes are counted as separate items.
    EXPECT_EQ(p.m_nIpOptionCount, 4u);
    EXPECT_EQ(p.m_pTcpHeader, frame.Data() + 38);
    EXPECT_EQ(p.m_nTcpOptionsLen, 4u);
    EXPECT_EQ(p.m_pTcpOptions, frame.Data() + 58);
    EXPECT_EQ(p.m_nSrcPort, 40000);
    EXPECT_EQ(p.m_nDstPort, 80);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.m_pPayload), p.m_nPayloadSize), "data");
    EXPECT_EQ(p.m_bFragmented, 0);
    EXPECT_EQ(p.m_nFlags, 0u);
}

TEST(PacketDecoder, FragmentBits)
{
    struct Case {
        const char* szName;
        CFrameBuilder builder;
        uint8_t bFragmented, bMore, bDont, bReserved;
        uint16_t nOffset;
    };
    // Protocol 17 is built with raw payload bytes and no UDP header, so fragments with nonzero
    // offsets are not read as UDP.
    const auto ip = [] { return CFrameBuilder().Ip("10.0.0.1", "10.0.0.2", 17).Payload(Text(16)); };
    const Case aCases[] = {
        {"offset_8191_max", ip().Fragment(8191, false), 1, 0, 0, 0, 8191},
        {"mf_only", UdpFrame().Fragment(0, true), 1, 1, 0, 0, 0},
        {"df", UdpFrame().DontFragment(), 0, 0, 1, 0, 0},
        {"reserved_bit", UdpFrame().ReservedFragBit(), 0, 0, 0, 1, 0},
        {"all_flags_offset_1", ip().Fragment(1, true).DontFragment().ReservedFragBit(), 1, 1, 1, 1, 1},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        const CExactFrame frame(c.builder.Build());
        CPacket p{};
        // Flag bits alone never make a frame fail, including the reserved bit.
        EXPECT_EQ(CPacketDecoder().Decode(&p, frame.Header(), frame.Data()), 1);
        EXPECT_EQ(p.m_bFragmented, c.bFragmented);
        EXPECT_EQ(p.m_bMoreFragments, c.bMore);
        EXPECT_EQ(p.m_bDontFragment, c.bDont);
        EXPECT_EQ(p.m_bReservedFragBit, c.bReserved);
        EXPECT_EQ(p.m_nFragOffset, c.nOffset);
    }
}

// The record is reused for every frame: nothing of the last frame may stay.
TEST(PacketDecoder, ResetsRecordBetweenFrames)
{
    CPacketDecoder decoder;
    CPacket p{};
    const CExactFrame tcp(TcpFrame().Vlan(3).IpOptions({1, 1, 1, 1}).Payload("x").Build());
    ASSERT_EQ(decoder.Decode(&p, tcp.Header(), tcp.Data()), 1);
    // The flag is set by hand to check that Decode clears caller-set flags as well.
    p.m_nFlags = PF_REASSEMBLED;
    const CExactFrame arp(CFrameBuilder().Arp().Vlan(3).Build());
    // The ARP frame carries no IP, ports or payload, so every such field must come back zeroed
    // rather than kept from the TCP frame.
    ASSERT_EQ(decoder.Decode(&p, arp.Header(), arp.Data()), 1);
    EXPECT_EQ(Layers(p), "eth vlan arp");
    EXPECT_EQ(p.m_pPayload, nullptr);
    EXPECT_EQ(p.m_nPayloadSize, 0);
    EXPECT_EQ(p.m_nSrcPort, 0);
    EXPECT_EQ(p.m_nIpOptionsLen, 0u);
    EXPECT_EQ(p.m_nIpOptionCount, 0u);
    EXPECT_EQ(p.m_nFlags, 0u);
}

// A data offset below 5 keeps the header's word, but the option length does
// not wrap around.
TEST(PacketDecoder, TcpDataOffsetBelowFive)
{
    // A data offset of 2 words gives a header length of 8 bytes.
    const CExactFrame frame(TcpFrame().TcpDataOffsetWords(2).Payload("abcd").Build());
    CPacket p{};
    ASSERT_EQ(CPacketDecoder().Decode(&p, frame.Header(), frame.Data()), 1);
    EXPECT_EQ(p.m_nTcpOptionsLen, 0u);
    EXPECT_EQ(p.m_pTcpOptions, nullptr);
    // The payload starts 8 bytes in and holds the remaining 12 header bytes plus the 4 data bytes:
    // 20 - 8 + 4 = 16.
    EXPECT_EQ(p.m_pPayload, p.m_pTcpHeader + 8);
    EXPECT_EQ(p.m_nPayloadSize, 20 - 8 + 4);
}

TEST(PacketDecoder, NullInputsDropped)
{
    CPacketDecoder decoder;
    CPacket p{};
    const CExactFrame frame(TcpFrame().Build());
    // A null header or a null data pointer each returns 0 before any layer is filled.
    EXPECT_EQ(decoder.Decode(&p, nullptr, frame.Data()), 0);
    EXPECT_EQ(decoder.Decode(&p, frame.Header(), nullptr), 0);
    EXPECT_EQ(p.m_pEthHeader, nullptr);
}

}  // namespace
}  // namespace tarnwick
