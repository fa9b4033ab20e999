// What a matching rule raises, and the extended walk of a packet: every rule
// of its own set that matches, then every rule of the ip set, in set order and
// up to kMaxAlertsPerPacket, each with its rows; one sound for the packet.
#include <algorithm>

#include "detection/Analyser.h"
#include "rules/OptionChecks.h"
#include "rules/RuleParser.h"

namespace tarnwick {
namespace {

// Sound index of class level 4: it outranks the scanner's sonar.
constexpr int kLevel4Sound = 2;

constexpr uint8_t kTcpAckFlag = 0x10;
constexpr uint8_t kTcpEceCwrFlags = 0xC0;

}  // namespace

bool CAnalyser::RuleMatched()
{
    // A rule its threshold holds back does not alert and does not end the
    // walk; it counts toward nothing.
    if (!ThresholdAllows(*m_pCurRule))
        return false;
    const int nSound = GetPriorityIndex();
    if (!m_bExtended) {
        RaiseAlert(nSound);
        return true;
    }
    if (CanRaise(nSound)) {
        int& nPacketSound = AddAlertRows(nSound) ? m_nPacketScannerSound : m_nPacketLevelSound;
        nPacketSound = std::max(nPacketSound, nSound);
        SendAlertSyslog();
    }
    return ++m_nPacketAlerts >= kMaxAlertsPerPacket;
}

int CAnalyser::WalkExtended()
{
    m_nPacketAlerts = 0;
    m_nPacketScannerSound = m_nPacketLevelSound = -1;
    m_pIpFoundFor = nullptr;
    // A packet that fits no port class still meets the ip rules.
    const bool bOwnSet = SelectRuleSet() != 0;
    if (!m_Packet.m_pEthHeader || !IsIpPacket())
        return 0;
    if (!(bOwnSet && m_pCurRule && WalkRuleSet()))
        WalkIpSet();
    PlayPacketSound();
    return m_nPacketAlerts != 0 ? 1 : 0;
}

int CAnalyser::WalkIpSet()
{
    m_pCurRule = m_pRuleSets ? m_pRuleSets[kSetIp] : nullptr;
    if (!m_pCurRule)
        return 0;
    // An ip rule that tests TCP or ICMP fields matches only packets that
    // have them. A packet without ports meets the port fields as ports 0,
    // as icmp rules do.
    const uint64_t nRefused = ~ApplicableChecks();
    if (m_pCurRule->m_pSetIndex)
        return WalkIndexedSet(*m_pCurRule->m_pSetIndex, nRefused);
    for (; m_pCurRule; m_pCurRule = m_pCurRule->m_pNext)
        if ((m_pCurRule->m_nCheckMask & nRefused) == 0 && CheckRule() && MatchContent() && RuleMatched())
            return 1;
    return 0;
}

void CAnalyser::PlayPacketSound()
{
    // Highest first: level 4, the sonar of scanner rows, level 3, the rest.
    if (m_nPacketScannerSound >= 0 && m_nPacketLevelSound < kLevel4Sound)
        PlayScannerSound(m_nPacketScannerSound);
    else if (m_nPacketLevelSound >= 0)
        PlayLevelSound(m_nPacketLevelSound);
}

bool CAnalyser::CountsWithoutPayload() const
{
    if (!m_bExtended || !IsIpPacket())
        return false;
    // The bare acknowledgements of a download come as fast as its data, all
    // alike: counted, they would make every large transfer a flood.
    return !m_Packet.m_pTcpHeader || (m_Packet.m_pTcpHeader[kTcpFlags] & ~kTcpEceCwrFlags) != kTcpAckFlag;
}

}  // namespace tarnwick
