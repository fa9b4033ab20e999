// Content pattern text: quotes, hexadecimal runs, backslash escapes, the
// messages for faulty text, and the patterns a rule ends up searching.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/MessageBox.h"
#include "rules/ContentSearch.h"
#include "rules/RuleParser.h"

namespace tarnwick {
namespace {

using Message = CMessageRecorder::Message;
using namespace std::string_literals;

// Every item is parsed as if it came from this file, and the path appears in the messages built by
// Placed.
constexpr std::string_view kPath = "bin_rule_data/bin_web.rules";

// Messages whose text names the place: text + path + options text.
Message Placed(const char* szText, std::string_view szOptions, const char* szCaption)
{
    // Builds the expected message for faults whose text names the file and the options being
    // parsed.
    return {szText + std::string(kPath) + std::string(szOptions), szCaption};
}

const Message kBinaryOutOfRange{"Binary Value Out of Range", "Binary Value Out of range in Signature Content"};
const Message kInvalidHex{"InValid Hex Value in Signature Content", "Invalid Hex Value in Siganture Content"};
const Message kPatternSize{"Pattern Size Error", "Signature Pattern Size Error!"};
const Message kNoClosingQuote{"Rule Content Error, end_ptr==NULL", "Signature Content Error!"};

std::string Bytes(const ContentPattern& pattern)
{
    // Uses m_nLength rather than the trailing zero byte, so patterns holding zero bytes, such as
    // "|00|a", compare in full.
    return std::string(reinterpret_cast<const char*>(pattern.m_pPatternBuffer.get()),
                       static_cast<size_t>(pattern.m_nLength));
}

class ContentPatternTest : public ::testing::Test
{
protected:
    const RuleOptions& Parse(std::string_view szOptions)
    {
        // Clearing both the recorder and the parser's working records makes each case see only its
        // own messages and patterns.
        m_recorder.Clear();
        m_parser.ClearWorkingRecords();
        m_parser.ParseRuleOptions(szOptions, kPath);
        return *m_parser.CurrentOptions();
    }

    CMessageRecorder m_recorder;
    // Members are built in declaration order, so the recorder exists before the guard takes its
    // address and is destroyed after it; the tests read the parser's messages from m_recorder.
    CScopedMessageBox m_guard{&m_recorder};
    CRuleParser m_parser;
};

TEST_F(ContentPatternTest, Decoding)
{
    struct Case {
        std::string strOptions;
        std::string strBytes;
        uint8_t bNegated = 0;
    };
    const Case aCases[] = {
        {R"(content:"|0D 0A|";)", "\r\n"},
        {R"(content:"ABC|41|";)", "ABCA"},
        {R"(content:"|41 42|x|43|";)", "ABxC"},
        {R"(content:"|4142|";)", "AB"},
        {R"(content:"|6a 6B|";)", "jk"},
        {R"(content:"|414|";)", "A"},           // odd digit dropped at the closing bar
        {R"(content:"a\|b";)", "a|b"},
        {R"(content:"dir\\sub";)", "dir\\sub"},
        {R"(content:"say \"hi\"";)", "say \"hi\""},
        {R"(content:"a\;b";)", "a;b"},          // one item: the ";" is escaped
        {R"(content:"\n\x";)", "nx"},           // no C escapes: the backslash just goes
        {"content:\"a\x1F" "b\";", "a\x1F" "b"},  // 0x1F needs no backslash
        {"content:\"a\\\tb\";", "a\tb"},        // a tab with a backslash
        {"content:\"\\\x80\\\xFF\\\x7F\";", "\x80\xFF\x7F"},
        {"content:\"|00|a\";", "\0a"s},
        {R"(content:!"abc";)", "abc", 1},
        {R"(content: ! "abc";)", "abc", 1},
        {R"(content:xyz"abc";)", "abc"},         // the first quote may come later
        {R"(uricontent:"/cgi-bin/";)", "/cgi-bin/"},
        {R"(content:"a" "b";)", "a b"},         // up to the item's last quote; inner quotes dropped
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.strOptions);
        const RuleOptions& o = Parse(c.strOptions);
        ASSERT_NE(o.pPattern, nullptr);
        const ContentPattern& p = *o.pPattern;
        EXPECT_EQ(Bytes(p), c.strBytes);
        // The byte after the pattern must be zero.
        EXPECT_EQ(p.m_pPatternBuffer[static_cast<size_t>(p.m_nLength)], 0);
        EXPECT_EQ(p.m_bNegated, c.bNegated);
        EXPECT_NE(p.m_pSkipTable, nullptr);
        // As with hand-made patterns, the skip table is always built and the shift table only for
        // a non-empty pattern.
        EXPECT_EQ(p.m_pShiftTable != nullptr, p.m_nLength > 0);
        EXPECT_EQ(p.m_pNext, nullptr);
    }
}

TEST_F(ContentPatternTest, MessagesForFaultyText)
{
    struct Case {
        std::string strOptions;
        // Whether the faulty item still adds a pattern, holding the bytes that survived.
        bool bPattern;  // whether a pattern is added
        std::string strBytes;
        std::vector<Message> aMessages;
    };
    const std::string kTab = "sid:1; content:\"a\tb\";";
    const std::string kDel = "content:\"a\x7F\x80" "b\";";
    const std::string kQuote = R"(content:"a"b"; sid:2;)";
    const std::string kBadHex = R"(content:"|4G1|";)";
    const std::string kOpenHex = R"(content:"x|41";)";
    const std::string kOpenOdd = R"(content:"|414";)";
    const std::string kNoQuote = "content:abc; sid:3;";
    const std::string kOneQuote = "content:\"abc; sid:4;";
    const std::string kEmpty = R"(content:"";)";
    const std::string kTwoFaults = "content:\"|4Z|\tz\";";
    const Case aCases[] = {
        {kTab, true, "ab", {kBinaryOutOfRange}},
        {kDel, true, "ab", {kBinaryOutOfRange, kBinaryOutOfRange}},
        {kQuote, true, "ab",
         {Placed("Error in Option Content literal==0: in table:", kQuote, "Error in Signature Content")}},
        {kBadHex, true, "A", {kInvalidHex}},
        {kOpenHex, true, "xA", {Placed("ERROR hexmode=1 in table:", kOpenHex, "Error hexmode=1 is not")}},
        {kOpenOdd, true, "A", {Placed("ERROR hexmode=1 in table:", kOpenOdd, "Error hexmode=1 is not")}},
        {kNoQuote, false, "",
         {Placed("Error in Option Content start_ptr==NULL: in table:", kNoQuote, "Error in Signature Content")}},
        {kOneQuote, false, "", {kNoClosingQuote}},
        {kEmpty, true, "", {kPatternSize}},
        {kTwoFaults, true, "z", {kInvalidHex, kBinaryOutOfRange}},  // the closing bar drops the 4
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.strOptions);
        const RuleOptions& o = Parse(c.strOptions);
        EXPECT_EQ(m_recorder.Messages(), c.aMessages);
        ASSERT_EQ(o.pPattern != nullptr, c.bPattern);
        if (o.pPattern) {
            EXPECT_EQ(Bytes(*o.pPattern), c.strBytes);
        }
    }
    // The rest of the rule is still parsed after a faulty item.
    EXPECT_EQ(Parse(kNoQuote).m_nSid, 3);
    EXPECT_EQ(Parse(kOneQuote).m_nSid, 4);  // the quote search stops at the item's end
    EXPECT_EQ(Parse(kTab).m_nSid, 1);
}

// No frame holds more than 65,535 bytes: a longer pattern is refused where it
// stands; one of that length is kept and found.
TEST_F(ContentPatternTest, PatternLongerThanAnyFrameIsRefusedWithItsPlace)
{
    const std::string strLongest(65535, 'x');
    const std::string strText = "# long patterns\n"
                                "alert tcp any any -> any 80 (msg:\"too long\"; content:\"" + strLongest + "x\"; sid:5;)\n"
                                "alert tcp any any -> any 80 (msg:\"longest\"; content:\"" + strLongest + "\"; sid:6;)\n";
    m_parser.ParseRuleText(strText, kPath);
    EXPECT_EQ(m_recorder.Messages(),
              (std::vector<Message>{{std::string(kPath) + " line 2: content of 65536 bytes is longer than any frame "
                                                          "(65535 bytes); pattern not added",
                                     "Error in Signature Content"}}));
    // Both rules land in the same set, chained by m_pNext in file order; the first keeps no
    // pattern, the second holds all 65535 bytes.
    const RuleNode* pFirst = m_parser.RuleSets()[kSetTcpFirst + 1];
    ASSERT_NE(pFirst, nullptr);
    ASSERT_NE(pFirst->m_pNext, nullptr);
    EXPECT_EQ(pFirst->m_pOptions->pPattern, nullptr);
    const ContentPattern* pLongest = pFirst->m_pNext->m_pOptions->pPattern;
    ASSERT_NE(pLongest, nullptr);
    const std::vector<uint8_t> aPayload(strLongest.begin(), strLongest.end());
    // The longest pattern is found in a payload of exactly its size and not in one a byte shorter.
    EXPECT_EQ(CheckContent(pLongest, aPayload.data(), static_cast<uint32_t>(aPayload.size())), 1);
    EXPECT_EQ(CheckContent(pLongest, aPayload.data(), static_cast<uint32_t>(aPayload.size() - 1)), 0);
}

TEST_F(ContentPatternTest, PatternsKeepTheirItemOrder)
{
    // content:x has no quote, so it adds no pattern and gives the one message counted below; the
    // other three items are chained in the order written.
    const RuleOptions& o = Parse(R"(content:"one"; content:x; uricontent:"two"; content:!"three";)");
    std::vector<std::string> aBytes;
    for (const ContentPattern* p = o.pPattern; p; p = p->m_pNext)
        aBytes.push_back(Bytes(*p));
    EXPECT_EQ(aBytes, (std::vector<std::string>{"one", "two", "three"}));
    // The uricontent item between the content items does not leave its kind on the options.
    EXPECT_EQ(o.m_nContentKind, kContentKindContent);
    EXPECT_EQ(m_recorder.Messages().size(), 1u);
}

// From the options text to the payload check, as the analyser will use it.
TEST_F(ContentPatternTest, ParsedRulesSearchPayloads)
{
    struct Case {
        const char* szOptions;
        std::string_view szPayload;
        int nMatch;
    };
    const Case aCases[] = {
        {R"(content:"GET"; offset:4; depth:3;)", "xxxxGET /", 1},
        {R"(content:"GET"; offset:4; depth:3;)", "xxxxxGET /", 0},
        {R"(content:"GET"; depth:3;)", "GET /", 1},
        {R"(content:"GET"; depth:3;)", " GET /", 0},
        {R"(content:"abc"; nocase;)", "xxABCxx", 1},
        {R"(content:"abc"; nocase;)", "aBc", 1},
        {R"(content:"abc";)", "xxABCxx", 0},
        {R"(content:"|0D 0A 0D 0A|";)", "HTTP/1.0 200\r\n\r\n", 1},
        {R"(content:!"root";)", "USER anonymous", 1},
        {R"(content:!"root";)", "USER root", 0},
        {R"(content:!"root"; offset:20;)", "short", 0},  // too short for the offset
        {R"(content:"0123456789"; depth:100;)", "01234567", 0},
        {R"(content:"";)", "x", 1},
        {R"(content:"";)", "", 0},
        {R"(content:"USER"; content:"PASS";)", "PASS x USER y", 1},
        {R"(content:"USER"; content:"PASS";)", "USER y", 0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(std::string(c.szOptions) + " on \"" + std::string(c.szPayload) + "\"");
        const RuleOptions& o = Parse(c.szOptions);
        const std::vector<uint8_t> aPayload(c.szPayload.begin(), c.szPayload.end());
        // The parsed chain goes straight to CheckContent, so these cases check the parser and the
        // search together.
        EXPECT_EQ(CheckContent(o.pPattern, aPayload.data(), static_cast<uint32_t>(aPayload.size())), c.nMatch);
    }
}

}  // namespace
}  // namespace tarnwick
