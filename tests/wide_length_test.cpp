// The length of a wide string, read many units at a time: every start
// offset and length around the block sizes, and a string that ends at the
// last unit before an unreadable page, which no load may touch.
#include "internal.h"

#include <gtest/gtest.h>

#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace {

TEST(WideLength, EveryOffsetAndLength) {
    std::vector<RE_CHAR> buf(512, u'a');
    for (size_t start = 0; start < 40; ++start) {
        for (size_t len = 0; len < 200; ++len) {
            buf[start + len] = 0;
            ASSERT_EQ(WcsLen(buf.data() + start), len) << "start " << start;
            // A NUL just before the string, in the same aligned block,
            // is not the string's.
            if (start > 0) {
                buf[start - 1] = 0;
                ASSERT_EQ(WcsLen(buf.data() + start), len) << "start " << start;
                buf[start - 1] = u'a';
            }
            buf[start + len] = u'a';
        }
    }
}

// Two pages, the second unreadable; the caller releases them.
#if defined(__linux__)
static char *GuardedPages(size_t *page) {
    *page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void *map = mmap(nullptr, 2 * *page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    if (mprotect(static_cast<char *>(map) + *page, *page, PROT_NONE) != 0) return nullptr;
    return static_cast<char *>(map);
}
static void ReleasePages(char *map, size_t page) { munmap(map, 2 * page); }
#elif defined(_WIN32)
static char *GuardedPages(size_t *page) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    *page = info.dwPageSize;
    char *map = static_cast<char *>(
        VirtualAlloc(nullptr, 2 * *page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    if (!map || !VirtualProtect(map + *page, *page, PAGE_NOACCESS, &old)) return nullptr;
    return map;
}
static void ReleasePages(char *map, size_t) { VirtualFree(map, 0, MEM_RELEASE); }
#endif

#if defined(__linux__) || defined(_WIN32)
TEST(WideLength, StopsBeforeAnUnreadablePage) {
    size_t page = 0;
    char *map = GuardedPages(&page);
    ASSERT_NE(map, nullptr);
    RE_CHAR *units = reinterpret_cast<RE_CHAR *>(map);
    const size_t count = page / sizeof(RE_CHAR);
    for (size_t i = 0; i < count; ++i) units[i] = u'b';
    units[count - 1] = 0;
    for (size_t start : {size_t(0), size_t(1), size_t(7), count - 33, count - 32, count - 9, count - 1})
        EXPECT_EQ(WcsLen(units + start), count - 1 - start);
    ReleasePages(map, page);
}
#endif

}  // namespace
