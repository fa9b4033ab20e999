// The worker threads of the engine, kept so that shut-down can wait a bounded
// time for them and never destroys a thread object that still runs.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick {

class CSensorWorkers
{
public:
    // One started thread. Dropping the last reference to a thread that was
    // neither joined nor detached detaches it, so no path ends the process.
    class CWorker
    {
    public:
        ~CWorker();
        CWorker(const CWorker&) = delete;
        CWorker& operator=(const CWorker&) = delete;
        int Done() const { return m_pbDone->load(); }

    private:
        friend class CSensorWorkers;
        CWorker() = default;
        std::thread m_thread;
        std::shared_ptr<std::atomic<int>> m_pbDone = std::make_shared<std::atomic<int>>(0);
    };

    CSensorWorkers();
    // Detaches whatever still runs; see Finish.
    ~CSensorWorkers();
    CSensorWorkers(const CSensorWorkers&) = delete;
    CSensorWorkers& operator=(const CSensorWorkers&) = delete;

    // Runs fnBody on a new thread. The thread touches nothing of this object
    // (only state it shares by shared_ptr), so it may outlive it. Returns
    // nullptr, with the reason in strError, when no thread could be started;
    // the running count is then unchanged.
    std::shared_ptr<CWorker> Start(std::function<void()> fnBody, std::string& strError);

    // Joins the threads that have finished; never blocks on a running one.
    void Reap();
    // Waits up to nMaxWait for every thread to finish; 1 when none runs.
    int WaitAll(std::chrono::milliseconds nMaxWait);
    // Joins the finished threads and detaches the rest.
    void Finish();
    int Running() const;

private:
    struct Shared {
        std::mutex m_mutex;
        std::condition_variable m_cvIdle;
        int m_nRunning = 0;
    };
    std::shared_ptr<Shared> m_pShared;
    std::vector<std::shared_ptr<CWorker>> m_aWorkers;
};

}  // namespace tarnwick
