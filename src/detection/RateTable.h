// The tracking behind threshold and detection_filter: per (rule, kind,
// address) a window start and a count, in a table of fixed capacity that
// evicts the least recently used entry when full. One per analyser, so no
// locking; O(1) expected per check.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rules/RuleRecords.h"

namespace tarnwick {

// An address as tracked: IPv4 addresses in their IPv4-mapped IPv6 form.
using TrackedAddress = std::array<uint8_t, 16>;
TrackedAddress TrackedIpv4(const uint8_t* pAddr);

class CRateTable
{
public:
    // 16,384 entries of 52 bytes (48 the entry, 4 its bucket): 832 KiB per
    // analyser, allocated with the first check.
    static constexpr uint32_t kDefaultCapacity = 16384;
    static constexpr size_t kBytesPerEntry = 52;

    // nCapacity is rounded up to a power of two.
    explicit CRateTable(uint32_t nCapacity = kDefaultCapacity);

    // Counts one match of rule nRule at capture time nMicros (microseconds)
    // for the address and says whether it may alert. Each limit of a rule
    // (threshold, detection_filter) is tracked apart.
    bool Allows(uint32_t nRule, const RuleRateLimit& limit, const TrackedAddress& address, int64_t nMicros);

    size_t Size() const { return m_nUsed; }
    uint32_t Capacity() const { return m_nCapacity; }
    size_t Evictions() const { return m_nEvictions; }

private:
    static constexpr uint32_t kNil = UINT32_MAX;
    struct Key {
        uint32_t m_nRule;
        RateKind m_nKind;
        TrackedAddress m_address;
        bool operator==(const Key&) const = default;
    };
    struct Entry {
        Key m_key;
        int64_t m_nWindowStart;  // capture time, microseconds
        uint32_t m_nCount;       // matches counted in the window
        uint32_t m_nChain;       // next entry of the same bucket
        uint32_t m_nOlder;       // recency list
        uint32_t m_nNewer;
    };
    static_assert(sizeof(Entry) + sizeof(uint32_t) == kBytesPerEntry);

    static size_t Hash(const Key& key);
    // The entry of key, made the most recent; a fresh one (count 0) when new.
    Entry& Touch(const Key& key, bool& bNew);
    void Unlink(uint32_t nEntry);
    void PushNewest(uint32_t nEntry);
    void RemoveFromBucket(uint32_t nEntry);

    uint32_t m_nCapacity;
    std::vector<Entry> m_aEntries;
    std::vector<uint32_t> m_anBuckets;
    size_t m_nUsed = 0;
    size_t m_nEvictions = 0;
    uint32_t m_nNewest = kNil;
    uint32_t m_nOldest = kNil;
};

}  // namespace tarnwick
