// An unbalanced binary search tree over caller-owned items, ordered by a
// comparison chosen by a key kind. The tree links nodes only: whoever inserts
// a node owns it and its item. The reassembler files each datagram's fragments
// in one (key kind 1); its datagram index is hashed (see Defragment.h).
#pragma once

#include <cstdint>

namespace tarnwick {

struct TreeNode {
    TreeNode* m_pLeft;    // subtree of smaller items
    TreeNode* m_pRight;   // subtree of larger items
    TreeNode* m_pParent;
    const void* m_pItem;
};

struct FragmentTree {
    TreeNode* m_pRoot;  // nullptr when empty
    uint32_t m_nCount;
};

// Key kinds of CBinaryTree::Compare.
enum : int {
    kKeyTracker = 0,   // FragmentTracker: source, destination, identification, protocol
    kKeyFragment = 1,  // FragmentEntry: fragment offset
    kKeyStream = 2,    // stream entries: never equal (no stream table is kept)
};

// Results of Compare besides the order.
inline constexpr int kCompareNodeSmaller = 1;    // the node's item is the smaller
inline constexpr int kCompareNodeLarger = -1;    // the node's item is the larger
inline constexpr int kCompareEqual = 0;
inline constexpr int kCompareUnordered = 2;      // missing item or key, or no order

// Holds no state of its own, so a class may derive from it more than once.
class CBinaryTree
{
public:
    virtual ~CBinaryTree();

    // Node item against a search key: kCompareNodeSmaller, kCompareNodeLarger,
    // kCompareEqual, or kCompareUnordered when the two cannot be compared.
    virtual int Compare(const void* pItem, const void* pKey, int nKind) const;

    // The node under pStart whose item compares equal to pKey, or nullptr.
    TreeNode* Find(TreeNode* pStart, const void* pKey, int nKind) const;
    // The last node on pKey's search path from pStart, and in *pSide where
    // pKey belongs below it: -1 left (smaller), +1 right (larger), 0 equal.
    // nullptr when pStart is empty or the items cannot be compared.
    TreeNode* FindInsertPoint(TreeNode* pStart, const void* pKey, int nKind, int* pSide) const;
    // Leftmost node of the subtree, or nullptr.
    static TreeNode* Minimum(TreeNode* pStart);
    // Next node in ascending order, or nullptr after the last.
    static TreeNode* Successor(TreeNode* pNode);

    // Links pNode (its m_pItem set) into pTree by its item. Returns 0 when an
    // equal item is already there or the items cannot be compared.
    int InsertTreeNode(FragmentTree* pTree, TreeNode* pNode, int nKind) const;
};

}  // namespace tarnwick
