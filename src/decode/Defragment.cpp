// CDefragment: files fragments by datagram and rebuilds complete datagrams
// into a frame of its own. What only IPv6 needs is in Defragment6.cpp.
#include "decode/Defragment.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "common/MessageBox.h"

namespace tarnwick {
namespace {

// The rebuilt frame must fit the buffer, and its IPv4 total length 16 bits.
constexpr size_t kRebuildFrameLimit = std::min<size_t>(kRebuildBufferSize, size_t{kEthHeaderLen} + 0xFFFF);

uint64_t Mix64(uint64_t n)
{
    n ^= n >> 30;
    n *= 0xbf58476d1ce4e5b9ULL;
    n ^= n >> 27;
    n *= 0x94d049bb133111ebULL;
    n ^= n >> 31;
    return n;
}

int64_t CaptureTimeUs(const pcap_pkthdr* pHeader)
{
    return static_cast<int64_t>(pHeader->ts.tv_sec) * 1000000 + pHeader->ts.tv_usec;
}

void WriteBe16(uint8_t* p, uint16_t n)
{
    p[0] = static_cast<uint8_t>(n >> 8);
    p[1] = static_cast<uint8_t>(n);
}

// RFC 1071: one's complement of the one's complement sum of 16-bit words.
uint16_t InternetChecksum(const uint8_t* p, size_t nLen)
{
    uint32_t nSum = 0;
    for (size_t i = 0; i + 1 < nLen; i += 2)
        nSum += ReadBe16(p + i);
    if (nLen & 1)
        nSum += static_cast<uint32_t>(p[nLen - 1]) << 8;
    while (nSum >> 16)
        nSum = (nSum & 0xFFFF) + (nSum >> 16);
    return static_cast<uint16_t>(~nSum);
}

Fragment6Key MakeFragment6Key(const CPacket& packet)
{
    Fragment6Key key{};
    std::memcpy(key.m_aSrcAddr, packet.m_pIp6Header + 8, 16);
    std::memcpy(key.m_aDstAddr, packet.m_pIp6Header + 24, 16);
    key.m_nId = ReadRaw32(packet.m_pIp6FragHeader + 4);
    return key;
}

FragmentKey MakeFragmentKey(const uint8_t* pIp)
{
    FragmentKey key{};
    key.m_nSrcAddr = ReadRaw32(pIp + 12);
    key.m_nDstAddr = ReadRaw32(pIp + 16);
    key.m_nId = ReadRaw16(pIp + 4);
    key.m_nProtocol = pIp[9];
    return key;
}

}  // namespace

size_t FragmentKeyHash::operator()(const FragmentKey& key) const
{
    const uint64_t nAddrs = (static_cast<uint64_t>(key.m_nSrcAddr) << 32) | key.m_nDstAddr;
    const uint64_t nRest = (static_cast<uint64_t>(key.m_nId) << 8) | key.m_nProtocol;
    return static_cast<size_t>(Mix64(Mix64(nAddrs ^ m_nSeed) ^ nRest ^ (m_nSeed >> 17)));
}

size_t FragmentKeyHash::operator()(const Fragment6Key& key) const
{
    uint64_t aWords[4];
    std::memcpy(aWords, key.m_aSrcAddr, 16);
    std::memcpy(aWords + 2, key.m_aDstAddr, 16);
    uint64_t n = Mix64(key.m_nId ^ m_nSeed);
    for (const uint64_t nWord : aWords)
        n = Mix64(n ^ nWord);
    return static_cast<size_t>(n);
}

size_t CDefragment::TrackerOverhead()
{
    using IndexEntry = std::pair<const FragmentKey, std::unique_ptr<FragmentTracker>>;
    // tracker, index node (entry, next link, cached hash) and its bucket slot
    return sizeof(FragmentTracker) + sizeof(IndexEntry) + 3 * sizeof(void*) + 2 * kAllocatorOverhead;
}

size_t CDefragment::FragmentOverhead()
{
    // slot, its owner in the tracker's vector (twice: the vector grows by
    // doubling), and the allocations of slot and payload copy
    return sizeof(FragmentSlot) + 2 * sizeof(std::unique_ptr<FragmentSlot>) + 2 * kAllocatorOverhead;
}

CDefragment::CDefragment()
    : m_pConfig(std::make_unique<DefragConfig>()),
      m_aTrackers(0, FragmentKeyHash{Mix64(static_cast<uint64_t>(
                                               std::chrono::steady_clock::now().time_since_epoch().count()) ^
                                           reinterpret_cast<uintptr_t>(this))}),
      m_aTrackers6(0, m_aTrackers.hash_function()),
      m_pRebuilt(std::make_unique<CPacket>()),
      m_pRebuiltHeader(std::make_unique<pcap_pkthdr>())
{
}

CDefragment::~CDefragment() = default;

int CDefragment::IsFragment(const CPacket* p) const
{
    if (!p || !p->m_bFragmented)
        return 0;
    if (p->m_pIpHeader)
        return p->m_pIpHeader[8] >= m_pConfig->m_nMinTtl ? 1 : 0;
    // The hop limit plays the TTL's part.
    if (p->m_pIp6Header && p->m_pIp6FragHeader)
        return p->m_pIp6Header[7] >= m_pConfig->m_nMinTtl ? 1 : 0;
    return 0;
}

int CDefragment::DefragmentPacket(CPacket* p)
{
    // Only fragments as the decoder describes them; never a rebuilt record,
    // whose frame is the buffer a rebuild would write.
    if (!p || !p->m_pPktHeader || !p->m_pPktData || !p->m_bFragmented || (p->m_nFlags & PF_REASSEMBLED))
        return 0;
    const bool bIpv6 = !p->m_pIpHeader && p->m_pIp6Header && p->m_pIp6FragHeader;
    if (!p->m_pIpHeader && !bIpv6)
        return 0;
    if (m_pConfig->m_nMemoryBudget == 0)
        return 0;

    const int64_t nNowUs = CaptureTimeUs(p->m_pPktHeader);
    ExpireFragmentTrackers(nNowUs);

    const uint8_t nTtl = bIpv6 ? p->m_pIp6Header[7] : p->m_pIpHeader[8];
    FragmentTracker* pTracker = bIpv6 ? FindOrCreateTracker6(MakeFragment6Key(*p), nTtl, nNowUs)
                                      : FindOrCreateTracker(MakeFragmentKey(p->m_pIpHeader), nTtl, nNowUs);
    if (!pTracker)
        return 0;
    // A differing TTL hints at a fragment injected by someone else on the path.
    const int nTtlDiff = static_cast<int>(pTracker->m_nTtl) - static_cast<int>(nTtl);
    if (m_pConfig->m_nTtlLimit != 0 && std::abs(nTtlDiff) >= m_pConfig->m_nTtlLimit)
        return 0;
    if (!UpdateTracker(pTracker, p))
        return 0;
    if (!AddFragment(pTracker, p))
        return 0;

    UnlinkTracker(pTracker);
    LinkNewestTracker(pTracker);
    pTracker->m_nLastSeenUs = nNowUs;

    const uint32_t nBoth = kTrackerFirstSeen | kTrackerLastSeen;
    if ((pTracker->m_nFlags & nBoth) != nBoth)
        return 1;  // analysed by itself
    if (!RebuildPacket(pTracker, p))
        return 0;
    *p = *m_pRebuilt;
    return 1;
}

const FragmentTracker* CDefragment::FindFragmentTracker(const FragmentKey& key) const
{
    const auto it = m_aTrackers.find(key);
    return it == m_aTrackers.end() ? nullptr : it->second.get();
}

FragmentTracker* CDefragment::FindOrCreateTracker(const FragmentKey& key, uint8_t nTtl, int64_t nNowUs)
{
    if (const auto it = m_aTrackers.find(key); it != m_aTrackers.end())
        return it->second.get();
    return NewFragmentTracker(key, nTtl, nNowUs);
}

FragmentTracker* CDefragment::NewFragmentTracker(const FragmentKey& key, uint8_t nTtl, int64_t nNowUs)
{
    if (!MakeRoomInBudget(TrackerOverhead(), nullptr))
        return nullptr;
    std::unique_ptr<FragmentTracker> pNew(new (std::nothrow) FragmentTracker{});
    if (!pNew) {
        ShowMessageBox("Unable to allocate memory inside NewFragmentTracker");
        return nullptr;
    }
    pNew->m_Key = key;
    pNew->m_nTtl = nTtl;
    pNew->m_nLastSeenUs = nNowUs;
    pNew->m_nChargedBytes = TrackerOverhead();

    const auto [it, bInserted] = m_aTrackers.emplace(key, std::move(pNew));
    if (!bInserted) {
        ShowMessageBox("Not be able to insert to tracker tree");
        return nullptr;
    }
    FragmentTracker* pTracker = it->second.get();
    m_nMemoryInUse += pTracker->m_nChargedBytes;
    LinkNewestTracker(pTracker);
    return pTracker;
}

int CDefragment::UpdateTracker(FragmentTracker* pTracker, const CPacket* p)
{
    if (p->m_bMoreFragments && p->m_nFragOffset == 0) {
        if (pTracker->m_nFlags & kTrackerFirstSeen)
            return 0;  // a second first fragment
        pTracker->m_nFlags |= kTrackerFirstSeen;
        if (pTracker->m_nFamily == 6) {
            static_cast<Fragment6Tracker*>(pTracker)->m_nNextHeader = p->m_pIp6FragHeader[0];
            return 1;
        }

        // Keep the transport header for the rebuilt datagram: TCP with its
        // options (the first fragment's payload copy starts after them),
        // UDP, or ICMP up to its payload (4 bytes, 8 for an echo); never
        // more than the decoder found in the segment.
        const uint8_t* pHeader =
            p->m_pTcpHeader ? p->m_pTcpHeader : p->m_pUdpHeader ? p->m_pUdpHeader : p->m_pIcmpHeader;
        if (pHeader && p->m_pPayload && p->m_pPayload >= pHeader) {
            const size_t nAvailable = static_cast<size_t>(p->m_pPayload + p->m_nPayloadSize - pHeader);
            size_t nWanted = kUdpHeaderLen;
            if (p->m_pTcpHeader)
                nWanted = nAvailable >= kTcpMinHeaderLen
                              ? std::clamp<size_t>((pHeader[12] >> 4) * 4u, kTcpMinHeaderLen, kMaxSavedHeaderLen)
                              : kTcpMinHeaderLen;
            else if (!p->m_pUdpHeader)
                nWanted = static_cast<size_t>(p->m_pPayload - pHeader);
            const size_t nSaved = std::min(nWanted, nAvailable);
            std::memcpy(pTracker->m_aSavedHeader, pHeader, nSaved);
            pTracker->m_nSavedHeaderLen = static_cast<uint8_t>(nSaved);
        }
    } else if (!p->m_bMoreFragments && p->m_nFragOffset > 0) {
        pTracker->m_nFlags |= kTrackerLastSeen;
        pTracker->m_nDatagramSize = p->m_nFragOffset * 8u + p->m_nPayloadSize;
        if (pTracker->m_nDatagramSize > kMaxDatagramSize)
            return 0;  // flag and size stay: completion will discard it
    }
    return 1;
}

int CDefragment::AddFragment(FragmentTracker* pTracker, const CPacket* p)
{
    FragmentEntry probe{nullptr, 0, p->m_nFragOffset};
    if (Find(pTracker->m_Fragments.m_pRoot, &probe, kKeyFragment))
        return 0;  // repeated offset: the first copy wins

    const size_t nSize = FragmentBytes(p).size();
    const size_t nCost = FragmentOverhead() + nSize;
    if (!MakeRoomInBudget(nCost, pTracker))
        return 0;
    FragmentSlot* pSlot = NewFragmentTree(pTracker, p);
    if (!pSlot)
        return 0;
    if (!InsertFragment(pTracker, pSlot)) {
        pTracker->m_aSlots.pop_back();
        return 0;
    }
    pTracker->m_nChargedBytes += nCost;
    m_nMemoryInUse += nCost;
    return 1;
}

FragmentSlot* CDefragment::NewFragmentTree(FragmentTracker* pTracker, const CPacket* p)
{
    std::unique_ptr<FragmentSlot> pSlot(new (std::nothrow) FragmentSlot{});
    if (!pSlot) {
        ShowMessageBox("Not be able to allocate enough memory inside NewFragmentTree");
        return nullptr;
    }
    const std::span<const uint8_t> data = FragmentBytes(p);
    const auto nSize = static_cast<uint16_t>(data.size());
    if (nSize > 0) {
        pSlot->m_Entry.m_pData.reset(new (std::nothrow) uint8_t[nSize]);
        if (!pSlot->m_Entry.m_pData) {
            ShowMessageBox("Fail to allocate memory inside DefragmentPacket");
            return nullptr;
        }
        std::memcpy(pSlot->m_Entry.m_pData.get(), data.data(), nSize);
    }
    pSlot->m_Entry.m_nSize = nSize;
    pSlot->m_Entry.m_nOffset = p->m_nFragOffset;
    pSlot->m_Node.m_pItem = &pSlot->m_Entry;
    pTracker->m_aSlots.push_back(std::move(pSlot));
    return pTracker->m_aSlots.back().get();
}

int CDefragment::InsertFragment(FragmentTracker* pTracker, FragmentSlot* pSlot)
{
    return InsertTreeNode(&pTracker->m_Fragments, &pSlot->m_Node, kKeyFragment);
}

// The rebuilt frame: the completing fragment's first 34 bytes (Ethernet and a
// 20-byte IPv4 header), the saved transport header, then every stored payload
// copy in ascending offset order, each right after the one before: offsets
// decide the order only, so gaps close up and overlaps are not merged. The
// frame is cut at the buffer's end, and its length is what was written.
int CDefragment::RebuildPacket(const FragmentTracker* pTracker, const CPacket* p)
{
    if (pTracker->m_nDatagramSize > kMaxDatagramSize) {
        ShowMessageBox("Discard Over sized packets inside RebuildPacket()");
        return 0;
    }

    // Made at the first rebuild: most reassemblers never rebuild. Every byte
    // up to the rebuilt length is written below, so it needs no clearing.
    if (!m_pRebuiltFrame)
        m_pRebuiltFrame.reset(new (std::nothrow) uint8_t[kRebuildBufferSize]);
    if (!m_pRebuiltFrame)
        return 0;
    uint8_t* pOut = m_pRebuiltFrame.get();
    size_t nLen = 0;
    auto append = [&](const uint8_t* pSrc, size_t n) {
        n = std::min(n, kRebuildFrameLimit - nLen);
        if (n > 0)
            std::memcpy(pOut + nLen, pSrc, n);
        nLen += n;
    };

    const bool bIpv6 = pTracker->m_nFamily == 6;
    if (bIpv6) {
        nLen = WriteRebuildHead6(static_cast<const Fragment6Tracker&>(*pTracker), p, pOut);
    } else {
        // The head is an untagged Ethernet header and a 20-byte IPv4 header,
        // whatever the completing fragment carried (an 802.1Q tag, IP options):
        // the hardware addresses and the first 20 bytes of its IPv4 header.
        std::memset(pOut, 0, kRebuildHeadLen);
        const size_t nMacBytes = std::min<size_t>(12, p->m_pPktHeader->caplen);
        append(p->m_pPktData, nMacBytes);
        nLen = 12;
        WriteBe16(pOut + 12, 0x0800);
        nLen = kEthHeaderLen;
        if (p->m_pIpHeader)
            append(p->m_pIpHeader, kIpv4MinHeaderLen);  // the decoder checked 20 bytes
        nLen = kRebuildHeadLen;
        pOut[kEthHeaderLen] = 0x45;  // version 4, 20-byte header
        append(pTracker->m_aSavedHeader, pTracker->m_nSavedHeaderLen);
    }
    for (TreeNode* pNode = Minimum(pTracker->m_Fragments.m_pRoot); pNode; pNode = Successor(pNode)) {
        const auto* pEntry = static_cast<const FragmentEntry*>(pNode->m_pItem);
        append(pEntry->m_pData.get(), pEntry->m_nSize);
    }

    uint8_t* pIp = pOut + kEthHeaderLen;
    if (bIpv6) {
        WriteBe16(pIp + 4, static_cast<uint16_t>(nLen - kEthHeaderLen - kIpv6HeaderLen));  // payload length
    } else {
        WriteBe16(pIp + 2, static_cast<uint16_t>(nLen - kEthHeaderLen));  // total length
        WriteBe16(pIp + 6, 0);                                             // flags, offset
        WriteBe16(pIp + 10, 0);
        WriteBe16(pIp + 10, InternetChecksum(pIp, kIpv4MinHeaderLen));
    }

    pcap_pkthdr* pHeader = m_pRebuiltHeader.get();
    pHeader->ts = p->m_pPktHeader->ts;
    pHeader->caplen = pHeader->len = static_cast<bpf_u_int32>(nLen);

    // The decoder's verdict is not used: the datagram goes on to analysis.
    m_RebuildDecoder.Decode(m_pRebuilt.get(), pHeader, pOut);
    m_pRebuilt->m_nFlags |= PF_REASSEMBLED;
    m_pRebuilt->m_bFragmented = 0;
    return 1;
}

void CDefragment::ExpireFragmentTrackers(int64_t nNowUs)
{
    if (m_pConfig->m_nTimeoutSeconds == 0)
        return;
    const int64_t nTimeoutUs = static_cast<int64_t>(m_pConfig->m_nTimeoutSeconds) * 1000000;
    while (m_pOldestTracker && nNowUs - m_pOldestTracker->m_nLastSeenUs >= nTimeoutUs)
        DropFragmentTracker(m_pOldestTracker);
}

int CDefragment::MakeRoomInBudget(size_t nBytes, const FragmentTracker* pKeep)
{
    const size_t nBudget = m_pConfig->m_nMemoryBudget;
    // What cannot fit even alone is refused without emptying the index.
    if (nBytes + (pKeep ? pKeep->m_nChargedBytes : 0) > nBudget)
        return 0;
    while (m_nMemoryInUse + nBytes > nBudget) {
        FragmentTracker* pVictim = m_pOldestTracker;
        if (pVictim == pKeep)
            pVictim = pVictim->m_pNewer;
        if (!pVictim)
            return 0;
        DropFragmentTracker(pVictim);
    }
    return 1;
}

void CDefragment::DropFragmentTracker(FragmentTracker* pTracker)
{
    UnlinkTracker(pTracker);
    m_nMemoryInUse -= pTracker->m_nChargedBytes;
    // The tracker goes with its index entry.
    if (pTracker->m_nFamily == 6) {
        const Fragment6Key key = static_cast<Fragment6Tracker*>(pTracker)->m_Key6;
        m_aTrackers6.erase(key);
        return;
    }
    const FragmentKey key = pTracker->m_Key;
    m_aTrackers.erase(key);
}

void CDefragment::LinkNewestTracker(FragmentTracker* pTracker)
{
    pTracker->m_pOlder = m_pNewestTracker;
    pTracker->m_pNewer = nullptr;
    if (m_pNewestTracker)
        m_pNewestTracker->m_pNewer = pTracker;
    m_pNewestTracker = pTracker;
    if (!m_pOldestTracker)
        m_pOldestTracker = pTracker;
}

void CDefragment::UnlinkTracker(FragmentTracker* pTracker)
{
    (pTracker->m_pNewer ? pTracker->m_pNewer->m_pOlder : m_pNewestTracker) = pTracker->m_pOlder;
    (pTracker->m_pOlder ? pTracker->m_pOlder->m_pNewer : m_pOldestTracker) = pTracker->m_pNewer;
    pTracker->m_pNewer = pTracker->m_pOlder = nullptr;
}

}  // namespace tarnwick
