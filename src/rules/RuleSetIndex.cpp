#include "rules/RuleSetIndex.h"

#include <algorithm>
#include <array>
#include <bit>

namespace tarnwick {
namespace {

// Sets with more port ranges than this look privileged ports up directly.
constexpr uint32_t kDirectLookupRanges = 16;
// A rule is listed by flags when its test accepts at most this many flag
// bytes (an exact test with ",12" accepts 4).
constexpr unsigned kMaxFlagBytesPerListedRule = 16;
// Lists with fewer such rules are walked whole.
constexpr size_t kMinFlagsSplitList = 8;

}  // namespace

RuleSetIndex::Candidates RuleSetIndex::For(uint16_t nDstPort, uint8_t nTcpFlags, bool bUnpatterned) const
{
    size_t nRange;
    if (nDstPort < m_anPrivilegedRange.size()) {
        nRange = m_anPrivilegedRange[nDstPort];
    } else {
        const auto it = std::upper_bound(m_anRangeStart.begin(), m_anRangeStart.end(), uint32_t{nDstPort});
        nRange = static_cast<size_t>(it - m_anRangeStart.begin()) - 1;
    }
    const PositionLists& byFlags = bUnpatterned ? m_everyPortUnpatternedByFlags : m_everyPortByFlags;
    const std::span<const uint32_t> anByFlags =
        byFlags.Count() > nTcpFlags ? byFlags.List(nTcpFlags) : std::span<const uint32_t>();
    if (bUnpatterned)
        return {m_anEveryPortUnpatterned, anByFlags, m_rangesUnpatterned.List(nRange)};
    return {m_anEveryPort, anByFlags, m_ranges.List(nRange)};
}

std::vector<RuleNode*> RuleSetIndex::CandidateNodes(uint16_t nDstPort, uint8_t nTcpFlags) const
{
    const Candidates candidates = For(nDstPort, nTcpFlags);
    std::vector<uint32_t> anPositions(candidates.m_anEveryPort.begin(), candidates.m_anEveryPort.end());
    anPositions.insert(anPositions.end(), candidates.m_anEveryPortByFlags.begin(), candidates.m_anEveryPortByFlags.end());
    anPositions.insert(anPositions.end(), candidates.m_anRange.begin(), candidates.m_anRange.end());
    std::sort(anPositions.begin(), anPositions.end());
    std::vector<RuleNode*> apNodes;
    for (const uint32_t nPosition : anPositions)
        apNodes.push_back(m_apNodes[nPosition]);
    return apNodes;
}

size_t RuleSetIndex::MemoryUsed() const
{
    const auto bytes = [](const auto& v) { return v.capacity() * sizeof(v[0]); };
    return bytes(m_apNodes) + bytes(m_aFilters) + bytes(m_anRangeStart) + bytes(m_anPrivilegedRange) +
           bytes(m_anEveryPort) + bytes(m_everyPortByFlags.m_anFirst) + bytes(m_everyPortByFlags.m_anPositions) +
           bytes(m_everyPortUnpatternedByFlags.m_anFirst) + bytes(m_everyPortUnpatternedByFlags.m_anPositions) +
           bytes(m_ranges.m_anFirst) + bytes(m_ranges.m_anPositions) +
           bytes(m_patterns.m_anFirst) + bytes(m_patterns.m_anPositions) + bytes(m_anEveryPortUnpatterned) +
           bytes(m_rangesUnpatterned.m_anFirst) + bytes(m_rangesUnpatterned.m_anPositions);
}

void SplitByTcpFlags(std::vector<uint32_t>& anList, const std::vector<RulePrefilter>& aFilters,
                     PositionLists& byFlags)
{
    byFlags = PositionLists{};
    // The flag bytes each position's test accepts, as 256 bits; a position
    // is listed by flags when it has a test that accepts few of them (as scan
    // rules do), the others stay in the list.
    using FlagSet = std::array<uint64_t, 4>;
    std::vector<std::pair<uint32_t, FlagSet>> aSelective;
    std::array<uint32_t, 257> anCount{};
    for (const uint32_t nPosition : anList) {
        if ((aFilters[nPosition].m_nTests & kPrefilterFlags) == 0)
            continue;
        FlagSet accepted{};
        unsigned nAccepted = 0;
        for (unsigned nFlags = 0; nFlags < 256; ++nFlags) {
            if (PassesTcpFlags(aFilters[nPosition], static_cast<uint8_t>(nFlags))) {
                accepted[nFlags / 64] |= uint64_t{1} << (nFlags % 64);
                ++nAccepted;
            }
        }
        if (nAccepted > kMaxFlagBytesPerListedRule)
            continue;
        aSelective.emplace_back(nPosition, accepted);
        for (unsigned nFlags = 0; nFlags < 256; ++nFlags)
            anCount[nFlags + 1] += (accepted[nFlags / 64] >> (nFlags % 64)) & 1;
    }
    if (aSelective.size() < kMinFlagsSplitList)
        return;  // a few rules are walked as fast
    byFlags.m_anFirst.assign(257, 0);
    for (unsigned nFlags = 0; nFlags < 256; ++nFlags)
        byFlags.m_anFirst[nFlags + 1] = byFlags.m_anFirst[nFlags] + anCount[nFlags + 1];
    byFlags.m_anPositions.resize(byFlags.m_anFirst[256]);
    std::vector<uint32_t> anNext(byFlags.m_anFirst.begin(), byFlags.m_anFirst.end() - 1);
    // Positions ascend in aSelective, so each list does too.
    for (const auto& [nPosition, accepted] : aSelective)
        for (unsigned nWord = 0; nWord < 4; ++nWord)
            for (uint64_t nBits = accepted[nWord]; nBits != 0; nBits &= nBits - 1)
                byFlags.m_anPositions[anNext[nWord * 64 + static_cast<unsigned>(std::countr_zero(nBits))]++] = nPosition;
    size_t nNext = 0;
    std::erase_if(anList, [&](uint32_t nPosition) {
        if (nNext < aSelective.size() && aSelective[nNext].first == nPosition) {
            ++nNext;
            return true;
        }
        return false;
    });
}

int BuildRuleSetIndex(const RuleNode* pHead, RuleSetIndex& index, bool bTcpPackets)
{
    index = RuleSetIndex{};
    // Every port at which some node's verdict may change starts a range, so
    // each node accepts either all or none of a range's ports.
    std::vector<uint32_t> anStarts = {0};
    std::vector<RuleNode*> apSet;
    for (const RuleNode* p = pHead; p; p = p->m_pNext) {
        apSet.push_back(const_cast<RuleNode*>(p));
        for (uint32_t nPort : {uint32_t{p->m_nDstPort}, p->m_nDstPort + 1u})
            anStarts.push_back(nPort);
        if (!p->m_bDstPortNot && p->m_nDstPortLow <= p->m_nDstPortHigh) {
            anStarts.push_back(p->m_nDstPortLow);
            anStarts.push_back(p->m_nDstPortHigh + 1u);
        }
        if (p->m_pDstPortList)
            for (const RulePortList::Range& r : p->m_pDstPortList->m_aRanges) {
                anStarts.push_back(r.m_nLow);
                anStarts.push_back(r.m_nHigh + 1u);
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
        uint32_t Size() const { return m_nEnd > m_nFirst ? m_nEnd - m_nFirst : 0; }
    };
    std::vector<std::vector<Run>> aRuns(apSet.size());
    std::vector<uint8_t> abEveryPort(apSet.size(), 0);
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
        std::vector<Run> aNodeRuns = {a, b};
        // A port list adds its ranges (the walk decides the list itself); a
        // negated one, or one with exclusions, passes every port here.
        if (const RulePortList* pList = node.m_pDstPortList) {
            if (pList->m_bNot != 0 || !pList->m_aExcluded.empty() || pList->m_aRanges.empty())
                aNodeRuns = {{0, nRanges}};
            for (const RulePortList::Range& r : pList->m_aRanges)
                aNodeRuns.push_back({rangeOf(r.m_nLow), rangeOf(r.m_nHigh + 1u)});
            // Merged, so that no range lists the node twice.
            std::erase_if(aNodeRuns, [](const Run& run) { return run.Size() == 0; });
            std::sort(aNodeRuns.begin(), aNodeRuns.end(), [](const Run& x, const Run& y) { return x.m_nFirst < y.m_nFirst; });
            std::vector<Run> aMerged;
            for (const Run& run : aNodeRuns) {
                if (!aMerged.empty() && run.m_nFirst <= aMerged.back().m_nEnd)
                    aMerged.back().m_nEnd = std::max(aMerged.back().m_nEnd, run.m_nEnd);
                else
                    aMerged.push_back(run);
            }
            aNodeRuns = std::move(aMerged);
        }
        // A node accepting every range is listed once, not once per range.
        uint32_t nAccepted = 0;
        for (const Run& run : aNodeRuns)
            nAccepted += run.Size();
        if (nAccepted == nRanges) {
            abEveryPort[i] = 1;
            aNodeRuns.clear();
        }
        aRuns[i] = std::move(aNodeRuns);
        for (const Run& run : aRuns[i]) {
            if (run.Size() == 0)
                continue;
            anCount[run.m_nFirst] += 1;
            anCount[run.m_nEnd] -= 1;
            nTotal += run.Size();
        }
        if (nTotal > kRuleSetIndexLimit)
            return 0;
    }

    // Range r's entries start at m_anFirst[r]; positions are placed in order.
    PositionLists& ranges = index.m_ranges;
    ranges.m_anFirst.assign(nRanges + 1, 0);
    uint64_t nOpen = 0;
    for (uint32_t r = 0; r < nRanges; ++r) {
        nOpen += anCount[r];
        ranges.m_anFirst[r + 1] = ranges.m_anFirst[r] + static_cast<uint32_t>(nOpen);
    }
    std::vector<uint32_t> anNext(ranges.m_anFirst.begin(), ranges.m_anFirst.end() - 1);
    ranges.m_anPositions.resize(nTotal);
    index.m_aFilters.reserve(apSet.size());
    for (uint32_t i = 0; i < apSet.size(); ++i) {
        index.m_aFilters.push_back(LearnPrefilter(*apSet[i]));
        if (abEveryPort[i]) {
            index.m_anEveryPort.push_back(i);
            continue;
        }
        for (const Run& run : aRuns[i])
            for (uint32_t r = run.m_nFirst; r < run.m_nEnd; ++r)
                ranges.m_anPositions[anNext[r]++] = i;
    }
    // A few ranges are searched as fast as looked up.
    if (nRanges > kDirectLookupRanges)
        index.m_anPrivilegedRange.resize(1024);
    for (uint32_t r = 0; r < nRanges && anStarts[r] < 1024 && !index.m_anPrivilegedRange.empty(); ++r) {
        const uint32_t nEnd = r + 1 < nRanges ? std::min<uint32_t>(anStarts[r + 1], 1024) : 1024;
        std::fill(index.m_anPrivilegedRange.begin() + anStarts[r], index.m_anPrivilegedRange.begin() + nEnd, r);
    }
    if (bTcpPackets)
        SplitByTcpFlags(index.m_anEveryPort, index.m_aFilters, index.m_everyPortByFlags);
    index.m_anRangeStart = std::move(anStarts);
    index.m_apNodes = std::move(apSet);
    return 1;
}

}  // namespace tarnwick
