// The allocator the tool gives the library: the C runtime's malloc behind a
// cap on the bytes held at once, so that a pattern such as
// ((a{1000}){1000}){1000} fails with the library's out-of-memory error
// instead of exhausting the machine.
#ifndef REGEXP_TOOL_CAPPED_ALLOC_H
#define REGEXP_TOOL_CAPPED_ALLOC_H

#include <cstdint>

namespace tool {

void setMemoryCap(uint64_t bytes);
uint64_t memoryCap();
// The callbacks: blocks carry their size in a header so free can count.
void *cappedMalloc(uint32_t size);
void cappedFree(void *block);

}  // namespace tool

#endif
