// Rule sets: filing a parsed rule into the sets of its protocol and port
// class, so that the analyser compares a packet only with one set.
//
// TCP and UDP packets are classed by their ports (privileged: below 1024):
//   0 server to client      source privileged, destination above 1024
//   1 client to server      source above 1024, destination privileged
//   2 / 3 both privileged   source port lower / higher
//   4 / 5 both above 1024   source port lower / higher
// UDP uses the same classes as sets 6 to 11; ICMP is set 12, IP set 13.
#include <array>
#include <future>
#include <initializer_list>
#include <vector>

#include "rules/OptionKeywords.h"
#include "rules/RuleParser.h"
#include "rules/RuleText.h"

namespace tarnwick {

namespace {

constexpr uint16_t kFirstUnprivilegedPort = 1024;

// From this many fast patterns in all, matchers are compiled on two threads.
constexpr size_t kConcurrentCompilePatterns = 2000;
// The ip set's fast patterns join each protocol's one matcher while they are
// this few (a public rule set has a handful of ip rules); more get matchers
// of their own for extended detection.
constexpr size_t kMaxFoldedIpPatterns = 64;

using ClassMask = unsigned;  // bit n: port class n (0..5)

constexpr ClassMask Classes(std::initializer_list<int> aClasses)
{
    ClassMask nMask = 0;
    for (int n : aClasses)
        nMask |= 1u << n;
    return nMask;
}
constexpr ClassMask kAllClasses = Classes({0, 1, 2, 3, 4, 5});

// One port field of a rule as filing sees it.
struct PortSide {
    bool m_bAny;  // the field begins with "a"
    bool m_bNot;
    uint16_t m_nPort;  // single port P
    uint16_t m_nLow;   // lower bound L
    uint16_t m_nHigh;  // upper bound H
    // A negated port or a port variable has bounds 0, so a side may be both.
    bool Privileged() const { return m_nPort < kFirstUnprivilegedPort || m_nHigh < kFirstUnprivilegedPort; }
    bool Unprivileged() const { return m_nPort >= kFirstUnprivilegedPort || m_nLow >= kFirstUnprivilegedPort; }
};

// The port classes of a rule; the first matching case decides.
ClassMask ChoosePortClasses(const PortSide& src, const PortSide& dst)
{
    if (src.m_bAny && dst.m_bAny)
        return kAllClasses;
    if (src.m_bAny) {
        if (dst.m_bNot)
            return kAllClasses;
        if (dst.Privileged())
            return Classes({1, 2, 3});
        if (dst.Unprivileged())
            return Classes({0, 4, 5});
        return 0;
    }
    if (dst.m_bAny) {
        if (src.m_bNot)
            return kAllClasses;
        if (src.Privileged())
            return Classes({0, 2, 3});
        if (src.Unprivileged())
            return Classes({1, 4, 5});
        return 0;
    }
    if (src.m_bNot || dst.m_bNot)
        return kAllClasses;
    if (src.Privileged() && dst.Unprivileged())
        return Classes({0});
    if (src.Unprivileged() && dst.Privileged())
        return Classes({1});
    const bool bLower = src.m_nPort < dst.m_nPort || src.m_nHigh < dst.m_nLow;
    const bool bHigher = src.m_nPort > dst.m_nPort || src.m_nLow > dst.m_nHigh;
    if (src.Privileged() && dst.Privileged()) {
        if (bLower)
            return Classes({2});
        if (bHigher)
            return Classes({3});
    }
    if (src.Unprivileged() && dst.Unprivileged()) {
        if (bLower)
            return Classes({4});
        if (bHigher)
            return Classes({5});
    }
    return 0;  // e.g. the same single port on both sides: no class fits
}

// The classes a rule with a port list needs besides those of its port
// fields, so that extended detection meets it at every port of the list:
// the classes of each listed range (against the other side, or its ranges).
// A negated list's fields already give every class. Nodes filed only for
// the lists are marked, so that default detection passes them by.
ClassMask ListPortClasses(const RuleNode& header, const PortSide& src, const PortSide& dst)
{
    const auto sides = [](const RulePortList* pList, const PortSide& side) {
        std::vector<PortSide> aSides;
        if (pList == nullptr || pList->m_bNot != 0 || !pList->m_aExcluded.empty() || pList->m_aRanges.empty())
            aSides.push_back(pList && !side.m_bNot ? PortSide{true, false, 0, 0, 65535} : side);
        else
            for (const RulePortList::Range& r : pList->m_aRanges)
                aSides.push_back({r.m_nLow == 0 && r.m_nHigh == 65535, false, r.m_nLow, r.m_nLow, r.m_nHigh});
        return aSides;
    };
    if (header.m_pSrcPortList == nullptr && header.m_pDstPortList == nullptr)
        return 0;
    ClassMask nClasses = 0;
    for (const PortSide& s : sides(header.m_pSrcPortList, src))
        for (const PortSide& d : sides(header.m_pDstPortList, dst))
            nClasses |= ChoosePortClasses(s, d);
    return nClasses;
}

struct ProtocolFiling {
    std::string_view m_szPrefix;  // first letters of the protocol field
    int m_nFirstSet;
    bool m_bPortClasses;  // sets m_nFirstSet + class, else the one set m_nFirstSet
};
constexpr ProtocolFiling s_aProtocols[] = {
    {"t", kSetTcpFirst, true},
    {"u", kSetUdpFirst, true},
    {"ic", kSetIcmp, false},
    {"ip", kSetIp, false},
};

}  // namespace

void CRuleParser::FileRule(std::string_view szProtocol, std::string_view szSrcPort, std::string_view szDstPort)
{
    const ProtocolFiling* pFiling = nullptr;
    for (const ProtocolFiling& filing : s_aProtocols) {
        if (StartsWith(szProtocol, filing.m_szPrefix)) {
            pFiling = &filing;
            break;
        }
    }
    if (pFiling == nullptr)
        return;  // other protocols are parsed but never filed
    if (!pFiling->m_bPortClasses) {
        if (pFiling->m_nFirstSet == kSetIp)
            m_aIpRules.push_back({m_strCurFile, m_nCurLine});
        AddRuleToSlot(pFiling->m_nFirstSet);
        return;
    }

    const RuleNode& header = *m_pCurHeader;
    const PortSide src{StartsWith(szSrcPort, "a"), header.m_bSrcPortNot != 0, header.m_nSrcPort,
                       header.m_nSrcPortLow, header.m_nSrcPortHigh};
    const PortSide dst{StartsWith(szDstPort, "a"), header.m_bDstPortNot != 0, header.m_nDstPort,
                       header.m_nDstPortLow, header.m_nDstPortHigh};
    const ClassMask nFieldClasses = ChoosePortClasses(src, dst);
    const ClassMask nClasses = nFieldClasses | ListPortClasses(header, src, dst);
    if (nFieldClasses == 0)
        m_aNoPortClass.push_back({m_strCurFile, m_nCurLine});
    for (int nClass = 0; nClass < 6; ++nClass) {
        if ((nClasses & (1u << nClass)) == 0)
            continue;
        AddRuleToSlot(pFiling->m_nFirstSet + nClass);
        // Counted as before: the counts are those of the rules as filed by
        // their fields.
        if ((nFieldClasses & (1u << nClass)) == 0) {
            m_pLastNode->m_bPortListOnly = 1;
            --m_anRuleSetCount[static_cast<size_t>(pFiling->m_nFirstSet + nClass)];
        }
    }
}

void CRuleParser::AddRuleToSlot(int nSet)
{
    if (nSet < 0 || nSet >= kRuleSetCount)
        return;
    const size_t nIndex = static_cast<size_t>(nSet);
    RuleNode* pNode = &m_aNodes.Add();
    pNode->m_pOptions = &m_aOptionBlocks.Add();

    RuleNode* pTail = m_apRuleSetTail[nIndex];
    pNode->m_pPrev = pTail;
    if (pTail != nullptr)
        pTail->m_pNext = pNode;
    else
        m_apRuleSetHead[nIndex] = pNode;
    m_apRuleSetTail[nIndex] = pNode;
    m_pLastNode = pNode;

    CopyRule(pNode, m_pCurHeader.get());
    pNode->m_nCheckMask = CheckMaskOf(*pNode->m_pOptions);
    pNode->m_pSetIndex = nullptr;
    m_apRuleSetHead[nIndex]->m_pSetIndex = nullptr;  // stale until indexed again
    ++m_anRuleSetCount[nIndex];
}

void CRuleParser::IndexRuleSets()
{
    std::array<bool, kRuleSetCount> abIndexed{};
    for (size_t nSet = 0; nSet < m_apSetIndex.size(); ++nSet) {
        RuleNode* pHead = m_apRuleSetHead[nSet];
        std::unique_ptr<RuleSetIndex>& pIndex = m_apSetIndex[nSet];
        if (!pHead) {
            pIndex.reset();  // an empty set has no index
            continue;
        }
        if (!pIndex)
            pIndex = std::make_unique<RuleSetIndex>();
        const bool bTcpPackets = nSet >= kSetTcpFirst && nSet < kSetTcpFirst + 6;
        abIndexed[nSet] = BuildRuleSetIndex(pHead, *pIndex, bTcpPackets);
        pHead->m_pSetIndex = abIndexed[nSet] ? pIndex.get() : nullptr;  // else walked whole
    }
    // The sets of one protocol share a matcher; the ip set is walked only
    // with extended detection.
    constexpr struct {
        int m_nFirst, m_nCount;
    } kGroups[] = {{kSetTcpFirst, 6}, {kSetUdpFirst, 6}, {kSetIcmp, 1}, {kSetIp, 1}};
    std::array<std::vector<RuleSetIndex*>, std::size(kGroups)> aapIndexes;
    std::array<PrefilterPlan, std::size(kGroups)> aPlans;
    for (size_t g = 0; g < std::size(kGroups); ++g) {
        for (int nSet = kGroups[g].m_nFirst; nSet < kGroups[g].m_nFirst + kGroups[g].m_nCount; ++nSet)
            if (abIndexed[static_cast<size_t>(nSet)])
                aapIndexes[g].push_back(m_apSetIndex[static_cast<size_t>(nSet)].get());
        // Every packet meets the ip rules, and their addresses and ports
        // rarely refuse it before the contents: a scan pays off with few.
        const bool bIpGroup = kGroups[g].m_nFirst == kSetIp;
        aPlans[g] = PlanPrefilter(aapIndexes[g], bIpGroup && m_prefilterMode == PrefilterMode::kAuto
                                                     ? PrefilterMode::kAlways
                                                     : m_prefilterMode);
    }
    // With extended detection a packet meets the ip rules after its own
    // set, and one scan of the payload serves both walks: the ip patterns
    // follow each protocol's own in a matcher, from the protocol's count
    // on. While they are few they join the protocol's one matcher (without
    // extended detection the numbers past a set's own are never asked
    // for); more would slow every scan of detection without the ip walk, so
    // a second matcher per protocol holds them when the store is to serve
    // extended detection (else the ip walk scans on its own).
    constexpr size_t kIpGroup = std::size(kGroups) - 1;
    const std::vector<MatcherPattern>& aIpPatterns = aPlans[kIpGroup].m_aPatterns;
    const bool bFoldIp = !aIpPatterns.empty() && aIpPatterns.size() <= kMaxFoldedIpPatterns;
    struct MatcherJob {
        std::vector<MatcherPattern> m_aPatterns;
        std::unique_ptr<CPatternMatcher>* m_ppMatcher;
    };
    std::vector<MatcherJob> aJobs;
    for (size_t g = 0; g < std::size(kGroups); ++g) {
        m_apMatchers[g].reset();
        m_apExtendedMatchers[g].reset();
        if (aPlans[g].m_aPatterns.empty())
            continue;
        std::vector<MatcherPattern> aWithIp;
        if (g != kIpGroup && !aIpPatterns.empty() && (bFoldIp || m_bExtendedMatchers)) {
            aWithIp = aPlans[g].m_aPatterns;
            aWithIp.insert(aWithIp.end(), aIpPatterns.begin(), aIpPatterns.end());
        }
        if (bFoldIp && g != kIpGroup) {
            aJobs.push_back({std::move(aWithIp), &m_apMatchers[g]});
            continue;
        }
        aJobs.push_back({aPlans[g].m_aPatterns, &m_apMatchers[g]});
        if (!aWithIp.empty())
            aJobs.push_back({std::move(aWithIp), &m_apExtendedMatchers[g]});
    }
    // Compiling is most of the time of a large load: the largest matcher is
    // built on a second thread while this one builds the others.
    size_t nLargest = 0, nTotal = 0;
    for (size_t n = 0; n < aJobs.size(); ++n) {
        nTotal += aJobs[n].m_aPatterns.size();
        if (aJobs[n].m_aPatterns.size() > aJobs[nLargest].m_aPatterns.size())
            nLargest = n;
    }
    std::future<std::unique_ptr<CPatternMatcher>> largest;
    if (nTotal >= kConcurrentCompilePatterns)
        largest = std::async(std::launch::async, CPatternMatcher::Build,
                             std::span<const MatcherPattern>(aJobs[nLargest].m_aPatterns));
    for (size_t n = 0; n < aJobs.size(); ++n)
        if (!largest.valid() || n != nLargest)
            *aJobs[n].m_ppMatcher = CPatternMatcher::Build(aJobs[n].m_aPatterns);
    if (largest.valid())
        *aJobs[nLargest].m_ppMatcher = largest.get();
    for (size_t g = 0; g < std::size(kGroups); ++g)
        if (m_apMatchers[g])
            ApplyPrefilter(aapIndexes[g], aPlans[g], *m_apMatchers[g]);

    const RuleSetIndex* pIpIndex = abIndexed[kSetIp] ? m_apSetIndex[kSetIp].get() : nullptr;
    if (!pIpIndex || !pIpIndex->m_pMatcher)
        return;
    for (size_t g = 0; g < kIpGroup; ++g) {
        const CPatternMatcher* pExtended = m_apExtendedMatchers[g].get();
        if (!bFoldIp && !pExtended)
            continue;
        for (RuleSetIndex* pIndex : aapIndexes[g])
            if (pIndex->m_pMatcher) {
                pIndex->m_pIpIndex = pIpIndex;
                pIndex->m_nIpPatternBase = static_cast<uint32_t>(aPlans[g].m_aPatterns.size());
                pIndex->m_pExtendedMatcher = pExtended;
            }
    }
}

size_t CRuleParser::IndexMemory() const
{
    size_t nBytes = 0;
    for (const auto& pIndex : m_apSetIndex)
        nBytes += pIndex ? pIndex->MemoryUsed() : 0;
    for (const auto& pMatcher : m_apMatchers)
        nBytes += pMatcher ? pMatcher->DatabaseSize() : 0;
    for (const auto& pMatcher : m_apExtendedMatchers)
        nBytes += pMatcher ? pMatcher->DatabaseSize() : 0;
    return nBytes;
}


void CRuleParser::CopyRule(RuleNode* pDest, const RuleNode* pSource)
{
    if (pDest == nullptr || pSource == nullptr)
        return;
    // Header fields and list pointers are copied whole; the node keeps its own
    // links and option block.
    RuleNode* const pPrev = pDest->m_pPrev;
    RuleNode* const pNext = pDest->m_pNext;
    RuleOptions* const pOptions = pDest->m_pOptions;
    *pDest = *pSource;
    pDest->m_pPrev = pPrev;
    pDest->m_pNext = pNext;
    pDest->m_pOptions = pOptions;

    // Option values too, with the texts and patterns behind them shared.
    if (pOptions != nullptr && pSource->m_pOptions != nullptr && pOptions != pSource->m_pOptions) {
        *pOptions = *pSource->m_pOptions;
        pOptions->m_nContentKind = 0;  // only meaningful while parsing
    }
}

}  // namespace tarnwick
