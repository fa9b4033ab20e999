// Rule options: cutting the text between a rule's parentheses into items,
// the keyword table (OptionKeywords.h), the value syntax of each keyword, and
// the classification levels of classtype.
#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "common/MessageBox.h"
#include "rules/ContentSearch.h"
#include "rules/OptionChecks.h"
#include "rules/OptionKeywords.h"
#include "rules/Prefilter.h"
#include "rules/RateLimitParse.h"
#include "rules/RuleParser.h"
#include "rules/RuleText.h"

namespace tarnwick {

// Turns the options text of one rule into settings of the current RuleOptions, and builds the bit
// masks over the keyword table that are handed out below. ParseRuleOptions cuts the text into
// items at ';'. FindKeyword then picks the first table row whose keyword starts the item, and the
// row's presence flag is set. If the row has a value parser, it receives an OptionItem that
// bundles the item, its value and the parser. Each row's index is its bit in every 64-bit mask, so
// CheckMaskOf, ApplicableChecks, SettledChecks and LearnerRows all follow the same table order.
// Offset, depth and nocase change the last pattern, so they only act after a content item.
struct OptionItem {
    // The parser reading the current rule; ParseContentItem, ParseRateItem and Keep call back into
    // it.
    CRuleParser& m_parser;
    // The settings being filled for the current rule; every value parser writes here.
    RuleOptions& m_options;
    std::string_view m_szItem;     // from the keyword up to the closing ";" (excluded)
    std::string_view m_szValue;    // after the keyword and its white space
    // Size of the table keyword with its ':' or ';'. For "nocase;" this is 7, while m_szItem,
    // which has lost its ';', is only 6 long.
    size_t m_nKeywordLength;
    std::string_view m_strPath;    // for content messages only
    std::string_view m_szOptions;  // the rule's whole options text, likewise
    // The store's text copy (a private service of the store).
    const char* (*m_pfnKeepText)(CRuleParser& parser, std::string_view szText);

    // Returns the store's copy of szText. msg, reference and content_list keep that pointer rather
    // than a view into the options text.
    const char* Keep(std::string_view szText) const { return m_pfnKeepText(m_parser, szText); }
};

namespace {

using namespace std::string_view_literals;

// One row of kIpOptionNames: a name to prefix-match in an ipopts value, and the settings it gives.
struct IpOptionName {
    std::string_view m_szName;
    uint8_t m_nCode;  // IPv4 option number (RFC 791 and later)
    // 1 only for "any", whose code is 0.
    uint8_t m_bAny;
};

// Prefix-compared in this order, so "lsrre" stands before "lsrr".
constexpr IpOptionName kIpOptionNames[] = {
    {"rr", 7, 0},      {"eol", 0, 0},     {"nop", 1, 0},     {"ts", 68, 0},     {"sec", 130, 0},
    {"lsrre", 132, 0}, {"lsrr", 131, 0},  {"ssrr", 137, 0},  {"satid", 136, 0}, {"any", 0, 1},
};

// A flags letter and the TCP header bit it sets.
struct FlagLetter {
    char m_chLetter;  // either case
    uint8_t m_nBit;
};

// TCP header flag bits (RFC 793; "1" and "2" are the two reserved bits above URG).
constexpr FlagLetter kTcpFlagLetters[] = {
    {'F', 0x01}, {'S', 0x02}, {'R', 0x04}, {'P', 0x08}, {'A', 0x10}, {'U', 0x20}, {'2', 0x40}, {'1', 0x80},
};

// ASCII only: characters outside 'a'..'z' come back unchanged, so digits and modifiers pass
// through.
char UpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

// Returns 0 for unknown characters, so they add nothing when ORed in; 's' gives 0x02, like 'S'.
uint8_t TcpFlagBit(char c)
{
    for (const FlagLetter& letter : kTcpFlagLetters) {
        if (UpperAscii(c) == letter.m_chLetter)
            return letter.m_nBit;
    }
    return 0;
}

// "+", "*", "!" of flags and fragbits; -1 for any other character.
int ModifierOf(char c)
{
    switch (c) {
    case '+': return kModifierAll;
    case '*': return kModifierAny;
    case '!': return kModifierNone;
    // Not a modifier; callers test the result for >= 0.
    default: return -1;
    }
}

// An unsigned number in C notation: decimal, "0x" hexadecimal or "0" octal,
// after optional white space and sign. Consumes what it reads; keeps the low
// 32 bits.
uint32_t ReadCNumber(std::string_view& sz)
{
    std::string_view szRest = SkipSpace(sz);
    bool bNegative = false;
    if (!szRest.empty() && (szRest[0] == '+' || szRest[0] == '-')) {
        bNegative = szRest[0] == '-';
        szRest.remove_prefix(1);
    }
    // Letters continue past 'f' so that the test DigitValue(c) < nBase rejects them in base 8, 10
    // and 16 alike; 99 is above every base used.
    auto DigitValue = [](char c) -> uint32_t {
        if (c >= '0' && c <= '9')
            return static_cast<uint32_t>(c - '0');
        if (c >= 'a' && c <= 'z')
            return static_cast<uint32_t>(c - 'a' + 10);
        if (c >= 'A' && c <= 'Z')
            return static_cast<uint32_t>(c - 'A' + 10);
        return 99;
    };
    uint32_t nBase = 10;
    // "0x" counts as a hex prefix only when a hex digit follows it. "0xg" falls to base 8, reads
    // the single "0" and leaves "xg".
    const bool bHex = szRest.size() >= 3 && szRest[0] == '0' && (szRest[1] == 'x' || szRest[1] == 'X') &&
                      DigitValue(szRest[2]) < 16;
    if (bHex) {
        nBase = 16;
        szRest.remove_prefix(2);
    } else if (!szRest.empty() && szRest[0] == '0') {
        nBase = 8;
    }
    size_t nDigits = 0;
    uint32_t nValue = 0;
    // The multiplication wraps in uint32_t, so only the low 32 bits stay; "0x1F" gives 31.
    while (nDigits < szRest.size() && DigitValue(szRest[nDigits]) < nBase)
        nValue = nValue * nBase + DigitValue(szRest[nDigits++]);
    if (nDigits == 0)
        return 0;  // nothing read: the text is left as it was
    sz = szRest.substr(nDigits);
    // A minus sign negates modulo 2^32, so "-5" gives 4294967291.
    return bNegative ? 0u - nValue : nValue;
}

// The pattern that offset, depth and nocase apply to.
ContentPattern* LastPattern(RuleOptions& options)
{
    // Walks from pPattern to the tail of the list. Returns null when no pattern exists yet, and
    // then offset, depth and nocase change nothing.
    ContentPattern* pPattern = options.pPattern;
    while (pPattern && pPattern->m_pNext)
        pPattern = pPattern->m_pNext;
    return pPattern;
}

// ">N", "<N" or "N" of ttl and dsize: which of the three forms, and N.
char RangeForm(std::string_view szValue, int32_t& nNumber)
{
    // Only the first character selects the form; "=5" or any other start takes the plain branch
    // and is passed whole to ReadDecimal.
    const char chForm = szValue.empty() ? '\0' : szValue[0];
    if (chForm == '>' || chForm == '<') {
        nNumber = ReadDecimal(szValue.substr(1));
        return chForm;
    }
    nNumber = ReadDecimal(szValue);
    return '=';
}

void ParseMsg(OptionItem& item) { item.m_options.m_szMsg = item.Keep(item.m_szValue); }
void ParseReference(OptionItem& item) { item.m_options.m_szReference = item.Keep(item.m_szValue); }
void ParseContentList(OptionItem& item) { item.m_options.m_szContentList = item.Keep(item.m_szValue); }

void ParseTtl(OptionItem& item)
{
    RuleOptions& o = item.m_options;
    // All three start at -1, so an earlier ttl item leaves nothing behind.
    o.m_nTtl = o.m_nTtlUpper = o.m_nTtlLower = -1;
    int32_t n = 0;
    switch (RangeForm(item.m_szValue, n)) {
    // ">10" gives the range 10 to 255, and m_nTtl stays -1.
    case '>':
        o.m_nTtlLower = n;
        o.m_nTtlUpper = 255;
        break;
    case '<':
        o.m_nTtlUpper = n;
        o.m_nTtlLower = 0;
        break;
    // "64" sets the exact value and both bounds to 64.
    default:
        o.m_nTtl = o.m_nTtlLower = o.m_nTtlUpper = n;
        break;
    }
}

void ParseDsize(OptionItem& item)
{
    RuleOptions& o = item.m_options;
    // Reset as in ParseTtl, so no earlier dsize value survives.
    o.m_nDsize = o.m_nDsizeLower = o.m_nDsizeUpper = -1;
    int32_t n = 0;
    switch (RangeForm(item.m_szValue, n)) {
    case '>':
        o.m_nDsizeLower = n;
        // ">100" gives the range 100 to 1500.
        o.m_nDsizeUpper = 1500;
        break;
    case '<':
        o.m_nDsizeUpper = n;
        o.m_nDsizeLower = 0;
        break;
    // A plain "N" sets only m_nDsize; both bounds keep -1.
    default:
        o.m_nDsize = n;
        break;
    }
}

void ParseTos(OptionItem& item)
{
    std::string_view szValue = item.m_szValue;
    item.m_options.m_bTosNot = 0;
    // "!8" sets m_bTosNot and reads 8.
    if (!szValue.empty() && szValue[0] == '!') {
        item.m_options.m_bTosNot = 1;
        szValue.remove_prefix(1);
    }
    // The cast keeps the low 8 bits of what ReadDecimal returns.
    item.m_options.m_nTos = static_cast<uint8_t>(ReadDecimal(szValue));
}

// The cast keeps the low 16 bits.
void ParseId(OptionItem& item) { item.m_options.m_nIpId = static_cast<uint16_t>(ReadDecimal(item.m_szValue)); }

void ParseIpopts(OptionItem& item)
{
    RuleOptions& o = item.m_options;
    o.m_nIpOption = 0;  // end of option list, also for unknown names
    o.m_bIpOptionAny = 0;
    // The first prefix match wins, so "lsrre" gives 132 and "lsrr" gives 131. "any" sets
    // m_bIpOptionAny with code 0.
    for (const IpOptionName& name : kIpOptionNames) {
        if (StartsWith(item.m_szValue, name.m_szName)) {
            o.m_nIpOption = name.m_nCode;
            o.m_bIpOptionAny = name.m_bAny;
            return;
        }
    }
}

// IPv4 flags-and-offset word (RFC 791): reserved 0x8000, DF 0x4000, MF 0x2000.
void ParseFragbits(OptionItem& item)
{
    uint16_t nBits = 0;
    // Without a modifier character the match is exact.
    uint8_t nModifier = kModifierExact;
    // Letters may be in either case, and other characters count only if they are modifiers. When
    // several modifiers appear the last one wins, so "DM+" gives 0x6000 with kModifierAll.
    for (const char c : item.m_szValue) {
        switch (UpperAscii(c)) {
        case 'D': nBits |= 0x4000; break;
        case 'M': nBits |= 0x2000; break;
        case 'R': nBits |= 0x8000; break;
        default:
            if (ModifierOf(c) >= 0)
                nModifier = static_cast<uint8_t>(ModifierOf(c));
            break;
        }
    }
    // Compared with the raw header word, so kept in network byte order.
    item.m_options.m_nFragBits = htons(nBits);
    item.m_options.m_nFragBitsModifier = nModifier;
}

void ParseFlags(OptionItem& item)
{
    std::string_view szValue = item.m_szValue;
    uint8_t nFlags = 0;
    uint8_t nModifier = kModifierExact;
    uint8_t nMask = 0;
    size_t i = 0;
    // The letters run up to the first ','; what follows lists the mask bits. "SA,12" gives flags
    // 0x12 and mask 0xC0.
    for (; i < szValue.size() && szValue[i] != ','; ++i) {
        const char c = szValue[i];
        if (c == '0')
            nFlags = 0;  // "no flags at all": clears the letters before it
        else if (ModifierOf(c) >= 0)
            nModifier = static_cast<uint8_t>(ModifierOf(c));
        else
            nFlags |= TcpFlagBit(c);
    }
    if (i < szValue.size()) {
        // Only leading white space is skipped; any character that is not a flag letter adds 0 to
        // the mask.
        for (const char c : SkipSpace(szValue.substr(i + 1)))
            nMask |= TcpFlagBit(c);
    }
    // With no ',' the mask stays 0.
    item.m_options.m_nTcpFlags = nFlags;
    item.m_options.m_nTcpFlagsModifier = nModifier;
    item.m_options.m_nTcpFlagsMask = nMask;
}

void ParseSeq(OptionItem& item)
{
    // Stored in network byte order, as fragbits is.
    item.m_options.m_nSeq = htonl(static_cast<uint32_t>(ReadDecimal(item.m_szValue)));
}

void ParseAck(OptionItem& item)
{
    item.m_options.m_nAck = htonl(static_cast<uint32_t>(ReadDecimal(item.m_szValue)));
}

void ParseItype(OptionItem& item) { item.m_options.m_nIcmpType = ReadDecimal(item.m_szValue); }
void ParseIcode(OptionItem& item) { item.m_options.m_nIcmpCode = ReadDecimal(item.m_szValue); }

void ParseIcmpId(OptionItem& item)
{
    // Cut to 16 bits first, then stored in network byte order.
    item.m_options.m_nIcmpId = htons(static_cast<uint16_t>(ReadDecimal(item.m_szValue)));
}

void ParseIcmpSeq(OptionItem& item)
{
    item.m_options.m_nIcmpSeq = htons(static_cast<uint16_t>(ReadDecimal(item.m_szValue)));
}

void ParseContentItem(OptionItem& item, int32_t nKind)
{
    // The kind is recorded before ParseContent runs; ParseOffset later tests it against 0.
    item.m_options.m_nContentKind = nKind;
    // Passes the item with its keyword length, plus the path and the whole options text, which
    // OptionItem carries only for this call.
    item.m_parser.ParseContent(item.m_szItem, item.m_nKeywordLength, item.m_strPath, item.m_szOptions);
}

void ParseContent(OptionItem& item) { ParseContentItem(item, kContentKindContent); }
void ParseUricontent(OptionItem& item) { ParseContentItem(item, kContentKindUriContent); }

void ParseOffset(OptionItem& item)
{
    // Offset is ignored until a content or uricontent item has set the kind.
    if (item.m_options.m_nContentKind == 0)
        return;
    if (ContentPattern* pPattern = LastPattern(item.m_options))
        pPattern->m_nOffset = ReadDecimal(item.m_szValue);
}

void ParseDepth(OptionItem& item)
{
    if (ContentPattern* pPattern = LastPattern(item.m_options))
        pPattern->m_nDepth = ReadDecimal(item.m_szValue);
}

void ParseNocase(OptionItem& item)
{
    if (ContentPattern* pPattern = LastPattern(item.m_options)) {
        pPattern->m_bNocase = 1;
        // The pattern's tables are built again once m_bNocase is set.
        BuildPatternTables(pPattern);
    }
}

void ParseSession(OptionItem& item)
{
    constexpr struct {
        std::string_view m_szName;
        int32_t m_nMode;
    } kModes[] = {{"printable", kSessionPrintable}, {"binary", kSessionBinary}, {"all", kSessionAll}};
    // Unknown or empty values leave 0. Names are prefix-matched, so "binaryX" still gives
    // kSessionBinary.
    item.m_options.m_nSession = 0;
    for (const auto& mode : kModes) {
        if (StartsWith(item.m_szValue, mode.m_szName)) {
            item.m_options.m_nSession = mode.m_nMode;
            return;
        }
    }
}

// "program,version,procedure": each a number or "*", separated by any one
// character; the value may end after any field.
void ParseRpc(OptionItem& item)
{
    RuleOptions& o = item.m_options;
    // Member pointers let one loop fill the three fields in order, and anBits gives each field's
    // bit in m_nRpcMask.
    uint32_t RuleOptions::*const apFields[] = {&RuleOptions::m_nRpcProgram, &RuleOptions::m_nRpcVersion,
                                               &RuleOptions::m_nRpcProcedure};
    constexpr uint32_t anBits[] = {kRpcProgram, kRpcVersion, kRpcProcedure};
    // Everything is reset first, so "*" fields stay 0 with their mask bit clear.
    o.m_nRpcProgram = o.m_nRpcVersion = o.m_nRpcProcedure = 0;
    o.m_nRpcMask = 0;
    std::string_view sz = item.m_szValue;
    for (size_t nField = 0; nField < 3; ++nField) {
        if (nField > 0) {
            // "100000" alone sets only the program and its bit.
            if (sz.empty())
                return;
            sz.remove_prefix(1);  // the separator
        }
        // "100000,*,3" sets program 100000 and procedure 3, with the mask kRpcProgram |
        // kRpcProcedure.
        if (!sz.empty() && sz[0] == '*') {
            sz.remove_prefix(1);
        } else {
            // ReadCNumber accepts decimal, hex and octal here, unlike the other numeric options.
            o.*apFields[nField] = ReadCNumber(sz);
            o.m_nRpcMask |= anBits[nField];
        }
    }
}

void ParseSid(OptionItem& item) { item.m_options.m_nSid = ReadDecimal(item.m_szValue); }
void ParseRev(OptionItem& item) { item.m_options.m_nRev = ReadDecimal(item.m_szValue); }
void ParsePriority(OptionItem& item) { item.m_options.m_nPriority = ReadDecimal(item.m_szValue); }
// threshold and detection_filter: a bad value is reported and leaves the
// rule without that limit, as other bad values leave their defaults.
void ParseRateItem(OptionItem& item, RuleRateLimit RuleOptions::*pLimit, bool bWithType)
{
    // Filled in by ParseRateLimit with the reason when the value is rejected.
    std::string strFault;
    const RuleRateLimit limit = ParseRateLimit(item.m_szValue, bWithType, strFault);
    // The result is stored even when it is kNone, so a bad value replaces any earlier limit of the
    // same keyword.
    item.m_options.*pLimit = limit;
    // Records the parser's count of rule lines read at this point.
    item.m_options.m_nRateRule = static_cast<uint32_t>(item.m_parser.RuleLinesRead());
    if (limit.m_nKind == RateKind::kNone) {
        // The keyword is cut from the item itself, so the message shows it with its ':'.
        const std::string_view szKeyword = item.m_szItem.substr(0, item.m_nKeywordLength);
        ShowMessageBox(std::string(item.m_strPath) + " line " + std::to_string(item.m_parser.CurrentLine()) + ": " +
                           std::string(szKeyword) + " " + strFault + "; the rule alerts without it",
                       "error parsing rule options");
    }
}

void ParseThreshold(OptionItem& item)
{
    // The number is stored for either form.
    item.m_options.m_nThreshold = ReadDecimal(item.m_szValue);
    // "threshold:N" is this language's own form, a number kept as it is;
    // only the named form ("type ..., track ...") limits alerts.
    const char chFirst = item.m_szValue.empty() ? '\0' : UpperAscii(item.m_szValue[0]);
    // "threshold:5" keeps 5 and sets no limit. "threshold:type limit, ..." starts with a letter,
    // so it is parsed as a rate limit with its type.
    if (chFirst >= 'A' && chFirst <= 'Z')
        ParseRateItem(item, &RuleOptions::m_threshold, true);
}

// bWithType is false, so detection_filter is parsed without a type field.
void ParseDetectionFilter(OptionItem& item) { ParseRateItem(item, &RuleOptions::m_detectionFilter, false); }

void ParseClasstype(OptionItem& item)
{
    // Levels run from 2 to 4, so the cast loses nothing.
    item.m_options.m_nClassLevel = static_cast<uint8_t>(CRuleParser::GetClassTypeLevel(item.m_szValue));
}

// Short names for the packets column of kKeywords.
constexpr uint8_t kIp = kPacketsIp, kTcp = kPacketsTcp, kIcmp = kPacketsIcmp;

// Tested in this order; the first keyword that starts the item wins. At most
// 64 rows: a rule's checks are a mask over them.
//   keyword, presence flag, value parser, packet check, packets checked, prefilter learner, learner settles check
const OptionKeyword kKeywords[] = {
    {"msg:", &RuleOptions::m_bMsg, ParseMsg, nullptr, 0, nullptr, false},
    {"logto:", &RuleOptions::m_bLogto, nullptr, nullptr, 0, nullptr, false},
    {"ttl:", &RuleOptions::m_bTtl, ParseTtl, CheckTtl, kIp, nullptr, false},
    {"tos:", &RuleOptions::m_bTos, ParseTos, CheckTos, kIp, nullptr, false},
    {"id:", &RuleOptions::m_bId, ParseId, CheckId, kIp, nullptr, false},
    {"ipopts:", &RuleOptions::m_bIpopts, ParseIpopts, CheckIpopts, kIp, LearnIpopts, false},
    {"fragbits:", &RuleOptions::m_bFragbits, ParseFragbits, CheckFragbits, kIp, LearnFragbits, true},
    {"dsize:", &RuleOptions::m_bDsize, ParseDsize, CheckDsize, kIp, nullptr, false},
    {"flags:", &RuleOptions::m_bFlags, ParseFlags, CheckFlags, kTcp, LearnFlags, true},
    {"seq:", &RuleOptions::m_bSeq, ParseSeq, CheckSeq, kTcp, nullptr, false},
    {"ack:", &RuleOptions::m_bAck, ParseAck, CheckAck, kTcp, nullptr, false},
    {"itype:", &RuleOptions::m_bItype, ParseItype, CheckItype, kIcmp, nullptr, false},
    {"icode:", &RuleOptions::m_bIcode, ParseIcode, CheckIcode, kIcmp, nullptr, false},
    {"icmp_id:", &RuleOptions::m_bIcmpId, ParseIcmpId, CheckIcmpId, kIcmp, nullptr, false},
    {"icmp_seq:", &RuleOptions::m_bIcmpSeq, ParseIcmpSeq, CheckIcmpSeq, kIcmp, nullptr, false},
    // Patterns are searched after every check has passed (CheckContent).
    {"content:", &RuleOptions::m_bContent, ParseContent, nullptr, 0, LearnContent, false},
    {"content_list:", &RuleOptions::m_bContentList, ParseContentList, nullptr, 0, nullptr, false},
    {"offset:", &RuleOptions::m_bOffset, ParseOffset, nullptr, 0, nullptr, false},
    {"depth:", &RuleOptions::m_bDepth, ParseDepth, nullptr, 0, nullptr, false},
    {"nocase;", &RuleOptions::m_bNocase, ParseNocase, nullptr, 0, nullptr, false},
    {"session:", &RuleOptions::m_bSession, ParseSession, nullptr, 0, nullptr, false},
    {"rpc:", &RuleOptions::m_bRpc, ParseRpc, CheckRpc, kIp, LearnRpc, false},
    {"resp:", &RuleOptions::m_bResp, nullptr, nullptr, 0, nullptr, false},
    {"react:", &RuleOptions::m_bReact, nullptr, nullptr, 0, nullptr, false},
    {"reference:", &RuleOptions::m_bReference, ParseReference, nullptr, 0, nullptr, false},
    {"sid:", &RuleOptions::m_bSid, ParseSid, nullptr, 0, nullptr, false},
    {"rev:", &RuleOptions::m_bRev, ParseRev, nullptr, 0, nullptr, false},
    {"classtype:", &RuleOptions::m_bClasstype, ParseClasstype, nullptr, 0, nullptr, false},
    {"priority:", &RuleOptions::m_bPriority, ParsePriority, nullptr, 0, nullptr, false},
    {"uricontent:", &RuleOptions::m_bUricontent, ParseUricontent, nullptr, 0, LearnContent, false},
    {"tag:", &RuleOptions::m_bTag, nullptr, nullptr, 0, nullptr, false},
    {"ip_proto:", &RuleOptions::m_bIpProto, nullptr, nullptr, 0, nullptr, false},
    {"sameip:", &RuleOptions::m_bSameip, nullptr, nullptr, 0, nullptr, false},
    // Compared with the end of the text as its tenth character: an item always
    // ends with its ";", so this keyword never matches; m_bStateless stays 0.
    {"stateless\0"sv, nullptr, nullptr, nullptr, 0, nullptr, false},
    {"regex:", &RuleOptions::m_bRegex, nullptr, nullptr, 0, nullptr, false},
    {"activates:", nullptr, nullptr, nullptr, 0, nullptr, false},
    {"activated_by:", nullptr, nullptr, nullptr, 0, nullptr, false},
    {"count:", nullptr, nullptr, nullptr, 0, nullptr, false},
    {"threshold:", nullptr, ParseThreshold, nullptr, 0, nullptr, false},
    {"detection_filter:", nullptr, ParseDetectionFilter, nullptr, 0, nullptr, false},
};
// Every mask here is a uint64_t and each row's bit is 1 shifted by its index, which needs an index
// below 64.
static_assert(std::size(kKeywords) <= 64);

const OptionKeyword* FindKeyword(std::string_view szItemWithEnd)
{
    // The rows by the first letter of their keyword, in table order.
    static const std::array<uint64_t, 256> s_anRowsByLetter = [] {
        // Built once, on the first call; each byte maps to the rows whose keyword starts with it.
        std::array<uint64_t, 256> anRows{};
        for (size_t i = 0; i < std::size(kKeywords); ++i)
            anRows[static_cast<uint8_t>(kKeywords[i].m_szKeyword[0])] |= uint64_t{1} << i;
        return anRows;
    }();
    if (szItemWithEnd.empty())
        return nullptr;
    // Visits the set bits from the lowest, clearing each with nRows & (nRows - 1), so rows are
    // tried in table order. For 'c' the order is content, content_list, classtype, count.
    // "content_list:..." is not taken by "content:", because its eighth character is '_'.
    for (uint64_t nRows = s_anRowsByLetter[static_cast<uint8_t>(szItemWithEnd[0])]; nRows != 0; nRows &= nRows - 1) {
        const OptionKeyword& keyword = kKeywords[std::countr_zero(nRows)];
        if (StartsWith(szItemWithEnd, keyword.m_szKeyword))
            return &keyword;
    }
    return nullptr;
}

// The masks over the rows, worked out once.
struct CheckMasks {
    // Index 0 is a packet with neither header.
    uint64_t m_anApplicable[4] = {};  // by (TCP header ? 1 : 0) | (ICMP header ? 2 : 0)
    // Rows whose learner settles their check.
    uint64_t m_nSettled = 0;
    uint64_t m_nChecked = 0;  // rows with a check
    uint64_t m_nLearned = 0;  // rows with a learner
};

const CheckMasks& Masks()
{
    static const CheckMasks s_masks = [] {
        CheckMasks masks;
        for (size_t i = 0; i < std::size(kKeywords); ++i) {
            const OptionKeyword& keyword = kKeywords[i];
            const uint64_t nBit = uint64_t{1} << i;
            // Rows without a presence flag are left out of every mask, since a rule can never mark
            // them present.
            if (keyword.m_pfnLearn && keyword.m_pbPresent)
                masks.m_nLearned |= nBit;
            if (!keyword.m_pfnCheck || !keyword.m_pbPresent)
                continue;
            masks.m_nChecked |= nBit;
            for (unsigned nKind = 0; nKind < 4; ++nKind) {
                // IP checks apply to every packet kind, TCP checks only with bit 1 and ICMP checks
                // only with bit 2. Kind 1 thus gets the IP and TCP rows.
                const bool bApplies = (keyword.m_nPackets & kPacketsIp) ||
                                      ((keyword.m_nPackets & kPacketsTcp) && (nKind & 1)) ||
                                      ((keyword.m_nPackets & kPacketsIcmp) && (nKind & 2));
                if (bApplies)
                    masks.m_anApplicable[nKind] |= nBit;
            }
            if (keyword.m_bSettled)
                masks.m_nSettled |= nBit;
        }
        return masks;
    }();
    return s_masks;
}

}  // namespace

// The table in row order, which is also the bit order of every mask.
std::span<const OptionKeyword> OptionKeywords()
{
    return kKeywords;
}

// Only rows with a check and a presence flag are visited, so the member pointer is never null. A
// rule with ttl and flags set gets bits 2 and 8.
uint64_t CheckMaskOf(const RuleOptions& o)
{
    uint64_t nMask = 0;
    for (uint64_t nRows = Masks().m_nChecked; nRows != 0; nRows &= nRows - 1) {
        const unsigned i = static_cast<unsigned>(std::countr_zero(nRows));
        if (o.*kKeywords[i].m_pbPresent)
            nMask |= uint64_t{1} << i;
    }
    return nMask;
}

uint64_t LearnerRows()
{
    return Masks().m_nLearned;
}

// A packet with both headers uses index 3.
uint64_t ApplicableChecks(bool bTcp, bool bIcmp)
{
    return Masks().m_anApplicable[(bTcp ? 1 : 0) | (bIcmp ? 2 : 0)];
}

uint64_t SettledChecks()
{
    return Masks().m_nSettled;
}

void CRuleParser::ParseRuleOptions(std::string_view szOptions, std::string_view strPath)
{
    RuleOptions& options = *m_pCurOptions;
    // Text after the last ';' is never read. Without any ';' no item is parsed, though the header
    // still gets the options.
    const size_t nLast = szOptions.rfind(';');
    if (nLast != std::string_view::npos) {
        size_t nStart = 0;
        while (nStart <= nLast) {
            const size_t nEnd = ItemEnd(szOptions, nStart, nLast);
            // The item with its closing ";": "nocase;" and "stateless" compare
            // against that end too.
            const std::string_view szItemWithEnd =
                SkipSpace(szOptions.substr(nStart, nEnd + 1 - nStart));
            // Moves past the ';' at nEnd, so the next item begins right after it.
            nStart = nEnd + 1;

            const OptionKeyword* pKeyword = FindKeyword(szItemWithEnd);
            if (!pKeyword)
                continue;  // unknown keywords are ignored
            // The presence flag is set before the value is parsed, so it stays set even if parsing
            // fails.
            if (pKeyword->m_pbPresent)
                options.*(pKeyword->m_pbPresent) = 1;
            if (!pKeyword->m_pfnParse)
                continue;

            // Drops the closing ';' so that values end where the item does.
            const std::string_view szItem = szItemWithEnd.substr(0, szItemWithEnd.size() - 1);
            // The min keeps substr in range for "nocase;", whose keyword is one longer than the
            // item "nocase"; its value is then empty.
            const size_t nKeywordLength = std::min(pKeyword->m_szKeyword.size(), szItem.size());
            OptionItem item{*this,
                            options,
                            szItem,
                            SkipSpace(szItem.substr(nKeywordLength)),
                            pKeyword->m_szKeyword.size(),
                            strPath,
                            szOptions,
                            [](CRuleParser& parser, std::string_view szText) { return parser.KeepText(szText); }};
            try {
                pKeyword->m_pfnParse(item);
            } catch (const std::bad_alloc&) {
                // The item's copy could not be made; the item is skipped.
                ShowMessageBox("Insufficient Memory Available in ParseRuleOptions");
            }
        }
    }
    // Done whether or not any item was found.
    m_pCurHeader->m_pOptions = m_pCurOptions.get();
}

int CRuleParser::GetClassTypeLevel(std::string_view szValue)
{
    static constexpr std::string_view kLevel4[] = {
        "attempted-admin", "attempted-user",  "shellcode-detect",  "successful-admin",
        "successful-user", "trojan-activity", "unsuccessful-user", "web-application-attack",
    };
    static constexpr std::string_view kLevel3[] = {
        "attempted-dos",
        "attempted-recon",
        "bad-unknown",
        "denial-of-service",
        "misc-attack",
        "non-standard-protocol",
        "rpc-portmap-decode",
        "successful-dos",
        "successful-recon-largescale",
        "successful-recon-limited",
        "suspicious-filename-detect",
        "suspicious-login",
        "system-call-detect",
        "unusual-client-port-connection",
        "web-application-activity",
    };
    // An empty value gets level 2, like any unknown name.
    if (szValue.empty())
        return 2;
    // Names are prefix-matched and level 4 is tried first, so "attempted-user" gives 4 and
    // "attempted-dos" falls through to 3.
    for (const std::string_view szName : kLevel4) {
        if (StartsWith(szValue, szName))
            return 4;
    }
    for (const std::string_view szName : kLevel3) {
        if (StartsWith(szValue, szName))
            return 3;
    }
    return 2;
}

}  // namespace tarnwick
