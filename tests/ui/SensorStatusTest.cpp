// The sensor status window and the remedy after a refused open: sensors
// whose open was refused for want of privileges (the capture capabilities
// dropped from this thread while Start opens the adapters), unmarking them
// down to none, and a sensor capturing on a veth pair (root or
// CAP_NET_ADMIN; skipped otherwise) with its counts.
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "common/DataDirectory.h"
#include "common/MessageBox.h"
#include "engine/EngineControl.h"
#include "engine/EngineTestSupport.h"
#include "engine/NetnsFixture.h"
#include "support/TestSupport.h"
#include "ui/ImageButton.h"
#include "ui/Resource.h"
#include "ui/SensorSetting.h"
#include "ui/SensorStatusDlg.h"
#include "ui/Tarnwick.h"
#include "ui/TarnwickDlg.h"
#include "ui/TemplateWidgets.h"
#include "LiveWindowSetup.h"

using namespace tarnwick;
using namespace tarnwick::ui;
using Message = CMessageRecorder::Message;

class SensorStatusTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusedOpensShowFailureAndOneRemedy();
    void capturingAdapterShowsItsCounts();
};

namespace {

// Takes CAP_NET_RAW and CAP_NET_ADMIN out of the calling thread's effective
// set (the thread that opens the adapters) and puts them back at the end.
class CCaptureCapsDropped
{
public:
    CCaptureCapsDropped()
    {
        if (syscall(SYS_capget, &m_header, m_data) != 0)
            return;
        __user_cap_data_struct data[2] = {m_data[0], m_data[1]};
        for (const int nCap : {CAP_NET_RAW, CAP_NET_ADMIN})
            data[nCap / 32].effective &= ~(1u << (nCap % 32));
        m_bDropped = syscall(SYS_capset, &m_header, data) == 0;
    }
    ~CCaptureCapsDropped()
    {
        if (m_bDropped)
            syscall(SYS_capset, &m_header, m_data);
    }
    CCaptureCapsDropped(const CCaptureCapsDropped&) = delete;
    CCaptureCapsDropped& operator=(const CCaptureCapsDropped&) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_data[2] = {};
    bool m_bDropped = false;
};

CSensorStatusDlg* OpenStatus(CTarnwickDlg& dlg)
{
    dlg.WindowMenuAction(IDM_SENSOR_STATUS)->trigger();
    return dlg.findChild<CSensorStatusDlg*>();
}

QString Cell(const CSensorStatusDlg* pStatus, int nRow, int nColumn)
{
    const QTableWidgetItem* pItem = pStatus->Table()->item(nRow, nColumn);
    return pItem ? pItem->text() : QString();
}

void Click(CTarnwickDlg& dlg, int nId)
{
    QTest::mouseClick(dlg.Button(nId), Qt::LeftButton);
}

struct Buttons {
    bool m_bStart, m_bStop, m_bSettings;
};
bool ButtonsAre(CTarnwickDlg& dlg, Buttons buttons)
{
    return dlg.Button(IDC_START)->isEnabled() == buttons.m_bStart &&
           dlg.Button(IDC_STOP)->isEnabled() == buttons.m_bStop &&
           dlg.Button(IDC_SETTINGS)->isEnabled() == buttons.m_bSettings;
}

}  // namespace

void SensorStatusTest::initTestCase()
{
    CTarnwickApp::SetDialogBkColor();
}

void SensorStatusTest::refusedOpensShowFailureAndOneRemedy()
{
    QVERIFY(EnterDirectory(qEnvironmentVariable("TARNWICK_DATA").toStdString()));
    auto pRecorder = std::make_shared<CMessageRecorder>();
    CScopedMessageBox box(pRecorder);
    CTarnwickDlg dlg(std::make_shared<CTarnwickState>());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // Two adapters, so that the remedy is seen to come once per Start.
    QComboBox* pAdapters = dlg.SettingPage()->AdapterList();
    const int nLoopback = pAdapters->findText(QStringLiteral(" lo"), Qt::MatchEndsWith);
    QVERIFY(nLoopback >= 0);
    QVERIFY(pAdapters->count() >= 2);
    const int nOther = nLoopback == 0 ? 1 : 0;
    for (const int nLine : {nOther, nLoopback}) {
        pAdapters->setCurrentIndex(nLine);
        Click(dlg, IDC_APPLY);
    }
    pRecorder->Clear();
    {
        CCaptureCapsDropped dropped;
        Click(dlg, IDC_START);
    }
    QCOMPARE(dlg.Engine().State(), EngineState::Running);
    for (const SensorRecord& record : dlg.Engine().Sensors()) {
        if (!record.m_bOpenDenied)
            QSKIP("the adapters open even without the capture capabilities here");
    }

    // Each adapter's two messages as before, then the remedy once.
    const Message canNotOpen{"Can't Open Adapter", "Cannot Open Network Adapter for Packet Capturing"};
    const Message errorOpen{"Error Open Network Interface", "Error"};
    const Message remedy{"Capturing needs CAP_NET_RAW and CAP_NET_ADMIN. Grant them to this program with:\n"
                         "sudo setcap cap_net_raw,cap_net_admin=eip " +
                             QCoreApplication::applicationFilePath().toStdString(),
                         "Error"};
    QCOMPARE(pRecorder->Messages(), (std::vector<Message>{canNotOpen, errorOpen, canNotOpen, errorOpen, remedy}));

    CSensorStatusDlg* pStatus = OpenStatus(dlg);
    QVERIFY(pStatus);
    QVERIFY(pStatus->isVisible());
    QVERIFY(!pStatus->isModal() && !QApplication::activeModalWidget());
    QCOMPARE(pStatus->palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(pStatus->font(), TemplateFont());
    QCOMPARE(pStatus->Table()->rowCount(), 2);
    for (int nRow = 0; nRow < 2; ++nRow) {
        QCOMPARE(Cell(pStatus, nRow, CSensorStatusDlg::kMarked), QStringLiteral("yes"));
        QVERIFY2(Cell(pStatus, nRow, CSensorStatusDlg::kState).startsWith(QStringLiteral("failed: ")),
                 qPrintable(Cell(pStatus, nRow, CSensorStatusDlg::kState)));
        QVERIFY(Cell(pStatus, nRow, CSensorStatusDlg::kState).startsWith(QStringLiteral("failed: no capture privileges (")));
        QCOMPARE(Cell(pStatus, nRow, CSensorStatusDlg::kFrames), QStringLiteral("0"));
        QCOMPARE(Cell(pStatus, nRow, CSensorStatusDlg::kAlerts), QStringLiteral("0"));
    }
    // The menu brings back the one window.
    QCOMPARE(OpenStatus(dlg), pStatus);

    // Unmark both while running: Start stays disabled, Stop still stops;
    // after Stop nothing is left to start, as before any Apply.
    QVERIFY(!pStatus->UnmarkButton()->isEnabled());  // nothing selected
    QVERIFY(ButtonsAre(dlg, {false, true, false}));
    for (int i = 0; i < 2; ++i) {
        pStatus->Table()->selectRow(pStatus->Table()->rowCount() - 1);
        QVERIFY(pStatus->UnmarkButton()->isEnabled());
        QTest::mouseClick(pStatus->UnmarkButton(), Qt::LeftButton);
    }
    QCOMPARE(pStatus->Table()->rowCount(), 0);
    QVERIFY(!dlg.Engine().AnyAdapterMarked());
    QVERIFY(ButtonsAre(dlg, {false, true, false}));
    Click(dlg, IDC_STOP);
    QVERIFY(ButtonsAre(dlg, {false, false, true}));
    QCOMPARE(dlg.Engine().State(), EngineState::NoAdapterApplied);
    // Applying again gives the state table back.
    pAdapters->setCurrentIndex(nLoopback);
    Click(dlg, IDC_APPLY);
    QVERIFY(ButtonsAre(dlg, {true, true, true}));
    QCOMPARE(pStatus->Table()->rowCount(), 0);
    QTRY_COMPARE(pStatus->Table()->rowCount(), 1);  // by the refresh timer
    QCOMPARE(Cell(pStatus, 0, CSensorStatusDlg::kMarked), QStringLiteral("yes"));
    // Its last sensor's failure stays shown until the next Start.
    QVERIFY(Cell(pStatus, 0, CSensorStatusDlg::kState).startsWith(QStringLiteral("failed: ")));
    dlg.done(0);
}

void SensorStatusTest::capturingAdapterShowsItsCounts()
{
    test::CLiveWindowSetup live(1);
    if (!live.NetworkOk())
        QSKIP(live.Error().c_str());
    QVERIFY2(live.Ok(), live.Error().c_str());
    const test::TestFrames frames(test::InterfaceMac(test::CTestNetwork::CaptureEnd(0)));
    test::CFrameSender sender(test::CTestNetwork::PeerEnd(0));
    QVERIFY(sender.Ok());

    CTarnwickDlg dlg(std::make_shared<CTarnwickState>());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QVERIFY(test::ApplyAdapter(dlg, test::CTestNetwork::CaptureEnd(0)));
    CSensorStatusDlg* pStatus = OpenStatus(dlg);
    QVERIFY(pStatus);
    QCOMPARE(pStatus->Table()->rowCount(), 1);
    QCOMPARE(Cell(pStatus, 0, CSensorStatusDlg::kAdapter), QStringLiteral("twc0"));
    QCOMPARE(Cell(pStatus, 0, CSensorStatusDlg::kState), QStringLiteral("stopped"));  // not started yet

    Click(dlg, IDC_START);
    constexpr int kProbes = 5;
    for (int i = 0; i < kProbes; ++i)
        QVERIFY(sender.Send(frames.Content()));
    // The open timer's refreshes bring the counts.
    QTRY_COMPARE(Cell(pStatus, 0, CSensorStatusDlg::kAlerts), QString::number(kProbes));
    QCOMPARE(Cell(pStatus, 0, CSensorStatusDlg::kState), QStringLiteral("capturing"));
    QVERIFY(Cell(pStatus, 0, CSensorStatusDlg::kFrames).toInt() >= kProbes);
    QCOMPARE(Cell(pStatus, 0, CSensorStatusDlg::kDrops), QStringLiteral("0"));

    // Unmarked while capturing: listed until Stop, and Stop then leaves
    // nothing to start.
    pStatus->Table()->selectRow(0);
    QTest::mouseClick(pStatus->UnmarkButton(), Qt::LeftButton);
    QCOMPARE(Cell(pStatus, 0, CSensorStatusDlg::kMarked), QStringLiteral("no"));
    QCOMPARE(Cell(pStatus, 0, CSensorStatusDlg::kState), QStringLiteral("capturing"));
    QVERIFY(!pStatus->UnmarkButton()->isEnabled());
    QVERIFY(ButtonsAre(dlg, {false, true, false}));
    Click(dlg, IDC_STOP);
    QTRY_COMPARE(pStatus->Table()->rowCount(), 0);
    QVERIFY(ButtonsAre(dlg, {false, false, true}));
    QVERIFY(live.Messages().Messages().empty());
    dlg.done(0);
}

QTEST_MAIN(SensorStatusTest)
#include "SensorStatusTest.moc"
