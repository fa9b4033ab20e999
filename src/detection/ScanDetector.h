// Port scans and host sweeps by behaviour: per source address, the distinct
// destination ports it probed, and the distinct hosts it probed on one port,
// within a sliding window of capture time.
//
// A probe is a TCP segment without ACK or RST that carries SYN or FIN or no
// flag at all (SYN, FIN, Xmas, NULL scans), or a UDP datagram that does not
// look like a service's reply. A refusal counts for the prober as well: a
// RST+ACK with sequence number 0 (what a stack sends to a segment without ACK
// that reached a closed port) and an ICMP port unreachable (for IPv6, ICMPv6
// destination unreachable, code 4). A host that
// accepts (SYN+ACK, or any UDP datagram back from the probed port) leaves the
// prober's sweep count, so a browser opening connections to many servers on
// port 443 is no sweep.
//
// Memory is fixed when the detector is made: at most m_nMaxSources sources,
// the least recently seen one evicted, each a record of kBytesPerSource with
// a 16-entry set of ports and one of hosts. IPv6 sources (extended detection)
// have a table of their own, made at the first IPv6 packet, with the same cap
// and records of kBytesPerIpv6Source. One packet costs one hash lookup
// and a walk over those 16 entries, whatever the number of sources.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "decode/IpAddress.h"
#include "decode/Packet.h"

namespace tarnwick {

struct ScanLimits {
    uint32_t m_nPorts = 15;          // distinct ports in the window: a port scan
    uint32_t m_nHosts = 10;          // distinct hosts on one port in the window: a sweep
    uint32_t m_nWindowSeconds = 5;
    uint32_t m_nRepeatSeconds = 60;  // least time between two rows of one kind for one source
    uint32_t m_nMaxSources = 4096;
};

struct ScanFinding {
    enum class Kind { kPortScan, kHostSweep };
    Kind m_kind;
    uint32_t m_nSource;  // the scanner's IPv4 address as carried in packets (network order); 0 for IPv6
    CIpAddress m_source;  // the scanner's address, either family
    uint32_t m_nCount;   // ports, or hosts on m_nPort
    uint16_t m_nPort;    // the swept port (host sweeps only)
};

class CScanDetector
{
public:
    // Entries per source in each of its two sets; the limits may not exceed it.
    static constexpr uint32_t kSetSize = 16;
    static const size_t kBytesPerSource;
    static const size_t kBytesPerIpv6Source;

    // Limits above kSetSize are cut to it; a cap of 0 is taken as 1.
    explicit CScanDetector(const ScanLimits& limits = {});
    ~CScanDetector();
    CScanDetector(const CScanDetector&) = delete;
    CScanDetector& operator=(const CScanDetector&) = delete;

    // One decoded packet; ignored without an IPv4 or IPv6 header. Returns the rows
    // it is due (at most one per kind), valid until the next call.
    std::span<const ScanFinding> CheckPacket(const CPacket& packet);

    // Sources tracked now.
    size_t SourceCount() const;

private:
    using Ipv6Bytes = std::array<uint8_t, 16>;
    template <class Addr>
    class CSourceTable;
    template <class Addr>
    std::span<const ScanFinding> Check(CSourceTable<Addr>& t, const CPacket& packet, const Addr& src,
                                       const Addr& dst);
    ScanLimits m_limits;
    std::unique_ptr<CSourceTable<uint32_t>> m_pSources;
    std::unique_ptr<CSourceTable<Ipv6Bytes>> m_pSources6;
};

}  // namespace tarnwick
