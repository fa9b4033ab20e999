// A rule hit inside a GRE tunnel, through tarnwick-replay in both modes.
#include <gtest/gtest.h>

#include "rules/RuleFileMaker.h"
#include "support/CaptureFile.h"
#include "support/FrameBuilder.h"
#include "support/Process.h"
#include "support/TestSupport.h"

namespace tarnwick::test {
namespace {

TEST(TunnelReplay, GreWrappedHitAlertsOnceWithInnerAddressesOnlyInExtendedMode)
{
    CTempDir dir;
    ASSERT_TRUE(WriteRuleTree(dir.Path(), "test.rules\n",
                              {{"test.rules", "alert tcp any any -> any 80 (msg:\"admin probe\"; "
                                              "content:\"GET /admin\"; sid:1000001; rev:1;)\n"}}));
    const std::vector<uint8_t> inner =
        CFrameBuilder().Tcp("192.0.2.7", 3000, "10.0.0.1", 80).Payload("GET /admin HTTP/1.0").Build();
    std::vector<uint8_t> gre = {0x20, 0x00, 0x08, 0x00, 0, 0, 0, 42};  // key 42, IPv4
    gre.insert(gre.end(), inner.begin() + 14, inner.end());
    const std::string strPath = dir.Path() + "/gre.pcap";
    const auto outer = CFrameBuilder().Ip("203.0.113.1", "203.0.113.2", 47).Payload(gre).Build();
    ASSERT_TRUE(WritePcap(strPath, {{1, 0, outer}}));

    const std::string strTool = EnvOr("TARNWICK_BIN", ".") + "/tarnwick-replay";
    const ProcessResult extended = RunProcess({strTool, "--data", dir.Path(), "--extended", strPath}, {"TZ=UTC"});
    EXPECT_EQ(extended.m_nExitCode, 0) << extended.m_strStderr;
    EXPECT_EQ(extended.m_strStdout, "ids\t00:00:01\tadmin probe\t192.0.2.7/3000\t10.0.0.1/80\t\t1000001\n");

    const ProcessResult plain = RunProcess({strTool, "--data", dir.Path(), "--snaplen", "0", strPath}, {"TZ=UTC"});
    EXPECT_EQ(plain.m_nExitCode, 0) << plain.m_strStderr;
    EXPECT_EQ(plain.m_strStdout, "");
    EXPECT_NE(plain.m_strStderr.find("frames=1 decoded=0 "), std::string::npos) << plain.m_strStderr;
}

}  // namespace
}  // namespace tarnwick::test
