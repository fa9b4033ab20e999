// A capture file through the sensor's per-frame step, as the window runs it:
// on a worker thread, with progress read and Cancel pressed on another.
#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/MessageBox.h"
#include "engine/EngineTestSupport.h"
#include "engine/FileSensor.h"
#include "rules/RuleParser.h"
#include "support/CaptureFile.h"
#include "support/RowRecorder.h"
#include "support/TestSupport.h"

namespace tarnwick {
namespace {

using test::CapturedFrame;

constexpr size_t kFrames = 2000;
constexpr size_t kProbeAt = 1000;  // the one frame a rule matches

// One UDP datagram a second, and the content probe of the test rules at kProbeAt.
std::vector<CapturedFrame> Capture()
{
    const test::TestFrames frames({0x02, 0, 0, 0, 0, 2});
    std::vector<CapturedFrame> a;
    for (size_t i = 0; i < kFrames; ++i) {
        std::vector<uint8_t> aBytes = i == kProbeAt ? frames.Content() : frames.Flood();
        a.push_back({static_cast<int64_t>(1000 + i), 0, std::move(aBytes)});
    }
    return a;
}

class CGatedReceiver : public CRowReceiver
{
public:
    void AddRow(RowTexts aRow, int) override
    {
        m_strMessage = std::string(aRow.size() > 1 ? aRow[1] : "");
        m_gate.Pass();
    }
    test::CGate m_gate;
    std::string m_strMessage;  // written before the gate, read after it
};

class FileSensorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pRules->ParseRuleText(test::kTestRules, "engine.rules");
        ASSERT_TRUE(test::WritePcap(m_strPath, Capture()));
    }

    CMessageRecorder m_rec;
    CScopedMessageBox m_guard{&m_rec};
    test::CTempDir m_dir;
    const std::string m_strPath = m_dir.Path() + "/capture.pcap";
    std::shared_ptr<CTarnwickState> m_pState = std::make_shared<CTarnwickState>();
    std::shared_ptr<CRuleParser> m_pRules = std::make_shared<CRuleParser>();
};

TEST_F(FileSensorTest, ProgressAndCancelFromAnotherThread)
{
    CGatedReceiver receiver;
    m_pState->m_pListTableDlg.store(Unowned<CRowReceiver>(receiver));
    CFileSensor sensor(m_pState, m_pRules);
    CaptureFileResult result;
    std::thread worker([&] { result = sensor.Run(m_strPath); });

    // The worker is held in the probe's row, halfway through the file.
    ASSERT_TRUE(test::WaitFor([&] { return receiver.m_gate.Entered(); }));
    const uint64_t nSize = std::filesystem::file_size(m_strPath);
    EXPECT_EQ(sensor.FileSize(), nSize);
    EXPECT_GT(sensor.BytesRead(), 0u);
    EXPECT_LT(sensor.BytesRead(), nSize);
    EXPECT_EQ(sensor.Counters().m_nFramesRead.load(), kProbeAt + 1);
    sensor.Cancel();
    receiver.m_gate.Open();
    worker.join();

    EXPECT_EQ(receiver.m_strMessage, "TEST content probe");
    EXPECT_EQ(result.m_eStatus, CaptureFileStatus::kCancelled);
    EXPECT_EQ(result.m_nFrames, kProbeAt + 1);
    EXPECT_EQ(result.m_strError, "");
    // Cancelled for good: a later file is not read.
    const CaptureFileResult again = sensor.Run(m_strPath);
    EXPECT_EQ(again.m_eStatus, CaptureFileStatus::kCancelled);
    EXPECT_EQ(again.m_nFrames, 0u);
}

TEST_F(FileSensorTest, WhatBecomesOfEachFile)
{
    const std::string strWifi = m_dir.Path() + "/wifi.pcap";
    ASSERT_TRUE(test::WritePcap(strWifi, Capture(), DLT_IEEE802_11));
    const std::string strCut = m_dir.Path() + "/cut.pcap";
    std::string strBytes = test::ReadFile(m_strPath);
    strBytes.resize(strBytes.size() - 10);
    ASSERT_TRUE(test::WriteFile(strCut, strBytes));

    struct Case {
        std::string m_strPath;
        CaptureFileStatus m_eStatus;
        uint64_t m_nFrames;
        const char* m_szError;  // the start of the reason
    };
    const Case aCases[] = {
        {m_strPath, CaptureFileStatus::kComplete, kFrames, ""},
        {m_dir.Path() + "/missing.pcap", CaptureFileStatus::kOpenFailed, 0, m_dir.Path().c_str()},
        {strWifi, CaptureFileStatus::kLinkTypeUnsupported, 0, "link type IEEE802_11 (802.11) cannot be analysed"},
        {strCut, CaptureFileStatus::kDamaged, kFrames - 1, "damaged after 1999 frames: "},
    };
    test::CRowRecorder rows;
    rows.Register(*m_pState);
    CFileSensor sensor(m_pState, m_pRules, 0);
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.m_strPath);
        const CaptureFileResult result = sensor.Run(c.m_strPath);
        EXPECT_EQ(result.m_eStatus, c.m_eStatus);
        EXPECT_EQ(result.m_nFrames, c.m_nFrames);
        EXPECT_TRUE(result.m_strError.starts_with(c.m_szError)) << result.m_strError;
        EXPECT_EQ(result.m_strError.empty(), c.m_eStatus == CaptureFileStatus::kComplete);
        if (c.m_eStatus == CaptureFileStatus::kComplete) {
            EXPECT_EQ(sensor.BytesRead(), sensor.FileSize());
            EXPECT_EQ(rows.Rows("ids").size(), 1u);
        }
    }
    // Counted over every file: the whole one and the damaged one.
    EXPECT_EQ(sensor.Counters().m_nFramesRead.load(), 2 * kFrames - 1);
    EXPECT_EQ(sensor.Counters().m_nDecoderDrops.load(), 0u);
    EXPECT_EQ(m_rec.Messages().size(), 0u);
}

// Frames too short for their link header, or for anything after it, are
// counted and dropped; nothing past a frame's captured bytes is read.
TEST_F(FileSensorTest, ShortFramesOfEveryLinkTypeAreDropped)
{
    CFileSensor sensor(m_pState, m_pRules, 0);
    uint64_t nFrames = 0;
    for (const int nLinkType : {DLT_EN10MB, DLT_LINUX_SLL, DLT_LINUX_SLL2, DLT_RAW, DLT_IPV4, DLT_NULL, DLT_LOOP}) {
        SCOPED_TRACE(pcap_datalink_val_to_name(nLinkType));
        std::vector<CapturedFrame> aFrames;
        for (size_t n = 0; n < 20; ++n)  // short of an IPv4 header, whatever comes first
            aFrames.push_back({1, 0, std::vector<uint8_t>(n, 0x45)});
        const std::string strPath = m_dir.Path() + "/short.pcap";
        ASSERT_TRUE(test::WritePcap(strPath, aFrames, nLinkType));
        EXPECT_EQ(sensor.Run(strPath).m_eStatus, CaptureFileStatus::kComplete);
        nFrames += aFrames.size();
    }
    EXPECT_EQ(sensor.Counters().m_nFramesRead.load(), nFrames);
    EXPECT_EQ(sensor.Counters().m_nDecoderDrops.load(), nFrames);
}

}  // namespace
}  // namespace tarnwick
