// Rule-set choice and the option checks of one packet against one rule.
#include "detection/Analyser.h"

#include <arpa/inet.h>

#include <algorithm>
#include <string>

#include "decode/IpOptions.h"
#include "common/MessageBox.h"
#include "rules/AddressMatch.h"
#include "rules/ContentSearch.h"
#include "rules/RuleSetIndex.h"

namespace tarnwick {
namespace {

// Byte offsets in the headers the checks read (RFC 791, 793, 792).
constexpr size_t kIpTos = 1, kIpId = 4, kIpFlagsOffset = 6, kIpTtl = 8, kIpProto = 9, kIpSrc = 12, kIpDst = 16;
constexpr size_t kTcpSeq = 4, kTcpAck = 8, kTcpFlags = 13;
constexpr size_t kIcmpType = 0, kIcmpCode = 1, kIcmpId = 4, kIcmpSeq = 6;

constexpr uint16_t kIpFlagBits = 0xE000;  // reserved, DF, MF

// Port classes of a packet; -1 when it fits none (a port of 1024, equal ports).
int PortClass(uint16_t nSrc, uint16_t nDst)
{
    if (nSrc < 1024 && nDst > 1024)
        return 0;
    if (nSrc > 1024 && nDst < 1024)
        return 1;
    if (nSrc < 1024 && nDst < 1024)
        return nSrc < nDst ? 2 : nSrc > nDst ? 3 : -1;
    if (nSrc > 1024 && nDst > 1024)
        return nSrc < nDst ? 4 : nSrc > nDst ? 5 : -1;
    return -1;
}

int CheckPort(uint16_t nPort, uint16_t nSingle, uint16_t nLow, uint16_t nHigh, int32_t bNot)
{
    if (bNot)
        return nPort != nSingle;
    return nPort == nSingle || (nPort >= nLow && nPort <= nHigh);
}

template <class T>
int ApplyModifier(uint8_t nModifier, T nRule, T nPacket)
{
    switch (nModifier) {
    case kModifierExact: return nRule == nPacket;
    case kModifierAll: return (nRule & nPacket) == nRule;
    case kModifierAny: return (nRule & nPacket) != 0;
    case kModifierNone: return (nRule & nPacket) == 0;
    default: return 0;
    }
}

// An ONC RPC call header (RFC 5531) at the start of the payload, over TCP
// after a 4-byte record mark: xid, message type (0, call), RPC version (2),
// program, program version, procedure. Returns the header, or nullptr when the
// packet carries none.
const uint8_t* RpcCallHeader(const CPacket& p)
{
    const uint8_t* pIp = p.m_pIpHeader;
    if (!pIp || !p.m_pPayload)
        return nullptr;
    const uint8_t nProto = pIp[kIpProto];
    if ((nProto == 6 && !p.m_pTcpHeader) || (nProto == 17 && !p.m_pUdpHeader))
        return nullptr;
    const uint8_t* pCall = p.m_pPayload;
    if (nProto == 6) {
        if (p.m_nPayloadSize < 28)
            return nullptr;
        pCall += 4;
    } else if (p.m_nPayloadSize < 24) {
        return nullptr;
    }
    if (ReadBe32(pCall + 4) != 0 || ReadBe32(pCall + 8) != 2)
        return nullptr;
    return pCall;
}

// The packet's values that the candidates' filters are tested against.
struct CPacketFacts {
    explicit CPacketFacts(const CPacket& p)
        : m_bTcp(p.m_pTcpHeader != nullptr),
          m_nTcpFlags(p.m_pTcpHeader ? p.m_pTcpHeader[kTcpFlags] : 0),
          m_nFragBits(static_cast<uint8_t>(p.m_pIpHeader[kIpFlagsOffset] & (kIpFlagBits >> 8))),
          m_nIpOptionCount(p.m_nIpOptionCount),
          m_pPayload(p.m_pPayload),
          m_nPayloadSize(p.m_nPayloadSize),
          m_bRpcCall(RpcCallHeader(p) != nullptr)
    {
    }

    bool Pass(const RulePrefilter& f) const
    {
        if ((f.m_nTests & kPrefilterFlags) && m_bTcp &&
            !ApplyModifier<uint8_t>(f.m_nTcpFlagsModifier, f.m_nTcpFlags,
                                    m_nTcpFlags & static_cast<uint8_t>(~f.m_nTcpFlagsMask)))
            return false;
        if ((f.m_nTests & kPrefilterFragbits) && !ApplyModifier<uint8_t>(f.m_nFragBitsModifier, f.m_nFragBits, m_nFragBits))
            return false;
        if ((f.m_nTests & kPrefilterIpopts) && m_nIpOptionCount == 0)
            return false;
        if ((f.m_nTests & kPrefilterRpc) && !m_bRpcCall)
            return false;
        if (f.m_nTests & kPrefilterAnchor) {
            if (f.m_nAnchorOffset >= m_nPayloadSize)
                return false;
            uint8_t c = m_pPayload[f.m_nAnchorOffset];
            if (f.m_bAnchorNocase && c >= 'a' && c <= 'z')
                c = static_cast<uint8_t>(c - 'a' + 'A');
            if (c != f.m_nAnchorByte)
                return false;
        }
        return true;
    }

    bool m_bTcp;
    uint8_t m_nTcpFlags;
    uint8_t m_nFragBits;
    uint32_t m_nIpOptionCount;
    const uint8_t* m_pPayload;
    uint32_t m_nPayloadSize;
    bool m_bRpcCall;
};

// The frame's first bytes as text, up to the first zero byte and never past
// the captured bytes.
std::string FrameText(const CPacket& packet)
{
    if (!packet.m_pPktData || !packet.m_pPktHeader)
        return {};
    const auto* p = reinterpret_cast<const char*>(packet.m_pPktData);
    const size_t nCaptured = packet.m_pPktHeader->caplen;
    return std::string(p, std::find(p, p + nCaptured, '\0'));
}

// Which checks a packet is subject to: TCP options on TCP packets only, ICMP
// options on ICMP packets only, the rest on every IPv4 packet.
constexpr uint32_t kTcpChecks = kCheckFlags | kCheckSeq | kCheckAck;
constexpr uint32_t kIcmpChecks = kCheckItype | kCheckIcode | kCheckIcmpId | kCheckIcmpSeq;
constexpr uint32_t kIpChecks =
    kCheckDsize | kCheckTtl | kCheckTos | kCheckId | kCheckFragbits | kCheckIpopts | kCheckRpc;

}  // namespace

CAnalyser::CAnalyser(CTarnwickState& state) : CLog(state), CHighPPS(state), m_State(state) {}

CAnalyser::~CAnalyser() = default;

int CAnalyser::ProcessPacket(RuleNode* const* pRuleSets, int /*nPacketCount*/)
{
    if (IsFragment(&m_Packet) && DefragmentPacket(&m_Packet) != 1)
        return 0;
    if (m_Packet.m_nPayloadSize != 0)
        CheckPacket(&m_Packet);
    m_pRuleSets = pRuleSets;
    if (!SelectRuleSet())
        return 0;
    return WalkRuleSet();
}

int CAnalyser::SelectRuleSet()
{
    m_pCurRule = nullptr;
    if (!m_Packet.m_pEthHeader) {
        ShowMessageBox("Not be able to select rule set based on this packet" + FrameText(m_Packet), "Fault packet");
        return 0;
    }
    if (!m_Packet.m_pIpHeader || !m_pRuleSets)
        return 1;
    const int nClass = PortClass(m_Packet.m_nSrcPort, m_Packet.m_nDstPort);
    if (m_Packet.m_pTcpHeader) {
        if (nClass < 0)
            return 0;
        m_pCurRule = m_pRuleSets[nClass];
    } else if (m_Packet.m_pUdpHeader) {
        if (nClass < 0)
            return 0;
        m_pCurRule = m_pRuleSets[nClass + 6];
    } else if (m_Packet.m_pIcmpHeader) {
        m_pCurRule = m_pRuleSets[12];
    }
    return 1;
}

int CAnalyser::WalkRuleSet()
{
    // No rule passes a packet without an IPv4 header.
    if (!m_Packet.m_pIpHeader) {
        m_pCurRule = nullptr;
        return 0;
    }
    // With the set's index, only the rules that accept the packet's
    // destination port are visited, in set order: the same first match.
    if (m_pCurRule && m_pCurRule->m_pSetIndex) {
        // The filter settles the flags and fragment bits.
        const uint32_t nApplicable = ApplicableChecks() & ~(kCheckFlags | kCheckFragbits);
        const RuleSetIndex::Candidates candidates = m_pCurRule->m_pSetIndex->For(m_Packet.m_nDstPort);
        const CPacketFacts facts(m_Packet);
        for (size_t i = 0; i < candidates.m_apNodes.size(); ++i) {
            // What the filter alone can refuse is refused without the node.
            const RulePrefilter& f = candidates.m_pFilters[i];
            if (!CheckPort(m_Packet.m_nSrcPort, f.m_nSrcPort, f.m_nSrcPortLow, f.m_nSrcPortHigh, f.m_bSrcPortNot) ||
                (f.m_nTests && !facts.Pass(f)))
                continue;
            m_pCurRule = candidates.m_apNodes[i];
            if (CheckOptionsAndAddresses(nApplicable) && MatchContent()) {
                RaiseAlert(GetPriorityIndex());
                return 1;
            }
        }
        m_pCurRule = nullptr;
        return 0;
    }
    for (; m_pCurRule; m_pCurRule = m_pCurRule->m_pNext) {
        if (CheckRule() && MatchContent()) {
            RaiseAlert(GetPriorityIndex());
            return 1;
        }
    }
    return 0;
}

int CAnalyser::MatchContent() const
{
    const ContentPattern* pPattern = m_pCurRule->m_pOptions ? m_pCurRule->m_pOptions->pPattern : nullptr;
    return !pPattern || CheckContent(pPattern, m_Packet.m_pPayload, m_Packet.m_nPayloadSize);
}

int CAnalyser::CheckRule()
{
    return CheckDstPort() && CheckSrcPort() && m_Packet.m_pIpHeader && CheckOptionsAndAddresses(ApplicableChecks());
}

uint32_t CAnalyser::ApplicableChecks() const
{
    if (!m_Packet.m_pIpHeader)
        return 0;
    if (m_Packet.m_pTcpHeader)
        return kIpChecks | kTcpChecks;
    return m_Packet.m_pIcmpHeader ? kIpChecks | kIcmpChecks : kIpChecks;
}

int CAnalyser::CheckOptionsAndAddresses(uint32_t nApplicable)
{
    uint32_t nMask = m_pCurRule->m_nCheckMask & nApplicable;
    // TCP flags settle most scan rules at once: tested inline, first.
    if (nMask & kCheckFlags) {
        if (!CheckFlags())
            return 0;
        nMask &= ~kCheckFlags;
    }
    // The rule's other checks in bit order: each is a pure test of the
    // packet, so the order changes nothing but the time (the cheap and
    // selective ones have the low bits, the RPC header the highest).
    for (; nMask != 0; nMask &= nMask - 1) {
        if (!CheckOption(nMask & (0u - nMask)))
            return 0;
    }
    return CheckDstAddr() && CheckSrcAddr();
}

int CAnalyser::CheckOption(uint32_t nCheck) const
{
    switch (nCheck) {
    case kCheckFlags: return CheckFlags();
    case kCheckItype: return CheckItype();
    case kCheckIcode: return CheckIcode();
    case kCheckDsize: return CheckDsize();
    case kCheckTtl: return CheckTtl();
    case kCheckTos: return CheckTos();
    case kCheckId: return CheckId();
    case kCheckFragbits: return CheckFragbits();
    case kCheckIpopts: return CheckIpopts();
    case kCheckSeq: return CheckSeq();
    case kCheckAck: return CheckAck();
    case kCheckIcmpId: return CheckIcmpId();
    case kCheckIcmpSeq: return CheckIcmpSeq();
    case kCheckRpc: return CheckRpc();
    default: return 0;
    }
}

int CAnalyser::GetPriorityIndex() const
{
    switch (m_pCurRule->m_pOptions ? m_pCurRule->m_pOptions->m_nClassLevel : 0) {
    case 3: return 1;
    case 4: return 2;
    default: return 0;
    }
}

int CAnalyser::CheckDstPort() const
{
    const RuleNode& r = *m_pCurRule;
    return CheckPort(m_Packet.m_nDstPort, r.m_nDstPort, r.m_nDstPortLow, r.m_nDstPortHigh, r.m_bDstPortNot);
}

int CAnalyser::CheckSrcPort() const
{
    const RuleNode& r = *m_pCurRule;
    return CheckPort(m_Packet.m_nSrcPort, r.m_nSrcPort, r.m_nSrcPortLow, r.m_nSrcPortHigh, r.m_bSrcPortNot);
}

int CAnalyser::CheckDstAddr() const
{
    const RuleNode& r = *m_pCurRule;
    if (r.m_bDstAny)
        return 1;
    // Without an IPv4 header (tagged ARP) the address reads as 0.
    const uint32_t nAddr = m_Packet.m_pIpHeader ? ReadBe32(m_Packet.m_pIpHeader + kIpDst) : 0;
    return MatchSide(r.m_nDstAddr, r.m_nDstMask, r.m_bDstAny, r.m_bDstNot, r.m_pDstList, nAddr);
}

int CAnalyser::CheckSrcAddr() const
{
    const RuleNode& r = *m_pCurRule;
    if (r.m_bSrcAny)
        return 1;
    const uint32_t nAddr = m_Packet.m_pIpHeader ? ReadBe32(m_Packet.m_pIpHeader + kIpSrc) : 0;
    return MatchSide(r.m_nSrcAddr, r.m_nSrcMask, r.m_bSrcAny, r.m_bSrcNot, r.m_pSrcList, nAddr);
}

int CAnalyser::CheckDsize() const
{
    const RuleOptions& o = *m_pCurRule->m_pOptions;
    if (o.m_nDsize == -1 && o.m_nDsizeLower == -1 && o.m_nDsizeUpper == -1)
        return 0;
    const uint32_t nSize = m_Packet.m_nPayloadSize;
    return nSize == static_cast<uint32_t>(o.m_nDsize) ||
           (nSize > static_cast<uint32_t>(o.m_nDsizeLower) && nSize < static_cast<uint32_t>(o.m_nDsizeUpper));
}

int CAnalyser::CheckRpc() const
{
    const RuleOptions& o = *m_pCurRule->m_pOptions;
    const uint8_t* p = RpcCallHeader(m_Packet);
    if (!p)
        return 0;
    if ((o.m_nRpcMask & kRpcProgram) && ReadBe32(p + 12) != o.m_nRpcProgram)
        return 0;
    if ((o.m_nRpcMask & kRpcVersion) && ReadBe32(p + 16) != o.m_nRpcVersion)
        return 0;
    if ((o.m_nRpcMask & kRpcProcedure) && ReadBe32(p + 20) != o.m_nRpcProcedure)
        return 0;
    return 1;
}

int CAnalyser::CheckTtl() const
{
    const RuleOptions& o = *m_pCurRule->m_pOptions;
    const int nTtl = m_Packet.m_pIpHeader[kIpTtl];
    return nTtl == o.m_nTtl || (o.m_nTtlLower <= nTtl && nTtl <= o.m_nTtlUpper);
}

int CAnalyser::CheckTos() const
{
    const RuleOptions& o = *m_pCurRule->m_pOptions;
    return (m_Packet.m_pIpHeader[kIpTos] == o.m_nTos) ^ (o.m_bTosNot != 0);
}

int CAnalyser::CheckId() const
{
    return ReadBe16(m_Packet.m_pIpHeader + kIpId) == m_pCurRule->m_pOptions->m_nIpId;
}

int CAnalyser::CheckFragbits() const
{
    const RuleOptions& o = *m_pCurRule->m_pOptions;
    const uint16_t nFlags = ReadRaw16(m_Packet.m_pIpHeader + kIpFlagsOffset) & htons(kIpFlagBits);
    return ApplyModifier<uint16_t>(o.m_nFragBitsModifier, o.m_nFragBits, nFlags);
}

int CAnalyser::CheckIpopts() const
{
    const RuleOptions& o = *m_pCurRule->m_pOptions;
    if (o.m_bIpOptionAny)
        return m_Packet.m_nIpOptionCount > 0;
    if (!m_Packet.m_pIpOptions)
        return 0;
    return HasIpOption(m_Packet.m_pIpOptions, m_Packet.m_nIpOptionsLen, o.m_nIpOption);
}

int CAnalyser::CheckFlags() const
{
    const RuleOptions& o = *m_pCurRule->m_pOptions;
    const uint8_t nFlags = m_Packet.m_pTcpHeader[kTcpFlags] & static_cast<uint8_t>(~o.m_nTcpFlagsMask);
    return ApplyModifier<uint8_t>(o.m_nTcpFlagsModifier, o.m_nTcpFlags, nFlags);
}

int CAnalyser::CheckSeq() const
{
    return ReadRaw32(m_Packet.m_pTcpHeader + kTcpSeq) == m_pCurRule->m_pOptions->m_nSeq;
}

int CAnalyser::CheckAck() const
{
    return ReadRaw32(m_Packet.m_pTcpHeader + kTcpAck) == m_pCurRule->m_pOptions->m_nAck;
}

int CAnalyser::CheckItype() const
{
    return m_Packet.m_pIcmpHeader[kIcmpType] == m_pCurRule->m_pOptions->m_nIcmpType;
}

int CAnalyser::CheckIcode() const
{
    return m_Packet.m_pIcmpHeader[kIcmpCode] == m_pCurRule->m_pOptions->m_nIcmpCode;
}

int CAnalyser::CheckIcmpId() const
{
    // Messages of 4 bytes (types 1, 2, 6, 7, 19 and up) carry no identifier.
    const size_t nIcmpBytes = static_cast<size_t>(m_Packet.m_pPayload - m_Packet.m_pIcmpHeader) + m_Packet.m_nPayloadSize;
    if (nIcmpBytes < kIcmpId + 2)
        return 0;
    return ReadRaw16(m_Packet.m_pIcmpHeader + kIcmpId) == m_pCurRule->m_pOptions->m_nIcmpId;
}

int CAnalyser::CheckIcmpSeq() const
{
    const uint8_t nType = m_Packet.m_pIcmpHeader[kIcmpType];
    if (nType != 8 && nType != 0)
        return 0;  // echo messages are at least 8 bytes (the decoder checked)
    return ReadRaw16(m_Packet.m_pIcmpHeader + kIcmpSeq) == m_pCurRule->m_pOptions->m_nIcmpSeq;
}

}  // namespace tarnwick
