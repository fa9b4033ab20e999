/*
 * Produces rule text that looks like a large public rule set, deterministic for a seed. Each
 * rule's protocol, port, contents and options come from successive remainders of one std::mt19937,
 * whose sequence the standard fixes. Equal count and seed therefore give equal text. Adding,
 * removing or reordering any draw changes every rule after it for the same seed. PatternText and
 * ContentItem build the option items, and GeneratePublicStyleRules joins them into one line per
 * rule with consecutive sids.
 */
#include "support/RuleGenerator.h"

#include <cstdio>
#include <iterator>
#include <random>

namespace tarnwick::test {
namespace {

// Tokens of common protocols: many public rules share them.
const char* const s_aszTokens[] = {"USER ", "PASS ", "GET /", "POST ", "HTTP/1.", "/bin/sh", "cmd.exe", "SITE ",
                                   "RETR ", "EXPN ", "../..", "/etc/passwd", "|90 90 90|", "|00 01 00 00|",
                                   "admin", "login", "select ", "union", "%252e", "|FF FF FF FF|"};
// Pick chooses among these by rng() modulo the array length.
const char* const s_aszClasses[] = {"attempted-admin", "attempted-recon", "misc-activity", "trojan-activity",
                                    "bad-unknown", "web-application-attack", "policy-violation"};
const char* const s_aszTcpPorts[] = {"21", "22", "23", "25", "80", "110", "139", "143", "443", "445", "1433",
                                     "3306", "8080", "$HTTP_PORTS", "1024:"};
const char* const s_aszUdpPorts[] = {"53", "69", "111", "123", "137", "161", "1900", "5060", "1024:"};
const char* const s_aszFlags[] = {"S", "A+", "PA", "SF,12", "S,12", "R"};

template <class T, size_t N>
const T& Pick(std::mt19937& rng, const T (&a)[N])
{
    return a[rng() % N];
}

// One content's pattern text, 3 to 12 bytes: a word, a hex run or (not as a
// rule's first content, as in real rules) a common token.
std::string PatternText(std::mt19937& rng, bool bMayBeToken)
{
    // nKind 0 gives a token, but only when tokens are allowed (10%); otherwise 0 falls to hex, so
    // hex takes 1 to 3 in ten and a word 7 in ten.
    const unsigned nKind = rng() % 10;
    if (nKind == 0 && bMayBeToken)
        return Pick(rng, s_aszTokens);
    // From 3 to 12 bytes: 3 plus a remainder from 0 to 9.
    const size_t nLength = 3 + rng() % 10;
    std::string str;
    if (nKind <= 2) {
        str = "|";
        char szHex[4];
        for (size_t i = 0; i < nLength; ++i) {
            // Only the first byte has no leading space, so the run reads like "|4A 0B 7F|".
            std::snprintf(szHex, sizeof szHex, i ? " %02X" : "%02X", static_cast<unsigned>(rng() % 256));
            str += szHex;
        }
        return str + "|";
    }
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./=";
    for (size_t i = 0; i < nLength; ++i)
        str += kLetters[rng() % (sizeof kLetters - 1)];
    return str;
}

std::string ContentItem(std::mt19937& rng, bool bSecond)
{
    std::string str = "content:";
    // Only a second content can be negated, one time in ten.
    if (bSecond && rng() % 10 == 0)
        str += '!';
    str += "\"" + PatternText(rng, bSecond) + "\"; ";
    if (rng() % 3 == 0)
        str += "nocase; ";
    // One content in four gets an offset from 0 to 8 and a depth from 12 to 51.
    if (rng() % 4 == 0)
        str += "offset:" + std::to_string(rng() % 9) + "; depth:" + std::to_string(12 + rng() % 40) + "; ";
    return str;
}

}  // namespace

std::string GeneratePublicStyleRules(size_t nRules, uint32_t nSeed, int nFirstSid)
{
    std::mt19937 rng(nSeed);
    std::string strText;
    strText.reserve(nRules * 160);
    for (size_t i = 0; i < nRules; ++i) {
        // Protocol shares out of 20: tcp 13, udp 4, icmp 2, ip 1.
        const unsigned nProto = rng() % 20;
        const char* szProto = nProto < 13 ? "tcp" : nProto < 17 ? "udp" : nProto < 19 ? "icmp" : "ip";
        // The first letter tells tcp and udp apart from icmp and ip.
        const bool bPorted = szProto[0] == 't' || szProto[0] == 'u';
        std::string strSrcPort = "any", strDstPort = "any";
        // One ported rule in three names a service port, and one in five of those puts it on the
        // source side.
        if (bPorted && rng() % 3 == 0) {
            const char* szService = szProto[0] == 't' ? Pick(rng, s_aszTcpPorts) : Pick(rng, s_aszUdpPorts);
            (rng() % 5 == 0 ? strSrcPort : strDstPort) = szService;
        }
        std::string strOptions = "msg:\"public-style rule " + std::to_string(i) + "\"; ";
        strOptions += ContentItem(rng, false);
        // Two rules in five get a second content.
        if (rng() % 5 < 2)
            strOptions += ContentItem(rng, true);
        if (szProto[0] == 't' && rng() % 6 == 0)
            strOptions += std::string("flags:") + Pick(rng, s_aszFlags) + "; ";
        if (rng() % 10 == 0)
            strOptions += std::string("dsize:") + (rng() % 2 ? ">" : "<") + std::to_string(rng() % 400) + "; ";
        if (rng() % 20 == 0)
            strOptions += "ttl:<" + std::to_string(1 + rng() % 128) + "; ";
        if (szProto[0] == 'i' && szProto[1] == 'c' && rng() % 2 == 0)
            strOptions += "itype:" + std::to_string(rng() % 2 ? 8 : rng() % 19) + "; ";
        strOptions += std::string("classtype:") + Pick(rng, s_aszClasses) + "; sid:" +
                      std::to_string(nFirstSid + static_cast<int>(i)) + "; rev:1;";
        strText += std::string("alert ") + szProto + " $EXTERNAL_NET " + strSrcPort + " -> $HOME_NET " + strDstPort +
                   " (" + strOptions + ")\n";
    }
    return strText;
}

}  // namespace tarnwick::test
