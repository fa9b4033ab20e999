// A real fragmenting SYN scan (nmap -f: 8 bytes of TCP header in the first
// fragment) run from one network namespace against a veth peer in another,
// captured on the victim's side and replayed: every probe is reassembled and
// matched, in both modes. Skipped without root, nmap or tcpdump.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "rules/RuleFileMaker.h"
#include "support/Process.h"
#include "support/TestSupport.h"

namespace tarnwick::test {
namespace {

constexpr const char* kRules =
    "alert tcp any any -> any any (msg:\"syn probe\"; flags:S,12; sid:1000101; rev:1; classtype:attempted-recon;)\n";

// $1 capture file, $2 attacker namespace, $3 victim namespace, the rest nmap's arguments.
constexpr const char* kScanScript = R"sh(
set -e
out=$1; a=$2; v=$3; shift 3
trap 'ip netns del $a 2>/dev/null; ip netns del $v 2>/dev/null' EXIT
ip netns add $a
ip netns add $v
ip link add twfa netns $a type veth peer name twfv netns $v
ip -n $a addr add 10.77.0.1/24 dev twfa
ip -n $v addr add 10.77.0.2/24 dev twfv
ip -n $a link set twfa up
ip -n $v link set twfv up
ip netns exec $v tcpdump --immediate-mode -U -n -i twfv -s 0 -w "$out" ip 2>/dev/null &
td=$!
# tcpdump is listening once the file has its header.
for i in $(seq 50); do [ -s "$out" ] && break; sleep 0.1; done
ip netns exec $a nmap -n -Pn "$@" 10.77.0.2 >/dev/null
sleep 1
kill $td
wait $td || true
)sh";

bool Found(const char* szProgram)
{
    return RunProcess({"/bin/sh", "-c", std::string("command -v ") + szProgram}).m_nExitCode == 0;
}

TEST(NmapFragments, FragmentedSynScanIsMatchedProbeByProbe)
{
    if (geteuid() != 0 || !Found("nmap") || !Found("tcpdump") || !Found("ip"))
        GTEST_SKIP() << "needs root, nmap, tcpdump and ip";
    CTempDir dir;
    ASSERT_TRUE(WriteRuleTree(dir.Path(), "test.rules\n", {{"test.rules", kRules}}));
    const std::string strCapture = dir.Path() + "/scan.pcap";
    const std::string strPid = std::to_string(getpid());
    const ProcessResult scan = RunProcess({"/bin/sh", "-c", kScanScript, "scan", strCapture, "twfa" + strPid,
                                           "twfv" + strPid, "-f", "-sS", "-p", "21,22,23"});
    if (scan.m_nExitCode != 0)
        GTEST_SKIP() << "no scan in namespaces: " << scan.m_strStderr;

    const std::string strTool = EnvOr("TARNWICK_BIN", ".") + "/tarnwick-replay";
    for (const std::string strMode : {"", "--extended"}) {
        SCOPED_TRACE(strMode);
        std::vector<std::string> aArgs = {strTool, "--data", dir.Path(), strCapture};
        if (!strMode.empty())
            aArgs.push_back(strMode);
        const ProcessResult r = RunProcess(aArgs, {"TZ=UTC"});
        EXPECT_EQ(r.m_nExitCode, 0) << r.m_strStderr;
        // One row per probe, with the ports the rebuilt header holds.
        size_t nRows = 0;
        for (size_t n = r.m_strStdout.find("ids\t"); n != std::string::npos; n = r.m_strStdout.find("ids\t", n + 1))
            ++nRows;
        EXPECT_EQ(nRows, 3u) << r.m_strStdout;
        for (const char* szPort : {"21", "22", "23"})
            EXPECT_NE(r.m_strStdout.find(std::string("\t10.77.0.2/") + szPort + "\t"), std::string::npos)
                << r.m_strStdout;
    }
}

}  // namespace
}  // namespace tarnwick::test
