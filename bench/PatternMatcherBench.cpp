// The multi-pattern matcher of the fast-pattern prefilter against a plain
// Aho-Corasick automaton written for this comparison (full transition table,
// one automaton for the case-sensitive and one for the nocase literals), over
// the matcher literals of 5,000 public-style rules, scanning payloads of 14 to
// 1,460 bytes. Both report which literals occur.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/MessageBox.h"
#include "rules/FastPatterns.h"
#include "rules/PatternMatcher.h"
#include "rules/RuleParser.h"
#include "support/RuleGenerator.h"

namespace {

using namespace tarnwick;

// Upper-cases ASCII letters only. The folded automaton runs every payload byte through it.
uint8_t Fold(uint8_t c)
{
    return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

// One row of 256 next states per state. The trie is built first, then a breadth-first pass fills
// every missing entry, so Scan makes one table lookup per byte with no failure-link walking.
class CAhoCorasick
{
public:
    explicit CAhoCorasick(const std::vector<const MatcherPattern*>& apPatterns, bool bFold) : m_bFold(bFold)
    {
        m_aNext.assign(256, -1);
        m_anOut.push_back(-1);
        for (size_t i = 0; i < apPatterns.size(); ++i) {
            int32_t s = 0;
            for (const char ch : apPatterns[i]->m_strBytes) {
                const uint8_t c = static_cast<uint8_t>(ch);
                // A missing edge creates a state whose number is the next output slot, with a
                // fresh row of -1 entries.
                if (m_aNext[static_cast<size_t>(s) * 256 + c] < 0) {
                    m_aNext[static_cast<size_t>(s) * 256 + c] = static_cast<int32_t>(m_anOut.size());
                    m_aNext.resize(m_aNext.size() + 256, -1);
                    m_anOut.push_back(-1);
                }
                s = m_aNext[static_cast<size_t>(s) * 256 + c];
            }
            // Literals with the same bytes share an end state, which keeps the last one's index.
            m_anOut[static_cast<size_t>(s)] = static_cast<int32_t>(i);
        }
        // Breadth first: failure links folded into a full transition table.
        std::vector<int32_t> anFail(m_anOut.size(), 0);
        std::deque<int32_t> queue;
        // The root's missing edges loop back to the root, and its children keep failure state 0.
        for (int c = 0; c < 256; ++c) {
            int32_t& t = m_aNext[static_cast<size_t>(c)];
            if (t < 0)
                t = 0;
            else
                queue.push_back(t);
        }
        while (!queue.empty()) {
            const int32_t s = queue.front();
            queue.pop_front();
            // A state with no literal of its own takes its failure state's, so a literal that is a
            // suffix of the text so far is still seen. For example, with ABC and B, the state for
            // AB fails to B and reports B.
            if (m_anOut[static_cast<size_t>(s)] < 0)
                m_anOut[static_cast<size_t>(s)] = m_anOut[static_cast<size_t>(anFail[static_cast<size_t>(s)])];
            for (int c = 0; c < 256; ++c) {
                int32_t& t = m_aNext[static_cast<size_t>(s) * 256 + static_cast<size_t>(c)];
                // The failure state is shallower, so breadth-first order has already completed its
                // row.
                const int32_t f = m_aNext[static_cast<size_t>(anFail[static_cast<size_t>(s)]) * 256 + static_cast<size_t>(c)];
                if (t < 0) {
                    t = f;
                } else {
                    anFail[static_cast<size_t>(t)] = f;
                    queue.push_back(t);
                }
            }
        }
    }

    // Literals found (an end state stands for one of its literals: enough
    // to compare the cost of the pass).
    size_t Scan(const uint8_t* p, size_t n) const
    {
        size_t nFound = 0;
        int32_t s = 0;
        for (size_t i = 0; i < n; ++i) {
            s = m_aNext[static_cast<size_t>(s) * 256 + (m_bFold ? Fold(p[i]) : p[i])];
            // At most one count per position, even where several literals end there.
            nFound += m_anOut[static_cast<size_t>(s)] >= 0;
        }
        return nFound;
    }

    // Only the transition table is counted.
    size_t Bytes() const { return m_aNext.size() * sizeof(int32_t); }

private:
    bool m_bFold;
    std::vector<int32_t> m_aNext;  // state * 256 + byte
    std::vector<int32_t> m_anOut;  // a literal ending in the state, or -1
};

// The matcher literals of the TCP sets of 5,000 public-style rules.
const PrefilterPlan& Plan()
{
    // Built once on first use and shared by both benchmarks and every argument. The recorder guard
    // keeps parse messages quiet.
    static const PrefilterPlan s_plan = [] {
        CMessageRecorder quiet;
        CScopedMessageBox guard(&quiet);
        CRuleParser rules;
        rules.SetHomeNet("10.0.0.0/24");
        rules.SetPrefilterMode(PrefilterMode::kOff);
        rules.ParseRuleText(test::GeneratePublicStyleRules(5000), "public.rules");
        std::vector<RuleSetIndex*> apIndexes;
        // The six sets counted from kSetTcpFirst.
        for (int nSet = kSetTcpFirst; nSet < kSetTcpFirst + 6; ++nSet)
            apIndexes.push_back(const_cast<RuleSetIndex*>(rules.RuleSets()[nSet]->m_pSetIndex));
        return PlanPrefilter(apIndexes, PrefilterMode::kAlways);
    }();
    return s_plan;
}

std::vector<std::vector<uint8_t>> Payloads(size_t nLength)
{
    // A fixed seed, so both matchers scan the same 256 payloads.
    std::mt19937 rng(5);
    std::vector<std::vector<uint8_t>> aPayloads(256, std::vector<uint8_t>(nLength));
    for (auto& payload : aPayloads)
        for (uint8_t& c : payload)
            c = static_cast<uint8_t>(rng() % 3 == 0 ? rng() : ' ' + rng() % 95);
    return aPayloads;
}

void BM_Hyperscan(benchmark::State& state)
{
    // Build can return null, and the benchmark then stops with an error instead of running.
    const auto pMatcher = CPatternMatcher::Build(Plan().m_aPatterns);
    if (!pMatcher) {
        state.SkipWithError("no matcher on this processor");
        return;
    }
    CPatternScratch scratch;
    const auto aPayloads = Payloads(static_cast<size_t>(state.range(0)));
    size_t nFound = 0, i = 0;
    for (auto _ : state) {
        const auto& payload = aPayloads[i++ % aPayloads.size()];
        // The callback counts every match through the context pointer.
        pMatcher->Scan(payload, scratch, [](void* p, uint32_t) { ++*static_cast<size_t*>(p); }, &nFound);
    }
    benchmark::DoNotOptimize(nFound);
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.counters["patterns"] = static_cast<double>(Plan().m_aPatterns.size());
    state.counters["table_bytes"] = static_cast<double>(pMatcher->DatabaseSize());
}

void BM_AhoCorasick(benchmark::State& state)
{
    std::vector<const MatcherPattern*> apCase, apNocase;
    for (const MatcherPattern& pattern : Plan().m_aPatterns)
        (pattern.m_bNocase ? apNocase : apCase).push_back(&pattern);
    const CAhoCorasick exact(apCase, false), folded(apNocase, true);
    const auto aPayloads = Payloads(static_cast<size_t>(state.range(0)));
    size_t nFound = 0, i = 0;
    for (auto _ : state) {
        const auto& payload = aPayloads[i++ % aPayloads.size()];
        // Each payload is scanned twice, once by each automaton.
        nFound += exact.Scan(payload.data(), payload.size()) + folded.Scan(payload.data(), payload.size());
    }
    benchmark::DoNotOptimize(nFound);
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.counters["table_bytes"] = static_cast<double>(exact.Bytes() + folded.Bytes());
}

BENCHMARK(BM_Hyperscan)->Arg(14)->Arg(26)->Arg(100)->Arg(400)->Arg(1460);
BENCHMARK(BM_AhoCorasick)->Arg(14)->Arg(26)->Arg(100)->Arg(400)->Arg(1460);

}  // namespace

BENCHMARK_MAIN();
