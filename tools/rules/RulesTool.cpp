// tarnwick-rules: packs plain-text rule files into the scrambled files that
// the rule store reads, unpacks them again, and loads a packed set with the
// real rule store to show every message that loading it would show.
//
// Exit status: 0 success (check: no message, and with --strict no warning),
// 1 failure (check: some message or, with --strict, some warning; or a file
// could not be read or written), 2 bad arguments.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "RuleFileCodec.h"
#include "RuleLint.h"
#include "common/MessageBox.h"
#include "toolkit/ToolCommon.h"
#include "toolkit/ToolRules.h"
#include "rules/RuleParser.h"

namespace tarnwick {
namespace {

// Every path through main and the Run functions returns one of these three, so the shell sees only
// 0, 1 or 2.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Starts every line PrintError writes, so each error reads as "tarnwick-rules: problem".
constexpr std::string_view kProgram = "tarnwick-rules";

// One command: its usage line and the text shown by --help.
struct CommandHelp {
    std::string_view m_szName;
    std::string_view m_szUsage;
    std::string_view m_szHelp;
};

// m_szUsage serves twice: UsageError prints it after a problem, and ShowHelp prints it, a blank
// line, then m_szHelp.
constexpr CommandHelp kPackHelp = {
    "pack", "usage: tarnwick-rules pack SRC... -o DIR\n",
    "Scrambles plain-text rule files into DIR/bin_rule_data: allrules.bin lists\n"
    "the files, one name per line, and bin_<name> holds each file. A SRC that is a\n"
    "directory stands for its *.rules files in name order; a file is listed under\n"
    "its base name. Files are listed in the order given.\n"};
constexpr CommandHelp kUnpackHelp = {
    "unpack", "usage: tarnwick-rules unpack DIR -o OUT\n",
    "Writes the plain text of every rule file named in DIR/bin_rule_data/allrules.bin\n"
    "to OUT/<name>, in master-list order.\n"};
constexpr CommandHelp kCheckHelp = {
    "check", "usage: tarnwick-rules check [--strict] DIR\n",
    "Loads DIR/bin_rule_data with the sensor's rule store and prints every message\n"
    "box that loading shows, one per line, as FILE:LINE: caption: text (FILE: caption:\n"
    "text when no line is concerned). Then reads the rules once more for what the\n"
    "store takes without a word, as FILE:LINE: warning: text: numbers out of range\n"
    "or wrapped (ports above 65535, sids and offsets beyond 32 bits, masks above\n"
    "32), keywords without a value, a sid used twice, and contents past the payload\n"
    "bytes a live sensor captures (68-byte frames: 14 of TCP, 26 of UDP and ICMP\n"
    "echo, 30 of other ICMP). Last come \"lines<TAB>N\" (rule lines read) and\n"
    "\"set<TAB>k<TAB>count\" for the rule sets 0 to 13. Exits 0 when no message was\n"
    "shown, 1 otherwise; with --strict a warning fails the check too.\n"};

// Printed by main for a missing or unknown first argument (on stderr) and for --help, -h or help
// (on stdout).
constexpr std::string_view kToolUsage =
    "usage: tarnwick-rules pack SRC... -o DIR\n"
    "       tarnwick-rules unpack DIR -o OUT\n"
    "       tarnwick-rules check [--strict] DIR\n"
    "       tarnwick-rules [COMMAND] --help\n"
    "       tarnwick-rules --version\n";

void PrintError(std::string_view szText)
{
    // The %.*s form is needed because a string_view need not end in a null byte; each size is cast
    // to int for the precision argument.
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(kProgram.size()), kProgram.data(),
                 static_cast<int>(szText.size()), szText.data());
}

// Prints the problem, then the usage text, both on stderr, and returns 2 so a caller can write
// "return UsageError(...)".
int UsageError(std::string_view szUsage, std::string_view szProblem)
{
    PrintError(szProblem);
    std::fwrite(szUsage.data(), 1, szUsage.size(), stderr);
    return kExitUsage;
}

// Help goes to stdout and counts as success, unlike UsageError.
int ShowHelp(const CommandHelp& help)
{
    std::fwrite(help.m_szUsage.data(), 1, help.m_szUsage.size(), stdout);
    std::fputc('\n', stdout);
    std::fwrite(help.m_szHelp.data(), 1, help.m_szHelp.size(), stdout);
    return kExitOk;
}

// The arguments of one command: operands and the value of -o.
struct CommandArgs {
    std::vector<std::string> m_aOperands;
    std::string m_strOutput;
    int m_bHaveOutput = 0;
    int m_bHelp = 0;
    int m_bStrict = 0;
};

// The options a command takes besides --help.
enum CommandOptions { kNoOptions = 0, kOutputOption = 1, kStrictOption = 2 };

// Returns 1 parsed, 0 with strProblem set.
int ParseCommandArgs(int argc, char** argv, int nOptions, CommandArgs& args, std::string& strProblem)
{
    const int bAcceptOutput = nOptions & kOutputOption;
    int bOptionsEnded = 0;
    for (int i = 0; i < argc; ++i) {
        const std::string_view szArg = argv[i];
        // An argument shorter than two characters or not starting with '-' is an operand, so a
        // lone "-" is an operand; after "--" every argument is one, even "-o".
        if (bOptionsEnded || szArg.size() < 2 || szArg[0] != '-') {
            args.m_aOperands.emplace_back(szArg);
        } else if (szArg == "--") {
            bOptionsEnded = 1;
        } else if (szArg == "--help" || szArg == "-h") {
            args.m_bHelp = 1;
        } else if ((nOptions & kStrictOption) && szArg == "--strict") {
            args.m_bStrict = 1;
        } else if (bAcceptOutput && szArg == "-o") {
            // A second -o is refused rather than overriding the first.
            if (args.m_bHaveOutput) {
                strProblem = "-o given twice";
                return 0;
            }
            if (i + 1 >= argc) {
                strProblem = "-o needs a directory";
                return 0;
            }
            // The next argument is taken as the directory whatever it looks like: "-o --help" sets
            // the output to "--help" and asks for no help.
            args.m_strOutput = argv[++i];
            args.m_bHaveOutput = 1;
            // An empty directory is refused even though m_bHaveOutput was already set; returning 0
            // makes that flag irrelevant.
            if (args.m_strOutput.empty()) {
                strProblem = "-o needs a directory";
                return 0;
            }
        } else {
            // Any other dashed argument is unknown, including --strict for pack and unpack and -o
            // for check.
            strProblem = UnknownOptionText(szArg);
            return 0;
        }
    }
    return 1;
}

// Adds the plain file strPath (listed under its base name) to aEntries.
int AddSourceFile(const std::filesystem::path& path, std::vector<RuleFileEntry>& aEntries)
{
    RuleFileEntry entry;
    entry.m_strName = path.filename().string();
    std::string strError;
    // A file that cannot be read is reported here, and RunPack then stops before anything is
    // written.
    if (!ReadFileBytes(path.string(), entry.m_strText, strError)) {
        PrintError(strError);
        return 0;
    }
    aEntries.push_back(std::move(entry));
    return 1;
}

// A directory's *.rules files (regular files, symbolic links followed), by name.
int AddSourceDirectory(const std::filesystem::path& dir, std::vector<RuleFileEntry>& aEntries)
{
    std::error_code ec;
    std::vector<std::filesystem::path> aFiles;
    // The error_code forms keep the walk from throwing; ec is set by the constructor or by
    // increment, and either one ends the loop.
    std::filesystem::directory_iterator it(dir, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::filesystem::path& path = it->path();
        // With an error_code, is_regular_file yields false on failure, so an entry whose type
        // cannot be read is skipped; ecType is never looked at.
        std::error_code ecType;
        if (path.extension() == ".rules" && it->is_regular_file(ecType))
            aFiles.push_back(path);
    }
    if (ec) {
        PrintError(dir.string() + ": " + ec.message());
        return 0;
    }
    // An empty directory is only a warning: the function still returns 1 and packing goes on with
    // the other sources.
    if (aFiles.empty())
        PrintError("warning: " + dir.string() + " holds no *.rules file");
    // directory_iterator yields no fixed order, so names are sorted by byte comparison of their
    // strings; "B.rules" therefore comes before "a.rules".
    std::sort(aFiles.begin(), aFiles.end(),
              [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
    for (const auto& path : aFiles) {
        if (!AddSourceFile(path, aEntries))
            return 0;
    }
    return 1;
}

int RunPack(int argc, char** argv)
{
    CommandArgs args;
    std::string strProblem;
    if (!ParseCommandArgs(argc, argv, kOutputOption, args, strProblem))
        return UsageError(kPackHelp.m_szUsage, strProblem);
    // Help is honoured only after the whole argument list parsed, so "pack --help -x" is still a
    // usage error.
    if (args.m_bHelp)
        return ShowHelp(kPackHelp);
    if (args.m_aOperands.empty())
        return UsageError(kPackHelp.m_szUsage, "no rule file given");
    if (!args.m_bHaveOutput)
        return UsageError(kPackHelp.m_szUsage, "no output directory given (-o DIR)");

    std::vector<RuleFileEntry> aEntries;
    for (const std::string& strSource : args.m_aOperands) {
        std::error_code ec;
        // is_directory with an error_code yields false on failure, so a missing path is handed to
        // AddSourceFile, which reports why it cannot be read.
        const int bDirectory = std::filesystem::is_directory(strSource, ec) ? 1 : 0;
        // Entries build up in operand order, and a directory's files take its place in that order,
        // which becomes the order of the master list.
        const int bRead = bDirectory ? AddSourceDirectory(strSource, aEntries) : AddSourceFile(strSource, aEntries);
        if (!bRead)
            return kExitFailure;
    }
    std::string strError;
    // PackRuleFiles is reached only after every source was read, so a bad source leaves DIR
    // untouched.
    if (!PackRuleFiles(aEntries, args.m_strOutput, strError)) {
        PrintError(strError);
        return kExitFailure;
    }
    return kExitOk;
}

int RunUnpack(int argc, char** argv)
{
    CommandArgs args;
    std::string strProblem;
    if (!ParseCommandArgs(argc, argv, kOutputOption, args, strProblem))
        return UsageError(kUnpackHelp.m_szUsage, strProblem);
    if (args.m_bHelp)
        return ShowHelp(kUnpackHelp);
    if (args.m_aOperands.size() != 1)
        return UsageError(kUnpackHelp.m_szUsage, args.m_aOperands.empty() ? "no directory given" : "too many operands");
    if (!args.m_bHaveOutput)
        return UsageError(kUnpackHelp.m_szUsage, "no output directory given (-o OUT)");

    std::vector<RuleFileEntry> aEntries;
    std::string strError;
    // Entries come back in master-list order; that is the order the files are written in below.
    if (!UnpackRuleFiles(args.m_aOperands[0], aEntries, strError)) {
        PrintError(strError);
        return kExitFailure;
    }
    std::error_code ec;
    // create_directories also makes missing parents and is content with a directory that already
    // exists.
    std::filesystem::create_directories(args.m_strOutput, ec);
    if (ec) {
        PrintError(args.m_strOutput + ": " + ec.message());
        return kExitFailure;
    }
    for (const RuleFileEntry& entry : aEntries) {
        // The first file that cannot be written stops the loop; files written before it stay in
        // OUT.
        if (!WriteFileBytes(JoinPath(args.m_strOutput, entry.m_strName), entry.m_strText, strError)) {
            PrintError(strError);
            return kExitFailure;
        }
    }
    return kExitOk;
}

// Lints the plain text of every rule file of the set under strRoot that can
// be read, printing FILE:LINE: warning: text; returns the number printed.
// The linter's warnings and those of what the store did with each rule,
// by file (in master-list order) and line.
size_t PrintWarnings(const std::string& strRoot, const CRuleParser& parser)
{
    std::string strMaster;
    std::string strError;
    // Without a master list nothing is linted and 0 is returned; RunCheck has already printed why
    // the file could not be read.
    if (!ReadFileBytes(JoinPath(strRoot, kMasterListPath), strMaster, strError))
        return 0;
    // Applied in place, this turns the packed bytes into the plain text that NextMasterEntry and
    // the linter read.
    ScrambleBytes({reinterpret_cast<uint8_t*>(strMaster.data()), strMaster.size()});
    CRuleLinter linter;
    std::map<std::string, size_t> aFileOrder;
    // Each pass takes one name from the rest of the list and moves nPos on by the bytes that entry
    // used.
    for (size_t nPos = 0; nPos < strMaster.size();) {
        size_t nConsumed = 0;
        const std::string strName(CRuleParser::NextMasterEntry(std::string_view(strMaster).substr(nPos), nConsumed));
        nPos += nConsumed;
        const std::string strFile = std::string(kRuleFilePrefix) + strName;
        std::string strText;
        // A name that fails IsValidRuleFileName, or a file that cannot be read, is passed over
        // without a warning from here.
        if (!IsValidRuleFileName(strName) || !ReadFileBytes(JoinPath(strRoot, strFile), strText, strError))
            continue;
        ScrambleBytes({reinterpret_cast<uint8_t*>(strText.data()), strText.size()});
        // emplace keeps the first index when a name comes again: for the list a, b, a, a gets 0
        // and b gets 1.
        aFileOrder.emplace(strFile, aFileOrder.size());
        linter.LintFile(strFile, strText);
    }
    // A copy, so the store's own findings can be added beside the linter's and sorted with them.
    std::vector<LintWarning> aWarnings = linter.Warnings();
    for (const RulePlace& place : parser.RulesOfNoPortClass())
        aWarnings.push_back({place.m_strFile, place.m_nLine, "fits no port class: never compared with any packet"});
    for (const RulePlace& place : parser.IpRules())
        aWarnings.push_back({place.m_strFile, place.m_nLine, "an ip rule alerts only with extended detection"});
    const auto order = [&](const LintWarning& w) {
        const auto it = aFileOrder.find(w.m_strFile);
        // A file missing from aFileOrder gets the index aFileOrder.size(), which sorts its
        // warnings after those of every listed file; pairs compare by file, then by line.
        return std::pair{it == aFileOrder.end() ? aFileOrder.size() : it->second, w.m_nLine};
    };
    // stable_sort keeps ties in insertion order, so at the same FILE:LINE the linter's warnings
    // come before the store's.
    std::stable_sort(aWarnings.begin(), aWarnings.end(),
                     [&](const LintWarning& a, const LintWarning& b) { return order(a) < order(b); });
    for (const LintWarning& warning : aWarnings)
        std::printf("%s:%zu: warning: %s\n", warning.m_strFile.c_str(), warning.m_nLine, warning.m_strText.c_str());
    // The count includes the store's warnings, so with --strict either kind fails the check.
    return aWarnings.size();
}

int RunCheck(int argc, char** argv)
{
    CommandArgs args;
    std::string strProblem;
    if (!ParseCommandArgs(argc, argv, kStrictOption, args, strProblem))
        return UsageError(kCheckHelp.m_szUsage, strProblem);
    if (args.m_bHelp)
        return ShowHelp(kCheckHelp);
    if (args.m_aOperands.size() != 1)
        return UsageError(kCheckHelp.m_szUsage, args.m_aOperands.empty() ? "no directory given" : "too many operands");
    const std::string& strRoot = args.m_aOperands[0];

    // The store shows its own message when the master list cannot be read;
    // the reason is only told here.
    std::string strMaster;
    std::string strError;
    // A failure here is only reported and does not stop the check; the load below still runs and
    // shows its own message.
    if (!ReadFileBytes(JoinPath(strRoot, kMasterListPath), strMaster, strError))
        PrintError(strError);

    CPlacedMessageBox box(stdout);
    CScopedMessageBox guard(&box);
    // Messages of the constructor (the local host's address) concern no file.
    auto pParser = std::make_unique<CRuleParser>();
    // The parser is attached only for the parse, so the lines printed during it can name the place
    // being parsed.
    box.SetParser(pParser.get());
    pParser->ParseSignatureFromRuleFile(strRoot);
    box.SetParser(nullptr);

    // A set the store could not read has been told of; what it did read is linted.
    const size_t nWarnings = PrintWarnings(strRoot, *pParser);
    // These totals are printed even when the load failed, after all messages and warnings.
    std::printf("lines\t%zu\n", pParser->RuleLinesRead());
    for (int nSet = 0; nSet < kRuleSetCount; ++nSet)
        std::printf("set\t%d\t%d\n", nSet, pParser->RuleSetCount(nSet));
    std::fflush(stdout);
    // Any message box shown fails the check; warnings fail it only with --strict.
    const bool bFailed = box.Shown() != 0 || (args.m_bStrict && nWarnings != 0);
    return bFailed ? kExitFailure : kExitOk;
}

struct Command {
    std::string_view m_szName;
    int (*m_pfnRun)(int argc, char** argv);
};

// main compares argv[1] exactly with each name; there is no prefix matching.
constexpr Command kCommands[] = {
    {"pack", RunPack},
    {"unpack", RunUnpack},
    {"check", RunCheck},
};

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv)
{
    using namespace tarnwick;
    if (argc < 2)
        return UsageError(kToolUsage, "no command given");
    const std::string_view szCommand = argv[1];
    // --version and help are recognised only as the first argument; after a command, "--version"
    // is an unknown option.
    if (szCommand == "--version") {
        PrintVersion(kProgram);
        return kExitOk;
    }
    if (szCommand == "--help" || szCommand == "-h" || szCommand == "help") {
        std::fwrite(kToolUsage.data(), 1, kToolUsage.size(), stdout);
        std::fputs("\nPacks, unpacks and checks the scrambled rule files of the Tarnwick sensor.\n"
                   "Run tarnwick-rules COMMAND --help for the details of a command.\n",
                   stdout);
        return kExitOk;
    }
    for (const Command& command : kCommands) {
        if (szCommand == command.m_szName)
            return command.m_pfnRun(argc - 2, argv + 2);
    }
    return UsageError(kToolUsage, "unknown command " + std::string(szCommand));
}
