// IPv6 packets in extended detection: which rules match them (port classes,
// ICMPv6 numbers, IPv4 header keywords mapped or refused), the rows they
// raise, thresholds by IPv6 address, data-less floods and scans from IPv6
// sources; and nothing from the same records without extended detection.
#include <memory>
#include <string>
#include <vector>

#include "detection/AnalyserFixture.h"
#include "support/Ipv6Record.h"

namespace tarnwick::test {
namespace {

using Row = std::vector<std::string>;

class Ipv6DetectionTest : public AnalyserFixture
{
protected:
    // The flag is set before the base Load so that load sees it. The rows are cleared afterwards,
    // so each case reads only the rows of its own packets.
    void Load(const std::string& szRules, bool bExtended, PrefilterMode mode = PrefilterMode::kAuto)
    {
        m_state.m_bExtendedDetection = bExtended ? 1 : 0;
        AnalyserFixture::Load(szRules, mode);
        m_rows.Clear();
    }
    // Analyses the record as the decoder would have handed it over.
    int Process(const CIpv6Record& record)
    {
        // The decoded record goes straight into the analyser and skips Feed. Each call passes the
        // next packet number. The tests read the return value as the count of alerts: 0 without
        // extended detection, 1 for the single ip rule.
        m_pAnalyser->m_Packet = record.Packet();
        return m_pAnalyser->ProcessPacket(m_pRules->RuleSets(), ++m_nPackets);
    }
    std::vector<std::string> Sids() const
    {
        std::vector<std::string> a;
        // Column 5 of an ids row holds the sid, as the sid:5 check in RowsPrintIpv6Endpoints
        // confirms.
        for (const RecordedRow& row : m_rows.Rows("ids"))
            a.push_back(row.m_aTexts.at(5));
        return a;
    }
};

// The cases rely on the defaults: TCP to port 80, hop limit 64, and flags that meet flags:A but
// not flags:S.
constexpr Ipv6Fields kTcp{};
// The five-byte payload "query" is what makes dsize:5 and content "uer" match.
constexpr Ipv6Fields kUdp{.m_nProtocol = 17, .m_nSrcPort = 40000, .m_nDstPort = 53, .m_szPayload = "query"};
// An ICMPv6 echo request (type 128) with sequence 7. Its source prints as 2001:db8::7 in the rows.
constexpr Ipv6Fields kEcho{.m_nProtocol = kIpProtoIcmp6, .m_nIcmpType = 128, .m_nIcmpSeq = 7, .m_szPayload = "ping"};

struct MatchCase {
    const char* m_szName;
    const char* m_szRules;
    Ipv6Fields m_spec;
    std::vector<std::string> m_aSids;  // in extended detection
};

TEST_F(Ipv6DetectionTest, RulesThatMatchIpv6Packets)
{
    const MatchCase aCases[] = {
        {"tcp_any", "alert tcp any any -> any 80 (sid:1;)", kTcp, {"1"}},
        {"tcp_other_port", "alert tcp any any -> any 81 (sid:1;)", kTcp, {}},
        {"udp_by_port_class", "alert tcp any any -> any 53 (sid:1;)\nalert udp any any -> any 53 (sid:2;)", kUdp,
         {"2"}},
        {"content_and_dsize", "alert udp any any -> any 53 (dsize:5; content:\"uer\"; sid:1;)", kUdp, {"1"}},
        {"flags", "alert tcp any any -> any 80 (flags:S; sid:1;)\nalert tcp any any -> any 80 (flags:A; sid:2;)", kTcp,
         {"2"}},
        // ICMPv6 meets the icmp rules with its own type numbers.
        {"itype_128", "alert icmp any any -> any any (itype:128; sid:1;)", kEcho, {"1"}},
        {"itype_8_is_ipv4_echo", "alert icmp any any -> any any (itype:8; sid:1;)", kEcho, {}},
        {"icode", "alert icmp any any -> any any (itype:128; icode:1; sid:1;)", kEcho, {}},
        {"icmp_seq_of_echo", "alert icmp any any -> any any (icmp_seq:7; sid:1;)", kEcho, {"1"}},
        // ttl reads the hop limit, tos the traffic class.
        {"ttl_is_hop_limit", "alert tcp any any -> any 80 (ttl:64; sid:1;)", kTcp, {"1"}},
        {"ttl_range", "alert tcp any any -> any 80 (ttl:>100; sid:1;)", {.m_nHopLimit = 255}, {"1"}},
        {"ttl_other", "alert tcp any any -> any 80 (ttl:63; sid:1;)", kTcp, {}},
        {"tos_is_traffic_class", "alert tcp any any -> any 80 (tos:184; sid:1;)", {.m_nTrafficClass = 184}, {"1"}},
        {"tos_other", "alert tcp any any -> any 80 (tos:184; sid:1;)", kTcp, {}},
        // IPv4-only fields never match an IPv6 packet, negated or not.
        {"id", "alert tcp any any -> any 80 (id:0; sid:1;)", kTcp, {}},
        {"fragbits", "alert tcp any any -> any 80 (fragbits:!M; sid:1;)", kTcp, {}},
        {"ipopts", "alert tcp any any -> any 80 (ipopts:any; sid:1;)", kTcp, {}},
        // The ip set after the own set, as for IPv4.
        {"ip_rule", "alert tcp any any -> any 80 (content:\"x\"; sid:1;)\nalert ip any any -> any any (sid:9;)", kTcp,
         {"9"}},
        {"ip_rule_icmp6", "alert ip any any -> any any (itype:128; sid:9;)", kEcho, {"9"}},
        // Every match alerts.
        {"every_match", "alert tcp any any -> any 80 (sid:1;)\nalert tcp any any -> any any (ttl:64; sid:2;)", kTcp,
         {"1", "2"}},
    };
    // Every case runs twice: once on the plain indexed walk and once with the prefilter always on.
    // Both runs must give the same sids.
    for (const PrefilterMode mode : {PrefilterMode::kOff, PrefilterMode::kAlways}) {
        for (const MatchCase& c : aCases) {
            SCOPED_TRACE(c.m_szName);
            const CIpv6Record record(c.m_spec);
            // The rules are reloaded for each case and each mode, because Load also resets the
            // rows. After the reload without extended detection, the same record must raise no row
            // in any panel.
            Load(c.m_szRules, true, mode);
            Process(record);
            EXPECT_EQ(Sids(), c.m_aSids);
            // Without extended detection an IPv6 record raises nothing.
            Load(c.m_szRules, false, mode);
            EXPECT_EQ(Process(record), 0);
            EXPECT_TRUE(m_rows.Rows().empty());
        }
    }
}

TEST_F(Ipv6DetectionTest, RowsPrintIpv6Endpoints)
{
    struct Case {
        Ipv6Fields m_spec;
        Row m_row;  // message, source, destination
    };
    const Case aCases[] = {
        {{.m_szSrc = "2001:0db8:0000:0000:0001:0000:0000:0007", .m_szDst = "fe80::1", .m_nSrcPort = 3000,
          .m_nDstPort = 80},
         {"any", "[2001:db8::1:0:0:7]:3000", "[fe80::1]:80"}},
        {{.m_nProtocol = 17, .m_szSrc = "::ffff:192.0.2.1", .m_nSrcPort = 40000, .m_nDstPort = 53},
         {"any", "[::ffff:192.0.2.1]:40000", "[2001:db8::1]:53"}},
        // Without ports, as ICMP rows are.
        {kEcho, {"any", "2001:db8::7", "2001:db8::1"}},
    };
    // One ip rule meets every protocol, so each record raises exactly one row. Text 1 is the
    // message, texts 2 and 3 are source and destination, and text 5 is the sid.
    Load("alert ip any any -> any any (msg:\"any\"; reference:arachnids,1; sid:5;)", true);
    for (const Case& c : aCases) {
        const CIpv6Record record(c.m_spec);
        // Rules are loaded once for all cases, so rows are cleared by hand before each record.
        m_rows.Clear();
        ASSERT_EQ(Process(record), 1);
        const auto aRows = m_rows.Rows("ids");
        ASSERT_EQ(aRows.size(), 1u);
        const Row& texts = aRows[0].m_aTexts;
        // In the first case the address has two equal zero runs, and only the first is shortened:
        // 2001:db8:0:0:1:0:0:7 becomes 2001:db8::1:0:0:7. A mapped IPv4 address keeps its dotted
        // tail.
        EXPECT_EQ(Row(texts.begin() + 1, texts.begin() + 4), c.m_row);
        EXPECT_EQ(texts.at(5), "5");
    }
}

TEST_F(Ipv6DetectionTest, ThresholdTracksIpv6Sources)
{
    // limit with count 1 lets one alert per source through in 60 seconds. a1 alerts and a2, from
    // the same address, is held back. b comes from another address and alerts, which gives the two
    // rows.
    Load("alert tcp any any -> any 80 (threshold: type limit, track by_src, count 1, seconds 60; sid:1;)", true);
    const CIpv6Record a1({.m_szSrc = "2001:db8::a"}), a2({.m_szSrc = "2001:db8::a"}), b({.m_szSrc = "2001:db8::b"});
    Process(a1);
    Process(a2);
    Process(b);
    EXPECT_EQ(Sids(), (std::vector<std::string>{"1", "1"}));
}

TEST_F(Ipv6DetectionTest, DataLessFloodRaisesHeavyTraffic)
{
    // The anomaly check fires at 50 packets here. The 61 records below exceed that.
    m_state.m_nHeavyTrafficThreshold = 50;
    std::vector<std::unique_ptr<CIpv6Record>> aRecords;
    // 61 SYN segments with no payload from distinct source ports. The first 60 are stamped second
    // 100 and the last second 101.
    for (int i = 0; i < 61; ++i)
        aRecords.push_back(std::make_unique<CIpv6Record>(
            Ipv6Fields{.m_nSrcPort = static_cast<uint16_t>(2000 + i), .m_nTcpFlags = 0x02, .m_nSeconds = i < 60 ? 100 : 101}));
    for (const bool bExtended : {true, false}) {
        // An empty rule set, so any row comes from the anomaly check and not from a rule. Without
        // extended detection the same flood must raise nothing.
        Load("", bExtended);
        for (const auto& pRecord : aRecords)
            Process(*pRecord);
        const auto aRows = m_rows.Rows("anomaly");
        if (!bExtended) {
            EXPECT_TRUE(aRows.empty());
            continue;
        }
        ASSERT_EQ(aRows.size(), 1u);
        // Column 0 is copied from the row itself, so it is not checked; only message, count and
        // endpoints are.
        EXPECT_EQ(aRows[0].m_aTexts, (Row{aRows[0].m_aTexts.at(0), "Heavy Traffic(Possible Abnormal)", "61/74",
                                          "2001:db8::7 --> 2001:db8::1"}));
    }
}

// What an ICMPv6 destination unreachable carries for a UDP datagram the
// scanner sent to nPort: the refused packet's IPv6 and UDP headers.
std::string RefusedDatagram(uint16_t nPort)
{
    // The probe goes from the scanner 2001:db8::66, port 40000, to the target.
    const CIpv6Record probe({.m_nProtocol = 17, .m_szSrc = "2001:db8::66", .m_szDst = "2001:db8::1",
                             .m_nSrcPort = 40000, .m_nDstPort = nPort});
    const auto* p = probe.Packet().m_pIp6Header;
    // 48 bytes are the 40-byte fixed IPv6 header plus the 8-byte UDP header that follows it.
    return std::string(reinterpret_cast<const char*>(p), 48);
}

TEST_F(Ipv6DetectionTest, ScanRowsNameIpv6Sources)
{
    struct Case {
        const char* m_szName;
        bool m_bAnswers;  // probes seen by their answers
        uint8_t m_nFlagsOrCode;
        std::vector<Row> m_aRows;
    };
    // The same single row is expected whether the scan is seen through its probes or through the
    // target's answers.
    const Row kScanRow{"00:00:00", "Port scan: 15 ports", "2001:db8::66"};
    const Case aCases[] = {
        {"SYN probes", false, 0x02, {kScanRow}},
        {"RST answers", true, 0x14, {kScanRow}},
        {"ICMPv6 port unreachable answers", true, 4, {kScanRow}},
        {"ICMPv6 address unreachable is no answer", true, 3, {}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.m_szName);
        Load("", true);
        std::vector<std::string> aPayloads;
        // Twenty probes from one source, one to each of ports 1 to 20.
        for (uint16_t nPort = 1; nPort <= 20; ++nPort) {
            Ipv6Fields s{.m_szSrc = "2001:db8::66", .m_szDst = "2001:db8::1", .m_nSrcPort = 40000, .m_nDstPort = nPort,
                       .m_nTcpFlags = c.m_nFlagsOrCode, .m_nSeq = 0};
            std::string strPayload;
            // Answers travel from the target back to the scanner, so addresses and ports are
            // swapped. 0x14 is RST with ACK.
            if (c.m_bAnswers) {
                std::swap(s.m_szSrc, s.m_szDst);
                std::swap(s.m_nSrcPort, s.m_nDstPort);
                // Values below 0x10 are ICMPv6 destination unreachable codes, not TCP flags. Code
                // 4 is port unreachable and code 3 is address unreachable. The whole field set is
                // replaced, so the earlier swap only matters for the TCP answers.
                if (c.m_nFlagsOrCode < 0x10) {
                    // strPayload is declared outside this branch, so the bytes the payload field
                    // refers to are still alive when the record is built.
                    strPayload = RefusedDatagram(nPort);
                    s = {.m_nProtocol = kIpProtoIcmp6, .m_szSrc = "2001:db8::1", .m_szDst = "2001:db8::66",
                         .m_nIcmpType = 1, .m_nIcmpCode = c.m_nFlagsOrCode, .m_nIcmpId = 0, .m_nIcmpSeq = 0,
                         .m_szPayload = strPayload};
                }
            }
            const CIpv6Record record(s);
            Process(record);
        }
        std::vector<Row> aRows;
        for (const RecordedRow& row : m_rows.Rows("scanner"))
            aRows.push_back(row.m_aTexts);
        EXPECT_EQ(aRows, c.m_aRows);
    }
}

}  // namespace
}  // namespace tarnwick::test
