// The bracketed port lists of a rule header against a packet's ports.
#pragma once

#include <cstdint>

#include "rules/Prefilter.h"
#include "rules/RuleRecords.h"

namespace tarnwick {

// 1 when every side written as a list accepts its port. Extended detection
// tests the lists; otherwise a list side reads as its port fields (port 0,
// or every port but 0 when negated, or 0 to the number after a ":"), in the
// sets the fields alone file the rule in, as it always has. The index and
// the prefilter let list sides pass, so this is where they are decided.
inline int PortListsAccept(const RuleNode& rule, bool bExtended, uint16_t nSrcPort, uint16_t nDstPort)
{
    if (rule.m_pSrcPortList == nullptr && rule.m_pDstPortList == nullptr)
        return 1;
    if (!bExtended && rule.m_bPortListOnly != 0)
        return 0;
    const auto side = [bExtended](const RulePortList* pList, uint16_t nPort, uint16_t nSingle, uint16_t nLow,
                                  uint16_t nHigh, int bNot) {
        if (pList == nullptr)
            return true;
        return bExtended ? pList->Accepts(nPort) : AcceptsPort(nPort, nSingle, nLow, nHigh, bNot) != 0;
    };
    return side(rule.m_pSrcPortList, nSrcPort, rule.m_nSrcPort, rule.m_nSrcPortLow, rule.m_nSrcPortHigh,
                rule.m_bSrcPortNot) &&
                   side(rule.m_pDstPortList, nDstPort, rule.m_nDstPort, rule.m_nDstPortLow, rule.m_nDstPortHigh,
                        rule.m_bDstPortNot)
               ? 1
               : 0;
}

}  // namespace tarnwick
