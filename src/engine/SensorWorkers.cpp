#include "engine/SensorWorkers.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace tarnwick {

CSensorWorkers::CWorker::~CWorker()
{
    if (m_thread.joinable()) {
        if (Done())
            m_thread.join();
        else
            m_thread.detach();
    }
}

CSensorWorkers::CSensorWorkers() : m_pShared(std::make_shared<Shared>()) {}

CSensorWorkers::~CSensorWorkers()
{
    Finish();
}

std::shared_ptr<CSensorWorkers::CWorker> CSensorWorkers::Start(std::function<void()> fnBody, std::string& strError)
{
    Reap();
    std::shared_ptr<CWorker> pWorker(new CWorker());
    // The count rises under the same lock as the thread starts, so it counts
    // only a thread that exists, and the thread's own decrement (which takes
    // the lock) comes after it.
    std::lock_guard lock(m_pShared->m_mutex);
    try {
        pWorker->m_thread = std::thread([pShared = m_pShared, pbDone = pWorker->m_pbDone,
                                         fnBody = std::move(fnBody)]() mutable {
            fnBody();
            // Whatever the body held (its sensor, the rule store) goes before
            // the thread says it is done.
            fnBody = nullptr;
            std::lock_guard lockDone(pShared->m_mutex);
            pbDone->store(1);
            --pShared->m_nRunning;
            pShared->m_cvIdle.notify_all();
        });
    } catch (const std::system_error& e) {
        strError = e.what();
        return nullptr;
    }
    ++m_pShared->m_nRunning;
    m_aWorkers.push_back(pWorker);
    return pWorker;
}

void CSensorWorkers::Reap()
{
    // A finished thread has only its last unlock and return left to do, so
    // joining it is immediate.
    std::erase_if(m_aWorkers, [](const std::shared_ptr<CWorker>& pWorker) {
        if (!pWorker->Done())
            return false;
        if (pWorker->m_thread.joinable())
            pWorker->m_thread.join();
        return true;
    });
}

int CSensorWorkers::WaitAll(std::chrono::milliseconds nMaxWait)
{
    std::unique_lock lock(m_pShared->m_mutex);
    const bool bIdle = m_pShared->m_cvIdle.wait_for(lock, nMaxWait, [&] { return m_pShared->m_nRunning == 0; });
    return bIdle ? 1 : 0;
}

void CSensorWorkers::Finish()
{
    Reap();
    for (const std::shared_ptr<CWorker>& pWorker : m_aWorkers) {
        if (pWorker->m_thread.joinable())
            pWorker->m_thread.detach();
    }
    m_aWorkers.clear();
}

int CSensorWorkers::Running() const
{
    std::lock_guard lock(m_pShared->m_mutex);
    return m_pShared->m_nRunning;
}

}  // namespace tarnwick
