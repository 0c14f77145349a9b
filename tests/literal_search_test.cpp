// The literal search (literal_search.cpp): each way it reads (one unit at a
// time, SSE2, AVX2), forced through its seam, against a plain search over
// the same subject, for short literals and for the long ones that the
// two-way search takes (periodic and not, stops inside a would-be match,
// windows past the stop scan's reach); which patterns it serves; and the
// matches it answers against the thread simulation's, spans and all.
#include "host.h"
#include "internal.h"
#include "literal_search.h"

#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// Where the literal first lies before the subject's first unit 0 or line
// feed (the search's stops); npos when it does not.
size_t PlainFind(const std::u16string &subject, const std::u16string &literal) {
    const size_t stop = subject.find_first_of(std::u16string(u"\n\0", 2));
    const size_t at = subject.find(literal);
    return at != std::u16string::npos && at + literal.size() <= stop ? at : std::u16string::npos;
}

// A 64-byte aligned buffer in which a subject is placed at any unit
// offset; the units after its terminator hold the literal again, so that a
// search that reads past the end and trusts what it finds is caught.
class Placed {
public:
    Placed(const std::u16string &subject, size_t offset, const std::u16string &bait)
        : m_buf(subject.size() + offset + bait.size() + 64) {
        uintptr_t at = reinterpret_cast<uintptr_t>(m_buf.data());
        RE_CHAR *base = m_buf.data() + ((64 - at % 64) % 64) / sizeof(RE_CHAR);
        for (RE_CHAR *p = m_buf.data(); p != m_buf.data() + m_buf.size(); ++p) *p = u'~';
        m_s = base + offset;
        for (size_t i = 0; i < subject.size(); ++i) m_s[i] = RE_CHAR(subject[i]);
        m_s[subject.size()] = 0;
        for (size_t i = 0; i < bait.size(); ++i) m_s[subject.size() + 1 + i] = RE_CHAR(bait[i]);
    }
    const RE_CHAR *Get() const { return m_s; }

private:
    std::vector<RE_CHAR> m_buf;
    RE_CHAR *m_s;
};

CLiteralPlan PlanOf(const std::u16string &literal, uint32_t nearUnit, uint32_t farUnit) {
    CLiteralPlan plan;
    plan.units = host::R(literal.c_str());
    plan.length = uint32_t(literal.size());
    plan.near = nearUnit;
    plan.far = farUnit;
    if (plan.length > CLiteralPlan::kJoined) FactoriseLiteral(plan);
    return plan;
}

// The search's answer as an offset (npos: not found), checking its stop.
size_t Search(const CLiteralPlan &plan, const RE_CHAR *s) {
    const RE_CHAR *stop = nullptr;
    const RE_CHAR *at = FindLiteral(plan, s, &stop);
    if (at) {
        EXPECT_EQ(stop, nullptr);
        return size_t(at - s);
    }
    // The stop is the first unit 0 or line feed.
    const RE_CHAR *first = s;
    while (*first != 0 && *first != u'\n') ++first;
    EXPECT_EQ(stop, first);
    return std::u16string::npos;
}

const char *const kPathNames[] = {"Scalar", "Sse2", "Avx2"};

// Each case runs once per way of reading; a way the CPU lacks is skipped.
class LiteralSearchPath : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (ForceLiteralPath(GetParam()) != LiteralPath(GetParam()))
            GTEST_SKIP() << kPathNames[GetParam()] << " is not available on this CPU";
    }
    void TearDown() override { ForceLiteralPath(-1); }
};

// Every literal length from 1 to 40, at every position around the blocks
// of 32 and 64 units, from subjects that begin at each unit offset of a
// 64-byte block, for each pair of units the search may look for.
TEST_P(LiteralSearchPath, EveryLengthPositionAndOffset) {
    for (size_t length = 1; length <= 40; ++length) {
        std::u16string literal;
        for (size_t i = 0; i < length; ++i) literal += char16_t(u'A' + i % 23);
        const uint32_t last = uint32_t(length - 1);
        const std::vector<std::pair<uint32_t, uint32_t>> pairs = {
            {0, last}, {0, 0}, {last, last}, {last / 2, last}, {0, last / 3}};
        for (size_t offset = 0; offset < 32; offset += (length % 3 == 0 ? 1 : 5)) {
            for (size_t at : {size_t(0), size_t(1), size_t(31), size_t(32), size_t(33), size_t(63),
                              size_t(64), size_t(95), size_t(127), size_t(128), size_t(200)}) {
                std::u16string subject(at, u'a');
                // Near misses before it: the first and the last unit in place, a middle one not.
                if (length >= 3 && at >= length + 2) {
                    std::u16string miss = literal;
                    miss[length / 2] = u'#';
                    subject.replace(0, length, miss);
                }
                subject += literal;
                subject += u"tail";
                const Placed placed(subject, offset, literal);
                for (const auto &pair : pairs) {
                    ASSERT_EQ(Search(PlanOf(literal, pair.first, pair.second), placed.Get()),
                              PlainFind(subject, literal))
                        << "length " << length << " at " << at << " offset " << offset << " pair "
                        << pair.first << "," << pair.second;
                }
            }
        }
    }
}

struct SubjectCase {
    const char *name;
    std::u16string literal;
    std::u16string subject;  // may hold units 0: the first one ends it
};

std::u16string Many(char16_t c, size_t n) { return std::u16string(n, c); }

const std::vector<SubjectCase> &SubjectCases() {
    static const std::vector<SubjectCase> cases = {
        {"AtStart", u"Holmes", u"Holmes and Watson" + Many(u'x', 100)},
        {"AtEnd", u"Holmes", Many(u'x', 100) + u"Holmes"},
        {"EndsAtTheTerminator", u"ab", Many(u'b', 63) + u"ab"},
        {"CutByTheTerminator", u"Holmes", Many(u'x', 70) + u"Holm"},
        {"Absent", u"Holmes", Many(u'x', 300)},
        {"EmptySubject", u"a", u""},
        {"AfterALineFeed", u"Holmes", Many(u'x', 40) + u"\nHolmes"},
        {"BeforeALineFeed", u"Holmes", Many(u'x', 40) + u"Holmes\n"},
        {"AcrossALineFeed", u"Holmes", Many(u'x', 40) + u"Hol\nmes"},
        {"LineFeedInTheFirstBlock", u"Holmes", u"ab\n" + Many(u'x', 200) + u"Holmes"},
        {"AfterAUnitZero", u"Holmes", Many(u'x', 90) + std::u16string(1, u'\0') + u"Holmes"},
        {"PairWithoutTheMiddle", u"Sherlock", Many(u'x', 33) + u"Sherxxck Sherlock"},
        {"OverlappingPrefix", u"aab", Many(u'a', 150) + u"b"},
        {"OneUnitRepeated", u"aaaa", u"aaa.aaa.aa" + Many(u'.', 60) + u"aaaa"},
        {"UnitsAbove255", u"\u4e2d\u6587", Many(u'\u4e2d', 70) + u"\u6587"},
        {"UnitAboveTheStops", u"\u0a00", Many(char16_t(0x0b), 64) + u"\u0a00"},
        {"CandidatesEverywhere", u"ab", Many(u'a', 64) + Many(u'b', 64)},
        {"ManyCandidatesNoMatch", u"axxb", Many(u'a', 17) + u"axyb" + Many(u'b', 90)},
    };
    return cases;
}

TEST_P(LiteralSearchPath, SubjectTable) {
    for (const SubjectCase &c : SubjectCases()) {
        const uint32_t last = uint32_t(c.literal.size() - 1);
        for (size_t offset : {size_t(0), size_t(3), size_t(8), size_t(17), size_t(31)}) {
            const Placed placed(c.subject, offset, c.literal);
            const size_t expected = PlainFind(c.subject, c.literal);
            EXPECT_EQ(Search(PlanOf(c.literal, 0, last), placed.Get()), expected)
                << c.name << " offset " << offset;
            EXPECT_EQ(Search(PlanOf(c.literal, last / 2, last), placed.Get()), expected)
                << c.name << " offset " << offset;
        }
    }
}

// ------------------------------------------------------- long literals

// Literals longer than kJoined units, the two-way search's: periodic ones
// (one unit, "ab" again and again, a period shorter than the literal), and
// ones whose critical factorisation lies late or early, against subjects
// that hold near misses, matches at either end, and stops inside a
// would-be match or far past the stop scan's first reach.
std::u16string Times(const std::u16string &unit, size_t n) {
    std::u16string out;
    for (size_t i = 0; i < n; ++i) out += unit;
    return out;
}

const std::u16string kNul(1, u'\0');

const std::vector<SubjectCase> &LongCases() {
    const std::u16string ab = Times(u"ab", 50);             // period 2
    const std::u16string abc = Times(u"abc", 30) + u"ab";   // period 3, 92 units
    const std::u16string aaab = Many(u'a', 99) + u"b";      // the split at its last unit
    const std::u16string baaa = u"b" + Many(u'a', 99);      // the split at its first
    std::u16string words;  // not periodic, units of every commonness
    for (int i = 0; i < 6; ++i) words += u"Sherlock Holmes, 221B ";
    const std::u16string wordsMiss = words.substr(0, 70) + u"#" + words.substr(71);
    static const std::vector<SubjectCase> cases = {
        {"OneUnitAbsent", Many(u'a', 100), Many(u'a', 99) + u"b" + Many(u'a', 99)},
        {"OneUnitAtStart", Many(u'a', 100), Many(u'a', 250)},
        {"OneUnitAfterMisses", Many(u'a', 100), Times(Many(u'a', 99) + u"b", 5) + Many(u'a', 100)},
        {"RunThenB", aaab, Many(u'a', 300) + u"b" + Many(u'a', 20)},
        {"RunThenBAbsent", aaab, Many(u'a', 5000)},
        {"RunThenBCut", aaab, Many(u'a', 98) + u"b" + Many(u'a', 99) + u"\nb"},
        {"BThenRun", baaa, Times(u"b" + Many(u'a', 98), 4) + baaa},
        {"AbabLate", ab, Times(u"ab", 49) + u"aab" + Times(u"ab", 60)},
        // The right part matches, the left does not: the next window's
        // known prefix ends just before a unit that differs.
        {"AbabAfterALeftMiss", ab, u"cb" + Times(u"ab", 49) + u"cb" + ab},
        // ... and the far unit of that next window differs too.
        {"AbabKnownPrefixThenAMiss", ab, u"cb" + Times(u"ab", 49) + u"cc" + ab},
        {"AbabAbsent", ab, Times(u"ab", 49) + u"a" + Times(u"ba", 49) + u"b"},
        {"PeriodShorterThanLength", abc, Times(u"abc", 29) + u"abd" + Times(u"abc", 40)},
        {"PeriodShorterAbsent", abc, Times(Times(u"abc", 29) + u"abd", 4)},
        {"AtStart", words, words + u"tail"},
        {"AtEnd", words, Many(u'x', 37) + words},
        {"ExactlyTheSubject", words, words},
        {"NearMissesOnly", words, Times(wordsMiss, 4)},
        {"LineFeedInside", words, words.substr(0, 80) + u"\n" + words.substr(81) + u"\n" + words},
        {"UnitZeroInside", words, words.substr(0, 80) + kNul + words.substr(80)},
        {"LineFeedJustAfter", words, Many(u'x', 10) + words + u"\n" + words},
        {"LineFeedFirst", words, u"\n" + words},
        {"CutAtTheEnd", words, Many(u'x', 10) + words.substr(0, words.size() - 1)},
        // Past kAhead (4,096 units): the stop scan reaches further in turn.
        {"FarIntoTheSubject", aaab, Many(u'a', 10000) + u"b"},
        {"FarLineFeed", aaab, Many(u'a', 9000) + u"\n" + Many(u'a', 100) + u"b"},
        {"FarUnitZero", words, Many(u'x', 9000) + kNul + words},
        {"FarPeriodic", ab, Times(u"ab", 3000) + u"a" + ab},
    };
    return cases;
}

// Each long case from several offsets, for pairs of units at either end,
// and a pair the periodic text holds everywhere.
TEST_P(LiteralSearchPath, LongLiterals) {
    for (const SubjectCase &c : LongCases()) {
        const uint32_t last = uint32_t(c.literal.size() - 1);
        const std::vector<std::pair<uint32_t, uint32_t>> pairs = {{0, last}, {0, 1}, {last / 2, last}};
        for (size_t offset : {size_t(0), size_t(1), size_t(8), size_t(31)}) {
            const Placed placed(c.subject, offset, c.literal);
            const size_t expected = PlainFind(c.subject, c.literal);
            for (const auto &pair : pairs)
                EXPECT_EQ(Search(PlanOf(c.literal, pair.first, pair.second), placed.Get()), expected)
                    << c.name << " offset " << offset << " pair " << pair.first << "," << pair.second;
        }
    }
}

// Random literals over two or three letters, made from a short random
// word repeated (periodic, with a mutation or not) or drawn freely, in
// subjects made of pieces of the literal, its mutants and stray units: the
// faults of a factorisation or a shift show as a missed or early match.
TEST_P(LiteralSearchPath, LongRandomAgainstAPlainSearch) {
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int trial = 0; trial < 600; ++trial) {
        const uint32_t letters = 2 + next(2);
        auto letter = [&] { return char16_t(u'a' + next(letters)); };
        std::u16string literal;
        const size_t length = 65 + next(140);
        if (next(3) != 0) {
            std::u16string word;
            for (uint32_t i = 0, n = 1 + next(7); i < n; ++i) word += letter();
            while (literal.size() < length) literal += word;
            literal.resize(length);
            if (next(2)) literal[next(uint32_t(length))] = letter();
        } else {
            for (size_t i = 0; i < length; ++i) literal += letter();
        }
        std::u16string subject;
        while (subject.size() < 1500) {
            const uint32_t kind = next(10);
            if (kind < 5) {
                subject += literal.substr(next(uint32_t(length)));
            } else if (kind < 8) {
                std::u16string mutant = literal.substr(0, length - next(4));
                mutant[next(uint32_t(mutant.size()))] = letter();
                subject += mutant;
            } else {
                subject += letter();
            }
        }
        if (next(4) == 0) subject[next(uint32_t(subject.size()))] = next(2) ? u'\n' : u'\0';
        const Placed placed(subject, next(32), literal);
        const size_t expected = PlainFind(subject, literal);
        const uint32_t last = uint32_t(length - 1);
        const uint32_t nearUnit = next(uint32_t(length - 1));
        const uint32_t farUnit = nearUnit + 1 + next(last - nearUnit);
        ASSERT_EQ(Search(PlanOf(literal, nearUnit, farUnit), placed.Get()), expected)
            << "trial " << trial << " literal " << host::N(literal) << " pair " << nearUnit << "," << farUnit;
    }
}

#if defined(__linux__)
// A subject whose terminator is the last unit before an unreadable page:
// no load may touch that page, wherever the search settles.
TEST_P(LiteralSearchPath, StopsBeforeAnUnreadablePage) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void *map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<char *>(map) + page, page, PROT_NONE), 0);
    RE_CHAR *units = static_cast<RE_CHAR *>(map);
    const size_t count = page / sizeof(RE_CHAR);
    const std::u16string literal = u"Sherlock";
    for (size_t i = 0; i + 1 < count; ++i) units[i] = u'S';
    units[count - 1] = 0;
    const CLiteralPlan plan = PlanOf(literal, 0, 7);
    for (size_t start : {size_t(0), size_t(5), count - 200, count - 65, count - 33, count - 9, count - 1})
        EXPECT_EQ(Search(plan, units + start), std::u16string::npos) << "start " << start;
    for (size_t i = 0; i < literal.size(); ++i) units[count - 1 - literal.size() + i] = RE_CHAR(literal[i]);
    for (size_t start : {size_t(0), count - 100, count - 1 - literal.size()})
        EXPECT_EQ(Search(plan, units + start), count - 1 - literal.size() - start) << "start " << start;
    munmap(map, 2 * page);
}
#else
TEST_P(LiteralSearchPath, StopsBeforeAnUnreadablePage) {
    GTEST_SKIP() << "needs mmap and mprotect to place an unreadable page";
}
#endif

INSTANTIATE_TEST_SUITE_P(Paths, LiteralSearchPath, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(kPathNames[info.param]);
                         });

// ------------------------------------------------------------ the plan

struct PlanCase {
    const char *name;
    const char *pattern;
    uint32_t options;
    const char *literal;  // "": no literal search
};

std::ostream &operator<<(std::ostream &os, const PlanCase &c) { return os << "/" << c.pattern << "/"; }

class LiteralPlanTest : public HostTest, public ::testing::WithParamInterface<PlanCase> {};

TEST_P(LiteralPlanTest, Literal) {
    const PlanCase &c = GetParam();
    RE_SetOptions(c.options);
    RE_HANDLE h = Compile(c.pattern);
    ASSERT_NE(h, nullptr) << "code " << RE_GetLastError();
    const CLiteralPlan &plan = ToPattern(h)->GetLiteralPlan();
    const std::string literal = plan.units ? host::N(std::u16string(host::U16(plan.units), plan.length)) : "";
    EXPECT_EQ(literal, c.literal);
    if (plan.units) {
        EXPECT_LE(plan.near, plan.far);
        EXPECT_LT(plan.far, plan.length);
        EXPECT_TRUE(plan.near < plan.far || plan.length == 1) << "two different units";
    }
    RE_DeletePattern(h);
}

#define LETTERS32 "abcdefghijklmnopqrstuvwxyzABCDEF"
#define LONG_A "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"  // 52 units
const char k64[] = LETTERS32 LETTERS32;
const char k65[] = LETTERS32 LETTERS32 "G";
#undef LETTERS32

INSTANTIATE_TEST_SUITE_P(
    Patterns, LiteralPlanTest,
    ::testing::Values(PlanCase{"Run", "Sherlock Holmes", 0, "Sherlock Holmes"},
                      PlanCase{"OneCharacter", "x", 0, "x"},
                      PlanCase{"InGroups", "((ab)c)", 0, "abc"},
                      PlanCase{"EmptyGroups", "()ab(())", 0, "ab"},
                      PlanCase{"IgnoreCaseCompiled", "ab", RE_OPT_IGNORE_CASE, "ab"},
                      PlanCase{"Alternation", "ab|cd", 0, ""},
                      PlanCase{"Set", "a[bc]", 0, ""},
                      PlanCase{"Repeat", "ab+", 0, ""},
                      PlanCase{"Anchored", "^ab", 0, ""},
                      PlanCase{"EndAnchor", "ab$", 0, ""},
                      PlanCase{"ExactMatch", "ab", RE_OPT_EXACT_MATCH, ""},
                      PlanCase{"LineFeedInside", "a\\x000Ab", 0, ""},
                      PlanCase{"Escaped", "a\\.b", 0, "a.b"},
                      // Runs of 32 units are joined: up to 64 in place, longer
                      // ones (the two-way search's) in the arena.
                      PlanCase{"Joined64", k64, 0, k64},
                      PlanCase{"Joined65", k65, 0, k65},
                      PlanCase{"JoinedAroundGroups", "(" LONG_A ")b(" LONG_A "(c))", 0,
                               LONG_A "b" LONG_A "c"},
                      PlanCase{"CountedCharacter", "a{70}", 0, LONG_A "aaaaaaaaaaaaaaaaaa"},
                      PlanCase{"LongWithASet", LONG_A LONG_A "[bc]", 0, ""},
                      PlanCase{"LongWithALineFeed", LONG_A LONG_A "\\x000A", 0, ""}),
    host::CaseName());

// The two units a candidate is found by: the rarest (the first of equals),
// then the rarest other one (of equals, the farthest from it; of two as
// far, the earlier). Short literals and long ones (the two-way search's
// candidates) alike.
TEST_F(HostTest, RareUnitsOfTheLiteral) {
    const std::string e40(40, 'e'), e30(30, 'e');
    const struct {
        const char *name;
        std::string literal;
        uint32_t nearUnit, farUnit;
    } rows[] = {
        {"two capitals", "Sherlock Holmes", 0, 9},
        {"one unit", "x", 0, 0},
        {"equal units: the farthest", "aaaa", 0, 3},
        {"the rarest letters", "the quick", 4, 8},
        {"the rarest twice: its other place", "ezqze", 1, 3},
        {"the rarest after a rare one", "qeeeze", 0, 4},
        {"two as far: the earlier", "eqe", 0, 1},
        {"units above U+007F", "a\\x4E00b\\x4E01c", 1, 3},
        {"long, two as far", e40 + "q" + e40, 0, 40},
        {"long, the rarest twice", e30 + "zq" + e30 + "z", 30, 62},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        RE_HANDLE h = Compile(row.literal);
        ASSERT_NE(h, nullptr);
        const CLiteralPlan &plan = ToPattern(h)->GetLiteralPlan();
        ASSERT_NE(plan.units, nullptr);
        EXPECT_EQ(plan.near, row.nearUnit);
        EXPECT_EQ(plan.far, row.farUnit);
        RE_DeletePattern(h);
    }
}

// ------------------------------------------------------------ the matches

struct MatchCase {
    const char *name;
    std::string pattern;
    std::u16string subject;
};

std::ostream &operator<<(std::ostream &os, const MatchCase &c) { return os << "/" << c.pattern << "/"; }

class LiteralMatchTest : public HostTest, public ::testing::WithParamInterface<MatchCase> {
protected:
    // Code, whole span and group spans of a match, by RE_Match or (start >=
    // 0) RE_MatchAt over the subject's units without a terminator.
    std::vector<int32_t> Answer(RE_HANDLE h, const std::u16string &s, int start, ENGINE_SET engines) {
        ToPattern(h)->SetEngines(engines);
        int code;
        std::vector<RE_CHAR> units(s.begin(), s.end());  // no terminator
        if (start < 0)
            code = RE_Match(h, host::R(s.c_str()));
        else
            code = RE_MatchAt(h, units.data(), uint32_t(units.size()), uint32_t(start), 0);
        std::vector<int32_t> out{code};
        for (int g = 0; code == REE_MATCH && g <= ToPattern(h)->GetParenCount(); ++g) {
            int32_t b = 0, e = 0;
            EXPECT_EQ(RE_GetSpan(h, g, &b, &e), REE_OK);
            out.push_back(b);
            out.push_back(e);
        }
        return out;
    }
};

TEST_P(LiteralMatchTest, SameAsTheThreads) {
    const MatchCase &c = GetParam();
    RE_SetOptions(0);
    RE_HANDLE h = Compile(c.pattern);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(ToPattern(h)->GetLiteralPlan().units, nullptr);
    const int size = int(c.subject.size());
    for (int start : {-1, 0, 1, 5, size / 2, size - 1}) {
        if (start > size) continue;
        const std::vector<int32_t> threads = Answer(h, c.subject, start, ENGINES_THREADS_ONLY);
        for (int path = LITERAL_SCALAR; path <= LITERAL_AVX2; ++path) {
            if (ForceLiteralPath(path) != LiteralPath(path)) continue;
            const std::vector<int32_t> literal = Answer(h, c.subject, start, ENGINES_ALL);
            EXPECT_EQ(literal, threads) << "start " << start << " path " << kPathNames[path];
            if (literal[0] == REE_MATCH) {
                const CPattern &p = *ToPattern(h);
                EXPECT_EQ(std::u16string(host::U16(p.GetSubject()), p.GetCopyLength()),
                          c.subject.substr(p.GetSubjectBase(), p.GetCopyLength()))
                    << "the copy, start " << start << " path " << kPathNames[path];
            }
        }
        ForceLiteralPath(-1);
    }
    RE_DeletePattern(h);
}

INSTANTIATE_TEST_SUITE_P(
    Subjects, LiteralMatchTest,
    ::testing::Values(
        MatchCase{"Late", "Sherlock Holmes", Many(u'x', 300) + u"Sherlock Holmes, late"},
        MatchCase{"Absent", "Sherlock Holmes", Many(u'x', 300) + u"Sherlock Holme"},
        MatchCase{"First", "ab", u"abab"},
        MatchCase{"Groups", "((ab)c)", Many(u'a', 70) + u"abcabc"},
        MatchCase{"EmptyGroups", "()ab(())", u"xxab"},
        MatchCase{"SecondLine", "ab", u"xx\nab"},
        MatchCase{"FirstLineEnd", "ab", u"xab\nab"},
        MatchCase{"UnitZeroBefore", "ab", u"x" + std::u16string(1, u'\0') + u"abab"},
        MatchCase{"OneCharacter", "b", Many(u'a', 100) + u"b"},
        MatchCase{"Long", "abcdefghijklmnopqrstuvwxyz0123456789ABCD", Many(u'a', 99) +
                  u"abcdefghijklmnopqrstuvwxyz0123456789ABCD"},
        // Longer than kJoined: the two-way search, its spans from the runs.
        MatchCase{"RunThenB", "a{99}b", Many(u'a', 300) + u"b" + Many(u'a', 50)},
        MatchCase{"RunThenBAbsent", "a{99}b", Many(u'a', 98) + u"b" + Many(u'a', 400)},
        MatchCase{"RunAtStart", "a{100}", Many(u'a', 130)},
        MatchCase{"GroupsBetweenRuns", "(a{40})(b)((a{40})c)", Many(u'a', 120) + u"b" + Many(u'a', 40) +
                  u"c" + Many(u'a', 40) + u"b" + Many(u'a', 40) + u"c"},
        MatchCase{"RepeatedGroup", "(ab){40}", Times(u"ab", 39) + u"a" + Times(u"ab", 45)},
        MatchCase{"PeriodShorterThanLength", "x(abc){30}ab", u"x" + Times(u"abc", 29) + u"abdx" +
                  Times(u"abc", 31)},
        MatchCase{"AtTheEnd", "(a{40}b){2}", Many(u'a', 70) + Times(Many(u'a', 40) + u"b", 2)},
        MatchCase{"LineFeedInside", "(a{40}b){2}", Times(Many(u'a', 40) + u"b", 1) + Many(u'a', 20) + u"\n" +
                  Many(u'a', 20) + u"b" + Times(Many(u'a', 40) + u"b", 2)},
        MatchCase{"UnitZeroInside", "(a{40}b){2}", Many(u'a', 40) + u"b" + Many(u'a', 20) + kNul +
                  Many(u'a', 20) + u"b" + Times(Many(u'a', 40) + u"b", 2)},
        MatchCase{"SecondLineOnly", "(a{40}b){2}", u"xx\n" + Times(Many(u'a', 40) + u"b", 2)}),
    host::CaseName());

// Under RE_OPT_FOLD_ONCE the folded twin's literal search answers a long
// literal over the folded units as the threads do through foldCase.
class FoldedLongLiteral : public HostTest {};

TEST_F(FoldedLongLiteral, SameAsTheThreads) {
    const uint32_t foldOnce = RE_OPT_IGNORE_CASE | RE_OPT_FOLD_ONCE;
    const std::u16string subject = Times(u"aB", 39) + u"a\n" + Times(u"xaB", 3) + Times(u"Ab", 40) + u"X" +
                                   Times(u"AB", 40) + u"x";
    RE_HANDLE h = Compile("(ab){40}(x)");
    ASSERT_NE(h, nullptr);
    std::vector<int32_t> answers[2];
    for (int i = 0; i < 2; ++i) {
        ToPattern(h)->SetEngines(i == 0 ? ENGINES_THREADS_ONLY : ENGINES_ALL);
        RE_SetOptions(i == 0 ? RE_OPT_IGNORE_CASE : foldOnce);
        for (int start : {-1, 0, 3, 100}) {
            const int code = start < 0 ? RE_Match(h, host::R(subject.c_str()))
                                       : RE_MatchAt(h, host::R(subject.c_str()), uint32_t(subject.size()),
                                                    uint32_t(start), i == 0 ? RE_OPT_IGNORE_CASE : foldOnce);
            answers[i].push_back(code);
            if (i == 1) {
                EXPECT_TRUE(ToPattern(h)->FoldedOnce()) << "start " << start;
            }
            for (int g = 0; code == REE_MATCH && g <= 2; ++g) {
                int32_t b = -1, e = -1;
                EXPECT_EQ(RE_GetSpan(h, g, &b, &e), REE_OK);
                answers[i].push_back(b);
                answers[i].push_back(e);
            }
        }
    }
    EXPECT_EQ(answers[1], answers[0]);
    EXPECT_EQ(answers[0][0], REE_NOMATCH);  // the first line holds none
    RE_SetOptions(0);
    RE_DeletePattern(h);
}

}  // namespace
