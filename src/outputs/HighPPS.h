// The heavy-traffic detector: counts like packets (same destination, captured
// length, payload length and leading payload bytes) per group, and reports a
// group whose packets per second reach the user's threshold as a row of the
// Anomaly panel.
//
// A group lives from its first packet until the first packet of a later
// second. Groups sit in a pooled array found through an open-addressing hash
// table, and the common case of a new second emptying every group clears the
// table in one step, so one packet costs the same whether a second holds ten
// groups or a hundred thousand.
#pragma once

#include <cstddef>
#include <memory>

#include "decode/Packet.h"
#include "common/TarnwickState.h"

namespace tarnwick {

class CHighPPS
{
public:
    explicit CHighPPS(CTarnwickState& state);
    virtual ~CHighPPS();
    CHighPPS(const CHighPPS&) = delete;
    CHighPPS& operator=(const CHighPPS&) = delete;

    // Counts one IPv4 packet with payload (or an IPv6 one, once accepted);
    // may hand one row to the Anomaly panel.
    void CheckPacket(const CPacket* pPacket);

    // Extended detection: IPv6 packets count too, in groups of their own
    // (made at the first one) that leave at the same packets as IPv4 groups.
    void AcceptIpv6(bool bAccept) { m_bHighPPSIpv6 = bAccept; }

    // Groups held now.
    size_t EntryCount() const;

private:
    class CHighPPSTable;
    class CHighPPSTable6;
    void CheckIpv6Packet(const CPacket& packet);

    CTarnwickState& m_HighPPSState;
    std::unique_ptr<CHighPPSTable> m_pHighPPSTable;
    std::unique_ptr<CHighPPSTable6> m_pHighPPSTable6;
    bool m_bHighPPSIpv6 = false;
};

}  // namespace tarnwick
