// The heavy-traffic detector (see HighPPS.h).
//
// Why a keyed table with groups filed by first second reproduces a walk over
// every group at every packet:
//  - There is never more than one group per key: a packet either counts in the
//    group of its key or starts that group, so "the first group that matches"
//    is the only one.
//  - A group's last-seen time changes only when a packet counts in it, and the
//    sweep after that packet runs at that same time. So a group whose last-seen
//    time lies after its first-seen time is reported or dropped at once, and
//    every group that outlives a sweep has a rate of 0. Only the group that the
//    current packet counted in can be reported, and at most one row comes out
//    per packet. Nothing but the first-seen time needs keeping, then: the
//    last-seen time is always the current packet's.
//  - Any other group leaves at the first packet whose second lies after the
//    group's first second, and stays otherwise (also when capture times step
//    backwards). A packet that starts a group can be filed after that drop,
//    since its own group (first seen now) would survive it anyway.
//
// Layout, chosen for busy ordinary traffic where nearly every packet starts a
// group and every new second drops the groups of the last one:
//  - Groups live in a pooled array (one cache line each, key inline), taken
//    from a free list or from the end; no allocation per group.
//  - A linear-probing table finds them: per slot a 2-byte tag (generation and
//    8 hash bits) and, in a second array, the pool index. A miss usually reads
//    one cache line of tags and never a group.
//  - A slot counts as empty unless its tag carries the current generation, so
//    when a second's drop removes every group (the common case), a new
//    generation and a reset pool clear everything at once; the tags are wiped
//    only when the generation wraps, every 255 clears. Groups first seen after
//    the current packet (times stepped backwards) are the rare survivors: then
//    only the dropped seconds' groups are erased one by one (backward-shift
//    deletion), walking the per-second lists.
//  - Memory follows the busiest recent second: the table keeps at most half of
//    its slots in use and doubles when needed; after many seconds in a row
//    that used under an eighth of it, the table and pool are cut back to what
//    those seconds needed.
#include "outputs/HighPPS.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "common/MessageBox.h"

namespace tarnwick {

namespace {

// Leading payload bytes that take part in the key.
constexpr size_t kLeadingBytes = 30;

constexpr size_t kIpSrcOffset = 12;
constexpr size_t kIpDstOffset = 16;
constexpr size_t kIp6SrcOffset = 8;
constexpr size_t kIp6DstOffset = 24;

constexpr uint32_t kNoEntry = 0xFFFFFFFFu;

// Smallest table, and the largest (slot and pool indices stay 32-bit).
constexpr size_t kMinSlots = 1024;
constexpr size_t kMaxSlots = size_t{1} << 31;
// Consecutive light seconds (under an eighth of the table's room used) before
// the table and pool are cut back.
constexpr uint32_t kLightClearsBeforeShrink = 64;

// Generations live in the top 8 bits of a slot's tag; 0 marks a slot never
// written since the table was made or last wiped.
constexpr uint32_t kMaxGeneration = 0xFF;

// What makes packets alike, 40 bytes without padding so that keys compare and
// hash as plain bytes. The leading bytes are compared as zero-terminated text,
// so only the bytes up to the first zero count and the rest are kept zero. (A
// text length is implied: bytes and payload length together fix it.)
struct HighPPSKey {
    uint32_t m_nDstAddr;  // as carried in the packet (network order)
    uint32_t m_nCapLen;   // captured length of the frame
    uint16_t m_nPayloadSize;
    uint8_t m_aText[kLeadingBytes];
};
static_assert(sizeof(HighPPSKey) == 40 && std::has_unique_object_representations_v<HighPPSKey>);

// The same for IPv6 packets (extended detection), padded to whole words.
using Ipv6Addr = std::array<uint8_t, 16>;
struct HighPPSKey6 {
    Ipv6Addr m_nDstAddr;
    uint32_t m_nCapLen;
    uint16_t m_nPayloadSize;
    uint8_t m_aText[kLeadingBytes];
    uint8_t m_aPad[4];  // always zero
};
static_assert(sizeof(HighPPSKey6) == 56 && std::has_unique_object_representations_v<HighPPSKey6>);

template <class Key>
inline bool SameKey(const Key& a, const Key& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// One group of like packets: a cache line (two for IPv6).
template <class Key, class Addr>
struct alignas(64) HighPPSEntryOf {
    Key m_Key;
    int64_t m_nFirstSeen;     // capture second of the first packet
    uint32_t m_nPacketCount;
    Addr m_nSrcAddr;          // source of the first packet (network order)
    uint32_t m_nNext;         // next group of the same first second, or next free one
};
using HighPPSEntry = HighPPSEntryOf<HighPPSKey, uint32_t>;
using HighPPSEntry6 = HighPPSEntryOf<HighPPSKey6, Ipv6Addr>;
static_assert(sizeof(HighPPSEntry) == 64 && sizeof(HighPPSEntry6) == 128);

// The slots: tags apart from pool indices, so that a miss reads 2 bytes a
// slot and the tags of a busy second stay in the cache.
struct HighPPSSlots {
    std::unique_ptr<uint16_t[]> m_pTags;     // generation << 8 | top 8 bits of the hash
    std::unique_ptr<uint32_t[]> m_pEntries;  // pool index
    size_t m_nCount = 0;

    // nCount empty slots; throws std::bad_alloc.
    static HighPPSSlots Make(size_t nCount)
    {
        HighPPSSlots slots;
        slots.m_pTags = std::make_unique<uint16_t[]>(nCount);
        slots.m_pEntries = std::make_unique_for_overwrite<uint32_t[]>(nCount);
        slots.m_nCount = nCount;
        return slots;
    }
};

// The groups that began in one second.
struct HighPPSSecond {
    int64_t m_nSecond;
    uint32_t m_nFirst;  // pool index of a group, linked through m_nNext
    uint32_t m_nCount;
};

inline uint64_t Mum(uint64_t a, uint64_t b)
{
    const __uint128_t n = static_cast<__uint128_t>(a) * b;
    return static_cast<uint64_t>(n) ^ static_cast<uint64_t>(n >> 64);
}

uint64_t SplitMix64(uint64_t& n)
{
    uint64_t z = (n += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

std::string FormatTime(int64_t nSeconds)
{
    const time_t t = static_cast<time_t>(nSeconds);
    struct tm tmLocal {};
    if (localtime_r(&t, &tmLocal) == nullptr)
        tmLocal = {};
    char sz[32];
    std::snprintf(sz, sizeof sz, "%02i:%02i:%02i", tmLocal.tm_hour, tmLocal.tm_min, tmLocal.tm_sec);
    return sz;
}

std::string FormatAddr(uint32_t nAddr)
{
    char sz[INET_ADDRSTRLEN] = {};
    in_addr addr{};
    addr.s_addr = nAddr;
    if (inet_ntop(AF_INET, &addr, sz, sizeof sz) == nullptr)
        sz[0] = '\0';
    return sz;
}

std::string FormatAddr(const Ipv6Addr& addr)
{
    char sz[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET6, addr.data(), sz, sizeof sz) == nullptr)
        sz[0] = '\0';
    return sz;
}

// Slots for nEntries groups at most half full; 0 beyond the largest table.
size_t SlotsFor(size_t nEntries)
{
    size_t n = kMinSlots;
    while (n / 2 < nEntries) {
        if (n >= kMaxSlots)
            return 0;
        n *= 2;
    }
    return n;
}

// The table of one address family's groups.
template <class Key, class Addr>
class CHighPPSTableOf
{
public:
    using KeyType = Key;
    using AddrType = Addr;
    using HighPPSEntry = HighPPSEntryOf<Key, Addr>;

    CHighPPSTableOf()
    {
        // A seed of its own per table, so that nobody can work out beforehand
        // which payloads pile up in one run of slots.
        uint64_t n = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                     reinterpret_cast<uintptr_t>(this);
        for (uint64_t& nSeed : m_aHighPPSSeed)
            nSeed = SplitMix64(n);
    }

    size_t Size() const { return m_nHighPPSLive; }
    HighPPSEntry& Entry(uint32_t nEntry) { return m_aHighPPSPool[nEntry]; }

    uint64_t Hash(const Key& key) const
    {
        uint64_t w[sizeof(Key) / 8];
        static_assert(sizeof w == sizeof key);
        std::memcpy(w, &key, sizeof w);
        const uint64_t* s = m_aHighPPSSeed;
        uint64_t n = Mum(Mum(w[0] ^ s[0], w[1] ^ s[1]) ^ Mum(w[2] ^ s[2], w[3] ^ s[3]) ^ s[4], w[4] ^ s[5]);
        if constexpr (sizeof(Key) == 56)
            n = Mum(n ^ w[5], w[6] ^ s[0]);
        // The folded products alone spread keys that differ in a steady step
        // (consecutive addresses) evenly rather than at random; a final mix
        // makes the slot bits depend on every bit.
        n = (n ^ (n >> 32)) * 0xd6e8feb86659fd93ULL;
        return n ^ (n >> 32);
    }

    // Pool index of the group of this key, or kNoEntry.
    uint32_t Find(const Key& key, uint64_t nHash) const
    {
        if (m_nHighPPSLive == 0)
            return kNoEntry;
        const uint16_t nWanted = Tag(nHash);
        const uint16_t* const pTags = m_HighPPSSlots.m_pTags.get();
        for (size_t i = nHash & m_nHighPPSMask;; i = (i + 1) & m_nHighPPSMask) {
            const uint16_t nTag = pTags[i];
            if ((nTag >> 8) != m_nHighPPSGen)
                return kNoEntry;
            if (nTag == nWanted) {
                const uint32_t nEntry = m_HighPPSSlots.m_pEntries[i];
                if (SameKey(m_aHighPPSPool[nEntry].m_Key, key))
                    return nEntry;
            }
        }
    }

    // Removes every group first seen before nNow. Allocates nothing.
    void DropSecondsBefore(int64_t nNow)
    {
        size_t nKeep = m_aHighPPSSeconds.size();
        while (nKeep > 0 && m_aHighPPSSeconds[nKeep - 1].m_nSecond < nNow)
            --nKeep;
        if (nKeep == m_aHighPPSSeconds.size())
            return;
        if (nKeep == 0) {
            ClearAll();
            return;
        }
        for (size_t s = nKeep; s < m_aHighPPSSeconds.size(); ++s) {
            for (uint32_t nEntry = m_aHighPPSSeconds[s].m_nFirst; nEntry != kNoEntry;) {
                HighPPSEntry& entry = m_aHighPPSPool[nEntry];
                const uint32_t nNext = entry.m_nNext;
                EraseSlot(nEntry);
                entry.m_nNext = m_nHighPPSFree;
                m_nHighPPSFree = nEntry;
                --m_nHighPPSLive;
                nEntry = nNext;
            }
        }
        m_aHighPPSSeconds.resize(nKeep);
    }

    // The record step's new group together with the sweep's drop of every
    // group first seen before nNow. 0 when memory ran out; the groups are
    // then as they were.
    int AddEntry(const Key& key, uint64_t nHash, const Addr& nSrcAddr, int64_t nNow);

private:
    bool Live(size_t i) const { return (m_HighPPSSlots.m_pTags[i] >> 8) == m_nHighPPSGen; }
    uint16_t Tag(uint64_t nHash) const { return static_cast<uint16_t>(m_nHighPPSGen << 8 | nHash >> 56); }

    void PutSlot(uint32_t nEntry, uint64_t nHash)
    {
        size_t i = nHash & m_nHighPPSMask;
        while (Live(i))
            i = (i + 1) & m_nHighPPSMask;
        m_HighPPSSlots.m_pTags[i] = Tag(nHash);
        m_HighPPSSlots.m_pEntries[i] = nEntry;
    }

    // Backward-shift deletion keeps every probe run unbroken without tombstones.
    void EraseSlot(uint32_t nEntry)
    {
        size_t i = Hash(m_aHighPPSPool[nEntry].m_Key) & m_nHighPPSMask;
        while (!Live(i) || m_HighPPSSlots.m_pEntries[i] != nEntry)
            i = (i + 1) & m_nHighPPSMask;
        for (size_t j = (i + 1) & m_nHighPPSMask; Live(j); j = (j + 1) & m_nHighPPSMask) {
            const size_t nHome = Hash(m_aHighPPSPool[m_HighPPSSlots.m_pEntries[j]].m_Key) & m_nHighPPSMask;
            // The slot may move back to the hole when the hole lies on its
            // probe path, from its home to where it sits.
            if (((j - nHome) & m_nHighPPSMask) >= ((j - i) & m_nHighPPSMask)) {
                m_HighPPSSlots.m_pTags[i] = m_HighPPSSlots.m_pTags[j];
                m_HighPPSSlots.m_pEntries[i] = m_HighPPSSlots.m_pEntries[j];
                i = j;
            }
        }
        m_HighPPSSlots.m_pTags[i] = 0;
    }

    void ClearAll()
    {
        // Remember how much of the room the second used, for cutting back.
        if (m_nHighPPSLive * 8 <= m_HighPPSSlots.m_nCount / 2) {
            ++m_nHighPPSLightClears;
            m_nHighPPSLightPeak = std::max(m_nHighPPSLightPeak, m_nHighPPSLive);
        } else {
            m_nHighPPSLightClears = 0;
            m_nHighPPSLightPeak = 0;
        }
        if (++m_nHighPPSGen > kMaxGeneration) {
            std::fill_n(m_HighPPSSlots.m_pTags.get(), m_HighPPSSlots.m_nCount, uint16_t{0});
            m_nHighPPSGen = 1;
        }
        m_aHighPPSPool.clear();
        m_nHighPPSFree = kNoEntry;
        m_nHighPPSLive = 0;
        m_aHighPPSSeconds.clear();
    }

    // Files every held group in fresh slots.
    void Rehash(HighPPSSlots slots)
    {
        m_HighPPSSlots = std::move(slots);
        m_nHighPPSMask = m_HighPPSSlots.m_nCount - 1;
        m_nHighPPSLightClears = 0;
        m_nHighPPSLightPeak = 0;
        for (const HighPPSSecond& second : m_aHighPPSSeconds)
            for (uint32_t nEntry = second.m_nFirst; nEntry != kNoEntry; nEntry = m_aHighPPSPool[nEntry].m_nNext)
                PutSlot(nEntry, Hash(m_aHighPPSPool[nEntry].m_Key));
    }

    uint64_t m_aHighPPSSeed[6];
    HighPPSSlots m_HighPPSSlots;
    size_t m_nHighPPSMask = 0;
    uint32_t m_nHighPPSGen = 1;
    // Pool: indices below size() have been handed out; freed ones are chained
    // from m_nHighPPSFree until the next clear resets the pool.
    std::vector<HighPPSEntry> m_aHighPPSPool;
    uint32_t m_nHighPPSFree = kNoEntry;
    size_t m_nHighPPSLive = 0;
    // Seconds that hold groups, newest first (usually just one): a drop takes
    // the oldest off the end, and a new group's second is then the oldest.
    std::vector<HighPPSSecond> m_aHighPPSSeconds;
    uint32_t m_nHighPPSLightClears = 0;
    size_t m_nHighPPSLightPeak = 0;
};

template <class Key, class Addr>
int CHighPPSTableOf<Key, Addr>::AddEntry(const Key& key, uint64_t nHash, const Addr& nSrcAddr, int64_t nNow)
{
    // What the drop leaves: the seconds from nNow on.
    size_t nKeepSeconds = m_aHighPPSSeconds.size(), nDropped = 0;
    while (nKeepSeconds > 0 && m_aHighPPSSeconds[nKeepSeconds - 1].m_nSecond < nNow)
        nDropped += m_aHighPPSSeconds[--nKeepSeconds].m_nCount;
    const size_t nKeep = m_nHighPPSLive - nDropped;
    const bool bSecondHeld = nKeepSeconds > 0 && m_aHighPPSSeconds[nKeepSeconds - 1].m_nSecond == nNow;

    // Cutting back after a long light spell happens only when nothing stays,
    // and is skipped quietly when the smaller arrays cannot be had.
    HighPPSSlots slots;
    std::vector<HighPPSEntry> aPool;
    bool bNewPool = false;
    if (nKeep == 0 && m_nHighPPSLightClears >= kLightClearsBeforeShrink) {
        const size_t nSmall = SlotsFor(2 * m_nHighPPSLightPeak + 1);
        if (nSmall != 0 && nSmall < m_HighPPSSlots.m_nCount) {
            try {
                aPool.reserve(nSmall / 2);
                slots = HighPPSSlots::Make(nSmall);
                bNewPool = true;
            } catch (const std::bad_alloc&) {
                slots = {};
                aPool = {};
            }
        }
        m_nHighPPSLightClears = 0;
        m_nHighPPSLightPeak = 0;
    }

    // Everything else that can fail comes before any change.
    try {
        const size_t nNeed = SlotsFor(nKeep + 1);
        if (nNeed == 0)
            return 0;
        if (slots.m_nCount == 0 && nNeed > m_HighPPSSlots.m_nCount)
            slots = HighPPSSlots::Make(nNeed);
        const bool bPoolRoom = bNewPool || m_nHighPPSFree != kNoEntry || nDropped > 0 ||
                               m_aHighPPSPool.size() < m_aHighPPSPool.capacity();
        if (!bPoolRoom)
            m_aHighPPSPool.reserve(std::max<size_t>(kMinSlots / 2, 2 * m_aHighPPSPool.capacity()));
        if (!bSecondHeld)
            m_aHighPPSSeconds.reserve(nKeepSeconds + 1);
    } catch (const std::bad_alloc&) {
        return 0;
    }

    DropSecondsBefore(nNow);
    if (bNewPool)
        m_aHighPPSPool.swap(aPool);
    if (slots.m_nCount != 0)
        Rehash(std::move(slots));

    // After the drop every second held is nNow or later: nNow goes last.
    if (!bSecondHeld)
        m_aHighPPSSeconds.push_back({nNow, kNoEntry, 0});
    HighPPSSecond& second = m_aHighPPSSeconds.back();

    uint32_t nEntry;
    if (m_nHighPPSFree != kNoEntry) {
        nEntry = m_nHighPPSFree;
        m_nHighPPSFree = m_aHighPPSPool[nEntry].m_nNext;
    } else {
        nEntry = static_cast<uint32_t>(m_aHighPPSPool.size());
        m_aHighPPSPool.emplace_back();  // within the capacity made above
    }
    HighPPSEntry& entry = m_aHighPPSPool[nEntry];
    entry.m_Key = key;
    entry.m_nFirstSeen = nNow;
    entry.m_nPacketCount = 1;
    entry.m_nSrcAddr = nSrcAddr;
    entry.m_nNext = second.m_nFirst;
    second.m_nFirst = nEntry;
    ++second.m_nCount;
    ++m_nHighPPSLive;
    PutSlot(nEntry, nHash);
    return 1;
}

// The packet's alike-key fields but the address: captured length, payload
// length and leading payload text.
template <class Key>
void FillKey(Key& key, const CPacket& packet)
{
    key.m_nCapLen = packet.m_pPktHeader->caplen;
    key.m_nPayloadSize = packet.m_nPayloadSize;
    const size_t nLead = std::min<size_t>(packet.m_nPayloadSize, kLeadingBytes);
    if (nLead > 0) {
        const auto* pZero = static_cast<const uint8_t*>(std::memchr(packet.m_pPayload, 0, nLead));
        const size_t nText = pZero != nullptr ? static_cast<size_t>(pZero - packet.m_pPayload) : nLead;
        std::memcpy(key.m_aText, packet.m_pPayload, nText);
    }
}

// Counts the packet of key in table; every group of the other family's
// table first seen before nNow leaves with this packet too, as it would in
// one table of both.
template <class Table, class Other>
[[gnu::always_inline]] inline void CountPacket(Table& table, Other* pOther, const typename Table::KeyType& key,
                 const typename Table::AddrType& nSrcAddr, int64_t nNow, CTarnwickState& state)
{
    const uint64_t nHash = table.Hash(key);
    const uint32_t nCounted = table.Find(key, nHash);
    if (nCounted == kNoEntry) {
        // A new group: it cannot be reported yet, and everything older than
        // this second goes.
        if (!table.AddEntry(key, nHash, nSrcAddr, nNow)) {
            // The packet is not counted and no sweep runs for it.
            ShowMessageBox("Not enough memory to allocate", "Not enough Free Memory Available");
            return;
        }
        if (pOther != nullptr)
            pOther->DropSecondsBefore(nNow);
        return;
    }

    // Sweep. A group counted within its first second (or before it, when
    // times step back) has a rate of 0 and stays. One counted in a later
    // second is reported when its rate reaches the threshold and leaves either
    // way, with the rest of its second.
    auto& counted = table.Entry(nCounted);
    ++counted.m_nPacketCount;
    const int64_t nElapsed = nNow - counted.m_nFirstSeen;
    if (nElapsed >= 1) {
        const uint32_t nRate = static_cast<uint32_t>(counted.m_nPacketCount / nElapsed);
        // Read afresh: a newly applied threshold counts from the next packet on.
        const uint32_t nThreshold = static_cast<uint32_t>(state.m_nHeavyTrafficThreshold.load());
        const std::shared_ptr<CRowReceiver> pPanel = nRate >= nThreshold ? state.m_pHighPPSDlg.load() : nullptr;
        if (pPanel != nullptr) {
            char szRate[32];
            std::snprintf(szRate, sizeof szRate, "%d/%d", static_cast<int>(nRate),
                          static_cast<int>(counted.m_Key.m_nCapLen));
            char szAddr[2 * INET6_ADDRSTRLEN + 8];
            std::snprintf(szAddr, sizeof szAddr, "%s --> %s", FormatAddr(counted.m_nSrcAddr).c_str(),
                          FormatAddr(counted.m_Key.m_nDstAddr).c_str());
            const std::string strTime = FormatTime(counted.m_nFirstSeen);
            const std::string_view aRow[] = {strTime, "Heavy Traffic(Possible Abnormal)", szRate, szAddr};
            pPanel->AddRow(aRow, -1);
        }
    }
    table.DropSecondsBefore(nNow);
    if (pOther != nullptr)
        pOther->DropSecondsBefore(nNow);
}

}  // namespace

class CHighPPS::CHighPPSTable : public CHighPPSTableOf<HighPPSKey, uint32_t>
{
};
class CHighPPS::CHighPPSTable6 : public CHighPPSTableOf<HighPPSKey6, Ipv6Addr>
{
};

CHighPPS::CHighPPS(CTarnwickState& state)
    : m_HighPPSState(state), m_pHighPPSTable(std::make_unique<CHighPPSTable>())
{
}

CHighPPS::~CHighPPS() = default;

size_t CHighPPS::EntryCount() const
{
    return m_pHighPPSTable->Size() + (m_pHighPPSTable6 ? m_pHighPPSTable6->Size() : 0);
}

void CHighPPS::CheckPacket(const CPacket* pPacket)
{
    if (pPacket == nullptr || pPacket->m_pPktHeader == nullptr)
        return;
    if (pPacket->m_nPayloadSize > 0 && pPacket->m_pPayload == nullptr)
        return;
    const uint8_t* const pIp = pPacket->m_pIpHeader;  // the decoder checked 20 bytes
    if (pIp == nullptr) {
        if (m_bHighPPSIpv6 && pPacket->m_pIp6Header != nullptr)
            CheckIpv6Packet(*pPacket);
        return;
    }

    HighPPSKey key{};
    key.m_nDstAddr = ReadRaw32(pIp + kIpDstOffset);
    FillKey(key, *pPacket);
    CountPacket(*m_pHighPPSTable, m_pHighPPSTable6.get(), key, ReadRaw32(pIp + kIpSrcOffset),
                pPacket->m_pPktHeader->ts.tv_sec, m_HighPPSState);
}

void CHighPPS::CheckIpv6Packet(const CPacket& packet)
{
    if (!m_pHighPPSTable6)
        m_pHighPPSTable6 = std::make_unique<CHighPPSTable6>();
    HighPPSKey6 key{};
    std::memcpy(key.m_nDstAddr.data(), packet.m_pIp6Header + kIp6DstOffset, key.m_nDstAddr.size());
    FillKey(key, packet);
    Ipv6Addr src;
    std::memcpy(src.data(), packet.m_pIp6Header + kIp6SrcOffset, src.size());
    CountPacket(*m_pHighPPSTable6, m_pHighPPSTable.get(), key, src, packet.m_pPktHeader->ts.tv_sec, m_HighPPSState);
}

}  // namespace tarnwick
