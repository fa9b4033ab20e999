// The rule store's loading: the scrambled master list and rule files, lines
// and fields of the rule language, and the store-owned records.
#include "rules/RuleParser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <stdexcept>

#include "common/FileDescriptor.h"
#include "common/MessageBox.h"

namespace tarnwick {

// "Bhkrlc Nqbevqp Nshuop Tanmqjhx Eqxjjag" and a zero byte: every 39th byte
// of a scrambled file is therefore stored as it is.
const uint8_t g_abScrambleKey[kScrambleKeyLength] = "Bhkrlc Nqbevqp Nshuop Tanmqjhx Eqxjjag";

namespace {

enum class ReadResult { kOk, kOpenFailed, kAllocFailed };

// Reads a whole regular file. Anything that is not a readable regular file
// (a directory, a missing file) counts as "cannot be opened".
ReadResult ReadWholeFile(const std::string& strPath, std::vector<uint8_t>& aBuffer)
{
    // A master-list entry with a zero byte names no file (the system call
    // would see only the part before it).
    if (strPath.find('\0') != std::string::npos)
        return ReadResult::kOpenFailed;
    CFileDescriptor fd(::open(strPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
        return ReadResult::kOpenFailed;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return ReadResult::kOpenFailed;
    try {
        aBuffer.assign(static_cast<size_t>(st.st_size), 0);
    } catch (const std::bad_alloc&) {
        return ReadResult::kAllocFailed;
    } catch (const std::length_error&) {
        return ReadResult::kAllocFailed;
    }
    size_t nRead = 0;
    while (nRead < aBuffer.size()) {
        const ssize_t n = ::read(fd.Get(), aBuffer.data() + nRead, aBuffer.size() - nRead);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;  // the file shrank or failed: keep what was read
        nRead += static_cast<size_t>(n);
    }
    aBuffer.resize(nRead);
    return ReadResult::kOk;
}

std::string_view AsText(const std::vector<uint8_t>& aBuffer)
{
    return {reinterpret_cast<const char*>(aBuffer.data()), aBuffer.size()};
}

// Why a rule line could not be cut into its fields.
enum class SplitFault { kNone, kTooFewFields, kNoClosingParen };

SplitFault CutRuleLine(std::string_view szLine, RuleFields& fields)
{
    std::string_view* const apFields[] = {
        &fields.m_szAction,    &fields.m_szProtocol, &fields.m_szSrcAddr, &fields.m_szSrcPort,
        &fields.m_szDirection, &fields.m_szDstAddr,  &fields.m_szDstPort,
    };
    fields = RuleFields{};
    size_t nPos = 0;
    // Only the space byte separates fields; a tab belongs to the field.
    auto skipSpaces = [&] {
        while (nPos < szLine.size() && szLine[nPos] == ' ')
            ++nPos;
    };
    for (std::string_view* pField : apFields) {
        skipSpaces();
        if (nPos >= szLine.size())
            return SplitFault::kTooFewFields;
        size_t nEnd = szLine.find(' ', nPos);
        if (nEnd == std::string_view::npos)
            nEnd = szLine.size();
        *pField = szLine.substr(nPos, nEnd - nPos);
        nPos = nEnd;
    }
    skipSpaces();
    if (nPos >= szLine.size())
        return SplitFault::kTooFewFields;
    // The options follow the opening byte and end before the last ")".
    const size_t nStart = nPos + 1;
    const size_t nClose = szLine.rfind(')');
    if (nClose == std::string_view::npos || nClose < nStart)
        return SplitFault::kNoClosingParen;
    fields.m_szOptions = szLine.substr(nStart, nClose - nStart);
    return SplitFault::kNone;
}

}  // namespace

CRuleParser::CRuleParser()
    : m_apRuleSetHead(std::make_unique<RuleNode*[]>(kRuleSetSlots)),
      m_pCurHeader(std::make_unique<RuleNode>()),
      m_pCurOptions(std::make_unique<RuleOptions>())
{
    // Entry n has the n most significant bits set.
    for (size_t n = 1; n < m_anNetMask.size(); ++n)
        m_anNetMask[n] = ~uint32_t{0} << (32 - n);
    m_pCurHeader->m_pOptions = m_pCurOptions.get();
    ResolveLocalHost();
}

// Nodes, option blocks, texts, patterns and address lists are held by the
// store's containers, so each is released exactly once however many nodes
// share it.
CRuleParser::~CRuleParser() = default;

void CRuleParser::DescrambleBuffer(uint8_t* pBuffer, const uint8_t* pKey, size_t nLength, size_t nKeyLength)
{
    if (pBuffer == nullptr || pKey == nullptr || nKeyLength == 0)
        return;
    for (size_t i = 0; i < nLength; ++i)
        pBuffer[i] ^= pKey[i % nKeyLength];
}

std::string_view CRuleParser::NextMasterEntry(std::string_view szText, size_t& nConsumed)
{
    size_t nEnd = szText.find('\n');
    if (nEnd == std::string_view::npos)
        nEnd = szText.size();
    nConsumed += nEnd + 1;
    return szText.substr(0, nEnd);
}

std::optional<std::string_view> CRuleParser::ReadRuleLine(std::string_view szText, size_t& nConsumed,
                                                          size_t& nLinesPassed)
{
    nLinesPassed = 0;
    size_t nLineStart = 0;
    while (nLineStart < szText.size()) {
        size_t nEnd = szText.find('\n', nLineStart);
        const bool bHasFeed = nEnd != std::string_view::npos;
        if (!bHasFeed)
            nEnd = szText.size();  // a last line without a line feed still counts
        std::string_view szLine = szText.substr(nLineStart, nEnd - nLineStart);
        // A lone carriage return is the empty line of a CRLF file.
        const bool bEmpty = szLine.empty() || szLine == "\r";
        if (!bEmpty && szLine[0] != '#' && szLine[0] != ' ' && szLine[0] != '\t') {
            nConsumed = nEnd;
            return szLine;
        }
        if (!bHasFeed)
            break;
        nLineStart = nEnd + 1;
        ++nLinesPassed;
    }
    nConsumed = szText.size();
    return std::nullopt;
}

int CRuleParser::SplitRuleLine(std::string_view szLine, RuleFields& fields)
{
    return CutRuleLine(szLine, fields) == SplitFault::kNone ? 1 : 0;
}

void CRuleParser::ClearWorkingRecords()
{
    *m_pCurHeader = RuleNode{};
    *m_pCurOptions = RuleOptions{};
    m_pCurHeader->m_pOptions = m_pCurOptions.get();
}

int CRuleParser::ParseSignatureFromRuleFile(const std::string& strRoot)
{
    m_strRoot = strRoot;
    const std::string strMaster(kMasterListPath);
    m_strCurFile = strMaster;
    m_nCurLine = 0;

    std::vector<uint8_t> aMaster;
    switch (ReadWholeFile(FullPath(strMaster), aMaster)) {
    case ReadResult::kOpenFailed:
        ShowMessageBox("not be able to open masterrulefile", "error open master rule file");
        m_strCurFile.clear();
        return 0;
    case ReadResult::kAllocFailed:
        ShowMessageBox("Error Allocate memory for master file", "error allocating memory for master file");
        m_strCurFile.clear();
        return 0;
    case ReadResult::kOk:
        break;
    }
    DescrambleBuffer(aMaster.data(), g_abScrambleKey, aMaster.size(), kScrambleKeyLength);

    const std::string_view szMaster = AsText(aMaster);
    size_t nPos = 0;
    size_t nEntryLine = 0;
    while (nPos < szMaster.size()) {
        size_t nConsumed = 0;
        const std::string_view szEntry = NextMasterEntry(szMaster.substr(nPos), nConsumed);
        nPos += nConsumed;
        ++nEntryLine;
        std::string strPath(kRuleFilePrefix);
        strPath += szEntry;
        if (ParseRuleFile(strPath) == 0) {
            // Point at the master list entry that named the failed file.
            m_strCurFile = strMaster;
            m_nCurLine = nEntryLine;
            ShowMessageBox("there is error parse rule file", "error parsing rule file");
        }
    }
    m_strCurFile.clear();
    m_nCurLine = 0;
    IndexRuleSets();
    return 1;
}

int CRuleParser::ParseRuleFile(const std::string& strPath)
{
    m_strCurFile = strPath;
    m_nCurLine = 0;
    std::vector<uint8_t> aBuffer;
    switch (ReadWholeFile(FullPath(strPath), aBuffer)) {
    case ReadResult::kOpenFailed:
        ShowMessageBox("not be able to open file rule: fn", "error open rule file");
        return 0;
    case ReadResult::kAllocFailed:
        ShowMessageBox("Error Allocate memory for rule file", "error allocating memory for rule file");
        return 0;
    case ReadResult::kOk:
        break;
    }
    DescrambleBuffer(aBuffer.data(), g_abScrambleKey, aBuffer.size(), kScrambleKeyLength);
    return ParseRuleLines(AsText(aBuffer), strPath);
}

int CRuleParser::ParseRuleText(std::string_view szText, std::string_view strPath)
{
    const int nResult = ParseRuleLines(szText, strPath);
    IndexRuleSets();
    return nResult;
}

int CRuleParser::ParseRuleLines(std::string_view szText, std::string_view strPath)
{
    m_strCurFile = std::string(strPath);
    size_t nPos = 0;
    size_t nLineIndex = 0;  // 0-based number of the line at nPos
    while (nPos < szText.size()) {
        size_t nConsumed = 0;
        size_t nLinesPassed = 0;
        const std::optional<std::string_view> szLine = ReadRuleLine(szText.substr(nPos), nConsumed, nLinesPassed);
        if (!szLine)
            break;
        nLineIndex += nLinesPassed;
        m_nCurLine = nLineIndex + 1;
        // Position stays on the line feed that ended the line; the next read
        // passes it as an empty line.
        nPos += nConsumed;
        ++m_nRuleLinesRead;

        RuleFields fields;
        const SplitFault fault = CutRuleLine(*szLine, fields);
        if (fault != SplitFault::kNone) {
            std::string strText(strPath);
            strText += " line " + std::to_string(m_nCurLine);
            strText += fault == SplitFault::kTooFewFields ? ": rule line has fewer than eight fields; skipped"
                                                          : ": rule line has no closing \")\"; skipped";
            ShowMessageBox(strText, "error parsing rule line");
            continue;
        }

        ClearWorkingRecords();
        // The header parsers report their own faults; a side they could not
        // parse keeps zeros and the rule is still filed.
        ParseNet(fields.m_szSrcAddr, kSideSource);
        ParseNet(fields.m_szDstAddr, kSideDestination);
        ParsePort(fields.m_szSrcPort, kSideSource);
        ParsePort(fields.m_szDstPort, kSideDestination);
        ParseRuleOptions(fields.m_szOptions, strPath);
        FileRule(fields.m_szProtocol, fields.m_szSrcPort, fields.m_szDstPort);
    }
    m_nCurLine = 0;
    return 1;
}

std::string CRuleParser::FullPath(const std::string& strPath) const
{
    if (m_strRoot.empty())
        return strPath;
    if (m_strRoot.back() == '/')
        return m_strRoot + strPath;
    return m_strRoot + "/" + strPath;
}

const char* CRuleParser::KeepText(std::string_view szText)
{
    return m_aTexts.Keep(szText);
}

ContentPattern* CRuleParser::NewPattern()
{
    return &m_aPatterns.Add();
}

RuleAddressList* CRuleParser::NewAddressList()
{
    return &m_aAddressLists.Add();
}

}  // namespace tarnwick
