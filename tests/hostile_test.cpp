// Hostile inputs and the findings of the fuzzers and the differential
// oracle, each a named case: deep nesting, huge counts, huge sets and
// templates end in a clear code under a capped host allocator (never a
// crash or an exhausted stack), and what was found stays fixed.
#include "host.h"

#include <pthread.h>

#include <functional>

namespace {

using host::S;

std::string Repeat(const std::string &s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Runs body on a thread with a 1 MiB stack (the Windows default): a recursion
// that followed the input would overflow it. small_stack_test.cpp runs the
// deepest patterns on 64 KiB.
void OnSmallStack(const std::function<void()> &body) {
    struct Call {
        static void *Run(void *arg) {
            (*static_cast<const std::function<void()> *>(arg))();
            return nullptr;
        }
    };
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 1024 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, Call::Run, const_cast<std::function<void()> *>(&body)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

class Hostile : public HostTest {
protected:
    int CompileCode(const std::string &pattern) {
        RE_HANDLE p = Compile(pattern);
        if (!p) return RE_GetLastError();
        RE_DeletePattern(p);
        return REE_OK;
    }
};

TEST_F(Hostile, NestingIsBoundedBeforeTheStack) {
    // 200,000 levels would need about 120 MB of stack if nothing stopped them.
    int at250 = -1, at251 = -1, deep = -1;
    RE_HANDLE p = nullptr;
    OnSmallStack([&] {
        at250 = CompileCode(Repeat("(", 250) + "a" + Repeat(")", 250));
        at251 = CompileCode(Repeat("(", 251) + "a" + Repeat(")", 251));
        deep = CompileCode(Repeat("(", 200000));
        // 250 nested loops: compiled, matched and destroyed without recursion.
        p = Compile(Repeat("(", 250) + "a" + Repeat(")+", 250));
    });
    EXPECT_EQ(at250, REE_OK);
    EXPECT_EQ(at251, REE_PAREN);
    EXPECT_EQ(deep, REE_PAREN);
    ASSERT_NE(p, nullptr);
    int result = 0;
    OnSmallStack([&] { result = RE_Match(p, u"baaab"); });
    EXPECT_EQ(result, REE_MATCH);
    EXPECT_EQ(Group(p, 1), "aaa");
    EXPECT_EQ(Group(p, 9), "aaa");  // the innermost loop takes all three
    RE_DeletePattern(p);
}

TEST_F(Hostile, LongChainsNeedNoStack) {
    // A million alternatives and a chain of 65535 copies: every pass over
    // the automaton (minimum length, matching, destruction) is iterative.
    int alternatives = -1, chain = -1;
    OnSmallStack([&] {
        RE_HANDLE p = Compile("x|" + Repeat("a|", 200000) + "b");
        alternatives = p ? RE_Match(p, u"zzb") : RE_GetLastError();
        RE_DeletePattern(p);
        p = Compile("(a{65535})");
        chain = p ? RE_Match(p, u"aaa") : RE_GetLastError();
        RE_DeletePattern(p);
    });
    EXPECT_EQ(alternatives, REE_MATCH);
    EXPECT_EQ(chain, REE_NOMATCH);
}

TEST_F(Hostile, HugeCountsEndInAClearCode) {
    EXPECT_EQ(CompileCode("a{65536}"), REE_UPPERLIMIT);
    EXPECT_EQ(CompileCode("a{99999999999999999999}"), REE_UPPERLIMIT);
    S().maxBytes = 16u << 20;
    S().traces.clear();
    EXPECT_EQ(CompileCode("((a{1000}){1000}){1000}"), REE_NOMEMORY);
    EXPECT_EQ(S().traces.back(), (host::TraceRecord{TRACE_INTERNAL, REE_NOMEMORY,
                                                    "Cannot REALLOC() enough memory!\n"}));
    EXPECT_EQ(S().live, 0);
    // A set of every code unit but U+0000, 1000 copies of it: 128 MB.
    std::string all = "[\\x0001-\\x00FF";
    for (int page = 1; page < 256; ++page) {
        char range[32];
        std::snprintf(range, sizeof range, "\\x%02X00-\\x%02XFF", page, page);
        all += range;
    }
    all += "]";
    EXPECT_EQ(CompileCode(all + "{1000}"), REE_NOMEMORY);
    EXPECT_EQ(S().live, 0);
    S().maxBytes = 0;
    EXPECT_EQ(CompileCode(all), REE_OK);
}

TEST_F(Hostile, LongTemplatesAndSubjectsEndInAClearCode) {
    RE_HANDLE p = Compile("(a+)");
    const std::u16string group = host::U(Repeat("a", 1000));
    ASSERT_EQ(RE_Match(p, group.c_str()), REE_MATCH);
    // 100,000 references to 1000 characters: a 200 MB result.
    const std::u16string templ = host::U(Repeat("\\1", 100000));
    S().maxBytes = 16u << 20;
    EXPECT_EQ(RE_Replace(p, templ.c_str()), nullptr);
    EXPECT_EQ(RE_GetLastError(), REE_NOMEMORY);
    // A subject whose copy does not fit.
    const std::u16string subject(9u << 20, u'a');
    EXPECT_EQ(RE_Match(p, subject.c_str()), REE_NOMEMORY);
    EXPECT_EQ(Replace(p, "x"), "(null)");
    EXPECT_EQ(RE_GetLastError(), REE_NOMATCH);
    S().maxBytes = 0;
    RE_DeletePattern(p);
}

// Found by the hostile measurements: a node list growing by 12 slots copied
// the whole array every 12 nodes, so "(a{1000}){400}" took 25 s to compile.
// It grows geometrically now, which the allocations show.
TEST_F(Hostile, NodeListGrowsGeometricallyWhenLarge) {
    RE_HANDLE p = Compile("(a{1000}){400}");
    ASSERT_NE(p, nullptr);
    const long nodes = 400 * 1002 + 2;
    EXPECT_LT(S().allocations, nodes / 100) << "one array per 12 nodes would be " << nodes / 12;
    RE_DeletePattern(p);
}

// Found by the differential oracle: the optional copies of X{m,n}? form a
// chain in which each copy prefers to be left out, so every way through with
// fewer copies comes first. PCRE2 nests the copies and reports group 1 =
// "cca" (two passes) here; this library reports the one pass "Acca".
TEST_F(Hostile, LazyChainPrefersFewerCopies) {
    RE_SetOptions(RE_OPT_EXACT_MATCH);
    RE_HANDLE p = Compile("(.*?.){0,2}?");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(RE_Match(p, u"Acca"), REE_MATCH);
    EXPECT_EQ(Group(p, 1), "Acca");
    RE_DeletePattern(p);
    // Greedy chains agree with a backtracker: the copies are taken first.
    p = Compile("(.*?.){0,2}");
    ASSERT_EQ(RE_Match(p, u"Acca"), REE_MATCH);
    EXPECT_EQ(Group(p, 1), "cca");
    RE_DeletePattern(p);
}

}  // namespace
