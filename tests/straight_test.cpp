// The straight matcher (straight.cpp): which automata it decides, and its
// answers, spans and copies against the thread simulation's, by RE_Match
// and RE_MatchAt, on subjects shorter and longer than the walk takes.
#include "host.h"
#include "engines.h"

#include <cstdio>

#include <string>
#include <vector>

namespace {

struct StraightCase {
    const char *name;
    const char *pattern;
    uint32_t options;
    bool straight;
};

std::ostream &operator<<(std::ostream &os, const StraightCase &c) { return os << "/" << c.pattern << "/"; }

class StraightTest : public HostTest, public ::testing::WithParamInterface<StraightCase> {
protected:
    // Code, spans (whole match first) and copy of a match of s, by RE_Match
    // or (start >= 0) RE_MatchAt over units without a terminator.
    std::vector<std::u16string> Answer(RE_HANDLE h, const std::u16string &s, int start, ENGINE_SET engines) {
        ToPattern(h)->SetEngines(engines);
        const std::vector<RE_CHAR> units(s.begin(), s.end());
        const int code = start < 0 ? RE_Match(h, host::R(s.c_str()))
                                   : RE_MatchAt(h, units.data(), uint32_t(units.size()), uint32_t(start), 0);
        std::vector<std::u16string> out{std::u16string(1, char16_t(u'0' + code))};
        const CPattern &p = *ToPattern(h);
        for (int g = 0; code == REE_MATCH && g <= p.GetParenCount(); ++g) {
            int32_t b = 0, e = 0;
            EXPECT_EQ(RE_GetSpan(h, g, &b, &e), REE_OK);
            out.push_back(host::U(std::to_string(b) + "," + std::to_string(e)));
            // The copy holds the subject's units under every span.
            if (b >= 0) {
                EXPECT_TRUE(uint32_t(b) >= p.GetSubjectBase() &&
                            uint32_t(e) <= p.GetSubjectBase() + p.GetCopyLength())
                    << "group " << g << " at " << b << "," << e << " outside the copy";
            }
        }
        if (code == REE_MATCH) {
            EXPECT_EQ(std::u16string(host::U16(p.GetSubject()), p.GetCopyLength()),
                      s.substr(p.GetSubjectBase(), p.GetCopyLength()));
        }
        return out;
    }
};

TEST_P(StraightTest, SameAsTheThreads) {
    const StraightCase &c = GetParam();
    RE_SetOptions(c.options);
    RE_HANDLE h = Compile(c.pattern);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ToPattern(h)->IsStraight(), c.straight);
    const std::u16string subjects[] = {
        u"",
        u"2019-03-12 INFO request 5 served",
        u"-- 2019/03/12 WARN restart",
        u"2019-03-12 ",
        u"2019-03-12 x\nmore",
        u"aab",
        u"aaab\nab",
        u"b",
        u"ab",
        u"a",
        u"abab",
        u"xaab",
        std::u16string(1500, u'a') + u"b",
        std::u16string(1500, u'a'),
        u"1-2-3 " + std::u16string(1200, u'w'),
        // One unit; units above U+00FF; a unit 0 (RE_MatchAt reads past it).
        u"1",
        u"\n",
        u"\u0100",
        u"a\u0100b",
        u"\u0100\u0100a",
        u"x\u00e9\uffff",
        std::u16string(u"aa\0b", 4),
        std::u16string(u"a\0", 2),
        u"abcd",
        u"abc",
        u"12-abx",
        u"-ax",
    };
    for (const std::u16string &s : subjects) {
        for (int start : {-1, 0, 1}) {
            if (start > int(s.size())) continue;
            RE_SetOptions(c.options);
            const auto threads = Answer(h, s, start, ENGINES_THREADS_ONLY);
            const auto straight = Answer(h, s, start, ENGINES_ALL);
            EXPECT_EQ(straight, threads) << "subject of " << s.size() << " units from " << start;
        }
    }
    RE_DeletePattern(h);
}

// More distinct sets than the straight matcher keeps tables for, then a
// loop over one more: ^([a\x0080][a\x0081]...)[a\x00fe]*b.
std::string ManySets(int count) {
    std::string p = "^(";
    char set[16];
    for (int i = 0; i < count; ++i) {
        std::snprintf(set, sizeof set, "[a\\x%04X]", 0x80 + i);
        p += set;
    }
    return p + ")[a\\x00FE]*b";
}
const std::string kManySets = ManySets(int(kStraightTables) + 2);

class StraightBlocks : public HostTest {};

// A long subject without a match is settled where it lies: no block.
TEST_F(StraightBlocks, NoMatchTakesNone) {
    RE_HANDLE h = Compile("^(\\d+)-(\\w+)");
    ASSERT_NE(h, nullptr);
    const std::u16string s = u"12-" + std::u16string(3000, u' ');
    const long before = host::S().allocations;
    EXPECT_EQ(RE_Match(h, host::R(s.c_str())), REE_NOMATCH);
    EXPECT_EQ(host::S().allocations, before);
    RE_DeletePattern(h);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, StraightTest,
    ::testing::Values(
        StraightCase{"LogLine", "^(\\d+)-(\\d+)-(\\d+) (\\w+)", 0, true},
        StraightCase{"ExcludedExit", "^a+b", 0, true},
        StraightCase{"StarThenExcluded", "^(a*)(b)", 0, true},
        StraightCase{"RunToTheEnd", "^(\\w+)$", 0, true},
        StraightCase{"AnyToTheEnd", "^.*", 0, true},
        StraightCase{"ExcludingSetToTheEnd", "^([^b]*)", 0, true},
        StraightCase{"ExcludingSetThenExit", "^[^b]*(b)", 0, false},
        StraightCase{"ExactMatch", "a+b", RE_OPT_EXACT_MATCH, true},
        StraightCase{"RunsAndSets", "^ab[ab]x*", 0, true},
        StraightCase{"ExitTakesTheBody", "^a+a", 0, false},
        StraightCase{"ExitSetTakesTheBody", "^a+\\w", 0, false},
        StraightCase{"Lazy", "^a*?b", 0, false},
        StraightCase{"Alternation", "^(a|b)", 0, false},
        StraightCase{"Optional", "^ab?", 0, false},
        StraightCase{"SearchLoop", "a+b", 0, false},
        StraightCase{"IgnoreCase", "^a+b", RE_OPT_IGNORE_CASE, true},
        // Each kind of step on the path, and the bounds around them.
        StraightCase{"AnyThenChar", "^a.b", 0, true},
        StraightCase{"LiteralsToTheEnd", "^(ab)(cd)$", 0, true},
        StraightCase{"CharLoopThenPlus", "^(x*)a+", 0, true},
        StraightCase{"TableLoopsThenChars", "^(\\d*)-([ab]+)x", 0, true},
        StraightCase{"TableLoopThenBoundsThenChar", "^((\\d+))-", 0, true},
        StraightCase{"ExcludingSetLoopToTheEnd", "^a[^b]*$", 0, true},
        StraightCase{"AnyLoopToTheEnd", "^a.*$", 0, true},
        StraightCase{"EndMidway", "^a$b", 0, true},
        StraightCase{"EmptyGroups", "^()a()", 0, true},
        StraightCase{"NestedGroups", "^((a)(b+))$", 0, true},
        StraightCase{"BoundsAtTheEnd", "^a((b))", 0, true},
        StraightCase{"ExactMatchSet", "[0-9a]+", RE_OPT_EXACT_MATCH, true},
        StraightCase{"BolInAGroup", "(^a+)b", RE_OPT_EXACT_MATCH, true},
        // Members and characters above U+00FF, and the unit 0.
        StraightCase{"SetWithHighMembers", "^([a\\x0100]+)b", 0, true},
        StraightCase{"SetWithHighMemberOnce", "^[\\x0100b]a", 0, true},
        StraightCase{"ExcludingHighMember", "^[^\\x0100]*$", 0, true},
        StraightCase{"ExcludingHighMemberOnce", "^x[^\\x0100]", 0, true},
        StraightCase{"HighChar", "^(\\x0100+)a", 0, true},
        StraightCase{"HighCharLoopToTheEnd", "^a\\x0100*", 0, true},
        StraightCase{"NulChar", "^a\\x0000", 0, true},
        StraightCase{"NulCharLoop", "^a\\x0000*", 0, true},
        StraightCase{"ExcludedSetAboveFF", "^[^a]", 0, true},
        // Past the shared tables: the sets test their nodes.
        StraightCase{"ManySets", kManySets.c_str(), 0, true}),
    host::CaseName());

}  // namespace
