// Matching and replacement end to end: (pattern, options, subject) ->
// result and the text of every group, read back through RE_Replace.
#include "host.h"

namespace {

// Matching and replacement beyond the tables.
class MatchTest : public HostTest {};

const char *kNone = "<none>";  // the group took no part (its text is empty too)

struct MatchCase {
    const char *name;
    const char *pattern;
    uint32_t options;
    const char *subject;
    int result;
    std::vector<std::string> groups;  // texts of groups 1..n on a match
};

std::ostream &operator<<(std::ostream &os, const MatchCase &c) {
    return os << "/" << c.pattern << "/ on \"" << c.subject << "\"";
}

class MatchTable : public HostTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(MatchTable, ResultAndGroups) {
    const MatchCase &c = GetParam();
    RE_SetOptions(c.options);
    RE_HANDLE p = Compile(c.pattern);
    ASSERT_NE(p, nullptr) << "code " << RE_GetLastError();
    std::u16string subject = host::U(c.subject);
    EXPECT_EQ(RE_Match(p, subject.c_str()), c.result);
    EXPECT_EQ(RE_GetLastError(), REE_OK);
    if (c.result == REE_MATCH) {
        for (size_t i = 0; i < c.groups.size(); ++i) {
            const std::string expected = c.groups[i] == kNone ? "" : c.groups[i];
            EXPECT_EQ(Group(p, int(i + 1)), expected) << "group " << i + 1;
        }
    } else {
        EXPECT_EQ(Replace(p, "x"), "(null)");
        EXPECT_EQ(RE_GetLastError(), REE_NOMATCH);
    }
    RE_DeletePattern(p);
}

// RE_MatchAt over the same units from 0, with the same option word, gives
// RE_Match's result, groups and whole match; Exact Match stays the
// compiled one whatever the word says.
TEST_P(MatchTable, MatchAtAgreesWithMatch) {
    const MatchCase &c = GetParam();
    RE_SetOptions(c.options);
    RE_HANDLE p = Compile(c.pattern);
    ASSERT_NE(p, nullptr);
    const std::u16string subject = host::U(c.subject);
    ASSERT_EQ(RE_Match(p, subject.c_str()), c.result);
    int32_t wholeBegin = -1, wholeEnd = -1;
    if (c.result == REE_MATCH) {
        EXPECT_EQ(RE_GetSpan(p, 0, &wholeBegin, &wholeEnd), REE_OK);
    }
    RE_SetOptions(0);  // the call's word, not this one, counts
    const uint32_t word = c.options ^ RE_OPT_EXACT_MATCH;
    EXPECT_EQ(RE_MatchAt(p, host::R(subject.data()), uint32_t(subject.size()), 0, word), c.result);
    if (c.result == REE_MATCH) {
        for (size_t i = 0; i < c.groups.size(); ++i) {
            const std::string expected = c.groups[i] == kNone ? "" : c.groups[i];
            EXPECT_EQ(Group(p, int(i + 1)), expected) << "group " << i + 1;
        }
        int32_t b = -2, e = -2;
        EXPECT_EQ(RE_GetSpan(p, 0, &b, &e), REE_OK);
        EXPECT_EQ(b, wholeBegin);
        EXPECT_EQ(e, wholeEnd);
    }
    RE_DeletePattern(p);
}

const uint32_t IC = RE_OPT_IGNORE_CASE;
const uint32_t EX = RE_OPT_EXACT_MATCH;

INSTANTIATE_TEST_SUITE_P(
    Priority, MatchTable,
    ::testing::Values(
        // The earlier alternative wins over a longer later one.
        MatchCase{"EarlierAlternativeWinsOverLonger", "(a|ab)", 0, "ab", REE_MATCH, {"a"}},
        // The later alternative ends first but is parked behind the earlier.
        MatchCase{"ParkedLaterAlternativeLoses", "(abc|a)", 0, "abc", REE_MATCH, {"abc"}},
        MatchCase{"FailedEarlierAlternativeYields", "(abd|a)", 0, "abc", REE_MATCH, {"a"}},
        // Duplicates at the end node: the first alternative's state survives.
        MatchCase{"DuplicateKeepsFirstAlternative", "(a|(a))b", 0, "ab", REE_MATCH, {"a", kNone}},
        MatchCase{"GreedyStarTakesAll", "(a*)", 0, "aaa", REE_MATCH, {"aaa"}},
        MatchCase{"LazyStarTakesNone", "(a*?)", 0, "aaa", REE_MATCH, {""}},
        MatchCase{"LazyStarReachesFollower", "(a*?)b", 0, "aab", REE_MATCH, {"aa"}},
        MatchCase{"LazyPlusTakesOne", "(a+?)", 0, "aaa", REE_MATCH, {"a"}},
        MatchCase{"FirstRunWins", "(b+)", 0, "abbcbbb", REE_MATCH, {"bb"}},
        // The last passage through a group in a loop is kept.
        MatchCase{"LoopKeepsLastPassage", "(a)*", 0, "aaa", REE_MATCH, {"a"}},
        MatchCase{"AlternationLoopKeepsLastPassage", "(a|b)*c", 0, "abbac", REE_MATCH, {"a"}},
        MatchCase{"GreedyOptionalTakes", "(a?)", 0, "a", REE_MATCH, {"a"}},
        MatchCase{"LazyOptionalSkips", "(a?\?)", 0, "a", REE_MATCH, {""}},
        MatchCase{"UnusedGroupTakesNoPart", "(a)|(b)", 0, "b", REE_MATCH, {kNone, "b"}},
        MatchCase{"CountedGroupKeepsLastPassage", "(a){2,3}", 0, "aaaa", REE_MATCH, {"a"}},
        MatchCase{"CountedGreedyTakesMost", "(a{2,3})", 0, "aaaa", REE_MATCH, {"aaa"}},
        MatchCase{"CountedLazyTakesLeast", "(a{2,3}?)", 0, "aaaa", REE_MATCH, {"aa"}},
        MatchCase{"OpenCountTakesAll", "(a{2,})", 0, "aaaaa", REE_MATCH, {"aaaaa"}},
        MatchCase{"FirstCountTakesItsMost", "(a{0,2})(a*)", 0, "aaaa", REE_MATCH, {"aa", "aa"}},
        MatchCase{"NestedPlusNoMatch", "(x+x+)+y", 0, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", REE_NOMATCH,
                  {}},
        MatchCase{"NestedPlusMatch", "(x+x+)+y", 0, "xxxxy", REE_MATCH, {"xxxx"}},
        MatchCase{"InnerGroupKeepsEarlierPassage", "((a)|b)+", 0, "ab", REE_MATCH, {"b", "a"}},
        MatchCase{"EmptyFirstAlternativeThenLetter", "(|a)b", 0, "ab", REE_MATCH, {"a"}},
        MatchCase{"EmptyLaterAlternative", "(a|)b", 0, "b", REE_MATCH, {""}},
        MatchCase{"EmptyGroupOnEmptySubject", "()", 0, "", REE_MATCH, {""}},
        MatchCase{"TwoGroups", "(b+)(c)", 0, "abbcd", REE_MATCH, {"bb", "c"}}),
    host::CaseName());

INSTANTIATE_TEST_SUITE_P(
    AnchorsAndLineFeeds, MatchTable,
    ::testing::Values(
        MatchCase{"AnyRejectsLineFeed", "a.b", 0, "a\nb", REE_NOMATCH, {}},
        MatchCase{"AnyTakesLetter", "a.b", 0, "axb", REE_MATCH, {}},
        MatchCase{"AnyNeedsACharacter", "a.", 0, "a", REE_NOMATCH, {}},
        // The search loop cannot step over a line feed.
        MatchCase{"SearchStopsAtLineFeed", "b", 0, "a\nb", REE_NOMATCH, {}},
        MatchCase{"SearchStopsAtLineFeedWithGroup", "(b)", 0, "a\nb", REE_NOMATCH, {}},
        MatchCase{"EscapedLineFeed", "a\\nb", 0, "xa\nb", REE_MATCH, {}},
        MatchCase{"LineFeedThenGroup", "\\n(b)", 0, "a\nb", REE_MATCH, {"b"}},
        MatchCase{"CaretAnchorsAtStart", "^(a)", 0, "ba", REE_NOMATCH, {}},
        MatchCase{"UnanchoredFindsLater", "(a)", 0, "ba", REE_MATCH, {"a"}},
        MatchCase{"CaretIsNotLineStart", "^a", 0, "b\na", REE_NOMATCH, {}},
        MatchCase{"DollarAtEnd", "a$", 0, "a", REE_MATCH, {}},
        MatchCase{"DollarIsNotBeforeLineFeed", "a$", 0, "a\n", REE_NOMATCH, {}},
        MatchCase{"DollarAfterSearch", "a$", 0, "ba", REE_MATCH, {}},
        // The start filter names only a; the end is still tried.
        MatchCase{"DollarAlternativeAfterSkippedText", "a|$", 0, "bbb", REE_MATCH, {}},
        MatchCase{"CaretInsideGroup", "(^a)", 0, "ab", REE_MATCH, {"a"}},
        MatchCase{"CaretInOneAlternative", "^a|b", 0, "cb", REE_MATCH, {}},
        MatchCase{"ExactWhole", "a", EX, "a", REE_MATCH, {}},
        MatchCase{"ExactRejectsTrailing", "a", EX, "ab", REE_NOMATCH, {}},
        MatchCase{"ExactRejectsLeading", "a", EX, "ba", REE_NOMATCH, {}},
        MatchCase{"ExactWithGroups", "(a*)b*", EX, "aabb", REE_MATCH, {"aa"}},
        MatchCase{"StarOnEmpty", "a*", 0, "", REE_MATCH, {}},
        MatchCase{"LetterOnEmpty", "a", 0, "", REE_NOMATCH, {}},
        MatchCase{"DollarOnEmpty", "$", 0, "", REE_MATCH, {}},
        MatchCase{"EmptyLine", "^$", 0, "", REE_MATCH, {}},
        MatchCase{"EmptyLineRejectsLineFeed", "^$", 0, "\n", REE_NOMATCH, {}}),
    host::CaseName());

INSTANTIATE_TEST_SUITE_P(
    CharactersAndSets, MatchTable,
    ::testing::Values(
        MatchCase{"LiteralRun", "abc", 0, "xxabcx", REE_MATCH, {}},
        MatchCase{"LiteralRunAbsent", "abc", 0, "abxabd", REE_NOMATCH, {}},
        MatchCase{"Digits", "(\\d+)", 0, "ab123c", REE_MATCH, {"123"}},
        MatchCase{"NonDigits", "(\\D+)", 0, "12ab3", REE_MATCH, {"ab"}},
        MatchCase{"WordsAroundAt", "(\\w+)@(\\w+)\\.com", 0, "mail bob@host.com now", REE_MATCH,
                  {"bob", "host"}},
        MatchCase{"SpaceTakesTab", "(\\s)", 0, "a\tb", REE_MATCH, {"\t"}},
        MatchCase{"SpaceRejectsFormFeed", "\\s", 0, "a\fb", REE_NOMATCH, {}},
        MatchCase{"Range", "([a-c]+)", 0, "xxbcaz", REE_MATCH, {"bca"}},
        MatchCase{"ExcludedRange", "([^a-c]+)", 0, "abxyc", REE_MATCH, {"xy"}},
        MatchCase{"ExcludingSetTakesLineFeed", "[^a]", 0, "\n", REE_MATCH, {}},
        MatchCase{"HexEscapes", "\\x0041\\X00e9", 0, "A\xC3\xA9", REE_MATCH, {}},
        MatchCase{"BackspaceEscape", "\\b", 0, "\b", REE_MATCH, {}},
        // Ignore Case follows the option word at match time.
        MatchCase{"IgnoreCaseLetter", "a", IC, "A", REE_MATCH, {}},
        MatchCase{"IgnoreCaseRun", "(abc)", IC, "xaBc", REE_MATCH, {"aBc"}},
        MatchCase{"IgnoreCaseRange", "[a-c]", IC, "B", REE_MATCH, {}},
        MatchCase{"IgnoreCaseExcludedRange", "[^a-c]", IC, "B", REE_NOMATCH, {}},
        MatchCase{"CaseSensitiveLetter", "a", 0, "A", REE_NOMATCH, {}},
        MatchCase{"CaseSensitiveRun", "abc", 0, "aBc", REE_NOMATCH, {}},
        MatchCase{"CaseSensitiveRange", "[a-c]", 0, "B", REE_NOMATCH, {}},
        MatchCase{"CaseSensitiveExcludedRange", "[^a-c]", 0, "B", REE_MATCH, {}}),
    host::CaseName());

// Replacement templates after (b+)(c) on abbcd.
struct TemplateCase {
    const char *name;
    const char *templ;
    const char *result;
};

std::ostream &operator<<(std::ostream &os, const TemplateCase &c) { return os << c.name; }

class TemplateTable : public HostTest, public ::testing::WithParamInterface<TemplateCase> {};

TEST_P(TemplateTable, Expands) {
    RE_HANDLE p = Compile("(b+)(c)");
    ASSERT_EQ(RE_Match(p, u"abbcd"), REE_MATCH);
    EXPECT_EQ(Replace(p, GetParam().templ), GetParam().result);
    EXPECT_EQ(RE_GetLastError(), REE_OK);
    RE_DeletePattern(p);
}

INSTANTIATE_TEST_SUITE_P(
    Templates, TemplateTable,
    ::testing::Values(TemplateCase{"TwoGroups", "<\\1|\\2>", "<bb|c>"},
                      TemplateCase{"GroupsReordered", "\\2\\1", "cbb"},
                      TemplateCase{"Empty", "", ""},
                      TemplateCase{"Plain", "plain", "plain"},
                      TemplateCase{"OtherEscapesKept", "\\0\\n\\\\", "\\0\\n\\\\"},
                      TemplateCase{"DoubleBackslashKept", "\\\\1", "\\\\1"},
                      TemplateCase{"MissingGroupIsEmpty", "x\\3y", "xy"},
                      TemplateCase{"NinthGroupEmpty", "\\9", ""},
                      TemplateCase{"OneDigitOnly", "\\10", "bb0"},
                      TemplateCase{"TrailingBackslash", "ab\\", "ab\\"},
                      TemplateCase{"LoneBackslash", "\\", "\\"},
                      TemplateCase{"GroupThenTrailingBackslash", "\\1\\", "bb\\"}),
    host::CaseName());

TEST_F(MatchTest, ReplaceWithoutGroupsAndAfterFailedMatch) {
    RE_HANDLE p = Compile("b");
    ASSERT_EQ(RE_Match(p, u"abc"), REE_MATCH);
    EXPECT_EQ(Replace(p, "[\\1]"), "[]");
    // A failed second match forgets the first.
    EXPECT_EQ(RE_Match(p, u"xyz"), REE_NOMATCH);
    EXPECT_EQ(Replace(p, "x"), "(null)");
    EXPECT_EQ(RE_GetLastError(), REE_NOMATCH);
    RE_DeletePattern(p);
}

TEST_F(MatchTest, ReplacementOutlivesPatternAndTemplatesKeepBackslash) {
    RE_HANDLE p = Compile("(x)");
    ASSERT_EQ(RE_Match(p, u"x"), REE_MATCH);
    RE_CHAR *a = RE_Replace(p, u"\\1\\10");
    RE_CHAR *b = RE_Replace(p, u"\\1");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    RE_DeletePattern(p);
    EXPECT_EQ(host::N(a), "xx0");
    EXPECT_EQ(host::N(b), "x");
    EXPECT_EQ(RE_FreeReplacement(a), REE_OK);
    EXPECT_EQ(RE_FreeReplacement(b), REE_OK);
    // Another escape character for patterns; templates still use the backslash.
    ASSERT_EQ(RE_SetSpecialChars(u"^$/.[-]*+?(){}|"), REE_OK);
    p = Compile("(/d)");
    ASSERT_EQ(RE_Match(p, u"a7"), REE_MATCH);
    EXPECT_EQ(Replace(p, "<\\1/1>"), "<7/1>");
    RE_DeletePattern(p);
}

TEST_F(MatchTest, MatchArgumentsAndState) {
    EXPECT_EQ(RE_Match(nullptr, u"a"), REE_INTERNAL);
    EXPECT_EQ(RE_GetLastError(), REE_INTERNAL);
    RE_HANDLE p = Compile("(a)");
    ASSERT_EQ(RE_Match(p, u"a"), REE_MATCH);
    host::S().traces.clear();
    EXPECT_EQ(RE_Match(p, nullptr), REE_INTERNAL);
    EXPECT_EQ(host::S().traces, (std::vector<host::TraceRecord>{{0, 0, "Function RE_Match entered"}}));
    EXPECT_EQ(Replace(p, "\\1"), "(null)");
    EXPECT_EQ(RE_GetLastError(), REE_NOMATCH);
    EXPECT_EQ(RE_Replace(p, nullptr), nullptr);
    EXPECT_EQ(RE_GetLastError(), REE_NULLPARAM);
    EXPECT_EQ(RE_Replace(nullptr, u""), nullptr);
    EXPECT_EQ(RE_GetLastError(), REE_NULLPARAM);
    EXPECT_EQ(RE_FreeReplacement(nullptr), REE_OK);
    RE_DeletePattern(p);
}

TEST_F(MatchTest, IgnoreCaseFollowsOptionsAtMatchTime) {
    RE_SetOptions(RE_OPT_IGNORE_CASE);
    RE_HANDLE made_ic = Compile("abc");
    RE_SetOptions(0);
    RE_HANDLE made_plain = Compile("abc");
    EXPECT_EQ(RE_Match(made_ic, u"ABC"), REE_NOMATCH);
    RE_SetOptions(RE_OPT_IGNORE_CASE);
    EXPECT_EQ(RE_Match(made_plain, u"ABC"), REE_MATCH);
    RE_DeletePattern(made_ic);
    RE_DeletePattern(made_plain);
}

// How comparisons call foldCase: none when equal, subject first then pattern,
// a set search folding the subject's character and then each member.
struct FoldCase {
    const char *name;
    const char *pattern;
    const char *subject;
    int result;
    std::vector<unsigned> folds;
};

std::ostream &operator<<(std::ostream &os, const FoldCase &c) {
    return os << "/" << c.pattern << "/ on \"" << c.subject << "\"";
}

class FoldCalls : public HostTest, public ::testing::WithParamInterface<FoldCase> {};

TEST_P(FoldCalls, Exact) {
    const FoldCase &c = GetParam();
    RE_SetOptions(RE_OPT_EXACT_MATCH);  // no search loop: one path through the pattern
    RE_HANDLE p = Compile(c.pattern);
    ASSERT_NE(p, nullptr);
    RE_SetOptions(RE_OPT_IGNORE_CASE);
    host::S().recordFolds = true;
    std::u16string s = host::U(c.subject);
    EXPECT_EQ(RE_Match(p, s.c_str()), c.result);
    EXPECT_EQ(host::S().folded, c.folds);
    RE_DeletePattern(p);
}

INSTANTIATE_TEST_SUITE_P(
    Folds, FoldCalls,
    ::testing::Values(
        FoldCase{"EqualNoFold", "a", "a", REE_MATCH, {}},
        FoldCase{"UnequalFoldsSubjectThenPattern", "a", "A", REE_MATCH, {'A', 'a'}},
        FoldCase{"MismatchFolds", "a", "b", REE_NOMATCH, {'b', 'a'}},
        FoldCase{"EqualRunNoFold", "abc", "abc", REE_MATCH, {}},
        // The literal run is compared through foldCase from its start.
        FoldCase{"RunFoldsFromStart", "abc", "aBc", REE_MATCH, {'a', 'a', 'B', 'b', 'c', 'c'}},
        FoldCase{"RunStopsAtMismatch", "abc", "aXc", REE_NOMATCH, {'a', 'a', 'X', 'b'}},
        // A set search always folds, the members up to the match.
        FoldCase{"SetFoldsMembersToMatch", "[abc]", "b", REE_MATCH, {'b', 'a', 'b'}},
        FoldCase{"SetFoldsEveryMemberAndNul", "[ab]", "x", REE_NOMATCH, {'x', 'a', 'b', 0}},
        FoldCase{"ExcludingSetFoldsToMember", "[^ab]", "B", REE_NOMATCH, {'B', 'a', 'b'}}),
    host::CaseName());

// The same through the unanchored search, whose loop tries every position
// in turn: each failed try makes its comparisons in full (a partial fold
// match included), a line feed is tried and then stops the search, the
// match's group text comes from where the try succeeded, and the tries
// behind the winner go on until it gets past the last node.
struct SearchFoldCase {
    const char *name;
    const char *pattern;
    const char *subject;
    int result;
    const char *group;  // group 1's text on a match
    std::vector<unsigned> folds;
};

std::ostream &operator<<(std::ostream &os, const SearchFoldCase &c) {
    return os << "/" << c.pattern << "/ on \"" << c.subject << "\"";
}

class SearchFoldCalls : public HostTest, public ::testing::WithParamInterface<SearchFoldCase> {};

TEST_P(SearchFoldCalls, Exact) {
    const SearchFoldCase &c = GetParam();
    RE_SetOptions(RE_OPT_IGNORE_CASE);
    RE_HANDLE p = Compile(c.pattern);
    ASSERT_NE(p, nullptr);
    host::S().recordFolds = true;
    std::u16string s = host::U(c.subject);
    EXPECT_EQ(RE_Match(p, s.c_str()), c.result);
    EXPECT_EQ(host::S().folded, c.folds);
    host::S().recordFolds = false;
    if (c.result == REE_MATCH) {
        EXPECT_EQ(Replace(p, "\\1"), c.group);
    }
    RE_DeletePattern(p);
}

INSTANTIATE_TEST_SUITE_P(
    Folds, SearchFoldCalls,
    ::testing::Values(
        SearchFoldCase{"RunRetriedAtEveryPosition", "(abc)", "aBxABcz", REE_MATCH, "ABc",
                       {'a', 'a', 'B', 'b', 'x', 'c', 'B', 'a', 'x', 'a', 'A', 'a', 'B', 'b', 'c', 'c',
                        'B', 'a'}},
        SearchFoldCase{"LineFeedTriedThenStops", "(ab)", "A\nab", REE_NOMATCH, "",
                       {'A', 'a', '\n', 'b', '\n', 'a'}},
        SearchFoldCase{"SetSearch", "([ab])c", "xbcz", REE_MATCH, "b",
                       {'x', 'a', 'b', 0, 'b', 'a', 'b', 'c', 'a', 'b', 0}},
        SearchFoldCase{"GroupFromSuccessfulTry", "(a)b", "xAbz", REE_MATCH, "A",
                       {'x', 'a', 'A', 'a', 'b', 'a'}}),
    host::CaseName());

}  // namespace

namespace {

using host::S;

// Threads that can never win are dropped, so memory follows the automaton,
// not the subject, and the run stays linear.
TEST_F(MatchTest, ThreadsStayBoundedByThePattern) {
    struct Case {
        std::string pattern, subject;
        int result;
    };
    std::string empties;
    for (int i = 0; i < 40; ++i) empties += "(|)";
    const std::vector<Case> cases = {
        // Parking: each y parks a state behind x.*Q; without dropping the
        // states after it, one would pile up per position.
        {"x.*Q|y", "x" + std::string(100000, 'y'), REE_MATCH},
        // Two empty ways to every group: 2^40 paths within one position.
        {empties + "b", "aab", REE_MATCH},
        {"(a|a)*(a|a)*(a|a)*c", std::string(50000, 'a'), REE_NOMATCH},
    };
    for (const Case &c : cases) {
        RE_HANDLE p = Compile(c.pattern);
        ASSERT_NE(p, nullptr) << c.pattern;
        const long before = S().live;
        S().peakLive = before;
        std::u16string s = host::U(c.subject);
        EXPECT_EQ(RE_Match(p, s.c_str()), c.result) << c.pattern;
        EXPECT_LT(S().peakLive - before, 1000) << c.pattern;
        RE_DeletePattern(p);
    }
}

// The k-th allocation of a match failing, for every k: code 4 with its
// trace, no match to replace from, nothing leaked, and the next match works.
TEST_F(MatchTest, MatchSurvivesEveryAllocationFailure) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"(b+)(c)", "abbcd"}, {"(a|ab)(c|bcd)(d*)", "abcd"}, {"x.*Q|y", "xyyy"}, {"(\\w+)@", "a b@"}};
    for (const auto &c : cases) {
        RE_HANDLE p = Compile(c.first);
        ASSERT_NE(p, nullptr);
        std::u16string s = host::U(c.second);
        // At most the subject's copy stays behind a failed match.
        const SweepResult sweep = AllocationSweep([&] { return RE_Match(p, s.c_str()); }, 1, [&] {
            EXPECT_EQ(Replace(p, "\\1"), "(null)");
            EXPECT_EQ(RE_GetLastError(), REE_NOMATCH);
        });
        EXPECT_GT(sweep.failures, 0) << c.first;
        EXPECT_EQ(sweep.code, REE_MATCH) << c.first;
        RE_DeletePattern(p);
    }
}

}  // namespace
