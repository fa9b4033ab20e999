// Rule-set choice and the option checks of one packet against one rule.
#include "detection/Analyser.h"

#include <arpa/inet.h>

#include <algorithm>
#include <bit>
#include <span>
#include <string>

#include "common/MessageBox.h"
#include "detection/Ipv6Checks.h"
#include "rules/AddressMatch.h"
#include "rules/ContentSearch.h"
#include "rules/OptionChecks.h"
#include "rules/OptionKeywords.h"
#include "rules/PortListMatch.h"

namespace tarnwick {
namespace {

// Port classes of a packet; -1 when it fits none (a port of 1024, equal ports).
int PortClass(uint16_t nSrc, uint16_t nDst)
{
    // Low source and high destination is class 0, the reverse class 1; e.g. 80 -> 50000 gives 0
    // and 50000 -> 80 gives 1.
    if (nSrc < 1024 && nDst > 1024)
        return 0;
    if (nSrc > 1024 && nDst < 1024)
        return 1;
    // Both ports below 1024 give 2 when the source is lower and 3 when it is higher; e.g. 25 ->
    // 110 gives 2.
    if (nSrc < 1024 && nDst < 1024)
        return nSrc < nDst ? 2 : nSrc > nDst ? 3 : -1;
    // Both above 1024 split the same way into 4 and 5; e.g. 40000 -> 3000 gives 5.
    if (nSrc > 1024 && nDst > 1024)
        return nSrc < nDst ? 4 : nSrc > nDst ? 5 : -1;
    return -1;
}

// The frame's first bytes as text, up to the first zero byte and never past
// the captured bytes.
std::string FrameText(const CPacket& packet)
{
    // Without the captured bytes or their header there is nothing to read, so the text is empty.
    if (!packet.m_pPktData || !packet.m_pPktHeader)
        return {};
    const auto* p = reinterpret_cast<const char*>(packet.m_pPktData);
    const size_t nCaptured = packet.m_pPktHeader->caplen;
    // std::find returns the end pointer when no zero byte lies within caplen, so the copy stops at
    // the captured length either way.
    return std::string(p, std::find(p, p + nCaptured, '\0'));
}

}  // namespace

// The extended flag is read once from the shared state, and the same value goes to
// SetExtendedRebuild and AcceptIpv6 so that the inherited stages run in the matching mode.
CAnalyser::CAnalyser(CTarnwickState& state)
    : CLog(state), CHighPPS(state), m_State(state), m_bExtended(state.m_bExtendedDetection.load() != 0)
{
    SetExtendedRebuild(m_bExtended);
    AcceptIpv6(m_bExtended);
}

CAnalyser::~CAnalyser() = default;

int CAnalyser::ProcessPacket(RuleNode* const* pRuleSets, int /*nPacketCount*/)
{
    // A fragment that DefragmentPacket does not report as complete (any result but 1) ends the
    // packet with no scan, counting or rule walk.
    if (IsFragment(&m_Packet) && DefragmentPacket(&m_Packet) != 1)
        return 0;
    if (m_bExtended)
        CheckScan();
    // Heavy-traffic counting sees packets with payload, and payload-less ones only when
    // CountsWithoutPayload accepts them.
    if (m_Packet.m_nPayloadSize != 0 || CountsWithoutPayload())
        CheckPacket(&m_Packet);
    // Stored before either walk because SelectRuleSet and WalkIpSet both index this table.
    m_pRuleSets = pRuleSets;
    if (m_bExtended)
        return WalkExtended();
    // In standard mode a packet that fits no port class gets no walk at all.
    if (!SelectRuleSet())
        return 0;
    return WalkRuleSet();
}

int CAnalyser::SelectRuleSet()
{
    // Cleared first so that every early return leaves no rule selected.
    m_pCurRule = nullptr;
    if (!m_Packet.m_pEthHeader) {
        ShowMessageBox("Not be able to select rule set based on this packet" + FrameText(m_Packet), "Fault packet");
        return 0;
    }
    // A non-IP packet or a missing table returns 1 with m_pCurRule still null, so the walk that
    // follows matches nothing.
    if (!IsIpPacket() || !m_pRuleSets)
        return 1;
    const int nClass = PortClass(m_Packet.m_nSrcPort, m_Packet.m_nDstPort);
    if (m_Packet.m_pTcpHeader) {
        if (nClass < 0)
            return 0;
        // TCP sets sit in slots 0 to 5 by port class.
        m_pCurRule = m_pRuleSets[nClass];
    } else if (m_Packet.m_pUdpHeader) {
        if (nClass < 0)
            return 0;
        // UDP sets follow at 6 to 11; e.g. class 3 selects slot 9. ICMP uses slot 12, and other IP
        // protocols leave m_pCurRule null.
        m_pCurRule = m_pRuleSets[nClass + 6];
    } else if (m_Packet.m_pIcmpHeader) {
        m_pCurRule = m_pRuleSets[12];
    }
    return 1;
}

int CAnalyser::WalkRuleSet()
{
    // No rule passes a packet without an IP header.
    if (!IsIpPacket()) {
        m_pCurRule = nullptr;
        return 0;
    }
    // A set head that carries an index is walked through it instead of along the m_pNext chain.
    if (m_pCurRule && m_pCurRule->m_pSetIndex)
        return WalkIndexedSet(*m_pCurRule->m_pSetIndex);
    for (; m_pCurRule; m_pCurRule = m_pCurRule->m_pNext) {
        // The cheap header checks run before content matching, and RuleMatched can still decline,
        // in which case the walk moves on to the next rule.
        if (CheckRule() && MatchContent() && RuleMatched())
            return 1;
    }
    return 0;
}

int CAnalyser::WalkIndexedSet(const RuleSetIndex& index, uint64_t nRefused)
{
    // The packet facts are built once and shared by the scan callback and every prefilter test of
    // this walk.
    const CPacketFacts facts(m_Packet);
    // Candidates come from the ip positions left by an earlier scan of this packet or from a fresh
    // scan; a failed scan leaves bPatterned false and the fourth list empty.
    const bool bPatterned = index.m_pMatcher && (TakeIpCandidates(index) || FindPatternedCandidates(index, facts));
    const RuleSetIndex::Candidates candidates = index.For(m_Packet.m_nDstPort, facts.TcpFlags(), bPatterned);
    // Ascending lists of positions, walked as one in set order: the same
    // first match as a walk of the whole set.
    std::span<const uint32_t> aLists[4] = {candidates.m_anEveryPort, candidates.m_anEveryPortByFlags,
                                           candidates.m_anRange, {}};
    if (bPatterned)
        aLists[3] = m_anFound;
    // What a passed filter settles is not checked again.
    const uint64_t nApplicable = ApplicableChecks() & ~SettledChecks();
    // A merge of four ascending lists: each turn takes the smallest front; e.g. {2,9}, {5}, {} and
    // {3} yield 2, 3, 5, 9.
    for (;;) {
        std::span<const uint32_t>* pNext = nullptr;
        for (auto& list : aLists)
            if (!list.empty() && (!pNext || list.front() < pNext->front()))
                pNext = &list;
        if (!pNext)
            break;
        const uint32_t nPosition = pNext->front();
        *pNext = pNext->subspan(1);
        // What the filter alone can refuse is refused without the node.
        const RulePrefilter& f = index.m_aFilters[nPosition];
        // The source port and the prefilter's tests are judged from the compact filter record,
        // before the rule node itself is read.
        if (!facts.PassSrcPort(f) || (f.m_nTests && !facts.Pass(f)))
            continue;
        m_pCurRule = index.m_apNodes[nPosition];
        // nRefused lets WalkIpSet drop rules whose checks cannot apply to this packet kind;
        // nApplicable already leaves out what the filter settled.
        if ((m_pCurRule->m_nCheckMask & nRefused) == 0 && CheckOptionsAndAddresses(nApplicable) && MatchContent() &&
            RuleMatched())
            return 1;
    }
    // Cleared so that no rule is left selected when nothing matched.
    m_pCurRule = nullptr;
    return 0;
}

int CAnalyser::FindPatternedCandidates(const RuleSetIndex& index, const CPacketFacts& facts)
{
    // Room for every position of the set, so that the scan never allocates
    // (only the first packet of a larger set does).
    m_anFound.clear();
    if (m_anFound.capacity() < index.m_apNodes.size())
        m_anFound.reserve(index.m_apNodes.size());
    // With extended detection the ip set's candidates come from the same
    // scan, when the matcher carries its patterns.
    m_pIpFoundFor = nullptr;
    // Only extended detection gathers the ip set's candidates in this set's scan.
    const RuleSetIndex* const pIp = m_bExtended ? index.m_pIpIndex : nullptr;
    if (pIp) {
        m_anIpFound.clear();
        if (m_anIpFound.capacity() < pIp->m_apNodes.size())
            m_anIpFound.reserve(pIp->m_apNodes.size());
    }
    struct Context {
        const RuleSetIndex& m_index;
        const CPacketFacts& m_facts;
        std::vector<uint32_t>& m_anFound;
        const RuleSetIndex* m_pIp;
        std::vector<uint32_t>& m_anIpFound;
    } context{index, facts, m_anFound, pIp, m_anIpFound};
    const auto found = [](void* pContext, uint32_t nPattern) {
        auto& c = *static_cast<Context*>(pContext);
        const RuleSetIndex* pIndex = &c.m_index;
        std::vector<uint32_t>* pFound = &c.m_anFound;
        // Pattern numbers past this set's count belong to the ip set, shifted by m_nIpPatternBase;
        // e.g. with base 40, pattern 43 is ip pattern 3. Numbers outside both ranges are dropped.
        if (nPattern >= c.m_index.m_patterns.Count()) {
            if (!c.m_pIp)
                return;
            nPattern -= c.m_index.m_nIpPatternBase;
            if (nPattern >= c.m_pIp->m_patterns.Count())
                return;
            pIndex = c.m_pIp;
            pFound = &c.m_anIpFound;
        }
        for (const uint32_t nPosition : pIndex->m_patterns.List(nPattern))
            if (c.m_facts.PassDstPort(pIndex->m_aFilters[nPosition]))
                pFound->push_back(nPosition);
    };
    // A null payload scans as empty even when the size field is nonzero.
    const std::span<const uint8_t> payload(m_Packet.m_pPayload, m_Packet.m_pPayload ? m_Packet.m_nPayloadSize : 0);
    // The extended matcher, when the index has one, is used for the combined scan; otherwise the
    // set's own matcher.
    const CPatternMatcher& matcher = pIp && index.m_pExtendedMatcher ? *index.m_pExtendedMatcher : *index.m_pMatcher;
    // On a failed scan m_pIpFoundFor stays null, so the ip set later rescans for itself.
    if (!matcher.Scan(payload, m_scratch, found, &context))
        return 0;
    // Each rule has one fast pattern, so no position comes twice.
    std::sort(m_anFound.begin(), m_anFound.end());
    if (pIp) {
        std::sort(m_anIpFound.begin(), m_anIpFound.end());
        m_pIpFoundFor = pIp;
    }
    return 1;
}

bool CAnalyser::TakeIpCandidates(const RuleSetIndex& index)
{
    // Only the index that the own set's scan recorded qualifies, and clearing it makes the swap
    // happen at most once per packet.
    if (m_pIpFoundFor != &index)
        return false;
    m_pIpFoundFor = nullptr;
    m_anFound.swap(m_anIpFound);
    return true;
}

int CAnalyser::MatchContent() const
{
    // A rule with no options or no content pattern passes.
    const ContentPattern* pPattern = m_pCurRule->m_pOptions ? m_pCurRule->m_pOptions->pPattern : nullptr;
    return !pPattern || CheckContent(pPattern, m_Packet.m_pPayload, m_Packet.m_nPayloadSize);
}

int CAnalyser::CheckRule()
{
    // The port checks come first because they read only two header fields.
    return CheckDstPort() && CheckSrcPort() && IsIpPacket() && CheckOptionsAndAddresses(ApplicableChecks());
}

uint64_t CAnalyser::ApplicableChecks() const
{
    if (!IsIpPacket())
        return 0;
    // The second flag is true only for ICMP packets that have no TCP header.
    return tarnwick::ApplicableChecks(m_Packet.m_pTcpHeader != nullptr,
                                      !m_Packet.m_pTcpHeader && m_Packet.m_pIcmpHeader != nullptr);
}

int CAnalyser::CheckOptionsAndAddresses(uint64_t nApplicable)
{
    // The rule's checks in keyword-table order: each is a pure test of the
    // packet, so the order changes nothing but the time.
    uint64_t nMask = m_pCurRule->m_nCheckMask & nApplicable;
    // IPv6 packets use the IPv6 check table, which also refuses rules whose checks have no IPv6
    // field.
    if (IsIpv6Packet(m_Packet)) {
        if (!PassesIpv6Checks(*m_pCurRule, nApplicable, m_Packet))
            return 0;
    } else if (nMask != 0) {
        const RuleOptions& o = *m_pCurRule->m_pOptions;
        // nMask &= nMask - 1 clears the lowest set bit and countr_zero gives its row; e.g. mask
        // 0b1010 runs row 1, then row 3.
        for (; nMask != 0; nMask &= nMask - 1) {
            if (!RunCheck(static_cast<unsigned>(std::countr_zero(nMask)), o, m_Packet))
                return 0;
        }
    }
    // Addresses and port lists are tested only after every option check has passed.
    return CheckDstAddr() && CheckSrcAddr() &&
           PortListsAccept(*m_pCurRule, m_bExtended, m_Packet.m_nSrcPort, m_Packet.m_nDstPort);
}

int CAnalyser::GetPriorityIndex() const
{
    // Class level 3 maps to sound 1 and level 4 to sound 2; any other level, or no options, maps
    // to 0.
    switch (m_pCurRule->m_pOptions ? m_pCurRule->m_pOptions->m_nClassLevel : 0) {
    case 3: return 1;
    case 4: return 2;
    default: return 0;
    }
}

int CAnalyser::CheckDstPort() const
{
    const RuleNode& r = *m_pCurRule;
    // A rule with a port list passes here; PortListsAccept judges the list later.
    return r.m_pDstPortList || AcceptsPort(m_Packet.m_nDstPort, r.m_nDstPort, r.m_nDstPortLow, r.m_nDstPortHigh, r.m_bDstPortNot);
}

int CAnalyser::CheckSrcPort() const
{
    const RuleNode& r = *m_pCurRule;
    return r.m_pSrcPortList || AcceptsPort(m_Packet.m_nSrcPort, r.m_nSrcPort, r.m_nSrcPortLow, r.m_nSrcPortHigh, r.m_bSrcPortNot);
}

int CAnalyser::CheckDstAddr() const
{
    const RuleNode& r = *m_pCurRule;
    // An any-address side passes without reading the header.
    if (r.m_bDstAny)
        return 1;
    if (IsIpv6Packet(m_Packet))
        return MatchRuleSide6(r, true, m_Packet.m_pIp6Header + kIp6Dst);
    // Without an IPv4 header (tagged ARP) the address reads as 0.
    const uint32_t nAddr = m_Packet.m_pIpHeader ? ReadBe32(m_Packet.m_pIpHeader + kIpDst) : 0;
    return MatchSide(r.m_nDstAddr, r.m_nDstMask, r.m_bDstAny, r.m_bDstNot, r.m_pDstList, nAddr);
}

int CAnalyser::CheckSrcAddr() const
{
    const RuleNode& r = *m_pCurRule;
    if (r.m_bSrcAny)
        return 1;
    if (IsIpv6Packet(m_Packet))
        return MatchRuleSide6(r, false, m_Packet.m_pIp6Header + kIp6Src);
    // The source side works like the destination, and a packet without an IPv4 header also reads
    // its address as 0.
    const uint32_t nAddr = m_Packet.m_pIpHeader ? ReadBe32(m_Packet.m_pIpHeader + kIpSrc) : 0;
    return MatchSide(r.m_nSrcAddr, r.m_nSrcMask, r.m_bSrcAny, r.m_bSrcNot, r.m_pSrcList, nAddr);
}

}  // namespace tarnwick
