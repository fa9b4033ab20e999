// The alert of a matching rule: its row for the IDS panel, a short row for the
// Scanner panel when the sid lies in the scanner band, the syslog message and
// the alarm sound.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string_view>

#include "decode/IpAddress.h"
#include "detection/Analyser.h"

namespace tarnwick {
namespace {

// Writes the decimal digits of n at p; returns the end.
char* PutDecimal(char* p, unsigned n)
{
    return std::to_chars(p, p + 10, n).ptr;
}

// "a.b.c.d" or "a.b.c.d/port", as inet_ntop writes the address, into sz
// (at least kEndpointTextSize bytes).
constexpr size_t kEndpointTextSize = 22;
std::string_view EndpointText(char* sz, const uint8_t* pAddr, uint16_t nPort, bool bWithPort)
{
    char* p = sz;
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            *p++ = '.';
        p = PutDecimal(p, pAddr[i]);
    }
    if (bWithPort) {
        *p++ = '/';
        p = PutDecimal(p, nPort);
    }
    return {sz, static_cast<size_t>(p - sz)};
}

// An endpoint of either family: IPv4 as above; IPv6 (extended detection) in
// its RFC 5952 text, as "[address]:port" with a port. sz: at least
// kAddressPortTextSize bytes.
std::string_view EndpointText(char* sz, const CPacket& packet, bool bDestination, bool bWithPort)
{
    const uint16_t nPort = bDestination ? packet.m_nDstPort : packet.m_nSrcPort;
    if (packet.m_pIpHeader)
        return EndpointText(sz, packet.m_pIpHeader + (bDestination ? 16 : 12), nPort, bWithPort);
    char szAddress[kAddressTextSize];
    const std::string_view strAddress = AddressText(PacketAddress(packet, bDestination), szAddress);
    char* p = sz;
    if (bWithPort)
        *p++ = '[';
    p = std::copy(strAddress.begin(), strAddress.end(), p);
    if (bWithPort) {
        *p++ = ']';
        *p++ = ':';
        p = PutDecimal(p, nPort);
    }
    return {sz, static_cast<size_t>(p - sz)};
}
static_assert(kEndpointTextSize <= kAddressPortTextSize);

// The message as the panels show it: without a leading quote or space and
// without the closing quote and what follows it. A view into the stored text.
std::string_view RowMessage(std::string_view szStored)
{
    if (!szStored.empty() && (szStored.front() == '"' || szStored.front() == ' '))
        szStored.remove_prefix(1);
    const size_t nQuote = szStored.rfind('"');
    return nQuote == std::string_view::npos ? szStored : szStored.substr(0, nQuote);
}

}  // namespace

std::string_view CAnalyser::AlertTime(time_t nSeconds)
{
    // Alerts come in bursts within a second: the local time is worked out
    // once per second.
    if (m_nAlertTimeSecond != nSeconds || m_szAlertTime[0] == '\0') {
        std::tm tm{};
        localtime_r(&nSeconds, &tm);
        std::snprintf(m_szAlertTime, sizeof m_szAlertTime, "%02i:%02i:%02i", tm.tm_hour, tm.tm_min, tm.tm_sec);
        m_nAlertTimeSecond = nSeconds;
    }
    return m_szAlertTime;
}

bool CAnalyser::CanRaise(int nSound) const
{
    return nSound >= 0 && nSound <= 3 && m_pCurRule && m_pCurRule->m_pOptions && IsIpPacket();
}

void CAnalyser::RaiseAlert(int nSound)
{
    if (!CanRaise(nSound))
        return;
    if (AddAlertRows(nSound))
        PlayScannerSound(nSound);
    SendAlertSyslog();
    PlayLevelSound(nSound);
}

bool CAnalyser::AddAlertRows(int nSound)
{
    const RuleOptions& o = *m_pCurRule->m_pOptions;
    // Every text is a view into the store or into buffers here: a row costs
    // no allocation.
    const bool bPorts = m_Packet.m_pIcmpHeader == nullptr;
    char szSrc[kAddressPortTextSize], szDst[kAddressPortTextSize], szSid[12];
    const std::string_view aRow[] = {
        AlertTime(m_Packet.m_pPktHeader ? m_Packet.m_pPktHeader->ts.tv_sec : 0),
        RowMessage(o.m_szMsg ? o.m_szMsg : ""),
        EndpointText(szSrc, m_Packet, false, bPorts),
        EndpointText(szDst, m_Packet, true, bPorts),
        o.m_szReference ? o.m_szReference : "",
        {szSid, static_cast<size_t>(std::to_chars(szSid, szSid + sizeof szSid, o.m_nSid).ptr - szSid)},
    };

    if (const std::shared_ptr<CRowReceiver> pIds = m_State.m_pListTableDlg.load())
        pIds->AddRow(aRow, nSound);

    const uint32_t nSid = static_cast<uint32_t>(o.m_nSid);
    if (nSid < kScannerSidFirst || nSid > kScannerSidLast)
        return false;
    const std::shared_ptr<CRowReceiver> pScanner = m_State.m_pScannerDlg.load();
    if (!pScanner)
        return false;
    pScanner->AddRow(RowTexts(aRow).first(3), nSound);
    return true;
}

void CAnalyser::SendAlertSyslog()
{
    if (m_State.m_bSyslog.load() == 1)
        Send(8, m_pCurRule->m_pOptions->m_szMsg ? m_pCurRule->m_pOptions->m_szMsg : "");
}

void CAnalyser::PlaySoundFile(int nIndex)
{
    // The player is looked up only when a sound is due: one cleared at
    // shut-down while a row was being handed over starts nothing.
    if (const std::shared_ptr<CSoundPlayer> pPlayer = m_State.m_pSoundPlayer.load())
        pPlayer->PlaySound(g_aszSoundFiles[nIndex]);
}

void CAnalyser::PlayScannerSound(int nSound)
{
    // The sonar plays at every scanner row; the alert's own index counts as
    // played, so that a following alert of that index stays silent.
    if (m_State.m_bAudioAlarm.load() == 1)
        PlaySoundFile(kScannerSound);
    m_nLastSound = nSound;
}

void CAnalyser::PlayLevelSound(int nSound)
{
    if (m_State.m_bAudioAlarm.load() == 1 && nSound != m_nLastSound) {
        PlaySoundFile(nSound);
        m_nLastSound = nSound;
    }
}

}  // namespace tarnwick
