// tarnwick-replay end to end: capture files written here, a rule tree packed
// here, whole outputs compared.
#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include "rules/RuleFileMaker.h"
#include "support/CaptureFile.h"
#include "support/FrameBuilder.h"
#include "support/Process.h"
#include "support/TestSupport.h"

namespace tarnwick::test {
namespace {

// Four rules, one for each signature frame the tests build: "GET /admin" within the first 10 bytes
// of a payload to port 80, a TCP segment with no flags, ICMP type 13, and "HELLOWORLD" to UDP port
// 53. The last rule's message holds a real tab and a backslash, so the output's escaping can be
// checked.
constexpr const char* kRules =
    "# replay test rules\n"
    "alert tcp any any -> any 80 (msg:\"web probe\"; content:\"GET /admin\"; depth:10; reference:url,example.test; "
    "sid:1000001; rev:1; classtype:web-application-attack;)\n"
    "alert tcp any any -> any any (msg:\"null scan\"; flags:0; sid:781010; rev:1; classtype:attempted-recon;)\n"
    "alert icmp any any -> any any (msg:\"timestamp probe\"; itype:13; sid:781020; rev:1; classtype:attempted-recon;)\n"
    "alert udp any any -> any 53 (msg:\"tab\there and back\\slash\"; content:\"HELLOWORLD\"; sid:1000002; rev:1; "
    "classtype:misc-activity;)\n";

// Stamps the bytes with nSeconds and a zero second member; under TZ=UTC 100 prints as 00:01:40 and
// 200 as 00:03:20.
CapturedFrame At(int64_t nSeconds, std::vector<uint8_t> aBytes)
{
    return CapturedFrame{nSeconds, 0, std::move(aBytes)};
}

// Signature hits, then the first three packets of a flood.
std::vector<CapturedFrame> FirstFile()
{
    // One frame for each of the first three rules, at 100, 101 and 102 seconds; the zero after
    // port 22 makes the segment carry no flags.
    std::vector<CapturedFrame> a = {
        At(100, CFrameBuilder().Tcp("192.0.2.7", 3000, "10.0.0.1", 80).Payload("GET /admin HTTP/1.0").Build()),
        At(101, CFrameBuilder().Tcp("192.0.2.8", 4000, "10.0.0.1", 22, 0).Build()),
        At(102, CFrameBuilder().Icmp("192.0.2.9", "10.0.0.1", 13).Payload(std::string(12, '\0')).Build()),
    };
    // Three identical UDP packets in one second, one short of the four the expected anomaly row
    // reports, so that row can only come from state carried into the second file.
    for (int i = 0; i < 3; ++i)
        a.push_back(At(200, CFrameBuilder().Udp("192.0.2.10", 5000, "10.0.0.2", 9999).Payload("flood").Build()));
    return a;
}

// The flood's fourth packet a second later, then a fragmented datagram.
std::vector<CapturedFrame> SecondFile()
{
    // The fragment pair shares id 7. The first carries the 8-byte UDP header and "HELLOWOR"; the
    // second starts at offset 2 (16 bytes) with "LD". "HELLOWORLD" appears only once the datagram
    // is rebuilt, so a match proves reassembly.
    return {
        At(201, CFrameBuilder().Udp("192.0.2.11", 5000, "10.0.0.2", 9999).Payload("flood").Build()),
        At(300, CFrameBuilder().Udp("192.0.2.7", 3000, "10.0.0.1", 53).Id(7).Fragment(0, true).Payload("HELLOWOR").Build()),
        At(300, CFrameBuilder().Ip("192.0.2.7", "10.0.0.1", kIpProtoUdp).Id(7).Fragment(2, false).Payload("LD").Build()),
    };
}

// Tab-separated columns: panel, time, message, source, destination, reference and sid. TCP and UDP
// addresses carry "/port" and ICMP ones do not. Each of the two attempted-recon rules also gives a
// scanner row. In the message the tab is written as \t and the backslash is doubled.
const char* const kExpectedTsv =
    "ids\t00:01:40\tweb probe\t192.0.2.7/3000\t10.0.0.1/80\turl,example.test\t1000001\n"
    "ids\t00:01:41\tnull scan\t192.0.2.8/4000\t10.0.0.1/22\t\t781010\n"
    "scanner\t00:01:41\tnull scan\t192.0.2.8/4000\n"
    "ids\t00:01:42\ttimestamp probe\t192.0.2.9\t10.0.0.1\t\t781020\n"
    "scanner\t00:01:42\ttimestamp probe\t192.0.2.9\n"
    "anomaly\t00:03:20\tHeavy Traffic(Possible Abnormal)\t4/47\t192.0.2.10 --> 10.0.0.2\n"
    "ids\t00:05:00\ttab\\there and back\\\\slash\t192.0.2.7/3000\t10.0.0.1/53\t\t1000002\n";

// Each test gets a fresh directory holding the rule tree, the first capture in pcap format and the
// second in pcapng, so every run that reads both covers both formats.
class ReplayToolTest : public ::testing::Test
{
protected:
    // An ASSERT failing here ends the test before its body runs, so no body sees a half-written
    // directory.
    void SetUp() override
    {
        ASSERT_TRUE(WriteRuleTree(m_dir.Path(), "test.rules\n", {{"test.rules", kRules}}));
        ASSERT_TRUE(WritePcap(First(), FirstFile()));
        ASSERT_TRUE(WritePcapng(Second(), SecondFile()));
    }

    // Puts the program and the fixture's --data in front of the caller's arguments. TZ=UTC fixes
    // the clock times printed from the frames' seconds.
    ProcessResult Replay(std::vector<std::string> aArgs)
    {
        aArgs.insert(aArgs.begin(), {Tool(), "--data", m_dir.Path()});
        return RunProcess(aArgs, {"TZ=UTC"});
    }

    // The built tools are looked for under TARNWICK_BIN, or the current directory when it is
    // unset.
    static std::string Tool() { return EnvOr("TARNWICK_BIN", ".") + "/tarnwick-replay"; }
    std::string First() const { return m_dir.Path() + "/first.pcap"; }
    std::string Second() const { return m_dir.Path() + "/second.pcapng"; }

    CTempDir m_dir;
};

// Both files in one run, as if from one sensor: nine frames, four ids rows, two scanner rows and
// one anomaly, in the order the engine emits them.
TEST_F(ReplayToolTest, RowsOfAllFilesFromOneSensorInEngineOrder)
{
    const ProcessResult r = Replay({"--threshold", "3", First(), Second()});
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_strStderr;
    EXPECT_EQ(r.m_strStdout, kExpectedTsv);
    // Only the two timing figures may vary. The anchors require the summary to be the whole of
    // standard error.
    EXPECT_TRUE(std::regex_search(r.m_strStderr,
                                  std::regex("^frames=9 decoded=9 ids=4 scanner=2 anomaly=1 seconds=[0-9.]+ "
                                             "frames_per_second=[0-9.]+\n$")))
        << r.m_strStderr;
}

// The same seven rows as the TSV case, one JSON object per line, with keys that depend on the
// panel.
TEST_F(ReplayToolTest, JsonLines)
{
    const ProcessResult r = Replay({"--threshold", "3", "--format", "jsonl", First(), Second()});
    ASSERT_EQ(r.m_nExitCode, 0) << r.m_strStderr;
    std::istringstream lines(r.m_strStdout);
    std::vector<std::string> a;
    for (std::string str; std::getline(lines, str);)
        a.push_back(str);
    // a[2] is the third TSV row (a scanner row), a[5] the anomaly and a[6] the escaped UDP
    // message.
    ASSERT_EQ(a.size(), 7u);
    EXPECT_EQ(a[2], R"({"panel":"scanner","time":"00:01:41","message":"null scan","source":"192.0.2.8/4000"})");
    EXPECT_EQ(a[5], R"x({"panel":"anomaly","time":"00:03:20","message":"Heavy Traffic(Possible Abnormal)",)x"
                    R"x("rate_size":"4/47","addresses":"192.0.2.10 --> 10.0.0.2"})x");
    // JSON writes the tab as \t and the backslash as \\; an empty reference still appears as "".
    EXPECT_EQ(a[6], R"({"panel":"ids","time":"00:05:00","message":"tab\there and back\\slash",)"
                    R"("source":"192.0.2.7/3000","destination":"10.0.0.1/53","reference":"","sid":"1000002"})");
}

// By default the frame is cut at 68 bytes. Here 14 Ethernet + 40 IP (20 of them options) = 54
// bytes leave only 14 of the 20 TCP header bytes, so nothing decodes.
TEST_F(ReplayToolTest, SnapshotLengthCutsFramesAsALiveSensorWould)
{
    // 20 bytes of IP options push the TCP header past 68 captured bytes.
    const std::string strPath = m_dir.Path() + "/options.pcap";
    ASSERT_TRUE(WritePcap(strPath, {At(1, CFrameBuilder()
                                              .Tcp("192.0.2.8", 4000, "10.0.0.1", 22, 0)
                                              .IpOptions(std::vector<uint8_t>(20, 1))
                                              .Build())}));
    // Same file with no options: one frame read, none decoded.
    EXPECT_NE(Replay({strPath}).m_strStderr.find("frames=1 decoded=0 "), std::string::npos);
    // --snaplen 0 keeps the whole frame, which then gives the null-scan ids row and its scanner
    // row.
    const ProcessResult whole = Replay({"--snaplen", "0", strPath});
    EXPECT_NE(whole.m_strStderr.find("frames=1 decoded=1 ids=1 scanner=1 "), std::string::npos) << whole.m_strStderr;
}

// Extended detection keeps frames whole unless a snapshot length is given:
// content 94 bytes into the frame (behind 40 bytes of TCP options).
TEST_F(ReplayToolTest, ExtendedModeKeepsFramesWholeUnlessASnapshotLengthIsGiven)
{
    // 14 Ethernet + 20 IP + 20 TCP + 40 option bytes put "GET" at byte 94, past a 68-byte cut.
    const std::string strPath = m_dir.Path() + "/deep.pcap";
    ASSERT_TRUE(WritePcap(strPath, {At(1, CFrameBuilder()
                                              .Tcp("192.0.2.7", 3000, "10.0.0.1", 80)
                                              .TcpOptions(std::vector<uint8_t>(40, 1))
                                              .Payload("GET /admin HTTP/1.0")
                                              .Build())}));
    struct Case {
        std::vector<std::string> aArgs;
        bool bMatched;
    };
    // Default mode cuts at 68; extended keeps the frame whole unless --snaplen says otherwise;
    // --snaplen 0 keeps it whole in either mode.
    const Case aCases[] = {
        {{}, false},
        {{"--extended"}, true},
        {{"--extended", "--snaplen", "68"}, false},
        {{"--extended", "--snaplen", "0"}, true},
        {{"--snaplen", "0"}, true},
    };
    for (const Case& c : aCases) {
        // Copied so the trace shows only the options, without the capture path.
        std::vector<std::string> aArgs = c.aArgs;
        SCOPED_TRACE(testing::PrintToString(aArgs));
        aArgs.push_back(strPath);
        const ProcessResult r = Replay(aArgs);
        EXPECT_EQ(r.m_nExitCode, 0) << r.m_strStderr;
        EXPECT_EQ(r.m_strStdout.find("\tweb probe\t") != std::string::npos, c.bMatched) << r.m_strStdout;
    }
}

// A capture that ends inside a record must still emit the rows read before it and then fail with
// status 1.
TEST_F(ReplayToolTest, DamagedFileKeepsTheRowsBeforeTheDamage)
{
    const std::string strCut = m_dir.Path() + "/cut.pcap";
    std::string str = ReadFile(First());
    // Cutting 10 bytes lands in the sixth record (a flood packet), so five whole frames remain.
    str.resize(str.size() - 10);  // into the last record
    ASSERT_TRUE(WriteFile(strCut, str));
    const ProcessResult r = Replay({strCut});
    EXPECT_EQ(r.m_nExitCode, 1);
    // rfind(..., 0) == 0 checks that standard output is a prefix of the expected TSV, however much
    // of it was printed.
    EXPECT_EQ(r.m_strStdout.rfind(std::string(kExpectedTsv).substr(0, r.m_strStdout.size()), 0), 0u);
    // The third frame comes before the damage, so its row must be among those kept.
    EXPECT_NE(r.m_strStdout.find("ids\t00:01:42\ttimestamp probe"), std::string::npos);
    EXPECT_NE(r.m_strStderr.find("cut.pcap: damaged after 5 frames"), std::string::npos) << r.m_strStderr;

    // A file that is no capture at all also fails the run, but the file named after it is still
    // read.
    ASSERT_TRUE(WriteFile(strCut, "not a capture file at all"));
    const ProcessResult bad = Replay({strCut, First()});
    EXPECT_EQ(bad.m_nExitCode, 1);
    EXPECT_NE(bad.m_strStderr.find("cut.pcap"), std::string::npos);
    EXPECT_NE(bad.m_strStdout.find("web probe"), std::string::npos);  // the next file is still read
}

// Bad options give status 2 with the usage text; a missing capture gives status 1 and names the
// path.
TEST_F(ReplayToolTest, ArgumentsAndMissingFiles)
{
    struct Case {
        std::vector<std::string> m_aArgs;
        int m_nExit;
        const char* m_szStderr;
    };
    const Case aCases[] = {
        {{}, 2, "usage: tarnwick-replay"},
        {{"--threshold", "0", "x.pcap"}, 2, "usage: tarnwick-replay"},
        {{"--threshold", "1001", "x.pcap"}, 2, "usage: tarnwick-replay"},
        {{"--format", "xml", "x.pcap"}, 2, "usage: tarnwick-replay"},
        {{"--snaplen", "-1", "x.pcap"}, 2, "usage: tarnwick-replay"},
        {{"--bogus", "x.pcap"}, 2, "unknown option --bogus"},
        {{"/nonexistent/missing.pcap"}, 1, "/nonexistent/missing.pcap"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.m_szStderr);
        const ProcessResult r = Replay(c.m_aArgs);
        EXPECT_EQ(r.m_nExitCode, c.m_nExit);
        EXPECT_NE(r.m_strStderr.find(c.m_szStderr), std::string::npos) << r.m_strStderr;
    }
    // --help writes to standard output and succeeds, unlike the usage shown for errors.
    const ProcessResult help = RunProcess({Tool(), "--help"});
    EXPECT_EQ(help.m_nExitCode, 0);
    EXPECT_NE(help.m_strStdout.find("--snaplen"), std::string::npos);
}

// What a new user or a hostile tester tries: each ends with a message that
// says what went wrong and a status that is not 0, never with clean counts.
TEST_F(ReplayToolTest, HostileInputsGiveAMessageAndAFailingStatus)
{
    // Four rule-data directories: empty holds no tree at all, and missingFile's master list names
    // a file that is never written.
    CTempDir empty, emptyList, missingFile, unfiled;
    ASSERT_TRUE(WriteRuleTree(emptyList.Path(), "", {}));
    // Both port ranges lie within 1:1023, which the expected message reports as fitting no port
    // class, so the tree loads no rule.
    ASSERT_TRUE(WriteRuleTree(unfiled.Path(), "dead.rules\n",
                              {{"dead.rules", "# both sides privileged and overlapping: no port class\n"
                                              "alert tcp any 1:1023 -> any 1:1023 (msg:\"dead\"; sid:1000001;)\n"}}));
    ASSERT_TRUE(WriteRuleTree(missingFile.Path(), "test.rules\nmissing.rules\n", {{"test.rules", kRules}}));
    const std::string strWifi = m_dir.Path() + "/wifi.pcap";
    // Ethernet frames stored under the 802.11 link type, which the tool refuses by its link type
    // alone.
    ASSERT_TRUE(WritePcap(strWifi, FirstFile(), DLT_IEEE802_11));

    struct Case {
        const char* m_szName;
        std::vector<std::string> m_aArgs;  // after the program; --data is the test's rule tree unless given
        ProcessIo m_io;
        int m_nExit;
        std::vector<std::string> m_aStderr;  // fragments expected on standard error
    };
    // "full disk" writes standard output to /dev/full, where writes fail for lack of space.
    // "syslog name too long" passes a.very.long.host, which is 16 characters, one over the limit.
    // "unknown link type" expects the refused file to be reported and the next capture to be
    // analysed anyway.
    const Case aCases[] = {
        {"no rule tree", {"--data", empty.Path(), First()}, {}, 1,
         {"bin_rule_data/allrules.bin: error open master rule file: not be able to open masterrulefile\n"
          "ParseSignatureFromRuleFile() returns error: Error Parse Signature From rule File\n",
          "tarnwick-replay: cannot load the rules: " + empty.Path() + "/bin_rule_data/allrules.bin: No such file"}},
        {"empty master list", {"--data", emptyList.Path(), First()}, {}, 1,
         {"cannot load the rules: " + emptyList.Path() + "/bin_rule_data/allrules.bin: no rule was loaded"}},
        {"only a rule of no port class", {"--data", unfiled.Path(), First()}, {}, 1,
         {"cannot load the rules: " + unfiled.Path() +
          "/bin_rule_data/allrules.bin: no rule was loaded; fits no port class: bin_rule_data/bin_dead.rules:2\n"}},
        {"listed file missing", {"--data", missingFile.Path(), First()}, {}, 1,
         {"bin_rule_data/bin_missing.rules: error open rule file: not be able to open file rule: fn\n",
          "cannot load the rules: " + missingFile.Path() + "/bin_rule_data/bin_missing.rules: No such file"}},
        {"full disk", {First()}, ProcessIo::Stdout("/dev/full"), 1,
         {"tarnwick-replay: standard output: No space left on device\nframes=6 decoded=6 ids=0 scanner=0 anomaly=0 "}},
        {"closed standard output", {First()}, ProcessIo::ClosedStdout(), 1,
         {"tarnwick-replay: standard output: Bad file descriptor"}},
        {"unknown link type", {strWifi, First()}, {}, 1,
         {"tarnwick-replay: " + strWifi + ": link type IEEE802_11 (802.11) cannot be analysed\n",
          "frames=6 decoded=6 ids=3 scanner=2 "}},
        {"syslog name too long", {"--syslog", "a.very.long.host", First()}, {}, 2,
         {"tarnwick-replay: --syslog takes at most 15 characters\nusage: tarnwick-replay"}},
        {"unknown option", {"--bogus", First()}, {}, 2, {"tarnwick-replay: unknown option --bogus\nusage:"}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.m_szName);
        // Each case starts from the fixture's --data; a case's own --data follows it, and the
        // expected messages name the later directory.
        std::vector<std::string> aArgs = {Tool(), "--data", m_dir.Path()};
        aArgs.insert(aArgs.end(), c.m_aArgs.begin(), c.m_aArgs.end());
        const ProcessResult r = RunProcess(aArgs, {"TZ=UTC"}, c.m_io);
        EXPECT_EQ(r.m_nExitCode, c.m_nExit);
        for (const std::string& strFragment : c.m_aStderr)
            EXPECT_NE(r.m_strStderr.find(strFragment), std::string::npos) << r.m_strStderr;
        // When the rules cannot load, no frame may be read: standard output stays empty and no
        // counts are printed.
        if (c.m_nExit == 1 && c.m_aStderr.front().find("rule") != std::string::npos) {
            EXPECT_EQ(r.m_strStdout, "");  // nothing analysed
            EXPECT_EQ(r.m_strStderr.find("frames="), std::string::npos);
        }
    }
}

// Conventions users expect: a capture on standard input, --version.
TEST_F(ReplayToolTest, StandardInputAndVersion)
{
    // "-" reads the first capture from standard input. Mixed with a named second file, it must
    // give exactly the rows that two named files give.
    const ProcessResult r = RunProcess({Tool(), "--data", m_dir.Path(), "--threshold", "3", "-", Second()}, {"TZ=UTC"},
                                       ProcessIo::Stdin(First()));
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_strStderr;
    EXPECT_EQ(r.m_strStdout, kExpectedTsv);

    // /dev/null gives zero bytes, not a capture header, so the failure is reported against
    // standard input.
    const ProcessResult bad = RunProcess({Tool(), "--data", m_dir.Path(), "-"}, {}, ProcessIo::Stdin("/dev/null"));
    EXPECT_EQ(bad.m_nExitCode, 1);
    EXPECT_NE(bad.m_strStderr.find("tarnwick-replay: standard input: "), std::string::npos) << bad.m_strStderr;

    const ProcessResult version = RunProcess({Tool(), "--version"});
    EXPECT_EQ(version.m_nExitCode, 0);
    EXPECT_TRUE(version.m_strStdout.starts_with("tarnwick-replay ")) << version.m_strStdout;
}

// A datagram cut into fragments whose first carries only 8 bytes of the TCP
// header (a header left incomplete by its fragment) is matched whole once
// rebuilt, in either order and mode: the rows of the unfragmented datagram.
TEST_F(ReplayToolTest, TinyFirstFragmentsAreMatchedOnceRebuilt)
{
    // A slice of the IP payload by byte offset and length. Every start used is a multiple of 8,
    // since the fragment offset counts 8-byte units.
    struct Piece {
        size_t nStart, nLen;
    };
    struct Case {
        const char* szName;
        const char* szSrc;
        std::vector<uint8_t> aWhole;
        std::vector<Piece> aPieces;  // in arrival order
    };
    // The null-scan segment is 24 bytes (20 header + 4 option bytes), cut into three 8-byte
    // pieces. The web probe is 20 header + 19 payload = 39 bytes, cut 8 + 31. The "head_last" and
    // "rest_then_head" cases deliver the header piece after the rest.
    const Case aCases[] = {
        {"null_scan_24_byte_header_in_order", "192.0.2.8",
         CFrameBuilder().Tcp("192.0.2.8", 4000, "10.0.0.1", 22, 0).TcpOptions({2, 4, 5, 0xb4}).Build(),
         {{0, 8}, {8, 8}, {16, 8}}},
        {"null_scan_24_byte_header_head_last", "192.0.2.8",
         CFrameBuilder().Tcp("192.0.2.8", 4000, "10.0.0.1", 22, 0).TcpOptions({2, 4, 5, 0xb4}).Build(),
         {{8, 8}, {16, 8}, {0, 8}}},
        {"web_probe_head_then_rest", "192.0.2.7",
         CFrameBuilder().Tcp("192.0.2.7", 3000, "10.0.0.1", 80).Payload("GET /admin HTTP/1.0").Build(),
         {{0, 8}, {8, 31}}},
        {"web_probe_rest_then_head", "192.0.2.7",
         CFrameBuilder().Tcp("192.0.2.7", 3000, "10.0.0.1", 80).Payload("GET /admin HTTP/1.0").Build(),
         {{8, 31}, {0, 8}}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        // Skips 14 Ethernet and 20 IP bytes of the whole frame, leaving the TCP segment to be
        // sliced.
        const std::vector<uint8_t> aIpPayload(c.aWhole.begin() + 34, c.aWhole.end());
        std::vector<CapturedFrame> aFragments;
        for (const Piece& piece : c.aPieces) {
            // More-fragments is set on every piece except the one that reaches the end; in the 8,
            // 31 split that is the 31-byte piece, whatever its arrival order.
            const bool bMore = piece.nStart + piece.nLen < aIpPayload.size();
            const auto it = aIpPayload.begin() + static_cast<std::ptrdiff_t>(piece.nStart);
            // The shared id 99 groups the pieces; offset 8 becomes fragment offset 1 and 16
            // becomes 2.
            aFragments.push_back(At(7, CFrameBuilder()
                                           .Ip(c.szSrc, "10.0.0.1", kIpProtoTcp)
                                           .Id(99)
                                           .Fragment(static_cast<uint16_t>(piece.nStart / 8), bMore)
                                           .Payload(std::vector<uint8_t>(it, it + static_cast<std::ptrdiff_t>(piece.nLen)))
                                           .Build()));
        }
        const std::string strWhole = m_dir.Path() + "/whole.pcap";
        const std::string strCut = m_dir.Path() + "/fragments.pcap";
        ASSERT_TRUE(WritePcap(strWhole, {At(7, c.aWhole)}));
        ASSERT_TRUE(WritePcap(strCut, aFragments));
        for (const char* szMode : {"", "--extended"}) {
            SCOPED_TRACE(szMode);
            const auto replay = [&](const std::string& strPath) {
                return *szMode ? Replay({szMode, strPath}) : Replay({strPath});
            };
            const ProcessResult whole = replay(strWhole);
            const ProcessResult cut = replay(strCut);
            // Checked first, so that equal outputs cannot pass by both being empty.
            ASSERT_NE(whole.m_strStdout, "");
            EXPECT_EQ(cut.m_nExitCode, 0) << cut.m_strStderr;
            EXPECT_EQ(cut.m_strStdout, whole.m_strStdout);
        }
    }
}

// Captures of other link types give the rows their Ethernet twins give; the
// snapshot length cuts the frame as captured, link header and all.
TEST_F(ReplayToolTest, OtherLinkTypesGiveTheRowsOfTheEthernetFrames)
{
    // All nine frames of both files, so the expected TSV applies unchanged.
    std::vector<CapturedFrame> aFrames = FirstFile();
    for (CapturedFrame& frame : SecondFile())
        aFrames.push_back(std::move(frame));
    const int anLinkTypes[] = {DLT_LINUX_SLL, DLT_LINUX_SLL2, DLT_RAW, DLT_IPV4, DLT_NULL, DLT_LOOP};
    for (const int nLinkType : anLinkTypes) {
        SCOPED_TRACE(pcap_datalink_val_to_name(nLinkType));
        const std::string strPath = m_dir.Path() + "/link.pcap";
        ASSERT_TRUE(WritePcap(strPath, AsLinkType(aFrames, nLinkType), nLinkType));
        // --snaplen 0 keeps the differing link headers from changing how much of each frame is
        // kept.
        const ProcessResult r = Replay({"--threshold", "3", "--snaplen", "0", strPath});
        EXPECT_EQ(r.m_nExitCode, 0) << r.m_strStderr;
        EXPECT_EQ(r.m_strStdout, kExpectedTsv);
        EXPECT_NE(r.m_strStderr.find("frames=9 decoded=9 ids=4 "), std::string::npos) << r.m_strStderr;
    }
    // 68 bytes of a cooked v2 frame leave 8 bytes of TCP payload: "GET /adm".
    const std::string strCooked = m_dir.Path() + "/cooked.pcap";
    ASSERT_TRUE(WritePcap(strCooked, AsLinkType(FirstFile(), DLT_LINUX_SLL2), DLT_LINUX_SLL2));
    // At the default 68 bytes: 20 SLL2 + 20 IP + 20 TCP = 60, so the web probe's content is cut,
    // while the null scan needs no payload and still matches.
    const ProcessResult cut = Replay({strCooked});
    EXPECT_EQ(cut.m_strStdout.find("web probe"), std::string::npos) << cut.m_strStdout;
    EXPECT_NE(cut.m_strStdout.find("null scan"), std::string::npos) << cut.m_strStdout;
}

// Captures written by other tools, many of them crafted or fuzzed: every one
// replays to its end, at the live snapshot length and whole.
TEST_F(ReplayToolTest, ThirdPartyCapturesReplayWhole)
{
    // The error code keeps a missing directory from throwing; the empty list then fails the test
    // with the path.
    const std::string strRoot = TestDataDir() + "/pcaps";
    std::vector<std::string> aFiles;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(strRoot, ec))
        if (entry.path().extension() == ".pcap")
            aFiles.push_back(entry.path().string());
    if (aFiles.empty())
        FAIL() << "no third-party captures under " << strRoot;
    // Sorted so each run replays the files in the same order.
    std::sort(aFiles.begin(), aFiles.end());
    for (const char* szSnapLen : {"68", "0"}) {
        SCOPED_TRACE(szSnapLen);
        std::vector<std::string> aArgs = {"--snaplen", szSnapLen};
        aArgs.insert(aArgs.end(), aFiles.begin(), aFiles.end());
        const ProcessResult r = Replay(aArgs);
        // The first check requires that no signal ended the tool, the second a normal status of 0.
        EXPECT_EQ(r.m_nSignal, 0);
        EXPECT_EQ(r.m_nExitCode, 0) << r.m_strStderr;
        EXPECT_NE(r.m_strStderr.find("frames="), std::string::npos);
    }
}

// A noisy rule with a limit of one alert a minute per source: extended
// detection gives one row per source, default mode one per packet.
TEST_F(ReplayToolTest, ThresholdLimitsANoisyRuleInExtendedDetectionOnly)
{
    // The tree is kept apart so only the noisy rule is loaded: a limit of one alert per source in
    // 60 seconds.
    CTempDir dir;
    ASSERT_TRUE(WriteRuleTree(dir.Path(), "noisy.rules\n",
                              {{"noisy.rules", "alert tcp any any -> any 80 (msg:\"noisy\"; flags:S; "
                                               "threshold: type limit, track by_src, count 1, seconds 60; sid:1000010;)\n"}}));
    const char* const aszSources[] = {"192.0.2.7", "192.0.2.8", "198.51.100.9"};
    std::vector<CapturedFrame> aFrames;
    // 20 seconds (100 to 119, all inside one 60-second window) times three sources gives 60 SYN
    // frames; the source port changes with each second.
    for (int i = 0; i < 20; ++i)
        for (const char* szSource : aszSources)
            aFrames.push_back(At(100 + i, CFrameBuilder().Tcp(szSource, uint16_t(3000 + i), "10.0.0.1", 80, kTcpSyn).Build()));
    const std::string strPath = dir.Path() + "/noisy.pcap";
    ASSERT_TRUE(WritePcap(strPath, aFrames));
    const auto replay = [&](bool bExtended) {
        std::vector<std::string> aArgs = {Tool(), "--data", dir.Path(), strPath};
        if (bExtended)
            aArgs.insert(aArgs.begin() + 3, "--extended");
        return RunProcess(aArgs, {"TZ=UTC"});
    };
    const ProcessResult plain = replay(false);
    // Default mode ignores the threshold: every one of the 60 frames gives an ids row.
    EXPECT_NE(plain.m_strStderr.find("frames=60 decoded=60 ids=60 "), std::string::npos) << plain.m_strStderr;
    const ProcessResult extended = replay(true);
    // Only each source's first frame (100 seconds, port 3000) passes the limit.
    EXPECT_EQ(extended.m_strStdout,
              "ids\t00:01:40\tnoisy\t192.0.2.7/3000\t10.0.0.1/80\t\t1000010\n"
              "ids\t00:01:40\tnoisy\t192.0.2.8/3000\t10.0.0.1/80\t\t1000010\n"
              "ids\t00:01:40\tnoisy\t198.51.100.9/3000\t10.0.0.1/80\t\t1000010\n");
    EXPECT_NE(extended.m_strStderr.find("frames=60 decoded=60 ids=3 "), std::string::npos) << extended.m_strStderr;
}

}  // namespace
}  // namespace tarnwick::test
