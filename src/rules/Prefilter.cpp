/*
 * Builds a small per-rule prefilter record and tests packets against it. LearnPrefilter runs when
 * a rule is stored: it copies the header's ports, widens any side given as a port list to all
 * ports, and runs each keyword-table learner the rule's options ask for. Those learners fill the
 * shared RulePrefilter fields and set their kPrefilter bits in m_nTests. For each packet,
 * CPacketFacts reads the values those tests need once. The walk then calls PassSrcPort,
 * PassDstPort and Pass on every candidate's record.
 */
#include "rules/Prefilter.h"

#include <bit>

#include "rules/OptionChecks.h"
#include "rules/OptionKeywords.h"

namespace tarnwick {
namespace {

// ASCII letters only. It is applied both to the learned anchor byte and to the payload byte, so a
// caseless comparison sees upper case on both sides.
uint8_t UpperCase(uint8_t c)
{
    return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

// A pattern that can only match at its offset: the window is exactly as
// long as the pattern (depth equal to its length). Then the payload byte at
// the offset must be the pattern's first byte.
bool IsAnchored(const ContentPattern& pattern)
{
    // A negated pattern is left out because, for it, a differing byte does not make the rule fail.
    // The offset must fit in the 16-bit m_nAnchorOffset.
    return !pattern.m_bNegated && pattern.m_nLength > 0 && pattern.m_nDepth == pattern.m_nLength &&
           pattern.m_nOffset >= 0 && pattern.m_nOffset <= 0xFFFF && pattern.m_pPatternBuffer;
}

}  // namespace

// Pass masks the packet's flags with the complement of m_nTcpFlagsMask before comparing. For
// example, a mask of 0x01 turns packet flags 0x13 into 0x12.
void LearnFlags(const RuleOptions& o, RulePrefilter& filter)
{
    filter.m_nTests |= kPrefilterFlags;
    filter.m_nTcpFlags = o.m_nTcpFlags;
    filter.m_nTcpFlagsMask = o.m_nTcpFlagsMask;
    filter.m_nTcpFlagsModifier = o.m_nTcpFlagsModifier;
}

void LearnFragbits(const RuleOptions& o, RulePrefilter& filter)
{
    filter.m_nTests |= kPrefilterFragbits;
    // Stored in network byte order: its first byte holds the three flag bits.
    filter.m_nFragBits = reinterpret_cast<const uint8_t*>(&o.m_nFragBits)[0];
    filter.m_nFragBitsModifier = o.m_nFragBitsModifier;
}

// Only the keyword's presence is learned: Pass then refuses any packet that has no IP option item.
void LearnIpopts(const RuleOptions&, RulePrefilter& filter)
{
    filter.m_nTests |= kPrefilterIpopts;
}

void LearnRpc(const RuleOptions&, RulePrefilter& filter)
{
    filter.m_nTests |= kPrefilterRpc;
}

// For example, a caseless "get" at offset 0 with depth 3 gives anchor byte 'G' at offset 0, and a
// payload starting "get" or "Get" passes.
void LearnContent(const RuleOptions& o, RulePrefilter& filter)
{
    if (!o.pPattern || !IsAnchored(*o.pPattern))
        return;
    const ContentPattern& pattern = *o.pPattern;
    filter.m_nTests |= kPrefilterAnchor;
    filter.m_bAnchorNocase = pattern.m_bNocase != 0;
    filter.m_nAnchorByte = filter.m_bAnchorNocase ? UpperCase(pattern.m_pPatternBuffer[0]) : pattern.m_pPatternBuffer[0];
    filter.m_nAnchorOffset = static_cast<uint16_t>(pattern.m_nOffset);
}

RulePrefilter LearnPrefilter(const RuleNode& node)
{
    // Zero-initialised, so m_nTests starts at 0 and Pass accepts every packet for a rule whose
    // options teach nothing.
    RulePrefilter filter{};
    filter.m_nSrcPort = node.m_nSrcPort;
    filter.m_nSrcPortLow = node.m_nSrcPortLow;
    filter.m_nSrcPortHigh = node.m_nSrcPortHigh;
    filter.m_bSrcPortNot = node.m_bSrcPortNot != 0;
    filter.m_nDstPort = node.m_nDstPort;
    filter.m_nDstPortLow = node.m_nDstPortLow;
    filter.m_nDstPortHigh = node.m_nDstPortHigh;
    filter.m_bDstPortNot = node.m_bDstPortNot != 0;
    // A port list is decided by PortListsAccept; here it passes every port.
    if (node.m_pSrcPortList) {
        filter.m_nSrcPortLow = 0;
        filter.m_nSrcPortHigh = 65535;
        filter.m_bSrcPortNot = false;
    }
    if (node.m_pDstPortList) {
        filter.m_nDstPortLow = 0;
        filter.m_nDstPortHigh = 65535;
        filter.m_bDstPortNot = false;
    }
    // A rule without an option block is filtered on its ports alone.
    if (!node.m_pOptions)
        return filter;
    const RuleOptions& o = *node.m_pOptions;
    const std::span<const OptionKeyword> aKeywords = OptionKeywords();
    // Visits the set bits lowest first and clears one per step. Rows 0b1010 visit row 1, then row
    // 3. The presence-flag dereference relies on LearnerRows naming only rows that have a flag and
    // a learner.
    for (uint64_t nRows = LearnerRows(); nRows != 0; nRows &= nRows - 1) {
        const OptionKeyword& keyword = aKeywords[static_cast<size_t>(std::countr_zero(nRows))];
        if (o.*keyword.m_pbPresent)
            keyword.m_pfnLearn(o, filter);
    }
    return filter;
}

// kIpFlagBits >> 8 is 0xE0, which keeps the three flag bits of the byte and drops the
// fragment-offset bits. For example, 0x45 (DF set, offset bits 0x05) becomes 0x40, the same layout
// LearnFragbits stores. RpcCallHeader is evaluated here once per packet rather than once per rule.
CPacketFacts::CPacketFacts(const CPacket& p)
    : m_bTcp(p.m_pTcpHeader != nullptr),
      m_nTcpFlags(p.m_pTcpHeader ? p.m_pTcpHeader[kTcpFlags] : 0),
      m_nFragBits(p.m_pIpHeader ? static_cast<uint8_t>(p.m_pIpHeader[kIpFlagsOffset] & (kIpFlagBits >> 8)) : 0),
      m_nSrcPort(p.m_nSrcPort),
      m_nDstPort(p.m_nDstPort),
      m_nIpOptionCount(p.m_nIpOptionCount),
      m_pPayload(p.m_pPayload),
      m_nPayloadSize(p.m_nPayloadSize),
      m_bRpcCall(RpcCallHeader(p) != nullptr)
{
}

bool PassesTcpFlags(const RulePrefilter& f, uint8_t nTcpFlags)
{
    return ApplyModifier<uint8_t>(f.m_nTcpFlagsModifier, f.m_nTcpFlags,
                                  nTcpFlags & static_cast<uint8_t>(~f.m_nTcpFlagsMask));
}

bool CPacketFacts::Pass(const RulePrefilter& f) const
{
    // Flags are tested on TCP packets only, as the full check does.
    if ((f.m_nTests & kPrefilterFlags) && m_bTcp && !PassesTcpFlags(f, m_nTcpFlags))
        return false;
    // Applies to every packet; one without an IP header compares as fragbits 0.
    if ((f.m_nTests & kPrefilterFragbits) && !ApplyModifier<uint8_t>(f.m_nFragBitsModifier, f.m_nFragBits, m_nFragBits))
        return false;
    if ((f.m_nTests & kPrefilterIpopts) && m_nIpOptionCount == 0)
        return false;
    if ((f.m_nTests & kPrefilterRpc) && !m_bRpcCall)
        return false;
    if (f.m_nTests & kPrefilterAnchor) {
        // An anchor at or past the payload's end refuses the packet. Offset 4 in a 4-byte payload
        // fails.
        if (f.m_nAnchorOffset >= m_nPayloadSize)
            return false;
        uint8_t c = m_pPayload[f.m_nAnchorOffset];
        if (f.m_bAnchorNocase)
            c = UpperCase(c);
        if (c != f.m_nAnchorByte)
            return false;
    }
    return true;
}

}  // namespace tarnwick
