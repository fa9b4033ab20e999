// The syslog client (see Log.h). The datagram follows the BSD syslog form of
// RFC 3164 only as far as the priority: "<PRI> message".
#include "outputs/Log.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/MessageBox.h"

namespace tarnwick {

CLog::CLog(CTarnwickState& state) : m_LogState(state) {}

CLog::~CLog() = default;

int CLog::Open()
{
    // A repeated set-up (syslog switched on again after a failure) starts
    // from a fresh socket; the old one is closed here.
    m_LogSocket.Reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (m_LogSocket.Get() < 0)
        ShowMessageBox("Could not open a udp socket for logging", "error");

    m_LogDest = {};
    m_LogDest.sin_family = AF_INET;
    m_LogDest.sin_port = htons(m_nLogPort);

    m_strLogServer = m_LogState.GetSyslogServer();

    // inet_addr() also fails for 255.255.255.255, which is then looked up as a name.
    const in_addr_t nAddr = ::inet_addr(m_strLogServer.c_str());
    if (nAddr != INADDR_NONE) {
        m_LogDest.sin_addr.s_addr = nAddr;
        return 1;
    }

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* pResult = nullptr;
    const int nError = ::getaddrinfo(m_strLogServer.c_str(), nullptr, &hints, &pResult);
    if (nError != 0 || pResult == nullptr || pResult->ai_addr == nullptr ||
        pResult->ai_addrlen < sizeof(sockaddr_in)) {
        if (pResult != nullptr)
            ::freeaddrinfo(pResult);
        ShowMessageBox("Not be able to contact the syslog server, so Syslog Support will be turned off!",
                       "error");
        m_LogSocket.Reset(-1);
        m_LogState.m_bSyslog = 0;
        return 0;
    }
    sockaddr_in found{};
    std::memcpy(&found, pResult->ai_addr, sizeof found);
    m_LogDest.sin_addr = found.sin_addr;
    ::freeaddrinfo(pResult);
    return 1;
}

void CLog::Send(int nPriority, const char* szText)
{
    if (m_nLogState == kLogUnready) {
        if (!Open())
            return;
        m_nLogState = kLogReady;
    }

    char szMessage[kMaxDatagram + 1];
    const int n = std::snprintf(szMessage, sizeof szMessage, "<%d> %s", nPriority, szText ? szText : "");
    const size_t nLen = std::min(static_cast<size_t>(std::max(n, 0)), kMaxDatagram);

    const ssize_t nSent = ::sendto(m_LogSocket.Get(), szMessage, nLen, 0,
                                   reinterpret_cast<const sockaddr*>(&m_LogDest), sizeof m_LogDest);
    if (nSent < 0)
        ShowMessageBox("failed to send log message", "");
}

}  // namespace tarnwick
