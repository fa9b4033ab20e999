// Decoder and reassembler: cost per frame of decoding a TCP segment, of
// filing a fragment of an ever new datagram (the index under a flood that
// keeps evicting), and of a two-fragment datagram rebuilt on completion.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "decode/Defragment.h"
#include "decode/PacketDecoder.h"
#include "support/FrameBuilder.h"

namespace {

using tarnwick::test::CExactFrame;
using tarnwick::test::CFrameBuilder;

void BM_DecodeTcp(benchmark::State& state)
{
    // Built once outside the loop, so only Decode is timed.
    const CExactFrame frame(
        CFrameBuilder().Tcp("10.0.0.1", 40000, "10.0.0.2", 80).Payload("GET / HTTP/1.0\r\n\r\n").Build(), 68);
    tarnwick::CPacketDecoder decoder;
    tarnwick::CPacket packet{};
    for (auto _ : state)
        benchmark::DoNotOptimize(decoder.Decode(&packet, frame.Header(), frame.Data()));
}
BENCHMARK(BM_DecodeTcp);

// identification and source address counting up, as a flood would send them
void SetDatagram(uint8_t* pFrame, uint32_t i)
{
    // After the 14-byte Ethernet header, IPv4 bytes 4 and 5 take i's low 16 bits as the
    // identification, and byte 13, the source's second octet, takes bits 16 to 23. For example, i
    // = 0x012345 gives identification 0x2345 and source 10.1.0.1.
    pFrame[14 + 4] = static_cast<uint8_t>(i >> 8);
    pFrame[14 + 5] = static_cast<uint8_t>(i);
    pFrame[14 + 13] = static_cast<uint8_t>(i >> 16);
}

void BM_DefragFloodOfNewDatagrams(benchmark::State& state)
{
    CExactFrame frame(CFrameBuilder()
                          .Ip("10.0.0.1", "10.0.0.2", 17)
                          .Fragment(1, true)
                          .Payload(std::vector<uint8_t>(static_cast<size_t>(state.range(0)), 'f'))
                          .Build());
    // SetDatagram rewrites the frame's bytes in place on each iteration.
    auto* pData = const_cast<uint8_t*>(frame.Data());
    tarnwick::CDefragment defrag;
    tarnwick::CPacketDecoder decoder;
    tarnwick::CPacket packet{};
    uint32_t i = 0;
    for (auto _ : state) {
        // A new identification on each iteration files every fragment under a datagram not seen
        // before. More fragments is set and no offset-0 fragment is ever sent, so none completes.
        SetDatagram(pData, i++);
        decoder.Decode(&packet, frame.Header(), pData);
        benchmark::DoNotOptimize(defrag.DefragmentPacket(&packet));
    }
    state.counters["trackers"] = static_cast<double>(defrag.TrackerCount());
}
BENCHMARK(BM_DefragFloodOfNewDatagrams)->Arg(64)->Arg(1480);

void BM_DefragTwoFragmentDatagram(benchmark::State& state)
{
    const auto nData = static_cast<size_t>(state.range(0));
    const std::vector<uint8_t> whole =
        CFrameBuilder().Udp("10.0.0.1", 53, "10.0.0.2", 1030).Payload(std::vector<uint8_t>(nData, 'd')).Build();
    // The bytes after the 14-byte Ethernet header and the 20-byte IPv4 header.
    const std::vector<uint8_t> ipPayload(whole.begin() + 34, whole.end());
    // Offsets count 8-byte units, so the first fragment takes half the payload rounded down to a
    // multiple of 8. For example, 108 bytes gives 48, and the last fragment carries the other 60
    // at offset 48 / 8 = 6.
    const size_t nFirst = (ipPayload.size() / 2) & ~size_t{7};
    CExactFrame first(CFrameBuilder()
                          .Ip("10.0.0.1", "10.0.0.2", 17)
                          .Fragment(0, true)
                          .Payload(std::vector<uint8_t>(ipPayload.begin(), ipPayload.begin() + nFirst))
                          .Build());
    CExactFrame last(CFrameBuilder()
                         .Ip("10.0.0.1", "10.0.0.2", 17)
                         .Fragment(static_cast<uint16_t>(nFirst / 8), false)
                         .Payload(std::vector<uint8_t>(ipPayload.begin() + nFirst, ipPayload.end()))
                         .Build());
    auto* pFirst = const_cast<uint8_t*>(first.Data());
    auto* pLast = const_cast<uint8_t*>(last.Data());
    tarnwick::CDefragment defrag;
    tarnwick::CPacketDecoder decoder;
    tarnwick::CPacket packet{};
    uint32_t i = 0;
    for (auto _ : state) {
        // One value for both fragments joins them into one datagram. A new value on each pass
        // keeps a pass from reusing an earlier datagram's identification.
        SetDatagram(pFirst, i);
        SetDatagram(pLast, i++);
        decoder.Decode(&packet, first.Header(), pFirst);
        // Only filed here: the second fragment's call is the one that completes the datagram.
        defrag.DefragmentPacket(&packet);
        decoder.Decode(&packet, last.Header(), pLast);
        benchmark::DoNotOptimize(defrag.DefragmentPacket(&packet));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DefragTwoFragmentDatagram)->Arg(100)->Arg(3000);

}  // namespace

BENCHMARK_MAIN();
