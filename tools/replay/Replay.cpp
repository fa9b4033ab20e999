// tarnwick-replay: runs capture files through one sensor's per-frame step
// (count, decode, analyse) and prints every panel row the engine produces.
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/DataDirectory.h"
#include "toolkit/RowPrinter.h"
#include "common/TarnwickState.h"
#include "toolkit/ToolCommon.h"
#include "toolkit/ToolRules.h"
#include "engine/FileSensor.h"
#include "outputs/CanberraSoundPlayer.h"
#include "rules/RuleParser.h"

namespace {

using namespace tarnwick;

constexpr const char* kProgram = "tarnwick-replay";

constexpr const char* kUsage =
    "usage: tarnwick-replay [--data DIR] [--snaplen N] [--threshold N] [--format tsv|jsonl] [--audio] "
    "[--syslog HOST] [--extended] FILE...\n";

constexpr const char* kHelp =
    "Runs capture files (pcap or pcapng) through the detection engine, as one sensor\n"
    "would see them live, and prints every panel row on standard output.\n"
    "\n"
    "  --data DIR       directory holding bin_rule_data/ and sound/\n"
    "  --snaplen N      cut each frame to its first N bytes (default 68; 0 keeps whole frames)\n"
    "  --threshold N    heavy-traffic threshold in packets per second, 1..1000 (default 50)\n"
    "  --format F       tsv (default) or jsonl\n"
    "  --audio          play the alarm sounds\n"
    "  --syslog HOST    send alerts to the syslog server HOST (at most 15 characters)\n"
    "  --extended       extended detection (see the README); off: the rows of the first-match engine\n"
    "                   (frames are then kept whole unless --snaplen is given)\n"
    "  --version        print the version and exit\n"
    "\n"
    "FILE - reads a capture from standard input. Message boxes and a closing summary\n"
    "go to standard error. Exit status: 0 when every file was read and every row\n"
    "written; 1 when the rules could not be loaded, a file could not be opened or\n"
    "read or holds frames of a link type that cannot be analysed, or standard\n"
    "output failed; 2 on bad arguments.\n";

// The settings taken from the command line; the defaults apply to any option not given.
struct Options {
    std::string m_strData;
    long m_nSnapLen = 68;
    // Tells the sensor whether the 68-byte default was chosen explicitly; per the help text,
    // extended detection keeps whole frames unless it was.
    bool m_bSnapLenGiven = false;
    int m_nThreshold = CTarnwickState::kDefaultThreshold;
    RowFormat m_format = RowFormat::Tsv;
    bool m_bAudio = false;
    bool m_bExtended = false;
    std::string m_strSyslog;
    std::vector<std::string> m_aFiles;
};

// Returns 2 so callers can return it directly as the bad-arguments exit status.
int Usage(const char* szWhy)
{
    std::fprintf(stderr, "tarnwick-replay: %s\n%s", szWhy, kUsage);
    return 2;
}

// A whole decimal number within [nMin, nMax].
bool ParseNumber(const char* sz, long nMin, long nMax, long& nValue)
{
    char* pEnd = nullptr;
    errno = 0;
    const long n = std::strtol(sz, &pEnd, 10);
    // errno catches overflow, pEnd == sz rejects text without digits, and *pEnd rejects trailing
    // text: "68k" fails, "68" gives 68.
    if (errno != 0 || pEnd == sz || *pEnd != '\0' || n < nMin || n > nMax)
        return false;
    nValue = n;
    return true;
}

// Returns -1 when the options are good, else the exit status.
int ParseOptions(int argc, char** argv, Options& opt)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view szArg = argv[i];
        // Steps i past the value so the loop does not take it as a file name; false when the
        // option is the last argument.
        const auto value = [&](const char*& sz) {
            if (i + 1 >= argc)
                return false;
            sz = argv[++i];
            return true;
        };
        const char* sz = nullptr;
        long n = 0;
        if (szArg == "--help" || szArg == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        } else if (szArg == "--version") {
            PrintVersion(kProgram);
            return 0;
        } else if (szArg == "--data") {
            if (!value(sz))
                return Usage("--data needs a directory");
            opt.m_strData = sz;
        } else if (szArg == "--snaplen") {
            if (!value(sz) || !ParseNumber(sz, 0, INT_MAX, n))
                return Usage("--snaplen needs a number of bytes (0 keeps whole frames)");
            opt.m_nSnapLen = n;
            opt.m_bSnapLenGiven = true;
        } else if (szArg == "--threshold") {
            if (!value(sz) || !ParseNumber(sz, 1, 1000, n))
                return Usage("--threshold needs a number from 1 to 1000");
            opt.m_nThreshold = static_cast<int>(n);
        } else if (szArg == "--format") {
            if (!value(sz) || !ParseRowFormat(sz, opt.m_format))
                return Usage("--format needs tsv or jsonl");
        } else if (szArg == "--extended") {
            opt.m_bExtended = true;
        } else if (szArg == "--audio") {
            opt.m_bAudio = true;
        } else if (szArg == "--syslog") {
            // A missing value is checked as an empty name, so it goes through the same check as a
            // bad one.
            if (const char* szProblem = SyslogServerProblem(value(sz) ? sz : ""))
                return Usage(szProblem);
            opt.m_strSyslog = sz;
        } else if (szArg == "--") {
            for (++i; i < argc; ++i)
                opt.m_aFiles.emplace_back(argv[i]);
        } else if (szArg.size() > 1 && szArg[0] == '-') {
            return Usage(UnknownOptionText(szArg).c_str());
        } else {
            opt.m_aFiles.emplace_back(szArg);
        }
    }
    if (opt.m_aFiles.empty())
        return Usage("no capture file given");
    return -1;
}

// "-" (standard input) stays as it is.
std::string Absolute(const std::string& strPath)
{
    // Absolute paths and "-" are kept; a relative one is joined to the current directory, e.g.
    // "cap.pcap" run from /tmp gives "/tmp/cap.pcap". If getcwd fails, the path stays relative.
    if (strPath == "-" || (!strPath.empty() && strPath[0] == '/'))
        return strPath;
    char szCwd[PATH_MAX];
    return ::getcwd(szCwd, sizeof szCwd) ? std::string(szCwd) + "/" + strPath : strPath;
}

// Runs every file; returns 1 when each was read whole.
int RunFiles(CFileSensor& sensor, const Options& opt, const std::vector<std::string>& aPaths)
{
    int bAllRead = 1;
    // Once the sensor is cancelled, the remaining files are not read, and they are not reported as
    // failures.
    for (size_t i = 0; i < aPaths.size() && !sensor.Cancelled(); ++i) {
        const CaptureFileResult result = sensor.Run(aPaths[i]);
        // A cancelled file is not counted as a failure here; a write failure sets the status in
        // main instead.
        if (result.m_eStatus == CaptureFileStatus::kComplete || result.m_eStatus == CaptureFileStatus::kCancelled)
            continue;
        // aPaths was built one-for-one from opt.m_aFiles, so index i gives the name as the user
        // typed it.
        const std::string strName = opt.m_aFiles[i] == "-" ? "standard input" : opt.m_aFiles[i];
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, strName.c_str(), result.m_strError.c_str());
        bAllRead = 0;
    }
    return bAllRead;
}

}  // namespace

int main(int argc, char** argv)
{
    Options opt;
    // -1 means continue; 0 after --help or --version and 2 on bad arguments end the program with
    // that status.
    if (const int nStatus = ParseOptions(argc, argv, opt); nStatus >= 0)
        return nStatus;
    if (!CheckStandardOutput(kProgram))
        return 1;

    // File names are taken relative to where we were started, before the
    // data directory becomes the current directory.
    std::vector<std::string> aPaths;
    for (const std::string& strFile : opt.m_aFiles)
        aPaths.push_back(Absolute(strFile));
    if (!opt.m_strData.empty()) {
        if (!EnterDirectory(opt.m_strData)) {
            std::fprintf(stderr, "%s: %s: %s\n", kProgram, opt.m_strData.c_str(), std::strerror(errno));
            return 1;
        }
    } else {
        EnterDataDirectory();
    }

    // The sensor takes the state as a shared_ptr; the reference is used for the setup that
    // follows.
    auto pState = std::make_shared<CTarnwickState>();
    CTarnwickState& state = *pState;
    state.m_nHeavyTrafficThreshold = opt.m_nThreshold;
    state.m_bExtendedDetection = opt.m_bExtended ? 1 : 0;
    if (opt.m_bAudio) {
        state.m_pSoundPlayer.store(std::make_shared<CCanberraSoundPlayer>());
        state.m_bAudioAlarm = 1;
    }
    if (!opt.m_strSyslog.empty()) {
        state.SetSyslogServer(opt.m_strSyslog);
        state.m_bSyslog = 1;
    }

    // A run without the rules asked for would look like a run without attacks.
    const std::shared_ptr<const CRuleParser> pRules = LoadToolRules(kProgram, opt.m_bExtended);
    if (!pRules)
        return 1;

    // Rows are not flushed one by one, since replayed rows are not watched live; the Flush after
    // the run writes out what is buffered.
    CRowPrinter printer(STDOUT_FILENO, opt.m_format, /*bFlushEachRow=*/false);
    printer.Register(state);

    int nStatus = 0;
    const auto tStart = std::chrono::steady_clock::now();
    {
        // Scoped to this block, so the sensor is destroyed before the receivers are unregistered.
        // The snapshot length is at most INT_MAX, so it fits in uint32_t.
        CFileSensor sensor(pState, pRules, static_cast<uint32_t>(opt.m_nSnapLen), opt.m_bSnapLenGiven);
        // Rows that cannot be written end the run.
        printer.SetWriteErrorHandler([&sensor] { sensor.Cancel(); });
        if (!RunFiles(sensor, opt, aPaths))
            nStatus = 1;
        // Flushing before WriteError is read lets a failure while writing the last buffered rows
        // still set the exit status.
        printer.Flush();
        const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
        const unsigned long nFrames = sensor.Counters().m_nFramesRead.load();
        // Frames that the decoder dropped were not analysed: 1000 frames with 12 drops print
        // decoded=988.
        const unsigned long nDecoded = nFrames - sensor.Counters().m_nDecoderDrops.load();
        // A reader that went away (a broken pipe) is no failure of ours.
        if (printer.WriteError() != 0 && printer.WriteError() != EPIPE) {
            ReportWriteError(kProgram, printer.WriteError());
            nStatus = 1;
        }
        // The rate is 0 when no time was measured; otherwise 5000 frames in 2.000 s print
        // frames_per_second=2500.0.
        std::fprintf(stderr, "frames=%lu decoded=%lu ids=%lu scanner=%lu anomaly=%lu seconds=%.3f frames_per_second=%.1f\n",
                     nFrames, nDecoded, printer.Count(CRowPrinter::kIds), printer.Count(CRowPrinter::kScanner),
                     printer.Count(CRowPrinter::kAnomaly), dSeconds,
                     dSeconds > 0 ? static_cast<double>(nFrames) / dSeconds : 0.0);
    }
    // Runs after the sensor's block has ended, so no sensor is left that can still reach the
    // receivers.
    printer.Unregister(state);
    return nStatus;
}
