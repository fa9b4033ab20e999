/*
 * Counts waiting alerts and lets Poll release them at most once per interval, timed from the last
 * successful Poll by the injected clock; the first Poll is never held back.
 */
#include "ui/NotifyThrottle.h"

#include <utility>

namespace tarnwick::ui {

CNotifyThrottle::CNotifyThrottle(Clock::duration interval, NowFunc fnNow)
    : m_interval(interval), m_fnNow(std::move(fnNow))
{
}

void CNotifyThrottle::Add(size_t nAlerts)
{
    m_nWaiting += nAlerts;
}

std::optional<size_t> CNotifyThrottle::Poll()
{
    if (m_nWaiting == 0 || Wait() > Clock::duration::zero())
        return std::nullopt;
    m_tLastShown = m_fnNow();
    // The count less the one alert the notification names: 5 waiting alerts return 4 and leave
    // none waiting.
    return std::exchange(m_nWaiting, 0) - 1;
}

CNotifyThrottle::Clock::duration CNotifyThrottle::Wait() const
{
    if (m_nWaiting == 0 || !m_tLastShown)
        return Clock::duration::zero();
    const Clock::duration elapsed = m_fnNow() - *m_tLastShown;
    return elapsed >= m_interval ? Clock::duration::zero() : m_interval - elapsed;
}

}  // namespace tarnwick::ui
