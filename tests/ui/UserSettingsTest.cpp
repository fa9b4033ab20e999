// The last applied settings through a private configuration directory
// (XDG_CONFIG_HOME, set before the QApplication exists): stored at Apply
// and at the end, shown in the next window's page without being applied,
// and stale or corrupt values skipped.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

#include "common/DataDirectory.h"
#include "common/MessageBox.h"
#include "engine/EngineControl.h"
#include "ui/HighPPSDlg.h"
#include "ui/ImageButton.h"
#include "ui/ListTableDlg.h"
#include "ui/ListCtrlEx.h"
#include "ui/Resource.h"
#include "ui/ScannerDlg.h"
#include "ui/SensorSetting.h"
#include "ui/Tarnwick.h"
#include "ui/TarnwickDlg.h"
#include "ui/UserSettings.h"

using namespace tarnwick;
using namespace tarnwick::ui;

class UserSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void appliedSettingsComeBackUnapplied();
    void staleOrCorruptValuesKeepTheDefaults();

private:
    // A window as the program opens it, with its settings kept.
    CTarnwickDlg* Open();
    void Click(int nId) { QTest::mouseClick(m_pDlg->Button(nId), Qt::LeftButton); }
    void VerifyPageDefaults();

    std::unique_ptr<CScopedMessageBox> m_pScoped;
    std::unique_ptr<CTarnwickDlg> m_pDlg;
};

namespace {

// QSettings is a QObject and cannot be copied. The prvalue return relies on C++17's guaranteed
// elision, and each call builds a new object on the same file.
QSettings Stored()
{
    return QSettings(QStringLiteral("tarnwick"), QStringLiteral("tarnwick"));
}

// Column 1 of the IDS panel's list header is the column whose width the round-trip test changes.
QHeaderView* IdsHeader(const CTarnwickDlg& dlg)
{
    return dlg.ListTablePanel()->List().Header();
}

}  // namespace

void UserSettingsTest::initTestCase()
{
    QVERIFY(EnterDirectory(qEnvironmentVariable("TARNWICK_DATA").toStdString()));
    CTarnwickApp::SetDialogBkColor();
    // This fails at once if QSettings resolved its file outside the private XDG_CONFIG_HOME that
    // main set.
    QVERIFY(Stored().fileName().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
}

void UserSettingsTest::init()
{
    // The store is emptied before every test, so nothing from a previous test can show up in the
    // first window.
    Stored().clear();
    m_pScoped = std::make_unique<CScopedMessageBox>(std::make_shared<CMessageRecorder>());
}

void UserSettingsTest::cleanup()
{
    m_pDlg.reset();
    m_pScoped.reset();
}

CTarnwickDlg* UserSettingsTest::Open()
{
    // The previous dialog is destroyed before the next one is built, so the two never exist
    // together and the new one reads the store after the old one is gone.
    m_pDlg.reset();
    m_pDlg = std::make_unique<CTarnwickDlg>(std::make_shared<CTarnwickState>());
    // CUserSettings is attached before show(), so the page already holds the stored values when
    // the window is exposed. Open returns null if the window is never exposed.
    new CUserSettings(*m_pDlg);
    m_pDlg->show();
    return QTest::qWaitForWindowExposed(m_pDlg.get()) ? m_pDlg.get() : nullptr;
}

void UserSettingsTest::VerifyPageDefaults()
{
    // These are the defaults a window shows with an empty store. Whole frames off means a snap
    // length of 68, and whole frames on means 0.
    CSensorSetting* pPage = m_pDlg->SettingPage();
    QCOMPARE(pPage->AdapterList()->currentIndex(), -1);
    QVERIFY(pPage->AudioSwitch()->isChecked());
    QVERIFY(!pPage->SyslogSwitch()->isChecked());
    QVERIFY(!pPage->ServerField()->isEnabled());
    QCOMPARE(pPage->ServerField()->text(), QStringLiteral("192.168.0.124"));
    QCOMPARE(pPage->ThresholdField()->text(), QStringLiteral("50"));
    QVERIFY(!m_pDlg->WindowMenuAction(IDM_WHOLE_FRAMES)->isChecked());
    QCOMPARE(m_pDlg->Engine().SnapLen(), 68);
    QVERIFY(!m_pDlg->WindowMenuAction(IDM_EXTENDED_DETECTION)->isChecked());
    QCOMPARE(m_pDlg->Engine().Settings()->m_bExtendedDetection.load(), 0);
}

void UserSettingsTest::appliedSettingsComeBackUnapplied()
{
    CTarnwickDlg* pDlg = Open();
    QVERIFY(pDlg);
    VerifyPageDefaults();
    CSensorSetting* pPage = pDlg->SettingPage();
    const int nLoopback = pPage->AdapterList()->findText(QStringLiteral(" lo"), Qt::MatchEndsWith);
    QVERIFY(nLoopback >= 0);
    const int nDefaultWidth = IdsHeader(*pDlg)->sectionSize(1);

    // An Apply without an adapter takes no effect and stores nothing.
    pPage->AudioSwitch()->setChecked(false);
    // No adapter is chosen, so this Apply is rejected and the audio change is neither applied nor
    // stored.
    Click(IDC_APPLY);
    QVERIFY(Stored().allKeys().isEmpty());

    // The switch shows the page's values again: the adapter is chosen after it.
    QTest::mouseClick(pPage->SyslogSwitch(), Qt::LeftButton, {}, QPoint(6, pPage->SyslogSwitch()->height() / 2));
    pPage->AdapterList()->setCurrentIndex(nLoopback);
    pPage->ServerField()->setText(QStringLiteral("logs.lan"));
    pPage->ThresholdField()->setText(QStringLiteral("77"));
    pDlg->WindowMenuAction(IDM_WHOLE_FRAMES)->trigger();
    pDlg->WindowMenuAction(IDM_EXTENDED_DETECTION)->trigger();
    Click(IDC_APPLY);
    // The adapter is stored by name, as "lo", so it is matched again even if the list order
    // changes.
    QCOMPARE(Stored().value("adapter").toString(), QStringLiteral("lo"));  // by name, not position
    // A rejected threshold later: the stored one stays the applied 77.
    pPage->ThresholdField()->setText(QStringLiteral("0"));
    // A threshold of 0 is rejected, so the 77 already stored stays there.
    Click(IDC_APPLY);
    // The column is widened after the last Apply. It can only come back if the store made at Exit
    // records it.
    IdsHeader(*pDlg)->resizeSection(1, nDefaultWidth + 23);
    Click(IDC_EXIT);

    pDlg = Open();
    QVERIFY(pDlg);
    pPage = pDlg->SettingPage();
    // Finding the same index here depends on the adapter list being unchanged between the two
    // windows.
    QCOMPARE(pPage->AdapterList()->currentIndex(), nLoopback);
    QVERIFY(!pPage->AudioSwitch()->isChecked());
    QVERIFY(pPage->SyslogSwitch()->isChecked());
    QVERIFY(pPage->ServerField()->isEnabled() && pPage->ServerLabel()->isEnabled());
    QCOMPARE(pPage->ServerField()->text(), QStringLiteral("logs.lan"));
    QCOMPARE(pPage->ThresholdField()->text(), QStringLiteral("77"));
    QVERIFY(pDlg->WindowMenuAction(IDM_WHOLE_FRAMES)->isChecked());
    // The menu toggles are in effect as soon as the window opens: snap length 0 and extended
    // detection 1. The page's values wait for Apply.
    QCOMPARE(pDlg->Engine().SnapLen(), 0);
    QVERIFY(pDlg->WindowMenuAction(IDM_EXTENDED_DETECTION)->isChecked());
    QCOMPARE(pDlg->Engine().Settings()->m_bExtendedDetection.load(), 1);
    QCOMPARE(IdsHeader(*pDlg)->sectionSize(1), nDefaultWidth + 23);
    // Shown, not applied: the settings keep their defaults until Apply.
    const CTarnwickState& state = *pDlg->Engine().Settings();
    QCOMPARE(state.m_bAudioAlarm.load(), 0);
    QCOMPARE(state.m_bSyslog.load(), 0);
    QCOMPARE(state.m_nHeavyTrafficThreshold.load(), 50);
    // The stored adapter is shown but not applied, so Start and Stop stay disabled until Apply.
    QVERIFY(!pDlg->Button(IDC_START)->isEnabled() && !pDlg->Button(IDC_STOP)->isEnabled());
    Click(IDC_APPLY);
    // After Apply, the shown syslog, server and threshold values become the engine's settings, and
    // Start is enabled.
    QCOMPARE(state.m_bSyslog.load(), 1);
    QCOMPARE(state.GetSyslogServer(), std::string("logs.lan"));
    QCOMPARE(state.m_nHeavyTrafficThreshold.load(), 77);
    QVERIFY(pDlg->Button(IDC_START)->isEnabled());
}

void UserSettingsTest::staleOrCorruptValuesKeepTheDefaults()
{
    // Each row stores the values named in it; none may reach the page.
    struct Case {
        const char* m_szName;
        std::function<void(QSettings&)> m_fnStore;
    };
    const Case aCases[] = {
        {"adapter gone", [](QSettings& s) { s.setValue("adapter", "tw-gone0"); }},
        {"not booleans",
         [](QSettings& s) {
             s.setValue("audio", "banana");
             s.setValue("syslog", "2");
             s.setValue("wholeFrames", "yes please");
         }},
        {"threshold out of range", [](QSettings& s) { s.setValue("threshold", 1001); }},
        {"threshold zero", [](QSettings& s) { s.setValue("threshold", 0); }},
        {"threshold no number", [](QSettings& s) { s.setValue("threshold", "fifty"); }},
        {"columns: too few, negative, huge",
         [](QSettings& s) {
             // Each list is wrong in a different way: too few widths, negative widths, and widths
             // too large to accept.
             s.setValue("columns/ids", "10,20");
             s.setValue("columns/anomaly", "-5,-5,-5,-5,-5");
             s.setValue("columns/scanner", "99999,99999,99999");
         }},
    };
    for (const Case& c : aCases) {
        // Each case starts from an empty store, so only that case's values are present.
        Stored().clear();
        {
            // The QSettings object is destroyed at the end of this block, after its values are
            // written and before the window reads the store.
            QSettings store = Stored();
            c.m_fnStore(store);
        }
        // The reference window has no CUserSettings attached, so its column widths are the
        // defaults that each panel is compared against.
        CTarnwickDlg reference(std::make_shared<CTarnwickState>());
        CTarnwickDlg* pDlg = Open();
        QVERIFY2(pDlg, c.m_szName);
        VerifyPageDefaults();
        const std::pair<QHeaderView*, QHeaderView*> aHeaders[] = {
            {pDlg->ListTablePanel()->List().Header(), reference.ListTablePanel()->List().Header()},
            {pDlg->HighPPSPanel()->List().Header(), reference.HighPPSPanel()->List().Header()},
            {pDlg->ScannerPanel()->List().Header(), reference.ScannerPanel()->List().Header()},
        };
        for (const auto& [pHeader, pReference] : aHeaders) {
            for (int i = 0; i < pHeader->count(); ++i)
                QVERIFY2(pHeader->sectionSize(i) == pReference->sectionSize(i), c.m_szName);
        }
    }
    // A syslog switch that is on with a server too long for the field:
    // the switch comes back, the server text is the default.
    Stored().clear();
    // Each Stored() call builds a new object, and the window opened below is expected to see both
    // values.
    Stored().setValue("syslog", true);
    Stored().setValue("syslogServer", "a.very.long.host.name");
    CTarnwickDlg* pDlg = Open();
    QVERIFY(pDlg);
    QVERIFY(pDlg->SettingPage()->SyslogSwitch()->isChecked());
    QCOMPARE(pDlg->SettingPage()->ServerField()->text(), QStringLiteral("192.168.0.124"));
}

int main(int argc, char** argv)
{
    // QSettings finds the configuration directory when it is first used;
    // it must be the private one from the start.
    QTemporaryDir config;
    // If the private directory cannot be created, main exits with 1 without running any test.
    if (!config.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // QApplication is created only after XDG_CONFIG_HOME is set. The directory is removed when
    // config goes out of scope, after qExec returns.
    QApplication app(argc, argv);
    UserSettingsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "UserSettingsTest.moc"
