// Compile benchmarks: this library's compile time for large and nested
// repetitions and big alternations, a node-count sweep that shows compile
// time growing linearly with the nodes built, and the compile workloads
// timed on every engine.
#include "bench.h"
#include "engines.h"

#include <regexp/regexp.h>

#include <benchmark/benchmark.h>

namespace bench {

static std::string Alternation(int words) {
    // Distinct words of four letters: aaaa, aaab, ... in base 26.
    std::string p;
    for (int i = 0; i < words; ++i) {
        if (i) p += '|';
        int v = i * 7919 % (26 * 26 * 26 * 26);
        for (int k = 0; k < 4; ++k, v /= 26) p += static_cast<char>('a' + v % 26);
    }
    return p;
}

static void OursCompile(benchmark::State &state, const std::string &pattern) {
    const std::u16string p = Widen(pattern);
    RE_SetOptions(0);
    for (auto _ : state) {
        RE_HANDLE h = RE_NewPattern(p.c_str());
        if (!h) {
            state.SkipWithError("does not compile");
            break;
        }
        RE_DeletePattern(h);
    }
    const int nodes = NodeCount(pattern);
    state.counters["nodes"] = nodes;
    state.counters["ns_per_node"] = benchmark::Counter(
        nodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

static void PeerCompile(benchmark::State &state, Engine *engine, const CompileCase &c) {
    std::string why;
    for (auto _ : state) {
        auto compiled = engine->Compile(c.ours, c.peer, false, &why);
        if (!compiled) {
            state.SkipWithError(why.c_str());
            break;
        }
        benchmark::DoNotOptimize(compiled.get());
    }
}

void RegisterCompileBenchmarks() {
    static const std::vector<std::pair<std::string, std::string>> kOurs = {
        {"set_x1000", "[a-z]{1000}"},
        {"word_space_x20", "(\\w+\\s){20}"},
        {"alt_100_words", Alternation(100)},
        {"nested_ab_2_x5000", "((ab){2}){5000}"},
    };
    for (const auto &c : kOurs)
        benchmark::RegisterBenchmark(("compile/regexp/" + c.first).c_str(), OursCompile,
                                     c.second)
            ->Unit(benchmark::kMicrosecond);
    // Linear growth: the same shape at doubling counts.
    for (int n : {500, 1000, 2000, 4000, 8000})
        benchmark::RegisterBenchmark(("compile_sweep/regexp/(ab|cd){" + std::to_string(n) + "}")
                                         .c_str(),
                                     OursCompile, "(ab|cd){" + std::to_string(n) + "}")
            ->Unit(benchmark::kMicrosecond);
    for (const auto &c : CompileCases())
        for (const auto &e : Engines())
            benchmark::RegisterBenchmark(("compile/" + e->Name() + "/" + c.name).c_str(),
                                         PeerCompile, e.get(), c)
                ->Unit(benchmark::kMicrosecond);
}

}  // namespace bench
