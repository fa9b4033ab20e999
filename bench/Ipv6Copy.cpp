/*
 * Rewrites Ethernet IPv4 frames as IPv6 frames with the same payload, either one frame at a time
 * or a whole capture file. Ipv6CopyOfFrame checks the frame and then builds, in order: the
 * Ethernet addresses, an IPv6 header from the IPv4 fields, a fragment header on fragments, and the
 * captured payload. It also adjusts the caller's wire length. WriteIpv6Copy feeds each record of
 * an Ethernet capture through it and writes the result with its capture length reset.
 */
#include "Ipv6Copy.h"

#include <pcap/pcap.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <memory>

namespace tarnwick::bench {
namespace {

constexpr size_t kEthLen = 14, kIp4Len = 20, kIp6Len = 40, kFragLen = 8;
constexpr uint8_t kFragmentHeader = 44;
constexpr uint8_t kIcmp = 1, kIcmp6 = 58;

// ICMP as ICMPv6: the echo messages get their ICMPv6 types, others keep theirs.
uint8_t Icmp6Type(uint8_t nType)
{
    // For example, echo request 8 becomes 128, echo reply 0 becomes 129, and destination
    // unreachable 3 stays 3.
    return nType == 8 ? 128 : nType == 0 ? 129 : nType;
}
constexpr uint8_t kDocPrefix[12] = {0x20, 0x01, 0x0d, 0xb8};  // 2001:db8::/96

void Put16(std::vector<uint8_t>& a, uint16_t n)
{
    a.push_back(static_cast<uint8_t>(n >> 8));
    a.push_back(static_cast<uint8_t>(n));
}

}  // namespace

std::vector<uint8_t> Ipv6CopyOfFrame(std::span<const uint8_t> frame, uint32_t* pWireLen)
{
    const std::vector<uint8_t> same(frame.begin(), frame.end());
    if (frame.size() < kEthLen + kIp4Len || frame[12] != 0x08 || frame[13] != 0x00 || (frame[14] >> 4) != 4)
        return same;
    const std::span<const uint8_t> ip = frame.subspan(kEthLen);
    // The header length is counted in 32-bit words: 5 gives 20, and 6 gives 24 with 4 bytes of
    // options, which the copy drops.
    const size_t nHeaderLen = (ip[0] & 0x0F) * 4u;
    const size_t nTotalLen = (ip[2] << 8) | ip[3];
    if (nHeaderLen < kIp4Len || nTotalLen < nHeaderLen || ip.size() < nHeaderLen)
        return same;
    const uint16_t nFlagsOffset = static_cast<uint16_t>((ip[6] << 8) | ip[7]);
    const bool bMore = nFlagsOffset & 0x2000;
    const uint16_t nOffset = nFlagsOffset & 0x1FFF;
    const bool bFragment = bMore || nOffset != 0;
    const size_t nPayloadLen = nTotalLen - nHeaderLen;
    const uint8_t nProtocol = ip[9] == kIcmp ? kIcmp6 : ip[9];

    std::vector<uint8_t> a(frame.begin(), frame.begin() + 12);
    Put16(a, 0x86DD);
    // Version 6, traffic class, flow label 0.
    a.push_back(static_cast<uint8_t>(0x60 | (ip[1] >> 4)));
    // The low nibble of the TOS moves into the top of the second byte: TOS 0xB8 gives 0x6B, 0x80.
    a.push_back(static_cast<uint8_t>(ip[1] << 4));
    Put16(a, 0);
    Put16(a, static_cast<uint16_t>(nPayloadLen + (bFragment ? kFragLen : 0)));
    a.push_back(bFragment ? kFragmentHeader : nProtocol);
    a.push_back(ip[8]);
    for (size_t nAt : {12u, 16u}) {
        a.insert(a.end(), std::begin(kDocPrefix), std::end(kDocPrefix));
        a.insert(a.end(), ip.begin() + nAt, ip.begin() + nAt + 4);
    }
    if (bFragment) {
        a.push_back(nProtocol);
        a.push_back(0);
        // IPv6 keeps the offset, in the same 8-byte units, in the top 13 bits and the more flag in
        // bit 0. Offset 185 with more set gives 0x05C9.
        Put16(a, static_cast<uint16_t>((nOffset << 3) | (bMore ? 1 : 0)));
        a.insert(a.end(), {0, 0, ip[4], ip[5]});
    }
    // What was captured of the payload; Ethernet padding is left behind.
    const size_t nCaptured = std::min(nPayloadLen, ip.size() - nHeaderLen);
    const size_t nPayloadAt = a.size();
    a.insert(a.end(), ip.begin() + nHeaderLen, ip.begin() + nHeaderLen + nCaptured);
    // Only the offset-0 fragment begins with the ICMP header whose type byte is mapped.
    if (nProtocol == kIcmp6 && nOffset == 0 && nCaptured > 0)
        a[nPayloadAt] = Icmp6Type(a[nPayloadAt]);
    if (pWireLen) {
        // The frame's IP part leaves the wire length and the rebuilt one takes its place, while
        // bytes beyond it, such as padding, stay counted. For example, len 60 with total length 28
        // on a fragment gives 60 − 42 + 62 = 80.
        const size_t nOld = kEthLen + nTotalLen, nNew = kEthLen + kIp6Len + (bFragment ? kFragLen : 0) + nPayloadLen;
        *pWireLen = static_cast<uint32_t>(*pWireLen - std::min<size_t>(*pWireLen, nOld) + nNew);
    }
    return a;
}

bool WriteIpv6Copy(const std::string& strIn, const std::string& strOut)
{
    char szErr[PCAP_ERRBUF_SIZE];
    const std::unique_ptr<pcap_t, decltype(&pcap_close)> pIn(pcap_open_offline(strIn.c_str(), szErr), pcap_close);
    if (!pIn)
        return false;
    const std::unique_ptr<pcap_t, decltype(&pcap_close)> pDead(
        pcap_open_dead(pcap_datalink(pIn.get()), 262144), pcap_close);
    const std::unique_ptr<pcap_dumper_t, decltype(&pcap_dump_close)> pOut(
        pcap_dump_open(pDead.get(), strOut.c_str()), pcap_dump_close);
    if (!pOut)
        return false;
    const bool bEthernet = pcap_datalink(pIn.get()) == DLT_EN10MB;
    pcap_pkthdr* pHeader;
    const u_char* pData;
    while (pcap_next_ex(pIn.get(), &pHeader, &pData) == 1) {
        pcap_pkthdr header = *pHeader;
        const std::span<const uint8_t> frame(pData, pHeader->caplen);
        const std::vector<uint8_t> copy =
            bEthernet ? Ipv6CopyOfFrame(frame, &header.len) : std::vector<uint8_t>(frame.begin(), frame.end());
        header.caplen = static_cast<bpf_u_int32>(copy.size());
        pcap_dump(reinterpret_cast<u_char*>(pOut.get()), &header, copy.data());
    }
    return true;
}

}  // namespace tarnwick::bench
