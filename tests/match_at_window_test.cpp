// RE_MatchAt's window: the call copies (and under RE_OPT_FOLD_ONCE folds)
// only the units its search can read, from start and, when no node of the
// pattern can consume a line feed, up to just past the first line feed from
// start. The edges of that window against the results and spans, and the
// cost of iterating every match of a long text of short lines, as the bytes
// the host's allocator is asked for.
#include "host.h"
#include "internal.h"

#include <string>
#include <vector>

namespace {

const uint32_t IC = RE_OPT_IGNORE_CASE;
const uint32_t EX = RE_OPT_EXACT_MATCH;
const uint32_t FOLD_ONCE = RE_OPT_IGNORE_CASE | RE_OPT_FOLD_ONCE;

struct Span {
    int32_t begin, end;
};

struct WindowCase {
    const char *name;
    const char *pattern;
    uint32_t compileOptions;  // Exact Match is read here
    std::u16string units;     // the whole subject; may hold units of value 0
    uint32_t start;
    uint32_t options;         // RE_MatchAt's option word
    int result;
    Span whole;
    std::vector<Span> groups;  // groups 1..n on a match
    Span window;               // the subject units the call copied, on a match
};

std::ostream &operator<<(std::ostream &os, const WindowCase &c) { return os << c.name; }

const std::u16string kNulAfterLf(u"ab\n\0b", 5);
const std::u16string kNulInLine(u"a\0c\nx", 5);

const WindowCase kCases[] = {
    // The window ends just past the first line feed from start.
    {"MatchEndsRightBeforeLineFeed", "b+", 0, u"abb\nbbb", 0, 0, REE_MATCH, {1, 3}, {}, {0, 4}},
    {"GroupsFromOffsetLandOnSubject", "(c)(d)?", 0, u"ab\ncd\nc", 3, 0, REE_MATCH, {3, 5},
     {{3, 4}, {4, 5}}, {3, 6}},
    {"EolNotBeforeLineFeed", "b$", 0, u"ab\nb", 0, 0, REE_NOMATCH, {}, {}, {}},
    {"EolOnLastLine", "(b)$", 0, u"ab\nab", 3, 0, REE_MATCH, {4, 5}, {{4, 5}}, {3, 5}},
    {"ExactMatchOnLastLine", "ab", EX, u"ab\nab", 3, 0, REE_MATCH, {3, 5}, {}, {3, 5}},
    {"ExactMatchNotBeforeLineFeed", "ab", EX, u"ab\nab", 0, 0, REE_NOMATCH, {}, {}, {}},
    {"StartOnTheLineFeed", "x*", 0, u"ab\nxx", 2, 0, REE_MATCH, {2, 2}, {}, {2, 3}},
    {"StartOnTheLineFeedNoMatch", "x+", 0, u"ab\nxx", 2, 0, REE_NOMATCH, {}, {}, {}},
    {"StartAtLength", "x*", 0, u"ab\n", 3, 0, REE_MATCH, {3, 3}, {}, {3, 3}},
    // "^" holds where the subject begins, not where the window does.
    {"BolFromZero", "(^a)", 0, u"ab\nab", 0, 0, REE_MATCH, {0, 1}, {{0, 1}}, {0, 3}},
    {"BolFromOffset", "^a", 0, u"ab\nab", 3, 0, REE_NOMATCH, {}, {}, {}},
    {"BolAlternativeFromOffset", "(^a|b)", 0, u"ab\nab", 3, 0, REE_MATCH, {4, 5}, {{4, 5}},
     {3, 5}},
    {"BolAlternativeFromOffsetNoGroups", "^a|b", 0, u"xa\nab", 1, 0, REE_NOMATCH, {}, {}, {}},
    // A pattern that can consume a line feed keeps the whole tail.
    {"RunNamesLineFeed", "b\nc", 0, u"ab\nc\nd", 0, 0, REE_MATCH, {1, 4}, {}, {0, 6}},
    {"SetNamesLineFeed", "a[x\n]+c", 0, u"za\n\nc\n", 0, 0, REE_MATCH, {1, 5}, {}, {0, 6}},
    {"ExcludingSetTakesLineFeed", "(a[^x]c)", 0, u"xa\nc\n", 0, 0, REE_MATCH, {1, 4},
     {{1, 4}}, {0, 5}},
    {"ExcludingSetNamingLineFeed", "[^\n]+", 0, u"ab\ncd", 3, 0, REE_MATCH, {3, 5}, {}, {3, 5}},
    {"ExcludingSetNamingLineFeedStops", "a[^\n]*$", 0, u"ab\ncd", 0, 0, REE_NOMATCH, {}, {}, {}},
    // Ignore Case keeps the tail; RE_OPT_FOLD_ONCE bounds it by the folded nodes.
    {"IgnoreCaseKeepsTail", "B+", 0, u"abB\nBB", 0, IC, REE_MATCH, {1, 3}, {}, {0, 6}},
    {"FoldOnceBoundsWindow", "(B+)", 0, u"abB\nBB", 0, FOLD_ONCE, REE_MATCH, {1, 3},
     {{1, 3}}, {0, 4}},
    {"FoldOnceFromOffset", "B+", 0, u"abB\nbB\nb", 4, FOLD_ONCE, REE_MATCH, {4, 6}, {}, {4, 7}},
    {"FoldOnceBolFromOffset", "^B|C", 0, u"b\nbc", 2, FOLD_ONCE, REE_MATCH, {3, 4}, {}, {2, 4}},
    {"FoldOnceRunNamesLineFeed", "B\nC", 0, u"ab\nc\n", 0, FOLD_ONCE, REE_MATCH, {1, 4}, {},
     {0, 5}},
    // Units of value 0: only those in the window are read.
    {"NulAfterWindowUnread", "b+", 0, kNulAfterLf, 0, 0, REE_MATCH, {1, 2}, {}, {0, 3}},
    {"NulInWindowOrdinary", "a.c", 0, kNulInLine, 0, 0, REE_MATCH, {0, 3}, {}, {0, 4}},
};

// Whether the threads alone ran: a unit 0 in the window turned the others off.
bool NulInWindow(const WindowCase &c) {
    const size_t end = size_t(c.window.end);
    return c.units.substr(size_t(c.window.begin), end - size_t(c.window.begin)).find(u'\0') !=
           std::u16string::npos;
}

const ENGINE_SET kEngineSets[] = {ENGINES_ALL, ENGINES_NO_WALK, ENGINES_NO_PASS,
                                  ENGINES_THREADS_ONLY};
const char *const kEngineNames[] = {"all", "no walk", "no pass", "threads only"};

class MatchAtWindow : public HostTest, public ::testing::WithParamInterface<WindowCase> {};

// Every engine set gives the same result and spans as subject offsets, and
// the copy holds exactly the window's raw units.
TEST_P(MatchAtWindow, ResultSpansAndCopy) {
    const WindowCase &c = GetParam();
    RE_SetOptions(c.compileOptions);
    RE_HANDLE p = Compile(c.pattern);
    ASSERT_NE(p, nullptr) << "code " << RE_GetLastError();
    RE_SetOptions(0);
    const uint32_t length = uint32_t(c.units.size());
    for (size_t e = 0; e < DIM(kEngineSets); ++e) {
        SCOPED_TRACE(kEngineNames[e]);
        ToPattern(p)->SetEngines(kEngineSets[e]);
        ASSERT_EQ(RE_MatchAt(p, host::R(c.units.data()), length, c.start, c.options), c.result);
        int32_t b = -2, end = -2;
        if (c.result != REE_MATCH) continue;
        const CPattern &q = *ToPattern(p);
        EXPECT_EQ(q.GetSubjectBase(), uint32_t(c.window.begin));
        ASSERT_EQ(q.GetCopyLength(), uint32_t(c.window.end - c.window.begin));
        EXPECT_EQ(std::u16string(host::U16(q.GetSubject()), q.GetCopyLength()),
                  c.units.substr(size_t(c.window.begin), q.GetCopyLength()));
        EXPECT_EQ(q.NulOrdinary(), NulInWindow(c) || c.options == IC);
        EXPECT_EQ(q.FoldedOnce(), c.options == FOLD_ONCE);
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
            EXPECT_EQ(Group(p, g), host::N(c.units.substr(size_t(b), size_t(end - b))));
        }
    }
    RE_DeletePattern(p);
}

INSTANTIATE_TEST_SUITE_P(Cases, MatchAtWindow, ::testing::ValuesIn(kCases), host::CaseName());

// ------------------------------------------------------- iteration's cost

// A subject of 1 MiB: 16384 lines of 32 units, every other one with two
// "v" and digits runs, the rest with none.
std::u16string ManyShortLines() {
    std::u16string s;
    for (int i = 0; i < 16384; ++i) {
        const std::string line = i % 2 ? "k=v12 j=v345 tail of the line..\n"
                                       : "nothing to see on this line, ok\n";
        for (char ch : line) s.push_back(char16_t(ch));
    }
    return s;
}

class MatchAtIteration : public HostTest,
                         public ::testing::WithParamInterface<std::pair<const char *, uint32_t>> {};

// Every match, each search from where the last match ended (or past the
// line feed that ended a search without one): each call copies its window
// alone, so the units copied in all follow the windows searched (about the
// subject once and a half here), not the calls times the subject's length,
// and the bytes live at once do not grow with the subject.
TEST_P(MatchAtIteration, CopiesFollowTheWindows) {
    const std::u16string s = ManyShortLines();
    const uint32_t length = uint32_t(s.size());
    ASSERT_EQ(length * sizeof(char16_t), 1u << 20);
    RE_HANDLE p = Compile(GetParam().first);
    ASSERT_NE(p, nullptr);
    const uint32_t options = GetParam().second;
    const uint64_t liveBefore = host::S().liveBytes;
    host::S().peakBytes = liveBefore;
    uint32_t start = 0, matches = 0, calls = 0;
    uint64_t copied = 0;
    while (start <= length) {
        ++calls;
        const int code = RE_MatchAt(p, host::R(s.data()), length, start, options);
        ASSERT_TRUE(code == REE_MATCH || code == REE_NOMATCH) << code;
        copied += ToPattern(p)->GetCopyLength();
        if (code == REE_NOMATCH) {
            const size_t lf = s.find(u'\n', start);
            if (lf == std::u16string::npos) break;
            start = uint32_t(lf + 1);
            continue;
        }
        int32_t b = -1, e = -1;
        ASSERT_EQ(RE_GetSpan(p, 0, &b, &e), REE_OK);
        ASSERT_EQ(s[size_t(b)], u'v') << b;
        ++matches;
        start = uint32_t(e);
    }
    EXPECT_EQ(matches, 16384u);
    EXPECT_EQ(calls, 8192u * 3 + 8192u + 1);  // the last one from the end
    EXPECT_LT(copied, uint64_t(length) * 2);
    EXPECT_LT(host::S().peakBytes - liveBefore, 64u * 1024);
    RE_DeletePattern(p);
}

INSTANTIATE_TEST_SUITE_P(Options, MatchAtIteration,
                         ::testing::Values(std::make_pair("v[0-9]+", 0u),
                                           std::make_pair("V[0-9]+", FOLD_ONCE),
                                           std::make_pair("(v)([0-9]+)", 0u)),
                         [](const ::testing::TestParamInfo<std::pair<const char *, uint32_t>> &i) {
                             return std::string(i.index == 0   ? "Exact"
                                                : i.index == 1 ? "FoldOnce"
                                                               : "Groups");
                         });

}  // namespace
