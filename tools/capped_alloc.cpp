// The capped allocator. The cap counts what the library asked for plus each
// block's header, and the tool's reservations, so it bounds what the
// process really takes from malloc. The count is atomic: the search workers
// match, and so allocate, at the same time. The library allocates a few
// blocks per matched line, so each thread takes credit from the count in
// batches and serves its blocks from it; when the cap has no room for a
// batch, every block is counted on its own, so the cap stays exact there.
#include "capped_alloc.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>

namespace tool {

namespace {
constexpr std::size_t kHeader = alignof(std::max_align_t) > 16 ? alignof(std::max_align_t) : 16;
uint64_t g_cap = uint64_t(1) << 30;
std::atomic<uint64_t> g_held{0};
// A batch: 64 KiB, or a 32nd of a smaller cap.
uint64_t batch() { return g_cap / 32 < 64 * 1024 ? g_cap / 32 : 64 * 1024; }

// Bytes counted in g_held that this thread has not handed out yet; given
// back when the thread ends.
struct Credit {
    uint64_t bytes = 0;
    ~Credit() { g_held.fetch_sub(bytes, std::memory_order_relaxed); }
};
thread_local Credit t_credit;

bool reserveExact(uint64_t bytes) {
    uint64_t held = g_held.load(std::memory_order_relaxed);
    do {
        if (held > g_cap || bytes > g_cap - held) return false;
    } while (!g_held.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
    return true;
}

// A block's bytes from the thread's credit, topped up by a batch.
bool takeBlock(uint64_t total) {
    Credit &c = t_credit;
    if (c.bytes < total) {
        const uint64_t b = batch();
        if (total <= b && reserveExact(b)) c.bytes += b;
        else return reserveExact(total);
    }
    c.bytes -= total;
    return true;
}

void giveBlock(uint64_t total) {
    Credit &c = t_credit;
    c.bytes += total;
    const uint64_t b = batch();
    if (c.bytes > 2 * b) {
        g_held.fetch_sub(c.bytes - b, std::memory_order_relaxed);
        c.bytes = b;
    }
}
}  // namespace

void setMemoryCap(uint64_t bytes) { g_cap = bytes; }
uint64_t memoryCap() { return g_cap; }

bool reserveMemory(uint64_t bytes) { return reserveExact(bytes); }

void releaseMemory(uint64_t bytes) { g_held.fetch_sub(bytes, std::memory_order_relaxed); }

void *cappedMalloc(uint32_t size) {
    uint64_t total = uint64_t(size) + kHeader;
    if (!takeBlock(total)) return nullptr;
    void *raw = std::malloc(static_cast<std::size_t>(total));
    if (!raw) {
        giveBlock(total);
        return nullptr;
    }
    *static_cast<uint64_t *>(raw) = total;
    return static_cast<char *>(raw) + kHeader;
}

void cappedFree(void *block) {
    if (!block) return;
    void *raw = static_cast<char *>(block) - kHeader;
    giveBlock(*static_cast<uint64_t *>(raw));
    std::free(raw);
}

}  // namespace tool
