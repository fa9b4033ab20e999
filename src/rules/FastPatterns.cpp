#include "rules/FastPatterns.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <unordered_set>
#include <vector>

namespace tarnwick {
namespace {

constexpr uint32_t kNoPattern = 0xFFFFFFFFu;
constexpr size_t kMatcherLiteralLength = 8;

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
    const auto keep = [&](const PositionLists& all, PositionLists& lists) {
        if (all.Count() == 0)
            return;
        lists.m_anFirst.push_back(0);
        for (size_t i = 0; i < all.Count(); ++i) {
            for (const uint32_t nPosition : all.List(i))
                if (unpatterned(nPosition))
                    lists.m_anPositions.push_back(nPosition);
            lists.m_anFirst.push_back(static_cast<uint32_t>(lists.m_anPositions.size()));
        }
    };
    keep(index.m_everyPortByFlags, index.m_everyPortUnpatternedByFlags);
    keep(index.m_ranges, index.m_rangesUnpatterned);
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

// The literal the matcher looks for: a prefix of the pattern, which occurs
// wherever the pattern does, so a cut only ever admits more rules, never
// fewer. At most kMatcherLiteralLength bytes: longer literals hardly pass
// fewer payloads but take the matcher's compiler much longer. And a run of
// three or more equal bytes that ends the literal (after other bytes) is cut
// to two: such a literal makes the compiler need tens of megabytes for a few
// hundred patterns.
std::string MatcherLiteral(const std::string& strKey)
{
    std::string strBytes = strKey.substr(1, kMatcherLiteralLength);
    size_t nRun = 1;
    while (nRun < strBytes.size() && strBytes[strBytes.size() - 1 - nRun] == strBytes.back())
        ++nRun;
    if (nRun >= 3 && nRun < strBytes.size())
        strBytes.resize(strBytes.size() - nRun + 2);
    return strBytes;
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

PrefilterPlan PlanPrefilter(std::span<RuleSetIndex* const> apIndexes, PrefilterMode mode)
{
    PrefilterPlan plan;
    plan.m_aanPatternOf.resize(apIndexes.size());
    if (mode == PrefilterMode::kOff)
        return plan;
    size_t nLargestSet = 0;
    for (const RuleSetIndex* pIndex : apIndexes)
        nLargestSet = std::max(nLargestSet, pIndex->m_apNodes.size());
    if (mode == PrefilterMode::kAuto && nLargestSet < kMinPatternedRules)
        return plan;  // no set can be selected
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

    // Each rule's matcher literal, worked out once per rule whatever its copies.
    std::unordered_map<const ContentPattern*, std::string> aLiteralOfRule;
    const auto literalOf = [&](const RuleNode& node) -> const std::string* {
        const ContentPattern* pPatterns = node.m_pOptions ? node.m_pOptions->pPattern : nullptr;
        if (!pPatterns)
            return nullptr;
        const auto [it, bNew] = aLiteralOfRule.try_emplace(pPatterns);
        if (bNew) {
            if (const ContentPattern* pFast = ChooseFastPattern(pPatterns, sharers)) {
                const std::string strKey = FastPatternKey(*pFast);
                it->second = strKey.front() + MatcherLiteral(strKey);
            }
        }
        return it->second.empty() ? nullptr : &it->second;
    };
    // Numbered for the sets the mode selects.
    std::unordered_map<std::string, uint32_t> anNumberOf;
    std::vector<const std::string*> apLiterals;
    for (size_t s = 0; s < apIndexes.size(); ++s) {
        const RuleSetIndex& index = *apIndexes[s];
        apLiterals.resize(index.m_apNodes.size());
        size_t nPatterned = 0;
        for (size_t i = 0; i < index.m_apNodes.size(); ++i) {
            apLiterals[i] = literalOf(*index.m_apNodes[i]);
            nPatterned += apLiterals[i] != nullptr;
        }
        if (nPatterned == 0 || (mode == PrefilterMode::kAuto && nPatterned < kMinPatternedRules))
            continue;
        std::vector<uint32_t>& anPatternOf = plan.m_aanPatternOf[s];
        anPatternOf.assign(apLiterals.size(), kNoPattern);
        for (size_t i = 0; i < apLiterals.size(); ++i) {
            if (!apLiterals[i])
                continue;
            const std::string& strKey = *apLiterals[i];
            const auto [it, bNew] = anNumberOf.try_emplace(strKey, static_cast<uint32_t>(plan.m_aPatterns.size()));
            if (bNew)
                plan.m_aPatterns.push_back({strKey.substr(1), strKey.front() == 'i'});
            anPatternOf[i] = it->second;
        }
    }
    return plan;
}

void ApplyPrefilter(std::span<RuleSetIndex* const> apIndexes, const PrefilterPlan& plan,
                    const CPatternMatcher& matcher)
{
    for (size_t s = 0; s < apIndexes.size(); ++s) {
        if (plan.m_aanPatternOf[s].empty())
            continue;
        RuleSetIndex& index = *apIndexes[s];
        index.m_pMatcher = &matcher;
        ListByPattern(index, plan.m_aanPatternOf[s], plan.m_aPatterns.size());
        KeepUnpatterned(index, plan.m_aanPatternOf[s]);
    }
}

}  // namespace tarnwick
