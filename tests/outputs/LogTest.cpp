// Syslog client: the datagrams as a UDP receiver on the loopback sees them,
// set-up once and again after a failure, and the socket's lifetime.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "common/MessageBox.h"
#include "outputs/Log.h"

namespace tarnwick {
namespace {

using Message = CMessageRecorder::Message;

// The exact text and kind the client reports when the server name cannot be resolved; recorded
// messages are compared with it field by field, so the wording must match the client's word for
// word.
const Message kUnresolved{"Not be able to contact the syslog server, so Syslog Support will be turned off!",
                          "error"};
// The report for a failed send carries an empty kind, unlike the two set-up errors, which carry
// "error".
const Message kSendFailed{"failed to send log message", ""};

// Counts the entries of /proc/self/fd whose names do not start with '.', which skips "." and "..".
// Returns 0 if the directory cannot be opened.
int OpenDescriptors()
{
    int n = 0;
    if (DIR* pDir = opendir("/proc/self/fd")) {
        while (const dirent* p = readdir(pDir))
            n += p->d_name[0] != '.';
        closedir(pDir);
        // Example: with descriptors 0, 1 and 2 open, the listing also shows the one opendir holds,
        // so 4 entries less one gives 3.
        --n;  // the directory's own descriptor
    }
    return n;
}

// A UDP socket on 127.0.0.1 at a port of the kernel's choosing.
class CReceiver
{
public:
    // The socket is bound with port 0, so the kernel picks a free port, and getsockname reads that
    // port back into addr.
    CReceiver() : m_nFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t nLen = sizeof addr;
        // On any failure the test is marked failed but the fixture is still built, so later steps
        // report their own failures rather than crashing here.
        if (m_nFd < 0 || bind(m_nFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            getsockname(m_nFd, reinterpret_cast<sockaddr*>(&addr), &nLen) != 0)
            ADD_FAILURE() << "no receiver socket";
        m_nPort = ntohs(addr.sin_port);
    }
    ~CReceiver()
    {
        // A failed socket() leaves -1, which must not be passed to close.
        if (m_nFd >= 0)
            close(m_nFd);
    }
    uint16_t Port() const { return m_nPort; }

    // The next datagram; bWait false: only one already queued.
    bool Receive(std::string& strData, bool bWait = true)
    {
        pollfd pfd{m_nFd, POLLIN, 0};
        // Waits up to 5000 ms, or not at all when bWait is false; a timeout or an error both give
        // false, with strData left untouched.
        if (poll(&pfd, 1, bWait ? 5000 : 0) != 1)
            return false;
        // The buffer is larger than any datagram the tests expect, which is at most 1023 bytes.
        char aBuffer[4096];
        const ssize_t n = recv(m_nFd, aBuffer, sizeof aBuffer, 0);
        if (n < 0)
            return false;
        // Assigning by length keeps any embedded zero bytes and adds no terminator.
        strData.assign(aBuffer, static_cast<size_t>(n));
        return true;
    }

private:
    int m_nFd;
    uint16_t m_nPort = 0;
};

class LogTest : public ::testing::Test
{
protected:
    // Every test starts with syslog on and the server at 127.0.0.1. Tests that need a failure
    // change the server before MakeLog or before the first Send.
    LogTest()
    {
        m_State.m_bSyslog = 1;
        m_State.SetSyslogServer("127.0.0.1");
    }

    std::unique_ptr<CLog> MakeLog()
    {
        // The client keeps working from m_State, so changes to m_State after this call can still
        // reach it.
        auto pLog = std::make_unique<CLog>(m_State);
        pLog->SetPortForTest(m_Receiver.Port());
        return pLog;
    }

    CMessageRecorder m_Messages;
    // Declared after m_Messages, which it points at, so it is destroyed first and the recorder
    // outlives it.
    CScopedMessageBox m_Guard{&m_Messages};
    CTarnwickState m_State;
    CReceiver m_Receiver;
};

// Each datagram is "<priority> text", with the priority printed as a signed decimal and the
// datagram capped at 1023 bytes. The 4-byte "<8> " prefix plus 1019 characters comes to exactly
// 1023, so a 1020th character is dropped.
TEST_F(LogTest, Datagrams)
{
    struct Case {
        const char* szName;
        int nPriority;
        std::string strText;
        std::string strExpected;
    };
    const Case aCases[] = {
        {"plain", 8, "abc", "<8> abc"},
        {"empty text", 8, "", "<8> "},
        {"quoted alert", 8, "\"some alert text\"", "<8> \"some alert text\""},
        {"other priority", -3, "x", "<-3> x"},
        {"1019 characters fill 1023 bytes", 8, std::string(1019, 'a'), "<8> " + std::string(1019, 'a')},
        {"1020 characters are cut", 8, std::string(1019, 'b') + "c", "<8> " + std::string(1019, 'b')},
        {"far longer text", 8, std::string(5000, 'd'), "<8> " + std::string(1019, 'd')},
    };
    // A single client serves all cases, so only the first Send does the set-up.
    auto pLog = MakeLog();
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        pLog->Send(c.nPriority, c.strText.c_str());
        std::string strData;
        ASSERT_TRUE(m_Receiver.Receive(strData));
        EXPECT_EQ(strData, c.strExpected);
        EXPECT_LE(strData.size(), 1023u);
    }
    EXPECT_TRUE(m_Messages.Messages().empty());
}

TEST_F(LogTest, ServerIsTakenAtFirstSendOnly)
{
    auto pLog = MakeLog();
    pLog->Send(8, "first");
    // A server applied later does not reach a client that is set up.
    m_State.SetSyslogServer("nohost.invalid");
    pLog->Send(8, "second");
    std::string strFirst, strSecond;
    ASSERT_TRUE(m_Receiver.Receive(strFirst));
    ASSERT_TRUE(m_Receiver.Receive(strSecond));
    EXPECT_EQ(strFirst, "<8> first");
    EXPECT_EQ(strSecond, "<8> second");
    EXPECT_TRUE(m_Messages.Messages().empty());
    EXPECT_EQ(m_State.m_bSyslog, 1);
}

// When the name cannot be resolved, the client reports kUnresolved, clears m_bSyslog and sends
// nothing. The descriptor count must match its earlier value.
TEST_F(LogTest, UnresolvableServerTurnsSyslogOff)
{
    const int nBefore = OpenDescriptors();
    m_State.SetSyslogServer("nohost.invalid");
    auto pLog = MakeLog();
    pLog->Send(8, "lost");
    EXPECT_EQ(m_Messages.Messages(), std::vector<Message>{kUnresolved});
    EXPECT_EQ(m_State.m_bSyslog, 0);
    std::string strData;
    // Not waiting here keeps the empty check from taking the 5-second poll timeout.
    EXPECT_FALSE(m_Receiver.Receive(strData, false));
    EXPECT_EQ(OpenDescriptors(), nBefore) << "the socket of the failed set-up stays open";

    // Switched on again with a server that works, the next alert sets up anew.
    m_Messages.Clear();
    m_State.SetSyslogServer("127.0.0.1");
    m_State.m_bSyslog = 1;
    // After a failed set-up, switching syslog on again makes the next Send resolve the current
    // server again.
    pLog->Send(8, "found");
    ASSERT_TRUE(m_Receiver.Receive(strData));
    EXPECT_EQ(strData, "<8> found");
    EXPECT_TRUE(m_Messages.Messages().empty());
}

// Unlike a resolve failure, a failed send only reports kSendFailed and leaves m_bSyslog set.
TEST_F(LogTest, AllOnesAddressIsLookedUpAsAName)
{
    // inet_addr() rejects it, the name look-up accepts it; sending to the
    // broadcast address without SO_BROADCAST then fails.
    m_State.SetSyslogServer("255.255.255.255");
    auto pLog = MakeLog();
    pLog->Send(8, "abc");
    EXPECT_EQ(m_Messages.Messages(), std::vector<Message>{kSendFailed});
    EXPECT_EQ(m_State.m_bSyslog, 1);
}

// The socket is opened at the first Send and closed with the client, so the count goes from
// unchanged, to one more, and back.
TEST_F(LogTest, SocketIsClosedWithTheClient)
{
    const int nBefore = OpenDescriptors();
    {
        auto pLog = MakeLog();
        EXPECT_EQ(OpenDescriptors(), nBefore) << "nothing opens before the first alert";
        pLog->Send(8, "abc");
        EXPECT_EQ(OpenDescriptors(), nBefore + 1);
    }
    EXPECT_EQ(OpenDescriptors(), nBefore);
}

TEST_F(LogTest, NoSocketMeansEverySendFails)
{
    // Lower the descriptor limit to the lowest free descriptor: socket() then fails.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // dup returns the lowest free descriptor. Closing it again and using its number as the limit
    // leaves no number free below the limit. Example: with 0 to 4 in use, dup gives 5, and a limit
    // of 5 allows only 0 to 4.
    const int nFree = dup(0);
    ASSERT_GE(nFree, 0);
    close(nFree);
    auto pLog = MakeLog();
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(nFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    pLog->Send(8, "one");
    // The limit is restored before the second Send, yet that Send also fails. The expected list
    // has one open error followed by a send failure for each of the two calls.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    pLog->Send(8, "two");
    const std::vector<Message> aExpected{{"Could not open a udp socket for logging", "error"}, kSendFailed,
                                         kSendFailed};
    EXPECT_EQ(m_Messages.Messages(), aExpected);
    EXPECT_EQ(m_State.m_bSyslog, 1);
}

}  // namespace
}  // namespace tarnwick
