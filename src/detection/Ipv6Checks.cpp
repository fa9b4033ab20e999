// Option checks against IPv6 packets (see Ipv6Checks.h).
#include "detection/Ipv6Checks.h"

#include <array>
#include <bit>
#include <utility>

#include "rules/OptionChecks.h"
#include "rules/OptionKeywords.h"

namespace tarnwick {
namespace {

// Traffic class spans bytes 0 and 1 of the fixed header; the hop limit is byte 7.
constexpr size_t kIp6TrafficClass = 0, kIp6HopLimit = 7;
constexpr uint8_t kIcmp6EchoRequest = 128, kIcmp6EchoReply = 129;

// The keyword table's checks with the IPv6 ones in place, and the rows that
// refuse IPv6 packets; worked out once from the table.
struct Ipv6Rows {
    // Indexed by keyword-table row, so bit i of a rule's check mask selects entry i.
    std::array<OptionCheck, 64> m_apfnCheck{};
    uint64_t m_nRefused = 0;
};

const Ipv6Rows& Rows()
{
    // A function-local static, so the table is built once, on the first call.
    static const Ipv6Rows s_rows = [] {
        const std::pair<OptionCheck, OptionCheck> aMapped[] = {
            {CheckTtl, CheckHopLimit},
            {CheckTos, CheckTrafficClass},
            {CheckIcmpSeq, CheckIcmp6Seq},
            {CheckId, nullptr},
            {CheckFragbits, nullptr},
            {CheckIpopts, nullptr},
        };
        Ipv6Rows rows;
        const auto aKeywords = OptionKeywords();
        for (size_t i = 0; i < aKeywords.size(); ++i) {
            OptionCheck pfnCheck = aKeywords[i].m_pfnCheck;
            for (const auto& [pfnIpv4, pfnIpv6] : aMapped) {
                // A row whose IPv4 check has no IPv6 counterpart keeps a null entry and sets its
                // refused bit; e.g. a CheckId row at 5 sets bit 5.
                if (pfnCheck != pfnIpv4)
                    continue;
                pfnCheck = pfnIpv6;
                if (!pfnIpv6)
                    rows.m_nRefused |= uint64_t{1} << i;
            }
            rows.m_apfnCheck[i] = pfnCheck;
        }
        return rows;
    }();
    return s_rows;
}

}  // namespace

int PassesIpv6Checks(const RuleNode& rule, uint64_t nApplicable, const CPacket& p)
{
    const Ipv6Rows& rows = Rows();
    // Also what a passed prefilter settled (fragbits): it saw no IPv4 flags.
    if (rule.m_nCheckMask & rows.m_nRefused)
        return 0;
    // Only the applicable checks the rule asks for run, lowest row first.
    uint64_t nMask = rule.m_nCheckMask & nApplicable;
    if (nMask == 0)
        return 1;
    const RuleOptions& o = *rule.m_pOptions;
    for (; nMask != 0; nMask &= nMask - 1) {
        if (!rows.m_apfnCheck[static_cast<size_t>(std::countr_zero(nMask))](o, p))
            return 0;
    }
    return 1;
}

int CheckHopLimit(const RuleOptions& o, const CPacket& p)
{
    const int nHops = p.m_pIp6Header[kIp6HopLimit];
    // An exact match with m_nTtl passes, and so does a hop limit inside the inclusive range.
    return nHops == o.m_nTtl || (o.m_nTtlLower <= nHops && nHops <= o.m_nTtlUpper);
}

int CheckTrafficClass(const RuleOptions& o, const CPacket& p)
{
    const uint8_t* pIp6 = p.m_pIp6Header + kIp6TrafficClass;
    // The class takes the low nibble of byte 0 and the high nibble of byte 1; e.g. bytes 0x6B and
    // 0x80 give 0xB8.
    const int nClass = ((pIp6[0] & 0x0F) << 4) | (pIp6[1] >> 4);
    // The XOR inverts the comparison when the rule negates tos.
    return (nClass == o.m_nTos) ^ (o.m_bTosNot != 0);
}

int CheckIcmp6Seq(const RuleOptions& o, const CPacket& p)
{
    if (!p.m_bIcmp6)
        return 0;
    const uint8_t nType = p.m_pIcmpHeader[kIcmpType];
    if (nType != kIcmp6EchoRequest && nType != kIcmp6EchoReply)
        return 0;
    if (!p.m_pPayload)
        return 0;
    // Counts from the ICMP header start to the end of the payload, so that the two sequence bytes
    // are known to be captured before they are read.
    const size_t nIcmpBytes = static_cast<size_t>(p.m_pPayload - p.m_pIcmpHeader) + p.m_nPayloadSize;
    if (nIcmpBytes < kIcmpSeq + 2)
        return 0;
    return ReadRaw16(p.m_pIcmpHeader + kIcmpSeq) == o.m_nIcmpSeq;
}

}  // namespace tarnwick
