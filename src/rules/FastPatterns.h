// Fast patterns: for each rule one content pattern that every payload it
// matches must contain (non-negated, at least one byte; folded to upper case
// when nocase), the rarest of the rule's patterns. One matcher over the fast
// patterns of a group of rule sets (those of one protocol) lets the walk skip
// every rule whose fast pattern the payload lacks.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "rules/PatternMatcher.h"
#include "rules/RuleRecords.h"
#include "rules/RuleSetIndex.h"

namespace tarnwick {

enum class PrefilterMode {
    kAuto,    // sets with at least kMinPatternedRules rules that have a fast pattern
    kAlways,  // every set with a fast pattern (for tests)
    kOff,     // none: plain indexed walks
};

// Below this many rules with a fast pattern, walking a set's candidates
// costs less than a scan of the payload.
inline constexpr size_t kMinPatternedRules = 24;

// How many rules of a group could use each pattern (its key: case mode and
// bytes), for choosing the rarer one.
using PatternSharers = std::unordered_map<std::string, uint32_t>;

// The key of a pattern: its case mode, then its bytes (upper-cased when nocase).
std::string FastPatternKey(const ContentPattern& pattern);
// 1 when the pattern may serve as a fast pattern.
int CanBeFastPattern(const ContentPattern& pattern);
// The fast pattern among a rule's patterns, or nullptr when it has none.
const ContentPattern* ChooseFastPattern(const ContentPattern* pPatterns, const PatternSharers& sharers);

// The fast patterns of a group of indexed rule sets: the distinct matcher
// literals of the sets the mode selects, and for each selected set which
// literal stands for each position.
struct PrefilterPlan {
    std::vector<MatcherPattern> m_aPatterns;
    std::vector<std::vector<uint32_t>> m_aanPatternOf;  // by set, by position; empty: set not selected
};
PrefilterPlan PlanPrefilter(std::span<RuleSetIndex* const> apIndexes, PrefilterMode mode);
// Gives the selected sets the matcher (built from the plan's patterns) and
// their lists.
void ApplyPrefilter(std::span<RuleSetIndex* const> apIndexes, const PrefilterPlan& plan,
                    const CPatternMatcher& matcher);

}  // namespace tarnwick
