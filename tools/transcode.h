// UTF-8 to UTF-16 for whole blocks of input: runs of ASCII are widened 16
// bytes at a time (SSE2 where the compiler has it, 8 at a time otherwise),
// and everything else is decoded as regexp::appendUtf16 does, so that each
// maximal ill-formed subsequence becomes one U+FFFD.
#ifndef REGEXP_TOOL_TRANSCODE_H
#define REGEXP_TOOL_TRANSCODE_H

#include <cstddef>

namespace tool {

// Writes the UTF-16 form of [in, in + size) to out, which has room for size
// units (never more are needed), and returns the number of units written.
std::size_t utf8ToUtf16(const char *in, std::size_t size, char16_t *out);

}  // namespace tool

#endif
