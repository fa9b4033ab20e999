// A multi-pattern matcher over literal byte strings (some compared without
// regard to ASCII letter case): one pass over a payload reports every
// pattern that occurs in it, each once. Built once from the rule store's fast
// patterns, then only read; each scanning thread brings its own
// CPatternScratch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct hs_database;
struct hs_scratch;

namespace tarnwick {

struct MatcherPattern {
    std::string m_strBytes;  // at least one byte
    bool m_bNocase = false;
};

class CPatternScratch;

class CPatternMatcher
{
public:
    // nullptr when the patterns cannot be compiled here (no pattern, a
    // processor without the instructions the library needs, or an error).
    static std::unique_ptr<CPatternMatcher> Build(std::span<const MatcherPattern> aPatterns);
    ~CPatternMatcher();
    CPatternMatcher(const CPatternMatcher&) = delete;
    CPatternMatcher& operator=(const CPatternMatcher&) = delete;

    // Reports the index of every pattern that occurs in the payload to
    // pfnFound, once each, in no particular order. Returns 0 when the scan
    // could not run (the caller must then treat every pattern as found).
    using FoundFn = void (*)(void* pContext, uint32_t nPattern);
    int Scan(std::span<const uint8_t> payload, CPatternScratch& scratch, FoundFn pfnFound, void* pContext) const;

    size_t ShortestPattern() const { return m_nShortest; }
    // Bytes held by the compiled form.
    size_t DatabaseSize() const;
    // Distinguishes matchers, so that a scratch knows what it was made for.
    uint64_t Id() const { return m_nId; }

private:
    CPatternMatcher() = default;
    friend class CPatternScratch;

    hs_database* m_pDatabase = nullptr;
    size_t m_nShortest = 0;
    uint64_t m_nId = 0;
};

// One thread's working memory for scanning with any number of matchers; it
// grows the first time it meets a matcher it was not made for.
class CPatternScratch
{
public:
    CPatternScratch() = default;
    ~CPatternScratch();
    CPatternScratch(const CPatternScratch&) = delete;
    CPatternScratch& operator=(const CPatternScratch&) = delete;

    // 1 when the scratch fits the matcher (allocating the first time), else 0.
    int Prepare(const CPatternMatcher& matcher);

private:
    friend class CPatternMatcher;
    hs_scratch* m_pScratch = nullptr;
    uint64_t m_anPrepared[4] = {};  // ids of the matchers it was last grown for
    size_t m_nNextSlot = 0;
};

}  // namespace tarnwick
