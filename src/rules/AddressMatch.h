// Comparing a packet address with one side of a rule header: a single
// address (with its mask, any flag and negation) or a bracketed list.
#pragma once

#include <cstdint>

#include "rules/RuleRecords.h"

namespace tarnwick {

int MatchSide(uint32_t nAddr, uint32_t nMask, int bAny, int bNot, const RuleAddressList* pList,
              uint32_t nHostOrderAddr);

// One side of a rule header against an IPv6 address (16 bytes, network
// order); extended detection only. For now only "any" matches.
inline int MatchRuleSide6(const RuleNode& rule, bool bDestination, const uint8_t* /*pAddr16*/)
{
    return bDestination ? rule.m_bDstAny : rule.m_bSrcAny;
}

// 1 when the address (host byte order) matches the list member or field.
inline int MatchRuleAddress(const RuleAddress& address, uint32_t nHostOrderAddr)
{
    return MatchSide(address.m_nAddr, address.m_nMask, address.m_bAny, address.m_bNot, address.m_pList,
                     nHostOrderAddr);
}

// A single address matches when any is set, otherwise when the masked
// addresses agree, inverted by the negation. A list matches when any of its
// members does, inverted by the negation. The stored address is not masked
// at load time, so both sides are masked here.
inline int MatchSide(uint32_t nAddr, uint32_t nMask, int bAny, int bNot, const RuleAddressList* pList,
                     uint32_t nHostOrderAddr)
{
    if (pList != nullptr) {
        int bMember = 0;
        for (const RuleAddress& member : pList->m_aMembers) {
            if (MatchRuleAddress(member, nHostOrderAddr) != 0) {
                bMember = 1;
                break;
            }
        }
        return bMember ^ (bNot != 0 ? 1 : 0);
    }
    if (bAny != 0)
        return 1;
    const int bEqual = (nAddr & nMask) == (nHostOrderAddr & nMask) ? 1 : 0;
    return bEqual ^ (bNot != 0 ? 1 : 0);
}

}  // namespace tarnwick
