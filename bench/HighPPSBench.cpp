// Cost of one packet in the heavy-traffic detector.
//  - CheckPacket/N: each second carries 40,000 packets spread evenly over N
//    groups; then the capture time moves on to the next second.
//  - NewGroupEveryPacket/N: N packets per second, every one unlike all others
//    of its second and of the second before (busy ordinary traffic: nearly
//    every packet starts a group, and every new second drops N groups).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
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

void NewGroupEveryPacket(benchmark::State& st)
{
    const uint32_t nPerSecond = static_cast<uint32_t>(st.range(0));
    CTarnwickState state;
    CHighPPS detector(state);

    // Two seconds' worth of distinct packets, used in turn: a packet never
    // meets its own group again before that group has been dropped.
    const uint32_t nPackets = 2 * nPerSecond;
    pcap_pkthdr header{};
    header.ts.tv_sec = 1700000000;
    header.caplen = header.len = 68;
    constexpr size_t kPayload = 14;
    std::vector<std::array<uint8_t, 20>> aIp(nPackets);
    std::vector<std::array<uint8_t, kPayload>> aPayload(nPackets);
    std::vector<CPacket> aPackets(nPackets);
    uint32_t nRandom = 12345;
    for (uint32_t i = 0; i < nPackets; ++i) {
        aIp[i][0] = 0x45;
        aIp[i][12] = 198, aIp[i][13] = 51, aIp[i][14] = 100, aIp[i][15] = static_cast<uint8_t>(1 + i % 250);
        aIp[i][16] = 10, aIp[i][19] = static_cast<uint8_t>(1 + (i * 7) % 250);  // 10.0.0.x
        std::memcpy(aPayload[i].data(), "HTTP/1.1", 8);
        for (size_t k = 8; k < kPayload; ++k) {
            nRandom = nRandom * 1103515245 + 12345;
            aPayload[i][k] = static_cast<uint8_t>(' ' + (nRandom >> 16) % 95);
        }
        // Makes every payload distinct whatever the random bytes are.
        aPayload[i][8] = static_cast<uint8_t>('A' + i % 26);
        aPayload[i][9] = static_cast<uint8_t>('A' + i / 26 % 26);
        aPayload[i][10] = static_cast<uint8_t>('A' + i / 676 % 26);
        aPayload[i][11] = static_cast<uint8_t>('A' + i / 17576 % 26);
        aPayload[i][12] = static_cast<uint8_t>('A' + i / 456976 % 26);
        aPackets[i] = CPacket{};
        aPackets[i].m_pPktHeader = &header;
        aPackets[i].m_pIpHeader = aIp[i].data();
        aPackets[i].m_pPayload = aPayload[i].data();
        aPackets[i].m_nPayloadSize = static_cast<uint16_t>(kPayload);
    }

    uint32_t nPacket = 0;
    uint32_t nInSecond = 0;
    for (auto _ : st) {
        detector.CheckPacket(&aPackets[nPacket]);
        if (++nPacket == nPackets)
            nPacket = 0;
        if (++nInSecond == nPerSecond) {
            nInSecond = 0;
            ++header.ts.tv_sec;
        }
    }
    st.SetItemsProcessed(st.iterations());
    st.counters["groups"] = static_cast<double>(detector.EntryCount());
}
BENCHMARK(NewGroupEveryPacket)->Arg(1000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
