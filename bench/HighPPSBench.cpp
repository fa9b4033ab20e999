// Cost of one packet in the heavy-traffic detector with few and with many
// groups per second. Each second carries 40,000 packets spread evenly over the
// groups; then the capture time moves on to the next second.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "outputs/HighPPS.h"

namespace {

using tarnwick::CHighPPS;
using tarnwick::CPacket;
using tarnwick::CTarnwickState;

constexpr int kPacketsPerSecond = 40000;

void CheckPacket(benchmark::State& st)
{
    const uint32_t nGroups = static_cast<uint32_t>(st.range(0));
    CTarnwickState state;
    CHighPPS detector(state);

    // One capture header for all packets: moving it moves every packet's time.
    pcap_pkthdr header{};
    header.ts.tv_sec = 1000000000;
    header.caplen = header.len = 74;
    const std::array<uint8_t, 20> aPayload = {'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '/', '1', '.', '0'};
    std::vector<std::array<uint8_t, 20>> aIp(nGroups);
    std::vector<CPacket> aPackets(nGroups);
    for (uint32_t g = 0; g < nGroups; ++g) {
        aIp[g][0] = 0x45;
        aIp[g][12] = 10, aIp[g][15] = 1;                    // 10.0.0.1
        aIp[g][16] = 192, aIp[g][17] = 168;                 // 192.168.x.y
        aIp[g][18] = static_cast<uint8_t>(g >> 8), aIp[g][19] = static_cast<uint8_t>(g);
        aPackets[g] = CPacket{};
        aPackets[g].m_pPktHeader = &header;
        aPackets[g].m_pIpHeader = aIp[g].data();
        aPackets[g].m_pPayload = aPayload.data();
        aPackets[g].m_nPayloadSize = static_cast<uint16_t>(aPayload.size());
    }

    uint32_t nGroup = 0;
    int nInSecond = 0;
    for (auto _ : st) {
        detector.CheckPacket(&aPackets[nGroup]);
        if (++nGroup == nGroups)
            nGroup = 0;
        if (++nInSecond == kPacketsPerSecond) {
            nInSecond = 0;
            ++header.ts.tv_sec;
        }
    }
    st.SetItemsProcessed(st.iterations());
    st.counters["groups"] = static_cast<double>(detector.EntryCount());
}
BENCHMARK(CheckPacket)->Arg(10)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
