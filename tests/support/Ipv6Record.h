// An IPv6 packet record made by hand, as the extended decoder leaves it:
// Ethernet, the fixed IPv6 header at +14 and, at +54 (no extension headers),
// a TCP, UDP or ICMPv6 header and the payload, with the record's pointers,
// ports and sizes filled in. The record points into the object: it is
// neither copied nor moved.
//
//   CIpv6Record tcp({.m_szSrc = "2001:db8::7", .m_nDstPort = 80, .m_szPayload = "GET /"});
//   analyser.m_Packet = tcp.Packet();
#pragma once

#include <arpa/inet.h>
#include <pcap/pcap.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "decode/Packet.h"

namespace tarnwick::test {

inline constexpr uint8_t kIpProtoIcmp6 = 58;

struct Ipv6Fields {
    uint8_t m_nProtocol = 6;  // 6 TCP, 17 UDP, 58 ICMPv6
    const char* m_szSrc = "2001:db8::7";
    const char* m_szDst = "2001:db8::1";
    uint16_t m_nSrcPort = 3000;
    uint16_t m_nDstPort = 80;
    uint8_t m_nTcpFlags = 0x10;
    uint32_t m_nSeq = 1;
    uint8_t m_nIcmpType = 128;  // echo request
    uint8_t m_nIcmpCode = 0;
    uint16_t m_nIcmpId = 1, m_nIcmpSeq = 1;
    uint8_t m_nHopLimit = 64;
    uint8_t m_nTrafficClass = 0;
    std::string_view m_szPayload = {};
    long m_nSeconds = 0;
};

class CIpv6Record
{
public:
    explicit CIpv6Record(const Ipv6Fields& s)
    {
        const size_t nTransport = s.m_nProtocol == 6 ? 20 : 8;
        m_frame.assign(14 + 40 + nTransport, 0);
        m_frame[12] = 0x86, m_frame[13] = 0xDD;
        uint8_t* const pIp6 = m_frame.data() + 14;
        pIp6[0] = static_cast<uint8_t>(0x60 | s.m_nTrafficClass >> 4);
        pIp6[1] = static_cast<uint8_t>(s.m_nTrafficClass << 4);
        const auto nPayloadLen = static_cast<uint16_t>(nTransport + s.m_szPayload.size());
        pIp6[4] = static_cast<uint8_t>(nPayloadLen >> 8), pIp6[5] = static_cast<uint8_t>(nPayloadLen);
        pIp6[6] = s.m_nProtocol;
        pIp6[7] = s.m_nHopLimit;
        inet_pton(AF_INET6, s.m_szSrc, pIp6 + 8);
        inet_pton(AF_INET6, s.m_szDst, pIp6 + 24);
        uint8_t* const pT = pIp6 + 40;
        if (s.m_nProtocol == kIpProtoIcmp6) {
            pT[0] = s.m_nIcmpType, pT[1] = s.m_nIcmpCode;
            Put16(pT + 4, s.m_nIcmpId), Put16(pT + 6, s.m_nIcmpSeq);
        } else {
            Put16(pT, s.m_nSrcPort), Put16(pT + 2, s.m_nDstPort);
            if (s.m_nProtocol == 6) {
                Put16(pT + 4, static_cast<uint16_t>(s.m_nSeq >> 16)), Put16(pT + 6, static_cast<uint16_t>(s.m_nSeq));
                pT[12] = 0x50, pT[13] = s.m_nTcpFlags;
            } else {
                Put16(pT + 4, nPayloadLen);
            }
        }
        m_frame.insert(m_frame.end(), s.m_szPayload.begin(), s.m_szPayload.end());

        m_header.ts.tv_sec = s.m_nSeconds;
        m_header.caplen = m_header.len = static_cast<uint32_t>(m_frame.size());
        const uint8_t* const p = m_frame.data();
        m_packet.m_pPktHeader = &m_header;
        m_packet.m_pPktData = m_packet.m_pEthHeader = p;
        m_packet.m_pIp6Header = p + 14;
        m_packet.m_nIp6Protocol = s.m_nProtocol;
        const uint8_t* const pTransport = p + 54;
        if (s.m_nProtocol == 6) {
            m_packet.m_pTcpHeader = pTransport;
        } else if (s.m_nProtocol == 17) {
            m_packet.m_pUdpHeader = pTransport;
        } else {
            m_packet.m_pIcmpHeader = pTransport;
            m_packet.m_bIcmp6 = 1;
        }
        if (s.m_nProtocol != kIpProtoIcmp6)
            m_packet.m_nSrcPort = s.m_nSrcPort, m_packet.m_nDstPort = s.m_nDstPort;
        m_packet.m_pPayload = pTransport + nTransport;
        m_packet.m_nPayloadSize = static_cast<uint16_t>(s.m_szPayload.size());
    }
    CIpv6Record(const CIpv6Record&) = delete;
    CIpv6Record& operator=(const CIpv6Record&) = delete;

    const CPacket& Packet() const { return m_packet; }

private:
    static void Put16(uint8_t* p, uint16_t n) { p[0] = static_cast<uint8_t>(n >> 8), p[1] = static_cast<uint8_t>(n); }

    std::vector<uint8_t> m_frame;
    pcap_pkthdr m_header{};
    CPacket m_packet{};
};

}  // namespace tarnwick::test
