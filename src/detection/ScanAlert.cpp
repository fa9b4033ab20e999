// Rows of the scan detector: a Scanner panel row laid out as a scanner
// rule's (time, message, source), the source's address alone, and the
// level-3 sound.
#include <cstdio>
#include <memory>
#include <string_view>

#include "decode/IpAddress.h"
#include "detection/Analyser.h"

namespace tarnwick {
namespace {

constexpr int kScanSound = 1;  // the sound of a level-3 alert

}  // namespace

void CAnalyser::CheckScan()
{
    if (!IsIpPacket() || !m_Packet.m_pPktHeader)
        return;
    if (!m_pScanDetector)
        m_pScanDetector = std::make_unique<CScanDetector>();
    for (const ScanFinding& f : m_pScanDetector->CheckPacket(m_Packet)) {
        char szMessage[64];
        const int nLen = f.m_kind == ScanFinding::Kind::kPortScan
                             ? std::snprintf(szMessage, sizeof szMessage, "Port scan: %u ports", f.m_nCount)
                             : std::snprintf(szMessage, sizeof szMessage, "Host sweep: %u hosts on port %u",
                                             f.m_nCount, static_cast<unsigned>(f.m_nPort));
        char szSource[kAddressTextSize];
        const std::string_view aRow[] = {AlertTime(m_Packet.m_pPktHeader->ts.tv_sec),
                                         {szMessage, static_cast<size_t>(nLen)}, AddressText(f.m_source, szSource)};
        if (const std::shared_ptr<CRowReceiver> pScanner = m_State.m_pScannerDlg.load())
            pScanner->AddRow(aRow, kScanSound);
        // Played every time, as a scanner rule's sound is: these rows are rare.
        if (m_State.m_bAudioAlarm.load() == 1) {
            if (const std::shared_ptr<CSoundPlayer> pPlayer = m_State.m_pSoundPlayer.load())
                pPlayer->PlaySound(g_aszSoundFiles[kScanSound]);
            m_nLastSound = kScanSound;
        }
    }
}

}  // namespace tarnwick
