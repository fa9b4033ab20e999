// Every way of walking a rule set raises the same alerts: the plain walk of
// the whole set, the walk of the destination port's candidates with their
// filters, and that walk with the fast-pattern prefilter (the candidates
// without a fast pattern plus those whose fast pattern the payload holds).
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>

#include "detection/AnalyserFixture.h"
#include "rules/PatternMatcher.h"
#include "rules/RuleSetIndex.h"

namespace tarnwick::test {
namespace {

using Frames = std::vector<std::vector<uint8_t>>;

enum class Walk { kPlain, kIndexed, kAutoPrefilter, kPrefilter };

struct WalkCase {
    const char* m_szName;
    Walk m_walk;
    PrefilterMode m_mode;
};

const WalkCase kWalks[] = {
    {"plain", Walk::kPlain, PrefilterMode::kOff},
    {"indexed", Walk::kIndexed, PrefilterMode::kOff},
    {"auto prefilter", Walk::kAutoPrefilter, PrefilterMode::kAuto},
    {"prefilter", Walk::kPrefilter, PrefilterMode::kAlways},
};

std::string RandomPort(std::mt19937& rng)
{
    const char* const aszPorts[] = {"any", "any", "any", "80", "21", "1024:", ":1023", "!80", "6000:6010", "53", "2000", "$HTTP_PORTS"};
    return aszPorts[rng() % std::size(aszPorts)];
}

std::string RandomHeaderOptions(std::mt19937& rng)
{
    const char* const aszOptions[] = {"",           "flags:S; ",   "flags:A+; ", "flags:*SF,12; ", "flags:0; ", "flags:SA,12; ",
                                      "ttl:>60; ",  "dsize:>4; ",  "content:\"GE\"; ", "content:\"x\"; nocase; ",
                                      "fragbits:M+; ", "itype:8; ", "tos:!0; ",
                                      "content:\"GE\"; depth:2; ", "content:\"ge\"; offset:0; depth:2; nocase; ",
                                      "content:\"l\"; offset:3; depth:1; ", "fragbits:!D; ", "fragbits:D; ",
                                      "ipopts:any; ", "ipopts:rr; ", "flags:S,12; ", "flags:F,12; ", "flags:FPU; "};
    std::string str = aszOptions[rng() % std::size(aszOptions)];
    if (rng() % 3 == 0)
        str += aszOptions[rng() % std::size(aszOptions)];
    return str;
}

// Bytes from a small alphabet, so that patterns occur often: letters of both
// cases, a zero byte, two bytes above 0x7F that differ only in bit 0x20 (no
// ASCII letters: nocase must keep them apart), a semicolon and a quote.
const uint8_t kAlphabet[] = {'a', 'A', 'b', 'B', 'z', 0x00, 0xE9, 0xC9, ';', '"'};

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t nLength)
{
    std::vector<uint8_t> a(nLength);
    for (uint8_t& c : a)
        c = kAlphabet[rng() % std::size(kAlphabet)];
    return a;
}

// A content item's quoted text: printable bytes as they are, the rest (and
// the rule language's own signs) as a hexadecimal run.
std::string QuotedPattern(const std::vector<uint8_t>& aBytes)
{
    std::string str = "\"";
    for (const uint8_t c : aBytes) {
        if (c > 0x20 && c < 0x7F && c != '"' && c != ';' && c != '\\' && c != '|') {
            str += static_cast<char>(c);
        } else {
            char szHex[8];
            std::snprintf(szHex, sizeof szHex, "|%02X|", c);
            str += szHex;
        }
    }
    return str + "\"";
}

// One to three contents: negated or not, nocase, with offset and depth,
// empty, uricontent, or longer than most payloads.
std::string RandomContents(std::mt19937& rng)
{
    std::string str;
    for (unsigned n = 1 + rng() % 3; n > 0; --n) {
        const unsigned nKind = rng() % 20;
        const size_t nLength = nKind == 0 ? 0 : nKind == 1 ? 30 + rng() % 20 : 1 + rng() % 4;
        str += rng() % 8 == 0 ? "uricontent:" : "content:";
        if (rng() % 5 == 0)
            str += "!";
        str += QuotedPattern(RandomBytes(rng, nLength)) + "; ";
        if (rng() % 3 == 0)
            str += "nocase; ";
        if (rng() % 4 == 0)
            str += "offset:" + std::to_string(rng() % 12) + "; ";
        if (rng() % 4 == 0)
            str += "depth:" + std::to_string(rng() % 12) + "; ";
    }
    return str;
}

std::string RandomRules(std::mt19937& rng, int nRules, bool bContents)
{
    std::string strRules;
    const char* const aszProtocols[] = {"tcp", "udp", "icmp"};
    for (int i = 1; i <= nRules; ++i) {
        std::string strOptions = RandomHeaderOptions(rng);
        if (bContents)
            strOptions = (rng() % 4 == 0 ? strOptions : std::string()) + RandomContents(rng);
        strRules += std::string("alert ") + aszProtocols[rng() % 3] + " any " + RandomPort(rng) + " -> any " +
                    RandomPort(rng) + " (" + strOptions + "sid:" + std::to_string(i) + ";)\n";
    }
    return strRules;
}

Frames RandomFrames(std::mt19937& rng, int nFrames, bool bBinaryPayloads)
{
    Frames aFrames;
    const uint16_t aPorts[] = {80, 21, 53, 1023, 1025, 2000, 6005, 7000, 443, 0};
    const uint8_t aFlags[] = {kTcpSyn, kTcpAck, kTcpSyn | kTcpAck, kTcpFin | kTcpSyn, 0, kTcpAck | kTcpPsh | 0x40, kTcpSyn | kTcpAck | 0x80};
    const char* const aszPayloads[] = {"", "GET /", "xX", "hello world", "get", "G", "Ge"};
    for (int i = 0; i < nFrames; ++i) {
        const uint16_t nSrc = aPorts[rng() % std::size(aPorts)], nDst = aPorts[rng() % std::size(aPorts)];
        CFrameBuilder b;
        switch (rng() % 3) {
        case 0: b.Tcp("192.0.2.1", nSrc, "10.0.0.1", nDst, aFlags[rng() % std::size(aFlags)]); break;
        case 1: b.Udp("192.0.2.1", nSrc, "10.0.0.1", nDst); break;
        default: b.Icmp("192.0.2.1", "10.0.0.1", rng() % 2 ? 8 : 3); break;
        }
        if (rng() % 4 == 0)
            b.DontFragment();
        if (rng() % 5 == 0)
            b.IpOptions({7, 3, 4, 0});
        if (bBinaryPayloads)
            b.Payload(RandomBytes(rng, rng() % 40));
        else
            b.Payload(aszPayloads[rng() % std::size(aszPayloads)]);
        aFrames.push_back(b.Ttl(static_cast<uint8_t>(rng() % 128)).Tos(static_cast<uint8_t>(rng() % 2)).Build());
    }
    return aFrames;
}

std::string RowText(const RecordedRow& row)
{
    std::string str = row.m_strPanel;
    for (const std::string& strText : row.m_aTexts)
        str += " | " + strText;
    return str;
}

// Where two runs' rows part ("" when they do not), for a readable failure.
std::string FirstDifference(const std::vector<RecordedRow>& aRows, const std::vector<RecordedRow>& aExpected)
{
    for (size_t i = 0; i < std::max(aRows.size(), aExpected.size()); ++i) {
        if (i < aRows.size() && i < aExpected.size() && aRows[i] == aExpected[i])
            continue;
        return "row " + std::to_string(i) + ": " + (i < aRows.size() ? RowText(aRows[i]) : "(none)") +
               ", expected " + (i < aExpected.size() ? RowText(aExpected[i]) : "(none)");
    }
    return "";
}

class IndexedWalkTest : public AnalyserFixture
{
protected:
    // Loads the rules for the walk; without an index for the plain walk.
    void LoadFor(const std::string& strRules, const WalkCase& walk)
    {
        Load(strRules, walk.m_mode);
        if (walk.m_walk == Walk::kPlain) {
            for (int nSet = 0; nSet < kRuleSetCount; ++nSet)
                if (RuleNode* pHead = m_pRules->RuleSets()[nSet])
                    pHead->m_pSetIndex = nullptr;
        }
    }

    std::vector<RecordedRow> Replay(const Frames& aFrames)
    {
        m_rows.Clear();
        for (const auto& frame : aFrames)
            Feed(frame);
        return m_rows.Rows();
    }

    // The rows of every walk equal those of the plain walk.
    void ExpectSameRows(const std::string& strRules, const Frames& aFrames, size_t nMinRows)
    {
        LoadFor(strRules, kWalks[0]);
        const auto aPlain = Replay(aFrames);
        EXPECT_GT(aPlain.size(), nMinRows);
        for (const WalkCase& walk : kWalks) {
            SCOPED_TRACE(walk.m_szName);
            LoadFor(strRules, walk);
            EXPECT_EQ(FirstDifference(Replay(aFrames), aPlain), "");
        }
    }

    // 1 when some set index of the loaded store passes the test.
    template <class Test>
    bool SomeSetIndex(Test test) const
    {
        for (int nSet = 0; nSet < kRuleSetCount; ++nSet)
            if (const RuleNode* pHead = m_pRules->RuleSets()[nSet])
                if (pHead->m_pSetIndex && test(*pHead->m_pSetIndex))
                    return true;
        return false;
    }
};

TEST_F(IndexedWalkTest, HeaderOptionsGiveTheSameAlertsOnEveryWalk)
{
    std::mt19937 rng(2024);
    const std::string strRules = RandomRules(rng, 400, false);
    ExpectSameRows(strRules, RandomFrames(rng, 3000, false), 300);
    // The scan rules on every port were listed by the flags they accept.
    LoadFor(strRules, kWalks[1]);
    EXPECT_TRUE(SomeSetIndex([](const RuleSetIndex& index) { return index.m_everyPortByFlags.Count() > 0; }));
}

TEST_F(IndexedWalkTest, ContentsGiveTheSameAlertsOnEveryWalk)
{
    if (!CPatternMatcher::Build(std::vector<MatcherPattern>{{"x", false}}))
        GTEST_SKIP() << "no pattern matcher on this processor";
    for (uint32_t nSeed : {1u, 2u, 3u}) {
        SCOPED_TRACE(nSeed);
        std::mt19937 rng(nSeed);
        const std::string strRules = RandomRules(rng, 300, true);
        ExpectSameRows(strRules, RandomFrames(rng, 2000, true), 200);
        LoadFor(strRules, kWalks[3]);
        EXPECT_TRUE(SomeSetIndex([](const RuleSetIndex& index) { return index.m_pMatcher != nullptr; }));
    }
}

// The comparison finds a prefilter that loses one rule: the rule that raised
// an alert no longer stands under its fast pattern.
TEST_F(IndexedWalkTest, ComparisonCatchesALostCandidate)
{
    if (!CPatternMatcher::Build(std::vector<MatcherPattern>{{"x", false}}))
        GTEST_SKIP() << "no pattern matcher on this processor";
    std::mt19937 rng(5);
    const std::string strRules = RandomRules(rng, 300, true);
    const Frames aFrames = RandomFrames(rng, 2000, true);
    LoadFor(strRules, kWalks[3]);
    const auto aRows = Replay(aFrames);

    // Take a rule that raised a row out of the pattern lists of every set:
    // its copies are no longer candidates.
    std::set<std::string> setSids;
    for (const RecordedRow& row : aRows)
        if (row.m_strPanel == "ids")
            setSids.insert(row.m_aTexts.at(5));
    const auto sidAt = [](const RuleSetIndex& index, uint32_t nPosition) {
        return std::to_string(index.m_apNodes[nPosition]->m_pOptions->m_nSid);
    };
    std::string strDropped;
    for (int nSet = 0; nSet < kRuleSetCount && strDropped.empty(); ++nSet) {
        const RuleNode* pHead = m_pRules->RuleSets()[nSet];
        if (pHead && pHead->m_pSetIndex)
            for (const uint32_t nPosition : pHead->m_pSetIndex->m_patterns.m_anPositions)
                if (setSids.count(sidAt(*pHead->m_pSetIndex, nPosition)) && strDropped.empty())
                    strDropped = sidAt(*pHead->m_pSetIndex, nPosition);
    }
    int nDropped = 0;
    for (int nSet = 0; nSet < kRuleSetCount; ++nSet) {
        const RuleNode* pHead = m_pRules->RuleSets()[nSet];
        if (!pHead || !pHead->m_pSetIndex)
            continue;
        auto& index = const_cast<RuleSetIndex&>(*pHead->m_pSetIndex);
        auto& aPositions = index.m_patterns.m_anPositions;
        for (size_t i = aPositions.size(); i-- > 0;) {
            if (sidAt(index, aPositions[i]) != strDropped)
                continue;
            aPositions.erase(aPositions.begin() + static_cast<std::ptrdiff_t>(i));
            for (uint32_t& nFirst : index.m_patterns.m_anFirst)
                nFirst -= nFirst > i ? 1 : 0;
            nDropped = 1;
        }
    }
    ASSERT_EQ(nDropped, 1);
    EXPECT_NE(FirstDifference(Replay(aFrames), aRows), "");
}

}  // namespace
}  // namespace tarnwick::test
