// CDefragment's IPv6 side: trackers of their own index, sharing the age list
// and the budget with IPv4's, and the head of a rebuilt IPv6 datagram.
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "common/MessageBox.h"
#include "decode/Defragment.h"

namespace tarnwick {

size_t CDefragment::Tracker6Overhead()
{
    using IndexEntry = std::pair<const Fragment6Key, std::unique_ptr<Fragment6Tracker>>;
    return sizeof(Fragment6Tracker) + sizeof(IndexEntry) + 3 * sizeof(void*) + 2 * kAllocatorOverhead;
}

const Fragment6Tracker* CDefragment::FindFragmentTracker(const Fragment6Key& key) const
{
    const auto it = m_aTrackers6.find(key);
    return it == m_aTrackers6.end() ? nullptr : it->second.get();
}

FragmentTracker* CDefragment::FindOrCreateTracker6(const Fragment6Key& key, uint8_t nTtl, int64_t nNowUs)
{
    if (const auto it = m_aTrackers6.find(key); it != m_aTrackers6.end())
        return it->second.get();
    if (!MakeRoomInBudget(Tracker6Overhead(), nullptr))
        return nullptr;
    std::unique_ptr<Fragment6Tracker> pNew(new (std::nothrow) Fragment6Tracker{});
    if (!pNew) {
        ShowMessageBox("Unable to allocate memory inside NewFragmentTracker");
        return nullptr;
    }
    pNew->m_Key6 = key;
    pNew->m_nFamily = 6;
    pNew->m_nTtl = nTtl;
    pNew->m_nLastSeenUs = nNowUs;
    pNew->m_nChargedBytes = Tracker6Overhead();

    const auto [it, bInserted] = m_aTrackers6.emplace(key, std::move(pNew));
    if (!bInserted)
        return nullptr;
    FragmentTracker* pTracker = it->second.get();
    m_nMemoryInUse += pTracker->m_nChargedBytes;
    LinkNewestTracker(pTracker);
    return pTracker;
}

// IPv4: the payload as decoded. IPv6: all that follows the fragment header,
// so that a first fragment brings its extension headers and transport header
// along (and a tiny one the part of them it has).
std::span<const uint8_t> CDefragment::FragmentBytes(const CPacket* p)
{
    if (!p->m_pPayload)
        return {};
    const uint8_t* pEnd = p->m_pPayload + p->m_nPayloadSize;
    if (p->m_pIpHeader || !p->m_pIp6FragHeader)
        return {p->m_pPayload, pEnd};
    return {p->m_pIp6FragHeader + 8, pEnd};
}

// An untagged Ethernet header with the completing fragment's hardware
// addresses, and its 40-byte IPv6 header whose next header is what the first
// fragment's fragment header named. Extension headers before the fragment
// header (hop-by-hop, routing) are not kept. The caller sets the payload length.
size_t CDefragment::WriteRebuildHead6(const Fragment6Tracker& tracker, const CPacket* p, uint8_t* pOut)
{
    std::memset(pOut, 0, kEthHeaderLen);
    std::memcpy(pOut, p->m_pPktData, std::min<size_t>(12, p->m_pPktHeader->caplen));
    pOut[12] = 0x86;
    pOut[13] = 0xDD;
    uint8_t* pIp = pOut + kEthHeaderLen;
    std::memcpy(pIp, p->m_pIp6Header, kIpv6HeaderLen);  // the decoder checked 40 bytes
    pIp[6] = tracker.m_nNextHeader;
    return kEthHeaderLen + kIpv6HeaderLen;
}

}  // namespace tarnwick
