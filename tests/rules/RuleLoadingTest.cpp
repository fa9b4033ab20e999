// Loading the rule store: scrambling, master list and rule files, lines and
// fields, messages with the place they concern, third-party rule files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "common/MessageBox.h"
#include "rules/RuleFileMaker.h"
#include "rules/RuleParser.h"
#include "support/TestSupport.h"

namespace tarnwick {
namespace {

using test::RuleFileText;

// Records each message with the file and line the store was at.
class CPlaceRecorder : public CMessageBox
{
public:
    // Defaulted equality lets whole vectors of entries be compared in one EXPECT_EQ.
    struct Entry {
        std::string m_strText;
        std::string m_strCaption;
        std::string m_strFile;
        size_t m_nLine;
        bool operator==(const Entry&) const = default;
    };
    explicit CPlaceRecorder(const CRuleParser& parser) : m_parser(parser) {}
    // Reads the parser's file and line at the moment of each message, so tests check where loading
    // stood when it was shown.
    void Show(std::string_view szText, std::string_view szCaption) override
    {
        m_aEntries.push_back(
            {std::string(szText), std::string(szCaption), m_parser.CurrentFile(), m_parser.CurrentLine()});
    }
    std::vector<Entry> m_aEntries;

private:
    // Held by reference, so the parser must outlive the recorder; every use here creates the
    // recorder after the parser in a narrower or equal scope.
    const CRuleParser& m_parser;
};

// Lets gtest print entries readably when a comparison of Entries fails.
std::ostream& operator<<(std::ostream& os, const CPlaceRecorder::Entry& e)
{
    return os << "{\"" << e.m_strText << "\", \"" << e.m_strCaption << "\", " << e.m_strFile << ":" << e.m_nLine
              << "}";
}

// The destination ports of a set's rules, in list order, walking the links
// both ways so that a broken m_pPrev shows too.
std::vector<int> DstPortsOf(const CRuleParser& parser, int nSet)
{
    std::vector<int> aForward;
    const RuleNode* pLast = nullptr;
    // Walks the m_pNext links from the set's head; each node's m_pPrev must be the node before it,
    // and the first's must be null.
    for (const RuleNode* p = parser.RuleSets()[nSet]; p != nullptr; p = p->m_pNext) {
        EXPECT_EQ(p->m_pPrev, pLast);
        aForward.push_back(p->m_nDstPort);
        pLast = p;
    }
    // The walked length must equal the parser's own count for the set.
    EXPECT_EQ(static_cast<size_t>(parser.RuleSetCount(nSet)), aForward.size());
    return aForward;
}

TEST(RuleScrambling, KeyAndEvery39thByte)
{
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g_abScrambleKey), 38),
              "Bhkrlc Nqbevqp Nshuop Tanmqjhx Eqxjjag");
    // Byte 38 of the key is zero, and the loop below checks that every 39th byte, positions 38 and
    // 77 of these 100, is left as it was.
    EXPECT_EQ(g_abScrambleKey[38], 0);

    std::string strPlain;
    // Cycles through 50 values from '(', so every other position is checked as changed.
    for (int i = 0; i < 100; ++i)
        strPlain += static_cast<char>('(' + i % 50);
    const std::string strScrambled = test::Scramble(strPlain);
    for (size_t i = 0; i < strPlain.size(); ++i) {
        SCOPED_TRACE(i);
        if (i % 39 == 38)
            EXPECT_EQ(strScrambled[i], strPlain[i]);
        else
            EXPECT_NE(strScrambled[i], strPlain[i]);
    }
    // Scrambling the scrambled text gives back the plain text.
    EXPECT_EQ(test::Scramble(strScrambled), strPlain);
}

TEST(RuleLines, MasterEntries)
{
    struct Case {
        std::string_view szText;
        std::vector<std::string> aEntries;
    };
    const Case aCases[] = {
        {"", {}},
        {"a\nb\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},  // last entry without a line feed
        {"\na\n", {"", "a"}},
        {"a\r\n", {"a\r"}},  // byte for byte
        {"\n\n", {"", ""}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.szText)));
        std::vector<std::string> aEntries;
        size_t nPos = 0;
        while (nPos < c.szText.size()) {
            size_t nConsumed = 0;
            aEntries.emplace_back(CRuleParser::NextMasterEntry(c.szText.substr(nPos), nConsumed));
            // Every entry consumes its bytes plus one, even the last without a line feed: in
            // "a\nb" the "b" entry reports 2, moving nPos from 2 to 4, past the size 3, which ends
            // the loop.
            ASSERT_EQ(nConsumed, aEntries.back().size() + 1);
            nPos += nConsumed;
        }
        EXPECT_EQ(aEntries, c.aEntries);
    }
}

TEST(RuleLines, FieldCutting)
{
    const std::string strLongOptions = "msg:\"" + std::string(2100, 'x') + "\"; sid:1;";
    const std::string strLongAddr = std::string(100, '1');
    struct Case {
        std::string strLine;
        int nResult;
        std::vector<std::string> aFields;  // eight, when nResult is 1
    };
    const Case aCases[] = {
        {"alert tcp 1.2.3.4 any -> any 80 (msg:\"x\";)", 1,
         {"alert", "tcp", "1.2.3.4", "any", "->", "any", "80", "msg:\"x\";"}},
        {"alert  tcp any  any   -> any 80  (sid:1;)", 1, {"alert", "tcp", "any", "any", "->", "any", "80", "sid:1;"}},
        // The options end at the last ")", wherever other ones are.
        {"alert tcp any any -> any 80 (content:\"a)b\"; msg:\"(c)\";)\r", 1,
         {"alert", "tcp", "any", "any", "->", "any", "80", "content:\"a)b\"; msg:\"(c)\";"}},
        {"pass udp any any <> any 53 ()", 1, {"pass", "udp", "any", "any", "<>", "any", "53", ""}},
        // Fields have no length limit.
        {"alert tcp " + strLongAddr + " any -> any 80 (" + strLongOptions + ")", 1,
         {"alert", "tcp", strLongAddr, "any", "->", "any", "80", strLongOptions}},
        // A tab is part of a field, so this line is a field short.
        {"alert\ttcp any any -> any 80 (sid:1;)", 0, {}},
        {"alert tcp any any -> any 80", 0, {}},
        {"alert tcp any any -> any 80 ", 0, {}},
        {"alert tcp any any -> any 80 (sid:1;", 0, {}},
        {"alert tcp any any -> any 80) (sid:1;", 0, {}},
        {"alert tcp any any -> any 80 )", 0, {}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.strLine.substr(0, 80));
        RuleFields fields;
        // Returns 1 when all eight fields are cut and 0 otherwise; fields are read only on 1.
        ASSERT_EQ(CRuleParser::SplitRuleLine(c.strLine, fields), c.nResult);
        if (c.nResult == 0)
            continue;
        const std::vector<std::string> aGot = {
            std::string(fields.m_szAction),    std::string(fields.m_szProtocol), std::string(fields.m_szSrcAddr),
            std::string(fields.m_szSrcPort),   std::string(fields.m_szDirection), std::string(fields.m_szDstAddr),
            std::string(fields.m_szDstPort),   std::string(fields.m_szOptions)};
        EXPECT_EQ(aGot, c.aFields);
    }
}

TEST(RuleLines, SkippedLinesAndPlaces)
{
    CRuleParser parser;
    parser.SetHomeNet("10.1.1.1/32");
    CPlaceRecorder rec(parser);
    CScopedMessageBox guard(&rec);
    const std::string strText =
        "# comment\n"                                   // 1
        "\n"                                            // 2
        " alert tcp any any -> any 1 (sid:1;)\n"        // 3 indented: ignored
        "\talert tcp any any -> any 2 (sid:2;)\n"       // 4 indented: ignored
        "\r\n"                                          // 5 blank line of a CRLF file
        "alert tcp any any -> any 80 (sid:3;)\r\n"      // 6
        "alert tcp any any -> any 81\n"                 // 7 no options
        "alert tcp any any -> any 82 (sid:4;\n"         // 8 no ")"
        "alert tcp any any -> any 83 (sid:5;)\n"        // 9
        "alert tcp any any -> $FOO 84 (sid:6;)\n"       // 10 message, still filed
        "alert tcp any any -> any 85 (sid:7;)";         // 11 no final line feed: used
    // Skipped lines and messages still let the text load with result 1.
    EXPECT_EQ(parser.ParseRuleText(strText, "bin_rule_data/bin_t.rules"), 1);

    const std::vector<CPlaceRecorder::Entry> aExpected = {
        {"bin_rule_data/bin_t.rules line 7: rule line has fewer than eight fields; skipped",
         "error parsing rule line", "bin_rule_data/bin_t.rules", 7},
        {"bin_rule_data/bin_t.rules line 8: rule line has no closing \")\"; skipped", "error parsing rule line",
         "bin_rule_data/bin_t.rules", 8},
        {"$ havn't been specified", "Error", "bin_rule_data/bin_t.rules", 10},
    };
    EXPECT_EQ(rec.m_aEntries, aExpected);
    EXPECT_EQ(parser.RuleLinesRead(), 6u);
    EXPECT_EQ(DstPortsOf(parser, 1), (std::vector<int>{80, 83, 84, 85}));
    // The line number is back at 0 once the text is done.
    EXPECT_EQ(parser.CurrentLine(), 0u);
}

TEST(RuleLines, CommentsOnlyText)
{
    CRuleParser parser;
    CMessageRecorder rec;
    CScopedMessageBox guard(&rec);
    EXPECT_EQ(parser.ParseRuleText("# a\n\n  # b\n\t\n", "x"), 1);
    EXPECT_EQ(parser.ParseRuleText("", "x"), 1);
    EXPECT_TRUE(rec.Messages().empty());
    EXPECT_EQ(parser.RuleLinesRead(), 0u);
    // Nothing was filed, so every set head is null.
    for (int nSet = 0; nSet < kRuleSetSlots; ++nSet)
        EXPECT_EQ(parser.RuleSets()[nSet], nullptr);
}

class RuleFilesTest : public testing::Test
{
protected:
    std::vector<CPlaceRecorder::Entry> Load(std::string_view szMaster, const std::vector<RuleFileText>& aFiles,
                                            int nExpectedResult = 1)
    {
        // Writes the scrambled tree first, then loads it as LoadOnly does.
        EXPECT_TRUE(test::WriteRuleTree(m_dir.Path(), szMaster, aFiles));
        return LoadOnly(nExpectedResult);
    }
    std::vector<CPlaceRecorder::Entry> LoadOnly(int nExpectedResult = 1)
    {
        // A fresh recorder per load, installed only for the duration of the call.
        CPlaceRecorder rec(m_parser);
        CScopedMessageBox guard(&rec);
        EXPECT_EQ(m_parser.ParseSignatureFromRuleFile(m_dir.Path()), nExpectedResult);
        return rec.m_aEntries;
    }

    test::CTempDir m_dir;
    CRuleParser m_parser;
};

using Entries = std::vector<CPlaceRecorder::Entry>;
const std::string kMaster(kMasterListPath);

TEST_F(RuleFilesTest, MissingMasterList)
{
    EXPECT_EQ(LoadOnly(0), (Entries{{"not be able to open masterrulefile", "error open master rule file", kMaster, 0}}));
}

TEST_F(RuleFilesTest, EmptyMasterListLoadsNothing)
{
    // An empty master list returns 1 with no messages.
    EXPECT_EQ(Load("", {}), Entries{});
    EXPECT_EQ(m_parser.RuleLinesRead(), 0u);
}

TEST_F(RuleFilesTest, FilesInMasterOrderAndFailuresGoOn)
{
    // Entry 2 is empty, entry 3 ends in a carriage return: both name missing
    // files. Entry 5 has no final line feed and is used, as is the last line
    // of its file.
    const Entries aMessages = Load("a.rules\n\nb.rules\r\nc.rules\nb.rules",
                                   {{"a.rules", "alert tcp any any -> any 80 (sid:1;)\nalert udp any any -> any 53 (sid:2;)\n"},
                                    {"b.rules", "# only\nalert tcp any any -> any 81 (sid:3;)"},
                                    {"c.rules", "# comments only\n\n indented\n"}});
    // The empty entry names the prefix alone, and entry 3 keeps its carriage return in the file
    // name.
    const std::string strEmpty = std::string(kRuleFilePrefix);
    const std::string strCr = std::string(kRuleFilePrefix) + "b.rules\r";
    EXPECT_EQ(aMessages, (Entries{
                             {"not be able to open file rule: fn", "error open rule file", strEmpty, 0},
                             {"there is error parse rule file", "error parsing rule file", kMaster, 2},
                             {"not be able to open file rule: fn", "error open rule file", strCr, 0},
                             {"there is error parse rule file", "error parsing rule file", kMaster, 3},
                         }));
    // a.rules gives 80 and the last entry b.rules gives 81 in set 1; the udp rule lands in set 7
    // alone.
    EXPECT_EQ(DstPortsOf(m_parser, 1), (std::vector<int>{80, 81}));
    EXPECT_EQ(DstPortsOf(m_parser, 7), (std::vector<int>{53}));
    // Two lines from a.rules and one from b.rules; c.rules has no rule line.
    EXPECT_EQ(m_parser.RuleLinesRead(), 3u);
    // The current file is cleared once loading ends.
    EXPECT_EQ(m_parser.CurrentFile(), "");
}

TEST_F(RuleFilesTest, LineNumbersInRuleFileMessages)
{
    const Entries aMessages = Load("r\n", {{"r", "# head\n\nalert tcp any any -> 1.2.3.999 80 (sid:1;)\n"}});
    EXPECT_EQ(aMessages, (Entries{{"1.2.3.999Inside ParseNet Y value undefined", "Error",
                                   std::string(kRuleFilePrefix) + "r", 3}}));
}

TEST_F(RuleFilesTest, ParenthesisAtUnscrambledByte)
{
    // Byte 38 of the file (stored as it is) is the "(" of the options.
    const std::string strLine = "alert tcp any any -> 10.1.2.3 8080    (sid:1;)\n";
    // Four spaces before the options put the "(" at byte 38, which scrambling leaves as it is.
    ASSERT_EQ(strLine[38], '(');
    Load("r\n", {{"r", strLine}});
    ASSERT_EQ(m_parser.RuleSetCount(0), 1);
    EXPECT_EQ(m_parser.RuleSets()[0]->m_nDstPort, 8080);
    EXPECT_EQ(m_parser.RuleSets()[0]->m_nDstAddr, 0x0A010203u);
}

TEST_F(RuleFilesTest, EntriesNamingNoReadableFile)
{
    // A directory, and an entry with a zero byte (whose part before the zero
    // names an existing file), are both files that cannot be opened.
    std::filesystem::create_directories(m_dir.Path() + "/" + std::string(kRuleFilePrefix) + "dir");
    const Entries aMessages =
        Load(std::string_view("dir\na\0b\n", 8), {{"a", "alert tcp any any -> any 80 (sid:1;)\n"}});
    ASSERT_EQ(aMessages.size(), 4u);
    for (size_t i = 0; i < aMessages.size(); i += 2) {
        EXPECT_EQ(aMessages[i].m_strText, "not be able to open file rule: fn");
        EXPECT_EQ(aMessages[i + 1].m_strText, "there is error parse rule file");
        EXPECT_EQ(aMessages[i + 1].m_nLine, i / 2 + 1);
    }
    // No line was read, so the file "a" was not loaded through the "a\0b" entry.
    EXPECT_EQ(m_parser.RuleLinesRead(), 0u);
}

// Third-party rule files, much richer than the language: every file must load
// without a fault; how many lines load without any message is only reported.
TEST(ThirdPartyRules, EtOpenFilesLoad)
{
    const std::filesystem::path dir =
        std::filesystem::path(test::TestDataDir()) / "rules/et-open";
    if (!std::filesystem::is_directory(dir))
        FAIL() << dir << " not found";
    std::vector<std::filesystem::path> aFiles;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() == ".rules")
            aFiles.push_back(entry.path());
    }
    // Sorting fixes the order the files are read and reported in.
    std::sort(aFiles.begin(), aFiles.end());
    ASSERT_FALSE(aFiles.empty());

    size_t nLines = 0;
    size_t nLinesWithMessages = 0;
    size_t nFiled = 0;
    for (const auto& path : aFiles) {
        SCOPED_TRACE(path.string());
        // A fresh parser per file with a fixed home network, so results depend only on the file.
        CRuleParser parser;
        parser.SetHomeNet("10.1.1.1/32");
        CPlaceRecorder rec(parser);
        CScopedMessageBox guard(&rec);
        const std::string strText = test::ReadFile(path.string());
        // Each file must return 1, however many messages it raises.
        EXPECT_EQ(parser.ParseRuleText(strText, path.filename().string()), 1);
        std::set<size_t> aLines;
        for (const auto& e : rec.m_aEntries) {
            EXPECT_EQ(e.m_strFile, path.filename().string());
            EXPECT_GT(e.m_nLine, 0u);
            // A set counts each line once, however many messages it raised.
            aLines.insert(e.m_nLine);
        }
        nLines += parser.RuleLinesRead();
        nLinesWithMessages += aLines.size();
        // Adds up the nodes filed across every set of this file's parser.
        for (int nSet = 0; nSet < kRuleSetCount; ++nSet)
            nFiled += static_cast<size_t>(parser.RuleSetCount(nSet));
    }
    ASSERT_GT(nLines, 0u);
    // Percentage of rule lines without any message; for example 1000 lines, 50 of them with
    // messages, give 95.
    const double dShare = 100.0 * static_cast<double>(nLines - nLinesWithMessages) / static_cast<double>(nLines);
    std::cout << "et-open: " << aFiles.size() << " files, " << nLines << " rule lines, "
              << nLines - nLinesWithMessages << " without any message (" << dShare << " %), " << nFiled
              << " nodes filed\n";
    // Recorded as test properties as well as printed.
    testing::Test::RecordProperty("et_open_rule_lines", static_cast<int>(nLines));
    testing::Test::RecordProperty("et_open_lines_without_message", static_cast<int>(nLines - nLinesWithMessages));
}

}  // namespace
}  // namespace tarnwick
