// Shut-down while two sensors keep adding rows to the panels' queues and no
// window takes them: the workers never wait on the window, so every one ends
// within the engine's bound and none is left running detached. Real traffic
// on veth pairs in a private namespace; skipped without CAP_NET_ADMIN.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "common/MessageBox.h"
#include "common/TarnwickState.h"
#include "engine/EngineControl.h"
#include "engine/EngineTestSupport.h"
#include "engine/NetnsFixture.h"
#include "support/TestSupport.h"
#include "ui/PanelRows.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

TEST(PanelShutdown, EveryWorkerEndsWithinTheBoundWhileRowsArrive)
{
    test::CTestNetwork net(2);
    if (!net.Ok())
        GTEST_SKIP() << net.Error();
    test::CNetnsScope scope(net.Name());
    ASSERT_TRUE(scope.Ok());
    CMessageRecorder messages;
    CScopedMessageBox guard(&messages);
    test::CTempDir dir;
    ASSERT_TRUE(test::WriteTestRules(dir.Path()));

    auto pState = std::make_shared<CTarnwickState>();
    auto pIds = std::make_shared<CRowQueue>(4);
    auto pScanner = std::make_shared<CRowQueue>(3);
    pState->m_pListTableDlg.store(pIds);
    pState->m_pScannerDlg.store(pScanner);

    CEngineControl control(pState);
    ASSERT_EQ(control.LoadRules(dir.Path()), 1);
    ASSERT_EQ(control.InitSettingsPage(), 1);
    control.Page().m_bAudioSwitch = 0;
    std::vector<std::unique_ptr<test::CFrameSender>> apSenders;
    std::vector<std::vector<uint8_t>> aaFrames;
    for (int i = 0; i < 2; ++i) {
        control.Page().m_nChosenAdapter = test::AdapterPosition(test::CTestNetwork::CaptureEnd(i));
        ASSERT_GE(control.Page().m_nChosenAdapter, 0);
        control.OnApply();
        apSenders.push_back(std::make_unique<test::CFrameSender>(test::CTestNetwork::PeerEnd(i)));
        ASSERT_TRUE(apSenders.back()->Ok());
        const test::TestFrames frames(test::InterfaceMac(test::CTestNetwork::CaptureEnd(i)));
        aaFrames.push_back(i == 0 ? frames.Content() : frames.Scanner());
    }
    control.OnStart();
    ASSERT_EQ(control.RunningWorkers(), 2);

    std::atomic<bool> bSending{true};
    std::vector<std::thread> aSenders;
    for (int i = 0; i < 2; ++i)
        aSenders.emplace_back([&, i] {
            while (bSending.load()) {
                apSenders[static_cast<size_t>(i)]->Send(aaFrames[static_cast<size_t>(i)]);
                std::this_thread::sleep_for(1ms);
            }
        });

    // Rows flow on both adapters; then the window stops taking them.
    size_t nIds = 0, nScanner = 0;
    ASSERT_TRUE(test::WaitFor([&] {
        nIds += pIds->Take().size();
        nScanner += pScanner->Take().size();
        return nIds >= 50 && nScanner >= 50;
    }));
    std::this_thread::sleep_for(50ms);

    control.Shutdown(kShutdownWait);
    EXPECT_EQ(control.RunningWorkers(), 0);
    EXPECT_EQ(pState->m_pListTableDlg.load(), nullptr);

    bSending = false;
    for (std::thread& thread : aSenders)
        thread.join();
    // What was queued before the end is whole: each message with its own
    // destination (the scanner alerts reach the IDS panel too).
    for (const TextBlock& pBlock : pIds->Take()) {
        const std::string_view szMessage = BlockField(pBlock.get(), 1);
        EXPECT_EQ(BlockField(pBlock.get(), 3), szMessage == "TEST content probe" ? "10.9.0.2/80" : "10.9.0.2/8081");
    }
    EXPECT_TRUE(messages.Messages().empty());
}

}  // namespace
}  // namespace tarnwick
