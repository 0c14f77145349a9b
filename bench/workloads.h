// The benchmark data: seeded, generated subjects and the workloads that run
// on them, each with this library's pattern and its translation for the
// peers (explicit classes, since the peers' \w and \s differ from ours).
#ifndef REGEXP_BENCH_WORKLOADS_H
#define REGEXP_BENCH_WORKLOADS_H

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

// One subject in both widths; lines is set for the per-call workload, whose
// subject is many short texts matched one call each.
struct Subject {
    std::string name;
    std::string s8;
    std::u16string s16;
    std::vector<std::string> lines8;
    std::vector<std::u16string> lines16;
    size_t Chars() const;
};

enum EngineKind { KIND_NFA, KIND_BACKTRACK };

struct Workload {
    std::string name;     // benchmark name part
    std::string ours;     // this library's pattern
    std::string peer;     // the same for RE2, PCRE2, Boost.Regex and std::regex
    bool icase = false;
    int groups = 0;
    const Subject *subject = nullptr;
    // Backtracking peers run only where they end in reasonable time and
    // stack (std::regex recurses per character; the others have limits).
    bool backtrackers = true;
    bool stdRegex = true;
};

const std::vector<Workload> &MatchWorkloads();

struct CompileCase {
    std::string name;
    std::string ours;
    std::string peer;
};
const std::vector<CompileCase> &CompileCases();

std::u16string Widen(const std::string &s);

}  // namespace bench

#endif
