// The IP option walker: which items are reported, where the walk stops.
#include <gtest/gtest.h>

#include <vector>

#include "decode/IpOptions.h"

namespace tarnwick {
namespace {

// Each case lists option bytes and the item types the walk must report in order. The callback
// checks that its pointer starts at the type byte and adds up the item lengths. The checks then
// require that the returned count equals the number of reported items, that the summed lengths fit
// in the buffer, and that CountIpOptions agrees with the walk.
TEST(IpOptions, Walk)
{
    struct Case {
        const char* szName;
        std::vector<uint8_t> aOptions;
        std::vector<uint8_t> aTypes;  // reported, in order
    };
    // Traces: in "length_below_2_ends_walk", NOP is reported, then type 131 with length 1 stops
    // the walk, giving {1}. In "item_past_options_not_counted", 68 claims 12 bytes with 4 left, so
    // only the NOP counts. In "item_filling_options_exactly", 131 with length 7 covers bytes 0 to
    // 6, so the 1 at index 7 is still an item.
    const Case aCases[] = {
        {"empty", {}, {}},
        {"nops_then_eol_counted_padding_ignored", {1, 1, 1, 0, 7, 7}, {1, 1, 1, 0}},
        {"eol_first", {0, 1, 1, 1}, {0}},
        {"record_route_then_eol", {7, 7, 4, 0, 0, 0, 0, 0}, {7, 0}},
        {"router_alert", {148, 4, 0, 0}, {148}},
        {"length_2_is_smallest", {130, 2, 1}, {130, 1}},
        {"missing_length_byte", {1, 7}, {1}},
        {"length_below_2_ends_walk", {1, 131, 1, 1, 1}, {1}},
        {"length_0_ends_walk", {68, 0, 1, 1}, {}},
        {"item_past_options_not_counted", {1, 68, 12, 5, 0}, {1}},
        {"item_filling_options_exactly", {131, 7, 4, 1, 2, 3, 4, 1}, {131, 1}},
        {"lsrr_ssrr_lsrre_types", {131, 3, 4, 137, 3, 4, 132, 3, 4}, {131, 137, 132}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        std::vector<uint8_t> aTypes;
        uint32_t nBytes = 0;
        const uint32_t nCount = WalkIpOptions(c.aOptions.data(), static_cast<uint32_t>(c.aOptions.size()),
                                              [&](uint8_t nType, const uint8_t* p, uint32_t nLen) {
                                                  EXPECT_EQ(*p, nType);
                                                  aTypes.push_back(nType);
                                                  nBytes += nLen;
                                              });
        EXPECT_EQ(aTypes, c.aTypes);
        EXPECT_EQ(nCount, c.aTypes.size());
        EXPECT_LE(nBytes, c.aOptions.size());
        EXPECT_EQ(CountIpOptions(c.aOptions.data(), static_cast<uint32_t>(c.aOptions.size())), nCount);
    }
}

TEST(IpOptions, HasOption)
{
    // The LSRR item at index 1 has length 7 and covers bytes 1 to 7, so EOL sits at index 8.
    const std::vector<uint8_t> a = {1, 131, 7, 4, 10, 0, 0, 1, 0};  // NOP, LSRR, EOL
    const uint32_t n = static_cast<uint32_t>(a.size());
    EXPECT_EQ(HasIpOption(a.data(), n, 131), 1);
    EXPECT_EQ(HasIpOption(a.data(), n, 1), 1);
    // EOL is itself a reported item, so type 0 is found.
    EXPECT_EQ(HasIpOption(a.data(), n, 0), 1);
    EXPECT_EQ(HasIpOption(a.data(), n, 137), 0);
    // The LSRR item's data holds 10 and 1: data bytes are not items.
    EXPECT_EQ(HasIpOption(a.data(), n, 10), 0);
    // Behind a broken item nothing is found.
    const std::vector<uint8_t> b = {68, 1, 131, 3, 0};
    // Type 68 with length 1 ends the walk, so the 131 at index 2 is never reached.
    EXPECT_EQ(HasIpOption(b.data(), static_cast<uint32_t>(b.size()), 131), 0);
    // A null buffer finds nothing even with a nonzero length.
    EXPECT_EQ(HasIpOption(nullptr, 4, 1), 0);
}

}  // namespace
}  // namespace tarnwick
