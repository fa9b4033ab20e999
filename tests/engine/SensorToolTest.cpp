// tarnwick-sensor as a user runs it: arguments, --list, and a live run on a
// veth pair inside a private namespace ended by SIGTERM or SIGINT.
#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "engine/EngineTestSupport.h"
#include "engine/NetnsFixture.h"
#include "support/TestSupport.h"

// Every child gets this process's environment through posix_spawnp.
extern char** environ;

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// Every test spawns the sensor from this path; because it contains a slash, posix_spawnp uses it
// as given instead of searching PATH.
std::string SensorBinary()
{
    return test::EnvOr("TARNWICK_BIN", ".") + "/tarnwick-sensor";
}

// Where a child's standard output goes.
enum class ChildOut { kPipe, kClosed, kFullDisk };

// A child process with its standard output and error on pipes.
class CChild
{
public:
    // Both pipes are O_CLOEXEC, so the child keeps only the ends duplicated onto its descriptors 1
    // and 2. kClosed leaves the child with no descriptor 1, and kFullDisk opens /dev/full there so
    // every write fails for lack of space. If a pipe cannot be made, the pid stays -1 and Ok() is
    // false.
    explicit CChild(const std::vector<std::string>& aArgs, ChildOut eOut = ChildOut::kPipe)
    {
        int aOut[2], aErr[2];
        if (::pipe2(aOut, O_CLOEXEC) != 0 || ::pipe2(aErr, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (eOut == ChildOut::kClosed)
            posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
        else if (eOut == ChildOut::kFullDisk)
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
        else
            posix_spawn_file_actions_adddup2(&actions, aOut[1], STDOUT_FILENO);
        // Standard error always goes to the pipe, whatever eOut says.
        posix_spawn_file_actions_adddup2(&actions, aErr[1], STDERR_FILENO);
        std::vector<char*> aArgv;
        for (const std::string& str : aArgs)
            aArgv.push_back(const_cast<char*>(str.c_str()));
        aArgv.push_back(nullptr);
        // A first argument with no slash, such as ip or setpriv, is searched on PATH. A spawn
        // failure leaves the pid at -1 but the pipes are still kept.
        if (posix_spawnp(&m_pid, aArgv[0], &actions, nullptr, aArgv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(aOut[1]);
        ::close(aErr[1]);
        // Only the read ends are kept; closing the write ends above lets a read see end of file
        // once the child closes its ends.
        m_fdOut = aOut[0];
        m_fdErr = aErr[0];
    }
    // A child that Wait has not reaped is killed and waited for, so a test that stops early does
    // not leave the spawned process running.
    ~CChild()
    {
        if (m_pid > 0 && !m_bReaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        for (int fd : {m_fdOut, m_fdErr})
            if (fd >= 0)
                ::close(fd);
    }
    bool Ok() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

    // Reads what stdout has until nMaxWait passes without anything new.
    void PumpOut(std::chrono::milliseconds nMaxWait) { Pump(m_fdOut, m_strOut, nMaxWait); }
    const std::string& Out() const { return m_strOut; }

    // Waits for the exit (reading both pipes meanwhile, or only standard
    // error when bReadOut is false); the wait status, or -1 when the child is
    // still running after nMaxWait.
    int Wait(std::chrono::milliseconds nMaxWait, bool bReadOut = true)
    {
        // Each turn polls the pipes for up to 10 ms each, then checks for an exit without
        // blocking. Reading meanwhile keeps a chatty child from blocking on a full pipe while it
        // is waited for.
        const auto tEnd = std::chrono::steady_clock::now() + nMaxWait;
        while (std::chrono::steady_clock::now() < tEnd) {
            if (bReadOut)
                Pump(m_fdOut, m_strOut, 10ms);
            Pump(m_fdErr, m_strErr, 10ms);
            int nStatus = 0;
            if (::waitpid(m_pid, &nStatus, WNOHANG) == m_pid) {
                m_bReaped = true;
                // After the exit is seen, a final zero-timeout pump collects what is still
                // buffered in the pipes.
                if (bReadOut)
                    Pump(m_fdOut, m_strOut, 0ms);
                Pump(m_fdErr, m_strErr, 0ms);
                return nStatus;
            }
        }
        // On a timeout the child is not reaped, so the destructor will kill it.
        return -1;
    }
    const std::string& Err() const { return m_strErr; }

private:
    // Keeps reading while data arrives within nMaxWait of the previous read. It returns at the
    // first quiet interval, at end of file (a 0-byte read after POLLHUP) or on a read error.
    static void Pump(int fd, std::string& str, std::chrono::milliseconds nMaxWait)
    {
        pollfd pfd{fd, POLLIN, 0};
        while (::poll(&pfd, 1, static_cast<int>(nMaxWait.count())) > 0) {
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                return;
            str.append(buf, static_cast<size_t>(n));
        }
    }

    pid_t m_pid = -1;
    bool m_bReaped = false;
    int m_fdOut = -1;
    int m_fdErr = -1;
    std::string m_strOut;
    std::string m_strErr;
};

// Every invalid command line, including no arguments at all, must end with status 2 and the usage
// text on standard error.
TEST(SensorTool, BadArgumentsGiveUsageAndStatus2)
{
    const std::vector<std::vector<std::string>> aCases = {
        {},
        {"--bogus"},
        {"--adapter"},
        {"--adapter", "lo", "--threshold", "0"},
        {"--adapter", "lo", "--threshold", "abc"},
        {"--adapter", "lo", "--format", "xml"},
        {"--adapter", "lo", "--snaplen", "-1"},
        {"--adapter", "lo", "--syslog", "a.very.long.host.name"},
        {"--adapter", "99999"},
        {"--adapter", "no-such-device0"},
    };
    for (const std::vector<std::string>& aArgs : aCases) {
        std::string strTrace;
        for (const std::string& str : aArgs)
            strTrace += str + " ";
        // The trace tags each failure with the arguments that caused it.
        SCOPED_TRACE(strTrace);
        std::vector<std::string> aCommand = {SensorBinary()};
        aCommand.insert(aCommand.end(), aArgs.begin(), aArgs.end());
        CChild child(aCommand);
        ASSERT_TRUE(child.Ok());
        const int nStatus = child.Wait(30s);
        ASSERT_TRUE(WIFEXITED(nStatus));
        EXPECT_EQ(WEXITSTATUS(nStatus), 2);
        EXPECT_NE(child.Err().find("usage: tarnwick-sensor"), std::string::npos) << child.Err();
    }
}

// Unlike the bad arguments, --help exits 0 and writes its text to standard output.
TEST(SensorTool, HelpExitsZero)
{
    CChild child({SensorBinary(), "--help"});
    const int nStatus = child.Wait(30s);
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
    EXPECT_NE(child.Out().find("--adapter"), std::string::npos);
}

// What a new user or a hostile tester tries, on the loopback adapter: a
// message that says what is wrong and a status that is not 0, never a
// sensor left running idle.
TEST(SensorTool, HostileInputsGiveAMessageAndAFailingStatus)
{
    // rules holds valid rule data; emptyList starts the same but has allrules.bin overwritten as
    // an empty file; empty holds no rule data at all.
    test::CTempDir rules, empty, emptyList;
    ASSERT_TRUE(test::WriteTestRules(rules.Path()));
    ASSERT_TRUE(test::WriteTestRules(emptyList.Path()));
    ASSERT_TRUE(test::WriteFile(emptyList.Path() + "/bin_rule_data/allrules.bin", ""));
    // Without CAP_NET_RAW and CAP_NET_ADMIN (dropped for root; absent otherwise).
    const std::vector<std::string> aUnprivileged =
        ::geteuid() == 0 ? std::vector<std::string>{"setpriv", "--bounding-set=-net_raw,-net_admin", "--"}
                         : std::vector<std::string>{};

    // Each case gives a command prefix, the arguments, where standard output goes, the exit status
    // and the fragments that must appear on standard error.
    struct Case {
        const char* m_szName;
        std::vector<std::string> m_aPrefix;  // run under this command
        std::vector<std::string> m_aArgs;
        ChildOut m_eOut;
        int m_nExit;
        std::vector<std::string> m_aStderr;  // fragments expected on standard error
    };
    // The syslog name a.very.long.host has 16 characters, one more than the 15 the sensor accepts.
    // The privilege case still expects the closing summary with frames=0.
    const Case aCases[] = {
        {"unknown option", {}, {"--bogus"}, ChildOut::kPipe, 2, {"tarnwick-sensor: unknown option --bogus\nusage:"}},
        {"syslog name too long", {}, {"--adapter", "lo", "--syslog", "a.very.long.host"}, ChildOut::kPipe, 2,
         {"tarnwick-sensor: --syslog takes at most 15 characters\nusage:"}},
        {"no rule tree", {}, {"--data", empty.Path(), "--adapter", "lo"}, ChildOut::kPipe, 1,
         {"bin_rule_data/allrules.bin: error open master rule file: not be able to open masterrulefile\n",
          "tarnwick-sensor: cannot load the rules: " + empty.Path() + "/bin_rule_data/allrules.bin: No such file"}},
        {"empty master list", {}, {"--data", emptyList.Path(), "--adapter", "lo"}, ChildOut::kPipe, 1,
         {"cannot load the rules: " + emptyList.Path() + "/bin_rule_data/allrules.bin: no rule was loaded"}},
        {"closed standard output", {}, {"--data", rules.Path(), "--adapter", "lo"}, ChildOut::kClosed, 1,
         {"tarnwick-sensor: standard output: Bad file descriptor"}},
        {"no capture privileges", aUnprivileged, {"--data", rules.Path(), "--adapter", "lo"}, ChildOut::kPipe, 1,
         {"Cannot Open Network Adapter for Packet Capturing: Can't Open Adapter\n",
          "Error: Capturing needs CAP_NET_RAW and CAP_NET_ADMIN. Grant them to this program with:\n"
          "sudo setcap cap_net_raw,cap_net_admin=eip /",
          "tarnwick-sensor: lo: cannot capture: ",
          "tarnwick-sensor: no adapter is capturing\n", "sensor=1 adapter=lo frames=0 "}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.m_szName);
        // The prefix comes first, so setpriv starts the sensor with the reduced capability
        // bounding set.
        std::vector<std::string> aCommand = c.m_aPrefix;
        aCommand.push_back(SensorBinary());
        aCommand.insert(aCommand.end(), c.m_aArgs.begin(), c.m_aArgs.end());
        CChild child(aCommand, c.m_eOut);
        ASSERT_TRUE(child.Ok());
        const int nStatus = child.Wait(30s);
        ASSERT_TRUE(WIFEXITED(nStatus)) << child.Err();
        EXPECT_EQ(WEXITSTATUS(nStatus), c.m_nExit);
        for (const std::string& strFragment : c.m_aStderr)
            EXPECT_NE(child.Err().find(strFragment), std::string::npos) << child.Err();
        // The remedy for a refused open is told once.
        const size_t nRemedy = child.Err().find("setcap");
        // Searches again from just past the first match; a second hit means the setcap advice was
        // printed twice.
        EXPECT_TRUE(nRemedy == std::string::npos || child.Err().find("setcap", nRemedy + 1) == std::string::npos)
            << child.Err();
    }

    // Comparing the whole wait status with 0 accepts only a normal exit with status 0.
    CChild version({SensorBinary(), "--version"});
    ASSERT_EQ(version.Wait(30s), 0);
    EXPECT_TRUE(version.Out().starts_with("tarnwick-sensor ")) << version.Out();
}

// Each live test gets a fresh namespace with one pair; without privileges SetUp skips the test
// instead of failing it.
class SensorToolLiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pNet = std::make_unique<test::CTestNetwork>(1);
        if (!m_pNet->Ok())
            GTEST_SKIP() << m_pNet->Error();
        ASSERT_TRUE(test::WriteTestRules(m_dir.Path()));
    }
    // Runs the sensor under ip netns exec, so its adapter list and capture cover only the
    // namespace's interfaces.
    std::vector<std::string> InNamespace(std::vector<std::string> aArgs) const
    {
        std::vector<std::string> aCommand = {"ip", "netns", "exec", m_pNet->Name(), SensorBinary()};
        aCommand.insert(aCommand.end(), aArgs.begin(), aArgs.end());
        return aCommand;
    }

    // The number --list gives an adapter, as a user would read it.
    std::string ListNumber(const std::string& strDevice) const
    {
        CChild child(InNamespace({"--list"}));
        if (child.Wait(30s) == -1)
            return "";
        const std::string& strOut = child.Out();
        // Lines have the form "n . description name", so the match is the device name at the end
        // of a line. An empty description gives "3 .  twc0", and the result is the first field,
        // "3".
        const size_t nAt = strOut.find(" " + strDevice + "\n");
        if (nAt == std::string::npos)
            return "";
        // rfind from the match finds the newline before its line, or none when it is on the first
        // line.
        const size_t nLine = strOut.rfind('\n', nAt);
        const size_t nStart = nLine == std::string::npos ? 0 : nLine + 1;
        return strOut.substr(nStart, strOut.find(' ', nStart) - nStart);
    }

    // Frames addressed to the capture end, and a sender on its peer (made
    // inside the namespace, where its socket stays).
    void OpenSender(std::unique_ptr<test::TestFrames>& pFrames, std::unique_ptr<test::CFrameSender>& pSender) const
    {
        // The scope ends with this helper, but what is made inside keeps its namespace: the MAC is
        // read there, and the sender's socket stays in it.
        test::CNetnsScope scope(m_pNet->Name());
        // An ASSERT here returns only from this helper, which is why callers check HasFatalFailure
        // afterwards.
        ASSERT_TRUE(scope.Ok());
        pFrames = std::make_unique<test::TestFrames>(test::InterfaceMac("twc0"));
        pSender = std::make_unique<test::CFrameSender>("twp0");
        ASSERT_TRUE(pSender->Ok());
    }

    std::unique_ptr<test::CTestNetwork> m_pNet;
    test::CTempDir m_dir;
};

TEST_F(SensorToolLiveTest, ListShowsTheAdaptersAsTheSettingsPage)
{
    std::string strExpected;
    {
        // The expected text is built from pcap inside the namespace, numbered from 1 in pcap's
        // order, so --list must match that order and format exactly.
        test::CNetnsScope scope(m_pNet->Name());
        ASSERT_TRUE(scope.Ok());
        pcap_if_t* pAllDevs = nullptr;
        char szErr[PCAP_ERRBUF_SIZE];
        ASSERT_EQ(pcap_findalldevs(&pAllDevs, szErr), 0);
        int n = 1;
        for (pcap_if_t* p = pAllDevs; p; p = p->next, ++n)
            strExpected += std::to_string(n) + " . " + (p->description ? p->description : "") + " " + p->name + "\n";
        pcap_freealldevs(pAllDevs);
    }
    CChild child(InNamespace({"--list"}));
    const int nStatus = child.Wait(30s);
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
    EXPECT_EQ(child.Out(), strExpected);
    // The capture end must also be listed, so a list that leaves out twc0 cannot pass.
    EXPECT_NE(strExpected.find(" twc0\n"), std::string::npos);
}

TEST_F(SensorToolLiveTest, PrintsRowsAndStopsOnSignal)
{
    struct Case {
        int m_nSignal;
        const char* m_szFormat;
        const char* m_szAdapter;  // number or name; "" = the number of twc0
        const char* m_szRow;      // what the content row's line holds
    };
    // The empty adapter in the second case makes the test use twc0's --list number, so selection
    // by number is covered as well as selection by name.
    const Case aCases[] = {
        {SIGTERM, "tsv", "twc0", "ids\t"},
        {SIGINT, "jsonl", "", "TEST content probe"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(std::string(strsignal(c.m_nSignal)) + " " + c.m_szFormat);
        std::string strAdapter = c.m_szAdapter;
        std::unique_ptr<test::TestFrames> pFrames;
        std::unique_ptr<test::CFrameSender> pSender;
        {
            test::CNetnsScope scope(m_pNet->Name());
            ASSERT_TRUE(scope.Ok());
            if (strAdapter.empty())
                strAdapter = ListNumber("twc0");
            pFrames = std::make_unique<test::TestFrames>(test::InterfaceMac("twc0"));
            // The socket stays in the namespace it was made in.
            pSender = std::make_unique<test::CFrameSender>("twp0");
            ASSERT_TRUE(pSender->Ok());
        }
        CChild child(InNamespace({"--data", m_dir.Path(), "--adapter", strAdapter, "--format", c.m_szFormat}));
        ASSERT_TRUE(child.Ok());
        // Until the sensor is up, frames are lost: send until a row shows.
        int nSent = 0;
        const auto tEnd = std::chrono::steady_clock::now() + 20s;
        // Each turn sends one probe and reads output for up to 200 ms; the loop stops at the first
        // probe row or after 20 s.
        while (child.Out().find("TEST content probe") == std::string::npos && std::chrono::steady_clock::now() < tEnd) {
            ASSERT_TRUE(pSender->Send(pFrames->Content()));
            ++nSent;
            child.PumpOut(200ms);
        }
        ASSERT_NE(child.Out().find("TEST content probe"), std::string::npos) << child.Out();
        EXPECT_NE(child.Out().find(c.m_szRow), std::string::npos) << child.Out();
        // tsv rows carry the ids tab field; jsonl output must begin with an object.
        if (std::string(c.m_szFormat) == "tsv")
            EXPECT_NE(child.Out().find("ids\t"), std::string::npos);
        else
            EXPECT_EQ(child.Out().front(), '{');

        ASSERT_EQ(::kill(child.Pid(), c.m_nSignal), 0);
        const int nStatus = child.Wait(10s);
        ASSERT_NE(nStatus, -1) << "still running after the signal";
        ASSERT_TRUE(WIFEXITED(nStatus)) << child.Err();
        EXPECT_EQ(WEXITSTATUS(nStatus), 0) << child.Err();
        // A signalled stop exits 0 and prints the summary, with every drop counter at zero.
        EXPECT_NE(child.Err().find("sensor=1 adapter=twc0 frames="), std::string::npos) << child.Err();
        EXPECT_NE(child.Err().find("decoder_drops=0 capture_drops=0 interface_drops=0"), std::string::npos)
            << child.Err();
    }
}

// A TCP segment with the timestamp option shows 2 payload bytes at the
// 68-byte snapshot: its content is seen only with whole frames.
TEST_F(SensorToolLiveTest, SnaplenZeroSeesContentBehindTcpOptions)
{
    struct Case {
        std::vector<std::string> m_aSnapLen;
        bool m_bSeen;
    };
    // The default and an explicit 68 both cut the segment short; only 0 takes whole frames.
    const Case aCases[] = {{{}, false}, {{"--snaplen", "68"}, false}, {{"--snaplen", "0"}, true}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.m_aSnapLen.empty() ? "default" : c.m_aSnapLen.back());
        std::unique_ptr<test::TestFrames> pFrames;
        std::unique_ptr<test::CFrameSender> pSender;
        OpenSender(pFrames, pSender);
        if (HasFatalFailure())
            return;
        // Two NOPs and a 10-byte timestamp option add 12 bytes, making a 32-byte TCP header. With
        // 14 Ethernet and 20 IP bytes that is 66, so 68 bytes keep just 2 of EVILSTRING.
        const std::vector<uint8_t> aTimestamped =
            pFrames->Frame()
                .Tcp("10.9.0.1", 3333, "10.9.0.2", 80, test::kTcpAck | test::kTcpPsh)
                .TcpOptions({0x01, 0x01, 0x08, 0x0A, 0, 0, 0, 1, 0, 0, 0, 2})
                .Payload("EVILSTRING")
                .Build();
        std::vector<std::string> aArgs = {"--data", m_dir.Path(), "--adapter", "twc0"};
        aArgs.insert(aArgs.end(), c.m_aSnapLen.begin(), c.m_aSnapLen.end());
        CChild child(InNamespace(aArgs));
        ASSERT_TRUE(child.Ok());
        // The plain probe shows that the sensor is up and has seen what came before it.
        const auto tEnd = std::chrono::steady_clock::now() + 20s;
        // Each round sends the timestamped frame before the plain probe from port 3000, so once
        // the probe row shows, the earlier frames from port 3333 have been through the sensor.
        while (child.Out().find("10.9.0.1/3000") == std::string::npos && std::chrono::steady_clock::now() < tEnd) {
            ASSERT_TRUE(pSender->Send(aTimestamped));
            ASSERT_TRUE(pSender->Send(pFrames->Content()));
            child.PumpOut(200ms);
        }
        ASSERT_NE(child.Out().find("10.9.0.1/3000"), std::string::npos) << child.Out();
        // Comparing the booleans requires a row from port 3333 exactly when whole frames are
        // captured, and none otherwise.
        EXPECT_EQ(child.Out().find("10.9.0.1/3333") != std::string::npos, c.m_bSeen) << child.Out();
        ASSERT_EQ(::kill(child.Pid(), SIGTERM), 0);
        ASSERT_NE(child.Wait(10s), -1);
    }
}

// Rows that cannot be written end the sensor with the reason and status 1;
// the counts are of rows written.
TEST_F(SensorToolLiveTest, FullDiskEndsTheSensor)
{
    std::unique_ptr<test::TestFrames> pFrames;
    std::unique_ptr<test::CFrameSender> pSender;
    OpenSender(pFrames, pSender);
    if (HasFatalFailure())
        return;
    // /dev/full makes every write of a row fail with no space left on the device.
    CChild child(InNamespace({"--data", m_dir.Path(), "--adapter", "twc0"}), ChildOut::kFullDisk);
    ASSERT_TRUE(child.Ok());
    // Until the sensor is up, frames are lost: send until it ends.
    int nStatus = -1;
    const auto tEnd = std::chrono::steady_clock::now() + 20s;
    while (nStatus == -1 && std::chrono::steady_clock::now() < tEnd) {
        ASSERT_TRUE(pSender->Send(pFrames->Content()));
        // Wait reads for 200 ms per turn and returns -1 while the sensor runs, so sending goes on
        // until it exits.
        nStatus = child.Wait(200ms);
    }
    ASSERT_NE(nStatus, -1) << "still running";
    ASSERT_TRUE(WIFEXITED(nStatus)) << child.Err();
    EXPECT_EQ(WEXITSTATUS(nStatus), 1);
    EXPECT_NE(child.Err().find("tarnwick-sensor: standard output: No space left on device\n"), std::string::npos)
        << child.Err();
    // All counts are zero because no row was ever written, even though rows were produced.
    EXPECT_NE(child.Err().find("\nids=0 scanner=0 anomaly=0\n"), std::string::npos) << child.Err();
}

// "any" captures Linux cooked frames: they are analysed as the Ethernet
// frames they stand for. When its only adapter goes away, the sensor does not
// idle on: it says so and ends with status 1.
TEST_F(SensorToolLiveTest, CookedFramesOfAnyAndAnAdapterThatGoesAway)
{
    struct Case {
        const char* m_szAdapter;
        bool m_bRemove;  // remove the veth pair once a row has shown
    };
    // any captures every interface as cooked frames; twc0 is then deleted while the sensor
    // captures on it alone.
    for (const Case& c : {Case{"any", false}, Case{"twc0", true}}) {
        SCOPED_TRACE(c.m_szAdapter);
        std::unique_ptr<test::TestFrames> pFrames;
        std::unique_ptr<test::CFrameSender> pSender;
        OpenSender(pFrames, pSender);
        if (HasFatalFailure())
            return;
        CChild child(InNamespace({"--data", m_dir.Path(), "--adapter", c.m_szAdapter}));
        ASSERT_TRUE(child.Ok());
        const auto tEnd = std::chrono::steady_clock::now() + 20s;
        while (child.Out().find("TEST content probe") == std::string::npos && std::chrono::steady_clock::now() < tEnd) {
            ASSERT_TRUE(pSender->Send(pFrames->Content()));
            child.PumpOut(200ms);
        }
        ASSERT_NE(child.Out().find("ids\t"), std::string::npos) << child.Out();
        EXPECT_NE(child.Out().find("TEST content probe\t10.9.0.1/3000\t10.9.0.2/80"), std::string::npos)
            << child.Out();
        if (c.m_bRemove) {
            // The sender is closed first, because its socket is bound to twp0, which goes away
            // with twc0 when the pair is deleted.
            pSender.reset();
            // Ip reaches into the namespace with ip -n, so this runs from the test thread outside
            // any scope.
            ASSERT_TRUE(m_pNet->Ip("link delete twc0"));
        } else {
            ASSERT_EQ(::kill(child.Pid(), SIGTERM), 0);
        }
        const int nStatus = child.Wait(20s);
        ASSERT_NE(nStatus, -1) << "still running";
        ASSERT_TRUE(WIFEXITED(nStatus)) << child.Err();
        // Losing the only adapter ends the sensor with 1; a signal ends it with 0.
        EXPECT_EQ(WEXITSTATUS(nStatus), c.m_bRemove ? 1 : 0) << child.Err();
        if (c.m_bRemove) {
            EXPECT_NE(child.Err().find("Error: Capture on twc0 stopped: "), std::string::npos) << child.Err();
            EXPECT_NE(child.Err().find("tarnwick-sensor: no adapter is capturing\n"), std::string::npos) << child.Err();
            EXPECT_NE(child.Err().find(" capture_failed=1\n"), std::string::npos) << child.Err();
        }
    }
}

// Nobody reads the sensor's output: once the pipe is full a worker blocks
// writing a row. A signal still ends the sensor at once, with its counts on
// standard error; a second signal is not needed.
TEST_F(SensorToolLiveTest, EndsOnASignalWhileItsOutputIsNotRead)
{
    std::unique_ptr<test::TestFrames> pFrames;
    std::unique_ptr<test::CFrameSender> pSender;
    OpenSender(pFrames, pSender);
    if (HasFatalFailure())
        return;
    CChild child(InNamespace({"--data", m_dir.Path(), "--adapter", "twc0"}));
    ASSERT_TRUE(child.Ok());
    const auto tEnd = std::chrono::steady_clock::now() + 20s;
    while (child.Out().find("TEST content probe") == std::string::npos && std::chrono::steady_clock::now() < tEnd) {
        ASSERT_TRUE(pSender->Send(pFrames->Content()));
        child.PumpOut(200ms);
    }
    // From here on the output pipe is never read.
    ASSERT_NE(child.Out().find("TEST content probe"), std::string::npos) << child.Out();
    // Far more rows than a pipe holds, none of them read.
    for (int i = 0; i < 3000; ++i)
        ASSERT_TRUE(pSender->Send(pFrames->Content()));

    // After 3000 unread rows the pipe can fill, so a worker may be blocked in a write when the
    // signal arrives.
    ASSERT_EQ(::kill(child.Pid(), SIGTERM), 0);
    // bReadOut false keeps the output pipe unread while waiting, so the sensor must exit despite
    // the blocked writer, and within 3 s rather than the 10 s allowed elsewhere.
    const int nStatus = child.Wait(3s, /*bReadOut=*/false);
    ASSERT_NE(nStatus, -1) << "still running after SIGTERM";
    ASSERT_TRUE(WIFEXITED(nStatus)) << child.Err();
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
    // The summary still reaches standard error, which Wait keeps reading.
    EXPECT_NE(child.Err().find("sensor=1 adapter=twc0 frames="), std::string::npos) << child.Err();
}

}  // namespace
}  // namespace tarnwick
