// The IDS alerts panel under load, shown on the offscreen platform.
//
// BM_IdsAddRow/N: the cost of a row with N rows already shown. One iteration
// is one frame: 16 rows handed over as a capture thread hands them (through
// the registered receiver), then the panel adds them at their sorted places
// and repaints its list. The rows added are taken out again untimed, so N
// stays N. The goal: /1000000 costs at most five times /1.
//
// BM_IdsInsertRow/N: the same without painting (panel hidden): the rows' own
// cost, which the sorted place and the counted tree keep flat.
//
// BM_Burst: 10,000 rows a second for 10 seconds from two threads while the
// panel runs its own event loop; a probe posts an event every 10 ms and the
// worst delay until the user-interface thread runs it is reported
// (worst_latency_ms; goal: under 100), with every row shown at the end.
//
// BM_MemoryPerRow: heap bytes per row for 1,000,000 rows, in all
// (bytes_per_row) and beyond one copy of the row's texts (beyond_texts;
// goal: under 300).
#include <malloc.h>

#include <QApplication>
#include <QHeaderView>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ui/ListTableDlg.h"
#include "ui/ListCtrlEx.h"

namespace {

using namespace tarnwick;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRowsPerFrame = 16;

// Alert rows as the engine makes them, at random times of the day.
class CRowMaker
{
public:
    explicit CRowMaker(unsigned nSeed) : m_rng(nSeed) {}

    std::vector<std::string> Next()
    {
        static const char* const s_aszMessages[] = {
            "SCAN nmap TCP", "WEB-IIS cmd.exe access", "ICMP PING NMAP", "DNS zone transfer attempt",
            "WEB-MISC /etc/passwd", "SHELLCODE x86 NOOP", "BACKDOOR netbus active", "POLICY FTP anonymous login",
        };
        char szTime[16];
        std::snprintf(szTime, sizeof szTime, "%02u:%02u:%02u", Pick(24), Pick(60), Pick(60));
        return {szTime, s_aszMessages[Pick(8)], Address() + "/" + std::to_string(1024 + Pick(60000)),
                Address() + "/" + std::to_string(Pick(1024)), "", "1000001"};
    }

private:
    unsigned Pick(unsigned n) { return static_cast<unsigned>(m_rng() % n); }
    std::string Address()
    {
        return "192.168." + std::to_string(Pick(256)) + "." + std::to_string(Pick(256));
    }

    std::mt19937 m_rng;
};

void Send(CRowReceiver& receiver, const std::vector<std::string>& aTexts)
{
    const std::vector<std::string_view> aRow(aTexts.begin(), aTexts.end());
    receiver.AddRow(aRow, 0);
}

struct ShownPanel {
    std::shared_ptr<CTarnwickState> m_pState = std::make_shared<CTarnwickState>();
    ui::CListTableDlg m_panel{m_pState};
    explicit ShownPanel(bool bShow = true)
    {
        m_panel.setVisible(bShow);
        QCoreApplication::processEvents();
    }
    CRowReceiver& Receiver() { return *m_pState->m_pListTableDlg.load(); }
    int Rows() { return m_panel.List().Core().GetItemCount(); }
};

void RunFrames(benchmark::State& state, bool bPaint)
{
    const int nShown = static_cast<int>(state.range(0));
    ShownPanel shown(bPaint);
    CRowMaker maker(1);
    CRowReceiver& receiver = shown.Receiver();
    for (int i = 0; i < nShown; ++i) {
        Send(receiver, maker.Next());
        if (i % 10000 == 9999) {
            shown.m_panel.DrainRows();
            QCoreApplication::sendPostedEvents();
        }
    }
    shown.m_panel.DrainRows();
    std::vector<std::vector<std::string>> aaRows;
    for (int i = 0; i < 4096; ++i)
        aaRows.push_back(maker.Next());

    // Where each block of a frame went, to take them out again afterwards.
    std::vector<std::pair<int, int>> aInserted;
    ui::CListExCore& core = shown.m_panel.List().Core();
    QObject::connect(&core, &QAbstractItemModel::rowsInserted, &core,
                     [&](const QModelIndex&, int nFirst, int nLast) { aInserted.emplace_back(nFirst, nLast); });
    QWidget* pViewport = shown.m_panel.List().viewport();
    size_t nNext = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRowsPerFrame; ++i)
            Send(receiver, aaRows[nNext++ % aaRows.size()]);
        // The frame: the rows added, then the posted wake-up and repaint
        // requests delivered, so the list paints once (also when every new
        // row lies below the rows in sight).
        shown.m_panel.DrainRows();
        if (bPaint)
            pViewport->update();
        QCoreApplication::sendPostedEvents();

        state.PauseTiming();
        // Latest first: each position is still the one it was inserted at.
        for (auto it = aInserted.rbegin(); it != aInserted.rend(); ++it)
            core.DeleteItems(it->first, it->second);
        aInserted.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRowsPerFrame);
    state.counters["rows_shown"] = shown.Rows();
}

void BM_IdsAddRow(benchmark::State& state)
{
    RunFrames(state, true);
}
BENCHMARK(BM_IdsAddRow)->Arg(1)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// The same frames on a hidden panel: the rows' own path (hand-over, sorted
// place, insertion, model signals) without the painting that dominates above.
void BM_IdsInsertRow(benchmark::State& state)
{
    RunFrames(state, false);
}
BENCHMARK(BM_IdsInsertRow)->Arg(1)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_Burst(benchmark::State& state)
{
    constexpr int kThreads = 2;
    constexpr int kRowsPerSecond = 10000;
    constexpr auto kDuration = 10s;
    constexpr int kRowsEach = kRowsPerSecond / kThreads * 10;
    for (auto _ : state) {
        ShownPanel shown;
        CRowReceiver& receiver = shown.Receiver();
        std::atomic<int> nFinished{0};
        std::vector<std::thread> aThreads;
        const Clock::time_point tStart = Clock::now();
        for (int t = 0; t < kThreads; ++t)
            aThreads.emplace_back([&, t] {
                CRowMaker maker(static_cast<unsigned>(t + 10));
                // A row every 200 microseconds on each thread, on schedule.
                const auto nInterval = std::chrono::duration_cast<Clock::duration>(kDuration) / kRowsEach;
                for (int i = 0; i < kRowsEach; ++i) {
                    std::this_thread::sleep_until(tStart + nInterval * i);
                    Send(receiver, maker.Next());
                }
                ++nFinished;
            });

        // The probe: an event posted every 10 ms, its delay measured when it runs.
        std::atomic<bool> bProbing{true};
        std::atomic<long long> nWorstNanoseconds{0};
        std::thread probe([&] {
            while (bProbing.load()) {
                const Clock::time_point tPosted = Clock::now();
                QMetaObject::invokeMethod(
                    qApp,
                    [&nWorstNanoseconds, tPosted] {
                        const long long n = (Clock::now() - tPosted).count();
                        if (n > nWorstNanoseconds.load())
                            nWorstNanoseconds = n;
                    },
                    Qt::QueuedConnection);
                std::this_thread::sleep_for(10ms);
            }
        });

        const int nTotal = kThreads * kRowsEach;
        const Clock::time_point tGiveUp = tStart + kDuration + 30s;
        while ((nFinished.load() < kThreads || shown.Rows() < nTotal) && Clock::now() < tGiveUp)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);  // the probe wakes it
        const double dSeconds = std::chrono::duration<double>(Clock::now() - tStart).count();
        bProbing = false;
        probe.join();
        for (std::thread& thread : aThreads)
            thread.join();
        QCoreApplication::processEvents();

        state.counters["rows_sent"] = nTotal;
        state.counters["rows_shown"] = shown.Rows();
        state.counters["worst_latency_ms"] = static_cast<double>(nWorstNanoseconds.load()) / 1e6;
        state.counters["seconds_to_show_all"] = dSeconds;
    }
}
BENCHMARK(BM_Burst)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_MemoryPerRow(benchmark::State& state)
{
    constexpr int kRows = 1000000;
    for (auto _ : state) {
        ShownPanel shown;
        CRowMaker maker(3);
        CRowReceiver& receiver = shown.Receiver();
        // The texts a row shows are counted once.
        size_t nTextBytes = 0;
        const size_t nBefore = HeapInUse();
        for (int i = 0; i < kRows; ++i) {
            std::vector<std::string> aRow = maker.Next();
            for (size_t f = 0; f < 4; ++f)
                nTextBytes += aRow[f].size();
            Send(receiver, aRow);
            if (i % 10000 == 9999) {
                shown.m_panel.DrainRows();
                QCoreApplication::sendPostedEvents();
            }
        }
        shown.m_panel.DrainRows();
        const double dBytes = static_cast<double>(HeapInUse() - nBefore);
        state.counters["rows"] = shown.Rows();
        state.counters["bytes_per_row"] = dBytes / kRows;
        state.counters["text_bytes_per_row"] = static_cast<double>(nTextBytes) / kRows;
        state.counters["beyond_texts"] = (dBytes - static_cast<double>(nTextBytes)) / kRows;
    }
}
BENCHMARK(BM_MemoryPerRow)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    QApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
