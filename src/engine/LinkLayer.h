// Link layers the engine can analyse. The decoder reads Ethernet II; a frame
// of another link type reaches it as the Ethernet frame it stands for: its
// link header replaced by a 14-byte Ethernet header (zero addresses) that
// carries the same EtherType.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tarnwick {

struct LinkLayer {
    int m_nLinkType;       // DLT_ value
    uint32_t m_nHeaderLen;  // bytes of the link header
    // The EtherType a frame of this type carries; 0 when it carries none the
    // decoder knows (the frame then drops there). Null for Ethernet itself.
    // The frame holds at least m_nHeaderLen bytes.
    uint16_t (*m_pfnEtherType)(std::span<const uint8_t> aFrame);
};

// The layer of link type nLinkType, or nullptr when its frames cannot be
// analysed.
const LinkLayer* FindLinkLayer(int nLinkType);

// "link type NAME (description) cannot be analysed", for messages.
std::string UnknownLinkTypeText(int nLinkType);

}  // namespace tarnwick
