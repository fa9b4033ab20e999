// One listed network adapter, as the settings page lists it and as a sensor
// is made from it.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick {

inline constexpr uint8_t kAdapterListed = 1;
inline constexpr uint8_t kAdapterSelected = 2;

// Entries are owned by the engine control and live as long as it does;
// m_pNext links them in enumeration order. Only the user-interface thread
// reads or writes them.
struct Sensors_Settings {
    int m_nAdapterIndex = 0;       // 0-based position in the enumeration
    std::string m_strAdapterName;  // device name
    uint8_t m_nState = kAdapterListed;
    Sensors_Settings* m_pNext = nullptr;
};

}  // namespace tarnwick
