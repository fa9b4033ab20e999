/*
 * Parses the comma-separated "name value" parts of a threshold or detection_filter value into a
 * RuleRateLimit. Each part is trimmed and split at its first space or tab into a name and an
 * argument; the name chooses a field, and the argument is checked against that field's allowed
 * words or the 1 to kMaxRateValue range. Per-name seen flags refuse repeats, and the required
 * parts are checked after the loop. Every fault returns a value-initialised limit and a message in
 * strFault.
 */
#include "rules/RateLimitParse.h"

#include <charconv>
#include <cstdint>

namespace tarnwick {
namespace {

// Far beyond any sensible rate, and small enough that a window in
// microseconds cannot overflow.
constexpr uint32_t kMaxRateValue = 100'000'000;

// Strips only spaces and tabs.
std::string_view Trim(std::string_view sz)
{
    const auto bSpace = [](char c) { return c == ' ' || c == '\t'; };
    while (!sz.empty() && bSpace(sz.front()))
        sz.remove_prefix(1);
    while (!sz.empty() && bSpace(sz.back()))
        sz.remove_suffix(1);
    return sz;
}

// Wraps a text in quotes for fault messages, so an empty argument shows as "".
std::string Quoted(std::string_view sz)
{
    std::string str;
    str.reserve(sz.size() + 2);
    str.append(1, '"').append(sz).append(1, '"');
    return str;
}

bool ReadPositive(std::string_view szText, uint32_t& nValue)
{
    const char* pEnd = szText.data() + szText.size();
    const auto [p, ec] = std::from_chars(szText.data(), pEnd, nValue);
    // The whole text must be digits. "60s", "+5", "-1" and "" all fail, and "0" fails the range
    // test.
    return ec == std::errc() && p == pEnd && nValue >= 1 && nValue <= kMaxRateValue;
}

}  // namespace

RuleRateLimit ParseRateLimit(std::string_view szValue, bool bWithType, std::string& strFault)
{
    // Track, count and seconds are all required, so these starting values matter only for the
    // kind. detection_filter accepts no type part and keeps kDetection.
    RuleRateLimit limit{bWithType ? RateKind::kNone : RateKind::kDetection, RateTrack::kBySrc, 0, 0};
    bool bType = false, bTrack = false, bCount = false, bSeconds = false;
    const auto fail = [&](std::string strWhy) {
        strFault = std::move(strWhy);
        return RuleRateLimit{};
    };
    // A single trailing comma leaves the value empty and ends the loop. A leading comma or ", ,"
    // yields an empty part and a fault.
    while (!szValue.empty()) {
        const size_t nComma = szValue.find(',');
        const std::string_view szPart = Trim(szValue.substr(0, nComma));
        szValue = nComma == std::string_view::npos ? std::string_view() : szValue.substr(nComma + 1);
        const size_t nSpace = szPart.find_first_of(" \t");
        const std::string_view szName = szPart.substr(0, nSpace);
        // The argument is trimmed, so "count   5" reads 5. A bare "count" gets an empty argument,
        // which ReadPositive refuses.
        const std::string_view szArg = nSpace == std::string_view::npos ? std::string_view() : Trim(szPart.substr(nSpace));
        if (szName.empty())
            return fail("empty part");
        bool* pbSeen = nullptr;
        // Without bWithType, "type" falls through to the unknown-part fault.
        if (szName == "type" && bWithType) {
            pbSeen = &bType;
            if (szArg == "limit")
                limit.m_nKind = RateKind::kLimit;
            else if (szArg == "threshold")
                limit.m_nKind = RateKind::kThreshold;
            else if (szArg == "both")
                limit.m_nKind = RateKind::kBoth;
            else
                return fail("type " + Quoted(szArg) + " is not limit, threshold or both");
        } else if (szName == "track") {
            pbSeen = &bTrack;
            if (szArg == "by_src")
                limit.m_nTrack = RateTrack::kBySrc;
            else if (szArg == "by_dst")
                limit.m_nTrack = RateTrack::kByDst;
            else
                return fail("track " + Quoted(szArg) + " is not by_src or by_dst");
        } else if (szName == "count" || szName == "seconds") {
            const bool bIsCount = szName == "count";
            pbSeen = bIsCount ? &bCount : &bSeconds;
            if (!ReadPositive(szArg, bIsCount ? limit.m_nCount : limit.m_nSeconds))
                return fail(std::string(szName) + " " + Quoted(szArg) + " is not a number from 1 to " +
                            std::to_string(kMaxRateValue));
        } else {
            return fail("unknown part " + Quoted(szName));
        }
        // The value is checked before repetition. "count 1, count x" therefore reports the bad
        // number, while "count 1, count 2" reports "count given twice".
        if (*pbSeen)
            return fail(std::string(szName) + " given twice");
        *pbSeen = true;
    }
    // Only the first missing part is reported, in the order type, track, count, seconds. "type
    // limit, track by_src, count 1, seconds 60" yields kLimit, kBySrc, 1 and 60.
    if (bWithType && !bType)
        return fail("type missing");
    if (!bTrack)
        return fail("track missing");
    if (!bCount)
        return fail("count missing");
    if (!bSeconds)
        return fail("seconds missing");
    return limit;
}

}  // namespace tarnwick
