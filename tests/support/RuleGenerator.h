// Rule text generated the way large public rule sets look: most rules on any
// port, the rest on the common service ports, one or two short contents each
// (some nocase, some with offset and depth), now and then a header option.
// Deterministic for a given count and seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarnwick::test {

// nRules rule lines, sids from nFirstSid on.
std::string GeneratePublicStyleRules(size_t nRules, uint32_t nSeed = 99, int nFirstSid = 2000000);

}  // namespace tarnwick::test
