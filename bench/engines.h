// One interface over this library and its peers: compile a workload's
// pattern, match a subject (timed), and read back the answer (whether it
// matched and the text of every group) for the cross-check.
#ifndef REGEXP_BENCH_ENGINES_H
#define REGEXP_BENCH_ENGINES_H

#include "workloads.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct Answer {
    bool error = false;        // the engine gave up (a limit, an exception)
    std::string message;
    bool matched = false;
    std::vector<std::string> groups;  // a group that took no part reads ""
    bool operator==(const Answer &o) const {
        return error == o.error && matched == o.matched && groups == o.groups;
    }
};
std::string Describe(const Answer &a);

// A subject in both widths: s8 in UTF-8, s16 followed by a NUL (which this
// library's RE_Match needs; the peers take the length).
class Compiled {
public:
    virtual ~Compiled() = default;
    // The timed call: false also when the engine gave up.
    virtual bool Match(std::string_view s8, std::u16string_view s16) = 0;
    virtual Answer Read(std::string_view s8, std::u16string_view s16, int groups) = 0;
};

class Engine {
public:
    virtual ~Engine() = default;
    virtual std::string Name() const = 0;
    virtual bool Backtracking() const { return false; }
    virtual bool IsStdRegex() const { return false; }
    // Reads 8-bit units (Latin-1), so cannot take text above U+00FF.
    virtual bool BytesOnly() const { return false; }
    // Null when the pattern does not compile (error in *why).
    virtual std::unique_ptr<Compiled> Compile(const std::string &ours, const std::string &peer,
                                              bool icase, std::string *why) = 0;
};

// This library first; then every peer that was found at configure time.
const std::vector<std::unique_ptr<Engine>> &Engines();

// This library's host: std::malloc and std::free, towlower as foldCase.
void InitOurHost();
// Number of nodes of a compiled pattern, counted from its dump.
int NodeCount(const std::string &pattern);

}  // namespace bench

#endif
