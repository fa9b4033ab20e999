// The scan detector (see ScanDetector.h).
//
// Sources sit in a pool of fixed records, found through a linear-probing
// table of pool indices and kept in a list from most to least recently seen;
// a new source past the cap takes the record of the last one. The table is
// seeded per detector, so nobody can line up addresses in one probe run; the
// seed changes where sources sit, never which one is evicted, so a replay
// gives the same rows every time.
//
// A source's window is its two small sets of (value, capture second): an
// entry counts while it is younger than the window, and a new value takes a
// free entry, else an expired one, else the oldest. A set of 16 is enough to
// see the limits pass; past them the sets only keep the window's newest.
#include "detection/ScanDetector.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstring>
#include <vector>

namespace tarnwick {
namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint8_t kTcpFin = 0x01, kTcpSyn = 0x02, kTcpRst = 0x04, kTcpAck = 0x10;
constexpr uint8_t kIcmpUnreachable = 3, kIcmpPortUnreachable = 3;
constexpr uint8_t kIcmp6Unreachable = 1, kIcmp6PortUnreachable = 4;
constexpr uint8_t kIpProtoUdp = 17;
constexpr size_t kIp6NextHeader = 6, kIp6Src = 8, kIp6Dst = 24;
constexpr uint8_t kPortRowMade = 1, kSweepRowMade = 2;

template <class Addr>
struct SourceRecord {
    Addr m_nAddr;
    uint32_t m_nNewer, m_nOlder;   // neighbours in the recency list (pool indices)
    uint32_t m_nPortRowSecond;     // capture second of the last port-scan row
    uint32_t m_nSweepRowSecond;    // capture second of the last sweep row
    uint32_t m_nNewPorts;          // ports first counted since the last port-scan row
    uint16_t m_nPortsUsed;         // one bit per entry of each set
    uint16_t m_nHostsUsed;
    uint8_t m_nRowsMade;
    std::array<uint16_t, CScanDetector::kSetSize> m_anPort;
    std::array<uint32_t, CScanDetector::kSetSize> m_anPortSecond;
    std::array<Addr, CScanDetector::kSetSize> m_anHost;
    std::array<uint16_t, CScanDetector::kSetSize> m_anHostPort;
    std::array<uint32_t, CScanDetector::kSetSize> m_anHostSecond;
};
static_assert(CScanDetector::kSetSize == 16, "the used masks hold 16 bits");
using Ipv6Bytes = std::array<uint8_t, 16>;

inline bool InWindow(uint32_t nSecond, uint32_t nNow, uint32_t nWindow)
{
    // Entries from later seconds (capture times stepping back) still count.
    return static_cast<int32_t>(nNow - nSecond) < static_cast<int32_t>(nWindow);
}

// The entry a new value goes to: a free one, else an expired one, else the oldest.
unsigned PickEntry(uint16_t nUsed, std::span<const uint32_t> anSecond, uint32_t nNow, uint32_t nWindow)
{
    if (nUsed != 0xFFFF)
        return static_cast<unsigned>(std::countr_one(nUsed));
    unsigned nOldest = 0;
    for (unsigned i = 0; i < anSecond.size(); ++i) {
        if (!InWindow(anSecond[i], nNow, nWindow))
            return i;
        if (static_cast<int32_t>(anSecond[i] - anSecond[nOldest]) < 0)
            nOldest = i;
    }
    return nOldest;
}

inline uint64_t Mum(uint64_t a, uint64_t b)
{
    const __uint128_t n = static_cast<__uint128_t>(a) * b;
    return static_cast<uint64_t>(n) ^ static_cast<uint64_t>(n >> 64);
}

uint64_t HashAddr(uint32_t nAddr, uint64_t nSeed)
{
    return Mum(nAddr ^ nSeed, 0xd6e8feb86659fd93ULL);
}

uint64_t HashAddr(const Ipv6Bytes& addr, uint64_t nSeed)
{
    uint64_t a[2];
    std::memcpy(a, addr.data(), sizeof a);
    return Mum(Mum(a[0] ^ nSeed, a[1] ^ 0x9e3779b97f4a7c15ULL), 0xd6e8feb86659fd93ULL);
}

CIpAddress AsIpAddress(uint32_t nAddr)
{
    CIpAddress address;
    address.m_nVersion = 4;
    std::memcpy(address.m_aBytes, &nAddr, 4);
    return address;
}

CIpAddress AsIpAddress(const Ipv6Bytes& addr)
{
    CIpAddress address;
    address.m_nVersion = 6;
    std::memcpy(address.m_aBytes, addr.data(), 16);
    return address;
}

uint32_t Ipv4Of(uint32_t nAddr) { return nAddr; }
uint32_t Ipv4Of(const Ipv6Bytes&) { return 0; }

}  // namespace

const size_t CScanDetector::kBytesPerSource = sizeof(SourceRecord<uint32_t>) + 2 * sizeof(uint32_t);
const size_t CScanDetector::kBytesPerIpv6Source = sizeof(SourceRecord<Ipv6Bytes>) + 2 * sizeof(uint32_t);

template <class Addr>
class CScanDetector::CSourceTable
{
public:
    explicit CSourceTable(const ScanLimits& limits) : m_limits(limits)
    {
        m_limits.m_nPorts = std::clamp<uint32_t>(m_limits.m_nPorts, 1, kSetSize);
        m_limits.m_nHosts = std::clamp<uint32_t>(m_limits.m_nHosts, 1, kSetSize);
        m_limits.m_nMaxSources = std::max<uint32_t>(m_limits.m_nMaxSources, 1);
        m_aPool.reserve(m_limits.m_nMaxSources);
        m_anSlots.assign(std::bit_ceil(size_t{m_limits.m_nMaxSources} * 2), kNone);
        m_nMask = m_anSlots.size() - 1;
        const auto nNow = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        m_nSeed = Mum(nNow ^ reinterpret_cast<uintptr_t>(this), 0x9e3779b97f4a7c15ULL) | 1;
    }

    size_t Size() const { return m_aPool.size(); }
    std::span<const ScanFinding> Findings() const { return {m_aFindings.data(), m_nFindings}; }
    void ClearFindings() { m_nFindings = 0; }

    // nProber probed nPort of nTarget at second nNow.
    void Probe(const Addr& nProber, const Addr& nTarget, uint16_t nPort, uint32_t nNow)
    {
        SourceRecord<Addr>& r = m_aPool[Touch(nProber)];
        CountPort(r, nPort, nNow);
        CountHost(r, nTarget, nPort, nNow);
    }

    // nHost answered from nPort to nAsker: it is there, so no longer part
    // of a sweep by nAsker.
    void Accept(const Addr& nAsker, const Addr& nHost, uint16_t nPort)
    {
        const uint32_t n = Find(nAsker);
        if (n == kNone)
            return;
        SourceRecord<Addr>& r = m_aPool[n];
        for (uint16_t nUsed = r.m_nHostsUsed; nUsed != 0; nUsed &= nUsed - 1) {
            const auto i = static_cast<unsigned>(std::countr_zero(nUsed));
            if (r.m_anHost[i] == nHost && r.m_anHostPort[i] == nPort)
                r.m_nHostsUsed &= static_cast<uint16_t>(~(1u << i));
        }
    }

private:
    using Record = SourceRecord<Addr>;

    ScanFinding Finding(ScanFinding::Kind kind, const Record& r, uint32_t nCount, uint16_t nPort) const
    {
        return {kind, Ipv4Of(r.m_nAddr), AsIpAddress(r.m_nAddr), nCount, nPort};
    }

    void CountPort(Record& r, uint16_t nPort, uint32_t nNow)
    {
        const uint32_t nWindow = m_limits.m_nWindowSeconds;
        unsigned nHit = kSetSize;
        uint32_t nCount = 0;
        for (unsigned i = 0; i < kSetSize; ++i) {
            if (!(r.m_nPortsUsed >> i & 1))
                continue;
            if (r.m_anPort[i] == nPort)
                nHit = i;
            else
                nCount += InWindow(r.m_anPortSecond[i], nNow, nWindow);
        }
        if (nHit == kSetSize) {
            nHit = PickEntry(r.m_nPortsUsed, r.m_anPortSecond, nNow, nWindow);
            if (r.m_nPortsUsed >> nHit & 1)
                nCount -= InWindow(r.m_anPortSecond[nHit], nNow, nWindow);
            r.m_nPortsUsed |= static_cast<uint16_t>(1u << nHit);
            r.m_anPort[nHit] = nPort;
            ++r.m_nNewPorts;
        }
        r.m_anPortSecond[nHit] = nNow;
        ++nCount;
        if (nCount < m_limits.m_nPorts || !RowDue(r, kPortRowMade, r.m_nPortRowSecond, nNow))
            return;
        // A repeated row tells how far the scan went since the last one.
        const uint32_t nPorts = (r.m_nRowsMade & kPortRowMade) ? std::max(nCount, r.m_nNewPorts) : nCount;
        r.m_nRowsMade |= kPortRowMade;
        r.m_nPortRowSecond = nNow;
        r.m_nNewPorts = 0;
        m_aFindings[m_nFindings++] = Finding(ScanFinding::Kind::kPortScan, r, nPorts, 0);
    }

    void CountHost(Record& r, const Addr& nHost, uint16_t nPort, uint32_t nNow)
    {
        const uint32_t nWindow = m_limits.m_nWindowSeconds;
        unsigned nHit = kSetSize;
        uint32_t nCount = 0;
        for (unsigned i = 0; i < kSetSize; ++i) {
            if (!(r.m_nHostsUsed >> i & 1) || r.m_anHostPort[i] != nPort)
                continue;
            if (r.m_anHost[i] == nHost)
                nHit = i;
            else
                nCount += InWindow(r.m_anHostSecond[i], nNow, nWindow);
        }
        if (nHit == kSetSize) {
            nHit = PickEntry(r.m_nHostsUsed, r.m_anHostSecond, nNow, nWindow);
            if ((r.m_nHostsUsed >> nHit & 1) && r.m_anHostPort[nHit] == nPort)
                nCount -= InWindow(r.m_anHostSecond[nHit], nNow, nWindow);
            r.m_nHostsUsed |= static_cast<uint16_t>(1u << nHit);
            r.m_anHost[nHit] = nHost;
            r.m_anHostPort[nHit] = nPort;
        }
        r.m_anHostSecond[nHit] = nNow;
        ++nCount;
        if (nCount < m_limits.m_nHosts || !RowDue(r, kSweepRowMade, r.m_nSweepRowSecond, nNow))
            return;
        r.m_nRowsMade |= kSweepRowMade;
        r.m_nSweepRowSecond = nNow;
        m_aFindings[m_nFindings++] = Finding(ScanFinding::Kind::kHostSweep, r, nCount, nPort);
    }

    bool RowDue(const Record& r, uint8_t nKind, uint32_t nLastRow, uint32_t nNow) const
    {
        return !(r.m_nRowsMade & nKind) ||
               static_cast<int32_t>(nNow - nLastRow) >= static_cast<int32_t>(m_limits.m_nRepeatSeconds);
    }

    size_t Home(const Addr& nAddr) const
    {
        const uint64_t n = HashAddr(nAddr, m_nSeed);
        return static_cast<size_t>(n ^ (n >> 32)) & m_nMask;
    }

    uint32_t Find(const Addr& nAddr) const
    {
        for (size_t i = Home(nAddr);; i = (i + 1) & m_nMask) {
            const uint32_t n = m_anSlots[i];
            if (n == kNone || m_aPool[n].m_nAddr == nAddr)
                return n;
        }
    }

    // The record of nAddr, made (or taken from the least recent source) when
    // missing, and moved to the front of the recency list.
    uint32_t Touch(const Addr& nAddr)
    {
        size_t i = Home(nAddr);
        for (; m_anSlots[i] != kNone; i = (i + 1) & m_nMask) {
            const uint32_t n = m_anSlots[i];
            if (m_aPool[n].m_nAddr == nAddr) {
                if (n != m_nNewest) {
                    Unlink(n);
                    PushNewest(n);
                }
                return n;
            }
        }
        uint32_t n;
        if (m_aPool.size() < m_limits.m_nMaxSources) {
            n = static_cast<uint32_t>(m_aPool.size());
            m_aPool.emplace_back();
        } else {
            n = m_nOldest;
            Unlink(n);
            EraseSlot(n);
            // The erase may have moved an entry into the free slot found above.
            for (i = Home(nAddr); m_anSlots[i] != kNone; i = (i + 1) & m_nMask) {
            }
        }
        // The sets are read only through their masks: a taken record needs
        // no more than its counters cleared, and its cold lines stay untouched.
        Record& r = m_aPool[n];
        r.m_nAddr = nAddr;
        r.m_nNewPorts = 0;
        r.m_nPortsUsed = r.m_nHostsUsed = 0;
        r.m_nRowsMade = 0;
        m_anSlots[i] = n;
        PushNewest(n);
        return n;
    }

    void Unlink(uint32_t n)
    {
        Record& r = m_aPool[n];
        (r.m_nNewer == kNone ? m_nNewest : m_aPool[r.m_nNewer].m_nOlder) = r.m_nOlder;
        (r.m_nOlder == kNone ? m_nOldest : m_aPool[r.m_nOlder].m_nNewer) = r.m_nNewer;
    }

    void PushNewest(uint32_t n)
    {
        Record& r = m_aPool[n];
        r.m_nNewer = kNone;
        r.m_nOlder = m_nNewest;
        (m_nNewest == kNone ? m_nOldest : m_aPool[m_nNewest].m_nNewer) = n;
        m_nNewest = n;
    }

    // Backward-shift deletion keeps every probe run unbroken without tombstones.
    void EraseSlot(uint32_t n)
    {
        size_t i = Home(m_aPool[n].m_nAddr);
        while (m_anSlots[i] != n)
            i = (i + 1) & m_nMask;
        for (size_t j = (i + 1) & m_nMask; m_anSlots[j] != kNone; j = (j + 1) & m_nMask) {
            const size_t nHome = Home(m_aPool[m_anSlots[j]].m_nAddr);
            if (((j - nHome) & m_nMask) >= ((j - i) & m_nMask)) {
                m_anSlots[i] = m_anSlots[j];
                i = j;
            }
        }
        m_anSlots[i] = kNone;
    }

    ScanLimits m_limits;
    std::vector<Record> m_aPool;
    std::vector<uint32_t> m_anSlots;
    size_t m_nMask = 0;
    uint64_t m_nSeed = 0;
    uint32_t m_nNewest = kNone;
    uint32_t m_nOldest = kNone;
    std::array<ScanFinding, 2> m_aFindings{};
    size_t m_nFindings = 0;
};

CScanDetector::CScanDetector(const ScanLimits& limits)
    : m_limits(limits), m_pSources(std::make_unique<CSourceTable<uint32_t>>(limits))
{
}

CScanDetector::~CScanDetector() = default;

size_t CScanDetector::SourceCount() const
{
    return m_pSources->Size() + (m_pSources6 ? m_pSources6->Size() : 0);
}

std::span<const ScanFinding> CScanDetector::CheckPacket(const CPacket& packet)
{
    m_pSources->ClearFindings();
    if (m_pSources6)
        m_pSources6->ClearFindings();
    if (!packet.m_pPktHeader)
        return {};
    if (const uint8_t* const pIp = packet.m_pIpHeader)
        return Check(*m_pSources, packet, ReadRaw32(pIp + 12), ReadRaw32(pIp + 16));
    const uint8_t* const pIp6 = packet.m_pIp6Header;
    if (!pIp6)
        return {};
    if (!m_pSources6)
        m_pSources6 = std::make_unique<CSourceTable<Ipv6Bytes>>(m_limits);
    Ipv6Bytes src, dst;
    std::memcpy(src.data(), pIp6 + kIp6Src, src.size());
    std::memcpy(dst.data(), pIp6 + kIp6Dst, dst.size());
    return Check(*m_pSources6, packet, src, dst);
}

template <class Addr>
std::span<const ScanFinding> CScanDetector::Check(CSourceTable<Addr>& t, const CPacket& packet, const Addr& nSrc,
                                                  const Addr& nDst)
{
    const uint32_t nNow = static_cast<uint32_t>(packet.m_pPktHeader->ts.tv_sec);
    // A datagram from a service port to a client port is a reply, not a probe.
    const auto reply = [](uint16_t nFrom, uint16_t nTo) { return nFrom < 1024 && nTo >= 1024; };

    if (const uint8_t* pTcp = packet.m_pTcpHeader) {
        const uint8_t nFlags = pTcp[13];
        if (!(nFlags & (kTcpAck | kTcpRst)) && ((nFlags & (kTcpSyn | kTcpFin)) || (nFlags & 0x3F) == 0))
            t.Probe(nSrc, nDst, packet.m_nDstPort, nNow);
        else if ((nFlags & (kTcpRst | kTcpAck)) == (kTcpRst | kTcpAck) && ReadRaw32(pTcp + 4) == 0)
            t.Probe(nDst, nSrc, packet.m_nSrcPort, nNow);
        else if ((nFlags & (kTcpSyn | kTcpAck | kTcpRst)) == (kTcpSyn | kTcpAck))
            t.Accept(nDst, nSrc, packet.m_nSrcPort);
    } else if (packet.m_pUdpHeader) {
        t.Accept(nDst, nSrc, packet.m_nSrcPort);
        if (!reply(packet.m_nSrcPort, packet.m_nDstPort))
            t.Probe(nSrc, nDst, packet.m_nDstPort, nNow);
    } else if (const uint8_t* pIcmp = packet.m_pIcmpHeader) {
        // Type, code, checksum, 4 unused bytes, then the refused datagram's
        // IP header and its first bytes: the UDP ports are all we need.
        const bool bIpv6 = packet.m_bIcmp6 != 0;
        const bool bPortUnreachable = bIpv6 ? pIcmp[0] == kIcmp6Unreachable && pIcmp[1] == kIcmp6PortUnreachable
                                            : pIcmp[0] == kIcmpUnreachable && pIcmp[1] == kIcmpPortUnreachable;
        if (!bPortUnreachable || !packet.m_pPayload)
            return {};
        const size_t nHave = static_cast<size_t>(packet.m_pPayload + packet.m_nPayloadSize - pIcmp);
        const uint8_t* const pInner = pIcmp + 8;
        size_t nInnerLen;
        if (bIpv6) {
            // Only a UDP header right after the fixed header is looked at.
            if (nHave < 8 + kIpv6HeaderLen + 4 || (pInner[0] >> 4) != 6 || pInner[kIp6NextHeader] != kIpProtoUdp)
                return {};
            nInnerLen = kIpv6HeaderLen;
        } else {
            if (nHave < 8 + kIpv4MinHeaderLen || pInner[9] != kIpProtoUdp)
                return {};
            nInnerLen = (pInner[0] & 0x0F) * 4u;
            if (nInnerLen < kIpv4MinHeaderLen || nHave < 8 + nInnerLen + 4)
                return {};
        }
        const uint16_t nFrom = ReadBe16(pInner + nInnerLen);
        const uint16_t nTo = ReadBe16(pInner + nInnerLen + 2);
        if (!reply(nFrom, nTo))
            t.Probe(nDst, nSrc, nTo, nNow);
    }
    return t.Findings();
}

}  // namespace tarnwick
