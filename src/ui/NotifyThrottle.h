// How often the desktop is told of alerts: at most one notification per
// interval; alerts that come sooner wait, and the next notification says how
// many of them it stands for. The clock is injectable, so the timing is
// tested without waiting.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

namespace tarnwick::ui {

class CNotifyThrottle
{
public:
    using Clock = std::chrono::steady_clock;
    using NowFunc = std::function<Clock::time_point()>;
    static constexpr Clock::duration kDefaultInterval = std::chrono::seconds(10);

    explicit CNotifyThrottle(Clock::duration interval = kDefaultInterval, NowFunc fnNow = &Clock::now);

    // nAlerts alerts came.
    void Add(size_t nAlerts);
    // When a notification is due now: the number of waiting alerts it stands
    // for beyond the one it names (those held back). Nothing when none waits
    // or the last one was shown less than an interval ago.
    std::optional<size_t> Poll();
    // How long until Poll can show the waiting alerts; zero when it can now
    // or nothing waits.
    Clock::duration Wait() const;
    size_t Waiting() const { return m_nWaiting; }
    // Forgets the waiting alerts (their notification is no longer wanted).
    void Reset() { m_nWaiting = 0; }

private:
    Clock::duration m_interval;
    NowFunc m_fnNow;
    size_t m_nWaiting = 0;
    std::optional<Clock::time_point> m_tLastShown;
};

}  // namespace tarnwick::ui
