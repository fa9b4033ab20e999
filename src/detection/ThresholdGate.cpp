// Extended detection: threshold and detection_filter of a matched rule.
#include "detection/Analyser.h"

#include <algorithm>

#include "detection/Ipv6Checks.h"
#include "rules/OptionChecks.h"

namespace tarnwick {

bool CAnalyser::ThresholdAllows(const RuleNode& rule)
{
    if (!m_bExtended || !rule.m_pOptions)
        return true;
    const RuleOptions& o = *rule.m_pOptions;
    if (o.m_detectionFilter.m_nKind == RateKind::kNone && o.m_threshold.m_nKind == RateKind::kNone)
        return true;
    if (!IsIpPacket() || !m_Packet.m_pPktHeader)
        return true;
    const int64_t nMicros =
        int64_t{m_Packet.m_pPktHeader->ts.tv_sec} * 1'000'000 + int64_t{m_Packet.m_pPktHeader->ts.tv_usec};
    const auto allows = [&](const RuleRateLimit& limit) {
        if (limit.m_nKind == RateKind::kNone)
            return true;
        const bool bDst = limit.m_nTrack == RateTrack::kByDst;
        TrackedAddress address;
        if (m_Packet.m_pIpHeader)
            address = TrackedIpv4(m_Packet.m_pIpHeader + (bDst ? kIpDst : kIpSrc));
        else
            std::copy_n(m_Packet.m_pIp6Header + (bDst ? kIp6Dst : kIp6Src), address.size(), address.begin());
        return m_rates.Allows(o.m_nRateRule, limit, address, nMicros);
    };
    // A match the detection filter holds back is no match: the threshold
    // does not count it.
    return allows(o.m_detectionFilter) && allows(o.m_threshold);
}

}  // namespace tarnwick
