// A sensor: one per monitored adapter, at the same time the capture side
// (adapter, capture handle) and the analyser (its own reassembly,
// heavy-traffic and syslog state), with the worker thread that runs it.
#pragma once

#include <pcap/pcap.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/MessageGate.h"
#include "detection/Analyser.h"
#include "engine/FrameStep.h"
#include "engine/SensorFilter.h"
#include "engine/SensorSettings.h"
#include "engine/SensorWorkers.h"
#include "common/SharedSlot.h"

namespace tarnwick {

class CPacketDecoder;
class CRuleParser;

inline constexpr int kSensorReadTimeout = 0;
// The snapshot length that captures frames whole (libpcap's largest).
inline constexpr int kWholeFrameSnapLen = 262144;

class CSensor : public CSensorFilter, public CAnalyser
{
public:
    // Builds the sensor and opens its adapter (user-interface thread).
    // pSettings is read here only: the worker never reaches the entry. The
    // sensor shares the settings object, so a worker left running after its
    // host has gone still reads live memory.
    // nSnapLen: bytes captured of each frame; 0 captures frames whole. With
    // extended detection frames are captured whole unless bSnapLenAskedFor.
    CSensor(Sensors_Settings* pSettings, std::shared_ptr<const CRuleParser> pRuleParser,
            std::shared_ptr<CTarnwickState> pState, int nSnapLen = kSensorSnapLen, bool bSnapLenAskedFor = false);
    ~CSensor() override;

    // Opens the adapter; a link type whose frames cannot be analysed counts
    // as a failed open (the sensor then never reads).
    int OpenAdapter();
    // The read loop; returns 0 once the capture flag is cleared or a lasting
    // read error ended the capture.
    int CaptureLoop();
    // The per-frame step: count, decode, analyse.
    void OnPacket(const pcap_pkthdr* pHeader, const uint8_t* pData);
    // bStop nonzero clears the capture flag, breaks a pending read and closes
    // the sensor's message gate (no box from then on, and a worker waiting on
    // one goes on); zero sets the flag. Any thread.
    void SetStop(int bStop);
    // The gate its worker's message boxes pass through.
    CMessageGate& MessageGate() { return m_MessageGate; }

    const std::shared_ptr<SensorCounters>& Counters() const { return m_pCounters; }
    const std::string& AdapterName() const { return m_strAdapterName; }
    const std::string& AdapterDescription() const { return m_strDescription; }
    // Why the adapter is not capturing (libpcap's text, or its link type);
    // empty when it opened. Set at construction.
    const std::string& OpenError() const { return m_strOpenError; }
    // 1 when the open was refused for want of privileges.
    int OpenDenied() const { return m_bOpenDenied; }

    std::shared_ptr<const CRuleParser> m_pRuleParser;  // shared with the engine and the other sensors
    std::unique_ptr<CPacketDecoder> m_pDecoder;
    Sensors_Settings* m_pSettings;
    std::atomic<int> m_bCapturing{0};

private:
    // Returns 1 when the error is lasting and the capture must end.
    int OnReadError();
    // Sleeps up to nDelay, or less when a stop arrives.
    void Backoff(std::chrono::milliseconds nDelay);
    void TakeCaptureStats();

    std::shared_ptr<CTarnwickState> m_pState;  // referred to by the analyser's parts
    CMessageGate m_MessageGate;
    std::string m_strAdapterName;
    std::string m_strDescription;
    std::string m_strOpenError;
    int m_bOpenDenied = 0;
    int m_nWantedSnapLen;  // the snapshot length to open with
    std::shared_ptr<SensorCounters> m_pCounters = std::make_shared<SensorCounters>();
    CFrameStep m_FrameStep;  // counts into *m_pCounters
    int m_nReadErrors = 0;  // consecutive
    std::chrono::steady_clock::time_point m_tFirstError;
    std::chrono::steady_clock::time_point m_tLastStats;
    std::mutex m_mutexStop;
    std::condition_variable m_cvStop;
};

// The capabilities an open needs, in setcap's notation.
inline constexpr const char* kCaptureCapabilities = "cap_net_raw,cap_net_admin=eip";
// Tells how to grant them to the running program: the setcap command for
// its executable.
std::string CapturePrivilegeRemedy();

// One running-sensor entry, shared by the engine control and the entry's
// worker: a stopped list is dropped by the control while its workers finish.
struct Sensors_Thread {
    // Null for an adapter that is not selected; the worker stores null once
    // it has released its sensor.
    CSharedSlot<CSensor> m_pSensor;
    std::atomic<int> m_bRun{0};
    // The worker; user-interface thread only. Null before the start and
    // after a stop request.
    std::shared_ptr<CSensorWorkers::CWorker> m_pThread;
    Sensors_Thread* m_pNext = nullptr;  // user-interface thread only
};

// The node's sensor while it captures: started, its adapter open and its
// capture not ended by a lasting error; else null.
std::shared_ptr<CSensor> CapturingSensor(const Sensors_Thread& node);

// Starts pNode's worker on workers when m_bRun is nonzero, else asks its
// sensor to stop. Never waits for a worker. When no thread can be started,
// tells so in a message box and leaves the node stopped without a sensor;
// returns 0 then, else 1.
int ControlSensorThread(const std::shared_ptr<Sensors_Thread>& pNode, CSensorWorkers& workers);

// The worker's body. Returns 0.
unsigned SensorThreadProc(const std::shared_ptr<Sensors_Thread>& pNode);

}  // namespace tarnwick
