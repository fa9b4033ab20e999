// One sensor's per-frame step (count, decode, analyse) fed from capture
// files instead of a live adapter: one reassembler, one heavy-traffic
// detector and one last-sound index across every file it reads.
#pragma once

#include <pcap/pcap.h>

#include <cstdio>
#include <string>

#include "decode/PacketDecoder.h"
#include "detection/Analyser.h"
#include "common/TarnwickState.h"
#include "rules/RuleParser.h"

namespace tarnwick {

class CReplaySensor
{
public:
    // nSnapLen: frames are cut to this many captured bytes, as a live sensor
    // opened with that snapshot length sees them; 0 keeps whole frames.
    CReplaySensor(CTarnwickState& state, const CRuleParser& rules, long nSnapLen);

    // Reads one capture file to its end. Returns 1 when it was read whole;
    // otherwise reports the failure, naming strName, on pErr and returns 0
    // (the frames before the damage have been analysed).
    int Replay(const std::string& strName, const std::string& strPath, std::FILE* pErr = stderr);

    // The per-frame step.
    void OnPacket(const pcap_pkthdr& header, const u_char* pData);

    unsigned long Frames() const { return m_nFrames; }
    unsigned long Decoded() const { return m_nDecoded; }

private:
    CPacketDecoder m_decoder;
    CAnalyser m_analyser;
    RuleNode* const* m_pRuleSets;
    long m_nSnapLen;
    pcap_pkthdr m_header{};
    unsigned long m_nFrames = 0;
    unsigned long m_nDecoded = 0;
};

}  // namespace tarnwick
