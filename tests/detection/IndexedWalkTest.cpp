// The indexed walk (candidates by destination port, filtered by source port
// and TCP flags) raises the same alerts as the plain walk of the whole set.
#include <gtest/gtest.h>

#include <random>

#include "detection/AnalyserFixture.h"

namespace tarnwick::test {
namespace {

std::string RandomPort(std::mt19937& rng)
{
    const char* const aszPorts[] = {"any", "80", "21", "1024:", ":1023", "!80", "6000:6010", "53", "2000", "$HTTP_PORTS"};
    return aszPorts[rng() % std::size(aszPorts)];
}

std::string RandomOptions(std::mt19937& rng, int nSid)
{
    const char* const aszOptions[] = {"",           "flags:S; ",   "flags:A+; ", "flags:*SF,12; ", "flags:0; ", "flags:SA,12; ",
                                      "ttl:>60; ",  "dsize:>4; ",  "content:\"GE\"; ", "content:\"x\"; nocase; ",
                                      "fragbits:M+; ", "itype:8; ", "tos:!0; ",
                                      "content:\"GE\"; depth:2; ", "content:\"ge\"; offset:0; depth:2; nocase; ",
                                      "content:\"l\"; offset:3; depth:1; ", "fragbits:!D; ", "fragbits:D; ",
                                      "ipopts:any; ", "ipopts:rr; "};
    std::string str = aszOptions[rng() % std::size(aszOptions)];
    if (rng() % 3 == 0)
        str += aszOptions[rng() % std::size(aszOptions)];
    return str + "sid:" + std::to_string(nSid) + ";";
}

class IndexedWalkTest : public AnalyserFixture
{
};

TEST_F(IndexedWalkTest, SameAlertsAsThePlainWalk)
{
    std::mt19937 rng(2024);
    std::string strRules;
    const char* const aszProtocols[] = {"tcp", "udp", "icmp"};
    for (int i = 1; i <= 400; ++i)
        strRules += std::string("alert ") + aszProtocols[rng() % 3] + " any " + RandomPort(rng) + " -> any " +
                    RandomPort(rng) + " (" + RandomOptions(rng, i) + ")\n";

    std::vector<std::vector<uint8_t>> aFrames;
    const uint16_t aPorts[] = {80, 21, 53, 1023, 1025, 2000, 6005, 7000, 443, 0};
    const uint8_t aFlags[] = {kTcpSyn, kTcpAck, kTcpSyn | kTcpAck, kTcpFin | kTcpSyn, 0, kTcpAck | kTcpPsh | 0x40, kTcpSyn | kTcpAck | 0x80};
    const char* const aszPayloads[] = {"", "GET /", "xX", "hello world", "get", "G", "Ge"};
    for (int i = 0; i < 3000; ++i) {
        const uint16_t nSrc = aPorts[rng() % std::size(aPorts)], nDst = aPorts[rng() % std::size(aPorts)];
        const char* szPayload = aszPayloads[rng() % std::size(aszPayloads)];
        CFrameBuilder b;
        switch (rng() % 3) {
        case 0: b.Tcp("192.0.2.1", nSrc, "10.0.0.1", nDst, aFlags[rng() % std::size(aFlags)]); break;
        case 1: b.Udp("192.0.2.1", nSrc, "10.0.0.1", nDst); break;
        default: b.Icmp("192.0.2.1", "10.0.0.1", rng() % 2 ? 8 : 3); break;
        }
        if (rng() % 4 == 0)
            b.DontFragment();
        if (rng() % 5 == 0)
            b.IpOptions({7, 3, 4, 0});
        aFrames.push_back(b.Ttl(static_cast<uint8_t>(rng() % 128)).Tos(static_cast<uint8_t>(rng() % 2)).Payload(szPayload).Build());
    }

    const auto run = [&](bool bIndexed) {
        Load(strRules);
        if (!bIndexed) {
            for (int nSet = 0; nSet < kRuleSetCount; ++nSet)
                if (RuleNode* pHead = m_pRules->RuleSets()[nSet])
                    pHead->m_pSetIndex = nullptr;
        }
        m_rows.Clear();
        for (const auto& frame : aFrames)
            Feed(frame);
        return m_rows.Rows();
    };
    const auto aIndexed = run(true);
    const auto aPlain = run(false);
    EXPECT_GT(aPlain.size(), 300u);
    EXPECT_EQ(aIndexed, aPlain);
}

}  // namespace
}  // namespace tarnwick::test
