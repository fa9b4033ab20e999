// IPv4 fragment reassembly (RFC 791, section 3.2), and in extended detection
// IPv6 (RFC 8200, section 4.5; Defragment6.cpp). Each datagram gets a
// tracker, found through a hashed index by (source, destination,
// identification, protocol; IPv6: no protocol); its fragments are filed by offset in a
// CBinaryTree. Once the first and the last fragment have been seen, every
// accepted fragment rebuilds the datagram into a frame of the reassembler's
// own, which is decoded and copied over the caller's packet record.
//
// Memory is bounded: stored payload copies and a fixed overhead per tracker and
// per fragment are charged against the configured budget. Over budget, the
// trackers that saw a fragment longest ago go first; a tracker also goes once
// no fragment reached it for the configured time of capture time.
#pragma once

#include <pcap/pcap.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "decode/BinaryTree.h"
#include "decode/Packet.h"
#include "decode/PacketDecoder.h"

namespace tarnwick {

struct DefragConfig {
    uint32_t m_nMemoryBudget = 4194304;  // bytes; reassembly is off when 0
    uint8_t m_nMinTtl = 0;               // fragments below it are not reassembled
    uint8_t m_nTtlLimit = 5;             // drop when |TTL - tracker's TTL| >= it; 0: off
    uint32_t m_nTimeoutSeconds = 60;     // capture time after a tracker's last fragment
};

// Tracker flags.
inline constexpr uint32_t kTrackerFirstSeen = 1;
inline constexpr uint32_t kTrackerLastSeen = 2;

// Largest datagram size (offset × 8 + payload of the last fragment) rebuilt.
inline constexpr uint32_t kMaxDatagramSize = 65516;
// Bytes of the rebuilt frame buffer.
inline constexpr size_t kRebuildBufferSize = 65550;
// Ethernet header plus a 20-byte IPv4 header, copied from the completing fragment.
inline constexpr size_t kRebuildHeadLen = 34;
// Longest saved transport header: a TCP header with 40 bytes of options.
inline constexpr size_t kMaxSavedHeaderLen = 60;

// A guess at what the allocator adds to each allocation.
inline constexpr size_t kAllocatorOverhead = 16;

// Fields as stored in the IPv4 header (network order), compared as unsigned.
struct FragmentKey {
    uint32_t m_nSrcAddr;
    uint32_t m_nDstAddr;
    uint16_t m_nId;
    uint8_t m_nProtocol;
    bool operator==(const FragmentKey&) const = default;
};

// An IPv6 datagram: addresses and the fragment header's identification, all
// as stored in the packet.
struct Fragment6Key {
    uint8_t m_aSrcAddr[16];
    uint8_t m_aDstAddr[16];
    uint32_t m_nId;
    bool operator==(const Fragment6Key&) const = default;
};

struct FragmentEntry {
    std::unique_ptr<uint8_t[]> m_pData;  // private copy of the fragment's payload
    uint16_t m_nSize;
    uint16_t m_nOffset;                  // in 8-byte units
};

// One stored fragment: its node in the datagram's fragment tree and its entry.
struct FragmentSlot {
    TreeNode m_Node;
    FragmentEntry m_Entry;
};

struct FragmentTracker {
    FragmentKey m_Key;
    uint8_t m_nTtl;                                 // of the fragment that made the tracker
    uint8_t m_nSavedHeaderLen;                      // 0, 4 or 8 (ICMP), 8 (UDP), 20..60 (TCP)
    uint8_t m_aSavedHeader[kMaxSavedHeaderLen];     // first fragment's transport header
    uint8_t m_nFamily;                              // 6 for a Fragment6Tracker, else IPv4
    uint32_t m_nFlags;                              // kTrackerFirstSeen | kTrackerLastSeen
    uint32_t m_nDatagramSize;                       // from the last fragment
    FragmentTree m_Fragments;                       // key kind 1
    std::vector<std::unique_ptr<FragmentSlot>> m_aSlots;  // owns the tree's nodes

    // Age list, most recently used first, and the bytes charged to the budget.
    FragmentTracker* m_pNewer;
    FragmentTracker* m_pOlder;
    int64_t m_nLastSeenUs;
    size_t m_nChargedBytes;
};

// An IPv6 datagram's tracker. The first fragment keeps no transport header:
// its whole fragmentable part is stored, chain and all.
struct Fragment6Tracker : FragmentTracker {
    Fragment6Key m_Key6;
    uint8_t m_nNextHeader;  // the first fragment's fragment header says what follows
};

// Index hash: a seeded 64-bit mix, so that no chosen identifications can
// crowd one bucket.
struct FragmentKeyHash {
    uint64_t m_nSeed = 0;
    size_t operator()(const FragmentKey& key) const;
    size_t operator()(const Fragment6Key& key) const;
};

class CDefragment : public CBinaryTree
{
public:
    CDefragment();
    ~CDefragment() override;
    CDefragment(const CDefragment&) = delete;
    CDefragment& operator=(const CDefragment&) = delete;

    // 1 when p is an IPv4 or IPv6 fragment (nonzero offset or MF) with a TTL
    // (hop limit) of at least the minimum: hand it to DefragmentPacket.
    // Otherwise 0.
    int IsFragment(const CPacket* p) const;
    // Files the fragment. 1: go on analysing *p, which is the fragment itself
    // or, when this fragment completed its datagram, the rebuilt datagram;
    // 0: drop the packet.
    int DefragmentPacket(CPacket* p);

    // Bytes charged to the budget: payload copies and per-tracker and
    // per-fragment overheads.
    size_t MemoryInUse() const { return m_nMemoryInUse; }
    size_t TrackerCount() const { return m_aTrackers.size() + m_aTrackers6.size(); }
    // The tracker of a datagram, or nullptr; for inspection.
    const FragmentTracker* FindFragmentTracker(const FragmentKey& key) const;
    const Fragment6Tracker* FindFragmentTracker(const Fragment6Key& key) const;
    // The record of the last rebuilt datagram.
    const CPacket& RebuiltPacket() const { return *m_pRebuilt; }

    // Bytes charged for a tracker and for a fragment besides its payload.
    static size_t TrackerOverhead();
    static size_t Tracker6Overhead();
    static size_t FragmentOverhead();

    // Rebuilt datagrams are decoded as in extended detection (IPv6 ones are
    // only rebuilt then).
    void SetExtendedRebuild(bool bExtended) { m_RebuildDecoder.SetExtended(bExtended); }

    std::unique_ptr<DefragConfig> m_pConfig;

private:
    FragmentTracker* FindOrCreateTracker(const FragmentKey& key, uint8_t nTtl, int64_t nNowUs);
    FragmentTracker* NewFragmentTracker(const FragmentKey& key, uint8_t nTtl, int64_t nNowUs);
    FragmentTracker* FindOrCreateTracker6(const Fragment6Key& key, uint8_t nTtl, int64_t nNowUs);
    // The rebuilt frame's Ethernet and IPv6 headers; their length.
    static size_t WriteRebuildHead6(const Fragment6Tracker& tracker, const CPacket* p, uint8_t* pOut);
    // The bytes of a fragment that go into its datagram.
    static std::span<const uint8_t> FragmentBytes(const CPacket* p);
    int UpdateTracker(FragmentTracker* pTracker, const CPacket* p);
    int AddFragment(FragmentTracker* pTracker, const CPacket* p);
    FragmentSlot* NewFragmentTree(FragmentTracker* pTracker, const CPacket* p);
    int InsertFragment(FragmentTracker* pTracker, FragmentSlot* pSlot);
    int RebuildPacket(const FragmentTracker* pTracker, const CPacket* p);

    // Frees trackers no fragment reached for the timeout, oldest first.
    void ExpireFragmentTrackers(int64_t nNowUs);
    // Frees the oldest trackers other than pKeep until nBytes more fit the
    // budget. 1 when they fit.
    int MakeRoomInBudget(size_t nBytes, const FragmentTracker* pKeep);
    void DropFragmentTracker(FragmentTracker* pTracker);
    void LinkNewestTracker(FragmentTracker* pTracker);
    void UnlinkTracker(FragmentTracker* pTracker);

    std::unordered_map<FragmentKey, std::unique_ptr<FragmentTracker>, FragmentKeyHash> m_aTrackers;
    std::unordered_map<Fragment6Key, std::unique_ptr<Fragment6Tracker>, FragmentKeyHash> m_aTrackers6;
    FragmentTracker* m_pNewestTracker = nullptr;
    FragmentTracker* m_pOldestTracker = nullptr;
    size_t m_nMemoryInUse = 0;

    std::unique_ptr<CPacket> m_pRebuilt;
    std::unique_ptr<pcap_pkthdr> m_pRebuiltHeader;
    std::unique_ptr<uint8_t[]> m_pRebuiltFrame;  // kRebuildBufferSize bytes, from the first rebuild on
    CPacketDecoder m_RebuildDecoder;
};

}  // namespace tarnwick
