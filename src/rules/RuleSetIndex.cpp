#include "rules/RuleSetIndex.h"

#include <algorithm>

namespace tarnwick {

RuleSetIndex::Candidates RuleSetIndex::For(uint16_t nDstPort) const
{
    const auto it = std::upper_bound(m_anRangeStart.begin(), m_anRangeStart.end(), uint32_t{nDstPort});
    const size_t nRange = static_cast<size_t>(it - m_anRangeStart.begin()) - 1;
    const uint32_t nFirst = m_anFirstNode[nRange];
    return {{m_apNodes.data() + nFirst, m_apNodes.data() + m_anFirstNode[nRange + 1]}, m_aFilters.data() + nFirst};
}

namespace {

RulePrefilter MakePrefilter(const RuleNode& node)
{
    RulePrefilter filter{node.m_nSrcPort, node.m_nSrcPortLow, node.m_nSrcPortHigh,
                         static_cast<uint8_t>(node.m_bSrcPortNot != 0), 0, 0, 0, 0};
    if (node.m_pOptions && node.m_pOptions->m_bFlags) {
        filter.m_bFlags = 1;
        filter.m_nTcpFlags = node.m_pOptions->m_nTcpFlags;
        filter.m_nTcpFlagsMask = node.m_pOptions->m_nTcpFlagsMask;
        filter.m_nTcpFlagsModifier = node.m_pOptions->m_nTcpFlagsModifier;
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
    for (const RuleNode* p = pHead; p; p = p->m_pNext) {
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

    std::vector<uint32_t> anFirst;
    std::vector<RuleNode*> apNodes;
    std::vector<RulePrefilter> aFilters;
    for (uint32_t nStart : anStarts) {
        anFirst.push_back(static_cast<uint32_t>(apNodes.size()));
        for (const RuleNode* p = pHead; p; p = p->m_pNext) {
            if (AcceptsDstPort(*p, nStart)) {
                apNodes.push_back(const_cast<RuleNode*>(p));
                aFilters.push_back(MakePrefilter(*p));
            }
        }
        if (apNodes.size() > kRuleSetIndexLimit)
            return 0;
    }
    anFirst.push_back(static_cast<uint32_t>(apNodes.size()));
    index.m_anRangeStart = std::move(anStarts);
    index.m_anFirstNode = std::move(anFirst);
    index.m_apNodes = std::move(apNodes);
    index.m_aFilters = std::move(aFilters);
    return 1;
}

}  // namespace tarnwick
