// Fuzz target: the input is one captured frame. It is decoded from an
// allocation of exactly its bytes, whole and cut to the sensors' snapshot
// length of 68, by the default decoder and by the extended one (IPv6), and a
// fragment goes on to a reassembler. Every record must stay within its frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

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

void CheckWithinFrame(const tarnwick::CPacket& p)
{
    const uint8_t* pBegin = p.m_pPktData;
    const uint8_t* pEnd = pBegin + p.m_pPktHeader->caplen;
    if (p.m_pPayload && (p.m_pPayload < pBegin || p.m_pPayload + p.m_nPayloadSize > pEnd))
        std::abort();
    for (const uint8_t* ptr : {p.m_pIpHeader, p.m_pIp6Header, p.m_pIp6FragHeader, p.m_pTcpHeader, p.m_pUdpHeader,
                               p.m_pIcmpHeader})
        if (ptr && (ptr < pBegin || ptr >= pEnd))
            std::abort();
}

void DecodeOne(const uint8_t* pData, size_t nSize, bool bExtended)
{
    auto pFrame = std::make_unique<uint8_t[]>(nSize);
    if (nSize > 0)
        std::memcpy(pFrame.get(), pData, nSize);
    pcap_pkthdr header{};
    header.caplen = header.len = static_cast<bpf_u_int32>(nSize);

    tarnwick::CPacketDecoder decoder;
    decoder.SetExtended(bExtended);
    tarnwick::CPacket packet{};
    if (decoder.Decode(&packet, &header, pFrame.get()) != 1)
        return;
    CheckWithinFrame(packet);
    tarnwick::CDefragment defrag;
    defrag.SetExtendedRebuild(bExtended);
    if (defrag.IsFragment(&packet) && defrag.DefragmentPacket(&packet) == 1)
        CheckWithinFrame(packet);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static CNullMessageBox s_box;
    static const bool s_bInstalled = (tarnwick::SetMessageBox(tarnwick::Unowned<tarnwick::CMessageBox>(s_box)), true);
    (void)s_bInstalled;

    for (const bool bExtended : {false, true}) {
        DecodeOne(pData, nSize, bExtended);
        if (nSize > 68)
            DecodeOne(pData, 68, bExtended);
    }
    return 0;
}
