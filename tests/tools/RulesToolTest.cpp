// Tests of the tarnwick-rules tool (run as a program of the build) and of the
// project's own rule set that it packs at build time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/MessageBox.h"
#include "rules/RuleParser.h"
#include "support/Process.h"
#include "support/TestSupport.h"

namespace tarnwick {
namespace {

using test::CTempDir;
using test::ProcessResult;
using test::ReadFile;
using test::WriteFile;

namespace fs = std::filesystem;

// Sids from here to kScannerBandLast are exempt from the lower bound that
// EveryRuleIsDescribedAndIdentified applies to all other sids.
constexpr int kScannerBandFirst = 781008;
constexpr int kScannerBandLast = 781058;

// The build puts programs and data side by side in bin/, this test included.
std::string OwnDirectory()
{
    std::error_code ec;
    // This reads the Linux /proc link to the running program. On error the path is empty, and the
    // parent is empty too.
    return fs::read_symlink("/proc/self/exe", ec).parent_path().string();
}

std::string ToolPath()
{
    return test::EnvOr("TARNWICK_BIN", OwnDirectory()) + "/tarnwick-rules";
}

std::string DataDir()
{
    return test::EnvOr("TARNWICK_DATA", OwnDirectory());
}

// Runs the tool; a sanitizer report fails the test even where the report's
// exit status happens to be the one expected.
ProcessResult RunTool(const std::vector<std::string>& aArgs)
{
    // The tool's path is argv[0], and the test's arguments follow it.
    std::vector<std::string> aArgv{ToolPath()};
    aArgv.insert(aArgv.end(), aArgs.begin(), aArgs.end());
    ProcessResult result = test::RunProcess(aArgv);
    // A run ended by a signal fails the test, with the tool's stderr shown.
    EXPECT_EQ(result.m_nSignal, 0) << result.m_strStderr;
    EXPECT_EQ(result.m_strStderr.find("Sanitizer"), std::string::npos) << result.m_strStderr;
    EXPECT_EQ(result.m_strStderr.find("runtime error:"), std::string::npos) << result.m_strStderr;
    return result;
}

// Splits text into lines without their line feeds. A final line feed adds no empty line and a
// final line without one is kept, but inner empty lines stay: "a\n\nb" gives "a", "" and "b".
std::vector<std::string> SplitLines(std::string_view szText)
{
    std::vector<std::string> aLines;
    while (!szText.empty()) {
        const size_t nEnd = szText.find('\n');
        aLines.emplace_back(szText.substr(0, nEnd));
        szText = nEnd == std::string_view::npos ? std::string_view() : szText.substr(nEnd + 1);
    }
    return aLines;
}

// The output of `check`: message lines, then the totals.
struct CheckOutput {
    std::vector<std::string> m_aMessages;
    // Stays -1 until a "lines" totals line is read.
    long m_nLines = -1;
    std::vector<long> m_anSets;  // counts of sets 0..13, in order
};

// The decimal number at the start of sz, or nullopt.
std::optional<long> LeadingNumber(std::string_view sz, size_t* pnLength = nullptr)
{
    // At most nine digits are read, so the value fits in a long: "4294967296" gives 429496729 with
    // a length of 9.
    size_t n = 0;
    long nValue = 0;
    while (n < sz.size() && sz[n] >= '0' && sz[n] <= '9' && n < 9)
        nValue = nValue * 10 + (sz[n++] - '0');
    if (pnLength)
        *pnLength = n;
    return n == 0 ? std::nullopt : std::optional<long>(nValue);
}

// "lines<TAB>N" or "set<TAB>k<TAB>count": the numbers, else an empty vector.
std::vector<long> TotalsLine(std::string_view szLine)
{
    std::vector<long> anNumbers;
    // The keyword must be followed by a tab. Any other line asks for no numbers and returns empty.
    const size_t nNumbers = szLine.starts_with("lines\t") ? 1 : szLine.starts_with("set\t") ? 2 : 0;
    szLine.remove_prefix(szLine.find('\t') + 1);
    for (size_t i = 0; i < nNumbers; ++i) {
        size_t nLength = 0;
        const std::optional<long> nValue = LeadingNumber(szLine, &nLength);
        const bool bLast = i + 1 == nNumbers;
        // Numbers must be separated by one tab and the last must end the line: "set\t3\t17" gives
        // {3, 17}, while "set\t3\t17x" gives nothing.
        if (!nValue || (bLast ? nLength != szLine.size() : szLine.substr(nLength, 1) != "\t"))
            return {};
        anNumbers.push_back(*nValue);
        // The min keeps the remove_prefix from going past the end after the last number.
        szLine.remove_prefix(std::min(szLine.size(), nLength + 1));
    }
    return anNumbers;
}

CheckOutput ParseCheckOutput(const std::string& strOut)
{
    CheckOutput out;
    for (const std::string& strLine : SplitLines(strOut)) {
        const std::vector<long> anNumbers = TotalsLine(strLine);
        if (anNumbers.size() == 1) {
            out.m_nLines = anNumbers[0];
        } else if (anNumbers.size() == 2) {
            // Set lines must come in index order 0, 1, 2 and so on, so each index must equal the
            // count read so far.
            EXPECT_EQ(anNumbers[0], static_cast<long>(out.m_anSets.size())) << strLine;
            out.m_anSets.push_back(anNumbers[1]);
        } else {
            // Any line that is not a totals line counts as a message, and messages must all come
            // before the lines total.
            EXPECT_EQ(out.m_nLines, -1) << "message after the totals: " << strLine;
            out.m_aMessages.push_back(strLine);
        }
    }
    return out;
}

// The value of the option item "keyword:value;" in a rule's options text.
std::optional<std::string> OptionValue(std::string_view szOptions, std::string_view szKeyword)
{
    for (size_t nAt = szOptions.find(szKeyword); nAt != std::string_view::npos;
         nAt = szOptions.find(szKeyword, nAt + 1)) {
        // A keyword counts only at the start of the options or after "; ", so text inside another
        // item's value is skipped.
        if (nAt != 0 && szOptions.substr(nAt - 2, 2) != "; ")
            continue;
        const size_t nValue = nAt + szKeyword.size();
        // The value runs up to the next ';', quotes included, so a msg that holds a ';' would be
        // cut there.
        const size_t nEnd = szOptions.find(';', nValue);
        if (nEnd == std::string_view::npos)
            return std::nullopt;
        return std::string(szOptions.substr(nValue, nEnd - nValue));
    }
    return std::nullopt;
}

// Every "sid:N;" of a text.
std::set<long> SidsOf(std::string_view szText)
{
    std::set<long> aSids;
    // Every "sid:" followed by digits counts, wherever it stands, with the digits read by
    // LeadingNumber.
    for (size_t nAt = szText.find("sid:"); nAt != std::string_view::npos; nAt = szText.find("sid:", nAt + 1)) {
        if (const std::optional<long> nSid = LeadingNumber(szText.substr(nAt + 4)))
            aSids.insert(*nSid);
    }
    return aSids;
}

// Scrambled as the rule store expects, computed here from the key's text
// rather than by the code under test.
std::string ScrambleForTest(std::string_view szPlain)
{
    static constexpr char kKey[] = "Bhkrlc Nqbevqp Nshuop Tanmqjhx Eqxjjag";  // and its zero byte
    // The key is XORed with its terminating zero included, a cycle of 39 bytes. Because XOR undoes
    // itself, the same function both scrambles and unscrambles.
    static_assert(sizeof(kKey) == 39);
    std::string str(szPlain);
    for (size_t i = 0; i < str.size(); ++i)
        str[i] = static_cast<char>(str[i] ^ kKey[i % sizeof(kKey)]);
    return str;
}

std::vector<fs::path> ShippedRuleFiles()
{
    std::vector<fs::path> aFiles;
    // TARNWICK_RULES_SOURCE_DIR is supplied by the build.
    for (const auto& entry : fs::directory_iterator(TARNWICK_RULES_SOURCE_DIR)) {
        if (entry.path().extension() == ".rules")
            aFiles.push_back(entry.path());
    }
    // Sorted so that files are visited in name order.
    std::sort(aFiles.begin(), aFiles.end());
    return aFiles;
}

// ---------------------------------------------------------------------------
// The shipped rule set

TEST(ShippedRules, PackedSetLoadsWithoutAnyMessageOrWarning)
{
    // --strict makes warnings fail the check as well, so exit 0 means no errors and no warnings.
    const ProcessResult result = RunTool({"check", "--strict", DataDir()});
    EXPECT_EQ(result.m_nExitCode, 0) << result.m_strStdout << result.m_strStderr;
    const CheckOutput out = ParseCheckOutput(result.m_strStdout);
    EXPECT_TRUE(out.m_aMessages.empty()) << result.m_strStdout;
    EXPECT_GE(out.m_nLines, 120);
    // Fourteen sets, indexed 0 to 13.
    ASSERT_EQ(out.m_anSets.size(), 14u);
    // TCP, UDP and ICMP rules reach every set the analyser walks; no ip rules.
    for (size_t nSet = 0; nSet < 13; ++nSet)
        EXPECT_GT(out.m_anSets[nSet], 0) << "set " << nSet;
    EXPECT_EQ(out.m_anSets[13], 0);
}

TEST(ShippedRules, PackedFilesAreTheSourceFiles)
{
    CTempDir dir;
    // Unpacking must give back exactly the source files, byte for byte, and nothing more.
    const ProcessResult result = RunTool({"unpack", DataDir(), "-o", dir.Path()});
    ASSERT_EQ(result.m_nExitCode, 0) << result.m_strStderr;

    std::set<std::string> aUnpacked;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        aUnpacked.insert(entry.path().filename().string());
    std::set<std::string> aSources;
    for (const fs::path& path : ShippedRuleFiles()) {
        aSources.insert(path.filename().string());
        SCOPED_TRACE(path.string());
        EXPECT_EQ(ReadFile(dir.Path() + "/" + path.filename().string()), ReadFile(path.string()));
    }
    EXPECT_EQ(aUnpacked, aSources);
}

// What every shipped rule must carry, read from the plain text.
TEST(ShippedRules, EveryRuleIsDescribedAndIdentified)
{
    // Maps each sid to the file and line where it first appeared, so a duplicate can name the
    // earlier place.
    std::map<long, std::string> aSids;
    std::set<std::string> aProtocols;
    std::set<int> aLevels;
    int nBand = 0;
    int nRules = 0;
    for (const fs::path& path : ShippedRuleFiles()) {
        const std::vector<std::string> aLines = SplitLines(ReadFile(path.string()));
        ASSERT_FALSE(aLines.empty());
        EXPECT_TRUE(aLines[0].starts_with("# ")) << path << " has no comment header";
        for (size_t i = 0; i < aLines.size(); ++i) {
            const std::string& strLine = aLines[i];
            // Blank lines and comment lines are not rules.
            if (strLine.empty() || strLine[0] == '#')
                continue;
            const std::string strWhere = path.filename().string() + ":" + std::to_string(i + 1);
            SCOPED_TRACE(strWhere);
            ++nRules;

            // alert PROTO SRC SPORT -> DST DPORT (OPTIONS)
            std::istringstream header(strLine.substr(0, strLine.find('(')));
            std::vector<std::string> aFields;
            for (std::string strField; header >> strField;)
                aFields.push_back(strField);
            ASSERT_EQ(aFields.size(), 7u) << strLine;
            EXPECT_EQ(aFields[0], "alert");
            EXPECT_EQ(aFields[4], "->");
            aProtocols.insert(aFields[1]);
            ASSERT_TRUE(strLine.ends_with(";)")) << strLine;
            const size_t nOpen = strLine.find('(');
            // This drops the "(" and the final ")", so the options text ends with the last item's
            // ';'.
            const std::string_view szOptions = std::string_view(strLine).substr(nOpen + 1, strLine.size() - nOpen - 2);

            const std::optional<std::string> strMsg = OptionValue(szOptions, "msg:");
            ASSERT_TRUE(strMsg.has_value()) << strLine;
            EXPECT_TRUE(strMsg->size() > 2 && strMsg->front() == '"' && strMsg->back() == '"') << *strMsg;
            const std::optional<std::string> strRev = OptionValue(szOptions, "rev:");
            EXPECT_TRUE(strRev && LeadingNumber(*strRev)) << strLine;
            const std::optional<std::string> strSid = OptionValue(szOptions, "sid:");
            ASSERT_TRUE(strSid && LeadingNumber(*strSid)) << strLine;
            const long nSid = *LeadingNumber(*strSid);
            // emplace fails on a duplicate sid, and the map then gives the place where the sid was
            // first seen.
            EXPECT_TRUE(aSids.emplace(nSid, strWhere).second) << "sid " << nSid << " also at " << aSids[nSid];
            if (nSid >= kScannerBandFirst && nSid <= kScannerBandLast)
                ++nBand;
            else
                EXPECT_GE(nSid, 1000001);
            const std::optional<std::string> strClass = OptionValue(szOptions, "classtype:");
            ASSERT_TRUE(strClass.has_value()) << strLine;
            // Each classtype is mapped to its level through the parser, and together the rules
            // must use levels 2, 3 and 4 and no others.
            aLevels.insert(CRuleParser::GetClassTypeLevel(*strClass));
        }
    }
    EXPECT_GE(nRules, 120);
    EXPECT_GE(nBand, 20);
    EXPECT_EQ(aLevels, (std::set<int>{2, 3, 4}));
    EXPECT_EQ(aProtocols, (std::set<std::string>{"tcp", "udp", "icmp"}));
}

// A live sensor captures 68 bytes of a frame: 14 payload bytes of a TCP
// segment without options, 26 of a UDP datagram or an ICMP echo. Every
// pattern must fit there, and every rule must land in a set the analyser
// walks. Checked on the rules as the store loaded them.
TEST(ShippedRules, PatternsLieWithinTheCapturedBytes)
{
    CMessageRecorder recorder;
    CScopedMessageBox guard(&recorder);
    CRuleParser parser;
    // The parser returns 1 when the packed set loads.
    ASSERT_EQ(parser.ParseSignatureFromRuleFile(DataDir()), 1);
    EXPECT_TRUE(recorder.Messages().empty());

    std::set<long> aFiledSids;
    for (int nSet = 0; nSet <= kSetIcmp; ++nSet) {
        // Sets below kSetUdpFirst hold tcp rules, which get 14 captured payload bytes; the sets
        // from there through kSetIcmp get 26.
        const int nCaptured = nSet < kSetUdpFirst ? 14 : 26;
        for (const RuleNode* pNode = parser.RuleSets()[nSet]; pNode != nullptr; pNode = pNode->m_pNext) {
            const RuleOptions* pOptions = pNode->m_pOptions;
            ASSERT_NE(pOptions, nullptr);
            aFiledSids.insert(pOptions->m_nSid);
            for (const ContentPattern* pPattern = pOptions->pPattern; pPattern; pPattern = pPattern->m_pNext) {
                SCOPED_TRACE("sid " + std::to_string(pOptions->m_nSid) + " in set " + std::to_string(nSet));
                EXPECT_GT(pPattern->m_nLength, 0);
                // For example, a pattern of 8 bytes at offset 7 ends at byte 15, past the 14 bytes
                // of a tcp set.
                EXPECT_LE(pPattern->m_nOffset + pPattern->m_nLength, nCaptured);
                if (pPattern->m_nDepth != 0) {
                    EXPECT_GE(pPattern->m_nDepth, pPattern->m_nLength);
                }
            }
        }
    }
    std::set<long> aSids;
    for (const fs::path& path : ShippedRuleFiles())
        aSids.merge(SidsOf(ReadFile(path.string())));
    // Each sid in the source files must be filed in some set from 0 through kSetIcmp, and no other
    // sid may be.
    EXPECT_EQ(aFiledSids, aSids);
}

// ---------------------------------------------------------------------------
// pack and unpack

TEST(RulesTool, PackScramblesEveryFileAndUnpackRestoresIt)
{
    CTempDir dir;
    const std::string strSrc = dir.Path() + "/src";
    // Bytes the text tools might mangle: CR LF, NUL, high bytes, no final line
    // feed, an empty file, and a file longer than the key (the key repeats).
    std::string strLong;
    // Three hundred bytes run through every byte value and then start over, which is longer than
    // the 39-byte key cycle.
    for (int i = 0; i < 300; ++i)
        strLong.push_back(static_cast<char>(i));
    const std::vector<std::pair<std::string, std::string>> aFiles = {
        {"b.rules", "alert tcp any any -> any 80 (msg:\"x\"; sid:1;)\r\n# c\n"},
        {"a.rules", std::string("\0\xff\x80 no final line feed", 22)},
        {"empty.rules", ""},
        {"long.rules", strLong},
    };
    for (const auto& [strName, strText] : aFiles)
        ASSERT_TRUE(WriteFile(strSrc + "/" + strName, strText));
    // Not a .rules file, so packing a directory passes over it.
    ASSERT_TRUE(WriteFile(strSrc + "/notes.txt", "not a rule file"));

    // A directory stands for its *.rules in name order; a file comes as given.
    const std::string strOut = dir.Path() + "/out/deeper";
    const ProcessResult pack = RunTool({"pack", strSrc + "/b.rules", strSrc, "-o", strOut});
    // b.rules is named on its own and again through its directory.
    ASSERT_EQ(pack.m_nExitCode, 1) << "b.rules given twice must be refused";
    EXPECT_NE(pack.m_strStderr.find("b.rules"), std::string::npos) << pack.m_strStderr;

    // b.rules is moved out of src, so it is named once only: first on its own, then src's files
    // follow in name order.
    ASSERT_TRUE(fs::remove(strSrc + "/b.rules"));
    ASSERT_TRUE(WriteFile(dir.Path() + "/b.rules", aFiles[0].second));
    ASSERT_EQ(RunTool({"pack", dir.Path() + "/b.rules", strSrc, "-o", strOut}).m_nExitCode, 0);

    // The master list holds the bare file names, one per line, in the order they were packed.
    const std::string strMaster = "b.rules\na.rules\nempty.rules\nlong.rules\n";
    EXPECT_EQ(ReadFile(strOut + "/bin_rule_data/allrules.bin"), ScrambleForTest(strMaster));
    for (const auto& [strName, strText] : aFiles) {
        SCOPED_TRACE(strName);
        // Each packed file is stored under bin_rule_data as "bin_" plus its name.
        const std::string strPacked = ReadFile(strOut + "/bin_rule_data/bin_" + strName);
        EXPECT_EQ(strPacked, ScrambleForTest(strText));
        if (strPacked.size() > 38) {  // the key's zero byte leaves every 39th byte as it was
            EXPECT_EQ(strPacked[38], strText[38]);
        }
    }

    const std::string strBack = dir.Path() + "/back";
    ASSERT_EQ(RunTool({"unpack", strOut, "-o", strBack}).m_nExitCode, 0);
    size_t nFiles = 0;
    // Only the four rule files come back: neither the master list nor notes.txt.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(strBack))
        ++nFiles;
    EXPECT_EQ(nFiles, aFiles.size());
    for (const auto& [strName, strText] : aFiles)
        EXPECT_EQ(ReadFile(strBack + "/" + strName), strText) << strName;
}

TEST(RulesTool, UnpackRefusesEntriesThatLeaveTheDirectory)
{
    CTempDir dir;
    struct Case {
        const char* szMaster;
        int nExit;
    };
    const Case aCases[] = {
        {"ok.rules\n", 0},
        {"ok.rules", 0},  // last entry without its line feed: taken as the store takes it
        {"../ok.rules\n", 1},
        {"ok.rules\n\n", 1},  // an empty entry names no file
        {"missing.rules\n", 1},
    };
    // The only packed file. Each case below replaces just the master list.
    ASSERT_TRUE(WriteFile(dir.Path() + "/in/bin_rule_data/bin_ok.rules", ScrambleForTest("# ok\n")));
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szMaster);
        ASSERT_TRUE(WriteFile(dir.Path() + "/in/bin_rule_data/allrules.bin", ScrambleForTest(c.szMaster)));
        const ProcessResult result = RunTool({"unpack", dir.Path() + "/in", "-o", dir.Path() + "/out"});
        EXPECT_EQ(result.m_nExitCode, c.nExit) << result.m_strStderr;
        if (c.nExit == 0) {
            EXPECT_EQ(ReadFile(dir.Path() + "/out/ok.rules"), "# ok\n");
        }
    }
}

// ---------------------------------------------------------------------------
// check

TEST(RulesTool, CheckNamesTheFileAndLineOfEveryMessage)
{
    CTempDir dir;
    const std::string strGood = "# good\nalert tcp any any -> any 80 (msg:\"g\"; content:\"GET\"; sid:1; rev:1;)\n";
    // Line 3 holds a raw control byte in a pattern, line 4 an unclosed hex run.
    const std::string strBad =
        "# bad\n"
        "alert udp any any -> any 53 (msg:\"ok\"; sid:2; rev:1;)\n"
        "alert tcp any any -> any 21 (msg:\"b\"; content:\"A\x01" "B\"; sid:3; rev:1;)\n"
        "alert icmp any any -> any any (msg:\"h\"; content:\"|41\"; sid:4; rev:1;)\n";
    ASSERT_TRUE(WriteFile(dir.Path() + "/src/good.rules", strGood));
    ASSERT_TRUE(WriteFile(dir.Path() + "/src/bad.rules", strBad));
    // Packing the directory takes bad.rules and good.rules in name order.
    ASSERT_EQ(RunTool({"pack", dir.Path() + "/src", "-o", dir.Path() + "/set"}).m_nExitCode, 0);

    ProcessResult result = RunTool({"check", dir.Path() + "/set"});
    EXPECT_EQ(result.m_nExitCode, 1);
    CheckOutput out = ParseCheckOutput(result.m_strStdout);
    ASSERT_EQ(out.m_aMessages.size(), 2u) << result.m_strStdout;
    // Each message gives the packed file's path and the line number before its text.
    EXPECT_EQ(out.m_aMessages[0], "bin_rule_data/bin_bad.rules:3: Binary Value Out of range in Signature Content: "
                                  "Binary Value Out of Range");
    EXPECT_TRUE(out.m_aMessages[1].starts_with(
        "bin_rule_data/bin_bad.rules:4: Error hexmode=1 is not: ERROR hexmode=1 in table:"))
        << out.m_aMessages[1];
    // Four rule lines, the one in good.rules plus the three in bad.rules, the failing ones among
    // them.
    EXPECT_EQ(out.m_nLines, 4);
    ASSERT_EQ(out.m_anSets.size(), 14u);
    EXPECT_EQ(out.m_anSets[1], 2);   // the two tcp rules: any -> 80 and any -> 21
    EXPECT_EQ(out.m_anSets[7], 1);   // udp any -> 53
    EXPECT_EQ(out.m_anSets[12], 1);  // icmp

    // A master-list entry whose file is missing: messages that concern no line.
    ASSERT_TRUE(WriteFile(dir.Path() + "/set/bin_rule_data/allrules.bin", ScrambleForTest("good.rules\nnone.rules\n")));
    result = RunTool({"check", dir.Path() + "/set"});
    EXPECT_EQ(result.m_nExitCode, 1);
    out = ParseCheckOutput(result.m_strStdout);
    ASSERT_EQ(out.m_aMessages.size(), 2u) << result.m_strStdout;
    EXPECT_TRUE(out.m_aMessages[0].starts_with("bin_rule_data/bin_none.rules"));
    EXPECT_TRUE(out.m_aMessages[0].ends_with(": error open rule file: not be able to open file rule: fn"))
        << out.m_aMessages[0];
    EXPECT_TRUE(out.m_aMessages[1].ends_with(": error parsing rule file: there is error parse rule file"))
        << out.m_aMessages[1];
    // Only good.rules's one line is read.
    EXPECT_EQ(out.m_nLines, 1);

    // No master list at all.
    result = RunTool({"check", dir.Path() + "/nothing"});
    EXPECT_EQ(result.m_nExitCode, 1);
    out = ParseCheckOutput(result.m_strStdout);
    ASSERT_EQ(out.m_aMessages.size(), 1u) << result.m_strStdout;
    EXPECT_TRUE(out.m_aMessages[0].ends_with("error open master rule file: not be able to open masterrulefile"))
        << out.m_aMessages[0];
    EXPECT_NE(result.m_strStderr.find("allrules.bin: No such file or directory"), std::string::npos)
        << result.m_strStderr;
    // Even then, the totals list all 14 sets.
    EXPECT_EQ(out.m_anSets.size(), 14u);

    // A content no frame can hold (it used to take minutes to load).
    const std::string strHuge = "# huge\nalert tcp any any -> any 80 (msg:\"h\"; content:\"" +
                                std::string(1 << 20, 'x') + "\"; sid:5; rev:1;)\n";
    ASSERT_TRUE(WriteFile(dir.Path() + "/huge/huge.rules", strHuge));
    ASSERT_EQ(RunTool({"pack", dir.Path() + "/huge", "-o", dir.Path() + "/hugeset"}).m_nExitCode, 0);
    result = RunTool({"check", dir.Path() + "/hugeset"});
    EXPECT_EQ(result.m_nExitCode, 1);
    out = ParseCheckOutput(result.m_strStdout);
    EXPECT_EQ(out.m_aMessages, (std::vector<std::string>{
                                   "bin_rule_data/bin_huge.rules:2: Error in Signature Content: "
                                   "bin_rule_data/bin_huge.rules line 2: content of 1048576 bytes is longer than "
                                   "any frame (65535 bytes); pattern not added"}));
}

// Values the store takes without a word: each warning once, with its place.
TEST(RulesTool, CheckWarnsOfValuesThatCannotMeanWhatWasWritten)
{
    CTempDir dir;
    const std::string strRules =
        "# lint fixture\n"
        "alert tcp any 99999 -> any 80 (msg:\"port\"; sid:1;)\n"
        "alert tcp 10.0.0.0/99 any -> any 80 (msg:\"mask\"; sid:2;)\n"
        "alert tcp any any -> any 80 (msg:\"sid\"; sid:4294967296;)\n"
        "alert tcp any any -> any 80 (msg:\"offset\"; content:\"A\"; offset:4294967296; sid:4;)\n"
        "alert tcp any any -> any 80 (msg:; flags: ; sid:;)\n"
        "alert tcp any any -> any 80 (msg:\"twice\"; sid:4;)\n"
        "alert tcp any any -> any 80 (msg:\"late\"; content:\"AB|43 44|EFGH\"; offset:7; sid:7;)\n"
        "alert udp any any -> any 53 (msg:\"fits\"; content:\"|00 01|\"; offset:24; sid:8;)\n"
        "alert icmp any any -> any any (msg:\"echo\"; itype:8; content:\"ABC\"; offset:24; sid:9;)\n"
        "alert icmp any any -> any any (msg:\"mask reply\"; itype:18; content:\"ABC\"; offset:24; sid:10;)\n"
        "alert tcp any any -> any 80 (msg:\"absent\"; content:!\"ABCDEFGHIJKLMNOPQ\"; sid:11;)\n"
        // IPv6 prefixes run to 128; only the IPv4 member is out of range.
        "alert tcp [2001:db8::/64,10.0.0.0/40] any -> !fe80::/10 80 (msg:\"v6\"; sid:12;)\n"
        // Rules that never alert, or not as they read.
        "alert tcp any 1:1023 -> any 1:1023 (msg:\"no class\"; sid:13;)\n"
        "alert ip any any -> any any (msg:\"ip\"; sid:14;)\n"
        "alert tcp any any -> any 80 (msg:\"too big\"; dsize:>1499; sid:15;)\n"
        "alert tcp any any -> any 80 (msg:\"big\"; dsize:>1498; sid:16;)\n"
        "alert tcp any any -> any [25,587] (msg:\"list\"; sid:17;)\n"
        "alert tcp any any -> any ![80,8000:8080] (msg:\"list\"; sid:18;)\n"
        "alert tcp !any any -> any 80 (msg:\"not any\"; sid:19;)\n";
    ASSERT_TRUE(WriteFile(dir.Path() + "/src/lint.rules", strRules));
    ASSERT_EQ(RunTool({"pack", dir.Path() + "/src", "-o", dir.Path() + "/set"}).m_nExitCode, 0);

    const std::string kFile = "bin_rule_data/bin_lint.rules:";
    const std::vector<std::string> aExpected = {
        kFile + "2: warning: port 99999 is out of range (0 to 65535); it is read as 34463",
        kFile + "3: warning: mask /99 is out of range (0 to 32); it is read as /32",
        kFile + "4: warning: sid 4294967296 is out of range (0 to 2147483647); it is read as 0",
        kFile + "5: warning: offset 4294967296 is out of range (0 to 2147483647); it is read as 0",
        kFile + "6: warning: empty value of msg",
        kFile + "6: warning: empty value of flags",
        kFile + "6: warning: empty value of sid",
        kFile + "7: warning: sid 4 is also used at " + kFile + "5",
        kFile + "8: warning: content \"AB|43 44|EFGH\" (8 bytes at offset 7) lies past the 14 payload bytes a "
                "live sensor captures of tcp: it can never match live",
        kFile + "10: warning: content \"ABC\" (3 bytes at offset 24) lies past the 26 payload bytes a live sensor "
                "captures of icmp: it can never match live",
        kFile + "13: warning: mask /40 is out of range (0 to 32); it is read as /32",
        kFile + "14: warning: fits no port class: never compared with any packet",
        kFile + "15: warning: an ip rule alerts only with extended detection",
        kFile + "16: warning: dsize:>1499 can never match: \">N\" is read as N < size < 1500",
        kFile + "18: warning: port list [25,587] is read as a list only with extended detection; without it the "
                "field is read as port 0",
        kFile + "19: warning: port list ![80,8000:8080] is read as a list only with extended detection; without it "
                "the field is read as every port but ports 0 to 8080",
        kFile + "20: warning: address !any is read as any: a negated any matches every address",
    };
    const ProcessResult result = RunTool({"check", dir.Path() + "/set"});
    // Warnings alone leave the exit status at 0.
    EXPECT_EQ(result.m_nExitCode, 0) << "warnings alone do not fail the check";
    EXPECT_EQ(ParseCheckOutput(result.m_strStdout).m_aMessages, aExpected) << result.m_strStdout;
    const ProcessResult strict = RunTool({"check", "--strict", dir.Path() + "/set"});
    // --strict changes only the exit status: the output must match the plain run's.
    EXPECT_EQ(strict.m_nExitCode, 1);
    EXPECT_EQ(strict.m_strStdout, result.m_strStdout);
}

// ---------------------------------------------------------------------------
// command line

TEST(RulesTool, ArgumentsAndExitStatus)
{
    CTempDir dir;
    const std::string strRules = dir.Path() + "/x.rules";
    ASSERT_TRUE(WriteFile(strRules, "# x\n"));
    ASSERT_TRUE(WriteFile(dir.Path() + "/afile", "a plain file"));
    // A name with a line feed in it could not be one line of the master list.
    ASSERT_TRUE(WriteFile(dir.Path() + "/odd/line\nfeed.rules", "# x\n"));

    struct Case {
        std::vector<std::string> m_aArgs;
        int m_nExit;
        const char* m_szStdout;  // expected in standard output
        const char* m_szStderr;  // expected in standard error
    };
    const std::string strMissing = dir.Path() + "/missing.rules";
    // Exit status 2 is for command-line misuse with a usage text, 1 for a failure while working,
    // and 0 for success.
    const Case aCases[] = {
        {{}, 2, "", "usage: tarnwick-rules"},
        {{"--help"}, 0, "usage: tarnwick-rules", ""},
        {{"--version"}, 0, "tarnwick-rules ", ""},
        {{"check", "--bogus", dir.Path()}, 2, "", "tarnwick-rules: unknown option --bogus\nusage: tarnwick-rules check"},
        {{"pack", "--help"}, 0, "usage: tarnwick-rules pack", ""},
        {{"unpack", "--help"}, 0, "usage: tarnwick-rules unpack", ""},
        {{"check", "--help"}, 0, "usage: tarnwick-rules check", ""},
        {{"frob"}, 2, "", "usage: tarnwick-rules"},
        {{"pack"}, 2, "", "usage: tarnwick-rules pack"},
        {{"pack", strRules}, 2, "", "usage: tarnwick-rules pack"},
        {{"pack", strRules, "-o"}, 2, "", "usage: tarnwick-rules pack"},
        {{"pack", "--bogus", strRules, "-o", dir.Path()}, 2, "", "usage: tarnwick-rules pack"},
        {{"unpack", dir.Path()}, 2, "", "usage: tarnwick-rules unpack"},
        {{"unpack", "a", "b", "-o", dir.Path()}, 2, "", "usage: tarnwick-rules unpack"},
        {{"check"}, 2, "", "usage: tarnwick-rules check"},
        {{"check", "a", "b"}, 2, "", "usage: tarnwick-rules check"},
        {{"check", "-o", "x", dir.Path()}, 2, "", "usage: tarnwick-rules check"},
        {{"pack", strMissing, "-o", dir.Path() + "/o1"}, 1, "", "missing.rules: No such file or directory"},
        {{"pack", strRules, "-o", dir.Path() + "/afile"}, 1, "", "afile/bin_rule_data: Not a directory"},
        {{"pack", dir.Path() + "/odd", "-o", dir.Path() + "/o2"}, 1, "",
         "refusing rule file name \"line\\nfeed.rules\""},
        {{"unpack", dir.Path() + "/empty", "-o", dir.Path() + "/o3"}, 1, "",
         "empty/bin_rule_data/allrules.bin: No such file or directory"},
    };
    for (const Case& c : aCases) {
        std::string strTrace;
        for (const std::string& str : c.m_aArgs)
            strTrace += str + " ";
        SCOPED_TRACE(strTrace);
        const ProcessResult result = RunTool(c.m_aArgs);
        EXPECT_EQ(result.m_nExitCode, c.m_nExit);
        // An empty expected text is found in any output, so those cases check only the other
        // stream.
        EXPECT_NE(result.m_strStdout.find(c.m_szStdout), std::string::npos) << result.m_strStdout;
        EXPECT_NE(result.m_strStderr.find(c.m_szStderr), std::string::npos) << result.m_strStderr;
    }
    // The refused name must stop the pack before the output directory is created.
    EXPECT_FALSE(fs::exists(dir.Path() + "/o2")) << "nothing is written when a name is refused";
}

}  // namespace
}  // namespace tarnwick
