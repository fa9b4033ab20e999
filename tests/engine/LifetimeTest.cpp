// Lifetimes of the engine as a window drives it: Start and Stop at any pace,
// boxes left open, the host's objects gone while workers are still busy.
// Real sensors on veth pairs in a private namespace; skipped without
// CAP_NET_ADMIN. Run under AddressSanitizer and ThreadSanitizer as well.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/MessageBox.h"
#include "common/TarnwickState.h"
#include "engine/EngineControl.h"
#include "engine/EngineTestSupport.h"
#include "engine/LiveNetworkTest.h"
#include "engine/NetnsFixture.h"
#include "engine/Sensor.h"
#include "rules/RuleParser.h"
#include "support/RowRecorder.h"
#include "support/SoundRecorder.h"
#include "support/TestSupport.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using test::WaitFor;

// Entries of a /proc directory: the process's descriptors or threads.
size_t CountEntries(const char* szDir)
{
    size_t n = 0;
    if (DIR* pDir = ::opendir(szDir)) {
        while (const dirent* pEntry = ::readdir(pDir))
            n += pEntry->d_name[0] != '.';
        ::closedir(pDir);
    }
    return n;
}
size_t OpenDescriptors()
{
    return CountEntries("/proc/self/fd") - 1;  // the directory being read
}
size_t Threads()
{
    return CountEntries("/proc/self/task");
}

// A box that stays up until the test dismisses it, as a user who walked away.
class CHeldBox : public CMessageBox
{
public:
    void Show(std::string_view szText, std::string_view) override
    {
        std::unique_lock lock(m_mutex);
        m_aShown.emplace_back(szText);
        m_cv.wait(lock, [&] { return m_bDismissed; });
        // A real box still reads its own state after the user dismissed
        // it (the button pressed, the window to hide).
        lock.unlock();
        std::this_thread::sleep_for(5ms);
        lock.lock();
        ++m_nClosed;
    }
    void DismissAll()
    {
        std::lock_guard lock(m_mutex);
        m_bDismissed = true;
        m_cv.notify_all();
    }
    std::vector<std::string> Shown() const
    {
        std::lock_guard lock(m_mutex);
        return m_aShown;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_aShown;
    bool m_bDismissed = false;
    int m_nClosed = 0;
};

// Holds the worker adding a row until opened; a window thread busy elsewhere.
class CGatedRows : public CRowReceiver
{
public:
    void AddRow(RowTexts, int) override { m_gate.Pass(); }
    test::CGate m_gate;
};

// A panel that takes its time, and now and then much longer than shut-down
// waits for a worker.
class CSlowRows : public CRowReceiver
{
public:
    void AddRow(RowTexts, int) override { std::this_thread::sleep_for(++m_nRows % 16 == 0 ? 80ms : 2ms); }

private:
    std::atomic<unsigned> m_nRows{0};
};

// An engine as a window owns it: the settings object and the control.
struct Engine {
    std::shared_ptr<CTarnwickState> m_pState = std::make_shared<CTarnwickState>();
    std::unique_ptr<CEngineControl> m_pControl = std::make_unique<CEngineControl>(m_pState);

    CEngineControl& Control() { return *m_pControl; }
    int Position(const std::string& strName) const { return test::PagePosition(*m_pControl, strName); }
    void Apply(const std::string& strName)
    {
        m_pControl->Page().m_nChosenAdapter = Position(strName);
        m_pControl->OnApply();
    }
};

class LifetimeTest : public test::CLiveNetworkTest
{
protected:
    // A new engine with the test rules and the adapters listed.
    std::unique_ptr<Engine> MakeEngine()
    {
        auto pEngine = std::make_unique<Engine>();
        EXPECT_EQ(pEngine->Control().LoadRules(m_dir.Path()), 1);
        EXPECT_EQ(pEngine->Control().InitSettingsPage(), 1);
        pEngine->Control().Page().m_bAudioSwitch = 0;
        return pEngine;
    }

    CMessageRecorder m_rec;
    CScopedMessageBox m_guard{&m_rec};
};

// Start as a disabled button: nothing while running without a new Apply,
// nothing after shut-down.
TEST_F(LifetimeTest, StartDoesNothingWhileDisabledOrAfterShutdown)
{
    auto pEngine = MakeEngine();
    CEngineControl& control = pEngine->Control();
    control.OnStart();  // nothing applied yet
    EXPECT_TRUE(control.Sensors().empty());

    pEngine->Apply("twc0");
    control.OnStart();
    control.OnStart();
    EXPECT_EQ(control.Sensors().size(), 1u);
    EXPECT_EQ(control.RunningWorkers(), 1);

    control.Shutdown(5s);
    EXPECT_EQ(control.RunningWorkers(), 0);
    pEngine->Apply("twc0");
    control.OnStart();
    EXPECT_FALSE(control.IsStartEnabled());
    EXPECT_EQ(control.Sensors().size(), 1u);
    EXPECT_EQ(control.RunningWorkers(), 0);
}

// The page listed twc1 at one position; by Start, twc0 went down and the
// enumeration put twc1 elsewhere. The sensor still opens twc1.
TEST_F(LifetimeTest, TheAdapterChosenIsTheOneOpenedWhenPositionsMove)
{
    auto pEngine = MakeEngine();
    const int nListed = pEngine->Position("twc1");
    ASSERT_GE(nListed, 0);
    ASSERT_TRUE(m_pNet->Ip("link set " + test::CTestNetwork::CaptureEnd(0) + " down"));
    ASSERT_TRUE(WaitFor([&] { return test::AdapterPosition("twc1") != nListed; }, 5s))
        << "the enumeration did not move twc1";

    test::CRowRecorder rows;
    rows.Register(*pEngine->m_pState);
    pEngine->Apply("twc1");
    pEngine->Control().OnStart();
    ASSERT_EQ(pEngine->Control().Sensors().size(), 1u);
    const SensorRecord& record = pEngine->Control().Sensors().front();
    EXPECT_EQ(record.m_strAdapterName, "twc1");
    EXPECT_TRUE(m_rec.Messages().empty());

    Send(1, m_apFrames[1]->Content());
    ASSERT_TRUE(WaitFor([&] { return rows.Rows("ids").size() == 1; }));
    EXPECT_EQ(record.m_pCounters->m_nFramesRead.load(), 1u);
    pEngine->Control().Shutdown(5s);
}

// A scanner row held up in its panel while shut-down clears the player: the
// alarm that would follow the row never starts.
TEST_F(LifetimeTest, NoSoundStartsAfterShutdownClearedThePlayer)
{
    auto pEngine = MakeEngine();
    auto pScanner = std::make_shared<CGatedRows>();
    auto pPlayer = std::make_shared<test::CSoundRecorder>();
    pEngine->m_pState->m_pScannerDlg.store(pScanner);
    pEngine->m_pState->m_pSoundPlayer.store(pPlayer);
    pEngine->Control().Page().m_bAudioSwitch = 1;
    pEngine->Apply("twc0");
    pEngine->Control().OnStart();

    Send(0, m_apFrames[0]->Scanner());
    ASSERT_TRUE(WaitFor([&] { return pScanner->m_gate.Entered(); }));
    pEngine->Control().Shutdown(50ms);
    pScanner->m_gate.Open();
    ASSERT_TRUE(WaitFor([&] { return pEngine->Control().RunningWorkers() == 0; }));
    EXPECT_TRUE(pPlayer->Files().empty());
}

// Start and Stop again and again while the log server cannot be reached and
// its box stays open: one box, and no stopped sensor kept alive by it.
TEST_F(LifetimeTest, OpenBoxesDoNotKeepStoppedSensorsAlive)
{
    const size_t nThreads = Threads();
    auto pBox = std::make_shared<CHeldBox>();
    CScopedMessageBox guard(pBox);
    auto pEngine = MakeEngine();
    CEngineControl& control = pEngine->Control();
    control.OnSyslogSupport(1);
    control.SetServerText("192.0.2.1");  // no route in the namespace
    pEngine->Apply("twc0");

    for (int nCycle = 0; nCycle < 20; ++nCycle) {
        SCOPED_TRACE(nCycle);
        control.OnStart();
        const auto pCounters = control.Sensors().back().m_pCounters;
        // Until the worker reads, frames may pass unseen.
        ASSERT_TRUE(WaitFor([&] {
            Send(0, m_apFrames[0]->Content());
            return pCounters->m_nFramesRead.load() > 0;
        }));
        ASSERT_TRUE(WaitFor([&] { return !pBox->Shown().empty(); }));
        control.OnStop();
        ASSERT_EQ(control.WaitForWorkers(5s), 1);
    }
    EXPECT_EQ(pBox->Shown(), std::vector<std::string>{"failed to send log message"});
    pBox->DismissAll();
    EXPECT_TRUE(WaitFor([&] { return Threads() == nThreads; })) << Threads() << " threads, " << nThreads << " before";
}

// Start, Stop and Apply in random order with traffic on both adapters, rows
// that take their time, a box left open, and shut-down in the middle; then
// the host drops everything it owns (the control, the settings, the box)
// while workers may still be inside a row, a sound or a box. No stopped
// sensor stays alive for the box, and afterwards nothing is left: no
// worker, no descriptor, no thread.
TEST_F(LifetimeTest, RandomStartStopWithShutdownInTheMiddleLeavesNothing)
{
    const size_t nDescriptors = OpenDescriptors();
    const size_t nThreads = Threads();
    std::mt19937 random(20261213);
    std::vector<std::shared_ptr<CHeldBox>> apBoxes;

    std::atomic<int> bSending{1};
    std::thread traffic([&] {
        const test::CNetnsScope scope(m_pNet->Name());
        while (bSending.load()) {
            for (int i = 0; i < 2; ++i) {
                m_apSender[i]->Send(m_apFrames[i]->Content());
                m_apSender[i]->Send(m_apFrames[i]->Scanner());
            }
            std::this_thread::sleep_for(1ms);
        }
    });

    for (int nRound = 0; nRound < 6; ++nRound) {
        SCOPED_TRACE(nRound);
        auto pBox = std::make_shared<CHeldBox>();
        apBoxes.push_back(pBox);
        SetMessageBox(pBox);
        auto pEngine = MakeEngine();
        CEngineControl& control = pEngine->Control();
        pEngine->m_pState->m_pListTableDlg.store(std::make_shared<CSlowRows>());
        pEngine->m_pState->m_pScannerDlg.store(std::make_shared<CSlowRows>());
        pEngine->m_pState->m_pSoundPlayer.store(std::make_shared<test::CSoundRecorder>());
        control.Page().m_bAudioSwitch = 1;
        control.OnSyslogSupport(1);
        control.SetServerText("192.0.2.1");  // every alert fails to send

        const int nShutdownAt = 30 + static_cast<int>(random() % 25);
        for (int nStep = 0; nStep < 60; ++nStep) {
            if (nStep == nShutdownAt)
                control.Shutdown(20ms);
            switch (random() % 4) {
            case 0: pEngine->Apply(random() % 2 ? "twc0" : "twc1"); break;
            case 1: control.OnStart(); break;
            case 2: control.OnStop(); break;
            default: std::this_thread::sleep_for(std::chrono::milliseconds(random() % 10)); break;
            }
        }
        pEngine.reset();
        SetMessageBox(nullptr);
        // What is left: the sender, and at most one box up with its thread.
        EXPECT_TRUE(WaitFor([&] { return Threads() <= nThreads + 2; }))
            << Threads() << " threads, " << nThreads << " before";
    }
    bSending.store(0);
    traffic.join();
    // The user dismisses the boxes and the last reference goes at once,
    // while the threads that showed them are still returning.
    for (const auto& pBox : apBoxes) {
        EXPECT_LE(pBox->Shown().size(), 1u);
        pBox->DismissAll();
    }
    apBoxes.clear();
    EXPECT_TRUE(WaitFor([&] { return Threads() == nThreads; })) << Threads() << " threads, " << nThreads << " before";
    EXPECT_TRUE(WaitFor([&] { return OpenDescriptors() == nDescriptors; }))
        << OpenDescriptors() << " descriptors, " << nDescriptors << " before";
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A worker thread that cannot start (no address space left for its stack):
// one message, the node left stopped without its sensor, nothing counted.
TEST(SensorWorkers, ThreadThatCannotStartIsToldAndNotCounted)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto pRec = std::make_shared<CMessageRecorder>();
            SetMessageBox(pRec);
            Sensors_Settings entry;
            entry.m_strAdapterName = "gone0";
            auto pNode = std::make_shared<Sensors_Thread>();
            pNode->m_pSensor.store(
                std::make_shared<CSensor>(&entry, std::make_shared<CRuleParser>(), std::make_shared<CTarnwickState>()));
            pNode->m_bRun.store(1);
            pRec->Clear();
            CSensorWorkers workers;
            // Room for small allocations, none for a thread's stack.
            unsigned long nPages = 0;
            if (std::FILE* pStatm = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(pStatm, "%lu", &nPages) != 1)
                    nPages = 0;
                std::fclose(pStatm);
            }
            rlimit limit{};
            ::getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = nPages * static_cast<unsigned long>(::sysconf(_SC_PAGESIZE)) + (2u << 20);
            ::setrlimit(RLIMIT_AS, &limit);
            const int nResult = ControlSensorThread(pNode, workers);
            const bool bOk = nResult == 0 && workers.Running() == 0 && pNode->m_bRun.load() == 0 &&
                             pNode->m_pSensor.load() == nullptr && pRec->Messages().size() == 1 &&
                             pRec->Messages()[0].m_strText.rfind("Can't start the capture thread for gone0: ", 0) == 0;
            std::_Exit(bOk ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace tarnwick
