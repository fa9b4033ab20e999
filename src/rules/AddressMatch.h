// Comparing a packet address with one side of a rule header: a single
// address (with its mask, any flag and negation) or a bracketed list.
#pragma once

#include <cstdint>

#include "rules/RuleRecords.h"

namespace tarnwick {

int MatchSide(uint32_t nAddr, uint32_t nMask, int bAny, int bNot, const RuleAddressList* pList,
              uint32_t nHostOrderAddr);

// A side or list member against an IPv6 address (16 bytes, network order):
// "any" matches, IPv6 members by prefix; a side without an IPv6 part never
// matches, whatever its negation.
inline int MatchSide6(int bAny, int bNot, const RuleAddressList* pList, const RuleAddress6* p6,
                      const uint8_t* pAddr16)
{
    if (pList != nullptr) {
        if (pList->m_bHasIp6 == 0)
            return 0;
        int bMember = 0;
        for (const RuleAddress& m : pList->m_aMembers) {
            if (MatchSide6(m.m_bAny, m.m_bNot, m.m_pList, m.m_p6, pAddr16) != 0) {
                bMember = 1;
                break;
            }
        }
        return bMember ^ (bNot != 0 ? 1 : 0);
    }
    if (bAny != 0)
        return 1;
    if (p6 == nullptr)
        return 0;
    int bIn = 0;
    for (const Ip6Prefix& prefix : p6->m_aPrefixes)
        bIn = bIn != 0 || Ip6PrefixContains(prefix, pAddr16) ? 1 : 0;
    return bIn ^ (p6->m_bNot != 0 ? 1 : 0);
}

// One side of a rule header against an IPv6 address; extended detection only.
inline int MatchRuleSide6(const RuleNode& rule, bool bDestination, const uint8_t* pAddr16)
{
    if (bDestination)
        return MatchSide6(rule.m_bDstAny, rule.m_bDstNot, rule.m_pDstList, rule.m_pDstAddr6, pAddr16);
    return MatchSide6(rule.m_bSrcAny, rule.m_bSrcNot, rule.m_pSrcList, rule.m_pSrcAddr6, pAddr16);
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
        if (pList->m_bIp6Only != 0)
            return 0;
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
