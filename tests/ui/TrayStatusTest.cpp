// What the tray tells while the window is hidden: the tooltip's lines, the
// unread mark, the notifications' rate limit, and the capture state on a
// real adapter (needs root for its network namespace; skipped otherwise).
#include <QComboBox>
#include <QImage>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include <chrono>
#include <memory>

#include "common/DataDirectory.h"
#include "common/MessageBox.h"
#include "engine/EngineControl.h"
#include "engine/EngineTestSupport.h"
#include "engine/NetnsFixture.h"
#include "support/TestSupport.h"
#include "ui/AlertNotifier.h"
#include "ui/ImageButton.h"
#include "ui/ListTableDlg.h"
#include "ui/NotifyThrottle.h"
#include "ui/Resource.h"
#include "ui/SensorSetting.h"
#include "ui/Tarnwick.h"
#include "ui/TarnwickDlg.h"
#include "ui/TrayStatus.h"
#include "LiveWindowSetup.h"

using namespace tarnwick;
using namespace tarnwick::ui;
using namespace std::chrono_literals;

// QTest runs each private slot below as one test function, and a failed QVERIFY or QCOMPARE ends
// only the function it is written in.
class TrayStatusTest : public QObject
{
    Q_OBJECT

private slots:
    void throttleShowsOnePerIntervalAndCountsTheRest();
    void notifierTellsTheHeldBackCount();
    void tooltipLinesStayWithinTheDesktopsCut();
    void unreadMarkIsARedDotInTheCorner();
    void notifyOnAlertsIsOffByDefault();
    void panelReportsRowsAndTopAlertsPerDrain();
    void tooltipFollowsTheCapture();
};

namespace {

// A clock the test moves by hand.
struct FakeClock {
    // Tests set or advance this value directly; the throttle and the notifier see it only through
    // the function that Func returns.
    CNotifyThrottle::Clock::time_point m_t{std::chrono::hours(1)};
    CNotifyThrottle::NowFunc Func()
    {
        // The lambda captures this, so the FakeClock has to outlive every throttle or notifier
        // that holds the function.
        return [this] { return m_t; };
    }
};

}  // namespace

void TrayStatusTest::throttleShowsOnePerIntervalAndCountsTheRest()
{
    FakeClock clock;
    // With a 10 s interval, a pending alert is due 10 s after the last one shown. Trace the table
    // below: at 0 ms the first alert is shown with 0 held back. Alerts added at 1000 ms and 9999
    // ms bring the pending count to 3. At 10000 ms Poll shows one of them and reports the other 2.
    // By 25000 ms, 15 s have passed, so 4 new alerts come out at once as 1 shown and 3 held back.
    CNotifyThrottle throttle(10s, clock.Func());
    // At each time: alerts added, then what Poll gives (-1: nothing shown).
    const struct {
        std::chrono::milliseconds m_t;
        size_t m_nAdded;
        int m_nShown;
    } aSteps[] = {
        {0ms, 0, -1},      // nothing waits
        {0ms, 1, 0},       // the first is shown at once
        {1000ms, 1, -1},   // too soon: held back
        {9999ms, 2, -1},   // still within the interval
        {10000ms, 0, 2},   // due: stands for 3, names 1, 2 held back
        {10000ms, 0, -1},  // nothing waits
        {25000ms, 4, 3},   // a quiet spell: shown at once
    };
    // Each step places the clock at an absolute offset from this start rather than advancing it,
    // so the steps must stay in time order.
    const auto tStart = clock.m_t;
    for (const auto& step : aSteps) {
        clock.m_t = tStart + step.m_t;
        // Add(0) is still called on the steps that add nothing, so Poll is tested after an empty
        // Add as well.
        throttle.Add(step.m_nAdded);
        const std::optional<size_t> nShown = throttle.Poll();
        QCOMPARE(nShown ? static_cast<int>(*nShown) : -1, step.m_nShown);
    }
    throttle.Add(1);
    // The last show was at 25000 ms and the clock has not moved, so one new alert waits the full
    // 10 s; 4 s later it waits the remaining 6 s.
    QCOMPARE(throttle.Wait(), CNotifyThrottle::Clock::duration(10s));
    clock.m_t += 4s;
    QCOMPARE(throttle.Wait(), CNotifyThrottle::Clock::duration(6s));
    // Once Reset has run, Wait is zero and Poll gives nothing, even though one alert was added
    // before it.
    throttle.Reset();
    QCOMPARE(throttle.Wait(), CNotifyThrottle::Clock::duration::zero());
    QVERIFY(!throttle.Poll());
}

void TrayStatusTest::notifierTellsTheHeldBackCount()
{
    FakeClock clock;
    QSystemTrayIcon icon(QIcon(IconPath(IDR_MAINFRAME)));
    CAlertNotifier notifier(&icon, QStringLiteral("Title"), nullptr, clock.Func());
    QStringList aShown;
    // The show function takes the place of the real tray message, so each message shown is
    // recorded as "title|text".
    notifier.SetShowFunc([&](const QString& strTitle, const QString& strText) { aShown << strTitle + "|" + strText; });

    icon.show();
    // The notifier starts disabled, and an alert that arrives while it is off is dropped rather
    // than kept for later.
    notifier.OnAlerts(1, QStringLiteral("ignored: off"));
    QVERIFY(aShown.isEmpty());
    notifier.SetEnabled(true);
    notifier.OnAlerts(1, QStringLiteral("first"));
    // Alerts two and three fall inside the interval, so 3 alerts are pending. When they come due,
    // the text of the latest one is shown, plus a line for the other 2.
    notifier.OnAlerts(2, QStringLiteral("second"));
    notifier.OnAlerts(1, QStringLiteral("third"));
    QCOMPARE(aShown, QStringList{QStringLiteral("Title|first")});
    clock.m_t += 10s;
    notifier.ShowDue();  // what the timer does
    QCOMPARE(aShown.size(), 2);
    QCOMPARE(aShown.back(), QStringLiteral("Title|third\n2 more alerts held back"));

    // Held back when the window comes back: never told.
    notifier.OnAlerts(1, QStringLiteral("fourth"));
    icon.hide();
    clock.m_t += 10s;
    // ShowDue is called once while the icon is hidden and again after the icon is shown. The count
    // stays at 2 both times, so the "fourth" alert is dropped, not shown late.
    notifier.ShowDue();
    icon.show();
    notifier.ShowDue();
    QCOMPARE(aShown.size(), 2);
}

void TrayStatusTest::tooltipLinesStayWithinTheDesktopsCut()
{
    // A 70-character tip is longer than the 63-character limit, so it is cut to its first 63
    // characters while the capture line is kept whole.
    const QString strLong(70, QLatin1Char('x'));
    const struct {
        QString m_strTip;
        int m_nAdapters;
        int m_nUnread;
        QString m_strExpected;
    } aCases[] = {
        {QStringLiteral("Veltrane Home V1.0"), 0, 0, QStringLiteral("Veltrane Home V1.0\nnot capturing")},
        {QStringLiteral("Veltrane Home V1.0"), 1, 1,
         QStringLiteral("Veltrane Home V1.0\ncapturing on 1 adapter\n1 new alert")},
        {QStringLiteral("T"), 12, 123456, QStringLiteral("T\ncapturing on 12 adapters\n123456 new alerts")},
        {strLong, 0, 0, strLong.left(63) + QStringLiteral("\nnot capturing")},
    };
    for (const auto& c : aCases) {
        // The tip has the product line, then the capture line, then the unread line. The unread
        // line is left out when the count is 0, and "adapter" and "alert" are singular when the
        // count is 1.
        const QString strTip = ComposeTrayTip(c.m_strTip, CaptureStateText(c.m_nAdapters), c.m_nUnread);
        QCOMPARE(strTip, c.m_strExpected);
        for (const QString& strLine : strTip.split(QLatin1Char('\n')))
            QVERIFY(strLine.size() <= 63);
    }
}

void TrayStatusTest::unreadMarkIsARedDotInTheCorner()
{
    const QIcon icon(IconPath(IDR_MAINFRAME));
    for (const int nSize : {16, 32}) {
        const QImage plain = icon.pixmap(nSize).toImage();
        const QImage marked = MarkUnread(icon).pixmap(nSize).toImage();
        QCOMPARE(marked.size(), plain.size());
        // The dot is sampled near the top-right corner, at (12,3) for 16 px and at (25,6) for 32
        // px. The unchanged pixel is checked near the bottom-left, at (4,12) and (8,24).
        const QColor dot = marked.pixelColor(nSize * 4 / 5, nSize / 5);
        QVERIFY2(dot.red() > 180 && dot.green() < 60 && dot.blue() < 60, qPrintable(dot.name()));
        // The rest of the icon is left as it was.
        QCOMPARE(marked.pixel(nSize / 4, nSize * 3 / 4), plain.pixel(nSize / 4, nSize * 3 / 4));
    }
}

void TrayStatusTest::notifyOnAlertsIsOffByDefault()
{
    // TARNWICK_DATA must name the program's data directory, or the dialog below cannot be built.
    QVERIFY(EnterDirectory(qEnvironmentVariable("TARNWICK_DATA").toStdString()));
    CScopedMessageBox box(std::make_shared<CMessageRecorder>());
    CTarnwickDlg dlg(std::make_shared<CTarnwickState>());
    QAction* pAction = dlg.WindowMenuAction(IDM_NOTIFY_ALERTS);
    QVERIFY(pAction);
    QCOMPARE(pAction->text(), QStringLiteral("Notify on Alerts"));
    QVERIFY(pAction->isCheckable() && !pAction->isChecked());
    QVERIFY(!dlg.Notifier().IsEnabled());
    // Triggering the checkable action enables the notifier directly; no Apply is needed.
    pAction->trigger();
    QVERIFY(dlg.Notifier().IsEnabled());
    // Nothing is capturing and nothing is unread, so the tooltip is only the product line and "not
    // capturing".
    QCOMPARE(dlg.TrayIcon()->toolTip(), QStringLiteral("Veltrane Home V1.0\nnot capturing"));
}

void TrayStatusTest::panelReportsRowsAndTopAlertsPerDrain()
{
    auto pState = std::make_shared<CTarnwickState>();
    CListTableDlg panel(pState, nullptr);
    QSignalSpy added(&panel, &CAlertPanel::RowsAdded);
    const auto add = [&](std::string_view szMessage, int nSound) {
        const std::string_view aRow[] = {"12:00:00", szMessage, "10.0.0.1/1", "10.0.0.2/2", "", "1"};
        // Each row is queued through the panel that the shared state points to, and nothing
        // reaches the RowsAdded spy until the rows are drained.
        pState->m_pListTableDlg.load()->AddRow(aRow, nSound);
    };
    add("low", 0);
    add("top one", 2);
    add("top two", 2);
    add("level 3", 1);
    panel.DrainRows();
    QCOMPARE(added.count(), 1);
    // Four rows are in one report. The values 2 and "top two" come from the two sound-2 rows, and
    // the message named is the later row's, not the earlier one's.
    QCOMPARE(added.at(0), (QVariantList{4, 2, QStringLiteral("top two")}));
    panel.DrainRows();  // nothing new: no report
    QCOMPARE(added.count(), 1);
    // Rows taken by the frame timer are reported too.
    add("later", 0);
    // No DrainRows call is made here. QTRY waits for the panel's own timer to take the row.
    QTRY_COMPARE(added.count(), 2);
    // A single sound-0 row is reported with 0 and an empty message.
    QCOMPARE(added.at(1), (QVariantList{1, 0, QString()}));
}

void TrayStatusTest::tooltipFollowsTheCapture()
{
    // The argument 2 gives two capture ends, numbered 0 and 1. A setup without network access
    // skips the test; any other setup error fails it.
    test::CLiveWindowSetup live(2);
    if (!live.NetworkOk())
        QSKIP(live.Error().c_str());
    QVERIFY2(live.Ok(), live.Error().c_str());

    CTarnwickDlg dlg(std::make_shared<CTarnwickState>());
    // Applies the adapter (marked adapters add up) and starts.
    const auto start = [&](const std::string& strAdapter) {
        QVERIFY(test::ApplyAdapter(dlg, strAdapter));
        QTest::mouseClick(dlg.Button(IDC_START), Qt::LeftButton);
        QCOMPARE(dlg.Engine().State(), EngineState::Running);
    };
    const QString strProduct = QStringLiteral("Veltrane Home V1.0\n");

    // An adapter gone between the listing and Start: running, yet capturing
    // nothing.
    QVERIFY(live.Network().Ip("link del " + test::CTestNetwork::CaptureEnd(1)));
    start(test::CTestNetwork::CaptureEnd(1));
    QCOMPARE(dlg.TrayIcon()->toolTip(), strProduct + QStringLiteral("not capturing"));
    QTest::mouseClick(dlg.Button(IDC_STOP), Qt::LeftButton);
    QTest::mouseClick(dlg.Button(IDC_SETTINGS), Qt::LeftButton);

    // The one that opens counts; the gone one still does not.
    start(test::CTestNetwork::CaptureEnd(0));
    // Adapter 1 is still marked from the first run, yet only adapter 0 opens, so the tooltip says
    // 1 adapter.
    QCOMPARE(dlg.TrayIcon()->toolTip(), strProduct + QStringLiteral("capturing on 1 adapter"));
    QTest::mouseClick(dlg.Button(IDC_STOP), Qt::LeftButton);
    // Stop at once returns the capture line to "not capturing".
    QCOMPARE(dlg.TrayIcon()->toolTip(), strProduct + QStringLiteral("not capturing"));
    QTest::mouseClick(dlg.Button(IDC_EXIT), Qt::LeftButton);
}

QTEST_MAIN(TrayStatusTest)
#include "TrayStatusTest.moc"
