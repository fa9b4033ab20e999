/*
 * Loads the rule store for the tools with a CPlacedMessageBox set up through CScopedMessageBox, so
 * each box the parser shows is printed with the file and line it is reading. A box whose caption
 * is one of the unread-file captions records the current file. After parsing, each recorded file
 * is reported with a reason found by reopening it, and the load fails. A load with zero rules
 * across all sets also fails, naming up to five rules that fit no port class.
 */
#include "toolkit/ToolRules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "common/FileDescriptor.h"
#include "rules/RuleParser.h"

namespace tarnwick {
namespace {

// Captions of the store's boxes for a file it could not read.
constexpr std::string_view kUnreadCaptions[] = {
    "error open master rule file",
    "error allocating memory for master file",
    "error open rule file",
    "error allocating memory for rule file",
};

// Why strPath cannot be read, as well as it can be told afterwards.
std::string FileProblem(const std::string& strPath)
{
    // Reopens the file to find a reason: the errno of open or fstat, a non-regular file, or
    // otherwise a general "cannot be read".
    const CFileDescriptor fd(::open(strPath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0)
        return std::strerror(errno);
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    return "cannot be read";
}

std::string InCurrentDirectory(const std::string& strPath)
{
    char szCwd[PATH_MAX];
    // Falls back to the relative path when getcwd fails.
    return ::getcwd(szCwd, sizeof szCwd) ? std::string(szCwd) + "/" + strPath : strPath;
}

// Rule places named at most in one message.
constexpr size_t kMaxNamedPlaces = 5;

void ReportUnloaded(std::string_view szProgram, const std::string& strPath, const std::string& strWhy)
{
    std::fprintf(stderr, "%.*s: cannot load the rules: %s: %s\n", static_cast<int>(szProgram.size()),
                 szProgram.data(), InCurrentDirectory(strPath).c_str(), strWhy.c_str());
}

}  // namespace

void CPlacedMessageBox::SetParser(const CRuleParser* pParser)
{
    std::lock_guard lock(m_mutex);
    m_pParser = pParser;
}

void CPlacedMessageBox::Show(std::string_view szText, std::string_view szCaption)
{
    std::lock_guard lock(m_mutex);
    ++m_nShown;
    std::string strLine;
    if (m_pParser != nullptr && !m_pParser->CurrentFile().empty()) {
        const std::string& strFile = m_pParser->CurrentFile();
        strLine = strFile;
        if (m_pParser->CurrentLine() != 0)
            strLine.append(":").append(std::to_string(m_pParser->CurrentLine()));
        strLine.append(": ");
        // Files are recorded only while a file is current, so a matching caption outside parsing
        // records nothing.
        if (std::find(std::begin(kUnreadCaptions), std::end(kUnreadCaptions), szCaption) != std::end(kUnreadCaptions))
            m_aUnread.push_back(strFile);
    }
    strLine.append(szCaption).append(": ").append(szText).push_back('\n');
    std::fwrite(strLine.data(), 1, strLine.size(), m_pOut);
    // Flushed at once so each box appears as soon as it is shown.
    std::fflush(m_pOut);
}

size_t CPlacedMessageBox::Shown() const
{
    std::lock_guard lock(m_mutex);
    return m_nShown;
}

std::vector<std::string> CPlacedMessageBox::UnreadFiles() const
{
    std::lock_guard lock(m_mutex);
    return m_aUnread;
}

std::shared_ptr<CRuleParser> LoadToolRules(std::string_view szProgram, bool bExtended)
{
    CPlacedMessageBox box(stderr);
    CScopedMessageBox guard(&box);
    auto pParser = std::make_shared<CRuleParser>();
    pParser->SetExtendedMatchers(bExtended);
    // The parser is set only around ParseSignatureFromRuleFile, so the box at the failed-parse
    // check carries no place.
    box.SetParser(pParser.get());
    const int nLoaded = pParser->ParseSignatureFromRuleFile();
    box.SetParser(nullptr);
    if (!nLoaded)
        ShowMessageBox("Error Parse Signature From rule File", "ParseSignatureFromRuleFile() returns error");

    const std::vector<std::string> aUnread = box.UnreadFiles();
    for (const std::string& strFile : aUnread)
        ReportUnloaded(szProgram, strFile, FileProblem(strFile));
    // Any unread file refuses the load, even when other rules were loaded.
    if (!aUnread.empty())
        return nullptr;
    int nRules = 0;
    for (int nSet = 0; nSet < kRuleSetCount; ++nSet)
        nRules += pParser->RuleSetCount(nSet);
    if (nRules == 0) {
        // Rules that were read but filed nowhere say why the store is empty.
        std::string strWhy = "no rule was loaded";
        const std::vector<RulePlace>& aUnfiled = pParser->RulesOfNoPortClass();
        // For example, 7 unfiled rules name five places followed by " and 2 more".
        for (size_t i = 0; i < aUnfiled.size() && i < kMaxNamedPlaces; ++i)
            strWhy += (i == 0 ? "; fits no port class: " : ", ") + aUnfiled[i].m_strFile + ":" +
                      std::to_string(aUnfiled[i].m_nLine);
        if (aUnfiled.size() > kMaxNamedPlaces)
            strWhy += " and " + std::to_string(aUnfiled.size() - kMaxNamedPlaces) + " more";
        // With no single file to blame, the message names the master list.
        ReportUnloaded(szProgram, std::string(kMasterListPath), strWhy);
        return nullptr;
    }
    return pParser;
}

}  // namespace tarnwick
