// The local host's address as the address variables ("$HOME_NET" and the
// server variables) see it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "rules/RuleRecords.h"

namespace tarnwick {

// "a.b.c.d/32" for the last address of aLookup (the host name's addresses, in
// the order of the lookup, host byte order). A host name that resolves only to
// loopback addresses (127.0.0.0/8, as the usual 127.0.1.1 entry of
// /etc/hosts does) says nothing about the network, so the last of aInterfaces
// (addresses of interfaces that are up and not loopback) is taken instead
// when there is one; so is it when the name did not resolve (aLookup empty).
// "" when neither gives an address.
std::string ChooseHomeNet(std::span<const uint32_t> aLookup, std::span<const uint32_t> aInterfaces);

// An IPv6 address of an interface.
struct InterfaceAddress6 {
    uint8_t m_aBytes[16];
    bool m_bUp;
    bool m_bLoopback;
};

// The host's IPv6 addresses as "$HOME_NET" holds them: each address (as a
// /128) of an interface that is up and not loopback, whose scope is global or
// unique-local (fc00::/7). Link-local, site-local, multicast, loopback,
// unspecified and IPv4-mapped addresses name no network of the host's own.
// In the order given, without repeats.
std::vector<Ip6Prefix> ChooseHomeNet6(std::span<const InterfaceAddress6> aInterfaces);

// "a.b.c.d/32" of an address in host byte order.
std::string DottedHomeNet(uint32_t nAddr);

}  // namespace tarnwick
