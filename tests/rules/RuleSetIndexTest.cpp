// The destination-port index of a rule set lists, for every port, exactly the
// set's nodes that accept the port, in set order.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/MessageBox.h"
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

TEST(RuleSetIndex, CandidatesAreTheNodesAcceptingThePort)
{
    CMessageRecorder quiet;
    CScopedMessageBox guard(&quiet);
    std::mt19937 rng(7);
    for (int nRound = 0; nRound < 4; ++nRound) {
        std::string strRules;
        for (int i = 0; i < 300; ++i)
            strRules += std::string(rng() % 2 ? "alert tcp" : "alert udp") + " any " + RandomPortField(rng) +
                        " -> any " + RandomPortField(rng) + " (sid:" + std::to_string(i) + ";)\n";
        CRuleParser rules;
        rules.ParseRuleText(strRules, "random.rules");
        for (int nSet = 0; nSet < kSetIcmp; ++nSet) {
            const RuleNode* pHead = rules.RuleSets()[nSet];
            if (!pHead)
                continue;
            ASSERT_NE(pHead->m_pSetIndex, nullptr);
            for (uint32_t nPort = 0; nPort <= 0xFFFF; nPort += (nPort < 2000 ? 1 : 37)) {
                std::vector<const RuleNode*> aExpected;
                for (const RuleNode* p = pHead; p; p = p->m_pNext)
                    if (AcceptsDstPort(*p, nPort))
                        aExpected.push_back(p);
                const auto apCandidates = pHead->m_pSetIndex->CandidateNodes(static_cast<uint16_t>(nPort));
                ASSERT_EQ(std::vector<const RuleNode*>(apCandidates.begin(), apCandidates.end()), aExpected)
                    << "set " << nSet << " port " << nPort;
            }
        }
    }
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
