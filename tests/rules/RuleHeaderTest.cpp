// Rule header: address forms and variables, bracketed lists, ports, and the
// local host address behind "$HOME_NET".
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <array>
#include <string>
#include <vector>

#include "common/MessageBox.h"
#include "rules/AddressMatch.h"
#include "rules/LocalHost.h"
#include "rules/PortListMatch.h"
#include "rules/RuleParser.h"

namespace tarnwick {
namespace {

// Packs four octets most significant first; for example Ip(10, 1, 1, 1) is 0x0A010101, the order
// the header's stored addresses are compared in.
constexpr uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    return (a << 24) | (b << 16) | (c << 8) | d;
}

using Ip6 = std::array<uint8_t, 16>;
Ip6 Ip6Of(const char* sz)
{
    Ip6 a{};
    // A probe text that does not convert fails the test here, naming the text.
    EXPECT_EQ(inet_pton(AF_INET6, sz, a.data()), 1) << sz;
    return a;
}

using Messages = std::vector<CMessageRecorder::Message>;
// The parser puts the text that failed to convert in front of this suffix, so an empty text gives
// the suffix alone.
const std::string kUndefined = "Inside ParseNet Y value undefined";

// A parser with a known home network and clean working records.
class RuleHeaderTest : public testing::Test
{
protected:
    // A fixed one-host home network keeps the $HOME_NET results independent of the machine running
    // the tests.
    RuleHeaderTest()
    {
        m_parser.SetHomeNet("10.1.1.1/32");
        // Starts every test from a cleared working header.
        m_parser.ClearWorkingRecords();
    }
    // Whether one side of the working header matches a packet address.
    int MatchesSource(uint32_t nAddr)
    {
        const RuleNode& h = *m_parser.CurrentHeader();
        // Hands the five stored source fields to MatchSide, so a probe sees exactly what ParseNet
        // left there.
        return MatchSide(h.m_nSrcAddr, h.m_nSrcMask, h.m_bSrcAny, h.m_bSrcNot, h.m_pSrcList, nAddr);
    }
    // false selects the source side; HomeNetWithoutIp6Addresses passes true to test the
    // destination.
    int MatchesSource6(const char* szAddr) { return MatchRuleSide6(*m_parser.CurrentHeader(), false, Ip6Of(szAddr).data()); }

    CMessageRecorder m_rec;
    CScopedMessageBox m_guard{&m_rec};
    CRuleParser m_parser;
};

TEST_F(RuleHeaderTest, NetMasks)
{
    // Indexed by prefix length: entry n has its top n bits set, for example 24 gives 0xFFFFFF00
    // and 0 gives no bits.
    const auto& masks = m_parser.NetMasks();
    EXPECT_EQ(masks[0], 0u);
    EXPECT_EQ(masks[1], 0x80000000u);
    EXPECT_EQ(masks[16], 0xFFFF0000u);
    EXPECT_EQ(masks[24], 0xFFFFFF00u);
    EXPECT_EQ(masks[31], 0xFFFFFFFEu);
    EXPECT_EQ(masks[32], 0xFFFFFFFFu);
}

TEST_F(RuleHeaderTest, AddressForms)
{
    struct Probe {
        uint32_t nAddr;
        int bMatch;
    };
    struct Case {
        std::string strText;
        int nResult;
        uint32_t nAddr, nMask;
        int bAny, bNot;
        Messages aMessages;
        std::vector<Probe> aProbes;
    };
    // Used as a too-long text; the whole of it must appear in the message.
    const std::string strLong = "1.2.3.4.5.6.7.8.9.10.11.12.13.14.15";  // 35 characters
    const Case aCases[] = {
        {"192.168.0.0/16", 1, Ip(192, 168, 0, 0), 0xFFFF0000u, 0, 0, {},
         {{Ip(192, 168, 7, 9), 1}, {Ip(192, 169, 0, 0), 0}}},
        {"192.168.0.19", 1, Ip(192, 168, 0, 19), 0xFFFFFFFFu, 0, 0, {},
         {{Ip(192, 168, 0, 19), 1}, {Ip(192, 168, 0, 20), 0}}},
        // The stored address is not masked; the comparison masks it.
        {"192.168.5.19/24", 1, Ip(192, 168, 5, 19), 0xFFFFFF00u, 0, 0, {}, {{Ip(192, 168, 5, 200), 1}}},
        {"10.0.0.0/33", 1, Ip(10, 0, 0, 0), 0xFFFFFFFFu, 0, 0, {}, {{Ip(10, 0, 0, 1), 0}}},
        {"10.0.0.0/-1", 1, Ip(10, 0, 0, 0), 0xFFFFFFFFu, 0, 0, {}, {}},
        {"10.0.0.0/0", 1, Ip(10, 0, 0, 0), 0u, 0, 0, {}, {{Ip(200, 1, 2, 3), 1}}},
        {"255.255.255.255/8", 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, {}, {{0xFFFFFFFFu, 1}, {0xFF000000u, 0}}},
        {"any", 1, 0, 0, 1, 0, {}, {{Ip(1, 2, 3, 4), 1}}},
        {"anything", 1, 0, 0, 1, 0, {}, {}},
        {"!192.168.0.19", 1, Ip(192, 168, 0, 19), 0xFFFFFFFFu, 0, 1, {},
         {{Ip(192, 168, 0, 19), 0}, {Ip(192, 168, 0, 20), 1}}},
        {"$HOME_NET", 1, Ip(10, 1, 1, 1), 0xFFFFFFFFu, 0, 0, {}, {{Ip(10, 1, 1, 1), 1}, {Ip(10, 1, 1, 2), 0}}},
        {"$EXTERNAL_NET", 1, Ip(10, 1, 1, 1), 0xFFFFFFFFu, 0, 1, {}, {{Ip(10, 1, 1, 1), 0}, {Ip(8, 8, 8, 8), 1}}},
        // A second negation sets the flag again; it does not undo the first.
        {"!$EXTERNAL_NET", 1, Ip(10, 1, 1, 1), 0xFFFFFFFFu, 0, 1, {}, {{Ip(10, 1, 1, 1), 0}}},
        {"$SMTP_SERVERS", 1, Ip(10, 1, 1, 1), 0xFFFFFFFFu, 0, 0, {}, {}},
        {"$TELNET_SERVERS", 1, Ip(10, 1, 1, 1), 0xFFFFFFFFu, 0, 0, {}, {}},
        // Unparsed sides keep zeros and so match every address.
        {"$FOO", 0, 0, 0, 0, 0, {{"$ havn't been specified", "Error"}}, {{Ip(1, 2, 3, 4), 1}}},
        {"$home_net", 0, 0, 0, 0, 0, {{"$ havn't been specified", "Error"}}, {}},
        {"!$FOO", 0, 0, 0, 0, 1, {{"$ havn't been specified", "Error"}}, {{Ip(1, 2, 3, 4), 0}}},
        {"300.1.1.1/8", 0, 0, 0, 0, 0, {{"300.1.1.1" + kUndefined, "Error"}}, {}},
        {"", 0, 0, 0, 0, 0, {{kUndefined, "Error"}}, {}},
        {strLong + "/8", 0, 0, 0, 0, 0, {{strLong + kUndefined, "Error"}}, {}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.strText);
        // Each case starts from a cleared header and recorder, so one case's fields or messages
        // never carry into the next.
        m_parser.ClearWorkingRecords();
        m_rec.Clear();
        EXPECT_EQ(m_parser.ParseNet(c.strText, kSideSource), c.nResult);
        const RuleNode& h = *m_parser.CurrentHeader();
        EXPECT_EQ(h.m_nSrcAddr, c.nAddr);
        EXPECT_EQ(h.m_nSrcMask, c.nMask);
        EXPECT_EQ(h.m_bSrcAny, c.bAny);
        EXPECT_EQ(h.m_bSrcNot, c.bNot);
        // A single address never builds a list.
        EXPECT_EQ(h.m_pSrcList, nullptr);
        EXPECT_EQ(m_rec.Messages(), c.aMessages);
        for (const Probe& probe : c.aProbes)
            EXPECT_EQ(MatchesSource(probe.nAddr), probe.bMatch) << std::hex << probe.nAddr;
    }
}

TEST_F(RuleHeaderTest, SidesAreKeptApart)
{
    // Both sides are parsed into the same working header; each must touch only its own fields.
    EXPECT_EQ(m_parser.ParseNet("$EXTERNAL_NET", kSideSource), 1);
    EXPECT_EQ(m_parser.ParseNet("192.168.0.0/16", kSideDestination), 1);
    const RuleNode& h = *m_parser.CurrentHeader();
    EXPECT_EQ(h.m_bSrcNot, 1);
    EXPECT_EQ(h.m_nSrcAddr, Ip(10, 1, 1, 1));
    EXPECT_EQ(h.m_bDstNot, 0);
    EXPECT_EQ(h.m_nDstAddr, Ip(192, 168, 0, 0));
    EXPECT_EQ(h.m_nDstMask, 0xFFFF0000u);
}

TEST_F(RuleHeaderTest, UnresolvedHomeNet)
{
    // With no local address every address variable fails to convert, but the
    // variable itself is known.
    m_parser.SetHomeNet("");
    // The variable is known, so the result is 1, but the empty home network fails to convert,
    // giving the bare suffix message and a zero mask.
    EXPECT_EQ(m_parser.ParseNet("$HOME_NET", kSideDestination), 1);
    EXPECT_EQ(m_rec.Messages(), (Messages{{kUndefined, "Error"}}));
    EXPECT_EQ(m_parser.CurrentHeader()->m_nDstMask, 0u);
}

TEST_F(RuleHeaderTest, AddressLists)
{
    struct Probe {
        uint32_t nAddr;
        int bMatch;
    };
    struct Case {
        std::string strText;
        size_t nMembers;
        int bNot;
        Messages aMessages;
        std::vector<Probe> aProbes;
    };
    const Case aCases[] = {
        {"[10.0.0.0/8,192.168.1.5,$HOME_NET]", 3, 0, {},
         {{Ip(10, 2, 3, 4), 1}, {Ip(192, 168, 1, 5), 1}, {Ip(192, 168, 1, 6), 0}, {Ip(11, 0, 0, 1), 0}}},
        {"![10.0.0.0/8,192.168.1.5]", 2, 1, {}, {{Ip(10, 2, 3, 4), 0}, {Ip(192, 168, 1, 5), 0}, {Ip(8, 8, 8, 8), 1}}},
        {"[$EXTERNAL_NET]", 1, 0, {}, {{Ip(10, 1, 1, 1), 0}, {Ip(8, 8, 8, 8), 1}}},
        {"[$EXTERNAL_NET,10.1.1.1]", 2, 0, {}, {{Ip(10, 1, 1, 1), 1}, {Ip(8, 8, 8, 8), 1}}},
        // A negated nested list is one member.
        {"[10.0.0.0/8,![192.168.0.0/16,172.16.0.0/12]]", 2, 0, {},
         {{Ip(10, 1, 2, 3), 1}, {Ip(192, 168, 1, 1), 0}, {Ip(172, 20, 0, 1), 0}, {Ip(8, 8, 8, 8), 1}}},
        {"[[[10.0.0.1]],any]", 2, 0, {}, {{Ip(10, 0, 0, 1), 1}, {Ip(1, 1, 1, 1), 1}}},
        {"[!10.0.0.0/8]", 1, 0, {}, {{Ip(10, 0, 0, 1), 0}, {Ip(11, 0, 0, 1), 1}}},
        {"[]", 0, 0, {{kUndefined, "Error"}}, {{Ip(10, 0, 0, 1), 0}}},
        // Members that do not parse are reported and left out.
        {"[10.0.0.1,$DNS_SERVERS,300.1.1.1]", 1, 0,
         {{"$ havn't been specified", "Error"}, {"300.1.1.1" + kUndefined, "Error"}},
         {{Ip(10, 0, 0, 1), 1}, {Ip(10, 0, 0, 2), 0}}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.strText);
        m_parser.ClearWorkingRecords();
        m_rec.Clear();
        EXPECT_EQ(m_parser.ParseNet(c.strText, kSideSource), 1);
        const RuleNode& h = *m_parser.CurrentHeader();
        // ASSERT, so a missing list ends the case before it is dereferenced.
        ASSERT_NE(h.m_pSrcList, nullptr);
        EXPECT_EQ(h.m_pSrcList->m_aMembers.size(), c.nMembers);
        EXPECT_EQ(h.m_bSrcNot, c.bNot);
        EXPECT_EQ(h.m_bSrcAny, 0);
        EXPECT_EQ(m_rec.Messages(), c.aMessages);
        for (const Probe& probe : c.aProbes)
            EXPECT_EQ(MatchesSource(probe.nAddr), probe.bMatch) << std::hex << probe.nAddr;
    }
}

TEST_F(RuleHeaderTest, MalformedAndHostileAddressTexts)
{
    // An unclosed list or text after its "]" is refused as a whole.
    for (const std::string strText : {"[10.0.0.1", "[10.0.0.1]/8", "[10.0.0.1]]"}) {
        SCOPED_TRACE(strText);
        m_parser.ClearWorkingRecords();
        m_rec.Clear();
        EXPECT_EQ(m_parser.ParseNet(strText, kSideSource), 0);
        EXPECT_EQ(m_parser.CurrentHeader()->m_pSrcList, nullptr);
        EXPECT_EQ(m_rec.Messages(), (Messages{{strText + kUndefined, "Error"}}));
    }

    // Deep nesting and a variable naming itself end with a message, not with
    // the stack.
    m_parser.ClearWorkingRecords();
    m_rec.Clear();
    // Five thousand brackets on each side: the call must return 1 and report something; which
    // message it is, is left open.
    const std::string strDeep = std::string(5000, '[') + "10.0.0.1" + std::string(5000, ']');
    EXPECT_EQ(m_parser.ParseNet(strDeep, kSideSource), 1);
    EXPECT_FALSE(m_rec.Messages().empty());

    m_parser.ClearWorkingRecords();
    m_rec.Clear();
    // A home network naming $HOME_NET itself must end with exactly one message.
    m_parser.SetHomeNet("$HOME_NET");
    EXPECT_EQ(m_parser.ParseNet("$HOME_NET", kSideSource), 1);
    EXPECT_EQ(m_rec.Messages().size(), 1u);

    m_parser.ClearWorkingRecords();
    m_rec.Clear();
    // 100000 is an even count of "!", yet the flag ends at 1, since each negation sets it rather
    // than flipping it.
    EXPECT_EQ(m_parser.ParseNet(std::string(100000, '!') + "10.0.0.1", kSideSource), 1);
    EXPECT_EQ(m_parser.CurrentHeader()->m_bSrcNot, 1);
}

TEST_F(RuleHeaderTest, PortForms)
{
    struct Case {
        const char* szText;
        uint16_t nLow, nHigh, nPort;
        int bNot;
    };
    // Worked case: 70000 keeps its low 16 bits, 70000 - 65536 = 4464, and 65536 gives 0. An open
    // end runs to 65535 or from 0, "5:0" reads the 0 as open, "!80" stores 80 with both bounds 0,
    // $HTTP_PORTS gives 80 and $ORACLE_PORTS 1521, while an unknown variable, a list or an empty
    // text leave zeros.
    const Case aCases[] = {
        {"80", 80, 80, 80, 0},
        {"1024:", 1024, 65535, 1024, 0},
        {":1023", 0, 1023, 0, 0},
        {"6000:6010", 6000, 6010, 6000, 0},
        {"!80", 0, 0, 80, 1},
        {"0", 0, 0, 0, 0},
        {"0:", 0, 0, 0, 0},
        {"5:0", 5, 65535, 5, 0},
        {"any", 0, 65535, 0, 0},
        {"anywhere", 0, 65535, 0, 0},
        {"$HTTP_PORTS", 0, 0, 80, 0},
        {"$ORACLE_PORTS", 0, 0, 1521, 0},
        {"$FOO_PORTS", 0, 0, 0, 0},
        {"70000", 4464, 4464, 4464, 0},  // low 16 bits
        {"65536", 0, 0, 0, 0},
        {"[80,443]", 0, 0, 0, 0},  // lists are not a port form
        {"", 0, 0, 0, 0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szText);
        m_parser.ClearWorkingRecords();
        m_parser.ParsePort(c.szText, kSideDestination);
        const RuleNode& h = *m_parser.CurrentHeader();
        EXPECT_EQ(h.m_nDstPortLow, c.nLow);
        EXPECT_EQ(h.m_nDstPortHigh, c.nHigh);
        EXPECT_EQ(h.m_nDstPort, c.nPort);
        EXPECT_EQ(h.m_bDstPortNot, c.bNot);
        // Parsing the destination must leave the source port fields at zero.
        EXPECT_EQ(h.m_nSrcPortHigh, 0);
        EXPECT_EQ(h.m_nSrcPort, 0);
    }
    // No port form, not even an unknown variable or a list, shows a message here.
    EXPECT_TRUE(m_rec.Messages().empty());
}

// IPv6 texts beside IPv4 ones: each family matches only its own packets,
// whatever the negation; lists, nesting and variables as for IPv4.
TEST_F(RuleHeaderTest, Ip6AddressesAndMixedLists)
{
    // The host's one IPv6 address, 2001:db8::5 as a /128 prefix, so $HOME_NET matches it alone
    // among the IPv6 probes.
    m_parser.SetHomeNet6({Ip6Prefix{{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}, 128}});
    struct Case {
        std::string strText;
        int nResult;
        std::vector<std::pair<const char*, int>> aProbes6;
        std::vector<std::pair<uint32_t, int>> aProbes4;
        Messages aMessages;
    };
    const uint32_t kTen = Ip(10, 1, 2, 3), kEleven = Ip(11, 0, 0, 1), kHome4 = Ip(10, 1, 1, 1);
    // /33 splits at the top bit of the third group, so 8000 is inside and 7fff outside; fe80::/10
    // runs from fe80 to febf. A negated IPv6-only side still rejects IPv4 packets, and a faulty
    // text leaves the side zeroed, which matches every IPv4 address but no IPv6 one.
    const Case aCases[] = {
        {"2001:db8::1", 1, {{"2001:db8::1", 1}, {"2001:db8::2", 0}}, {{kTen, 0}, {0, 0}}, {}},
        {"2001:db8::/32", 1, {{"2001:db8:ffff::1", 1}, {"2001:db9::1", 0}}, {{kTen, 0}}, {}},
        {"2001:db8:8000::/33", 1, {{"2001:db8:8000::1", 1}, {"2001:db8:7fff::1", 0}}, {}, {}},
        {"::/0", 1, {{"fe80::1", 1}}, {{kTen, 0}}, {}},
        {"!fe80::/10", 1, {{"fe80::1", 0}, {"febf::1", 0}, {"2001:db8::1", 1}}, {{kTen, 0}, {kEleven, 0}}, {}},
        // Not "any", although it begins with "a".
        {"abcd::1", 1, {{"abcd::1", 1}, {"abcd::2", 0}}, {{kTen, 0}}, {}},
        {"any", 1, {{"2001:db8::1", 1}}, {{kTen, 1}}, {}},
        // IPv4-only sides never match an IPv6 address, negated or not.
        {"10.0.0.0/8", 1, {{"2001:db8::1", 0}}, {{kTen, 1}}, {}},
        {"!10.0.0.0/8", 1, {{"2001:db8::1", 0}}, {{kTen, 0}, {kEleven, 1}}, {}},
        {"![10.0.0.0/8]", 1, {{"2001:db8::1", 0}}, {{kEleven, 1}}, {}},
        {"[2001:db8::/32,10.0.0.0/8]", 1, {{"2001:db8::7", 1}, {"fd00::1", 0}}, {{kTen, 1}, {kEleven, 0}}, {}},
        {"![2001:db8::/32,10.0.0.0/8]", 1, {{"2001:db8::7", 0}, {"fd00::1", 1}}, {{kTen, 0}, {kEleven, 1}}, {}},
        {"![2001:db8::/32]", 1, {{"2001:db8::7", 0}, {"fd00::1", 1}}, {{kTen, 0}, {kEleven, 0}}, {}},
        {"[[2001:db8::/32,fd00::/8],192.168.0.0/16]", 1, {{"fd12::1", 1}, {"fe80::1", 0}},
         {{Ip(192, 168, 3, 4), 1}, {kTen, 0}}, {}},
        {"[10.0.0.0/8,!fd00::/8]", 1, {{"fd00::1", 0}, {"2001:db8::1", 1}}, {{kTen, 1}, {kEleven, 0}}, {}},
        // The host's IPv6 addresses for IPv6 packets, its IPv4 value for IPv4.
        {"$HOME_NET", 1, {{"2001:db8::5", 1}, {"2001:db8::6", 0}}, {{kHome4, 1}, {kTen, 0}}, {}},
        {"$EXTERNAL_NET", 1, {{"2001:db8::5", 0}, {"fe80::1", 1}}, {{kHome4, 0}, {kTen, 1}}, {}},
        {"[$HTTP_SERVERS,fd00::/8]", 1, {{"2001:db8::5", 1}, {"fd00::9", 1}, {"2001:db8::6", 0}}, {{kHome4, 1}}, {}},
        // Faults: the usual message naming the text; the side stays as it
        // was, as for any address that does not parse.
        {"2001:db8::zz", 0, {{"2001:db8::1", 0}}, {{kTen, 1}}, {{"2001:db8::zz" + kUndefined, "Error"}}},
        {"2001:db8::/129", 0, {{"2001:db8::1", 0}}, {}, {{"2001:db8::/129" + kUndefined, "Error"}}},
        {"2001:db8::/x", 0, {}, {}, {{"2001:db8::/x" + kUndefined, "Error"}}},
        {"[2001:db8::1", 0, {{"2001:db8::1", 0}}, {}, {{"[2001:db8::1" + kUndefined, "Error"}}},
        {std::string(60, ':'), 0, {}, {}, {{std::string(60, ':') + kUndefined, "Error"}}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.strText);
        m_parser.ClearWorkingRecords();
        m_rec.Clear();
        EXPECT_EQ(m_parser.ParseNet(c.strText, kSideSource), c.nResult);
        EXPECT_EQ(m_rec.Messages(), c.aMessages);
        // IPv6 probes go through MatchRuleSide6, IPv4 probes through MatchSide on the same header.
        for (const auto& [szAddr, bMatch] : c.aProbes6)
            EXPECT_EQ(MatchesSource6(szAddr), bMatch) << szAddr;
        for (const auto& [nAddr, bMatch] : c.aProbes4)
            EXPECT_EQ(MatchesSource(nAddr), bMatch) << std::hex << nAddr;
    }
}

TEST_F(RuleHeaderTest, HomeNetWithoutIp6Addresses)
{
    // No IPv6 address of the host: $HOME_NET matches no IPv6 address and
    // $EXTERNAL_NET every one.
    m_parser.SetHomeNet6({});
    EXPECT_EQ(m_parser.ParseNet("$HOME_NET", kSideSource), 1);
    EXPECT_EQ(m_parser.ParseNet("$EXTERNAL_NET", kSideDestination), 1);
    const Ip6 addr = Ip6Of("2001:db8::1");
    // The source side holds $HOME_NET and matches no IPv6 address; the destination side holds
    // $EXTERNAL_NET and matches every one.
    EXPECT_EQ(MatchRuleSide6(*m_parser.CurrentHeader(), false, addr.data()), 0);
    EXPECT_EQ(MatchRuleSide6(*m_parser.CurrentHeader(), true, addr.data()), 1);
}

TEST_F(RuleHeaderTest, PortLists)
{
    struct Probe {
        uint16_t nPort;
        int bExtended;  // accepted in extended detection
        int bDefault;   // and as the port fields have always read the list
    };
    struct Case {
        std::string strText;
        bool bList;
        std::vector<Probe> aProbes;
        Messages aMessages;
    };
    // The single message a malformed list yields: its text followed by " is not a port list"; for
    // the "!" case the message quotes the text without the "!".
    const auto notList = [](const std::string& s) { return Messages{{s + " is not a port list", "Error"}}; };
    // Default reading of [25,587]: the fields take "[" as 0, so only port 0 passes. For
    // [80,8000:8080] they read 0 to 8080, so 7999 passes by default but not in extended detection.
    // An unknown variable builds no list when alone and is skipped silently beside other members.
    const Case aCases[] = {
        {"[25,587]", true, {{25, 1, 0}, {587, 1, 0}, {26, 0, 0}, {0, 0, 1}}, {}},
        // The fields read "[" as 0 and the number after the first ":" as
        // the upper bound.
        {"[80,8000:8080]", true, {{80, 1, 1}, {8000, 1, 1}, {8080, 1, 1}, {8081, 0, 0}, {7999, 0, 1}}, {}},
        {"[1024:,:10]", true, {{5, 1, 0}, {11, 0, 0}, {65535, 1, 0}}, {}},
        {"![25,587]", true, {{25, 0, 1}, {80, 1, 1}, {0, 1, 0}}, {}},
        {"[1:1024,!80]", true, {{80, 0, 1}, {443, 1, 1}, {1025, 0, 0}}, {}},
        {"[$HTTP_PORTS,[8080,8443]]", true, {{80, 1, 0}, {8443, 1, 0}, {81, 0, 0}}, {}},
        // An unknown port variable says nothing, as it does alone.
        {"[$HTTP_PORTS_ALT,8080]", true, {{8080, 1, 0}}, {}},
        {"[$HTTP_PORTS_ALT]", false, {}, {}},
        // Malformed lists: a message naming the text; the fields as before.
        {"[25,x]", false, {}, notList("[25,x]")},
        {"[25,,587]", false, {}, notList("[25,,587]")},
        {"[25", false, {}, notList("[25")},
        {"[]", false, {}, notList("[]")},
        {"[9:8]", false, {}, notList("[9:8]")},
        {"[70000]", false, {}, notList("[70000]")},
        {"[25]]", false, {}, notList("[25]]")},
        {"!" + std::string(2000, '['), false, {}, notList(std::string(2000, '['))},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.strText);
        m_parser.ClearWorkingRecords();
        m_rec.Clear();
        m_parser.ParsePort(c.strText, kSideDestination);
        const RuleNode& h = *m_parser.CurrentHeader();
        EXPECT_EQ(h.m_pDstPortList != nullptr, c.bList);
        EXPECT_EQ(h.m_pSrcPortList, nullptr);
        EXPECT_EQ(m_rec.Messages(), c.aMessages);
        // A list text never fills the single port field.
        EXPECT_EQ(h.m_nDstPort, 0);
        for (const Probe& p : c.aProbes) {
            SCOPED_TRACE(p.nPort);
            // Source port 1 with the probe as destination port, once in extended detection and
            // once in the default reading.
            EXPECT_EQ(PortListsAccept(h, true, 1, p.nPort), p.bExtended);
            EXPECT_EQ(PortListsAccept(h, false, 1, p.nPort), p.bDefault);
        }
    }
    // The source side is kept apart.
    m_parser.ClearWorkingRecords();
    // A source list: source 3000 passes and 3001 fails while the destination side stays cleared,
    // with 9 as destination port.
    m_parser.ParsePort("[3000,4000]", kSideSource);
    EXPECT_EQ(PortListsAccept(*m_parser.CurrentHeader(), true, 3000, 9), 1);
    EXPECT_EQ(PortListsAccept(*m_parser.CurrentHeader(), true, 3001, 9), 0);
}

TEST(LocalHost, HomeNet6TakesGlobalAndUniqueLocalAddresses)
{
    // Builds one interface entry, up and not loopback unless told otherwise.
    const auto address = [](const char* sz, bool bUp = true, bool bLoopback = false) {
        InterfaceAddress6 a{};
        EXPECT_EQ(inet_pton(AF_INET6, sz, a.m_aBytes), 1);
        a.m_bUp = bUp;
        a.m_bLoopback = bLoopback;
        return a;
    };
    // Kept: the global and the unique local address. Dropped: link-local, loopback, a down
    // interface, multicast, site-local, IPv4-mapped, the unspecified address, the repeat of
    // 2001:db8::5, and a global address on a loopback interface.
    const std::vector<InterfaceAddress6> aInterfaces = {
        address("2001:db8::5"),       address("fd12:3456::7"),       address("fe80::1"),
        address("::1", true, true),   address("2001:db8::9", false), address("ff02::1"),
        address("fec0::1"),           address("::ffff:10.0.0.1"),    address("::"),
        address("2001:db8::5"),       address("2a00:1450::1", true, true),
    };
    const std::vector<Ip6Prefix> aChosen = ChooseHomeNet6(aInterfaces);
    std::vector<std::string> aTexts;
    for (const Ip6Prefix& p : aChosen) {
        char sz[INET6_ADDRSTRLEN] = {};
        inet_ntop(AF_INET6, p.m_aBytes, sz, sizeof sz);
        aTexts.push_back(std::string(sz) + "/" + std::to_string(p.m_nLength));
    }
    EXPECT_EQ(aTexts, (std::vector<std::string>{"2001:db8::5/128", "fd12:3456::7/128"}));
    // No interfaces give no prefixes.
    EXPECT_TRUE(ChooseHomeNet6({}).empty());
}

TEST(LocalHost, LastAddressDecides)
{
    struct Case {
        const char* szName;
        std::vector<uint32_t> aLookup, aInterfaces;
        std::string strHomeNet;
    };
    // The last lookup address decides even when it is loopback, as in "loopback among others";
    // only when all lookup addresses are loopback or there are none does the last interface
    // decide. With nothing at all the result is empty.
    const Case aCases[] = {
        {"last lookup address", {Ip(192, 168, 0, 5), Ip(10, 1, 1, 1)}, {Ip(172, 16, 0, 1)}, "10.1.1.1/32"},
        {"loopback only: last interface", {Ip(127, 0, 1, 1)}, {Ip(192, 168, 1, 7), Ip(10, 0, 0, 2)}, "10.0.0.2/32"},
        {"loopback only, no interface", {Ip(127, 0, 1, 1)}, {}, "127.0.1.1/32"},
        {"loopback among others", {Ip(192, 168, 0, 5), Ip(127, 0, 1, 1)}, {Ip(10, 0, 0, 9)}, "127.0.1.1/32"},
        {"lookup failed: last interface", {}, {Ip(10, 0, 0, 9)}, "10.0.0.9/32"},
        {"lookup failed, no interface", {}, {}, ""},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(ChooseHomeNet(c.aLookup, c.aInterfaces), c.strHomeNet);
    }
}

TEST(LocalHost, ConstructorResolvesThisHost)
{
    // The guard is installed before the parser, so any message the constructor's lookup shows is
    // recorded.
    CMessageRecorder rec;
    CScopedMessageBox guard(&rec);
    CRuleParser parser;
    EXPECT_TRUE(rec.Messages().empty());
    const std::string& strHomeNet = parser.HomeNet();
    // A host whose name does not resolve has an empty home network; the test then cannot check a
    // real address.
    if (strHomeNet.empty())
        GTEST_SKIP() << "this host's name does not resolve";
    ASSERT_GT(strHomeNet.size(), 3u);
    // The chosen address carries the /32 suffix, as ChooseHomeNet returns it.
    EXPECT_EQ(strHomeNet.substr(strHomeNet.size() - 3), "/32");
    parser.ClearWorkingRecords();
    // The resolved value must parse as $HOME_NET without any message.
    EXPECT_EQ(parser.ParseNet("$HOME_NET", kSideSource), 1);
    EXPECT_TRUE(rec.Messages().empty());
}

}  // namespace
}  // namespace tarnwick
