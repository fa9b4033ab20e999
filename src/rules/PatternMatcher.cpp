// The multi-pattern matcher on Hyperscan's literal compiler: each pattern is
// a pure literal (any byte, zero bytes too) with single-match reporting, so a
// scan reports a pattern once however often it occurs.
#include "rules/PatternMatcher.h"

#include <hs/hs.h>

#include <algorithm>
#include <atomic>
#include <limits>

namespace tarnwick {
namespace {

// Starts at 1, so the zero-filled id slots of a new CPatternScratch never equal a real matcher's
// id. The atomic increment keeps ids distinct when matchers are built on several threads.
std::atomic<uint64_t> g_nNextMatcherId{1};

// Carries the caller's callback and context through the library's single context pointer to
// OnMatch.
struct ScanContext {
    CPatternMatcher::FoundFn m_pfnFound;
    void* m_pContext;
};

// Runs once per pattern per scan because of the single-match flag; nId is the pattern's index in
// the span given to Build. Returning 0 lets the scan continue and report the remaining patterns.
int OnMatch(unsigned int nId, unsigned long long, unsigned long long, unsigned int, void* pContext)
{
    const auto* pScan = static_cast<const ScanContext*>(pContext);
    pScan->m_pfnFound(pScan->m_pContext, nId);
    return 0;
}

}  // namespace

std::unique_ptr<CPatternMatcher> CPatternMatcher::Build(std::span<const MatcherPattern> aPatterns)
{
    // The library takes the pattern count as unsigned, which is why the size is bounded.
    if (aPatterns.empty() || aPatterns.size() > std::numeric_limits<unsigned>::max() ||
        hs_valid_platform() != HS_SUCCESS)
        return nullptr;
    std::vector<const char*> apExpressions;
    std::vector<size_t> anLengths;
    std::vector<unsigned> anFlags, anIds;
    apExpressions.reserve(aPatterns.size());
    anLengths.reserve(aPatterns.size());
    anFlags.reserve(aPatterns.size());
    anIds.reserve(aPatterns.size());
    size_t nShortest = std::numeric_limits<size_t>::max();
    for (size_t i = 0; i < aPatterns.size(); ++i) {
        const MatcherPattern& pattern = aPatterns[i];
        // An empty pattern fails the whole build.
        if (pattern.m_strBytes.empty())
            return nullptr;
        // Lengths are passed alongside the bytes, so the bytes need no terminator and may contain
        // zero bytes.
        apExpressions.push_back(pattern.m_strBytes.data());
        anLengths.push_back(pattern.m_strBytes.size());
        anFlags.push_back(HS_FLAG_SINGLEMATCH | (pattern.m_bNocase ? HS_FLAG_CASELESS : 0u));
        // The id is the span index, which pfnFound later receives. For example, patterns "ab" and
        // "xyz" get ids 0 and 1, and nShortest becomes 2.
        anIds.push_back(static_cast<unsigned>(i));
        nShortest = std::min(nShortest, pattern.m_strBytes.size());
    }
    hs_database_t* pDatabase = nullptr;
    hs_compile_error_t* pError = nullptr;
    if (hs_compile_lit_multi(apExpressions.data(), anFlags.data(), anIds.data(), anLengths.data(),
                             static_cast<unsigned>(aPatterns.size()), HS_MODE_BLOCK, nullptr, &pDatabase,
                             &pError) != HS_SUCCESS) {
        hs_free_compile_error(pError);
        return nullptr;
    }
    // The matcher takes ownership of the database and frees it in its destructor.
    std::unique_ptr<CPatternMatcher> pMatcher(new CPatternMatcher());
    pMatcher->m_pDatabase = pDatabase;
    pMatcher->m_nShortest = nShortest;
    pMatcher->m_nId = g_nNextMatcherId.fetch_add(1);
    return pMatcher;
}

CPatternMatcher::~CPatternMatcher()
{
    hs_free_database(m_pDatabase);
}

int CPatternMatcher::Scan(std::span<const uint8_t> payload, CPatternScratch& scratch, FoundFn pfnFound,
                          void* pContext) const
{
    // With the patterns above, a 1-byte payload returns 1 without any callback, since no pattern
    // fits in it.
    if (payload.size() < m_nShortest)
        return 1;  // nothing can occur
    // hs_scan takes the length as unsigned. A 0 here makes the caller treat every pattern as
    // found.
    if (payload.size() > std::numeric_limits<unsigned>::max() || !scratch.Prepare(*this))
        return 0;
    ScanContext context{pfnFound, pContext};
    return hs_scan(m_pDatabase, reinterpret_cast<const char*>(payload.data()), static_cast<unsigned>(payload.size()),
                   0, scratch.m_pScratch, OnMatch, &context) == HS_SUCCESS;
}

size_t CPatternMatcher::DatabaseSize() const
{
    size_t nSize = 0;
    // Reports 0 when the library cannot give the size.
    return hs_database_size(m_pDatabase, &nSize) == HS_SUCCESS ? nSize : 0;
}

CPatternScratch::~CPatternScratch()
{
    hs_free_scratch(m_pScratch);
}

int CPatternScratch::Prepare(const CPatternMatcher& matcher)
{
    // A matcher recorded in the ring needs no library call.
    for (const uint64_t nId : m_anPrepared)
        if (nId == matcher.Id())
            return 1;
    // Grows the scratch to fit this database too (or makes it).
    if (hs_alloc_scratch(matcher.m_pDatabase, &m_pScratch) != HS_SUCCESS)
        return 0;
    // Records the id in a four-slot ring, overwriting the oldest entry. A matcher pushed out is
    // checked again by the library next time, and a scratch that is already large enough is left
    // as it is.
    m_anPrepared[m_nNextSlot] = matcher.Id();
    m_nNextSlot = (m_nNextSlot + 1) % std::size(m_anPrepared);
    return 1;
}

}  // namespace tarnwick
