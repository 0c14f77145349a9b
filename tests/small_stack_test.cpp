// The deepest patterns the compiler accepts, compiled, matched, dumped and
// refused on a thread with a small stack: no walk of the library may let
// its native stack follow the pattern's nesting. 64 KiB is the smallest
// stack the library promises to work on (musl's default is 128 KiB); with
// AddressSanitizer, whose frames are several times larger and whose
// runtime needs room of its own, the thread gets 128 KiB.
#include "host.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <functional>

#if defined(__SANITIZE_ADDRESS__)
#define REGEXP_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REGEXP_TEST_ASAN 1
#endif
#endif

namespace {

// Measured: every case here passes on 16 KiB (the smallest pthread stack),
// with and without AddressSanitizer.
#if defined(REGEXP_TEST_ASAN)
const size_t kStackBytes = 128 * 1024;
#else
const size_t kStackBytes = 64 * 1024;
#endif

// Runs body on a new thread whose whole stack is kStackBytes; false when no
// such thread could be made.
bool OnSmallStack(const std::function<void()> &body) {
    struct Call {
#if defined(_WIN32)
        static DWORD WINAPI Run(void *arg) {
#else
        static void *Run(void *arg) {
#endif
            (*static_cast<const std::function<void()> *>(arg))();
            return 0;
        }
    };
    void *arg = const_cast<std::function<void()> *>(&body);
#if defined(_WIN32)
    // The size is the reservation, not just the first commit (which alone
    // would leave the executable's 1 MiB reserve behind it).
    HANDLE thread = CreateThread(nullptr, kStackBytes, Call::Run, arg,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) return false;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
#else
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    bool ran = pthread_attr_setstacksize(&attr, kStackBytes) == 0;
    pthread_t thread;
    ran = ran && pthread_create(&thread, &attr, Call::Run, arg) == 0;
    if (ran) pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    return ran;
#endif
}

std::string Repeat(const std::string &s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

struct DeepCase {
    const char *name;
    std::string pattern;
    std::string prefix;  // what the unanchored search skips
    std::string match;   // the subject under Exact Match
    std::string group1;  // the outermost group's text
    std::string group9;
};

// Nesting 250, the deepest accepted, in every way a group can nest: bare,
// around an alternation, under each kind of quantifier, and a deep group
// copied whole by a count around it.
std::vector<DeepCase> DeepCases() {
    const std::string x250a = Repeat("x", 250) + "a";
    return {
        {"Groups", Repeat("(", 250) + "a" + Repeat(")", 250), "xx", "a", "a", "a"},
        {"Alternations", Repeat("(b|", 250) + "a" + Repeat(")", 250), "xx", "a", "a", "a"},
        {"Loops", Repeat("(", 250) + "a" + Repeat(")+", 250), "b", "aaa", "aaa", "aaa"},
        {"LazyLoops", Repeat("(", 250) + "a" + Repeat(")+?", 250), "b", "a", "a", "a"},
        {"Optionals", Repeat("(x", 250) + "a" + Repeat(")?", 249) + ")", "z", x250a, x250a,
         Repeat("x", 242) + "a"},
        {"CopiedWhole", Repeat("(", 250) + "a" + Repeat(")", 249) + "){3}", "x", "aaa", "a", "a"},
    };
}

class SmallStack : public HostTest {};

TEST_F(SmallStack, DeepestPatternsCompileAndMatch) {
    for (const DeepCase &c : DeepCases()) {
        SCOPED_TRACE(c.name);
        for (uint32_t options :
             {0u, RE_OPT_IGNORE_CASE, RE_OPT_IGNORE_CASE | RE_OPT_FOLD_ONCE, RE_OPT_EXACT_MATCH}) {
            SCOPED_TRACE(options);
            const std::u16string pattern = host::U(c.pattern);
            const std::u16string subject =
                host::U(options & RE_OPT_EXACT_MATCH ? c.match : c.prefix + c.match);
            RE_HANDLE p = nullptr;
            int code = -1, atCode = -1;
            const bool ran = OnSmallStack([&] {
                RE_SetOptions(options);
                p = RE_NewPattern(pattern.c_str());
                if (!p) return;
                atCode = RE_MatchAt(p, host::R(subject.c_str()), uint32_t(subject.size()), 0, options);
                code = RE_Match(p, subject.c_str());
            });
            if (!ran) GTEST_SKIP() << "no thread with a stack of " << kStackBytes << " bytes";
            ASSERT_NE(p, nullptr) << RE_GetLastError();
            EXPECT_EQ(atCode, REE_MATCH);
            EXPECT_EQ(code, REE_MATCH);
            EXPECT_EQ(Group(p, 1), c.group1);
            EXPECT_EQ(Group(p, 9), c.group9);
            RE_DeletePattern(p);
        }
    }
}

TEST_F(SmallStack, DeepestPatternsDump) {
    // The dump walks the node list; it is the same text on any stack.
    UseDumper();
    const std::string pattern = Repeat("(a|", 250) + "b" + Repeat(")+", 250);
    const std::string expected = DumpOf(pattern);
    ASSERT_FALSE(expected.empty());
    host::S().dump.clear();
    RE_HANDLE p = nullptr;
    const std::u16string text = host::U(pattern);
    if (!OnSmallStack([&] { p = RE_NewPattern(text.c_str()); }))
        GTEST_SKIP() << "no thread with a stack of " << kStackBytes << " bytes";
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(host::S().dump, expected);
    RE_DeletePattern(p);
}

TEST_F(SmallStack, DeepErrorsAreCodes) {
    struct Refused {
        std::string pattern;
        int code;
        int offset;
    };
    const Refused cases[] = {
        {Repeat("(", 251) + "a" + Repeat(")", 251), REE_PAREN, 250},  // nested too deeply
        {Repeat("(", 200000), REE_PAREN, 250},
        {Repeat("(a|", 250), REE_PAREN, 750},                          // missing ')'
        {Repeat("(", 250) + "a{2" + Repeat(")", 250), REE_BRACE, 253},
        {Repeat("(", 250) + "*" + Repeat(")", 250), REE_UNEXPECTED, 250},
        {Repeat("(", 249) + "(a?)*" + Repeat(")", 249), REE_EMPTYATOM, 253},
    };
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.pattern.substr(0, 40));
        const std::u16string text = host::U(c.pattern);
        RE_HANDLE p = nullptr;
        int code = -1, offset = -2;
        if (!OnSmallStack([&] {
                p = RE_NewPattern(text.c_str());
                code = RE_GetLastError();
                offset = RE_GetErrorOffset();
            }))
            GTEST_SKIP() << "no thread with a stack of " << kStackBytes << " bytes";
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(offset, c.offset);
    }
}

}  // namespace
