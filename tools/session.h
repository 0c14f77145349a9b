// One run of the tool: sets up the library from the options, compiles the
// patterns, then dumps, draws or searches.
#ifndef REGEXP_TOOL_SESSION_H
#define REGEXP_TOOL_SESSION_H

#include "options.h"

namespace tool {

// Returns the exit status: 0 selected, 1 none, 2 an error.
int runSession(const Options &options);

}  // namespace tool

#endif
