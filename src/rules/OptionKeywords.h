// The option keywords of the rule language, one row each: how its value is
// read into the option block, how a packet is tested against it, which
// packets that test applies to, and what the walk's prefilter may learn from
// it. Adding a keyword is one row here and its functions.
//
// A rule's checks are a bit mask over the rows (bit i: row i), so the walk
// runs exactly the checks a rule asks for and a packet's kind admits.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "decode/Packet.h"
#include "rules/RuleRecords.h"

namespace tarnwick {

struct OptionItem;  // one recognised item, as the value parsers see it
struct RulePrefilter;

// Which packets a check applies to.
inline constexpr uint8_t kPacketsIp = 1;    // every IPv4 packet
inline constexpr uint8_t kPacketsTcp = 2;   // packets with a TCP header
inline constexpr uint8_t kPacketsIcmp = 4;  // packets with an ICMP header

using OptionParser = void (*)(OptionItem& item);
using OptionCheck = int (*)(const RuleOptions& o, const CPacket& p);
using OptionLearner = void (*)(const RuleOptions& o, RulePrefilter& filter);

struct OptionKeyword {
    std::string_view m_szKeyword;       // compared over its whole length
    int32_t RuleOptions::*m_pbPresent;  // nullptr: no presence flag
    OptionParser m_pfnParse;            // nullptr: the value is ignored
    OptionCheck m_pfnCheck;             // nullptr: not tested against packets
    uint8_t m_nPackets;                 // kPackets... of the check
    OptionLearner m_pfnLearn;           // nullptr: the prefilter learns nothing
    bool m_bSettled;                    // the learned test is the whole check
};

// In the order of testing: the first keyword that starts an item wins.
std::span<const OptionKeyword> OptionKeywords();

// The checks a rule's option block asks for.
uint64_t CheckMaskOf(const RuleOptions& o);
// The checks that apply to a packet with (or without) a TCP or an ICMP header.
uint64_t ApplicableChecks(bool bTcp, bool bIcmp);
// Checks that a passed prefilter has already decided.
uint64_t SettledChecks();
// The rows that have a prefilter learner (and a presence flag).
uint64_t LearnerRows();
// The check of one row (a bit of a check mask).
inline int RunCheck(unsigned nRow, const RuleOptions& o, const CPacket& p)
{
    return OptionKeywords()[nRow].m_pfnCheck(o, p);
}

}  // namespace tarnwick
