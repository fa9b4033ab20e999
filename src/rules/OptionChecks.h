// The packet tests of the evaluated option keywords: each reads one rule's
// option block and one decoded packet and returns 1 (pass) or 0 (fail). The
// keyword table (OptionKeywords.h) says which packets each applies to; the
// caller has checked that the packet has the headers the test reads.
#pragma once

#include <cstdint>

#include "decode/Packet.h"
#include "rules/RuleRecords.h"

namespace tarnwick {

// Byte offsets in the headers the checks read (RFC 791, 793, 792).
inline constexpr size_t kIpTos = 1, kIpId = 4, kIpFlagsOffset = 6, kIpTtl = 8, kIpProto = 9, kIpSrc = 12,
                        kIpDst = 16;
inline constexpr size_t kTcpSeq = 4, kTcpAck = 8, kTcpFlags = 13;
inline constexpr size_t kIcmpType = 0, kIcmpCode = 1, kIcmpId = 4, kIcmpSeq = 6;

inline constexpr uint16_t kIpFlagBits = 0xE000;  // reserved, DF, MF

// The flags and fragbits comparison: exact, all of, any of or none of the
// rule's bits.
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

// The ONC RPC call header the packet carries, or nullptr.
const uint8_t* RpcCallHeader(const CPacket& p);

// IPv4 packets.
int CheckDsize(const RuleOptions& o, const CPacket& p);
int CheckRpc(const RuleOptions& o, const CPacket& p);
int CheckTtl(const RuleOptions& o, const CPacket& p);
int CheckTos(const RuleOptions& o, const CPacket& p);
int CheckId(const RuleOptions& o, const CPacket& p);
int CheckFragbits(const RuleOptions& o, const CPacket& p);
int CheckIpopts(const RuleOptions& o, const CPacket& p);
// TCP packets.
int CheckFlags(const RuleOptions& o, const CPacket& p);
int CheckSeq(const RuleOptions& o, const CPacket& p);
int CheckAck(const RuleOptions& o, const CPacket& p);
// ICMP packets.
int CheckItype(const RuleOptions& o, const CPacket& p);
int CheckIcode(const RuleOptions& o, const CPacket& p);
int CheckIcmpId(const RuleOptions& o, const CPacket& p);
int CheckIcmpSeq(const RuleOptions& o, const CPacket& p);

}  // namespace tarnwick
