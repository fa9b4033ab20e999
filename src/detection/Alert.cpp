// The alert of the first matching rule: its row for the IDS panel, a short row
// for the Scanner panel when the sid lies in the scanner band, the syslog
// message and the alarm sound.
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "detection/Analyser.h"

namespace tarnwick {
namespace {

std::string TimeText(time_t nSeconds)
{
    std::tm tm {};
    localtime_r(&nSeconds, &tm);
    char sz[16];
    std::snprintf(sz, sizeof sz, "%02i:%02i:%02i", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return sz;
}

// "a.b.c.d" or "a.b.c.d/port": the dotted-decimal form inet_ntop writes,
// without its formatting machinery on the alert path.
std::string EndpointText(const uint8_t* pAddr, uint16_t nPort, bool bWithPort)
{
    std::string str;
    str.reserve(21);
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            str += '.';
        str += std::to_string(pAddr[i]);
    }
    if (bWithPort)
        str.append("/").append(std::to_string(nPort));
    return str;
}

// The message as the panels show it: without a leading quote or space and
// without the closing quote and what follows it.
std::string RowMessage(const std::string& strStored)
{
    std::string str = strStored;
    if (!str.empty() && (str.front() == '"' || str.front() == ' '))
        str.erase(0, 1);
    const size_t nQuote = str.rfind('"');
    if (nQuote != std::string::npos)
        str.resize(nQuote);
    return str;
}

}  // namespace

void CAnalyser::RaiseAlert(int nSound)
{
    if (nSound < 0 || nSound > 3 || !m_pCurRule || !m_pCurRule->m_pOptions || !m_Packet.m_pIpHeader)
        return;
    const RuleOptions& o = *m_pCurRule->m_pOptions;
    const std::string strSyslog = o.m_szMsg ? o.m_szMsg : "";
    const bool bPorts = m_Packet.m_pIcmpHeader == nullptr;
    const std::string aTexts[] = {
        m_Packet.m_pPktHeader ? TimeText(m_Packet.m_pPktHeader->ts.tv_sec) : TimeText(0),
        RowMessage(strSyslog),
        EndpointText(m_Packet.m_pIpHeader + 12, m_Packet.m_nSrcPort, bPorts),
        EndpointText(m_Packet.m_pIpHeader + 16, m_Packet.m_nDstPort, bPorts),
        o.m_szReference ? o.m_szReference : "",
        std::to_string(o.m_nSid),
    };
    const std::string_view aRow[] = {aTexts[0], aTexts[1], aTexts[2], aTexts[3], aTexts[4], aTexts[5]};

    if (const std::shared_ptr<CRowReceiver> pIds = m_State.m_pListTableDlg.load())
        pIds->AddRow(aRow, nSound);

    // The player is looked up only when a sound is due: one cleared at
    // shut-down while a row was being handed over starts nothing.
    const auto play = [&](int nIndex) {
        if (const std::shared_ptr<CSoundPlayer> pPlayer = m_State.m_pSoundPlayer.load())
            pPlayer->PlaySound(g_aszSoundFiles[nIndex]);
    };

    const uint32_t nSid = static_cast<uint32_t>(o.m_nSid);
    if (nSid >= kScannerSidFirst && nSid <= kScannerSidLast) {
        if (const std::shared_ptr<CRowReceiver> pScanner = m_State.m_pScannerDlg.load()) {
            pScanner->AddRow(RowTexts(aRow).first(3), nSound);
            if (m_State.m_bAudioAlarm.load() == 1)
                play(kScannerSound);
            m_nLastSound = nSound;
        }
    }

    if (m_State.m_bSyslog.load() == 1)
        Send(8, strSyslog.c_str());

    if (m_State.m_bAudioAlarm.load() == 1 && nSound != m_nLastSound) {
        play(nSound);
        m_nLastSound = nSound;
    }
}

}  // namespace tarnwick
