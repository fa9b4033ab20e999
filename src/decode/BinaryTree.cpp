// CBinaryTree: search, insert point, in-order walk, and the key comparisons.
#include "decode/BinaryTree.h"

#include "decode/Defragment.h"

namespace tarnwick {
namespace {

// The node's item stands on the left: item 3 against key 5 gives kCompareNodeSmaller, so a search
// goes right.
template <class T>
int Order(T nItem, T nKey)
{
    if (nItem < nKey)
        return kCompareNodeSmaller;
    if (nItem > nKey)
        return kCompareNodeLarger;
    return kCompareEqual;
}

}  // namespace

CBinaryTree::~CBinaryTree() = default;

int CBinaryTree::Compare(const void* pItem, const void* pKey, int nKind) const
{
    if (!pItem || !pKey)
        return kCompareUnordered;
    switch (nKind) {
    case kKeyTracker: {
        const FragmentKey& a = static_cast<const FragmentTracker*>(pItem)->m_Key;
        const FragmentKey& b = static_cast<const FragmentTracker*>(pKey)->m_Key;
        // Tracker keys compare field by field, source address first; the later fields decide only
        // on a tie.
        if (int n = Order(a.m_nSrcAddr, b.m_nSrcAddr); n != kCompareEqual)
            return n;
        if (int n = Order(a.m_nDstAddr, b.m_nDstAddr); n != kCompareEqual)
            return n;
        if (int n = Order(a.m_nId, b.m_nId); n != kCompareEqual)
            return n;
        return Order(a.m_nProtocol, b.m_nProtocol);
    }
    case kKeyFragment:
        // Offset alone orders fragments, so a second fragment with the same offset compares equal
        // and cannot be inserted.
        return Order(static_cast<const FragmentEntry*>(pItem)->m_nOffset,
                     static_cast<const FragmentEntry*>(pKey)->m_nOffset);
    default:  // kKeyStream and unknown kinds: nothing is ever equal
        return kCompareUnordered;
    }
}

TreeNode* CBinaryTree::Find(TreeNode* pStart, const void* pKey, int nKind) const
{
    for (TreeNode* pNode = pStart; pNode;) {
        const int n = Compare(pNode->m_pItem, pKey, nKind);
        if (n == kCompareEqual)
            return pNode;
        // The node's item is smaller than the key, so the key lies in the right subtree.
        if (n == kCompareNodeSmaller)
            pNode = pNode->m_pRight;
        else if (n == kCompareNodeLarger)
            pNode = pNode->m_pLeft;
        else
            return nullptr;
    }
    return nullptr;
}

TreeNode* CBinaryTree::FindInsertPoint(TreeNode* pStart, const void* pKey, int nKind, int* pSide) const
{
    TreeNode* pLast = nullptr;
    int nSide = 0;
    for (TreeNode* pNode = pStart; pNode;) {
        const int n = Compare(pNode->m_pItem, pKey, nKind);
        if (n == kCompareEqual) {
            pLast = pNode;
            // An equal item ends the walk with side 0, which InsertTreeNode reads as a duplicate.
            nSide = 0;
            break;
        }
        pLast = pNode;
        if (n == kCompareNodeSmaller) {
            nSide = 1;
            pNode = pNode->m_pRight;
        } else if (n == kCompareNodeLarger) {
            nSide = -1;
            pNode = pNode->m_pLeft;
        } else {
            // Unordered items return nullptr and leave *pSide unwritten.
            return nullptr;
        }
    }
    if (pSide)
        *pSide = nSide;
    return pLast;
}

TreeNode* CBinaryTree::Minimum(TreeNode* pStart)
{
    if (!pStart)
        return nullptr;
    while (pStart->m_pLeft)
        pStart = pStart->m_pLeft;
    return pStart;
}

TreeNode* CBinaryTree::Successor(TreeNode* pNode)
{
    if (!pNode)
        return nullptr;
    // With a right subtree, its leftmost node is next; otherwise climb while coming from a right
    // child, and the first ancestor reached from its left is next, or nullptr after the last node.
    if (pNode->m_pRight)
        return Minimum(pNode->m_pRight);
    TreeNode* pParent = pNode->m_pParent;
    while (pParent && pNode == pParent->m_pRight) {
        pNode = pParent;
        pParent = pParent->m_pParent;
    }
    return pParent;
}

int CBinaryTree::InsertTreeNode(FragmentTree* pTree, TreeNode* pNode, int nKind) const
{
    if (!pTree || !pNode)
        return 0;
    // Links are cleared so the node goes in as a leaf with no stale pointers.
    pNode->m_pLeft = pNode->m_pRight = pNode->m_pParent = nullptr;
    if (!pTree->m_pRoot) {
        pTree->m_pRoot = pNode;
        // An empty tree takes the node as root without any comparison.
        ++pTree->m_nCount;
        return 1;
    }
    int nSide = 0;
    TreeNode* pParent = FindInsertPoint(pTree->m_pRoot, pNode->m_pItem, nKind, &nSide);
    // On a duplicate or unordered item the tree and count are unchanged and the node stays
    // unlinked, still owned by the caller.
    if (!pParent || nSide == 0)
        return 0;
    (nSide < 0 ? pParent->m_pLeft : pParent->m_pRight) = pNode;
    pNode->m_pParent = pParent;
    ++pTree->m_nCount;
    return 1;
}

}  // namespace tarnwick
