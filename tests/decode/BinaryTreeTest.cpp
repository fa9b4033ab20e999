// CBinaryTree: the key comparisons, search, insert point and in-order walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "decode/BinaryTree.h"
#include "decode/Defragment.h"
#include "decode/TCPStream.h"

namespace tarnwick {
namespace {

// Only the key is set; the braces zero every other field.
FragmentTracker Tracker(uint32_t nSrc, uint32_t nDst, uint16_t nId, uint8_t nProto)
{
    FragmentTracker t{};
    t.m_Key = {nSrc, nDst, nId, nProto};
    return t;
}

TEST(BinaryTree, CompareByKind)
{
    CBinaryTree tree;
    struct Case {
        const char* szName;
        FragmentTracker item, key;
        int nExpected;
    };
    // Fields decide in order (source, destination, identification, protocol), and a later field
    // counts only when all earlier ones tie; 0xFFFFFFFF sorting above 1 shows the source is
    // compared unsigned.
    const Case aTrackers[] = {
        {"equal", Tracker(1, 2, 3, 17), Tracker(1, 2, 3, 17), kCompareEqual},
        {"source_first", Tracker(1, 9, 9, 99), Tracker(2, 0, 0, 0), kCompareNodeSmaller},
        {"source_larger", Tracker(0xFFFFFFFF, 0, 0, 0), Tracker(1, 9, 9, 9), kCompareNodeLarger},
        {"destination_second", Tracker(1, 3, 0, 0), Tracker(1, 2, 9, 9), kCompareNodeLarger},
        {"identification_third", Tracker(1, 2, 3, 99), Tracker(1, 2, 4, 0), kCompareNodeSmaller},
        {"protocol_last", Tracker(1, 2, 3, 17), Tracker(1, 2, 3, 6), kCompareNodeLarger},
    };
    for (const Case& c : aTrackers) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(tree.Compare(&c.item, &c.key, kKeyTracker), c.nExpected);
    }

    // The third field is the offset, the only one compared: a and a2 differ in the second field
    // yet compare equal.
    FragmentEntry a{nullptr, 0, 185}, b{nullptr, 0, 370}, a2{nullptr, 99, 185};
    EXPECT_EQ(tree.Compare(&a, &b, kKeyFragment), kCompareNodeSmaller);
    EXPECT_EQ(tree.Compare(&b, &a, kKeyFragment), kCompareNodeLarger);
    EXPECT_EQ(tree.Compare(&a, &a2, kKeyFragment), kCompareEqual);  // offset only

    // Stream entries and unknown kinds are never equal, even to themselves;
    // a missing item or key cannot be compared.
    for (int nKind : {static_cast<int>(kKeyStream), 3, -1}) {
        SCOPED_TRACE(nKind);
        EXPECT_NE(tree.Compare(&a, &a, nKind), kCompareEqual);
    }
    // A null on either side gives kCompareUnordered rather than an order.
    EXPECT_EQ(tree.Compare(nullptr, &a, kKeyFragment), kCompareUnordered);
    EXPECT_EQ(tree.Compare(&a, nullptr, kKeyFragment), kCompareUnordered);
}

// The vectors own every entry and node, since the tree only links the raw pointers passed to it.
class BinaryTreeWalk : public ::testing::Test
{
protected:
    // Inserts entries with these offsets, in this order.
    void Insert(const std::vector<uint16_t>& aOffsets)
    {
        for (uint16_t n : aOffsets) {
            m_aEntries.push_back(std::make_unique<FragmentEntry>(FragmentEntry{nullptr, 0, n}));
            m_aNodes.push_back(std::make_unique<TreeNode>(TreeNode{nullptr, nullptr, nullptr, m_aEntries.back().get()}));
            // A new node gives 1; an ASSERT in this helper returns only from the helper, so the
            // test body keeps running after a failure.
            ASSERT_EQ(m_Tree.InsertTreeNode(&m_Head, m_aNodes.back().get(), kKeyFragment), 1);
        }
    }
    std::vector<uint16_t> InOrder() const
    {
        std::vector<uint16_t> a;
        // Starts at the leftmost node and follows successor links until null; the result is
        // ascending only if insert linked parents and children correctly.
        for (TreeNode* p = CBinaryTree::Minimum(m_Head.m_pRoot); p; p = CBinaryTree::Successor(p))
            a.push_back(static_cast<const FragmentEntry*>(p->m_pItem)->m_nOffset);
        return a;
    }

    CTCPStream m_Tree;  // any CBinaryTree will do
    FragmentTree m_Head{};
    std::vector<std::unique_ptr<FragmentEntry>> m_aEntries;
    std::vector<std::unique_ptr<TreeNode>> m_aNodes;
};

TEST_F(BinaryTreeWalk, AscendingWhateverTheInsertOrder)
{
    const std::vector<std::vector<uint16_t>> aOrders = {
        {370, 0, 185},
        {0, 1, 2, 3, 4, 5},          // degenerate: a right spine
        {5, 4, 3, 2, 1, 0},          // degenerate: a left spine
        {50, 20, 80, 10, 30, 70, 90, 25, 35, 8191},
    };
    for (const auto& aOrder : aOrders) {
        SCOPED_TRACE(::testing::PrintToString(aOrder));
        // Clearing the head drops the previous tree; its nodes stay alive in the vectors but can
        // no longer be reached.
        m_Head = {};
        Insert(aOrder);
        std::vector<uint16_t> aSorted = aOrder;
        std::sort(aSorted.begin(), aSorted.end());
        EXPECT_EQ(InOrder(), aSorted);
        // The count rises by one per insert, and no order here holds duplicates.
        EXPECT_EQ(m_Head.m_nCount, aOrder.size());
        for (uint16_t n : aOrder) {
            FragmentEntry key{nullptr, 0, n};
            const TreeNode* p = m_Tree.Find(m_Head.m_pRoot, &key, kKeyFragment);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(static_cast<const FragmentEntry*>(p->m_pItem)->m_nOffset, n);
        }
        FragmentEntry missing{nullptr, 0, 7777};
        EXPECT_EQ(m_Tree.Find(m_Head.m_pRoot, &missing, kKeyFragment), nullptr);
    }
}

TEST_F(BinaryTreeWalk, InsertPointAndDuplicates)
{
    int nSide = 99;
    FragmentEntry key{nullptr, 0, 5};
    // An empty tree has no insert point, and Minimum and Successor both accept null.
    EXPECT_EQ(m_Tree.FindInsertPoint(nullptr, &key, kKeyFragment, &nSide), nullptr);
    EXPECT_EQ(CBinaryTree::Minimum(nullptr), nullptr);
    EXPECT_EQ(CBinaryTree::Successor(nullptr), nullptr);

    Insert({10, 20});
    TreeNode* pRoot = m_Head.m_pRoot;
    FragmentEntry small{nullptr, 0, 5}, middle{nullptr, 0, 15}, equal{nullptr, 0, 20};
    // The tree is 10 with 20 as its right child. 5 stops at the root and 15 stops at 20, both with
    // nSide -1, since each is smaller than the node it stops at. 20 stops at the equal node with
    // nSide 0.
    EXPECT_EQ(m_Tree.FindInsertPoint(pRoot, &small, kKeyFragment, &nSide), pRoot);
    EXPECT_EQ(nSide, -1);
    EXPECT_EQ(m_Tree.FindInsertPoint(pRoot, &middle, kKeyFragment, &nSide), pRoot->m_pRight);
    EXPECT_EQ(nSide, -1);
    EXPECT_EQ(m_Tree.FindInsertPoint(pRoot, &equal, kKeyFragment, &nSide), pRoot->m_pRight);
    EXPECT_EQ(nSide, 0);
    // Items of a kind that never compares have no insert point.
    EXPECT_EQ(m_Tree.FindInsertPoint(pRoot, &small, kKeyStream, &nSide), nullptr);

    TreeNode dup{nullptr, nullptr, nullptr, &equal};
    // A duplicate is refused with 0, and the count stays at 2.
    EXPECT_EQ(m_Tree.InsertTreeNode(&m_Head, &dup, kKeyFragment), 0);
    EXPECT_EQ(m_Head.m_nCount, 2u);
}

}  // namespace
}  // namespace tarnwick
