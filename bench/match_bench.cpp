// Match benchmarks: every workload on every engine that can run it, after a
// cross-check of their answers, and the physical references on the same
// text (a vectorised search for one code unit; reading every code unit).
#include "bench.h"
#include "engines.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <regex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bench {

namespace {

struct Prepared {
    const Workload *w;
    Engine *engine;
    std::shared_ptr<Compiled> compiled;
};

// Why an engine does not run a workload, or null when it does.
const char *WhyNot(const Engine &e, const Workload &w) {
    if (e.IsStdRegex() && !w.stdRegex) return "exponential or too deep for it";
    if (e.Backtracking() && !w.backtrackers) return "exponential or too deep for it";
    if (e.BytesOnly() && (!w.bytePeers || w.subject->wide)) return "units above U+00FF";
    return nullptr;
}

// The answer on a workload; for the per-call workload, the answers on its
// lines folded into one (how many matched, and every group text in order).
Answer ReadAll(Compiled &c, const Workload &w) {
    const Subject &s = *w.subject;
    if (!s.PerCall()) return c.Read(s.s8, s.s16, w.groups);
    Answer all;
    size_t matched = 0;
    for (size_t i = 0; i < s.views16.size(); ++i) {
        Answer a = c.Read(s.views8[i], s.views16[i], w.groups);
        if (a.error) return a;
        if (a.matched) {
            ++matched;
            for (auto &g : a.groups) all.groups.push_back(std::move(g));
        }
    }
    all.matched = matched > 0;
    all.groups.push_back("matched lines: " + std::to_string(matched));
    return all;
}

void TimeMatch(benchmark::State &state, Prepared p) {
    const Subject &s = *p.w->subject;
    bool ok = true;
    if (!s.PerCall()) {
        for (auto _ : state) ok &= p.compiled->Match(s.s8, s.s16) || true;
        state.counters["ns_per_char"] = benchmark::Counter(
            double(s.Chars()),
            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    } else {
        size_t hits = 0;
        for (auto _ : state)
            for (size_t i = 0; i < s.views16.size(); ++i)
                hits += p.compiled->Match(s.views8[i], s.views16[i]);
        benchmark::DoNotOptimize(hits);
        state.counters["ns_per_call"] = benchmark::Counter(
            double(s.views16.size()),
            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
    benchmark::DoNotOptimize(ok);
}

// Whether --benchmark_filter selects a benchmark of this name (an extended
// regular expression, "-" in front for the complement, as the library reads
// it); the workloads it leaves out are neither checked nor timed, so a run
// of a few rows skips the others' untimed calls too.
bool Selected(const std::string &name) {
    std::string filter = benchmark::GetBenchmarkFilter();
    if (filter.empty() || filter == "." || filter == "all") return true;
    const bool negative = filter[0] == '-';
    if (negative) filter.erase(0, 1);
    try {
        return std::regex_search(name, std::regex(filter, std::regex::extended)) != negative;
    } catch (const std::regex_error &) {
        return true;  // the library reports the bad filter itself
    }
}

// The first occurrence of c, 8 code units at a time.
const char16_t *FindUnit(const char16_t *p, const char16_t *end, char16_t c) {
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi16(static_cast<short>(c));
    for (; p + 8 <= end; p += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(v, needle));
        if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
    }
#endif
    for (; p < end; ++p)
        if (*p == c) return p;
    return end;
}

void RefFindUnit(benchmark::State &state, const Subject *s) {
    const char16_t *b = s->s16.data(), *e = b + s->s16.size();
    for (auto _ : state) benchmark::DoNotOptimize(FindUnit(b, e, u'#'));
    state.counters["ns_per_char"] = benchmark::Counter(
        double(s->Chars()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One code unit per step, each step depending on the last (no vectorising).
void RefReadAll(benchmark::State &state, const Subject *s) {
    for (auto _ : state) {
        uint32_t h = 0;
        for (char16_t c : s->s16) {
            h = (h ^ c) + (h << 1);
            asm volatile("" : "+r"(h));
        }
        benchmark::DoNotOptimize(h);
    }
    state.counters["ns_per_char"] = benchmark::Counter(
        double(s->Chars()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

bool CheckAndRegisterMatchBenchmarks() {
    bool agree = true;
    std::vector<const Subject *> refSubjects;
    for (const Workload &w : MatchWorkloads()) {
        Answer reference;
        bool haveReference = false;
        for (const auto &e : Engines()) {
            const std::string benchName = "match/" + e->Name() + "/" + w.name;
            if (!Selected(benchName)) continue;
            if (const char *why = WhyNot(*e, w)) {
                std::fprintf(stderr, "skip %s on %s: %s\n", e->Name().c_str(), w.name.c_str(),
                             why);
                continue;
            }
            std::string why;
            std::shared_ptr<Compiled> c = e->Compile(w.ours, w.peer, w.icase, &why);
            if (!c) {
                std::fprintf(stderr, "skip %s on %s: %s\n", e->Name().c_str(), w.name.c_str(),
                             why.c_str());
                continue;
            }
            const Answer a = ReadAll(*c, w);
            if (a.error) {
                std::fprintf(stderr, "skip %s on %s: %s\n", e->Name().c_str(), w.name.c_str(),
                             a.message.c_str());
                continue;
            }
            if (!haveReference) {
                reference = a;
                haveReference = true;
                std::fprintf(stderr, "%s: %s\n", w.name.c_str(),
                             w.subject->PerCall() ? a.groups.back().c_str()
                                                  : Describe(a).c_str());
            } else if (!(a == reference)) {
                std::fprintf(stderr, "DISAGREEMENT on %s: %s says %s, %s says %s\n",
                             w.name.c_str(), Engines().front()->Name().c_str(),
                             Describe(reference).c_str(), e->Name().c_str(),
                             Describe(a).c_str());
                agree = false;
                continue;
            }
            benchmark::RegisterBenchmark(benchName.c_str(), TimeMatch, Prepared{&w, e.get(), c})
                ->Unit(benchmark::kMicrosecond);
        }
        bool seen = false;
        for (const Subject *s : refSubjects) seen |= s == w.subject;
        if (!seen && !w.subject->PerCall() && w.subject->s16.size() >= 4096)
            refSubjects.push_back(w.subject);
    }
    for (const Subject *s : refSubjects) {
        benchmark::RegisterBenchmark(("ref/find_unit/" + s->name).c_str(), RefFindUnit, s)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("ref/read_all/" + s->name).c_str(), RefReadAll, s)
            ->Unit(benchmark::kMicrosecond);
    }
    return agree;
}

}  // namespace bench
