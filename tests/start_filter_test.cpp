// The start filter a compiled pattern carries for its unanchored search
// (CPattern::GetStartFilter): which characters a match can begin with and,
// when one of them starts a run of two or more, the first nodes to look at.
// Each row is a pattern and the filter's summary: "none", or the first
// characters, then after "; " the listed first nodes (a run as its text, a
// set as [members]).
#include "engines.h"
#include "host.h"
#include "internal.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

struct FilterCase {
    const char *name;
    const char *pattern;
    uint32_t options;
    const char *filter;
};

std::ostream &operator<<(std::ostream &os, const FilterCase &c) { return os << "/" << c.pattern << "/"; }

// The summary of a filter; its fields must agree with one another.
std::string Summary(const CStartFilter &f) {
    if (!f.loop) return "none";
    std::string chars;
    for (unsigned c = 0; c < 256; ++c)
        if (f.Has(static_cast<RE_CHAR>(c))) chars += static_cast<char>(c);
    EXPECT_EQ(f.count, chars.size());
    if (!chars.empty()) {
        EXPECT_EQ(unsigned(f.low), static_cast<unsigned char>(chars.front()));
        EXPECT_EQ(unsigned(f.high), static_cast<unsigned char>(chars.back()));
    }
    if (f.count == 1) {
        EXPECT_EQ(unsigned(f.single), static_cast<unsigned char>(chars[0]));
    }
    EXPECT_LE(f.ctFirsts, 16u);
    std::string out = chars;
    for (uint32_t i = 0; i < f.ctFirsts; ++i) {
        const CStartFilter::First &first = f.firsts[i];
        out += i == 0 ? "; " : ",";
        if (first.set) {
            out += "[" + host::N(first.value) + "]";
        } else {
            EXPECT_GE(first.length, 1u);
            out += host::N(std::u16string(host::U16(first.value), first.length));
        }
    }
    return out;
}

class StartFilterTest : public HostTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(StartFilterTest, Summary) {
    const FilterCase &c = GetParam();
    RE_SetOptions(c.options);
    RE_HANDLE h = Compile(c.pattern);
    ASSERT_NE(h, nullptr) << "code " << RE_GetLastError();
    const CPattern *p = ToPattern(h);
    const CStartFilter &f = p->GetStartFilter();
    EXPECT_EQ(Summary(f), c.filter);
    if (f.loop) {
        EXPECT_EQ(f.loop, p->GetSearchLoop()) << "the filter belongs to the search loop";
    }
    RE_DeletePattern(h);
}

const uint32_t EX = RE_OPT_EXACT_MATCH;

INSTANTIATE_TEST_SUITE_P(
    Patterns, StartFilterTest,
    ::testing::Values(
        // One character, or a set: the table answers alone.
        FilterCase{"Literal", "a", 0, "a"},
        FilterCase{"Set", "[zxy]q", 0, "xyz"},
        FilterCase{"DigitClass", "\\d+", 0, "0123456789"},
        FilterCase{"LoopThenLetter", "a*b", 0, "ab"},
        FilterCase{"LoopedGroup", "(a|b)+c", 0, "ab"},
        FilterCase{"EmptyAlternativeFirst", "(|a)b", 0, "ab"},
        // A run of two or more: its nodes are listed for a second look.
        FilterCase{"LiteralRun", "abc", 0, "a; abc"},
        FilterCase{"GroupFirst", "(ab)c", 0, "a; ab"},
        FilterCase{"AlternationOfRuns", "cat|dog|cow", 0, "cd; cat,dog,cow"},
        FilterCase{"OptionalPrefix", "a?bc", 0, "ab; a,bc"},
        FilterCase{"RunOrSet", "ab|[xy]", 0, "axy; ab,[xy]"},
        FilterCase{"SixteenFirsts", "aa|bb|cc|dd|ee|ff|gg|hh|ii|jj|kk|ll|mm|nn|oo|pp", 0,
                   "abcdefghijklmnop; aa,bb,cc,dd,ee,ff,gg,hh,ii,jj,kk,ll,mm,nn,oo,pp"},
        // More than sixteen first nodes: the characters alone.
        FilterCase{"SeventeenFirsts", "aa|bb|cc|dd|ee|ff|gg|hh|ii|jj|kk|ll|mm|nn|oo|pp|qq", 0,
                   "abcdefghijklmnopq"},
        // The end anchor holds only at the end, where nothing is skipped.
        FilterCase{"EndAnchorAlternative", "a|$", 0, "a"},
        // No filter: no search loop, or a path that may begin anywhere.
        FilterCase{"AnchoredStart", "^a", 0, "none"},
        FilterCase{"ExactMatch", "abc", EX, "none"},
        FilterCase{"AnyFirst", ".a", 0, "none"},
        FilterCase{"AnyInOneAlternative", "a|.b", 0, "none"},
        FilterCase{"ExcludingSet", "[^a]b", 0, "none"},
        FilterCase{"MatchesEmpty", "a*", 0, "none"},
        FilterCase{"OptionalOnly", "(ab)?", 0, "none"},
        FilterCase{"EndAnchorOnly", "$", 0, "none"},
        FilterCase{"UnitAbove255", "\\x0100a", 0, "none"},
        FilterCase{"UnitAbove255InSet", "[a\\x0100]b", 0, "none"},
        FilterCase{"UnitAbove255InSecondAlternative", "a|\\x0100", 0, "none"}),
    host::CaseName());

// The pairs a filter compares (first unit, second unit or any), sorted, for
// the few first nodes it lists; "" when it takes the range of first units.
std::string Pairs(const CStartFilter &f) {
    std::vector<std::string> pairs;
    for (uint32_t i = 0; i < f.ctPairs; ++i) {
        std::string p(1, char(f.pairFirst[i]));
        p += f.pairSecond[i] ? char(f.pairSecond[i]) : '*';
        pairs.push_back(p);
    }
    std::sort(pairs.begin(), pairs.end());
    std::string out;
    for (const std::string &p : pairs) out += (out.empty() ? "" : ",") + p;
    return out;
}

struct PairCase {
    const char *name;
    const char *pattern;
    const char *pairs;
};

std::ostream &operator<<(std::ostream &os, const PairCase &c) { return os << "/" << c.pattern << "/"; }

class StartFilterPairs : public HostTest, public ::testing::WithParamInterface<PairCase> {};

// The pairs, and the skip over random subjects: the same position as one
// look at each unit gives (a line feed, or where a first node matches),
// from every start.
TEST_P(StartFilterPairs, PairsAndSkip) {
    const PairCase &c = GetParam();
    RE_HANDLE h = Compile(c.pattern);
    ASSERT_NE(h, nullptr);
    const CStartFilter &f = ToPattern(h)->GetStartFilter();
    ASSERT_NE(f.loop, nullptr);
    EXPECT_EQ(Pairs(f), c.pairs);
    // Whether the skip must stop at q: a line feed, or a first node's test
    // holds there (each listed node compared unit by unit).
    auto begins = [&f](const RE_CHAR *q, const RE_CHAR *end) {
        if (*q == u'\n') return true;
        if (!f.Has(*q)) return false;
        if (f.ctFirsts == 0) return true;
        for (uint32_t i = 0; i < f.ctFirsts; ++i) {
            const CStartFilter::First &first = f.firsts[i];
            if (first.set) {
                for (const RE_CHAR *m = first.value; *m; ++m)
                    if (*m == *q) return true;
            } else if (first.length <= size_t(end - q) &&
                       std::u16string(host::U16(q), first.length) ==
                           std::u16string(host::U16(first.value), first.length)) {
                return true;
            }
        }
        return false;
    };
    std::mt19937 rng(5);
    const char alphabet[] = "abcdehlmnostwxy \n";
    for (int round = 0; round < 300; ++round) {
        std::vector<RE_CHAR> s(size_t(rng() % 80));
        for (RE_CHAR &u : s) u = RE_CHAR(alphabet[rng() % (round % 3 == 0 ? 16 : 15)]);
        if (round % 5 == 0 && !s.empty()) {  // a first node's run planted somewhere
            const std::string lit = host::N(std::u16string(host::U16(f.firsts[0].value),
                                                           f.ctFirsts ? f.firsts[0].length : 1));
            const size_t at = rng() % s.size();
            for (size_t i = 0; i < lit.size() && at + i < s.size(); ++i) s[at + i] = RE_CHAR(lit[i]);
        }
        const RE_CHAR *end = s.data() + s.size();
        for (const RE_CHAR *from = s.data(); from <= end; ++from) {
            const RE_CHAR *expected = from;
            while (expected < end && !begins(expected, end)) ++expected;
            ASSERT_EQ(NextStart(f, from, end) - s.data(), expected - s.data())
                << "from " << (from - s.data()) << " of " << host::N(std::u16string(host::U16(s.data()), s.size()));
        }
    }
    RE_DeletePattern(h);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, StartFilterPairs,
    ::testing::Values(
        PairCase{"TwelveNames",
                 "(holmes|watson|moriarty|lestrade|hudson|mycroft|adler|baskerville|moran|gregson|"
                 "hopkins|wiggins)",
                 "ad,ba,gr,ho,hu,le,mo,my,wa,wi"},
        PairCase{"RunsAndACharacter", "ab|cd|e", "ab,cd,e*"},
        PairCase{"CharacterCoversRun", "ab|a|ac", "a*"},
        PairCase{"SetAndRun", "[xy]z|ha", "ha,x*,y*"},
        PairCase{"OnlySetsAndCharacters", "[ab]c|d", "a*,b*,d*"},
        PairCase{"SeventeenFirsts", "aa|ab|ac|ad|ae|af|ag|ah|ai|aj|ak|al|am|an|ao|ap|aq", ""},
        PairCase{"SeventeenPairs", "[a-q]x|bc", ""},
        PairCase{"RunNearTheEnd", "stow|tow|ow", "ow,st,to"}),
    host::CaseName());

// The units at which the pass's skip stops without asking NextStart
// (CStartFilter::Sure), and, for every unit below 256, that NextStart does
// stop there at once and spends nothing from the match limit, whatever
// follows (the subject repeats the unit). A long run beginning with the
// unit, listed before its single character, is compared and counted there:
// that unit is not sure.
struct SureCase {
    const char *name;
    const char *pattern;
    const char *sure;
};

std::ostream &operator<<(std::ostream &os, const SureCase &c) { return os << "/" << c.pattern << "/"; }

class StartFilterSure : public HostTest, public ::testing::WithParamInterface<SureCase> {};

TEST_P(StartFilterSure, StopsAtOnceWithoutSpending) {
    const SureCase &c = GetParam();
    RE_HANDLE h = Compile(c.pattern);
    ASSERT_NE(h, nullptr);
    const CStartFilter &f = ToPattern(h)->GetStartFilter();
    ASSERT_NE(f.loop, nullptr);
    std::string sure;
    for (unsigned u = 0; u < 256; ++u) {
        if (!f.Sure(RE_CHAR(u))) continue;
        sure += char(u);
        const std::vector<RE_CHAR> s(40, RE_CHAR(u));
        SetStepsLeft(1000);
        EXPECT_EQ(NextStart(f, s.data(), s.data() + s.size()), s.data()) << "unit " << u;
        EXPECT_EQ(StepsLeft(), 1000u) << "unit " << u;
    }
    EXPECT_EQ(sure, c.sure);
    SetStepsLeft(UINT64_MAX);
    RE_DeletePattern(h);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, StartFilterSure,
    ::testing::Values(
        SureCase{"Sets", "[ab]+c|[de]", "abde"},
        SureCase{"SetNotRun", "ab|[xy]", "xy"},
        SureCase{"CharacterNotRun", "a?ab", "a"},
        SureCase{"ShortRunBeforeCharacter", "aaaaaaaaaaaaaaa|a", "a"},
        SureCase{"LongRunBeforeCharacter", "aaaaaaaaaaaaaaaa|a", ""},
        SureCase{"CharacterBeforeLongRun", "a|aaaaaaaaaaaaaaaa", "a"},
        // Seventeen first nodes: the first characters alone decide.
        SureCase{"FirstCharactersAlone", "ab|ac|ad|ae|af|ag|ah|ai|aj|ak|al|am|an|ao|ap|aq|ar",
                 "a"},
        // The multi-literal search is asked first: nothing is sure.
        SureCase{"MultiLiteral", "cat|dog|cow", ""},
        SureCase{"MultiLiteralWithCharacter", "a?bc", ""}),
    host::CaseName());

// A long run listed before its unit's single character is compared, and
// counted, where NextStart stops: why that unit is not sure.
TEST_F(HostTest, LongFirstRunSpendsWhereTheSkipStops) {
    RE_HANDLE h = Compile("aaaaaaaaaaaaaaaa|a");
    ASSERT_NE(h, nullptr);
    const CStartFilter &f = ToPattern(h)->GetStartFilter();
    const std::vector<RE_CHAR> s(40, u'a');
    SetStepsLeft(1000);
    EXPECT_EQ(NextStart(f, s.data(), s.data() + s.size()), s.data());
    EXPECT_LT(StepsLeft(), 1000u);
    SetStepsLeft(UINT64_MAX);
    RE_DeletePattern(h);
}

}  // namespace
