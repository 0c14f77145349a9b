// The deterministic pass that reads subjects before the thread simulation
// (Ignore Case off): whatever it decides, every outcome and every group must
// be what the simulation alone gives. Each case is matched with the pass on
// and with it off; the short-subject oracles do the same over millions of
// small cases, so these are the long-subject situations:
// states dropped when their memory is spent, units above 255, anchors, runs
// of literal characters, the first line feed, and a host that refuses memory.
#include "host.h"
#include "internal.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using host::S;

class DeterministicPass : public HostTest {
protected:
    // The code and groups 1 to 9 of one match: as a host gets it (the pass
    // on, and the walk where the subject is short enough), or from the
    // threads alone.
    std::string Outcome(RE_HANDLE p, const std::u16string &subject, bool pass) {
        ToPattern(p)->SetEngines(pass ? ENGINES_ALL : ENGINES_THREADS_ONLY);
        const int code = RE_Match(p, subject.c_str());
        ToPattern(p)->SetEngines(ENGINES_ALL);
        std::string out = std::to_string(code);
        if (code != REE_MATCH) return out;
        int32_t begin = -2, end = -2;
        EXPECT_EQ(RE_GetSpan(p, 0, &begin, &end), REE_OK);
        out += " [" + std::to_string(begin) + "," + std::to_string(end) + ") ";
        return out + Replace(p, "<\\1|\\2|\\3|\\4|\\5|\\6|\\7|\\8|\\9>");
    }
};

// A run of literals that a \x0000 ends at its first unit is empty: it
// takes nothing, and the pass must let its threads through as the threads
// do (it took it for a node that consumes a NUL, and found no match).
TEST_F(DeterministicPass, EmptyRunTakesNothing) {
    for (const char *pattern : {"\\x00000b", "a\\x0000b", "(\\x0000x|y)c|d"}) {
        RE_HANDLE p = Compile(pattern);
        ASSERT_NE(p, nullptr) << pattern;
        for (const std::u16string subject : {u"", u"a", u"xxa", u"ac", u"c", u"d"})
            EXPECT_EQ(Outcome(p, subject, true), Outcome(p, subject, false))
                << pattern << " on " << host::N(subject);
        EXPECT_EQ(RE_DeletePattern(p), REE_OK);
    }
}

std::u16string Random(std::mt19937 &rng, const std::u16string &alphabet, size_t n) {
    std::u16string s(n, u' ');
    for (char16_t &c : s) c = alphabet[rng() % alphabet.size()];
    return s;
}

struct Case {
    const char *what;
    const char *pattern;
    uint32_t options;
    std::u16string subject;
};

TEST_F(DeterministicPass, SameOutcomeWithAndWithoutIt) {
    std::mt19937 rng(7);
    const std::u16string ab = Random(rng, u"ab", 200000);
    const std::u16string prose = Random(rng, u"abcxyz  .@", 50000);
    const std::u16string wide = Random(rng, u"a\u03A9\u4E2Dz \u00E9", 20000);
    const std::u16string late = std::u16string(30000, u'x') + u"bob@host.com" + std::u16string(500, u'x');
    // Words of at most 8 letters: the skip of a chain of letter tests rests
    // for 4096 units at a time, and the chain is read without it there.
    std::u16string words;
    while (words.size() < 20000) words += Random(rng, u"abcxyzABC", 1 + rng() % 8) + u" ";
    const std::u16string run40(40, u'b');
    const std::vector<Case> cases = {
        // 2^13 states and more: spent, dropped and made again, or given up.
        {"many states", "(a|b)*a(a|b){12}(b)", 0, ab},
        {"many states, no match", "a(a|b){14}c", 0, ab},
        {"restart after the loop's thread was alone", "(\\w+)@(\\w+)\\.com", 0, late},
        {"skipping to where a match can begin", "(b)ob@(h)", 0, late},
        {"no match, one class of units", "q(x)", 0, late},
        {"greedy run found late", "(z+)(y*)\\.", 0, prose},
        {"sets and literal runs", "([a-c]+)xyz(@?)", 0, prose},
        {"lazy and alternatives", "(a|ab|abc)+?(x|y)", 0, prose},
        {"end anchor", "([^.]+)$", 0, prose},
        {"start anchor", "^(a|b|c|x|y|z| )+", 0, prose},
        {"Exact Match", "([a-z .@]*)(z)", RE_OPT_EXACT_MATCH, prose},
        {"units above 255 named", "(\u03A9+)\u4E2D(z|\u00E9)", 0, wide},
        {"units above 255 not named", "(a)[^a]{3}(z)", 0, wide},
        {"a run of literal characters with a unit above 255", "(a\u03A9a)(\u00E9)", 0, wide},
        {"the search loop stops at the first line feed", "(b)(c)", 0,
         std::u16string(1000, u'a') + u"\n" + u"bc" + std::u16string(1000, u'a')},
        {"a match before the first line feed", "(a+)(b)", 0,
         std::u16string(1000, u'a') + u"b\nab" + std::u16string(1000, u'a')},
        {"an empty match", "(x*)", 0, late},
        // Runs of single-character tests, read a bit per test.
        {"a run that spans the first line feed", "(a)[^x](b)", 0,
         std::u16string(1000, u'c') + u"a\nb" + std::u16string(1000, u'c')},
        {"a run of 64 tests", "(x{62})(bo)", 0, late},
        {"a run of 65 tests", "(x{63})(bo)", 0, late},
        {"a chain over words, no match", "[a-z]{30}", 0, words},
        {"a chain over words, a match while the skip rests", "([a-z]{30})", 0,
         words.substr(0, 1000) + run40 + words},
        {"a chain over words, a match where a rest ends", "[a-z]{30}(b)", 0,
         words.substr(0, 4100) + run40 + words},
        {"a chain over words, a match after rests", "(b{35})", 0, words + run40},
        {"a chain over words, the match after the first line feed", "[a-z]{30}", 0,
         words.substr(0, 1000) + u"\n" + run40},
        {"a chain over words, broken by the first line feed", "([a-z]{30})", 0,
         words.substr(0, 1000) + run40.substr(0, 20) + u"\n" + run40},
        {"a chain over words, ended by the first line feed", "[a-z]{30}\n(b)", 0,
         words.substr(0, 1000) + run40 + u"\nb"},
        {"a run that begins after the first line feed", "(ab)c", 0,
         std::u16string(500, u'a') + u"\nabc" + std::u16string(500, u'b')},
        // Longer runs of one test, read by counting the units that pass it.
        {"a run of 65 of one test", "x{65}", 0, late},
        {"a run of one test with groups", "(x{40})(x{60})", 0, late},
        {"a run of literal runs of one character", "(xxxxxxxxxx){9}", 0, late},
        {"a run of one set, in a row after misses", "[^q]{70}", 0,
         std::u16string(10, u'q') + std::u16string(50, u'a') + u"\n" + std::u16string(100, u'a')},
        {"a run of one set that begins at the first line feed", "[^q]{70}", 0,
         std::u16string(60, u'q') + u"\n" + std::u16string(100, u'a')},
        {"a run of one set that would begin after it", "([^q]{70})", 0,
         std::u16string(60, u'q') + u"\nq" + std::u16string(100, u'a')},
        {"a run of one character broken by the first line feed", "(a{70})", 0,
         std::u16string(50, u'a') + u"\n" + std::u16string(100, u'a')},
        {"a run of one unit above 255", "\u03A9{80}", 0, wide + std::u16string(90, u'\u03A9')},
        {"a run of one set, units above 255 not named", "(a[^a]{70})", 0,
         wide + u"a" + std::u16string(90, u'\u4E2D')},
        {"a run of one set with units above 255", "[\u03A9a]{70}", 0,
         wide + std::u16string(90, u'\u03A9')},
        {"a run of two tests alike but one", "x{65}(b)", 0, late},
        // Short enough for the walk, which starts where the pass says.
        {"the walk over a thousand units", "(x+x+)+y", 0, std::u16string(1000, u'x') + u"y"},
        {"the walk after a restart", "(\\w+)@(\\w+)\\.com", 0, late.substr(late.size() - 900)},
        {"the walk without a match", "(\\w+)@(\\w+)\\.org", 0, prose.substr(0, 1000)},
        {"the walk on a run with groups", "(o)b@(h)", 0, late.substr(late.size() - 700)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RE_SetOptions(c.options);
        RE_HANDLE p = Compile(c.pattern);
        ASSERT_NE(p, nullptr) << c.pattern;
        const std::string with = Outcome(p, c.subject, true);
        EXPECT_EQ(with, Outcome(p, c.subject, false)) << c.pattern;
        // The subject reversed meets the pattern's threads in other places.
        const std::u16string back(c.subject.rbegin(), c.subject.rend());
        EXPECT_EQ(Outcome(p, back, true), Outcome(p, back, false)) << c.pattern;
        RE_DeletePattern(p);
    }
    RE_SetOptions(0);
}

// The states' memory is bounded by the subject's: under a cap of a few
// times the subject's copy, a pattern with more states than fit still
// matches as without the pass.
TEST_F(DeterministicPass, MemoryBoundedBySubject) {
    std::mt19937 rng(11);
    const std::u16string subject = Random(rng, u"ab", 100000) + u"c";
    RE_HANDLE p = Compile("(a|b)*a(a|b){12}(c)");
    ASSERT_NE(p, nullptr);
    const std::string plain = Outcome(p, subject, false);
    S().maxBytes = S().liveBytes + 12 * subject.size() * sizeof(RE_CHAR) + 512 * 1024;
    EXPECT_EQ(Outcome(p, subject, true), plain);
    S().maxBytes = 0;
    RE_DeletePattern(p);
}

// A refused block while the pass reads: code 4 with its trace, like any
// other failure of a match, nothing left behind, and the next match works.
TEST_F(DeterministicPass, EveryRefusedBlockIsReported) {
    const std::u16string subject = std::u16string(3000, u'x') + u"ann@mail.com";
    RE_HANDLE p = Compile("(\\w+)@(\\w+)\\.com|(a|b)*a(a|b){6}");
    ASSERT_NE(p, nullptr);
    // The pattern may keep the subject's copy until it is deleted.
    const SweepResult sweep = AllocationSweep([&] { return RE_Match(p, subject.c_str()); }, 1);
    EXPECT_EQ(sweep.code, REE_MATCH);
    EXPECT_GT(sweep.failures, 2);  // the subject's copy, the pass's blocks, the threads'
    EXPECT_EQ(Group(p, 1), "xxx" + std::string(2997, 'x') + "ann");
    RE_DeletePattern(p);
}

// What a pattern keeps between matches (Ignore Case off): beside the
// subject's copy, the pass's states, at most 256 KiB of them, plus what the
// pattern's size needs; during one match the pass takes at most four times
// the copy (and never less than twice what it may keep), 8 MiB at most.
// The pass's share is what the pattern holds beyond a twin without it, over
// subjects of every size from one unit to 1.5 million, matching or not.
TEST_F(DeterministicPass, WhatAPatternKeepsIsBounded) {
    std::mt19937 rng(3);
    const char *const patterns[] = {"(a|b)*a(a|b){12}c", "(\\w+)@(\\w+)\\.com", "[a-c]+x(y|z)",
                                    "(a|b)*a(a|b){6}", "a(b|c)*d(e|f)*g", "(x+x+)+y"};
    const std::u16string alphabets[] = {u"ab", u"abcxyz@.w", u"abcdefg"};
    for (const char *pattern : patterns) {
        SCOPED_TRACE(pattern);
        const uint64_t empty = S().liveBytes;
        RE_HANDLE p = Compile(pattern);
        RE_HANDLE twin = Compile(pattern);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(twin, nullptr);
        ToPattern(twin)->SetEngines(ENGINES_NO_PASS);
        const uint64_t compiled = S().liveBytes;
        const uint64_t patternPart = 32 * 1024 + 512 * uint64_t(ToPattern(p)->GetNodeCount());
        // The block a pattern keeps its last match's subject copy in.
        auto copyOf = [](RE_HANDLE h) {
            const RE_CHAR *s = ToPattern(h)->GetSubject();
            return s ? uint64_t(BlockSize(s)) + kBlockHeader : 0;
        };
        for (int i = 0; i < 40; ++i) {
            size_t n = size_t(1) << (rng() % 19);
            n += rng() % n;
            if (i == 39) n = 1500000;
            const std::u16string subject = Random(rng, alphabets[i % 3], n);
            SCOPED_TRACE(std::to_string(n) + " units");
            uint64_t before = S().liveBytes;
            S().peakBytes = before;
            const int expected = RE_Match(twin, subject.c_str());
            const uint64_t twinPeak = S().peakBytes - before;

            before = S().liveBytes;
            S().peakBytes = before;
            EXPECT_EQ(RE_Match(p, subject.c_str()), expected);
            const uint64_t copy = 2 * uint64_t(n);
            const uint64_t budget = std::min<uint64_t>(std::max<uint64_t>(4 * copy, 512 * 1024), 8u << 20);
            EXPECT_LE(S().peakBytes - before, twinPeak + budget + patternPart) << "during the match";
            // Beyond the two copies, the pattern holds the pass's states.
            const uint64_t pass = S().liveBytes - compiled - copyOf(twin) - copyOf(p);
            EXPECT_LE(pass, 256 * 1024 + patternPart) << "between matches";
        }
        RE_DeletePattern(p);
        RE_DeletePattern(twin);
        EXPECT_EQ(S().liveBytes, empty) << "RE_DeletePattern gives every byte back";
    }
}

// A failed match drops the pass's states: after a refused block the pattern
// holds no more than a subject's copy, and the next match makes them again.
TEST_F(DeterministicPass, AFailedMatchDropsTheStates) {
    std::mt19937 rng(5);
    const std::u16string subject = Random(rng, u"ab", 2000) + u"aaaaaaaaac";
    const uint64_t empty = S().liveBytes;
    RE_HANDLE p = Compile("(a|b)*a(a|b){8}(c)");
    ASSERT_NE(p, nullptr);
    const uint64_t compiled = S().liveBytes;
    ASSERT_EQ(RE_Match(p, subject.c_str()), REE_MATCH);
    const uint64_t copyBound = 2 * (subject.size() + 1) + 256;  // units, spans, slack
    ASSERT_GT(S().liveBytes - compiled, 2 * copyBound) << "the pass keeps states";
    const SweepResult sweep = AllocationSweep([&] { return RE_Match(p, subject.c_str()); }, 1, [&] {
        EXPECT_LE(S().liveBytes - compiled, copyBound);
    });
    EXPECT_EQ(sweep.code, REE_MATCH);
    EXPECT_GT(S().liveBytes - compiled, 2 * copyBound) << "the states are made again";
    RE_DeletePattern(p);
    EXPECT_EQ(S().liveBytes, empty);
}

// A pattern whose states the pass keeps making, (a|b)*a(a|b){12}c on
// random a/b text, makes it give up; after a few such subjects the pattern
// drops the pass for good, holds nothing of it, and every outcome stays what
// the threads alone give. A pattern the pass serves keeps it.
TEST_F(DeterministicPass, DroppedAfterRepeatedGiveUps) {
    std::mt19937 rng(13);
    RE_HANDLE p = Compile("(a|b)*a(a|b){12}(c)");
    RE_HANDLE twin = Compile("(a|b)*a(a|b){12}(c)");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(twin, nullptr);
    ToPattern(twin)->SetEngines(ENGINES_NO_PASS);
    int dropped = -1;  // the subject after which the pass was off
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE("subject " + std::to_string(i));
        const std::u16string subject = Random(rng, u"ab", 30000) + (i % 2 ? u"c" : u"");
        EXPECT_EQ(Outcome(p, subject, true), Outcome(p, subject, false));
        if (ToPattern(p)->PassGivenUp() && dropped < 0) dropped = i;
        if (dropped >= 0) {
            EXPECT_TRUE(ToPattern(p)->PassGivenUp()) << "once off, it stays off";
            // What the pattern holds is what its twin without the pass holds.
            const uint64_t before = S().liveBytes;
            RE_Match(twin, subject.c_str());
            const uint64_t twinBytes = S().liveBytes;
            RE_Match(twin, nullptr);
            const uint64_t twinCopy = twinBytes - S().liveBytes;
            RE_Match(p, nullptr);
            EXPECT_EQ(before - S().liveBytes, twinCopy) << "the pass's states are gone";
            RE_Match(twin, nullptr);
        }
    }
    EXPECT_GT(dropped, 0) << "one give-up does not drop the pass";
    EXPECT_LT(dropped, 8) << "repeated give-ups drop it";
    RE_DeletePattern(p);
    RE_DeletePattern(twin);

    RE_HANDLE served = Compile("(\\w+)@(\\w+)\\.com");
    const std::u16string late = std::u16string(30000, u'x') + u"bob@host.com";
    for (int i = 0; i < 12; ++i) EXPECT_EQ(Outcome(served, late, true), Outcome(served, late, false));
    EXPECT_FALSE(ToPattern(served)->PassGivenUp());
    RE_DeletePattern(served);
}

}  // namespace
