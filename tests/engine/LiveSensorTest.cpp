// Sensors on real interfaces: a private network namespace with veth pairs;
// frames go in at one end and the engine captures at the other. Skipped
// without CAP_NET_ADMIN.
#include <gtest/gtest.h>

#include <cctype>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/EngineControl.h"
#include "engine/EngineTestSupport.h"
#include "engine/LiveNetworkTest.h"
#include "common/MessageBox.h"
#include "engine/NetnsFixture.h"
#include "engine/Sensor.h"
#include "common/TarnwickState.h"
#include "support/RowRecorder.h"
#include "support/TestSupport.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using test::WaitFor;
using Message = CMessageRecorder::Message;

// "hh:mm:ss"
bool IsTimeText(const std::string& str)
{
    // Each 'd' stands for one digit and every other character must match exactly, so "09:05:59"
    // passes while "9:05:59" fails on its length alone.
    static constexpr char kShape[] = "dd:dd:dd";
    // sizeof counts the terminating NUL of the literal, so subtracting one makes the required
    // length 8.
    if (str.size() != sizeof kShape - 1)
        return false;
    // The cast to unsigned char keeps std::isdigit defined for characters with the high bit set.
    for (size_t i = 0; i < str.size(); ++i)
        if (kShape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(str[i])) : str[i] != kShape[i])
            return false;
    return true;
}

// Records which thread added each row.
class CThreadRecorder : public CRowReceiver
{
public:
    // Called on a sensor's worker thread while the test thread may be reading Rows(), hence the
    // lock; the texts are copied into strings so they outlive the call.
    void AddRow(RowTexts aRow, int) override
    {
        std::lock_guard lock(m_mutex);
        m_aRows.push_back({std::this_thread::get_id(), std::vector<std::string>(aRow.begin(), aRow.end())});
    }
    // Returns a copy taken under the lock, so the caller can iterate while workers keep adding
    // rows.
    std::vector<std::pair<std::thread::id, std::vector<std::string>>> Rows() const
    {
        std::lock_guard lock(m_mutex);
        return m_aRows;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::thread::id, std::vector<std::string>>> m_aRows;
};

// Holds the worker inside PlaySound until the test opens the gate, freezing it in the middle of an
// alarm.
class CGatedPlayer : public CSoundPlayer
{
public:
    void PlaySound(const std::string&) override { m_gate.Pass(); }
    test::CGate m_gate;
};

// Holds the worker inside AddRow until the test opens the gate, freezing it in the middle of a row
// hand-off.
class CGatedReceiver : public CRowReceiver
{
public:
    void AddRow(RowTexts, int) override { m_gate.Pass(); }
    test::CGate m_gate;
};

class LiveSensorTest : public test::CLiveNetworkTest
{
protected:
    // The base may skip the test (no CAP_NET_ADMIN) or fail an assertion; returning early keeps
    // the control from being driven without a network.
    void SetUp() override
    {
        test::CLiveNetworkTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(m_control.LoadRules(m_dir.Path()), 1);
        ASSERT_EQ(m_control.InitSettingsPage(), 1);
        for (int i = 0; i < kAdapters; ++i) {
            // Positions are looked up by name because the page's order need not match the order in
            // which the capture ends were made.
            m_anPosition[i] = test::PagePosition(m_control, test::CTestNetwork::CaptureEnd(i));
            ASSERT_GE(m_anPosition[i], 0);
        }
        m_rows.Register(m_state);
        // Audio is off so alerts never reach a sound player, which these tests do not set.
        m_control.Page().m_bAudioSwitch = 0;
        // Drops any message raised while loading rules or listing adapters, so each test sees only
        // its own.
        m_rec.Clear();
    }

    void TearDown() override
    {
        // Stops every worker while the test's thread is still inside the namespace; the scope is
        // released only afterwards.
        m_control.Shutdown(10s);
        m_pScope.reset();
    }

    // Maps an adapter number (0 or 1) to the page position found in SetUp and applies it as the
    // window would.
    void Apply(int nAdapter)
    {
        m_control.Page().m_nChosenAdapter = m_anPosition[nAdapter];
        m_control.OnApply();
    }
    void Send(int nAdapter, const std::vector<uint8_t>& aFrame)
    {
        // ASSERT_TRUE returns from this function on failure, so m_anSent counts only frames that
        // were actually sent.
        ASSERT_TRUE(m_apSender[nAdapter]->Send(aFrame));
        ++m_anSent[nAdapter];
    }
    size_t RowsWith(const std::string& strPanel, const std::string& strMessage) const
    {
        // Column 1 of a row holds the message; rows with fewer than two texts never match.
        size_t n = 0;
        for (const test::RecordedRow& row : m_rows.Rows(strPanel))
            n += row.m_aTexts.size() > 1 && row.m_aTexts[1] == strMessage;
        return n;
    }
    std::vector<std::shared_ptr<CSensor>> RunningSensors() const
    {
        std::vector<std::shared_ptr<CSensor>> a;
        // Nodes whose sensor pointer is null, stopped or never started, are skipped, so this
        // counts only the sensors that nodes still hold.
        for (const auto& pNode : m_control.SensorNodes())
            if (auto pSensor = pNode->m_pSensor.load())
                a.push_back(pSensor);
        return a;
    }

    CMessageRecorder m_rec;
    CScopedMessageBox m_guard{&m_rec};
    // m_pState must be declared before m_state, which binds to the object it points to, and before
    // m_control, which takes it.
    std::shared_ptr<CTarnwickState> m_pState = std::make_shared<CTarnwickState>();
    CTarnwickState& m_state = *m_pState;
    test::CRowRecorder m_rows;
    CEngineControl m_control{m_pState};
    // Stays -1 until SetUp finds the adapter on the page.
    int m_anPosition[2] = {-1, -1};
    int m_anSent[2] = {0, 0};
};

TEST_F(LiveSensorTest, DetectsContentScannerFragmentsAndFloods)
{
    // A threshold of five packets a second, well below the flood's rate of some 20.
    m_control.Page().m_strThreshold = "5";
    Apply(0);
    m_control.OnStart();
    ASSERT_EQ(m_control.Sensors().size(), 1u);
    const test::TestFrames& frames = *m_apFrames[0];

    Send(0, frames.Content());
    Send(0, frames.Scanner());
    Send(0, frames.FirstFragment(0x4242));
    Send(0, frames.LastFragment(0x4242));
    // About 20 frames a second for more than two seconds: at least one whole
    // second of the flood is counted and reported at the next second.
    for (int i = 0; i < 46; ++i) {
        Send(0, frames.Flood());
        std::this_thread::sleep_for(50ms);
    }
    // Both waits come first so every expected row exists before the panels are inspected.
    ASSERT_TRUE(WaitFor([&] { return RowsWith("anomaly", "Heavy Traffic(Possible Abnormal)") > 0; }));
    ASSERT_TRUE(WaitFor([&] { return RowsWith("ids", "TEST fragmented marker") > 0; }));

    std::map<std::string, std::vector<std::string>> ids;
    for (const test::RecordedRow& row : m_rows.Rows("ids")) {
        // Six texts: time, message, source, destination, an empty column and a number.
        ASSERT_EQ(row.m_aTexts.size(), 6u);
        EXPECT_TRUE(IsTimeText(row.m_aTexts[0])) << row.m_aTexts[0];
        // Keyed by message, so a repeated message would overwrite the earlier row; the fragment
        // count is therefore checked separately.
        ids[row.m_aTexts[1]] = {row.m_aTexts.begin() + 2, row.m_aTexts.end()};
    }
    EXPECT_EQ(ids["TEST content probe"], (std::vector<std::string>{"10.9.0.1/3000", "10.9.0.2/80", "", "1000001"}));
    EXPECT_EQ(ids["TEST scanner probe"], (std::vector<std::string>{"10.9.0.1/3001", "10.9.0.2/8081", "", "781010"}));
    EXPECT_EQ(ids["TEST fragmented marker"], (std::vector<std::string>{"10.9.0.3/3002", "10.9.0.4/53", "", "1000003"}));
    EXPECT_EQ(RowsWith("ids", "TEST fragmented marker"), 1u);

    const std::vector<test::RecordedRow> scanner = m_rows.Rows("scanner");
    ASSERT_EQ(scanner.size(), 1u);
    EXPECT_EQ(scanner[0].m_aTexts[1], "TEST scanner probe");
    EXPECT_EQ(scanner[0].m_aTexts[2], "10.9.0.1/3001");

    const test::RecordedRow anomaly = m_rows.Rows("anomaly").front();
    ASSERT_EQ(anomaly.m_aTexts.size(), 4u);
    // Rate and captured length: the rate is whole packets a second.
    const std::string& strRate = anomaly.m_aTexts[2];
    // The rate must be all digits followed by "/52": for "20/52" find_first_not_of returns 2, the
    // position of '/', which equals size() - 3.
    EXPECT_TRUE(strRate.size() > 3 && strRate.ends_with("/52") &&
                strRate.find_first_not_of("0123456789") == strRate.size() - 3)
        << strRate;
    EXPECT_EQ(anomaly.m_aTexts[3], "10.9.0.5 --> 10.9.0.6");

    // Every frame sent was read; none was dropped.
    const auto pCounters = m_control.Sensors().front().m_pCounters;
    // Waiting for the exact count, then checking it again after the worker is joined, shows that
    // no frame was read late or twice.
    ASSERT_TRUE(WaitFor([&] { return pCounters->m_nFramesRead.load() == static_cast<uint64_t>(m_anSent[0]); }));
    m_control.OnStop();
    ASSERT_EQ(m_control.WaitForWorkers(10s), 1);
    EXPECT_EQ(pCounters->m_nFramesRead.load(), static_cast<uint64_t>(m_anSent[0]));
    EXPECT_EQ(pCounters->m_nDecoderDrops.load(), 0u);
    EXPECT_EQ(pCounters->m_nCaptureDrops.load(), 0u);
    EXPECT_TRUE(m_rec.Messages().empty());
}

// A sensor made with extended detection captures whole frames (the window's
// 68 bytes notwithstanding), and its kernel buffer takes bursts of full-size
// frames at some 4,000 frames a second without a drop. A tool's snapshot
// length asked for by name holds in extended mode too.
TEST_F(LiveSensorTest, ExtendedWholeFrameCaptureKeepsUpWithBursts)
{
    // With extended detection the snapshot length set just below is overridden by whole-frame
    // capture unless it was asked for by name.
    m_state.m_bExtendedDetection = 1;
    m_control.SetSnapLen(kSensorSnapLen);
    Apply(0);
    m_control.OnStart();
    const std::vector<std::shared_ptr<CSensor>> aSensors = RunningSensors();
    ASSERT_EQ(aSensors.size(), 1u);
    ASSERT_TRUE(aSensors[0]->m_hAdapter);
    EXPECT_EQ(pcap_snapshot(aSensors[0]->m_hAdapter.get()), kWholeFrameSnapLen);

    const std::vector<uint8_t> aFrame =
        m_apFrames[0]->Frame().Udp("10.9.0.7", 4000, "10.9.0.8", 5000).Payload(std::string(1400, 'z')).Build();
    // 30 bursts of 200 frames with 50 ms pauses make 6,000 frames of 1,400-byte payload.
    for (int nBurst = 0; nBurst < 30; ++nBurst) {
        for (int i = 0; i < 200; ++i)
            Send(0, aFrame);
        std::this_thread::sleep_for(50ms);
    }
    const auto pCounters = m_control.Sensors().front().m_pCounters;
    // The wait's result is left unchecked; the exact comparisons after the join report any
    // shortfall.
    WaitFor([&] { return pCounters->m_nFramesRead.load() == static_cast<uint64_t>(m_anSent[0]); });
    m_control.OnStop();
    ASSERT_EQ(m_control.WaitForWorkers(10s), 1);
    EXPECT_EQ(pCounters->m_nCaptureDrops.load(), 0u);
    EXPECT_EQ(pCounters->m_nFramesRead.load(), static_cast<uint64_t>(m_anSent[0]));

    // Extended detection is still on, yet a length asked for by name must hold, which the second
    // sensor's snapshot length shows.
    m_control.SetSnapLen(kSensorSnapLen, /*bAskedFor=*/true);
    m_control.OnStart();
    const std::vector<std::shared_ptr<CSensor>> aCut = RunningSensors();
    ASSERT_EQ(aCut.size(), 1u);
    ASSERT_TRUE(aCut[0]->m_hAdapter);
    EXPECT_EQ(pcap_snapshot(aCut[0]->m_hAdapter.get()), kSensorSnapLen);
}

TEST_F(LiveSensorTest, TwoAdaptersRunTwoSensorsWithTheirOwnState)
{
    CThreadRecorder threads;
    // Unowned wraps the local recorder; the panel is cleared at the end of the test because the
    // workers keep running until TearDown.
    m_state.m_pListTableDlg.store(Unowned<CRowReceiver>(threads));
    Apply(0);
    Apply(1);
    m_control.OnStart();
    ASSERT_EQ(RunningSensors().size(), 2u);
    EXPECT_EQ(m_control.RunningWorkers(), 2);

    // Halves of one datagram on two adapters never meet.
    Send(0, m_apFrames[0]->FirstFragment(0x5151));
    Send(1, m_apFrames[1]->LastFragment(0x5151));
    Send(0, m_apFrames[0]->Content());
    Send(1, m_apFrames[1]->Content());
    // Each adapter's content probe yields one row, so two rows mean both workers have passed the
    // fragments.
    ASSERT_TRUE(WaitFor([&] { return threads.Rows().size() >= 2; }));
    // Both halves on one adapter do.
    Send(0, m_apFrames[0]->FirstFragment(0x5252));
    Send(0, m_apFrames[0]->LastFragment(0x5252));
    // The third row is the reassembled marker from two halves on one adapter.
    ASSERT_TRUE(WaitFor([&] { return threads.Rows().size() >= 3; }));

    std::set<std::thread::id> contentThreads;
    int nFragmentRows = 0;
    for (const auto& [id, row] : threads.Rows()) {
        // Rows always come from worker threads, never from the thread that drives the control.
        EXPECT_NE(id, std::this_thread::get_id());
        if (row[1] == "TEST content probe")
            contentThreads.insert(id);
        nFragmentRows += row[1] == "TEST fragmented marker";
    }
    // Two distinct threads show each adapter ran its own worker.
    EXPECT_EQ(contentThreads.size(), 2u);
    EXPECT_EQ(nFragmentRows, 1);
    m_state.m_pListTableDlg.store(nullptr);
}

TEST_F(LiveSensorTest, StartStopStartOpensTheAdapterAgain)
{
    Apply(0);
    m_control.OnStart();
    Send(0, m_apFrames[0]->Content());
    ASSERT_TRUE(WaitFor([&] { return RowsWith("ids", "TEST content probe") == 1; }));

    m_control.OnStop();
    // Stop empties the sensor list but keeps the settings list, with exactly one entry still
    // marked selected.
    EXPECT_EQ(m_control.SensorList(), nullptr);
    ASSERT_EQ(m_control.WaitForWorkers(10s), 1);
    EXPECT_EQ(m_control.SettingsList() ? 1 : 0, 1);
    int nMarked = 0;
    for (const Sensors_Settings* p = m_control.SettingsList(); p; p = p->m_pNext)
        nMarked += p->m_nState == kAdapterSelected;
    EXPECT_EQ(nMarked, 1);

    m_control.OnStart();
    // Records accumulate across starts, so two exist while only the new one runs.
    ASSERT_EQ(m_control.Sensors().size(), 2u);
    ASSERT_EQ(RunningSensors().size(), 1u);
    EXPECT_NE(RunningSensors().front()->m_hAdapter, nullptr);
    Send(0, m_apFrames[0]->Content());
    ASSERT_TRUE(WaitFor([&] { return RowsWith("ids", "TEST content probe") == 2; }));
    EXPECT_TRUE(m_rec.Messages().empty());
}

TEST_F(LiveSensorTest, StopOnAQuietAdapterEndsTheWorker)
{
    Apply(0);
    m_control.OnStart();
    const std::vector<std::shared_ptr<Sensors_Thread>> aNodes = m_control.SensorNodes();
    const std::vector<std::shared_ptr<CSensor>> aSensors = RunningSensors();
    ASSERT_EQ(aSensors.size(), 1u);
    // Waiting for the capturing flag and then sleeping lets the worker block in a read on a quiet
    // adapter.
    ASSERT_TRUE(WaitFor([&] { return aSensors.front()->m_bCapturing.load() == 1; }));
    std::this_thread::sleep_for(50ms);  // let the worker block in its read

    m_control.OnStop();
    // Nothing arrives on the adapter: only the broken read can end the worker.
    ASSERT_EQ(m_control.WaitForWorkers(2s), 1);
    for (const auto& pNode : aNodes)
        EXPECT_EQ(pNode->m_pSensor.load(), nullptr);
    EXPECT_EQ(aSensors.front()->m_bCapturing.load(), 0);
}

TEST_F(LiveSensorTest, ApplyWhileRunningThenStartAddsOneSensorPerAdapter)
{
    Apply(0);
    m_control.OnStart();
    const size_t nEntries = m_control.SensorNodes().size();
    ASSERT_EQ(RunningSensors().size(), 1u);

    Apply(1);
    EXPECT_TRUE(m_control.IsStartEnabled());
    EXPECT_FALSE(m_control.IsSettingsEnabled());
    m_control.OnStart();
    // One node per adapter entry again; the first adapter, which captures
    // already, gets no second sensor (every alert would show twice).
    EXPECT_EQ(m_control.SensorNodes().size(), 2 * nEntries);
    ASSERT_EQ(RunningSensors().size(), 2u);
    EXPECT_EQ(m_control.RunningWorkers(), 2);
    std::multiset<std::string> adapters;
    for (const SensorRecord& record : m_control.Sensors())
        adapters.insert(record.m_strAdapterName);
    EXPECT_EQ(adapters, (std::multiset<std::string>{"twc0", "twc1"}));

    const Sensors_Thread* pNode = m_control.SensorList();
    size_t nLinked = 0;
    for (; pNode; pNode = pNode->m_pNext)
        ++nLinked;
    EXPECT_EQ(nLinked, 2 * nEntries);

    // Applied again while both capture: nothing is added.
    Apply(0);
    m_control.OnStart();
    EXPECT_EQ(RunningSensors().size(), 2u);
    EXPECT_EQ(m_control.Sensors().size(), 2u);

    m_control.OnStop();
    EXPECT_EQ(m_control.WaitForWorkers(10s), 1);
}

TEST_F(LiveSensorTest, ButtonsFollowTheEngineStates)
{
    struct Step {
        const char* m_szAction;
        EngineState m_eState;
        bool m_bStart, m_bStop, m_bSettings;
    };
    // Each step gives the action, the state expected afterwards and whether Start, Stop and
    // Settings are enabled; Settings stays disabled while running.
    const Step aSteps[] = {
        {"open", EngineState::NoAdapterApplied, false, false, true},
        {"apply none", EngineState::NoAdapterApplied, false, false, true},
        {"apply", EngineState::Ready, true, true, true},
        {"start", EngineState::Running, false, true, false},
        {"apply", EngineState::Running, true, true, false},
        {"stop", EngineState::Stopped, true, true, true},
        {"settings", EngineState::Stopped, true, true, true},
        {"start", EngineState::Running, false, true, false},
        {"stop", EngineState::Stopped, true, true, true},
    };
    for (const Step& step : aSteps) {
        SCOPED_TRACE(step.m_szAction);
        const std::string strAction = step.m_szAction;
        if (strAction == "apply none") {
            m_control.Page().m_nChosenAdapter = -1;
            m_control.OnApply();
        } else if (strAction == "apply") {
            Apply(0);
        } else if (strAction == "start") {
            m_control.OnStart();
            EXPECT_FALSE(m_control.IsSettingsPageShown());
        } else if (strAction == "stop") {
            m_control.OnStop();
            EXPECT_FALSE(m_control.IsSettingsPageShown());
        } else if (strAction == "settings") {
            m_control.OnSettings();
            EXPECT_TRUE(m_control.IsSettingsPageShown());
        }
        EXPECT_EQ(m_control.State(), step.m_eState);
        EXPECT_EQ(m_control.IsStartEnabled(), step.m_bStart);
        EXPECT_EQ(m_control.IsStopEnabled(), step.m_bStop);
        EXPECT_EQ(m_control.IsSettingsEnabled(), step.m_bSettings);
    }
}

TEST_F(LiveSensorTest, RemovedAdapterEndsItsCaptureWithOneMessage)
{
    Apply(1);
    m_control.OnStart();
    const std::vector<std::shared_ptr<Sensors_Thread>> aNodes = m_control.SensorNodes();
    ASSERT_TRUE(WaitFor([&] {
        const auto a = RunningSensors();
        return a.size() == 1 && a.front()->m_bCapturing.load() == 1;
    }));
    // Deleting the capture end makes the worker's read fail with no Stop from the test.
    ASSERT_TRUE(m_pNet->Ip("link delete " + test::CTestNetwork::CaptureEnd(1)));
    ASSERT_EQ(m_control.WaitForWorkers(10s), 1);

    const std::vector<Message> aMessages = m_rec.Messages();
    ASSERT_EQ(aMessages.size(), 1u);
    EXPECT_EQ(aMessages[0].m_strCaption, "Error");
    // rfind with position 0 only matches at the start, so this checks a prefix; the reason after
    // it is not compared.
    EXPECT_EQ(aMessages[0].m_strText.rfind("Capture on twc1 stopped: ", 0), 0u) << aMessages[0].m_strText;
    EXPECT_EQ(m_control.Sensors().front().m_pCounters->m_bCaptureFailed.load(), 1);
    for (const auto& pNode : aNodes)
        EXPECT_EQ(pNode->m_pSensor.load(), nullptr);
}

// Shut-down while a worker is held inside a sound or a row hand-off (a
// window thread that is itself shutting down cannot serve it): shut-down
// returns, and the worker finishes later with what it reaches kept alive.
TEST_F(LiveSensorTest, ShutdownReturnsWhileAWorkerIsHeld)
{
    // Two runs: the worker is held once inside a sound and once inside a row hand-off.
    for (const char* szWhere : {"sound", "row"}) {
        SCOPED_TRACE(szWhere);
        test::CTempDir dir;
        ASSERT_TRUE(test::WriteTestRules(dir.Path()));
        auto pState = std::make_shared<CTarnwickState>();
        auto pPlayer = std::make_shared<CGatedPlayer>();
        auto pReceiver = std::make_shared<CGatedReceiver>();
        test::CGate& gate = std::string(szWhere) == "sound" ? pPlayer->m_gate : pReceiver->m_gate;
        pState->m_pSoundPlayer.store(pPlayer);
        // The gated receiver is the list panel only in the row run.
        if (&gate == &pReceiver->m_gate)
            pState->m_pListTableDlg.store(pReceiver);

        // A weak pointer observes the sensor without keeping it alive after the control is gone.
        std::weak_ptr<CSensor> pWeakSensor;
        {
            CEngineControl control(pState);
            ASSERT_EQ(control.LoadRules(dir.Path()), 1);
            ASSERT_EQ(control.InitSettingsPage(), 1);
            control.Page().m_nChosenAdapter = m_anPosition[0];
            // Audio is on only in the sound run, so an alert reaches the gated player.
            control.Page().m_bAudioSwitch = &gate == &pPlayer->m_gate ? 1 : 0;
            control.OnApply();
            control.OnStart();
            ASSERT_EQ(control.SensorNodes().size() > 0, true);
            for (const auto& pNode : control.SensorNodes())
                if (auto p = pNode->m_pSensor.load())
                    pWeakSensor = p;
            Send(0, m_apFrames[0]->Content());
            ASSERT_TRUE(WaitFor([&] { return gate.Entered(); }));

            // With the worker held, shut-down gives up after 100 ms, leaving one worker running
            // and clearing the panel and player from the state.
            control.Shutdown(100ms);
            EXPECT_EQ(control.RunningWorkers(), 1);
            EXPECT_EQ(pState->m_pListTableDlg.load(), nullptr);
            EXPECT_EQ(pState->m_pSoundPlayer.load(), nullptr);
        }
        // The control is gone; the worker still holds its sensor.
        EXPECT_FALSE(pWeakSensor.expired());
        gate.Open();
        ASSERT_TRUE(WaitFor([&] { return pWeakSensor.expired(); }));
        // A use count of one means the finished worker released its references to the state and
        // the player.
        ASSERT_TRUE(WaitFor([&] { return pState.use_count() == 1 && pPlayer.use_count() == 1; }));
    }
}

}  // namespace
}  // namespace tarnwick
