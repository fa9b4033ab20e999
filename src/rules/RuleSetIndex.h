// The index of one rule set, built once per load:
//  - positions: the set's nodes in set order, each with its prefilter record;
//  - by destination port: the positions whose destination port field accepts
//    every port, and for each range of ports the other positions accepting
//    it. The destination port is the first thing tested of a rule and
//    depends on nothing else, so walking a port's candidates in position
//    order finds the same first matching rule as walking the whole set;
//  - in a set of TCP packets, the every-port positions whose rule tests the
//    TCP flags narrowly (most rules without a content: scans) listed apart,
//    by the flags byte of the packets whose flags they accept;
//  - with a pattern matcher: for each fast pattern the positions of the rules
//    it was chosen for, and the candidate lists again without those rules.
//    A rule with a fast pattern can only match a payload that contains it,
//    so the candidates of a packet are the rules without one plus the rules
//    whose fast pattern the payload contains, still in position order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "rules/Prefilter.h"
#include "rules/RuleRecords.h"

namespace tarnwick {

class CPatternMatcher;

// Lists of positions packed in one array: list i is m_anPositions from
// m_anFirst[i] to m_anFirst[i + 1].
struct PositionLists {
    std::vector<uint32_t> m_anFirst;
    std::vector<uint32_t> m_anPositions;

    size_t Count() const { return m_anFirst.empty() ? 0 : m_anFirst.size() - 1; }
    std::span<const uint32_t> List(size_t i) const
    {
        return {m_anPositions.data() + m_anFirst[i], m_anPositions.data() + m_anFirst[i + 1]};
    }
};

struct RuleSetIndex {
    std::vector<RuleNode*> m_apNodes;       // by position
    std::vector<RulePrefilter> m_aFilters;  // by position

    std::vector<uint32_t> m_anRangeStart;  // first port of each range, ascending; [0] is 0
    // The range of each privileged port, looked up directly: most packets
    // of a set go to (or come from) one of them.
    std::vector<uint32_t> m_anPrivilegedRange;
    std::vector<uint32_t> m_anEveryPort;  // positions accepting every port (but those by flags)
    PositionLists m_everyPortByFlags;     // none, or by TCP flags byte: every-port positions accepting it
    PositionLists m_ranges;               // by range: the other positions accepting it

    // Set only when the set is prefiltered by fast patterns.
    const CPatternMatcher* m_pMatcher = nullptr;
    // Extended detection: the ip set's fast patterns follow the set's own,
    // from pattern number m_nIpPatternBase on (the ip set's numbers
    // shifted), in m_pExtendedMatcher or, when that is nullptr, in
    // m_pMatcher itself; so one scan serves the set and the ip set after
    // it. m_pIpIndex is nullptr when no matcher holds both.
    const RuleSetIndex* m_pIpIndex = nullptr;
    uint32_t m_nIpPatternBase = 0;
    const CPatternMatcher* m_pExtendedMatcher = nullptr;
    PositionLists m_patterns;  // by the matcher's pattern number
    std::vector<uint32_t> m_anEveryPortUnpatterned;
    PositionLists m_everyPortUnpatternedByFlags;
    PositionLists m_rangesUnpatterned;

    struct Candidates {
        std::span<const uint32_t> m_anEveryPort;
        std::span<const uint32_t> m_anEveryPortByFlags;
        std::span<const uint32_t> m_anRange;
    };
    // The candidate positions for a destination port (and the flags byte of
    // a TCP packet): all of them, or only those without a fast pattern.
    Candidates For(uint16_t nDstPort, uint8_t nTcpFlags, bool bUnpatterned = false) const;
    // All candidate nodes for a destination port and flags byte, in set order.
    std::vector<RuleNode*> CandidateNodes(uint16_t nDstPort, uint8_t nTcpFlags = 0) const;

    // Bytes held (the nodes themselves not counted).
    size_t MemoryUsed() const;
};

// A set whose index would hold more range entries than this is walked whole.
inline constexpr size_t kRuleSetIndexLimit = size_t{1} << 22;

// 1 when a node's destination port field accepts nPort.
inline int AcceptsDstPort(const RuleNode& node, uint32_t nPort)
{
    if (node.m_bDstPortNot)
        return nPort != node.m_nDstPort;
    return nPort == node.m_nDstPort || (nPort >= node.m_nDstPortLow && nPort <= node.m_nDstPortHigh);
}

// Builds the index of the set starting at pHead, without a matcher;
// bTcpPackets: the set is walked for TCP packets only. Returns 0 (and
// leaves the index empty) when it would exceed kRuleSetIndexLimit range
// entries.
int BuildRuleSetIndex(const RuleNode* pHead, RuleSetIndex& index, bool bTcpPackets = false);

// Moves the positions of anList whose rule has a TCP flags test that accepts
// few flag bytes into lists by flags byte (each under the bytes it accepts),
// when there are enough of them to gain.
void SplitByTcpFlags(std::vector<uint32_t>& anList, const std::vector<RulePrefilter>& aFilters,
                     PositionLists& byFlags);

}  // namespace tarnwick
