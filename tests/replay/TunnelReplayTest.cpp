// A rule hit inside a GRE tunnel, through tarnwick-replay in both modes.
#include <gtest/gtest.h>

#include "rules/RuleFileMaker.h"
#include "support/CaptureFile.h"
#include "support/FrameBuilder.h"
#include "support/Process.h"
#include "support/TestSupport.h"

namespace tarnwick::test {
namespace {

// Whole, and in two fragments that the reassembler puts back together.
TEST(TunnelReplay, GreWrappedHitAlertsOnceWithInnerAddressesOnlyInExtendedMode)
{
    CTempDir dir;
    // The single rule matches TCP to port 80 carrying "GET /admin"; the inner frame built below is
    // made to hit it, and its sid 1000001 is the last field of the expected line.
    ASSERT_TRUE(WriteRuleTree(dir.Path(), "test.rules\n",
                              {{"test.rules", "alert tcp any any -> any 80 (msg:\"admin probe\"; "
                                              "content:\"GET /admin\"; sid:1000001; rev:1;)\n"}}));
    const std::vector<uint8_t> inner =
        CFrameBuilder().Tcp("192.0.2.7", 3000, "10.0.0.1", 80).Payload("GET /admin HTTP/1.0").Build();
    std::vector<uint8_t> gre = {0x20, 0x00, 0x08, 0x00, 0, 0, 0, 42};  // key 42, IPv4
    // GRE carries the inner packet from its IP header on, so the first 14 bytes of the built frame
    // are left out and the rest follows the 8-byte GRE header.
    gre.insert(gre.end(), inner.begin() + 14, inner.end());
    // Every outer frame has the same addresses, protocol and Id 9; the two fragments sharing that
    // Id is what lets the reassembler put them back together.
    const auto outer = [](uint16_t nOffset8, bool bMore, std::vector<uint8_t> aBytes) {
        return CFrameBuilder().Ip("203.0.113.1", "203.0.113.2", 47).Id(9).Fragment(nOffset8, bMore).Payload(aBytes);
    };
    // Fragment offsets count 8-byte units: the head is 32 bytes, so the tail is placed at offset 4
    // (4 × 8 = 32), and only the tail clears the more-fragments flag.
    const std::vector<uint8_t> head(gre.begin(), gre.begin() + 32), tail(gre.begin() + 32, gre.end());
    struct Case {
        const char* szName;
        std::vector<CapturedFrame> aFrames;
    };
    const Case aCases[] = {
        {"whole", {{1, 0, outer(0, false, gre).Build()}}},
        {"two_fragments", {{1, 0, outer(0, true, head).Build()}, {1, 0, outer(4, false, tail).Build()}}},
    };
    const std::string strTool = EnvOr("TARNWICK_BIN", ".") + "/tarnwick-replay";
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        // Each case writes its own capture file, so the two runs never read each other's frames.
        const std::string strPath = dir.Path() + "/" + c.szName + ".pcap";
        ASSERT_TRUE(WritePcap(strPath, c.aFrames));
        // TZ=UTC fixes the printed time, so the expected line is the same on any host; extended
        // mode must print exactly one line naming the inner addresses and ports, not the outer
        // ones.
        const ProcessResult extended = RunProcess({strTool, "--data", dir.Path(), "--extended", strPath}, {"TZ=UTC"});
        EXPECT_EQ(extended.m_nExitCode, 0) << extended.m_strStderr;
        EXPECT_EQ(extended.m_strStdout, "ids\t00:00:01\tadmin probe\t192.0.2.7/3000\t10.0.0.1/80\t\t1000001\n");

        // Without --extended, and with --snaplen 0, the same capture must still exit with 0 but
        // print nothing at all.
        const ProcessResult plain = RunProcess({strTool, "--data", dir.Path(), "--snaplen", "0", strPath}, {"TZ=UTC"});
        EXPECT_EQ(plain.m_nExitCode, 0) << plain.m_strStderr;
        EXPECT_EQ(plain.m_strStdout, "");
    }
}

}  // namespace
}  // namespace tarnwick::test
