/*
 * Feeds capture files through the per-frame step. Replay opens a file with libpcap and pulls
 * frames until the file ends or fails. Each frame goes to OnPacket, which cuts it to the snapshot
 * length, decodes it into the analyser's packet and analyses it. The frame counters keep counting
 * across every file replayed.
 */
#include "replay/ReplaySensor.h"

#include <memory>

namespace tarnwick {
namespace {

struct PcapCloser {
    void operator()(pcap_t* p) const { pcap_close(p); }
};
using PcapHandle = std::unique_ptr<pcap_t, PcapCloser>;

}  // namespace

CReplaySensor::CReplaySensor(CTarnwickState& state, const CRuleParser& rules, long nSnapLen)
    : m_analyser(state), m_pRuleSets(rules.RuleSets()), m_nSnapLen(nSnapLen)
{
}

int CReplaySensor::Replay(const std::string& strName, const std::string& strPath, std::FILE* pErr)
{
    char szErr[PCAP_ERRBUF_SIZE] = {};
    PcapHandle pHandle(pcap_open_offline(strPath.c_str(), szErr));
    if (!pHandle) {
        std::fprintf(pErr, "tarnwick-replay: %s: %s\n", strName.c_str(), szErr);
        return 0;
    }
    pcap_pkthdr* pHeader = nullptr;
    const u_char* pData = nullptr;
    unsigned long nFileFrames = 0;
    for (;;) {
        const int nResult = pcap_next_ex(pHandle.get(), &pHeader, &pData);
        // For a capture file, 1 means a frame was read and PCAP_ERROR_BREAK means no frames
        // remain; any other result is a read error.
        if (nResult == 1) {
            ++nFileFrames;
            OnPacket(*pHeader, pData);
        } else if (nResult == PCAP_ERROR_BREAK) {
            return 1;
        } else {
            std::fprintf(pErr, "tarnwick-replay: %s: damaged after %lu frames: %s\n", strName.c_str(), nFileFrames,
                         pcap_geterr(pHandle.get()));
            return 0;
        }
    }
}

void CReplaySensor::OnPacket(const pcap_pkthdr& header, const u_char* pData)
{
    // Copied so caplen can be cut without touching libpcap's buffer: with snaplen 68, a 1514-byte
    // frame is analysed as 68 captured bytes.
    m_header = header;
    if (m_nSnapLen > 0 && m_header.caplen > static_cast<bpf_u_int32>(m_nSnapLen))
        m_header.caplen = static_cast<bpf_u_int32>(m_nSnapLen);
    ++m_nFrames;
    if (m_decoder.Decode(&m_analyser.m_Packet, &m_header, pData)) {
        ++m_nDecoded;
        m_analyser.ProcessPacket(m_pRuleSets, static_cast<int>(m_nFrames));
    }
}

}  // namespace tarnwick
