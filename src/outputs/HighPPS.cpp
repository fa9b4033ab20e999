// The heavy-traffic detector (see HighPPS.h).
//
// Why an index and per-second lists are enough to reproduce a walk over every
// group at every packet:
//  - There is never more than one group per key: a packet either counts in the
//    group of its key or starts that group, so "the first group that matches"
//    is the only one.
//  - A group's last-seen time changes only when a packet counts in it, and the
//    sweep after that packet runs at that same time. So a group whose last-seen
//    time lies after its first-seen time is reported or dropped at once, and
//    every group that outlives a sweep has a rate of 0. Only the group that the
//    current packet counted in can be reported, and at most one row comes out
//    per packet.
//  - Any other group leaves at the first packet whose second lies after the
//    group's first second, and stays otherwise (also when capture times step
//    backwards). Groups are filed by first second in an ordered map, so a sweep
//    touches only the seconds it empties.
#include "outputs/HighPPS.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/MessageBox.h"

namespace tarnwick {

namespace {

// Leading payload bytes that take part in the key.
constexpr size_t kLeadingBytes = 30;

constexpr size_t kIpSrcOffset = 12;
constexpr size_t kIpDstOffset = 16;

// What makes packets alike. The leading bytes are compared as zero-terminated
// text, so only the bytes before the first zero count; the rest of the array
// stays zero so that whole keys compare and hash alike.
struct HighPPSKey {
    uint32_t m_nDstAddr;      // as carried in the packet (network order)
    uint32_t m_nCapLen;       // captured length of the frame
    uint16_t m_nPayloadSize;
    uint8_t m_nTextLen;       // leading bytes before the first zero, at most 30
    uint8_t m_aText[kLeadingBytes];

    bool operator==(const HighPPSKey&) const = default;
};

struct HighPPSKeyHash {
    size_t operator()(const HighPPSKey& key) const noexcept
    {
        const std::string_view szText(reinterpret_cast<const char*>(key.m_aText), key.m_nTextLen);
        uint64_t n = std::hash<std::string_view>{}(szText);
        n ^= (static_cast<uint64_t>(key.m_nDstAddr) << 32) ^
             (static_cast<uint64_t>(key.m_nCapLen) << 16) ^ key.m_nPayloadSize;
        // splitmix64 finaliser: spreads address and sizes over every bit
        n += 0x9e3779b97f4a7c15ULL;
        n = (n ^ (n >> 30)) * 0xbf58476d1ce4e5b9ULL;
        n = (n ^ (n >> 27)) * 0x94d049bb133111ebULL;
        return static_cast<size_t>(n ^ (n >> 31));
    }
};

// One group of like packets.
struct HighPPSEntry {
    uint32_t m_nPacketCount = 1;
    uint32_t m_nSrcAddr = 0;          // source of the first packet (network order)
    int64_t m_nFirstSeen = 0;         // capture second of the first packet
    int64_t m_nLastSeen = 0;          // capture second of the latest packet
    const HighPPSKey* m_pKey = nullptr;  // the index's copy of the key
    HighPPSEntry* m_pNext = nullptr;  // next newer group of the same first second
};

// The groups that began in one second, oldest first.
struct HighPPSSecond {
    HighPPSEntry* m_pOldest = nullptr;
    HighPPSEntry* m_pNewest = nullptr;
};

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

}  // namespace

struct CHighPPS::HighPPSTable {
    std::unordered_map<HighPPSKey, HighPPSEntry, HighPPSKeyHash> m_aIndex;
    std::map<int64_t, HighPPSSecond> m_aSeconds;

    // Files a new group; 0 when memory ran out (nothing is left behind then).
    int AddEntry(const HighPPSKey& key, uint32_t nSrcAddr, int64_t nNow);
    // Removes every group whose first second lies before nNow.
    void DropSecondsBefore(int64_t nNow);
};

int CHighPPS::HighPPSTable::AddEntry(const HighPPSKey& key, uint32_t nSrcAddr, int64_t nNow)
{
    bool bNewSecond = false;
    std::map<int64_t, HighPPSSecond>::iterator itSecond;
    try {
        auto [it, bInserted] = m_aSeconds.try_emplace(nNow);
        itSecond = it;
        bNewSecond = bInserted;
        // The caller found no group of this key, so this makes a new one.
        auto itEntry = m_aIndex.try_emplace(key).first;
        HighPPSEntry& entry = itEntry->second;
        entry.m_nSrcAddr = nSrcAddr;
        entry.m_nFirstSeen = nNow;
        entry.m_nLastSeen = nNow;
        entry.m_pKey = &itEntry->first;
        HighPPSSecond& second = itSecond->second;
        if (second.m_pNewest != nullptr)
            second.m_pNewest->m_pNext = &entry;
        else
            second.m_pOldest = &entry;
        second.m_pNewest = &entry;
        return 1;
    } catch (const std::bad_alloc&) {
        if (bNewSecond)
            m_aSeconds.erase(itSecond);
        return 0;
    }
}

void CHighPPS::HighPPSTable::DropSecondsBefore(int64_t nNow)
{
    while (!m_aSeconds.empty() && m_aSeconds.begin()->first < nNow) {
        HighPPSEntry* pEntry = m_aSeconds.begin()->second.m_pOldest;
        while (pEntry != nullptr) {
            HighPPSEntry* const pNext = pEntry->m_pNext;
            // A copy: the key passed to erase must not live in the erased node.
            const HighPPSKey key = *pEntry->m_pKey;
            m_aIndex.erase(key);
            pEntry = pNext;
        }
        m_aSeconds.erase(m_aSeconds.begin());
    }
}

CHighPPS::CHighPPS(CTarnwickState& state)
    : m_HighPPSState(state), m_pHighPPSTable(std::make_unique<HighPPSTable>())
{
}

CHighPPS::~CHighPPS() = default;

size_t CHighPPS::EntryCount() const
{
    return m_pHighPPSTable->m_aIndex.size();
}

void CHighPPS::CheckPacket(const CPacket* pPacket)
{
    if (pPacket == nullptr || pPacket->m_pPktHeader == nullptr || pPacket->m_pIpHeader == nullptr)
        return;
    if (pPacket->m_nPayloadSize > 0 && pPacket->m_pPayload == nullptr)
        return;

    const uint8_t* const pIp = pPacket->m_pIpHeader;  // the decoder checked 20 bytes
    const int64_t nNow = pPacket->m_pPktHeader->ts.tv_sec;

    HighPPSKey key{};
    key.m_nDstAddr = ReadRaw32(pIp + kIpDstOffset);
    key.m_nCapLen = pPacket->m_pPktHeader->caplen;
    key.m_nPayloadSize = pPacket->m_nPayloadSize;
    const size_t nLead = std::min<size_t>(pPacket->m_nPayloadSize, kLeadingBytes);
    if (nLead > 0) {
        const auto* pZero = static_cast<const uint8_t*>(std::memchr(pPacket->m_pPayload, 0, nLead));
        const size_t nText = pZero != nullptr ? static_cast<size_t>(pZero - pPacket->m_pPayload) : nLead;
        std::memcpy(key.m_aText, pPacket->m_pPayload, nText);
        key.m_nTextLen = static_cast<uint8_t>(nText);
    }

    HighPPSTable& table = *m_pHighPPSTable;
    HighPPSEntry* pCounted = nullptr;
    if (auto it = table.m_aIndex.find(key); it != table.m_aIndex.end()) {
        pCounted = &it->second;
        ++pCounted->m_nPacketCount;
        pCounted->m_nLastSeen = nNow;
    } else if (!table.AddEntry(key, ReadRaw32(pIp + kIpSrcOffset), nNow)) {
        // The packet is not counted and no sweep runs for it.
        ShowMessageBox("Not enough memory to allocate", "Not enough Free Memory Available");
        return;
    }

    // Sweep. A group just started, or counted within its first second, has a
    // rate of 0 and stays. One counted in a later second is reported when its
    // rate reaches the threshold and leaves either way (with the rest of its
    // second, below).
    if (pCounted != nullptr && pCounted->m_nLastSeen - pCounted->m_nFirstSeen >= 1) {
        const int64_t nElapsed = pCounted->m_nLastSeen - pCounted->m_nFirstSeen;
        const uint32_t nRate = static_cast<uint32_t>(pCounted->m_nPacketCount / nElapsed);
        // Read afresh: a newly applied threshold counts from the next packet on.
        const uint32_t nThreshold = static_cast<uint32_t>(m_HighPPSState.m_nHeavyTrafficThreshold.load());
        CRowReceiver* const pPanel = m_HighPPSState.m_pHighPPSDlg.load();
        if (nRate >= nThreshold && pPanel != nullptr) {
            char szRate[32];
            std::snprintf(szRate, sizeof szRate, "%d/%d", static_cast<int>(nRate),
                          static_cast<int>(pCounted->m_pKey->m_nCapLen));
            char szAddr[2 * INET_ADDRSTRLEN + 8];
            std::snprintf(szAddr, sizeof szAddr, "%s --> %s", FormatAddr(pCounted->m_nSrcAddr).c_str(),
                          FormatAddr(pCounted->m_pKey->m_nDstAddr).c_str());
            const std::vector<std::string> vRow{FormatTime(pCounted->m_nFirstSeen),
                                                "Heavy Traffic(Possible Abnormal)", szRate, szAddr};
            pPanel->AddRow(vRow, -1);
        }
    }
    table.DropSecondsBefore(nNow);
}

}  // namespace tarnwick
