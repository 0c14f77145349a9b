// The grep loop: reads every input in blocks of lines, matches each line in
// place (RE_MatchAt over its UTF-16 units) against the patterns and prints
// what the options select. Several inputs are searched by a worker per core,
// each with patterns of its own, and printed in the order of the inputs.
#ifndef REGEXP_TOOL_SEARCH_H
#define REGEXP_TOOL_SEARCH_H

#include "options.h"
#include "prefilter.h"

#include <regexp/regexp.h>

#include <string>
#include <vector>

namespace tool {

// What one worker matches with: compiled patterns that no other worker
// uses, and the option word for RE_MatchAt.
struct Matcher {
    std::vector<RE_HANDLE> patterns;
    uint32_t matchOptions = 0;
};

// How many workers the options call for: -j NUM, else one per core; one
// for a single input, and under -q and --trace (whose lines would mix).
unsigned searchJobs(const Options &options);

class Search {
public:
    // One matcher per worker (searchJobs); literals: those of which every
    // match holds one (requiredLiterals), or none.
    Search(const Options &options, std::vector<Matcher> matchers, std::u16string replaceTemplate,
           std::vector<Literal> literals);

    // Searches every input of the options; returns the exit status.
    int run();

private:
    struct Totals;
    void runSequential(const std::vector<std::string> &inputs, Totals &totals);
    void runParallel(const std::vector<std::string> &inputs, Totals &totals);

    const Options &options_;
    std::vector<Matcher> matchers_;
    std::u16string template_;
    std::vector<Literal> literals_;
    bool showNames_ = false;
};

}  // namespace tool

#endif
