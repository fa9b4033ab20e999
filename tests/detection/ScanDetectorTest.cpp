// Scans by behaviour: crafted packet sequences through the analyser in
// extended mode (rows of the Scanner panel and their sound), and the
// detector alone at its cap on tracked sources.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "detection/AnalyserFixture.h"
#include "detection/ScanDetector.h"

namespace tarnwick::test {
namespace {

using Frame = std::pair<long, std::vector<uint8_t>>;  // capture second, frame
using Frames = std::vector<Frame>;
using Row = std::vector<std::string>;

// Every case that expects a row names kScanner as its source, whether it sent the probes or only
// received the answers; kHost is the probed address in most cases.
constexpr const char* kScanner = "192.0.2.66";
constexpr const char* kHost = "10.0.0.1";

// Builds nPorts SYN frames from szFrom port 40000 to kHost on consecutive ports, all at capture
// second nSecond; Syns(kScanner, 1, 20) gives ports 1 to 20 at second 0.
Frames Syns(const char* szFrom, int nFirstPort, int nPorts, long nSecond = 0)
{
    Frames a;
    for (int i = 0; i < nPorts; ++i)
        a.push_back({nSecond, CFrameBuilder().Tcp(szFrom, 40000, kHost, static_cast<uint16_t>(nFirstPort + i), kTcpSyn)
                                  .Build()});
    return a;
}

// An ICMP port unreachable from kHost for a UDP datagram that kScanner sent
// to nPort: the refused datagram's IPv4 header and UDP header ride along.
std::vector<uint8_t> PortUnreachable(uint16_t nPort)
{
    const std::vector<uint8_t> probe = CFrameBuilder().Udp(kScanner, 40000, kHost, nPort).Build();
    // Bytes 14 to 41 of the probe: past the 14-byte Ethernet header come a 20-byte IPv4 header and
    // the 8-byte UDP header, 28 bytes in all.
    const std::vector<uint8_t> refused(probe.begin() + 14, probe.begin() + 14 + 28);
    // Type 3 code 3 is port unreachable. At a 68-byte snapshot the frame is cut inside the quoted
    // UDP header: 14 Ethernet, 20 IPv4 and 8 ICMP bytes put that header at offsets 62 to 69, so
    // its ports survive and its checksum is lost.
    return CFrameBuilder().Icmp(kHost, kScanner, 3, 3).Payload(refused).Build();
}

// One parameter of the suite; m_frames is called once per run, so each run builds its own frames.
struct Case {
    const char* m_szName;
    std::function<Frames()> m_frames;
    std::vector<Row> m_aRows;  // time, message, source
    bool m_bExtended = true;
};

// The expected rows show the counts the detector keeps: a port scan row at the 15th distinct port
// (14 give none) and a sweep row at the 10th host, stamped with the capture second of the frame
// that crossed the count.
const Case kCases[] = {
    {"SYN to 20 ports", [] { return Syns(kScanner, 1, 20); }, {{"00:00:00", "Port scan: 15 ports", kScanner}}},
    {"SYN to 14 ports", [] { return Syns(kScanner, 1, 14); }, {}},
    {"SYN to 20 ports, extended detection off", [] { return Syns(kScanner, 1, 20); }, {}, false},
    {"the same port 100 times",
     [] {
         Frames a;
         // All 100 SYNs go to port 80, which counts as one port, so no row.
         for (int i = 0; i < 100; ++i)
             a.push_back(Syns(kScanner, 80, 1).front());
         return a;
     },
     {}},
    {"20 ports, one a second: never 15 in the window",
     [] {
         Frames a;
         // Port 1 + i at second i: one new port a second, which by the empty expectation never
         // reaches 15 within the detector's window.
         for (int i = 0; i < 20; ++i)
             a.push_back(Syns(kScanner, 1 + i, 1, i).front());
         return a;
     },
     {}},
    {"FIN, NULL and Xmas probes",
     [] {
         Frames a;
         // FIN only, no flags, and FIN|PSH|URG; i % 3 cycles them, so the 15 probes to ports 100
         // to 114 are five of each.
         const uint8_t aFlags[] = {kTcpFin, 0, kTcpFin | kTcpPsh | kTcpUrg};
         for (int i = 0; i < 15; ++i)
             a.push_back({7, CFrameBuilder().Tcp(kScanner, 40000, kHost, static_cast<uint16_t>(100 + i), aFlags[i % 3])
                                 .Build()});
         return a;
     },
     {{"00:00:07", "Port scan: 15 ports", kScanner}}},
    {"RST answers count for the prober",
     [] {
         Frames a;
         // RST|ACK with sequence 0 from kHost's ports 1 to 15 are answers from closed ports,
         // counted for their receiver kScanner, which is why the row names it though it sent
         // nothing.
         for (int i = 0; i < 15; ++i)
             a.push_back({1, CFrameBuilder().Tcp(kHost, static_cast<uint16_t>(1 + i), kScanner, 40000,
                                                 kTcpRst | kTcpAck).Seq(0).Build()});
         return a;
     },
     {{"00:00:01", "Port scan: 15 ports", kScanner}}},
    {"a connection's RST (sequence number not 0) is no answer",
     [] {
         Frames a;
         // Twenty RSTs with sequence 12345 from different ports of kHost to one port of kScanner:
         // unlike the previous case, they must add no ports at all.
         for (int i = 0; i < 20; ++i)
             a.push_back({1, CFrameBuilder().Tcp(kHost, static_cast<uint16_t>(50000 + i), kScanner, 443,
                                                 kTcpRst | kTcpAck).Seq(12345).Build()});
         return a;
     },
     {}},
    {"UDP to 15 ports",
     [] {
         Frames a;
         for (int i = 0; i < 15; ++i)
             a.push_back({2, CFrameBuilder().Udp(kScanner, 40000, kHost, static_cast<uint16_t>(1 + i)).Build()});
         return a;
     },
     {{"00:00:02", "Port scan: 15 ports", kScanner}}},
    {"ICMP port unreachable answers count for the prober, at a 68-byte snapshot",
     [] {
         Frames a;
         // PortUnreachable quotes ports 1 to 15, each answer sent from kHost to kScanner.
         for (int i = 0; i < 15; ++i)
             a.push_back({3, PortUnreachable(static_cast<uint16_t>(1 + i))});
         return a;
     },
     {{"00:00:03", "Port scan: 15 ports", kScanner}}},
    {"DNS replies to 20 client ports are no scan",
     [] {
         Frames a;
         // Many destination ports, but all from source port 53 of one server; the empty list
         // requires these to count as replies, not probes.
         for (int i = 0; i < 20; ++i)
             a.push_back({0, CFrameBuilder().Udp("192.0.2.53", 53, kHost, static_cast<uint16_t>(40000 + i)).Build()});
         return a;
     },
     {}},
    {"sweep of 12 hosts on port 22",
     [] {
         Frames a;
         for (int i = 0; i < 12; ++i) {
             const std::string strHost = "10.0.1." + std::to_string(1 + i);
             a.push_back({4, CFrameBuilder().Tcp(kScanner, 40000, strHost.c_str(), 22, kTcpSyn).Build()});
         }
         return a;
     },
     {{"00:00:04", "Host sweep: 10 hosts on port 22", kScanner}}},
    {"connections to 20 servers on port 443, each answered, are no sweep",
     [] {
         Frames a;
         // Each of the 20 exchanges has SYN, SYN|ACK and an ACK carrying data, so kHost reaches 20
         // servers on port 443 with every connection answered.
         for (int i = 0; i < 20; ++i) {
             const std::string strServer = "198.51.100." + std::to_string(1 + i);
             const auto nPort = static_cast<uint16_t>(50000 + i);
             a.push_back({5, CFrameBuilder().Tcp(kHost, nPort, strServer.c_str(), 443, kTcpSyn).Build()});
             a.push_back({5, CFrameBuilder().Tcp(strServer.c_str(), 443, kHost, nPort, kTcpSyn | kTcpAck).Build()});
             a.push_back({5, CFrameBuilder().Tcp(kHost, nPort, strServer.c_str(), 443, kTcpAck).Payload("GET /").Build()});
         }
         return a;
     },
     {}},
    {"a continuing scan: a second row a minute later, counting the ports since the first",
     [] {
         // Four new ports a second for 71 seconds.
         Frames a;
         // Ports 1 to 284 over seconds 0 to 70. Second 3 brings ports 13 to 16, and port 15 makes
         // the first row at 00:00:03. Sixty seconds later the first SYN of second 63 (port 4 * 63
         // + 1 = 253) makes the second row, counting ports 16 to 253, which is 238 of them.
         for (int t = 0; t <= 70; ++t)
             for (const Frame& f : Syns(kScanner, 1 + 4 * t, 4, t))
                 a.push_back(f);
         return a;
     },
     {{"00:00:03", "Port scan: 15 ports", kScanner}, {"00:01:03", "Port scan: 238 ports", kScanner}}},
};

// gtest finds this by argument-dependent lookup and prints a Case by its name in failure messages.
void PrintTo(const Case& c, std::ostream* pOut)
{
    *pOut << c.m_szName;
}

class ScanDetectorTest : public AnalyserFixture, public ::testing::WithParamInterface<Case>
{
};

TEST_P(ScanDetectorTest, RowsOfTheScannerPanel)
{
    const Case& c = GetParam();
    // The case with m_bExtended false expects no row, so scan detection runs only in extended
    // mode.
    m_state.m_bExtendedDetection = c.m_bExtended ? 1 : 0;
    // With the alarm on, each row should bring one sound, and the last check compares the sounds
    // with the row count.
    m_state.m_bAudioAlarm = 1;
    // No case sends to port 6667, so this rule never matches, and any ids row would make the
    // comparison of all rows fail.
    Load("alert tcp any any -> any 6667 (msg:\"irc\"; sid:1000001; rev:1;)\n");
    // Every frame is fed at a 68-byte snapshot, so frames longer than 68 bytes reach the analyser
    // cut.
    for (const auto& [nSecond, frame] : c.m_frames())
        Feed(frame, nSecond, 68);

    std::vector<RecordedRow> aExpected;
    for (const Row& row : c.m_aRows)
        aExpected.push_back({"scanner", row, 1});
    EXPECT_EQ(m_rows.Rows(), aExpected);
    // One sound file per expected row, and none when no row is expected.
    EXPECT_EQ(m_sounds.Files(), std::vector<std::string>(c.m_aRows.size(), "sound/drill167.wav"));
}

INSTANTIATE_TEST_SUITE_P(Sequences, ScanDetectorTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             // Test names allow only letters, digits and underscores, so every
                             // other character becomes '_': "SYN to 20 ports" becomes
                             // SYN_to_20_ports. The cast keeps std::isalnum from seeing a negative
                             // char.
                             std::string str;
                             for (const char* p = info.param.m_szName; *p; ++p)
                                 str += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return str;
                         });

// The detector alone, with a cap of 3 sources: the least recently seen one
// is forgotten, and no number of sources grows the table.
class ScanDetectorCapTest : public ::testing::Test
{
protected:
    // SYNs from szFrom to nPorts ports, at second 0; the rows due.
    size_t Probe(const char* szFrom, int nFirstPort, int nPorts)
    {
        size_t nRows = 0;
        for (const auto& [nSecond, frame] : Syns(szFrom, nFirstPort, nPorts)) {
            // The detector is driven directly, without the analyser: each frame is wrapped at a
            // 68-byte snapshot, decoded and handed to CheckPacket, and the sizes of the rows it
            // returns are summed.
            const CExactFrame exact(frame, 68, nSecond);
            CPacket packet{};
            // EXPECT rather than ASSERT: a failed decode is reported and the loop still goes on.
            EXPECT_TRUE(m_decoder.Decode(&packet, exact.Header(), exact.Data()));
            nRows += m_detector.CheckPacket(packet).size();
        }
        return nRows;
    }

    CPacketDecoder m_decoder;
    // Only the source cap is set; the other limits keep their defaults.
    CScanDetector m_detector{ScanLimits{.m_nMaxSources = 3}};
};

TEST_F(ScanDetectorCapTest, LeastRecentlySeenSourceIsEvicted)
{
    // Source 1 stays one port short of a row; sources 2 and 3 fill the table to its cap of three,
    // so source 1 is still there for its 15th port.
    EXPECT_EQ(Probe("192.0.2.1", 1, 14), 0u);
    Probe("192.0.2.2", 1, 1);
    Probe("192.0.2.3", 1, 1);
    EXPECT_EQ(Probe("192.0.2.1", 15, 1), 1u) << "still tracked: the 15th port makes the row";

    // After that row, the order from least to most recently seen is 2, 3, 1. Source 4 pushes out
    // 2, then sources 5, 6 and 7 push out 3, 1 and finally 4 itself, so its next port starts a
    // count of one.
    EXPECT_EQ(Probe("192.0.2.4", 1, 14), 0u);
    Probe("192.0.2.5", 1, 1);
    Probe("192.0.2.6", 1, 1);
    Probe("192.0.2.7", 1, 1);
    EXPECT_EQ(Probe("192.0.2.4", 15, 1), 0u) << "evicted: its 14 ports are forgotten";
}

TEST_F(ScanDetectorCapTest, ManySourcesStayWithinTheCap)
{
    for (int i = 0; i < 5000; ++i) {
        // i / 250 gives third octets 0 to 19 and 1 + i % 250 gives fourth octets 1 to 250, so all
        // 5000 sources differ.
        const std::string strFrom = "198.18." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
        Probe(strFrom.c_str(), 1, 1);
    }
    EXPECT_EQ(m_detector.SourceCount(), 3u);
}

}  // namespace
}  // namespace tarnwick::test
