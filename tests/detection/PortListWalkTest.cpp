// Port lists in rule headers: extended detection meets a list rule at every
// port of its list, in whichever port class the packet falls; without it the
// list reads as the port fields always have.
#include "detection/AnalyserFixture.h"

namespace tarnwick::test {
namespace {

using Sids = std::vector<std::string>;

class PortListWalkTest : public AnalyserFixture
{
protected:
    // bWhole: every set walked whole, as a set too large to index is.
    Sids Run(const std::string& strRules, bool bExtended, PrefilterMode mode, bool bWhole, uint16_t nSrc,
             uint16_t nDst, std::string_view szPayload)
    {
        m_state.m_bExtendedDetection = bExtended ? 1 : 0;
        Load(strRules, mode);
        for (int nSet = 0; bWhole && nSet < kRuleSetCount; ++nSet)
            if (RuleNode* pHead = m_pRules->RuleSets()[nSet])
                pHead->m_pSetIndex = nullptr;
        m_rows.Clear();
        Feed(CFrameBuilder().Tcp("192.0.2.7", nSrc, "10.0.0.1", nDst, kTcpAck).Payload(szPayload).Build());
        Sids a;
        for (const RecordedRow& row : m_rows.Rows("ids"))
            a.push_back(row.m_aTexts.at(5));
        return a;
    }
};

TEST_F(PortListWalkTest, ListRulesMatchTheirPortsInExtendedDetectionOnly)
{
    constexpr const char* kMail = "alert tcp any any -> any [25,587] (sid:1;)\n";
    constexpr const char* kWeb = "alert tcp any any -> any [80,8000:8080] (content:\"GET\"; sid:2;)\n";
    constexpr const char* kNotMail = "alert tcp any any -> any ![25,587] (sid:3;)\n";
    constexpr const char* kSrc = "alert tcp any [3000,40000:40010] -> any any (sid:4;)\n";
    constexpr const char* kIp = "alert ip any any -> any [53,8443] (sid:5;)\n";
    constexpr const char* kPatterned = "alert tcp any any -> any [25,9000] (content:\"GET\"; sid:13;)\n";
    constexpr const char* kSrcPort0 = "alert tcp any [25,3000] -> any any (sid:12;)\n";
    struct Case {
        const char* m_szName;
        std::string m_strRules;
        uint16_t m_nSrc, m_nDst;
        Sids m_extended, m_default;
    };
    const Case aCases[] = {
        {"listed_privileged", kMail, 3000, 587, {"1"}, {}},
        {"listed_first", kMail, 3000, 25, {"1"}, {}},
        {"not_listed", kMail, 3000, 26, {}, {}},
        // Default detection reads "[25,587]" as port 0.
        {"port_0", kMail, 3000, 0, {}, {"1"}},
        // Port classes the fields alone would not file the rule in; the
        // fields read this list as 0 to 8080, in the privileged classes.
        {"range_high_port", kWeb, 3000, 8080, {"2"}, {}},
        {"range_high_port_above_source", kWeb, 9000, 8040, {"2"}, {}},
        {"range_low_end", kWeb, 3000, 8000, {"2"}, {}},
        {"single", kWeb, 3000, 80, {"2"}, {"2"}},
        {"fields_only", kWeb, 3000, 443, {}, {"2"}},
        {"above", kWeb, 3000, 8081, {}, {}},
        {"patterned_high", kPatterned, 3000, 9000, {"13"}, {}},
        {"patterned_port_0", kPatterned, 3000, 0, {}, {"13"}},
        {"negated_listed", kNotMail, 3000, 25, {}, {"3"}},
        {"negated_other", kNotMail, 3000, 110, {"3"}, {"3"}},
        // The fields read this one as 0 to 40010, from privileged ports.
        {"source_listed", kSrc, 3000, 80, {"4"}, {}},
        {"source_range", kSrc, 40005, 9000, {"4"}, {}},
        {"source_not_listed", kSrc, 3001, 80, {}, {}},
        {"source_fields_only", kSrc, 500, 80, {}, {"4"}},
        // Read as source port 0 by the fields, in the privileged classes.
        {"source_high_listed", kSrcPort0, 3000, 80, {"12"}, {}},
        {"source_low_listed", kSrcPort0, 25, 80, {"12"}, {}},
        {"source_port_0", kSrcPort0, 0, 80, {}, {"12"}},
        {"ip_rule", kIp, 3000, 8443, {"5"}, {}},
        {"ip_rule_other_port", kIp, 3000, 8444, {}, {}},
        // A list rule and a plain rule on one packet, in file order.
        {"with_plain_rule", std::string(kMail) + "alert tcp any any -> any 587 (sid:6;)\n", 3000, 587, {"1", "6"}, {"6"}},
    };
    const struct {
        const char* m_szName;
        PrefilterMode m_mode;
        bool m_bWhole;
    } aWalks[] = {{" prefiltered", PrefilterMode::kAlways, false},
                  {" unfiltered", PrefilterMode::kOff, false},
                  {" whole", PrefilterMode::kOff, true}};
    for (const auto& walk : aWalks) {
        for (const Case& c : aCases) {
            SCOPED_TRACE(c.m_szName + std::string(walk.m_szName));
            EXPECT_EQ(Run(c.m_strRules, true, walk.m_mode, walk.m_bWhole, c.m_nSrc, c.m_nDst, "GET /"), c.m_extended);
            EXPECT_EQ(Run(c.m_strRules, false, walk.m_mode, walk.m_bWhole, c.m_nSrc, c.m_nDst, "GET /"), c.m_default);
        }
    }
}

TEST_F(PortListWalkTest, IndexOffersAListRuleAtEachListedPort)
{
    // Fields read "[25,587,9000]" as port 0, and "[9100:9200,9500]" as 0 to
    // 9200; the index offers each rule there and at its listed ports only.
    struct Case {
        const char* m_szDst;
        int m_nClass;  // 1: client to server, 4: both high, source lower
        std::vector<uint16_t> m_anOffered, m_anNotOffered;
    };
    const Case aCases[] = {
        {"[25,587,9000]", 1, {0, 25, 587}, {26, 586}},
        {"[25,587,9000]", 4, {9000}, {8999, 9001}},
        {"[9100:9200,9500]", 4, {9100, 9200, 9500}, {9201, 9499, 9501}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(std::string(c.m_szDst) + " class " + std::to_string(c.m_nClass));
        Load(std::string("alert tcp any any -> any ") + c.m_szDst + " (sid:1;)\nalert tcp any any -> any 9 (sid:2;)\n");
        const RuleNode* pHead = m_pRules->RuleSets()[kSetTcpFirst + c.m_nClass];
        ASSERT_NE(pHead, nullptr);
        ASSERT_NE(pHead->m_pSetIndex, nullptr);
        for (const uint16_t nPort : c.m_anOffered)
            EXPECT_EQ(pHead->m_pSetIndex->CandidateNodes(nPort), std::vector<RuleNode*>{const_cast<RuleNode*>(pHead)}) << nPort;
        for (const uint16_t nPort : c.m_anNotOffered)
            EXPECT_TRUE(pHead->m_pSetIndex->CandidateNodes(nPort).empty()) << nPort;
    }
}

}  // namespace
}  // namespace tarnwick::test
