// Packing and unpacking of the scrambled rule files (see RuleFileCodec.h).
#include "RuleFileCodec.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "common/FileDescriptor.h"
#include "rules/RuleParser.h"

namespace tarnwick {
namespace {

// Builds the "<path>: <strerror>" text that the header promises for failed reads and writes.
std::string ErrnoText(const std::string& strPath, int nErrno)
{
    return strPath + ": " + std::strerror(nErrno);
}

constexpr std::string_view kRuleDataDir = "bin_rule_data";

// A name as it can be shown on one line: line feeds and other control bytes
// as \n or \xHH.
std::string Printable(std::string_view szName)
{
    // Each control byte becomes \x and two lower-case hex digits, e.g. a tab becomes \x09 and DEL
    // becomes \x7f.
    static constexpr char kHex[] = "0123456789abcdef";
    std::string strOut;
    for (const char c : szName) {
        const auto n = static_cast<unsigned char>(c);
        if (c == '\n') {
            strOut += "\\n";
        } else if (n < 0x20 || n == 0x7f) {
            strOut += "\\x";
            strOut.push_back(kHex[n >> 4]);
            strOut.push_back(kHex[n & 15]);
        } else {
            strOut.push_back(c);
        }
    }
    return strOut;
}

}  // namespace

void ScrambleBytes(std::span<uint8_t> aBytes)
{
    // Byte i uses key byte i % kScrambleKeyLength, so a file must be processed from its first
    // byte. With the 39-byte key, byte 40 uses key byte 1. Applying it twice restores the input.
    for (size_t i = 0; i < aBytes.size(); ++i)
        aBytes[i] ^= g_abScrambleKey[i % kScrambleKeyLength];
}

std::string ScrambleText(std::string_view szText)
{
    // Works on a copy, so the caller's text is left unchanged.
    std::string strOut(szText);
    ScrambleBytes(std::span(reinterpret_cast<uint8_t*>(strOut.data()), strOut.size()));
    return strOut;
}

int IsValidRuleFileName(std::string_view szName)
{
    if (szName.empty() || szName == "." || szName == "..")
        return 0;
    // The view is given length 3 so that the zero byte is part of the set; the literal alone would
    // end at it.
    return szName.find_first_of(std::string_view("\n/\0", 3)) == std::string_view::npos ? 1 : 0;
}

std::string JoinPath(const std::string& strDir, std::string_view szRelative)
{
    // An empty directory leaves the path relative, so it resolves against the current directory.
    if (strDir.empty())
        return std::string(szRelative);
    std::string strPath = strDir;
    // Avoids a doubled slash: "rules/" and "rules" both join with "x" to "rules/x".
    if (strPath.back() != '/')
        strPath.push_back('/');
    strPath.append(szRelative);
    return strPath;
}

int ReadFileBytes(const std::string& strPath, std::string& strData, std::string& strError)
{
    CFileDescriptor fd(::open(strPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        strError = ErrnoText(strPath, errno);
        return 0;
    }
    strData.clear();
    // The file is read in 64 KiB chunks; on a read error, strData keeps whatever was read before
    // the failure.
    char acBuffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), acBuffer, sizeof(acBuffer));
        if (n < 0) {
            // A read interrupted by a signal is retried rather than reported.
            if (errno == EINTR)
                continue;
            strError = ErrnoText(strPath, errno);
            return 0;
        }
        if (n == 0)
            break;
        strData.append(acBuffer, static_cast<size_t>(n));
    }
    return 1;
}

int WriteFileBytes(const std::string& strPath, std::string_view szData, std::string& strError)
{
    // Creates the file or truncates it; new files get mode 0644 before the umask applies.
    CFileDescriptor fd(::open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.Get() < 0) {
        strError = ErrnoText(strPath, errno);
        return 0;
    }
    size_t nDone = 0;
    // write may take fewer bytes than asked, so the loop resumes at nDone until all of szData is
    // written.
    while (nDone < szData.size()) {
        const ssize_t n = ::write(fd.Get(), szData.data() + nDone, szData.size() - nDone);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            strError = ErrnoText(strPath, errno);
            return 0;
        }
        nDone += static_cast<size_t>(n);
    }
    // The result of close is checked because a write error can first be reported when the file is
    // closed.
    if (fd.Close() != 0) {
        strError = ErrnoText(strPath, errno);
        return 0;
    }
    return 1;
}

int PackRuleFiles(std::span<const RuleFileEntry> aEntries, const std::string& strDir, std::string& strError)
{
    // The views point into aEntries, whose strings outlive this set.
    std::set<std::string_view> aNames;
    std::string strMaster;
    for (const RuleFileEntry& entry : aEntries) {
        if (!IsValidRuleFileName(entry.m_strName)) {
            strError = "refusing rule file name \"" + Printable(entry.m_strName) +
                       "\": a master-list entry must be a plain file name (no line feed, no \"/\")";
            return 0;
        }
        if (!aNames.insert(entry.m_strName).second) {
            strError = "two rule files are named \"" + Printable(entry.m_strName) + "\"";
            return 0;
        }
        // Every name ends in a line feed, so entries "a" and "b" give "a\nb\n".
        strMaster.append(entry.m_strName).push_back('\n');
    }

    const std::string strDataDir = JoinPath(strDir, kRuleDataDir);
    std::error_code ec;
    // An existing directory is not an error.
    std::filesystem::create_directories(strDataDir, ec);
    if (ec) {
        strError = strDataDir + ": " + ec.message();
        return 0;
    }
    // Rule files first, master list last: an interrupted pack never leaves a
    // new master list naming files that were not written.
    for (const RuleFileEntry& entry : aEntries) {
        const std::string strPath = JoinPath(strDir, std::string(kRuleFilePrefix) + entry.m_strName);
        // Stops at the first failure, leaving earlier rule files written and the old master list
        // in place.
        if (!WriteFileBytes(strPath, ScrambleText(entry.m_strText), strError))
            return 0;
    }
    return WriteFileBytes(JoinPath(strDir, kMasterListPath), ScrambleText(strMaster), strError);
}

int UnpackRuleFiles(const std::string& strDir, std::vector<RuleFileEntry>& aEntries, std::string& strError)
{
    const std::string strMasterPath = JoinPath(strDir, kMasterListPath);
    std::string strMaster;
    if (!ReadFileBytes(strMasterPath, strMaster, strError))
        return 0;
    // The master list is descrambled in place before its lines are split.
    ScrambleBytes(std::span(reinterpret_cast<uint8_t*>(strMaster.data()), strMaster.size()));

    aEntries.clear();
    std::string_view szRest = strMaster;
    size_t nEntry = 0;
    while (!szRest.empty()) {
        ++nEntry;
        const size_t nEnd = szRest.find('\n');
        const std::string_view szName = szRest.substr(0, nEnd);
        // Without a further line feed, the rest is the last entry: "a\nb" gives "a" and "b". A
        // trailing line feed adds no empty entry, but "a\n\nb" yields an empty second entry, which
        // is refused.
        szRest = nEnd == std::string_view::npos ? std::string_view() : szRest.substr(nEnd + 1);
        if (!IsValidRuleFileName(szName)) {
            // Such an entry could only name a file outside bin_rule_data/ or none at all.
            strError = strMasterPath + ": entry " + std::to_string(nEntry) + " (\"" + Printable(szName) +
                       "\") is not a plain file name";
            return 0;
        }
        RuleFileEntry entry;
        entry.m_strName = szName;
        if (!ReadFileBytes(JoinPath(strDir, std::string(kRuleFilePrefix) + entry.m_strName), entry.m_strText,
                           strError))
            return 0;
        // Each rule file is descrambled from its own byte 0, matching how PackRuleFiles scrambled
        // it.
        ScrambleBytes(std::span(reinterpret_cast<uint8_t*>(entry.m_strText.data()), entry.m_strText.size()));
        aEntries.push_back(std::move(entry));
    }
    return 1;
}

}  // namespace tarnwick
