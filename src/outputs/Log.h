// The syslog client: sends each alert as one UDP datagram "<priority> text"
// (no time stamp, no host name) to port 514 of the server named in the
// settings. It sets itself up at the first alert; a server name that cannot be
// resolved turns syslog off in the settings.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "common/FileDescriptor.h"
#include "common/TarnwickState.h"

namespace tarnwick {

class CLog
{
public:
    static constexpr uint16_t kSyslogPort = 514;
    // The longest datagram; longer ones are cut.
    static constexpr size_t kMaxDatagram = 1023;

    explicit CLog(CTarnwickState& state);
    virtual ~CLog();
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    // Sends "<nPriority> szText" (set-up first when not yet done). Failures are
    // told in message boxes.
    void Send(int nPriority, const char* szText);

    // Set-up: opens the UDP socket and resolves the server text of the
    // settings. 0 only when the server cannot be resolved (syslog is then
    // switched off); 1 otherwise.
    int Open();

    // Destination port for the next set-up (tests cannot always use 514).
    void SetPortForTest(uint16_t nPort) { m_nLogPort = nPort; }

private:
    // Owns one socket descriptor; -1 when there is none.

    enum : uint8_t { kLogUnready = 1, kLogReady = 2 };

    CTarnwickState& m_LogState;
    uint8_t m_nLogState = kLogUnready;
    uint16_t m_nLogPort = kSyslogPort;
    std::string m_strLogServer;  // the server text taken at set-up
    CFileDescriptor m_LogSocket;
    sockaddr_in m_LogDest{};
};

}  // namespace tarnwick
