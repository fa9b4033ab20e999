/*
 * Runs a CFileSensor over one file on a std::thread. The worker holds its own copies of the shared
 * pointers to the sensor, the done flag and the result, and Finish joins it before reading the
 * result.
 */
#include "ui/CaptureFileJob.h"

#include <system_error>
#include <utility>

namespace tarnwick::ui {

CCaptureFileJob::CCaptureFileJob(std::shared_ptr<CTarnwickState> pState,
                                 std::shared_ptr<const CRuleParser> pRuleParser, uint32_t nSnapLen)
    : m_pSensor(std::make_shared<CFileSensor>(std::move(pState), std::move(pRuleParser), nSnapLen))
{
}

CCaptureFileJob::~CCaptureFileJob()
{
    Cancel();
    if (m_worker.joinable())
        m_worker.join();
}

int CCaptureFileJob::Start(const std::string& strPath, std::string& strError)
{
    try {
        m_worker = std::thread([pSensor = m_pSensor, pbDone = m_pbDone, pResult = m_pResult, strPath] {
            *pResult = pSensor->Run(strPath);
            // The flag is set only after the result is written, so once Done is true, Finish's
            // join returns at once.
            pbDone->store(1);
        });
    } catch (const std::system_error& error) {
        // std::thread throws system_error when no thread can be started; the reason is passed back
        // to the caller.
        strError = error.what();
        return 0;
    }
    return 1;
}

CaptureFileResult CCaptureFileJob::Finish()
{
    if (m_worker.joinable())
        m_worker.join();
    return *m_pResult;
}

}  // namespace tarnwick::ui
