// The values of "threshold:" and "detection_filter:": comma-separated
// "name value" parts in any order, as public rule sets write them
// ("type limit, track by_src, count 1, seconds 60").
#pragma once

#include <string>
#include <string_view>

#include "rules/RuleRecords.h"

namespace tarnwick {

// bWithType: "threshold:" (type required) rather than "detection_filter:"
// (no type; the kind is kDetection). On a fault returns a limit of kind
// kNone and says why in strFault.
RuleRateLimit ParseRateLimit(std::string_view szValue, bool bWithType, std::string& strFault);

}  // namespace tarnwick
