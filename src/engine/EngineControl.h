// The engine side of the main window and its settings page: the adapter list
// with its selection marks, the page's values and Apply, the rule store, and
// Start, Stop and shut-down of the sensors. The Qt window and the headless
// sensor drive the same object; it knows nothing of widgets.
//
// Threads: every operation runs on one thread (the user-interface thread, or
// the tool's main thread). Workers share with it only the settings object,
// the rule store and each entry's run flag and sensor pointer, all held by
// shared_ptr, so a worker left running after shut-down reaches nothing that
// its host may free.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Sensor.h"
#include "engine/SensorSettings.h"
#include "engine/SensorWorkers.h"
#include "common/TarnwickState.h"

namespace tarnwick {

class CRuleParser;

// Engine states as the main window's buttons show them.
enum class EngineState { NoAdapterApplied, Ready, Running, Stopped };

// The values the settings page's controls hold. The window copies its
// widgets in before Apply and shows them again afterwards.
struct SettingsPageValues {
    std::vector<std::string> m_aAdapterLines;  // "%d . %s %s", enumeration order
    int m_nChosenAdapter = -1;                 // line position; -1: none chosen
    int m_bAudioSwitch = 0;
    int m_bSyslogSwitch = 0;
    int m_bServerEnabled = 0;  // the server label and field
    std::string m_strServer;   // at most kMaxServerChars
    std::string m_strThreshold;
    uint32_t m_nThreshold = 0;  // the value the page took last
};

// A sensor made by a Start, with its counters (kept after it is gone).
struct SensorRecord {
    int m_nAdapterIndex = 0;
    std::string m_strAdapterName;
    std::shared_ptr<const SensorCounters> m_pCounters;
    std::string m_strOpenError;  // why the adapter did not open; empty when it did
    int m_bOpenDenied = 0;       // the open was refused for want of privileges
};

// What a marked adapter's sensor is doing, as the status window shows it.
enum class SensorState { Stopped, Capturing, Failed };

struct AdapterStatus {
    int m_nAdapterIndex = 0;
    std::string m_strAdapterName;
    bool m_bMarked = false;   // false: unmarked while its sensor still captures
    SensorState m_eState = SensorState::Stopped;
    std::string m_strReason;  // why it failed
    // Of the adapter's latest sensor; 0 before its first Start.
    uint64_t m_nFrames = 0;
    uint64_t m_nDrops = 0;  // dropped by the kernel
    uint64_t m_nAlerts = 0;
};

// "capturing", "stopped" or "failed: <reason>".
std::string StateText(const AdapterStatus& status);

inline constexpr size_t kMaxServerChars = CTarnwickState::kServerTextSize - 1;
inline constexpr const char* kDefaultSyslogServer = "192.168.0.124";
inline constexpr uint32_t kMinThreshold = 1;
inline constexpr uint32_t kMaxThreshold = 1000;
// Caption of the validation messages: the application's title, which is
// what the dialog framework puts on them.
inline constexpr const char* kValidationCaption = "Tarnwick";
inline constexpr auto kShutdownWait = std::chrono::milliseconds(500);

class CEngineControl
{
public:
    explicit CEngineControl(std::shared_ptr<CTarnwickState> pState);
    // Shuts down (see Shutdown).
    ~CEngineControl();
    CEngineControl(const CEngineControl&) = delete;
    CEngineControl& operator=(const CEngineControl&) = delete;

    // Rule store. LoadRules creates a store and loads every rule file under
    // strRoot ("" = the current directory), telling a failure in a message
    // box; the store is kept whatever the result. Returns the loader's result.
    int LoadRules(const std::string& strRoot = std::string());
    void SetRuleParser(std::shared_ptr<CRuleParser> pRuleParser);
    const std::shared_ptr<CRuleParser>& RuleParser() const { return m_pRuleParser; }

    // Settings page.
    // Enumerates the adapters into the page's lines and entries and sets the
    // page defaults; returns 0 (after its messages) when enumeration fails.
    int InitSettingsPage();
    int AddSettingsEntry(int nPosition, const std::string& strName);
    const Sensors_Settings* SettingsList() const { return m_pSettingsList; }
    SettingsPageValues& Page() { return m_Page; }
    const SettingsPageValues& Page() const { return m_Page; }
    // Sets the server field as the edit control would: no more than 15 characters.
    void SetServerText(std::string_view szText);
    // The syslog switch was clicked and now shows bChecked.
    void OnSyslogSupport(int bChecked);
    void OnApply();
    // Takes a threshold text as the page's unsigned field does: returns 1 and
    // sets nValue, or 0 when it is no unsigned decimal number.
    static int ParseThresholdText(std::string_view szText, uint32_t& nValue);
    // The last Apply's threshold text was refused (and the message shown):
    // the page then puts the focus on that field with its text selected.
    bool ThresholdRejected() const { return m_bThresholdRejected; }

    // Engine control.
    // Bytes captured of each frame by the sensors of the next Start
    // (kSensorSnapLen unless set); 0 captures frames whole. With extended
    // detection they capture whole frames unless bAskedFor.
    void SetSnapLen(int nSnapLen, bool bAskedFor = false)
    {
        m_nSnapLen = nSnapLen;
        m_bSnapLenAskedFor = bAskedFor;
    }
    int SnapLen() const { return m_nSnapLen; }
    void CreateSensors();
    // A node of the running list holds an open, running sensor on the adapter.
    bool IsCapturing(int nAdapterIndex) const;
    // How many nodes of the running list capture now.
    int CapturingAdapters() const;
    // Does nothing while Start is disabled or after shut-down.
    void OnStart();
    void OnStop();
    void OnSettings();
    // Window destruction: clears the panel and sound registrations (so that no
    // new row or sound starts), performs Stop, releases the rule store, then
    // waits up to nMaxWait for the workers and leaves the rest running
    // detached with what they hold; for those it installs the standard-error
    // message box, which never blocks. Never waits on a worker otherwise, so
    // a worker blocked in a panel's AddRow on this very thread costs at most
    // nMaxWait. Idempotent; every operation after it does nothing.
    void Shutdown(std::chrono::milliseconds nMaxWait = kShutdownWait);

    EngineState State() const { return m_eState; }
    bool IsStartEnabled() const { return m_bStartEnabled; }
    bool IsStopEnabled() const { return m_bStopEnabled; }
    bool IsSettingsEnabled() const { return m_bSettingsEnabled; }
    // Every marked adapter, and every unmarked one whose sensor still
    // captures, in list order.
    std::vector<AdapterStatus> AdapterStatuses() const;
    // Takes the mark off the adapter at nIndex (its position); its sensor,
    // if any, captures until Stop, and the next Start makes none. When no
    // mark is left, Start is disabled as before any Apply (and Stop too
    // unless sensors run). Returns 0 when the adapter was not marked.
    int UnmarkAdapter(int nIndex);
    bool AnyAdapterMarked() const;

    // Which of the two share the lower frame: the settings page or the IDS panel.
    bool IsSettingsPageShown() const { return m_bSettingsPageShown; }
    bool IsShutDown() const { return m_bShutDown; }
    // The settings object the sensors share.
    const std::shared_ptr<CTarnwickState>& Settings() const { return m_pState; }

    // Head of the running list; null while stopped.
    const Sensors_Thread* SensorList() const { return m_aSensorList.empty() ? nullptr : m_aSensorList.front().get(); }
    // The same nodes, shared: a node stays readable after Stop drops the list.
    const std::vector<std::shared_ptr<Sensors_Thread>>& SensorNodes() const { return m_aSensorList; }
    // Every sensor made since construction, in order.
    const std::vector<SensorRecord>& Sensors() const { return m_aSensors; }
    int RunningWorkers() const { return m_Workers.Running(); }
    // Waits up to nMaxWait for every worker to end; 1 when none runs.
    int WaitForWorkers(std::chrono::milliseconds nMaxWait) { return m_Workers.WaitAll(nMaxWait); }

private:
    // Takes the page's values with validation; 0 at the first failing value.
    int TakePageValues();
    // After the open messages of a Start: how to grant the capture
    // privileges, once, when a sensor made since nFirstRecord was refused.
    void ShowPrivilegeRemedy(size_t nFirstRecord) const;
    // The sensor of record while it captures (CapturingSensor), or nullptr.
    std::shared_ptr<CSensor> RunningSensorOf(const SensorRecord& record) const;

    std::shared_ptr<CTarnwickState> m_pState;
    CTarnwickState& m_State;  // *m_pState
    std::shared_ptr<CRuleParser> m_pRuleParser;

    std::vector<std::unique_ptr<Sensors_Settings>> m_aSettings;
    Sensors_Settings* m_pSettingsList = nullptr;
    SettingsPageValues m_Page;

    std::vector<std::shared_ptr<Sensors_Thread>> m_aSensorList;  // m_pNext order
    std::vector<SensorRecord> m_aSensors;
    CSensorWorkers m_Workers;

    int m_nSnapLen = kSensorSnapLen;
    bool m_bSnapLenAskedFor = false;
    EngineState m_eState = EngineState::NoAdapterApplied;
    bool m_bStartEnabled = false;
    bool m_bStopEnabled = false;
    bool m_bSettingsEnabled = true;
    bool m_bSettingsPageShown = true;
    bool m_bShutDown = false;
    bool m_bThresholdRejected = false;
};

}  // namespace tarnwick
