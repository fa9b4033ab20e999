// CDefragment: filing fragments, completing and rebuilding datagrams, the
// drops, the rebuilt frame's bounds, expiry and the memory budget.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "decode/Defragment.h"
#include "decode/PacketDecoder.h"
#include "common/MessageBox.h"
#include "support/FrameBuilder.h"

namespace tarnwick {
namespace {

using test::CExactFrame;
using test::CFrameBuilder;
using Bytes = std::vector<uint8_t>;

constexpr int kNotFragment = -1;
constexpr int kNotDecoded = -2;

// Recognisable bytes: the position decides the value.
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

Bytes Concat(std::initializer_list<Bytes> aParts)
{
    Bytes a;
    for (const Bytes& b : aParts)
        a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The IP payload of an unfragmented frame built by the builder.
Bytes IpPayloadOf(const Bytes& frame)
{
    return Bytes(frame.begin() + 34, frame.end());
}

// One datagram to cut into fragments.
struct Datagram {
    uint8_t m_nProtocol = test::kIpProtoUdp;
    Bytes m_aIpPayload;
    uint16_t m_nId = 7;
    const char* m_szSrc = "10.0.0.1";
    const char* m_szDst = "10.0.0.2";

    // The fragment holding IP payload bytes [nStart, nStart + nLen) (nStart a
    // multiple of 8), MF set unless it is the last.
    Bytes Fragment(size_t nStart, size_t nLen, bool bMore, uint8_t nTtl = 64) const
    {
        return CFrameBuilder()
            .Ip(m_szSrc, m_szDst, m_nProtocol)
            .Id(m_nId)
            .Ttl(nTtl)
            .Fragment(static_cast<uint16_t>(nStart / 8), bMore)
            .Payload(Slice(m_aIpPayload, nStart, nLen))
            .Build();
    }
};

// UDP datagram 53 -> 1030 with nDataLen bytes of data, fragmented at 1480 bytes.
Datagram UdpDatagram(size_t nDataLen, uint16_t nId = 7)
{
    Datagram d;
    d.m_aIpPayload = IpPayloadOf(CFrameBuilder().Udp("10.0.0.1", 53, "10.0.0.2", 1030).Payload(Pattern(nDataLen)).Build());
    d.m_nId = nId;
    return d;
}

FragmentKey KeyOf(const Datagram& d)
{
    return {test::Ipv4Addr(d.m_szSrc), test::Ipv4Addr(d.m_szDst), htons(d.m_nId), d.m_nProtocol};
}

// One reassembler fed with captured frames, each kept in an exact-size
// allocation for as long as the records may point into it.
class CFeeder
{
public:
    // Decodes the frame and hands a fragment to the reassembler: its result,
    // or kNotFragment / kNotDecoded.
    int Feed(const Bytes& frame, long nSeconds = 0, long nMicroseconds = 0)
    {
        m_aFrames.emplace_back(frame, 0xFFFFFFFF, nSeconds, nMicroseconds);
        const CExactFrame& f = m_aFrames.back();
        if (m_Decoder.Decode(&m_Packet, f.Header(), f.Data()) != 1)
            return kNotDecoded;
        if (!m_Defrag.IsFragment(&m_Packet))
            return kNotFragment;
        return m_Defrag.DefragmentPacket(&m_Packet);
    }
    Bytes Payload() const { return Bytes(m_Packet.m_pPayload, m_Packet.m_pPayload + m_Packet.m_nPayloadSize); }
    bool Reassembled() const { return (m_Packet.m_nFlags & PF_REASSEMBLED) != 0; }
    const FragmentTracker* Tracker(const Datagram& d) const { return m_Defrag.FindFragmentTracker(KeyOf(d)); }

    CDefragment m_Defrag;
    CPacketDecoder m_Decoder;
    CPacket m_Packet{};
    std::deque<CExactFrame> m_aFrames;
};

class DefragmentTest : public ::testing::Test
{
protected:
    std::vector<CMessageRecorder::Message> Messages() const { return m_Recorder.Messages(); }

    CMessageRecorder m_Recorder;
    CScopedMessageBox m_Guard{&m_Recorder};
    CFeeder m_Feeder;
};

// RFC 1071: a header with its checksum sums to 0xFFFF.
bool ChecksumValid(const uint8_t* p, size_t n)
{
    uint32_t nSum = 0;
    for (size_t i = 0; i < n; i += 2)
        nSum += (p[i] << 8) | p[i + 1];
    while (nSum >> 16)
        nSum = (nSum & 0xFFFF) + (nSum >> 16);
    return nSum == 0xFFFF;
}

// What every rebuilt record must satisfy: flags, a frame inside the
// reassembler's buffer, an IPv4 header that agrees with the capture header.
void ExpectSoundRebuild(const CPacket& p)
{
    EXPECT_EQ(p.m_nFlags & PF_REASSEMBLED, PF_REASSEMBLED);
    EXPECT_EQ(p.m_bFragmented, 0);
    ASSERT_NE(p.m_pPktHeader, nullptr);
    const uint32_t nLen = p.m_pPktHeader->caplen;
    EXPECT_EQ(p.m_pPktHeader->len, nLen);
    EXPECT_LE(nLen, kRebuildBufferSize);
    const uint8_t* pIp = p.m_pPktData + 14;
    EXPECT_EQ(ReadBe16(pIp + 2), nLen - 14);
    EXPECT_EQ(ReadBe16(pIp + 6), 0);
    EXPECT_TRUE(ChecksumValid(pIp, 20));
    if (p.m_pPayload) {
        EXPECT_LE(p.m_pPayload + p.m_nPayloadSize, p.m_pPktData + nLen);
    }
}

// Offsets 0, 185, 370 in order: the first two are analysed alone, the last
// completes the datagram.
TEST_F(DefragmentTest, InOrderCompletesOnLast)
{
    const Datagram d = UdpDatagram(3032);  // IP payload 3040 bytes
    ASSERT_EQ(m_Feeder.Feed(d.Fragment(0, 1480, true), 10), 1);
    EXPECT_FALSE(m_Feeder.Reassembled());
    EXPECT_NE(m_Feeder.m_Packet.m_pUdpHeader, nullptr);  // analysed with its header
    EXPECT_EQ(m_Feeder.m_Packet.m_nPayloadSize, 1472);
    ASSERT_NE(m_Feeder.Tracker(d), nullptr);
    EXPECT_EQ(m_Feeder.Tracker(d)->m_nFlags, kTrackerFirstSeen);
    EXPECT_EQ(m_Feeder.Tracker(d)->m_nSavedHeaderLen, 8);

    ASSERT_EQ(m_Feeder.Feed(d.Fragment(1480, 1480, true), 10), 1);
    EXPECT_FALSE(m_Feeder.Reassembled());
    EXPECT_EQ(m_Feeder.m_Packet.m_nFragOffset, 185);
    EXPECT_EQ(m_Feeder.Payload(), Slice(d.m_aIpPayload, 1480, 1480));

    ASSERT_EQ(m_Feeder.Feed(d.Fragment(2960, 80, false), 11, 5), 1);
    const CPacket& p = m_Feeder.m_Packet;
    EXPECT_TRUE(m_Feeder.Reassembled());
    ExpectSoundRebuild(p);
    EXPECT_EQ(p.m_pPktHeader->caplen, 14u + 20 + 3040);
    EXPECT_EQ(p.m_pPktHeader->ts.tv_sec, 11);
    EXPECT_EQ(p.m_pPktHeader->ts.tv_usec, 5);
    ASSERT_NE(p.m_pUdpHeader, nullptr);
    EXPECT_EQ(p.m_nSrcPort, 53);
    EXPECT_EQ(p.m_nDstPort, 1030);
    EXPECT_EQ(m_Feeder.Payload(), Pattern(3032));
    EXPECT_EQ(ReadRaw32(p.m_pIpHeader + 12), test::Ipv4Addr("10.0.0.1"));
    EXPECT_EQ(p.m_pPktData, m_Feeder.m_Defrag.RebuiltPacket().m_pPktData);

    EXPECT_EQ(m_Feeder.Tracker(d)->m_nFlags, kTrackerFirstSeen | kTrackerLastSeen);
    EXPECT_EQ(m_Feeder.Tracker(d)->m_nDatagramSize, 3040u);
    EXPECT_EQ(m_Feeder.m_Defrag.MemoryInUse(),
              CDefragment::TrackerOverhead() + 3 * CDefragment::FragmentOverhead() + 1472 + 1480 + 80);
    EXPECT_TRUE(Messages().empty());
}

// Last, first, middle: the first completes a datagram of two fragments, the
// middle one rebuilds it again from all three, in offset order.
TEST_F(DefragmentTest, LastFirstMiddleRebuildsTwice)
{
    const Datagram d = UdpDatagram(3032);
    ASSERT_EQ(m_Feeder.Feed(d.Fragment(2960, 80, false)), 1);
    EXPECT_FALSE(m_Feeder.Reassembled());
    EXPECT_EQ(m_Feeder.Payload(), Slice(d.m_aIpPayload, 2960, 80));

    ASSERT_EQ(m_Feeder.Feed(d.Fragment(0, 1480, true)), 1);
    EXPECT_TRUE(m_Feeder.Reassembled());
    ExpectSoundRebuild(m_Feeder.m_Packet);
    // The gap is closed: the last fragment follows the first directly.
    EXPECT_EQ(m_Feeder.Payload(), Concat({Slice(d.m_aIpPayload, 8, 1472), Slice(d.m_aIpPayload, 2960, 80)}));
    EXPECT_EQ(m_Feeder.m_Packet.m_pPktHeader->caplen, 14u + 20 + 8 + 1472 + 80);

    ASSERT_EQ(m_Feeder.Feed(d.Fragment(1480, 1480, true)), 1);
    EXPECT_TRUE(m_Feeder.Reassembled());
    ExpectSoundRebuild(m_Feeder.m_Packet);
    EXPECT_EQ(m_Feeder.Payload(), Pattern(3032));
}

TEST_F(DefragmentTest, FirstFragmentAloneIsAnalysedAsItself)
{
    const Datagram d = UdpDatagram(3032);
    ASSERT_EQ(m_Feeder.Feed(d.Fragment(0, 1480, true)), 1);
    EXPECT_FALSE(m_Feeder.Reassembled());
    EXPECT_EQ(m_Feeder.m_Packet.m_bFragmented, 1);
    EXPECT_EQ(m_Feeder.m_Packet.m_nDstPort, 1030);
    EXPECT_EQ(m_Feeder.Tracker(d)->m_nFlags, kTrackerFirstSeen);
    EXPECT_EQ(m_Feeder.m_Defrag.TrackerCount(), 1u);
}

// Tiny first fragments: the first carries only 8 bytes of the TCP header. In
// any order, the datagram is rebuilt with the whole header in place; until
// then each fragment goes on alone, without a transport header.
TEST_F(DefragmentTest, TinyFirstFragmentsRebuildTheWholeHeader)
{
    struct Piece {
        size_t nStart, nLen;
    };
    struct Case {
        const char* szName;
        Bytes aOptions;
        size_t nData;
        std::vector<Piece> aPieces;  // in arrival order; the one reaching the end has MF clear
    };
    const Bytes aMss = {2, 4, 5, 0xb4};
    const Case aCases[] = {
        {"syn_24_in_order", aMss, 0, {{0, 8}, {8, 8}, {16, 8}}},
        {"syn_24_reversed", aMss, 0, {{16, 8}, {8, 8}, {0, 8}}},
        {"syn_24_head_last", aMss, 0, {{8, 8}, {16, 8}, {0, 8}}},
        {"tcp_20_data_after_head", {}, 40, {{0, 8}, {8, 52}}},
        {"tcp_20_data_head_last", {}, 40, {{8, 52}, {0, 8}}},
    };
    uint16_t nId = 300;
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        Datagram d;
        d.m_nProtocol = test::kIpProtoTcp;
        d.m_nId = nId++;
        d.m_aIpPayload = IpPayloadOf(CFrameBuilder()
                                         .Tcp("10.0.0.1", 40000, "10.0.0.2", 80, test::kTcpSyn)
                                         .TcpOptions(c.aOptions)
                                         .Payload(Pattern(c.nData))
                                         .Build());
        for (size_t i = 0; i < c.aPieces.size(); ++i) {
            const Piece& piece = c.aPieces[i];
            const bool bLast = piece.nStart + piece.nLen == d.m_aIpPayload.size();
            ASSERT_EQ(m_Feeder.Feed(d.Fragment(piece.nStart, piece.nLen, !bLast)), 1);
            const bool bComplete = i + 1 == c.aPieces.size();
            EXPECT_EQ(m_Feeder.Reassembled(), bComplete);
            if (!bComplete)
                EXPECT_EQ(m_Feeder.m_Packet.m_pTcpHeader, nullptr);
        }
        const CPacket& p = m_Feeder.m_Packet;
        ExpectSoundRebuild(p);
        EXPECT_EQ(p.m_pPktHeader->caplen, 34u + d.m_aIpPayload.size());
        ASSERT_NE(p.m_pTcpHeader, nullptr);
        EXPECT_EQ(p.m_pTcpHeader, p.m_pPktData + 34);
        EXPECT_EQ(p.m_nSrcPort, 40000);
        EXPECT_EQ(p.m_nDstPort, 80);
        EXPECT_EQ(p.m_pTcpHeader[13], test::kTcpSyn);
        EXPECT_EQ(p.m_nTcpOptionsLen, c.aOptions.size());
        EXPECT_EQ(m_Feeder.Payload(), Pattern(c.nData));
        EXPECT_EQ(m_Feeder.Tracker(d)->m_nSavedHeaderLen, 0);
    }
    EXPECT_TRUE(Messages().empty());
}

// Drops: a second first fragment, a repeated offset (the first copy wins).
TEST_F(DefragmentTest, DuplicateFirstAndRepeatedOffsetDropped)
{
    const Datagram d = UdpDatagram(3032);
    Datagram other = d;
    other.m_aIpPayload = Pattern(3040, 99);  // same datagram, other bytes
    ASSERT_EQ(m_Feeder.Feed(d.Fragment(0, 1480, true)), 1);
    EXPECT_EQ(m_Feeder.Feed(d.Fragment(0, 1480, true)), 0);
    ASSERT_EQ(m_Feeder.Feed(d.Fragment(1480, 1480, true)), 1);
    EXPECT_EQ(m_Feeder.Feed(other.Fragment(1480, 1480, true)), 0);
    EXPECT_EQ(m_Feeder.Feed(other.Fragment(1480, 8, true)), 0);
    ASSERT_EQ(m_Feeder.Feed(d.Fragment(2960, 80, false)), 1);
    EXPECT_EQ(m_Feeder.Payload(), Pattern(3032));
    // A repeated last fragment is dropped too, and a rebuild is not repeated.
    EXPECT_EQ(m_Feeder.Feed(d.Fragment(2960, 80, false)), 0);
    EXPECT_TRUE(Messages().empty());
}

TEST(DefragmentTtl, LimitAgainstTrackersTtl)
{
    struct Case {
        const char* szName;
        uint8_t nLimit, nFirstTtl, nSecondTtl;
        int nResult;
    };
    const Case aCases[] = {
        {"diff_6_dropped", 5, 58, 64, 0},
        {"diff_4_accepted", 5, 58, 62, 1},
        {"diff_5_below_dropped", 5, 58, 53, 0},
        {"diff_4_below_accepted", 5, 58, 54, 1},
        {"limit_0_off", 0, 58, 200, 1},
        {"limit_1_equal_only", 1, 64, 63, 0},
        {"extremes", 5, 255, 0, 0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        CFeeder f;
        f.m_Defrag.m_pConfig->m_nTtlLimit = c.nLimit;
        const Datagram d = UdpDatagram(3032);
        ASSERT_EQ(f.Feed(d.Fragment(0, 1480, true, c.nFirstTtl)), 1);
        EXPECT_EQ(f.Feed(d.Fragment(1480, 1480, true, c.nSecondTtl)), c.nResult);
    }
}

// Fragments below the minimum TTL are not reassembled; a budget of 0 turns
// reassembly off and drops every fragment.
TEST(DefragmentConfig, MinimumTtlAndZeroBudget)
{
    CFeeder f;
    EXPECT_EQ(f.m_Defrag.m_pConfig->m_nMemoryBudget, 4194304u);
    EXPECT_EQ(f.m_Defrag.m_pConfig->m_nMinTtl, 0);
    EXPECT_EQ(f.m_Defrag.m_pConfig->m_nTtlLimit, 5);
    const Datagram d = UdpDatagram(3032);
    EXPECT_EQ(f.Feed(d.Fragment(0, 1480, true, 0)), 1);  // TTL 0 passes the default

    f.m_Defrag.m_pConfig->m_nMinTtl = 10;
    EXPECT_EQ(f.Feed(d.Fragment(1480, 1480, true, 9)), kNotFragment);
    EXPECT_EQ(f.Feed(CFrameBuilder().Udp("10.0.0.1", 1, "10.0.0.2", 2).Ttl(64).Build()), kNotFragment);

    CFeeder off;
    off.m_Defrag.m_pConfig->m_nMemoryBudget = 0;
    EXPECT_EQ(off.Feed(d.Fragment(0, 1480, true)), 0);
    EXPECT_EQ(off.m_Defrag.TrackerCount(), 0u);
}

// A last fragment at offset 8189 with 60 bytes (65,572) is dropped but
// recorded; completion then shows the discard message and rebuilds nothing.
TEST_F(DefragmentTest, OversizedDatagramDiscardedAtCompletion)
{
    Datagram d = UdpDatagram(3032);
    d.m_aIpPayload.resize(8189 * 8 + 60);
    EXPECT_EQ(m_Feeder.Feed(d.Fragment(8189 * 8, 60, false)), 0);
    ASSERT_NE(m_Feeder.Tracker(d), nullptr);
    EXPECT_EQ(m_Feeder.Tracker(d)->m_nFlags, kTrackerLastSeen);
    EXPECT_EQ(m_Feeder.Tracker(d)->m_nDatagramSize, 65572u);
    EXPECT_TRUE(Messages().empty());

    EXPECT_EQ(m_Feeder.Feed(d.Fragment(0, 1480, true)), 0);
    EXPECT_EQ(Messages(), (std::vector<CMessageRecorder::Message>{
                              {"Discard Over sized packets inside RebuildPacket()", "Error"}}));
    EXPECT_EQ(m_Feeder.m_Defrag.RebuiltPacket().m_nFlags, 0u);
    EXPECT_EQ(m_Feeder.m_Defrag.RebuiltPacket().m_pPktData, nullptr);
}

TEST_F(DefragmentTest, DatagramSizeLimitIs65516)
{
    struct Case {
        size_t nLastLen;
        int nResult;
        size_t nMessages;
    };
    for (const Case& c : {Case{76, 1, 0}, Case{77, 0, 1}}) {
        SCOPED_TRACE(c.nLastLen);
        CFeeder f;
        m_Recorder.Clear();
        Datagram d = UdpDatagram(3032);
        d.m_aIpPayload.resize(8180 * 8 + c.nLastLen);
        EXPECT_EQ(f.Feed(d.Fragment(8180 * 8, c.nLastLen, false)), c.nResult);
        EXPECT_EQ(f.Feed(d.Fragment(0, 1480, true)), c.nResult);
        EXPECT_EQ(Messages().size(), c.nMessages);
        EXPECT_EQ(f.Reassembled(), c.nResult == 1);
    }
}

TEST_F(DefragmentTest, OneTrackerPerDatagramKey)
{
    Datagram a = UdpDatagram(3032, 1), b = UdpDatagram(3032, 2);
    Datagram c = a;
    c.m_nProtocol = 6;  // same addresses and id, other protocol
    Datagram e = a;
    e.m_szDst = "10.0.0.3";
    ASSERT_EQ(m_Feeder.Feed(a.Fragment(0, 1480, true)), 1);
    ASSERT_EQ(m_Feeder.Feed(b.Fragment(2960, 80, false)), 1);
    ASSERT_EQ(m_Feeder.Feed(c.Fragment(1480, 8, true)), 1);
    ASSERT_EQ(m_Feeder.Feed(e.Fragment(1480, 8, true)), 1);
    EXPECT_EQ(m_Feeder.m_Defrag.TrackerCount(), 4u);
    EXPECT_EQ(m_Feeder.Tracker(a)->m_nFlags, kTrackerFirstSeen);
    EXPECT_EQ(m_Feeder.Tracker(b)->m_nFlags, kTrackerLastSeen);
    // b's first fragment completes b only.
    ASSERT_EQ(m_Feeder.Feed(b.Fragment(0, 1480, true)), 1);
    EXPECT_TRUE(m_Feeder.Reassembled());
    EXPECT_EQ(m_Feeder.Payload(), Concat({Slice(b.m_aIpPayload, 8, 1472), Slice(b.m_aIpPayload, 2960, 80)}));
}

// An ICMP datagram keeps its header (8 bytes for an echo, 4 for the rest) as
// TCP and UDP do: before, the rebuilt datagram went on with the first
// fragment's data where its header belongs, and its type, code and content
// offsets were read from the wrong bytes.
TEST_F(DefragmentTest, IcmpHeaderSavedForTheRebuild)
{
    struct Case {
        uint8_t m_nType;
        size_t m_nHeaderLen;
    } const aCases[] = {{8, 8}, {13, 4}};  // echo request; timestamp request (its fields are payload)
    uint16_t nId = 40;
    for (const Case& c : aCases) {
        SCOPED_TRACE(static_cast<int>(c.m_nType));
        Datagram d;
        d.m_nId = ++nId;
        d.m_nProtocol = test::kIpProtoIcmp;
        const Bytes aData = Pattern(1600);
        d.m_aIpPayload = IpPayloadOf(
            CFrameBuilder().Icmp("10.0.0.1", "10.0.0.2", c.m_nType, 0, 0x1234, 1).Payload(aData).Build());
        const Bytes aHeader = Slice(d.m_aIpPayload, 0, c.m_nHeaderLen);
        ASSERT_EQ(m_Feeder.Feed(d.Fragment(0, 1480, true)), 1);
        EXPECT_EQ(m_Feeder.Tracker(d)->m_nSavedHeaderLen, c.m_nHeaderLen);
        ASSERT_EQ(m_Feeder.Feed(d.Fragment(1480, d.m_aIpPayload.size() - 1480, false)), 1);

        const CPacket& p = m_Feeder.m_Packet;
        ExpectSoundRebuild(p);
        EXPECT_EQ(p.m_pPktHeader->caplen, 34u + d.m_aIpPayload.size());
        ASSERT_EQ(p.m_pIcmpHeader, p.m_pPktData + 34);
        EXPECT_EQ(Bytes(p.m_pIcmpHeader, p.m_pIcmpHeader + c.m_nHeaderLen), aHeader);
        EXPECT_EQ(m_Feeder.Payload(), Slice(d.m_aIpPayload, c.m_nHeaderLen, d.m_aIpPayload.size() - c.m_nHeaderLen));
    }
}

// A fragmented TCP segment keeps its whole header, options included, so the
// rebuilt header's data offset still points at the data.
TEST_F(DefragmentTest, TcpHeaderSavedWithOptions)
{
    struct Case {
        const char* szName;
        Bytes aOptions;
        uint8_t nSaved;
    };
    const Case aCases[] = {
        {"no_options", {}, 20},
        {"mss_sack_ts", {2, 4, 5, 0xb4, 4, 2, 8, 10, 1, 2, 3, 4, 5, 6, 7, 8, 1, 1}, 40},
    };
    uint16_t nId = 100;
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        Datagram d;
        d.m_nProtocol = test::kIpProtoTcp;
        d.m_nId = nId++;
        d.m_aIpPayload = IpPayloadOf(CFrameBuilder()
                                         .Tcp("10.0.0.1", 40000, "10.0.0.2", 80, test::kTcpAck)
                                         .TcpOptions(c.aOptions)
                                         .Payload(Pattern(2000))
                                         .Build());
        ASSERT_EQ(m_Feeder.Feed(d.Fragment(0, 1480, true)), 1);
        EXPECT_EQ(m_Feeder.Tracker(d)->m_nSavedHeaderLen, c.nSaved);
        ASSERT_EQ(m_Feeder.Feed(d.Fragment(1480, d.m_aIpPayload.size() - 1480, false)), 1);
        ExpectSoundRebuild(m_Feeder.m_Packet);
        ASSERT_NE(m_Feeder.m_Packet.m_pTcpHeader, nullptr);
        EXPECT_EQ(m_Feeder.m_Packet.m_nDstPort, 80);
        EXPECT_EQ(m_Feeder.Payload(), Pattern(2000));
    }
}

// Overlapping and huge fragments: the rebuilt frame is cut at the largest
// frame an IPv4 total length can describe, within the buffer.
TEST_F(DefragmentTest, OverlapsNeverRunPastTheBuffer)
{
    Datagram d = UdpDatagram(70000 - 8);
    // The first fragment and 20 more of 8,000 bytes each, one unit apart.
    ASSERT_EQ(m_Feeder.Feed(d.Fragment(0, 8000, true)), 1);
    for (size_t i = 1; i <= 20; ++i)
        ASSERT_EQ(m_Feeder.Feed(d.Fragment(i * 8, 8000, true)), 1);
    // A small last fragment: the datagram size is small, the copies are not.
    ASSERT_EQ(m_Feeder.Feed(d.Fragment(21 * 8, 8, false)), 1);
    const CPacket& p = m_Feeder.m_Packet;
    ExpectSoundRebuild(p);
    EXPECT_EQ(p.m_pPktHeader->caplen, 14u + 65535);
    ASSERT_NE(p.m_pUdpHeader, nullptr);
    EXPECT_EQ(p.m_nPayloadSize, 65535 - 20 - 8);
    // Copies follow each other: the second fragment's bytes start right
    // after the first fragment's 7,992 data bytes.
    EXPECT_EQ(Slice(m_Feeder.Payload(), 7992, 16), Slice(d.m_aIpPayload, 8, 16));

    // One more overlapping fragment rebuilds again, still in bounds.
    ASSERT_EQ(m_Feeder.Feed(d.Fragment(30 * 8, 8000, true)), 1);
    ExpectSoundRebuild(m_Feeder.m_Packet);
}

// A tagged or optioned fragment still rebuilds a plain datagram: untagged
// Ethernet and a 20-byte IPv4 header, so the rules see its transport header.
TEST_F(DefragmentTest, OddHeadsRebuildAsUntaggedIpv4)
{
    struct Case {
        const char* szName;
        bool bVlan;
        Bytes aIpOptions;
    };
    const Case aCases[] = {
        {"vlan_tagged", true, {}},
        {"ip_options", false, {1, 1, 1, 0}},
    };
    uint16_t nId = 300;
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        const Datagram d = UdpDatagram(3032, nId++);
        auto frame = [&](size_t nStart, size_t nLen, bool bMore) {
            CFrameBuilder b;
            b.Ip(d.m_szSrc, d.m_szDst, d.m_nProtocol)
                .Id(d.m_nId)
                .Fragment(static_cast<uint16_t>(nStart / 8), bMore)
                .IpOptions(c.aIpOptions)
                .Payload(Slice(d.m_aIpPayload, nStart, nLen));
            if (c.bVlan)
                b.Vlan(5);
            return b.Build();
        };
        ASSERT_EQ(m_Feeder.Feed(frame(0, 1480, true)), 1);
        const Bytes last = frame(1480, 1560, false);
        ASSERT_EQ(m_Feeder.Feed(last), 1);
        const CPacket& p = m_Feeder.m_Packet;
        EXPECT_TRUE(m_Feeder.Reassembled());
        EXPECT_EQ(p.m_pPktHeader->caplen, 34u + 8 + 1472 + 1560);
        EXPECT_EQ(Bytes(p.m_pPktData, p.m_pPktData + 12), Slice(last, 0, 12));
        EXPECT_EQ(ReadBe16(p.m_pPktData + 12), 0x0800);
        EXPECT_EQ(p.m_pIpHeader, p.m_pPktData + 14);
        EXPECT_EQ(p.m_nIpOptionsLen, 0u);
        ASSERT_NE(p.m_pUdpHeader, nullptr);
        EXPECT_EQ(p.m_nPayloadSize, 1472u + 1560u);
        EXPECT_EQ(p.m_pPayload + p.m_nPayloadSize, p.m_pPktData + p.m_pPktHeader->caplen);
    }
}

// A tracker goes 60 s of capture time after its last fragment: the next
// fragment of its datagram starts afresh.
TEST_F(DefragmentTest, TrackersExpireAfterSixtySeconds)
{
    const Datagram a = UdpDatagram(3032, 1), b = UdpDatagram(3032, 2), c = UdpDatagram(3032, 3);
    ASSERT_EQ(m_Feeder.Feed(a.Fragment(0, 1480, true), 1000), 1);
    ASSERT_EQ(m_Feeder.Feed(b.Fragment(0, 1480, true), 1030), 1);
    ASSERT_EQ(m_Feeder.Feed(c.Fragment(0, 1480, true), 1059, 999999), 1);
    EXPECT_EQ(m_Feeder.m_Defrag.TrackerCount(), 3u);
    const size_t nBefore = m_Feeder.m_Defrag.MemoryInUse();

    // b's middle fragment at 1060.0: a (last fragment at 1000.0) expires.
    ASSERT_EQ(m_Feeder.Feed(b.Fragment(1480, 1480, true), 1060), 1);
    EXPECT_EQ(m_Feeder.Tracker(a), nullptr);
    EXPECT_EQ(m_Feeder.m_Defrag.TrackerCount(), 2u);
    EXPECT_LT(m_Feeder.m_Defrag.MemoryInUse(), nBefore);

    // a's last fragment finds a new tracker: nothing to rebuild.
    ASSERT_EQ(m_Feeder.Feed(a.Fragment(2960, 80, false), 1061), 1);
    EXPECT_FALSE(m_Feeder.Reassembled());
    EXPECT_EQ(m_Feeder.Tracker(a)->m_nFlags, kTrackerLastSeen);

    // b was refreshed at 1060, so at 1119 it still completes; c has 1 µs left.
    ASSERT_EQ(m_Feeder.Feed(b.Fragment(2960, 80, false), 1119, 999998), 1);
    EXPECT_TRUE(m_Feeder.Reassembled());
    EXPECT_EQ(m_Feeder.Payload(), Pattern(3032));
    EXPECT_NE(m_Feeder.Tracker(c), nullptr);
}

// Over budget, the tracker that saw a fragment longest ago goes first, never
// the one being filled.
TEST_F(DefragmentTest, BudgetEvictsLeastRecentlyUsed)
{
    const size_t nTracker = CDefragment::TrackerOverhead(), nFragment = CDefragment::FragmentOverhead() + 16;
    m_Feeder.m_Defrag.m_pConfig->m_nMemoryBudget = static_cast<uint32_t>(3 * nTracker + 3 * nFragment);
    Datagram aDatagrams[4];
    for (uint16_t i = 0; i < 4; ++i) {
        aDatagrams[i] = UdpDatagram(3032, static_cast<uint16_t>(i + 1));
    }
    const auto& [a, b, c, d] = aDatagrams;
    ASSERT_EQ(m_Feeder.Feed(a.Fragment(8, 16, true), 1), 1);
    ASSERT_EQ(m_Feeder.Feed(b.Fragment(8, 16, true), 2), 1);
    ASSERT_EQ(m_Feeder.Feed(c.Fragment(8, 16, true), 3), 1);
    EXPECT_EQ(m_Feeder.m_Defrag.MemoryInUse(), 3 * nTracker + 3 * nFragment);

    ASSERT_EQ(m_Feeder.Feed(a.Fragment(24, 16, true), 4), 1);  // a is oldest, but in use: b goes
    EXPECT_NE(m_Feeder.Tracker(a), nullptr);
    EXPECT_EQ(m_Feeder.Tracker(b), nullptr);
    ASSERT_EQ(m_Feeder.Feed(d.Fragment(8, 16, true), 5), 1);  // c is now the oldest
    EXPECT_EQ(m_Feeder.Tracker(c), nullptr);
    EXPECT_NE(m_Feeder.Tracker(a), nullptr);
    EXPECT_NE(m_Feeder.Tracker(d), nullptr);
    EXPECT_LE(m_Feeder.m_Defrag.MemoryInUse(), m_Feeder.m_Defrag.m_pConfig->m_nMemoryBudget);

    // A fragment that cannot fit even alone is dropped without emptying the rest.
    m_Feeder.m_Defrag.m_pConfig->m_nMemoryBudget = static_cast<uint32_t>(m_Feeder.m_Defrag.MemoryInUse() + 100);
    EXPECT_EQ(m_Feeder.Feed(a.Fragment(40, 1400, true), 6), 0);
    EXPECT_EQ(m_Feeder.m_Defrag.TrackerCount(), 2u);
    EXPECT_TRUE(Messages().empty());
}

// A flood of fragments of distinct datagrams, identifications counting up:
// memory stays within the budget throughout, the newest datagrams stay.
TEST(DefragmentBudget, FloodStaysWithinBudget)
{
    CMessageRecorder recorder;
    CScopedMessageBox guard(&recorder);
    CDefragment defrag;
    CPacketDecoder decoder;
    CPacket packet{};
    const Bytes frame = CFrameBuilder().Ip("10.0.0.1", "10.0.0.2", 17).Fragment(1, true).Payload(Pattern(64)).Build();
    CExactFrame exact(frame);
    auto* pData = const_cast<uint8_t*>(exact.Data());
    auto* pHeader = const_cast<pcap_pkthdr*>(exact.Header());
    const size_t nBudget = defrag.m_pConfig->m_nMemoryBudget;

    constexpr uint32_t kFragments = 1000000;
    auto setDatagram = [&](uint32_t i) {
        pData[14 + 4] = static_cast<uint8_t>(i >> 8);  // identification
        pData[14 + 5] = static_cast<uint8_t>(i);
        pData[14 + 13] = static_cast<uint8_t>(i >> 16);  // source address
    };
    for (uint32_t i = 0; i < kFragments; ++i) {
        setDatagram(i);
        pHeader->ts.tv_sec = 1000 + i / 100000;  // 10 s of capture time in all
        ASSERT_EQ(decoder.Decode(&packet, pHeader, pData), 1);
        ASSERT_EQ(defrag.DefragmentPacket(&packet), 1) << i;
        if (i % 4096 == 0) {
            ASSERT_LE(defrag.MemoryInUse(), nBudget) << i;
        }
    }
    EXPECT_LE(defrag.MemoryInUse(), nBudget);
    EXPECT_GT(defrag.MemoryInUse(), nBudget / 2);
    const size_t nPerDatagram = CDefragment::TrackerOverhead() + CDefragment::FragmentOverhead() + 64;
    EXPECT_EQ(defrag.TrackerCount(), defrag.MemoryInUse() / nPerDatagram);

    auto keyOf = [&](uint32_t i) {
        setDatagram(i);
        return FragmentKey{ReadRaw32(pData + 26), ReadRaw32(pData + 30), ReadRaw16(pData + 18), 17};
    };
    EXPECT_NE(defrag.FindFragmentTracker(keyOf(kFragments - 1)), nullptr);
    EXPECT_EQ(defrag.FindFragmentTracker(keyOf(0)), nullptr);
    EXPECT_TRUE(recorder.Messages().empty());
}

// Complete two-fragment datagrams with identifications counting up: each
// one is rebuilt.
TEST(DefragmentBudget, SequentialDatagramsAllRebuilt)
{
    CMessageRecorder recorder;
    CScopedMessageBox guard(&recorder);
    CFeeder f;
    Datagram d = UdpDatagram(100);
    const Bytes first0 = d.Fragment(0, 56, true), last0 = d.Fragment(56, 52, false);
    CExactFrame first(first0), last(last0);
    auto* pFirst = const_cast<uint8_t*>(first.Data());
    auto* pLast = const_cast<uint8_t*>(last.Data());
    for (uint32_t i = 0; i < 100000; ++i) {
        for (uint8_t* p : {pFirst, pLast}) {
            p[14 + 4] = static_cast<uint8_t>(i >> 8);
            p[14 + 5] = static_cast<uint8_t>(i);
            p[14 + 13] = static_cast<uint8_t>(i >> 16);
        }
        ASSERT_EQ(f.m_Decoder.Decode(&f.m_Packet, first.Header(), pFirst), 1);
        ASSERT_EQ(f.m_Defrag.DefragmentPacket(&f.m_Packet), 1);
        ASSERT_EQ(f.m_Decoder.Decode(&f.m_Packet, last.Header(), pLast), 1);
        ASSERT_EQ(f.m_Defrag.DefragmentPacket(&f.m_Packet), 1);
        ASSERT_TRUE(f.Reassembled()) << i;
        ASSERT_EQ(f.m_Packet.m_nPayloadSize, 100) << i;
    }
    EXPECT_LE(f.m_Defrag.MemoryInUse(), f.m_Defrag.m_pConfig->m_nMemoryBudget);
    EXPECT_TRUE(recorder.Messages().empty());
}

TEST(DefragmentRecords, RejectsWhatIsNoFragment)
{
    CFeeder f;
    EXPECT_EQ(f.m_Defrag.IsFragment(nullptr), 0);
    EXPECT_EQ(f.m_Defrag.DefragmentPacket(nullptr), 0);
    CPacket empty{};
    EXPECT_EQ(f.m_Defrag.IsFragment(&empty), 0);
    EXPECT_EQ(f.m_Defrag.DefragmentPacket(&empty), 0);

    // A rebuilt record is no fragment, and is never filed again.
    const Datagram d = UdpDatagram(3032);
    ASSERT_EQ(f.Feed(d.Fragment(0, 1480, true)), 1);
    ASSERT_EQ(f.Feed(d.Fragment(1480, 1560, false)), 1);
    ASSERT_TRUE(f.Reassembled());
    EXPECT_EQ(f.m_Defrag.IsFragment(&f.m_Packet), 0);
    CPacket forced = f.m_Packet;
    forced.m_bFragmented = 1;
    EXPECT_EQ(f.m_Defrag.DefragmentPacket(&forced), 0);
}

}  // namespace
}  // namespace tarnwick
