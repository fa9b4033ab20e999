// Test network: a private network namespace holding veth pairs, so that the
// engine captures on real interfaces that carry only the frames a test sends.
//
//   CTestNetwork net(2);                 // tw-test-<pid>-<n>, pairs 0 and 1
//   if (!net.Ok()) GTEST_SKIP() << net.Error();
//   CNetnsScope scope(net.Name());       // this thread (and threads it starts) inside
//   CFrameSender send(net.PeerEnd(0));   // frames sent here arrive on CaptureEnd(0)
//
// pcap_findalldevs lists the interfaces of the calling thread's namespace, so
// both the enumeration and the capture happen inside it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarnwick::test {

class CTestNetwork
{
public:
    // Needs CAP_NET_ADMIN; without it Ok() is false and Error() says why.
    // Ok() also waits (bounded) until every end is operationally up.
    explicit CTestNetwork(int nPairs = 1);
    ~CTestNetwork();
    CTestNetwork(const CTestNetwork&) = delete;
    CTestNetwork& operator=(const CTestNetwork&) = delete;

    bool Ok() const { return m_bOk; }
    const std::string& Error() const { return m_strError; }
    const std::string& Name() const { return m_strName; }
    // The end the sensor opens, and its peer where the test sends.
    static std::string CaptureEnd(int i) { return "twc" + std::to_string(i); }
    static std::string PeerEnd(int i) { return "twp" + std::to_string(i); }
    // Runs "ip -n <ns> <szArgs>"; true when it exits 0.
    bool Ip(const std::string& strArgs) const;

private:
    bool Run(const std::string& strCommand) const;
    bool OperationallyUp(const std::string& strInterface) const;

    std::string m_strName;
    mutable std::string m_strError;
    bool m_bCreated = false;
    bool m_bOk = false;
};

// Puts the calling thread into a named namespace until the scope ends.
class CNetnsScope
{
public:
    explicit CNetnsScope(const std::string& strName);
    ~CNetnsScope();
    CNetnsScope(const CNetnsScope&) = delete;
    CNetnsScope& operator=(const CNetnsScope&) = delete;
    bool Ok() const { return m_bOk; }

private:
    int m_fdOriginal = -1;
    bool m_bOk = false;
};

// Sends whole Ethernet frames out of one interface of the current namespace.
class CFrameSender
{
public:
    explicit CFrameSender(const std::string& strInterface);
    ~CFrameSender();
    CFrameSender(const CFrameSender&) = delete;
    CFrameSender& operator=(const CFrameSender&) = delete;
    bool Ok() const { return m_fd >= 0; }
    bool Send(std::span<const uint8_t> aFrame) const;

private:
    int m_fd = -1;
    int m_nIfIndex = 0;
};

// The hardware address of an interface of the current namespace.
std::array<uint8_t, 6> InterfaceMac(const std::string& strInterface);

// The 0-based position of a device in pcap_findalldevs (current namespace);
// -1 when it is not listed.
int AdapterPosition(const std::string& strDevice);

}  // namespace tarnwick::test
