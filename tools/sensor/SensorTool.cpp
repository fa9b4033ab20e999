// tarnwick-sensor: the engine without its window. Lists the adapters as the
// settings page does, or marks the chosen ones, starts a sensor on each and
// prints every panel row until SIGINT or SIGTERM (exit 0), until no adapter
// is capturing any more, or until rows cannot be written (exit 1); then
// stops and prints each sensor's counts on standard error.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/DataDirectory.h"
#include "common/MessageBox.h"
#include "toolkit/RowPrinter.h"
#include "common/TarnwickState.h"
#include "toolkit/ToolCommon.h"
#include "toolkit/ToolRules.h"
#include "engine/EngineControl.h"
#include "outputs/CanberraSoundPlayer.h"
#include "rules/RuleParser.h"

namespace {

using namespace tarnwick;
using namespace std::chrono_literals;

constexpr const char* kProgram = "tarnwick-sensor";

// How often the main thread looks whether any adapter still captures.
constexpr auto kWatchInterval = 200ms;

constexpr const char* kUsage =
    "usage: tarnwick-sensor --list\n"
    "       tarnwick-sensor [--data DIR] --adapter N|NAME... [--audio] [--syslog HOST] [--threshold N]\n"
    "                       [--snaplen N] [--format tsv|jsonl] [--extended]\n";

constexpr const char* kHelp =
    "Monitors network adapters live with the detection engine and prints every panel\n"
    "row on standard output until SIGINT or SIGTERM.\n"
    "\n"
    "  --list           print the adapters as the settings page lists them and exit\n"
    "  --adapter A      monitor adapter A: the number --list shows, or a device name;\n"
    "                   repeat for several adapters\n"
    "  --data DIR       directory holding bin_rule_data/ and sound/\n"
    "  --audio          play the alarm sounds\n"
    "  --syslog HOST    send alerts to the syslog server HOST (at most 15 characters)\n"
    "  --threshold N    heavy-traffic threshold in packets per second, 1..1000 (default 50)\n"
    "  --snaplen N      capture the first N bytes of each frame (default 68; 0 captures\n"
    "                   whole frames, which content rules need behind TCP options)\n"
    "  --format F       tsv (default) or jsonl\n"
    "  --extended       extended detection (see the README); off: the rows of the first-match engine\n"
    "                   (whole frames are then captured unless --snaplen is given)\n"
    "  --version        print the version and exit\n"
    "\n"
    "Capturing needs CAP_NET_RAW and CAP_NET_ADMIN. Message boxes and, at the end, each\n"
    "sensor's counts go to standard error. Exit status: 0 after a signal; 1 when the\n"
    "rules, the adapters or the data directory cannot be reached, when every adapter\n"
    "has failed or stopped, or when standard output fails; 2 on bad arguments.\n";

struct Options {
    bool m_bList = false;
    std::string m_strData;
    std::vector<std::string> m_aAdapters;
    bool m_bAudio = false;
    std::string m_strSyslog;
    std::string m_strThreshold = std::to_string(CTarnwickState::kDefaultThreshold);
    int m_nSnapLen = kSensorSnapLen;
    bool m_bSnapLenGiven = false;
    RowFormat m_format = RowFormat::Tsv;
    bool m_bExtended = false;
};

int Usage(const std::string& strWhy)
{
    std::fprintf(stderr, "%s: %s\n%s", kProgram, strWhy.c_str(), kUsage);
    return 2;
}

// Returns -1 when the options are good, else the exit status.
int ParseOptions(int argc, char** argv, Options& opt)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view szArg = argv[i];
        const char* sz = nullptr;
        const auto value = [&] {
            if (i + 1 >= argc)
                return false;
            sz = argv[++i];
            return true;
        };
        if (szArg == "--help" || szArg == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        } else if (szArg == "--version") {
            PrintVersion(kProgram);
            return 0;
        } else if (szArg == "--list") {
            opt.m_bList = true;
        } else if (szArg == "--data") {
            if (!value())
                return Usage("--data needs a directory");
            opt.m_strData = sz;
        } else if (szArg == "--adapter") {
            if (!value() || !*sz)
                return Usage("--adapter needs a number or a device name");
            opt.m_aAdapters.emplace_back(sz);
        } else if (szArg == "--extended") {
            opt.m_bExtended = true;
        } else if (szArg == "--audio") {
            opt.m_bAudio = true;
        } else if (szArg == "--syslog") {
            if (const char* szProblem = SyslogServerProblem(value() ? sz : ""))
                return Usage(szProblem);
            opt.m_strSyslog = sz;
        } else if (szArg == "--threshold") {
            uint32_t n = 0;
            if (!value() || !CEngineControl::ParseThresholdText(sz, n) || n < kMinThreshold || n > kMaxThreshold)
                return Usage("--threshold needs a number from 1 to 1000");
            opt.m_strThreshold = sz;
        } else if (szArg == "--snaplen") {
            uint32_t n = 0;
            if (!value() || !CEngineControl::ParseThresholdText(sz, n) || n > INT_MAX)
                return Usage("--snaplen needs a number of bytes (0 captures whole frames)");
            opt.m_nSnapLen = static_cast<int>(n);
            opt.m_bSnapLenGiven = true;
        } else if (szArg == "--format") {
            if (!value() || !ParseRowFormat(sz, opt.m_format))
                return Usage("--format needs tsv or jsonl");
        } else if (!szArg.empty() && szArg[0] == '-') {
            return Usage(UnknownOptionText(szArg));
        } else {
            return Usage("unexpected argument " + std::string(szArg) + " (adapters go with --adapter)");
        }
    }
    if (!opt.m_bList && opt.m_aAdapters.empty())
        return Usage("no adapter given (see --list)");
    return -1;
}

// The line position of an adapter given as its --list number or device name;
// -1 when there is none.
int FindAdapter(const CEngineControl& control, const std::string& strAdapter)
{
    const int nLines = static_cast<int>(control.Page().m_aAdapterLines.size());
    if (strAdapter.find_first_not_of("0123456789") == std::string::npos && strAdapter.size() < 10) {
        const int nNumber = std::atoi(strAdapter.c_str());
        return nNumber >= 1 && nNumber <= nLines ? nNumber - 1 : -1;
    }
    for (const Sensors_Settings* pEntry = control.SettingsList(); pEntry; pEntry = pEntry->m_pNext) {
        if (pEntry->m_strAdapterName == strAdapter)
            return pEntry->m_nAdapterIndex;
    }
    return -1;
}

void PrintCounts(const CEngineControl& control, const CRowPrinter& printer)
{
    int nSensor = 1;
    for (const SensorRecord& record : control.Sensors()) {
        const SensorCounters& counts = *record.m_pCounters;
        std::fprintf(stderr,
                     "sensor=%d adapter=%s frames=%llu decoder_drops=%llu capture_drops=%llu "
                     "interface_drops=%llu%s\n",
                     nSensor++, record.m_strAdapterName.c_str(),
                     static_cast<unsigned long long>(counts.m_nFramesRead.load()),
                     static_cast<unsigned long long>(counts.m_nDecoderDrops.load()),
                     static_cast<unsigned long long>(counts.m_nCaptureDrops.load()),
                     static_cast<unsigned long long>(counts.m_nInterfaceDrops.load()),
                     counts.m_bCaptureFailed.load() ? " capture_failed=1" : "");
    }
    std::fprintf(stderr, "ids=%lu scanner=%lu anomaly=%lu\n", printer.Count(CRowPrinter::kIds),
                 printer.Count(CRowPrinter::kScanner), printer.Count(CRowPrinter::kAnomaly));
}

// Says which adapters are not capturing and why (how to grant the capture
// privileges after a refused open is the engine's message at Start).
void ReportOpenFailures(const CEngineControl& control)
{
    for (const SensorRecord& record : control.Sensors()) {
        if (record.m_strOpenError.empty())
            continue;
        std::fprintf(stderr, "%s: %s: cannot capture: %s\n", kProgram, record.m_strAdapterName.c_str(),
                     record.m_strOpenError.c_str());
    }
}

// Why the run ends.
enum class RunEnd { kSignal, kNoCapture, kWriteError };

// Waits for a stop signal, for the moment no adapter captures any more, or
// for a row that could not be written.
RunEnd WaitForEnd(const sigset_t& stopSignals, const CEngineControl& control, const CRowPrinter& printer)
{
    const timespec watch{0, std::chrono::nanoseconds(kWatchInterval).count()};
    for (;;) {
        if (sigtimedwait(&stopSignals, nullptr, &watch) > 0)
            return RunEnd::kSignal;
        if (printer.WriteError() != 0)
            return RunEnd::kWriteError;
        if (control.RunningWorkers() == 0)
            return RunEnd::kNoCapture;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // SIGINT and SIGTERM are taken by sigwait on this thread only: blocked
    // here, before any worker exists, they stay blocked in every worker.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    Options opt;
    if (const int nStatus = ParseOptions(argc, argv, opt); nStatus >= 0)
        return nStatus;
    if (!CheckStandardOutput(kProgram))
        return 1;

    // The objects workers reach are shared with them, so that a worker still
    // busy when we leave (an alarm sound playing) never meets freed memory.
    auto pState = std::make_shared<CTarnwickState>();
    auto pControl = std::make_unique<CEngineControl>(pState);

    if (opt.m_bList) {
        if (!pControl->InitSettingsPage())
            return 1;
        for (const std::string& strLine : pControl->Page().m_aAdapterLines)
            std::printf("%s\n", strLine.c_str());
        return 0;
    }

    if (!opt.m_strData.empty()) {
        if (!EnterDirectory(opt.m_strData)) {
            std::fprintf(stderr, "%s: %s: %s\n", kProgram, opt.m_strData.c_str(), std::strerror(errno));
            return 1;
        }
    } else {
        EnterDataDirectory();
    }

    // Rows are read live by whoever watches the output.
    auto pPrinter = std::make_shared<CRowPrinter>(STDOUT_FILENO, opt.m_format, /*bFlushEachRow=*/true);
    CRowPrinter::Register(pPrinter, *pState);
    if (opt.m_bAudio)
        pState->m_pSoundPlayer.store(std::make_shared<CCanberraSoundPlayer>());

    if (!pControl->InitSettingsPage())
        return 1;
    std::vector<int> aPositions;
    for (const std::string& strAdapter : opt.m_aAdapters) {
        const int nPosition = FindAdapter(*pControl, strAdapter);
        if (nPosition < 0)
            return Usage("no adapter " + strAdapter + " (see --list)");
        aPositions.push_back(nPosition);
    }

    // A sensor without the rules asked for would look like one without attacks.
    std::shared_ptr<CRuleParser> pRules = LoadToolRules(kProgram, opt.m_bExtended);
    if (!pRules)
        return 1;
    pControl->SetRuleParser(std::move(pRules));

    // The settings page, filled in as a user would, applied once per adapter.
    SettingsPageValues& page = pControl->Page();
    page.m_bAudioSwitch = opt.m_bAudio ? 1 : 0;
    if (!opt.m_strSyslog.empty()) {
        pControl->OnSyslogSupport(1);
        pControl->SetServerText(opt.m_strSyslog);
    }
    page.m_strThreshold = opt.m_strThreshold;
    for (const int nPosition : aPositions) {
        page.m_nChosenAdapter = nPosition;
        pControl->OnApply();
    }
    pControl->SetSnapLen(opt.m_nSnapLen, opt.m_bSnapLenGiven);
    pControl->Settings()->m_bExtendedDetection = opt.m_bExtended ? 1 : 0;
    pControl->OnStart();
    ReportOpenFailures(*pControl);

    const RunEnd eEnd = WaitForEnd(stopSignals, *pControl, *pPrinter);
    int nStatus = 0;
    if (eEnd == RunEnd::kNoCapture) {
        std::fprintf(stderr, "%s: no adapter is capturing\n", kProgram);
        nStatus = 1;
    } else if (eEnd == RunEnd::kWriteError && pPrinter->WriteError() != EPIPE) {
        // A reader that went away (a broken pipe) is a stop, not a failure.
        ReportWriteError(kProgram, pPrinter->WriteError());
        nStatus = 1;
    }
    // From here a second signal ends the process at once, whatever the
    // shut-down below is waiting for.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);

    pControl->Shutdown();
    if (pControl->RunningWorkers() > 0) {
        // A worker is still busy, perhaps blocked writing a row to an output
        // nobody reads while it holds the stream: standard output must not
        // be touched (a flush would wait for that worker). The counts go to
        // standard error, and the process leaves without running its
        // teardown under the worker.
        PrintCounts(*pControl, *pPrinter);
        std::fflush(stderr);
        std::_Exit(nStatus);
    }
    std::fflush(stdout);
    PrintCounts(*pControl, *pPrinter);
    pControl.reset();
    pPrinter->Unregister(*pState);
    return nStatus;
}
