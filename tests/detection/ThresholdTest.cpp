// Extended detection: threshold and detection_filter decide whether a matched
// rule alerts, per tracked address, in windows of capture time; a rule held
// back lets the walk go on. Default mode ignores both.
#include <gtest/gtest.h>

#include "detection/AnalyserFixture.h"
#include "detection/RateTable.h"

namespace tarnwick::test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Syn(const char* szSrc, const char* szDst)
{
    return CFrameBuilder().Tcp(szSrc, 3000, szDst, 80, kTcpSyn).Build();
}

class ThresholdTest : public AnalyserFixture
{
protected:
    void LoadMode(const std::string& strRules, bool bExtended, PrefilterMode mode = PrefilterMode::kAuto)
    {
        m_state.m_bExtendedDetection = bExtended ? 1 : 0;
        Load(strRules, mode);
    }
};

// count 2, seconds 10, over matches at capture seconds 0 to 12: the window
// opened at 0 ends at 10 (a match at 10 opens the next); by_src tracks A and
// B apart, by_dst X and Y.
TEST_F(ThresholdTest, EachKindAndTrackingAcrossTheWindowsEdge)
{
    struct Match {
        long m_nSecond;
        const char* m_szSrc;
        const char* m_szDst;
    };
    constexpr const char* A = "192.0.2.7";
    constexpr const char* B = "192.0.2.8";
    constexpr const char* X = "10.0.0.1";
    constexpr const char* Y = "10.0.0.2";
    const Match aMatches[] = {{0, A, X}, {1, A, X}, {2, A, Y}, {9, A, X}, {10, A, X}, {11, A, Y}, {12, B, X}};
    struct Case {
        const char* m_szOption;
        const char* m_szAlerts;  // one digit per match
    };
    const Case aCases[] = {
        {"threshold: type limit, track by_src, count 2, seconds 10;", "1100111"},
        {"threshold: type limit, track by_dst, count 2, seconds 10;", "1110111"},
        {"threshold: type threshold, track by_src, count 2, seconds 10;", "0101010"},
        {"threshold: type threshold, track by_dst, count 2, seconds 10;", "0100110"},
        {"threshold: type both, track by_src, count 2, seconds 10;", "0100010"},
        {"threshold: type both, track by_dst, count 2, seconds 10;", "0100011"},
        {"detection_filter: track by_src, count 2, seconds 10;", "0011000"},
        {"detection_filter: track by_dst, count 2, seconds 10;", "0001000"},
    };
    for (const Case& c : aCases) {
        for (const bool bExtended : {true, false}) {
            SCOPED_TRACE(std::string(c.m_szOption) + (bExtended ? " extended" : " default"));
            LoadMode(std::string("alert tcp any any -> any 80 (") + c.m_szOption + " sid:1;)", bExtended);
            std::string strAlerts;
            for (const Match& m : aMatches)
                strAlerts += Feed(Syn(m.m_szSrc, m.m_szDst), m.m_nSecond) == 1 ? '1' : '0';
            EXPECT_EQ(strAlerts, bExtended ? c.m_szAlerts : "1111111");
        }
    }
}

// A rule its limit holds back does not end the walk: the next matching rule
// alerts, in every way of walking a set.
TEST_F(ThresholdTest, HeldBackRuleLetsTheNextMatchingRuleAlert)
{
    const std::string strRules =
        "alert tcp any any -> any 80 (content:\"GET\"; threshold: type limit, track by_src, count 1, seconds 60; sid:1;)\n"
        "alert tcp any any -> any 80 (content:\"GET\"; detection_filter: track by_src, count 2, seconds 60; sid:2;)\n"
        "alert tcp any any -> any any (sid:3;)\n";
    const Bytes frame = CFrameBuilder().Tcp("192.0.2.7", 3000, "10.0.0.1", 80, kTcpAck).Payload("GET /").Build();
    for (const PrefilterMode mode : {PrefilterMode::kOff, PrefilterMode::kAlways}) {
        for (const bool bIndexed : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "prefilter " << int(mode) << " indexed " << bIndexed);
            LoadMode(strRules, true, mode);
            if (!bIndexed)
                for (int nSet = 0; nSet < kRuleSetCount; ++nSet)
                    if (RuleNode* pHead = m_pRules->RuleSets()[nSet])
                        pHead->m_pSetIndex = nullptr;
            // Every matching rule alerts (extended detection): each packet's
            // sids, packets separated by "/".
            std::string strSids;
            for (int i = 0; i < 4; ++i) {
                const size_t nBefore = m_rows.Rows("ids").size();
                Feed(frame, 100 + i);
                const auto aRows = m_rows.Rows("ids");
                for (size_t n = nBefore; n < aRows.size(); ++n)
                    strSids += aRows[n].m_aTexts.at(5);
                strSids += '/';
            }
            // 1 alerts once; 2 is held back for its first two matches, then
            // alerts; the walk goes on past a held-back rule to 3 each time.
            EXPECT_EQ(strSids, "13/3/23/23/");
            m_rows.Clear();
        }
    }
}

// Full, the table forgets the least recently used entry: that address may
// alert again, the one used since keeps its count.
TEST(RateTableTest, EvictsTheLeastRecentlyUsedAtItsCapacity)
{
    const RuleRateLimit limit{RateKind::kLimit, RateTrack::kBySrc, 1, 60};
    const auto address = [](uint8_t n) {
        const uint8_t ab[4] = {192, 0, 2, n};
        return TrackedIpv4(ab);
    };
    CRateTable table(4);
    for (uint8_t n = 0; n < 4; ++n)
        EXPECT_TRUE(table.Allows(1, limit, address(n), 0));
    EXPECT_FALSE(table.Allows(1, limit, address(0), 1));  // 0 is now the most recent
    EXPECT_TRUE(table.Allows(1, limit, address(4), 2));   // evicts 1
    EXPECT_EQ(table.Size(), 4u);
    EXPECT_EQ(table.Evictions(), 1u);
    EXPECT_FALSE(table.Allows(1, limit, address(0), 3));
    EXPECT_TRUE(table.Allows(1, limit, address(1), 4));  // forgotten: a new window (evicts 2)
    EXPECT_FALSE(table.Allows(1, limit, address(3), 5));
    // Another rule, or the same rule's other limit, is tracked apart.
    EXPECT_TRUE(table.Allows(2, limit, address(3), 6));
    EXPECT_TRUE(table.Allows(1, RuleRateLimit{RateKind::kBoth, RateTrack::kBySrc, 1, 60}, address(3), 7));

    // Many addresses through a small table: it stays at its capacity.
    for (uint32_t n = 0; n < 10000; ++n) {
        const uint8_t ab[4] = {10, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
        table.Allows(3, limit, TrackedIpv4(ab), n);
    }
    EXPECT_EQ(table.Size(), 4u);
    EXPECT_EQ(CRateTable().Capacity(), CRateTable::kDefaultCapacity);
}

}  // namespace
}  // namespace tarnwick::test
