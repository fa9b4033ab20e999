// The per-packet detection engine of one sensor: lets the reassembler hold back
// or rebuild fragments, feeds the heavy-traffic detector, picks the one rule set
// of the packet's protocol and port class and walks it; the first rule that
// matches raises the packet's one alert.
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
    // "hh:mm:ss" of a capture second in local time.
    std::string_view AlertTime(time_t nSeconds);

    // The walk of a set through its index: only the rules that accept the
    // packet's destination port and, with a matcher, only those without a
    // fast pattern or whose fast pattern the payload contains.
    int WalkIndexedSet(const RuleSetIndex& index);
    // Scans the payload with the set's matcher and leaves in m_anFound the
    // positions of the rules whose fast pattern it contains and whose
    // destination port field accepts the packet's, ascending. 0 when the
    // scan could not run.
    int FindPatternedCandidates(const RuleSetIndex& index, const CPacketFacts& facts);

    CTarnwickState& m_State;
    const bool m_bExtended;
    CPatternScratch m_scratch;
    std::vector<uint32_t> m_anFound;
    CRateTable m_rates;
    time_t m_nAlertTimeSecond = 0;
    char m_szAlertTime[16] = {};
    std::unique_ptr<CScanDetector> m_pScanDetector;  // made at the first packet it sees
};

}  // namespace tarnwick
