// Walker over the options of an IPv4 header (RFC 791, section 3.1).
//
//   +--------+                        one-byte items: 0 end of list, 1 no-op
//   |  type  |
//   +--------+--------+---------//--+
//   |  type  | length | data ...    |   every other item; length counts
//   +--------+--------+---------//--+   type and length bytes (>= 2)
//
// The walk stops at the end of the options, at an end-of-list item (reported,
// so that it can be looked for, and counted; the padding after it is not
// looked at), at an item
// without its length byte, at a length below 2, and at an item whose length
// runs past the options. Such broken items are not reported: their extent is
// unknown, so nothing after them can be read as an item either.
#pragma once

#include <cstdint>

namespace tarnwick {

inline constexpr uint8_t kIpOptionEndOfList = 0;
inline constexpr uint8_t kIpOptionNoOp = 1;

// Calls onItem(type, item start, item length in bytes) for each well-formed
// item within nLen bytes at p, in order. Returns the number of items reported.
template <class F>
uint32_t WalkIpOptions(const uint8_t* p, uint32_t nLen, F&& onItem)
{
    uint32_t nCount = 0;
    uint32_t nPos = 0;
    while (p && nPos < nLen) {
        const uint8_t nType = p[nPos];
        if (nType == kIpOptionEndOfList || nType == kIpOptionNoOp) {
            onItem(nType, p + nPos, 1u);
            ++nCount;
            if (nType == kIpOptionEndOfList)
                break;
            ++nPos;
            continue;
        }
        if (nLen - nPos < 2)
            break;  // no length byte
        const uint32_t nItemLen = p[nPos + 1];
        if (nItemLen < 2 || nItemLen > nLen - nPos)
            break;  // malformed or truncated item
        onItem(nType, p + nPos, nItemLen);
        ++nCount;
        nPos += nItemLen;
    }
    return nCount;
}

inline uint32_t CountIpOptions(const uint8_t* p, uint32_t nLen)
{
    return WalkIpOptions(p, nLen, [](uint8_t, const uint8_t*, uint32_t) {});
}

// 1 when an item of type nType (the whole type byte, copied flag included) is
// among the items the walk reports, else 0.
inline int HasIpOption(const uint8_t* p, uint32_t nLen, uint8_t nType)
{
    int bFound = 0;
    WalkIpOptions(p, nLen, [&](uint8_t nItemType, const uint8_t*, uint32_t) {
        if (nItemType == nType)
            bFound = 1;
    });
    return bFound;
}

}  // namespace tarnwick
