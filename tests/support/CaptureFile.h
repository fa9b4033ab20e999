// Writes capture files for the tests: classic pcap through libpcap's dumper,
// and a minimal pcapng (section header, one interface, enhanced packet blocks);
// frames of other link types made from Ethernet frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::test {

struct CapturedFrame {
    int64_t m_nSeconds = 0;
    int32_t m_nMicroseconds = 0;
    std::vector<uint8_t> m_aBytes;  // the whole frame; written whole
};

// Returns true when the file was written. nLinkType: the DLT_ value the pcap
// file declares (the frames must be of that type); pcapng files are Ethernet.
bool WritePcap(const std::string& strPath, const std::vector<CapturedFrame>& aFrames, int nLinkType = 1);
bool WritePcapng(const std::string& strPath, const std::vector<CapturedFrame>& aFrames);

// The frame of link type nLinkType that carries what the Ethernet II frame
// aEthernet carries: its 14-byte header replaced by a header of that type
// (Linux cooked v1 and v2, raw IP, BSD loopback in either byte order); any
// other type gets the Ethernet frame unchanged.
std::vector<uint8_t> AsLinkType(const std::vector<uint8_t>& aEthernet, int nLinkType);

// Every frame of aFrames turned into link type nLinkType.
std::vector<CapturedFrame> AsLinkType(std::vector<CapturedFrame> aFrames, int nLinkType);

}  // namespace tarnwick::test
