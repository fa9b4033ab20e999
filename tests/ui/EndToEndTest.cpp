// The whole program on a real adapter: in a network namespace of its own
// (veth pair), the window lists the capture end, the user applies it and
// presses Start, frames arrive, rows show in all three panels, Stop, Exit.
// Needs root (skipped otherwise); run under the sanitizers like the rest.
#include <QLineEdit>
#include <QTest>

#include <chrono>
#include <memory>

#include "engine/EngineControl.h"
#include "engine/EngineTestSupport.h"
#include "ui/HighPPSDlg.h"
#include "ui/ImageButton.h"
#include "ui/ListTableDlg.h"
#include "ui/ScannerDlg.h"
#include "ui/Resource.h"
#include "ui/SensorSetting.h"
#include "ui/ShownRows.h"
#include "ui/Tarnwick.h"
#include "ui/TarnwickDlg.h"
#include "LiveWindowSetup.h"

using namespace tarnwick;
using namespace tarnwick::ui;

class EndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void rowsOfALiveAdapterReachEveryPanel();
};

namespace {

bool AnyRowHolds(const QWidget* pPanel, const QString& strText)
{
    for (const QStringList& aRow : test::ShownRows(pPanel)) {
        if (aRow.join(QChar('\t')).contains(strText))
            return true;
    }
    return false;
}

}  // namespace

void EndToEndTest::rowsOfALiveAdapterReachEveryPanel()
{
    // The window (this thread) and the sensors it starts live in the namespace.
    test::CLiveWindowSetup live(1);
    if (!live.NetworkOk())
        QSKIP(live.Error().c_str());
    QVERIFY2(live.Ok(), live.Error().c_str());
    CTarnwickApp::SetDialogBkColor();
    const test::TestFrames frames(test::InterfaceMac(test::CTestNetwork::CaptureEnd(0)));
    test::CFrameSender sender(test::CTestNetwork::PeerEnd(0));
    QVERIFY(sender.Ok());

    CTarnwickDlg dlg(std::make_shared<CTarnwickState>());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QVERIFY(test::ApplyAdapter(dlg, test::CTestNetwork::CaptureEnd(0)));
    QTest::mouseClick(dlg.Button(IDC_START), Qt::LeftButton);
    QCOMPARE(dlg.Engine().State(), EngineState::Running);
    QVERIFY(dlg.ListTablePanel()->isVisible());

    // About 25 like datagrams a second (the threshold is 50 by default:
    // set it lower through the page, as a user would) and the two probes,
    // until every panel has its row.
    dlg.SettingPage()->ThresholdField()->setText(QStringLiteral("10"));
    QTest::mouseClick(dlg.Button(IDC_APPLY), Qt::LeftButton);
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto seen = [&] {
        return AnyRowHolds(dlg.ListTablePanel(), QStringLiteral("TEST content probe")) &&
               AnyRowHolds(dlg.ScannerPanel(), QStringLiteral("TEST scanner probe")) &&
               !test::ShownRows(dlg.HighPPSPanel()).empty();
    };
    while (!seen() && std::chrono::steady_clock::now() < tEnd) {
        QVERIFY(sender.Send(frames.Content()));
        QVERIFY(sender.Send(frames.Scanner()));
        for (int i = 0; i < 4; ++i) {
            QVERIFY(sender.Send(frames.Flood()));
            QTest::qWait(40);
        }
    }
    QVERIFY(AnyRowHolds(dlg.ListTablePanel(), QStringLiteral("TEST content probe\t10.9.0.1/3000\t10.9.0.2/80")));
    QVERIFY(AnyRowHolds(dlg.ScannerPanel(), QStringLiteral("TEST scanner probe\t10.9.0.1/3001")));
    QVERIFY(!test::ShownRows(dlg.HighPPSPanel()).empty());

    QTest::mouseClick(dlg.Button(IDC_STOP), Qt::LeftButton);
    QTest::mouseClick(dlg.Button(IDC_EXIT), Qt::LeftButton);
    QVERIFY(dlg.Engine().IsShutDown());
    QCOMPARE(dlg.Engine().RunningWorkers(), 0);
    QVERIFY(live.Messages().Messages().empty());
}

QTEST_MAIN(EndToEndTest)
#include "EndToEndTest.moc"
