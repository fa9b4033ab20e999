// The per-packet detection engine of one sensor: lets the reassembler hold back
// or rebuild fragments, feeds the heavy-traffic detector, picks the one rule set
// of the packet's protocol and port class and walks it; the first rule that
// matches raises the packet's one alert. With extended detection, every
// matching rule of that set and then of the ip set alerts (a bounded number
// per packet) and the packet plays one sound.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string_view>
#include <vector>

#include "decode/Defragment.h"
#include "decode/Packet.h"
#include "decode/TCPStream.h"
#include "detection/ScanDetector.h"
#include "common/TarnwickState.h"
#include "detection/RateTable.h"
#include "outputs/HighPPS.h"
#include "outputs/Log.h"
#include "rules/PatternMatcher.h"
#include "rules/Prefilter.h"
#include "rules/RuleRecords.h"
#include "rules/RuleSetIndex.h"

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
// Extended detection: alerts of one packet at most.
inline constexpr int kMaxAlertsPerPacket = 8;

class CAnalyser : public CDefragment, public CTCPStream, public CLog, public CHighPPS
{
public:
    explicit CAnalyser(CTarnwickState& state);
    ~CAnalyser() override;

    // Extended detection, as the settings had it when this analyser was made.
    bool IsExtended() const { return m_bExtended; }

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
    // The option checks (keyword-table bits) that apply to the packet's kind
    // (0 without IPv4).
    uint64_t ApplicableChecks() const;
    // CheckRule without the two port checks, for a packet with an IPv4
    // header; nApplicable from ApplicableChecks().
    int CheckOptionsAndAddresses(uint64_t nApplicable);
    // 1 when the rule has no content patterns or the payload satisfies them.
    int MatchContent() const;
    // Extended detection: whether the matched rule's threshold and
    // detection_filter let it alert on this packet (counting the match).
    // False holds the alert back; the walk goes on to the next rule.
    bool ThresholdAllows(const RuleNode& rule);
    int GetPriorityIndex() const;
    void RaiseAlert(int nSound);
    // Extended mode: the packet goes to the scan detector, and each row it
    // is due goes to the Scanner panel with the level-3 sound.
    void CheckScan();
    // The one place where a rule that passed every check raises its alert.
    // true when the walk of the packet ends with it.
    bool RuleMatched();

    // Header checks of m_pCurRule against m_Packet; each 1 pass, 0 fail.
    int CheckDstPort() const;
    int CheckSrcPort() const;
    int CheckDstAddr() const;
    int CheckSrcAddr() const;

    CPacket m_Packet{};
    RuleNode* const* m_pRuleSets = nullptr;
    RuleNode* m_pCurRule = nullptr;
    int m_nLastSound = -1;

private:
    // Decoded as IP: IPv4, or IPv6 in extended detection only.
    bool IsIpPacket() const
    {
        return m_Packet.m_pIpHeader != nullptr || (m_bExtended && m_Packet.m_pIp6Header != nullptr);
    }
    // "hh:mm:ss" of a capture second in local time.
    std::string_view AlertTime(time_t nSeconds);

    // The walk of a set through its index: only the rules that accept the
    // packet's destination port and, with a matcher, only those without a
    // fast pattern or whose fast pattern the payload contains.
    // nRefused: checks whose rules cannot match this packet.
    int WalkIndexedSet(const RuleSetIndex& index, uint64_t nRefused = 0);
    // Scans the payload with the set's matcher and leaves in m_anFound the
    // positions of the rules whose fast pattern it contains and whose
    // destination port field accepts the packet's, ascending. 0 when the
    // scan could not run.
    int FindPatternedCandidates(const RuleSetIndex& index, const CPacketFacts& facts);
    // Extended detection: when this packet's own scan already found the ip
    // set's candidates, moves them to m_anFound (once) and returns true.
    bool TakeIpCandidates(const RuleSetIndex& index);

    // Extended detection (MatchedRules.cpp): the walks of a packet through
    // its own set and the ip set, every match alerting, one sound at the end.
    int WalkExtended();
    int WalkIpSet();
    // Data-less packets that the heavy-traffic detector counts too.
    bool CountsWithoutPayload() const;
    void PlayPacketSound();

    // Parts of an alert (Alert.cpp).
    bool CanRaise(int nSound) const;
    // The IDS row and, in the scanner band, the Scanner row; true when a
    // Scanner row went out.
    bool AddAlertRows(int nSound);
    void SendAlertSyslog();
    void PlaySoundFile(int nIndex);
    void PlayScannerSound(int nSound);
    void PlayLevelSound(int nSound);

    CTarnwickState& m_State;
    const bool m_bExtended;
    // The alerts of the current packet (extended detection) and the highest
    // sound index among them: of rows that went to the Scanner panel, and of
    // the others; -1 for none.
    int m_nPacketAlerts = 0;
    int m_nPacketScannerSound = -1;
    int m_nPacketLevelSound = -1;
    CPatternScratch m_scratch;
    std::vector<uint32_t> m_anFound;
    // The ip set's candidates from the own set's scan, and the ip set's
    // index they belong to (nullptr: none for this packet).
    std::vector<uint32_t> m_anIpFound;
    const RuleSetIndex* m_pIpFoundFor = nullptr;
    CRateTable m_rates;
    time_t m_nAlertTimeSecond = 0;
    char m_szAlertTime[16] = {};
    std::unique_ptr<CScanDetector> m_pScanDetector;  // made at the first packet it sees
};

}  // namespace tarnwick
