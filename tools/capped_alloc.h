// The allocator the tool gives the library: the C runtime's malloc behind a
// cap on the bytes held at once, so that a pattern such as
// ((a{1000}){1000}){1000} fails with the library's out-of-memory error
// instead of exhausting the machine. The tool's own line buffers count
// against the same cap (reserve/release), so --max-memory bounds both.
#ifndef REGEXP_TOOL_CAPPED_ALLOC_H
#define REGEXP_TOOL_CAPPED_ALLOC_H

#include <cstdint>

namespace tool {

void setMemoryCap(uint64_t bytes);
uint64_t memoryCap();
// The callbacks: blocks carry their size in a header so free can count.
// Safe to call from several threads at once.
void *cappedMalloc(uint32_t size);
void cappedFree(void *block);
// Counts bytes the tool holds itself; false (nothing counted) when they
// would pass the cap.
bool reserveMemory(uint64_t bytes);
void releaseMemory(uint64_t bytes);

}  // namespace tool

#endif
