// RE_OPT_FOLD_ONCE: Ignore Case by the exact-case engines over folded units.
// With a pure foldCase every answer, span and kept copy must be those of
// Ignore Case alone; foldCase is called at most once per distinct subject
// unit and match, and not again for a unit an earlier match folded (and
// once per pattern unit when the folded automaton is made); the
// subjects and patterns whose folding would change what "any character" or
// the line-feed rule sees go the ordinary way; every block comes back. The
// oracles (reference_matcher_test.cpp, differential_test.cpp) compare both
// settings on their whole runs too.
#include "host.h"
#include "internal.h"
#include "literal_search.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

const uint32_t kFoldOnce = RE_OPT_IGNORE_CASE | RE_OPT_FOLD_ONCE;

// A pure but unkind foldCase, counted as the host's is: ASCII upper case to
// lower case, and 'x' to a line feed, 'y' and 'Q' to NUL, NUL to 'z', U+03A9
// to U+03C9 and U+0100 to 'a' (a unit past the first page folding into it).
unsigned WeirdFold(unsigned c) {
    ++host::S().foldCalls;
    if (host::S().recordFolds) host::S().folded.push_back(c);
    switch (c) {
    case 'x': return '\n';
    case 'y': case 'Q': return 0;
    case 0: return 'z';
    case 0x3A9: return 0x3C9;
    case 0x100: return 'a';
    default: return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    }
}

// A line feed folds to 'n': every subject with a line feed goes the
// ordinary way.
unsigned LineFeedFold(unsigned c) {
    ++host::S().foldCalls;
    return c == '\n' ? 'n' : host::FoldCase(c);
}

class FoldOnceTest : public HostTest {
protected:
    void UseFold(unsigned (*fold)(unsigned)) {
        RE_CALLBACKS t = host::Table();
        t.foldCase = fold;
        RE_Init(&t);
    }
};

// Code, spans as offsets (-1: not set) and whether the kept copy holds the
// host's units (not folded ones) at its offset in the subject.
struct Result {
    int code = 0;
    std::vector<std::pair<long, long>> spans;
    bool copyIsRaw = false;
    bool operator==(const Result &o) const {
        return code == o.code && spans == o.spans && copyIsRaw == o.copyIsRaw;
    }
};

std::ostream &operator<<(std::ostream &os, const Result &r) {
    os << "code " << r.code;
    for (const auto &s : r.spans) os << " (" << s.first << "," << s.second << ")";
    return os << (r.copyIsRaw ? " raw copy" : " copy not the host's units");
}

Result MatchUnder(RE_HANDLE h, const std::u16string &subject, uint32_t options) {
    const uint32_t saved = RE_SetOptions(options);
    Result r;
    r.code = RE_Match(h, subject.c_str());
    RE_SetOptions(saved);
    const CPattern &p = *ToPattern(h);
    if (r.code != REE_MATCH) return r;
    const RE_CHAR *base = p.GetSubject();
    const long offset = long(p.GetSubjectBase());
    r.copyIsRaw = std::u16string(host::U16(base), p.GetCopyLength()) ==
                  subject.substr(p.GetSubjectBase(), p.GetCopyLength());
    for (int32_t i = 0; i < p.GetParenCount(); ++i) {
        const PAREN_SPAN &s = p.GetParenSpans()[i];
        r.spans.emplace_back(s.start ? s.start - base + offset : -1,
                             s.end ? s.end - base + offset : -1);
    }
    return r;
}

// ------------------------------------------------------------ call counts

struct CallCase {
    const char *name;
    const char *pattern;
    uint32_t compileOptions;
    const char *subject;
    long patternUnits;  // foldCase calls that make the folded automaton
};

class FoldOnceCalls : public FoldOnceTest, public ::testing::WithParamInterface<CallCase> {};

// The first match makes the folded automaton (one call per pattern unit)
// and folds each distinct subject unit once, in order of first occurrence;
// a second match calls foldCase no more, its units being known. The answer
// is the ordinary one.
TEST_P(FoldOnceCalls, OncePerDistinctUnitAndMatch) {
    const CallCase &c = GetParam();
    RE_SetOptions(c.compileOptions);
    RE_HANDLE p = Compile(c.pattern);
    ASSERT_NE(p, nullptr);
    const std::u16string subject = host::U(c.subject);
    const Result ordinary = MatchUnder(p, subject, RE_OPT_IGNORE_CASE);
    std::vector<unsigned> distinct;
    for (char16_t u : subject)
        if (std::find(distinct.begin(), distinct.end(), unsigned(u)) == distinct.end())
            distinct.push_back(u);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first match" : "second match");
        host::S().folded.clear();
        host::S().recordFolds = true;
        const Result once = MatchUnder(p, subject, kFoldOnce);
        host::S().recordFolds = false;
        EXPECT_EQ(once, ordinary);
        EXPECT_TRUE(ToPattern(p)->FoldedOnce());
        const std::vector<unsigned> &folded = host::S().folded;
        if (round == 1) {
            EXPECT_TRUE(folded.empty());
            continue;
        }
        ASSERT_EQ(long(folded.size()), c.patternUnits + long(distinct.size()));
        EXPECT_EQ(std::vector<unsigned>(folded.begin() + c.patternUnits, folded.end()), distinct);
    }
    RE_DeletePattern(p);
}

INSTANTIATE_TEST_SUITE_P(
    FoldOnce, FoldOnceCalls,
    ::testing::Values(
        CallCase{"LiteralLate", "sherlock holmes", 0, "Sherlock HOLMES and then sherlock Holmes", 15},
        CallCase{"NoMatch", "abc", 0, "xyzXYZxyz", 3},
        // A set folds its members and, once per automaton, the NUL.
        CallCase{"SetAndChar", "[a-c]x", 0, "AbCx", 5},
        CallCase{"TwoSets", "[ab][^c]", 0, "BBc", 4},
        CallCase{"GroupsAndLoops", "(a+)(B*)", 0, "xAAbB", 2},
        CallCase{"ExactMatch", "(ab)+", RE_OPT_EXACT_MATCH, "ABab", 2},
        CallCase{"UnitsPastFirstPage", "\xce\xa9+", 0, "a\xce\xa9\xcf\x89\xce\xa9\xc4\x80", 1},
        // Longer than the walk takes: the deterministic pass decides.
        CallCase{"LongSubject",
                 "(holmes)", 0,
                 "the quick brown fox jumps over the lazy dog, then the dog jumps back over the "
                 "fox again and again and again and again and again and again and again and again "
                 "and again and again and again and again and again and again and again and again "
                 "and again and again and again and again and again and again and again and again "
                 "and again and again and again and again and again and again and again and again "
                 "and again and again and again and again and again and again and again and again "
                 "and again and again and again and again and again and again and again and again "
                 "and again and again and again and again and again and again and again and again "
                 "and again and again and again and again and again and again and again and again "
                 "and again and again and again and again and again and again and again and again "
                 "and again and again and again and again and again and again and again and again "
                 "and again and again and again and again and again and again and again and again "
                 "and again and again and again and again and again and again and again and again "
                 "and again and again and again and again and again and again and again and again "
                 "and again and again and again and again and again and again and again HOLMES",
                 6}),
    host::CaseName());

// The memo's entries carry the tag of the foldCase they were asked of, 16
// bits: across its wrap, each foldCase installed anew makes the folded
// automaton (one call) and folds the subject's units (two) again.
TEST_F(FoldOnceTest, MemoTagsWrap) {
    RE_HANDLE p = Compile("(b)");
    ASSERT_NE(p, nullptr);
    const std::u16string subject = host::U("aB");
    for (long i = 0; i < 65536 + 4; ++i) {
        UseFold(i % 2 ? WeirdFold : host::FoldCase);
        RE_SetOptions(kFoldOnce);
        host::S().foldCalls = 0;
        ASSERT_EQ(RE_Match(p, subject.c_str()), REE_MATCH) << "match " << i;
        ASSERT_EQ(host::S().foldCalls, 3) << "match " << i;
        ASSERT_EQ(RE_Match(p, subject.c_str()), REE_MATCH) << "match " << i;
        ASSERT_EQ(host::S().foldCalls, 3) << "again, match " << i;
        if (i % 4096 == 0) host::S().freed.clear();
    }
    RE_SetOptions(0);
    EXPECT_EQ(Group(p, 1), "B");
    RE_DeletePattern(p);
}

// Folding by blocks of 8 known units (AVX2) and one unit at a time give the
// same answers, copies and foldCase calls, in the same order: subjects with
// units above 255 and units met first in the middle of a block.
TEST_F(FoldOnceTest, BlocksFoldAsUnitsDo) {
    const std::u16string subjects[] = {
        host::U("2019-03-12 INFO request 5 served in 3 ms, then WARN request 77 SERVED"),
        host::U("aaaaaaaaaaaaaaaaaaaaaaaaBaaaaaaaaaaaaaaa\xce\xa9" "aaaaaaaaaaaaaaaaaaaaaaaaaaazZ"),
        host::U("short"),
        host::U("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa ok"),
    };
    std::vector<std::vector<unsigned>> calls[2];
    std::vector<Result> results[2];
    for (int path : {int(LITERAL_SCALAR), -1}) {
        ForceLiteralPath(path);
        RE_HANDLE p = Compile("(\\w+) (\\w+)");
        ASSERT_NE(p, nullptr);
        for (int round = 0; round < 2; ++round) {
            for (const std::u16string &s : subjects) {
                host::S().folded.clear();
                host::S().recordFolds = true;
                results[path < 0].push_back(MatchUnder(p, s, kFoldOnce));
                host::S().recordFolds = false;
                calls[path < 0].push_back(host::S().folded);
            }
        }
        RE_DeletePattern(p);
    }
    ForceLiteralPath(-1);
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(calls[1], calls[0]);
}

// A unit that breaks the equivalence is not kept: every match that meets
// it asks for its fold again and goes the ordinary way.
TEST_F(FoldOnceTest, AUnitThatBreaksTheFoldIsAskedEachMatch) {
    UseFold(WeirdFold);  // 'x' folds to a line feed
    RE_HANDLE p = Compile("(a.b)");
    ASSERT_NE(p, nullptr);
    const std::u16string subject = host::U("Axb aXb");
    const Result ordinary = MatchUnder(p, subject, RE_OPT_IGNORE_CASE);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        host::S().folded.clear();
        host::S().recordFolds = true;
        const Result once = MatchUnder(p, subject, kFoldOnce);
        host::S().recordFolds = false;
        EXPECT_EQ(once, ordinary);
        EXPECT_FALSE(ToPattern(p)->FoldedOnce());
        EXPECT_NE(std::find(host::S().folded.begin(), host::S().folded.end(), unsigned('x')),
                  host::S().folded.end());
    }
    RE_DeletePattern(p);
}

// The subject is folded four units at a time where all are ASCII units met
// before in the match, and unit by unit elsewhere. Subjects up to 24 units
// that put new, known, non-ASCII, surrogate and declining units (under
// WeirdFold: 'x' to a line feed, 'y' to NUL) at every offset of a block
// and across block ends: the answer, spans and copy of Ignore Case alone,
// and foldCase asked for each distinct unit not kept by an earlier match
// once, in order of first occurrence, up to the unit that sends the match
// the ordinary way.
TEST_F(FoldOnceTest, BlocksFoldAsUnitByUnit) {
    const std::u16string alphabet = u"aaaAAbB \u00E9\u00C9\u0100\u03A9\xD83D\xDE00\nxy";
    std::vector<std::u16string> subjects;
    uint32_t seed = 12345;
    for (size_t length = 0; length <= 24; ++length)
        for (int k = 0; k < 30; ++k) {
            std::u16string s;
            for (size_t i = 0; i < length; ++i) {
                seed = seed * 1103515245u + 12345u;
                s += alphabet[(seed >> 16) % alphabet.size()];
            }
            subjects.push_back(s);
        }
    for (unsigned (*fold)(unsigned) : {host::FoldCase, WeirdFold}) {
        UseFold(fold);
        for (const char *pattern : {"(a+)(.)", "[ab\xc3\xa9]{5}", "b\xcf\x89|\xc3\x89 ",
                                    "(\xf0\x9f\x98\x80)"}) {
            RE_HANDLE p = Compile(pattern);
            ASSERT_NE(p, nullptr);
            MatchUnder(p, u"", kFoldOnce);  // makes the folded automaton
            // Units whose folds the memo kept in earlier matches: not asked again.
            std::vector<unsigned> kept;
            auto in = [](const std::vector<unsigned> &v, unsigned u) {
                return std::find(v.begin(), v.end(), u) != v.end();
            };
            for (const std::u16string &s : subjects) {
                SCOPED_TRACE(std::string(pattern) + " on \"" + host::N(s) + "\"");
                const Result ordinary = MatchUnder(p, s, RE_OPT_IGNORE_CASE);
                std::vector<unsigned> expected;
                for (char16_t u : s) {
                    if (in(expected, u) || in(kept, u)) continue;
                    expected.push_back(u);
                    const unsigned f = fold(u) & 0xFFFF;
                    if (f == 0 || (f == '\n') != (u == u'\n')) break;
                }
                for (unsigned u : expected) {
                    const unsigned f = fold(u) & 0xFFFF;
                    if (f != 0 && (f == '\n') == (u == u'\n')) kept.push_back(u);
                }
                host::S().folded.clear();
                host::S().recordFolds = true;
                const Result once = MatchUnder(p, s, kFoldOnce);
                host::S().recordFolds = false;
                ASSERT_EQ(once, ordinary);
                const std::vector<unsigned> &folded = host::S().folded;
                if (ToPattern(p)->FoldedOnce()) {
                    ASSERT_EQ(folded, expected);
                } else {
                    ASSERT_GE(folded.size(), expected.size());
                    const std::vector<unsigned> before(folded.begin(),
                                                       folded.begin() + long(expected.size()));
                    ASSERT_EQ(before, expected);
                }
            }
            RE_DeletePattern(p);
            host::S().traces.clear();
            host::S().freed.clear();
        }
    }
}

// Without the bit, a pattern that matched with it calls foldCase exactly as
// a pattern that never did.
TEST_F(FoldOnceTest, WithoutTheBitTheCallsAreTheOrdinaryOnes) {
    const std::u16string subject = host::U("xAbyaBc\nab");
    std::vector<unsigned> fresh, after;
    for (int k = 0; k < 2; ++k) {
        RE_SetOptions(0);
        RE_HANDLE p = Compile("(a[bc]+)|c");
        ASSERT_NE(p, nullptr);
        if (k == 1) MatchUnder(p, subject, kFoldOnce);
        host::S().folded.clear();
        host::S().recordFolds = true;
        MatchUnder(p, subject, RE_OPT_IGNORE_CASE);
        host::S().recordFolds = false;
        (k == 0 ? fresh : after) = host::S().folded;
        RE_DeletePattern(p);
    }
    EXPECT_FALSE(fresh.empty());
    EXPECT_EQ(after, fresh);
}

// Without Ignore Case the bit changes nothing: no call of foldCase at all.
TEST_F(FoldOnceTest, WithoutIgnoreCaseNoFoldCall) {
    RE_HANDLE p = Compile("(a[bc]+)|c");
    ASSERT_NE(p, nullptr);
    host::S().foldCalls = 0;
    const Result r = MatchUnder(p, host::U("xAbcab"), RE_OPT_FOLD_ONCE);
    EXPECT_EQ(r.code, REE_MATCH);
    EXPECT_EQ(host::S().foldCalls, 0);
    RE_DeletePattern(p);
}

// ------------------------------------------------------ fallbacks, exactness

struct FallbackCase {
    const char *name;
    unsigned (*fold)(unsigned);
    const char *pattern;
    const char *subject;
    bool folded;  // whether the match runs over folded units
    int code;
};

class FoldOnceFallback : public FoldOnceTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(FoldOnceFallback, SameAsOrdinaryIgnoreCase) {
    const FallbackCase &c = GetParam();
    UseFold(c.fold);
    RE_HANDLE p = Compile(c.pattern);
    ASSERT_NE(p, nullptr);
    const std::u16string subject = host::U(c.subject);
    const Result ordinary = MatchUnder(p, subject, RE_OPT_IGNORE_CASE);
    const Result once = MatchUnder(p, subject, kFoldOnce);
    EXPECT_EQ(once, ordinary);
    EXPECT_EQ(once.code, c.code);
    EXPECT_EQ(ToPattern(p)->FoldedOnce(), c.folded);
    RE_DeletePattern(p);
}

INSTANTIATE_TEST_SUITE_P(
    FoldOnce, FoldOnceFallback,
    ::testing::Values(
        // A subject unit folding to a line feed would stop "any character".
        FallbackCase{"SubjectUnitFoldsToLineFeed", WeirdFold, "a.b", "axb", false, REE_MATCH},
        FallbackCase{"SubjectUnitFoldsToLineFeedSearch", WeirdFold, "b", "axb", false, REE_MATCH},
        // A subject unit folding to NUL would end the folded copy.
        FallbackCase{"SubjectUnitFoldsToNul", WeirdFold, "a", "ya", false, REE_MATCH},
        // A line feed folding to another unit would let the search pass it.
        FallbackCase{"LineFeedFoldsElsewhere", LineFeedFold, "b", "a\nb", false, REE_NOMATCH},
        FallbackCase{"LineFeedFoldsElsewhereNoLineFeed", LineFeedFold, "B", "ab", true, REE_MATCH},
        // A pattern unit folding to NUL: never over folded units.
        FallbackCase{"CharFoldsToNul", WeirdFold, "aQ", "aq", false, REE_NOMATCH},
        FallbackCase{"RunUnitFoldsToNul", WeirdFold, "aQb", "ab", false, REE_NOMATCH},
        // A set member folding to NUL only adds the NUL, a member already.
        FallbackCase{"SetMemberFoldsToNul", WeirdFold, "[Qa]", "A", true, REE_MATCH},
        // fold(0) is 'z': the NUL that ends every member string takes a 'z'.
        FallbackCase{"SetTerminatorTakesFoldOfNul", WeirdFold, "[b]", "Z", true, REE_MATCH},
        FallbackCase{"ExcludedByTerminator", WeirdFold, "[^b]", "z", true, REE_NOMATCH},
        // A pattern unit folding to a line feed matches a line feed.
        FallbackCase{"PatternCharFoldsToLineFeed", WeirdFold, "(x)", "a\n", true, REE_MATCH},
        FallbackCase{"RunFoldsToLineFeed", WeirdFold, "(AxB)", "ca\nb", true, REE_MATCH},
        // A unit past the first page folding into it.
        FallbackCase{"HighUnitFoldsToAscii", WeirdFold, "(a+)", "b\xc4\x80" "A", true, REE_MATCH},
        FallbackCase{"HighUnitInSet", WeirdFold, "[\xc4\x80]", "A", true, REE_MATCH},
        // A straight twin reads the folded copy in place (spans and copy as above).
        FallbackCase{"StraightTwin", host::FoldCase, "^(\\d+)-(\\w+) (A+)$", "12-InFo aAa", true, REE_MATCH},
        FallbackCase{"StraightTwinNoMatch", host::FoldCase, "^(\\d+)-(\\w+)", "12-.Info", true, REE_NOMATCH},
        FallbackCase{"StraightTwinUnitFoldsToLineFeed", WeirdFold, "^(\\w+)", "AxB", false, REE_MATCH}),
    host::CaseName());

// The whole match of a straight twin, read in place, is Ignore Case's, and
// so is every group's text.
TEST_F(FoldOnceTest, StraightTwinWholeMatch) {
    RE_HANDLE p = Compile("^(\\d+)-(\\w+)");
    ASSERT_NE(p, nullptr);
    const std::u16string subject = host::U("2019-InFo served");
    std::vector<std::string> seen[2];
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(MatchUnder(p, subject, k ? kFoldOnce : RE_OPT_IGNORE_CASE).code, REE_MATCH);
        int32_t b = 0, e = 0;
        ASSERT_EQ(RE_GetSpan(p, 0, &b, &e), REE_OK);
        seen[k] = {std::to_string(b) + "," + std::to_string(e), Group(p, 1), Group(p, 2)};
    }
    EXPECT_TRUE(ToPattern(p)->FoldedOnce());
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(seen[1], (std::vector<std::string>{"0,9", "2019", "InFo"}));
    RE_DeletePattern(p);
}

// RE_MatchAt brings its own option word: with both bits it runs over folded
// units too, from its start and within its length, and gives what Ignore
// Case alone gives, whole match included. A unit 0 (ordinary there), and a
// foldCase whose fold(0) stands for the sets' terminator in the folded
// automaton, go the ordinary way.
struct AtCase {
    const char *name;
    unsigned (*fold)(unsigned);
    const char *pattern;
    std::u16string subject;
    uint32_t start;
    bool folded;
    int code;
};

class FoldOnceAt : public FoldOnceTest, public ::testing::WithParamInterface<AtCase> {};

std::vector<int32_t> SpansAt(RE_HANDLE h, const std::u16string &subject, uint32_t start,
                             uint32_t options, int *code) {
    *code = RE_MatchAt(h, host::R(subject.data()), uint32_t(subject.size()), start, options);
    std::vector<int32_t> spans;
    int groups = 0;
    RE_GetGroupCount(h, &groups);
    for (int g = 0; *code == REE_MATCH && g <= groups; ++g) {
        int32_t b = -2, e = -2;
        EXPECT_EQ(RE_GetSpan(h, g, &b, &e), REE_OK);
        spans.push_back(b);
        spans.push_back(e);
    }
    return spans;
}

TEST_P(FoldOnceAt, SameAsOrdinaryIgnoreCase) {
    const AtCase &c = GetParam();
    UseFold(c.fold);
    RE_HANDLE p = Compile(c.pattern);
    ASSERT_NE(p, nullptr);
    int ordinaryCode = 0, onceCode = 0;
    const std::vector<int32_t> ordinary =
        SpansAt(p, c.subject, c.start, RE_OPT_IGNORE_CASE, &ordinaryCode);
    const std::vector<int32_t> once = SpansAt(p, c.subject, c.start, kFoldOnce, &onceCode);
    EXPECT_EQ(ToPattern(p)->FoldedOnce(), c.folded);
    EXPECT_EQ(onceCode, ordinaryCode);
    EXPECT_EQ(onceCode, c.code);
    EXPECT_EQ(once, ordinary);
    if (onceCode == REE_MATCH) {  // the copy: the raw units of the window searched
        const CPattern &q = *ToPattern(p);
        EXPECT_EQ(std::u16string(host::U16(q.GetSubject()), q.GetCopyLength()),
                  c.subject.substr(q.GetSubjectBase(), q.GetCopyLength()));
    }
    RE_DeletePattern(p);
}

INSTANTIATE_TEST_SUITE_P(
    FoldOnce, FoldOnceAt,
    ::testing::Values(
        AtCase{"FromStart", host::FoldCase, "(b+)c", u"abBcAbbC", 0, true, REE_MATCH},
        AtCase{"FromOffset", host::FoldCase, "(b+)c", u"abBcAbbC", 4, true, REE_MATCH},
        AtCase{"AnchorOnlyAtZero", host::FoldCase, "^ab", u"xxAB", 2, true, REE_NOMATCH},
        AtCase{"LineFeedRuleFromStart", host::FoldCase, "B", u"a\nb", 2, true, REE_MATCH},
        AtCase{"WholeMatchWithoutGroups", host::FoldCase, "b+c", u"aaBBc", 1, true, REE_MATCH},
        AtCase{"NulUnitGoesOrdinary", host::FoldCase, "a.b", std::u16string(u"A\0B", 3), 0, false,
               REE_MATCH},
        AtCase{"NulNotInSet", host::FoldCase, "a[b]", std::u16string(u"a\0", 2), 0, false,
               REE_NOMATCH},
        // fold(0) is 'z': under RE_MatchAt the terminator takes no part.
        AtCase{"FoldOfNulStandsForTerminator", WeirdFold, "[b]", u"Z", 0, false, REE_NOMATCH},
        AtCase{"FoldOfNulNotExcluded", WeirdFold, "[^b]", u"Z", 0, false, REE_MATCH},
        AtCase{"NoSetFoldOfNulHarmless", WeirdFold, "b", u"aB", 0, true, REE_MATCH}),
    host::CaseName());

// Every short pattern from a few tokens against every short subject under
// the unkind foldCase: with and without the bit, by each engine set, the
// same answer, spans and copy. Both ways are taken many times.
TEST_F(FoldOnceTest, ExhaustiveUnderUnkindFold) {
    UseFold(WeirdFold);
    const std::vector<std::u16string> tokens = {u"a", u"x", u"X", u"z", u"[^b]", u"[Xz]",
                                                u".", u"\\n", u"\u03A9", u"(", u")", u"*",
                                                u"|", u"+?"};
    const std::u16string alphabet = u"aAxXzZ\n\u0100\u03A9";
    std::vector<std::u16string> subjects{u""};
    for (size_t from = 0, length = 1; length <= 3; ++length) {
        const size_t to = subjects.size();
        for (size_t i = from; i < to; ++i)
            for (char16_t c : alphabet) subjects.push_back(subjects[i] + c);
        from = to;
    }
    long folded = 0, declined = 0, cases = 0;
    for (size_t n = 1; n <= 3; ++n) {
        std::vector<size_t> digits(n, 0);
        for (;;) {
            std::u16string text;
            for (size_t d : digits) text += tokens[d];
            for (uint32_t compile : {0u, uint32_t(RE_OPT_EXACT_MATCH)}) {
                RE_SetOptions(compile);
                RE_HANDLE p = RE_NewPattern(text.c_str());
                if (!p) continue;
                for (const std::u16string &s : subjects) {
                    const Result ordinary = MatchUnder(p, s, RE_OPT_IGNORE_CASE);
                    for (ENGINE_SET e : {ENGINES_THREADS_ONLY, ENGINES_NO_WALK, ENGINES_ALL}) {
                        ToPattern(p)->SetEngines(e);
                        const Result once = MatchUnder(p, s, kFoldOnce);
                        ++cases;
                        (ToPattern(p)->FoldedOnce() ? folded : declined) += 1;
                        if (!(once == ordinary)) {
                            ADD_FAILURE() << "/" << host::N(text) << "/ compile " << compile
                                          << " engines " << int(e) << " on \"" << host::N(s)
                                          << "\": with the bit " << once << ", without "
                                          << ordinary;
                            RE_DeletePattern(p);
                            return;
                        }
                    }
                    ToPattern(p)->SetEngines(ENGINES_ALL);
                }
                RE_DeletePattern(p);
            }
            host::S().traces.clear();
            host::S().freed.clear();
            size_t i = 0;
            while (i < n && ++digits[i] == tokens.size()) digits[i++] = 0;
            if (i == n) break;
        }
    }
    EXPECT_GT(folded, cases / 4);
    EXPECT_GT(declined, cases / 10);
}

// A new foldCase (RE_Init with another table) makes the folded automaton
// again: a pattern made under one mapping matches under the other's.
TEST_F(FoldOnceTest, AnotherFoldCaseRemakesTheTwin) {
    RE_HANDLE p = Compile("(ab)");
    ASSERT_NE(p, nullptr);
    const std::u16string subject = host::U("zAB\xc4\x80" "b");
    EXPECT_EQ(MatchUnder(p, subject, kFoldOnce).code, REE_MATCH);
    UseFold(WeirdFold);  // U+0100 folds to 'a' now
    const Result ordinary = MatchUnder(p, subject, RE_OPT_IGNORE_CASE);
    const Result once = MatchUnder(p, subject, kFoldOnce);
    EXPECT_EQ(once, ordinary);
    ASSERT_EQ(once.spans.size(), 1u);
    EXPECT_EQ(once.spans[0], std::make_pair(1L, 3L));  // the first at 1 still
    EXPECT_TRUE(ToPattern(p)->FoldedOnce());
    RE_DeletePattern(p);
}

// ------------------------------------------------------------------ memory

// The folded automaton and the memo go back with the pattern.
TEST_F(FoldOnceTest, DeleteGivesEverythingBack) {
    RE_HANDLE p = Compile("(\\w+)@(\\w+)\\.com");
    ASSERT_NE(p, nullptr);
    const long compiled = host::S().live;
    std::u16string subject = host::U("Write To SHERLOCK@Baker.COM \xce\xa9");
    subject += std::u16string(1500, u'\u4E00');  // long: the pass, and a page past the first
    EXPECT_EQ(MatchUnder(p, subject, kFoldOnce).code, REE_MATCH);
    EXPECT_GT(host::S().live, compiled + 1);  // the copy and the folded state
    RE_DeletePattern(p);
    EXPECT_EQ(host::S().live, 0);
}

struct SweepCase {
    const char *name;
    const char *pattern;
    const char *subject;
    size_t filler;  // this many U+4E00 before the subject: past the walk, a second page
    ENGINE_SET engines;
    bool folded;  // whether the match runs over folded units
};

class FoldOnceSweep : public FoldOnceTest, public ::testing::WithParamInterface<SweepCase> {};

// With the k-th allocation failing, for every k: code 4, at most the copy
// left, no match held. A failure takes the folded state with it, so the
// next attempt makes it again and fails further on: every allocation of
// the first folded match is swept, then those of a match that finds the
// state made.
TEST_P(FoldOnceSweep, EveryAllocationFailure) {
    const SweepCase &c = GetParam();
    UseFold(WeirdFold);
    const std::u16string subject = std::u16string(c.filler, u'\u4E00') + host::U(c.subject);
    Result expected;
    {
        RE_HANDLE q = Compile(c.pattern);
        ASSERT_NE(q, nullptr);
        expected = MatchUnder(q, subject, RE_OPT_IGNORE_CASE);
        RE_DeletePattern(q);
    }
    RE_HANDLE p = Compile(c.pattern);
    ASSERT_NE(p, nullptr);
    ToPattern(p)->SetEngines(c.engines);
    const long compiled = host::S().live;
    RE_SetOptions(kFoldOnce);
    auto attempt = [&] {
        RE_Match(p, nullptr);
        return RE_Match(p, subject.c_str());
    };
    auto afterFailure = [&] { EXPECT_EQ(Replace(p, "\\1"), "(null)"); };
    const SweepResult first = AllocationSweep(attempt, 1, afterFailure);
    EXPECT_EQ(first.code, expected.code);
    EXPECT_GT(first.failures, 2);
    EXPECT_EQ(MatchUnder(p, subject, kFoldOnce), expected);
    EXPECT_EQ(ToPattern(p)->FoldedOnce(), c.folded);
    const long liveAfterMatch = host::S().live;
    EXPECT_GT(liveAfterMatch, compiled);
    RE_SetOptions(kFoldOnce);
    const SweepResult again = AllocationSweep(attempt, 1, afterFailure);
    EXPECT_EQ(again.code, expected.code);
    RE_SetOptions(0);
    EXPECT_EQ(MatchUnder(p, subject, kFoldOnce), expected);
    EXPECT_EQ(host::S().live, liveAfterMatch);
    RE_DeletePattern(p);
    EXPECT_EQ(host::S().live, 0);
}

INSTANTIATE_TEST_SUITE_P(
    FoldOnce, FoldOnceSweep,
    ::testing::Values(SweepCase{"Walk", "(a[bc]+)(d?)", "zABcd", 0, ENGINES_ALL, true},
                      SweepCase{"ThreadsOnly", "(a[bc]+)(d?)", "zABcd", 0, ENGINES_THREADS_ONLY, true},
                      SweepCase{"PassAndThreads", "(\\w+)@(\\w+)", "to SHERLOCK@Baker ok", 1100,
                                ENGINES_ALL, true},
                      SweepCase{"PassSaysNo", "sherlock holmes", "Sherlock Holme", 1100,
                                ENGINES_ALL, true},
                      SweepCase{"SubjectFallsBack", "(a.b)", "zaxb", 0, ENGINES_ALL, false},
                      SweepCase{"PatternRefused", "(aQ)", "aq", 0, ENGINES_ALL, false}),
    host::CaseName());

// ------------------------------------------------------------- interface

// The bit is kept by RE_SetOptions like any other and is not in the dump.
TEST_F(FoldOnceTest, KeptByOptionsNotInTheDump) {
    UseDumper();
    EXPECT_EQ(RE_SetOptions(kFoldOnce | RE_OPT_EXACT_MATCH), 0u);
    EXPECT_EQ(RE_SetOptions(0), kFoldOnce | RE_OPT_EXACT_MATCH);
    for (uint32_t base : {0u, uint32_t(RE_OPT_IGNORE_CASE), uint32_t(RE_OPT_EXACT_MATCH)}) {
        RE_SetOptions(base);
        const std::string without = DumpOf("(a|b)*c[de]");
        RE_SetOptions(base | RE_OPT_FOLD_ONCE);
        EXPECT_EQ(DumpOf("(a|b)*c[de]"), without) << "options " << base;
    }
    RE_SetOptions(0);
}

}  // namespace
