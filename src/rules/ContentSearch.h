// Payload search of content patterns: Boyer-Moore with a bad-character (skip)
// and a good-suffix (shift) table built once per pattern at load time. The
// search allocates nothing and only reads the pattern, so any number of
// threads may search the same pattern at once.
#pragma once

#include <cstdint>
#include <memory>

#include "rules/RuleRecords.h"

namespace tarnwick {

// (Re)builds the pattern's skip and shift tables; with nocase set, from the
// upper-cased pattern bytes.
void BuildPatternTables(ContentPattern* pPattern);
std::unique_ptr<int32_t[]> CreateBMSkipTabblle(const uint8_t* pPattern, int32_t nLength);
std::unique_ptr<int32_t[]> CreateBMShiftTable(const uint8_t* pPattern, int32_t nLength);

// 1 when every pattern of the list is satisfied by the payload, else 0.
int CheckContent(const ContentPattern* pPattern, const uint8_t* pPayload, uint32_t nSize);
// 1 when the pattern occurs in its offset/depth window of the payload.
int SearchPattern(const uint8_t* pPayload, uint32_t nSize, const ContentPattern* pPattern);
int BoyerMooreSearch(const uint8_t* pWindow, int32_t nWindow, const uint8_t* pPattern, int32_t nLength,
                     const int32_t* pSkip, const int32_t* pShift);
int BoyerMooreSearchNoCase(const uint8_t* pWindow, int32_t nWindow, const uint8_t* pPattern, int32_t nLength,
                           const int32_t* pSkip, const int32_t* pShift);

}  // namespace tarnwick
