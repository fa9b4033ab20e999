// Rule options: cutting the options text into items, the keyword table and
// the value syntax of each keyword, written into the store's working block.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/MessageBox.h"
#include "rules/RuleParser.h"

namespace tarnwick {
namespace {

// Tests run one options text at a time through the parser: clear its working records, call
// ParseRuleOptions, then read the block that CurrentOptions points to. The fixture collects
// diagnostics in a recorder, and several tests check that no message was raised. The
// member-pointer table of presence flags lets one test check that each keyword sets exactly its
// own flag. The table-driven cases state the value syntax directly: where a number gets cut, which
// byte order it is stored in, and what a later item of the same keyword replaces. kPath is passed
// along as the file name of each text.
constexpr std::string_view kPath = "bin_rule_data/bin_test.rules";

// Every presence flag, to check that an item sets its own and no other.
constexpr int32_t RuleOptions::*kPresenceFlags[] = {
    &RuleOptions::m_bTtl,        &RuleOptions::m_bTos,       &RuleOptions::m_bId,        &RuleOptions::m_bIpopts,
    &RuleOptions::m_bFragbits,   &RuleOptions::m_bFlags,     &RuleOptions::m_bSeq,       &RuleOptions::m_bAck,
    &RuleOptions::m_bItype,      &RuleOptions::m_bIcode,     &RuleOptions::m_bIcmpSeq,   &RuleOptions::m_bDsize,
    &RuleOptions::m_bContent,    &RuleOptions::m_bContentList, &RuleOptions::m_bOffset,  &RuleOptions::m_bDepth,
    &RuleOptions::m_bNocase,     &RuleOptions::m_bSession,   &RuleOptions::m_bUricontent, &RuleOptions::m_bSameip,
    &RuleOptions::m_bStateless,  &RuleOptions::m_bRegex,     &RuleOptions::m_bMsg,       &RuleOptions::m_bIcmpId,
    &RuleOptions::m_bLogto,      &RuleOptions::m_bRpc,       &RuleOptions::m_bResp,      &RuleOptions::m_bReact,
    &RuleOptions::m_bReference,  &RuleOptions::m_bSid,       &RuleOptions::m_bRev,       &RuleOptions::m_bClasstype,
    &RuleOptions::m_bPriority,   &RuleOptions::m_bTag,       &RuleOptions::m_bIpProto,
};

// Adds the raw values of all listed flags through their member pointers, so a result of 1 together
// with the expected flag equal to 1 means no other listed flag was touched. A flag stored as 2
// would also break the count.
int CountPresenceFlags(const RuleOptions& o)
{
    int n = 0;
    for (const auto pFlag : kPresenceFlags)
        n += o.*pFlag;
    return n;
}

// m_recorder is declared before m_guard, so it is built before the guard takes its address and
// destroyed after the guard goes away.
class RuleOptionsTest : public ::testing::Test
{
protected:
    // Parses one options text into a cleared working block.
    const RuleOptions& Parse(std::string_view szOptions)
    {
        // Needed between cases because items write into the same block in place. Without the
        // clear, flags, texts and patterns from the previous case would carry over into this one.
        m_parser.ClearWorkingRecords();
        m_parser.ParseRuleOptions(szOptions, kPath);
        // The reference points into the parser's working block and stays valid only until the next
        // Parse call rewrites that block.
        return *m_parser.CurrentOptions();
    }
    // Maps a null text to "(null)" so that an absent msg or reference can be compared with
    // EXPECT_EQ against an expected nullptr.
    std::string Text(const char* sz) { return sz ? std::string(sz) : std::string("(null)"); }

    CMessageRecorder m_recorder;
    CScopedMessageBox m_guard{&m_recorder};
    CRuleParser m_parser;
};

TEST_F(RuleOptionsTest, EveryKeywordSetsItsOwnPresenceFlag)
{
    struct Case {
        const char* szOptions;
        int32_t RuleOptions::*pFlag;
    };
    const Case aCases[] = {
        {"msg:\"x\";", &RuleOptions::m_bMsg},
        {"logto:file;", &RuleOptions::m_bLogto},
        {"ttl:5;", &RuleOptions::m_bTtl},
        {"tos:1;", &RuleOptions::m_bTos},
        {"id:1;", &RuleOptions::m_bId},
        {"ipopts:rr;", &RuleOptions::m_bIpopts},
        {"fragbits:D;", &RuleOptions::m_bFragbits},
        {"dsize:1;", &RuleOptions::m_bDsize},
        {"flags:S;", &RuleOptions::m_bFlags},
        {"seq:1;", &RuleOptions::m_bSeq},
        {"ack:1;", &RuleOptions::m_bAck},
        {"itype:8;", &RuleOptions::m_bItype},
        {"icode:0;", &RuleOptions::m_bIcode},
        {"icmp_id:1;", &RuleOptions::m_bIcmpId},
        {"icmp_seq:1;", &RuleOptions::m_bIcmpSeq},
        {"content:\"a\";", &RuleOptions::m_bContent},
        {"content_list:\"f\";", &RuleOptions::m_bContentList},
        {"offset:1;", &RuleOptions::m_bOffset},  // set even though ignored
        {"depth:1;", &RuleOptions::m_bDepth},
        {"nocase;", &RuleOptions::m_bNocase},
        {"session:all;", &RuleOptions::m_bSession},
        {"rpc:1,2,3;", &RuleOptions::m_bRpc},
        {"resp:rst_all;", &RuleOptions::m_bResp},
        {"react:block;", &RuleOptions::m_bReact},
        {"reference:cve,1999-0001;", &RuleOptions::m_bReference},
        {"sid:1;", &RuleOptions::m_bSid},
        {"rev:1;", &RuleOptions::m_bRev},
        {"classtype:misc-attack;", &RuleOptions::m_bClasstype},
        {"priority:1;", &RuleOptions::m_bPriority},
        {"uricontent:\"a\";", &RuleOptions::m_bUricontent},
        {"tag:session,10;", &RuleOptions::m_bTag},
        {"ip_proto:6;", &RuleOptions::m_bIpProto},
        {"sameip:x;", &RuleOptions::m_bSameip},
        {"regex:a.b;", &RuleOptions::m_bRegex},
    };
    // Each case runs through Parse, so the fixture clears the block first and no flag leaks from
    // the previous keyword.
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szOptions);
        const RuleOptions& o = Parse(c.szOptions);
        EXPECT_EQ(o.*c.pFlag, 1);
        // Together with the line above, this proves the keyword set its own flag to exactly 1 and
        // left every other listed flag at 0. offset counts here even though it has no effect
        // without an earlier content.
        EXPECT_EQ(CountPresenceFlags(o), 1);
    }
    // Only one recorder serves the whole loop, so an empty list means none of the keywords raised
    // a message.
    EXPECT_TRUE(m_recorder.Messages().empty());
}

TEST_F(RuleOptionsTest, ItemsWithoutEffect)
{
    // sameip and stateless without a colon, the activates, activated_by and count keywords, wrong
    // case and unknown names all leave the block as cleared. A text with no ";" at all yields no
    // items.
    const char* aszOptions[] = {
        "sameip;", "stateless;", "stateless", "activates:1;", "activated_by:1;", "count:5;",
        "nocase ;",  // the keyword includes its ";"
        "SID:5;", "Msg:\"x\";",  // keywords are case-sensitive
        "unknown:1;", ";;;", "sid:5",  // no ";": no options at all
    };
    for (const char* sz : aszOptions) {
        SCOPED_TRACE(sz);
        const RuleOptions& o = Parse(sz);
        EXPECT_EQ(CountPresenceFlags(o), 0);
        EXPECT_EQ(o.m_nSid, 0);
        EXPECT_EQ(o.m_szMsg, nullptr);
        // stateless without a value leaves m_nStateless at 0, so the bare keyword changes nothing.
        EXPECT_EQ(o.m_nStateless, 0);
    }
    EXPECT_TRUE(m_recorder.Messages().empty());
}

TEST_F(RuleOptionsTest, CuttingItems)
{
    struct Case {
        const char* szOptions;
        const char* szMsg;  // nullptr: no msg
        int32_t nSid;
        int32_t nRev;
    };
    // An item runs up to the next ";" and keeps its "\;" escapes. The value starts after the colon
    // and any white space and keeps trailing spaces. Text after the last ";" is dropped.
    const Case aCases[] = {
        {"msg:\"hi\";sid:7;rev:2;", "\"hi\"", 7, 2},
        {"msg: \"hi\"; sid: 7; rev:\t2;", "\"hi\"", 7, 2},          // spaces after colons and semicolons
        {"  msg:\"hi\";   sid:7;", "\"hi\"", 7, 0},                   // leading white space
        {"msg:\"hi\"; sid:7; rev:2", "\"hi\"", 7, 0},                 // last item without ";" is ignored
        {"msg:\"a\\;b\"; sid:7;", "\"a\\;b\"", 7, 0},                 // "\;" stays in the item
        {"sid:7; msg:\"a\\;", "\"a\\", 7, 0},                         // the last ";" always ends an item
        {";sid:7;", nullptr, 7, 0},                                     // empty first item
        {"sid:7; rev:2; trailing text", nullptr, 7, 2},                 // text after the last ";"
        {"msg:\"x\" ;", "\"x\" ", 0, 0},                                // value runs up to the ";"
        {"sid:-3;", nullptr, -3, 0},
        {"sid:12abc;", nullptr, 12, 0},
        {"sid:abc;", nullptr, 0, 0},
        {"sid:4294967297;", nullptr, 1, 0},                             // low 32 bits
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szOptions);
        const RuleOptions& o = Parse(c.szOptions);
        EXPECT_EQ(Text(o.m_szMsg), Text(c.szMsg));
        EXPECT_EQ(o.m_nSid, c.nSid);
        EXPECT_EQ(o.m_nRev, c.nRev);
    }
}

TEST_F(RuleOptionsTest, OptionBlockIsHookedToTheHeaderAndTextsAreCopies)
{
    m_parser.ClearWorkingRecords();
    // Nulling the header's pointer first shows that ParseRuleOptions itself hooks the working
    // block to the header.
    m_parser.CurrentHeader()->m_pOptions = nullptr;
    std::string strOptions = "msg:\"copy\"; reference:url,example.org; content_list:\"list\";";
    m_parser.ParseRuleOptions(strOptions, kPath);
    EXPECT_EQ(m_parser.CurrentHeader()->m_pOptions, m_parser.CurrentOptions());
    // Overwriting the source buffer in place proves that msg, reference and content_list are held
    // as separate copies, not as views into the rule text.
    strOptions.assign(strOptions.size(), 'X');  // the rule line's buffer goes away
    const RuleOptions& o = *m_parser.CurrentOptions();
    EXPECT_EQ(Text(o.m_szMsg), "\"copy\"");
    EXPECT_EQ(Text(o.m_szReference), "url,example.org");
    EXPECT_EQ(Text(o.m_szContentList), "\"list\"");

    m_parser.CurrentHeader()->m_pOptions = nullptr;
    // Even a text that gives no item still hooks the block to the header.
    m_parser.ParseRuleOptions("no options", kPath);
    EXPECT_EQ(m_parser.CurrentHeader()->m_pOptions, m_parser.CurrentOptions());
}

TEST_F(RuleOptionsTest, TtlAndDsizeForms)
{
    struct Case {
        const char* szOptions;
        int32_t nTtl, nTtlLower, nTtlUpper;
        int32_t nDsize, nDsizeLower, nDsizeUpper;
    };
    const Case aCases[] = {
        {"ttl:>64;", -1, 64, 255, 0, 0, 0},
        {"ttl:<5;", -1, 0, 5, 0, 0, 0},
        {"ttl:128;", 128, 128, 128, 0, 0, 0},
        {"ttl: > 64;", -1, 64, 255, 0, 0, 0},
        {"ttl:>5; ttl:7;", 7, 7, 7, 0, 0, 0},  // the later item replaces
        {"dsize:>100;", 0, 0, 0, -1, 100, 1500},
        {"dsize:<10;", 0, 0, 0, -1, 0, 10},
        {"dsize:300;", 0, 0, 0, 300, -1, -1},
        {"dsize:>5; dsize:7;", 0, 0, 0, 7, -1, -1},
        {"ttl:3; msg:\"late\";", 3, 3, 3, 0, 0, 0},  // ttl before msg keeps its effect
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szOptions);
        const RuleOptions& o = Parse(c.szOptions);
        EXPECT_EQ(o.m_nTtl, c.nTtl);
        EXPECT_EQ(o.m_nTtlLower, c.nTtlLower);
        EXPECT_EQ(o.m_nTtlUpper, c.nTtlUpper);
        EXPECT_EQ(o.m_nDsize, c.nDsize);
        EXPECT_EQ(o.m_nDsizeLower, c.nDsizeLower);
        EXPECT_EQ(o.m_nDsizeUpper, c.nDsizeUpper);
    }
}

TEST_F(RuleOptionsTest, TcpFlags)
{
    struct Case {
        const char* szOptions;
        uint8_t nFlags, nModifier, nMask;
    };
    const Case aCases[] = {
        {"flags:SF,12;", 0x03, 0, 0xC0},   // reserved bits ignored
        {"flags:S0;", 0x00, 0, 0x00},      // "0" clears the letters before it
        {"flags:0S;", 0x02, 0, 0x00},
        {"flags:*SF;", 0x03, 2, 0x00},     // SYN or FIN
        {"flags:+SA;", 0x12, 1, 0x00},
        {"flags:!R;", 0x04, 3, 0x00},
        {"flags:fsrpau21;", 0xFF, 0, 0x00},
        {"flags:A+, s 1;", 0x10, 1, 0x82},  // white space after "," skipped, others ignored
        {"flags:S,x+0;", 0x02, 0, 0x00},
        {"flags:S,1; flags:A;", 0x10, 0, 0x00},  // the later item replaces bits, modifier and mask
        {"flags:*S; flags:F;", 0x01, 0, 0x00},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szOptions);
        const RuleOptions& o = Parse(c.szOptions);
        EXPECT_EQ(o.m_nTcpFlags, c.nFlags);
        EXPECT_EQ(o.m_nTcpFlagsModifier, c.nModifier);
        EXPECT_EQ(o.m_nTcpFlagsMask, c.nMask);
    }
}

TEST_F(RuleOptionsTest, FragmentBitsInNetworkOrder)
{
    struct Case {
        const char* szOptions;
        uint16_t nHostBits;
        uint8_t nModifier;
    };
    const Case aCases[] = {
        {"fragbits:D;", 0x4000, 0},
        {"fragbits:+MR;", 0xA000, 1},
        {"fragbits:*d;", 0x4000, 2},
        {"fragbits:!Dx;", 0x4000, 3},
        {"fragbits:mr*;", 0xA000, 2},
        {"fragbits:D; fragbits:M;", 0x2000, 0},
        {"fragbits:+D; fragbits:M;", 0x2000, 0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szOptions);
        const RuleOptions& o = Parse(c.szOptions);
        EXPECT_EQ(o.m_nFragBits, htons(c.nHostBits));
        EXPECT_EQ(o.m_nFragBitsModifier, c.nModifier);
    }
}

TEST_F(RuleOptionsTest, NumbersAndTheirByteOrder)
{
    const RuleOptions& o = Parse(
        "id:70000; seq:16909060; ack:1; itype:8; icode:3; icmp_id:258; icmp_seq:772; "
        "sid:1000001; rev:3; priority:2; threshold:10; tos:300;");
    // id keeps only the low 16 bits in host order: 70000 & 0xFFFF is 4464. By contrast, seq and
    // ack are stored as htonl of the parsed value (16909060 is 0x01020304).
    EXPECT_EQ(o.m_nIpId, 70000 & 0xFFFF);  // host order, low bits
    EXPECT_EQ(o.m_nSeq, htonl(16909060));
    EXPECT_EQ(o.m_nAck, htonl(1));
    EXPECT_EQ(o.m_nIcmpType, 8);
    EXPECT_EQ(o.m_nIcmpCode, 3);
    EXPECT_EQ(o.m_nIcmpId, htons(258));
    // icmp_seq holds the network-order 16-bit value widened to 32 bits, so the expected value is
    // widened the same way before comparing.
    EXPECT_EQ(o.m_nIcmpSeq, uint32_t{htons(772)});
    EXPECT_EQ(o.m_nSid, 1000001);
    EXPECT_EQ(o.m_nRev, 3);
    EXPECT_EQ(o.m_nPriority, 2);
    // threshold has no entry in the presence table, yet its value is still stored.
    EXPECT_EQ(o.m_nThreshold, 10);
    // tos keeps only the low byte: 300 & 0xFF is 44.
    EXPECT_EQ(o.m_nTos, 300 & 0xFF);
}

TEST_F(RuleOptionsTest, Tos)
{
    struct Case {
        const char* szOptions;
        uint8_t nTos, bNot;
    };
    const Case aCases[] = {
        {"tos:8;", 8, 0},
        {"tos:!8;", 8, 1},
        {"tos: !8;", 8, 1},
        {"tos:!8; tos:4;", 4, 0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szOptions);
        const RuleOptions& o = Parse(c.szOptions);
        EXPECT_EQ(o.m_nTos, c.nTos);
        EXPECT_EQ(o.m_bTosNot, c.bNot);
    }
}

TEST_F(RuleOptionsTest, IpOptionNames)
{
    struct Case {
        const char* szOptions;
        uint8_t nCode, bAny;
    };
    const Case aCases[] = {
        {"ipopts:rr;", 7, 0},      {"ipopts:eol;", 0, 0},   {"ipopts:nop;", 1, 0},
        {"ipopts:ts;", 68, 0},     {"ipopts:sec;", 130, 0}, {"ipopts:lsrre;", 132, 0},
        {"ipopts:lsrr;", 131, 0},  {"ipopts:ssrr;", 137, 0}, {"ipopts:satid;", 136, 0},
        {"ipopts:any;", 0, 1},     {"ipopts:bogus;", 0, 0}, {"ipopts: rrx;", 7, 0},
        {"ipopts:any; ipopts:ts;", 68, 0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szOptions);
        const RuleOptions& o = Parse(c.szOptions);
        EXPECT_EQ(o.m_bIpopts, 1);
        EXPECT_EQ(o.m_nIpOption, c.nCode);
        EXPECT_EQ(o.m_bIpOptionAny, c.bAny);
    }
}

TEST_F(RuleOptionsTest, RpcFields)
{
    struct Case {
        const char* szOptions;
        uint32_t nProgram, nVersion, nProcedure, nMask;
    };
    const Case aCases[] = {
        {"rpc:99,*,3;", 99, 0, 3, kRpcProgram | kRpcProcedure},
        {"rpc:*,2,*;", 0, 2, 0, kRpcVersion},
        {"rpc:0x63,*,*;", 99, 0, 0, kRpcProgram},
        {"rpc:0143,*,*;", 99, 0, 0, kRpcProgram},
        {"rpc:100000;", 100000, 0, 0, kRpcProgram},  // the value may end after any field
        {"rpc:1,2;", 1, 2, 0, kRpcProgram | kRpcVersion},
        {"rpc:1/2/3;", 1, 2, 3, kRpcProgram | kRpcVersion | kRpcProcedure},
        {"rpc:0X1f,010,9;", 31, 8, 9, kRpcProgram | kRpcVersion | kRpcProcedure},
        {"rpc:1,2,3; rpc:*,*,4;", 0, 0, 4, kRpcProcedure},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szOptions);
        const RuleOptions& o = Parse(c.szOptions);
        EXPECT_EQ(o.m_nRpcProgram, c.nProgram);
        EXPECT_EQ(o.m_nRpcVersion, c.nVersion);
        EXPECT_EQ(o.m_nRpcProcedure, c.nProcedure);
        EXPECT_EQ(o.m_nRpcMask, c.nMask);
    }
}

TEST_F(RuleOptionsTest, SessionModes)
{
    struct Case {
        const char* szOptions;
        int32_t nMode;
    };
    const Case aCases[] = {
        {"session:printable;", kSessionPrintable}, {"session:binary;", kSessionBinary},
        {"session:all;", kSessionAll},             {"session: allsorts;", kSessionAll},
        {"session:bogus;", 0},                     {"session:binary; session:bogus;", 0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szOptions);
        EXPECT_EQ(Parse(c.szOptions).m_nSession, c.nMode);
    }
}

TEST_F(RuleOptionsTest, ClassTypeLevels)
{
    struct Case {
        const char* szOptions;
        uint8_t nLevel;
    };
    const Case aCases[] = {
        {"classtype:attempted-admin;", 4},
        {"classtype:web-application-attack;", 4},
        {"classtype:misc-activity;", 2},
        {"classtype:web-application-activity;", 3},
        {"classtype:successful-recon-limited;", 3},
        {"classtype:attempted-dos;", 3},
        {"classtype:;", 2},
        {"classtype: ;", 2},
        {"classtype:attempted-adminx;", 4},  // compared over the name's length
        {"classtype:attempted-;", 2},
        {"classtype:attempted-admin; classtype:misc-activity;", 2},
        {"sid:1;", 0},  // no classtype
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szOptions);
        EXPECT_EQ(Parse(c.szOptions).m_nClassLevel, c.nLevel);
    }
    // GetClassTypeLevel is static, and for an empty name it returns the same fallback level 2 that
    // the classtype items get.
    EXPECT_EQ(CRuleParser::GetClassTypeLevel(""), 2);
}

TEST_F(RuleOptionsTest, RepeatedTextsReplace)
{
    // Each repeated text item replaces the earlier copy, so only the last msg, reference and
    // content_list remain.
    const RuleOptions& o = Parse("msg:\"a\"; reference:x; content_list:y; msg:\"b\"; reference:z; content_list:w;");
    EXPECT_EQ(Text(o.m_szMsg), "\"b\"");
    EXPECT_EQ(Text(o.m_szReference), "z");
    EXPECT_EQ(Text(o.m_szContentList), "w");
}

TEST_F(RuleOptionsTest, PatternModifiersApplyToTheLastPattern)
{
    struct Case {
        const char* szOptions;
        int32_t nKind;
        // Offset, depth and nocase of the first and the second pattern.
        int32_t anOffset[2], anDepth[2], abNocase[2];
    };
    const Case aCases[] = {
        {"offset:10; content:\"a\";", 12, {0}, {0}, {0}},  // before any content: ignored
        {"depth:10; nocase; content:\"a\";", 12, {0}, {0}, {0}},
        {"content:\"a\"; offset:3; depth:4; nocase;", 12, {3}, {4}, {1}},
        {"content:\"a\"; content:\"b\"; offset:10; depth:4;", 12, {0, 10}, {0, 4}, {0, 0}},
        {"content:\"a\"; nocase; uricontent:\"b\"; offset:-5; depth:-1;", 18, {0, -5}, {0, -1}, {1, 0}},
        {"content:\"a\"; offset:1; offset:2;", 12, {2}, {0}, {0}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szOptions);
        const RuleOptions& o = Parse(c.szOptions);
        EXPECT_EQ(o.m_nContentKind, c.nKind);
        const ContentPattern* pPattern = o.pPattern;
        // Walks at most two patterns along m_pNext. A missing pattern simply ends the walk, so the
        // number of patterns is not asserted here.
        for (int i = 0; i < 2 && pPattern; ++i, pPattern = pPattern->m_pNext) {
            SCOPED_TRACE(i);
            EXPECT_EQ(pPattern->m_nOffset, c.anOffset[i]);
            EXPECT_EQ(pPattern->m_nDepth, c.anDepth[i]);
            EXPECT_EQ(pPattern->m_bNocase, c.abNocase[i]);
        }
    }
    EXPECT_TRUE(m_recorder.Messages().empty());
}

TEST_F(RuleOptionsTest, ModifiersAfterAFailedContentItem)
{
    // The content item adds no pattern, so offset, depth and nocase have
    // nothing to apply to.
    const RuleOptions& o = Parse("content:abc; offset:3; depth:2; nocase;");
    // An unquoted content value still sets the presence flag and the content kind, but no pattern
    // is added to the list.
    EXPECT_EQ(o.m_bContent, 1);
    EXPECT_EQ(o.m_nContentKind, 12);
    EXPECT_EQ(o.pPattern, nullptr);
    // Exactly one message is recorded, coming from the failed content item. The modifiers that
    // follow it add none.
    EXPECT_EQ(m_recorder.Messages().size(), 1u);
}

}  // namespace
}  // namespace tarnwick
