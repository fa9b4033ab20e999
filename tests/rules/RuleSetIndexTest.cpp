// The destination-port index of a rule set lists, for every port, exactly the
// set's nodes that accept the port, in set order.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/MessageBox.h"
#include "rules/OptionChecks.h"
#include "rules/RuleParser.h"
#include "rules/RuleSetIndex.h"
#include "rules/RuleFileMaker.h"

namespace tarnwick {
namespace {

std::string RandomPortField(std::mt19937& rng)
{
    const uint32_t a = rng() % 70000, b = rng() % 70000;  // also past 65535: low bits kept
    switch (rng() % 8) {
    case 0: return "any";
    case 1: return std::to_string(a);
    case 2: return std::to_string(std::min(a, b)) + ":" + std::to_string(std::max(a, b));
    case 3: return ":" + std::to_string(a);
    case 4: return std::to_string(a) + ":";
    case 5: return "!" + std::to_string(a);
    case 6: return rng() % 2 ? "$HTTP_PORTS" : "$ORACLE_PORTS";
    default: return std::to_string(rng() % 1030);  // near the class boundaries
    }
}

// A TCP flags option, or none.
std::string RandomFlags(std::mt19937& rng)
{
    const char* const aszFlags[] = {"", "", "", "flags:S,12; ", "flags:SF; ", "flags:A+; ", "flags:0; ", "flags:*SF; ",
                                    "flags:!A; ", "flags:FPU,12; "};
    return aszFlags[rng() % std::size(aszFlags)];
}

// The candidates of a port (and, in the TCP sets, of a packet's flags byte)
// are the set's nodes that accept the port, in set order, less only nodes
// whose flags option refuses the flags: none that could match is missing.
TEST(RuleSetIndex, CandidatesAreTheNodesAcceptingThePortAndFlags)
{
    CMessageRecorder quiet;
    CScopedMessageBox guard(&quiet);
    std::mt19937 rng(7);
    const uint8_t aFlags[] = {0x02, 0x12, 0x10, 0x00, 0x01, 0x29, 0xC2};
    bool bSplit = false;
    for (int nRound = 0; nRound < 4; ++nRound) {
        std::string strRules;
        for (int i = 0; i < 300; ++i)
            // A third on every destination port, as scan rules are.
            strRules += std::string(rng() % 2 ? "alert tcp" : "alert udp") + " any " + RandomPortField(rng) +
                        " -> any " + (i % 3 ? RandomPortField(rng) : "any") + " (" + RandomFlags(rng) +
                        "sid:" + std::to_string(i) + ";)\n";
        CRuleParser rules;
        rules.ParseRuleText(strRules, "random.rules");
        for (int nSet = 0; nSet < kSetIcmp; ++nSet) {
            const RuleNode* pHead = rules.RuleSets()[nSet];
            if (!pHead)
                continue;
            ASSERT_NE(pHead->m_pSetIndex, nullptr);
            bSplit = bSplit || pHead->m_pSetIndex->m_everyPortByFlags.Count() > 0;
            const bool bTcp = nSet < kSetUdpFirst;
            for (uint32_t nPort = 0; nPort <= 0xFFFF; nPort += (nPort < 2000 ? 1 : 37)) {
                const uint8_t nFlags = aFlags[nPort % std::size(aFlags)];
                const auto apCandidates =
                    pHead->m_pSetIndex->CandidateNodes(static_cast<uint16_t>(nPort), nFlags);
                auto itCandidate = apCandidates.begin();
                for (const RuleNode* p = pHead; p; p = p->m_pNext) {
                    const bool bCandidate = itCandidate != apCandidates.end() && *itCandidate == p;
                    itCandidate += bCandidate ? 1 : 0;
                    const RuleOptions& o = *p->m_pOptions;
                    const bool bFlags =
                        !bTcp || !o.m_bFlags ||
                        ApplyModifier<uint8_t>(o.m_nTcpFlagsModifier, o.m_nTcpFlags,
                                               nFlags & static_cast<uint8_t>(~o.m_nTcpFlagsMask));
                    if (bCandidate)
                        ASSERT_TRUE(AcceptsDstPort(*p, nPort)) << "set " << nSet << " port " << nPort;
                    else
                        ASSERT_FALSE(AcceptsDstPort(*p, nPort) && bFlags)
                            << "set " << nSet << " port " << nPort << " flags " << int{nFlags} << " sid "
                            << o.m_nSid;
                }
                // Every candidate was met in set order.
                ASSERT_EQ(itCandidate, apCandidates.end()) << "set " << nSet << " port " << nPort;
            }
        }
    }
    EXPECT_TRUE(bSplit);
}

TEST(RuleSetIndex, FilingARuleDropsTheStaleIndexUntilTheNextText)
{
    CRuleParser rules;
    rules.ParseRuleText("alert tcp any any -> any 80 (sid:1;)\n", "a.rules");
    RuleNode* pHead = rules.RuleSets()[1];
    ASSERT_NE(pHead->m_pSetIndex, nullptr);
    rules.AddRuleToSlot(1);
    EXPECT_EQ(pHead->m_pSetIndex, nullptr);
    rules.ParseRuleText("alert tcp any any -> any 21 (sid:2;)\n", "b.rules");
    EXPECT_NE(pHead->m_pSetIndex, nullptr);
}

TEST(RuleSetIndex, LoadingIndexesOnceAtTheEnd)
{
    test::CTempDir dir;
    ASSERT_TRUE(test::WriteRuleTree(dir.Path(), "a.rules\nb.rules\n",
                                    {{"a.rules", "alert tcp any any -> any 80 (sid:1;)\n"},
                                     {"b.rules", "alert tcp any any -> any 21 (sid:2;)\n"}}));
    CRuleParser rules;
    ASSERT_EQ(rules.ParseSignatureFromRuleFile(dir.Path()), 1);
    const RuleNode* pHead = rules.RuleSets()[1];
    ASSERT_NE(pHead->m_pSetIndex, nullptr);
    const auto apCandidates = pHead->m_pSetIndex->CandidateNodes(21);
    ASSERT_EQ(apCandidates.size(), 1u);
    EXPECT_EQ(apCandidates[0]->m_pOptions->m_nSid, 2);
}

}  // namespace
}  // namespace tarnwick
