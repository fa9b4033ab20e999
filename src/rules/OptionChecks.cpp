// The packet tests of the evaluated option keywords (see OptionChecks.h).
#include "rules/OptionChecks.h"

#include <arpa/inet.h>

#include "decode/IpOptions.h"

namespace tarnwick {

// An ONC RPC call header (RFC 5531) at the start of the payload, over TCP
// after a 4-byte record mark: xid, message type (0, call), RPC version (2),
// program, program version, procedure.
const uint8_t* RpcCallHeader(const CPacket& p)
{
    // IPv6 packets (extended detection only) name the protocol after their
    // extension headers.
    if ((!p.m_pIpHeader && !p.m_pIp6Header) || !p.m_pPayload)
        return nullptr;
    // The IPv4 header's protocol field, or for IPv6 the protocol named after the extension
    // headers.
    const uint8_t nProto = p.m_pIpHeader ? p.m_pIpHeader[kIpProto] : p.m_nIp6Protocol;
    // TCP (6) or UDP (17) without its decoded header gives no call header.
    if ((nProto == 6 && !p.m_pTcpHeader) || (nProto == 17 && !p.m_pUdpHeader))
        return nullptr;
    const uint8_t* pCall = p.m_pPayload;
    // Over TCP the 24-byte call header (six 4-byte words) follows the 4-byte record mark, so 4 +
    // 24 = 28 bytes are needed; over UDP 24 suffice.
    if (nProto == 6) {
        if (p.m_nPayloadSize < 28)
            return nullptr;
        pCall += 4;
    } else if (p.m_nPayloadSize < 24) {
        return nullptr;
    }
    // Word 1 (offset 4) must be 0, a call, and word 2 (offset 8) must be RPC version 2.
    if (ReadBe32(pCall + 4) != 0 || ReadBe32(pCall + 8) != 2)
        return nullptr;
    return pCall;
}

int CheckDsize(const RuleOptions& o, const CPacket& p)
{
    // All three at -1 means the rule set no dsize, and the test then fails.
    if (o.m_nDsize == -1 && o.m_nDsizeLower == -1 && o.m_nDsizeUpper == -1)
        return 0;
    const uint32_t nSize = p.m_nPayloadSize;
    // Either the exact size or strictly between the bounds: lower 10 and upper 20 pass sizes 11 to
    // 19 but not 10 or 20. An unset -1 becomes 4294967295 after the cast.
    return nSize == static_cast<uint32_t>(o.m_nDsize) ||
           (nSize > static_cast<uint32_t>(o.m_nDsizeLower) && nSize < static_cast<uint32_t>(o.m_nDsizeUpper));
}

int CheckRpc(const RuleOptions& o, const CPacket& p)
{
    const uint8_t* pCall = RpcCallHeader(p);
    if (!pCall)
        return 0;
    // Program, version and procedure sit at offsets 12, 16 and 20; only the fields named in the
    // mask are compared.
    if ((o.m_nRpcMask & kRpcProgram) && ReadBe32(pCall + 12) != o.m_nRpcProgram)
        return 0;
    if ((o.m_nRpcMask & kRpcVersion) && ReadBe32(pCall + 16) != o.m_nRpcVersion)
        return 0;
    if ((o.m_nRpcMask & kRpcProcedure) && ReadBe32(pCall + 20) != o.m_nRpcProcedure)
        return 0;
    return 1;
}

int CheckTtl(const RuleOptions& o, const CPacket& p)
{
    const int nTtl = p.m_pIpHeader[kIpTtl];
    // The exact TTL or an inclusive range: lower 5 and upper 10 pass 5 through 10.
    return nTtl == o.m_nTtl || (o.m_nTtlLower <= nTtl && nTtl <= o.m_nTtlUpper);
}

int CheckTos(const RuleOptions& o, const CPacket& p)
{
    // The XOR inverts the comparison when the rule negates tos.
    return (p.m_pIpHeader[kIpTos] == o.m_nTos) ^ (o.m_bTosNot != 0);
}

int CheckId(const RuleOptions& o, const CPacket& p)
{
    return ReadBe16(p.m_pIpHeader + kIpId) == o.m_nIpId;
}

int CheckFragbits(const RuleOptions& o, const CPacket& p)
{
    // The raw read keeps network byte order, so the flag mask is converted with htons before it is
    // applied.
    const uint16_t nFlags = ReadRaw16(p.m_pIpHeader + kIpFlagsOffset) & htons(kIpFlagBits);
    return ApplyModifier<uint16_t>(o.m_nFragBitsModifier, o.m_nFragBits, nFlags);
}

int CheckIpopts(const RuleOptions& o, const CPacket& p)
{
    if (o.m_bIpOptionAny)
        return p.m_nIpOptionCount > 0;
    if (!p.m_pIpOptions)
        return 0;
    return HasIpOption(p.m_pIpOptions, p.m_nIpOptionsLen, o.m_nIpOption);
}

int CheckFlags(const RuleOptions& o, const CPacket& p)
{
    // Flag bits named in the rule's mask are cleared before the modifier compares.
    const uint8_t nFlags = p.m_pTcpHeader[kTcpFlags] & static_cast<uint8_t>(~o.m_nTcpFlagsMask);
    return ApplyModifier<uint8_t>(o.m_nTcpFlagsModifier, o.m_nTcpFlags, nFlags);
}

int CheckSeq(const RuleOptions& o, const CPacket& p)
{
    return ReadRaw32(p.m_pTcpHeader + kTcpSeq) == o.m_nSeq;
}

int CheckAck(const RuleOptions& o, const CPacket& p)
{
    return ReadRaw32(p.m_pTcpHeader + kTcpAck) == o.m_nAck;
}

int CheckItype(const RuleOptions& o, const CPacket& p)
{
    return p.m_pIcmpHeader[kIcmpType] == o.m_nIcmpType;
}

int CheckIcode(const RuleOptions& o, const CPacket& p)
{
    return p.m_pIcmpHeader[kIcmpCode] == o.m_nIcmpCode;
}

int CheckIcmpId(const RuleOptions& o, const CPacket& p)
{
    // Messages of 4 bytes (types 1, 2, 6, 7, 19 and up) carry no identifier.
    const size_t nIcmpBytes = static_cast<size_t>(p.m_pPayload - p.m_pIcmpHeader) + p.m_nPayloadSize;
    // The message runs from the ICMP header's start to the payload's end; reading the identifier
    // needs kIcmpId + 2 of those bytes.
    if (nIcmpBytes < kIcmpId + 2)
        return 0;
    return ReadRaw16(p.m_pIcmpHeader + kIcmpId) == o.m_nIcmpId;
}

int CheckIcmpSeq(const RuleOptions& o, const CPacket& p)
{
    const uint8_t nType = p.m_pIcmpHeader[kIcmpType];
    // Types 8 and 0 are echo request and echo reply.
    if (nType != 8 && nType != 0)
        return 0;  // echo messages are at least 8 bytes (the decoder checked)
    return ReadRaw16(p.m_pIcmpHeader + kIcmpSeq) == o.m_nIcmpSeq;
}

}  // namespace tarnwick
