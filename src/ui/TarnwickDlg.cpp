/*
 * Runs the main window: a skinned, draggable frame with picture buttons, a scrolling banner, the
 * settings page, three alert panels, a tray icon and a window menu. Button and menu ids go through
 * tables of member-function pointers to handlers that call the engine control and then
 * ShowEngineState. ShowEngineState derives the enabled buttons and whether the settings page or
 * the alert list shows. A capture-file analysis runs as a job polled by a timer behind a
 * window-modal progress dialog, and the panels tag their rows with the file's name until it ends.
 * OnDestroy does its work once, whether reached from done or from the destructor.
 */
#include "ui/TarnwickDlg.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTimer>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QWindow>

#include <array>

#include "common/MessageBox.h"
#include "engine/EngineControl.h"
#include "ui/CaptureFileJob.h"
#include "ui/HighPPSDlg.h"
#include "ui/ListTableDlg.h"
#include "ui/ScannerDlg.h"
#include "ui/AboutDlg.h"
#include "ui/AlertNotifier.h"
#include "ui/TrayStatus.h"
#include "ui/BannerStatic.h"
#include "ui/TemplateWidgets.h"
#include "ui/ImageButton.h"
#include "ui/ListCtrlEx.h"
#include "ui/Resource.h"
#include "ui/SensorSetting.h"
#include "ui/SensorStatusDlg.h"
#include "ui/Templates.h"

namespace tarnwick::ui {
namespace {

constexpr COLORREF kBannerIdle = Rgb(200, 200, 200);
constexpr COLORREF kBannerRunning = Rgb(200, 255, 200);
constexpr int kBannerRate = 600;
constexpr const char* kAnalyseCaption = "Analyse Capture File";
// The progress bar runs from 0 to 1000, so its value is the share of bytes read in thousandths.
constexpr int kProgressSteps = 1000;
constexpr int kProgressInterval = 100;  // milliseconds

// The six picture buttons with their pictures, in the order the window
// gives them their pictures.
struct ButtonPicture {
    int m_nId;
    int m_nBitmap;
};
// OnInitDialog walks this table to give each button its picture.
constexpr std::array kButtonPictures = {
    ButtonPicture{IDC_INFO, IDB_INFO},         ButtonPicture{IDC_START, IDB_START},
    ButtonPicture{IDC_STOP, IDB_STOP},         ButtonPicture{IDC_SETTINGS, IDB_SETTINGS},
    ButtonPicture{IDC_EXIT, IDB_EXIT},         ButtonPicture{IDC_APPLY, IDB_APPLY},
};

// Button and menu commands.
struct Command {
    int m_nId;
    void (CTarnwickDlg::*m_pfnHandler)();
};
// The constructor connects each button's clicked signal to its handler.
constexpr std::array kButtonCommands = {
    Command{IDC_START, &CTarnwickDlg::OnStart},       Command{IDC_STOP, &CTarnwickDlg::OnStop},
    Command{IDC_SETTINGS, &CTarnwickDlg::OnSettings}, Command{IDC_APPLY, &CTarnwickDlg::OnApplyButton},
    Command{IDC_INFO, &CTarnwickDlg::OnInfo},         Command{IDC_EXIT, &CTarnwickDlg::OnExit},
};
// Searched by OnCommand; ID_STATUS_ABOUT and IDM_ABOUTBOX both lead to OnAbout.
constexpr std::array kMenuCommands = {
    Command{ID_STATUS_EXIT, &CTarnwickDlg::OnExit},   Command{ID_STATUS_STATUS, &CTarnwickDlg::OnStatus},
    Command{ID_STATUS_ABOUT, &CTarnwickDlg::OnAbout}, Command{ID_SKIN_SELECT, &CTarnwickDlg::OnSkinSelect},
    Command{IDM_ABOUTBOX, &CTarnwickDlg::OnAbout},
};

// The window menu: the window commands, then what the window adds.
struct WindowMenuItem {
    int m_nId;  // 0: separator
    const char* m_szText;
};
// Each action carries its id as data; WindowMenuAction and the triggered handler find actions by
// it.
constexpr std::array kWindowMenuItems = {
    WindowMenuItem{SC_MINIMIZE, "Mi&nimize"},
    WindowMenuItem{SC_CLOSE, "&Close"},
    WindowMenuItem{0, nullptr},
    WindowMenuItem{IDM_ANALYSE_FILE, "Analyse Capture File..."},
    WindowMenuItem{IDM_WHOLE_FRAMES, "Capture Whole Frames"},
    WindowMenuItem{IDM_EXTENDED_DETECTION, "&Extended Detection"},
    WindowMenuItem{IDM_SENSOR_STATUS, "Sensor Status..."},
    WindowMenuItem{IDM_NOTIFY_ALERTS, "Notify on Alerts"},
    WindowMenuItem{0, nullptr},
    WindowMenuItem{IDM_ABOUTBOX, kAboutBoxString},
};

// For owner-drawn items only: buttons become image buttons and the IDC_BANNER item the scrolling
// banner; every other item gets null.
QWidget* MakeMainControl(const DialogItem& item, QWidget* pParent)
{
    if (!(item.m_nStyle & kItemOwnerDraw))
        return nullptr;
    if (item.m_eKind == ControlKind::Button)
        return new CImageButton(pParent);
    if (item.m_nId == IDC_BANNER)
        return new CBannerStatic(pParent);
    return nullptr;
}

}  // namespace

CTarnwickDlg::CTarnwickDlg(std::shared_ptr<CTarnwickState> pState, QWidget* pParent)
    : CTrayDialog(pParent), m_pState(pState), m_pEngine(std::make_unique<CEngineControl>(std::move(pState)))
{
    // Title bar with system menu, minimize and close, but no maximize button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromUtf8(MainTemplate().m_szCaption));
    setFont(TemplateFont());
    m_hIcon = QIcon(IconPath(IDR_MAINFRAME));
    CreateControls(MainTemplate(), this, MakeMainControl);
    SetDialogSize(this, MainTemplate());
    m_pBanner = GetDlgItem<CBannerStatic>(this, IDC_BANNER);
    // The frame around the banner comes after it in the template and would
    // paint over it: the banner stays on top.
    m_pBanner->raise();
    // Each lambda captures its handler's member pointer and calls it on this window.
    for (const Command& command : kButtonCommands) {
        connect(Button(command.m_nId), &QAbstractButton::clicked, this,
                [this, pfn = command.m_pfnHandler] { (this->*pfn)(); });
    }
    // Runs once the template's controls exist, since it looks them up by id.
    OnInitDialog();
}

CTarnwickDlg::~CTarnwickDlg()
{
    // After done has already run OnDestroy, this call returns at once.
    OnDestroy();
}

CImageButton* CTarnwickDlg::Button(int nId) const
{
    return GetDlgItem<CImageButton>(this, nId);
}

void CTarnwickDlg::OnInitDialog()
{
    CreateWindowMenu();
    setWindowIcon(m_hIcon);

    m_pBanner->SetBackColor(static_cast<int32_t>(kBannerIdle));
    m_pBanner->AddSegment(QString::fromUtf8(kProductLine) + QString::fromUtf8(kBannerNotice), 0, kButtonFace);

    for (const ButtonPicture& picture : kButtonPictures) {
        CImageButton* pButton = Button(picture.m_nId);
        pButton->SetBitmaps(picture.m_nBitmap);
        pButton->m_bStretch = 1;
        pButton->update();
    }

    // The panels and the settings page must exist before ShowEngineState, which shows one of them
    // and hides the other.
    CreatePanels();
    m_pEngine->LoadRules();
    ShowEngineState();

    SetNotifyIcon(IDR_MAINFRAME);
    SetNotifyTip(QString::fromUtf8(kTrayTip));
    SetNotifyMenu(IDR_TRAY_MENU);
    // Made after the tray icon is set up, since it is built on that icon.
    m_pNotifier = new CAlertNotifier(TrayIcon(), QString::fromUtf8(kTrayTip), this);
    // Scanner rows are not counted: each is also an IDS row. Anomaly rows
    // are: they are shown nowhere else.
    connect(m_pListTableDlg, &CAlertPanel::RowsAdded, this, &CTarnwickDlg::OnRowsAdded);
    connect(m_pHighPPSDlg, &CAlertPanel::RowsAdded, this, &CTarnwickDlg::OnRowsAdded);
}

void CTarnwickDlg::OnRowsAdded(int nRows, int nTopAlerts, const QString& strLastTopAlert)
{
    // A sensor whose capture ended shows here first.
    ShowCaptureState();
    // Unread counts and notifications are kept only while the tray icon is shown; the capture
    // state above is updated either way.
    if (!m_bIconShown)
        return;
    AddUnread(nRows);
    m_pNotifier->OnAlerts(nTopAlerts, strLastTopAlert);
}

void CTarnwickDlg::ShowCaptureState()
{
    SetNotifyStatus(CaptureStateText(m_pEngine->CapturingAdapters()));
}

void CTarnwickDlg::CreateWindowMenu()
{
    m_pWindowMenu = new QMenu(this);
    for (const WindowMenuItem& item : kWindowMenuItems) {
        // An id of 0 marks a separator.
        if (item.m_nId == 0) {
            m_pWindowMenu->addSeparator();
            continue;
        }
        QAction* pAction = m_pWindowMenu->addAction(QString::fromUtf8(item.m_szText));
        pAction->setData(item.m_nId);
    }
    // Off by default: the sensors capture 68 bytes of each frame.
    WindowMenuAction(IDM_WHOLE_FRAMES)->setCheckable(true);
    // Off by default: the first-match engine of the rule language alone.
    WindowMenuAction(IDM_EXTENDED_DETECTION)->setCheckable(true);
    // Off by default: no desktop notifications.
    WindowMenuAction(IDM_NOTIFY_ALERTS)->setCheckable(true);
    // The Analyse entry's enabled state is recomputed each time the menu opens, not tracked as the
    // state changes.
    connect(m_pWindowMenu, &QMenu::aboutToShow, this, &CTarnwickDlg::UpdateWindowMenu);
    connect(m_pWindowMenu, &QMenu::triggered, this,
            [this](QAction* pAction) { OnSysCommand(pAction->data().toInt()); });
}

QAction* CTarnwickDlg::WindowMenuAction(int nId) const
{
    // Null when no action has the id.
    for (QAction* pAction : m_pWindowMenu->actions()) {
        if (!pAction->isSeparator() && pAction->data().toInt() == nId)
            return pAction;
    }
    return nullptr;
}

void CTarnwickDlg::CreatePanels()
{
    // The lower frame holds both the settings page and the alert list; ShowEngineState shows one
    // of them at a time.
    QWidget* pLowerFrame = GetDlgItem(this, IDC_LOWER_FRAME);
    m_pSettingPage = new CSensorSetting(*m_pEngine, pLowerFrame);
    m_pSettingPage->OnInitDialog();
    // Each panel places itself in its frame and registers for its rows.
    m_pListTableDlg = new CListTableDlg(m_pState, pLowerFrame);
    // Hidden until ShowEngineState decides which of the two lower-frame views shows.
    m_pListTableDlg->hide();
    m_pHighPPSDlg = new CHighPPSDlg(m_pState, GetDlgItem(this, IDC_ANOMALY_FRAME));
    m_pScannerDlg = new CScannerDlg(m_pState, GetDlgItem(this, IDC_SCANNER_FRAME));
}

void CTarnwickDlg::UpdateWindowMenu()
{
    // Live capture and a file's analysis never run at the same time.
    WindowMenuAction(IDM_ANALYSE_FILE)->setEnabled(m_pEngine->State() != EngineState::Running && !m_pAnalysis &&
                                                   !m_pEngine->IsShutDown());
}

void CTarnwickDlg::ShowEngineState()
{
    // Start stays disabled while a file is analysed, so live capture and analysis never overlap.
    Button(IDC_START)->setEnabled(m_pEngine->IsStartEnabled() && !m_pAnalysis);
    Button(IDC_STOP)->setEnabled(m_pEngine->IsStopEnabled());
    Button(IDC_SETTINGS)->setEnabled(m_pEngine->IsSettingsEnabled());
    // The alert list wins while a file's rows are shown, even when the engine would show the
    // settings page; Start, Stop and Settings clear that flag.
    const bool bPage = m_pEngine->IsSettingsPageShown() && !m_bFileRowsShown;
    m_pListTableDlg->setVisible(!bPage);
    m_pSettingPage->setVisible(bPage);
    ShowCaptureState();
}

void CTarnwickDlg::OnStart()
{
    // The same checks as the button's enabled state, so a command that arrives while Start is
    // disabled does nothing.
    if (!m_pEngine->IsStartEnabled() || m_pAnalysis)
        return;
    // Live capture ends file mode, so ShowEngineState may show the settings page again.
    m_bFileRowsShown = false;
    m_pBanner->SetBackColor(static_cast<int32_t>(kBannerRunning));
    m_pBanner->SetScrollRate(kBannerRate);
    m_pEngine->OnStart();
    ShowEngineState();
}

void CTarnwickDlg::OnStop()
{
    // Stop has no guard: the banner goes idle and file mode ends whatever the engine's state.
    m_pBanner->SetBackColor(static_cast<int32_t>(kBannerIdle));
    m_pBanner->SetScrollRate(0);
    m_bFileRowsShown = false;
    m_pEngine->OnStop();
    ShowEngineState();
}

void CTarnwickDlg::OnSettings()
{
    m_bFileRowsShown = false;
    m_pEngine->OnSettings();
    ShowEngineState();
}

void CTarnwickDlg::OnApplyButton()
{
    // Apply can change the engine's state, so the buttons and the visible view are derived again
    // after it.
    m_pSettingPage->OnApply();
    ShowEngineState();
}

void CTarnwickDlg::OnInfo()
{
    OnAbout();
}

void CTarnwickDlg::OnExit()
{
    // accept goes through done below, so OnDestroy runs before the dialog reports it has finished.
    accept();
}

void CTarnwickDlg::OnStatus()
{
    // The tray menu's Status entry acts like a double-click on the tray icon at the pointer.
    OnTrayDoubleClick(QCursor::pos());
}

void CTarnwickDlg::OnAbout()
{
    CAboutDlg dlg(this);
    dlg.exec();
}

void CTarnwickDlg::OnSkinSelect()
{
}

void CTarnwickDlg::OnSysCommand(int nId)
{
    switch (nId) {
    case IDM_ABOUTBOX:
        OnAbout();
        break;
    case IDM_ANALYSE_FILE:
        OnAnalyseFile();
        break;
    case IDM_SENSOR_STATUS:
        OnSensorStatus();
        break;
    case IDM_WHOLE_FRAMES:
        // From the next Start on.
        m_pEngine->SetSnapLen(WindowMenuAction(IDM_WHOLE_FRAMES)->isChecked() ? 0 : kSensorSnapLen);
        break;
    case IDM_NOTIFY_ALERTS:
        // The menu's check state, already toggled by the click, becomes the notifier's switch.
        m_pNotifier->SetEnabled(WindowMenuAction(IDM_NOTIFY_ALERTS)->isChecked());
        break;
    case IDM_EXTENDED_DETECTION:
        // Sensors take it when they are made: from the next Start (or file) on.
        m_pState->m_bExtendedDetection = WindowMenuAction(IDM_EXTENDED_DETECTION)->isChecked() ? 1 : 0;
        break;
    default:
        CTrayDialog::OnSysCommand(nId);
        break;
    }
}

void CTarnwickDlg::OnAnalyseFile()
{
    // A cancelled file dialog gives an empty path, and nothing starts.
    const QString strPath = QFileDialog::getOpenFileName(
        this, QString::fromUtf8(kAnalyseCaption), QString(),
        QStringLiteral("Capture files (*.pcap *.pcapng *.cap *.dmp);;All files (*)"));
    if (!strPath.isEmpty())
        AnalyseCaptureFile(strPath);
}

void CTarnwickDlg::OnSensorStatus()
{
    // Only one status window exists; a later command shows and raises the one already made.
    auto* pStatus = findChild<CSensorStatusDlg*>();
    if (!pStatus) {
        pStatus = new CSensorStatusDlg(*m_pEngine, this);
        // Connected only when the window is made, so ShowEngineState never runs twice for one
        // change.
        connect(pStatus, &CSensorStatusDlg::marksChanged, this, &CTarnwickDlg::ShowEngineState);
    }
    pStatus->show();
    pStatus->raise();
    pStatus->activateWindow();
}

bool CTarnwickDlg::AnalyseCaptureFile(const QString& strPath)
{
    // Refused while another analysis runs, after shutdown, or during live capture.
    if (m_pAnalysis || m_pEngine->IsShutDown() || m_pEngine->State() == EngineState::Running)
        return false;
    auto pAnalysis = std::make_unique<CCaptureFileJob>(m_pState, m_pEngine->RuleParser(),
                                                       static_cast<uint32_t>(m_pEngine->SnapLen()));
    std::string strError;
    // A failed start changes nothing in the window: the panels, flags and buttons stay as they
    // were.
    if (!pAnalysis->Start(strPath.toStdString(), strError)) {
        ShowMessageBox("Can't start the analysis: " + strError, kAnalyseCaption);
        return false;
    }
    // Draining first counts the live rows still queued as rows from before the file; with 40 rows
    // before and 52 after, the summary reports 12 alerts.
    m_pListTableDlg->DrainRows();
    m_pHighPPSDlg->DrainRows();
    m_nRowsBeforeAnalysis = {m_pListTableDlg->List().Core().GetItemCount(),
                             m_pHighPPSDlg->List().Core().GetItemCount()};
    m_tAnalysisStart = std::chrono::steady_clock::now();
    // Set before ShowEngineState, which then disables Start.
    m_pAnalysis = std::move(pAnalysis);
    m_strAnalysedFile = QFileInfo(strPath).fileName();
    for (CAlertPanel* pPanel : std::initializer_list<CAlertPanel*>{m_pListTableDlg, m_pHighPPSDlg, m_pScannerDlg})
        pPanel->SetRowOrigin(m_strAnalysedFile);
    m_bFileRowsShown = true;
    ShowEngineState();

    m_pProgress = new QProgressDialog(this);
    m_pProgress->setWindowTitle(QString::fromUtf8(kAnalyseCaption));
    m_pProgress->setLabelText(tr("Analysing %1").arg(m_strAnalysedFile));
    m_pProgress->setRange(0, kProgressSteps);
    // The dialog stays open at 100 percent until OnAnalysisProgress hides it, and shows at once
    // instead of after a delay.
    m_pProgress->setAutoClose(false);
    m_pProgress->setAutoReset(false);
    m_pProgress->setMinimumDuration(0);
    // The rows arrive in the panels behind it; the window takes no command
    // until the file is done.
    m_pProgress->setWindowModality(Qt::WindowModal);
    // Cancel only asks the job to stop; the timer still sees it finish and tears down as for any
    // other end.
    connect(m_pProgress, &QProgressDialog::canceled, this, [this] {
        if (m_pAnalysis)
            m_pAnalysis->Cancel();
    });
    m_pProgress->show();
    // Polls the job every kProgressInterval milliseconds; there is no signal when it finishes.
    m_pProgressTimer = new QTimer(this);
    connect(m_pProgressTimer, &QTimer::timeout, this, &CTarnwickDlg::OnAnalysisProgress);
    m_pProgressTimer->start(kProgressInterval);
    return true;
}

void CTarnwickDlg::OnAnalysisProgress()
{
    if (!m_pAnalysis)
        return;
    const uint64_t nSize = m_pAnalysis->FileSize();
    // A zero size would divide by zero. Example: 3,000,000 of 12,000,000 bytes read gives 250 of
    // 1000.
    if (nSize > 0)
        m_pProgress->setValue(static_cast<int>(m_pAnalysis->BytesRead() * kProgressSteps / nSize));
    m_pProgress->setLabelText(
        tr("Analysing %1: %2 frames read").arg(m_strAnalysedFile).arg(m_pAnalysis->FramesRead()));
    // The timer keeps polling until the job reports it is done.
    if (!m_pAnalysis->Done())
        return;
    const CaptureFileResult result = m_pAnalysis->Finish();
    // Cleared before ShowEngineState below, so Start is enabled again.
    m_pAnalysis.reset();
    // The file's last rows still carry its name; later rows are live.
    for (CAlertPanel* pPanel : std::initializer_list<CAlertPanel*>{m_pListTableDlg, m_pHighPPSDlg, m_pScannerDlg}) {
        // Drained while the origin still names the file, then cleared, so no file row is left
        // without its name.
        pPanel->DrainRows();
        pPanel->SetRowOrigin(QString());
    }
    m_pProgressTimer->deleteLater();
    m_pProgressTimer = nullptr;
    // Gone before any message: a box must not sit on a stale "0 frames read".
    m_pProgress->hide();
    m_pProgress->deleteLater();
    m_pProgress = nullptr;
    ShowEngineState();
    // An error is reported instead of the summary; a result that is neither an error nor complete
    // shows no box.
    if (!result.m_strError.empty()) {
        ShowMessageBox(m_strAnalysedFile.toStdString() + ": " + result.m_strError, kAnalyseCaption);
        return;
    }
    if (result.m_eStatus == CaptureFileStatus::kComplete)
        ShowMessageBox(AnalysisSummary(result.m_nFrames).toStdString(), kAnalyseCaption);
}

QString CTarnwickDlg::AnalysisSummary(uint64_t nFrames)
{
    // The panels hold every row of the file by now (drained at its end).
    const int nAlerts = m_pListTableDlg->List().Core().GetItemCount() - m_nRowsBeforeAnalysis[0];
    // Rows added to each panel since the analysis began, counted against the numbers saved in
    // AnalyseCaptureFile.
    const int nReports = m_pHighPPSDlg->List().Core().GetItemCount() - m_nRowsBeforeAnalysis[1];
    // Wall time since the analysis started, including any time the progress dialog waited; 12.34 s
    // is shown as "12.3".
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_tAnalysisStart).count();
    return tr("%1: %2 frames, %3 alerts, %4 heavy-traffic reports in %5 s")
        .arg(m_strAnalysedFile)
        .arg(nFrames)
        .arg(nAlerts)
        .arg(nReports)
        .arg(dSeconds, 0, 'f', 1);
}

void CTarnwickDlg::OnCommand(int nId)
{
    // The first entry with the id runs; an unknown id does nothing.
    for (const Command& command : kMenuCommands) {
        if (command.m_nId == nId) {
            (this->*command.m_pfnHandler)();
            return;
        }
    }
}

void CTarnwickDlg::done(int nResult)
{
    // Teardown comes before the base class's done emits finished, which queues the application's
    // quit.
    OnDestroy();
    CTrayDialog::done(nResult);
}

void CTarnwickDlg::OnDestroy()
{
    // done and the destructor both call this; only the first call does the work.
    if (m_bDestroyed)
        return;
    m_bDestroyed = true;
    if (m_bIconShown)
        RemoveNotifyIcon();
    m_pBanner->SetScrollRate(0);
    // A file's worker stops before its next frame.
    if (m_pAnalysis)
        m_pAnalysis->Cancel();
    // Stops every sensor and empties the panel and sound registrations;
    // what a worker still holds stays alive with it.
    m_pEngine->Shutdown();
    // Released only after the engine's shutdown.
    m_pAnalysis.reset();
}

void CTarnwickDlg::paintEvent(QPaintEvent*)
{
    // The skin, stretched over the whole client area; a missing picture
    // leaves it unpainted.
    const QPixmap skin(BitmapPath(IDB_SKIN));
    if (!skin.isNull())
        QPainter(this).drawPixmap(rect(), skin);
}

void CTarnwickDlg::mousePressEvent(QMouseEvent* pEvent)
{
    // The background moves the window, as a title bar would.
    if (pEvent->button() != Qt::LeftButton) {
        CTrayDialog::mousePressEvent(pEvent);
        return;
    }
    // The window system's own move is used where it works; otherwise the window follows the mouse
    // from the press. Pressing at (500,300) with the window at (400,250) keeps an offset of
    // (100,50), so the pointer at (520,310) puts the window at (420,260).
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    m_bDragging = true;
    m_ptDragOffset = pEvent->globalPosition().toPoint() - pos();
}

void CTarnwickDlg::mouseMoveEvent(QMouseEvent* pEvent)
{
    // Moves the window only while the left button that started the drag is still held.
    if (m_bDragging && (pEvent->buttons() & Qt::LeftButton))
        move(pEvent->globalPosition().toPoint() - m_ptDragOffset);
}

void CTarnwickDlg::mouseReleaseEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() == Qt::LeftButton)
        m_bDragging = false;
    CTrayDialog::mouseReleaseEvent(pEvent);
}

void CTarnwickDlg::contextMenuEvent(QContextMenuEvent* pEvent)
{
    // A right-click anywhere on the window opens the window menu at the pointer.
    m_pWindowMenu->popup(pEvent->globalPos());
}

}  // namespace tarnwick::ui
