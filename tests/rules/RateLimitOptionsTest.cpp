// threshold and detection_filter values: the forms public rule sets write,
// the faults a loader must name, and the language's own "threshold:N".
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "common/MessageBox.h"
#include "rules/RateLimitParse.h"
#include "rules/RuleParser.h"
#include "support/TestSupport.h"

namespace tarnwick {
namespace {

// An option the parser never set must equal this value field for field: kind kNone, tracked by
// source, count 0 and seconds 0.
constexpr RuleRateLimit kNoLimit{RateKind::kNone, RateTrack::kBySrc, 0, 0};

// Compares all four fields, so a parse with the right kind but a swapped track, count or seconds
// still fails; the tests check it through EXPECT_TRUE(a == b) rather than EXPECT_EQ.
bool operator==(const RuleRateLimit& a, const RuleRateLimit& b)
{
    return a.m_nKind == b.m_nKind && a.m_nTrack == b.m_nTrack && a.m_nCount == b.m_nCount &&
           a.m_nSeconds == b.m_nSeconds;
}

class RateLimitOptionsTest : public ::testing::Test
{
protected:
    // One rule on line 2 of a file; its option block.
    const RuleOptions& Load(const std::string& strOptions)
    {
        // Clearing first limits each later check of Messages() to what this one rule produced.
        m_recorder.Clear();
        m_parser.ParseRuleText("# rule below\nalert tcp any any -> any 80 (" + strOptions + " sid:7;)\n", "x.rules");
        return *m_parser.CurrentOptions();
    }

    // The guard below sends every message box to this recorder while the fixture lives; being
    // declared later, it is destroyed before the recorder it points to.
    CMessageRecorder m_recorder;
    CScopedMessageBox m_guard{&m_recorder};
    // Constructed after the guard, so anything the parser's constructor shows is also recorded.
    CRuleParser m_parser;
};

TEST_F(RateLimitOptionsTest, ValuesAsPublicRuleSetsWriteThem)
{
    struct Case {
        const char* m_szOptions;
        RuleRateLimit m_threshold;
        RuleRateLimit m_detectionFilter;
    };
    // The cases vary spacing around colons and commas, put track last, leave a space before a
    // comma, give detection_filter alone, and give both options in one rule, each landing in its
    // own field.
    const Case aCases[] = {
        {"threshold: type limit, track by_src, count 1, seconds 60;",
         {RateKind::kLimit, RateTrack::kBySrc, 1, 60}, kNoLimit},
        {"threshold:type both,track by_dst,count 500,seconds 60;",
         {RateKind::kBoth, RateTrack::kByDst, 500, 60}, kNoLimit},
        {"threshold: type threshold, count 5, seconds 360, track by_dst;",
         {RateKind::kThreshold, RateTrack::kByDst, 5, 360}, kNoLimit},
        {"threshold: type both, track by_src, count 70 , seconds 60;",
         {RateKind::kBoth, RateTrack::kBySrc, 70, 60}, kNoLimit},
        {"detection_filter:track by_dst, count 10, seconds 1;", kNoLimit,
         {RateKind::kDetection, RateTrack::kByDst, 10, 1}},
        {"detection_filter: track by_src, count 3, seconds 5; threshold: type limit, track by_dst, count 1, seconds 9;",
         {RateKind::kLimit, RateTrack::kByDst, 1, 9}, {RateKind::kDetection, RateTrack::kBySrc, 3, 5}},
        // The language's own form: a number, kept, limiting nothing.
        {"threshold:10;", kNoLimit, kNoLimit},
    };
    // Each case must fill exactly the expected limits, still reach sid 7 and show no message at
    // all.
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.m_szOptions);
        const RuleOptions& o = Load(c.m_szOptions);
        EXPECT_TRUE(o.m_threshold == c.m_threshold);
        EXPECT_TRUE(o.m_detectionFilter == c.m_detectionFilter);
        EXPECT_EQ(o.m_nSid, 7);
        EXPECT_TRUE(m_recorder.Messages().empty());
    }
    // The bare number lands in m_nThreshold, separate from the structured limit, which stays
    // kNoLimit.
    EXPECT_EQ(Load("threshold:10;").m_nThreshold, 10);
    // A structured value leaves the bare-number field at 0.
    EXPECT_EQ(Load("threshold: type limit, track by_src, count 1, seconds 60;").m_nThreshold, 0);
}

TEST_F(RateLimitOptionsTest, BadValuesAreNamedWithFileAndLineAndTheRuleStillLoads)
{
    struct Case {
        const char* m_szOptions;
        const char* m_szFault;
    };
    // Each text holds exactly one fault; the expected message quotes the offending value, gives
    // the 1 to 100000000 range for count and seconds, and names missing, repeated and empty parts,
    // and a type part given to detection_filter.
    const Case aCases[] = {
        {"threshold: type lmit, track by_src, count 1, seconds 60;", "threshold: type \"lmit\" is not limit, threshold or both"},
        {"threshold: type limit, track by_rule, count 1, seconds 60;", "threshold: track \"by_rule\" is not by_src or by_dst"},
        {"threshold: type limit, track by_src, count 0, seconds 60;", "threshold: count \"0\" is not a number from 1 to 100000000"},
        {"threshold: type limit, track by_src, count 1, seconds 6x;", "threshold: seconds \"6x\" is not a number from 1 to 100000000"},
        {"threshold: type limit, track by_src, count 1;", "threshold: seconds missing"},
        {"threshold: track by_src, count 1, seconds 60;", "threshold: type missing"},
        {"threshold: type limit, track by_src, count 1, count 2, seconds 60;", "threshold: count given twice"},
        {"threshold: type limit, track by_src, count 1, seconds 60, ;", "threshold: empty part"},
        {"detection_filter: type limit, track by_src, count 1, seconds 60;", "detection_filter: unknown part \"type\""},
        {"detection_filter: track by_src, seconds 60;", "detection_filter: count missing"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.m_szOptions);
        const RuleOptions& o = Load(c.m_szOptions);
        // A faulty value sets neither limit, not even partly.
        EXPECT_EQ(o.m_threshold.m_nKind, RateKind::kNone);
        EXPECT_EQ(o.m_detectionFilter.m_nKind, RateKind::kNone);
        // sid still being 7 shows the options after the faulty one were read and the rule went on
        // loading.
        EXPECT_EQ(o.m_nSid, 7);
        const std::vector<CMessageRecorder::Message> aMessages = m_recorder.Messages();
        // ASSERT ends the case here, so aMessages[0] below is never read from an empty vector.
        ASSERT_EQ(aMessages.size(), 1u);
        EXPECT_EQ(aMessages[0].m_strText, std::string("x.rules line 2: ") + c.m_szFault + "; the rule alerts without it");
        EXPECT_EQ(aMessages[0].m_strCaption, "error parsing rule options");
    }
    // Each of them was filed as any other rule.
    EXPECT_EQ(m_parser.RuleSetCount(1), static_cast<int>(std::size(aCases)));
}

// Every threshold and detection_filter value of a large public rule set
// reads without a fault.
TEST(RateLimitValues, ThirdPartyRuleSetReadsWithoutFault)
{
    const std::filesystem::path dir = std::filesystem::path(test::TestDataDir()) / "rules/et-open";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    // Group 1 is the option name and group 2 its value up to the first semicolon, without it,
    // which is the form ParseRateLimit takes.
    const std::regex item("(threshold|detection_filter):\\s*([^;]*);");
    size_t nValues = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string strText = test::ReadFile(entry.path().string());
        for (std::sregex_iterator it(strText.begin(), strText.end(), item), end; it != end; ++it) {
            std::string strFault;
            // The flag is true for threshold, whose value needs a type part, and false for
            // detection_filter, which refuses one as the fault cases show.
            const RuleRateLimit limit = ParseRateLimit((*it)[2].str(), (*it)[1] == "threshold", strFault);
            // A fault shows as kNone; the whole match and the fault text are printed beside the
            // failure.
            EXPECT_NE(limit.m_nKind, RateKind::kNone) << (*it)[0] << ": " << strFault;
            ++nValues;
        }
    }
    // Keeps the test from passing when the directory or the pattern turns up almost no values.
    EXPECT_GT(nValues, 400u);
}

}  // namespace
}  // namespace tarnwick
