// The benchmark data: seeded, generated subjects and the workloads that run
// on them, each with this library's pattern and its translation for the
// peers (explicit classes, since the peers' \w and \s differ from ours;
// \x{HHHH} for this library's \xHHHH).
#ifndef REGEXP_BENCH_WORKLOADS_H
#define REGEXP_BENCH_WORKLOADS_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// One subject in both widths: s8 is UTF-8 (Latin-1 bytes and UTF-8 agree
// while every unit is ASCII; wide is set when one is not). The per-call
// workloads' subjects are many short texts matched one call each: views8
// and views16 hold them, each followed by a NUL; they point into lines8 and
// lines16 (one string each, as a host keeps separate lines) or, for a
// contiguous layout, into s8 and s16 (the lines one after the other, each
// with its NUL).
struct Subject {
    std::string name;
    std::string s8;
    std::u16string s16;
    bool wide = false;
    std::vector<std::string> lines8;
    std::vector<std::u16string> lines16;
    std::vector<std::string_view> views8;
    std::vector<std::u16string_view> views16;
    bool PerCall() const { return !views16.empty(); }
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
    // Boost.Regex and std::regex read 8-bit units: not run on text with
    // units above U+00FF.
    bool bytePeers = true;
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
