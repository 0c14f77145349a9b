// The compiler under hostile input and a hostile host: nesting and group
// counts past the library's limits, automata of a hundred thousand nodes,
// every allocation failing in turn, and tables the host replaced.
#include "host.h"
#include "internal.h"

#include <algorithm>
#include <climits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

std::string Repeat(const std::string &s, int n) {
    std::string out;
    out.reserve(s.size() * n);
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

class CompileRobustnessTest : public HostTest {
protected:
    void ExpectParenError(const std::string &pattern, const std::string &message) {
        host::S().traces.clear();
        EXPECT_EQ(Compile(pattern), nullptr);
        EXPECT_EQ(RE_GetLastError(), REE_PAREN);
        ASSERT_FALSE(host::S().traces.empty());
        EXPECT_EQ(host::S().traces.back(), (host::TraceRecord{TRACE_ERROR, REE_PAREN, message}));
        EXPECT_EQ(host::S().live, 0);
    }
};

// Nesting is bounded so that the recursive descent keeps to a few hundred
// native frames; deeper text fails with a message instead of a crash.
TEST_F(CompileRobustnessTest, DeepNestingFailsCleanly) {
    ExpectParenError(Repeat("(", 100000), "parentheses nested too deeply");
    ExpectParenError(Repeat("(", 100000) + Repeat(")", 100000), "parentheses nested too deeply");
    ExpectParenError(Repeat("(a|", 100000), "parentheses nested too deeply");
}

TEST_F(CompileRobustnessTest, NestingLimitIs250) {
    RE_HANDLE p = Compile(Repeat("(", 250) + "a" + Repeat(")", 250));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ToPattern(p)->GetParenCount(), 250);
    RE_DeletePattern(p);
    ExpectParenError(Repeat("(", 251) + "a" + Repeat(")", 251), "parentheses nested too deeply");
}

// Group ids are 16-bit: 32767 groups are numbered 0 to 32766, one more would
// wrap the counter to a negative group count.
TEST_F(CompileRobustnessTest, GroupCountLimit) {
    RE_HANDLE p = Compile(Repeat("()", 32767));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ToPattern(p)->GetParenCount(), 32767);
    RE_DeletePattern(p);
    ExpectParenError(Repeat("()", 40000), "too many parentheses");
    // Copies of a group share its id, so they do not count.
    p = Compile(Repeat("()", 32766) + "(a){100}");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ToPattern(p)->GetParenCount(), 32767);
    RE_DeletePattern(p);
}

struct BigCase {
    std::string pattern;
    uint32_t nodes;      // nodes in the list, search loop included
    int32_t minLength;   // of the start node
};

// Long chains of nodes: the minimum-length pass must not recurse per node.
TEST_F(CompileRobustnessTest, LargeAutomataCompile) {
    const BigCase cases[] = {
        {"a{32767}", 32767 + 2 + 2, 32767},           // no upper bound: a loop at the end
        {"a{65535}", 65535 + 2, 65535},
        {"(a{1000}){100}", 100 * 1002 + 2, 100000},
        {"((ab){2}){5000}", 5000 * 8 + 2, 20000},
        {Repeat("a|", 50000) + "b", 50001 + 1 + 50000 + 2, 1},  // a chain of 50000 forks
        {Repeat("a?", 30000), 30000 * 3 + 2, 0},
        {"(a{0,30000})", 1 + 30000 * 3 + 1 + 2, 0},
    };
    for (const BigCase &c : cases) {
        SCOPED_TRACE(c.pattern.substr(0, 20));
        RE_HANDLE p = Compile(c.pattern);
        ASSERT_NE(p, nullptr) << "code " << RE_GetLastError();
        const CPattern *pattern = ToPattern(p);
        EXPECT_EQ(pattern->GetNodeCount(), c.nodes);
        EXPECT_EQ(pattern->GetStart()->GetMinLength(), c.minLength);
        RE_DeletePattern(p);
        EXPECT_EQ(host::S().live, 0);
    }
}

// Every allocation of a compile fails in turn: each failure returns null
// with code 4 and its one level-3 trace, and gives every block back.
TEST_F(CompileRobustnessTest, AllocationFailureSweep) {
    UseDumper();
    const char *patterns[] = {
        "(b+)(c)",
        "a{2,4}?|[^a-z\\d]+x",
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN",
        "(a*b){2}\\w\\D",
        "((ab){2}){20}",
        "^a$|(|b)c{1,3}",
        "[\\x00FF-\\x0100]",  // fails by itself once the memory is there
    };
    for (const char *pattern : patterns) {
        SCOPED_TRACE(pattern);
        const std::u16string text = host::U(pattern);
        const SweepResult sweep = AllocationSweep(
            [&] {
                RE_HANDLE p = RE_NewPattern(text.c_str());
                if (p) RE_DeletePattern(p);
                return p ? REE_OK : RE_GetLastError();
            },
            0,
            [] {
                const std::vector<host::TraceRecord> expected = {
                    {TRACE_ENTRY, 0, "Function RE_NewPattern entered"}, host::kNoMemoryTrace};
                EXPECT_EQ(host::S().traces, expected);
            });
        EXPECT_GE(sweep.failures, 2);
    }
}

// A host that refuses every block gets null and code 4 at once.
TEST_F(CompileRobustnessTest, NoMemoryAtAll) {
    host::S().failAll = true;
    EXPECT_EQ(Compile("a"), nullptr);
    host::S().failAll = false;
    EXPECT_EQ(RE_GetLastError(), REE_NOMEMORY);
    EXPECT_EQ(host::S().traces.back(),
              (host::TraceRecord{TRACE_INTERNAL, REE_NOMEMORY, "Cannot REALLOC() enough memory!\n"}));
}

struct TableCase {
    const char *pattern;
    const char *dump;
};

void CheckDumps(const std::vector<TableCase> &cases) {
    for (const TableCase &c : cases) {
        SCOPED_TRACE(c.pattern);
        host::S().dump.clear();
        const std::u16string text = host::U(c.pattern);
        RE_HANDLE p = RE_NewPattern(text.c_str());
        ASSERT_NE(p, nullptr) << "code " << RE_GetLastError();
        EXPECT_EQ(host::S().dump, c.dump);
        RE_DeletePattern(p);
    }
}

// The special characters are read from the host's table at every compile:
// with '/' as the escape and '#' as the star, the old characters are plain.
TEST_F(CompileRobustnessTest, ReplacedSpecialCharacters) {
    UseDumper();
    RE_SetOptions(RE_OPT_EXACT_MATCH);
    ASSERT_EQ(RE_SetSpecialChars(u"^$/.[-]#+?(){}|"), REE_OK);
    CheckDumps(
        {
            {"/d",
             "Automaton flags: Exact Match\t  Start Node: 01\n\n"
             "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CInclSetNode\n\tValue: \"0123456789\"\n"
             "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
            {"\\d/t",
             "Automaton flags: Exact Match\t  Start Node: 01\n\n"
             "Node: 01,  Next: 02,  Min. Target Length: 3,  Type: CLitsNode\n\tValue: \"\\d\\t\"\n"
             "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
            {"a*#",
             "Automaton flags: Exact Match\t  Start Node: 01\n\n"
             "Node: 01,  Next: 04,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
             "Node: 02,  Next: 04,  Min. Target Length: 1,  Type: CCharNode\n\tValue: '*'\n"
             "Node: 03,  Next: 05,  Min. Target Length: 0,  Type: CJoinNode\n"
             "Node: 04,  Next: 02,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 05\tFork Type: LOOP_NEXT\n"
             "Node: 05,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
            {"[/]\\]",
             "Automaton flags: Exact Match\t  Start Node: 01\n\n"
             "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CInclSetNode\n\tValue: \"]\\\"\n"
             "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
            {"/#/\\",
             "Automaton flags: Exact Match\t  Start Node: 01\n\n"
             "Node: 01,  Next: 02,  Min. Target Length: 2,  Type: CLitsNode\n\tValue: \"#\\\"\n"
             "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
        });
    RE_SetOptions(0);
}

// The parser looks a unit's roles up in a table below U+0080 and searches
// above it: both must follow every list the host sets, duplicates and
// units that share their low six bits with a special one included.
TEST_F(CompileRobustnessTest, SpecialRolesFollowTheHostsList) {
    const std::u16string lists[] = {
        u"^$\\.[-]*+?(){}|",
        u"^$/.[-]#+?(){}|",            // '\\' and '*' plain again
        u"^$\\.[-]\u00D7\u4E00?(){}|",  // quantifiers above U+007F
        u"^$\\.[-]**?(){}|",           // one unit, two roles
        u"^$\\.[-]\u4E2A+?(){}|",       // U+4E2A: '*' & 63, as its mask bit
    };
    for (const std::u16string &list : lists) {
        SCOPED_TRACE(host::N(list));
        ASSERT_EQ(RE_SetSpecialChars(host::R(list.c_str())), REE_OK);
        for (uint32_t c = 1; c <= 0xFFFF; ++c) {
            SpecialRoles expected = 0;
            for (int i = 0; i < SC_COUNT; ++i)
                if (list[size_t(i)] == c) expected |= SpecialRoles(1) << i;
            if (RolesOf(RE_CHAR(c)) != expected) {
                ADD_FAILURE() << "unit " << c << ": roles " << RolesOf(RE_CHAR(c)) << ", not " << expected;
                break;
            }
        }
    }
    ASSERT_EQ(RE_SetSpecialChars(host::R(lists[0].c_str())), REE_OK);
}

// A special character wins over every other meaning of an escape: with 't'
// special, "\t" is the letter.
TEST_F(CompileRobustnessTest, SpecialCharacterWinsOverEscapeLetter) {
    UseDumper();
    RE_SetOptions(RE_OPT_EXACT_MATCH);
    ASSERT_EQ(RE_SetSpecialChars(u"^$\\.[-]*+?(){}t"), REE_OK);  // 't' separates alternatives
    CheckDumps(
        {
            {"\\t",
             "Automaton flags: Exact Match\t  Start Node: 01\n\n"
             "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 't'\n"
             "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
        });
    RE_SetOptions(0);
}

// The class setters change the sets of later compiles, not of earlier ones.
TEST_F(CompileRobustnessTest, ClassSettersAffectLaterCompiles) {
    UseDumper();
    RE_HANDLE before = Compile("^\\d$");
    ASSERT_NE(before, nullptr);
    ASSERT_EQ(RE_SetDigitChars(u"01"), REE_OK);
    ASSERT_EQ(RE_SetWordChars(u"xyz"), REE_OK);
    ASSERT_EQ(RE_SetLowercaseChars(u""), REE_OK);
    ASSERT_EQ(RE_SetUppercaseChars(u"Q"), REE_OK);
    RE_SetOptions(RE_OPT_EXACT_MATCH);
    CheckDumps(
        {
            {"\\d",
             "Automaton flags: Exact Match\t  Start Node: 01\n\n"
             "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CInclSetNode\n\tValue: \"01\"\n"
             "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
            {"[\\d2]",
             "Automaton flags: Exact Match\t  Start Node: 01\n\n"
             "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CInclSetNode\n\tValue: \"012\"\n"
             "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
            {"\\W",
             "Automaton flags: Exact Match\t  Start Node: 01\n\n"
             "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CExclSetNode\n\tValue: \"xyz\"\n"
             "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
            {"\\l",
             "Automaton flags: Exact Match\t  Start Node: 01\n\n"
             "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CInclSetNode\n\tValue: \"\"\n"
             "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
            {"[\\u\\l]",
             "Automaton flags: Exact Match\t  Start Node: 01\n\n"
             "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CInclSetNode\n\tValue: \"Q\"\n"
             "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
        });
    RE_SetOptions(0);
    EXPECT_EQ(RE_Match(before, u"2"), REE_MATCH);  // compiled with the default digits
    RE_HANDLE after = Compile("^\\d$");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(RE_Match(after, u"2"), REE_NOMATCH);
    EXPECT_EQ(RE_Match(after, u"1"), REE_MATCH);
    RE_DeletePattern(after);
    RE_DeletePattern(before);
}

// U+0000 from \x0000 ends the texts it is copied into: a run's value and a
// set's member string stop before it (the rest of the run is lost).
TEST_F(CompileRobustnessTest, NulCharacterEndsValues) {
    UseDumper();
    RE_SetOptions(RE_OPT_EXACT_MATCH);
    CheckDumps(
        {
            {"a\\x0000b",
             "Automaton flags: Exact Match\t  Start Node: 01\n\n"
             "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CLitsNode\n\tValue: \"a\"\n"
             "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
            {"[a\\x0000b]",
             "Automaton flags: Exact Match\t  Start Node: 01\n\n"
             "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CInclSetNode\n\tValue: \"a\"\n"
             "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
            {"[\\x0000-\\x0002]",
             "Automaton flags: Exact Match\t  Start Node: 01\n\n"
             "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CInclSetNode\n\tValue: \"\"\n"
             "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
        });
    RE_SetOptions(0);
}

// The last unit of a page ends a range: U+FFFF must not wrap a counter.
TEST_F(CompileRobustnessTest, RangeUpToFFFF) {
    RE_SetOptions(RE_OPT_EXACT_MATCH);
    RE_HANDLE p = Compile("[\\xFF00-\\xFFFF]");
    RE_SetOptions(0);
    ASSERT_NE(p, nullptr);
    const CStrNode *set = dynamic_cast<const CInclSetNode *>(ToPattern(p)->GetStart());
    ASSERT_NE(set, nullptr);
    const RE_CHAR *v = set->GetValue();
    ASSERT_EQ(WcsLen(v), 256u);
    EXPECT_EQ(v[0], 0xFF00);
    EXPECT_EQ(v[255], 0xFFFF);
    RE_DeletePattern(p);
}

// What every compiled automaton must satisfy, checked against an oracle of
// its own: ids 1..count in list order, no reachable link naming a join, and
// every reachable node's length the true least number of characters on a
// path from it to the end (a fixpoint over all edges, loop bodies included).
void CheckAutomaton(const CPattern &pattern, const std::string &text) {
    const CNodeList &list = pattern.GetNodeList();
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        ASSERT_EQ(list.GetNode(i)->GetId(), i + 1) << text;
    auto successors = [](const CNode *n) {
        std::vector<const CNode *> out{n->GetNext()};
        if (n->IsFork()) out.push_back(static_cast<const CForkNode *>(n)->GetAlternate());
        return out;
    };
    std::vector<const CNode *> reachable;
    std::set<const CNode *> seen;
    std::vector<const CNode *> todo{pattern.GetStart()};
    while (!todo.empty()) {
        const CNode *n = todo.back();
        todo.pop_back();
        if (!n || !seen.insert(n).second) continue;
        ASSERT_FALSE(n->IsJoin()) << text << ": join " << n->GetId() << " reachable";
        reachable.push_back(n);
        for (const CNode *s : successors(n)) todo.push_back(s);
    }
    std::map<const CNode *, int64_t> dist;
    for (const CNode *n : reachable) dist[n] = INT64_MAX / 4;
    for (bool changed = true; changed;) {
        changed = false;
        for (const CNode *n : reachable) {
            int64_t best = INT64_MAX / 4;
            for (const CNode *s : successors(n)) best = std::min(best, s ? dist[s] : 0);
            const int64_t d = best + n->ConsumedChars();
            if (d < dist[n]) {
                dist[n] = d;
                changed = true;
            }
        }
    }
    for (const CNode *n : reachable)
        EXPECT_EQ(n->GetMinLength(), dist[n]) << text << ": node " << n->GetId();
}

bool IsCompileError(int code) {
    static const std::set<int> codes = {REE_EMPTY,     REE_SETPREDEF, REE_RANGE,      REE_RANGEPREDEF,
                                        REE_PAREN,     REE_SETEND,    REE_BRACE,      REE_DIGIT,
                                        REE_UPPERLIMIT, REE_ESCAPEEND, REE_HEX,       REE_EMPTYATOM,
                                        REE_UNEXPECTED, REE_ILLEGAL};
    return codes.count(code) != 0;
}

// Compiles one text: either a sound automaton, or a compile error reported
// as the last trace at the user-error level; nothing left behind either way.
void CompileAndCheck(const std::u16string &text) {
    host::S().traces.clear();
    RE_HANDLE p = RE_NewPattern(text.c_str());
    const std::string shown = host::N(text);
    if (p) {
        CheckAutomaton(*ToPattern(p), shown);
        RE_DeletePattern(p);
    } else {
        const int code = RE_GetLastError();
        ASSERT_TRUE(IsCompileError(code)) << shown << ": code " << code;
        ASSERT_FALSE(host::S().traces.empty());
        EXPECT_EQ(host::S().traces.back().level, TRACE_ERROR) << shown;
        EXPECT_EQ(host::S().traces.back().code, code) << shown;
    }
    ASSERT_EQ(host::S().live, 0) << shown;
}

// Every text of up to three characters over the language's characters, and
// of four over a smaller set.
TEST_F(CompileRobustnessTest, ExhaustiveShortPatterns) {
    const std::u16string wide = u"ab()|*+?{}1,[]^$.-\\d";
    const std::u16string narrow = u"a()|*?{}1[]-\\";
    auto all = [](const std::u16string &alphabet, size_t length) {
        std::vector<size_t> digits(length, 0);
        std::u16string text(length, u' ');
        for (;;) {
            for (size_t i = 0; i < length; ++i) text[i] = alphabet[digits[i]];
            CompileAndCheck(text);
            if (::testing::Test::HasFatalFailure()) return;
            size_t i = 0;
            while (i < length && ++digits[i] == alphabet.size()) digits[i++] = 0;
            if (i == length) return;
        }
    };
    for (size_t length = 1; length <= 3; ++length) all(wide, length);
    all(narrow, 4);
}

// Longer random texts from a fixed seed, with small counts so that nested
// repetitions stay small.
TEST_F(CompileRobustnessTest, RandomPatterns) {
    const std::u16string alphabet = u"aab()(|*+?{}12,[]^$.-\\dwx0";
    std::mt19937 rng(20240601);
    for (int i = 0; i < 20000 && !HasFatalFailure(); ++i) {
        std::u16string text(5 + rng() % 12, u' ');
        for (char16_t &c : text) c = alphabet[rng() % alphabet.size()];
        CompileAndCheck(text);
    }
}

}  // namespace
