// The capture side of a sensor with its capture filter: the default filter
// expression and netmask are kept, but never compiled nor installed, so every
// frame the adapter delivers is read.
#pragma once

#include <cstdint>
#include <string>

#include "engine/SensorNetworkAdapter.h"

namespace tarnwick {

inline constexpr const char* kDefaultFilter = "ether proto \\ip and dst net 192.168.0.19";

class CSensorFilter : public CSensorNetworkAdapter
{
public:
    void SetDefaultFilter();

    std::string m_strFilter;
    // In network byte order, as a BPF compiler takes it: bytes FF FF FF 00.
    uint32_t m_nNetMask = 0;
};

}  // namespace tarnwick
