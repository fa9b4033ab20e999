#include "RuleLint.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>

#include "rules/RuleParser.h"
#include "rules/RuleText.h"

namespace tarnwick {
namespace {

// Payload bytes a live sensor's 68-byte snapshot leaves after Ethernet, a
// 20-byte IPv4 header and the smallest header of each protocol.
constexpr int64_t kLiveTcpPayload = 14;
constexpr int64_t kLiveUdpPayload = 26;
constexpr int64_t kLiveIcmpEchoPayload = 26;  // echo: identifier and sequence skipped as well
constexpr int64_t kLiveIcmpPayload = 30;
// Longer patterns are refused by the loader, with its message.
constexpr int64_t kMaxPatternLength = 65535;

// How the loader keeps a number: the low 32 bits as a signed value, then
// the field's width.
enum class Width { k8, k16, k32, kUnsigned32 };

int64_t KeptValue(std::string_view szValue, Width eWidth)
{
    const int32_t n = ReadDecimal(szValue);
    switch (eWidth) {
    case Width::k8: return static_cast<uint8_t>(n);
    case Width::k16: return static_cast<uint16_t>(n);
    case Width::kUnsigned32: return static_cast<uint32_t>(n);
    case Width::k32: break;
    }
    return n;
}

// The value written, read as the loader reads it (white space, sign,
// digits) but without wrapping; nullopt when there are no digits.
std::optional<int64_t> WrittenValue(std::string_view szValue)
{
    std::string_view sz = SkipSpace(szValue);
    const bool bNegative = !sz.empty() && sz[0] == '-';
    if (!sz.empty() && (sz[0] == '-' || sz[0] == '+'))
        sz.remove_prefix(1);
    int64_t nValue = 0;
    size_t nDigits = 0;
    for (; nDigits < sz.size() && sz[nDigits] >= '0' && sz[nDigits] <= '9'; ++nDigits)
        nValue = std::min<int64_t>(nValue * 10 + (sz[nDigits] - '0'), INT64_C(1) << 60);
    if (nDigits == 0)
        return std::nullopt;
    return bNegative ? -nValue : nValue;
}

std::string_view Trimmed(std::string_view sz)
{
    sz = SkipSpace(sz);
    while (!sz.empty() && IsRuleSpace(sz.back()))
        sz.remove_suffix(1);
    return sz;
}

// What is wrong with a number against its range, or nullopt; szWhat names it.
std::optional<std::string> NumberProblem(std::string_view szWhat, std::string_view szValue, int64_t nMin,
                                         int64_t nMax, Width eWidth)
{
    const std::string strWritten(Trimmed(szValue));
    const std::optional<int64_t> nWritten = WrittenValue(szValue);
    if (!nWritten)
        return std::string(szWhat) + " " + strWritten + " is not a number; it is read as 0";
    if (*nWritten >= nMin && *nWritten <= nMax)
        return std::nullopt;
    std::string strText = std::string(szWhat) + " " + strWritten + " is out of range (" + std::to_string(nMin) +
                          " to " + std::to_string(nMax) + ")";
    const int64_t nKept = KeptValue(szValue, eWidth);
    if (nKept != *nWritten)
        strText += "; it is read as " + std::to_string(nKept);
    return strText;
}

// Bytes the pattern text decodes to, as the loader decodes it: "|hex|" runs
// give a byte per pair of digits, a backslash makes the next character
// literal, control and non-ASCII bytes need one.
int64_t PatternLength(std::string_view szText)
{
    int64_t n = 0;
    bool bLiteral = false;
    bool bHex = false;
    bool bPendingDigit = false;
    for (const char ch : szText) {
        const auto c = static_cast<uint8_t>(ch);
        if (ch == '|' && !bLiteral) {
            bHex = !bHex;
            bPendingDigit = false;
        } else if (ch == '\\' && !bLiteral) {
            bLiteral = true;
        } else if (ch == '"' && !bLiteral) {
            // dropped, with the loader's message
        } else if (bHex && ch != '|' && ch != '\\' && ch != '"') {
            if (std::isxdigit(c)) {
                n += bPendingDigit ? 1 : 0;
                bPendingDigit = !bPendingDigit;
            }
        } else if ((c >= 0x1F && c <= 0x7E) || bLiteral) {
            ++n;
            bLiteral = false;
        }
    }
    return n;
}

enum class Kind {
    kText,     // any text but an empty one
    kNumber,   // a number in [min, max]
    kCompare,  // "N", ">N" or "<N"
    kTos,      // "N" or "!N"
    kContent,  // a quoted pattern
    kOffset,   // a number that places the last pattern
    kSid,      // a number, once per rule set
    kItype,    // a number that also decides how much of an ICMP payload is captured
};

struct LintKeyword {
    std::string_view m_szKeyword;
    Kind m_eKind;
    int64_t m_nMin = 0;
    int64_t m_nMax = 0;
    Width m_eWidth = Width::k32;
};

constexpr int64_t kInt32Max = INT32_MAX;
constexpr int64_t kUint32Max = UINT32_MAX;

// The keywords whose values the loader reads (others are ignored there too).
constexpr LintKeyword kLintKeywords[] = {
    {"msg:", Kind::kText},
    {"reference:", Kind::kText},
    {"classtype:", Kind::kText},
    {"content_list:", Kind::kText},
    {"ipopts:", Kind::kText},
    {"fragbits:", Kind::kText},
    {"flags:", Kind::kText},
    {"session:", Kind::kText},
    {"rpc:", Kind::kText},
    {"content:", Kind::kContent},
    {"uricontent:", Kind::kContent},
    {"ttl:", Kind::kCompare, 0, 255},
    {"dsize:", Kind::kCompare, 0, 65535},
    {"tos:", Kind::kTos, 0, 255, Width::k8},
    {"id:", Kind::kNumber, 0, 65535, Width::k16},
    {"seq:", Kind::kNumber, 0, kUint32Max, Width::kUnsigned32},
    {"ack:", Kind::kNumber, 0, kUint32Max, Width::kUnsigned32},
    {"itype:", Kind::kItype, 0, 255},
    {"icode:", Kind::kNumber, 0, 255},
    {"icmp_id:", Kind::kNumber, 0, 65535, Width::k16},
    {"icmp_seq:", Kind::kNumber, 0, 65535, Width::k16},
    {"offset:", Kind::kOffset, 0, kInt32Max},
    {"depth:", Kind::kNumber, 0, kInt32Max},
    {"sid:", Kind::kSid, 0, kInt32Max},
    {"rev:", Kind::kNumber, 0, kInt32Max},
    {"priority:", Kind::kNumber, 0, kInt32Max},
};

// One content item as the live check needs it.
struct LintPattern {
    std::string_view m_szText;  // between the quotes
    int64_t m_nLength = 0;
    int64_t m_nOffset = 0;
    bool m_bNegated = false;
};

std::optional<LintPattern> ReadPattern(std::string_view szValue)
{
    LintPattern pattern;
    if (!szValue.empty() && szValue[0] == '!') {
        pattern.m_bNegated = true;
        szValue = SkipSpace(szValue.substr(1));
    }
    const size_t nOpen = szValue.find('"');
    const size_t nClose = szValue.rfind('"');
    if (nOpen == std::string_view::npos || nClose == nOpen)
        return std::nullopt;  // the loader tells of it
    pattern.m_szText = szValue.substr(nOpen + 1, nClose - nOpen - 1);
    pattern.m_nLength = PatternLength(pattern.m_szText);
    return pattern;
}

// The payload bytes a live sensor captures of a rule's protocol (filed by
// its first letters, as the loader files it); nullopt for rules that no
// packet is compared with.
std::optional<int64_t> LivePayload(std::string_view szProtocol, int32_t nItype)
{
    if (StartsWith(szProtocol, "t"))
        return kLiveTcpPayload;
    if (StartsWith(szProtocol, "u"))
        return kLiveUdpPayload;
    if (StartsWith(szProtocol, "ic"))
        return nItype == 0 || nItype == 8 ? kLiveIcmpEchoPayload : kLiveIcmpPayload;
    return std::nullopt;
}

// Upper bound of dsize:>N, as the loader sets it.
constexpr int32_t kDsizeUpper = 1500;

// What a port list is without extended detection: the loader reads the
// field as one number, or as a range up to the number after its first colon.
std::string DefaultListReading(std::string_view szPort)
{
    const bool bNot = szPort[0] == '!';
    const size_t nColon = szPort.find(':');
    const std::string strPorts =
        nColon == std::string_view::npos ? "port 0" : "ports 0 to " + std::to_string(ReadDecimal(szPort.substr(nColon + 1)) & 0xFFFF);
    return (bNot ? "every port but " : "") + strPorts;
}

std::string Shortened(std::string_view sz)
{
    constexpr size_t kMax = 32;
    return sz.size() <= kMax ? std::string(sz) : std::string(sz.substr(0, kMax)) + "...";
}

}  // namespace

void CRuleLinter::LintFile(const std::string& strFile, std::string_view szText)
{
    m_strFile = strFile;
    size_t nPos = 0;
    size_t nLineIndex = 0;
    while (nPos < szText.size()) {
        size_t nConsumed = 0;
        size_t nLinesPassed = 0;
        const std::optional<std::string_view> szLine =
            CRuleParser::ReadRuleLine(szText.substr(nPos), nConsumed, nLinesPassed);
        if (!szLine)
            break;
        nLineIndex += nLinesPassed;
        m_nLine = nLineIndex + 1;
        nPos += nConsumed;
        RuleFields fields;
        if (!CRuleParser::SplitRuleLine(*szLine, fields))
            continue;  // the loader tells of it
        LintHeader(fields);
        LintOptions(fields);
    }
}

void CRuleLinter::LintHeader(const RuleFields& fields)
{
    const auto lintPort = [&](std::string_view szValue) {
        if (std::optional<std::string> strProblem = NumberProblem("port", szValue, 0, 65535, Width::k16))
            Warn(std::move(*strProblem));
    };
    for (const std::string_view szPort : {fields.m_szSrcPort, fields.m_szDstPort}) {
        if (szPort.empty() || szPort[0] == 'a' || szPort[0] == '$')
            continue;
        if (szPort.find('[') != std::string_view::npos) {
            Warn("port list " + std::string(szPort) + " is read as a list only with extended detection; without it the field is read as " +
                 DefaultListReading(szPort));
            continue;
        }
        const size_t nColon = szPort.find(':');
        const bool bPrefixed = szPort[0] == ':' || szPort[0] == '!';
        lintPort(bPrefixed ? szPort.substr(1) : szPort.substr(0, nColon));
        if (!bPrefixed && nColon != std::string_view::npos && nColon + 1 < szPort.size())
            lintPort(szPort.substr(nColon + 1));
    }
    for (const std::string_view szAddress : {fields.m_szSrcAddr, fields.m_szDstAddr}) {
        if (szAddress.find_first_not_of('!') != 0 && szAddress.find_first_not_of('!') != std::string_view::npos &&
            szAddress[szAddress.find_first_not_of('!')] == 'a' && szAddress.find(':') == std::string_view::npos)
            Warn("address " + std::string(szAddress) + " is read as any: a negated any matches every address");
        for (size_t nSlash = szAddress.find('/'); nSlash != std::string_view::npos;
             nSlash = szAddress.find('/', nSlash + 1)) {
            const std::string_view szRest = szAddress.substr(nSlash + 1);
            const std::string_view szMask = szRest.substr(0, szRest.find_first_of(",]"));
            // An IPv6 prefix (0 to 128) is the loader's to judge: it names a
            // bad one in its own message.
            const size_t nStart = szAddress.find_last_of("[,!", nSlash);
            const std::string_view szMember =
                szAddress.substr(nStart == std::string_view::npos ? 0 : nStart + 1, nSlash);
            if (szMember.substr(0, szMember.find('/')).find(':') != std::string_view::npos)
                continue;
            const std::optional<int64_t> nWritten = WrittenValue(szMask);
            const int32_t nKept = ReadDecimal(szMask);
            if (nWritten && *nWritten >= 0 && *nWritten <= 32)
                continue;
            Warn("mask /" + std::string(szMask) + " is out of range (0 to 32); it is read as /" +
                 std::to_string(nKept >= 0 && nKept <= 32 ? nKept : 32));
        }
    }
}

void CRuleLinter::LintOptions(const RuleFields& fields)
{
    const std::string_view szOptions = fields.m_szOptions;
    const size_t nLast = szOptions.rfind(';');
    std::vector<LintPattern> aPatterns;
    int32_t nItype = -1;
    for (size_t nStart = 0; nLast != std::string_view::npos && nStart <= nLast;) {
        const size_t nEnd = ItemEnd(szOptions, nStart, nLast);
        const std::string_view szItem = SkipSpace(szOptions.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
        const auto* pKeyword = std::find_if(std::begin(kLintKeywords), std::end(kLintKeywords),
                                            [&](const LintKeyword& k) { return StartsWith(szItem, k.m_szKeyword); });
        if (pKeyword == std::end(kLintKeywords))
            continue;
        const std::string_view szName = pKeyword->m_szKeyword.substr(0, pKeyword->m_szKeyword.size() - 1);
        const std::string_view szValue = Trimmed(szItem.substr(pKeyword->m_szKeyword.size()));
        if (szValue.empty()) {
            Warn("empty value of " + std::string(szName));
            continue;
        }
        const auto lintNumber = [&](std::string_view szNumber) {
            if (std::optional<std::string> strProblem =
                    NumberProblem(szName, szNumber, pKeyword->m_nMin, pKeyword->m_nMax, pKeyword->m_eWidth))
                Warn(std::move(*strProblem));
        };
        switch (pKeyword->m_eKind) {
        case Kind::kText:
            break;
        case Kind::kNumber:
            lintNumber(szValue);
            break;
        case Kind::kCompare:
            lintNumber(szValue[0] == '<' || szValue[0] == '>' ? szValue.substr(1) : szValue);
            // ">N" reads as N < size < 1500.
            if (szName == "dsize" && szValue[0] == '>' && ReadDecimal(szValue.substr(1)) >= kDsizeUpper - 1)
                Warn("dsize:" + std::string(szValue) + " can never match: \">N\" is read as N < size < " +
                     std::to_string(kDsizeUpper));
            break;
        case Kind::kTos:
            lintNumber(szValue[0] == '!' ? szValue.substr(1) : szValue);
            break;
        case Kind::kContent:
            if (const std::optional<LintPattern> pattern = ReadPattern(szValue))
                aPatterns.push_back(*pattern);
            break;
        case Kind::kOffset:
            lintNumber(szValue);
            if (!aPatterns.empty())
                aPatterns.back().m_nOffset = ReadDecimal(szValue);
            break;
        case Kind::kSid: {
            lintNumber(szValue);
            const std::string strHere = m_strFile + ":" + std::to_string(m_nLine);
            const auto [it, bFirst] = m_aSidHomes.emplace(ReadDecimal(szValue), strHere);
            if (!bFirst)
                Warn("sid " + std::to_string(it->first) + " is also used at " + it->second);
            break;
        }
        case Kind::kItype:
            lintNumber(szValue);
            nItype = ReadDecimal(szValue);
            break;
        }
    }

    const std::optional<int64_t> nLive = LivePayload(fields.m_szProtocol, nItype);
    for (const LintPattern& pattern : aPatterns) {
        if (!nLive || pattern.m_bNegated || pattern.m_nLength > kMaxPatternLength ||
            pattern.m_nOffset + pattern.m_nLength <= *nLive)
            continue;
        Warn("content \"" + Shortened(pattern.m_szText) + "\" (" + std::to_string(pattern.m_nLength) +
             (pattern.m_nLength == 1 ? " byte" : " bytes") + " at offset " + std::to_string(pattern.m_nOffset) +
             ") lies past the " + std::to_string(*nLive) +
             " payload bytes a live sensor captures of " + std::string(fields.m_szProtocol) +
             ": it can never match live");
    }
}

void CRuleLinter::Warn(std::string strText)
{
    m_aWarnings.push_back({m_strFile, m_nLine, std::move(strText)});
}

}  // namespace tarnwick
