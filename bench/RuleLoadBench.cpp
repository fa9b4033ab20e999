// Rule loading speed: rules per second for the text of 20,000 varied rules
// (tcp, udp and icmp; single ports, ranges, negations, variables, lists;
// options with content patterns) parsed and filed into a fresh store; and
// 5,000 / 20,000 / 50,000 rules generated like a public rule set, loaded,
// indexed and compiled.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "common/MessageBox.h"
#include "rules/RuleParser.h"
#include "support/RuleGenerator.h"

namespace {

// Show ignores both the title and the text. While the CScopedMessageBox guards below hold it, any
// message the parser raises goes nowhere, and the timings do not include drawing a dialog or
// writing to the console.
class CNullMessageBox : public tarnwick::CMessageBox
{
public:
    void Show(std::string_view, std::string_view) override {}
};

// This one constant sets both how many rules MakeRuleText writes and the multiplier in
// SetItemsProcessed, so the rules-per-second figure stays consistent if it is changed.
constexpr int kRuleCount = 20000;

// The text is built deterministically, one rule per line, so every run parses identical input.
std::string MakeRuleText()
{
    // tcp is listed twice, so half the rules are tcp. Because the picking stride of 7 is coprime
    // with 4, all four entries are used in turn.
    static constexpr std::array<std::string_view, 4> aProtocols = {"tcp", "tcp", "udp", "icmp"};
    static constexpr std::array<std::string_view, 6> aSources = {
        "$EXTERNAL_NET", "any", "10.0.0.0/8", "!192.168.1.0/24", "[10.0.0.0/8,172.16.0.0/12,$HOME_NET]", "$HOME_NET"};
    static constexpr std::array<std::string_view, 6> aPorts = {"any", "80", "1024:", ":1023", "!443", "$HTTP_PORTS"};
    static constexpr std::array<std::string_view, 5> aOptions = {
        "content:\"GET /cgi-bin/\"; nocase; depth:40; flags:PA;",
        "content:\"|90 90 90 90|\"; offset:10; content:\"/bin/sh\"; dsize:>100;",
        "uricontent:\"/admin.php?id=\"; nocase; ttl:<64;",
        "itype:8; icode:0; content:\"ABCDEFGHIJKLMNOP\"; depth:16;",
        "flags:S,12; seq:0; ack:0; id:31337; tos:!0;",
    };
    static constexpr std::array<std::string_view, 3> aClasses = {"attempted-admin", "web-application-attack",
                                                                 "misc-activity"};
    std::string strText;
    strText.reserve(static_cast<size_t>(kRuleCount) * 200);
    for (int i = 0; i < kRuleCount; ++i) {
        const auto pick = [i](const auto& a, int nSalt) { return a[static_cast<size_t>(i * 7 + nSalt) % a.size()]; };
        strText += "alert ";
        strText += pick(aProtocols, 0);
        strText += ' ';
        strText += pick(aSources, 1);
        strText += ' ';
        strText += pick(aPorts, 2);
        strText += " -> ";
        strText += pick(aSources, 3);
        strText += ' ';
        // Every third rule gets a numeric destination port, 1 + i%9000 (i=3 gives 4). The others
        // take a port from aPorts with salt 5.
        strText += i % 3 == 0 ? std::to_string(1 + i % 9000) : std::string(pick(aPorts, 5));
        strText += " (msg:\"bench rule ";
        strText += std::to_string(i);
        strText += "\"; ";
        strText += pick(aOptions, 4);
        strText += " classtype:";
        strText += pick(aClasses, 6);
        strText += "; sid:";
        // Sids run from 1000000 upward, one per rule, so no two rules share a sid.
        strText += std::to_string(1000000 + i);
        strText += "; rev:1;)\n";
    }
    return strText;
}

// Only ParseRuleText is timed. Building the text, constructing the parser, setting its home net
// and destroying the store all happen outside the timed region.
void BM_ParseRuleText(benchmark::State& state)
{
    CNullMessageBox box;
    tarnwick::CScopedMessageBox guard(&box);
    const std::string strText = MakeRuleText();
    for (auto _ : state) {
        state.PauseTiming();
        auto pParser = std::make_unique<tarnwick::CRuleParser>();  // resolves the host name: not timed
        pParser->SetHomeNet("10.1.1.1/32");
        state.ResumeTiming();
        pParser->ParseRuleText(strText, "bench.rules");
        // Making RuleSets() observable keeps the compiler from discarding the parse as unused.
        benchmark::DoNotOptimize(pParser->RuleSets());
        state.PauseTiming();
        // The store is destroyed while timing is paused, so freeing 20,000 rules does not count as
        // parse time.
        pParser.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRuleCount);
}
BENCHMARK(BM_ParseRuleText)->Unit(benchmark::kMillisecond);

// Rules generated like a public rule set, loaded, indexed and (arg 1) with
// their pattern matchers compiled, or (arg 0) without: the difference is the
// compile. Real time: the compile uses a second thread.
void BM_LoadPublicStyleRules(benchmark::State& state)
{
    CNullMessageBox box;
    tarnwick::CScopedMessageBox guard(&box);
    // The first argument is the rule count and the second selects the prefilter mode. The text is
    // generated once per argument pair, outside the loop.
    const size_t nRules = static_cast<size_t>(state.range(0));
    const std::string strText = tarnwick::test::GeneratePublicStyleRules(nRules);
    for (auto _ : state) {
        state.PauseTiming();
        auto pParser = std::make_unique<tarnwick::CRuleParser>();
        pParser->SetHomeNet("10.1.1.1/32");
        pParser->SetPrefilterMode(state.range(1) ? tarnwick::PrefilterMode::kAuto : tarnwick::PrefilterMode::kOff);
        state.ResumeTiming();
        pParser->ParseRuleText(strText, "public.rules");
        benchmark::DoNotOptimize(pParser->RuleSets());
        state.PauseTiming();
        // This is read while paused and before reset, because the parser is gone afterwards. The
        // counter is overwritten each iteration, so the last one stands. Example: 1,000,000 index
        // bytes for 5,000 rules gives 200.
        state.counters["index_bytes_per_rule"] = static_cast<double>(pParser->IndexMemory()) / static_cast<double>(nRules);
        pParser.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(nRules));
}
// The product gives six runs, each of 5,000, 20,000 and 50,000 rules with the prefilter off and
// auto. Each run has exactly three iterations.
BENCHMARK(BM_LoadPublicStyleRules)
    ->ArgsProduct({{5000, 20000, 50000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
