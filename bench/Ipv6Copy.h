// An IPv6 copy of a capture, to measure IPv6 against IPv4 on the same traffic.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarnwick::bench {

// The Ethernet frame as IPv6: addresses 2001:db8::a.b.c.d, hop limit = TTL,
// traffic class = TOS, next header = protocol (ICMP becomes ICMPv6, echo
// types 8 and 0 become 128 and 129), IPv4 options dropped, a fragment header
// (identification = IPv4's) on fragments. The transport bytes are copied
// otherwise unchanged (checksums are not redone). Frames other than
// untagged Ethernet IPv4 come back unchanged. *pWireLen (the frame's length on
// the wire) is adjusted by the same number of bytes.
std::vector<uint8_t> Ipv6CopyOfFrame(std::span<const uint8_t> frame, uint32_t* pWireLen);

// Writes the IPv6 copy of every frame of strIn to strOut; false on error.
bool WriteIpv6Copy(const std::string& strIn, const std::string& strOut);

}  // namespace tarnwick::bench
