// The application's settings and its three panel registrations, shared by the
// user-interface thread (which writes them on Apply and registers the panels)
// and the sensors' worker threads (which read them for every packet or alert).
#pragma once

#include <atomic>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "common/SharedSlot.h"

namespace tarnwick {

// A row as handed to a panel: its texts in column order, valid only for the
// duration of the call (the receiver copies what it keeps).
using RowTexts = std::span<const std::string_view>;

// A panel as the engine sees it: rows go in whole, one call per row, from
// any sensor's worker thread.
class CRowReceiver
{
public:
    virtual ~CRowReceiver() = default;
    // nSound: the alert's sound index for the signature panels, -1 for
    // anomaly rows.
    virtual void AddRow(RowTexts aRow, int nSound) = 0;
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
    // Extended detection (off by default): what a sensor adds beyond the
    // first-match IPv4 engine. A sensor takes it when it is made, so a
    // change counts from the next Start.
    std::atomic<int> m_bExtendedDetection{0};

    // Panel registrations; empty until a panel registers itself. A worker
    // holds what it loaded until its call returns, so a host may replace or
    // clear a registration at any time; the receivers and the player are
    // plain objects (no window-system object), as their last reference may
    // be dropped on a worker thread.
    CSharedSlot<CRowReceiver> m_pListTableDlg;
    CSharedSlot<CRowReceiver> m_pHighPPSDlg;
    CSharedSlot<CRowReceiver> m_pScannerDlg;

    // Where alarm sounds go; empty plays nothing.
    CSharedSlot<CSoundPlayer> m_pSoundPlayer;

    // Empties the four registrations above: no row or sound starts after.
    void ClearOutputs();

    // The syslog server text: at most 15 characters are kept. Handed over
    // whole under a lock so that a reader never sees half of a new name.
    void SetSyslogServer(std::string_view szServer);
    std::string GetSyslogServer() const;

private:
    mutable std::mutex m_mutexServer;
    char m_szSyslogServer[kServerTextSize] = {};
};

}  // namespace tarnwick
