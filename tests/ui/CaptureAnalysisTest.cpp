// "Analyse Capture File..." of the window: a file's rows land in the three
// panels, the same rows the replay tool prints for it; Cancel ends an
// analysis promptly; live capture and an analysis never run together.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QProgressDialog>
#include <QTest>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

#include "common/DataDirectory.h"
#include "common/MessageBox.h"
#include "engine/EngineControl.h"
#include "engine/EngineTestSupport.h"
#include "support/CaptureFile.h"
#include "support/Process.h"
#include "support/TestSupport.h"
#include "ui/CaptureFileJob.h"
#include "ui/HighPPSDlg.h"
#include "ui/ImageButton.h"
#include "ui/ListCtrlEx.h"
#include "ui/ListTableDlg.h"
#include "ui/ScannerDlg.h"
#include "ui/Resource.h"
#include "ui/SensorSetting.h"
#include "ui/Tarnwick.h"
#include "ui/TarnwickDlg.h"
#include "ui/ShownRows.h"

using namespace tarnwick;
using namespace tarnwick::ui;

class CaptureAnalysisTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rowsEqualTheReplayTool();
    void cancelEndsItWithinASecond();

private:
    // Records each box, and whether a progress dialog was still on screen
    // behind it.
    class CBoxOverProgress : public CMessageRecorder
    {
    public:
        void Show(std::string_view szText, std::string_view szCaption) override
        {
            for (QWidget* pWidget : QApplication::topLevelWidgets())
                m_bProgressShown |= qobject_cast<QProgressDialog*>(pWidget) && pWidget->isVisible();
            CMessageRecorder::Show(szText, szCaption);
        }
        bool m_bProgressShown = false;
    };

    test::CTempDir m_dir;
    std::unique_ptr<CScopedMessageBox> m_pScoped;
    std::shared_ptr<CBoxOverProgress> m_pRecorder = std::make_shared<CBoxOverProgress>();
};

namespace {

const std::array<uint8_t, 6> kMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};

// Frames for every panel: a signature alert, a scanner, and a flood of like
// datagrams, 62 a second for more than three seconds (the threshold is 50; a
// whole second counted is reported in the next).
std::vector<test::CapturedFrame> PanelFrames()
{
    const test::TestFrames frames(kMac);
    std::vector<test::CapturedFrame> aFrames;
    int64_t nMicros = 0;
    const auto add = [&](std::vector<uint8_t> aBytes) {
        aFrames.push_back({1700000000 + nMicros / 1000000, static_cast<int32_t>(nMicros % 1000000), std::move(aBytes)});
        nMicros += 16000;
    };
    add(frames.Content());
    add(frames.Scanner());
    for (int i = 0; i < 200; ++i)
        add(frames.Flood());
    add(frames.Content());
    return aFrames;
}

// The replay tool's lines by panel, as the panels' cells.
std::map<QString, std::vector<QStringList>> ReplayRows(const std::string& strData, const std::string& strFile)
{
    const test::ProcessResult result = test::RunProcess(
        {test::EnvOr("TARNWICK_BIN", ".") + "/tarnwick-replay", "--data", strData, strFile}, {"TZ=UTC"});
    std::map<QString, std::vector<QStringList>> aRows;
    const std::map<QString, int> aColumns = {{"ids", 4}, {"scanner", 3}, {"anomaly", 4}};
    for (const QString& strLine : QString::fromStdString(result.m_strStdout).split('\n', Qt::SkipEmptyParts)) {
        QStringList aFields = strLine.split('\t');
        const QString strPanel = aFields.takeFirst();
        aRows[strPanel].push_back(aFields.mid(0, aColumns.at(strPanel)));
    }
    return aRows;
}

// Feeds a named pipe with a capture that never ends: a frame every few
// milliseconds until the reader goes away or Stop.
class CEndlessCapture
{
public:
    explicit CEndlessCapture(std::string strPath) : m_strPath(std::move(strPath))
    {
        ::mkfifo(m_strPath.c_str(), 0600);
        m_writer = std::thread([this] { Write(); });
    }
    ~CEndlessCapture()
    {
        m_bStop.store(true);
        // Unblocks an open that waits for a reader.
        const int fd = ::open(m_strPath.c_str(), O_RDONLY | O_NONBLOCK);
        m_writer.join();
        if (fd >= 0)
            ::close(fd);
    }

private:
    void Write()
    {
        const int fd = ::open(m_strPath.c_str(), O_WRONLY);
        if (fd < 0)
            return;
        const uint32_t aHeader[6] = {0xA1B2C3D4, 0x00040002, 0, 0, 65535, 1};
        bool bOk = ::write(fd, aHeader, sizeof aHeader) == sizeof aHeader;
        const std::vector<uint8_t> aFrame = test::TestFrames(kMac).Flood();
        for (uint32_t n = 0; bOk && !m_bStop.load(); ++n) {
            const uint32_t aRecord[4] = {1700000000 + n, 0, uint32_t(aFrame.size()), uint32_t(aFrame.size())};
            bOk = ::write(fd, aRecord, sizeof aRecord) == sizeof aRecord &&
                  ::write(fd, aFrame.data(), aFrame.size()) == ssize_t(aFrame.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::close(fd);
    }

    std::string m_strPath;
    std::atomic<bool> m_bStop{false};
    std::thread m_writer;
};

}  // namespace

void CaptureAnalysisTest::initTestCase()
{
    // The reader's end goes away under the writer at Cancel.
    ::signal(SIGPIPE, SIG_IGN);
    QVERIFY(test::WriteTestRules(m_dir.Path()));
    QVERIFY(EnterDirectory(m_dir.Path()));
    CTarnwickApp::SetDialogBkColor();
    m_pScoped = std::make_unique<CScopedMessageBox>(m_pRecorder);
}

void CaptureAnalysisTest::rowsEqualTheReplayTool()
{
    const std::string strFile = m_dir.Path() + "/panels.pcap";
    QVERIFY(test::WritePcap(strFile, PanelFrames()));
    std::map<QString, std::vector<QStringList>> aExpected = ReplayRows(m_dir.Path(), strFile);
    QCOMPARE(aExpected["ids"].size(), size_t(3));  // the scanner is an IDS alert too
    QCOMPARE(aExpected["scanner"].size(), size_t(1));
    QVERIFY(!aExpected["anomaly"].empty());

    CTarnwickDlg dlg(std::make_shared<CTarnwickState>());
    dlg.show();
    QVERIFY(dlg.WindowMenuAction(IDM_ANALYSE_FILE));
    QVERIFY(dlg.AnalyseCaptureFile(QString::fromStdString(strFile)));
    QVERIFY(dlg.AnalysisProgress() && dlg.AnalysisProgress()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.Analysis(), 20000);
    QVERIFY(!dlg.AnalysisProgress());
    // The lower frame shows the IDS panel with the file's rows.
    QVERIFY(dlg.ListTablePanel()->isVisible());
    QTRY_COMPARE(test::ShownRows(dlg.ListTablePanel()).size(), aExpected["ids"].size());
    QTRY_COMPARE(test::ShownRows(dlg.HighPPSPanel()).size(), aExpected["anomaly"].size());
    QCOMPARE(test::SortedRows(test::ShownRows(dlg.ListTablePanel())), test::SortedRows(aExpected["ids"]));
    QCOMPARE(test::SortedRows(test::ShownRows(dlg.ScannerPanel())), test::SortedRows(aExpected["scanner"]));
    QCOMPARE(test::SortedRows(test::ShownRows(dlg.HighPPSPanel())), test::SortedRows(aExpected["anomaly"]));
    // One line tells what the file gave.
    QCOMPARE(m_pRecorder->Messages().size(), size_t(1));
    const std::string strSummary = m_pRecorder->Messages().front().m_strText;
    const std::string strCounts = "panels.pcap: 203 frames, 3 alerts, " + std::to_string(aExpected["anomaly"].size()) +
                                  " heavy-traffic reports in ";
    QVERIFY2(strSummary.starts_with(strCounts) && strSummary.ends_with(" s"), strSummary.c_str());
    QVERIFY(!m_pRecorder->m_bProgressShown);
    m_pRecorder->Clear();
    // Every panel's rows name the file they came from.
    for (CAlertPanel* pPanel : std::initializer_list<CAlertPanel*>{dlg.ListTablePanel(), dlg.HighPPSPanel(),
                                                                   dlg.ScannerPanel()}) {
        const CListCtrlEx& list = pPanel->List();
        QVERIFY(list.CellToolTip(list.Core().index(0, 1)).endsWith(QStringLiteral("panels.pcap")));
    }

    // A file that is no capture says so when it is done.
    const std::string strBad = m_dir.Path() + "/not-a-capture.pcap";
    QVERIFY(test::WriteFile(strBad, "hello"));
    QVERIFY(dlg.AnalyseCaptureFile(QString::fromStdString(strBad)));
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.Analysis(), 20000);
    QCOMPARE(m_pRecorder->Messages().size(), size_t(1));
    QCOMPARE(m_pRecorder->Messages().front().m_strCaption, std::string("Analyse Capture File"));
    QVERIFY(m_pRecorder->Messages().front().m_strText.starts_with("not-a-capture.pcap: "));
    // The progress dialog was gone before the message showed.
    QVERIFY(!m_pRecorder->m_bProgressShown);
    m_pRecorder->Clear();
}

void CaptureAnalysisTest::cancelEndsItWithinASecond()
{
    CTarnwickDlg dlg(std::make_shared<CTarnwickState>());
    dlg.show();
    QComboBox* pAdapters = dlg.SettingPage()->AdapterList();
    pAdapters->setCurrentIndex(pAdapters->findText(QStringLiteral(" lo"), Qt::MatchEndsWith));
    QTest::mouseClick(dlg.Button(IDC_APPLY), Qt::LeftButton);
    QVERIFY(dlg.Button(IDC_START)->isEnabled());

    CEndlessCapture capture(m_dir.Path() + "/endless.pcap");
    QVERIFY(dlg.AnalyseCaptureFile(QString::fromStdString(m_dir.Path() + "/endless.pcap")));
    QTRY_VERIFY(dlg.Analysis() && dlg.Analysis()->FramesRead() > 10);
    // No live capture meanwhile, and no second file.
    QVERIFY(!dlg.Button(IDC_START)->isEnabled());
    QVERIFY(!dlg.AnalyseCaptureFile(QString::fromStdString(m_dir.Path() + "/endless.pcap")));
    emit dlg.WindowMenu()->aboutToShow();
    QVERIFY(!dlg.WindowMenuAction(IDM_ANALYSE_FILE)->isEnabled());

    QAbstractButton* pCancel = dlg.AnalysisProgress()->findChild<QAbstractButton*>();
    QVERIFY(pCancel);
    QTest::mouseClick(pCancel, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.Analysis(), 1000);
    QVERIFY(dlg.Button(IDC_START)->isEnabled());
    QVERIFY(m_pRecorder->Messages().empty());  // a cancelled file is no failure

    // While sensors run, no file.
    QTest::mouseClick(dlg.Button(IDC_START), Qt::LeftButton);
    emit dlg.WindowMenu()->aboutToShow();
    QVERIFY(!dlg.WindowMenuAction(IDM_ANALYSE_FILE)->isEnabled());
    QVERIFY(!dlg.AnalyseCaptureFile(QString::fromStdString(m_dir.Path() + "/endless.pcap")));
    QTest::mouseClick(dlg.Button(IDC_STOP), Qt::LeftButton);
    emit dlg.WindowMenu()->aboutToShow();
    QVERIFY(dlg.WindowMenuAction(IDM_ANALYSE_FILE)->isEnabled());
}

QTEST_MAIN(CaptureAnalysisTest)
#include "CaptureAnalysisTest.moc"
