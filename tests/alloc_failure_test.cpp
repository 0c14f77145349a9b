// Allocation-failure sweeps: for representative patterns, subjects and
// templates, the k-th host allocation of a call fails, for every k until the
// call gets through. Each failed call must report code 4 with its level-3
// trace, leave no block behind, and leave the library working: the same call
// then succeeds with the answer it gives without any failure.
#include "host.h"
#include "internal.h"

namespace {

using host::S;

class AllocFailure : public HostTest {
protected:
    // The texts of groups 1 to 9 after a match.
    std::vector<std::string> Groups(RE_HANDLE p) {
        std::vector<std::string> g;
        for (int i = 1; i <= 9; ++i) g.push_back(Group(p, i));
        return g;
    }
};

const char *const kPatterns[] = {
    "a",
    "(b+)(c)",
    "abc|def|(gh)*?i",
    "a{3,5}b{2,}",
    "[a-z\\d_]+@[^\\s]+",
    "((a)|b){2,}x",
    "^\\w+\\s*$",
    "0123456789012345678901234567890123456789",  // two literal nodes
    "(((x)))|(y(z)?)",
    "[\\x0100-\\x01FF]\\u\\L",
    "(a{10}){5}",  // several growths of the node list
    "((((((((((((((((a|b)+))))))))))))))){2}",  // the parser's levels outgrow their place
    "(ab{40})c{20000}",  // a long literal, joined in an arena block of its own
};

TEST_F(AllocFailure, NewPattern) {
    for (uint32_t options : {0u, RE_OPT_EXACT_MATCH | RE_OPT_IGNORE_CASE}) {
        for (const char *pattern : kPatterns) {
            SCOPED_TRACE(pattern);
            RE_SetOptions(options);
            const std::u16string text = host::U(pattern);
            const SweepResult sweep = AllocationSweep([&] {
                RE_HANDLE h = RE_NewPattern(text.c_str());
                if (h) RE_DeletePattern(h);
                return h ? REE_OK : RE_GetLastError();
            });
            EXPECT_GT(sweep.failures, 0);
            EXPECT_EQ(sweep.code, REE_OK);
        }
    }
}

TEST_F(AllocFailure, NewPatternWithDumper) {
    UseDumper();
    const std::u16string text = host::U("(a|b)*c{2}");
    const SweepResult sweep = AllocationSweep([&] {
        RE_HANDLE h = RE_NewPattern(text.c_str());
        if (h) RE_DeletePattern(h);
        return h ? REE_OK : RE_GetLastError();
    });
    EXPECT_GT(sweep.failures, 0);
    EXPECT_EQ(sweep.code, REE_OK);
}

struct MatchCase {
    const char *pattern;
    uint32_t options;
    const char *subject;
};

const MatchCase kMatches[] = {
    {"(b+)(c)", 0, "abbcd"},
    {"(a|b)*c", 0, "abababababc"},
    {"(x+x+)+y", 0, "xxxxxxxxy"},
    {"(x+x+)+y", 0, "xxxxxxxx"},  // no match, many threads on the way
    {"(abc|a)(d?)", 0, "abcd"},   // a parked state that wins later
    {"((a)|(b))+?c", RE_OPT_IGNORE_CASE, "ABAbc"},
    {"[^a]{2,4}$", 0, "aaxyz"},
    {"(\\d+)-(\\d+)", RE_OPT_EXACT_MATCH, "12-345"},
    {"q", 0, ""},
    // Many threads at once: more than the matcher's first block of states.
    {"(a|b|c|d|e|f|g|h|i|j|k|l|m|n|o|p|q|r|s|t|u|v|w|x|y)*z", 0,
     "abcdefghijklmnopqrstuvwxyabcdefghijklmnopqrstuvwxyz"},
    {"(\\w+\\s?){3,5}$", 0, "one two three four five six"},
    // The search skipping ahead to where the pattern can begin.
    {"xyz(\\d)", 0, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaxyz7"},
    // Units above 255 in sets: pages the pass maps (their classes built in a
    // block of their own) and whole pages.
    {"([\\x4E00-\\x4E7F]|\\x5001)+\\x4E80", 0, "a\u4E00\u5001\u4E01\u4E80"},
    {"[^\\x0100-\\x01FF]{2}x", 0, "\u0100\u4E00\u4E01x"},
};

// Each attempt starts with no match held (a null subject drops it), so no
// block of an earlier match is there to be used again. With the threads
// alone every match allocates; as a host gets it, a short subject that does
// not match may be decided without any block.
TEST_F(AllocFailure, Match) {
    for (bool walkOff : {true, false}) {
        for (const MatchCase &c : kMatches) {
            SCOPED_TRACE(std::string(c.pattern) + " on " + c.subject +
                         (walkOff ? ", threads alone" : ""));
            RE_SetOptions(c.options);
            RE_HANDLE p = Compile(c.pattern);
            ASSERT_NE(p, nullptr);
            // The threads alone: neither the walk nor the deterministic pass.
            if (walkOff) ToPattern(p)->SetEngines(ENGINES_THREADS_ONLY);
            const std::u16string subject = host::U(c.subject);
            const int expected = RE_Match(p, subject.c_str());
            ASSERT_TRUE(expected == REE_MATCH || expected == REE_NOMATCH);
            const std::vector<std::string> groups =
                expected == REE_MATCH ? Groups(p) : std::vector<std::string>();
            const long liveAfterMatch = S().live;

            // At most the subject's copy stays behind a failed match.
            const SweepResult sweep = AllocationSweep(
                [&] {
                    RE_Match(p, nullptr);
                    return RE_Match(p, subject.c_str());
                },
                1,
                [&] {
                    // No match is held, so nothing to replace from.
                    EXPECT_EQ(Replace(p, "\\1"), "(null)");
                    EXPECT_EQ(RE_GetLastError(), REE_NOMATCH);
                    // The same match works again, and leaves exactly the
                    // blocks it left before.
                    EXPECT_EQ(RE_Match(p, subject.c_str()), expected);
                    if (expected == REE_MATCH) {
                        EXPECT_EQ(Groups(p), groups);
                    }
                    EXPECT_EQ(S().live, liveAfterMatch);
                });
            EXPECT_EQ(sweep.code, expected);
            if (walkOff || expected == REE_MATCH) {
                EXPECT_GT(sweep.failures, 0);
            }
            RE_DeletePattern(p);
            EXPECT_EQ(S().live, 0);
        }
    }
}

TEST_F(AllocFailure, Replace) {
    RE_HANDLE p = Compile("(b+)(c)(x?)");
    ASSERT_EQ(RE_Match(p, u"abbcd"), REE_MATCH);
    const char *const templates[] = {"", "plain", "<\\1|\\2|\\3>", "\\9\\", "\\1\\1\\1\\1\\1\\2\\2\\2"};
    for (const char *t : templates) {
        SCOPED_TRACE(t);
        const std::string expected = Replace(p, t);
        const long live = S().live;
        const std::u16string templ = host::U(t);
        const SweepResult sweep = AllocationSweep(
            [&] {
                RE_CHAR *r = RE_Replace(p, templ.c_str());
                if (r) RE_FreeReplacement(r);
                return r ? REE_OK : RE_GetLastError();
            },
            0,
            [&] {
                EXPECT_EQ(S().live, live);
                EXPECT_EQ(Replace(p, t), expected);  // the match is still held
            });
        EXPECT_EQ(sweep.failures, 1);  // one block: the result
    }
    RE_DeletePattern(p);
}

TEST_F(AllocFailure, Setters) {
    using Setter = int (*)(const RE_CHAR *);
    struct Case {
        Setter set;
        const char *probe;    // a pattern that uses the class
        const char *subject;  // matched by the default class, not by "#"
    };
    const Case cases[] = {{RE_SetWordChars, "^\\w$", "w"},
                          {RE_SetDigitChars, "^\\d$", "7"},
                          {RE_SetLowercaseChars, "^\\l$", "q"},
                          {RE_SetUppercaseChars, "^\\u$", "Q"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.probe);
        const long live = S().live;
        const SweepResult sweep = AllocationSweep([&] { return c.set(host::R(u"#")); }, 0, [&] {
            EXPECT_EQ(S().live, live);
            // The class is as it was: the default.
            RE_HANDLE p = Compile(c.probe);
            std::u16string s = host::U(c.subject);
            EXPECT_EQ(RE_Match(p, s.c_str()), REE_MATCH);
            RE_DeletePattern(p);
        });
        EXPECT_EQ(sweep.failures, 1);
        EXPECT_EQ(sweep.code, REE_OK);
        // The copy made on the successful attempt is current now.
        RE_HANDLE p = Compile(c.probe);
        EXPECT_EQ(RE_Match(p, u"#"), REE_MATCH);
        RE_DeletePattern(p);
        // Replacing a custom string: the new copy fails, the old one stays.
        S().failAt = 1;
        EXPECT_EQ(c.set(host::R(u"%")), REE_NOMEMORY);
        p = Compile(c.probe);
        EXPECT_EQ(RE_Match(p, u"#"), REE_MATCH);
        RE_DeletePattern(p);
    }
    // The special characters are copied into a fixed table: no allocation.
    S().failAll = true;
    EXPECT_EQ(RE_SetSpecialChars(u"^$/.[-]*+?(){}|"), REE_OK);
    EXPECT_EQ(RE_SetSpecialChars(u"^$\\.[-]*+?(){}|"), REE_OK);
    S().failAll = false;
}

}  // namespace
