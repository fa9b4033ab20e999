// The per-packet detection engine of one sensor: lets the reassembler hold back
// or rebuild fragments, feeds the heavy-traffic detector, picks the one rule set
// of the packet's protocol and port class and walks it; the first rule that
// matches raises the packet's one alert.
#pragma once

#include <cstdint>

#include "decode/Defragment.h"
#include "decode/Packet.h"
#include "decode/TCPStream.h"
#include "common/TarnwickState.h"
#include "outputs/HighPPS.h"
#include "outputs/Log.h"
#include "rules/RuleRecords.h"

namespace tarnwick {

// Alarm sound files, by sound index.
inline constexpr const char* g_aszSoundFiles[] = {
    "sound/knock43.wav",
    "sound/drill167.wav",
    "sound/alarm90.wav",
    "sound/sonar120.wav",
};
inline constexpr int kScannerSound = 3;
inline constexpr uint32_t kScannerSidFirst = 781008;
inline constexpr uint32_t kScannerSidLast = 781058;

class CAnalyser : public CDefragment, public CTCPStream, public CLog, public CHighPPS
{
public:
    explicit CAnalyser(CTarnwickState& state);
    ~CAnalyser() override;

    // One decoded packet (m_Packet). pRuleSets: the rule store's table of
    // rule sets. Returns 1 when an alert was raised, else 0.
    int ProcessPacket(RuleNode* const* pRuleSets, int nPacketCount);

    // Sets m_pCurRule to the head of the packet's rule set (or leaves it
    // nullptr). Returns 0 when the packet fits no port class.
    int SelectRuleSet();
    // 1 when a rule matched and its alert was raised.
    int WalkRuleSet();
    // Tests m_pCurRule against the packet, all but the content patterns.
    int CheckRule();
    // The kCheck... bits that apply to the packet's kind (0 without IPv4).
    uint32_t ApplicableChecks() const;
    // CheckRule without the two port checks, for a packet with an IPv4
    // header; nApplicable from ApplicableChecks().
    int CheckOptionsAndAddresses(uint32_t nApplicable);
    // One header-option check, by its kCheck... bit.
    int CheckOption(uint32_t nCheck) const;
    // 1 when the rule has no content patterns or the payload satisfies them.
    int MatchContent() const;
    int GetPriorityIndex() const;
    void RaiseAlert(int nSound);

    // Option checks of m_pCurRule against m_Packet; each 1 pass, 0 fail.
    int CheckDstPort() const;
    int CheckSrcPort() const;
    int CheckDstAddr() const;
    int CheckSrcAddr() const;
    int CheckDsize() const;
    int CheckRpc() const;
    int CheckTtl() const;
    int CheckTos() const;
    int CheckId() const;
    int CheckFragbits() const;
    int CheckIpopts() const;
    int CheckFlags() const;
    int CheckSeq() const;
    int CheckAck() const;
    int CheckItype() const;
    int CheckIcode() const;
    int CheckIcmpId() const;
    int CheckIcmpSeq() const;

    CPacket m_Packet{};
    RuleNode* const* m_pRuleSets = nullptr;
    RuleNode* m_pCurRule = nullptr;
    int m_nLastSound = -1;

private:
    CTarnwickState& m_State;
};

}  // namespace tarnwick
