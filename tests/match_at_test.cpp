// RE_MatchAt and RE_GetSpan: searching counted units from an offset, units
// of value 0 as ordinary units, the whole match's span from every engine,
// groups that took no part against empty ones, and every way a call can be
// refused (null pointers, a closed library, offsets past the ends, groups
// out of range, each allocation failing).
#include "host.h"
#include "internal.h"

#include <string>
#include <vector>

namespace {

const uint32_t IC = RE_OPT_IGNORE_CASE;
const uint32_t EX = RE_OPT_EXACT_MATCH;

struct Span {
    int32_t begin, end;
};
const Span kNoPart{-1, -1};

struct AtCase {
    const char *name;
    const char *pattern;
    uint32_t compileOptions;  // Exact Match is read here
    std::u16string units;     // may hold units of value 0
    uint32_t length;          // how many of them are the subject
    uint32_t start;
    uint32_t options;         // RE_MatchAt's option word
    int result;
    Span whole;
    std::vector<Span> groups;  // groups 1..n on a match
};

std::ostream &operator<<(std::ostream &os, const AtCase &c) { return os << c.name; }

std::u16string Repeat(char16_t c, size_t n) { return std::u16string(n, c); }
const std::u16string kLong = Repeat(u'x', 2000) + u"needle" + Repeat(u'x', 100);
const std::u16string kLongWithNul = Repeat(u'x', 1500) + u'\0' + Repeat(u'x', 499) + u"needle";
const uint32_t kLongLength = uint32_t(kLong.size());

const AtCase kCases[] = {
    // Where the search begins.
    {"StartPassesEarlierMatch", "b+", 0, u"abbabbbc", 8, 3, 0, REE_MATCH, {4, 7}, {}},
    {"StartInsideRunTakesTheRest", "b+", 0, u"aabbbc", 6, 3, 0, REE_MATCH, {3, 5}, {}},
    {"StartAtLengthEmptyMatch", "x*", 0, u"ab", 2, 2, 0, REE_MATCH, {2, 2}, {}},
    {"StartAtLengthNoUnitLeft", "a", 0, u"ab", 2, 2, 0, REE_NOMATCH, {}, {}},
    {"LengthZero", "x*", 0, u"abc", 0, 0, 0, REE_MATCH, {0, 0}, {}},
    {"LengthZeroNeedsAUnit", "a", 0, u"a", 0, 0, 0, REE_NOMATCH, {}, {}},
    // "^" holds only at offset 0.
    {"BolAtZero", "^a", 0, u"aa", 2, 0, 0, REE_MATCH, {0, 1}, {}},
    {"BolNotAtStart", "^a", 0, u"aa", 2, 1, 0, REE_NOMATCH, {}, {}},
    {"BolInAlternationNotAtStart", "(^b|a)", 0, u"bab", 3, 1, 0, REE_MATCH, {1, 2}, {{1, 2}}},
    {"BolLongSubjectFromOffset", "^needle|needle", 0, kLong, kLongLength, 5, 0, REE_MATCH,
     {2000, 2006}, {}},
    // "$" holds at length only; the units past it are not read.
    {"EolAtLength", "c$", 0, u"abcd", 3, 0, 0, REE_MATCH, {2, 3}, {}},
    {"UnitsPastLengthUnread", "abc", 0, u"abc", 2, 0, 0, REE_NOMATCH, {}, {}},
    {"EolNotBeforeUnitZero", "a$", 0, std::u16string(u"a\0", 2), 2, 0, 0, REE_NOMATCH, {}, {}},
    // The first line feed counts from start.
    {"LineFeedStopsSearch", "b", 0, u"a\nb", 3, 0, 0, REE_NOMATCH, {}, {}},
    {"StartPastLineFeed", "b", 0, u"a\nb", 3, 2, 0, REE_MATCH, {2, 3}, {}},
    {"StartOnLineFeed", "b", 0, u"a\nb", 3, 1, 0, REE_NOMATCH, {}, {}},
    {"LineFeedBeforeStart", "c", 0, u"a\nbc\nc", 6, 2, 0, REE_MATCH, {3, 4}, {}},
    // Exact Match: from start to length.
    {"ExactMatchFromStart", "b+", EX, u"abb", 3, 1, 0, REE_MATCH, {1, 3}, {}},
    {"ExactMatchNotFromZero", "b+", EX, u"abb", 3, 0, 0, REE_NOMATCH, {}, {}},
    {"ExactMatchEndsAtLength", "ab", EX, u"abc", 2, 0, 0, REE_MATCH, {0, 2}, {}},
    {"ExactMatchIgnoresWord", "ab", 0, u"xab", 3, 0, EX, REE_MATCH, {1, 3}, {}},
    // Units of value 0 are ordinary.
    {"UnitZeroTakenByDot", "a.c", 0, std::u16string(u"a\0c", 3), 3, 0, 0, REE_MATCH, {0, 3}, {}},
    {"UnitZeroTakenByExcludedSet", "[^x]c", 0, std::u16string(u"a\0c", 3), 3, 0, 0, REE_MATCH,
     {1, 3}, {}},
    {"UnitZeroNotInIncludedSet", "[a-c]+", 0, std::u16string(u"\0ab", 3), 3, 0, 0, REE_MATCH,
     {1, 3}, {}},
    {"UnitZeroNotInSetIgnoreCase", "[a-c]", 0, std::u16string(u"\0", 1), 1, 0, IC, REE_NOMATCH,
     {}, {}},
    {"UnitZeroInExcludedSetIgnoreCase", "[^a]", 0, std::u16string(u"\0", 1), 1, 0, IC, REE_MATCH,
     {0, 1}, {}},
    {"UnitZeroNamedByHex", "b(\\x0000)", 0, std::u16string(u"ab\0", 3), 3, 0, 0, REE_MATCH,
     {1, 3}, {{2, 3}}},
    {"UnitZeroInsideRunIgnoreCase", "(A.C)", 0, std::u16string(u"xa\0c", 4), 4, 0, IC, REE_MATCH,
     {1, 4}, {{1, 4}}},
    {"UnitZeroBeforeStartNotRead", "x", 0, std::u16string(u"\0x", 2), 2, 1, 0, REE_MATCH, {1, 2},
     {}},
    {"UnitZeroInLongSubject", "x(\\x0000)x+needle", 0, kLongWithNul,
     uint32_t(kLongWithNul.size()), 1000, 0, REE_MATCH, {1499, int32_t(kLongWithNul.size())},
     {{1500, 1501}}},
    // The call's option word, not RE_SetOptions', counts (the test sets the
    // other one).
    {"WordTurnsIgnoreCaseOn", "A", 0, u"xa", 2, 0, IC, REE_MATCH, {1, 2}, {}},
    {"WordTurnsIgnoreCaseOff", "A", 0, u"xa", 2, 0, 0, REE_NOMATCH, {}, {}},
    // Groups: no part against empty, spans from the subject's first unit.
    {"GroupNoPartAndEmptyGroup", "(a)|b()", 0, u"xb", 2, 0, 0, REE_MATCH, {1, 2},
     {kNoPart, {2, 2}}},
    {"GroupsFromOffset", "(b)(c)?", 0, u"bbc", 3, 1, 0, REE_MATCH, {1, 3}, {{1, 2}, {2, 3}}},
    {"LazyEmptyWhole", "a*?", 0, u"aaa", 3, 1, 0, REE_MATCH, {1, 1}, {}},
    // Long subjects: the pass reads from start.
    {"LongFromOffset", "needle", 0, kLong, kLongLength, 1500, 0, REE_MATCH, {2000, 2006}, {}},
    {"LongPastTheNeedle", "needle", 0, kLong, kLongLength, 2001, 0, REE_NOMATCH, {}, {}},
    {"LongGroupsFromOffset", "(ne)(e+)dle", 0, kLong, kLongLength, 1999, 0, REE_MATCH,
     {2000, 2006}, {{2000, 2002}, {2002, 2003}}},
    {"LongIgnoreCase", "NEEDLE", 0, kLong, kLongLength, 100, IC, REE_MATCH, {2000, 2006}, {}},
};

const ENGINE_SET kEngineSets[] = {ENGINES_ALL, ENGINES_NO_WALK, ENGINES_NO_PASS,
                                  ENGINES_THREADS_ONLY};
const char *const kEngineNames[] = {"all", "no walk", "no pass", "threads only"};

class MatchAtTable : public HostTest, public ::testing::WithParamInterface<AtCase> {};

// Every engine set gives the same result and spans; each group's span gives
// RE_Replace's text.
TEST_P(MatchAtTable, ResultAndSpans) {
    const AtCase &c = GetParam();
    RE_SetOptions(c.compileOptions);
    RE_HANDLE p = Compile(c.pattern);
    ASSERT_NE(p, nullptr) << "code " << RE_GetLastError();
    RE_SetOptions((c.options & IC) ? 0 : IC);  // the other word: must not count
    for (size_t e = 0; e < DIM(kEngineSets); ++e) {
        SCOPED_TRACE(kEngineNames[e]);
        ToPattern(p)->SetEngines(kEngineSets[e]);
        ASSERT_EQ(RE_MatchAt(p, host::R(c.units.data()), c.length, c.start, c.options), c.result);
        EXPECT_EQ(RE_GetLastError(), REE_OK);
        int32_t b = -2, end = -2;
        if (c.result != REE_MATCH) {
            EXPECT_EQ(RE_GetSpan(p, 0, &b, &end), REE_NOMATCH);
            continue;
        }
        ASSERT_EQ(RE_GetSpan(p, 0, &b, &end), REE_OK);
        EXPECT_EQ(b, c.whole.begin);
        EXPECT_EQ(end, c.whole.end);
        int count = -1;
        ASSERT_EQ(RE_GetGroupCount(p, &count), REE_OK);
        ASSERT_EQ(size_t(count), c.groups.size());
        for (int g = 1; g <= count; ++g) {
            ASSERT_EQ(RE_GetSpan(p, g, &b, &end), REE_OK);
            EXPECT_EQ(b, c.groups[size_t(g - 1)].begin) << "group " << g;
            EXPECT_EQ(end, c.groups[size_t(g - 1)].end) << "group " << g;
            const std::u16string text =
                b < 0 ? u"" : c.units.substr(size_t(b), size_t(end - b));
            if (text.find(u'\0') == std::u16string::npos) {
                EXPECT_EQ(Group(p, g), host::N(text)) << "group " << g;
            }
        }
    }
    RE_DeletePattern(p);
}

INSTANTIATE_TEST_SUITE_P(Cases, MatchAtTable, ::testing::ValuesIn(kCases), host::CaseName());

class MatchAtTest : public HostTest {
protected:
    // A pattern holding a match of (b)(c)? on "abc": whole [1,3).
    RE_HANDLE Matched() {
        RE_HANDLE p = Compile("(b)(c)?");
        EXPECT_EQ(RE_Match(p, u"abc"), REE_MATCH);
        return p;
    }
    // The match that Matched() left is still held.
    void ExpectHeld(RE_HANDLE p) {
        int32_t b = -2, e = -2;
        EXPECT_EQ(RE_GetSpan(p, 0, &b, &e), REE_OK);
        EXPECT_EQ(b, 1);
        EXPECT_EQ(e, 3);
        EXPECT_EQ(Replace(p, "<\\1\\2>"), "<bc>");
    }
    void ExpectRefused(int got, int code, const char *entry) {
        EXPECT_EQ(got, code);
        EXPECT_EQ(RE_GetLastError(), code);
        ASSERT_EQ(host::S().traces.size(), 2u);
        EXPECT_EQ(host::S().traces[0], (host::TraceRecord{TRACE_ENTRY, 0, entry}));
        EXPECT_EQ(host::S().traces[1].code, code);
    }
};

const char kMatchAt[] = "Function RE_MatchAt entered";
const char kGetSpan[] = "Function RE_GetSpan entered";
const char kGetGroupCount[] = "Function RE_GetGroupCount entered";

TEST_F(MatchAtTest, RefusedCallsKeepThePreviousMatch) {
    RE_HANDLE p = Matched();
    const RE_CHAR *s = host::R(u"xbc");
    struct Call {
        const char *name;
        RE_HANDLE handle;
        const RE_CHAR *subject;
        uint32_t length, start;
        int code;
    } calls[] = {
        {"null handle", nullptr, s, 3, 0, REE_NULLPARAM},
        {"null subject", p, nullptr, 0, 0, REE_NULLPARAM},
        {"start past length", p, s, 3, 4, REE_BADPARAM},
        {"start past length 0", p, s, 0, 1, REE_BADPARAM},
        {"length too large for offsets", p, s, uint32_t(INT32_MAX), 0, REE_BADPARAM},
        {"largest length", p, s, UINT32_MAX, UINT32_MAX, REE_BADPARAM},
    };
    for (const Call &c : calls) {
        SCOPED_TRACE(c.name);
        host::S().traces.clear();
        ExpectRefused(RE_MatchAt(c.handle, c.subject, c.length, c.start, 0), c.code, kMatchAt);
        ExpectHeld(p);
    }
    // At the ends: start == length is a search of nothing.
    EXPECT_EQ(RE_MatchAt(p, s, 3, 3, 0), REE_NOMATCH);
    EXPECT_EQ(RE_MatchAt(p, s, 0, 0, 0), REE_NOMATCH);
    RE_DeletePattern(p);
}

TEST_F(MatchAtTest, GetSpanAndGroupCountRefusals) {
    RE_HANDLE p = Matched();
    int32_t b = 7, e = 7;
    int count = 7;
    struct Call {
        const char *name;
        RE_HANDLE handle;
        int group;
        int32_t *begin, *end;
        int code;
    } calls[] = {
        {"null handle", nullptr, 0, &b, &e, REE_NULLPARAM},
        {"null begin", p, 0, nullptr, &e, REE_NULLPARAM},
        {"null end", p, 0, &b, nullptr, REE_NULLPARAM},
        {"group -1", p, -1, &b, &e, REE_BADPARAM},
        {"group n+1", p, 3, &b, &e, REE_BADPARAM},
        {"group INT_MIN", p, INT32_MIN, &b, &e, REE_BADPARAM},
    };
    for (const Call &c : calls) {
        SCOPED_TRACE(c.name);
        host::S().traces.clear();
        ExpectRefused(RE_GetSpan(c.handle, c.group, c.begin, c.end), c.code, kGetSpan);
        EXPECT_EQ(b, 7);  // nothing written
        EXPECT_EQ(e, 7);
        ExpectHeld(p);
    }
    host::S().traces.clear();
    ExpectRefused(RE_GetGroupCount(nullptr, &count), REE_NULLPARAM, kGetGroupCount);
    host::S().traces.clear();
    ExpectRefused(RE_GetGroupCount(p, nullptr), REE_NULLPARAM, kGetGroupCount);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(RE_GetGroupCount(p, &count), REE_OK);
    EXPECT_EQ(count, 2);
    // A failed match leaves no match to take a span from.
    EXPECT_EQ(RE_MatchAt(p, host::R(u"xyz"), 3, 0, 0), REE_NOMATCH);
    host::S().traces.clear();
    ExpectRefused(RE_GetSpan(p, 0, &b, &e), REE_NOMATCH, kGetSpan);
    host::S().traces.clear();
    ExpectRefused(RE_GetSpan(p, 1, &b, &e), REE_NOMATCH, kGetSpan);
    RE_DeletePattern(p);
    RE_HANDLE fresh = Compile("a");
    host::S().traces.clear();
    ExpectRefused(RE_GetSpan(fresh, 0, &b, &e), REE_NOMATCH, kGetSpan);
    RE_DeletePattern(fresh);
}

// A closed library refuses the three calls that need it and keeps the match;
// RE_GetErrorOffset works in every state and traces nothing.
TEST_F(MatchAtTest, ClosedLibrary) {
    RE_HANDLE p = Matched();
    ASSERT_EQ(RE_Close(), REE_OK);
    int32_t b, e;
    int count;
    EXPECT_EQ(RE_MatchAt(p, host::R(u"b"), 1, 0, 0), REE_NULLCALLBACK);
    EXPECT_EQ(RE_GetSpan(p, 0, &b, &e), REE_NULLCALLBACK);
    EXPECT_EQ(RE_GetGroupCount(p, &count), REE_NULLCALLBACK);
    EXPECT_EQ(RE_GetLastError(), REE_NULLCALLBACK);
    host::S().traces.clear();
    EXPECT_EQ(RE_GetErrorOffset(), -1);
    EXPECT_TRUE(host::S().traces.empty());
    const RE_CALLBACKS table = host::Table();
    ASSERT_EQ(RE_Init(&table), REE_OK);
    ExpectHeld(p);
    RE_DeletePattern(p);
}

// The successful calls trace their entry only and clear the last error.
TEST_F(MatchAtTest, SuccessfulCallsTraceEntryOnly) {
    RE_HANDLE p = Compile("(b)");
    EXPECT_EQ(Compile("("), nullptr);
    host::S().traces.clear();
    EXPECT_EQ(RE_MatchAt(p, host::R(u"ab"), 2, 0, 0), REE_MATCH);
    int32_t b, e;
    int count;
    EXPECT_EQ(RE_GetSpan(p, 1, &b, &e), REE_OK);
    EXPECT_EQ(RE_GetGroupCount(p, &count), REE_OK);
    EXPECT_EQ(RE_GetLastError(), REE_OK);
    const std::vector<host::TraceRecord> expected = {
        {TRACE_ENTRY, 0, kMatchAt}, {TRACE_ENTRY, 0, kGetSpan}, {TRACE_ENTRY, 0, kGetGroupCount}};
    EXPECT_EQ(host::S().traces, expected);
    RE_DeletePattern(p);
}

// The units are copied: the host may change or free them after the call.
TEST_F(MatchAtTest, SpansOutliveTheHostsUnits) {
    RE_HANDLE p = Compile("(b+)");
    std::u16string units = u"abbc";
    ASSERT_EQ(RE_MatchAt(p, host::R(units.data()), 4, 0, 0), REE_MATCH);
    units.assign(4, u'z');
    EXPECT_EQ(Group(p, 1), "bb");
    RE_DeletePattern(p);
}

// Each allocation of a match failing in turn: code 4, nothing leaked, and
// the pattern holds no match afterwards (the failure came while matching).
TEST_F(MatchAtTest, MatchAtSurvivesEveryAllocationFailure) {
    for (ENGINE_SET engines : kEngineSets) {
        SCOPED_TRACE(int(engines));
        RE_HANDLE p = Compile("(a|b)*c(d)?");
        ToPattern(p)->SetEngines(engines);
        // With a unit 0 the threads alone run; without, each engine in turn.
        const std::u16string withNul = Repeat(u'a', 300) + u"bc" + std::u16string(1, u'\0') + u"c";
        const std::u16string plain = Repeat(u'a', 1300) + u"bcd";
        for (const auto &run : {std::make_pair(withNul, 0u), std::make_pair(withNul, 5u),
                                std::make_pair(plain, 0u), std::make_pair(plain, 7u)}) {
            const std::u16string &s = run.first;
            const uint32_t start = run.second;
            const SweepResult r = AllocationSweep(
                [&] { return RE_MatchAt(p, host::R(s.data()), uint32_t(s.size()), start, 0); }, 1,
                [&] {
                    int32_t b, e;
                    EXPECT_EQ(RE_GetSpan(p, 0, &b, &e), REE_NOMATCH);
                });
            // A match that the one-pass run decides in a copy block of the
            // last match's needs no block at all.
            EXPECT_TRUE(r.failures > 0 || ToPattern(p)->OnePassDecided());
            EXPECT_EQ(r.code, REE_MATCH);
        }
        RE_DeletePattern(p);
    }
}

// The pass answers a pattern without groups alone; the whole match's span
// is then found from the copy at RE_GetSpan, which may fail for memory
// and keeps the match when it does.
TEST_F(MatchAtTest, WholeSpanAfterThePassSurvivesAllocationFailure) {
    RE_HANDLE p = Compile("needle");
    ASSERT_EQ(RE_Match(p, host::R(kLong.c_str())), REE_MATCH);
    int32_t b = -2, e = -2;
    const SweepResult r = AllocationSweep([&] { return RE_GetSpan(p, 0, &b, &e); }, 0, [&] {
        EXPECT_EQ(Replace(p, "x"), "x");  // still held
    });
    EXPECT_EQ(r.code, REE_OK);
    EXPECT_EQ(b, 2000);
    EXPECT_EQ(e, 2006);
    RE_DeletePattern(p);
}

// RE_Match's whole match, from every engine.
TEST_F(MatchAtTest, WholeSpanAfterMatchFromEveryEngine) {
    struct Case {
        const char *pattern;
        std::u16string subject;
        Span whole;
    } cases[] = {
        {"b+", u"abbbc", {1, 4}},
        {"(b)+", u"abbbc", {1, 4}},
        {"^a*", u"aab", {0, 2}},
        {"x*$", u"abxx", {2, 4}},
        {"needle", kLong, {2000, 2006}},
        {"(ne)edle", kLong, {2000, 2006}},
        {"e+d", kLong, {2001, 2004}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        RE_HANDLE p = Compile(c.pattern);
        for (ENGINE_SET engines : kEngineSets) {
            ToPattern(p)->SetEngines(engines);
            ASSERT_EQ(RE_Match(p, host::R(c.subject.c_str())), REE_MATCH);
            int32_t b = -2, e = -2;
            ASSERT_EQ(RE_GetSpan(p, 0, &b, &e), REE_OK);
            EXPECT_EQ(b, c.whole.begin) << int(engines);
            EXPECT_EQ(e, c.whole.end) << int(engines);
        }
        RE_DeletePattern(p);
    }
}

}  // namespace
