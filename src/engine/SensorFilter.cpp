/*
 * Resets a sensor's capture filter to the default expression and netmask.
 */
#include "engine/SensorFilter.h"

#include <arpa/inet.h>

namespace tarnwick {

void CSensorFilter::SetDefaultFilter()
{
    m_strFilter = kDefaultFilter;
    m_nNetMask = htonl(0xFFFFFF00u);  // 255.255.255.0
}

}  // namespace tarnwick
