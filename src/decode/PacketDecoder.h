// Layer decoders: Ethernet II, an optional 802.1Q tag, IPv4 and one of TCP,
// UDP or ICMP (or ARP/RARP inside a tag; in extended detection also IPv6 and
// tunnels), filling a CPacket with pointers into the frame. Every length
// comes from the capture header's captured length; the length on the wire is
// never used. Nothing is allocated or copied.
#pragma once

#include <pcap/pcap.h>

#include <cstdint>

#include "decode/Packet.h"

namespace tarnwick {

class CPacketDecoder
{
public:
    virtual ~CPacketDecoder();

    // Resets *pPacket and decodes the frame. 1: hand the record to the
    // analyser; 0: drop the frame.
    int Decode(CPacket* pPacket, const pcap_pkthdr* pHeader, const uint8_t* pFrame);

    // Layer steps. Each gets the start of its layer, the bytes captured from
    // there and the record; 1 = decoded (pass the frame on), 0 = drop.
    int DecodeEthernetFrame(CPacket* pPacket, const pcap_pkthdr* pHeader, const uint8_t* pFrame);
    int DecodeVlanTag(const uint8_t* pStart, uint32_t nLen, CPacket* pPacket);
    int DecodeIpv4(const uint8_t* pStart, uint32_t nLen, CPacket* pPacket);
    int DecodeTcpHeader(const uint8_t* pStart, uint32_t nLen, CPacket* pPacket);
    int DecodeUdpHeader(const uint8_t* pStart, uint32_t nLen, CPacket* pPacket);
    int DecodeIcmpHeader(const uint8_t* pStart, uint32_t nLen, CPacket* pPacket);
    int DecodeArpHeader(const uint8_t* pStart, uint32_t nLen, CPacket* pPacket);

    // Least number of bytes of an ICMP message of type nType (RFC 792, 950).
    static uint32_t IcmpMinimumLength(uint8_t nType);

    // Extended detection: IPv6 (and the layers it adds) is decoded too.
    // Off, every frame decodes exactly as without it.
    void SetExtended(bool bExtended) { m_bExtended = bExtended; }
    bool IsExtended() const { return m_bExtended; }

    // IPv6 and its extension-header chain (Ipv6Decoder.cpp); extended only.
    int DecodeIpv6(const uint8_t* pStart, uint32_t nLen, CPacket* pPacket);
    // IPv4, or IPv6 with extended detection, by the EtherType before it;
    // 0 for any other type.
    int DecodeIp(uint16_t nEtherType, const uint8_t* pStart, uint32_t nLen, CPacket* pPacket);
    int DecodeIcmp6Header(const uint8_t* pStart, uint32_t nLen, CPacket* pPacket);
    // Least number of bytes of an ICMPv6 message of type nType (RFC 4443, 4861).
    static uint32_t Icmp6MinimumLength(uint8_t nType);
    // Extension headers walked before the frame is dropped: real traffic
    // carries two or three; a longer chain only serves to hide what follows.
    static constexpr uint32_t kMaxIpv6ExtensionHeaders = 8;

    // Tunnels (TunnelDecoder.cpp), extended only. An opened tunnel leaves the
    // record holding the inner packet, decoded; one that cannot be opened
    // (too deep, cut short, malformed) leaves it as without extended
    // detection. At most kMaxTunnelDepth layers are taken off a frame; a
    // datagram rebuilt from fragments is opened by the reassembler's decoder.
    static constexpr uint8_t kMaxTunnelDepth = 3;
    static constexpr uint16_t kVxlanPort = 4789;
    static constexpr bool IsIpTunnel(uint8_t nProtocol) { return nProtocol == 4 || nProtocol == 41 || nProtocol == 47; }
    // The payload of an IPv4 datagram of a tunnel protocol. A first fragment
    // is not opened but passed on headerless, for the reassembler. 1: pass
    // the record on; 0: drop.
    int OpenIpTunnel(uint8_t nProtocol, const uint8_t* pStart, uint32_t nLen, CPacket* pPacket);
    // The payload of an unfragmented UDP datagram to kVxlanPort; 1 when opened.
    int OpenVxlan(const uint8_t* pStart, uint32_t nLen, CPacket* pPacket);

private:
    int OpenGre(const uint8_t* pStart, uint32_t nLen, CPacket* pPacket);
    int DecodeInnerEthernet(const uint8_t* pStart, uint32_t nLen, CPacket* pPacket);
    template <typename DecodeFn>
    int OpenInner(CPacket* pPacket, DecodeFn decodeInner);

    bool m_bExtended = false;
};

}  // namespace tarnwick
