// One run of the tool: sets up the library from the options, compiles the
// patterns, then dumps, draws or searches.
#ifndef REGEXP_TOOL_SESSION_H
#define REGEXP_TOOL_SESSION_H

#include "options.h"
#include "pattern_text.h"

#include <regexp/regexp.hpp>

#include <vector>

namespace tool {

// Returns the exit status: 0 selected, 1 none, 2 an error.
int runSession(const Options &options);

// Compiles the prepared texts of the patterns into `patterns` (one set per
// worker: a pattern serves one thread at a time); on failure reports it on
// standard error and returns false. Call only from the thread that owns
// the library guard, while no search runs.
bool compilePatterns(const Options &options, const std::vector<PreparedText> &texts,
                     std::vector<regexp::Pattern> &patterns);

}  // namespace tool

#endif
