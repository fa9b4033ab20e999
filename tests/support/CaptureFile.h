// Writes capture files for the tests: classic pcap through libpcap's dumper,
// and a minimal pcapng (section header, one interface, enhanced packet blocks).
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

// Returns true when the file was written.
bool WritePcap(const std::string& strPath, const std::vector<CapturedFrame>& aFrames);
bool WritePcapng(const std::string& strPath, const std::vector<CapturedFrame>& aFrames);

}  // namespace tarnwick::test
