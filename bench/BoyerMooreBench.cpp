// Content search speed: BoyerMooreSearch with its load-time tables against
// std::boyer_moore_horspool_searcher (searcher also built once) on the same
// payloads: 14 bytes (a tiny segment), 64, and 1460 (a full Ethernet TCP
// segment), with the pattern absent and present at the payload's end.
// Arguments of every case: payload size, pattern length, 1 when present.
//
// Table building: the shift table of patterns of 1,000 to 65,535 bytes
// (text, and one byte repeated, the worst case of a suffix scan); the time
// per pattern byte should stay flat as the length grows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "rules/ContentSearch.h"

namespace {

using namespace tarnwick;

// Lower-case text with spaces and a few punctuation marks: partial matches
// of a text pattern happen often, as in protocol payloads.
std::string RandomText(std::mt19937& rng, size_t nLength)
{
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz      ./:=";
    std::uniform_int_distribution<size_t> pick(0, sizeof(kAlphabet) - 2);
    std::string str(nLength, ' ');
    for (char& c : str)
        c = kAlphabet[pick(rng)];
    return str;
}

struct SearchCase {
    std::string strPayload;
    std::string strPattern;
};

SearchCase MakeCase(const benchmark::State& state)
{
    const auto nSize = static_cast<size_t>(state.range(0));
    const auto nLength = static_cast<size_t>(state.range(1));
    const bool bPresent = state.range(2) != 0;
    std::mt19937 rng(static_cast<uint32_t>(nSize * 131 + nLength));
    SearchCase c;
    c.strPattern = RandomText(rng, nLength);
    do {
        c.strPayload = RandomText(rng, nSize);
    } while (c.strPayload.find(c.strPattern) != std::string::npos);
    if (bPresent)
        c.strPayload.replace(nSize - nLength, nLength, c.strPattern);
    return c;
}

void BM_BoyerMooreSearch(benchmark::State& state)
{
    const SearchCase c = MakeCase(state);
    const auto* pPattern = reinterpret_cast<const uint8_t*>(c.strPattern.data());
    const auto nLength = static_cast<int32_t>(c.strPattern.size());
    const std::unique_ptr<int32_t[]> pSkip = CreateBMSkipTabblle(pPattern, nLength);
    const std::unique_ptr<int32_t[]> pShift = CreateBMShiftTable(pPattern, nLength);
    const auto* pPayload = reinterpret_cast<const uint8_t*>(c.strPayload.data());
    const auto nSize = static_cast<int32_t>(c.strPayload.size());
    const int nExpected = state.range(2) != 0 ? 1 : 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pPayload);
        const int nFound = BoyerMooreSearch(pPayload, nSize, pPattern, nLength, pSkip.get(), pShift.get());
        benchmark::DoNotOptimize(nFound);
        if (nFound != nExpected) {
            state.SkipWithError("wrong result");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * nSize);
}

void BM_StdHorspool(benchmark::State& state)
{
    const SearchCase c = MakeCase(state);
    const std::boyer_moore_horspool_searcher searcher(c.strPattern.begin(), c.strPattern.end());
    const bool bExpected = state.range(2) != 0;
    for (auto _ : state) {
        const char* pPayload = c.strPayload.data();
        benchmark::DoNotOptimize(pPayload);
        const char* pEnd = pPayload + c.strPayload.size();
        const bool bFound = std::search(pPayload, pEnd, searcher) != pEnd;
        benchmark::DoNotOptimize(bFound);
        if (bFound != bExpected) {
            state.SkipWithError("wrong result");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.strPayload.size()));
}

void SearchArgs(benchmark::internal::Benchmark* pBench)
{
    pBench->ArgNames({"payload", "pattern", "present"});
    for (const int64_t nSize : {14, 64, 1460}) {
        for (const int64_t nLength : {4, 12}) {
            for (const int64_t nPresent : {0, 1})
                pBench->Args({nSize, nLength, nPresent});
        }
    }
}

void BM_ShiftTableBuild(benchmark::State& state)
{
    const auto nLength = static_cast<size_t>(state.range(0));
    std::mt19937 rng(5);
    const std::string strPattern = state.range(1) != 0 ? std::string(nLength, 'a') : RandomText(rng, nLength);
    const auto* pPattern = reinterpret_cast<const uint8_t*>(strPattern.data());
    for (auto _ : state) {
        std::unique_ptr<int32_t[]> pShift = CreateBMShiftTable(pPattern, static_cast<int32_t>(nLength));
        benchmark::DoNotOptimize(pShift.get());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * nLength));
}

void BuildArgs(benchmark::internal::Benchmark* pBench)
{
    pBench->ArgNames({"length", "repeated"});
    for (const int64_t nLength : {1000, 10000, 65535}) {
        for (const int64_t nRepeated : {0, 1})
            pBench->Args({nLength, nRepeated});
    }
}

}  // namespace

BENCHMARK(BM_BoyerMooreSearch)->Apply(SearchArgs);
BENCHMARK(BM_StdHorspool)->Apply(SearchArgs);
BENCHMARK(BM_ShiftTableBuild)->Apply(BuildArgs)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
