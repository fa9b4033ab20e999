/*
 * Writes frames into capture files for tests and turns Ethernet frames into frames of other link
 * types. Classic pcap goes through a dead libpcap handle and its dumper. pcapng is built by hand
 * in one string, then written to the file in a single call: a section header block, one Ethernet
 * interface block, and one enhanced packet block per frame. Every frame is stored whole, with
 * captured and original length both equal to its size. AsLinkType swaps the 14-byte Ethernet
 * header for a header of the chosen type, reusing the EtherType bytes wherever that header carries
 * a protocol.
 */
#include "support/CaptureFile.h"

#include <pcap/pcap.h>

#include <cstring>
#include <fstream>

namespace tarnwick::test {

bool WritePcap(const std::string& strPath, const std::vector<CapturedFrame>& aFrames, int nLinkType)
{
    // A dead handle needs no device; it only supplies the link type and the 65535 snapshot length
    // declared in the file header.
    pcap_t* pDead = pcap_open_dead(nLinkType, 65535);
    if (!pDead)
        return false;
    pcap_dumper_t* pDumper = pcap_dump_open(pDead, strPath.c_str());
    if (!pDumper) {
        pcap_close(pDead);
        return false;
    }
    for (const CapturedFrame& frame : aFrames) {
        pcap_pkthdr header{};
        header.ts.tv_sec = frame.m_nSeconds;
        header.ts.tv_usec = frame.m_nMicroseconds;
        header.caplen = header.len = static_cast<bpf_u_int32>(frame.m_aBytes.size());
        pcap_dump(reinterpret_cast<u_char*>(pDumper), &header, frame.m_aBytes.data());
    }
    // The dumper is closed before the handle it was opened from.
    pcap_dump_close(pDumper);
    pcap_close(pDead);
    return true;
}

namespace {

// Values go in host byte order; the byte-order magic in the section header tells a pcapng reader
// which order that is.
void Put32(std::string& str, uint32_t n) { str.append(reinterpret_cast<const char*>(&n), 4); }
void Put16(std::string& str, uint16_t n) { str.append(reinterpret_cast<const char*>(&n), 2); }

// A block: type, total length, body padded to 4 bytes, total length again.
void PutBlock(std::string& str, uint32_t nType, const std::string& strBody)
{
    std::string strPadded = strBody;
    // Rounds the body up to a multiple of 4. A 10-byte body becomes 12, so with the type and both
    // lengths the block totals 24.
    strPadded.resize((strPadded.size() + 3) & ~size_t{3}, '\0');
    const uint32_t nTotal = static_cast<uint32_t>(12 + strPadded.size());
    Put32(str, nType);
    Put32(str, nTotal);
    str += strPadded;
    Put32(str, nTotal);
}

}  // namespace

bool WritePcapng(const std::string& strPath, const std::vector<CapturedFrame>& aFrames)
{
    std::string str;
    std::string strBody;
    Put32(strBody, 0x1A2B3C4D);  // byte-order magic
    Put16(strBody, 1);
    Put16(strBody, 0);
    Put32(strBody, 0xFFFFFFFF);  // section length unknown
    Put32(strBody, 0xFFFFFFFF);
    PutBlock(str, 0x0A0D0D0A, strBody);

    strBody.clear();
    Put16(strBody, DLT_EN10MB);
    Put16(strBody, 0);
    Put32(strBody, 65535);
    // With no options, pcapng's default timestamp unit of microseconds applies, which matches the
    // values written below.
    PutBlock(str, 0x00000001, strBody);  // interface description, microsecond times

    for (const CapturedFrame& frame : aFrames) {
        // Each timestamp is one 64-bit microsecond count, split into a high and a low word. 2 s
        // and 5 µs give 2000005, with high word 0.
        const uint64_t nMicros = static_cast<uint64_t>(frame.m_nSeconds) * 1000000u + static_cast<uint64_t>(frame.m_nMicroseconds);
        strBody.clear();
        Put32(strBody, 0);  // interface id
        Put32(strBody, static_cast<uint32_t>(nMicros >> 32));
        Put32(strBody, static_cast<uint32_t>(nMicros));
        Put32(strBody, static_cast<uint32_t>(frame.m_aBytes.size()));
        Put32(strBody, static_cast<uint32_t>(frame.m_aBytes.size()));
        strBody.append(reinterpret_cast<const char*>(frame.m_aBytes.data()), frame.m_aBytes.size());
        PutBlock(str, 0x00000006, strBody);
    }
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out.write(str.data(), static_cast<std::streamsize>(str.size()));
    return static_cast<bool>(out);
}

std::vector<uint8_t> AsLinkType(const std::vector<uint8_t>& aEthernet, int nLinkType)
{
    // A frame shorter than an Ethernet header is returned unchanged, as it has no EtherType to
    // carry over.
    if (aEthernet.size() < 14)
        return aEthernet;
    const uint8_t nType0 = aEthernet[12], nType1 = aEthernet[13];
    std::vector<uint8_t> aHeader;
    switch (nLinkType) {
    case DLT_LINUX_SLL:  // packet type 0 (to us), ARPHRD_ETHER, 6 address bytes (8 kept), protocol
        aHeader = {0, 0, 0, 1, 0, 6};
        // The source MAC plus two zero bytes fills the 8-byte address field, giving a 16-byte
        // header.
        aHeader.insert(aHeader.end(), aEthernet.begin() + 6, aEthernet.begin() + 12);
        aHeader.insert(aHeader.end(), {0, 0, nType0, nType1});
        break;
    case DLT_LINUX_SLL2:  // protocol, reserved, interface index, ARPHRD_ETHER, packet type, address
        aHeader = {nType0, nType1, 0, 0, 0, 0, 0, 2, 0, 1, 0, 6};
        // The 20-byte version 2 header ends with the source MAC and two zero bytes.
        aHeader.insert(aHeader.end(), aEthernet.begin() + 6, aEthernet.begin() + 12);
        aHeader.insert(aHeader.end(), {0, 0});
        break;
    case DLT_RAW:
    // Raw IP gets no header, so the frame starts at the IP datagram.
    case DLT_IPV4:
        break;
    case DLT_NULL:  // AF_INET in the byte order of a little-endian machine
        aHeader = {2, 0, 0, 0};
        break;
    case DLT_LOOP:  // AF_INET in network order
        aHeader = {0, 0, 0, 2};
        break;
    default:
        return aEthernet;
    }
    // Whatever header was built, the Ethernet payload from byte 14 onward follows it.
    aHeader.insert(aHeader.end(), aEthernet.begin() + 14, aEthernet.end());
    return aHeader;
}

std::vector<CapturedFrame> AsLinkType(std::vector<CapturedFrame> aFrames, int nLinkType)
{
    // aFrames is taken by value, so each frame is rewritten in the copy that is returned.
    for (CapturedFrame& frame : aFrames)
        frame.m_aBytes = AsLinkType(frame.m_aBytes, nLinkType);
    return aFrames;
}

}  // namespace tarnwick::test
