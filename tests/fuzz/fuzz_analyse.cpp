// Fuzz target: the input is a sequence of captured frames, each run through
// one sensor's per-frame step (decode, reassemble, heavy-traffic detector,
// rule walk through the fast-pattern prefilter, alert) against rules that use
// every checked option. Layout: a
// 2-byte big-endian length, then that many frame bytes, repeated; each frame
// sits in an allocation of exactly its bytes. An input of odd length runs
// the analyser with extended detection (every match, ip rules, data-less
// floods, IPv6, tunnels, port lists, thresholds), with the alarm sounds on.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "decode/PacketDecoder.h"
#include "detection/Analyser.h"
#include "common/MessageBox.h"
#include "common/SharedSlot.h"
#include "rules/RuleParser.h"

namespace {

using namespace tarnwick;

class CNullMessageBox : public CMessageBox
{
public:
    void Show(std::string_view, std::string_view) override {}
};

class CNullRows : public CRowReceiver
{
public:
    void AddRow(RowTexts, int) override {}
};

constexpr const char* kRules =
    "alert tcp any any -> any any (msg:\"null\"; flags:0; sid:781010;)\n"
    "alert tcp any any -> $HOME_NET 80 (msg:\"get\"; content:\"GET\"; offset:0; depth:3; nocase; sid:1;)\n"
    "alert tcp any any -> any 21 (msg:\"user\"; content:\"USER\"; content:!\"anonymous\"; sid:2;)\n"
    "alert tcp any 1024: -> any :1023 (msg:\"seq\"; seq:0; ack:0; flags:S,12; sid:3;)\n"
    "alert tcp [10.0.0.0/8,!192.168.0.1] any -> !$HOME_NET !80 (msg:\"opts\"; ttl:<5; tos:!0; id:1; "
    "fragbits:M+; ipopts:any; dsize:>0; sid:4;)\n"
    "alert tcp any any -> any 111 (msg:\"rpc tcp\"; rpc:100000,*,*; sid:5;)\n"
    "alert udp any any -> any 111 (msg:\"rpc udp\"; rpc:100000,2,3; sid:6;)\n"
    "alert udp any any -> any 53 (msg:\"dns\"; content:\"|00 01 00 00|\"; offset:4; depth:4; dsize:<512; sid:7;)\n"
    "alert udp any 53 -> any any (msg:\"x\"; ipopts:rr; fragbits:*RD; sid:8;)\n"
    "alert icmp any any -> any any (msg:\"echo\"; itype:8; icode:0; icmp_id:0; icmp_seq:0; sid:9;)\n"
    "alert icmp any any -> any any (msg:\"mask\"; itype:17; dsize:0; sid:781020;)\n"
    "alert icmp any any -> any any (msg:\"any\"; content:\"AAAA\"; sid:10;)\n"
    "alert ip any any -> $HOME_NET any (msg:\"ip\"; content:\"GET\"; sid:11;)\n"
    "alert ip any any -> any 80 (msg:\"ip flags\"; flags:S; ttl:>1; sid:781030;)\n"
    "alert ip any any -> any any (msg:\"ip icmp\"; itype:8; classtype:attempted-admin; sid:12;)\n"
    // IPv6 addresses, port lists and thresholds, which extended detection reads.
    "alert tcp [2001:db8::/32,10.0.0.0/8] any -> [::1,fe80::/10,$HOME_NET] [80,8000:8080] (msg:\"v6\"; flags:S; "
    "ttl:<64; tos:0; sid:13;)\n"
    "alert udp any [53,5353] -> !2001:db8::/32 any (msg:\"v6 udp\"; id:1; fragbits:M; sid:14;)\n"
    "alert icmp any any -> any any (msg:\"icmp6\"; itype:128; icmp_seq:1; content:\"AB\"; sid:15;)\n"
    "alert tcp any any -> any ![22,23] (msg:\"thr\"; threshold: type both, track by_src, count 2, seconds 1; "
    "sid:16;)\n";

struct Engine {
    Engine()
    {
        SetMessageBox(Unowned<CMessageBox>(m_box));
        m_rules.SetHomeNet("10.0.0.1/32");
        // Every set with a content walks through the pattern matcher.
        m_rules.SetPrefilterMode(PrefilterMode::kAlways);
        m_rules.ParseRuleText(kRules, "fuzz.rules");
        m_state.m_pListTableDlg.store(Unowned<CRowReceiver>(m_rows));
        m_state.m_pScannerDlg.store(Unowned<CRowReceiver>(m_rows));
        m_state.m_pHighPPSDlg.store(Unowned<CRowReceiver>(m_rows));
        m_state.m_nHeavyTrafficThreshold = 2;
        m_state.m_bAudioAlarm = 1;
    }
    CNullMessageBox m_box;
    CNullRows m_rows;
    CTarnwickState m_state;
    CRuleParser m_rules;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static Engine s_engine;
    s_engine.m_state.m_bExtendedDetection = static_cast<int>(nSize % 2);
    CPacketDecoder decoder;
    CAnalyser analyser(s_engine.m_state);
    long nSecond = 0;
    while (nSize >= 2) {
        const size_t nLen = std::min<size_t>((size_t{pData[0]} << 8) | pData[1], nSize - 2);
        pData += 2;
        nSize -= 2;
        auto pFrame = std::make_unique<uint8_t[]>(nLen);
        if (nLen > 0)
            std::memcpy(pFrame.get(), pData, nLen);
        pData += nLen;
        nSize -= nLen;
        pcap_pkthdr header{};
        header.ts.tv_sec = nSecond++ / 3;
        header.caplen = header.len = static_cast<bpf_u_int32>(nLen);
        if (decoder.Decode(&analyser.m_Packet, &header, pFrame.get()))
            analyser.ProcessPacket(s_engine.m_rules.RuleSets(), static_cast<int>(nSecond));
    }
    return 0;
}
