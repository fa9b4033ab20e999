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

extern char** environ;

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

std::string SensorBinary()
{
    return test::EnvOr("TARNWICK_BIN", ".") + "/tarnwick-sensor";
}

// A child process with its standard output and error on pipes.
class CChild
{
public:
    explicit CChild(const std::vector<std::string>& aArgs)
    {
        int aOut[2], aErr[2];
        if (::pipe2(aOut, O_CLOEXEC) != 0 || ::pipe2(aErr, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, aOut[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, aErr[1], STDERR_FILENO);
        std::vector<char*> aArgv;
        for (const std::string& str : aArgs)
            aArgv.push_back(const_cast<char*>(str.c_str()));
        aArgv.push_back(nullptr);
        if (posix_spawnp(&m_pid, aArgv[0], &actions, nullptr, aArgv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(aOut[1]);
        ::close(aErr[1]);
        m_fdOut = aOut[0];
        m_fdErr = aErr[0];
    }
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
        const auto tEnd = std::chrono::steady_clock::now() + nMaxWait;
        while (std::chrono::steady_clock::now() < tEnd) {
            if (bReadOut)
                Pump(m_fdOut, m_strOut, 10ms);
            Pump(m_fdErr, m_strErr, 10ms);
            int nStatus = 0;
            if (::waitpid(m_pid, &nStatus, WNOHANG) == m_pid) {
                m_bReaped = true;
                if (bReadOut)
                    Pump(m_fdOut, m_strOut, 0ms);
                Pump(m_fdErr, m_strErr, 0ms);
                return nStatus;
            }
        }
        return -1;
    }
    const std::string& Err() const { return m_strErr; }

private:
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

TEST(SensorTool, BadArgumentsGiveUsageAndStatus2)
{
    const std::vector<std::vector<std::string>> aCases = {
        {},
        {"--bogus"},
        {"--adapter"},
        {"--adapter", "lo", "--threshold", "0"},
        {"--adapter", "lo", "--threshold", "abc"},
        {"--adapter", "lo", "--format", "xml"},
        {"--adapter", "lo", "--syslog", "a.very.long.host.name"},
        {"--adapter", "99999"},
        {"--adapter", "no-such-device0"},
    };
    for (const std::vector<std::string>& aArgs : aCases) {
        std::string strTrace;
        for (const std::string& str : aArgs)
            strTrace += str + " ";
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

TEST(SensorTool, HelpExitsZero)
{
    CChild child({SensorBinary(), "--help"});
    const int nStatus = child.Wait(30s);
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
    EXPECT_NE(child.Out().find("--adapter"), std::string::npos);
}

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
        const size_t nAt = strOut.find(" " + strDevice + "\n");
        if (nAt == std::string::npos)
            return "";
        const size_t nLine = strOut.rfind('\n', nAt);
        const size_t nStart = nLine == std::string::npos ? 0 : nLine + 1;
        return strOut.substr(nStart, strOut.find(' ', nStart) - nStart);
    }

    std::unique_ptr<test::CTestNetwork> m_pNet;
    test::CTempDir m_dir;
};

TEST_F(SensorToolLiveTest, ListShowsTheAdaptersAsTheSettingsPage)
{
    std::string strExpected;
    {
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
        while (child.Out().find("TEST content probe") == std::string::npos && std::chrono::steady_clock::now() < tEnd) {
            ASSERT_TRUE(pSender->Send(pFrames->Content()));
            ++nSent;
            child.PumpOut(200ms);
        }
        ASSERT_NE(child.Out().find("TEST content probe"), std::string::npos) << child.Out();
        EXPECT_NE(child.Out().find(c.m_szRow), std::string::npos) << child.Out();
        if (std::string(c.m_szFormat) == "tsv")
            EXPECT_NE(child.Out().find("ids\t"), std::string::npos);
        else
            EXPECT_EQ(child.Out().front(), '{');

        ASSERT_EQ(::kill(child.Pid(), c.m_nSignal), 0);
        const int nStatus = child.Wait(10s);
        ASSERT_NE(nStatus, -1) << "still running after the signal";
        ASSERT_TRUE(WIFEXITED(nStatus)) << child.Err();
        EXPECT_EQ(WEXITSTATUS(nStatus), 0) << child.Err();
        EXPECT_NE(child.Err().find("sensor=1 adapter=twc0 frames="), std::string::npos) << child.Err();
        EXPECT_NE(child.Err().find("decoder_drops=0 capture_drops=0 interface_drops=0"), std::string::npos)
            << child.Err();
    }
}

// Nobody reads the sensor's output: once the pipe is full a worker blocks
// writing a row. A signal still ends the sensor at once, with its counts on
// standard error; a second signal is not needed.
TEST_F(SensorToolLiveTest, EndsOnASignalWhileItsOutputIsNotRead)
{
    std::unique_ptr<test::TestFrames> pFrames;
    std::unique_ptr<test::CFrameSender> pSender;
    {
        test::CNetnsScope scope(m_pNet->Name());
        ASSERT_TRUE(scope.Ok());
        pFrames = std::make_unique<test::TestFrames>(test::InterfaceMac("twc0"));
        pSender = std::make_unique<test::CFrameSender>("twp0");
        ASSERT_TRUE(pSender->Ok());
    }
    CChild child(InNamespace({"--data", m_dir.Path(), "--adapter", "twc0"}));
    ASSERT_TRUE(child.Ok());
    const auto tEnd = std::chrono::steady_clock::now() + 20s;
    while (child.Out().find("TEST content probe") == std::string::npos && std::chrono::steady_clock::now() < tEnd) {
        ASSERT_TRUE(pSender->Send(pFrames->Content()));
        child.PumpOut(200ms);
    }
    ASSERT_NE(child.Out().find("TEST content probe"), std::string::npos) << child.Out();
    // Far more rows than a pipe holds, none of them read.
    for (int i = 0; i < 3000; ++i)
        ASSERT_TRUE(pSender->Send(pFrames->Content()));

    ASSERT_EQ(::kill(child.Pid(), SIGTERM), 0);
    const int nStatus = child.Wait(3s, /*bReadOut=*/false);
    ASSERT_NE(nStatus, -1) << "still running after SIGTERM";
    ASSERT_TRUE(WIFEXITED(nStatus)) << child.Err();
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
    EXPECT_NE(child.Err().find("sensor=1 adapter=twc0 frames="), std::string::npos) << child.Err();
}

}  // namespace
}  // namespace tarnwick
