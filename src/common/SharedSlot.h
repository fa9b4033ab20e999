// One shared_ptr that two threads read and replace. (libstdc++ 12's
// std::atomic<std::shared_ptr> releases its internal lock with relaxed
// order after a load, which ThreadSanitizer reports as a race against the
// next store; a plain mutex has no such gap.)
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace tarnwick {

template <typename T>
class CSharedSlot
{
public:
    std::shared_ptr<T> load() const
    {
        std::lock_guard lock(m_mutex);
        return m_p;
    }
    // The object let go of is released outside the lock.
    void store(std::shared_ptr<T> p)
    {
        std::unique_lock lock(m_mutex);
        m_p.swap(p);
        lock.unlock();
    }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<T> m_p;
};

}  // namespace tarnwick
