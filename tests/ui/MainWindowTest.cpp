// The main window on the offscreen platform, driven by clicks and keys: the
// button states through Start, Stop and Settings, Apply's validation and
// marks, the syslog switch, the window menu and the about box, dragging by
// the background, and the three ways the window ends.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

#include "common/DataDirectory.h"
#include "common/MessageBox.h"
#include "engine/EngineControl.h"
#include "ui/BannerStatic.h"
#include "ui/HighPPSDlg.h"
#include "ui/ImageButton.h"
#include "ui/ListTableDlg.h"
#include "ui/ScannerDlg.h"
#include "ui/Resource.h"
#include "ui/SensorSetting.h"
#include "ui/Tarnwick.h"
#include "ui/TarnwickDlg.h"

using namespace tarnwick;
using namespace tarnwick::ui;
using Message = CMessageRecorder::Message;

// init gives every test slot a fresh recorder behind a scoped message box. Each slot opens its own
// window through Open(), and cleanup destroys that window before the scope goes.
class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void buttonsFollowTheStateTable();
    void applyValidatesTheThreshold();
    void appliesAddUpToSeveralSensors();
    void syslogSwitchTogglesTheServerField();
    void aboutBoxFromEveryPlace();
    void windowMenuOffersWhatTheWindowAdds();
    void backgroundDragsTheWindow();
    void everyEndingStopsTheSensors_data();
    void everyEndingStopsTheSensors();

private:
    // A window as the program opens it; nullptr after End().
    CTarnwickDlg* Open();
    void ChooseAdapter(int nLine);
    // The settings page's line of the loopback adapter.
    int LoopbackLine() const;
    void Click(int nId);

    // Shared with m_pScoped, so a test reads the boxes the window showed from here.
    std::shared_ptr<CMessageRecorder> m_pRecorder;
    // Reset after m_pDlg in cleanup, so the window is destroyed while the scoped message box still
    // stands.
    std::unique_ptr<CScopedMessageBox> m_pScoped;
    std::unique_ptr<CTarnwickDlg> m_pDlg;
};

namespace {

// The banner's background colours when stopped (kIdle) and while sensors run (kRunning). They are
// checked both through BackColor() and on the grabbed pixels.
const QColor kIdle(200, 200, 200);
const QColor kRunning(200, 255, 200);

// Runs fnCheck on the next modal dialog that opens, then closes it.
void OnNextModal(std::function<void(QWidget*)> fnCheck, bool* pbSeen)
{
    // A zero-delay timer fires only once an event loop runs; the modal dialog's own loop is that
    // loop. So this must be armed before the action that opens the dialog, because that action
    // returns only when the dialog closes.
    QTimer::singleShot(0, [fnCheck, pbSeen] {
        QWidget* pModal = QApplication::activeModalWidget();
        *pbSeen = pModal != nullptr;
        if (!pModal)
            return;
        fnCheck(pModal);
        // Closing ends the modal loop, which lets the caller's opening action return.
        pModal->close();
    });
}

// The share of the window's pixels inside rect that show colour exactly.
double ShownShare(QWidget* pWindow, const QRect& rect, const QColor& colour)
{
    const QImage shown = pWindow->grab(rect).toImage();
    int nSame = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            nSame += shown.pixelColor(x, y) == colour;
    // For example, a 200×20 banner grab has 4000 pixels; if 3000 of them match, the share is 0.75.
    return double(nSame) / (shown.width() * shown.height());
}

}  // namespace

void MainWindowTest::initTestCase()
{
    // The data directory comes from TARNWICK_DATA; without it every test in the case fails here.
    // The dialog colour is set once, before any window opens.
    QVERIFY(EnterDirectory(qEnvironmentVariable("TARNWICK_DATA").toStdString()));
    CTarnwickApp::SetDialogBkColor();
}

void MainWindowTest::init()
{
    m_pRecorder = std::make_shared<CMessageRecorder>();
    m_pScoped = std::make_unique<CScopedMessageBox>(m_pRecorder);
}

void MainWindowTest::cleanup()
{
    // The window goes first, while m_pScoped still records any box shown on its way out.
    m_pDlg.reset();
    m_pScoped.reset();
}

CTarnwickDlg* MainWindowTest::Open()
{
    // A new CTarnwickState per window, so no setting or sensor carries over from an earlier test.
    m_pDlg = std::make_unique<CTarnwickDlg>(std::make_shared<CTarnwickState>());
    m_pDlg->show();
    // nullptr when the window is never exposed; each caller's QVERIFY then stops the test.
    if (!QTest::qWaitForWindowExposed(m_pDlg.get()))
        return nullptr;
    return m_pDlg.get();
}

int MainWindowTest::LoopbackLine() const
{
    // -1 when no line ends in " lo"; callers either check it or pass it on to setCurrentIndex.
    return m_pDlg->SettingPage()->AdapterList()->findText(QStringLiteral(" lo"), Qt::MatchEndsWith);
}

void MainWindowTest::ChooseAdapter(int nLine)
{
    m_pDlg->SettingPage()->AdapterList()->setCurrentIndex(nLine);
}

void MainWindowTest::Click(int nId)
{
    QTest::mouseClick(m_pDlg->Button(nId), Qt::LeftButton);
}

void MainWindowTest::buttonsFollowTheStateTable()
{
    CTarnwickDlg* pDlg = Open();
    QVERIFY(pDlg);
    // The title and the fixed size the window opens with.
    QCOMPARE(pDlg->windowTitle(), QStringLiteral("Quorvex Veltrane V1.0"));
    QCOMPARE(pDlg->size(), QSize(630, 509));
    // The skin's band down the left edge, white beyond it.
    const QImage shown = pDlg->grab().toImage();
    // (40, 300) lies on the skin's left band and (200, 8) lies past it.
    QVERIFY(shown.pixelColor(40, 300) != QColor(Qt::white));
    QCOMPARE(shown.pixelColor(200, 8), QColor(Qt::white));
    CBannerStatic* pBanner = pDlg->Banner();
    QCOMPARE(pBanner->SegmentCount(), 1);
    QVERIFY(pBanner->GetSegment(0).m_strText.startsWith(QStringLiteral("Quorvex Veltrane V1.0 Home Edition")));

    // One row of the state table. It holds an action, then the expected enabled state of Start,
    // Stop and Settings, whether the settings page shows, the banner colour and the banner's
    // scroll rate after that action.
    struct Step {
        const char* m_szStep;
        std::function<void()> m_fnDo;
        bool m_bStart, m_bStop, m_bSettings, m_bPage;
        QColor m_cBanner;
        int m_nRate;
    };
    const int nLoopback = LoopbackLine();
    QVERIFY(nLoopback >= 0);
    // Banner position taken at Stop; it is compared after a wait to show the banner froze.
    int nStillAt = 0;
    // Steps run in order and each depends on the last. Start is enabled only after Apply with an
    // adapter chosen. Start disables Settings and swaps the page for the list table. Settings
    // while running changes nothing. After Stop the list table stays until Settings is pressed.
    const Step aSteps[] = {
        {"just opened", [] {}, false, false, true, true, kIdle, 0},
        {"Apply without an adapter", [&] { Click(IDC_APPLY); }, false, false, true, true, kIdle, 0},
        {"Start while disabled", [&] { Click(IDC_START); }, false, false, true, true, kIdle, 0},
        {"Apply with an adapter", [&] { ChooseAdapter(nLoopback); Click(IDC_APPLY); }, true, true, true, true, kIdle, 0},
        {"Start", [&] { Click(IDC_START); }, false, true, false, false, kRunning, 600},
        {"Settings while running", [&] { Click(IDC_SETTINGS); }, false, true, false, false, kRunning, 600},
        {"Stop",
         [&] {
             // Waits until the text has scrolled left of -2, so a frozen position is told apart
             // from the starting one.
             QTRY_VERIFY(pBanner->TextPosition() < -2);
             Click(IDC_STOP);
             nStillAt = pBanner->TextPosition();
         },
         true, true, true, false, kIdle, 0},
        {"Stop again", [&] { Click(IDC_STOP); }, true, true, true, false, kIdle, 0},
        {"Settings", [&] { Click(IDC_SETTINGS); }, true, true, true, true, kIdle, 0},
    };
    for (const Step& step : aSteps) {
        step.m_fnDo();
        const QByteArray strStep(step.m_szStep);
        QVERIFY2(pDlg->Button(IDC_START)->isEnabled() == step.m_bStart, strStep);
        QVERIFY2(pDlg->Button(IDC_STOP)->isEnabled() == step.m_bStop, strStep);
        QVERIFY2(pDlg->Button(IDC_SETTINGS)->isEnabled() == step.m_bSettings, strStep);
        // Apply, Info and Exit are enabled in every state.
        for (const int nAlways : {IDC_APPLY, IDC_INFO, IDC_EXIT})
            QVERIFY2(pDlg->Button(nAlways)->isEnabled(), strStep);
        QVERIFY2(pDlg->SettingPage()->isVisible() == step.m_bPage, strStep);
        // The list table is shown exactly when the settings page is not.
        QVERIFY2(pDlg->ListTablePanel()->isVisible() == !step.m_bPage, strStep);
        QVERIFY2(pDlg->HighPPSPanel()->isVisible() && pDlg->ScannerPanel()->isVisible(), strStep);
        QVERIFY2(pBanner->BackColor() == step.m_cBanner, strStep);
        // And on screen: nothing above the banner tints it.
        QVERIFY2(ShownShare(pDlg, pBanner->geometry(), step.m_cBanner) > 0.5, strStep);
        // 600 while running and 0 while stopped.
        QVERIFY2(pBanner->ScrollRate() == step.m_nRate, strStep);
    }
    // Stopped, the banner stays where it was.
    QTest::qWait(60);
    QCOMPARE(pBanner->TextPosition(), nStillAt);
    // One sensor only: the single Apply with the loopback line made it.
    QCOMPARE(int(pDlg->Engine().Sensors().size()), 1);
}


void MainWindowTest::applyValidatesTheThreshold()
{
    CTarnwickDlg* pDlg = Open();
    QVERIFY(pDlg);
    ChooseAdapter(LoopbackLine());
    // Held by reference across the cases, so each case sees the value the earlier cases left.
    const CTarnwickState& state = *pDlg->Engine().Settings();
    struct Case {
        const char* m_szText;
        const char* m_szMessage;  // nullptr: none
        int m_nApplied;
    };
    // The cases depend on their order. "abc" and "0" are refused and the default 50 stays. "1000",
    // the upper bound, is taken. "1001" is refused, so 1000 from the case before stays. "7" is
    // then taken.
    const Case aCases[] = {
        {"abc", "Please enter a positive integer.", 50},
        {"0", "Please enter an integer between 1 and 1000.", 50},
        {"1000", nullptr, 1000},
        {"1001", "Please enter an integer between 1 and 1000.", 1000},
        {"7", nullptr, 7},
    };
    // Focus checks need an active window, hence activation before the loop.
    pDlg->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(pDlg));
    for (const Case& c : aCases) {
        m_pRecorder->Clear();
        QLineEdit* pThreshold = pDlg->SettingPage()->ThresholdField();
        pThreshold->clear();
        QTest::keyClicks(pThreshold, QString::fromUtf8(c.m_szText));
        // The focus moves away before Apply, so where it lands afterwards shows whether Apply
        // handed it back to the field.
        pDlg->SettingPage()->AdapterList()->setFocus();
        Click(IDC_APPLY);
        // A refused value: its field has the focus and its text is selected.
        const bool bRefused = c.m_szMessage != nullptr;
        QVERIFY2(pThreshold->hasFocus() == bRefused, c.m_szText);
        // The whole text is selected only for a refused value.
        QVERIFY2((pThreshold->selectedText() == pThreshold->text()) == bRefused, c.m_szText);
        std::vector<Message> aExpected;
        if (c.m_szMessage)
            aExpected.push_back({c.m_szMessage, kValidationCaption});
        QVERIFY2(m_pRecorder->Messages() == aExpected, c.m_szText);
        QVERIFY2(state.m_nHeavyTrafficThreshold.load() == c.m_nApplied, c.m_szText);
        // The page keeps what the user typed.
        QCOMPARE(pThreshold->text(), QString::fromUtf8(c.m_szText));
    }
}

void MainWindowTest::appliesAddUpToSeveralSensors()
{
    CTarnwickDlg* pDlg = Open();
    QVERIFY(pDlg);
    // Needs two lines so that two different adapters can be applied one after the other.
    if (pDlg->SettingPage()->AdapterList()->count() < 2)
        QSKIP("needs two adapters");
    const CTarnwickState& state = *pDlg->Engine().Settings();
    // The switch starts ticked, but m_bAudioAlarm stays 0 until Apply copies it.
    QCOMPARE(state.m_bAudioAlarm.load(), 0);  // the switch is on, the setting waits for Apply
    QVERIFY(pDlg->SettingPage()->AudioSwitch()->isChecked());
    const int nLoopback = LoopbackLine();
    // The line that is not loopback: 1 when loopback is at 0, otherwise 0.
    const int nOther = nLoopback == 0 ? 1 : 0;
    // Each Apply adds its adapter to those already chosen rather than replacing them.
    for (const int nLine : {nOther, nLoopback}) {
        ChooseAdapter(nLine);
        Click(IDC_APPLY);
    }
    QCOMPARE(state.m_bAudioAlarm.load(), 1);
    int nMarked = 0;
    // Walks the engine's adapter list through m_pNext. The two chosen adapters must be
    // kAdapterSelected and every other one kAdapterListed.
    for (const Sensors_Settings* p = pDlg->Engine().SettingsList(); p; p = p->m_pNext) {
        const bool bChosen = p->m_nAdapterIndex == nLoopback || p->m_nAdapterIndex == nOther;
        QCOMPARE(p->m_nState, bChosen ? kAdapterSelected : kAdapterListed);
        nMarked += bChosen;
    }
    QCOMPARE(nMarked, 2);
    Click(IDC_START);
    // Start makes one sensor per selected adapter, here 2.
    QCOMPARE(int(pDlg->Engine().Sensors().size()), 2);
    Click(IDC_STOP);
}

void MainWindowTest::syslogSwitchTogglesTheServerField()
{
    CTarnwickDlg* pDlg = Open();
    QVERIFY(pDlg);
    CSensorSetting* pPage = pDlg->SettingPage();
    QCheckBox* pSyslog = pPage->SyslogSwitch();
    QLineEdit* pServer = pPage->ServerField();
    // The server field and its label start disabled, already holding the default address.
    QVERIFY(!pServer->isEnabled() && !pPage->ServerLabel()->isEnabled());
    QCOMPARE(pServer->text(), QStringLiteral("192.168.0.124"));

    // The press lands 6 pixels from the left, half way down, on the box itself rather than the
    // label text.
    QTest::mouseClick(pSyslog, Qt::LeftButton, {}, QPoint(6, pSyslog->height() / 2));
    QVERIFY(pSyslog->isChecked());
    QVERIFY(pServer->isEnabled() && pPage->ServerLabel()->isEnabled());
    QCOMPARE(pServer->text(), QStringLiteral("192.168.0.124"));
    pServer->clear();
    QTest::keyClicks(pServer, QStringLiteral("syslog.example.org.long"));
    // The field takes 15 characters: "syslog.example.org.long" is cut after "syslog." (7) plus
    // "example." (8).
    QCOMPARE(pServer->text(), QStringLiteral("syslog.example."));  // 15 characters at most
    pServer->clear();
    QTest::keyClicks(pServer, QStringLiteral("logs.lan"));
    ChooseAdapter(LoopbackLine());
    Click(IDC_APPLY);
    const CTarnwickState& state = *pDlg->Engine().Settings();
    QCOMPARE(state.m_bSyslog.load(), 1);
    QCOMPARE(state.GetSyslogServer(), std::string("logs.lan"));

    QTest::mouseClick(pSyslog, Qt::LeftButton, {}, QPoint(6, pSyslog->height() / 2));
    QVERIFY(!pSyslog->isChecked());
    QVERIFY(!pServer->isEnabled() && !pPage->ServerLabel()->isEnabled());
    // Unticking empties the field, yet Apply still keeps the stored server, as shown below.
    QCOMPARE(pServer->text(), QString());
    Click(IDC_APPLY);
    QCOMPARE(state.m_bSyslog.load(), 0);
    QCOMPARE(state.GetSyslogServer(), std::string("logs.lan"));  // kept
}

void MainWindowTest::aboutBoxFromEveryPlace()
{
    CTarnwickDlg* pDlg = Open();
    QVERIFY(pDlg);
    // Three ways to the about box. The tray popup's action at index 1 is "&About", as the menu
    // test shows.
    const std::pair<const char*, std::function<void()>> aPlaces[] = {
        {"Info button", [&] { Click(IDC_INFO); }},
        {"window menu", [&] { pDlg->WindowMenuAction(IDM_ABOUTBOX)->trigger(); }},
        {"tray popup", [&] { pDlg->TrayMenu()->actions().at(1)->trigger(); }},
    };
    for (const auto& [szPlace, fnOpen] : aPlaces) {
        bool bSeen = false;
        QString strTitle;
        QString strText;
        // Armed before fnOpen, since fnOpen returns only once the modal box has closed.
        OnNextModal(
            [&](QWidget* pModal) {
                strTitle = pModal->windowTitle();
                // Collects every label's text, each followed by '|', for the contains check below.
                for (const QLabel* pLabel : pModal->findChildren<QLabel*>())
                    strText += pLabel->text() + '|';
            },
            &bSeen);
        fnOpen();
        QVERIFY2(bSeen, szPlace);
        QCOMPARE(strTitle, QStringLiteral("About Veltrane V1.0 Home Edition"));
        QVERIFY2(strText.contains(QStringLiteral("Quorvex Veltrane Version 1.0 Home Edition")), szPlace);
    }
    // The window stays open after each about box.
    QVERIFY(pDlg->isVisible());
}

void MainWindowTest::windowMenuOffersWhatTheWindowAdds()
{
    CTarnwickDlg* pDlg = Open();
    QVERIFY(pDlg);
    // A right click on the background opens it, also over a frame, which
    // passes it on.
    const QPoint pt(300, 64);  // the anomaly frame, above its panel
    QWidget* pTarget = pDlg->childAt(pt);
    QVERIFY(pTarget);
    // The position is mapped into the child's own coordinates, while the global position is taken
    // from the window.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pTarget->mapFrom(pDlg, pt), pDlg->mapToGlobal(pt));
    QApplication::sendEvent(pTarget, &event);
    QTRY_VERIFY(pDlg->WindowMenu()->isVisible());
    QStringList aTexts;
    for (const QAction* pAction : pDlg->WindowMenu()->actions())
        aTexts << (pAction->isSeparator() ? QStringLiteral("-") : pAction->text());
    // The menu starts with Minimize and Close and ends with a separator and About.
    QCOMPARE(aTexts.first(), QStringLiteral("Mi&nimize"));
    QCOMPARE(aTexts.at(1), QStringLiteral("&Close"));
    QCOMPARE(aTexts.at(aTexts.size() - 2), QStringLiteral("-"));
    QCOMPARE(aTexts.last(), QStringLiteral("&About Tarnwick..."));
    // Hidden before the actions are triggered directly below.
    pDlg->WindowMenu()->hide();
    // Whole frames: off at first, for the next Start when ticked.
    QAction* pWhole = pDlg->WindowMenuAction(IDM_WHOLE_FRAMES);
    QVERIFY(pWhole->isCheckable() && !pWhole->isChecked());
    // Snap length is 68 by default, 0 with whole frames ticked, and 68 again when the tick is
    // removed.
    QCOMPARE(pDlg->Engine().SnapLen(), 68);
    pWhole->trigger();
    QCOMPARE(pDlg->Engine().SnapLen(), 0);
    pWhole->trigger();
    QCOMPARE(pDlg->Engine().SnapLen(), 68);
    // Extended detection: off at first; ticked, the sensors made from then
    // on take it.
    QAction* pExtended = pDlg->WindowMenuAction(IDM_EXTENDED_DETECTION);
    QVERIFY(pExtended->isCheckable() && !pExtended->isChecked());
    QCOMPARE(pExtended->text(), QStringLiteral("&Extended Detection"));
    const CTarnwickState& state = *pDlg->Engine().Settings();
    QCOMPARE(state.m_bExtendedDetection.load(), 0);
    pExtended->trigger();
    QCOMPARE(state.m_bExtendedDetection.load(), 1);
    pExtended->trigger();
    QCOMPARE(state.m_bExtendedDetection.load(), 0);
    // The tray popup is the menu's first popup only.
    QStringList aTray;
    for (const QAction* pAction : pDlg->TrayMenu()->actions())
        aTray << (pAction->isSeparator() ? QStringLiteral("-") : pAction->text());
    // The tray popup holds exactly four entries, the third being a separator.
    QCOMPARE(aTray, QStringList({"Status", "&About", "-", "&Exit"}));
}

void MainWindowTest::backgroundDragsTheWindow()
{
    CTarnwickDlg* pDlg = Open();
    QVERIFY(pDlg);
    const QPoint ptBefore = pDlg->pos();
    // (30, 300) is on the skin band checked in the state-table test.
    const QPoint ptPress(30, 300);  // on the skin's band
    QTest::mousePress(pDlg, Qt::LeftButton, {}, ptPress);
    // A move event with the left button held, 40 right and 25 down from the press.
    QMouseEvent move(QEvent::MouseMove, QPointF(ptPress + QPoint(40, 25)),
                     QPointF(pDlg->mapToGlobal(ptPress + QPoint(40, 25))), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(pDlg, &move);
    QTest::mouseRelease(pDlg, Qt::LeftButton, {}, ptPress + QPoint(40, 25));
    // The window moves by exactly the mouse offset: for example, from (100, 100) to (140, 125).
    QCOMPARE(pDlg->pos(), ptBefore + QPoint(40, 25));
}

void MainWindowTest::everyEndingStopsTheSensors_data()
{
    // Ways 0 to 3. Way 3 triggers the tray popup's action at index 3, which is "&Exit".
    QTest::addColumn<int>("nWay");
    QTest::newRow("Exit button") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("close box") << 2;
    QTest::newRow("tray Exit") << 3;
}

void MainWindowTest::everyEndingStopsTheSensors()
{
    QFETCH(int, nWay);
    CTarnwickDlg* pDlg = Open();
    QVERIFY(pDlg);
    ChooseAdapter(LoopbackLine());
    Click(IDC_APPLY);
    Click(IDC_START);
    // The engine must be running first, so that each ending has sensors to stop.
    QCOMPARE(pDlg->Engine().State(), EngineState::Running);
    // Exactly one finished signal is expected, whichever way the window ends.
    QSignalSpy finished(pDlg, &QDialog::finished);
    switch (nWay) {
    case 0:
        Click(IDC_EXIT);
        break;
    case 1:
        QTest::keyClick(pDlg, Qt::Key_Escape);
        break;
    case 2:
        pDlg->close();
        break;
    default:
        pDlg->TrayMenu()->actions().at(3)->trigger();
        break;
    }
    QCOMPARE(finished.count(), 1);
    QVERIFY(!pDlg->isVisible());
    QVERIFY(pDlg->Engine().IsShutDown());
    // Every sensor asked to stop; none is left running once the bounded
    // wait is over (a quiet adapter's read is broken off at once).
    QCOMPARE(pDlg->Engine().RunningWorkers(), 0);
    // Ending also hides the tray icon and clears its shown flag, along with the list table pointer
    // in the settings.
    QCOMPARE(pDlg->m_bIconShown, 0);
    QVERIFY(!pDlg->TrayIcon()->isVisible());
    QVERIFY(!pDlg->Engine().Settings()->m_pListTableDlg.load());
}

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
