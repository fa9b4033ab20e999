// Boyer-Moore search of content patterns: the bad-character (skip) and
// good-suffix (shift) tables built once per pattern at load time, the
// offset/depth window of a pattern, and the per-rule check of every pattern.
// The search side allocates nothing and writes nothing.
#include "rules/ContentSearch.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string_view>

#include "common/MessageBox.h"

namespace tarnwick {

namespace {

constexpr std::string_view kTableAllocError = "malloc error in CreateBMSkipTabblle";

// ASCII letters only: payload bytes are not text in any locale.
inline uint8_t UpperAscii(uint8_t c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - ('a' - 'A')) : c;
}

std::unique_ptr<int32_t[]> AllocTable(size_t nEntries)
{
    std::unique_ptr<int32_t[]> pTable(new (std::nothrow) int32_t[nEntries]);
    if (!pTable)
        ShowMessageBox(kTableAllocError);
    return pTable;
}

}  // namespace

std::unique_ptr<int32_t[]> CreateBMSkipTabblle(const uint8_t* pPattern, int32_t nLength)
{
    std::unique_ptr<int32_t[]> pSkip = AllocTable(256);
    if (!pSkip)
        return pSkip;
    const int32_t n = std::max<int32_t>(nLength, 0);
    std::fill_n(pSkip.get(), 256, n + 1);
    // Later occurrences overwrite earlier ones: each byte keeps the distance
    // of its last occurrence from the pattern's end (1 for the last byte).
    for (int32_t i = 0; i < n; ++i)
        pSkip[pPattern[i]] = n - i;
    return pSkip;
}

// Good-suffix table. Entry j is what the search adds to its position after a
// mismatch at pattern position j (p[j+1..n-1] having matched): (n - j) plus
// the good-suffix shift s(j), the least move of the pattern that lines up an
// earlier copy of the matched suffix (or, failing that, a prefix of the
// pattern with the suffix's end) and so never passes a match. Entry n-1 is
// 1: on a mismatch at the last byte the skip table decides. Built in time
// linear in n from the suffix lengths: aSuffix[i] is the length of the
// longest common suffix of p[0..i] and p.
std::unique_ptr<int32_t[]> CreateBMShiftTable(const uint8_t* pPattern, int32_t nLength)
{
    if (nLength <= 0)
        return nullptr;
    const int32_t n = nLength;
    std::unique_ptr<int32_t[]> pShift = AllocTable(static_cast<size_t>(n));
    if (!pShift)
        return pShift;
    std::unique_ptr<int32_t[]> aSuffix(new (std::nothrow) int32_t[static_cast<size_t>(n)]);
    if (!aSuffix) {
        ShowMessageBox(kTableAllocError);
        return nullptr;
    }

    // Suffix lengths, right to left, reusing the window [g+1, f] of the last
    // match against the pattern's end.
    aSuffix[n - 1] = n;
    int32_t f = n - 1;
    int32_t g = n - 1;
    for (int32_t i = n - 2; i >= 0; --i) {
        if (i > g && aSuffix[i + n - 1 - f] < i - g) {
            aSuffix[i] = aSuffix[i + n - 1 - f];
        } else {
            g = std::min(g, i);
            f = i;
            while (g >= 0 && pPattern[g] == pPattern[g + n - 1 - f])
                --g;
            aSuffix[i] = f - g;
        }
    }

    // s(j): n where nothing lines up; a prefix that is also a suffix of
    // length i+1 serves every j before n-1-i; an earlier copy of the suffix
    // ending at i serves exactly the j in front of that suffix.
    for (int32_t j = 0; j < n; ++j)
        pShift[j] = n;
    int32_t j = 0;
    for (int32_t i = n - 1; i >= 0; --i) {
        if (aSuffix[i] == i + 1) {
            for (; j < n - 1 - i; ++j) {
                if (pShift[j] == n)
                    pShift[j] = n - 1 - i;
            }
        }
    }
    for (int32_t i = 0; i <= n - 2; ++i)
        pShift[n - 1 - aSuffix[i]] = n - 1 - i;

    for (int32_t k = 0; k < n - 1; ++k)
        pShift[k] += n - k;
    pShift[n - 1] = 1;
    return pShift;
}

void BuildPatternTables(ContentPattern* pPattern)
{
    if (!pPattern)
        return;
    pPattern->m_pSkipTable.reset();
    pPattern->m_pShiftTable.reset();
    const int32_t n = std::max<int32_t>(pPattern->m_nLength, 0);
    const uint8_t* pBytes = pPattern->m_pPatternBuffer.get();
    if (n > 0 && !pBytes)
        return;
    std::unique_ptr<uint8_t[]> pUpper;
    if (pPattern->m_bNocase && n > 0) {
        // The tables of a nocase pattern are built from its upper-cased bytes;
        // the bytes themselves stay as written.
        pUpper.reset(new (std::nothrow) uint8_t[static_cast<size_t>(n)]);
        if (!pUpper) {
            ShowMessageBox(kTableAllocError);
            return;
        }
        std::transform(pBytes, pBytes + n, pUpper.get(), UpperAscii);
        pBytes = pUpper.get();
    }
    pPattern->m_pSkipTable = CreateBMSkipTabblle(pBytes, n);
    pPattern->m_pShiftTable = CreateBMShiftTable(pBytes, n);
}

namespace {

// The search of both variants; Fold maps a byte before it is compared or
// looked up in the skip table (identity, or upper case for nocase).
//
// i is the end (exclusive) of the current alignment. It only grows, and the
// backward compare reads window[i-1] down to at most window[i-n]. A 64-bit
// index cannot overflow however far the last shift reaches past the window.
// The first compare (the alignment's last byte) is peeled off: on a mismatch
// there the good-suffix entry is 1 and the skip entry is at least 1, so the
// larger of the two is the skip entry alone.
template <class Fold>
int SearchWindow(const uint8_t* pWindow, int32_t nWindow, const uint8_t* pPattern, int32_t nLength,
                 const int32_t* pSkip, const int32_t* pShift, Fold fold)
{
    if (nLength <= 0)
        return 1;
    const int64_t n = nLength;
    const int64_t w = nWindow;
    const uint8_t chLast = fold(pPattern[n - 1]);
    int64_t i = n;
    while (i <= w) {
        const uint8_t c = fold(pWindow[i - 1]);
        if (c != chLast) {
            i += pSkip[c] - 1;
            continue;
        }
        --i;
        int64_t k = n - 1;
        while (true) {
            if (k == 0)
                return 1;
            --i;
            --k;
            if (fold(pWindow[i]) != fold(pPattern[k]))
                break;
        }
        // Both tables give at least one byte of progress past the old end.
        i += std::max(pSkip[fold(pWindow[i])], pShift[k]);
    }
    return 0;
}

}  // namespace

int BoyerMooreSearch(const uint8_t* pWindow, int32_t nWindow, const uint8_t* pPattern, int32_t nLength,
                     const int32_t* pSkip, const int32_t* pShift)
{
    return SearchWindow(pWindow, nWindow, pPattern, nLength, pSkip, pShift, [](uint8_t c) { return c; });
}

int BoyerMooreSearchNoCase(const uint8_t* pWindow, int32_t nWindow, const uint8_t* pPattern, int32_t nLength,
                           const int32_t* pSkip, const int32_t* pShift)
{
    return SearchWindow(pWindow, nWindow, pPattern, nLength, pSkip, pShift,
                        [](uint8_t c) { return UpperAscii(c); });
}

int SearchPattern(const uint8_t* pPayload, uint32_t nSize, const ContentPattern* pPattern)
{
    if (!pPattern)
        return 0;
    // Offsets and depths come from the rule file and may be negative or near
    // INT32_MAX: the window is computed in 64 bits.
    const int64_t nOffset = pPattern->m_nOffset;
    const int64_t nPayload = nSize;
    // The window must start on a payload byte: a negative offset never reads
    // before the payload, and an empty window never matches.
    if (nOffset < 0 || nOffset >= nPayload)
        return 0;
    int64_t nWindow = nPayload - nOffset;
    if (pPattern->m_nDepth > 0 && pPattern->m_nDepth < nWindow)
        nWindow = pPattern->m_nDepth;
    nWindow = std::min<int64_t>(nWindow, INT32_MAX);

    const int32_t nLength = pPattern->m_nLength;
    if (nLength > 0 && (!pPattern->m_pPatternBuffer || !pPattern->m_pSkipTable || !pPattern->m_pShiftTable))
        return 0;  // tables could not be built at load time
    const uint8_t* pWindow = pPayload + nOffset;
    if (pPattern->m_bNocase)
        return BoyerMooreSearchNoCase(pWindow, static_cast<int32_t>(nWindow), pPattern->m_pPatternBuffer.get(),
                                      nLength, pPattern->m_pSkipTable.get(), pPattern->m_pShiftTable.get());
    return BoyerMooreSearch(pWindow, static_cast<int32_t>(nWindow), pPattern->m_pPatternBuffer.get(), nLength,
                            pPattern->m_pSkipTable.get(), pPattern->m_pShiftTable.get());
}

int CheckContent(const ContentPattern* pPattern, const uint8_t* pPayload, uint32_t nSize)
{
    const int64_t nPayload = nSize;
    for (; pPattern; pPattern = pPattern->m_pNext) {
        const int64_t nOffset = pPattern->m_nOffset;
        const int64_t nDepth = pPattern->m_nDepth;
        // A payload too short for the pattern's offset, or for the pattern
        // within a depth reaching past the payload, fails the rule whatever
        // the negation.
        if (nOffset > nPayload)
            return 0;
        if (nOffset + nDepth > nPayload) {
            const int64_t nRest = nPayload - nOffset;
            if (nRest <= 0 || nRest < pPattern->m_nLength)
                return 0;
        }
        const int nFound = SearchPattern(pPayload, nSize, pPattern);
        if ((nFound ^ pPattern->m_bNegated) != 1)
            return 0;
    }
    return 1;
}

}  // namespace tarnwick
