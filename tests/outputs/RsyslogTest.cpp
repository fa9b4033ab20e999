// Syslog client against a real receiver: a private rsyslogd listening on a
// loopback address at port 514, writing what it gets to a file of its own.
// The daemon runs with its own configuration, pid file and work directory and
// loads no local input modules, so a system logger is left alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/MessageBox.h"
#include "outputs/Log.h"
#include "support/TestSupport.h"

extern char** environ;

namespace tarnwick {
namespace {

constexpr const char* kRsyslogd = "/usr/sbin/rsyslogd";

// Runs rsyslogd in the foreground until the object goes.
class CRsyslogd
{
public:
    CRsyslogd(const std::string& strDir, const std::string& strAddr) : m_strDir(strDir)
    {
        const std::string strConf = strDir + "/rsyslog.conf";
        test::WriteFile(strConf,
                        "global(workDirectory=\"" + strDir + "\" net.enableDNS=\"off\")\n"
                        "module(load=\"imudp\")\n"
                        "input(type=\"imudp\" address=\"" + strAddr + "\" port=\"514\")\n"
                        "template(name=\"tarnwick\" type=\"string\" string=\"%pri%|%msg%|%rawmsg%\\n\")\n"
                        "*.* action(type=\"omfile\" file=\"" + strDir + "/received.log\" template=\"tarnwick\")\n");
        const std::string strPid = strDir + "/rsyslogd.pid";
        const std::string strOut = strDir + "/rsyslogd.out";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        std::vector<std::string> aArgs{kRsyslogd, "-n", "-f", strConf, "-i", strPid};
        std::vector<char*> apArgs;
        for (std::string& str : aArgs)
            apArgs.push_back(str.data());
        apArgs.push_back(nullptr);
        if (posix_spawn(&m_nPid, kRsyslogd, &actions, nullptr, apArgs.data(), environ) != 0)
            m_nPid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~CRsyslogd()
    {
        if (m_nPid <= 0)
            return;
        kill(m_nPid, SIGTERM);
        // It ends within moments of SIGTERM; a hung daemon is killed after 5 s.
        for (int i = 0; i < 500; ++i) {
            if (waitpid(m_nPid, nullptr, WNOHANG) == m_nPid)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(m_nPid, SIGKILL);
        waitpid(m_nPid, nullptr, 0);
    }

    bool Running() const { return m_nPid > 0; }
    std::string Received() const { return test::ReadFile(m_strDir + "/received.log"); }
    std::string Output() const { return test::ReadFile(m_strDir + "/rsyslogd.out"); }

private:
    std::string m_strDir;
    pid_t m_nPid = -1;
};

// Whether a line "pri|msg|rawmsg" of the received file holds the datagram.
bool HasMessage(const std::string& strReceived, const std::string& strText)
{
    std::istringstream in(strReceived);
    std::string strLine;
    const std::string strDatagram = "<8> " + strText;
    while (std::getline(in, strLine)) {
        // rsyslog keeps the space after the priority in %msg%; the raw
        // message is the datagram as sent.
        const size_t nFirst = strLine.find('|');
        const size_t nLast = strLine.rfind('|');
        if (nFirst == std::string::npos || nLast == nFirst)
            continue;
        const std::string strPri = strLine.substr(0, nFirst);
        const std::string strMsg = strLine.substr(nFirst + 1, nLast - nFirst - 1);
        const std::string strRaw = strLine.substr(nLast + 1);
        if (strPri == "8" && strMsg.find(strText) != std::string::npos && strRaw == strDatagram)
            return true;
    }
    return false;
}

TEST(Rsyslog, AlertReachesTheDaemon)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "rsyslogd must bind UDP port 514, which needs root";
    if (access(kRsyslogd, X_OK) != 0)
        GTEST_SKIP() << kRsyslogd << " is not installed";

    // An address of its own in 127/8, so that parallel runs do not meet.
    const int nPid = static_cast<int>(getpid());
    const std::string strAddr = "127.77." + std::to_string((nPid >> 8) & 0xFF) + "." + std::to_string(nPid % 254 + 1);

    test::CTempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    CRsyslogd daemon(dir.Path(), strAddr);
    ASSERT_TRUE(daemon.Running());

    CMessageRecorder messages;
    CScopedMessageBox guard(&messages);
    CTarnwickState state;
    state.m_bSyslog = 1;
    state.SetSyslogServer(strAddr);
    CLog log(state);

    const std::string strText = "\"some alert text\"";
    // The daemon may not listen yet: send again until it has written the alert.
    bool bSeen = false;
    for (int i = 0; i < 50 && !bSeen; ++i) {
        log.Send(8, strText.c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        bSeen = HasMessage(daemon.Received(), strText);
    }
    EXPECT_TRUE(bSeen) << "received:\n" << daemon.Received() << "\nrsyslogd:\n" << daemon.Output();
    EXPECT_TRUE(messages.Messages().empty());
}

}  // namespace
}  // namespace tarnwick
