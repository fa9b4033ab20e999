// The main window's life in the notification area. Run twice: on the
// offscreen platform, which has no notification area, and on an X server
// with one (TARNWICK_EXPECT_TRAY=1: Xvfb with trayer), where the icon is
// docked and clicked for real.
#include <QApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "common/DataDirectory.h"
#include "common/MessageBox.h"
#include "engine/EngineControl.h"
#include "ui/AlertNotifier.h"
#include "ui/HighPPSDlg.h"
#include "ui/ListTableDlg.h"
#include "ui/Resource.h"
#include "ui/ScannerDlg.h"
#include "ui/Tarnwick.h"
#include "ui/TarnwickDlg.h"

using namespace tarnwick;
using namespace tarnwick::ui;

class TrayTest : public QObject
{
    Q_OBJECT

private slots:
    // This runs once for the whole test case. m_bTray is fixed here, so each test below either
    // takes the tray path or skips itself for the whole run.
    void initTestCase();
    void init();
    void cleanup();
    void minimiseWithoutTrayIconifies();
    void minimiseHidesAndDoubleClickRestores();
    void restoreReturnsToTheFormerPlace();
    void rowsWhileHiddenMarkTheIconUntilRestored();
    void singleClickDoesNothing();
    void popupOpensAtTheCursorWithItsDefaultBoldLater();
    void aboutFromThePopupLeavesTheWindowHidden();
    void exitFromThePopupLeavesNoIcon();

private:
    bool Tray() const { return m_bTray; }
    // Clicks the docked icon with the X server's own pointer.
    bool ClickIcon(int nClicks, int nButton);
    static QString IconWindow();

    bool m_bTray = false;
    std::unique_ptr<CScopedMessageBox> m_pScoped;
    std::unique_ptr<CTarnwickDlg> m_pDlg;
};

void TrayTest::initTestCase()
{
    QVERIFY(EnterDirectory(qEnvironmentVariable("TARNWICK_DATA").toStdString()));
    CTarnwickApp::SetDialogBkColor();
    // Only when a tray is expected does the test wait up to 10 s. On the offscreen platform the
    // check is made once and comes out false.
    if (qEnvironmentVariableIntValue("TARNWICK_EXPECT_TRAY")) {
        // trayer takes a moment to claim the notification area.
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
    }
    m_bTray = QSystemTrayIcon::isSystemTrayAvailable();
}

// Each test gets a new dialog, shown and exposed, so no state carries over from the test before
// it.
void TrayTest::init()
{
    m_pScoped = std::make_unique<CScopedMessageBox>(std::make_shared<CMessageRecorder>());
    m_pDlg = std::make_unique<CTarnwickDlg>(std::make_shared<CTarnwickState>());
    m_pDlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pDlg.get()));
}

void TrayTest::cleanup()
{
    // The dialog is destroyed before the scoped message box it was created under, in the reverse
    // order of init.
    m_pDlg.reset();
    m_pScoped.reset();
}

QString TrayTest::IconWindow()
{
    // The docked icon is the application's one small window on the screen.
    QProcess search;
    // The bash loop lists visible windows whose class name is the application's name. Each
    // window's geometry is loaded into WIDTH and HEIGHT, and only windows of at most 32×32 are
    // printed. The main window is larger, so only the docked icon is left.
    search.start(QStringLiteral("bash"),
                 {QStringLiteral("-c"),
                  QStringLiteral("for id in $(xdotool search --onlyvisible --classname '%1'); do "
                                 "eval \"$(xdotool getwindowgeometry --shell \"$id\")\"; "
                                 "if [ \"$WIDTH\" -le 32 ] && [ \"$HEIGHT\" -le 32 ]; then echo \"$id\"; fi; done")
                      .arg(QCoreApplication::applicationName())});
    // The call waits with QProcess's default timeout. Empty output means the icon was not found,
    // and several small windows would come back as ids joined by line breaks.
    search.waitForFinished();
    return QString::fromLatin1(search.readAllStandardOutput()).trimmed();
}

bool TrayTest::ClickIcon(int nClicks, int nButton)
{
    // Once it is docked and shown.
    QString strWindow = IconWindow();
    // The search runs again every 100 ms until a window id appears or 10 s pass, because trayer
    // may dock the icon a little after it is shown.
    for (QDeadlineTimer deadline(10000); strWindow.isEmpty() && !deadline.hasExpired(); strWindow = IconWindow())
        QTest::qWait(100);
    if (strWindow.isEmpty())
        return false;
    // The pointer moves to (11,11) inside the icon's window and clicks nClicks times, 80 ms apart.
    // nButton is an X button number, 1 for left and 3 for right. Only an exit code of 0 counts as
    // success.
    const int nResult = QProcess::execute(
        QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), strWindow,
                                    QStringLiteral("11"), QStringLiteral("11"), QStringLiteral("click"),
                                    QStringLiteral("--repeat"), QString::number(nClicks), QStringLiteral("--delay"),
                                    QStringLiteral("80"), QString::number(nButton)});
    return nResult == 0;
}

void TrayTest::minimiseWithoutTrayIconifies()
{
    if (Tray())
        QSKIP("the desktop has a notification area");
    CTarnwickDlg& dlg = *m_pDlg;
    // With no notification area, minimising just iconifies the window, and no tray icon is added.
    dlg.WindowMenuAction(SC_MINIMIZE)->trigger();
    QVERIFY(dlg.isMinimized());
    QCOMPARE(dlg.m_bIconShown, 0);
    QVERIFY(!dlg.TrayIcon()->isVisible());
    // The popup's "Status" does nothing then: there is no icon to take away.
    dlg.TrayMenu()->actions().at(0)->trigger();
    QVERIFY(dlg.isMinimized());
}

void TrayTest::minimiseHidesAndDoubleClickRestores()
{
    if (!Tray())
        QSKIP("no notification area");
    CTarnwickDlg& dlg = *m_pDlg;
    // The test runs two rounds to show that hiding and restoring can be repeated on the same
    // dialog.
    for (int nRound = 0; nRound < 2; ++nRound) {
        dlg.WindowMenuAction(SC_MINIMIZE)->trigger();
        QTRY_VERIFY(!dlg.isVisible());
        QCOMPARE(dlg.m_bIconShown, 1);
        QVERIFY(dlg.TrayIcon()->isVisible());
        QVERIFY(ClickIcon(2, 1));
        QTRY_VERIFY(dlg.isVisible());
        QCOMPARE(dlg.m_bIconShown, 0);
        QVERIFY(!dlg.TrayIcon()->isVisible());
    }
    // The desktop's own minimise (the title bar's button) goes the same way.
    dlg.showMinimized();
    QTRY_VERIFY(!dlg.isVisible());
    QCOMPARE(dlg.m_bIconShown, 1);
    // The popup's "Status" restores like a double-click.
    dlg.TrayMenu()->actions().at(0)->trigger();
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.m_bIconShown, 0);
    // The icon is never added twice nor removed twice.
    QVERIFY(dlg.AddNotifyIcon());
    QTest::ignoreMessage(QtDebugMsg, "ICON ALREADY VISIBLE");
    QVERIFY(!dlg.AddNotifyIcon());
    QVERIFY(dlg.RemoveNotifyIcon());
    QTest::ignoreMessage(QtDebugMsg, "ICON ALREADY HIDDEN");
    QVERIFY(!dlg.RemoveNotifyIcon());
}

void TrayTest::restoreReturnsToTheFormerPlace()
{
    if (!Tray())
        QSKIP("no notification area");
    CTarnwickDlg& dlg = *m_pDlg;
    // Both ways into the tray; the window is moved by the window system (as
    // a drag would), not by the program.
    const struct {
        const char* m_szPath;
        QPoint m_pt;
        std::function<void()> m_fnMinimise;
    } aCases[] = {
        {"window menu", QPoint(40, 30), [&] { dlg.WindowMenuAction(SC_MINIMIZE)->trigger(); }},
        {"desktop's minimise", QPoint(300, 200), [&] { dlg.showMinimized(); }},
    };
    for (const auto& c : aCases) {
        // xdotool moves the window by its X id. The QTRY then waits until the window has left the
        // screen-centred position, which shows that the move has landed.
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QString::number(dlg.winId()),
                                                      QString::number(c.m_pt.x()), QString::number(c.m_pt.y())});
        QTRY_VERIFY2(dlg.geometry().topLeft() != dlg.screen()->availableGeometry().center() - dlg.rect().center(),
                     c.m_szPath);
        // The 200 ms waits let the window manager settle, so that the geometry recorded before and
        // the one compared after are both final.
        QTest::qWait(200);
        const QRect rcBefore = dlg.geometry();
        c.m_fnMinimise();
        QTRY_VERIFY2(!dlg.isVisible(), c.m_szPath);
        dlg.OnStatus();
        QVERIFY2(QTest::qWaitForWindowExposed(&dlg), c.m_szPath);
        QTest::qWait(200);
        // The whole rectangle is compared exactly, size as well as position.
        QCOMPARE(dlg.geometry(), rcBefore);
    }
}

void TrayTest::rowsWhileHiddenMarkTheIconUntilRestored()
{
    if (!Tray())
        QSKIP("no notification area");
    CTarnwickDlg& dlg = *m_pDlg;
    QStringList aNotes;
    dlg.Notifier().SetShowFunc([&](const QString&, const QString& strText) { aNotes << strText; });
    // Notifications are switched on, so aNotes records what is shown while the window is hidden.
    dlg.WindowMenuAction(IDM_NOTIFY_ALERTS)->trigger();
    // The lambda queues nRows identical rows on the panel and then drains them in a single call.
    const auto addRows = [&](CAlertPanel* pPanel, std::string_view szMessage, int nSound, int nRows) {
        const std::string_view aRow[] = {"12:00:00", szMessage, "10.0.0.1/1", "10.0.0.2/2", "", "1"};
        for (int i = 0; i < nRows; ++i)
            pPanel->Queue()->AddRow(aRow, nSound);
        pPanel->DrainRows();
    };
    // The cache key is compared instead of the pixels. A changed key shows that the icon was
    // replaced, and getting the same key back shows that the plain icon itself was restored.
    const qint64 nPlainIcon = dlg.TrayIcon()->icon().cacheKey();
    const QString strPlainTip = dlg.TrayIcon()->toolTip();

    // Seen while shown: nothing counts.
    addRows(dlg.ListTablePanel(), "seen", 2, 1);
    // The "seen" row was drained while the window was visible, so minimising afterwards leaves the
    // tooltip as it was.
    dlg.WindowMenuAction(SC_MINIMIZE)->trigger();
    QTRY_VERIFY(!dlg.isVisible());
    QCOMPARE(dlg.TrayIcon()->toolTip(), strPlainTip);

    addRows(dlg.ListTablePanel(), "low", 0, 2);
    addRows(dlg.ListTablePanel(), "top", 2, 1);
    addRows(dlg.ScannerPanel(), "scanner copy", 2, 5);  // each is an IDS row too
    addRows(dlg.HighPPSPanel(), "anomaly", -1, 1);
    // Four drains over nine rows leave Unread at 4, and the tooltip gets a matching line.
    QCOMPARE(dlg.Unread(), 4);
    QCOMPARE(dlg.TrayIcon()->toolTip(), strPlainTip + QStringLiteral("\n4 new alerts"));
    QVERIFY(dlg.TrayIcon()->icon().cacheKey() != nPlainIcon);
    // Only "top" is shown; none of the later rows reach aNotes during this test.
    QCOMPARE(aNotes, QStringList{QStringLiteral("top")});

    // OnStatus is the same path the popup's Status action takes. It clears the count, the tooltip
    // line and the mark together.
    dlg.OnStatus();
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.Unread(), 0);
    QCOMPARE(dlg.TrayIcon()->toolTip(), strPlainTip);
    QCOMPARE(dlg.TrayIcon()->icon().cacheKey(), nPlainIcon);
    // Hidden again, the count starts afresh.
    dlg.WindowMenuAction(SC_MINIMIZE)->trigger();
    addRows(dlg.ListTablePanel(), "again", 0, 1);
    // The count after a second hide starts from zero, so a single row gives the singular wording.
    QCOMPARE(dlg.TrayIcon()->toolTip(), strPlainTip + QStringLiteral("\n1 new alert"));
}

void TrayTest::singleClickDoesNothing()
{
    if (!Tray())
        QSKIP("no notification area");
    CTarnwickDlg& dlg = *m_pDlg;
    dlg.WindowMenuAction(SC_MINIMIZE)->trigger();
    QSignalSpy activated(dlg.TrayIcon(), &QSystemTrayIcon::activated);
    QVERIFY(ClickIcon(1, 1));
    // A single click does reach the icon, since activated fires once, but it leaves the window
    // hidden.
    QTRY_COMPARE(activated.count(), 1);
    // The 300 ms wait is fixed and is not taken from doubleClickInterval as it is in the popup
    // test.
    QTest::qWait(300);  // past the double-click interval
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.m_bIconShown, 1);
}

void TrayTest::popupOpensAtTheCursorWithItsDefaultBoldLater()
{
    if (!Tray())
        QSKIP("no notification area");
    CTarnwickDlg& dlg = *m_pDlg;
    dlg.WindowMenuAction(SC_MINIMIZE)->trigger();
    QMenu* pPopup = dlg.TrayMenu();
    QSignalSpy shown(pPopup, &QMenu::aboutToShow);
    for (int nShowing = 1; nShowing <= 2; ++nShowing) {
        // Button 3 is the right button, so this opens the context popup rather than restoring the
        // window.
        QVERIFY(ClickIcon(1, 3));
        QTRY_COMPARE(shown.count(), nShowing);
        QTRY_VERIFY(pPopup->isVisible());
        // The first showing has no default action. Only from the second showing on is Status the
        // default.
        if (nShowing == 1)
            QVERIFY(pPopup->defaultAction() == nullptr);
        else
            QVERIFY(pPopup->defaultAction() == pPopup->actions().at(0));  // "Status", bold
        // Its bottom-left corner at the cursor, unless the screen's edge
        // pushed it back inside.
        const QRect rcPopup = pPopup->geometry();
        const QPoint ptCursor = QCursor::pos();
        // The left edge must be within 1 px of the cursor unless the popup was pushed back from
        // the right edge of the screen.
        QVERIFY(qAbs(rcPopup.left() - ptCursor.x()) <= 1 || rcPopup.right() >= pPopup->screen()->geometry().right() - 1);
        // QRect::bottom is the last row inside the rectangle, so bottom + 1 is the row just below
        // it, which should be the cursor's row.
        QVERIFY(qAbs(rcPopup.bottom() + 1 - ptCursor.y()) <= 1);
        pPopup->hide();
        QTRY_VERIFY(!pPopup->isVisible());
        // A second press within the interval would be a double-click.
        QTest::qWait(QApplication::doubleClickInterval() + 100);
    }
}

void TrayTest::aboutFromThePopupLeavesTheWindowHidden()
{
    if (!Tray())
        QSKIP("no notification area");
    CTarnwickDlg& dlg = *m_pDlg;
    dlg.WindowMenuAction(SC_MINIMIZE)->trigger();
    QTRY_VERIFY(!dlg.isVisible());
    QString strTitle;
    bool bMainHidden = false;
    // trigger() only returns after the modal About box closes. This zero-delay timer runs inside
    // that box's event loop, records its title and whether the main window is still hidden, then
    // closes it so the test can go on.
    QTimer::singleShot(0, this, [&] {
        if (QWidget* pModal = QApplication::activeModalWidget()) {
            strTitle = pModal->windowTitle();
            bMainHidden = !dlg.isVisible();
            pModal->close();
        }
    });
    dlg.TrayMenu()->actions().at(1)->trigger();  // "&About"
    QCOMPARE(strTitle, QStringLiteral("About Veltrane V1.0 Home Edition"));
    QVERIFY(bMainHidden);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.m_bIconShown, 1);
}

void TrayTest::exitFromThePopupLeavesNoIcon()
{
    if (!Tray())
        QSKIP("no notification area");
    CTarnwickDlg& dlg = *m_pDlg;
    dlg.WindowMenuAction(SC_MINIMIZE)->trigger();
    QTRY_VERIFY(!dlg.isVisible());
    QSignalSpy finished(&dlg, &QDialog::finished);
    // Index 3 is Exit. finished fires during trigger() itself, so no QTRY wait is needed.
    dlg.TrayMenu()->actions().at(3)->trigger();  // "&Exit"
    QCOMPARE(finished.count(), 1);
    QCOMPARE(dlg.m_bIconShown, 0);
    QVERIFY(!dlg.TrayIcon()->isVisible());
    // Exit removes the icon and shuts down the engine as well as closing the window.
    QVERIFY(dlg.Engine().IsShutDown());
}

QTEST_MAIN(TrayTest)
#include "TrayTest.moc"
