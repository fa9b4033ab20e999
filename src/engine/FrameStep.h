// The per-frame step of every sensor, live or fed from a capture file: count
// the frame, cut it to the snapshot length, stand an Ethernet header in for a
// link header of another kind (LinkLayer.h), decode, analyse.
#pragma once

#include <pcap/pcap.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "rules/RuleRecords.h"

namespace tarnwick {

class CAnalyser;
class CPacketDecoder;
struct LinkLayer;

// A live sensor captures the first 68 bytes of every frame.
inline constexpr int kSensorSnapLen = 68;

// The snapshot length a sensor uses: extended detection needs payload past
// the first 68 bytes, so it keeps frames whole (0) unless a length was asked
// for by name (a tool's --snaplen).
inline constexpr uint32_t SnapLenForMode(uint32_t nSnapLen, bool bExtended, bool bAskedFor)
{
    return bExtended && !bAskedFor ? 0 : nSnapLen;
}

// What one sensor has seen, readable from any thread while it runs and after
// it is gone (the engine control keeps these beyond the sensor's life).
struct SensorCounters {
    std::atomic<uint64_t> m_nFramesRead{0};
    std::atomic<uint64_t> m_nDecoderDrops{0};    // frames the decoder (or the link layer) rejected
    std::atomic<uint64_t> m_nCaptureDrops{0};    // pcap_stats ps_drop
    std::atomic<uint64_t> m_nInterfaceDrops{0};  // pcap_stats ps_ifdrop
    std::atomic<uint64_t> m_nAlerts{0};          // frames that raised a signature alert
    std::atomic<int> m_bCaptureFailed{0};        // ended on a lasting read error
};

class CFrameStep
{
public:
    // analyser: whose packet record the decoder fills and who analyses it.
    // pDecoder: nullptr drops every frame. Both must outlive the step.
    CFrameStep(CAnalyser& analyser, CPacketDecoder* pDecoder, SensorCounters& counters);

    // Frames that follow have the capture link type nLinkType (DLT_EN10MB
    // until set). Returns 1 when they can be analysed; 0 when not (they are
    // then counted and dropped).
    int SetLinkType(int nLinkType);
    // Frames longer than nSnapLen captured bytes are cut to it; 0 keeps them whole.
    void SetSnapLen(uint32_t nSnapLen) { m_nSnapLen = nSnapLen; }

    // One frame as the capture library delivered it. pRuleSets: the rule
    // store's table of rule sets, or nullptr to match no rule.
    void OnPacket(const pcap_pkthdr* pHeader, const uint8_t* pData, RuleNode* const* pRuleSets);

private:
    // The frame the decoder is to see, its header in m_header; nullptr
    // when there is none.
    const uint8_t* PrepareFrame(const pcap_pkthdr* pHeader, const uint8_t* pData);

    CAnalyser& m_analyser;
    CPacketDecoder* m_pDecoder;
    SensorCounters& m_counters;
    const LinkLayer* m_pLinkLayer;
    uint32_t m_nSnapLen = 0;
    // The frame the decoder sees; its pointers into it live until the next frame.
    pcap_pkthdr m_header{};
    std::vector<uint8_t> m_abFrame;  // an Ethernet frame made from another link type
};

}  // namespace tarnwick
