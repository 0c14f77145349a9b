// The benchmark program: sets up this library's host, cross-checks every
// engine's answers (a disagreement fails the run before anything is timed),
// then runs Google Benchmark over everything registered.
#include "bench.h"
#include "engines.h"

#include <benchmark/benchmark.h>

#include <cstdio>

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::InitOurHost();
    bench::RegisterCompileBenchmarks();
    if (!bench::CheckAndRegisterMatchBenchmarks()) {
        std::fprintf(stderr, "engines disagree: no timings\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
