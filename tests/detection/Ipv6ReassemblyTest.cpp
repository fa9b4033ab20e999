// The analyser in extended detection rebuilds IPv6 datagrams whole, transport
// header and all, from tiny fragments.
#include "detection/AnalyserFixture.h"
#include "support/Ipv6Frame.h"

namespace tarnwick::test {
namespace {

class Ipv6ReassemblyTest : public AnalyserFixture
{
};

TEST_F(Ipv6ReassemblyTest, ExtendedAnalyserRebuildsTinyFragments)
{
    // Both the analyser's state and the decoder are switched to extended detection, so IPv6
    // fragments reach reassembly.
    m_state.m_bExtendedDetection = 1;
    Load("");
    m_decoder.SetExtended(true);
    // A 24-byte SYN: a 20-byte header plus a four-byte MSS option.
    const Ipv6Bytes syn = TcpSegment(40000, 80, kTcpSyn, {}, {2, 4, 5, 0xb4});
    const auto fragment = [&](size_t nStart, size_t nLen, bool bMore) {
        return Ipv6Frame({.aChain = {Ipv6FragmentHeader(static_cast<uint16_t>(nStart / 8), bMore, 77)},
                          .aUpper = Ipv6Bytes(syn.begin() + static_cast<std::ptrdiff_t>(nStart),
                                              syn.begin() + static_cast<std::ptrdiff_t>(nStart + nLen))});
    };
    // The fragments arrive out of order and share id 77. The later one carries offset 1 (8 bytes /
    // 8). The first fragment holds only 8 bytes, so no single fragment holds the whole TCP header.
    Feed(fragment(8, 16, false));
    Feed(fragment(0, 8, true));
    const CPacket& p = m_pAnalyser->m_Packet;
    EXPECT_NE(p.m_nFlags & PF_REASSEMBLED, 0u);
    ASSERT_NE(p.m_pIp6Header, nullptr);
    ASSERT_NE(p.m_pTcpHeader, nullptr);
    EXPECT_EQ(p.m_nDstPort, 80);
    // Byte 13 of the TCP header is its flags byte.
    EXPECT_EQ(p.m_pTcpHeader[13], kTcpSyn);
}

}  // namespace
}  // namespace tarnwick::test
