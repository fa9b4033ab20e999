// CFrameBuilder and CExactFrame.
#include "support/FrameBuilder.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace tarnwick::test {
namespace {

using Bytes = CFrameBuilder::Bytes;

// Appends the most significant byte first, as header fields are laid out on the wire.
void PutBe16(Bytes& a, uint16_t n)
{
    a.push_back(static_cast<uint8_t>(n >> 8));
    a.push_back(static_cast<uint8_t>(n));
}

void PutBe32(Bytes& a, uint32_t n)
{
    PutBe16(a, static_cast<uint16_t>(n >> 16));
    PutBe16(a, static_cast<uint16_t>(n));
}

// Copies the four bytes as they sit in memory. A value already in network order, such as
// Ipv4Addr's result, keeps that order.
void PutRaw32(Bytes& a, uint32_t n)
{
    uint8_t b[4];
    std::memcpy(b, &n, 4);
    a.insert(a.end(), b, b + 4);
}

Bytes PadToWords(Bytes a)
{
    // Rounds up to whole 4-byte words with zero bytes: 5 bytes become 8, 8 stay 8, and an empty
    // list stays empty.
    a.resize((a.size() + 3) / 4 * 4, 0);
    return a;
}

// Computes the Internet checksum. It sums big-endian 16-bit words, treats an odd last byte as a
// high byte, folds carries back in and inverts the result. For example, bytes FF FF 00 01 sum to
// 0x10000, fold to 0x0001 and give 0xFFFE.
uint16_t Checksum(const uint8_t* p, size_t n)
{
    uint32_t nSum = 0;
    for (size_t i = 0; i + 1 < n; i += 2)
        nSum += (p[i] << 8) | p[i + 1];
    if (n & 1)
        nSum += p[n - 1] << 8;
    while (nSum >> 16)
        nSum = (nSum & 0xFFFF) + (nSum >> 16);
    return static_cast<uint16_t>(~nSum);
}

}  // namespace

uint32_t Ipv4Addr(const char* szAddr)
{
    in_addr addr{};
    if (inet_pton(AF_INET, szAddr, &addr) != 1)
        return 0;
    return addr.s_addr;
}

CFrameBuilder& CFrameBuilder::Tcp(const char* szSrc, uint16_t nSrcPort, const char* szDst, uint16_t nDstPort,
                                  uint8_t nFlags)
{
    // Ip runs first and sets the kind to kIp, so the kind assigned after it is the one Build sees.
    Ip(szSrc, szDst, kIpProtoTcp);
    m_kind = Kind::kTcp;
    m_nSrcPort = nSrcPort;
    m_nDstPort = nDstPort;
    m_nTcpFlags = nFlags;
    return *this;
}

CFrameBuilder& CFrameBuilder::Udp(const char* szSrc, uint16_t nSrcPort, const char* szDst, uint16_t nDstPort)
{
    Ip(szSrc, szDst, kIpProtoUdp);
    m_kind = Kind::kUdp;
    m_nSrcPort = nSrcPort;
    m_nDstPort = nDstPort;
    return *this;
}

CFrameBuilder& CFrameBuilder::Icmp(const char* szSrc, const char* szDst, uint8_t nType, uint8_t nCode, uint16_t nId,
                                   uint16_t nSeq)
{
    Ip(szSrc, szDst, kIpProtoIcmp);
    m_kind = Kind::kIcmp;
    m_nIcmpType = nType;
    m_nIcmpCode = nCode;
    m_nIcmpId = nId;
    m_nIcmpSeq = nSeq;
    return *this;
}

// Calling Ip after Tcp, Udp or Icmp turns the frame back into a bare IP datagram. Their port and
// ICMP fields are kept but no longer written.
CFrameBuilder& CFrameBuilder::Ip(const char* szSrc, const char* szDst, uint8_t nProtocol)
{
    m_kind = Kind::kIp;
    m_nSrcAddr = Ipv4Addr(szSrc);
    m_nDstAddr = Ipv4Addr(szDst);
    m_nProtocol = nProtocol;
    return *this;
}

CFrameBuilder& CFrameBuilder::Arp()
{
    m_kind = Kind::kArp;
    return *this;
}

CFrameBuilder& CFrameBuilder::Macs(std::array<uint8_t, 6> aDst, std::array<uint8_t, 6> aSrc)
{
    m_aDstMac = aDst;
    m_aSrcMac = aSrc;
    return *this;
}

CFrameBuilder& CFrameBuilder::EtherType(uint16_t nType)
{
    m_nEtherType = nType;
    return *this;
}

CFrameBuilder& CFrameBuilder::Vlan(uint16_t nVlanId, uint8_t nPriority)
{
    // Priority takes the top 3 bits and the id the low 12: id 100 with priority 5 gives 0xA064.
    // Any call, even Vlan(0), sets the optional, so Build emits a tag.
    m_nVlanTci = static_cast<uint16_t>((nPriority & 7) << 13 | (nVlanId & 0x0FFF));
    return *this;
}

CFrameBuilder& CFrameBuilder::Ttl(uint8_t n) { m_nTtl = n; return *this; }
CFrameBuilder& CFrameBuilder::Tos(uint8_t n) { m_nTos = n; return *this; }
CFrameBuilder& CFrameBuilder::Id(uint16_t n) { m_nId = n; return *this; }
CFrameBuilder& CFrameBuilder::DontFragment(bool b) { m_bDontFragment = b; return *this; }
CFrameBuilder& CFrameBuilder::ReservedFragBit(bool b) { m_bReserved = b; return *this; }
CFrameBuilder& CFrameBuilder::IpHeaderLengthWords(uint8_t n) { m_nIhl = n; return *this; }
CFrameBuilder& CFrameBuilder::IpVersion(uint8_t n) { m_nIpVersion = n; return *this; }
CFrameBuilder& CFrameBuilder::IpTotalLength(uint16_t n) { m_nTotalLength = n; return *this; }
CFrameBuilder& CFrameBuilder::Seq(uint32_t n) { m_nSeq = n; return *this; }
CFrameBuilder& CFrameBuilder::AckNumber(uint32_t n) { m_nAck = n; return *this; }
CFrameBuilder& CFrameBuilder::TcpDataOffsetWords(uint8_t n) { m_nDataOffset = n; return *this; }
CFrameBuilder& CFrameBuilder::Trailer(size_t n) { m_nTrailer = n; return *this; }

CFrameBuilder& CFrameBuilder::Fragment(uint16_t nOffset8, bool bMoreFragments)
{
    // The offset counts 8-byte units and is cut to 13 bits, so it fits beside the three flag bits.
    m_nFragOffset = nOffset8 & 0x1FFF;
    m_bMoreFragments = bMoreFragments;
    return *this;
}

CFrameBuilder& CFrameBuilder::IpOptions(Bytes aOptions)
{
    m_aIpOptions = PadToWords(std::move(aOptions));
    return *this;
}

CFrameBuilder& CFrameBuilder::TcpOptions(Bytes aOptions)
{
    m_aTcpOptions = PadToWords(std::move(aOptions));
    return *this;
}

CFrameBuilder& CFrameBuilder::Payload(std::string_view szText)
{
    m_aPayload.assign(szText.begin(), szText.end());
    return *this;
}

CFrameBuilder& CFrameBuilder::Payload(Bytes aBytes)
{
    m_aPayload = std::move(aBytes);
    return *this;
}

CFrameBuilder::Bytes CFrameBuilder::Build() const
{
    Bytes a;
    a.insert(a.end(), m_aDstMac.begin(), m_aDstMac.end());
    a.insert(a.end(), m_aSrcMac.begin(), m_aSrcMac.end());
    // The inner type follows the kind, so a tagged ARP frame still names ARP after the tag.
    const uint16_t nInner = m_kind == Kind::kArp ? 0x0806 : 0x0800;
    if (m_nVlanTci) {
        // With a tag, an EtherType override replaces only the outer 0x8100; without a tag it
        // replaces the type itself.
        PutBe16(a, m_nEtherType.value_or(0x8100));
        PutBe16(a, *m_nVlanTci);
        PutBe16(a, nInner);
    } else {
        PutBe16(a, m_nEtherType.value_or(nInner));
    }

    if (m_kind == Kind::kArp) {
        // Ethernet/IPv4 request: who has 10.0.0.2, tell 10.0.0.1
        PutBe16(a, 1);
        PutBe16(a, 0x0800);
        a.push_back(6);
        a.push_back(4);
        PutBe16(a, 1);
        a.insert(a.end(), m_aSrcMac.begin(), m_aSrcMac.end());
        PutRaw32(a, Ipv4Addr("10.0.0.1"));
        a.insert(a.end(), 6, 0);
        PutRaw32(a, Ipv4Addr("10.0.0.2"));
        // Payload and trailer go straight after the 28 ARP bytes, and Build returns before any IP
        // header is made.
        a.insert(a.end(), m_aPayload.begin(), m_aPayload.end());
        a.insert(a.end(), m_nTrailer, 0);
        return a;
    }

    Bytes transport;
    switch (m_kind) {
    case Kind::kTcp: {
        PutBe16(transport, m_nSrcPort);
        PutBe16(transport, m_nDstPort);
        PutBe32(transport, m_nSeq);
        PutBe32(transport, m_nAck);
        // Without an override, the data offset counts the 5 fixed words plus the padded options: 8
        // option bytes give 7.
        const uint8_t nWords = m_nDataOffset.value_or(static_cast<uint8_t>(5 + m_aTcpOptions.size() / 4));
        transport.push_back(static_cast<uint8_t>(nWords << 4));
        transport.push_back(m_nTcpFlags);
        PutBe16(transport, 65535);  // window
        PutBe16(transport, 0);      // checksum
        PutBe16(transport, 0);      // urgent pointer
        transport.insert(transport.end(), m_aTcpOptions.begin(), m_aTcpOptions.end());
        break;
    }
    case Kind::kUdp:
        PutBe16(transport, m_nSrcPort);
        PutBe16(transport, m_nDstPort);
        // The UDP length covers its 8 header bytes plus the payload. Its checksum stays 0, like
        // the TCP and ICMP ones.
        PutBe16(transport, static_cast<uint16_t>(8 + m_aPayload.size()));
        PutBe16(transport, 0);
        break;
    case Kind::kIcmp:
        transport.push_back(m_nIcmpType);
        transport.push_back(m_nIcmpCode);
        PutBe16(transport, 0);
        PutBe16(transport, m_nIcmpId);
        PutBe16(transport, m_nIcmpSeq);
        break;
    // kIp adds no transport header, so the payload sits right after the IP header.
    default:
        break;
    }

    const size_t nIpHeaderLen = 20 + m_aIpOptions.size();
    // The IHL defaults to the real header length in words, 5 without options. An override is
    // masked to 4 bits and does not change how many bytes are written.
    const size_t nIhl = m_nIhl.value_or(static_cast<uint8_t>(nIpHeaderLen / 4));
    // The total length covers the header, the transport header and the payload, but not the
    // trailer.
    const size_t nTotal = nIpHeaderLen + transport.size() + m_aPayload.size();
    const size_t nIpStart = a.size();
    a.push_back(static_cast<uint8_t>((m_nIpVersion << 4) | (nIhl & 0x0F)));
    a.push_back(m_nTos);
    PutBe16(a, m_nTotalLength.value_or(static_cast<uint16_t>(nTotal)));
    PutBe16(a, m_nId);
    PutBe16(a, static_cast<uint16_t>((m_bReserved ? 0x8000 : 0) | (m_bDontFragment ? 0x4000 : 0) |
                                     (m_bMoreFragments ? 0x2000 : 0) | m_nFragOffset));
    a.push_back(m_nTtl);
    a.push_back(m_nProtocol);
    PutBe16(a, 0);
    PutRaw32(a, m_nSrcAddr);
    PutRaw32(a, m_nDstAddr);
    a.insert(a.end(), m_aIpOptions.begin(), m_aIpOptions.end());
    // The checksum covers the header bytes actually written, whatever the IHL says, and goes into
    // the zeroed field at offset 10 of the IP header.
    const uint16_t nSum = Checksum(a.data() + nIpStart, nIpHeaderLen);
    a[nIpStart + 10] = static_cast<uint8_t>(nSum >> 8);
    a[nIpStart + 11] = static_cast<uint8_t>(nSum);

    a.insert(a.end(), transport.begin(), transport.end());
    a.insert(a.end(), m_aPayload.begin(), m_aPayload.end());
    // Trailer zeros follow the datagram without counting in the IP total length.
    a.insert(a.end(), m_nTrailer, 0);
    return a;
}

std::vector<uint8_t> SnapCut(std::span<const uint8_t> frame, size_t nSnapLen)
{
    // A snapshot length at or above the frame size returns the whole frame.
    const size_t n = std::min(frame.size(), nSnapLen);
    return {frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(n)};
}

CExactFrame::CExactFrame(std::span<const uint8_t> frame, uint32_t nSnapLen, long nSeconds, long nMicroseconds)
{
    // Only the first nSnapLen bytes are copied, into a buffer of exactly that size, so any read
    // past caplen goes outside the allocation.
    const size_t nCaptured = std::min<size_t>(frame.size(), nSnapLen);
    m_Header.ts.tv_sec = nSeconds;
    m_Header.ts.tv_usec = nMicroseconds;
    m_Header.caplen = static_cast<bpf_u_int32>(nCaptured);
    m_Header.len = static_cast<bpf_u_int32>(frame.size());
    m_pData = std::make_unique<uint8_t[]>(nCaptured);
    std::copy_n(frame.begin(), nCaptured, m_pData.get());
}

}  // namespace tarnwick::test
