// Writing to standard output and standard error with write(2): the first
// failed write (a closed pipe with SIGPIPE ignored, a full disk) is kept,
// and every later write is refused, so that the search stops at once and
// the tool can report it and exit with status 2.
#ifndef REGEXP_TOOL_OUTPUT_H
#define REGEXP_TOOL_OUTPUT_H

#include <string>

namespace tool {

// Writes all of text to standard output; false when this or an earlier
// write failed. Safe from several threads, though the tool orders them.
bool writeOut(const std::string &text);
// Writes text to standard error (errors there are not reported).
void writeErr(const std::string &text);
// The errno value of the first failed write to standard output, or 0.
int outputError();

}  // namespace tool

#endif
