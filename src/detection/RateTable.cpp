/*
 * Implements the rate table with lazily allocated storage. Touch hashes a (rule, kind, address)
 * key into a power-of-two bucket array whose chains link entry indices. It keeps every used entry
 * on a doubly linked recency list and, once all slots are used, reuses the oldest entry. Allows
 * calls Touch, then applies the window and the counting rule of the limit's kind to the returned
 * entry.
 */
#include "detection/RateTable.h"

#include <bit>
#include <cstring>

namespace tarnwick {

// The IPv4-mapped form ::ffff:a.b.c.d: bytes 10 and 11 are 0xFF, the last four hold the address
// and the rest stay zero.
TrackedAddress TrackedIpv4(const uint8_t* pAddr)
{
    TrackedAddress address{};
    address[10] = address[11] = 0xFF;
    std::memcpy(address.data() + 12, pAddr, 4);
    return address;
}

// A capacity of 0 becomes 1 and others round up to a power of two; e.g. 1000 becomes 1024, so that
// hash & (capacity - 1) picks a bucket.
CRateTable::CRateTable(uint32_t nCapacity) : m_nCapacity(std::bit_ceil(nCapacity < 1 ? 1u : nCapacity)) {}

size_t CRateTable::Hash(const Key& key)
{
    uint64_t a = 0, b = 0;
    std::memcpy(&a, key.m_address.data(), 8);
    std::memcpy(&b, key.m_address.data() + 8, 8);
    // Mixes both address halves with the rule and kind, then spreads high bits into low ones,
    // since only the low bits choose the bucket.
    uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b + 0xC2B2AE3D27D4EB4Full) ^
                 ((uint64_t{key.m_nRule} << 8 | static_cast<uint8_t>(key.m_nKind)) * 0x165667B19E3779F9ull);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<size_t>(h);
}

// An entry at an end of the list has kNil as its neighbour, so the head or tail index is updated
// instead of a neighbour's link.
void CRateTable::Unlink(uint32_t n)
{
    Entry& e = m_aEntries[n];
    (e.m_nOlder != kNil ? m_aEntries[e.m_nOlder].m_nNewer : m_nOldest) = e.m_nNewer;
    (e.m_nNewer != kNil ? m_aEntries[e.m_nNewer].m_nOlder : m_nNewest) = e.m_nOlder;
}

void CRateTable::PushNewest(uint32_t n)
{
    Entry& e = m_aEntries[n];
    e.m_nOlder = m_nNewest;
    e.m_nNewer = kNil;
    (m_nNewest != kNil ? m_aEntries[m_nNewest].m_nNewer : m_nOldest) = n;
    m_nNewest = n;
}

void CRateTable::RemoveFromBucket(uint32_t n)
{
    // Walks the chain by link pointer so that removing the chain's head and removing a middle
    // entry are the same step; n must be in its bucket.
    uint32_t* pLink = &m_anBuckets[Hash(m_aEntries[n].m_key) & (m_nCapacity - 1)];
    while (*pLink != n)
        pLink = &m_aEntries[*pLink].m_nChain;
    *pLink = m_aEntries[n].m_nChain;
}

CRateTable::Entry& CRateTable::Touch(const Key& key, bool& bNew)
{
    // The first call allocates every entry and empty bucket at once, so later calls never
    // allocate.
    if (m_anBuckets.empty()) {
        m_aEntries.resize(m_nCapacity);
        m_anBuckets.assign(m_nCapacity, kNil);
    }
    uint32_t& nHead = m_anBuckets[Hash(key) & (m_nCapacity - 1)];
    for (uint32_t n = nHead; n != kNil; n = m_aEntries[n].m_nChain) {
        if (m_aEntries[n].m_key == key) {
            Unlink(n);
            PushNewest(n);
            bNew = false;
            return m_aEntries[n];
        }
    }
    uint32_t n;
    // Slots fill in order until all are used; after that the least recently used entry is unlinked
    // from both its recency list and its bucket before reuse.
    if (m_nUsed < m_nCapacity) {
        n = static_cast<uint32_t>(m_nUsed++);
    } else {
        n = m_nOldest;
        Unlink(n);
        RemoveFromBucket(n);
        ++m_nEvictions;
    }
    Entry& e = m_aEntries[n];
    e.m_key = key;
    // The new entry is prepended to its bucket's chain.
    e.m_nChain = nHead;
    nHead = n;
    PushNewest(n);
    bNew = true;
    return e;
}

bool CRateTable::Allows(uint32_t nRule, const RuleRateLimit& limit, const TrackedAddress& address, int64_t nMicros)
{
    bool bNew = false;
    Entry& e = Touch(Key{nRule, limit.m_nKind, address}, bNew);
    const int64_t nWindow = int64_t{limit.m_nSeconds} * 1'000'000;
    // A window runs from its first match for the given seconds; the first
    // match at or after its end opens the next. Time running backwards (a
    // second capture file) opens one too.
    if (bNew || nMicros >= e.m_nWindowStart + nWindow || nMicros < e.m_nWindowStart) {
        e.m_nWindowStart = nMicros;
        e.m_nCount = 0;
    }
    // Counting stops just past the point that matters, so it cannot wrap.
    if (e.m_nCount <= limit.m_nCount)
        ++e.m_nCount;
    // With a count of 3: kLimit allows matches 1 to 3 of a window, kBoth only the third,
    // kDetection the fourth and later, and kThreshold every third, since it restarts count and
    // window.
    switch (limit.m_nKind) {
    case RateKind::kLimit: return e.m_nCount <= limit.m_nCount;
    case RateKind::kBoth: return e.m_nCount == limit.m_nCount;
    case RateKind::kDetection: return e.m_nCount > limit.m_nCount;
    case RateKind::kThreshold:
        if (e.m_nCount < limit.m_nCount)
            return false;
        // Every Nth: the count starts again and so does the window.
        e.m_nCount = 0;
        e.m_nWindowStart = nMicros;
        return true;
    case RateKind::kNone: break;
    }
    return true;
}

}  // namespace tarnwick
