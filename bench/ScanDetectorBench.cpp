// Cost of one packet in the scan detector: SYNs from N distinct sources a
// second (10 and 100,000), each source in turn, to one of 64 ports; 100,000
// packets a second of capture time. With 100,000 sources every packet
// finds its source evicted and takes the record of the least recent one.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "detection/ScanDetector.h"

namespace {

using tarnwick::CPacket;
using tarnwick::CScanDetector;

constexpr uint32_t kPacketsPerSecond = 100000;

void CheckPacket(benchmark::State& st)
{
    const auto nSources = static_cast<uint32_t>(st.range(0));
    CScanDetector detector;

    // One packet, its source and port rewritten before each call.
    pcap_pkthdr header{};
    header.ts.tv_sec = 1700000000;
    header.caplen = header.len = 54;
    std::array<uint8_t, 20> aIp{0x45};
    aIp[9] = 6;
    aIp[16] = 10, aIp[19] = 1;  // 10.0.0.1
    std::array<uint8_t, 20> aTcp{};
    aTcp[12] = 0x50;
    aTcp[13] = 0x02;  // SYN
    CPacket packet{};
    packet.m_pPktHeader = &header;
    packet.m_pIpHeader = aIp.data();
    packet.m_pTcpHeader = aTcp.data();
    packet.m_nSrcPort = 40000;

    uint32_t nSource = 0, nInSecond = 0, nPacket = 0;
    size_t nRows = 0;
    for (auto _ : st) {
        const uint32_t nAddr = 0xC6120000u + nSource;  // 198.18.x.y
        aIp[12] = static_cast<uint8_t>(nAddr >> 24), aIp[13] = static_cast<uint8_t>(nAddr >> 16);
        aIp[14] = static_cast<uint8_t>(nAddr >> 8), aIp[15] = static_cast<uint8_t>(nAddr);
        packet.m_nDstPort = static_cast<uint16_t>(1 + (nPacket++ * 7) % 64);
        nRows += detector.CheckPacket(packet).size();
        if (++nSource == nSources)
            nSource = 0;
        if (++nInSecond == kPacketsPerSecond) {
            nInSecond = 0;
            ++header.ts.tv_sec;
        }
    }
    st.SetItemsProcessed(st.iterations());
    st.counters["sources"] = static_cast<double>(detector.SourceCount());
    st.counters["rows"] = static_cast<double>(nRows);
    st.counters["bytes_per_source"] = static_cast<double>(CScanDetector::kBytesPerSource);
}
BENCHMARK(CheckPacket)->Arg(10)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
