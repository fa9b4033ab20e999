// Third-party captures replayed through the decoder and the reassembler, at
// the sensors' snapshot length of 68 bytes and whole: nothing may be read out
// of bounds (each frame sits in an allocation of exactly its captured bytes),
// every record stays within its frame, and a few outcomes are pinned.
#include <gtest/gtest.h>

#include <pcap/pcap.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "decode/Defragment.h"
#include "decode/PacketDecoder.h"
#include "common/MessageBox.h"
#include "support/FrameBuilder.h"
#include "support/TestSupport.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kWhole = 0xFFFFFFFF;

fs::path PcapDir()
{
    return fs::path(test::TestDataDir()) / "pcaps";
}

struct ReplayStats {
    int nFrames = 0;
    int nDecoded = 0;
    int nFragments = 0;
    int nPassed = 0;  // fragments DefragmentPacket let through
    int nReassembled = 0;
    // The last rebuilt datagram.
    uint16_t nSrcPort = 0, nDstPort = 0, nPayloadSize = 0;
    uint32_t nCapLen = 0;
};

// The payload and every header pointer lie within the record's frame.
void ExpectWithinFrame(const CPacket& p)
{
    const uint8_t* pBegin = p.m_pPktData;
    const uint8_t* pEnd = pBegin + p.m_pPktHeader->caplen;
    for (const uint8_t* ptr : {p.m_pIpHeader, p.m_pTcpHeader, p.m_pUdpHeader, p.m_pIcmpHeader}) {
        if (ptr) {
            EXPECT_GE(ptr, pBegin);
            EXPECT_LT(ptr, pEnd);
        }
    }
    if (p.m_pPayload) {
        EXPECT_GE(p.m_pPayload, pBegin);
        EXPECT_LE(p.m_pPayload + p.m_nPayloadSize, pEnd);
    }
}

ReplayStats Replay(const fs::path& path, uint32_t nSnapLen)
{
    ReplayStats stats;
    char szError[PCAP_ERRBUF_SIZE] = {};
    std::unique_ptr<pcap_t, decltype(&pcap_close)> pCapture(pcap_open_offline(path.c_str(), szError), &pcap_close);
    EXPECT_NE(pCapture, nullptr) << szError;
    if (!pCapture)
        return stats;

    CDefragment defrag;
    CPacketDecoder decoder;
    CPacket packet{};
    pcap_pkthdr* pHeader = nullptr;
    const u_char* pData = nullptr;
    while (pcap_next_ex(pCapture.get(), &pHeader, &pData) == 1) {
        ++stats.nFrames;
        const test::CExactFrame frame({pData, pHeader->caplen}, nSnapLen, pHeader->ts.tv_sec, pHeader->ts.tv_usec);
        if (decoder.Decode(&packet, frame.Header(), frame.Data()) != 1)
            continue;
        ++stats.nDecoded;
        ExpectWithinFrame(packet);
        if (!defrag.IsFragment(&packet))
            continue;
        ++stats.nFragments;
        if (defrag.DefragmentPacket(&packet) != 1)
            continue;
        ++stats.nPassed;
        ExpectWithinFrame(packet);
        EXPECT_LE(defrag.MemoryInUse(), defrag.m_pConfig->m_nMemoryBudget);
        if (packet.m_nFlags & PF_REASSEMBLED) {
            ++stats.nReassembled;
            EXPECT_LE(packet.m_pPktHeader->caplen, kRebuildBufferSize);
            stats.nSrcPort = packet.m_nSrcPort;
            stats.nDstPort = packet.m_nDstPort;
            stats.nPayloadSize = packet.m_nPayloadSize;
            stats.nCapLen = packet.m_pPktHeader->caplen;
        }
    }
    return stats;
}

TEST(CaptureReplay, PinnedOutcomes)
{
    CMessageRecorder recorder;
    CScopedMessageBox guard(&recorder);
    struct Case {
        const char* szFile;
        uint32_t nSnapLen;
        int nFrames, nDecoded, nFragments, nReassembled;
        int nPayloadSize;  // of the last rebuilt datagram; -1: not checked
    };
    const Case aCases[] = {
        // 23 fragments of one SIP datagram over UDP, 33,332 bytes of IP payload.
        {"fragments/correct_1.pcap", kWhole, 23, 23, 23, 1, 33332 - 8},
        // At 68 bytes each fragment keeps 34 (the first 26 after its UDP header).
        {"fragments/correct_1.pcap", 68, 23, 23, 23, 1, 26 + 22 * 34},
        // 28 bytes after the UDP header, then 4 bytes at offset 24 (overlapping).
        {"fragments/teardrop.pcap", kWhole, 2, 2, 2, 1, 28 + 4},
        {"fragments/teardrop_inverted.pcap", kWhole, 2, 2, 2, 1, 28 + 4},
        // Only later fragments of one datagram, never its first.
        {"fragments/overlapping.pcap", kWhole, 10, 10, 9, 0, -1},
        // IP in IP: a first fragment of protocol 4 is dropped by the decoder.
        {"fragments/4in4_outer.pcap", kWhole, 130, -1, -1, 0, -1},
        // IHL 15 (60 bytes) in a datagram of 56.
        {"truncated/truncated_ip.pcap", kWhole, 1, 0, 0, 0, -1},
        {"truncated/truncated_tcp.pcap", kWhole, 1, 1, 0, 0, -1},
        {"truncated/truncated_icmp.pcap", kWhole, 1, 1, 0, 0, -1},
        {"truncated/truncated_udp.pcap", kWhole, 1, 1, 0, 0, -1},
        // IGMP and RSVP are neither TCP, UDP nor ICMP.
        {"truncated/igmp.pcap", kWhole, 4, 0, 0, 0, -1},
        {"truncated/rsvp.pcap", kWhole, 3, 0, 0, 0, -1},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(std::string(c.szFile) + " snaplen " + std::to_string(c.nSnapLen));
        const ReplayStats s = Replay(PcapDir() / c.szFile, c.nSnapLen);
        EXPECT_EQ(s.nFrames, c.nFrames);
        if (c.nDecoded >= 0) {
            EXPECT_EQ(s.nDecoded, c.nDecoded);
        }
        if (c.nFragments >= 0) {
            EXPECT_EQ(s.nFragments, c.nFragments);
        }
        EXPECT_EQ(s.nReassembled, c.nReassembled);
        if (c.nPayloadSize >= 0) {
            EXPECT_EQ(s.nPayloadSize, c.nPayloadSize);
        }
    }
    EXPECT_TRUE(recorder.Messages().empty());
}

TEST(CaptureReplay, CorrectOneRebuildsTheSipDatagram)
{
    const ReplayStats s = Replay(PcapDir() / "fragments/correct_1.pcap", kWhole);
    EXPECT_EQ(s.nSrcPort, 47006);
    EXPECT_EQ(s.nDstPort, 5060);
    EXPECT_EQ(s.nCapLen, 14u + 20 + 33332);
}

// Every capture we were given, at both snapshot lengths: no crash, no
// sanitizer report, every record within its frame.
TEST(CaptureReplay, EveryCaptureAtBothSnapLengths)
{
    CMessageRecorder recorder;
    CScopedMessageBox guard(&recorder);
    std::vector<fs::path> aFiles;
    for (const char* szDir : {"fragments", "truncated", "tcpdump-tests"}) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(PcapDir() / szDir, error)) {
            if (entry.path().extension() == ".pcap")
                aFiles.push_back(entry.path());
        }
    }
    std::sort(aFiles.begin(), aFiles.end());
    ASSERT_GT(aFiles.size(), 12u);
    int nFrames = 0;
    for (const fs::path& path : aFiles) {
        for (uint32_t nSnapLen : {68u, kWhole}) {
            SCOPED_TRACE(path.filename().string() + " snaplen " + std::to_string(nSnapLen));
            nFrames += Replay(path, nSnapLen).nFrames;
        }
    }
    EXPECT_GT(nFrames, 0);
}

}  // namespace
}  // namespace tarnwick
