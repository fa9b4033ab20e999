// The counted tree against a plain vector: random inserts and erases at random
// positions, with nodes small enough that every split and every removal of an
// emptied node happens many times; then taking everything out and packing it
// back. Items are owning pointers, so a lost or doubled move shows under ASan.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "ui/CountedTree.h"

namespace tarnwick::ui {
namespace {

template <typename Tree>
void ExpectSame(const Tree& tree, const std::vector<int>& aReference)
{
    ASSERT_EQ(tree.size(), aReference.size());
    for (size_t i = 0; i < aReference.size(); ++i)
        ASSERT_EQ(*tree[i], aReference[i]) << "at " << i;
    size_t i = 0;
    tree.ForEach([&](const std::unique_ptr<int>& p) { ASSERT_EQ(*p, aReference[i++]); });
    EXPECT_EQ(i, aReference.size());
}

template <int kLeaf, int kInner>
void RunRandomOperations(unsigned nSeed)
{
    SCOPED_TRACE(::testing::Message() << "leaf " << kLeaf << " inner " << kInner << " seed " << nSeed);
    std::mt19937 rng(nSeed);
    CCountedTree<std::unique_ptr<int>, kLeaf, kInner> tree;
    std::vector<int> aReference;
    int nNext = 0;
    // Grow with a bias to inserting, then shrink with a bias to erasing.
    for (int nPhase = 0; nPhase < 2; ++nPhase) {
        for (int nStep = 0; nStep < 3000; ++nStep) {
            const bool bInsert = aReference.empty() || rng() % 10 < (nPhase == 0 ? 7u : 2u);
            if (bInsert) {
                // Front, back and middle all happen.
                const size_t nPos = rng() % 4 == 0 ? (rng() % 2 ? 0 : aReference.size())
                                                   : rng() % (aReference.size() + 1);
                tree.insert(nPos, std::make_unique<int>(nNext));
                aReference.insert(aReference.begin() + static_cast<long>(nPos), nNext++);
            } else {
                const size_t nPos = rng() % aReference.size();
                EXPECT_EQ(*tree.erase(nPos), aReference[nPos]);
                aReference.erase(aReference.begin() + static_cast<long>(nPos));
            }
            if (nStep % 500 == 0)
                ExpectSame(tree, aReference);
        }
        ExpectSame(tree, aReference);
    }

    std::vector<std::unique_ptr<int>> aAll = tree.TakeAll();
    EXPECT_TRUE(tree.empty());
    ASSERT_EQ(aAll.size(), aReference.size());
    std::reverse(aAll.begin(), aAll.end());
    std::reverse(aReference.begin(), aReference.end());
    tree.Assign(std::move(aAll));
    ExpectSame(tree, aReference);
    // A packed tree takes inserts and erases as well.
    tree.insert(tree.size() / 2, std::make_unique<int>(-1));
    aReference.insert(aReference.begin() + static_cast<long>(aReference.size() / 2), -1);
    tree.erase(0);
    aReference.erase(aReference.begin());
    ExpectSame(tree, aReference);
}

TEST(CountedTree, MatchesAVectorUnderRandomInsertsAndErases)
{
    for (unsigned nSeed : {1u, 2u, 3u}) {
        RunRandomOperations<2, 2>(nSeed);
        RunRandomOperations<4, 3>(nSeed);
        RunRandomOperations<128, 64>(nSeed);
    }
}

TEST(CountedTree, ErasingEverythingLeavesAnEmptyTreeThatGrowsAgain)
{
    CCountedTree<std::unique_ptr<int>, 2, 2> tree;
    for (int i = 0; i < 100; ++i)
        tree.insert(0, std::make_unique<int>(i));
    while (!tree.empty())
        tree.erase(tree.size() / 2);
    tree.insert(0, std::make_unique<int>(7));
    EXPECT_EQ(*tree[0], 7);
    tree.Assign({});
    EXPECT_TRUE(tree.empty());
}

}  // namespace
}  // namespace tarnwick::ui
