// Option checks of a rule against an IPv6 packet (extended detection). The
// keywords that read an IPv4 header field either read the IPv6 field that
// means the same or refuse the packet:
//   ttl       -> hop limit
//   tos       -> traffic class
//   icmp_seq  -> the sequence number of ICMPv6 echo messages (128, 129)
//   id, fragbits, ipopts: IPv6 has no such field (the fragment header's
//             identification is 32 bits and there are no flags but "more"),
//             so a rule that asks for them never matches an IPv6 packet.
// Every other check (TCP, ICMP type and code by the ICMPv6 numbers, dsize,
// rpc) reads the same bytes as for IPv4.
#pragma once

#include <cstdint>

#include "decode/Packet.h"
#include "rules/RuleRecords.h"

namespace tarnwick {

// Address offsets in the fixed IPv6 header (RFC 8200).
inline constexpr size_t kIp6Src = 8, kIp6Dst = 24;

// An IPv6 packet, as the extended decoder leaves it.
inline bool IsIpv6Packet(const CPacket& p)
{
    return p.m_pIpHeader == nullptr && p.m_pIp6Header != nullptr;
}

// 1 when the rule's checks of nApplicable (and none it asks for that IPv6
// cannot answer) pass the IPv6 packet p.
int PassesIpv6Checks(const RuleNode& rule, uint64_t nApplicable, const CPacket& p);

// The IPv6 forms of the IPv4 header checks.
int CheckHopLimit(const RuleOptions& o, const CPacket& p);
int CheckTrafficClass(const RuleOptions& o, const CPacket& p);
int CheckIcmp6Seq(const RuleOptions& o, const CPacket& p);

}  // namespace tarnwick
