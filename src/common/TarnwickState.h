// The application's settings and its three panel registrations, shared by the
// user-interface thread (which writes them on Apply and registers the panels)
// and the sensors' worker threads (which read them for every packet or alert).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// A panel as the engine sees it: rows go in whole, one call per row.
class CRowReceiver
{
public:
    virtual ~CRowReceiver() = default;
    // vRow: the row's texts in column order. nSound: the alert's sound index
    // for the signature panels, -1 for anomaly rows.
    virtual void AddRow(const std::vector<std::string>& vRow, int nSound) = 0;
};

// Plays one wave file and returns when it has finished.
class CSoundPlayer
{
public:
    virtual ~CSoundPlayer() = default;
    virtual void PlaySound(const std::string& strFile) = 0;
};

class CTarnwickState
{
public:
    static constexpr int kDefaultThreshold = 50;
    static constexpr size_t kServerTextSize = 16;  // terminator included

    std::atomic<int> m_bAudioAlarm{0};
    std::atomic<int> m_bSyslog{0};
    std::atomic<int> m_nHeavyTrafficThreshold{kDefaultThreshold};

    // Panel registrations; empty until a panel registers itself.
    std::atomic<CRowReceiver*> m_pListTableDlg{nullptr};
    std::atomic<CRowReceiver*> m_pHighPPSDlg{nullptr};
    std::atomic<CRowReceiver*> m_pScannerDlg{nullptr};

    // Where alarm sounds go; nullptr plays nothing.
    std::atomic<CSoundPlayer*> m_pSoundPlayer{nullptr};

    // The syslog server text: at most 15 characters are kept. Handed over
    // whole under a lock so that a reader never sees half of a new name.
    void SetSyslogServer(std::string_view szServer);
    std::string GetSyslogServer() const;

private:
    mutable std::mutex m_mutexServer;
    char m_szSyslogServer[kServerTextSize] = {};
};

}  // namespace tarnwick
