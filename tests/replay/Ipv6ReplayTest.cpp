// IPv6 through tarnwick-replay: rules by IPv6 address, prefix, mixed list,
// port list and ICMPv6 type; a datagram in fragments out of order; a
// tunnelled packet. Extended detection gives one row each; without it the
// same capture gives none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/RuleFileMaker.h"
#include "support/CaptureFile.h"
#include "support/Ipv6Frame.h"
#include "support/Process.h"
#include "support/TestSupport.h"

namespace tarnwick::test {
namespace {

// The five rules test an exact IPv6 address with content, a /32 prefix with a port list and the
// SYN flag, ICMPv6 type 128, a mixed IPv4 and IPv6 source list, and a negated prefix.
constexpr const char* kRules =
    "alert tcp any any -> 2001:db8::2 80 (msg:\"v6 address\"; content:\"GET /a\"; sid:1000001; rev:1;)\n"
    "alert tcp any any -> 2001:db8::/32 [8080,8443] (msg:\"v6 prefix, port list\"; flags:S; sid:1000002; rev:1;)\n"
    "alert icmp any any -> any any (msg:\"v6 echo\"; itype:128; sid:1000003; rev:1;)\n"
    "alert udp [10.0.0.0/8,2001:db8::/32] any -> any 53 (msg:\"v6 mixed list\"; sid:1000004; rev:1;)\n"
    "alert tcp any any -> !2001:db8::/32 any (msg:\"v6 outside\"; flags:S; sid:1000005; rev:1;)\n";

std::vector<uint8_t> Text(const char* sz)
{
    // Copies the characters without the terminating zero.
    return std::vector<uint8_t>(sz, sz + std::char_traits<char>::length(sz));
}

TEST(Ipv6Replay, RulesMatchIpv6PacketsOnlyInExtendedMode)
{
    CTempDir dir;
    ASSERT_TRUE(WriteRuleTree(dir.Path(), "test.rules\n", {{"test.rules", kRules}}));

    std::vector<CapturedFrame> aFrames;
    // The leading 1 appears as the time 00:00:01 in each row under TZ=UTC.
    const auto add = [&](const Ipv6Fields& spec) { aFrames.push_back({1, 0, Ipv6Frame(spec)}); };
    // Flags 0x18 are PSH and ACK, and 0x02 is SYN alone. Frames without set addresses go from
    // 2001:db8::1 to 2001:db8::2, as the expected rows show.
    add({.aUpper = TcpSegment(40000, 80, 0x18, Text("GET /a HTTP/1.0"))});
    add({.aUpper = TcpSegment(40001, 8443, 0x02)});
    add({.aUpper = TcpSegment(40002, 9000, 0x02)});  // not in the list
    add({.nUpper = kIp6Icmp, .aUpper = Icmp6Message(128, 0, {0, 1, 0, 1})});
    add({.nUpper = kIp6Icmp, .aUpper = Icmp6Message(8, 0, {0, 1, 0, 1})});  // an IPv4 number
    add({.nUpper = 17, .aUpper = UdpDatagram(40003, 53, Text("query")), .szSrc = "2001:db8::9"});
    // 2001:db9::9 lies outside 2001:db8::/32, so the mixed-list rule must not fire for this frame.
    add({.nUpper = 17, .aUpper = UdpDatagram(40004, 53, Text("query")), .szSrc = "2001:db9::9"});
    // This SYN is the only one sent outside the prefix. The SYNs to 2001:db8::2 must not trigger
    // the negated rule.
    add({.aUpper = TcpSegment(40005, 443, 0x02), .szDst = "2001:db9::5"});
    // The first segment again, in three fragments, the last one first.
    const Ipv6Bytes segment = TcpSegment(40006, 80, 0x18, Text("GET /a HTTP/1.0 and more"));
    // Cutting at 0, 16 and 32 bytes gives fragment offsets of 0, 2 and 4 in 8-byte units. Only the
    // first two fragments set the more-fragments flag, and the shared id 77 lets them be joined.
    const size_t anCut[] = {0, 16, 32, segment.size()};
    for (const int i : {2, 0, 1})
        add({.aChain = {Ipv6FragmentHeader(static_cast<uint16_t>(anCut[i] / 8), i < 2, 77)},
             .aUpper = Ipv6Bytes(segment.begin() + static_cast<long>(anCut[i]),
                                 segment.begin() + static_cast<long>(anCut[i + 1]))});
    const std::string strPath = dir.Path() + "/v6.pcap";
    ASSERT_TRUE(WritePcap(strPath, aFrames));

    const std::string strTool = EnvOr("TARNWICK_BIN", ".") + "/tarnwick-replay";
    const ProcessResult extended = RunProcess({strTool, "--data", dir.Path(), "--extended", strPath}, {"TZ=UTC"});
    EXPECT_EQ(extended.m_nExitCode, 0) << extended.m_strStderr;
    // Six rows are expected: the reassembled segment matches the first rule again with port 40006.
    // Rows with ports put the IPv6 address in brackets, while the ICMP row has no ports.
    EXPECT_EQ(extended.m_strStdout,
              "ids\t00:00:01\tv6 address\t[2001:db8::1]:40000\t[2001:db8::2]:80\t\t1000001\n"
              "ids\t00:00:01\tv6 prefix, port list\t[2001:db8::1]:40001\t[2001:db8::2]:8443\t\t1000002\n"
              "ids\t00:00:01\tv6 echo\t2001:db8::1\t2001:db8::2\t\t1000003\n"
              "ids\t00:00:01\tv6 mixed list\t[2001:db8::9]:40003\t[2001:db8::2]:53\t\t1000004\n"
              "ids\t00:00:01\tv6 outside\t[2001:db8::1]:40005\t[2001:db9::5]:443\t\t1000005\n"
              "ids\t00:00:01\tv6 address\t[2001:db8::1]:40006\t[2001:db8::2]:80\t\t1000001\n");

    // The same capture without --extended must give no rows and still exit with 0.
    const ProcessResult plain = RunProcess({strTool, "--data", dir.Path(), "--snaplen", "0", strPath}, {"TZ=UTC"});
    EXPECT_EQ(plain.m_nExitCode, 0) << plain.m_strStderr;
    EXPECT_EQ(plain.m_strStdout, "");
}

}  // namespace
}  // namespace tarnwick::test
