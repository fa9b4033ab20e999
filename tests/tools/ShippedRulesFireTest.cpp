// The shipped rule set against the traffic each rule describes: one frame per
// rule, cut to the 68 bytes a live sensor captures, decoded and analysed with
// the packed rules in their load order. The expected sid is the first rule of
// the set that matches, so the table also pins the order of the rules. A few
// frames of ordinary traffic must raise nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "detection/AnalyserFixture.h"
#include "support/TestSupport.h"

namespace tarnwick {
namespace {

using test::CFrameBuilder;
using Bytes = CFrameBuilder::Bytes;

constexpr const char* kExternal = "192.0.2.7";
constexpr const char* kHome = "10.0.0.1";  // $HOME_NET of the fixture
// Passed to Feed as the capture length, so the decoder and rules see only the first 68 bytes of
// each frame. Any content a rule needs must lie that close to the start of the frame, or the case
// cannot fire.
constexpr uint32_t kLiveSnapLen = 68;
// kData (PSH|ACK) is the default flag set for Tcp and TcpData. kSyn and kSynAck build bare
// handshake segments for the port-only rules. The scan cases instead pass raw flag bytes such as
// 0x3F or 0x29 straight through.
constexpr uint8_t kSyn = test::kTcpSyn, kSynAck = test::kTcpSyn | test::kTcpAck,
                  kData = test::kTcpPsh | test::kTcpAck;

// Chooses the rule directory: the executable's own directory, unless the TARNWICK_DATA environment
// variable is used through EnvOr.
std::string DataDir()
{
    std::error_code ec;
    // Uses the non-throwing overload of read_symlink, so a failed lookup sets ec instead of
    // throwing. /proc/self/exe exists only on Linux.
    const std::string strOwn = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
    return test::EnvOr("TARNWICK_DATA", strOwn);
}

// Payload written as rule patterns are: text with |hex| runs.
Bytes Pay(std::string_view szSpec)
{
    // Example: "ab|7C 0d|c" yields 'a', 'b', 0x7C, 0x0D, 'c'. A literal pipe byte cannot be
    // written as text, because '|' always toggles hex mode. That is why cases such as 1000606
    // spell the pipe as |7C|.
    Bytes aBytes;
    // bHex is true between a pair of '|' marks. nHigh holds the first digit of a hex pair until
    // its second digit arrives, and is -1 when no digit is pending.
    bool bHex = false;
    int nHigh = -1;
    for (const char c : szSpec) {
        if (c == '|') {
            // The bar itself is never emitted; it only switches between text and hex.
            bHex = !bHex;
        } else if (!bHex) {
            aBytes.push_back(static_cast<uint8_t>(c));
        } else if (c != ' ') {
            // For letters, OR-ing with 0x20 lowers the case, so 'A' and 'a' both map to 10 and 'F'
            // maps to 15. Digits go through c - '0'. No other characters are checked.
            const int nDigit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
            if (nHigh < 0) {
                nHigh = nDigit;
            } else {
                // High digit times 16 plus low digit. For example, "7C" gives 7 * 16 + 12 = 124,
                // which is 0x7C.
                aBytes.push_back(static_cast<uint8_t>(nHigh * 16 + nDigit));
                nHigh = -1;
            }
        }
    }
    return aBytes;
}

// Returns the builder unbuilt, so cases can chain more header changes (Ttl, Id, Seq, fragment
// bits, options) before Build. Later calls override what is set here. Case 781017, for instance,
// sets ACK yet resets the acknowledgement number to 0.
CFrameBuilder Tcp(uint16_t nSrcPort, uint16_t nDstPort, uint8_t nFlags = kData)
{
    CFrameBuilder builder;
    // The acknowledgement number is 2000 only when the ACK bit is in nFlags; otherwise it is 0. So
    // kData and kSynAck frames carry 2000, while kSyn and the flagless scan frame carry 0. The
    // sequence number is always 1000 unless a case calls Seq, as 781054 does with Seq(0).
    builder.Tcp(kExternal, nSrcPort, kHome, nDstPort, nFlags).Seq(1000).AckNumber(nFlags & test::kTcpAck ? 2000 : 0);
    return builder;
}

// The payload is written in Pay notation and sent with PSH|ACK from kExternal to kHome. Port order
// is source first, so TcpData(21, 40000, ...) models a server reply toward the outside host.
Bytes TcpData(uint16_t nSrcPort, uint16_t nDstPort, std::string_view szPayload)
{
    return Tcp(nSrcPort, nDstPort).Payload(Pay(szPayload)).Build();
}

// szDst defaults to the home address. The SNMP case 781044 overrides it with the limited broadcast
// address, so a rule on the destination address can be told apart from the unicast case 781043
// that carries the same community string.
CFrameBuilder Udp(uint16_t nSrcPort, uint16_t nDstPort, const char* szDst = kHome)
{
    CFrameBuilder builder;
    builder.Udp(kExternal, nSrcPort, szDst, nDstPort);
    return builder;
}

Bytes UdpData(uint16_t nSrcPort, uint16_t nDstPort, std::string_view szPayload)
{
    return Udp(nSrcPort, nDstPort).Payload(Pay(szPayload)).Build();
}

// Defaults give an ICMP message with code 0, identifier 1 and sequence 1. Cases 1000343 and
// 1000344 pass type 0 with identifiers 666 and 667. Cases 781035 and 781036 set code, identifier
// and sequence together.
CFrameBuilder Icmp(uint8_t nType, uint8_t nCode = 0, uint16_t nId = 1, uint16_t nSeq = 1)
{
    CFrameBuilder builder;
    builder.Icmp(kExternal, kHome, nType, nCode, nId, nSeq);
    return builder;
}

// An ONC RPC call header (RFC 5531) with empty credentials and verifier.
Bytes RpcCall(uint32_t nProgram, uint32_t nVersion, uint32_t nProcedure)
{
    // Ten 32-bit words, 40 bytes in total: transaction id 0x1234, message type 0 (call), RPC
    // version 2, then program, version and procedure. Four zero words follow, the flavor and
    // length of the credentials and of the verifier.
    Bytes aBytes;
    for (const uint32_t n : {0x1234u, 0u, 2u, nProgram, nVersion, nProcedure, 0u, 0u, 0u, 0u}) {
        // Shifts 24, 16, 8, 0 emit each word most significant byte first (network order). Example:
        // program 100000 = 0x000186A0 becomes 00 01 86 A0.
        for (int nShift = 24; nShift >= 0; nShift -= 8)
            aBytes.push_back(static_cast<uint8_t>(n >> nShift));
    }
    return aBytes;
}

// Twelve-byte DNS header: id 0x1234, flags 0x0100 (a standard query with recursion desired), one
// question, and zero answer, authority and additional records. Cases append a question name, type
// and class after it.
constexpr std::string_view kDnsHeader = "|12 34 01 00 00 01 00 00 00 00 00 00|";

// One frame and the single sid it must raise.
struct Case {
    int m_nSid;  // 0: no alert
    // Complete frame bytes from CFrameBuilder::Build; Feed later cuts them to kLiveSnapLen.
    Bytes m_aFrame;
};

// Rebuilt on each call. Each non-zero sid may appear only once, and together the non-zero sids
// must equal the shipped set; the test checks both. A frame may satisfy more than one rule, and
// its entry names the rule that wins in load order.
std::vector<Case> Cases()
{
    // Held as std::string so that strDns + "..." yields a std::string. That string converts to the
    // string_view UdpData takes, and the temporary lives until the end of that case's initialiser.
    const std::string strDns(kDnsHeader);
    // Cases are grouped by the rule file comment above each block. Within a block, order matters
    // only for reading: every case uses its own fresh analyser.
    return {
        // fragments.rules
        {1000201, Tcp(40000, 80).ReservedFragBit().Payload("x").Build()},
        {1000202, Udp(40000, 53).ReservedFragBit().Payload("x").Build()},
        {1000203, Icmp(8).ReservedFragBit().Payload("abc").Build()},
        {1000204, Tcp(40000, 80).DontFragment().Fragment(0, true).Payload("x").Build()},
        {1000205, Udp(40000, 53).DontFragment().Fragment(0, true).Payload("x").Build()},
        {1000206, Icmp(8).DontFragment().Fragment(0, true).Payload("abc").Build()},
        {1000207, Tcp(40000, 80).Fragment(0, true).Build()},
        {1000208, Tcp(40000, 80).Fragment(0, true).Payload("abcdefgh").Build()},
        {1000209, Udp(40000, 53).Fragment(0, true).Build()},
        {1000210, Icmp(8).Fragment(0, true).Payload("abcdefgh").Build()},
        {1000211, Tcp(40000, 80).IpOptions({131, 7, 4, 0, 0, 0, 0}).Payload("x").Build()},
        {1000212, Tcp(40000, 80).IpOptions({137, 7, 4, 0, 0, 0, 0}).Payload("x").Build()},
        {1000213, Udp(40000, 53).IpOptions({131, 7, 4, 0, 0, 0, 0}).Payload("x").Build()},
        // scan.rules
        {781008, Tcp(40000, 80, 0).Build()},
        {781011, Tcp(40000, 80, 0x3F).Build()},
        {781010, Tcp(40000, 80, 0x29).Build()},
        {781012, Tcp(40000, 80, 0x03).Build()},
        {781013, Tcp(40000, 80, 0x06).Build()},
        {781009, Tcp(40000, 80, 0x01).Build()},
        {781014, Tcp(40000, 80, 0xC0).Build()},
        {781015, Tcp(40000, 80, 0x20).Build()},
        {781016, Tcp(40000, 80, 0x08).Build()},
        {781053, Tcp(40000, 80, 0x09).Build()},
        {781017, Tcp(40000, 80, test::kTcpAck).AckNumber(0).Build()},
        {781054, Tcp(40000, 80, kSyn).Seq(0).Build()},
        {781055, Tcp(40000, 80, kSyn).Id(54321).Build()},
        {781028, Tcp(40000, 80, kSyn).Ttl(1).Build()},
        {781018, TcpData(0, 80, "x")},
        {781019, TcpData(40000, 0, "x")},
        {781022, Tcp(53, 80, kSyn).Build()},
        {781023, Tcp(40000, 1, kSyn).Build()},
        {781026, Tcp(40000, 79, kSyn).Build()},
        {781020, UdpData(0, 53, "x")},
        {781021, UdpData(40000, 0, "x")},
        {781024, UdpData(40000, 7, "x")},
        {781025, UdpData(40000, 19, "x")},
        {781029, Udp(40000, 33434).Ttl(1).Payload("@ABCDEFG").Build()},
        {781027, Udp(40000, 5000).Build()},
        // icmp.rules
        {781035, Icmp(8, 9, 7, 295).Payload(Bytes(26, 0)).Build()},
        {781036, Icmp(8, 0, 8, 296).Tos(4).Payload(Bytes(26, 0)).Build()},
        {781056, Icmp(8).Payload("ISSPNGRQ").Build()},
        {781037, CFrameBuilder().Icmp(kExternal, "255.255.255.255", 8, 0, 1, 1).Payload("abc").Build()},
        {781034, Icmp(8).Ttl(1).Payload("abc").Build()},
        {781030, Icmp(8).Build()},
        {781031, Icmp(13).Payload(Bytes(12, 0)).Build()},
        {781032, Icmp(17).Payload(Bytes(4, 0)).Build()},
        {781033, Icmp(15).Build()},
        {781038, Icmp(37).Build()},
        {781039, Icmp(30).Build()},
        {1000101, Icmp(14).Payload(Bytes(12, 0)).Build()},
        {1000102, Icmp(18).Payload(Bytes(4, 0)).Build()},
        {1000103, Icmp(5, 1).Build()},
        {1000104, Icmp(5, 0).Build()},
        {1000105, Icmp(4).Build()},
        {1000106, Icmp(9).Build()},
        {1000107, Icmp(10).Build()},
        {1000108, Icmp(3, 13).Build()},
        {1000110, Icmp(11, 1).Build()},
        {1000111, Icmp(12).Build()},
        {1000112, Icmp(8).IpOptions({7, 7, 4, 0, 0, 0, 0}).Payload("abc").Build()},
        // backdoor.rules
        {1000301, Tcp(31337, 40000, kSynAck).Build()},
        {1000302, Tcp(27374, 40000, kSynAck).Build()},
        {1000303, Tcp(1524, 40000, kSynAck).Build()},
        {1000304, Tcp(4444, 40000, kSynAck).Build()},
        {1000305, Tcp(16660, 40000, kSynAck).Build()},
        {1000306, Tcp(65000, 40000, kSynAck).Build()},
        {1000307, TcpData(12345, 40000, "NetBus 1.70\r\n")},
        {1000310, Tcp(40000, 31337, kSyn).Build()},
        {1000311, Tcp(40000, 12346, kSyn).Build()},
        {1000312, Tcp(40000, 20034, kSyn).Build()},
        {1000313, Tcp(40000, 27374, kSyn).Build()},
        {1000314, Tcp(40000, 1243, kSyn).Build()},
        {1000315, Tcp(40000, 1524, kSyn).Build()},
        {1000316, Tcp(40000, 3127, kSyn).Build()},
        {1000317, Tcp(40000, 2745, kSyn).Build()},
        {1000318, Tcp(40000, 5554, kSyn).Build()},
        {1000319, Tcp(40000, 9996, kSyn).Build()},
        {1000320, Tcp(40000, 4444, kSyn).Build()},
        {1000330, TcpData(40000, 5000, "uid=0(root) gid=0(root)")},
        {1000331, TcpData(4444, 40000, "Microsoft Windows [Version 10.0]")},
        {1000332, UdpData(40000, 31337, "|CE 63 D1 D2 16 E7 13 CF|")},
        {1000340, TcpData(40000, 27665, "betaalmostdone\n")},
        {1000341, UdpData(40000, 27444, "aaa l44adsl 10.0.0.9")},
        {1000342, UdpData(40000, 31335, "*HELLO*")},
        {1000343, Icmp(0, 0, 666, 0).Payload("skillz").Build()},
        {1000344, Icmp(0, 0, 667, 0).Payload("ficken").Build()},
        {1000350, UdpData(40000, 1434, "|04 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01|")},
        {1000351, Icmp(8).Payload(Bytes(64, 0xAA)).Build()},
        {1000352, TcpData(40000, 7547, "POST /UD/act?1 HTTP/1.1\r\n")},
        {1000353, TcpData(40000, 37215, "POST /ctrlt/DeviceUpgrade_1 HTTP/1.1\r\n")},
        {1000354, TcpData(40000, 52869, "POST /picdesc.xml HTTP/1.1\r\n")},
        {1000355, TcpData(40000, 5555, "CNXN|00 00 00 01 00 10 00 00|")},
        // ftp.rules
        {1000401, TcpData(40000, 21, "USER abc:)\r\n")},
        {1000402, TcpData(40000, 21, "USER root\r\n")},
        {1000403, TcpData(40000, 21, "USER admin\r\n")},
        {1000404, TcpData(40000, 21, "USER anonymous\r\n")},
        {1000405, TcpData(40000, 21, "SITE EXEC /bin/sh\r\n")},
        {1000406, TcpData(40000, 21, "SITE CPFR /etc/passwd\r\n")},
        {1000407, TcpData(40000, 21, "SITE CHMOD 777 x\r\n")},
        {1000408, TcpData(40000, 21, "SITE NEWER 20000101\r\n")},
        {1000409, TcpData(40000, 21, "CWD ~root\r\n")},
        {1000410, TcpData(40000, 21, "CWD ...\r\n")},
        {1000411, TcpData(40000, 21, "RETR ../../etc/x\r\n")},
        {1000412, TcpData(40000, 21, "RETR /etc/passwd\r\n")},
        {1000413, TcpData(40000, 21, "RETR /etc/shadow\r\n")},
        {1000414, TcpData(40000, 21, "STOR .rhosts\r\n")},
        {1000415, TcpData(40000, 21, "STOR .forward\r\n")},
        {1000416, TcpData(40000, 21, "PORT 127,0,0,1,0,22\r\n")},
        {1000417, TcpData(21, 40000, "530 Login incorrect.\r\n")},
        // telnet.rules
        {1000501, TcpData(40000, 23, "|FF FA 27 00 00|USER|01|-froot|FF F0|")},
        {1000502, TcpData(40000, 23, "/bin/busybox MIRAI\r\n")},
        {1000503, TcpData(40000, 23, "root\r\n")},
        {1000504, TcpData(40000, 23, "admin\r|00|")},
        {1000505, TcpData(23, 40000, "\r\nLogin incorrect\r\n")},
        {1000506, Tcp(40000, 2323, kSyn).Build()},
        {1000507, TcpData(40000, 2323, "/bin/busybox ECCHI\r\n")},
        {1000508, TcpData(40000, 22, "SSH-1.5-Client\r\n")},
        {1000509, TcpData(40000, 22, "SSH-2.0-libssh_0.9.6\r\n")},
        {1000510, TcpData(1023, 513, "|00|root|00|-froot|00|xterm|00|")},
        {1000511, TcpData(1022, 513, "|00|root|00|root|00|vt100/9600|00|")},
        {1000512, TcpData(1022, 513, "|00|bin|00|bin|00|vt100|00|")},
        {1000513, TcpData(1021, 514, "1020|00|root|00|root|00|id|00|")},
        {1000514, TcpData(40000, 512, "0|00|root|00|secret|00|id|00|")},
        {1000515, Tcp(40000, 23, kSyn).Build()},
        // smtp.rules
        {1000601, TcpData(40000, 25, "EXPN root\r\n")},
        {1000602, TcpData(40000, 25, "vrfy root\r\n")},
        {1000603, TcpData(40000, 25, "EXPN decode\r\n")},
        {1000604, TcpData(40000, 25, "VRFY bob\r\n")},
        {1000605, TcpData(40000, 25, "EXPN staff\r\n")},
        {1000606, TcpData(40000, 25, "RCPT TO:<|7C|/bin/sh>\r\n")},
        {1000607, TcpData(40000, 25, "MAIL FROM:|7C|/tmp/x\r\n")},
        {1000608, TcpData(40000, 25, "DEBUG\r\n")},
        {1000609, TcpData(40000, 25, "WIZ\r\n")},
        {1000610, TcpData(25, 40000, "535 5.7.8 Error\r\n")},
        {1000611, TcpData(25, 40000, "550 5.7.1 Relaying denied\r\n")},
        {1000612, Tcp(40000, 25, kSyn).Build()},
        {1000613, TcpData(40000, 110, "USER root\r\n")},
        {1000614, TcpData(110, 40000, "-ERR invalid\r\n")},
        {1000615, TcpData(40000, 143, "a1 LOGIN root secret\r\n")},
        // web.rules
        {1000701, TcpData(40000, 80, "GET /default.ida?NNNNNNNN")},
        {1000702, TcpData(40000, 80, "GET /a/../../x HTTP/1.0")},
        {1000703, TcpData(40000, 80, "GET /%2E%2e/x HTTP/1.0")},
        {1000704, TcpData(40000, 80, "GET /..%c0%af/x HTTP/1.0")},
        {1000705, TcpData(40000, 80, "GET /..%255c../ HTTP/1.0")},
        {1000706, TcpData(40000, 80, "GET /..%5c..%5c HTTP/1.0")},
        {1000707, TcpData(40000, 80, "GET /etc/passwd HTTP/1.0")},
        {1000708, TcpData(40000, 80, "POST /msadc/msadcs.dll HTTP/1.0")},
        {1000709, TcpData(40000, 80, "GET /msadc/ HTTP/1.0")},
        {1000710, TcpData(40000, 80, "GET /iisadmpwd/aexp2.htr")},
        {1000711, TcpData(40000, 80, "GET /scripts/root.exe?/c+dir")},
        {1000712, TcpData(40000, 80, "GET /_vti_bin/shtml.exe")},
        {1000713, TcpData(40000, 80, "POST /_vti_bin/_vti_aut/author.dll")},
        {1000714, TcpData(40000, 80, "POST /cgi-bin/test.cgi HTTP/1.0")},
        {1000715, TcpData(40000, 80, "GET /cgi-bin/test-cgi HTTP/1.0")},
        {1000716, TcpData(40000, 80, "POST /GponForm/diag_Form?images/")},
        {1000717, TcpData(40000, 80, "GET /boaform/admin/formLogin")},
        {1000718, TcpData(40000, 80, "GET /shell?cd+/tmp")},
        {1000719, TcpData(40000, 80, "GET /HNAP1/ HTTP/1.1")},
        {1000720, TcpData(40000, 80, "GET /phpMyAdmin/index.php")},
        {1000721, TcpData(40000, 80, "POST /wp-login.php HTTP/1.1")},
        {1000722, TcpData(40000, 80, "POST /xmlrpc.php HTTP/1.1")},
        {1000723, TcpData(40000, 80, "GET /.git/config HTTP/1.1")},
        {1000724, TcpData(40000, 80, "GET /.env HTTP/1.1")},
        {1000725, TcpData(40000, 80, "GET /~root HTTP/1.0")},
        {1000726, TcpData(40000, 80, "GET /server-status HTTP/1.1")},
        {1000727, TcpData(40000, 80, "GET /actuator/env HTTP/1.1")},
        {1000728, TcpData(40000, 80, "GET /manager/html HTTP/1.1")},
        {1000729, TcpData(40000, 80, "TRACE / HTTP/1.1")},
        {1000730, TcpData(40000, 80, "DEBUG / HTTP/1.1")},
        {1000731, TcpData(40000, 80, "PROPFIND / HTTP/1.1")},
        {1000732, TcpData(40000, 80, "SEARCH / HTTP/1.1")},
        {1000733, TcpData(40000, 80, "CONNECT 10.0.0.9:25 HTTP/1.0")},
        {1000734, TcpData(40000, 80, "GET http://example.com/ HTTP/1.1")},
        {1000735, TcpData(40000, 8080, "CONNECT 10.0.0.9:25 HTTP/1.0")},
        {1000736, TcpData(40000, 3128, "CONNECT 10.0.0.9:25 HTTP/1.0")},
        {1000737, TcpData(40000, 8081, "GET /x/../../etc HTTP/1.0")},
        {1000738, TcpData(40000, 8088, "GET /cgi-bin/x HTTP/1.0")},
        {1000739, TcpData(80, 40000, "HTTP/1.1 401 Unauthorized\r\n")},
        {1000740, TcpData(40000, 443, "|18 03 02 00 03 01 40 00|")},
        // dns.rules
        {781040, UdpData(40000, 53, strDns + "|07|version|04|bind|00 00 10 00 03|")},
        {781041, UdpData(40000, 53, strDns + "|08|hostname|04|bind|00 00 10 00 03|")},
        {781042, UdpData(40000, 53, strDns + "|02|id|06|server|00 00 10 00 03|")},
        {1000801, UdpData(40000, 53, "|12 34 01|")},
        {1000802, UdpData(40000, 53, strDns + "|00 00 FF 00 01|")},
        {1000803, UdpData(40000, 53, "|12 34 08 00 00 01 00 00 00 00 00 00 01|a|00 00 01 00 01|")},
        {1000804, UdpData(40000, 53, "|12 34 28 00 00 01 00 00 00 01 00 00 01|a|00 00 06 00 01|")},
        {1000805, UdpData(40000, 53, "|12 34 01 00 00 00 00 00 00 00 00 00|")},
        {1000806, Tcp(40000, 53, kSyn).Build()},
        // snmp.rules
        {1000901, UdpData(40000, 161, "|30 26 02 01 00 04 06|public|A3 19 02 04 00 00 00 01|")},
        {1000902, UdpData(40000, 161, "|30 27 02 01 01 04 07|private|A0 19 02 04 00 00 00 01|")},
        {1000903, UdpData(40000, 161, "|30 24 02 01 00 04 04|ILMI|A0 19 02 04 00 00 00 01|")},
        {781044, Udp(40000, 161, "255.255.255.255").Payload(Pay("|30 26 02 01 00 04 06|public|A0 19|")).Build()},
        {781043, UdpData(40000, 161, "|30 26 02 01 00 04 06|public|A0 19 02 04 00 00 00 01|")},
        {781045, UdpData(40000, 161, "|30 3A 02 01 03 30 0F 02 02 4A 69 02 03 00 FF E3 04 01 04|")},
        {1000904, Tcp(40000, 161, kSyn).Build()},
        {1000905, UdpData(161, 162, "|30 29 02 01 00 04 06|public|A4 1C|")},
        // tftp.rules
        {1001001, UdpData(40000, 69, "|00 01|msblast.exe|00|octet|00|")},
        {1001002, UdpData(40000, 69, "|00 01|../../etc/x|00|octet|00|")},
        {1001003, UdpData(40000, 69, "|00 01|/etc/passwd|00|octet|00|")},
        {1001004, UdpData(40000, 69, "|00 01|/etc/shadow|00|octet|00|")},
        {1001005, UdpData(40000, 69, "|00 01|router-confg|00|octet|00|")},
        {1001006, UdpData(40000, 69, "|00 02|evil.bin|00|octet|00|")},
        {1001007, UdpData(40000, 69, "|00 01|/boot/x|00|octet|00|")},
        {1001008, CFrameBuilder().Udp(kHome, 40000, "10.0.0.9", 69).Payload(Pay("|00 02|x|00|octet|00|")).Build()},
        // rpc.rules
        {781046, Udp(40000, 111).Payload(RpcCall(100000, 2, 4)).Build()},
        {1001101, Udp(40000, 111).Payload(RpcCall(100000, 2, 1)).Build()},
        {1001102, Udp(40000, 111).Payload(RpcCall(100000, 2, 2)).Build()},
        {1001103, Udp(40000, 111).Payload(RpcCall(100000, 2, 5)).Build()},
        {781047, Udp(40000, 32771).Payload(RpcCall(100002, 2, 2)).Build()},
        {781048, Udp(40000, 32772).Payload(RpcCall(100001, 3, 1)).Build()},
        {781049, Udp(40000, 635).Payload(RpcCall(100005, 1, 5)).Build()},
        {1001104, Udp(40000, 635).Payload(RpcCall(100005, 1, 1)).Build()},
        {1001105, Udp(40000, 834).Payload(RpcCall(100004, 2, 8)).Build()},
        {1001106, Udp(40000, 32773).Payload(RpcCall(100009, 1, 1)).Build()},
        {1001107, Udp(40000, 32774).Payload(RpcCall(100017, 1, 1)).Build()},
        {1001108, Udp(40000, 32775).Payload(RpcCall(100232, 10, 1)).Build()},
        {1001109, Udp(40000, 32776).Payload(RpcCall(100068, 4, 21)).Build()},
        {1001110, Udp(40000, 32777).Payload(RpcCall(100083, 1, 7)).Build()},
        {1001111, Udp(40000, 32778).Payload(RpcCall(100026, 1, 1)).Build()},
        {1001112, Udp(40000, 32779).Payload(RpcCall(100008, 1, 2)).Build()},
        {1001113, Tcp(40000, 111, kSyn).Build()},
        // misc.rules
        {781050, UdpData(40000, 137,
                         "|12 34 00 00 00 01 00 00 00 00 00 00 20|CKAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA|00 00 21 00 01|")},
        {781051, UdpData(40000, 1434, "|02|")},
        {781052, UdpData(40000, 1900, "M-SEARCH * HTTP/1.1\r\n")},
        {1001201, UdpData(40000, 123, "|17 00 03 2A 00 00 00 00|")},
        {1001202, UdpData(40000, 11211, "|00 01 00 00 00 01 00 00|stats|0D 0A|")},
        {1001203, TcpData(40000, 445, "|00 00 00 54 FF|SMBr|00 00 00 00|")},
        {1001204, Tcp(40000, 445, kSyn).Build()},
        {1001205, Tcp(40000, 139, kSyn).Build()},
        {1001206, Tcp(40000, 135, kSyn).Build()},
        {1001207, TcpData(40000, 3389, "|03 00 00 2B 26 E0 00 00 00 00 00|")},
        {1001208, TcpData(40000, 5900, "RFB 003.008\n")},
        {1001209, Tcp(40000, 6000, kSyn).Build()},
        {1001210, Tcp(40000, 1433, kSyn).Build()},
        {1001211, Tcp(40000, 3306, kSyn).Build()},
        {1001212, TcpData(40000, 6379, "*4\r\n$6\r\nCONFIG\r\n")},
        {1001213, TcpData(40000, 1080, "|05 01 00|")},
        {1001214, TcpData(40000, 1080, "|04 01 00 50 0A 00 00 09 00|")},
        {1001215, TcpData(40000, 6667, "NICK bot123\r\n")},
        {1001216, TcpData(40000, 79, "root\r\n")},
        {1001217, TcpData(40000, 2222, "SSH-2.0-OpenSSH_9.2\r\n")},
        // Ordinary traffic
        {0, TcpData(40000, 80, "GET / HTTP/1.1\r\nHost: example.com\r\n")},
        {0, TcpData(80, 40000, "HTTP/1.1 200 OK\r\n")},
        {0, Tcp(40000, 443, kSyn).Build()},
        {0, Tcp(443, 40000, kSynAck).Build()},
        {0, TcpData(40000, 443, "|16 03 01 02 00 01 00 01 FC 03 03|")},
        {0, TcpData(40000, 21, "USER bob\r\n")},
        {0, TcpData(40000, 22, "SSH-2.0-OpenSSH_9.2\r\n")},
        {0, TcpData(40000, 25, "EHLO mail.example.com\r\n")},
        {0, UdpData(40000, 53, strDns + "|03|www|07|example|03|com|00 00 01 00 01|")},
        {0, UdpData(53, 40000, "|12 34 81 80 00 01 00 01 00 00 00 00|")},
        {0, Icmp(8).Payload("abcdefghijklmnopqrstuvwabcdefghi").Build()},
        {0, Icmp(0).Payload("abcdefghijklmnopqrstuvwabcdefghi").Build()},
        {0, Icmp(3, 3).Payload(Bytes(28, 0)).Build()},
        {0, UdpData(40000, 123, "|23 00 00 00 00 00 00 00|")},
    };
}

// Each test re-reads the shipped rules into a new parser, and AnalyserFixture supplies the
// analyser state, message log, output rows and Feed.
class ShippedRulesFire : public test::AnalyserFixture
{
protected:
    void SetUp() override
    {
        // The home network is set before parsing, so the home network is in place when the rule
        // files are read. The /32 suffix makes kHome the only home address.
        m_pRules = std::make_unique<CRuleParser>();
        m_pRules->SetHomeNet(std::string(kHome) + "/32");
        // Parsing must return 1 and log no message at all. Any diagnostic while reading the
        // shipped files fails setup before a single frame is fed.
        ASSERT_EQ(m_pRules->ParseSignatureFromRuleFile(DataDir()), 1);
        ASSERT_TRUE(m_messages.Messages().empty());
    }
};

// Each case is checked on its own, and then the set of sids under test is compared with the set of
// sids loaded.
TEST_F(ShippedRulesFire, EveryRuleOnTheTrafficItDescribes)
{
    // Sids already seen, used both to reject a duplicate case and to compare against the loaded
    // rules at the end.
    std::set<int> aTested;
    for (const Case& c : Cases()) {
        // Each failure message then names the sid of the case being run; benign cases show as sid
        // 0.
        SCOPED_TRACE("sid " + std::to_string(c.m_nSid));
        // insert().second is false when the sid is already in the set, which flags two cases for
        // one rule. Sid 0 is exempt because several benign frames share it.
        EXPECT_TRUE(c.m_nSid == 0 || aTested.insert(c.m_nSid).second) << "two cases for one sid";
        // A fresh analyser: no fragment or rate state carries over.
        m_pAnalyser = std::make_unique<CAnalyser>(m_state);
        // Clearing here means the rows read below come from this frame alone.
        m_rows.Clear();
        // A return of -1 means the frame never reached the rules. That is a fatal assertion, so it
        // ends the whole test, not just this case.
        ASSERT_NE(Feed(c.m_aFrame, 0, kLiveSnapLen), -1) << "the decoder dropped the frame";
        // Alerts are read from the "ids" rows. In each row, text column 5 holds the sid and column
        // 1 is shown as context on a mismatch.
        const auto aRows = m_rows.Rows("ids");
        if (c.m_nSid == 0) {
            // The streamed message is evaluated only when the expectation fails, that is when
            // aRows is non-empty, so front() is never called on an empty vector.
            EXPECT_TRUE(aRows.empty()) << "raised sid " << aRows.front().m_aTexts.at(5);
        } else {
            // Exactly one alert per frame: a frame that raises two rules fails here even if the
            // first is right. Being an ASSERT, it stops the remaining cases.
            ASSERT_EQ(aRows.size(), 1u);
            // Sids are compared as text, since the row stores the sid as a string.
            EXPECT_EQ(aRows[0].m_aTexts.at(5), std::to_string(c.m_nSid)) << aRows[0].m_aTexts.at(1);
        }
    }

    // Every shipped rule has its case.
    std::set<int> aShipped;
    // Walks rule set indexes 0 through kSetIcmp inclusive. Each set is a singly linked list of
    // RuleNode entries joined by m_pNext and ending at null.
    for (int nSet = 0; nSet <= kSetIcmp; ++nSet) {
        for (const RuleNode* pNode = m_pRules->RuleSets()[nSet]; pNode; pNode = pNode->m_pNext)
            aShipped.insert(pNode->m_pOptions->m_nSid);
    }
    // Equality fails both ways: a loaded rule with no case, and a case whose sid matches no loaded
    // rule. Because both are sets, a sid shared by two loaded rules is counted only once.
    EXPECT_EQ(aTested, aShipped);
}

}  // namespace
}  // namespace tarnwick
