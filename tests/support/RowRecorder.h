// Records the rows handed to the three panels, in the order they arrive, for
// tests. Thread-safe: several sensors may add rows at once.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "common/TarnwickState.h"

namespace tarnwick::test {

// One AddRow call as it arrived: the panel's name, the row's cell texts copied into strings, and
// the sound value.
struct RecordedRow {
    std::string m_strPanel;  // "ids", "scanner" or "anomaly"
    std::vector<std::string> m_aTexts;
    int m_nSound = -1;
    // The defaulted equality compares all three fields, so tests can compare whole vectors of
    // rows.
    bool operator==(const RecordedRow&) const = default;
};

class CRowRecorder
{
public:
    // Each panel keeps a pointer back to this recorder. m_mutex and m_aRows are declared before
    // the panels, so they are constructed first.
    CRowRecorder() : m_ids(this, "ids"), m_scanner(this, "scanner"), m_anomaly(this, "anomaly") {}

    // The ids panel goes to m_pListTableDlg, the scanner panel to m_pScannerDlg and the anomaly
    // panel to m_pHighPPSDlg.
    void Register(CTarnwickState& state)
    {
        state.m_pListTableDlg.store(Unowned<CRowReceiver>(m_ids));
        state.m_pScannerDlg.store(Unowned<CRowReceiver>(m_scanner));
        state.m_pHighPPSDlg.store(Unowned<CRowReceiver>(m_anomaly));
    }

    std::vector<RecordedRow> Rows() const
    {
        std::lock_guard lock(m_mutex);
        return m_aRows;
    }

    // Filters a copy taken under the lock, so the lock is not held while filtering.
    std::vector<RecordedRow> Rows(const std::string& strPanel) const
    {
        std::vector<RecordedRow> aRows;
        for (const RecordedRow& row : Rows())
            if (row.m_strPanel == strPanel)
                aRows.push_back(row);
        return aRows;
    }

    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_aRows.clear();
    }

private:
    class CPanel : public CRowReceiver
    {
    public:
        CPanel(CRowRecorder* pOwner, const char* szName) : m_pOwner(pOwner), m_szName(szName) {}
        void AddRow(RowTexts aRow, int nSound) override
        {
            // All three panels append to the owner's one vector under the owner's mutex, so Rows()
            // keeps the arrival order across panels.
            std::lock_guard lock(m_pOwner->m_mutex);
            m_pOwner->m_aRows.push_back({m_szName, std::vector<std::string>(aRow.begin(), aRow.end()), nSound});
        }

    private:
        CRowRecorder* m_pOwner;
        const char* m_szName;
    };

    mutable std::mutex m_mutex;
    std::vector<RecordedRow> m_aRows;
    CPanel m_ids;
    CPanel m_scanner;
    CPanel m_anomaly;
};

}  // namespace tarnwick::test
