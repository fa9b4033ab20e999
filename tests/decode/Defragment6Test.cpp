// CDefragment on IPv6 fragments (extended detection): datagrams rebuilt in
// any order, overlaps and repeats as for IPv4, tiny first fragments, and the
// shared memory budget, timeout and hop-limit checks.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "decode/Defragment.h"
#include "decode/PacketDecoder.h"
#include "common/MessageBox.h"
#include "support/FrameBuilder.h"
#include "support/Ipv6Frame.h"

namespace tarnwick {
namespace {

using namespace test;
using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t n, uint8_t nSeed = 0)
{
    Bytes a(n);
    for (size_t i = 0; i < n; ++i)
        a[i] = static_cast<uint8_t>((i * 7 + nSeed) % 251);
    return a;
}

Bytes Slice(const Bytes& a, size_t nStart, size_t nLen)
{
    return Bytes(a.begin() + static_cast<std::ptrdiff_t>(nStart),
                 a.begin() + static_cast<std::ptrdiff_t>(nStart + nLen));
}

// One IPv6 datagram: the bytes after the fragment header, cut into fragments.
struct Datagram6 {
    uint8_t m_nNext = 6;
    Bytes m_aPart;
    uint32_t m_nId = 0x1234;
    const char* m_szSrc = "2001:db8::1";

    Bytes Fragment(size_t nStart, size_t nLen, bool bMore, uint8_t nHopLimit = 64, bool bAltered = false) const
    {
        Bytes a = Slice(m_aPart, nStart, nLen);
        if (bAltered)
            for (uint8_t& n : a)
                n ^= 0xFF;
        return Ipv6Frame({.aChain = {Ipv6FragmentHeader(static_cast<uint16_t>(nStart / 8), bMore, m_nId)},
                          .nUpper = m_nNext,
                          .aUpper = a,
                          .szSrc = m_szSrc,
                          .nHopLimit = nHopLimit});
    }
    Fragment6Key Key() const
    {
        Fragment6Key key{};
        inet_pton(AF_INET6, m_szSrc, key.m_aSrcAddr);
        inet_pton(AF_INET6, "2001:db8::2", key.m_aDstAddr);
        key.m_nId = htonl(m_nId);
        return key;
    }
};

// TCP 40000 -> 80 carrying nData pattern bytes.
Datagram6 TcpDatagram(size_t nData, uint32_t nId = 0x1234)
{
    Datagram6 d;
    d.m_aPart = TcpSegment(40000, 80, kTcpAck | kTcpPsh, Pattern(nData));
    d.m_nId = nId;
    return d;
}

constexpr int kNotFragment = -1;
constexpr int kNotDecoded = -2;

class CFeeder6
{
public:
    CFeeder6()
    {
        m_Decoder.SetExtended(true);
        m_Defrag.SetExtendedRebuild(true);
    }
    int Feed(const Bytes& frame, long nSeconds = 0)
    {
        m_aFrames.emplace_back(frame, 0xFFFFFFFF, nSeconds, 0);
        const CExactFrame& f = m_aFrames.back();
        if (m_Decoder.Decode(&m_Packet, f.Header(), f.Data()) != 1)
            return kNotDecoded;
        if (!m_Defrag.IsFragment(&m_Packet))
            return kNotFragment;
        return m_Defrag.DefragmentPacket(&m_Packet);
    }
    bool Reassembled() const { return (m_Packet.m_nFlags & PF_REASSEMBLED) != 0; }
    // The rebuilt datagram after its fixed header.
    Bytes AfterIpv6Header() const
    {
        const uint8_t* pEnd = m_Packet.m_pPktData + m_Packet.m_pPktHeader->caplen;
        return Bytes(m_Packet.m_pIp6Header + 40, pEnd);
    }

    CDefragment m_Defrag;
    CPacketDecoder m_Decoder;
    CPacket m_Packet{};
    std::deque<CExactFrame> m_aFrames;
};

class Defragment6Test : public ::testing::Test
{
protected:
    CMessageRecorder m_Recorder;
    CScopedMessageBox m_Guard{&m_Recorder};
};

// A rebuilt IPv6 record: untagged Ethernet, a fixed header that states the
// datagram's length and the first fragment's next header, no fragment
// header, and the transport header decoded from the rebuilt bytes.
void ExpectSoundRebuild6(const CFeeder6& f, uint8_t nNext)
{
    const CPacket& p = f.m_Packet;
    ASSERT_TRUE(f.Reassembled());
    EXPECT_EQ(p.m_bFragmented, 0);
    EXPECT_EQ(p.m_pIpHeader, nullptr);
    ASSERT_EQ(p.m_pIp6Header, p.m_pPktData + 14);
    EXPECT_EQ(ReadBe16(p.m_pPktData + 12), 0x86DD);
    EXPECT_EQ(p.m_pIp6FragHeader, nullptr);
    EXPECT_EQ(ReadBe16(p.m_pIp6Header + 4), p.m_pPktHeader->caplen - 54);
    EXPECT_EQ(p.m_pIp6Header[6], nNext);
    EXPECT_LE(p.m_pPktHeader->caplen, kRebuildBufferSize);
    ASSERT_NE(p.m_pTcpHeader, nullptr);
    EXPECT_EQ(p.m_nSrcPort, 40000);
    EXPECT_EQ(p.m_nDstPort, 80);
    EXPECT_EQ(p.m_nIp6Protocol, 6);
}

TEST_F(Defragment6Test, ArrivalOrdersOverlapsAndRepeats)
{
    struct Piece {
        size_t nStart, nLen;
        bool bMore;
        int nResult = 1;
        bool bAltered = false;  // same offset, other bytes
    };
    struct Case {
        const char* szName;
        std::vector<Piece> aPieces;
        std::vector<std::pair<size_t, size_t>> aExpected;  // slices of the datagram, concatenated
    };
    // 20-byte TCP header and 3012 bytes of data: 3032 bytes after the fragment header.
    const Case aCases[] = {
        {"in_order", {{0, 1448, true}, {1448, 1448, true}, {2896, 136, false}}, {{0, 3032}}},
        {"reversed", {{2896, 136, false}, {1448, 1448, true}, {0, 1448, true}}, {{0, 3032}}},
        {"last_first_middle", {{2896, 136, false}, {0, 1448, true}, {1448, 1448, true}}, {{0, 3032}}},
        // Offsets order the copies; an overlap is not merged, as for IPv4.
        {"overlapping", {{0, 1456, true}, {1448, 1584, false}}, {{0, 1456}, {1448, 1584}}},
        {"repeat_keeps_first",
         {{0, 1448, true}, {1448, 1584, true}, {1448, 1584, true, 0, true}, {2896, 136, false}},
         {{0, 1448}, {1448, 1584}, {2896, 136}}},
        {"second_first_dropped", {{0, 1448, true}, {0, 1448, true, 0, true}, {1448, 1584, false}}, {{0, 3032}}},
    };
    uint32_t nId = 100;
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        CFeeder6 f;
        Datagram6 d = TcpDatagram(3012, nId++);
        for (size_t i = 0; i < c.aPieces.size(); ++i) {
            const Piece& piece = c.aPieces[i];
            SCOPED_TRACE(i);
            ASSERT_EQ(f.Feed(d.Fragment(piece.nStart, piece.nLen, piece.bMore, 64, piece.bAltered)), piece.nResult);
        }
        ExpectSoundRebuild6(f, 6);
        Bytes aExpected;
        for (const auto& [nStart, nLen] : c.aExpected) {
            const Bytes a = Slice(d.m_aPart, nStart, nLen);
            aExpected.insert(aExpected.end(), a.begin(), a.end());
        }
        EXPECT_EQ(f.AfterIpv6Header(), aExpected);
        EXPECT_EQ(f.m_Packet.m_nPayloadSize, aExpected.size() - 20);
        EXPECT_TRUE(m_Recorder.Messages().empty());
    }
}

// Tiny first fragments (8 bytes of the TCP header each, as fragmenting scans
// send them) and a destination-options header inside the fragmentable part,
// itself split: with the first fragment last, the rebuilt datagram has its
// whole chain and TCP header, and each fragment before went on headerless.
TEST_F(Defragment6Test, TinyFirstFragmentsAndChainRebuiltWhole)
{
    struct Case {
        const char* szName;
        bool bDestOptions;
        size_t nData;
        std::vector<std::pair<size_t, size_t>> aPieces;  // in arrival order; the one reaching the end has M clear
    };
    const Case aCases[] = {
        {"syn_24_in_order", false, 0, {{0, 8}, {8, 8}, {16, 8}}},
        {"syn_24_reversed", false, 0, {{16, 8}, {8, 8}, {0, 8}}},
        {"syn_24_head_last", false, 0, {{8, 8}, {16, 8}, {0, 8}}},
        {"tcp_data_after_head", false, 40, {{0, 8}, {8, 56}}},
        {"options_then_tcp_split", true, 16, {{0, 24}, {24, 32}}},
        {"options_header_split", true, 16, {{8, 16}, {24, 32}, {0, 8}}},
    };
    uint32_t nId = 500;
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        CFeeder6 f;
        Datagram6 d;
        d.m_nId = nId++;
        d.m_aPart = TcpSegment(40000, 80, kTcpSyn, Pattern(c.nData), {2, 4, 5, 0xb4});
        if (c.bDestOptions) {
            d.m_nNext = kIp6DestOptions;
            const Bytes aOptions = {6, 1, 1, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            d.m_aPart.insert(d.m_aPart.begin(), aOptions.begin(), aOptions.end());
        }
        for (size_t i = 0; i < c.aPieces.size(); ++i) {
            const auto [nStart, nLen] = c.aPieces[i];
            const bool bLast = nStart + nLen == d.m_aPart.size();
            ASSERT_EQ(f.Feed(d.Fragment(nStart, nLen, !bLast)), 1) << i;
            if (i + 1 < c.aPieces.size()) {
                EXPECT_FALSE(f.Reassembled());
                EXPECT_EQ(f.m_Packet.m_pTcpHeader, nullptr);  // on alone, headerless
            }
        }
        ExpectSoundRebuild6(f, d.m_nNext);
        const CPacket& p = f.m_Packet;
        EXPECT_EQ(p.m_pTcpHeader[13], kTcpSyn);
        EXPECT_EQ(p.m_nTcpOptionsLen, 4u);
        EXPECT_EQ(p.m_pTcpHeader, p.m_pIp6Header + 40 + (c.bDestOptions ? 16 : 0));
        EXPECT_EQ(Bytes(p.m_pPayload, p.m_pPayload + p.m_nPayloadSize), Pattern(c.nData));
    }
}

// One budget and one age list for both families: the trackers that saw a
// fragment longest ago go first, an IPv4 one among them.
TEST_F(Defragment6Test, SharedBudgetEvictsLeastRecentlyUsed)
{
    CFeeder6 f;
    const size_t nPerDatagram = CDefragment::Tracker6Overhead() + CDefragment::FragmentOverhead() + 1448;
    f.m_Defrag.m_pConfig->m_nMemoryBudget = static_cast<uint32_t>(3 * nPerDatagram);

    const Bytes v4 = CFrameBuilder().Ip("10.0.0.1", "10.0.0.2", kIpProtoUdp).Fragment(0, true).Payload(Pattern(800)).Build();
    ASSERT_EQ(f.Feed(v4), 1);
    std::vector<Datagram6> aDatagrams;
    for (uint32_t nId = 1; nId <= 4; ++nId)
        aDatagrams.push_back(TcpDatagram(3012, nId));
    for (const Datagram6& d : aDatagrams) {
        ASSERT_EQ(f.Feed(d.Fragment(0, 1448, true)), 1);
        EXPECT_LE(f.m_Defrag.MemoryInUse(), f.m_Defrag.m_pConfig->m_nMemoryBudget);
    }
    EXPECT_EQ(f.m_Defrag.TrackerCount(), 3u);
    EXPECT_EQ(f.m_Defrag.FindFragmentTracker(aDatagrams[0].Key()), nullptr);
    for (size_t i = 1; i < 4; ++i)
        EXPECT_NE(f.m_Defrag.FindFragmentTracker(aDatagrams[i].Key()), nullptr) << i;

    // The oldest left completes; a fragment larger than the budget alone is refused.
    ASSERT_EQ(f.Feed(aDatagrams[1].Fragment(1448, 1584, false)), 1);
    ExpectSoundRebuild6(f, 6);
    EXPECT_EQ(f.AfterIpv6Header(), aDatagrams[1].m_aPart);
    Datagram6 huge = TcpDatagram(8000, 99);
    EXPECT_EQ(f.Feed(huge.Fragment(0, 3 * nPerDatagram, true)), 0);
    EXPECT_LE(f.m_Defrag.MemoryInUse(), f.m_Defrag.m_pConfig->m_nMemoryBudget);
}

// Capture-time timeout and the hop limit in the TTL's part.
TEST_F(Defragment6Test, TimeoutAndHopLimit)
{
    struct Case {
        const char* szName;
        long nSecondLastAt;  // the first fragment comes at 100
        uint8_t nHopFirst, nHopLast, nMinTtl;
        int nLastResult;
        bool bRebuilt;
    };
    const Case aCases[] = {
        {"within_timeout", 159, 64, 64, 0, 1, true},
        {"timed_out", 160, 64, 64, 0, 1, false},
        {"hop_limit_differs_by_4", 101, 64, 60, 0, 1, true},
        {"hop_limit_differs_by_5", 101, 64, 59, 0, 0, false},
        {"below_minimum_not_fragment", 101, 64, 9, 10, kNotFragment, false},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        CFeeder6 f;
        f.m_Defrag.m_pConfig->m_nMinTtl = c.nMinTtl;
        const Datagram6 d = TcpDatagram(3012);
        ASSERT_EQ(f.Feed(d.Fragment(0, 1448, true, c.nHopFirst), 100), 1);
        EXPECT_EQ(f.Feed(d.Fragment(1448, 1584, false, c.nHopLast), c.nSecondLastAt), c.nLastResult);
        EXPECT_EQ(f.Reassembled(), c.bRebuilt);
        if (c.bRebuilt)
            EXPECT_EQ(f.AfterIpv6Header(), d.m_aPart);
    }
}

// Without an extended rebuild decoder the rebuilt frame decodes to nothing
// past Ethernet: the analyser must switch it on with its mode.
TEST_F(Defragment6Test, RebuildNeedsExtendedDecoder)
{
    CFeeder6 f;
    f.m_Defrag.SetExtendedRebuild(false);
    const Datagram6 d = TcpDatagram(100);
    ASSERT_EQ(f.Feed(d.Fragment(0, 48, true)), 1);
    ASSERT_EQ(f.Feed(d.Fragment(48, 72, false)), 1);
    EXPECT_TRUE(f.Reassembled());
    EXPECT_EQ(f.m_Packet.m_pIp6Header, nullptr);
}

}  // namespace
}  // namespace tarnwick
