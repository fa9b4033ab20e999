// End to end: frames sent on a veth pair in a private namespace are captured
// by a running sensor whose rows go to the three real panels; the same frames,
// recorded by a second capture on the same interface, are run through
// tarnwick-replay. Each panel must show exactly the replay's rows, in the
// panel's own order. Skipped without CAP_NET_ADMIN.
#include <pcap/pcap.h>

#include <QTest>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <sstream>
#include <thread>

#include "PanelTestSupport.h"
#include "RuleFileCodec.h"
#include "common/MessageBox.h"
#include "engine/EngineControl.h"
#include "engine/EngineTestSupport.h"
#include "engine/NetnsFixture.h"
#include "support/Process.h"
#include "support/TestSupport.h"
#include "ui/HighPPSDlg.h"
#include "ui/ListTableDlg.h"
#include "ui/PanelRows.h"
#include "ui/ScannerDlg.h"

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

// The engine tests' rules, and two more: a message holding a bar and an
// ampersand, and an ICMP rule of the scanner band (addresses without ports).
const std::string kRules = std::string(test::kTestRules) +
                           "alert tcp any any -> any 81 (msg:\"TEST pipe|split & amp\"; content:\"PIPEAMP\"; "
                           "sid:1000004;)\n"
                           "alert icmp any any -> any any (msg:\"TEST icmp sweep\"; itype:8; sid:781020;)\n";

// Records every frame of an interface into a capture file.
class CRecorder
{
public:
    CRecorder(const std::string& strDevice, const std::string& strPath)
    {
        char szError[PCAP_ERRBUF_SIZE] = {};
        m_pPcap = pcap_open_live(strDevice.c_str(), 65535, 0, 1, szError);
        if (!m_pPcap)
            return;
        m_pDumper = pcap_dump_open(m_pPcap, strPath.c_str());
        if (m_pDumper)
            m_thread = std::thread([this] {
                while (!m_bStop.load())
                    pcap_dispatch(m_pPcap, -1, &CRecorder::OnFrame, reinterpret_cast<u_char*>(this));
            });
    }
    ~CRecorder() { Stop(); }
    bool Ok() const { return m_pDumper != nullptr; }
    int Frames() const { return m_nFrames.load(); }
    void Stop()
    {
        if (m_thread.joinable()) {
            m_bStop = true;
            pcap_breakloop(m_pPcap);
            m_thread.join();
        }
        if (m_pDumper)
            pcap_dump_close(m_pDumper);
        if (m_pPcap)
            pcap_close(m_pPcap);
        m_pDumper = nullptr;
        m_pPcap = nullptr;
    }

private:
    static void OnFrame(u_char* pUser, const pcap_pkthdr* pHeader, const u_char* pBytes)
    {
        CRecorder* pThis = reinterpret_cast<CRecorder*>(pUser);
        pcap_dump(reinterpret_cast<u_char*>(pThis->m_pDumper), pHeader, pBytes);
        ++pThis->m_nFrames;
    }

    pcap_t* m_pPcap = nullptr;
    pcap_dumper_t* m_pDumper = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nFrames{0};
};

// Both captures stamp a frame within microseconds of each other; sending
// away from the edge of a second keeps both stamps in the same second.
void WaitAwayFromASecondsEdge()
{
    for (;;) {
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        if (ts.tv_nsec > 20'000'000 && ts.tv_nsec < 980'000'000)
            return;
        std::this_thread::sleep_for(5ms);
    }
}

// The replay's rows of one panel, as the panel shows them: fields split at
// bars and cut to its columns, newest first, the IDS list in its sort order.
std::vector<test::ShownRow> ExpectedRows(const std::string& strOutput, const std::string& strPanel, size_t nColumns)
{
    std::vector<TextBlock> aBlocks;
    std::istringstream in(strOutput);
    for (std::string strLine; std::getline(in, strLine);) {
        std::vector<std::string> aFields;
        std::istringstream line(strLine);
        for (std::string strField; std::getline(line, strField, '\t');)
            aFields.push_back(strField);
        if (aFields.empty() || aFields[0] != strPanel)
            continue;
        const std::vector<std::string_view> aTexts(aFields.begin() + 1, aFields.end());
        aBlocks.insert(aBlocks.begin(), MakeTextBlock(aTexts, nColumns));
    }
    if (strPanel == "ids")
        std::stable_sort(aBlocks.begin(), aBlocks.end(), [&](const TextBlock& a, const TextBlock& b) {
            return CompareRows(a.get(), b.get(), ui::CAlertPanel::kInitialSortKey, nColumns) < 0;
        });
    std::vector<test::ShownRow> aRows;
    for (const TextBlock& p : aBlocks) {
        test::ShownRow row;
        for (size_t i = 0; i < nColumns; ++i)
            row.emplace_back(BlockField(p.get(), i));
        aRows.push_back(std::move(row));
    }
    return aRows;
}

}  // namespace

class PanelLiveTest : public QObject
{
    Q_OBJECT

private slots:
    void panelsShowWhatTheReplayPrints()
    {
        test::CTestNetwork net(1);
        if (!net.Ok())
            QSKIP(net.Error().c_str());
        test::CNetnsScope scope(net.Name());
        QVERIFY(scope.Ok());
        CMessageRecorder messages;
        CScopedMessageBox guard(&messages);
        test::CTempDir dir;
        std::string strError;
        const std::vector<RuleFileEntry> aRules = {{"live.rules", kRules}};
        QVERIFY2(PackRuleFiles(aRules, dir.Path(), strError), strError.c_str());

        auto pState = std::make_shared<CTarnwickState>();
        ui::CListTableDlg ids(pState);
        ui::CHighPPSDlg anomaly(pState);
        ui::CScannerDlg scanner(pState);
        const std::string strCapture = dir.Path() + "/live.pcap";
        const std::string strDevice = test::CTestNetwork::CaptureEnd(0);
        CRecorder recorder(strDevice, strCapture);
        QVERIFY(recorder.Ok());

        CEngineControl control(pState);
        QCOMPARE(control.LoadRules(dir.Path()), 1);
        QCOMPARE(control.InitSettingsPage(), 1);
        control.Page().m_nChosenAdapter = test::AdapterPosition(strDevice);
        control.Page().m_bAudioSwitch = 0;
        control.Page().m_strThreshold = "5";
        control.OnApply();
        control.OnStart();
        QCOMPARE(control.RunningWorkers(), 1);

        test::CFrameSender sender(test::CTestNetwork::PeerEnd(0));
        QVERIFY(sender.Ok());
        const test::TestFrames frames(test::InterfaceMac(strDevice));
        std::vector<std::vector<uint8_t>> aFrames = {
            frames.Content(),
            frames.Scanner(),
            frames.Frame().Tcp("10.9.0.7", 3003, "10.9.0.8", 81, test::kTcpAck).Payload("PIPEAMP").Build(),
            frames.Frame().Icmp("10.9.0.9", "10.9.0.10", 8).Payload("ping").Build(),
            frames.FirstFragment(0x4343),
            frames.LastFragment(0x4343),
            frames.Content(),
        };
        int nSent = 0;
        for (const std::vector<uint8_t>& aFrame : aFrames) {
            WaitAwayFromASecondsEdge();
            QVERIFY(sender.Send(aFrame));
            ++nSent;
        }
        // About 20 frames a second for more than two seconds: a flood report.
        for (int i = 0; i < 46; ++i) {
            WaitAwayFromASecondsEdge();
            QVERIFY(sender.Send(frames.Flood()));
            ++nSent;
            std::this_thread::sleep_for(50ms);
        }
        const auto pCounters = control.Sensors().front().m_pCounters;
        QVERIFY(test::WaitFor([&] {
            return pCounters->m_nFramesRead.load() == static_cast<uint64_t>(nSent) && recorder.Frames() == nSent;
        }));
        control.OnStop();
        QCOMPARE(control.WaitForWorkers(10s), 1);
        recorder.Stop();

        const test::ProcessResult result =
            test::RunProcess({test::EnvOr("TARNWICK_BIN", ".") + "/tarnwick-replay", "--data", dir.Path(),
                              "--threshold", "5", strCapture},
                             {"TZ=UTC"});
        QCOMPARE(result.m_nExitCode, 0);
        QVERIFY2(result.m_strStdout.find('\\') == std::string::npos, "no escaped texts expected");

        const struct {
            const char* m_szPanel;
            ui::CAlertPanel* m_pPanel;
            size_t m_nColumns;
            size_t m_nAtLeast;
        } aPanels[] = {{"ids", &ids, 4, 6}, {"scanner", &scanner, 3, 2}, {"anomaly", &anomaly, 4, 1}};
        for (const auto& panel : aPanels) {
            const std::vector<test::ShownRow> aExpected =
                ExpectedRows(result.m_strStdout, panel.m_szPanel, panel.m_nColumns);
            QVERIFY2(aExpected.size() >= panel.m_nAtLeast, panel.m_szPanel);
            // The rows reach the panel through its queue and frame timer.
            QTRY_COMPARE(static_cast<size_t>(panel.m_pPanel->List().Core().GetItemCount()), aExpected.size());
            QCOMPARE(test::ShownRows(panel.m_pPanel->List()), aExpected);
        }
        // The bar split the message and pushed the addresses one column on.
        const std::vector<test::ShownRow> aIds = test::ShownRows(ids.List());
        QVERIFY(std::any_of(aIds.begin(), aIds.end(), [](const test::ShownRow& row) {
            return row[1] == "TEST pipe" && row[2] == "split & amp" && row[3] == "10.9.0.7/3003";
        }));
        QVERIFY(messages.Messages().empty());
    }
};

QTEST_MAIN(PanelLiveTest)
#include "PanelLiveTest.moc"
