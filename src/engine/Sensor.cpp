#include "engine/Sensor.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <new>
#include <string_view>
#include <utility>

#include "common/MessageBox.h"
#include "decode/PacketDecoder.h"
#include "engine/LinkLayer.h"
#include "rules/RuleParser.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// Read errors: after a few in a row the loop sleeps between reads, doubling
// the pause up to kMaxBackoff; errors that go on for kLastingErrorSpan (and
// at least kLastingErrorCount reads) end the capture, as does an error that
// says the adapter is gone.
constexpr int kErrorsBeforeBackoff = 3;
constexpr auto kMaxBackoff = 100ms;
constexpr int kLastingErrorCount = 10;
constexpr auto kLastingErrorSpan = 2s;
constexpr auto kStatsInterval = 1s;

// libpcap's texts for an adapter that went away (removed, unplugged).
constexpr std::array<std::string_view, 5> kGoneTexts = {
    "disappeared", "went down", "No such device", "Hangup", "ENODEV",
};

// The snapshot length to open the adapter with (libpcap's largest for whole frames).
int OpenSnapLen(int nSnapLen, bool bExtended, bool bAskedFor)
{
    const uint32_t n = SnapLenForMode(nSnapLen > 0 ? static_cast<uint32_t>(nSnapLen) : 0, bExtended, bAskedFor);
    return n > 0 ? static_cast<int>(n) : kWholeFrameSnapLen;
}

bool IsAdapterGone(std::string_view szError)
{
    return std::any_of(kGoneTexts.begin(), kGoneTexts.end(),
                       [&](std::string_view szText) { return szError.find(szText) != std::string_view::npos; });
}

}  // namespace

CSensor::CSensor(Sensors_Settings* pSettings, std::shared_ptr<const CRuleParser> pRuleParser,
                 std::shared_ptr<CTarnwickState> pState, int nSnapLen, bool bSnapLenAskedFor)
    : CAnalyser(*pState),
      m_pRuleParser(std::move(pRuleParser)),
      m_pDecoder(new (std::nothrow) CPacketDecoder()),
      m_pSettings(pSettings),
      m_pState(std::move(pState)),
      m_nWantedSnapLen(OpenSnapLen(nSnapLen, IsExtended(), bSnapLenAskedFor)),
      m_FrameStep(*this, m_pDecoder.get(), *m_pCounters)
{
    if (m_pSettings)
        m_strAdapterName = m_pSettings->m_strAdapterName;
    if (!m_pDecoder)
        ShowMessageBox("Can't Create PacketDecoder Object", "Can't Create PacketDecoder Obbject");
    OpenAdapter();
}

CSensor::~CSensor() = default;

int CSensor::OpenAdapter()
{
    m_nSnapLen = m_nWantedSnapLen;
    m_nReadTimeout = kSensorReadTimeout;
    SetDefaultFilter();
    // By name: the position the page showed may name another interface by
    // now (the enumeration is ordered by interface state).
    if (!OpenNetworkAdapter(m_strAdapterName, m_strDescription)) {
        m_strOpenError = m_szErrBuf;
        m_bOpenDenied = m_nOpenStatus == PCAP_ERROR_PERM_DENIED ? 1 : 0;
        ShowMessageBox("Error Open Network Interface", "Error");
        return 0;
    }
    // Frames nobody can decode would be dropped without a word: refuse them.
    const int nLinkType = pcap_datalink(m_hAdapter.get());
    if (!m_FrameStep.SetLinkType(nLinkType)) {
        m_hAdapter.reset();
        m_strOpenError = UnknownLinkTypeText(nLinkType);
        ShowMessageBox(m_strAdapterName + ": " + m_strOpenError, "Error");
        return 0;
    }
    m_tLastStats = std::chrono::steady_clock::now();
    return 1;
}

void CSensor::SetStop(int bStop)
{
    if (!bStop) {
        m_bCapturing.store(1);
        return;
    }
    m_bCapturing.store(0);
    m_MessageGate.Close();
    // The handle lives as long as the sensor, and whoever calls holds the
    // sensor, so it cannot be closed under this call.
    if (m_hAdapter)
        pcap_breakloop(m_hAdapter.get());
    {
        std::lock_guard lock(m_mutexStop);
    }
    m_cvStop.notify_all();
}

int CSensor::CaptureLoop()
{
    pcap_t* const hAdapter = m_hAdapter.get();
    if (!hAdapter)
        return 0;  // the adapter never opened: nothing to read
    while (m_bCapturing.load()) {
        pcap_pkthdr* pHeader = nullptr;
        const u_char* pData = nullptr;
        const int nResult = pcap_next_ex(hAdapter, &pHeader, &pData);
        if (nResult == 1) {
            m_nReadErrors = 0;
            OnPacket(pHeader, pData);
            if (std::chrono::steady_clock::now() - m_tLastStats >= kStatsInterval)
                TakeCaptureStats();
        } else if (nResult < 0 && nResult != PCAP_ERROR_BREAK) {
            if (OnReadError())
                break;
        }
        // 0 (no frame) and a break go back to the flag.
    }
    TakeCaptureStats();
    return 0;
}

void CSensor::OnPacket(const pcap_pkthdr* pHeader, const uint8_t* pData)
{
    m_FrameStep.OnPacket(pHeader, pData, m_pRuleParser ? m_pRuleParser->RuleSets() : nullptr);
}

int CSensor::OnReadError()
{
    const auto tNow = std::chrono::steady_clock::now();
    if (m_nReadErrors++ == 0)
        m_tFirstError = tNow;
    const std::string strError = pcap_geterr(m_hAdapter.get());
    const bool bLasting = IsAdapterGone(strError) ||
                          (m_nReadErrors >= kLastingErrorCount && tNow - m_tFirstError >= kLastingErrorSpan);
    if (bLasting) {
        m_pCounters->m_bCaptureFailed.store(1);
        // A stop already asked for makes the box pointless.
        if (m_bCapturing.exchange(0))
            ShowMessageBox("Capture on " + m_strAdapterName + " stopped: " + strError, "Error");
        return 1;
    }
    if (m_nReadErrors > kErrorsBeforeBackoff) {
        const int nShift = std::min(m_nReadErrors - kErrorsBeforeBackoff - 1, 7);
        Backoff(std::min<std::chrono::milliseconds>(std::chrono::milliseconds(1 << nShift), kMaxBackoff));
    }
    return 0;
}

void CSensor::Backoff(std::chrono::milliseconds nDelay)
{
    std::unique_lock lock(m_mutexStop);
    m_cvStop.wait_for(lock, nDelay, [&] { return m_bCapturing.load() == 0; });
}

void CSensor::TakeCaptureStats()
{
    m_tLastStats = std::chrono::steady_clock::now();
    pcap_stat stats{};
    if (m_hAdapter && pcap_stats(m_hAdapter.get(), &stats) == 0) {
        m_pCounters->m_nCaptureDrops.store(stats.ps_drop);
        m_pCounters->m_nInterfaceDrops.store(stats.ps_ifdrop);
    }
}

std::string CapturePrivilegeRemedy()
{
    std::error_code ec;
    std::string strPath = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec)
        strPath = "tarnwick";
    // Quoted when a shell would split or expand it, so that it can be pasted.
    if (strPath.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+") !=
        std::string::npos) {
        std::string strQuoted = "'";
        for (const char c : strPath)
            strQuoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        strPath = strQuoted + "'";
    }
    return std::string("Capturing needs CAP_NET_RAW and CAP_NET_ADMIN. Grant them to this program with:\n"
                       "sudo setcap ") +
           kCaptureCapabilities + " " + strPath;
}

std::shared_ptr<CSensor> CapturingSensor(const Sensors_Thread& node)
{
    if (node.m_bRun.load() != 1)
        return nullptr;
    std::shared_ptr<CSensor> pSensor = node.m_pSensor.load();
    if (!pSensor || !pSensor->OpenError().empty() || pSensor->Counters()->m_bCaptureFailed.load())
        return nullptr;
    return pSensor;
}

int ControlSensorThread(const std::shared_ptr<Sensors_Thread>& pNode, CSensorWorkers& workers)
{
    if (pNode->m_bRun.load()) {
        std::string strError;
        pNode->m_pThread = workers.Start([pNode] { SensorThreadProc(pNode); }, strError);
        if (pNode->m_pThread)
            return 1;
        pNode->m_bRun.store(0);
        const std::shared_ptr<CSensor> pSensor = pNode->m_pSensor.exchange(nullptr);
        ShowMessageBox("Can't start the capture thread" + (pSensor ? " for " + pSensor->AdapterName() : "") +
                           ": " + strError,
                       "Error");
        return 0;
    }
    if (pNode->m_pThread) {
        if (const std::shared_ptr<CSensor> pSensor = pNode->m_pSensor.load())
            pSensor->SetStop(1);
        pNode->m_pThread = nullptr;
    }
    return 1;
}

unsigned SensorThreadProc(const std::shared_ptr<Sensors_Thread>& pNode)
{
    std::shared_ptr<CSensor> pSensor = pNode->m_pSensor.load();
    if (pSensor && pNode->m_bRun.load() == 1) {
        const CMessageGate::CScope gate(pSensor->MessageGate());
        pSensor->SetStop(0);
        // A stop that landed between the test of m_bRun and SetStop(0) would
        // be undone by it; seen here, it is kept. A stop after this test
        // comes after SetStop(0) and clears the flag for good.
        if (pNode->m_bRun.load() == 1)
            pSensor->CaptureLoop();
        else
            pSensor->SetStop(1);
    }
    // The sensor goes here (or with the last holder of a reference, a stop
    // request on the user-interface thread that still holds it), also when
    // the stop came before the thread began.
    pNode->m_pSensor.store(nullptr);
    pSensor.reset();
    return 0;
}

}  // namespace tarnwick
