// tarnwick-screenshots DIR: writes a PNG of each state of the window that a
// user meets: just opened, settings applied, running with rows in every
// panel, stopped, the settings page again, the details of an alert, the
// about box, the tray menu and the window menu. Runs on any Qt platform
// (offscreen, or an X server).
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QMenu>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "common/DataDirectory.h"
#include "common/MessageBox.h"
#include "engine/EngineControl.h"
#include "ui/AboutDlg.h"
#include "ui/DetailMsgDlg.h"
#include "ui/SensorSetting.h"
#include "ui/Tarnwick.h"
#include "ui/TarnwickDlg.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::ui;

// Rows as the engine hands them to the panels, for a window that shows
// what a short attack looks like.
struct SampleRow {
    CSharedSlot<CRowReceiver> CTarnwickState::* m_pPanel;
    std::vector<std::string_view> m_aTexts;
};
const SampleRow kSampleRows[] = {
    {&CTarnwickState::m_pListTableDlg,
     {"14:02:07", "SCAN FIN scan, FIN without ACK", "203.0.113.7/40122", "192.168.1.20/22", "", "781009"}},
    {&CTarnwickState::m_pScannerDlg, {"14:02:07", "SCAN FIN scan, FIN without ACK", "203.0.113.7/40122"}},
    {&CTarnwickState::m_pListTableDlg,
     {"14:02:11", "WEB directory traversal in the request path", "203.0.113.7/51544", "192.168.1.20/80", "",
      "1000702"}},
    {&CTarnwickState::m_pListTableDlg,
     {"14:02:12", "WEB Code Red request for default.ida", "198.51.100.23/33012", "192.168.1.20/80",
      "cve,2001-0500", "1000701"}},
    {&CTarnwickState::m_pHighPPSDlg,
     {"14:02:15", "Heavy Traffic(Possible Abnormal)", "412/60", "198.51.100.9 --> 192.168.1.20"}},
    {&CTarnwickState::m_pListTableDlg,
     {"14:02:19", "FTP login attempt as root", "198.51.100.44/50211", "192.168.1.20/21", "", "1000402"}},
};

void AddSampleRows(CTarnwickState& state)
{
    for (const SampleRow& row : kSampleRows) {
        if (const std::shared_ptr<CRowReceiver> pPanel = (state.*row.m_pPanel).load())
            pPanel->AddRow(row.m_aTexts, -1);
    }
}

bool Save(QWidget* pWidget, const QString& strPath)
{
    QApplication::processEvents();
    const bool bOk = pWidget->grab().save(strPath, "PNG");
    std::fprintf(stderr, "%s %s\n", bOk ? "wrote" : "cannot write", qPrintable(strPath));
    return bOk;
}

// Shows a popup menu, saves it and closes it.
bool SaveMenu(QMenu* pMenu, const QString& strPath)
{
    pMenu->popup(QPoint(40, 40));
    QApplication::processEvents();
    const bool bOk = Save(pMenu, strPath);
    pMenu->hide();
    return bOk;
}

}  // namespace

int main(int argc, char** argv)
{
    // The arguments first: a usage error or --help needs no display.
    constexpr const char* kUsage = "usage: tarnwick-screenshots DIR\n";
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 2 || std::string_view(argv[1]).starts_with('-')) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Without a display the pictures are drawn offscreen.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString strDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(strDir);
    const auto path = [&](const char* szName) { return strDir + '/' + QString::fromUtf8(szName) + ".png"; };

    EnterDataDirectory();
    CTarnwickApp::SetDialogBkColor();
    // Messages (an adapter that cannot be opened) are written, not shown.
    CScopedMessageBox box(std::make_shared<CStderrMessageBox>());
    auto pState = std::make_shared<CTarnwickState>();
    bool bOk = true;
    {
        CTarnwickDlg dlg(pState);
        dlg.show();
        bOk &= Save(&dlg, path("window-opened"));

        // The loopback adapter is on every machine; the shots need no frame.
        CSensorSetting* pPage = dlg.SettingPage();
        const int nLoopback = pPage->AdapterList()->findText(QStringLiteral(" lo"), Qt::MatchEndsWith);
        pPage->AdapterList()->setCurrentIndex(nLoopback >= 0 ? nLoopback : 0);
        dlg.OnApplyButton();
        bOk &= Save(&dlg, path("settings-applied"));

        dlg.OnStart();
        AddSampleRows(*pState);
        // Long enough for the banner to scroll (an application quit would
        // close the window).
        QEventLoop loop;
        QTimer::singleShot(400, &loop, &QEventLoop::quit);
        loop.exec();
        bOk &= Save(&dlg, path("running"));
        // The picture for the README.
        bOk &= Save(&dlg, path("tarnwick-window"));

        dlg.OnStop();
        bOk &= Save(&dlg, path("stopped"));
        dlg.OnSettings();
        bOk &= Save(&dlg, path("settings-page"));

        // The details of the newest alert, as a double-click in the IDS
        // panel opens them.
        CDetailMsgDlg details(&dlg);
        const SampleRow& alert = kSampleRows[5];
        details.m_strTime = alert.m_aTexts[0];
        details.m_strMessage = alert.m_aTexts[1];
        details.m_strRemoteAddress = alert.m_aTexts[2];
        details.m_strLocalAddress = alert.m_aTexts[3];
        details.UpdateControls();
        details.show();
        bOk &= Save(&details, path("alert-details"));
        details.hide();

        CAboutDlg about(&dlg);
        about.show();
        bOk &= Save(&about, path("about-box"));
        about.hide();

        dlg.TrayMenu()->setDefaultAction(dlg.TrayMenu()->actions().value(dlg.m_nDefaultItem));
        bOk &= SaveMenu(dlg.TrayMenu(), path("tray-menu"));
        bOk &= SaveMenu(dlg.WindowMenu(), path("window-menu"));
        dlg.OnExit();
    }
    return bOk ? 0 : 1;
}
