#include "rules/FastPatterns.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

namespace tarnwick {
namespace {

constexpr uint32_t kNoPattern = 0xFFFFFFFFu;

uint8_t UpperCase(uint8_t c)
{
    return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

// How many payloads the pattern is expected to let through, as a logarithm:
// each rule sharing it adds candidates, each byte (up to four count) makes an
// occurrence rarer.
double Cost(const ContentPattern& pattern, const PatternSharers& sharers)
{
    const auto it = sharers.find(FastPatternKey(pattern));
    const double dSharers = it == sharers.end() ? 1.0 : static_cast<double>(it->second);
    return std::log2(dSharers) - 6.0 * std::min<int32_t>(pattern.m_nLength, 4);
}

// Positions of a set whose rule has no fast pattern, as every-port and range lists.
void KeepUnpatterned(RuleSetIndex& index, const std::vector<uint32_t>& anPatternOf)
{
    const auto unpatterned = [&](uint32_t nPosition) { return anPatternOf[nPosition] == kNoPattern; };
    std::copy_if(index.m_anEveryPort.begin(), index.m_anEveryPort.end(),
                 std::back_inserter(index.m_anEveryPortUnpatterned), unpatterned);
    PositionLists& lists = index.m_rangesUnpatterned;
    lists.m_anFirst.push_back(0);
    for (size_t r = 0; r < index.m_ranges.Count(); ++r) {
        for (const uint32_t nPosition : index.m_ranges.List(r))
            if (unpatterned(nPosition))
                lists.m_anPositions.push_back(nPosition);
        lists.m_anFirst.push_back(static_cast<uint32_t>(lists.m_anPositions.size()));
    }
}

// Positions by pattern number, ascending within each list.
void ListByPattern(RuleSetIndex& index, const std::vector<uint32_t>& anPatternOf, size_t nPatterns)
{
    PositionLists& lists = index.m_patterns;
    lists.m_anFirst.assign(nPatterns + 1, 0);
    for (const uint32_t nPattern : anPatternOf)
        if (nPattern != kNoPattern)
            ++lists.m_anFirst[nPattern + 1];
    for (size_t i = 0; i < nPatterns; ++i)
        lists.m_anFirst[i + 1] += lists.m_anFirst[i];
    lists.m_anPositions.resize(lists.m_anFirst[nPatterns]);
    std::vector<uint32_t> anNext(lists.m_anFirst.begin(), lists.m_anFirst.end() - 1);
    for (uint32_t nPosition = 0; nPosition < anPatternOf.size(); ++nPosition)
        if (anPatternOf[nPosition] != kNoPattern)
            lists.m_anPositions[anNext[anPatternOf[nPosition]]++] = nPosition;
}

}  // namespace

std::string FastPatternKey(const ContentPattern& pattern)
{
    std::string strKey(1, pattern.m_bNocase ? 'i' : 's');
    const uint8_t* p = pattern.m_pPatternBuffer.get();
    for (int32_t i = 0; i < pattern.m_nLength; ++i)
        strKey += static_cast<char>(pattern.m_bNocase ? UpperCase(p[i]) : p[i]);
    return strKey;
}

int CanBeFastPattern(const ContentPattern& pattern)
{
    return !pattern.m_bNegated && pattern.m_nLength > 0 && pattern.m_pPatternBuffer;
}

const ContentPattern* ChooseFastPattern(const ContentPattern* pPatterns, const PatternSharers& sharers)
{
    const ContentPattern* pBest = nullptr;
    double dBest = 0;
    for (const ContentPattern* p = pPatterns; p; p = p->m_pNext) {
        if (!CanBeFastPattern(*p))
            continue;
        const double dCost = Cost(*p, sharers);
        if (!pBest || dCost < dBest || (dCost == dBest && p->m_nLength > pBest->m_nLength)) {
            pBest = p;
            dBest = dCost;
        }
    }
    return pBest;
}

std::unique_ptr<CPatternMatcher> PrefilterRuleSets(std::span<RuleSetIndex* const> apIndexes, PrefilterMode mode)
{
    if (mode == PrefilterMode::kOff)
        return nullptr;
    // A rule's copies in several sets share its pattern list: count each rule once.
    PatternSharers sharers;
    std::unordered_set<const ContentPattern*> seen;
    for (const RuleSetIndex* pIndex : apIndexes)
        for (const RuleNode* pNode : pIndex->m_apNodes) {
            const ContentPattern* pPatterns = pNode->m_pOptions ? pNode->m_pOptions->pPattern : nullptr;
            if (!pPatterns || !seen.insert(pPatterns).second)
                continue;
            for (const ContentPattern* p = pPatterns; p; p = p->m_pNext)
                if (CanBeFastPattern(*p))
                    ++sharers[FastPatternKey(*p)];
        }

    // Each rule's fast pattern, numbered by key, for the sets the mode selects.
    std::unordered_map<std::string, uint32_t> anNumberOf;
    std::vector<MatcherPattern> aPatterns;
    std::unordered_map<const ContentPattern*, uint32_t> anChosen;  // by the rule's pattern list
    std::vector<std::vector<uint32_t>> aanPatternOf(apIndexes.size());
    std::vector<uint8_t> abSelected(apIndexes.size(), 0);
    for (size_t s = 0; s < apIndexes.size(); ++s) {
        const RuleSetIndex& index = *apIndexes[s];
        std::vector<const ContentPattern*> apFast(index.m_apNodes.size(), nullptr);
        size_t nPatterned = 0;
        for (size_t i = 0; i < index.m_apNodes.size(); ++i) {
            const RuleOptions* o = index.m_apNodes[i]->m_pOptions;
            apFast[i] = o ? ChooseFastPattern(o->pPattern, sharers) : nullptr;
            nPatterned += apFast[i] != nullptr;
        }
        if (nPatterned == 0 || (mode == PrefilterMode::kAuto && nPatterned < kMinPatternedRules))
            continue;
        abSelected[s] = 1;
        std::vector<uint32_t>& anPatternOf = aanPatternOf[s];
        anPatternOf.assign(apFast.size(), kNoPattern);
        for (size_t i = 0; i < apFast.size(); ++i) {
            if (!apFast[i])
                continue;
            const ContentPattern& pattern = *apFast[i];
            const auto [it, bNew] = anNumberOf.try_emplace(FastPatternKey(pattern), static_cast<uint32_t>(aPatterns.size()));
            if (bNew)
                aPatterns.push_back({it->first.substr(1), pattern.m_bNocase != 0});
            anPatternOf[i] = it->second;
        }
    }
    if (aPatterns.empty())
        return nullptr;
    std::unique_ptr<CPatternMatcher> pMatcher = CPatternMatcher::Build(aPatterns);
    if (!pMatcher)
        return nullptr;
    for (size_t s = 0; s < apIndexes.size(); ++s) {
        if (!abSelected[s])
            continue;
        RuleSetIndex& index = *apIndexes[s];
        index.m_pMatcher = pMatcher.get();
        ListByPattern(index, aanPatternOf[s], aPatterns.size());
        KeepUnpatterned(index, aanPatternOf[s]);
    }
    return pMatcher;
}

}  // namespace tarnwick
