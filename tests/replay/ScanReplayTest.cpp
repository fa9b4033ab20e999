// Scans by behaviour end to end: real nmap scans captured with tcpdump on the
// scanned end of a veth pair (scanner and target each in a namespace of their
// own), and ordinary traffic made with the frame builder, replayed with
// tarnwick-replay in extended mode; and one scan seen live by tarnwick-sensor
// on the target's end. Skipped without CAP_NET_ADMIN, nmap or tcpdump.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/NetnsFixture.h"
#include "support/CaptureFile.h"
#include "support/FrameBuilder.h"
#include "support/Process.h"
#include "support/TestSupport.h"

namespace tarnwick::test {
namespace {

constexpr const char* kTarget = "10.99.0.1";
constexpr const char* kScanner = "10.99.0.2";
constexpr const char* kSweptNet = "10.99.1.0/28";
constexpr const char* kTarget6 = "2001:db8:99::1";
constexpr const char* kScanner6 = "2001:db8:99::2";

bool Shell(const std::string& strCommand)
{
    // Grouped, so that the command's own redirections hold.
    return std::system(("(" + strCommand + ") >/dev/null 2>&1").c_str()) == 0;
}

// Polls fnDone for up to nMaxWait.
template <typename Fn>
bool WaitFor(Fn fnDone, std::chrono::milliseconds nMaxWait = std::chrono::seconds(10))
{
    const auto tEnd = std::chrono::steady_clock::now() + nMaxWait;
    while (!fnDone()) {
        if (std::chrono::steady_clock::now() >= tEnd)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The scan rows (behaviour, not rules) of a row printer's output, as
// "message\tsource".
std::vector<std::string> ScanRowsOf(const std::string& strOutput)
{
    std::vector<std::string> aRows;
    std::istringstream in(strOutput);
    for (std::string strLine; std::getline(in, strLine);) {
        if (strLine.rfind("scanner\t", 0) != 0)
            continue;
        const std::string strTexts = strLine.substr(strLine.find('\t', 8) + 1);  // without the time
        if (strTexts.rfind("Port scan:", 0) == 0 || strTexts.rfind("Host sweep:", 0) == 0)
            aRows.push_back(strTexts);
    }
    return aRows;
}

// The scan rows of a replay.
std::vector<std::string> ScanRows(const std::string& strCapture, bool bExtended)
{
    const std::string strData = EnvOr("TARNWICK_DATA", ".");
    std::vector<std::string> aArgs = {EnvOr("TARNWICK_BIN", ".") + "/tarnwick-replay", "--data", strData};
    if (bExtended)
        aArgs.push_back("--extended");
    aArgs.push_back(strCapture);
    const ProcessResult r = RunProcess(aArgs, {"TZ=UTC"});
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_strStderr;
    return ScanRowsOf(r.m_strStdout);
}

// A target namespace (the capture end) and a scanner namespace holding the
// peer end, addressed 10.99.0.1 and 10.99.0.2.
class ScanNetwork
{
public:
    ScanNetwork() : m_strScanner("tw-scan-" + std::to_string(::getpid()))
    {
        if (!m_net.Ok()) {
            m_strError = m_net.Error();
            return;
        }
        if (!Shell("ip netns add " + m_strScanner)) {
            m_strError = "cannot create the scanner's namespace";
            return;
        }
        m_bScanner = true;
        const std::string strPeer = CTestNetwork::PeerEnd(0);
        const std::string strInScanner = "ip -n " + m_strScanner + " ";
        // The target answers every probe at once: no ICMP rate limit.
        const bool bOk = m_net.Ip("link set " + strPeer + " netns " + m_strScanner) &&
                         m_net.Ip("addr add " + std::string(kTarget) + "/24 dev " + CTestNetwork::CaptureEnd(0)) &&
                         Shell(strInScanner + "addr add " + kScanner + "/24 dev " + strPeer) &&
                         // The test network turns IPv6 off; these two ends
                         // carry it, for the IPv6 scan.
                         Shell("ip netns exec " + m_net.Name() + " sysctl -w net.ipv6.conf." +
                               CTestNetwork::CaptureEnd(0) + ".disable_ipv6=0") &&
                         Shell("ip netns exec " + m_strScanner + " sysctl -w net.ipv6.conf." + strPeer +
                               ".disable_ipv6=0") &&
                         m_net.Ip("addr add " + std::string(kTarget6) + "/64 dev " + CTestNetwork::CaptureEnd(0) +
                                  " nodad") &&
                         Shell(strInScanner + "addr add " + kScanner6 + "/64 dev " + strPeer + " nodad") &&
                         Shell(strInScanner + "link set " + strPeer + " up") &&
                         // A /28 behind the target, so that a sweep of it goes
                         // out as IP probes (on the link, nmap would ask by ARP).
                         Shell(strInScanner + "route add " + kSweptNet + " via " + kTarget) &&
                         Shell("ip netns exec " + m_net.Name() + " sysctl -w net.ipv4.icmp_ratelimit=0");
        if (!bOk)
            m_strError = "cannot set up the scanner's end";
    }
    ~ScanNetwork()
    {
        if (m_bScanner)
            Shell("ip netns delete " + m_strScanner);
    }

    bool Ok() const { return m_strError.empty(); }
    const std::string& Error() const { return m_strError; }

    const std::string& Target() const { return m_net.Name(); }

    // Runs nmap with strArgs (the target's address appended, IPv6 with -6,
    // unless strArgs names a network) from the scanner's namespace.
    bool Nmap(const std::string& strArgs) const
    {
        std::string strTarget = strArgs.rfind("-6 ", 0) == 0 ? kTarget6 : kTarget;
        if (strArgs.find(kSweptNet) != std::string::npos)
            strTarget.clear();
        return Shell("ip netns exec " + m_strScanner + " nmap -n -T4 " + strArgs + " " + strTarget);
    }

    // Runs nmap with strArgs while tcpdump records the capture end into
    // strCapture.
    bool Scan(const std::string& strArgs, const std::string& strCapture)
    {
        const std::string strLog = strCapture + ".log", strPid = strCapture + ".pid";
        if (!Shell("ip netns exec " + m_net.Name() + " tcpdump -n -U --immediate-mode -i " + CTestNetwork::CaptureEnd(0) + " -w " +
                   strCapture + " 2>" + strLog + " & echo $! >" + strPid))
            return false;
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ReadFile(strLog).find("listening on") == std::string::npos) {
            if (std::chrono::steady_clock::now() >= tEnd)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const bool bScanned = Nmap(strArgs);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const pid_t nPid = static_cast<pid_t>(std::atol(ReadFile(strPid).c_str()));
        if (nPid > 0)
            ::kill(nPid, SIGINT);
        // tcpdump writes its counts when it has closed the file.
        for (int i = 0; i < 250 && ReadFile(strLog).find("packets captured") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return bScanned;
    }

private:
    CTestNetwork m_net;
    std::string m_strScanner;
    std::string m_strError;
    bool m_bScanner = false;
};

TEST(ScanReplayTest, RealScansGiveOnePortScanRowEach)
{
    if (!Shell("command -v nmap") || !Shell("command -v tcpdump"))
        GTEST_SKIP() << "needs nmap and tcpdump";
    ScanNetwork net;
    if (!net.Ok())
        GTEST_SKIP() << net.Error();
    CTempDir dir;
    const struct {
        const char* m_szArgs;
        const char* m_szFile;
        const char* m_szRow;
    } aScans[] = {
        {"-Pn -sS -p 1-200", "syn.pcap", "Port scan: 15 ports\t10.99.0.2"},
        {"-Pn -sU -p 1-30", "udp.pcap", "Port scan: 15 ports\t10.99.0.2"},
        {"-6 -Pn -sS -p 1-200", "syn6.pcap", "Port scan: 15 ports\t2001:db8:99::2"},
        // A ping sweep probes each host with a SYN to 443 (and an ACK to 80
        // and ICMP, which are no probes of a port).
        {"-sn 10.99.1.0/28", "sweep.pcap", "Host sweep: 10 hosts on port 443\t10.99.0.2"},
    };
    for (const auto& scan : aScans) {
        SCOPED_TRACE(scan.m_szArgs);
        const std::string strCapture = dir.Path() + "/" + scan.m_szFile;
        ASSERT_TRUE(net.Scan(scan.m_szArgs, strCapture));
        EXPECT_EQ(ScanRows(strCapture, true), std::vector<std::string>{scan.m_szRow});
        EXPECT_TRUE(ScanRows(strCapture, false).empty());
    }
}

// The same detector on a live adapter: tarnwick-sensor in extended mode on
// the target's end while nmap scans it.
TEST(ScanReplayTest, LiveSensorReportsARealScanOnce)
{
    if (!Shell("command -v nmap"))
        GTEST_SKIP() << "needs nmap";
    ScanNetwork net;
    if (!net.Ok())
        GTEST_SKIP() << net.Error();
    CTempDir dir;
    const std::string strOut = dir.Path() + "/rows.tsv", strErr = dir.Path() + "/sensor.log",
                      strPid = dir.Path() + "/sensor.pid";
    const std::string strInTarget = "ip netns exec " + net.Target() + " ";
    // Packet sockets of the target's namespace: the header line, then one
    // per socket once the sensor captures.
    const auto captures = [&] {
        return std::system((strInTarget + "sh -c 'test $(wc -l </proc/net/packet) -gt 1'").c_str()) == 0;
    };
    ASSERT_FALSE(captures());
    ASSERT_TRUE(Shell(strInTarget + EnvOr("TARNWICK_BIN", ".") + "/tarnwick-sensor --data " +
                      EnvOr("TARNWICK_DATA", ".") + " --extended --adapter " + CTestNetwork::CaptureEnd(0) + " >" +
                      strOut + " 2>" + strErr + " & echo $! >" + strPid));
    const pid_t nPid = static_cast<pid_t>(std::atol(ReadFile(strPid).c_str()));
    ASSERT_GT(nPid, 0);
    const bool bCapturing = WaitFor(captures);
    // The socket is listed a moment before frames reach the sensor, so the
    // scan is run again until the row shows (the sensor writes each row at
    // once): once a minute at most, so the repeats add no second row.
    bool bScanned = false;
    for (int i = 0; bCapturing && i < 5 && ScanRowsOf(ReadFile(strOut)).empty(); ++i) {
        bScanned = net.Nmap("-Pn -sS -p 1-200");
        WaitFor([&] { return !ScanRowsOf(ReadFile(strOut)).empty(); }, std::chrono::seconds(1));
    }
    bScanned = bScanned && net.Nmap("-Pn -sS -p 1-200");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(nPid, SIGINT);
    ASSERT_TRUE(WaitFor([&] { return ReadFile(strErr).find("ids=") != std::string::npos; })) << ReadFile(strErr);
    ASSERT_TRUE(bCapturing) << ReadFile(strErr);
    ASSERT_TRUE(bScanned);
    EXPECT_EQ(ScanRowsOf(ReadFile(strOut)), std::vector<std::string>{"Port scan: 15 ports\t10.99.0.2"});
    EXPECT_NE(ReadFile(strErr).find("capture_drops=0"), std::string::npos) << ReadFile(strErr);
}

TEST(ScanReplayTest, OrdinaryTrafficGivesNoScanRow)
{
    // Three clients, each opening 60 connections over 6 seconds to ports 80,
    // 443 and 22 of twenty servers (some 17 servers a port in 5 seconds),
    // with answers, data and close; and DNS lookups, each from a port of its
    // own.
    std::vector<CapturedFrame> aFrames;
    const auto add = [&](int64_t nSecond, std::vector<uint8_t> aFrame) {
        aFrames.push_back({nSecond, 0, std::move(aFrame)});
    };
    const uint16_t anPorts[] = {80, 443, 22};
    for (int c = 0; c < 3; ++c) {
        const std::string strClient = "10.0.0." + std::to_string(10 + c);
        const char* const szClient = strClient.c_str();
        for (int i = 0; i < 60; ++i) {
            const int64_t t = 100 + i / 10;
            const std::string strServer = "198.51.100." + std::to_string(1 + (i + c) % 20);
            const char* const szServer = strServer.c_str();
            const uint16_t nPort = anPorts[i % 3];
            const auto nClientPort = static_cast<uint16_t>(40000 + 100 * c + i);
            add(t, CFrameBuilder().Tcp(szClient, nClientPort, szServer, nPort, kTcpSyn).Build());
            add(t, CFrameBuilder().Tcp(szServer, nPort, szClient, nClientPort, kTcpSyn | kTcpAck).Build());
            add(t, CFrameBuilder().Tcp(szClient, nClientPort, szServer, nPort, kTcpAck | kTcpPsh).Payload("GET / HTTP/1.1").Build());
            add(t, CFrameBuilder().Tcp(szServer, nPort, szClient, nClientPort, kTcpAck | kTcpPsh).Payload("HTTP/1.1 200 OK").Build());
            add(t, CFrameBuilder().Tcp(szClient, nClientPort, szServer, nPort, kTcpFin | kTcpAck).Build());
            add(t, CFrameBuilder().Tcp(szServer, nPort, szClient, nClientPort, kTcpFin | kTcpAck).Build());
            const auto nDnsPort = static_cast<uint16_t>(50000 + 100 * c + i);
            add(t, CFrameBuilder().Udp(szClient, nDnsPort, "192.0.2.53", 53).Payload("query").Build());
            add(t, CFrameBuilder().Udp("192.0.2.53", 53, szClient, nDnsPort).Payload("answer").Build());
        }
    }
    CTempDir dir;
    const std::string strCapture = dir.Path() + "/ordinary.pcap";
    ASSERT_TRUE(WritePcap(strCapture, aFrames));
    EXPECT_TRUE(ScanRows(strCapture, true).empty());
}

}  // namespace
}  // namespace tarnwick::test
