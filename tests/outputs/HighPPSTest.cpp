// Heavy-traffic detector: the flood cases one by one, then random packet
// streams checked row for row against a plain walk over a list of groups.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "outputs/HighPPS.h"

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
    void AddRow(const std::vector<std::string>& vRow, int nSound) override
    {
        EXPECT_EQ(nSound, -1);
        m_aRows.push_back(vRow);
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
    HighPPSTest() { m_State.m_pHighPPSDlg = &m_Rows; }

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
        state.m_pHighPPSDlg = &rows;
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
    m_State.m_pHighPPSDlg = nullptr;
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

// Feeds the same packets to the detector and the reference walk, with the
// threshold changing on the way; both must give the same rows in the same
// order and hold the same number of groups after every packet.
class CStreamComparison
{
public:
    explicit CStreamComparison(uint32_t nSeed) : m_Random(nSeed) { m_State.m_pHighPPSDlg = &m_Rows; }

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

}  // namespace
}  // namespace tarnwick
