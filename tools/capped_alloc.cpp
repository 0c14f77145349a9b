// The capped allocator. The cap counts what the library asked for plus each
// block's header, so it bounds what the process really takes from malloc.
#include "capped_alloc.h"

#include <cstddef>
#include <cstdlib>

namespace tool {

namespace {
constexpr std::size_t kHeader = alignof(std::max_align_t) > 16 ? alignof(std::max_align_t) : 16;
uint64_t g_cap = uint64_t(1) << 30;
uint64_t g_held = 0;
}  // namespace

void setMemoryCap(uint64_t bytes) { g_cap = bytes; }
uint64_t memoryCap() { return g_cap; }

void *cappedMalloc(uint32_t size) {
    uint64_t total = uint64_t(size) + kHeader;
    if (g_held > g_cap || total > g_cap - g_held) return nullptr;
    void *raw = std::malloc(static_cast<std::size_t>(total));
    if (!raw) return nullptr;
    *static_cast<uint64_t *>(raw) = total;
    g_held += total;
    return static_cast<char *>(raw) + kHeader;
}

void cappedFree(void *block) {
    if (!block) return;
    void *raw = static_cast<char *>(block) - kHeader;
    g_held -= *static_cast<uint64_t *>(raw);
    std::free(raw);
}

}  // namespace tool
