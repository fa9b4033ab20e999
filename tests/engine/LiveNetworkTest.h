// The base of the tests that run sensors on real interfaces: two veth pairs
// in a private network namespace that the test's thread enters, the test
// rules packed in a directory, and a sender with the test frames for each
// capture end. Skipped without CAP_NET_ADMIN.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/EngineControl.h"
#include "engine/EngineTestSupport.h"
#include "engine/NetnsFixture.h"
#include "support/TestSupport.h"

namespace tarnwick::test {

// The position of an adapter as the settings page lists it; -1 when absent.
inline int PagePosition(const CEngineControl& control, const std::string& strName)
{
    for (const Sensors_Settings* p = control.SettingsList(); p; p = p->m_pNext)
        if (p->m_strAdapterName == strName)
            return p->m_nAdapterIndex;
    return -1;
}

class CLiveNetworkTest : public ::testing::Test
{
protected:
    static constexpr int kAdapters = 2;

    void SetUp() override
    {
        m_pNet = std::make_unique<CTestNetwork>(kAdapters);
        if (!m_pNet->Ok())
            GTEST_SKIP() << m_pNet->Error();
        m_pScope = std::make_unique<CNetnsScope>(m_pNet->Name());
        ASSERT_TRUE(m_pScope->Ok());
        ASSERT_TRUE(WriteTestRules(m_dir.Path()));
        for (int i = 0; i < kAdapters; ++i) {
            m_apSender[i] = std::make_unique<CFrameSender>(CTestNetwork::PeerEnd(i));
            ASSERT_TRUE(m_apSender[i]->Ok());
            m_apFrames[i] = std::make_unique<TestFrames>(InterfaceMac(CTestNetwork::CaptureEnd(i)));
        }
    }

    void Send(int nAdapter, const std::vector<uint8_t>& aFrame) { ASSERT_TRUE(m_apSender[nAdapter]->Send(aFrame)); }

    std::unique_ptr<CTestNetwork> m_pNet;
    std::unique_ptr<CNetnsScope> m_pScope;
    CTempDir m_dir;
    std::unique_ptr<CFrameSender> m_apSender[kAdapters];
    std::unique_ptr<TestFrames> m_apFrames[kAdapters];
};

}  // namespace tarnwick::test
