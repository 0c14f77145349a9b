// Registration entry points of the benchmark files.
#ifndef REGEXP_BENCH_BENCH_H
#define REGEXP_BENCH_BENCH_H

namespace bench {

void RegisterCompileBenchmarks();
// Cross-checks every engine's answer on every match workload against this
// library's, then registers the timings; false on a disagreement.
bool CheckAndRegisterMatchBenchmarks();

}  // namespace bench

#endif
