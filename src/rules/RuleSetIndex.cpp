#include "rules/RuleSetIndex.h"

#include <algorithm>
#include <array>

namespace tarnwick {

RuleSetIndex::Candidates RuleSetIndex::For(uint16_t nDstPort) const
{
    size_t nRange;
    if (nDstPort < m_anPrivilegedRange.size()) {
        nRange = m_anPrivilegedRange[nDstPort];
    } else {
        const auto it = std::upper_bound(m_anRangeStart.begin(), m_anRangeStart.end(), uint32_t{nDstPort});
        nRange = static_cast<size_t>(it - m_anRangeStart.begin()) - 1;
    }
    const uint32_t nFirst = m_anFirstNode[nRange];
    return {{m_apNodes.data() + nFirst, m_apNodes.data() + m_anFirstNode[nRange + 1]}, m_aFilters.data() + nFirst};
}

namespace {

// A pattern that can only match at its offset: the window is exactly as
// long as the pattern (depth equal to its length). Then the payload byte at
// the offset must be the pattern's first byte.
bool IsAnchored(const ContentPattern& pattern)
{
    return !pattern.m_bNegated && pattern.m_nLength > 0 && pattern.m_nDepth == pattern.m_nLength &&
           pattern.m_nOffset >= 0 && pattern.m_nOffset <= 0xFFFF && pattern.m_pPatternBuffer;
}

uint8_t UpperCase(uint8_t c)
{
    return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

RulePrefilter MakePrefilter(const RuleNode& node)
{
    RulePrefilter filter{};
    filter.m_nSrcPort = node.m_nSrcPort;
    filter.m_nSrcPortLow = node.m_nSrcPortLow;
    filter.m_nSrcPortHigh = node.m_nSrcPortHigh;
    filter.m_bSrcPortNot = node.m_bSrcPortNot != 0;
    const RuleOptions* o = node.m_pOptions;
    if (!o)
        return filter;
    if (o->m_bFlags) {
        filter.m_nTests |= kPrefilterFlags;
        filter.m_nTcpFlags = o->m_nTcpFlags;
        filter.m_nTcpFlagsMask = o->m_nTcpFlagsMask;
        filter.m_nTcpFlagsModifier = o->m_nTcpFlagsModifier;
    }
    if (o->m_bFragbits) {
        filter.m_nTests |= kPrefilterFragbits;
        // Stored in network byte order: its first byte holds the three flag bits.
        filter.m_nFragBits = reinterpret_cast<const uint8_t*>(&o->m_nFragBits)[0];
        filter.m_nFragBitsModifier = o->m_nFragBitsModifier;
    }
    if (o->m_bIpopts)
        filter.m_nTests |= kPrefilterIpopts;
    if (o->m_bRpc)
        filter.m_nTests |= kPrefilterRpc;
    if (o->pPattern && IsAnchored(*o->pPattern)) {
        const ContentPattern& pattern = *o->pPattern;
        filter.m_nTests |= kPrefilterAnchor;
        filter.m_bAnchorNocase = pattern.m_bNocase != 0;
        filter.m_nAnchorByte =
            filter.m_bAnchorNocase ? UpperCase(pattern.m_pPatternBuffer[0]) : pattern.m_pPatternBuffer[0];
        filter.m_nAnchorOffset = static_cast<uint16_t>(pattern.m_nOffset);
    }
    return filter;
}

}  // namespace

int BuildRuleSetIndex(const RuleNode* pHead, RuleSetIndex& index)
{
    index = RuleSetIndex{};
    // Every port at which some node's verdict may change starts a range, so
    // each node accepts either all or none of a range's ports.
    std::vector<uint32_t> anStarts = {0};
    std::vector<const RuleNode*> apSet;
    for (const RuleNode* p = pHead; p; p = p->m_pNext) {
        apSet.push_back(p);
        for (uint32_t nPort : {uint32_t{p->m_nDstPort}, p->m_nDstPort + 1u})
            anStarts.push_back(nPort);
        if (!p->m_bDstPortNot && p->m_nDstPortLow <= p->m_nDstPortHigh) {
            anStarts.push_back(p->m_nDstPortLow);
            anStarts.push_back(p->m_nDstPortHigh + 1u);
        }
    }
    std::sort(anStarts.begin(), anStarts.end());
    anStarts.erase(std::unique(anStarts.begin(), anStarts.end()), anStarts.end());
    while (!anStarts.empty() && anStarts.back() > 0xFFFF)
        anStarts.pop_back();
    const uint32_t nRanges = static_cast<uint32_t>(anStarts.size());

    // The ranges a node accepts, as at most two runs of range numbers.
    const auto rangeOf = [&](uint32_t nPort) {
        return static_cast<uint32_t>(std::lower_bound(anStarts.begin(), anStarts.end(), nPort) - anStarts.begin());
    };
    struct Run {
        uint32_t m_nFirst, m_nEnd;
    };
    std::vector<std::array<Run, 2>> aRuns(apSet.size());
    std::vector<uint64_t> anCount(nRanges + 1, 0);
    uint64_t nTotal = 0;
    for (size_t i = 0; i < apSet.size(); ++i) {
        const RuleNode& node = *apSet[i];
        const uint32_t nSingle = rangeOf(node.m_nDstPort), nAfterSingle = rangeOf(node.m_nDstPort + 1u);
        Run a{0, 0}, b{0, 0};
        if (node.m_bDstPortNot) {
            a = {0, nSingle};
            b = {nAfterSingle, nRanges};
        } else {
            a = {nSingle, nAfterSingle};
            if (node.m_nDstPortLow <= node.m_nDstPortHigh) {
                b = {rangeOf(node.m_nDstPortLow), rangeOf(node.m_nDstPortHigh + 1u)};
                if (b.m_nFirst <= a.m_nFirst && a.m_nEnd <= b.m_nEnd)
                    a = {0, 0};  // the single port lies in the range
            }
        }
        aRuns[i] = {a, b};
        for (const Run& run : aRuns[i]) {
            if (run.m_nFirst >= run.m_nEnd)
                continue;
            anCount[run.m_nFirst] += 1;
            anCount[run.m_nEnd] -= 1;
            nTotal += run.m_nEnd - run.m_nFirst;
        }
        if (nTotal > kRuleSetIndexLimit)
            return 0;
    }

    // Range r's entries start at anFirst[r]; nodes are placed in set order.
    std::vector<uint32_t> anFirst(nRanges + 1, 0);
    uint64_t nOpen = 0;
    for (uint32_t r = 0; r < nRanges; ++r) {
        nOpen += anCount[r];
        anFirst[r + 1] = anFirst[r] + static_cast<uint32_t>(nOpen);
    }
    std::vector<uint32_t> anNext(anFirst.begin(), anFirst.end() - 1);
    std::vector<RuleNode*> apNodes(nTotal);
    std::vector<RulePrefilter> aFilters(nTotal);
    for (size_t i = 0; i < apSet.size(); ++i) {
        const RulePrefilter filter = MakePrefilter(*apSet[i]);
        for (const Run& run : aRuns[i]) {
            for (uint32_t r = run.m_nFirst; r < run.m_nEnd; ++r) {
                apNodes[anNext[r]] = const_cast<RuleNode*>(apSet[i]);
                aFilters[anNext[r]++] = filter;
            }
        }
    }
    index.m_anPrivilegedRange.resize(1024);
    for (uint32_t nPort = 0, r = 0; nPort < 1024; ++nPort) {
        while (r + 1 < nRanges && anStarts[r + 1] <= nPort)
            ++r;
        index.m_anPrivilegedRange[nPort] = r;
    }
    index.m_anRangeStart = std::move(anStarts);
    index.m_anFirstNode = std::move(anFirst);
    index.m_apNodes = std::move(apNodes);
    index.m_aFilters = std::move(aFilters);
    return 1;
}

}  // namespace tarnwick
