// The match limit (RE_SetMatchLimit): a match that would take more steps
// than the limit stops with REE_MATCHLIMIT, traced at level 2, every block
// it took back with the host and the pattern holding no match; with the
// limit at 0 (the default) the same match runs to its answer. Each engine
// (the threads, the deterministic pass, the bounded walk, the folded search
// loop, the start filter's run comparison, the folded twin, the long
// literal search) is driven past the limit on its own, through the engine
// seam.
#include "host.h"
#include "internal.h"

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using host::S;

const host::TraceRecord kLimitTrace{TRACE_ERROR, REE_MATCHLIMIT, "Match limit exceeded!\n"};

class MatchLimitTest : public HostTest {
protected:
    void TearDown() override {
        RE_SetMatchLimit(0);
        HostTest::TearDown();
    }

    RE_HANDLE Compile16(const std::u16string &pattern) { return RE_NewPattern(pattern.c_str()); }

    // A match stopped by the limit: code 26 returned, kept as the last
    // error and traced last; no block kept beyond what the pattern held
    // before; no match left to take spans or a replacement from.
    void ExpectStopped(RE_HANDLE p, int code, long blocksBefore) {
        EXPECT_EQ(code, REE_MATCHLIMIT);
        EXPECT_EQ(RE_GetLastError(), REE_MATCHLIMIT);
        ASSERT_FALSE(S().traces.empty());
        EXPECT_EQ(S().traces.back(), kLimitTrace);
        EXPECT_EQ(S().live, blocksBefore) << "blocks kept after the stopped match";
        int32_t b = 0, e = 0;
        EXPECT_EQ(RE_GetSpan(p, 0, &b, &e), REE_NOMATCH);
        EXPECT_EQ(RE_Replace(p, RE_TEXT("x")), nullptr);
        EXPECT_EQ(RE_GetLastError(), REE_NOMATCH);
    }
};

// The step count of the counted repeat is the cost the limit exists for:
// 65,535 nodes, and as many live threads per position on a run of a.
TEST_F(MatchLimitTest, CountedRepeatOnARunStopsAndNothingStays) {
    RE_HANDLE p = Compile("a{65535}");
    ASSERT_NE(p, nullptr);
    // The deterministic pass counts such a run in one reading; the threads
    // make it costly.
    ToPattern(p)->SetEngines(ENGINES_THREADS_ONLY);
    // Shorter than 65,535 + 100 units, the minimum lengths prune all but a
    // hundred threads per position: a few million steps in all.
    const std::u16string run(65535 + 100, u'a');
    ASSERT_EQ(RE_Match(p, run.c_str()), REE_MATCH);
    int32_t b = -1, e = -1;
    ASSERT_EQ(RE_GetSpan(p, 0, &b, &e), REE_OK);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(e, 65535);

    // The pattern's match (a copy of the subject) goes with the stopped one.
    const long compiledBlocks = S().live - 1;
    ASSERT_EQ(RE_SetMatchLimit(100000), REE_OK);
    S().traces.clear();
    ExpectStopped(p, RE_Match(p, run.c_str()), compiledBlocks);
    ExpectStopped(p, RE_MatchAt(p, host::R(run.c_str()), uint32_t(run.size()), 0, 0), compiledBlocks);

    // The limit is what stops it: raised enough, or back at 0, the same
    // match gives the same answer.
    for (uint64_t limit : {uint64_t(1) << 40, uint64_t(0)}) {
        ASSERT_EQ(RE_SetMatchLimit(limit), REE_OK);
        EXPECT_EQ(RE_Match(p, run.c_str()), REE_MATCH) << limit;
        EXPECT_EQ(RE_MatchAt(p, host::R(run.c_str()), uint32_t(run.size()), 0, 0), REE_MATCH) << limit;
    }
    EXPECT_EQ(RE_DeletePattern(p), REE_OK);
}

TEST_F(MatchLimitTest, SetterIsFramedAndNeedsTheLibrary) {
    S().traces.clear();
    EXPECT_EQ(RE_SetMatchLimit(12345), REE_OK);
    ASSERT_EQ(S().traces.size(), 1u);
    EXPECT_EQ(S().traces[0], (host::TraceRecord{TRACE_ENTRY, 0, "Function RE_SetMatchLimit entered"}));
    RE_Close();
    EXPECT_EQ(RE_SetMatchLimit(0), REE_NULLCALLBACK);
    RE_CALLBACKS t = host::Table();
    ASSERT_EQ(RE_Init(&t), REE_OK);
    // RE_Close keeps the limit, as it keeps the options.
    RE_HANDLE p = Compile("a{65535}");
    ASSERT_NE(p, nullptr);
    const std::u16string run(65535 + 100, u'a');
    EXPECT_EQ(RE_Match(p, run.c_str()), REE_MATCHLIMIT);
    EXPECT_EQ(RE_DeletePattern(p), REE_OK);
}

// Each engine stops on its own: the case, the engines allowed, the options,
// the limit that stops it and the answer without a limit.
struct EngineCase {
    const char *name;
    std::u16string pattern;
    std::u16string subject;
    ENGINE_SET engines;
    uint32_t options;
    uint64_t limit;
    int unlimited;
    // The most foldCase calls a stopped match may make (0: not checked): a
    // scan that stops at the limit, not at the end of the subject.
    long maxFoldCalls = 0;
};

std::vector<EngineCase> EngineCases() {
    const std::u16string as(20000, u'a');
    const std::u16string run(65535 + 100, u'a');
    std::u16string highSet = u"[";  // members above U+00FF, searched for U+FFFF
    for (char16_t c = 0x100; c < 0x1100; ++c) highSet += c;
    highSet += u"]";
    const std::u16string ffff(2000, u'\xFFFF');
    std::u16string xffff;  // the set tested by the sweep, after an x
    for (int i = 0; i < 1000; ++i) xffff += u"x\xFFFF";
    const std::u16string as64(64, u'a');
    std::u16string nearLiterals;  // the literal but its last unit, again and again
    while (nearLiterals.size() < 40000) nearLiterals += as64 + u"c" + as64.substr(1) + u"b";
    return {
        {"threads", u"a{65535}", run, ENGINES_THREADS_ONLY, 0, 100000, REE_MATCH},
        // Each test of an a on an A calls foldCase twice: the threads stop
        // near the limit, not at the end of their run.
        {"threads_ignore_case", u"a{65535}", std::u16string(65535 + 100, u'A'), ENGINES_THREADS_ONLY,
         RE_OPT_IGNORE_CASE, 100000, REE_MATCH, 400000},
        // One unit of input per step: 20,000 units read, counted by 4,096.
        {"pass", u"x(y|z)", as, ENGINES_NO_WALK, 0, 5000, REE_NOMATCH},
        // Two loops over 1,000 units (three rows of marks, one job per run):
        // each (node, position) once, some 3,000 steps before the walk finds
        // nothing. (With alternations in place of the sets, a job per
        // repetition would fill the walk's stack and leave it to the threads.)
        {"walk", u"[ab]*[ac]*d", std::u16string(1000, u'a'), ENGINES_NO_PASS, 0, 1000,
         REE_NOMATCH},
        // A first run of 32 units (one node) that fails at its last unit,
        // compared by the start filter at each of 20,000 candidates.
        {"start_filter_run", std::u16string(31, u'a') + u"b", as, ENGINES_THREADS_ONLY, 0, 100000,
         REE_NOMATCH},
        // Under Ignore Case the search loop's lone thread tests the same run
        // position after position, without a sweep, 64 foldCase calls each:
        // the scan stops near 100,000 steps, not at the subject's end.
        {"folded_search", std::u16string(31, u'a') + u"b", as, ENGINES_THREADS_ONLY,
         RE_OPT_IGNORE_CASE, 100000, REE_NOMATCH, 400000},
        // Under Ignore Case a set's member string is searched through
        // foldCase for a unit above U+00FF (without it the set's table
        // answers at once): by the search loop's look-ahead, and by a
        // state's own step after an x.
        {"set_members", highSet, ffff, ENGINES_THREADS_ONLY, RE_OPT_IGNORE_CASE, 1000000,
         REE_NOMATCH},
        {"set_members_after_x", u"x" + highSet, xffff, ENGINES_THREADS_ONLY, RE_OPT_IGNORE_CASE,
         1000000, REE_NOMATCH},
        // The pass tests the set by its page classes: a unit read is a step.
        {"set_table_pass", highSet, std::u16string(20000, u'\xFFFF'), ENGINES_NO_WALK, 0, 5000,
         REE_NOMATCH},
        // The folded twin runs the exact engines over folded units.
        {"fold_once", u"x(y|z)", as, ENGINES_NO_WALK, RE_OPT_IGNORE_CASE | RE_OPT_FOLD_ONCE, 5000,
         REE_NOMATCH},
        // A literal of 129 units, found by the two-way search: each of some
        // 310 candidates compares 65 units before its last one differs.
        {"long_literal", as64 + u"c" + as64, nearLiterals, ENGINES_ALL, 0, 5000, REE_NOMATCH},
    };
}

class MatchLimitEngineTest : public MatchLimitTest,
                             public ::testing::WithParamInterface<EngineCase> {};

TEST_P(MatchLimitEngineTest, StopsAtTheLimitAndAnswersWithout) {
    const EngineCase &c = GetParam();
    RE_HANDLE p = Compile16(c.pattern);
    ASSERT_NE(p, nullptr);
    ToPattern(p)->SetEngines(c.engines);
    RE_SetOptions(c.options);
    const long compiledBlocks = S().live;
    ASSERT_EQ(RE_SetMatchLimit(c.limit), REE_OK);
    S().traces.clear();
    S().foldCalls = 0;
    ExpectStopped(p, RE_Match(p, c.subject.c_str()), compiledBlocks);
    if (c.maxFoldCalls) {
        EXPECT_LE(S().foldCalls, c.maxFoldCalls) << "the scan went past the limit";
    }
    ExpectStopped(p, RE_MatchAt(p, host::R(c.subject.c_str()), uint32_t(c.subject.size()), 0, c.options),
                  compiledBlocks);
    ASSERT_EQ(RE_SetMatchLimit(0), REE_OK);
    EXPECT_EQ(RE_Match(p, c.subject.c_str()), c.unlimited);
    EXPECT_EQ(RE_MatchAt(p, host::R(c.subject.c_str()), uint32_t(c.subject.size()), 0, c.options),
              c.unlimited);
    RE_SetOptions(0);
    EXPECT_EQ(RE_DeletePattern(p), REE_OK);
}

INSTANTIATE_TEST_SUITE_P(Engines, MatchLimitEngineTest, ::testing::ValuesIn(EngineCases()),
                         host::CaseName());

// Where the pass answers alone (no groups), RE_GetSpan finds the whole
// match with the threads: that search is held to the limit too, and a
// stopped one keeps the match, which a later call can still read.
TEST_F(MatchLimitTest, SpanSearchIsLimitedAndKeepsTheMatch) {
    std::u16string subject(20000, u'a');
    subject += u"b";
    RE_HANDLE p = Compile("a*b");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(RE_Match(p, subject.c_str()), REE_MATCH);
    ASSERT_EQ(RE_SetMatchLimit(5000), REE_OK);
    int32_t b = -1, e = -1;
    S().traces.clear();
    EXPECT_EQ(RE_GetSpan(p, 0, &b, &e), REE_MATCHLIMIT);
    EXPECT_EQ(S().traces.back(), kLimitTrace);
    EXPECT_EQ(b, -1);
    ASSERT_EQ(RE_SetMatchLimit(0), REE_OK);
    EXPECT_EQ(RE_GetSpan(p, 0, &b, &e), REE_OK);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(e, 20001);
    EXPECT_EQ(RE_DeletePattern(p), REE_OK);
}

// An ordinary search stays far below a limit of a few million steps: the
// limit does not change what such matches find.
TEST_F(MatchLimitTest, OrdinarySearchesPassUnderAModestLimit) {
    ASSERT_EQ(RE_SetMatchLimit(10000000), REE_OK);
    std::u16string text;
    for (int i = 0; i < 2000; ++i) text += u"the quick brown fox jumps over the lazy dog ";
    text += u"needle 42";
    const struct {
        const char *pattern;
        int code;
    } cases[] = {{"needle \\d+", REE_MATCH}, {"(quick|lazy) (fox|dog) x", REE_NOMATCH},
                 {"[a-z]+ [0-9]+$", REE_MATCH}, {"^(the )?quick", REE_MATCH}};
    for (const auto &c : cases) {
        RE_HANDLE p = Compile(c.pattern);
        ASSERT_NE(p, nullptr) << c.pattern;
        for (uint32_t options : {0u, RE_OPT_IGNORE_CASE}) {
            RE_SetOptions(options);
            EXPECT_EQ(RE_Match(p, text.c_str()), c.code) << c.pattern << " options " << options;
        }
        RE_SetOptions(0);
        EXPECT_EQ(RE_DeletePattern(p), REE_OK);
    }
}

// The countdown is the calling thread's own: threads whose matches stop
// at the limit take nothing from the cheap matches of the others.
void *RE_CALL PlainMalloc(uint32_t size) { return std::malloc(size ? size : 1); }
void RE_CALL PlainFree(void *block) { std::free(block); }
void RE_CALL PlainReserved() {}
unsigned RE_CALL PlainFold(unsigned c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

TEST(MatchLimitThreads, EachThreadCountsItsOwnMatch) {
    RE_CALLBACKS t = {};
    t.malloc = PlainMalloc;
    t.free = PlainFree;
    t.reserved3 = t.reserved4 = t.reserved5 = PlainReserved;
    t.foldCase = PlainFold;
    ASSERT_EQ(RE_Init(&t), REE_OK);
    ASSERT_EQ(RE_SetMatchLimit(100000), REE_OK);
    const std::u16string run(65535 + 100, u'a');
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            // Too many places for the pass: the threads take it.
            RE_HANDLE costly = RE_NewPattern(RE_TEXT("(a|b){65535}"));
            RE_HANDLE cheap = RE_NewPattern(RE_TEXT("a*b"));
            std::u16string longer(50000, u'a');  // the pass finds b after 10,000 units
            longer[10000] = u'b';
            for (int k = 0; k < 20; ++k) {
                if (RE_Match(costly, run.c_str()) != REE_MATCHLIMIT) ++wrong[i];
                if (RE_Match(cheap, u"xxaab") != REE_MATCH) ++wrong[i];
                if (RE_Match(cheap, longer.c_str()) != REE_MATCH) ++wrong[i];
            }
            RE_DeletePattern(costly);
            RE_DeletePattern(cheap);
        });
    }
    for (std::thread &th : threads) th.join();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(wrong[i], 0) << "thread " << i;
    RE_SetMatchLimit(0);
    RE_Close();
}

}  // namespace
