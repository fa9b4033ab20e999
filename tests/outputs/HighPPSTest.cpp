// Heavy-traffic detector: the flood cases one by one, running out of memory,
// then packet streams (random, busy, long, stepping back in time) checked row
// for row against a plain walk over a list of groups.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "common/MessageBox.h"
#include "outputs/HighPPS.h"
#include "support/Ipv6Record.h"

// While non-zero, every allocation of at least this many bytes fails: the
// detector's tables and pools fail, small strings and test bookkeeping do not.
static std::atomic<size_t> g_nFailFromBytes{0};

static void* Allocate(size_t n, size_t nAlign)
{
    const size_t nFail = g_nFailFromBytes.load();
    if (nFail != 0 && n >= nFail)
        throw std::bad_alloc();
    if (n == 0)
        n = 1;
    void* p = nAlign <= alignof(std::max_align_t) ? std::malloc(n)
                                                  : std::aligned_alloc(nAlign, (n + nAlign - 1) / nAlign * nAlign);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void* operator new(size_t n) { return Allocate(n, 0); }
void* operator new[](size_t n) { return Allocate(n, 0); }
void* operator new(size_t n, std::align_val_t a) { return Allocate(n, static_cast<size_t>(a)); }
void* operator new[](size_t n, std::align_val_t a) { return Allocate(n, static_cast<size_t>(a)); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }

namespace tarnwick {
namespace {

using namespace std::string_literals;
using Row = std::vector<std::string>;

// 2001-09-09 01:46:40 UTC; the tests run with TZ=UTC.
constexpr int64_t T = 1000000000;

constexpr uint32_t kSrcA = 0x0A000001;  // 10.0.0.1
constexpr uint32_t kSrcB = 0x0A000003;  // 10.0.0.3
constexpr uint32_t kSrcC = 0x0A000004;  // 10.0.0.4
constexpr uint32_t kDst = 0x0A000002;   // 10.0.0.2

class CRowCollector : public CRowReceiver
{
public:
    void AddRow(RowTexts aRow, int nSound) override
    {
        EXPECT_EQ(nSound, -1);
        m_aRows.emplace_back(aRow.begin(), aRow.end());
    }
    std::vector<Row> m_aRows;
};

// One packet as the decoder leaves it: capture header, a 20-byte IPv4 header
// and a payload in an allocation of exactly its size.
class CTestPacket
{
public:
    CTestPacket(int64_t nTime, uint32_t nSrc, uint32_t nDst, uint32_t nCapLen, const std::string& strPayload)
        : m_pPayload(std::make_unique<uint8_t[]>(strPayload.size()))
    {
        m_Header.ts.tv_sec = static_cast<time_t>(nTime);
        m_Header.caplen = nCapLen;
        m_Header.len = nCapLen;
        m_aIp[0] = 0x45;
        for (int i = 0; i < 4; ++i) {
            m_aIp[12 + i] = static_cast<uint8_t>(nSrc >> (24 - 8 * i));
            m_aIp[16 + i] = static_cast<uint8_t>(nDst >> (24 - 8 * i));
        }
        std::memcpy(m_pPayload.get(), strPayload.data(), strPayload.size());
        m_Packet.m_pPktHeader = &m_Header;
        m_Packet.m_pIpHeader = m_aIp.data();
        m_Packet.m_pPayload = m_pPayload.get();
        m_Packet.m_nPayloadSize = static_cast<uint16_t>(strPayload.size());
    }
    const CPacket* Get() const { return &m_Packet; }

private:
    pcap_pkthdr m_Header{};
    std::array<uint8_t, 20> m_aIp{};
    std::unique_ptr<uint8_t[]> m_pPayload;
    CPacket m_Packet{};
};

// The group list exactly as described for the detector: one walk to find the
// first matching group, one walk to report or drop, at every packet.
class CReferenceWalk
{
public:
    void CheckPacket(const CPacket* p, uint32_t nThreshold, std::vector<Row>& aRows)
    {
        const int64_t t = p->m_pPktHeader->ts.tv_sec;
        const uint32_t nDst = ReadRaw32(p->m_pIpHeader + 16);
        const size_t n = std::min<size_t>(p->m_nPayloadSize, 30);
        bool bFound = false;
        for (Entry& e : m_aList) {
            if (e.nDst == nDst && e.nPayload == p->m_nPayloadSize && e.nCapLen == p->m_pPktHeader->caplen &&
                LeadEqual(e.aLead.data(), p->m_pPayload, n)) {
                ++e.nCount;
                e.nLast = t;
                bFound = true;
                break;
            }
        }
        if (!bFound)
            m_aList.push_back({1, nDst, ReadRaw32(p->m_pIpHeader + 12), p->m_pPktHeader->caplen,
                               p->m_nPayloadSize, t, t,
                               std::vector<uint8_t>(p->m_pPayload, p->m_pPayload + n)});
        for (auto it = m_aList.begin(); it != m_aList.end();) {
            const int64_t nElapsed = it->nLast - it->nFirst;
            const uint32_t nRate = nElapsed >= 1 ? static_cast<uint32_t>(it->nCount / nElapsed) : 0;
            if (nElapsed >= 1 && nRate >= nThreshold) {
                aRows.push_back(Report(*it, nRate));
                it = m_aList.erase(it);
            } else if (t - it->nFirst >= 1) {
                it = m_aList.erase(it);
            } else {
                ++it;
            }
        }
    }
    size_t Size() const { return m_aList.size(); }

private:
    struct Entry {
        uint32_t nCount, nDst, nSrc, nCapLen;
        uint16_t nPayload;
        int64_t nFirst, nLast;
        std::vector<uint8_t> aLead;
    };

    static bool LeadEqual(const uint8_t* a, const uint8_t* b, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            if (a[i] != b[i])
                return false;
            if (a[i] == 0)
                return true;
        }
        return true;
    }

    static Row Report(const Entry& e, uint32_t nRate)
    {
        char szTime[16], szRate[32], szSrc[16], szDst[16], szAddr[48];
        const time_t t = static_cast<time_t>(e.nFirst);
        struct tm tmLocal {};
        localtime_r(&t, &tmLocal);
        std::snprintf(szTime, sizeof szTime, "%02i:%02i:%02i", tmLocal.tm_hour, tmLocal.tm_min, tmLocal.tm_sec);
        std::snprintf(szRate, sizeof szRate, "%d/%d", static_cast<int>(nRate), static_cast<int>(e.nCapLen));
        inet_ntop(AF_INET, &e.nSrc, szSrc, sizeof szSrc);
        inet_ntop(AF_INET, &e.nDst, szDst, sizeof szDst);
        std::snprintf(szAddr, sizeof szAddr, "%s --> %s", szSrc, szDst);
        return {szTime, "Heavy Traffic(Possible Abnormal)", szRate, szAddr};
    }

    std::list<Entry> m_aList;
};

class HighPPSTest : public ::testing::Test
{
protected:
    HighPPSTest() { m_State.m_pHighPPSDlg.store(Unowned<CRowReceiver>(m_Rows)); }

    void Send(int64_t nTime, uint32_t nSrc, const std::string& strPayload, uint32_t nCapLen = 100,
              uint32_t nDst = kDst)
    {
        const CTestPacket packet(nTime, nSrc, nDst, nCapLen, strPayload);
        m_Detector.CheckPacket(packet.Get());
    }

    CTarnwickState m_State;
    CRowCollector m_Rows;
    CHighPPS m_Detector{m_State};
};

Row FloodRow(const char* szTime, const char* szRate, const char* szAddr = "10.0.0.1 --> 10.0.0.2")
{
    return {szTime, "Heavy Traffic(Possible Abnormal)", szRate, szAddr};
}

TEST_F(HighPPSTest, FloodCases)
{
    const std::string P = "GET /index.html HTTP/1.0";
    std::string strLong40(40, 'x');
    std::string strLong40Other = strLong40;
    strLong40Other[35] = 'y';  // differs only after the 30 leading bytes

    // nCount packets alike at nTime from nSrc; nEntries: groups held afterwards.
    struct Burst {
        int64_t nTime;
        int nCount;
        uint32_t nSrc;
        std::string strPayload;
        size_t nEntries;
    };
    struct Case {
        const char* szName;
        int nThreshold;
        std::vector<Burst> aBursts;
        std::vector<Row> aRows;
    };
    const Case aCases[] = {
        {"50th packet opens the next second", 50,
         {{T, 49, kSrcA, P, 1}, {T + 1, 1, kSrcA, P, 0}},
         {FloodRow("01:46:40", "50/100")}},
        {"49 packets stay below 50", 50,
         {{T, 48, kSrcA, P, 1}, {T + 1, 1, kSrcA, P, 0}},
         {}},
        {"another packet opens the next second", 50,
         {{T, 49, kSrcA, P, 1}, {T + 1, 1, kSrcA, "other", 1}},
         {}},
        {"101 over two seconds reach 50", 50,
         {{T, 100, kSrcA, P, 1}, {T + 2, 1, kSrcA, P, 0}},
         {FloodRow("01:46:40", "50/100")}},
        {"101 over two seconds miss 51", 51,
         {{T, 100, kSrcA, P, 1}, {T + 2, 1, kSrcA, P, 0}},
         {}},
        {"several sources, the first named", 50,
         {{T, 30, kSrcA, P, 1}, {T, 19, kSrcB, P, 1}, {T + 1, 1, kSrcC, P, 0}},
         {FloodRow("01:46:40", "50/100")}},
        {"payloads differing after byte 30", 50,
         {{T, 25, kSrcA, strLong40, 1}, {T, 24, kSrcA, strLong40Other, 1}, {T + 1, 1, kSrcA, strLong40, 0}},
         {FloodRow("01:46:40", "50/100")}},
        {"payloads differing after a shared zero", 50,
         {{T, 25, kSrcA, "abc\0xyz"s, 1}, {T, 24, kSrcA, "abc\0QQQ"s, 1}, {T + 1, 1, kSrcA, "abc\0zzz"s, 0}},
         {FloodRow("01:46:40", "50/100")}},
        {"a zero in one payload only", 50,
         {{T, 25, kSrcA, "abc\0xyz"s, 1}, {T, 24, kSrcA, "abcdxyz", 2}, {T + 1, 1, kSrcA, "abc\0xyz"s, 0}},
         {}},
        {"after a report the next packet starts anew", 50,
         {{T, 49, kSrcA, P, 1}, {T + 1, 1, kSrcA, P, 0}, {T + 1, 1, kSrcB, P, 1},
          {T + 1, 48, kSrcA, P, 1}, {T + 2, 1, kSrcA, P, 0}},
         {FloodRow("01:46:40", "50/100"), FloodRow("01:46:41", "50/100", "10.0.0.3 --> 10.0.0.2")}},
        {"a step back gives rate 0 and keeps the group", 50,
         {{T, 60, kSrcA, P, 1}, {T - 1, 1, kSrcA, P, 1}, {T + 1, 1, kSrcA, P, 0}},
         {FloodRow("01:46:40", "62/100")}},
        {"groups first seen after the packet time stay", 50,
         {{T + 5, 1, kSrcA, P, 1}, {T, 1, kSrcA, "other", 2}, {T, 3, kSrcA, "third", 3},
          {T + 1, 1, kSrcA, "fourth", 2}, {T + 6, 1, kSrcA, "fifth", 1}},
         {}},
        {"the rate drops the remainder", 1,
         {{T, 1, kSrcA, P, 1}, {T + 2, 1, kSrcA, P, 0}, {T + 3, 1, kSrcA, P, 1}, {T + 6, 1, kSrcA, P, 0}},
         {FloodRow("01:46:40", "1/100")}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        CTarnwickState state;
        CRowCollector rows;
        state.m_pHighPPSDlg.store(Unowned<CRowReceiver>(rows));
        state.m_nHeavyTrafficThreshold = c.nThreshold;
        CHighPPS detector(state);
        for (size_t i = 0; i < c.aBursts.size(); ++i) {
            const Burst& b = c.aBursts[i];
            for (int k = 0; k < b.nCount; ++k) {
                const CTestPacket packet(b.nTime, b.nSrc, kDst, 100, b.strPayload);
                detector.CheckPacket(packet.Get());
            }
            EXPECT_EQ(detector.EntryCount(), b.nEntries) << "after burst " << i;
        }
        EXPECT_EQ(rows.m_aRows, c.aRows);
    }
}

TEST_F(HighPPSTest, SizesAndDestinationsAreKeys)
{
    Send(T, kSrcA, "data", 100, kDst);
    Send(T, kSrcA, "data", 101, kDst);       // other captured length
    Send(T, kSrcA, "data", 100, kDst + 1);   // other destination
    Send(T, kSrcA, "data\0"s, 100, kDst);    // other payload length, same text
    Send(T, kSrcA, "data", 100, kDst);
    EXPECT_EQ(m_Detector.EntryCount(), 4u);
}

TEST_F(HighPPSTest, NoPanelDiscardsTheRow)
{
    m_State.m_pHighPPSDlg.store(nullptr);
    for (int k = 0; k < 50; ++k)
        Send(T, kSrcA, "flood");
    Send(T + 1, kSrcA, "flood");
    EXPECT_EQ(m_Detector.EntryCount(), 0u);
    EXPECT_TRUE(m_Rows.m_aRows.empty());
}

TEST_F(HighPPSTest, LargeCapturedLengthsStillGroup)
{
    // Loopback frames can exceed 65535 bytes; they are counted together too.
    for (int k = 0; k < 50; ++k)
        Send(T, kSrcA, "flood", 70000);
    Send(T + 1, kSrcA, "flood", 70000);
    EXPECT_EQ(m_Rows.m_aRows, (std::vector<Row>{FloodRow("01:46:40", "51/70000")}));
}

// IPv6 packets (extended detection) group apart from IPv4 ones, and every
// group leaves at the first packet of a later second, whatever its family.
TEST_F(HighPPSTest, Ipv6PacketsOnceAccepted)
{
    struct Burst {
        bool bIpv6;
        int64_t nTime;
        int nCount;
        const char* szDst = "2001:db8::1";
    };
    struct Case {
        const char* szName;
        bool bAccept;
        std::vector<Burst> aBursts;
        std::vector<Row> aRows;
        size_t nEntries;  // groups held at the end
    };
    const Row kIpv6Row = FloodRow("01:46:40", "50/79", "2001:db8::7 --> 2001:db8::1");
    const Case aCases[] = {
        {"IPv6 flood", true, {{true, T, 49}, {true, T + 1, 1}}, {kIpv6Row}, 0},
        {"not accepted", false, {{true, T, 49}, {true, T + 1, 1}}, {}, 0},
        {"IPv6 destinations are keys", true, {{true, T, 25}, {true, T, 24, "2001:db8::2"}, {true, T + 1, 1}}, {}, 0},
        {"an IPv4 packet of a later second ends the IPv6 groups", true,
         {{true, T, 49}, {false, T + 1, 1}, {true, T + 1, 1}}, {}, 2},
        {"an IPv6 packet of a later second ends the IPv4 groups", true,
         {{false, T, 49}, {true, T + 1, 1}, {false, T + 1, 1}}, {}, 2},
        {"both families in one second", true,
         {{false, T, 49}, {true, T, 49}, {true, T + 1, 1}, {false, T + 1, 1}}, {kIpv6Row}, 1},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        CRowCollector rows;
        m_State.m_pHighPPSDlg.store(Unowned<CRowReceiver>(rows));
        m_State.m_nHeavyTrafficThreshold = 50;
        CHighPPS detector(m_State);
        detector.AcceptIpv6(c.bAccept);
        for (const Burst& b : c.aBursts) {
            for (int k = 0; k < b.nCount; ++k) {
                if (b.bIpv6) {
                    const test::CIpv6Record record(
                        {.m_szDst = b.szDst, .m_nTcpFlags = 0x18, .m_szPayload = "flood", .m_nSeconds = b.nTime});
                    detector.CheckPacket(&record.Packet());
                } else {
                    const CTestPacket packet(b.nTime, kSrcA, kDst, 100, "flood");
                    detector.CheckPacket(packet.Get());
                }
            }
        }
        EXPECT_EQ(rows.m_aRows, c.aRows);
        EXPECT_EQ(detector.EntryCount(), c.nEntries);
    }
}

TEST_F(HighPPSTest, OutOfMemoryLeavesTheGroupsAsTheyWere)
{
    CMessageRecorder rec;
    CScopedMessageBox guard(&rec);
    const CMessageRecorder::Message kBox{"Not enough memory to allocate", "Not enough Free Memory Available"};
    auto newGroup = [&](uint32_t n) { Send(T, kSrcA, "group", 100, 0xC0A80000 + n); };

    // Not even the first group can be filed.
    g_nFailFromBytes = 4096;
    Send(T, kSrcA, "flood");
    g_nFailFromBytes = 0;
    EXPECT_EQ(rec.Messages(), std::vector<CMessageRecorder::Message>{kBox});
    EXPECT_EQ(m_Detector.EntryCount(), 0u);
    rec.Clear();

    for (int k = 0; k < 49; ++k)
        Send(T, kSrcA, "flood");
    // New groups until the detector needs more room than it can get.
    g_nFailFromBytes = 4096;
    uint32_t nGroups = 0;
    while (rec.Messages().empty() && nGroups < 1000000)
        newGroup(nGroups++);
    g_nFailFromBytes = 0;
    EXPECT_EQ(rec.Messages(), std::vector<CMessageRecorder::Message>{kBox});
    EXPECT_EQ(m_Detector.EntryCount(), nGroups);  // the flood and every group but the refused one

    // With memory back the refused packet counts, and the flood was not disturbed.
    newGroup(nGroups - 1);
    EXPECT_EQ(m_Detector.EntryCount(), nGroups + 1);
    Send(T + 1, kSrcB, "flood");
    EXPECT_EQ(m_Rows.m_aRows, (std::vector<Row>{FloodRow("01:46:40", "50/100")}));
    EXPECT_EQ(m_Detector.EntryCount(), 0u);
    EXPECT_EQ(rec.Messages().size(), 1u);
}

// Feeds the same packets to the detector and the reference walk, with the
// threshold changing on the way; both must give the same rows in the same
// order and hold the same number of groups after every packet.
class CStreamComparison
{
public:
    explicit CStreamComparison(uint32_t nSeed) : m_Random(nSeed) { m_State.m_pHighPPSDlg.store(Unowned<CRowReceiver>(m_Rows)); }

    void Feed(int64_t nTime, uint32_t nSrc, uint32_t nDst, uint32_t nCapLen, const std::string& strPayload)
    {
        const CTestPacket packet(nTime, nSrc, nDst, nCapLen, strPayload);
        m_Detector.CheckPacket(packet.Get());
        m_Reference.CheckPacket(packet.Get(), static_cast<uint32_t>(m_State.m_nHeavyTrafficThreshold.load()),
                                m_aExpected);
        ++m_nPackets;
    }

    // 1 while both agree; records the first packet where they part.
    bool Agree()
    {
        if (m_Detector.EntryCount() == m_Reference.Size() && m_Rows.m_aRows.size() == m_aExpected.size() &&
            (m_aExpected.empty() || m_Rows.m_aRows.back() == m_aExpected.back()))
            return true;
        ADD_FAILURE() << "differs at packet " << m_nPackets << ": groups " << m_Detector.EntryCount() << " vs "
                      << m_Reference.Size() << ", rows " << m_Rows.m_aRows.size() << " vs "
                      << m_aExpected.size();
        return false;
    }

    std::mt19937& Random() { return m_Random; }
    CTarnwickState& State() { return m_State; }
    const std::vector<Row>& Rows() const { return m_Rows.m_aRows; }
    const std::vector<Row>& Expected() const { return m_aExpected; }

private:
    std::mt19937 m_Random;
    CTarnwickState m_State;
    CRowCollector m_Rows;
    CHighPPS m_Detector{m_State};
    CReferenceWalk m_Reference;
    std::vector<Row> m_aExpected;
    size_t m_nPackets = 0;
};

TEST(HighPPSStream, FewGroupsWithTimeJumpsMatchTheReference)
{
    // Leading texts with zeros at several places, so that bytes after a
    // shared zero and after byte 30 vary without making a new group.
    const std::string aPrefixes[] = {
        std::string(30, 'A'), "abc\0def\0ghijklmnopqrstuvwxyz012"s, std::string(30, '\0'),
        "GET / HTTP/1.0\r\n\0\0\0\0\0\0\0\0\0\0\0\0\0\0"s, "x\0"s + std::string(28, 'y'),
    };
    const uint16_t aPayloadSizes[] = {1, 3, 29, 30, 31, 44};
    const uint32_t aCapLens[] = {60, 98, 1514};
    const uint32_t aThresholds[] = {1, 2, 3, 5, 20, 50};

    size_t nRows = 0;
    for (uint32_t nSeed = 1; nSeed <= 8; ++nSeed) {
        SCOPED_TRACE("seed " + std::to_string(nSeed));
        CStreamComparison cmp(nSeed);
        std::mt19937& rnd = cmp.Random();
        auto pick = [&](size_t n) { return static_cast<size_t>(rnd() % n); };
        int64_t t = T;
        std::string strPayload = "a";
        uint32_t nDst = kDst, nCapLen = 60;
        for (int i = 0; i < 20000; ++i) {
            const size_t nStep = pick(1000);
            if (nStep < 15)
                t += 1;
            else if (nStep < 20)
                t += 2 + static_cast<int64_t>(pick(3));
            else if (nStep < 28)
                t -= 1;
            else if (nStep < 31)
                t -= 2 + static_cast<int64_t>(pick(3));
            if (pick(100) == 0)
                cmp.State().m_nHeavyTrafficThreshold = static_cast<int>(aThresholds[pick(std::size(aThresholds))]);
            // Half of the packets repeat the last group (from any source).
            if (pick(2) == 0) {
                nDst = kDst + static_cast<uint32_t>(pick(3));
                nCapLen = aCapLens[pick(std::size(aCapLens))];
                const std::string& strPrefix = aPrefixes[pick(std::size(aPrefixes))];
                strPayload = strPrefix.substr(0, aPayloadSizes[pick(std::size(aPayloadSizes))]);
                while (strPayload.size() < 44 && pick(2) == 0)
                    strPayload.push_back(static_cast<char>(pick(256)));
            }
            std::string strSent = strPayload;
            // Bytes after the first zero or after byte 30 do not matter.
            const size_t nZero = strSent.find('\0');
            for (size_t k = std::min<size_t>(nZero == std::string::npos ? 30 : nZero + 1, 30); k < strSent.size(); ++k)
                if (pick(4) == 0)
                    strSent[k] = static_cast<char>(pick(256));
            cmp.Feed(t, kSrcA + static_cast<uint32_t>(pick(4)), nDst, nCapLen, strSent);
            if (!cmp.Agree())
                break;
        }
        EXPECT_EQ(cmp.Rows(), cmp.Expected());
        nRows += cmp.Expected().size();
    }
    // The streams must have reached the report path often enough to mean something.
    EXPECT_GT(nRows, 500u);
}

TEST(HighPPSStream, TenThousandGroupsPerSecondMatchTheReference)
{
    CStreamComparison cmp(42);
    std::mt19937& rnd = cmp.Random();
    cmp.State().m_nHeavyTrafficThreshold = 3;
    // 10,000 groups in second T (one destination per group), then fewer in
    // T+1, back in T and in T+2, where the groups of the second before meet
    // again. Every 50th group is hot and gets 4 packets. (The reference walk
    // costs a pass over every group per packet, which bounds the sizes.)
    struct Phase {
        int64_t nTime;
        uint32_t nGroups;
    };
    const Phase aPhases[] = {{T, 10000}, {T + 1, 2000}, {T, 2000}, {T + 2, 2000}};
    for (const Phase& phase : aPhases) {
        for (uint32_t g = 0; g < phase.nGroups; ++g) {
            const uint32_t nDst = 0xC0A80000 + g;
            const int nCount = g % 50 == 0 ? 4 : 1;
            for (int k = 0; k < nCount; ++k)
                cmp.Feed(phase.nTime, kSrcA + static_cast<uint32_t>(rnd() % 3), nDst, 80, "payload");
            if (g % 500 == 0 && !cmp.Agree())
                return;
        }
        ASSERT_TRUE(cmp.Agree());
    }
    EXPECT_EQ(cmp.Rows(), cmp.Expected());
    EXPECT_FALSE(cmp.Expected().empty());
}

TEST(HighPPSStream, SecondsSteppingBackAndForthMatchTheReference)
{
    // Groups of a later second (T+50) come first and stay throughout. Then
    // packets alternate between second b and b+1 (now and then b-1), so groups
    // of several seconds are held together and a packet of the later second
    // drops those of the earlier one while the rest stay; the index grows on
    // the way. At each new b the groups of the second before leave one at a
    // time, as do all of them at T+50, and the groups of T+50 must still be
    // found afterwards.
    CStreamComparison cmp(99);
    std::mt19937& rnd = cmp.Random();
    cmp.State().m_nHeavyTrafficThreshold = 1;
    const int64_t nLater = T + 50;
    auto later = [&] {
        for (uint32_t n = 0; n < 400; ++n) {
            cmp.Feed(nLater, kSrcB, 0xAC100000 + n, 80, "later");
            if (!cmp.Agree())
                return false;
        }
        return true;
    };
    ASSERT_TRUE(later());
    int64_t nBase = T;
    for (int i = 0; i < 24000; ++i) {
        if (i % 6000 == 5999)
            nBase += 1;
        const uint32_t nRoll = rnd() % 16;
        const int64_t t = nBase + (nRoll < 4 ? 1 : nRoll == 4 ? -1 : 0);
        // A quarter of the packets go to a few hot destinations.
        const uint32_t nDst = rnd() % 4 == 0 ? kDst + static_cast<uint32_t>(rnd() % 4)
                                             : 0xC0A80000 + static_cast<uint32_t>(rnd() % 1500);
        cmp.Feed(t, kSrcA + static_cast<uint32_t>(rnd() % 3), nDst, 80, rnd() % 2 ? "payload" : "other");
        ASSERT_TRUE(cmp.Agree());
    }
    ASSERT_TRUE(later());
    EXPECT_EQ(cmp.Rows(), cmp.Expected());
    EXPECT_GT(cmp.Expected().size(), 5u);
}

TEST(HighPPSStream, TimesRunningBackwardsMatchTheReference)
{
    // Every packet a second earlier than the one before: each group stays, as
    // it was first seen later than every packet after it. Half of the packets
    // start groups of their own, so thousands of seconds are held at once;
    // the rest go to a few hot groups. Then the middle second drops half of
    // the groups, and a second after them all reports a hot one and drops
    // the rest.
    CStreamComparison cmp(17);
    std::mt19937& rnd = cmp.Random();
    cmp.State().m_nHeavyTrafficThreshold = 50;
    uint32_t nFresh = 0;
    auto feed = [&](int64_t t) {
        const uint32_t nDst = rnd() % 2 ? kDst + static_cast<uint32_t>(rnd() % 3) : 0xC0A80000 + nFresh++;
        cmp.Feed(t, kSrcA, nDst, 80, "back");
        return cmp.Agree();
    };
    for (int64_t t = T + 3000; t > T; --t)
        ASSERT_TRUE(feed(t));
    for (int k = 0; k < 200; ++k)
        ASSERT_TRUE(feed(T + 1500));
    cmp.Feed(T + 3002, kSrcA, kDst, 80, "back");
    for (int k = 0; k < 200; ++k)
        ASSERT_TRUE(feed(T + 3002));
    EXPECT_EQ(cmp.Rows(), cmp.Expected());
    EXPECT_EQ(cmp.Expected().size(), 1u);
}

TEST(HighPPSStream, BusyQuietBusySecondsMatchTheReference)
{
    // A busy second makes the detector grow; a long spell of quiet seconds
    // lets it shrink; a busy second after that makes it grow again.
    CStreamComparison cmp(5);
    std::mt19937& rnd = cmp.Random();
    cmp.State().m_nHeavyTrafficThreshold = 2;
    int64_t t = T;
    auto busy = [&] {
        for (uint32_t g = 0; g < 3000; ++g) {
            const int nCount = g % 100 == 0 ? 3 : 1;
            for (int k = 0; k < nCount; ++k)
                cmp.Feed(t, kSrcA, 0xC0A80000 + g, 80, "payload");
        }
        ++t;
    };
    busy();
    busy();
    for (int nQuiet = 0; nQuiet < 150; ++nQuiet, ++t) {
        for (int k = 0; k < 3; ++k)
            cmp.Feed(t, kSrcA, kDst + static_cast<uint32_t>(rnd() % 4), 80, "quiet");
        if (!cmp.Agree())
            return;
    }
    busy();
    busy();
    ASSERT_TRUE(cmp.Agree());
    EXPECT_EQ(cmp.Rows(), cmp.Expected());
}

TEST(HighPPSStream, GroupsFromLongAgoAreNotFoundAgain)
{
    // 480 groups in the first second, then one new group per second, then the
    // old groups' packets again, 12 per second, around 65,535 seconds later
    // (a whole number of turns of any 8- or 16-bit count that skips 0): each
    // must start a group of its own.
    CStreamComparison cmp(11);
    cmp.State().m_nHeavyTrafficThreshold = 2;
    auto oldGroup = [](uint32_t n) { return 0xAC100000 + n; };
    int64_t t = T;
    for (uint32_t n = 0; n < 480; ++n)
        cmp.Feed(t, kSrcA, oldGroup(n), 80, "old");
    ASSERT_TRUE(cmp.Agree());
    for (uint32_t nSecond = 1; nSecond < 65555; ++nSecond) {
        ++t;
        cmp.Feed(t, kSrcA, kDst + nSecond % 2, 80, "tick");
        if (nSecond >= 65515)
            for (uint32_t n = (nSecond - 65515) * 12; n < (nSecond - 65514) * 12; ++n)
                cmp.Feed(t, kSrcA, oldGroup(n), 80, "old");
        ASSERT_TRUE(cmp.Agree());
    }
    EXPECT_EQ(cmp.Rows(), cmp.Expected());
}

}  // namespace
}  // namespace tarnwick
