#include "support/CaptureFile.h"

#include <pcap/pcap.h>

#include <cstring>
#include <fstream>

namespace tarnwick::test {

bool WritePcap(const std::string& strPath, const std::vector<CapturedFrame>& aFrames)
{
    pcap_t* pDead = pcap_open_dead(DLT_EN10MB, 65535);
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
    pcap_dump_close(pDumper);
    pcap_close(pDead);
    return true;
}

namespace {

void Put32(std::string& str, uint32_t n) { str.append(reinterpret_cast<const char*>(&n), 4); }
void Put16(std::string& str, uint16_t n) { str.append(reinterpret_cast<const char*>(&n), 2); }

// A block: type, total length, body padded to 4 bytes, total length again.
void PutBlock(std::string& str, uint32_t nType, const std::string& strBody)
{
    std::string strPadded = strBody;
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
    PutBlock(str, 0x00000001, strBody);  // interface description, microsecond times

    for (const CapturedFrame& frame : aFrames) {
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

}  // namespace tarnwick::test
