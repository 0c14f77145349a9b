// The C++ interface's searching: find from an offset, the spans and groups
// of a Match, find_all's order over lines and empty matches (against
// std::regex where the two dialects agree), replace_all's templates, the
// error offset, and what a Pattern that outlives its Library gets.
#if defined(__GNUC__) && !defined(__clang__)
// g++ 12 with -fsanitize=address flags std::function inside <regex> as
// maybe uninitialised (a false report, GCC bug 105562).
#  pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regexp/regexp.hpp>

#include "host.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using regexp::Match;
using regexp::Pattern;
using regexp::Span;

regexp::Host countingHost() {
    regexp::Host h;
    h.malloc = host::Malloc;
    h.free = host::Free;
    return h;
}

// A guard over the test host's counting allocator; every block must be back
// when the test ends.
class CppFind : public ::testing::Test {
protected:
    void SetUp() override {
        host::Reset();
        RE_SetOptions(0);
        lib_.emplace(countingHost());
    }
    void TearDown() override {
        lib_.reset();
        RE_SetOptions(0);
        EXPECT_EQ(host::S().live, 0) << "blocks left with the host";
    }
    std::optional<regexp::Library> lib_;
};

// "[b,e]" for each group of m, "-" for a group that took no part.
std::string spansOf(const Match &m) {
    std::string out;
    for (std::size_t i = 0; i < m.size(); ++i) {
        if (i) out += ' ';
        const std::optional<Span> s = m.span(i);
        out += s ? "[" + std::to_string(s->begin) + "," + std::to_string(s->end) + "]" : "-";
    }
    return out;
}

// The whole-match spans of find_all, "[b,e] [b,e] ...".
std::string allOf(Pattern &p, std::u16string_view text) {
    std::string out;
    for (const Match &m : p.find_all(text)) {
        if (!out.empty()) out += ' ';
        out += spansOf(m).substr(0, spansOf(m).find(' '));
    }
    return out;
}

// ---------------------------------------------------------------------------
// find(subject, start)

struct FindCase {
    const char *name;
    const char *pattern;
    unsigned flags;
    std::string subject;  // UTF-8; may hold U+0000
    std::size_t start;
    const char *spans;  // spansOf the match, or "" for none
};

std::ostream &operator<<(std::ostream &os, const FindCase &c) { return os << c.name; }

class FindTable : public CppFind, public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindTable, SpansFromTheStart) {
    const FindCase &c = GetParam();
    Pattern p(c.pattern, c.flags);
    const std::u16string subject = regexp::toUtf16(c.subject);
    const std::optional<Match> m = p.find(subject, c.start);
    EXPECT_EQ(m ? spansOf(*m) : "", c.spans);
    // expand() reads the same match, kept by the pattern.
    if (m && m->size() > 1 && c.subject.find('\0') == std::string::npos) {
        EXPECT_EQ(p.expand(u"<\\1>"), u"<" + std::u16string(m->group(1).value_or(u"")) + u">");
    }
    // find hands the library the text from just before start: the spans
    // must be those of RE_MatchAt over the whole text.
    const int rc = RE_MatchAt(p.handle(), host::R(subject.c_str()), uint32_t(subject.size()),
                              uint32_t(c.start), c.flags);
    ASSERT_EQ(rc, m ? REE_MATCH : REE_NOMATCH);
    for (std::size_t g = 0; m && g < m->size(); ++g) {
        int32_t b = 0, e = 0;
        ASSERT_EQ(RE_GetSpan(p.handle(), int(g), &b, &e), REE_OK);
        const std::optional<Span> s = m->span(g);
        EXPECT_EQ(s ? int32_t(s->begin) : -1, b) << "group " << g;
        EXPECT_EQ(s ? int32_t(s->end) : -1, e) << "group " << g;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, FindTable,
    ::testing::Values(
        FindCase{"FromZero", "b+", 0, "abbcbb", 0, "[1,3]"},
        FindCase{"FromInsideAMatch", "b+", 0, "abbcbb", 2, "[2,3]"},
        FindCase{"FromBetweenMatches", "b+", 0, "abbcbb", 3, "[4,6]"},
        FindCase{"FromTheEnd", "b+", 0, "abbcbb", 6, ""},
        FindCase{"EmptyAtTheEnd", "x*", 0, "ab", 2, "[2,2]"},
        FindCase{"CaretAtZero", "^a", 0, "aa", 0, "[0,1]"},
        FindCase{"CaretNotAtStart", "^a", 0, "aa", 1, ""},
        FindCase{"DollarAtLength", "a$", 0, "aa", 0, "[1,2]"},
        FindCase{"DollarNotBeforeALineFeed", "a$", 0, "a\nb", 0, ""},
        FindCase{"NoBeginAfterTheLineFeed", "b", 0, "a\nb", 0, ""},
        FindCase{"NoBeginAfterTheLineFeedFromOne", "b", 0, "a\nb", 1, ""},
        FindCase{"BeginOnTheNextLine", "b", 0, "a\nb", 2, "[2,3]"},
        FindCase{"BeginAtTheLineFeed", "\nb", 0, "a\nb", 0, "[1,3]"},
        FindCase{"NulIsOrdinary", "a.b", 0, std::string("xa\0b", 4), 0, "[1,4]"},
        FindCase{"ExactFromStart", "b+", regexp::exactMatch, "abb", 1, "[1,3]"},
        FindCase{"ExactNotAtStart", "b+", regexp::exactMatch, "abb", 0, ""},
        FindCase{"IgnoreCase", "B+", regexp::ignoreCase, "abBc", 0, "[1,3]"},
        FindCase{"IgnoreCaseFromAnOffset", "AB", regexp::ignoreCase, "abxAb", 1, "[3,5]"},
        FindCase{"GroupWithNoPart", "(a)|(b)", 0, "xb", 0, "[1,2] - [1,2]"},
        FindCase{"EmptyGroup", "(a*)b", 0, "xb", 0, "[1,2] [1,1]"},
        FindCase{"GroupsFromAnOffset", "(a)(b)?", 0, "abaa", 1, "[2,3] [2,3] -"},
        // A quantifier takes the one unit before it, here a pair's second.
        FindCase{"AstralUnits", "😀+", 0, "é😀😀x", 0, "[1,3]"},
        FindCase{"AstralGroup", "(😀)+", 0, "é😀😀x", 0, "[1,5] [3,5]"}),
    host::CaseName());

TEST_F(CppFind, GroupTellsNoPartFromEmpty) {
    Pattern p("(x)?(y*)z");
    const std::u16string text = u"az";
    const std::optional<Match> m = p.find(text);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->size(), 3u);
    EXPECT_EQ(p.groupCount(), 2u);
    EXPECT_EQ(m->group(0), std::optional<std::u16string_view>(u"z"));
    EXPECT_FALSE(m->group(1).has_value());
    ASSERT_TRUE(m->group(2).has_value());
    EXPECT_TRUE(m->group(2)->empty());
    EXPECT_EQ(m->span(2), std::optional<Span>(Span{1, 1}));
    EXPECT_EQ(m->group(0)->data(), text.data() + 1);  // a view of the subject, not a copy
    EXPECT_THROW(m->span(3), std::out_of_range);
    EXPECT_THROW(m->group(3), std::out_of_range);
}

TEST_F(CppFind, StartsPastTheEndAndEmptyTexts) {
    Pattern p("a");
    try {
        p.find(u"abc", 4);
        FAIL() << "found past the end";
    } catch (const regexp::Error &e) {
        EXPECT_EQ(e.code(), REE_BADPARAM);
        EXPECT_EQ(e.offset(), -1);
    }
    EXPECT_FALSE(p.find(u"", 0));
    Pattern empty("x*");
    EXPECT_EQ(spansOf(*empty.find(u"", 0)), "[0,0]");
    // An empty view without data is an empty text too.
    EXPECT_EQ(spansOf(*empty.find(std::u16string_view(), 0)), "[0,0]");
    EXPECT_EQ(allOf(empty, std::u16string_view()), "[0,0]");
    EXPECT_EQ(empty.replace_all(std::u16string_view(), u"-"), u"-");
}

// The temporaries whose views would dangle do not compile.
template <class T, class = void> struct CanFindAll : std::false_type {};
template <class T>
struct CanFindAll<T, std::void_t<decltype(std::declval<Pattern &>().find_all(std::declval<T>()))>>
    : std::true_type {};
template <class T, class = void> struct CanFind : std::false_type {};
template <class T>
struct CanFind<T, std::void_t<decltype(std::declval<Pattern &>().find(std::declval<T>()))>> : std::true_type {};
static_assert(!CanFindAll<std::u16string>::value && !CanFind<std::u16string>::value, "a temporary text");
static_assert(CanFindAll<std::u16string &>::value && CanFind<const std::u16string &>::value, "a named text");
static_assert(CanFindAll<const char16_t *>::value && CanFind<std::u16string_view>::value, "a view");

// ---------------------------------------------------------------------------
// find_all(text)

struct AllCase {
    const char *name;
    const char *pattern;
    unsigned flags;
    std::string text;    // UTF-8; may hold U+0000
    const char *spans;   // every whole match
};

std::ostream &operator<<(std::ostream &os, const AllCase &c) { return os << c.name; }

class FindAllTable : public CppFind, public ::testing::WithParamInterface<AllCase> {};

TEST_P(FindAllTable, EveryMatchInOrder) {
    const AllCase &c = GetParam();
    Pattern p(c.pattern, c.flags);
    const std::u16string text = regexp::toUtf16(c.text);
    EXPECT_EQ(allOf(p, text), c.spans);
}

INSTANTIATE_TEST_SUITE_P(
    Order, FindAllTable,
    ::testing::Values(
        // An empty match where the last one ended is skipped (RE2, Go).
        AllCase{"StarOnBaaac", "a*", 0, "baaac", "[0,0] [1,4] [5,5]"},
        AllCase{"StarOnEmpty", "a*", 0, "", "[0,0]"},
        AllCase{"StarEverywhere", "x*", 0, "ab", "[0,0] [1,1] [2,2]"},
        AllCase{"PlusOnly", "a+", 0, "baaacaa", "[1,4] [5,7]"},
        AllCase{"Adjacent", "ab", 0, "ababxab", "[0,2] [2,4] [5,7]"},
        // The earlier, empty branch wins at 0; "b" there is not sought again.
        AllCase{"EmptyBranchFirst", "x*|b", 0, "b", "[0,0] [1,1]"},
        AllCase{"EmptyBranchLast", "b|x*", 0, "bab", "[0,1] [2,3]"},
        // Past every line feed.
        AllCase{"OnEveryLine", "[a-z]+", 0, "ab\ncd\n\nef", "[0,2] [3,5] [7,9]"},
        AllCase{"EmptyOnEveryLine", "x*", 0, "a\n\nb", "[0,0] [1,1] [2,2] [3,3] [4,4]"},
        AllCase{"LineFeedsThemselves", "\n", 0, "a\n\nb\n", "[1,2] [2,3] [4,5]"},
        AllCase{"AcrossALineFeed", "b\nc", 0, "ab\ncd b\nc", "[1,4] [6,9]"},
        AllCase{"NothingOnAnyLine", "z", 0, "ab\ncd\n", ""},
        AllCase{"LastLineOnly", "d", 0, "ab\n\n\ncd", "[6,7]"},
        // The anchors hold only at the ends of the text.
        AllCase{"CaretOnlyAtZero", "^[a-z]", 0, "ab\ncd", "[0,1]"},
        AllCase{"CaretAlone", "^", 0, "a\nb", "[0,0]"},
        AllCase{"DollarOnlyAtTheEnd", "[a-z]$", 0, "ab\ncd", "[4,5]"},
        AllCase{"DollarAlone", "$", 0, "a\nb", "[3,3]"},
        // A surrogate pair is one character when stepping past an empty match.
        AllCase{"PairStepsAsOne", "x*", 0, "a😀b", "[0,0] [1,1] [3,3] [4,4]"},
        AllCase{"PairsMatched", "😀", 0, "😀a😀", "[0,2] [3,5]"},
        AllCase{"NulUnits", "a", 0, std::string("a\0a", 3), "[0,1] [2,3]"},
        AllCase{"IgnoreCase", "ab", regexp::ignoreCase, "AbxaBab", "[0,2] [3,5] [5,7]"},
        // Under Exact Match the whole text, or nothing.
        AllCase{"ExactWhole", "a*", regexp::exactMatch, "aaa", "[0,3]"},
        AllCase{"ExactNotOnALaterLine", "a", regexp::exactMatch, "b\na", ""},
        AllCase{"ExactEmpty", "a*", regexp::exactMatch, "", "[0,0]"}),
    host::CaseName());

// std::regex (ECMAScript: "." takes no line feed, "^" and "$" hold at the
// ends only) reports every match find_all does, plus an empty match where
// the previous one ended, which find_all skips. For greedy patterns without
// an empty first branch that is the only difference.
TEST_F(CppFind, AgreesWithStdRegexIteration) {
    const char *patterns[] = {"a+", "a*", "[a-c]+", "b[a-c]*", "(ab|c)+", "a?", "\n", "[^\n]+",
                              "a.c", "^[a-c]", "[a-c]$", "(a)|b", "c*$", "^a*"};
    const char *texts[] = {"", "abc", "baaac", "ab\ncab\n\nbca", "\n\n", "cabcab", "aaxca\nabc"};
    for (const char *pattern : patterns) {
        Pattern p(pattern);
        const std::regex re(pattern, std::regex::ECMAScript);
        for (const char *text : texts) {
            std::string expected;
            long lastEnd = -1;
            const std::string s(text);
            for (std::sregex_iterator it(s.begin(), s.end(), re), end; it != end; ++it) {
                const long b = it->position(0), e = b + it->length(0);
                if (b == e && b == lastEnd) continue;
                lastEnd = e;
                if (!expected.empty()) expected += ' ';
                expected += "[" + std::to_string(b) + "," + std::to_string(e) + "]";
            }
            EXPECT_EQ(allOf(p, regexp::toUtf16(text)), expected) << "/" << pattern << "/ in \"" << text << "\"";
        }
    }
}

// The iteration's state is in its iterator: other calls on the pattern in
// between do not move it, and begin() starts again.
TEST_F(CppFind, IterationKeepsItsOwnPlace) {
    Pattern p("[0-9]+");
    const std::u16string text = u"1 22 333";
    std::string seen;
    const regexp::MatchRange all = p.find_all(text);
    for (const Match &m : all) {
        seen += regexp::toUtf8(*m.group(0)) + ";";
        EXPECT_TRUE(p.match(u"x9"));
        EXPECT_FALSE(p.find(u"abc"));
    }
    EXPECT_EQ(seen, "1;22;333;");
    auto it = all.begin();
    ASSERT_NE(it, all.end());
    EXPECT_EQ(it->span(0), std::optional<Span>(Span{0, 1}));
    EXPECT_EQ(std::distance(all.begin(), all.end()), 3);
    EXPECT_EQ(p.find_all(u"abc").begin(), p.find_all(u"abc").end());
}

// A refused allocation anywhere in an iteration throws, and once the
// pattern goes every block is back.
TEST_F(CppFind, OutOfMemoryDuringIterationLeavesNothing) {
    const std::u16string text = u"xaab\nab\nba";
    const long before = host::S().live;
    int failures = 0;
    for (long k = 1; k < 1000; ++k) {
        bool failed = false;
        {
            Pattern p("(a)(b)?");
            host::S().failAt = k;
            try {
                std::string seen;
                for (const Match &m : p.find_all(text)) seen += spansOf(m) + " ";
                EXPECT_EQ(seen, "[1,2] [1,2] - [2,4] [2,3] [3,4] [5,7] [5,6] [6,7] [9,10] [9,10] - ");
            } catch (const regexp::Error &e) {
                EXPECT_EQ(e.code(), REE_NOMEMORY) << "k " << k;
                failed = true;
            }
            host::S().failAt = 0;
        }
        EXPECT_EQ(host::S().live, before) << "k " << k;
        if (!failed) break;
        ++failures;
    }
    EXPECT_GT(failures, 0);
}

// Ignore Case asks for RE_OPT_FOLD_ONCE when the host says foldCase is
// pure: foldCase sees what a direct call with that bit gives it, and without
// the host's word exactly what a call without the bit gives it.
TEST(CppFoldOnce, TheBitFollowsTheHostsWord) {
    for (bool pure : {true, false}) {
        host::Reset();
        regexp::Host h = countingHost();
        h.foldCase = host::FoldCase;
        h.pureFoldCase = pure;
        {
            regexp::Library lib(h);
            Pattern p("(ab|cd)+x", regexp::ignoreCase);
            const std::u16string text = u"zzABcDx abX cdcdX";
            host::S().foldCalls = 0;
            EXPECT_EQ(allOf(p, text), "[2,7] [8,11] [12,17]");
            host::S().foldCalls = 0;
            EXPECT_EQ(spansOf(*p.find(text)), "[2,7] [4,6]");
            const long viaPattern = host::S().foldCalls;
            host::S().foldCalls = 0;
            const uint32_t bits = RE_OPT_IGNORE_CASE | (pure ? RE_OPT_FOLD_ONCE : 0u);
            EXPECT_EQ(RE_MatchAt(p.handle(), host::R(text.c_str()), uint32_t(text.size()), 0, bits), REE_MATCH);
            EXPECT_EQ(viaPattern, host::S().foldCalls) << "pure " << pure;
        }
        EXPECT_EQ(host::S().live, 0);
    }
}

// ---------------------------------------------------------------------------
// replace_all(text, template)

struct ReplaceCase {
    const char *name;
    const char *pattern;
    unsigned flags;
    const char *text;
    const char *templ;
    const char *result;
    const char *stdFormat;  // the same template for std::regex_replace, where it agrees
};

std::ostream &operator<<(std::ostream &os, const ReplaceCase &c) { return os << c.name; }

class ReplaceAllTable : public CppFind, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplaceAllTable, WholeTextWithEachMatchReplaced) {
    const ReplaceCase &c = GetParam();
    Pattern p(c.pattern, c.flags);
    EXPECT_EQ(p.replace_all(std::string_view(c.text), c.templ), c.result);
    EXPECT_EQ(p.replace_all(regexp::toUtf16(c.text), regexp::toUtf16(c.templ)), regexp::toUtf16(c.result));
    if (c.stdFormat) {
        EXPECT_EQ(std::regex_replace(std::string(c.text), std::regex(c.pattern), c.stdFormat), c.result);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Templates, ReplaceAllTable,
    ::testing::Values(
        ReplaceCase{"WholeMatch", "b+", 0, "abbcb", "<\\0>", "a<bb>c<b>", "<$&>"},
        ReplaceCase{"Groups", "([a-z])([a-z])", 0, "ab cd e", "\\2\\1", "ba dc e", "$2$1"},
        ReplaceCase{"GroupWithNoPartIsEmpty", "(a)|b", 0, "ab", "[\\1]", "[a][]", "[$1]"},
        ReplaceCase{"GroupBeyondThePatternsIsEmpty", "a", 0, "xa", "<\\5>", "x<>", nullptr},
        ReplaceCase{"EscapedBackslash", "a", 0, "a", "\\\\0\\\\\\1", "\\0\\", nullptr},
        ReplaceCase{"OtherBackslashesStay", "a", 0, "a", "\\n\\x\\", "\\n\\x\\", nullptr},
        ReplaceCase{"EmptyMatchesAsRE2", "a*", 0, "baaac", "-", "-b-c-", nullptr},
        ReplaceCase{"EmptyText", "x*", 0, "", "-", "-", "-"},
        ReplaceCase{"NoMatchKeepsTheText", "z", 0, "abc", "-", "abc", "-"},
        ReplaceCase{"OnEveryLine", "o", 0, "foo\nboo\n", "0", "f00\nb00\n", "0"},
        ReplaceCase{"AnchorsAtTheEnds", "^.|.$", 0, "ab\ncd", "#", "#b\nc#", "#"},
        ReplaceCase{"IgnoreCase", "ab", regexp::ignoreCase, "xAbaB", "\\0\\0", "xAbAbaBaB", nullptr},
        ReplaceCase{"ExactWhole", "a+", regexp::exactMatch, "aaa", "<\\0>", "<aaa>", nullptr},
        ReplaceCase{"ExactNothing", "a+", regexp::exactMatch, "aab", "<\\0>", "aab", nullptr},
        ReplaceCase{"Utf8", "é+", 0, "cafééé é", "[\\0]", "caf[ééé] [é]", nullptr},
        ReplaceCase{"Astral", "😀(.)", 0, "a😀b😀c", "\\1", "abc", nullptr}),
    host::CaseName());

// ---------------------------------------------------------------------------
// Error offsets

struct OffsetCase {
    const char *name;
    const char *pattern;  // UTF-8
    int code;
    std::ptrdiff_t units;  // offset in the UTF-16 text
    std::ptrdiff_t bytes;  // offset in the UTF-8 text
};

std::ostream &operator<<(std::ostream &os, const OffsetCase &c) { return os << c.name; }

class ErrorOffsetTable : public CppFind, public ::testing::WithParamInterface<OffsetCase> {};

TEST_P(ErrorOffsetTable, CountsTheTextsOwnUnits) {
    const OffsetCase &c = GetParam();
    try {
        Pattern p(regexp::toUtf16(c.pattern));
        FAIL() << "compiled";
    } catch (const regexp::Error &e) {
        EXPECT_EQ(e.code(), c.code);
        EXPECT_EQ(e.offset(), c.units);
    }
    try {
        Pattern p(std::string_view(c.pattern));
        FAIL() << "compiled";
    } catch (const regexp::Error &e) {
        EXPECT_EQ(e.code(), c.code);
        EXPECT_EQ(e.offset(), c.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Compile, ErrorOffsetTable,
    ::testing::Values(
        OffsetCase{"TextEndsInAGroup", "a(b", REE_PAREN, 3, 3},
        OffsetCase{"EscapeAtTheEnd", "ab\\", REE_ESCAPEEND, 3, 3},
        OffsetCase{"UnclosedCount", "a{2", REE_BRACE, 3, 3},
        OffsetCase{"QuantifierFirst", "a**", REE_UNEXPECTED, 2, 2},
        OffsetCase{"BadHex", "\\x1g", REE_HEX, 3, 3},
        OffsetCase{"AfterAnAccent", "é(b", REE_PAREN, 3, 4},
        OffsetCase{"AfterAPair", "😀a**", REE_UNEXPECTED, 4, 6},
        OffsetCase{"AfterAnInvalidByte", "\xFF" "a**", REE_UNEXPECTED, 3, 3}),
    host::CaseName());

TEST_F(CppFind, OnlyCompileErrorsHaveAnOffset) {
    Pattern p("a");
    EXPECT_FALSE(p.match("b"));
    try {
        p.expand("\\1");
        FAIL() << "expanded";
    } catch (const regexp::Error &e) {
        EXPECT_EQ(e.code(), REE_NOMATCH);
        EXPECT_EQ(e.offset(), -1);
    }
    host::S().maxBytes = 64;
    try {
        Pattern big("((a{100}){100})");
        FAIL() << "compiled within 64 bytes";
    } catch (const regexp::Error &e) {
        EXPECT_EQ(e.code(), REE_NOMEMORY);
        EXPECT_EQ(e.offset(), -1);
    }
    host::S().maxBytes = 0;
}

TEST(CppUtf, Utf8OffsetMapsUnitsToBytes) {
    const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80\xFFz";  // a é 😀 <bad> z
    const std::size_t expected[] = {0, 1, 3, 3, 7, 8, 9, 9};   // units 0..7
    for (std::size_t u = 0; u < 8; ++u) EXPECT_EQ(regexp::utf8Offset(text, u), expected[u]) << u;
}

// ---------------------------------------------------------------------------
// A Pattern that outlives its Library

TEST(CppLifetime, TheGuardReleasesPatternsThatOutliveIt) {
    host::Reset();
    std::optional<Pattern> kept;
    std::vector<Pattern> moved;
    {
        regexp::Library lib(countingHost());
        kept.emplace("a+");
        for (const char *text : {"b", "c+", "(d)", "e", "f"}) moved.emplace_back(text);  // moves on growth
        Pattern gone("g");
        moved[1] = Pattern("h");
        moved.erase(moved.begin() + 2);
        EXPECT_TRUE(kept->match("caa"));
        EXPECT_GT(host::S().live, 0);
    }
    EXPECT_EQ(host::S().live, 0) << "the guard left blocks with the host";
    const std::u16string text = u"aa";
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Refused, before any call of the library, under no guard or a new one.
        std::optional<regexp::Library> again;
        if (attempt == 1) again.emplace(countingHost());
        host::S().traces.clear();
        try {
            kept->find(text);
            FAIL() << "found with a released pattern";
        } catch (const regexp::Error &e) {
            EXPECT_EQ(e.code(), REE_NULLCALLBACK);
            EXPECT_EQ(e.message(), "the pattern outlived its regexp::Library");
        }
        EXPECT_THROW(kept->match("a"), regexp::Error);
        EXPECT_THROW(kept->expand("\\0"), regexp::Error);
        EXPECT_THROW(kept->replace_all("a", "b"), regexp::Error);
        EXPECT_THROW(kept->find_all(text).begin(), regexp::Error);
        EXPECT_THROW(moved[0].match("b"), regexp::Error);
        Pattern stillReleased(std::move(moved[3]));
        EXPECT_THROW(stillReleased.match("f"), regexp::Error);
    }
    kept.reset();
    moved.clear();
    EXPECT_EQ(host::S().live, 0);
}

// An iteration whose pattern's guard goes half way stops with the error.
TEST(CppLifetime, AnIterationAfterTheGuardThrows) {
    host::Reset();
    std::optional<regexp::Library> lib(std::in_place, countingHost());
    Pattern p("a");
    const std::u16string text = u"aaa";
    auto it = p.find_all(text).begin();
    lib.reset();
    EXPECT_THROW(++it, regexp::Error);
    EXPECT_EQ(host::S().live, 0);
}

}  // namespace
