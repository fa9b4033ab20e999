// One shared_ptr that two threads read and replace. (libstdc++ 12's
// std::atomic<std::shared_ptr> releases its internal lock with relaxed
// order after a load, which ThreadSanitizer reports as a race against the
// next store; a plain mutex has no such gap.)
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace tarnwick {

// A shared_ptr that does not own: for objects whose owner guarantees they
// outlive every reader (a test's stack object, a member of a joined owner).
template <typename T>
std::shared_ptr<T> Unowned(T& object)
{
    return std::shared_ptr<T>(std::shared_ptr<T>(), &object);
}

template <typename T>
class CSharedSlot
{
public:
    CSharedSlot() = default;
    CSharedSlot(const CSharedSlot&) = delete;
    CSharedSlot& operator=(const CSharedSlot&) = delete;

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
    // Stores p and returns what it replaced.
    std::shared_ptr<T> exchange(std::shared_ptr<T> p)
    {
        std::lock_guard lock(m_mutex);
        m_p.swap(p);
        return p;
    }
    explicit operator bool() const { return load() != nullptr; }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<T> m_p;
};

}  // namespace tarnwick
