// Extended detection: ip rules, every matching rule of a packet (order, bound,
// sound), data-less floods; and the same frames raising today's rows without it.
#include "detection/AnalyserFixture.h"

namespace tarnwick::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Sids = std::vector<std::string>;

constexpr const char* kRemote = "192.0.2.7";
constexpr const char* kLocal = "10.0.0.1";

Bytes TcpFrame(uint16_t nSrc, uint16_t nDst, uint8_t nFlags = kTcpAck, std::string_view szPayload = "")
{
    return CFrameBuilder().Tcp(kRemote, nSrc, kLocal, nDst, nFlags).Payload(szPayload).Build();
}
Bytes UdpFrame(std::string_view szPayload = "")
{
    return CFrameBuilder().Udp(kRemote, 3000, kLocal, 53).Payload(szPayload).Build();
}
Bytes IcmpFrame(std::string_view szPayload = "")
{
    return CFrameBuilder().Icmp(kRemote, kLocal, 8, 0, 1, 1).Payload(szPayload).Build();
}

class ExtendedWalkTest : public AnalyserFixture
{
protected:
    void Load(const std::string& szRules, bool bExtended, PrefilterMode mode = PrefilterMode::kAuto)
    {
        m_state.m_bExtendedDetection = bExtended ? 1 : 0;
        AnalyserFixture::Load(szRules, mode);
        m_rows.Clear();
        m_sounds.Clear();
    }
    Sids IdsSids() const
    {
        Sids a;
        for (const RecordedRow& row : m_rows.Rows("ids"))
            a.push_back(row.m_aTexts.at(5));
        return a;
    }
};

struct Case {
    const char* m_szName;
    const char* m_szRules;
    Bytes m_frame;
    Sids m_extended;  // IDS rows in extended mode, in order
    Sids m_default;   // and as the first-match engine raises them
};

TEST_F(ExtendedWalkTest, IpRulesAndEveryMatchInSetOrder)
{
    constexpr const char* kIpAny = "alert ip any any -> any any (sid:9;)\n";
    const Case aCases[] = {
        {"ip_rule_tcp", kIpAny, TcpFrame(3000, 80), {"9"}, {}},
        {"ip_rule_udp", kIpAny, UdpFrame("x"), {"9"}, {}},
        {"ip_rule_icmp", kIpAny, IcmpFrame("x"), {"9"}, {}},
        // A packet that fits no port class still meets the ip rules.
        {"ip_rule_port_1024", kIpAny, TcpFrame(1024, 80), {"9"}, {}},
        {"behind_unmatched_tcp_rule",
         "alert tcp any any -> any 80 (content:\"nope\"; sid:1;)\nalert ip any any -> any any (content:\"GET\"; sid:9;)",
         TcpFrame(3000, 80, kTcpAck, "GET /"), {"9"}, {}},
        {"behind_unmatched_udp_rule", "alert udp any any -> any 53 (dsize:>100; sid:1;)\nalert ip any any -> any any (sid:9;)",
         UdpFrame("x"), {"9"}, {}},
        {"behind_unmatched_icmp_rule", "alert icmp any any -> any any (itype:0; sid:1;)\nalert ip any any -> any any (sid:9;)",
         IcmpFrame("x"), {"9"}, {}},
        // The same checks as other rules: addresses, ports, options, contents.
        {"ip_addresses", "alert ip $HOME_NET any -> any any (sid:8;)\nalert ip any any -> $HOME_NET any (sid:9;)",
         UdpFrame("x"), {"9"}, {}},
        {"ip_ports", "alert ip any any -> any 81 (sid:8;)\nalert ip any any -> any 80 (sid:9;)", TcpFrame(3000, 80), {"9"}, {}},
        {"ip_port_needs_ports", "alert ip any any -> any 80 (sid:9;)", IcmpFrame("x"), {}, {}},
        {"ip_ttl", "alert ip any any -> any any (ttl:>200; sid:8;)\nalert ip any any -> any any (ttl:<200; sid:9;)",
         UdpFrame("x"), {"9"}, {}},
        {"ip_content_absent", "alert ip any any -> any any (content:\"nope\"; sid:9;)", UdpFrame("GET"), {}, {}},
        // TCP or ICMP fields only match packets that have them.
        {"ip_flags_on_udp", "alert ip any any -> any any (flags:S; sid:9;)", UdpFrame("x"), {}, {}},
        {"ip_flags_on_tcp", "alert ip any any -> any any (flags:S; sid:9;)", TcpFrame(3000, 80, kTcpSyn), {"9"}, {}},
        {"ip_itype_on_tcp", "alert ip any any -> any any (itype:8; sid:9;)", TcpFrame(3000, 80), {}, {}},
        {"ip_itype_on_icmp", "alert ip any any -> any any (itype:8; sid:9;)", IcmpFrame("x"), {"9"}, {}},
        // Every match: own set in set order, then the ip set, across files' order.
        {"own_set_then_ip_set",
         "alert ip any any -> any any (sid:9;)\nalert tcp any any -> any 80 (sid:1;)\n"
         "alert tcp any any -> any 81 (sid:2;)\nalert tcp any any -> any any (content:\"GET\"; sid:3;)",
         TcpFrame(3000, 80, kTcpAck, "GET /"), {"1", "3", "9"}, {"1"}},
        {"arp_meets_nothing", kIpAny, CFrameBuilder().Arp().Build(), {}, {}},
    };
    for (const PrefilterMode mode : {PrefilterMode::kAlways, PrefilterMode::kOff}) {
        for (const Case& c : aCases) {
            SCOPED_TRACE(std::string(c.m_szName) + (mode == PrefilterMode::kOff ? " unfiltered" : " prefiltered"));
            Load(c.m_szRules, true, mode);
            Feed(c.m_frame);
            EXPECT_EQ(IdsSids(), c.m_extended);
            Load(c.m_szRules, false, mode);
            Feed(c.m_frame);
            EXPECT_EQ(IdsSids(), c.m_default);
        }
    }
}

// The ip set's candidates come from the own set's scan: a few ip patterns
// join the protocol's matcher, many get an extended matcher beside it when
// the store serves extended detection; without one the ip walk scans on its
// own, with the same rows.
TEST_F(ExtendedWalkTest, IpPatternsRideAlongInTheOwnSetsScan)
{
    for (const auto& [nIpRules, bExtendedMatchers] : {std::pair{3, false}, {70, true}, {70, false}}) {
        SCOPED_TRACE(std::to_string(nIpRules) + (bExtendedMatchers ? " with extended matchers" : ""));
        m_bExtendedMatchers = bExtendedMatchers;
        std::string strRules = "alert tcp any any -> any 80 (content:\"nope\"; sid:1;)\n";
        for (int i = 0; i < nIpRules; ++i)
            strRules += "alert ip any any -> any any (content:\"<ip" + std::to_string(i) + ">\"; sid:" +
                        std::to_string(100 + i) + ";)\n";
        const Bytes frame = TcpFrame(3000, 80, kTcpAck, "GET <ip2> <ip67>");
        Load(strRules, true, PrefilterMode::kAlways);
        const RuleSetIndex* pIndex = m_pRules->RuleSets()[kSetTcpFirst + 1]->m_pSetIndex;
        ASSERT_NE(pIndex, nullptr);
        EXPECT_EQ(pIndex->m_pIpIndex != nullptr, nIpRules <= 64 || bExtendedMatchers);
        EXPECT_EQ(pIndex->m_pExtendedMatcher != nullptr, nIpRules > 64 && bExtendedMatchers);
        Feed(frame);
        EXPECT_EQ(IdsSids(), (nIpRules > 67 ? Sids{"102", "167"} : Sids{"102"}));
        Load(strRules, false, PrefilterMode::kAlways);
        Feed(frame);
        EXPECT_EQ(IdsSids(), Sids{});
    }
}

TEST_F(ExtendedWalkTest, AtMostEightAlertsPerPacketEachWithItsRows)
{
    // Six tcp and four ip rules match; the scanner-band ones give a Scanner row too.
    std::string strRules;
    for (int i = 1; i <= 6; ++i)
        strRules += "alert tcp any any -> any 80 (msg:\"t" + std::to_string(i) + "\"; sid:78101" + std::to_string(i) + ";)\n";
    for (int i = 1; i <= 4; ++i)
        strRules += "alert ip any any -> any any (msg:\"i" + std::to_string(i) + "\"; sid:" + std::to_string(i) + ";)\n";
    m_state.m_bSyslog = 1;
    Load(strRules, true);
    EXPECT_EQ(Feed(TcpFrame(3000, 80)), 1);
    EXPECT_EQ(IdsSids(), (Sids{"781011", "781012", "781013", "781014", "781015", "781016", "1", "2"}));
    EXPECT_EQ(m_rows.Rows("scanner").size(), 6u);
    // The next packet has its own eight.
    Feed(TcpFrame(3000, 80));
    EXPECT_EQ(IdsSids().size(), 16u);
}

TEST_F(ExtendedWalkTest, OnePacketPlaysTheSoundOfItsHighestLevel)
{
    // By destination port: which rules a packet meets. Level 4 alarm, level 3
    // drill, level 2 knock; 781010 is a scanner-band rule (sonar).
    const std::string strRules =
        "alert tcp any any -> any 81:83 (classtype:misc-activity; sid:1;)\n"
        "alert tcp any any -> any 81:82 (classtype:attempted-recon; sid:2;)\n"
        "alert tcp any any -> any 81 (classtype:attempted-admin; sid:3;)\n"
        "alert tcp any any -> any 84:86 (classtype:attempted-recon; sid:781010;)\n"
        "alert tcp any any -> any 85 (classtype:attempted-recon; sid:4;)\n"
        "alert tcp any any -> any 86 (classtype:attempted-admin; sid:5;)\n";
    struct {
        uint16_t nPort;
        std::vector<std::string> sounds;
    } const aCases[] = {
        {83, {"sound/knock43.wav"}},
        {82, {"sound/drill167.wav"}},
        {81, {"sound/alarm90.wav"}},
        {84, {"sound/sonar120.wav"}},  // only scanner rows: as today
        {85, {"sound/sonar120.wav"}},  // sonar over level 3
        {86, {"sound/alarm90.wav"}},   // level 4 over sonar
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.nPort);
        Load(strRules, true);
        m_state.m_bAudioAlarm = 1;
        Feed(TcpFrame(3000, c.nPort));
        EXPECT_EQ(m_sounds.Files(), c.sounds);
        // A second alike packet: the sonar plays again, other sounds are not repeated.
        m_sounds.Clear();
        Feed(TcpFrame(3000, c.nPort));
        EXPECT_EQ(m_sounds.Files(), c.sounds[0] == "sound/sonar120.wav" ? c.sounds : std::vector<std::string>{});
    }
}

TEST_F(ExtendedWalkTest, DataLessFloodRaisesHeavyTraffic)
{
    m_state.m_nHeavyTrafficThreshold = 50;
    const auto flood = [&](uint8_t nFlags) {
        for (int i = 0; i < 60; ++i)
            Feed(TcpFrame(static_cast<uint16_t>(2000 + i), 80, nFlags), 100);
        Feed(TcpFrame(4000, 80, nFlags), 101);
        return m_rows.Rows("anomaly");
    };
    Load("", true);
    const auto aRows = flood(kTcpSyn);
    ASSERT_EQ(aRows.size(), 1u);
    EXPECT_EQ(aRows[0].m_aTexts.at(1), "Heavy Traffic(Possible Abnormal)");
    EXPECT_EQ(aRows[0].m_aTexts.at(3), "192.0.2.7 --> 10.0.0.1");
    // The bare acknowledgements of a download are not a flood.
    Load("", true);
    EXPECT_TRUE(flood(kTcpAck).empty());
    Load("", false);
    EXPECT_TRUE(flood(kTcpSyn).empty());
}

}  // namespace
}  // namespace tarnwick::test
