// What the engine control tells about its adapters beyond the settings
// page: each marked adapter's sensor state and counts, taking a mark off,
// and the remedy for a refused open.
#include <utility>

#include "common/MessageBox.h"
#include "engine/EngineControl.h"

namespace tarnwick {

// A Stopped state, or any value outside the three cases, falls out of the switch and reads
// "stopped".
std::string StateText(const AdapterStatus& status)
{
    switch (status.m_eState) {
    case SensorState::Capturing:
        return "capturing";
    case SensorState::Failed:
        return "failed: " + status.m_strReason;
    case SensorState::Stopped:
        break;
    }
    return "stopped";
}

// Pairs a running node with a record by counter identity: a record holds the same counters object
// as the sensor that filled it, so pointer equality picks that sensor. Nodes whose CapturingSensor
// yields nothing are skipped.
std::shared_ptr<CSensor> CEngineControl::RunningSensorOf(const SensorRecord& record) const
{
    for (const std::shared_ptr<Sensors_Thread>& pNode : m_aSensorList) {
        std::shared_ptr<CSensor> pSensor = CapturingSensor(*pNode);
        if (pSensor && pSensor->Counters() == record.m_pCounters)
            return pSensor;
    }
    return nullptr;
}

std::vector<AdapterStatus> CEngineControl::AdapterStatuses() const
{
    std::vector<AdapterStatus> aStatus;
    // Walks the settings list, so statuses come out in list order.
    for (const Sensors_Settings* pEntry = m_pSettingsList; pEntry; pEntry = pEntry->m_pNext) {
        AdapterStatus status;
        status.m_nAdapterIndex = pEntry->m_nAdapterIndex;
        status.m_strAdapterName = pEntry->m_strAdapterName;
        status.m_bMarked = pEntry->m_nState == kAdapterSelected;
        // The latest sensor made for the adapter speaks for it.
        const SensorRecord* pRecord = nullptr;
        // Scans from the back and stops at the first match, so only the latest Start's record for
        // the adapter counts.
        for (auto it = m_aSensors.rbegin(); it != m_aSensors.rend() && !pRecord; ++it) {
            if (it->m_nAdapterIndex == pEntry->m_nAdapterIndex)
                pRecord = &*it;
        }
        // A sensor whose open failed has nothing to capture, also while its
        // worker is still on its way out.
        const bool bRunning = pRecord && RunningSensorOf(*pRecord);
        // An unmarked adapter shows only while its sensor still captures.
        if (!status.m_bMarked && !bRunning)
            continue;
        // Without any record the status stays Stopped with zero counts.
        if (pRecord) {
            const SensorCounters& counts = *pRecord->m_pCounters;
            status.m_nFrames = counts.m_nFramesRead.load();
            status.m_nDrops = counts.m_nCaptureDrops.load();
            status.m_nAlerts = counts.m_nAlerts.load();
            // An open error outranks a read error, which outranks running; a record with none of
            // them reads Stopped.
            if (!pRecord->m_strOpenError.empty()) {
                status.m_eState = SensorState::Failed;
                status.m_strReason = pRecord->m_bOpenDenied
                                         ? "no capture privileges (" + pRecord->m_strOpenError + ")"
                                         : pRecord->m_strOpenError;
            } else if (counts.m_bCaptureFailed.load()) {
                status.m_eState = SensorState::Failed;
                status.m_strReason = "capture ended on a read error";
            } else if (bRunning) {
                status.m_eState = SensorState::Capturing;
            }
        }
        aStatus.push_back(std::move(status));
    }
    return aStatus;
}

bool CEngineControl::AnyAdapterMarked() const
{
    for (const Sensors_Settings* pEntry = m_pSettingsList; pEntry; pEntry = pEntry->m_pNext) {
        if (pEntry->m_nState == kAdapterSelected)
            return true;
    }
    return false;
}

int CEngineControl::UnmarkAdapter(int nIndex)
{
    if (m_bShutDown)
        return 0;
    int bUnmarked = 0;
    // The loop does not stop at the first match, so every marked entry with this index loses its
    // mark.
    for (Sensors_Settings* pEntry = m_pSettingsList; pEntry; pEntry = pEntry->m_pNext) {
        if (pEntry->m_nAdapterIndex == nIndex && pEntry->m_nState == kAdapterSelected) {
            pEntry->m_nState = kAdapterListed;
            bUnmarked = 1;
        }
    }
    // Only a call that took a mark away, and left none, changes the buttons.
    if (bUnmarked && !AnyAdapterMarked()) {
        m_bStartEnabled = false;
        // Running sensors can still be stopped.
        if (m_eState != EngineState::Running) {
            m_bStopEnabled = false;
            m_eState = EngineState::NoAdapterApplied;
        }
    }
    return bUnmarked;
}

void CEngineControl::ShowPrivilegeRemedy(size_t nFirstRecord) const
{
    // Only sensors made since nFirstRecord count, so refusals of earlier Starts are not shown
    // again; several refusals still give one message.
    for (size_t i = nFirstRecord; i < m_aSensors.size(); ++i) {
        if (m_aSensors[i].m_bOpenDenied) {
            ShowMessageBox(CapturePrivilegeRemedy(), "Error");
            return;
        }
    }
}

}  // namespace tarnwick
