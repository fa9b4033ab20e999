// Records of the rule store: one parsed rule header with its list links
// (RuleNode), its option block (RuleOptions) and its payload patterns
// (ContentPattern). The store (CRuleParser) owns all of them; after loading
// they are only read, by any number of sensor threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace tarnwick {

struct ContentPattern;
struct RuleOptions;
struct RuleAddressList;
struct RuleSetIndex;

// An IPv6 address with the number of leading bits that count.
struct Ip6Prefix {
    uint8_t m_aBytes[16] = {};  // network order
    uint8_t m_nLength = 128;
};

inline bool Ip6PrefixContains(const Ip6Prefix& prefix, const uint8_t* pAddr16)
{
    const unsigned nBytes = prefix.m_nLength / 8u, nBits = prefix.m_nLength % 8u;
    for (unsigned i = 0; i < nBytes; ++i)
        if (prefix.m_aBytes[i] != pAddr16[i])
            return false;
    const uint8_t nMask = static_cast<uint8_t>(0xFF00u >> nBits);
    return nBits == 0 || ((prefix.m_aBytes[nBytes] ^ pAddr16[nBytes]) & nMask) == 0;
}

// The IPv6 part of an address field: it matches an IPv6 address inside one of
// the prefixes, inverted by m_bNot. A field written as an IPv6 address is
// IPv6-only: its IPv4 fields are set so that no IPv4 address matches them.
struct RuleAddress6 {
    std::vector<Ip6Prefix> m_aPrefixes;
    int32_t m_bNot = 0;
    int32_t m_bIp6Only = 0;
};

// A bracketed port list ("[25,587]", "![80,8000:8080]"): a port passes when
// it lies in one of the ranges (or there are none) and in none of the
// excluded ones, inverted by m_bNot.
struct RulePortList {
    struct Range {
        uint16_t m_nLow, m_nHigh;
    };
    std::vector<Range> m_aRanges;
    std::vector<Range> m_aExcluded;
    int32_t m_bNot = 0;

    bool Accepts(uint16_t nPort) const
    {
        const auto in = [nPort](const std::vector<Range>& a) {
            for (const Range& r : a)
                if (nPort >= r.m_nLow && nPort <= r.m_nHigh)
                    return true;
            return false;
        };
        const bool bIn = (m_aRanges.empty() || in(m_aRanges)) && !in(m_aExcluded);
        return bIn != (m_bNot != 0);
    }
};

// One member of a bracketed address list, or the whole of a single address
// field: the same fields a RuleNode keeps per side.
struct RuleAddress {
    uint32_t m_nAddr = 0;  // host byte order
    uint32_t m_nMask = 0;  // host byte order
    int32_t m_bAny = 0;
    int32_t m_bNot = 0;
    const RuleAddressList* m_pList = nullptr;  // a nested list, or nullptr
    const RuleAddress6* m_p6 = nullptr;        // IPv6 part, or nullptr: IPv4 only
};

// "[a,b,...]": the side matches when the address matches any member.
struct RuleAddressList {
    std::vector<RuleAddress> m_aMembers;
    int32_t m_bIp6Only = 0;  // every member is IPv6-only: no IPv4 address matches
    int32_t m_bHasIp6 = 0;   // some member may match an IPv6 address
};

struct RuleNode {
    uint32_t m_nSrcAddr;  // host byte order
    uint32_t m_nSrcMask;
    uint32_t m_nDstAddr;
    uint32_t m_nDstMask;
    int32_t m_bSrcAny;
    int32_t m_bDstAny;
    int32_t m_bSrcNot;
    int32_t m_bDstNot;
    uint16_t m_nSrcPortHigh;
    uint16_t m_nSrcPortLow;
    uint16_t m_nSrcPort;
    int32_t m_bSrcPortNot;
    uint16_t m_nDstPortHigh;
    uint16_t m_nDstPortLow;
    uint16_t m_nDstPort;
    int32_t m_bDstPortNot;
    RuleNode* m_pPrev;
    RuleNode* m_pNext;
    RuleOptions* m_pOptions;
    // Bracketed address lists; when set, the side matches through the list
    // (inverted by m_bSrcNot / m_bDstNot) instead of the single-address fields.
    const RuleAddressList* m_pSrcList;
    const RuleAddressList* m_pDstList;
    // IPv6 parts of the single-address sides (extended detection).
    const RuleAddress6* m_pSrcAddr6;
    const RuleAddress6* m_pDstAddr6;
    // Bracketed port lists; the port fields keep what a list read as before
    // (port 0), and only extended detection tests the list.
    const RulePortList* m_pSrcPortList;
    const RulePortList* m_pDstPortList;
    // Filed in this set only for a port of its lists: default detection,
    // which reads the lists as the port fields, never meets it here.
    int32_t m_bPortListOnly;
    // Which option checks the rule asks for (bit i: row i of the keyword
    // table), so that the analyser tests only those without reading the
    // whole option block.
    uint64_t m_nCheckMask;
    // On a set's head node: the set's index by destination port, once the
    // store has built it (nullptr before, and on every other node).
    const RuleSetIndex* m_pSetIndex;
};
static_assert(std::is_trivially_copyable_v<RuleNode>);

// Content kinds while parsing.
inline constexpr int32_t kContentKindContent = 12;
inline constexpr int32_t kContentKindUriContent = 18;

// Session modes.
inline constexpr int32_t kSessionPrintable = 1;
inline constexpr int32_t kSessionAll = 2;
inline constexpr int32_t kSessionBinary = 3;

// Flag and fragment-bit modifiers.
inline constexpr uint8_t kModifierExact = 0;
inline constexpr uint8_t kModifierAll = 1;   // "+"
inline constexpr uint8_t kModifierAny = 2;   // "*"
inline constexpr uint8_t kModifierNone = 3;  // "!"

// RPC field mask bits.
inline constexpr uint32_t kRpcProgram = 1;
inline constexpr uint32_t kRpcVersion = 2;
inline constexpr uint32_t kRpcProcedure = 4;

// How often a matching rule may alert, per tracked address (threshold and
// detection_filter). Honoured only in extended detection.
enum class RateKind : uint8_t {
    kNone = 0,
    kLimit,      // the first N matches of each window alert
    kThreshold,  // every Nth match within a window alerts
    kBoth,       // the Nth match of each window alerts, once
    kDetection,  // every match after the Nth within a window alerts
};
enum class RateTrack : uint8_t { kBySrc = 0, kByDst };

struct RuleRateLimit {
    RateKind m_nKind;  // kNone: not given, or given with a bad value
    RateTrack m_nTrack;
    uint32_t m_nCount;
    uint32_t m_nSeconds;
};

struct RuleOptions {
    // Presence flags: 1 when the keyword occurs in the rule.
    int32_t m_bTtl;
    int32_t m_bTos;
    int32_t m_bId;
    int32_t m_bIpopts;
    int32_t m_bFragbits;
    int32_t m_bFlags;
    int32_t m_bSeq;
    int32_t m_bAck;
    int32_t m_bItype;
    int32_t m_bIcode;
    int32_t m_bIcmpSeq;
    int32_t m_bDsize;
    int32_t m_bContent;
    int32_t m_bContentList;
    int32_t m_bOffset;
    int32_t m_bDepth;
    int32_t m_bNocase;
    int32_t m_bSession;
    int32_t m_bUricontent;
    int32_t m_bSameip;
    int32_t m_bStateless;
    int32_t m_bRegex;
    int32_t m_bMsg;
    int32_t m_bIcmpId;
    int32_t m_bLogto;
    int32_t m_bRpc;
    int32_t m_bResp;
    int32_t m_bReact;
    int32_t m_bReference;
    int32_t m_bSid;
    int32_t m_bRev;
    int32_t m_bClasstype;
    int32_t m_bPriority;
    int32_t m_bTag;
    int32_t m_bIpProto;

    // Values.
    int32_t m_nSid;
    int32_t m_nRev;
    uint8_t m_nClassLevel;  // 2, 3 or 4; 0 without classtype
    int32_t m_nPriority;
    const char* m_szMsg;        // as written, normally with its quotes; store-owned
    const char* m_szReference;  // store-owned
    uint8_t m_nStateless;       // never set
    int32_t m_nTtl;             // exact, -1 when not given
    int32_t m_nTtlUpper;
    int32_t m_nTtlLower;
    uint16_t m_nIpId;  // host byte order
    uint8_t m_nTos;
    uint8_t m_bTosNot;
    uint8_t m_nIpOption;
    uint8_t m_bIpOptionAny;
    uint16_t m_nFragBits;  // network byte order
    uint8_t m_nFragBitsModifier;
    uint8_t m_nTcpFlags;
    uint8_t m_nTcpFlagsModifier;
    uint8_t m_nTcpFlagsMask;
    uint32_t m_nSeq;  // network byte order
    uint32_t m_nAck;  // network byte order
    int32_t m_nIcmpType;
    int32_t m_nIcmpCode;
    uint16_t m_nIcmpId;   // network byte order
    uint32_t m_nIcmpSeq;  // the 16-bit value in network byte order
    int32_t m_nDsize;     // exact, -1 when not given
    int32_t m_nDsizeLower;
    int32_t m_nDsizeUpper;
    ContentPattern* pPattern;  // first pattern of the rule, nullptr when none
    int32_t m_nContentKind;    // parse time only
    const char* m_szContentList;  // store-owned
    int32_t m_nSession;
    uint32_t m_nRpcProgram;
    uint32_t m_nRpcVersion;
    uint32_t m_nRpcProcedure;
    uint32_t m_nRpcMask;
    int32_t m_nThreshold;
    // Parsed "threshold:" and "detection_filter:" values, and the rule they
    // belong to (its rule line's number in the store), which keys their
    // tracking: every node of a rule shares it.
    RuleRateLimit m_threshold;
    RuleRateLimit m_detectionFilter;
    uint32_t m_nRateRule;
};
static_assert(std::is_trivially_copyable_v<RuleOptions>);

// One content or uricontent pattern with its Boyer-Moore tables. Shared by all
// nodes of its rule; owns its bytes and tables.
struct ContentPattern {
    uint8_t m_bNegated = 0;
    int32_t m_nOffset = 0;
    int32_t m_nDepth = 0;  // 0: no limit
    int32_t m_nLength = 0;
    std::unique_ptr<uint8_t[]> m_pPatternBuffer;  // m_nLength bytes and a zero
    std::unique_ptr<int32_t[]> m_pSkipTable;      // 256 entries
    std::unique_ptr<int32_t[]> m_pShiftTable;     // m_nLength entries; none for length 0
    ContentPattern* m_pNext = nullptr;
    int32_t m_bNocase = 0;
};

}  // namespace tarnwick
