// The sensor status window: each marked adapter with what its sensor is
// doing and its counts, refreshed while the window is shown. A mark taken
// off here counts from the next Start.
#pragma once

#include <QDialog>

#include <vector>

class QPushButton;
class QTableWidget;
class QTimer;

namespace tarnwick {
class CEngineControl;
}

namespace tarnwick::ui {

class CSensorStatusDlg : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kRefreshInterval = 500;  // milliseconds
    enum Column { kAdapter, kMarked, kState, kFrames, kDrops, kAlerts, kColumns };

    CSensorStatusDlg(CEngineControl& engine, QWidget* pParent);

    // Reads the engine's adapters into the table again.
    void Refresh();
    QTableWidget* Table() const { return m_pTable; }
    QPushButton* UnmarkButton() const { return m_pUnmark; }
    // The table row of the adapter at position nIndex; -1 when not listed.
    int RowOf(int nIndex) const;

signals:
    // A mark was taken off: Start may have been disabled.
    void marksChanged();

protected:
    void showEvent(QShowEvent* pEvent) override;
    void hideEvent(QHideEvent* pEvent) override;

private:
    void OnUnmark();
    void UpdateUnmarkButton();

    CEngineControl& m_engine;
    QTableWidget* m_pTable;
    QPushButton* m_pUnmark;
    QTimer* m_pTimer;
    std::vector<int> m_anRowAdapter;  // adapter position per row
    std::vector<bool> m_abRowMarked;
};

}  // namespace tarnwick::ui
