// A subject of 2^32 units or more, which the engines' 32-bit lengths cannot
// count: RE_Match refuses it with REE_BADPARAM, traced, rather than match a
// length cut to its low 32 bits. The subject is one small memory file
// mapped over and over across a reserved range of address space, with a
// private page at its end: 2^32 + 513 units, the last a 'b', in a few MiB.
#include "host.h"

#if defined(__linux__) && UINTPTR_MAX > UINT32_MAX
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#endif

namespace {

#if defined(__linux__) && UINTPTR_MAX > UINT32_MAX

const size_t kFileBytes = size_t(16) << 20;  // one memory file, 8 Mi units of 'a'

// 2^32 + 513 units of 'a' but the last, which is 'b', then a NUL; unmapped
// with the object. ok() is false where the system refuses the mappings.
class HugeSubject {
public:
    HugeSubject() {
        const size_t units = (size_t(1) << 32) + 513;
        const size_t fileSpan = (size_t(1) << 33);  // the 2^32 'a' units of the files
        const long page = sysconf(_SC_PAGESIZE);
        m_bytes = fileSpan + size_t(page);
        void *base = mmap(nullptr, m_bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED) return;
        m_base = static_cast<char *>(base);
        const int fd = memfd_create("regexp_huge_subject", 0);
        if (fd < 0) return;
        bool mapped = ftruncate(fd, off_t(kFileBytes)) == 0;
        if (mapped) {
            void *first = mmap(m_base, kFileBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0);
            mapped = first != MAP_FAILED;
            if (mapped) {
                RE_CHAR *u = static_cast<RE_CHAR *>(first);
                for (size_t i = 0; i < kFileBytes / 2; ++i) u[i] = u'a';
            }
        }
        for (size_t at = kFileBytes; mapped && at < fileSpan; at += kFileBytes)
            mapped = mmap(m_base + at, kFileBytes, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) != MAP_FAILED;
        close(fd);
        if (!mapped) return;
        void *tail = mmap(m_base + fileSpan, size_t(page), PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (tail == MAP_FAILED) return;
        RE_CHAR *t = static_cast<RE_CHAR *>(tail);
        const size_t rest = units - fileSpan / 2;  // 513 units past the files
        for (size_t i = 0; i + 1 < rest; ++i) t[i] = u'a';
        t[rest - 1] = u'b';
        t[rest] = 0;
        m_ok = true;
    }
    ~HugeSubject() {
        if (m_base) munmap(m_base, m_bytes);
    }
    HugeSubject(const HugeSubject &) = delete;
    HugeSubject &operator=(const HugeSubject &) = delete;
    bool ok() const { return m_ok; }
    const RE_CHAR *units() const { return reinterpret_cast<const RE_CHAR *>(m_base); }

private:
    char *m_base = nullptr;
    size_t m_bytes = 0;
    bool m_ok = false;
};

class HugeSubjectTest : public HostTest {};

TEST_F(HugeSubjectTest, RefusedWithACodeWithAndWithoutIgnoreCase) {
    HugeSubject subject;
    if (!subject.ok()) GTEST_SKIP() << "the system refused the mappings";
    RE_HANDLE p = Compile("b");
    ASSERT_NE(p, nullptr);
    const long blocks = host::S().live;
    for (uint32_t options : {0u, RE_OPT_IGNORE_CASE, RE_OPT_IGNORE_CASE | RE_OPT_FOLD_ONCE}) {
        RE_SetOptions(options);
        host::S().traces.clear();
        EXPECT_EQ(RE_Match(p, subject.units()), REE_BADPARAM) << "options " << options;
        EXPECT_EQ(RE_GetLastError(), REE_BADPARAM);
        ASSERT_FALSE(host::S().traces.empty());
        EXPECT_EQ(host::S().traces.back(),
                  (host::TraceRecord{TRACE_ERROR, REE_BADPARAM, "Subject too long!\n"}));
        EXPECT_EQ(host::S().live, blocks) << "nothing is copied";
        int32_t b, e;
        EXPECT_EQ(RE_GetSpan(p, 0, &b, &e), REE_NOMATCH);
    }
    RE_SetOptions(0);
    EXPECT_EQ(RE_DeletePattern(p), REE_OK);
}

#else

// Where the mappings cannot be made (not Linux, or a 32-bit address space),
// the test still runs, so that every build lists the same tests.
TEST(HugeSubjectTest, RefusedWithACodeWithAndWithoutIgnoreCase) {
    GTEST_SKIP() << "needs Linux and a 64-bit address space to map 2^32 units";
}

#endif

}  // namespace
