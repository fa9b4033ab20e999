// Rule sets: which sets a rule is filed into, list order and links, and the
// node copies of one rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/MessageBox.h"
#include "rules/RuleParser.h"

namespace tarnwick {
namespace {

// Collects, in ascending order, the index of every set whose count is above zero, so that it
// compares directly with a case's expected list.
std::vector<int> SetsHolding(const CRuleParser& parser)
{
    std::vector<int> aSets;
    for (int nSet = 0; nSet < kRuleSetCount; ++nSet) {
        if (parser.RuleSetCount(nSet) > 0)
            aSets.push_back(nSet);
    }
    return aSets;
}

TEST(RuleSets, FilingByProtocolAndPorts)
{
    struct Case {
        const char* szLine;
        std::vector<int> aSets;
    };
    // Each case pairs one rule line with exactly the sets it should land in, listed ascending. An
    // empty list means the rule is filed nowhere, as for ports 21 to 21, an arp rule, upper-case
    // TCP and the protocol i.
    const Case aCases[] = {
        {"alert tcp any any -> any any (sid:1;)", {0, 1, 2, 3, 4, 5}},
        {"alert tcp any any -> any 80 (sid:1;)", {1, 2, 3}},
        {"alert tcp any 80 -> any any (sid:1;)", {0, 2, 3}},
        {"alert tcp any any -> any 6000 (sid:1;)", {0, 4, 5}},
        {"alert tcp any any -> any !80 (sid:1;)", {0, 1, 2, 3, 4, 5}},
        {"alert tcp any !80 -> any any (sid:1;)", {0, 1, 2, 3, 4, 5}},
        {"alert tcp any !80 -> any 25 (sid:1;)", {0, 1, 2, 3, 4, 5}},
        {"alert tcp any 1024: -> any 6000 (sid:1;)", {4}},
        {"alert tcp any 7000 -> any 6000 (sid:1;)", {5}},
        {"alert tcp any 80 -> any 3000 (sid:1;)", {0}},
        {"alert tcp any 3000 -> any 80 (sid:1;)", {1}},
        {"alert tcp any 25 -> any 80 (sid:1;)", {2}},
        {"alert tcp any 80 -> any 25 (sid:1;)", {3}},
        {"alert tcp any :100 -> any 200:300 (sid:1;)", {2}},
        {"alert tcp any 200:300 -> any :100 (sid:1;)", {3}},
        // Bounds 0: privileged by its upper bound, whatever the port.
        {"alert tcp any any -> any $ORACLE_PORTS (sid:1;)", {1, 2, 3}},
        {"alert tcp any any -> any $HTTP_PORTS (sid:1;)", {1, 2, 3}},
        {"alert tcp any any -> any 1024 (sid:1;)", {0, 4, 5}},
        {"alert tcp any 21 -> any 21 (sid:1;)", {}},
        {"alert tcp any 5000 -> any 5000 (sid:1;)", {}},
        {"alert udp any any -> any 53 (sid:1;)", {7, 8, 9}},
        {"alert udp any any -> any any (sid:1;)", {6, 7, 8, 9, 10, 11}},
        {"alert icmp any any -> any any (sid:1;)", {12}},
        {"alert ip any any -> any any (sid:1;)", {13}},
        {"pass tcp any any -> any 80 (sid:1;)", {1, 2, 3}},
        {"alert tcp any any <> any 80 (sid:1;)", {1, 2, 3}},
        {"alert arp any any -> any any (sid:1;)", {}},
        {"alert TCP any any -> any any (sid:1;)", {}},
        {"alert i any any -> any any (sid:1;)", {}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szLine);
        // A fresh parser for each case, so counts left by an earlier line cannot leak into this
        // one.
        CRuleParser parser;
        parser.ParseRuleText(c.szLine, "sets");
        EXPECT_EQ(SetsHolding(parser), c.aSets);
        // Exactly one node per expected set: the rule is filed once in each list, never twice into
        // the same one.
        for (int nSet : c.aSets)
            EXPECT_EQ(parser.RuleSetCount(nSet), 1);
    }
}

TEST(RuleSets, OrderLinksAndCounts)
{
    CRuleParser parser;
    parser.ParseRuleText("alert tcp any any -> any 80 (sid:1;)\n"
                         "alert tcp any any -> any any (sid:2;)\n"
                         "alert icmp any any -> any any (sid:3;)\n",
                         "first");
    // A second call adds to the lists left by the first instead of starting over. Going by the
    // counts below, sid 4 lands only in set 1, taking it to three while set 2 keeps two.
    parser.ParseRuleText("alert tcp any 3000 -> any 81 (sid:4;)\n", "second");
    EXPECT_EQ(parser.RuleSetCount(0), 1);
    EXPECT_EQ(parser.RuleSetCount(1), 3);
    EXPECT_EQ(parser.RuleSetCount(2), 2);
    EXPECT_EQ(parser.RuleSetCount(12), 1);

    std::vector<int> aPorts;
    const RuleNode* pPrev = nullptr;
    // Walks set 1 from its head along m_pNext and checks that each node's m_pPrev is the node
    // visited just before it, null for the head.
    for (const RuleNode* p = parser.RuleSets()[1]; p != nullptr; p = p->m_pNext) {
        EXPECT_EQ(p->m_pPrev, pPrev);
        aPorts.push_back(p->m_nDstPort);
        pPrev = p;
    }
    // The order 80, 0, 81 shows nodes appended at the tail in parse order; the any port of sid 2
    // is stored as 0.
    EXPECT_EQ(aPorts, (std::vector<int>{80, 0, 81}));
    // Slots from kRuleSetCount up to kRuleSetSlots are never filled by parsing.
    for (int nSet = kRuleSetCount; nSet < kRuleSetSlots; ++nSet)
        EXPECT_EQ(parser.RuleSets()[nSet], nullptr);
}

TEST(RuleSets, CopiesOfOneRuleShareTextsButNotOptionBlocks)
{
    CRuleParser parser;
    parser.SetHomeNet("10.1.1.1/32");
    // Clears the working records before the net and port calls fill the current header, which is
    // read back as pWorking below.
    parser.ClearWorkingRecords();
    // The source is a two-entry list, one entry being the home net set just above; both calls are
    // expected to return 1.
    ASSERT_EQ(parser.ParseNet("[10.0.0.0/8,$HOME_NET]", kSideSource), 1);
    ASSERT_EQ(parser.ParseNet("!192.168.0.0/16", kSideDestination), 1);
    parser.ParsePort("1024:", kSideSource);
    parser.ParsePort("!22", kSideDestination);
    RuleOptions& working = *parser.CurrentOptions();
    static const char szMsg[] = "\"shared\"";
    ContentPattern pattern;
    working.m_bMsg = 1;
    working.m_szMsg = szMsg;
    working.pPattern = &pattern;
    working.m_nSid = 4242;
    working.m_nTtl = -1;
    working.m_nContentKind = kContentKindUriContent;
    working.m_nThreshold = 7;
    parser.FileRule("tcp", "1024:", "!22");  // negated: all six TCP sets

    const RuleNode* const pWorking = parser.CurrentHeader();
    std::vector<const RuleOptions*> aBlocks;
    for (int nSet = 0; nSet < 6; ++nSet) {
        SCOPED_TRACE(nSet);
        ASSERT_EQ(parser.RuleSetCount(nSet), 1);
        const RuleNode& node = *parser.RuleSets()[nSet];
        // With one node per set, no copy is linked to another.
        EXPECT_EQ(node.m_pPrev, nullptr);
        EXPECT_EQ(node.m_pNext, nullptr);
        // The source list is the same pointer as the working header's, shared by every copy rather
        // than duplicated.
        EXPECT_EQ(node.m_pSrcList, pWorking->m_pSrcList);
        EXPECT_NE(node.m_pSrcList, nullptr);
        EXPECT_EQ(node.m_nDstAddr, pWorking->m_nDstAddr);
        // The negated /16 destination is expected as mask 0xFFFF0000, with the negation kept in
        // m_bDstNot.
        EXPECT_EQ(node.m_nDstMask, 0xFFFF0000u);
        EXPECT_EQ(node.m_bDstNot, 1);
        EXPECT_EQ(node.m_nSrcPortLow, 1024);
        EXPECT_EQ(node.m_nSrcPortHigh, 65535);
        EXPECT_EQ(node.m_nDstPort, 22);
        EXPECT_EQ(node.m_bDstPortNot, 1);
        ASSERT_NE(node.m_pOptions, nullptr);
        // Each copy gets an option block of its own, separate from the working block that
        // CurrentOptions still returns.
        EXPECT_NE(node.m_pOptions, parser.CurrentOptions());
        const RuleOptions& o = *node.m_pOptions;
        // Message text and pattern are the same pointers as in the working block, not copies of
        // their data.
        EXPECT_EQ(o.m_szMsg, szMsg);
        EXPECT_EQ(o.pPattern, &pattern);
        EXPECT_EQ(o.m_bMsg, 1);
        EXPECT_EQ(o.m_nSid, 4242);
        EXPECT_EQ(o.m_nTtl, -1);
        EXPECT_EQ(o.m_nThreshold, 7);
        // The content kind set to kContentKindUriContent in the working block is expected as 0 in
        // every copy.
        EXPECT_EQ(o.m_nContentKind, 0);
        aBlocks.push_back(node.m_pOptions);
    }
    // Each block differs from the one filed before it.
    for (size_t i = 1; i < aBlocks.size(); ++i)
        EXPECT_NE(aBlocks[i], aBlocks[i - 1]);
}

TEST(RuleSets, SetNumbersOutsideTheTableAreIgnored)
{
    CRuleParser parser;
    parser.ClearWorkingRecords();
    // Both -1 and kRuleSetCount lie outside the filed sets; neither may touch any slot, including
    // those up to kRuleSetSlots.
    parser.AddRuleToSlot(-1);
    parser.AddRuleToSlot(kRuleSetCount);
    for (int nSet = 0; nSet < kRuleSetSlots; ++nSet)
        EXPECT_EQ(parser.RuleSets()[nSet], nullptr);
}

}  // namespace
}  // namespace tarnwick
