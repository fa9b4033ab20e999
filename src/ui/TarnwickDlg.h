// The main window: the skin, the scrolling banner, six picture buttons and
// three frames holding the settings page and the alert panels. It drives the
// engine control (Start, Stop, Settings, Apply) and lives in the
// notification area while minimised.
#pragma once

#include <QIcon>
#include <QPoint>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>

#include "ui/TrayDialog.h"

class QMenu;
class QAction;
class QProgressDialog;
class QTimer;

namespace tarnwick {
class CEngineControl;
class CTarnwickState;
}  // namespace tarnwick

namespace tarnwick::ui {

class CAlertNotifier;
class CBannerStatic;
class CImageButton;
class CSensorSetting;
class CCaptureFileJob;
class CListTableDlg;
class CHighPPSDlg;
class CScannerDlg;

class CTarnwickDlg : public CTrayDialog
{
    Q_OBJECT

public:
    // Creates the window's controls, the settings page and the panels, and
    // loads the rule store (its message boxes come here, one after another).
    explicit CTarnwickDlg(std::shared_ptr<CTarnwickState> pState, QWidget* pParent = nullptr);
    ~CTarnwickDlg() override;

    void OnStart();
    void OnStop();
    void OnSettings();
    void OnApplyButton();
    void OnInfo();
    void OnExit();
    void OnStatus();
    void OnAbout();
    void OnSkinSelect();
    // Window menu: chooses a capture file and analyses it.
    void OnAnalyseFile();
    // Window menu: opens the sensor status window (one, not modal).
    void OnSensorStatus();
    // Runs strPath through the engine on a worker thread, its rows into the
    // panels, with a progress dialog that can cancel it. Refused (false)
    // while sensors run or another file is being analysed.
    bool AnalyseCaptureFile(const QString& strPath);

    void OnSysCommand(int nId) override;
    void OnCommand(int nId) override;
    // Ends the window (Exit, Escape, the close box): stops every sensor,
    // removes the tray icon. Idempotent.
    void done(int nResult) override;

    CEngineControl& Engine() const { return *m_pEngine; }
    CBannerStatic* Banner() const { return m_pBanner; }
    CImageButton* Button(int nId) const;
    CSensorSetting* SettingPage() const { return m_pSettingPage; }
    CListTableDlg* ListTablePanel() const { return m_pListTableDlg; }
    CHighPPSDlg* HighPPSPanel() const { return m_pHighPPSDlg; }
    CScannerDlg* ScannerPanel() const { return m_pScannerDlg; }
    QMenu* WindowMenu() const { return m_pWindowMenu; }
    CAlertNotifier& Notifier() const { return *m_pNotifier; }
    QAction* WindowMenuAction(int nId) const;
    // The analysis under way and its progress dialog; nullptr when none.
    CCaptureFileJob* Analysis() const { return m_pAnalysis.get(); }
    QProgressDialog* AnalysisProgress() const { return m_pProgress; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;

private:
    void OnInitDialog();
    void CreateWindowMenu();
    void CreatePanels();
    // Shows the engine's button states and which page holds the lower frame.
    void ShowEngineState();
    void OnDestroy();
    void UpdateWindowMenu();
    void OnAnalysisProgress();
    // "file: N frames, N alerts, N heavy-traffic reports in S s".
    QString AnalysisSummary(uint64_t nFrames);
    void OnRowsAdded(int nRows, int nTopAlerts, const QString& strLastTopAlert);
    void ShowCaptureState();

    std::shared_ptr<CTarnwickState> m_pState;
    std::unique_ptr<CEngineControl> m_pEngine;
    CSensorSetting* m_pSettingPage = nullptr;
    CListTableDlg* m_pListTableDlg = nullptr;
    CHighPPSDlg* m_pHighPPSDlg = nullptr;
    CScannerDlg* m_pScannerDlg = nullptr;
    CBannerStatic* m_pBanner = nullptr;
    QMenu* m_pWindowMenu = nullptr;
    CAlertNotifier* m_pNotifier = nullptr;
    std::unique_ptr<CCaptureFileJob> m_pAnalysis;
    QProgressDialog* m_pProgress = nullptr;
    QTimer* m_pProgressTimer = nullptr;
    QString m_strAnalysedFile;
    std::chrono::steady_clock::time_point m_tAnalysisStart;
    std::array<int, 2> m_nRowsBeforeAnalysis{};  // IDS and anomaly rows
    // The lower frame shows the IDS panel for a file's rows, whatever the
    // engine last chose, until Settings, Start or Stop.
    bool m_bFileRowsShown = false;
    QIcon m_hIcon;
    bool m_bDestroyed = false;
    bool m_bDragging = false;
    QPoint m_ptDragOffset;
};

}  // namespace tarnwick::ui
