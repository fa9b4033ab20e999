/*
 * Hands the syslog server text in and out of a fixed buffer under its mutex, and empties the panel
 * and sound registrations.
 */
#include "common/TarnwickState.h"

#include <algorithm>
#include <cstring>

namespace tarnwick {

void CTarnwickState::SetSyslogServer(std::string_view szServer)
{
    // Clearing first leaves a terminator: a 20-character name keeps its first 15.
    const size_t n = std::min(szServer.size(), kServerTextSize - 1);
    std::lock_guard lock(m_mutexServer);
    std::memset(m_szSyslogServer, 0, sizeof m_szSyslogServer);
    std::memcpy(m_szSyslogServer, szServer.data(), n);
}

std::string CTarnwickState::GetSyslogServer() const
{
    std::lock_guard lock(m_mutexServer);
    return std::string(m_szSyslogServer);
}

void CTarnwickState::ClearOutputs()
{
    m_pListTableDlg.store(nullptr);
    m_pHighPPSDlg.store(nullptr);
    m_pScannerDlg.store(nullptr);
    m_pSoundPlayer.store(nullptr);
}

}  // namespace tarnwick
