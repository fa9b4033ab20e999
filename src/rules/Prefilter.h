// What the rule walk tests of a candidate before it reads the rule itself:
// a small record per rule, filled from the rule's header and from what each
// of its option keywords lets the prefilter learn (the keyword table's
// learners), and the packet's values it is tested against. Every test here is
// one that the full check would also fail, so the prefilter only ever
// refuses rules that cannot match.
#pragma once

#include <cstdint>

#include "decode/Packet.h"
#include "rules/RuleRecords.h"

namespace tarnwick {

inline constexpr uint8_t kPrefilterFlags = 1;     // TCP flags option
inline constexpr uint8_t kPrefilterFragbits = 2;  // fragbits option
inline constexpr uint8_t kPrefilterIpopts = 4;    // needs an IP option item
inline constexpr uint8_t kPrefilterAnchor = 8;    // first pattern must start at m_nAnchorOffset
inline constexpr uint8_t kPrefilterRpc = 16;      // needs an RPC call header

// Side by side in one small record, so that most candidates are passed over
// from one cache line.
struct RulePrefilter {
    uint16_t m_nSrcPort;
    uint16_t m_nSrcPortLow;
    uint16_t m_nSrcPortHigh;
    uint16_t m_nDstPort;
    uint16_t m_nDstPortLow;
    uint16_t m_nDstPortHigh;
    uint8_t m_bSrcPortNot;
    uint8_t m_bDstPortNot;
    uint8_t m_nTests;  // kPrefilter... bits
    uint8_t m_nTcpFlags;
    uint8_t m_nTcpFlagsMask;
    uint8_t m_nTcpFlagsModifier;
    uint8_t m_nFragBits;  // the flag bits as the top byte of the flags-and-offset word
    uint8_t m_nFragBitsModifier;
    uint8_t m_nAnchorByte;  // upper-cased when m_bAnchorNocase
    uint8_t m_bAnchorNocase;
    uint16_t m_nAnchorOffset;
};

inline int AcceptsPort(uint16_t nPort, uint16_t nSingle, uint16_t nLow, uint16_t nHigh, int bNot)
{
    if (bNot)
        return nPort != nSingle;
    return nPort == nSingle || (nPort >= nLow && nPort <= nHigh);
}

// 1 when the flags test of the filter passes a TCP packet with these flags.
bool PassesTcpFlags(const RulePrefilter& f, uint8_t nTcpFlags);

// The prefilter of a rule: its ports, and what its keywords teach.
RulePrefilter LearnPrefilter(const RuleNode& node);

// What keywords teach (the keyword table's learners).
void LearnFlags(const RuleOptions& o, RulePrefilter& filter);
void LearnFragbits(const RuleOptions& o, RulePrefilter& filter);
void LearnIpopts(const RuleOptions& o, RulePrefilter& filter);
void LearnRpc(const RuleOptions& o, RulePrefilter& filter);
void LearnContent(const RuleOptions& o, RulePrefilter& filter);

// The packet's values that the filters are tested against.
class CPacketFacts
{
public:
    explicit CPacketFacts(const CPacket& p);

    bool PassSrcPort(const RulePrefilter& f) const
    {
        return AcceptsPort(m_nSrcPort, f.m_nSrcPort, f.m_nSrcPortLow, f.m_nSrcPortHigh, f.m_bSrcPortNot);
    }
    bool PassDstPort(const RulePrefilter& f) const
    {
        return AcceptsPort(m_nDstPort, f.m_nDstPort, f.m_nDstPortLow, f.m_nDstPortHigh, f.m_bDstPortNot);
    }
    // The tests of m_nTests.
    bool Pass(const RulePrefilter& f) const;
    uint8_t TcpFlags() const { return m_nTcpFlags; }

private:
    bool m_bTcp;
    uint8_t m_nTcpFlags;
    uint8_t m_nFragBits;
    uint16_t m_nSrcPort;
    uint16_t m_nDstPort;
    uint32_t m_nIpOptionCount;
    const uint8_t* m_pPayload;
    uint32_t m_nPayloadSize;
    bool m_bRpcCall;
};

}  // namespace tarnwick
