// The heavy-traffic detector: counts like packets (same destination, captured
// length, payload length and leading payload bytes) per group, and reports a
// group whose packets per second reach the user's threshold as a row of the
// Anomaly panel.
//
// A group lives from its first packet until the first packet of a later
// second. Groups are found through a hash index and filed by the second they
// began in, so one packet costs the same whether a second holds ten groups or
// ten thousand.
#pragma once

#include <cstddef>
#include <memory>

#include "decode/Packet.h"
#include "engine/TarnwickState.h"

namespace tarnwick {

class CHighPPS
{
public:
    explicit CHighPPS(CTarnwickState& state);
    virtual ~CHighPPS();
    CHighPPS(const CHighPPS&) = delete;
    CHighPPS& operator=(const CHighPPS&) = delete;

    // Counts one IPv4 packet with payload; may hand one row to the Anomaly panel.
    void CheckPacket(const CPacket* pPacket);

    // Groups held now.
    size_t EntryCount() const;

private:
    struct HighPPSTable;
    CTarnwickState& m_HighPPSState;
    std::unique_ptr<HighPPSTable> m_pHighPPSTable;
};

}  // namespace tarnwick
