// The start filter a compiled pattern carries for its unanchored search
// (CPattern::GetStartFilter): which characters a match can begin with and,
// when one of them starts a run of two or more, the first nodes to look at.
// Each row is a pattern and the filter's summary: "none", or the first
// characters, then after "; " the listed first nodes (a run as its text, a
// set as [members]).
#include "host.h"
#include "internal.h"

#include <string>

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

}  // namespace
