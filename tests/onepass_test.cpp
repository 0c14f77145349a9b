// The one-pass capture run (onepass.cpp), which gives the groups of a match
// whose start is known by one state: whatever it decides, every outcome and
// every group must be what the threads alone give. Each case is matched
// with the run on and off (the walk off, so that short subjects reach it
// too); the table says which cases the run must decide itself, so that a
// run that always gave up would fail here as well. Ignore Case never runs it.
#include "host.h"
#include "internal.h"

#include <random>
#include <string>
#include <vector>

namespace {

using host::S;

class OnePass : public HostTest {
protected:
    // The code, the whole span and groups 1 to 9 of one match: RE_Match's,
    // or RE_MatchAt's from offset start when start >= 0.
    std::string Outcome(RE_HANDLE p, const std::u16string &subject, ENGINE_SET engines,
                        int start = -1) {
        ToPattern(p)->SetEngines(engines);
        const int code = start < 0 ? RE_Match(p, subject.c_str())
                                   : RE_MatchAt(p, host::R(subject.data()), uint32_t(subject.size()),
                                                uint32_t(start), 0);
        std::string out = std::to_string(code);
        if (code != REE_MATCH) return out;
        int32_t begin = -2, end = -2;
        EXPECT_EQ(RE_GetSpan(p, 0, &begin, &end), REE_OK);
        out += " [" + std::to_string(begin) + "," + std::to_string(end) + ")";
        for (int g = 1; g <= 9 && g <= ToPattern(p)->GetParenCount(); ++g) {
            EXPECT_EQ(RE_GetSpan(p, g, &begin, &end), REE_OK);
            out += " " + std::to_string(begin) + "," + std::to_string(end);
        }
        return out;
    }
    // Compares the run on and off; returns whether the run decided.
    bool Compare(RE_HANDLE p, const std::u16string &subject, const std::string &what,
                 int start = -1) {
        const std::string threads = Outcome(p, subject, ENGINES_THREADS_ONLY, start);
        const std::string off =
            Outcome(p, subject, ENGINE_SET(ENGINES_NO_WALK | ENGINES_NO_ONEPASS), start);
        const std::string on = Outcome(p, subject, ENGINES_NO_WALK, start);
        const bool decided = ToPattern(p)->OnePassDecided();
        EXPECT_EQ(on, threads) << what;
        EXPECT_EQ(off, threads) << what;
        ToPattern(p)->SetEngines(ENGINES_ALL);
        return decided;
    }
};

std::u16string Random(std::mt19937 &rng, const std::u16string &alphabet, size_t n) {
    std::u16string s(n, u' ');
    for (char16_t &c : s) c = alphabet[rng() % alphabet.size()];
    return s;
}

struct Case {
    const char *pattern;
    const char16_t *subject;
    bool decides;  // the run must decide it (else it may give up)
};

TEST_F(OnePass, SameGroupsAsTheThreads) {
    const Case cases[] = {
        // One way at each unit: the run decides.
        {"(a|b)*c", u"ababbac", true},
        {"(a|b)*c", u"xxababbac", true},
        {"(a|b)*c", u"ababbab", false},             // no match
        {"(a|b)*?c", u"abac", true},                // lazy, the end tried first
        {"x(a+)(b*)y", u"zzxaaabby", true},
        {"(a+)(b*)", u"aaab", true},                // greedy, the end waits behind
        {"(a+?)(b*?)", u"aaab", true},              // lazy: [0,1)
        {"(a*)b", u"b", true},                      // a group of nothing
        {"(\\w+)@(\\w+)\\.com", u"mail bob@host.com now", false},
        {"^(ab)+$", u"ababab", true},               // anchors
        {"^(ab)+$", u"ababa", false},            // no match
        {"(ab)+$", u"abab\nabab", false},           // "$" at the end only
        {"a.(b)", u"a\nb axb", false},              // "." takes no line feed
        {"(abc)(d)?", u"abcx", true},               // a run of literal units
        {"(x)?(x)?y", u"y", true},
        {"(x)(a[b])?", u"zxay", true},             // the kept end wins when the way dies
        {"(x)(a[b])?(c)?", u"xabcxay", true},
        {"((a)|(b))+c", u"abbac", true},            // groups left behind
        {"([ab]+)(c)", u"aabac", true},
        // Two ways alive at some unit: the run gives up, the threads decide.
        {"(a|b)*a(a|b){2}c", u"abababbc", false},
        {"(a|ab)(c|bcd)", u"abcd", false},
        {"(a|ab)*c", u"abaabc", false},
        {"(a|a)+b", u"aab", false},
        {"(a*)(a*)", u"aaa", false},
        {"(abc|a)(d?)", u"abcd", false},
    };
    for (const Case &c : cases) {
        RE_HANDLE p = Compile(c.pattern);
        ASSERT_NE(p, nullptr) << c.pattern;
        const std::string what = std::string(c.pattern) + " on " + host::N(c.subject);
        const bool decided = Compare(p, c.subject, what);
        EXPECT_TRUE(!c.decides || decided) << what;
        RE_DeletePattern(p);
    }
}

// Long subjects, where the deterministic pass places the start and the
// cached looks run far from the ends.
TEST_F(OnePass, LongSubjects) {
    std::mt19937 rng(11);
    const std::u16string ab = Random(rng, u"ab", 100000);
    const struct {
        const char *pattern;
        std::u16string subject;
        bool decides;
    } cases[] = {
        {"(a|b)*c", ab + u"c", true},
        {"(a|b)*c", ab, false},
        {"(a|b)*(c)", u"xyz" + ab + u"cab", true},
        {"([ab])+$", ab, true},
        {"(a|b)*?(bb)", ab, false},
        {"(a|b)*a(a|b){12}c", ab + u"c", false},
        {"(ab|b)*(a)", ab, false},
        {"(\\w+)@(\\w+)\\.com", ab + u" bob@host.com", false},
    };
    for (const auto &c : cases) {
        RE_HANDLE p = Compile(c.pattern);
        ASSERT_NE(p, nullptr) << c.pattern;
        const bool decided = Compare(p, c.subject, c.pattern);
        EXPECT_TRUE(!c.decides || decided) << c.pattern;
        RE_DeletePattern(p);
    }
}

// Random patterns of a small grammar (greedy and lazy loops, empty loops,
// anchors, runs, sets, "." and line feeds) on random subjects, by RE_Match
// and by RE_MatchAt from a random offset.
TEST_F(OnePass, RandomPatterns) {
    static const char *const pieces[] = {"a", "b", "ab", "[ab]", "[^a]", ".", "(a|b)", "(a)",
                                         "(b+)", "(a*)", "(a*?)", "(ab)?", "(ab)??", "a+",
                                         "b*?", "(a|ab)", "^", "$", "(a|b)*", "((a)|(b))+",
                                         "(a*)*", "\\n", "(c)"};
    std::mt19937 rng(5);
    int decided = 0;
    for (int i = 0; i < 10000; ++i) {
        std::string pattern;
        const int n = 1 + int(rng() % 4);
        for (int k = 0; k < n; ++k) pattern += pieces[rng() % (sizeof(pieces) / sizeof(*pieces))];
        RE_HANDLE p = Compile(pattern);
        if (!p) continue;
        for (int j = 0; j < 4; ++j) {
            // Short ones, and longer ones where looks are cached.
            const size_t length = j < 3 ? rng() % 24 : rng() % 300;
            const std::u16string subject = Random(rng, j < 2 ? u"aabbc\nx" : u"aaabbbbc", length);
            decided += Compare(p, subject, pattern + " on " + host::N(subject)) ? 1 : 0;
            // RE_MatchAt: a window from an offset, where "^" holds only at 0.
            const int start = subject.empty() ? 0 : int(rng() % subject.size());
            Compare(p, subject, pattern + " at " + std::to_string(start) + " on " + host::N(subject),
                    start);
        }
        RE_DeletePattern(p);
    }
    EXPECT_GT(decided, 1000);  // the run took part
}

// Ignore Case without RE_OPT_FOLD_ONCE: the run stays out, so the host sees
// the threads' foldCase calls, the same as with the run off.
TEST_F(OnePass, NeverWithIgnoreCase) {
    RE_SetOptions(RE_OPT_IGNORE_CASE);
    RE_HANDLE p = Compile("(a|b)*c");
    ASSERT_NE(p, nullptr);
    const std::u16string subject = u"ABabBAbaC";
    S().recordFolds = true;
    S().folded.clear();
    EXPECT_EQ(Outcome(p, subject, ENGINES_NO_WALK), "1 [0,9) 7,8");
    EXPECT_FALSE(ToPattern(p)->OnePassDecided());
    const std::vector<unsigned> on = S().folded;
    S().folded.clear();
    EXPECT_EQ(Outcome(p, subject, ENGINE_SET(ENGINES_NO_WALK | ENGINES_NO_ONEPASS)), "1 [0,9) 7,8");
    EXPECT_EQ(S().folded, on);
    S().recordFolds = false;
    RE_DeletePattern(p);
    RE_SetOptions(0);
}

// The run takes no host memory: a refused block fails the match as the
// threads' would, and the same match works after it.
TEST_F(OnePass, AllocationFailure) {
    RE_HANDLE p = Compile("(a|b)*(c)");
    ASSERT_NE(p, nullptr);
    std::mt19937 rng(3);
    const std::u16string subject = Random(rng, u"ab", 3000) + u"c";
    ASSERT_EQ(RE_Match(p, subject.c_str()), REE_MATCH);
    ASSERT_TRUE(ToPattern(p)->OnePassDecided());
    const SweepResult sweep = AllocationSweep(
        [&] {
            RE_Match(p, nullptr);
            return RE_Match(p, subject.c_str());
        },
        1);
    EXPECT_GT(sweep.failures, 0);
    EXPECT_EQ(sweep.code, REE_MATCH);
    EXPECT_EQ(Group(p, 2), "c");
    RE_DeletePattern(p);
}

}  // namespace
