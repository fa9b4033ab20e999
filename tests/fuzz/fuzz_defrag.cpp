// Fuzz target: the input describes a run of IPv4 or IPv6 fragments, fed to
// one reassembler through the decoder. Memory in use must stay within the
// budget, and every record the reassembler lets through (fragment or rebuilt
// datagram) must stay within its frame.
//
// Input: one configuration byte (budget: low 4 bits, 0 = default, else n × 4 KiB;
// TTL limit: next 3 bits; top bit: IPv6 with the extended decoder), then per
// fragment an 8-byte descriptor
//   0: bit 0 MF, bit 1 802.1Q tag, bits 2-3 protocol (UDP, TCP, ICMP, 47;
//      IPv6: UDP, TCP, ICMPv6, destination options), bit 4 IPv4 options (IPv6:
//      a hop-by-hop header before the fragment header), bit 5 cut to 68
//      bytes, bits 6-7 source address
//   1: identification (2 bits used, so datagrams meet)
//   2-3: fragment offset (13 bits)   4: TTL   5-6: IP payload length
//   7: capture time step in seconds
// followed by up to that many payload bytes from the input (zeros after).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "decode/Defragment.h"
#include "decode/PacketDecoder.h"
#include "common/MessageBox.h"
#include "common/SharedSlot.h"

namespace {

class CNullMessageBox : public tarnwick::CMessageBox
{
public:
    void Show(std::string_view, std::string_view) override {}
};

struct Frame {
    pcap_pkthdr m_Header{};
    std::unique_ptr<uint8_t[]> m_pData;
};

void CheckWithinFrame(const tarnwick::CPacket& p)
{
    const uint8_t* pBegin = p.m_pPktData;
    const uint8_t* pEnd = pBegin + p.m_pPktHeader->caplen;
    if (p.m_pPktHeader->caplen > tarnwick::kRebuildBufferSize && (p.m_nFlags & tarnwick::PF_REASSEMBLED))
        std::abort();
    if (p.m_pPayload && (p.m_pPayload < pBegin || p.m_pPayload + p.m_nPayloadSize > pEnd))
        std::abort();
}

void Put16(uint8_t* p, uint16_t n)
{
    p[0] = static_cast<uint8_t>(n >> 8);
    p[1] = static_cast<uint8_t>(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static CNullMessageBox s_box;
    static const bool s_bInstalled = (tarnwick::SetMessageBox(tarnwick::Unowned<tarnwick::CMessageBox>(s_box)), true);
    (void)s_bInstalled;
    if (nSize < 1)
        return 0;

    tarnwick::CDefragment defrag;
    if (pData[0] & 0x0F)
        defrag.m_pConfig->m_nMemoryBudget = (pData[0] & 0x0F) * 4096u;
    defrag.m_pConfig->m_nTtlLimit = (pData[0] >> 4) & 7;
    const bool bIpv6 = pData[0] & 0x80;
    defrag.SetExtendedRebuild(bIpv6);
    tarnwick::CPacketDecoder decoder;
    decoder.SetExtended(bIpv6);
    tarnwick::CPacket packet{};
    long nSeconds = 1000;

    static constexpr uint8_t s_aProtocols[] = {17, 6, 1, 47};
    static constexpr uint8_t s_aProtocols6[] = {17, 6, 58, 60};
    size_t nPos = 1;
    while (nSize - nPos >= 8) {
        const uint8_t* d = pData + nPos;
        nPos += 8;
        const bool bVlan = d[0] & 0x02;
        const bool bOptions = d[0] & 0x10;
        // IPv6: fixed header, an optional hop-by-hop header, the fragment header.
        const size_t nIpLen = bIpv6 ? (bOptions ? 56 : 48) : bOptions ? 24 : 20;
        const size_t nIpAt = bVlan ? 18 : 14;
        const size_t nPayload = std::min<size_t>((d[5] << 8) | d[6], 65535 - nIpLen);
        const size_t nFrameLen = nIpAt + nIpLen + nPayload;
        // The frame as captured (cut to 68 bytes or whole), built in place:
        // headers, then payload bytes from the input, then zeros.
        const size_t nCaptured = (d[0] & 0x20) ? std::min<size_t>(nFrameLen, 68) : nFrameLen;
        Frame f;  // the reassembler keeps copies; the record points here until the next frame
        f.m_pData = std::make_unique_for_overwrite<uint8_t[]>(nCaptured);
        uint8_t* a = f.m_pData.get();
        const size_t nHead = nIpAt + nIpLen;
        uint8_t aHead[18 + 56] = {};
        const uint16_t nEtherType = bIpv6 ? 0x86DD : 0x0800;
        Put16(aHead + 12, bVlan ? 0x8100 : nEtherType);
        if (bVlan)
            Put16(aHead + 16, nEtherType);  // tag 0
        uint8_t* ip = aHead + nIpAt;
        if (bIpv6) {
            ip[0] = 0x60;
            Put16(ip + 4, static_cast<uint16_t>(nIpLen - 40 + nPayload));
            ip[6] = bOptions ? 0 : 44;
            ip[7] = d[4];
            ip[8] = 0x20;
            ip[23] = static_cast<uint8_t>(1 + (d[0] >> 6));
            ip[24] = 0x20;
            ip[39] = 2;
            uint8_t* frag = ip + 40;
            if (bOptions) {
                frag[0] = 44;  // hop-by-hop, 8 bytes of padding
                frag += 8;
            }
            frag[0] = s_aProtocols6[(d[0] >> 2) & 3];
            Put16(frag + 2, static_cast<uint16_t>(((((d[2] << 8) | d[3]) & 0x1FFF) << 3) | (d[0] & 1)));
            frag[7] = d[1] & 3;
        } else {
            ip[0] = static_cast<uint8_t>(0x40 | (nIpLen / 4));
            Put16(ip + 2, static_cast<uint16_t>(nIpLen + nPayload));
            Put16(ip + 4, d[1] & 3);
            Put16(ip + 6, static_cast<uint16_t>(((d[0] & 1) << 13) | (((d[2] << 8) | d[3]) & 0x1FFF)));
            ip[8] = d[4];
            ip[9] = s_aProtocols[(d[0] >> 2) & 3];
            ip[12] = 10;
            ip[15] = static_cast<uint8_t>(1 + (d[0] >> 6));
            ip[16] = 10;
            ip[19] = 2;
            if (bOptions)
                std::memset(ip + 20, 1, 4);
        }
        std::memcpy(a, aHead, std::min(nHead, nCaptured));
        const size_t nTaken = std::min(nPayload, nSize - nPos);
        if (nCaptured > nHead) {
            const size_t nCopied = std::min(nTaken, nCaptured - nHead);
            std::memcpy(a + nHead, pData + nPos, nCopied);
            std::memset(a + nHead + nCopied, 0, nCaptured - nHead - nCopied);
        }
        nPos += nTaken;

        nSeconds += d[7];
        f.m_Header.ts.tv_sec = nSeconds;
        f.m_Header.caplen = static_cast<bpf_u_int32>(nCaptured);
        f.m_Header.len = static_cast<bpf_u_int32>(nFrameLen);

        if (decoder.Decode(&packet, &f.m_Header, f.m_pData.get()) != 1 || !defrag.IsFragment(&packet))
            continue;
        if (defrag.DefragmentPacket(&packet) == 1)
            CheckWithinFrame(packet);
        if (defrag.MemoryInUse() > defrag.m_pConfig->m_nMemoryBudget)
            std::abort();
    }
    return 0;
}
