// Rule-set choice and option checks: which rule, if any, a frame raises.
#include <arpa/inet.h>

#include "detection/AnalyserFixture.h"

namespace tarnwick::test {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kRemote = "192.0.2.7";
constexpr const char* kLocal = "10.0.0.1";

// Builds a frame from remote port nSrc to local port nDst, with only the acknowledgement flag and
// no payload unless given.
Bytes TcpFrame(uint16_t nSrc, uint16_t nDst, uint8_t nFlags = kTcpAck, std::string_view szPayload = "")
{
    return CFrameBuilder().Tcp(kRemote, nSrc, kLocal, nDst, nFlags).Payload(szPayload).Build();
}

// An ONC RPC call (or reply) header: xid, type, RPC version, program, version, procedure.
Bytes RpcHeader(uint32_t nType, uint32_t nProgram, uint32_t nVersion, uint32_t nProcedure, bool bRecordMark)
{
    // Words are appended most significant byte first, so 0x1234 becomes 00 00 12 34, and the six
    // words make a 24-byte header.
    Bytes a;
    const auto put = [&](uint32_t n) {
        for (int i = 3; i >= 0; --i)
            a.push_back(static_cast<uint8_t>(n >> (8 * i)));
    };
    // Over TCP a record mark word precedes the header, putting four more bytes before the xid.
    if (bRecordMark)
        put(0x80000028);
    // The xid is fixed and the RPC version is 2. An nType of 0 is a call and 1 a reply, which
    // rpc_udp_reply expects not to match.
    for (uint32_t n : {0x1234u, nType, 2u, nProgram, nVersion, nProcedure})
        put(n);
    return a;
}

// One frame, the rules loaded for it, and the sid of the single IDS row it should raise.
struct Case {
    const char* m_szName;
    const char* m_szRules;
    Bytes m_frame;
    const char* m_szSid;  // "" when no alert is expected
};

class RuleMatchTest : public AnalyserFixture
{
};

// Each case loads its own rules and feeds one frame. It expects at most one IDS row, from the
// first rule in the frame's set that matches, or none.
TEST_F(RuleMatchTest, FirstMatchingRuleOfThePacketsSet)
{
    // A UDP frame from port 53 to 1030 picks the rule with source port 53. A rule whose content is
    // absent lets the walk go on to the next. Ip rules raise nothing here, an ICMP option in a tcp
    // rule is not checked, and icmp_seq matches only an echo. The 23-byte RPC payload is one short
    // of the 24-byte header.
    const Case aCases[] = {
        // Port classes: a port of 1024 or equal ports select no set.
        {"tcp_1024_to_80", "alert tcp any any -> any any (sid:1;)", TcpFrame(1024, 80), ""},
        {"tcp_80_to_1024", "alert tcp any any -> any any (sid:1;)", TcpFrame(80, 1024), ""},
        {"tcp_equal_ports", "alert tcp any any -> any any (sid:1;)", TcpFrame(2000, 2000), ""},
        {"tcp_client_to_server", "alert tcp any any -> any 80 (sid:1;)", TcpFrame(3000, 80), "1"},
        {"tcp_server_to_client_not_in_set", "alert tcp any any -> any 80 (sid:1;)", TcpFrame(80, 3000), ""},
        {"udp_53_to_1030_set_6", "alert udp any any -> any 53 (sid:1;)\nalert udp any 53 -> any any (sid:2;)",
         CFrameBuilder().Udp(kRemote, 53, kLocal, 1030).Build(), "2"},
        {"ip_rules_never_alert", "alert ip any any -> any any (sid:1;)", TcpFrame(3000, 80), ""},
        {"first_of_two_matches", "alert tcp any any -> any 80 (sid:1;)\nalert tcp any any -> any 80 (sid:2;)",
         TcpFrame(3000, 80), "1"},
        {"absent_content_walks_on",
         "alert tcp any any -> any 80 (content:\"nope\"; sid:1;)\nalert tcp any any -> any 80 (content:\"GET\"; sid:2;)",
         TcpFrame(3000, 80, kTcpAck, "GET /"), "2"},
        // Addresses.
        {"home_net_destination", "alert tcp any any -> $HOME_NET any (sid:1;)", TcpFrame(3000, 80), "1"},
        {"external_net_source", "alert tcp $EXTERNAL_NET any -> any any (sid:1;)", TcpFrame(3000, 80), "1"},
        {"external_net_excludes_home", "alert tcp any any -> $EXTERNAL_NET any (sid:1;)", TcpFrame(3000, 80), ""},
        {"negated_address", "alert tcp !192.0.2.7 any -> any any (sid:1;)", TcpFrame(3000, 80), ""},
        {"prefix", "alert tcp 192.0.0.0/16 any -> any any (sid:1;)", TcpFrame(3000, 80), "1"},
        {"address_list_member", "alert tcp [198.51.100.0/24,192.0.2.7] any -> any any (sid:1;)", TcpFrame(3000, 80), "1"},
        {"negated_address_list", "alert tcp ![198.51.100.0/24,192.0.2.0/24] any -> any any (sid:1;)",
         TcpFrame(3000, 80), ""},
        // TCP flags.
        {"flags_S_syn", "alert tcp any any -> any any (flags:S; sid:1;)", TcpFrame(3000, 80, kTcpSyn), "1"},
        {"flags_S_synack", "alert tcp any any -> any any (flags:S; sid:1;)", TcpFrame(3000, 80, kTcpSyn | kTcpAck), ""},
        {"flags_S_plus_synack", "alert tcp any any -> any any (flags:S+; sid:1;)",
         TcpFrame(3000, 80, kTcpSyn | kTcpAck), "1"},
        {"flags_any_SF_finack", "alert tcp any any -> any any (flags:*SF; sid:1;)",
         TcpFrame(3000, 80, kTcpFin | kTcpAck), "1"},
        {"flags_not_S_ack", "alert tcp any any -> any any (flags:!S; sid:1;)", TcpFrame(3000, 80, kTcpAck), "1"},
        {"flags_mask_reserved", "alert tcp any any -> any any (flags:SF,12; sid:1;)",
         TcpFrame(3000, 80, kTcpSyn | kTcpFin | 0xC0), "1"},
        {"flags_zero_null_scan", "alert tcp any any -> any any (flags:0; sid:1;)", TcpFrame(3000, 80, 0), "1"},
        {"seq", "alert tcp any any -> any any (seq:77; sid:1;)",
         CFrameBuilder().Tcp(kRemote, 3000, kLocal, 80).Seq(77).Build(), "1"},
        {"ack", "alert tcp any any -> any any (ack:5; sid:1;)",
         CFrameBuilder().Tcp(kRemote, 3000, kLocal, 80).AckNumber(6).Build(), ""},
        // IP header options.
        {"ttl_above_64_accepts_64", "alert tcp any any -> any any (ttl:>64; sid:1;)",
         CFrameBuilder().Tcp(kRemote, 3000, kLocal, 80).Ttl(64).Build(), "1"},
        {"ttl_below_5_rejects_6", "alert tcp any any -> any any (ttl:<5; sid:1;)",
         CFrameBuilder().Tcp(kRemote, 3000, kLocal, 80).Ttl(6).Build(), ""},
        {"ttl_exact", "alert tcp any any -> any any (ttl:128; sid:1;)",
         CFrameBuilder().Tcp(kRemote, 3000, kLocal, 80).Ttl(128).Build(), "1"},
        {"tos_negated", "alert tcp any any -> any any (tos:!8; sid:1;)",
         CFrameBuilder().Tcp(kRemote, 3000, kLocal, 80).Tos(8).Build(), ""},
        {"id", "alert tcp any any -> any any (id:31337; sid:1;)",
         CFrameBuilder().Tcp(kRemote, 3000, kLocal, 80).Id(31337).Build(), "1"},
        {"fragbits_df_exact", "alert tcp any any -> any any (fragbits:D; sid:1;)",
         CFrameBuilder().Tcp(kRemote, 3000, kLocal, 80).DontFragment().Build(), "1"},
        {"fragbits_reserved_any", "alert tcp any any -> any any (fragbits:*RM; sid:1;)",
         CFrameBuilder().Tcp(kRemote, 3000, kLocal, 80).ReservedFragBit().Build(), "1"},
        {"fragbits_none_of_df", "alert tcp any any -> any any (fragbits:!D; sid:1;)",
         CFrameBuilder().Tcp(kRemote, 3000, kLocal, 80).DontFragment().Build(), ""},
        {"ipopts_rr", "alert tcp any any -> any any (ipopts:rr; sid:1;)",
         CFrameBuilder().Tcp(kRemote, 3000, kLocal, 80).IpOptions({7, 7, 4, 0, 0, 0, 0, 1}).Build(), "1"},
        {"ipopts_any", "alert tcp any any -> any any (ipopts:any; sid:1;)",
         CFrameBuilder().Tcp(kRemote, 3000, kLocal, 80).IpOptions({1, 1, 1, 1}).Build(), "1"},
        {"ipopts_any_without_options", "alert tcp any any -> any any (ipopts:any; sid:1;)", TcpFrame(3000, 80), ""},
        // A data byte of 7 inside a timestamp option is not a record-route option.
        {"ipopts_data_byte_is_no_option", "alert tcp any any -> any any (ipopts:rr; sid:1;)",
         CFrameBuilder().Tcp(kRemote, 3000, kLocal, 80).IpOptions({68, 8, 7, 0, 7, 7, 7, 7}).Build(), ""},
        // Payload size (whole frames).
        {"dsize_above_100_rejects_100", "alert tcp any any -> any any (dsize:>100; sid:1;)",
         TcpFrame(3000, 80, kTcpAck, std::string(100, 'x')), ""},
        {"dsize_above_100_accepts_101", "alert tcp any any -> any any (dsize:>100; sid:1;)",
         TcpFrame(3000, 80, kTcpAck, std::string(101, 'x')), "1"},
        {"dsize_above_100_rejects_1500", "alert tcp any any -> any any (dsize:>100; sid:1;)",
         TcpFrame(3000, 80, kTcpAck, std::string(1500, 'x')), ""},
        {"dsize_zero", "alert tcp any any -> any any (dsize:0; sid:1;)", TcpFrame(3000, 80), "1"},
        // ICMP.
        {"itype_in_tcp_rule_not_evaluated", "alert tcp any any -> any any (itype:8; sid:1;)", TcpFrame(3000, 80), "1"},
        {"icmp_rule_port_0", "alert icmp any :10 -> any any (itype:8; sid:1;)",
         CFrameBuilder().Icmp(kRemote, kLocal, 8).Build(), "1"},
        {"icmp_rule_port_5", "alert icmp any 5 -> any any (sid:1;)", CFrameBuilder().Icmp(kRemote, kLocal, 8).Build(), ""},
        {"icode", "alert icmp any any -> any any (itype:3; icode:3; sid:1;)",
         CFrameBuilder().Icmp(kRemote, kLocal, 3, 3).Build(), "1"},
        {"icmp_seq_echo", "alert icmp any any -> any any (icmp_seq:9; sid:1;)",
         CFrameBuilder().Icmp(kRemote, kLocal, 8, 0, 1, 9).Build(), "1"},
        {"icmp_seq_not_echo", "alert icmp any any -> any any (icmp_seq:9; sid:1;)",
         CFrameBuilder().Icmp(kRemote, kLocal, 13, 0, 1, 9).Payload(std::string(12, '\0')).Build(), ""},
        {"icmp_id", "alert icmp any any -> any any (icmp_id:4660; sid:1;)",
         CFrameBuilder().Icmp(kRemote, kLocal, 0, 0, 0x1234).Build(), "1"},
        // ONC RPC.
        {"rpc_udp_call", "alert udp any any -> any 111 (rpc:100000,*,3; sid:1;)",
         CFrameBuilder().Udp(kRemote, 3000, kLocal, 111).Payload(RpcHeader(0, 100000, 4, 3, false)).Build(), "1"},
        {"rpc_udp_reply", "alert udp any any -> any 111 (rpc:100000,*,*; sid:1;)",
         CFrameBuilder().Udp(kRemote, 3000, kLocal, 111).Payload(RpcHeader(1, 100000, 2, 3, false)).Build(), ""},
        {"rpc_tcp_record_mark", "alert tcp any any -> any 111 (rpc:100005,1,*; sid:1;)",
         CFrameBuilder().Tcp(kRemote, 3000, kLocal, 111).Payload(RpcHeader(0, 100005, 1, 9, true)).Build(), "1"},
        {"rpc_short_payload", "alert udp any any -> any 111 (rpc:*,*,*; sid:1;)",
         CFrameBuilder().Udp(kRemote, 3000, kLocal, 111).Payload(std::string(23, '\0')).Build(), ""},
    };
    // SCOPED_TRACE names the failing case, since all cases share one test.
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.m_szName);
        // A fresh store and analyser per case keep rules and state from leaking between cases.
        Load(c.m_szRules);
        m_rows.Clear();
        Feed(c.m_frame);
        const auto aRows = m_rows.Rows("ids");
        // At most one row, because the walk stops at the first matching rule.
        ASSERT_LE(aRows.size(), 1u);
        // LastSid gives "" when no row was raised, which the no-alert cases expect.
        EXPECT_EQ(LastSid(), c.m_szSid);
    }
    // No case may raise a message box; m_messages records any that the cases raised.
    EXPECT_TRUE(m_messages.Messages().empty());
}

// A 68-byte snapshot leaves 68 − 14 Ethernet − 20 IP − 20 TCP = 14 payload bytes, exactly
// "0123456789abcd", so "PAYLOAD" lies beyond the capture.
TEST_F(RuleMatchTest, DefaultSnapshotSeesOnlyFourteenBytesOfTcpPayload)
{
    Load("alert tcp any any -> any 80 (content:\"PAYLOAD\"; sid:1;)\n");
    const Bytes frame = TcpFrame(3000, 80, kTcpAck, "0123456789abcdPAYLOAD");
    Feed(frame, 0, 68);
    EXPECT_EQ(LastSid(), "");
    // The same frame with the default, unlimited snapshot length raises sid 1.
    Feed(frame);
    EXPECT_EQ(LastSid(), "1");
}

// Content spanning two IP fragments matches only once the datagram is rebuilt.
TEST_F(RuleMatchTest, ReassembledDatagramIsMatchedAsAWhole)
{
    Load("alert udp any any -> any 53 (content:\"HELLOWORLD\"; sid:1;)\n");
    // UDP header + "HELLO" in the first fragment (16 bytes), "WORLD..." in the second.
    const Bytes first = CFrameBuilder().Udp(kRemote, 3000, kLocal, 53).Id(7).Fragment(0, true).Payload("HELLOWOR").Build();
    // The shared id 7 ties this fragment to the first. Offset 2 counts eight-byte units, so it
    // starts at byte 16, right after the 8-byte UDP header and "HELLOWOR", and no more fragments
    // follow.
    const Bytes second = CFrameBuilder().Ip(kRemote, kLocal, kIpProtoUdp).Id(7).Fragment(2, false).Payload("LD").Build();
    // The first fragment gives 0 rather than -1 because the decoder keeps it, yet nothing is
    // raised. The second completes "HELLOWORLD" and gives 1.
    EXPECT_EQ(Feed(first), 0);
    EXPECT_EQ(Feed(second), 1);
    EXPECT_EQ(LastSid(), "1");
}

// A frame too short for an Ethernet header selects no rule set, and the fault message ends with
// the captured bytes as text.
TEST_F(RuleMatchTest, FrameWithoutEthernetHeaderShowsItsTextWithinCapturedBytes)
{
    // Empty rule text still yields rule sets and an analyser.
    Load("");
    const Bytes frame = {'A', 'B', 'C'};  // no zero byte: the text must stop at the capture's end
    const CExactFrame exact(frame);
    CPacket& packet = m_pAnalyser->m_Packet;
    // Resetting the packet clears fields left by any earlier decode; only the header and data
    // pointers are set, bypassing the decoder.
    packet = CPacket{};
    packet.m_pPktHeader = exact.Header();
    packet.m_pPktData = exact.Data();
    // Set by hand because ProcessPacket, which is handed the rule sets, is not called here.
    m_pAnalyser->m_pRuleSets = m_pRules->RuleSets();
    EXPECT_EQ(m_pAnalyser->SelectRuleSet(), 0);
    const auto aMessages = m_messages.Messages();
    ASSERT_EQ(aMessages.size(), 1u);
    // Three captured bytes with no terminating zero: the text must end at "ABC" and read no
    // further.
    EXPECT_EQ(aMessages[0].m_strText, "Not be able to select rule set based on this packetABC");
    EXPECT_EQ(aMessages[0].m_strCaption, "Fault packet");
}

}  // namespace
}  // namespace tarnwick::test
