// Small text helpers of the rule language.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarnwick {

inline bool IsRuleSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline std::string_view SkipSpace(std::string_view sz)
{
    size_t i = 0;
    while (i < sz.size() && IsRuleSpace(sz[i]))
        ++i;
    return sz.substr(i);
}

// A decimal number as the rule language reads it: optional leading white
// space and sign, then digits up to the first non-digit; no digits give 0.
// The result keeps the low 32 bits of the value.
inline int32_t ReadDecimal(std::string_view sz)
{
    sz = SkipSpace(sz);
    bool bNegative = false;
    if (!sz.empty() && (sz[0] == '+' || sz[0] == '-')) {
        bNegative = sz[0] == '-';
        sz.remove_prefix(1);
    }
    uint32_t nValue = 0;
    for (char c : sz) {
        if (c < '0' || c > '9')
            break;
        nValue = nValue * 10u + static_cast<uint32_t>(c - '0');
    }
    return static_cast<int32_t>(bNegative ? 0u - nValue : nValue);
}

// End of the option item starting at nStart: the first ";" not preceded by a
// backslash, or the options' last ";" at nLast (which always ends the last
// item). The loader and the linter cut items with this one rule.
inline size_t ItemEnd(std::string_view szOptions, size_t nStart, size_t nLast)
{
    size_t nEnd = szOptions.find(';', nStart);
    while (nEnd < nLast && nEnd > 0 && szOptions[nEnd - 1] == '\\')
        nEnd = szOptions.find(';', nEnd + 1);
    return nEnd;
}

inline bool StartsWith(std::string_view sz, std::string_view szPrefix)
{
    return sz.starts_with(szPrefix);
}

}  // namespace tarnwick
