// The multi-literal search (src/multi_literal.cpp): which patterns get it
// (only where every match begins with one of the literals), where it says a
// match can begin (against a plain scan for the literals), the same results
// with it and without it, its bound, and every refused block of its making.
// The reference matcher's table of literal alternations is in
// reference_matcher_test.cpp (AlternationsOfLiterals).
#include "engines.h"
#include "host.h"

#include <random>
#include <string>
#include <vector>

namespace {

using host::S;

const uint32_t EX = RE_OPT_EXACT_MATCH;
const uint32_t IC = RE_OPT_IGNORE_CASE;

class MultiLiteralTest : public HostTest {
protected:
    RE_HANDLE Compile16(const std::u16string &pattern, uint32_t options = 0) {
        RE_SetOptions(options);
        return RE_NewPattern(pattern.c_str());
    }
};

// What a match gives a host: the code and every group's span.
std::string Outcome(RE_HANDLE h, const std::u16string &subject) {
    const int code = RE_Match(h, subject.c_str());
    std::string out = std::to_string(code);
    if (code != REE_MATCH) return out;
    int groups = 0;
    RE_GetGroupCount(h, &groups);
    for (int g = 0; g <= groups; ++g) {
        int32_t b = -2, e = -2;
        RE_GetSpan(h, g, &b, &e);
        out += " " + std::to_string(b) + "-" + std::to_string(e);
    }
    return out;
}

struct Shape {
    const char *what;
    const char16_t *pattern;
    uint32_t options;
    bool search;
};

// Every path from the search loop must reach a character or a run before
// anything else; a search is kept only where a table of first characters
// would not do as well.
TEST_F(MultiLiteralTest, OnlyWhereEveryMatchBeginsWithALiteral) {
    const Shape shapes[] = {
        {"words", u"cat|dog|cow", 0, true},
        {"a group around the words", u"(Holmes|Watson|Adler)", 0, true},
        {"literals that begin others", u"ab|abc|b", 0, true},
        {"one-unit literals beside a run", u"a|b|cd", 0, true},
        {"units above 255", u"\u0100\u0101|\u0102|b\u4E00", 0, true},
        {"an anchor before one alternative", u"ab|^cd", 0, true},
        {"the end anchor as an alternative", u"ab|cd|$", 0, true},
        {"an optional first character", u"x?ab|cd", 0, true},
        {"a loop of words before a word", u"(ab|cd)*ef", 0, true},
        {"an empty alternative inside a group", u"(ab|)cd", 0, true},
        {"one literal: the start filter's", u"Sherlock Holmes", 0, false},
        {"one-unit literals only: the table is exact", u"a|b|c", 0, false},
        {"one first character: the filter's vector scan", u"cat|cow", 0, false},
        {"an empty alternative matches anywhere", u"ab|cd|", 0, false},
        {"an optional group matches anywhere", u"(ab|cd)?", 0, false},
        {"any character first", u"ab|.c", 0, false},
        {"a set first", u"ab|[cd]e", 0, false},
        {"no search loop: anchored", u"^(ab|cd)", 0, false},
        {"no search loop: Exact Match", u"ab|cd", EX, false},
    };
    for (const Shape &s : shapes) {
        SCOPED_TRACE(s.what);
        RE_HANDLE h = Compile16(s.pattern, s.options);
        ASSERT_NE(h, nullptr);
        const CStartFilter &f = ToPattern(h)->GetStartFilter();
        EXPECT_EQ(f.multi != nullptr, s.search);
        if (f.multi) {
            EXPECT_EQ(f.loop, ToPattern(h)->GetSearchLoop());
        }
        RE_DeletePattern(h);
    }
}

// Each alternation nested in the last alternative of the one around it
// keeps one more path waiting: kMultiPending of them at most.
TEST_F(MultiLiteralTest, PathsWaitingAreBounded) {
    auto nested = [](int depth) {
        std::u16string p;
        for (int i = 0; i < depth; ++i) p += u"ab|(";
        p += u"cd";
        return p + std::u16string(size_t(depth), u')');
    };
    for (int depth : {int(kMultiPending) - 2, int(kMultiPending) + 2}) {
        SCOPED_TRACE(depth);
        RE_HANDLE h = Compile16(nested(depth));
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(ToPattern(h)->GetStartFilter().multi != nullptr, depth < int(kMultiPending));
        EXPECT_EQ(Outcome(h, u"xxcxxabx").substr(0, 6), "1 5-7 ");
        ToPattern(h)->SetEngines(ENGINES_NO_MULTILIT);
        const std::string without = Outcome(h, u"xxcxxcdx");
        ToPattern(h)->SetEngines(ENGINES_ALL);
        EXPECT_EQ(Outcome(h, u"xxcxxcdx"), without);
        RE_DeletePattern(h);
    }
}

// The first position from `from` where one of the words begins, or the
// first line feed, or the end: a plain scan.
size_t FirstBeginning(const std::u16string &s, size_t from, const std::vector<std::u16string> &words) {
    for (size_t q = from; q < s.size(); ++q) {
        for (const std::u16string &w : words)
            if (s.compare(q, w.size(), w) == 0) return q;
        if (s[q] == u'\n') return q;
    }
    return s.size();
}

// Random sets of words over a few units (one above 255, a line feed inside
// some words), each a pattern of its own, searched from random positions of
// random subjects, short ones and ones long enough to be read in parts.
TEST_F(MultiLiteralTest, FindsTheFirstBeginningOrLineFeed) {
    const char16_t units[] = {u'a', u'b', u'c', u'\u00E9', u'\u0100'};
    std::mt19937 rng(1412);
    int searched = 0;
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<std::u16string> words(2 + rng() % 30);
        std::u16string pattern;
        for (std::u16string &w : words) {
            const size_t length = 1 + rng() % (trial % 3 == 0 ? 40 : 6);
            for (size_t i = 0; i < length; ++i)
                w += rng() % 25 == 0 ? u'\n' : units[rng() % DIM(units)];
            pattern += (pattern.empty() ? u"" : u"|") + w;
        }
        RE_HANDLE h = Compile16(pattern);
        ASSERT_NE(h, nullptr);
        const CStartFilter &f = ToPattern(h)->GetStartFilter();
        if (f.multi) {
            // Only the first kMultiMaxDepth units of a word are looked for.
            std::vector<std::u16string> heads;
            for (const std::u16string &w : words) heads.push_back(w.substr(0, kMultiMaxDepth));
            for (int k = 0; k < 6; ++k) {
                std::u16string s;
                const size_t length = rng() % (k < 3 ? 40 : 3000);
                const unsigned lineFeeds = k % 2 ? 2000 : 20;
                for (size_t i = 0; i < length; ++i)
                    s += rng() % lineFeeds == 0 ? u'\n' : units[rng() % DIM(units)];
                // A word placed late, so that long searches run far.
                if (length > 100 && k == 5) s.replace(length - 60, 0, words[rng() % words.size()]);
                // Or alone in units no word has, across the end of the first
                // of the parts a long search reads at once.
                if (length > 300 && k == 4) {
                    const std::u16string &w = words[rng() % words.size()];
                    s.assign(length, u'z');
                    s.replace(length / 4 - 1, w.size(), w);
                    s.resize(length);
                }
                const RE_CHAR *begin = host::R(s.c_str());
                const RE_CHAR *end = begin + s.size();
                for (size_t from : {size_t(0), s.size() / 3, s.size()}) {
                    const RE_CHAR *next = nullptr;
                    ASSERT_TRUE(MultiLiteralNext(*f.multi, begin + from, end, &next));
                    ASSERT_EQ(size_t(next - begin), FirstBeginning(s, from, heads))
                        << host::N(pattern) << " on " << host::N(s) << " from " << from;
                    ++searched;
                }
            }
        }
        RE_DeletePattern(h);
    }
    EXPECT_GT(searched, 3000);
}

// Turned off, the search leaves the start filter's table to decide, or no
// skip at all.
TEST_F(MultiLiteralTest, OffLeavesTheTable) {
    RE_HANDLE h = Compile16(u"cat|dog|cow");
    ASSERT_NE(h, nullptr);
    ToPattern(h)->SetEngines(ENGINES_NO_MULTILIT);
    const CStartFilter &f = ToPattern(h)->GetStartFilter();
    const std::u16string s = u"xxxxcxxxdog";
    const RE_CHAR *next = nullptr;
    EXPECT_FALSE(MultiLiteralNext(*f.multi, host::R(s.c_str()), host::R(s.c_str()) + s.size(), &next));
    EXPECT_EQ(next, nullptr);
    // The table of first characters and its listed runs find the dog.
    EXPECT_EQ(NextStart(f, host::R(s.c_str()), host::R(s.c_str()) + s.size()), host::R(s.c_str()) + 8);
    // Without a table (a run begins above 255) nothing is skipped.
    RE_HANDLE high = Compile16(u"\u0100at|dog|cow");
    ASSERT_NE(high, nullptr);
    ToPattern(high)->SetEngines(ENGINES_NO_MULTILIT);
    const CStartFilter &g = ToPattern(high)->GetStartFilter();
    ASSERT_NE(g.multi, nullptr);
    EXPECT_EQ(g.count, 0u);
    EXPECT_EQ(NextStart(g, host::R(s.c_str()), host::R(s.c_str()) + s.size()), host::R(s.c_str()));
    RE_DeletePattern(high);
    RE_DeletePattern(h);
}

// Alternations of literals in every shape the search takes, on subjects
// that hold their words, prefixes of them, line feeds and units above 255,
// long and short: the same code and spans with the search, without it, and
// with the threads alone; under Ignore Case, the same with RE_OPT_FOLD_ONCE
// (where the folded twin searches) as without it.
TEST_F(MultiLiteralTest, SameMatchesWithAndWithoutIt) {
    const char16_t *const patterns[] = {
        u"cat|dog|cow",
        u"(Holmes|Watson|Adler)",
        u"ab|abc|b",
        u"abc|bcd|cde|de",
        u"a|b|cd",
        u"\u0100\u0101|\u0102|b\u4E00",
        u"ab|^cd",
        u"ab|cd|$",
        u"x?ab|cd",
        u"(ab|cd)*ef",
        u"(ab|)cd",
        u"(a)(bc)|(b)c",
        u"x(ab|cd)y",
        u"(ab|abc)(c?)",
        u"(\u0100a|a\u0100)+b",
        u"a\nb|cd",
        u"(ca|ab)(t|c)",
        u"aaaa|aab|ab",
    };
    const char16_t units[] = {u'a', u'b', u'c', u'd', u'e', u'f', u'x', u'y', u'C',
                              u'A', u'\n', u'\u0100', u'\u0101', u'\u4E00'};
    std::mt19937 rng(77);
    int matched = 0;
    for (const char16_t *text : patterns) {
        SCOPED_TRACE(host::N(text));
        std::vector<std::u16string> subjects = {u"", u"ab", u"abc", u"xabcy", u"\ncd", u"cdab"};
        for (int k = 0; k < 60; ++k) {
            std::u16string s;
            const size_t length = rng() % (k % 4 == 0 ? 1200 : 16);
            for (size_t i = 0; i < length; ++i)
                s += units[rng() % (rng() % 50 == 0 ? DIM(units) : DIM(units) - 4)];
            subjects.push_back(s);
        }
        for (uint32_t options : {0u, IC}) {
            RE_HANDLE h = Compile16(text, options);
            ASSERT_NE(h, nullptr);
            for (const std::u16string &s : subjects) {
                RE_SetOptions(options);
                ToPattern(h)->SetEngines(ENGINES_NO_MULTILIT);
                const std::string without = Outcome(h, s);
                ToPattern(h)->SetEngines(ENGINES_THREADS_ONLY);
                const std::string threads = Outcome(h, s);
                ToPattern(h)->SetEngines(ENGINES_ALL);
                const std::string with = Outcome(h, s);
                ASSERT_EQ(with, without) << host::N(s);
                ASSERT_EQ(with, threads) << host::N(s);
                if (options & IC) {
                    RE_SetOptions(options | RE_OPT_FOLD_ONCE);
                    ASSERT_EQ(Outcome(h, s), with) << "with RE_OPT_FOLD_ONCE on " << host::N(s);
                    ToPattern(h)->SetEngines(ENGINES_NO_MULTILIT);
                    ASSERT_EQ(Outcome(h, s), with) << "folded, without the search, on " << host::N(s);
                    ToPattern(h)->SetEngines(ENGINES_ALL);
                }
                matched += with[0] == '1';
                // RE_MatchAt from inside the subject reads a window of its own.
                for (uint32_t start : {1u, uint32_t(s.size() / 2)}) {
                    if (start > s.size()) continue;
                    ToPattern(h)->SetEngines(ENGINES_NO_MULTILIT);
                    const int a = RE_MatchAt(h, host::R(s.c_str()), uint32_t(s.size()), start, options & IC);
                    int32_t ab = -1, ae = -1;
                    if (a == REE_MATCH) RE_GetSpan(h, 0, &ab, &ae);
                    ToPattern(h)->SetEngines(ENGINES_ALL);
                    const int b = RE_MatchAt(h, host::R(s.c_str()), uint32_t(s.size()), start, options & IC);
                    int32_t bb = -1, be = -1;
                    if (b == REE_MATCH) RE_GetSpan(h, 0, &bb, &be);
                    ASSERT_EQ(a, b) << "RE_MatchAt from " << start << " on " << host::N(s);
                    ASSERT_EQ(ab, bb);
                    ASSERT_EQ(ae, be);
                }
            }
            RE_DeletePattern(h);
        }
    }
    EXPECT_GT(matched, 200);
}

// Literals whose automaton would pass kMultiMaxTableBytes (600 runs of 32
// distinct units: some 19,000 rows of 600 classes): the search is given up
// at its first use, without a block that large, and the matches stay the
// same.
TEST_F(MultiLiteralTest, AnAutomatonPastItsBoundIsNotMade) {
    std::u16string pattern;
    for (int i = 0; i < 600; ++i) {
        if (i) pattern += u'|';
        for (int k = 0; k < 32; ++k) pattern += char16_t(0x4E00 + (i * 7 + k * 13) % 600);
    }
    RE_HANDLE h = Compile16(pattern);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(ToPattern(h)->GetStartFilter().multi, nullptr);
    const std::u16string last = pattern.substr(pattern.rfind(u'|') + 1);
    const std::u16string subject = std::u16string(500, u'\u4E01') + last + u"x";
    S().recordSizes = true;
    const std::string with = Outcome(h, subject);
    for (uint32_t size : S().sizes) EXPECT_LT(size, kMultiMaxTableBytes);
    S().recordSizes = false;
    ToPattern(h)->SetEngines(ENGINES_NO_MULTILIT);
    EXPECT_EQ(Outcome(h, subject), with);
    EXPECT_EQ(with, "1 500-532");
    RE_DeletePattern(h);
}

// Each block the search's making takes is refused in turn, from the
// compile (the first nodes it keeps) to the first match (its classes, its
// trie, its links): code 4 each time, nothing left once the pattern is
// deleted, and the pattern's match found when nothing is refused; also
// for the folded twin under RE_OPT_FOLD_ONCE.
TEST_F(MultiLiteralTest, EveryRefusedBlockOfItsMaking) {
    std::mt19937 rng(5);
    std::u16string pattern = u"(";
    std::vector<std::u16string> words;
    for (int i = 0; i < 300; ++i) {
        std::u16string w;
        for (int k = 0, n = 3 + int(rng() % 5); k < n; ++k) w += char16_t(u'a' + rng() % 26);
        words.push_back(w);
        pattern += (i ? u"|" : u"") + w;
    }
    pattern += u")";
    const std::u16string subject = std::u16string(300, u'.') + words[150] + u".";
    for (uint32_t options : {0u, IC | RE_OPT_FOLD_ONCE}) {
        SCOPED_TRACE(options);
        RE_HANDLE h = nullptr;
        const long before = S().live;
        const SweepResult sweep = AllocationSweep(
            [&] {
                RE_SetOptions(options);
                h = RE_NewPattern(pattern.c_str());
                if (!h) return RE_GetLastError();
                ToPattern(h)->SetEngines(ENGINES_NO_PASS);  // the threads skip by it too
                return RE_Match(h, subject.c_str());
            },
            1000,
            [&] {
                if (h) RE_DeletePattern(h);
                h = nullptr;
                EXPECT_EQ(S().live, before);
            });
        EXPECT_GT(sweep.failures, 5);
        EXPECT_EQ(sweep.code, REE_MATCH);
        ASSERT_NE(h, nullptr);
        int32_t b = -1, e = -1;
        RE_GetSpan(h, 1, &b, &e);
        EXPECT_EQ(b, 300);
        EXPECT_EQ(e, int32_t(300 + words[150].size()));
        RE_DeletePattern(h);
        EXPECT_EQ(S().live, before);
    }
}

}  // namespace
