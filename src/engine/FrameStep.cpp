/*
 * The per-frame step: OnPacket counts the frame and has PrepareFrame hand back a cut frame in
 * Ethernet form. It decodes that into the analyser's packet record, runs the analysis and counts
 * frames that alerted. A link type set to an unknown value leaves no link layer, so every frame is
 * then counted and dropped.
 */
#include "engine/FrameStep.h"

#include <algorithm>
#include <cstring>

#include "decode/PacketDecoder.h"
#include "detection/Analyser.h"
#include "engine/LinkLayer.h"

namespace tarnwick {

CFrameStep::CFrameStep(CAnalyser& analyser, CPacketDecoder* pDecoder, SensorCounters& counters)
    : m_analyser(analyser), m_pDecoder(pDecoder), m_counters(counters), m_pLinkLayer(FindLinkLayer(DLT_EN10MB))
{
    // The decoder's extended mode is taken from the analyser once, here.
    if (m_pDecoder)
        m_pDecoder->SetExtended(analyser.IsExtended());
}

int CFrameStep::SetLinkType(int nLinkType)
{
    m_pLinkLayer = FindLinkLayer(nLinkType);
    return m_pLinkLayer ? 1 : 0;
}

void CFrameStep::OnPacket(const pcap_pkthdr* pHeader, const uint8_t* pData, RuleNode* const* pRuleSets)
{
    // Every frame read counts, also those that are dropped.
    const uint64_t nCount = m_counters.m_nFramesRead.fetch_add(1, std::memory_order_relaxed) + 1;
    const uint8_t* pFrame = PrepareFrame(pHeader, pData);
    if (!pFrame || !m_pDecoder || !m_pDecoder->Decode(&m_analyser.m_Packet, &m_header, pFrame)) {
        m_counters.m_nDecoderDrops.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // One increment per alerting frame, however many signatures it raised.
    if (m_analyser.ProcessPacket(pRuleSets, static_cast<int>(nCount)))
        m_counters.m_nAlerts.fetch_add(1, std::memory_order_relaxed);
}

const uint8_t* CFrameStep::PrepareFrame(const pcap_pkthdr* pHeader, const uint8_t* pData)
{
    if (!pHeader || !pData || !m_pLinkLayer)
        return nullptr;
    // The snapshot length applies to the frame as captured, link header included.
    m_header = *pHeader;
    // E.g. caplen 1500 with snap length 68 becomes 68; the cut happens before the link header is
    // removed.
    if (m_nSnapLen > 0)
        m_header.caplen = std::min(m_header.caplen, m_nSnapLen);
    // Only the Ethernet entry has no EtherType function; its frame goes on unchanged, with the
    // possibly cut header.
    if (!m_pLinkLayer->m_pfnEtherType)
        return pData;  // Ethernet already

    const uint32_t nLinkLen = m_pLinkLayer->m_nHeaderLen;
    // A frame shorter than its link header is dropped rather than read past its end.
    if (m_header.caplen < nLinkLen)
        return nullptr;
    const uint16_t nType = m_pLinkLayer->m_pfnEtherType({pData, m_header.caplen});
    const uint32_t nRest = m_header.caplen - nLinkLen;
    // E.g. Linux cooked v1 (16-byte header) with caplen 68: nRest is 52 and nSize is kEthHeaderLen
    // + 52.
    const size_t nSize = kEthHeaderLen + nRest;
    // Grows to the largest frame seen, then stays.
    if (m_abFrame.size() < nSize)
        m_abFrame.resize(nSize);
    std::memset(m_abFrame.data(), 0, 12);  // no hardware addresses
    m_abFrame[12] = static_cast<uint8_t>(nType >> 8);
    m_abFrame[13] = static_cast<uint8_t>(nType);
    std::memcpy(m_abFrame.data() + kEthHeaderLen, pData + nLinkLen, nRest);
    m_header.caplen = static_cast<bpf_u_int32>(nSize);
    // The original length loses the link header (never below 0) and gains an Ethernet header. E.g.
    // len 1516 on cooked v1 gives 1500 + kEthHeaderLen.
    m_header.len = m_header.len - std::min(m_header.len, nLinkLen) + kEthHeaderLen;
    return m_abFrame.data();
}

}  // namespace tarnwick
