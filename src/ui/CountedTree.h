// A sequence kept in a B+ tree whose inner nodes count the items below each
// child. Reaching, inserting or erasing the item at a position walks one path
// from the root (O(log n) nodes) and moves at most one node's items, however
// long the sequence: a list of a million rows takes a row in its middle as
// cheaply as a list of ten. Nodes emptied by erasing are removed; nodes are
// not merged, so heavy erasing may leave them part-full.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarnwick::ui {

template <typename T, int kLeafSize = 128, int kInnerSize = 64>
class CCountedTree
{
    static_assert(kLeafSize >= 2 && kInnerSize >= 2);

public:
    CCountedTree() = default;
    CCountedTree(const CCountedTree&) = delete;
    CCountedTree& operator=(const CCountedTree&) = delete;

    size_t size() const { return m_pRoot ? m_pRoot->m_nCount : 0; }
    bool empty() const { return size() == 0; }

    // i < size().
    T& operator[](size_t i) { return const_cast<T&>(std::as_const(*this)[i]); }
    const T& operator[](size_t i) const
    {
        const Node* p = m_pRoot.get();
        while (!p->m_bLeaf) {
            const Inner* pInner = static_cast<const Inner*>(p);
            int c = 0;
            while (i >= pInner->m_anCount[c]) {
                i -= pInner->m_anCount[c];
                ++c;
            }
            p = pInner->m_apChild[c].get();
        }
        return static_cast<const Leaf*>(p)->m_a[i];
    }

    // i <= size(): the item goes before the one now at i.
    void insert(size_t i, T value)
    {
        if (!m_pRoot)
            m_pRoot.reset(new Leaf);
        NodePtr pSibling = Insert(m_pRoot.get(), i, value);
        if (pSibling) {
            Inner* pRoot = new Inner;
            pRoot->Append(std::move(m_pRoot));
            pRoot->Append(std::move(pSibling));
            m_pRoot.reset(pRoot);
        }
    }

    // i < size(): removes the item at i and returns it.
    T erase(size_t i)
    {
        T value = Erase(m_pRoot.get(), i);
        while (m_pRoot && !m_pRoot->m_bLeaf && static_cast<Inner*>(m_pRoot.get())->m_n == 1)
            m_pRoot = std::move(static_cast<Inner*>(m_pRoot.get())->m_apChild[0]);
        if (m_pRoot && m_pRoot->m_nCount == 0)
            m_pRoot.reset();
        return value;
    }

    void clear() { m_pRoot.reset(); }

    // Calls fn(item) for every item in order.
    template <typename Fn>
    void ForEach(Fn&& fn) const
    {
        if (m_pRoot)
            Visit(static_cast<const Node*>(m_pRoot.get()), fn);
    }

    // Moves every item out, in order, and leaves the tree empty.
    std::vector<T> TakeAll()
    {
        std::vector<T> a;
        a.reserve(size());
        auto fnTake = [&](T& value) { a.push_back(std::move(value)); };
        if (m_pRoot)
            Visit(m_pRoot.get(), fnTake);
        clear();
        return a;
    }

    // Replaces the contents with a, in order, packing the nodes full.
    void Assign(std::vector<T>&& a)
    {
        clear();
        if (a.empty())
            return;
        std::vector<NodePtr> aLevel;
        for (size_t i = 0; i < a.size(); i += kLeafSize) {
            Leaf* pLeaf = new Leaf;
            aLevel.emplace_back(pLeaf);
            const size_t nEnd = std::min(a.size(), i + kLeafSize);
            for (size_t j = i; j < nEnd; ++j)
                pLeaf->m_a[pLeaf->m_n++] = std::move(a[j]);
            pLeaf->m_nCount = static_cast<size_t>(pLeaf->m_n);
        }
        while (aLevel.size() > 1) {
            std::vector<NodePtr> aUpper;
            for (size_t i = 0; i < aLevel.size(); i += kInnerSize) {
                Inner* pInner = new Inner;
                aUpper.emplace_back(pInner);
                const size_t nEnd = std::min(aLevel.size(), i + kInnerSize);
                for (size_t j = i; j < nEnd; ++j)
                    pInner->Append(std::move(aLevel[j]));
            }
            aLevel.swap(aUpper);
        }
        m_pRoot = std::move(aLevel.front());
    }

private:
    struct Node {
        explicit Node(bool bLeaf) : m_bLeaf(bLeaf) {}
        const bool m_bLeaf;
        size_t m_nCount = 0;  // items in this subtree
    };
    struct Leaf;
    struct Inner;
    struct Delete {
        void operator()(Node* p) const
        {
            if (p->m_bLeaf)
                delete static_cast<Leaf*>(p);
            else
                delete static_cast<Inner*>(p);
        }
    };
    using NodePtr = std::unique_ptr<Node, Delete>;

    struct Leaf : Node {
        Leaf() : Node(true) {}
        int m_n = 0;
        T m_a[kLeafSize];
    };
    struct Inner : Node {
        Inner() : Node(false) {}
        int m_n = 0;
        size_t m_anCount[kInnerSize] = {};
        NodePtr m_apChild[kInnerSize];
        void Append(NodePtr p)
        {
            this->m_nCount += p->m_nCount;
            m_anCount[m_n] = p->m_nCount;
            m_apChild[m_n++] = std::move(p);
        }
    };

    // Inserts into the subtree; returns the new right sibling when the node split.
    static NodePtr Insert(Node* p, size_t i, T& value)
    {
        ++p->m_nCount;
        if (p->m_bLeaf) {
            Leaf* pLeaf = static_cast<Leaf*>(p);
            if (pLeaf->m_n < kLeafSize) {
                std::move_backward(pLeaf->m_a + i, pLeaf->m_a + pLeaf->m_n, pLeaf->m_a + pLeaf->m_n + 1);
                pLeaf->m_a[i] = std::move(value);
                ++pLeaf->m_n;
                return nullptr;
            }
            // Full: the upper half moves to a new leaf, then the item goes in.
            Leaf* pRight = new Leaf;
            NodePtr pSibling(pRight);
            const int nKeep = kLeafSize / 2;
            pRight->m_n = kLeafSize - nKeep;
            std::move(pLeaf->m_a + nKeep, pLeaf->m_a + kLeafSize, pRight->m_a);
            pLeaf->m_n = nKeep;
            Leaf* pTarget = i <= static_cast<size_t>(nKeep) ? pLeaf : pRight;
            const size_t j = pTarget == pLeaf ? i : i - nKeep;
            std::move_backward(pTarget->m_a + j, pTarget->m_a + pTarget->m_n, pTarget->m_a + pTarget->m_n + 1);
            pTarget->m_a[j] = std::move(value);
            ++pTarget->m_n;
            pLeaf->m_nCount = static_cast<size_t>(pLeaf->m_n);
            pRight->m_nCount = static_cast<size_t>(pRight->m_n);
            return pSibling;
        }
        Inner* pInner = static_cast<Inner*>(p);
        int c = 0;
        while (c < pInner->m_n - 1 && i > pInner->m_anCount[c]) {
            i -= pInner->m_anCount[c];
            ++c;
        }
        NodePtr pChildSibling = Insert(pInner->m_apChild[c].get(), i, value);
        pInner->m_anCount[c] = pInner->m_apChild[c]->m_nCount;
        if (!pChildSibling)
            return nullptr;
        return InsertChild(pInner, c + 1, std::move(pChildSibling));
    }

    // Puts pChild at position c of pInner, splitting pInner when it is full.
    static NodePtr InsertChild(Inner* pInner, int c, NodePtr pChild)
    {
        if (pInner->m_n < kInnerSize) {
            for (int j = pInner->m_n; j > c; --j) {
                pInner->m_anCount[j] = pInner->m_anCount[j - 1];
                pInner->m_apChild[j] = std::move(pInner->m_apChild[j - 1]);
            }
            pInner->m_anCount[c] = pChild->m_nCount;
            pInner->m_apChild[c] = std::move(pChild);
            ++pInner->m_n;
            return nullptr;
        }
        // Full: gather the children in order, keep the first half, move the rest.
        std::vector<NodePtr> aAll;
        aAll.reserve(kInnerSize + 1);
        for (int j = 0; j < pInner->m_n; ++j)
            aAll.push_back(std::move(pInner->m_apChild[j]));
        aAll.insert(aAll.begin() + c, std::move(pChild));
        Inner* pRight = new Inner;
        NodePtr pSibling(pRight);
        pInner->m_n = 0;
        pInner->m_nCount = 0;
        const size_t nKeep = aAll.size() / 2;
        for (size_t j = 0; j < aAll.size(); ++j)
            (j < nKeep ? pInner : pRight)->Append(std::move(aAll[j]));
        return pSibling;
    }

    static T Erase(Node* p, size_t i)
    {
        --p->m_nCount;
        if (p->m_bLeaf) {
            Leaf* pLeaf = static_cast<Leaf*>(p);
            T value = std::move(pLeaf->m_a[i]);
            std::move(pLeaf->m_a + i + 1, pLeaf->m_a + pLeaf->m_n, pLeaf->m_a + i);
            --pLeaf->m_n;
            pLeaf->m_a[pLeaf->m_n] = T();
            return value;
        }
        Inner* pInner = static_cast<Inner*>(p);
        int c = 0;
        while (i >= pInner->m_anCount[c]) {
            i -= pInner->m_anCount[c];
            ++c;
        }
        T value = Erase(pInner->m_apChild[c].get(), i);
        if (--pInner->m_anCount[c] == 0) {
            for (int j = c; j + 1 < pInner->m_n; ++j) {
                pInner->m_anCount[j] = pInner->m_anCount[j + 1];
                pInner->m_apChild[j] = std::move(pInner->m_apChild[j + 1]);
            }
            --pInner->m_n;
            pInner->m_apChild[pInner->m_n].reset();
        }
        return value;
    }

    template <typename NodeT, typename Fn>
    static void Visit(NodeT* p, Fn& fn)
    {
        if (p->m_bLeaf) {
            auto* pLeaf = static_cast<std::conditional_t<std::is_const_v<NodeT>, const Leaf, Leaf>*>(p);
            for (int j = 0; j < pLeaf->m_n; ++j)
                fn(pLeaf->m_a[j]);
            return;
        }
        auto* pInner = static_cast<std::conditional_t<std::is_const_v<NodeT>, const Inner, Inner>*>(p);
        for (int j = 0; j < pInner->m_n; ++j)
            Visit(static_cast<NodeT*>(pInner->m_apChild[j].get()), fn);
    }

    NodePtr m_pRoot;
};

}  // namespace tarnwick::ui
