// Test frames: Ethernet II (optionally 802.1Q-tagged) carrying IPv4 (with
// options, fragment fields) and TCP, UDP, ICMP or raw payload, or ARP; and
// exact-size copies of frames with their capture header, so that a read one
// byte past the captured bytes is an AddressSanitizer report.
//
//   auto frame = CFrameBuilder().Tcp("10.0.0.1", 1234, "10.0.0.2", 80, kTcpSyn)
//                    .Payload("GET /").Ttl(64).Build();
//   CExactFrame cap(frame, 68);            // snapshot length 68
//   decoder.Decode(&packet, cap.Header(), cap.Data());
//
// A later fragment carries no transport header: build it with Ip(src, dst,
// protocol), Fragment(offset, more) and the bytes of the IP payload.
#pragma once

#include <pcap/pcap.h>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::test {

inline constexpr uint8_t kTcpFin = 0x01, kTcpSyn = 0x02, kTcpRst = 0x04, kTcpPsh = 0x08, kTcpAck = 0x10,
                         kTcpUrg = 0x20;
inline constexpr uint8_t kIpProtoIcmp = 1, kIpProtoTcp = 6, kIpProtoUdp = 17;

// Dotted IPv4 address as stored in a header (network order); 0 when invalid.
uint32_t Ipv4Addr(const char* szAddr);

class CFrameBuilder
{
public:
    using Bytes = std::vector<uint8_t>;

    // Layers: one of these picks what the IPv4 datagram carries.
    CFrameBuilder& Tcp(const char* szSrc, uint16_t nSrcPort, const char* szDst, uint16_t nDstPort,
                       uint8_t nFlags = kTcpAck);
    CFrameBuilder& Udp(const char* szSrc, uint16_t nSrcPort, const char* szDst, uint16_t nDstPort);
    // Type, code, checksum, then identifier and sequence (the 4 bytes after
    // the checksum of every 8-byte ICMP header).
    CFrameBuilder& Icmp(const char* szSrc, const char* szDst, uint8_t nType, uint8_t nCode = 0, uint16_t nId = 0,
                        uint16_t nSeq = 0);
    // IPv4 with protocol nProtocol and no transport header: the payload
    // follows the IP header.
    CFrameBuilder& Ip(const char* szSrc, const char* szDst, uint8_t nProtocol);
    // A 28-byte ARP request (type 0x0806, no IPv4).
    CFrameBuilder& Arp();

    // Ethernet and 802.1Q.
    CFrameBuilder& Macs(std::array<uint8_t, 6> aDst, std::array<uint8_t, 6> aSrc);
    CFrameBuilder& EtherType(uint16_t nType);  // overrides the outer type
    CFrameBuilder& Vlan(uint16_t nVlanId, uint8_t nPriority = 0);

    // IPv4 fields.
    CFrameBuilder& Ttl(uint8_t nTtl);
    CFrameBuilder& Tos(uint8_t nTos);
    CFrameBuilder& Id(uint16_t nId);
    CFrameBuilder& Fragment(uint16_t nOffset8, bool bMoreFragments);
    CFrameBuilder& DontFragment(bool bOn = true);
    CFrameBuilder& ReservedFragBit(bool bOn = true);
    CFrameBuilder& IpOptions(Bytes aOptions);       // padded with zeros to 4-byte words
    CFrameBuilder& IpHeaderLengthWords(uint8_t n);  // overrides the IHL nibble
    CFrameBuilder& IpVersion(uint8_t n);
    CFrameBuilder& IpTotalLength(uint16_t n);       // overrides the computed total length

    // TCP fields.
    CFrameBuilder& Seq(uint32_t n);
    CFrameBuilder& AckNumber(uint32_t n);
    CFrameBuilder& TcpOptions(Bytes aOptions);      // padded with zeros to 4-byte words
    CFrameBuilder& TcpDataOffsetWords(uint8_t n);   // overrides the data offset nibble

    // Bytes after the last header; bytes after the IP datagram (Ethernet padding).
    CFrameBuilder& Payload(std::string_view szText);
    CFrameBuilder& Payload(Bytes aBytes);
    CFrameBuilder& Trailer(size_t nZeros);

    Bytes Build() const;

private:
    enum class Kind { kIp, kTcp, kUdp, kIcmp, kArp };
    Kind m_kind = Kind::kIp;
    std::array<uint8_t, 6> m_aDstMac{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    std::array<uint8_t, 6> m_aSrcMac{0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb};
    std::optional<uint16_t> m_nEtherType;
    std::optional<uint16_t> m_nVlanTci;
    uint32_t m_nSrcAddr = 0, m_nDstAddr = 0;
    uint8_t m_nProtocol = 0;
    uint8_t m_nTtl = 64, m_nTos = 0;
    uint16_t m_nId = 1;
    uint16_t m_nFragOffset = 0;
    bool m_bMoreFragments = false, m_bDontFragment = false, m_bReserved = false;
    Bytes m_aIpOptions;
    std::optional<uint8_t> m_nIhl;
    uint8_t m_nIpVersion = 4;
    std::optional<uint16_t> m_nTotalLength;
    uint16_t m_nSrcPort = 0, m_nDstPort = 0;
    uint8_t m_nTcpFlags = 0;
    uint32_t m_nSeq = 1, m_nAck = 0;
    Bytes m_aTcpOptions;
    std::optional<uint8_t> m_nDataOffset;
    uint8_t m_nIcmpType = 0, m_nIcmpCode = 0;
    uint16_t m_nIcmpId = 0, m_nIcmpSeq = 0;
    Bytes m_aPayload;
    size_t m_nTrailer = 0;
};

// Frame bytes cut to a snapshot length.
std::vector<uint8_t> SnapCut(std::span<const uint8_t> frame, size_t nSnapLen);

// A frame copied into an allocation of exactly its captured length, with its
// capture header (caplen = captured bytes, len = the frame's whole length).
class CExactFrame
{
public:
    explicit CExactFrame(std::span<const uint8_t> frame,
                         uint32_t nSnapLen = std::numeric_limits<uint32_t>::max(), long nSeconds = 0,
                         long nMicroseconds = 0);
    const pcap_pkthdr* Header() const { return &m_Header; }
    const uint8_t* Data() const { return m_pData.get(); }
    uint32_t CapLen() const { return m_Header.caplen; }

private:
    pcap_pkthdr m_Header{};
    std::unique_ptr<uint8_t[]> m_pData;
};

}  // namespace tarnwick::test
