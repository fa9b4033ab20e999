// One capture file analysed on a worker thread of its own, as a sensor fed
// from the file: its rows go to the panels registered in the settings
// object, as a live sensor's do. The window shows its progress and may
// cancel it.
//
// Plain C++: the worker holds the settings, the rule store and the file
// sensor by shared_ptr, so nothing it reaches goes away under it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "engine/FileSensor.h"

namespace tarnwick::ui {

class CCaptureFileJob
{
public:
    CCaptureFileJob(std::shared_ptr<CTarnwickState> pState, std::shared_ptr<const CRuleParser> pRuleParser,
                    uint32_t nSnapLen);
    // Cancels the analysis and waits for its worker (it stops before its
    // next frame).
    ~CCaptureFileJob();
    CCaptureFileJob(const CCaptureFileJob&) = delete;
    CCaptureFileJob& operator=(const CCaptureFileJob&) = delete;

    // Starts reading strPath on a worker thread. Returns 0, with the reason
    // in strError, when no thread could be started.
    int Start(const std::string& strPath, std::string& strError);
    void Cancel() { m_pSensor->Cancel(); }
    // The worker has finished (read the file, cancelled, or failed).
    bool Done() const { return m_pbDone->load() != 0; }
    // Joins the finished worker and returns what became of the file.
    CaptureFileResult Finish();

    uint64_t BytesRead() const { return m_pSensor->BytesRead(); }
    uint64_t FileSize() const { return m_pSensor->FileSize(); }
    uint64_t FramesRead() const { return m_pSensor->Counters().m_nFramesRead.load(); }

private:
    std::shared_ptr<CFileSensor> m_pSensor;
    std::shared_ptr<std::atomic<int>> m_pbDone = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<CaptureFileResult> m_pResult = std::make_shared<CaptureFileResult>();
    std::thread m_worker;
};

}  // namespace tarnwick::ui
