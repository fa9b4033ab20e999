// Replay throughput: frames per second of the sensor's per-frame step (count,
// decode, analyse) over a generated capture, against the floor of reading the
// same file with pcap_next_ex and doing nothing else, in the same run.
//
//   replay_bench [--frames=N] [--write-rules=FILE] [google benchmark flags]
//
// --write-rules writes the text of the 5,000 generated rules to FILE and
// exits (to pack them for tarnwick-replay).
//
// The captures (mixed TCP/UDP/ICMP with payloads and some fragments, whole
// frames stored, cut to 68 bytes on replay; one of them scan-heavy; one an
// IPv6 copy of the ordinary one) are written once to temporary files.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pcap/pcap.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/FileDescriptor.h"
#include "common/MessageBox.h"
#include "toolkit/RowPrinter.h"
#include "engine/FileSensor.h"
#include "rules/RuleParser.h"
#include "support/CaptureFile.h"
#include "support/FrameBuilder.h"
#include "support/RuleGenerator.h"
#include "Ipv6Copy.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::test;

size_t g_nFrames = 1000000;

// Ordinary traffic: payloads mostly benign, one in a hundred attack-like.
const char* const s_aszBenign[] = {"GET /index.html HTTP/1.1", "HTTP/1.1 200 OK", "+OK POP3 ready", "220 mail ESMTP",
                                   "\x16\x03\x01\x02\x00\x01", "\x17\x03\x03\x00\x45", "* OK IMAP4 ready",
                                   "\x45\x00\x01\x00", "POST /api/v1/items HTTP/1.1"};
const char* const s_aszAttack[] = {"USER root", "PASS guest", "SITE EXEC", "GET /../../etc/passwd", "EXPN root",
                                   "RETR /etc/passwd", "\x90\x90\x90\x90"};

std::string RandomPayload(std::mt19937& rng, size_t nMin, size_t nMax)
{
    std::string str = rng() % 100 == 0 ? s_aszAttack[rng() % std::size(s_aszAttack)]
                                       : s_aszBenign[rng() % std::size(s_aszBenign)];
    const size_t n = nMin + rng() % (nMax - nMin + 1);
    while (str.size() < n)
        str.push_back(static_cast<char>(' ' + rng() % 95));
    str.resize(n);
    return str;
}

std::string Address(std::mt19937& rng, const char* szNet)
{
    return std::string(szNet) + std::to_string(1 + rng() % 250);
}

// Writes a capture of g_nFrames frames; nScanPercent of them are port-scan
// probes (TCP without flags, FIN alone, FIN+PSH+URG, SYN+FIN) from one host.
void WriteCapture(const std::string& str, unsigned nScanPercent)
{
        std::mt19937 rng(1234);
        const uint16_t aServerPorts[] = {21, 22, 23, 25, 53, 80, 110, 111, 139, 143, 161, 443, 445, 1433, 3306, 8080};
        pcap_t* pDead = pcap_open_dead(DLT_EN10MB, 65535);
        pcap_dumper_t* pDumper = pcap_dump_open(pDead, str.c_str());
        if (!pDumper) {
            std::fprintf(stderr, "cannot write %s\n", str.c_str());
            std::exit(1);
        }
        const auto dump = [&](size_t i, const std::vector<uint8_t>& frame) {
            pcap_pkthdr header{};
            header.ts.tv_sec = 1700000000 + static_cast<long>(i / 100000);
            header.ts.tv_usec = static_cast<long>(i % 100000) * 10;
            header.caplen = header.len = static_cast<bpf_u_int32>(frame.size());
            pcap_dump(reinterpret_cast<u_char*>(pDumper), &header, frame.data());
        };
        for (size_t i = 0; i < g_nFrames;) {
            const std::string strSrc = Address(rng, "198.51.100."), strDst = Address(rng, "10.0.0.");
            const uint16_t nServer = aServerPorts[rng() % std::size(aServerPorts)];
            const uint16_t nClient = static_cast<uint16_t>(1025 + rng() % 60000);
            if (rng() % 100 < nScanPercent) {
                const uint8_t aProbes[] = {0, kTcpFin, kTcpFin | kTcpPsh | kTcpUrg, kTcpSyn | kTcpFin};
                dump(i++, CFrameBuilder()
                              .Tcp("203.0.113.7", 40000, strDst.c_str(), static_cast<uint16_t>(1 + rng() % 1023),
                                   aProbes[rng() % std::size(aProbes)])
                              .Build());
                continue;
            }
            const unsigned nKind = rng() % 100;
            if (nKind < 55) {
                const bool bToServer = rng() % 2;
                const uint8_t aFlags[] = {kTcpSyn, kTcpAck, kTcpAck | kTcpPsh, kTcpAck | kTcpPsh, kTcpAck | kTcpPsh,
                                          kTcpSyn | kTcpAck, kTcpFin | kTcpAck};
                CFrameBuilder b;
                b.Tcp(strSrc.c_str(), bToServer ? nClient : nServer, strDst.c_str(), bToServer ? nServer : nClient,
                      aFlags[rng() % std::size(aFlags)]);
                b.Seq(static_cast<uint32_t>(rng())).AckNumber(static_cast<uint32_t>(rng()) | 1u);
                dump(i++, b.Payload(RandomPayload(rng, 0, 400)).Build());
            } else if (nKind < 85) {
                dump(i++, CFrameBuilder()
                              .Udp(strSrc.c_str(), nClient, strDst.c_str(), nServer)
                              .Payload(RandomPayload(rng, 8, 200))
                              .Build());
            } else if (nKind < 96) {
                const uint16_t nSeq = static_cast<uint16_t>(i);
                dump(i++, CFrameBuilder()
                              .Icmp(strSrc.c_str(), strDst.c_str(), rng() % 2 ? 8 : 0, 0, 1, nSeq)
                              .Payload(RandomPayload(rng, 32, 56))
                              .Build());
            } else {
                // A UDP datagram in two fragments.
                const uint16_t nId = static_cast<uint16_t>(rng());
                dump(i++, CFrameBuilder()
                              .Udp(strSrc.c_str(), nClient, strDst.c_str(), nServer)
                              .Id(nId)
                              .Fragment(0, true)
                              .Payload(RandomPayload(rng, 40, 40))
                              .Build());
                if (i < g_nFrames)
                    dump(i++, CFrameBuilder()
                                  .Ip(strSrc.c_str(), strDst.c_str(), kIpProtoUdp)
                                  .Id(nId)
                                  .Fragment(6, false)
                                  .Payload(RandomPayload(rng, 20, 100))
                                  .Build());
            }
        }
        pcap_dump_close(pDumper);
        pcap_close(pDead);
}

// The captures, written once: ordinary traffic, scan-heavy traffic in which
// a fifth of the frames are probes that raise a row, and the ordinary
// traffic as IPv6.
enum Capture { kOrdinary, kScanHeavy, kOrdinaryIpv6 };
const std::string& CapturePath(Capture capture = kOrdinary)
{
    static const std::string astrPaths[] = {
        (std::filesystem::temp_directory_path() / "tarnwick-replay-bench.pcap").string(),
        (std::filesystem::temp_directory_path() / "tarnwick-replay-bench-scans.pcap").string(),
        (std::filesystem::temp_directory_path() / "tarnwick-replay-bench-ipv6.pcap").string(),
    };
    static bool abWritten[3] = {};
    if (!abWritten[capture]) {
        if (capture == kOrdinaryIpv6 && !bench::WriteIpv6Copy(CapturePath(kOrdinary), astrPaths[capture])) {
            std::fprintf(stderr, "cannot write %s\n", astrPaths[capture].c_str());
            std::exit(1);
        }
        if (capture != kOrdinaryIpv6)
            WriteCapture(astrPaths[capture], capture == kScanHeavy ? 20 : 0);
        abWritten[capture] = true;
    }
    return astrPaths[capture];
}

class CCountingRows : public CRowReceiver
{
public:
    void AddRow(RowTexts, int) override { ++m_nRows; }
    unsigned long m_nRows = 0;
};

// bPrint: the rows go through the tools' row printer to /dev/null, as
// tarnwick-replay writes them; otherwise they are only counted. The
// benchmark's second argument: 1 with extended detection (whole frames), 2
// without it but with whole frames, so that the cost of extended detection
// itself is measured at the same snapshot.
void ReplayWith(benchmark::State& state, const std::shared_ptr<const CRuleParser>& pRules,
                Capture capture = kOrdinary, bool bPrint = false)
{
    const std::string& strPath = CapturePath(capture);
    CMessageRecorder quiet;
    CScopedMessageBox guard(&quiet);
    auto pSettings = std::make_shared<CTarnwickState>();
    pSettings->m_bExtendedDetection = state.range(1) == 1 ? 1 : 0;
    const uint32_t nSnapLen = state.range(1) == 2 ? 0 : 68;
    CCountingRows rows;
    CFileDescriptor null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    CRowPrinter printer(null.Get(), RowFormat::Tsv, /*bFlushEachRow=*/false);
    if (bPrint) {
        printer.Register(*pSettings);
    } else {
        pSettings->m_pListTableDlg.store(Unowned<CRowReceiver>(rows));
        pSettings->m_pScannerDlg.store(Unowned<CRowReceiver>(rows));
        pSettings->m_pHighPPSDlg.store(Unowned<CRowReceiver>(rows));
    }
    unsigned long nFrames = 0, nDrops = 0;
    for (auto _ : state) {
        CFileSensor sensor(pSettings, pRules, nSnapLen, /*bSnapLenAskedFor=*/nSnapLen == 0);
        sensor.Run(strPath);
        nFrames += sensor.Counters().m_nFramesRead.load();
        nDrops += sensor.Counters().m_nDecoderDrops.load();
    }
    printer.Flush();
    printer.Unregister(*pSettings);
    state.SetItemsProcessed(static_cast<int64_t>(nFrames));
    state.counters["drops"] = nFrames ? static_cast<double>(nDrops) / static_cast<double>(nFrames) : 0;
    state.counters["rows"] = static_cast<double>(
        bPrint ? printer.Count(CRowPrinter::kIds) + printer.Count(CRowPrinter::kScanner) +
                     printer.Count(CRowPrinter::kAnomaly)
               : rows.m_nRows);
}

// Arg: the capture.
void BM_PcapReadFloor(benchmark::State& state)
{
    const std::string& strPath = CapturePath(static_cast<Capture>(state.range(0)));
    int64_t nFrames = 0;
    for (auto _ : state) {
        char szErr[PCAP_ERRBUF_SIZE];
        pcap_t* p = pcap_open_offline(strPath.c_str(), szErr);
        pcap_pkthdr* pHeader;
        const u_char* pData;
        while (pcap_next_ex(p, &pHeader, &pData) == 1) {
            benchmark::DoNotOptimize(pData);
            ++nFrames;
        }
        pcap_close(p);
    }
    state.SetItemsProcessed(nFrames);
}

// First argument: 1 with the fast-pattern prefilter as loading chooses it, 0 without.
PrefilterMode ModeArg(const benchmark::State& state)
{
    return state.range(0) ? PrefilterMode::kAuto : PrefilterMode::kOff;
}

// An empty rule store for the generated capture's home network, with the
// prefilter as the benchmark's argument says.
std::shared_ptr<CRuleParser> NewRules(const benchmark::State& state)
{
    auto pRules = std::make_shared<CRuleParser>();
    pRules->SetHomeNet("10.0.0.0/24");
    pRules->SetPrefilterMode(ModeArg(state));
    pRules->SetExtendedMatchers(state.range(1) == 1);
    return pRules;
}

std::shared_ptr<CRuleParser> ShippedRules(benchmark::State& state)
{
    const char* szData = std::getenv("TARNWICK_DATA");
    auto pRules = NewRules(state);
    if (!pRules->ParseSignatureFromRuleFile(szData ? szData : TARNWICK_BENCH_DATA_DIR)) {
        state.SkipWithError("the shipped rules could not be loaded");
        return nullptr;
    }
    state.counters["rules"] = static_cast<double>(pRules->RuleLinesRead());
    return pRules;
}

void BM_ReplayShippedRules(benchmark::State& state)
{
    if (const auto pRules = ShippedRules(state))
        ReplayWith(state, pRules);
}

// The same traffic as IPv6 (extended detection): against BM_ReplayShippedRules.
void BM_ReplayIpv6CopyShippedRules(benchmark::State& state)
{
    if (const auto pRules = ShippedRules(state))
        ReplayWith(state, pRules, kOrdinaryIpv6);
}

// A fifth of the frames raise a row, printed as tarnwick-replay prints it.
void BM_ReplayScanHeavyShippedRules(benchmark::State& state)
{
    if (const auto pRules = ShippedRules(state))
        ReplayWith(state, pRules, kScanHeavy, /*bPrint=*/true);
}

// 5,000 rules generated like a large public rule set.
void BM_ReplayGeneratedRules(benchmark::State& state)
{
    CMessageRecorder quiet;
    CScopedMessageBox guard(&quiet);
    auto pRules = NewRules(state);
    pRules->ParseRuleText(GeneratePublicStyleRules(5000), "generated.rules");
    state.counters["rules"] = static_cast<double>(pRules->RuleLinesRead());
    ReplayWith(state, pRules);
}

// The third-party rule files kept with the tests, loaded as one store.
void BM_ReplayThirdPartyRules(benchmark::State& state)
{
    CMessageRecorder quiet;
    CScopedMessageBox guard(&quiet);
    auto pRules = NewRules(state);
    std::vector<std::filesystem::path> aFiles;
    for (const auto& entry : std::filesystem::directory_iterator(TARNWICK_BENCH_THIRD_PARTY_DIR))
        if (entry.path().extension() == ".rules")
            aFiles.push_back(entry.path());
    std::sort(aFiles.begin(), aFiles.end());
    for (const auto& path : aFiles) {
        std::ifstream file(path, std::ios::binary);
        const std::string strText((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        pRules->ParseRuleLines(strText, path.filename().string());
    }
    pRules->IndexRuleSets();
    state.counters["rules"] = static_cast<double>(pRules->RuleLinesRead());
    ReplayWith(state, pRules);
}

// The machine may be shared: each runs several times, interleaved by the
// library in order, and their medians are compared; each with extended
// detection (second argument 1) right after the default. Without the
// prefilter the 5,000 rules take minutes: once.
BENCHMARK(BM_PcapReadFloor)->Arg(kOrdinary)->Arg(kScanHeavy)->Arg(kOrdinaryIpv6)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReplayShippedRules)->Args({0, 0})->Args({1, 0})->Args({1, 2})->Args({1, 1})->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReplayIpv6CopyShippedRules)->Args({1, 1})->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReplayScanHeavyShippedRules)->Args({1, 0})->Args({1, 2})->Args({1, 1})->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReplayGeneratedRules)->Args({1, 0})->Args({1, 2})->Args({1, 1})->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReplayGeneratedRules)->Args({0, 0})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReplayThirdPartyRules)->Args({0, 0})->Args({1, 0})->Args({1, 2})->Args({1, 1})->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--frames=", 9) == 0)
            g_nFrames = std::strtoul(argv[i] + 9, nullptr, 10);
        if (std::strncmp(argv[i], "--write-rules=", 14) == 0) {
            std::ofstream(argv[i] + 14, std::ios::binary) << GeneratePublicStyleRules(5000);
            return 0;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (!std::getenv("TARNWICK_KEEP_CAPTURE"))
        for (const Capture capture : {kOrdinary, kScanHeavy, kOrdinaryIpv6})
            std::filesystem::remove(CapturePath(capture));
    return 0;
}
