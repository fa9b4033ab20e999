// An index of one rule set by destination port: for each range of ports, the
// set's nodes, in set order, whose destination port field accepts the ports
// of that range. The destination port is the first thing tested of a rule and
// depends on nothing else, so walking a port's candidates finds the same first
// matching rule as walking the whole set, while skipping the rules of other
// services.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "rules/RuleRecords.h"

namespace tarnwick {

// What the walk tests of a candidate before it touches the node, side by
// side in one small record so that most candidates are passed over from one
// cache line: the source port field, and (m_nTests) the TCP flags, the
// fragment bits, whether IP options or an RPC call are required, and the
// first byte of an anchored content pattern. Each is a test the full check would also fail.
inline constexpr uint8_t kPrefilterFlags = 1;     // TCP flags option
inline constexpr uint8_t kPrefilterFragbits = 2;  // fragbits option
inline constexpr uint8_t kPrefilterIpopts = 4;    // ipopts option: needs an option item
inline constexpr uint8_t kPrefilterAnchor = 8;    // first pattern must start at m_nAnchorOffset
inline constexpr uint8_t kPrefilterRpc = 16;      // rpc option: needs an RPC call header

struct RulePrefilter {
    uint16_t m_nSrcPort;
    uint16_t m_nSrcPortLow;
    uint16_t m_nSrcPortHigh;
    uint8_t m_bSrcPortNot;
    uint8_t m_nTests;
    uint8_t m_nTcpFlags;
    uint8_t m_nTcpFlagsMask;
    uint8_t m_nTcpFlagsModifier;
    uint8_t m_nFragBits;  // the flag bits as the top byte of the flags-and-offset word
    uint8_t m_nFragBitsModifier;
    uint8_t m_nAnchorByte;  // upper-cased when m_bAnchorNocase
    uint8_t m_bAnchorNocase;
    uint16_t m_nAnchorOffset;
};

struct RuleSetIndex {
    std::vector<uint32_t> m_anRangeStart;  // first port of each range, ascending; [0] is 0
    std::vector<uint32_t> m_anFirstNode;   // range i: entries m_anFirstNode[i] .. m_anFirstNode[i + 1]
    std::vector<RuleNode*> m_apNodes;
    std::vector<RulePrefilter> m_aFilters;  // one per entry of m_apNodes
    // The range of each privileged port, looked up directly: most packets
    // of a set go to (or come from) one of them.
    std::vector<uint32_t> m_anPrivilegedRange;

    struct Candidates {
        std::span<RuleNode* const> m_apNodes;
        const RulePrefilter* m_pFilters;
    };
    // The candidate nodes for a packet's destination port, with their filters.
    Candidates For(uint16_t nDstPort) const;
};

// A set whose index would hold more entries than this is walked whole.
inline constexpr size_t kRuleSetIndexLimit = size_t{1} << 22;

// 1 when a node's destination port field accepts nPort.
inline int AcceptsDstPort(const RuleNode& node, uint32_t nPort)
{
    if (node.m_bDstPortNot)
        return nPort != node.m_nDstPort;
    return nPort == node.m_nDstPort || (nPort >= node.m_nDstPortLow && nPort <= node.m_nDstPortHigh);
}

// Builds the index of the set starting at pHead. Returns 0 (and leaves the
// index empty) when it would exceed kRuleSetIndexLimit entries.
int BuildRuleSetIndex(const RuleNode* pHead, RuleSetIndex& index);

}  // namespace tarnwick
