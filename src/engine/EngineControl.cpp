#include "engine/EngineControl.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include "common/MessageBox.h"
#include "rules/RuleParser.h"

namespace tarnwick {

CEngineControl::CEngineControl(std::shared_ptr<CTarnwickState> pState)
    : m_pState(pState ? std::move(pState) : std::make_shared<CTarnwickState>()), m_State(*m_pState)
{
}

CEngineControl::~CEngineControl()
{
    Shutdown();
}

int CEngineControl::LoadRules(const std::string& strRoot)
{
    auto pRuleParser = std::make_shared<CRuleParser>();
    pRuleParser->SetExtendedMatchers(m_State.m_bExtendedDetection.load() != 0);
    const int nResult = pRuleParser->ParseSignatureFromRuleFile(strRoot);
    if (!nResult)
        ShowMessageBox("Error Parse Signature From rule File", "ParseSignatureFromRuleFile() returns error");
    // Whatever was loaded is used: the sensors can start with it.
    m_pRuleParser = std::move(pRuleParser);
    return nResult;
}

void CEngineControl::SetRuleParser(std::shared_ptr<CRuleParser> pRuleParser)
{
    m_pRuleParser = std::move(pRuleParser);
}

int CEngineControl::InitSettingsPage()
{
    m_Page.m_aAdapterLines.clear();
    m_aSettings.clear();
    m_pSettingsList = nullptr;

    CSensorNetworkAdapter adapters;
    if (!adapters.FindAllDevs()) {
        ShowMessageBox("Make Sure there is Network Adapter presented on this computer", "error");
        return 0;
    }
    int nNumber = 1;
    for (const pcap_if_t* pDev = adapters.m_pAllDevs.get(); pDev; pDev = pDev->next, ++nNumber) {
        // "%d . %s %s": number, description (empty when none), device name.
        m_Page.m_aAdapterLines.push_back(std::to_string(nNumber) + " . " +
                                         (pDev->description ? pDev->description : "") + " " + pDev->name);
        AddSettingsEntry(nNumber - 1, pDev->name);
    }

    m_Page.m_bAudioSwitch = 1;
    m_Page.m_bSyslogSwitch = 0;
    m_Page.m_bServerEnabled = 0;
    m_Page.m_strServer = kDefaultSyslogServer;
    m_Page.m_nThreshold = CTarnwickState::kDefaultThreshold;
    m_Page.m_strThreshold = std::to_string(CTarnwickState::kDefaultThreshold);
    m_Page.m_nChosenAdapter = -1;
    return 1;
}

int CEngineControl::AddSettingsEntry(int nPosition, const std::string& strName)
{
    std::unique_ptr<Sensors_Settings> pEntry(new (std::nothrow) Sensors_Settings());
    if (!pEntry) {
        ShowMessageBox("not be able to create Sensors_Settings structure", "error");
        return 0;
    }
    pEntry->m_nAdapterIndex = nPosition;
    pEntry->m_strAdapterName = strName;
    pEntry->m_nState = kAdapterListed;
    if (m_aSettings.empty())
        m_pSettingsList = pEntry.get();
    else
        m_aSettings.back()->m_pNext = pEntry.get();
    m_aSettings.push_back(std::move(pEntry));
    return 1;
}

void CEngineControl::SetServerText(std::string_view szText)
{
    m_Page.m_strServer.assign(szText.substr(0, kMaxServerChars));
}

void CEngineControl::OnSyslogSupport(int bChecked)
{
    m_Page.m_bSyslogSwitch = bChecked ? 1 : 0;
    const bool bWasDisabled = !m_Page.m_bServerEnabled;
    m_Page.m_strServer.clear();
    m_Page.m_bServerEnabled = 0;
    if (bWasDisabled) {
        m_Page.m_strServer = kDefaultSyslogServer;
        m_Page.m_bServerEnabled = 1;
    }
}

int CEngineControl::ParseThresholdText(std::string_view szText, uint32_t& nValue)
{
    // As the dialog framework reads an unsigned field: blanks around the
    // number are allowed, a sign is not, and a number too large for 32 bits
    // saturates (and then fails the range check).
    size_t i = 0;
    while (i < szText.size() && (szText[i] == ' ' || szText[i] == '\t'))
        ++i;
    const size_t nFirstDigit = i;
    uint64_t nNumber = 0;
    for (; i < szText.size() && szText[i] >= '0' && szText[i] <= '9'; ++i)
        nNumber = std::min<uint64_t>(nNumber * 10 + static_cast<uint64_t>(szText[i] - '0'), UINT32_MAX);
    if (i == nFirstDigit)
        return 0;
    while (i < szText.size() && (szText[i] == ' ' || szText[i] == '\t'))
        ++i;
    if (i != szText.size())
        return 0;
    nValue = static_cast<uint32_t>(nNumber);
    return 1;
}

int CEngineControl::TakePageValues()
{
    // Controls are taken in their order on the page (adapter list, switches,
    // server, threshold); the first failing value stops the taking and the
    // page keeps what it had for the rest.
    SetServerText(m_Page.m_strServer);
    m_bThresholdRejected = true;
    uint32_t nThreshold = 0;
    if (!ParseThresholdText(m_Page.m_strThreshold, nThreshold)) {
        ShowMessageBox("Please enter a positive integer.", kValidationCaption);
        return 0;
    }
    m_Page.m_nThreshold = nThreshold;
    if (nThreshold < kMinThreshold || nThreshold > kMaxThreshold) {
        ShowMessageBox("Please enter an integer between 1 and 1000.", kValidationCaption);
        return 0;
    }
    m_bThresholdRejected = false;
    return 1;
}

void CEngineControl::OnApply()
{
    if (m_bShutDown)
        return;
    TakePageValues();

    const int nChosen = m_Page.m_nChosenAdapter;
    if (nChosen < 0 || static_cast<size_t>(nChosen) >= m_Page.m_aAdapterLines.size()) {
        m_bStartEnabled = false;
        m_bStopEnabled = false;
        if (m_eState != EngineState::Running)
            m_eState = EngineState::NoAdapterApplied;
        return;
    }
    m_bStartEnabled = true;
    m_bStopEnabled = true;
    if (m_eState != EngineState::Running)
        m_eState = EngineState::Ready;
    // Marks add up; a line without an entry marks nothing.
    for (Sensors_Settings* pEntry = m_pSettingsList; pEntry; pEntry = pEntry->m_pNext) {
        if (pEntry->m_nAdapterIndex == nChosen)
            pEntry->m_nState = kAdapterSelected;
    }

    m_State.m_bAudioAlarm.store(m_Page.m_bAudioSwitch ? 1 : 0);
    if (m_Page.m_bSyslogSwitch) {
        m_State.SetSyslogServer(m_Page.m_strServer);
        m_State.m_bSyslog.store(1);
    } else {
        m_State.m_bSyslog.store(0);
    }
    if (m_Page.m_nThreshold >= kMinThreshold && m_Page.m_nThreshold <= kMaxThreshold)
        m_State.m_nHeavyTrafficThreshold.store(static_cast<int>(m_Page.m_nThreshold));
}

void CEngineControl::CreateSensors()
{
    if (m_bShutDown)
        return;
    // Without a store the sensors still run, with no rule to match.
    if (!m_pRuleParser)
        m_pRuleParser = std::make_shared<CRuleParser>();
    Sensors_Thread* pTail = m_aSensorList.empty() ? nullptr : m_aSensorList.back().get();
    for (Sensors_Settings* pEntry = m_pSettingsList; pEntry; pEntry = pEntry->m_pNext) {
        auto pNode = std::make_shared<Sensors_Thread>();
        // One sensor per adapter: a Start while running adds none for an
        // adapter that already captures (a second would report every alert
        // twice); one whose open failed is tried again.
        if (pEntry->m_nState == kAdapterSelected && !IsCapturing(pEntry->m_nAdapterIndex)) {
            auto pSensor = std::make_shared<CSensor>(pEntry, m_pRuleParser, m_pState, m_nSnapLen,
                                                     m_bSnapLenAskedFor);
            m_aSensors.push_back({pEntry->m_nAdapterIndex, pEntry->m_strAdapterName, pSensor->Counters(),
                                  pSensor->OpenError(), pSensor->OpenDenied()});
            pNode->m_pSensor.store(std::move(pSensor));
        }
        if (pTail)
            pTail->m_pNext = pNode.get();
        pTail = pNode.get();
        m_aSensorList.push_back(std::move(pNode));
    }
}

bool CEngineControl::IsCapturing(int nAdapterIndex) const
{
    for (const std::shared_ptr<Sensors_Thread>& pNode : m_aSensorList) {
        const std::shared_ptr<CSensor> pSensor = CapturingSensor(*pNode);
        if (pSensor && pSensor->m_pSettings && pSensor->m_pSettings->m_nAdapterIndex == nAdapterIndex)
            return true;
    }
    return false;
}

int CEngineControl::CapturingAdapters() const
{
    return static_cast<int>(std::count_if(m_aSensorList.begin(), m_aSensorList.end(),
                                          [](const auto& pNode) { return CapturingSensor(*pNode) != nullptr; }));
}

void CEngineControl::OnStart()
{
    // As the disabled button: nothing to start, or nothing may start any more.
    if (m_bShutDown || !m_bStartEnabled)
        return;
    m_bSettingsEnabled = false;
    m_bSettingsPageShown = false;
    const size_t nFirstRecord = m_aSensors.size();
    CreateSensors();
    ShowPrivilegeRemedy(nFirstRecord);
    for (const std::shared_ptr<Sensors_Thread>& pNode : m_aSensorList) {
        if (pNode->m_pSensor.load() && pNode->m_bRun.load() != 1) {
            pNode->m_bRun.store(1);
            ControlSensorThread(pNode, m_Workers);
        }
    }
    m_bStartEnabled = false;
    m_eState = EngineState::Running;
}

void CEngineControl::OnStop()
{
    m_bSettingsPageShown = false;
    m_bStartEnabled = true;
    m_bSettingsEnabled = true;
    for (const std::shared_ptr<Sensors_Thread>& pNode : m_aSensorList) {
        if (pNode->m_bRun.load()) {
            pNode->m_bRun.store(0);
            ControlSensorThread(pNode, m_Workers);
        }
    }
    // The workers keep their own nodes; the list itself is dropped.
    m_aSensorList.clear();
    m_Workers.Reap();
    m_eState = EngineState::Stopped;
    // Every mark taken off in the status window: nothing left to start.
    if (!AnyAdapterMarked()) {
        m_bStartEnabled = false;
        m_bStopEnabled = false;
        m_eState = EngineState::NoAdapterApplied;
    }
}

void CEngineControl::OnSettings()
{
    m_bSettingsPageShown = true;
}

void CEngineControl::Shutdown(std::chrono::milliseconds nMaxWait)
{
    if (m_bShutDown)
        return;
    // No new row or sound may start from here on; one under way finishes
    // with the objects its worker holds.
    m_State.ClearOutputs();
    OnStop();
    m_bShutDown = true;
    m_bStartEnabled = false;
    m_bStopEnabled = false;
    m_bSettingsEnabled = false;
    // Workers hold their own references to the store.
    m_pRuleParser.reset();
    if (!m_Workers.WaitAll(nMaxWait)) {
        // What is left must never wait on a window that is going away.
        SetMessageBox(nullptr);
    }
    m_Workers.Finish();
}

}  // namespace tarnwick
