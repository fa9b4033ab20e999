/*
 * Builds a throwaway network namespace holding veth pairs for engine tests by running the ip and
 * sysctl tools, and provides helpers that act in whichever namespace the calling thread is in.
 * CTestNetwork's constructor creates the namespace, turns IPv6 off in it, adds each pair and
 * brings it up, then polls until every end reports state UP. Ok() becomes true only after all of
 * that succeeds; otherwise Error() holds the failing command or end. CNetnsScope moves the calling
 * thread into the namespace and back, so CFrameSender, InterfaceMac and AdapterPosition called
 * within that scope see the namespace's interfaces.
 */
#include "engine/NetnsFixture.h"

#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <pcap/pcap.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <cstring>

namespace tarnwick::test {
namespace {

// Numbers each network made in this process, so two CTestNetwork objects never share a name; being
// atomic, concurrent constructions still take distinct numbers.
std::atomic<int> g_nNetworks{0};

}  // namespace

// For process 4242 the first network is tw-test-4242-0 and the next tw-test-4242-1; the pid keeps
// parallel test processes apart.
CTestNetwork::CTestNetwork(int nPairs)
    : m_strName("tw-test-" + std::to_string(::getpid()) + "-" + std::to_string(g_nNetworks++))
{
    // A failure here leaves m_bCreated false, so the destructor deletes nothing.
    if (!Run("ip netns add " + m_strName)) {
        m_strError = "cannot create a network namespace (needs root or CAP_NET_ADMIN, and iproute2): " + m_strError;
        return;
    }
    // Set right after creation, so every later early return still has the destructor delete the
    // namespace.
    m_bCreated = true;
    // No IPv6 and no addresses: the interfaces carry only what a test sends
    // (no router solicitations, no replies from the namespace's stack).
    bool bOk = Run("ip netns exec " + m_strName +
                   " sysctl -q -w net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1");
    // Stops at the first failing ip command; m_strError then names that command, and the prefix
    // below is put in front of it.
    for (int i = 0; bOk && i < nPairs; ++i) {
        bOk = Ip("link add " + CaptureEnd(i) + " type veth peer name " + PeerEnd(i)) &&
              Ip("link set " + CaptureEnd(i) + " up") && Ip("link set " + PeerEnd(i) + " up");
    }
    if (!bOk) {
        m_strError = "cannot set up the veth pairs: " + m_strError;
        return;
    }
    // pcap_findalldevs lists interfaces that are up before those that are
    // not, so positions move while the links come up: hand the network over
    // only when every end is operationally up.
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int i = 0; i < nPairs; ++i) {
        for (const std::string& strEnd : {CaptureEnd(i), PeerEnd(i)}) {
            // Polls every 10 ms; the first end still down at the deadline is named in the error
            // and Ok() stays false.
            while (!OperationallyUp(strEnd)) {
                if (std::chrono::steady_clock::now() >= tEnd) {
                    m_strError = strEnd + " did not come up";
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }
    m_bOk = true;
}

// Reads the one-line ip output and looks for the text state UP; a missing interface, empty output
// or a popen failure all count as not up.
bool CTestNetwork::OperationallyUp(const std::string& strInterface) const
{
    const std::string strCommand = "ip -n " + m_strName + " -o link show dev " + strInterface + " 2>/dev/null";
    std::FILE* pPipe = ::popen(strCommand.c_str(), "r");
    if (!pPipe)
        return false;
    std::string strOut;
    char sz[256];
    while (std::fgets(sz, sizeof sz, pPipe))
        strOut += sz;
    ::pclose(pPipe);
    return strOut.find("state UP") != std::string::npos;
}

CTestNetwork::~CTestNetwork()
{
    // Only a namespace this object created is deleted.
    if (m_bCreated)
        Run("ip netns delete " + m_strName);
}

bool CTestNetwork::Ip(const std::string& strArgs) const
{
    return Run("ip -n " + m_strName + " " + strArgs);
}

// Standard error is discarded, so a failure is reported by the command text alone; m_strError is
// mutable so that the const helpers can record it.
bool CTestNetwork::Run(const std::string& strCommand) const
{
    const int nStatus = std::system((strCommand + " 2>/dev/null").c_str());
    // std::system gives 0 only when the shell ran and the command exited 0; any other status,
    // including a shell that could not start, counts as failure.
    if (nStatus == 0)
        return true;
    m_strError = "\"" + strCommand + "\" failed";
    return false;
}

CNetnsScope::CNetnsScope(const std::string& strName)
{
    // The thread's own namespace rather than the process's: setns moves only the calling thread,
    // so this is what the destructor returns to.
    m_fdOriginal = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    // ip netns add makes the namespace reachable as a file under /var/run/netns; opening it gives
    // the descriptor setns needs.
    const int fd = ::open(("/var/run/netns/" + strName).c_str(), O_RDONLY | O_CLOEXEC);
    // Both descriptors are required: when the original cannot be opened the thread is never moved,
    // so it is never left with no way back.
    m_bOk = m_fdOriginal >= 0 && fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
    // The namespace joined stays in effect after its descriptor is closed.
    if (fd >= 0)
        ::close(fd);
}

CNetnsScope::~CNetnsScope()
{
    // Moves back only when the move happened; the saved descriptor is closed in either case.
    if (m_fdOriginal >= 0) {
        if (m_bOk)
            ::setns(m_fdOriginal, CLONE_NEWNET);
        ::close(m_fdOriginal);
    }
}

CFrameSender::CFrameSender(const std::string& strInterface)
{
    // if_nametoindex resolves the name in the calling thread's namespace; 0 means no such
    // interface and leaves Ok() false.
    m_nIfIndex = static_cast<int>(::if_nametoindex(strInterface.c_str()));
    if (m_nIfIndex == 0)
        return;
    m_fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);  // protocol 0: send only
    if (m_fd < 0)
        return;
    sockaddr_ll addr{};
    addr.sll_family = AF_PACKET;
    addr.sll_ifindex = m_nIfIndex;
    // Binding ties the socket to this one interface; on failure the descriptor is dropped so that
    // Ok() reports false.
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

CFrameSender::~CFrameSender()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CFrameSender::Send(std::span<const uint8_t> aFrame) const
{
    // Anything shorter than an Ethernet header (14 bytes) is refused before sending.
    if (m_fd < 0 || aFrame.size() < ETH_HLEN)
        return false;
    sockaddr_ll addr{};
    addr.sll_family = AF_PACKET;
    addr.sll_ifindex = m_nIfIndex;
    addr.sll_halen = ETH_ALEN;
    // The link-layer destination is copied from the frame's first six bytes, its Ethernet
    // destination address.
    std::memcpy(addr.sll_addr, aFrame.data(), ETH_ALEN);
    const ssize_t n = ::sendto(m_fd, aFrame.data(), aFrame.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // A partial send counts as failure.
    return n == static_cast<ssize_t>(aFrame.size());
}

std::array<uint8_t, 6> InterfaceMac(const std::string& strInterface)
{
    // Stays all zero when the socket or the ioctl fails.
    std::array<uint8_t, 6> aMac{};
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return aMac;
    ifreq req{};
    // Copies at most IFNAMSIZ - 1 bytes, so the zeroed request keeps its terminating NUL.
    std::strncpy(req.ifr_name, strInterface.c_str(), IFNAMSIZ - 1);
    if (::ioctl(fd, SIOCGIFHWADDR, &req) == 0)
        std::memcpy(aMac.data(), req.ifr_hwaddr.sa_data, aMac.size());
    ::close(fd);
    return aMac;
}

int AdapterPosition(const std::string& strDevice)
{
    pcap_if_t* pAllDevs = nullptr;
    char szErr[PCAP_ERRBUF_SIZE];
    if (pcap_findalldevs(&pAllDevs, szErr) != 0)
        return -1;
    int nPosition = -1;
    int i = 0;
    // Counts from 0 in pcap's order: in a list lo, twc0, twp0 the position of twc0 is 1.
    for (pcap_if_t* pDev = pAllDevs; pDev; pDev = pDev->next, ++i) {
        if (strDevice == pDev->name) {
            nPosition = i;
            break;
        }
    }
    // The list is freed on both the found and the not-found path.
    pcap_freealldevs(pAllDevs);
    return nPosition;
}

}  // namespace tarnwick::test
