// The matcher's bounded walk (short subjects, Ignore Case off) against its
// threads, on the cases where the walk's own shortcuts matter: loops taken
// as runs and backtracked into, group bounds restored on the way back, the
// alternates it never pushes, and every way it declines (subject too long,
// marks or job stack too small) and leaves the match to the threads. Each
// case has a pinned outcome that both must give.
#include "host.h"
#include "internal.h"

#include <string>

namespace {

// The bounded walk against the threads.
class WalkTest : public HostTest {};

// "no match", or "match" and each group's span as offsets (-1: no part).
std::string Outcome(RE_HANDLE h, const std::u16string &subject) {
    const int rc = RE_Match(h, subject.c_str());
    if (rc == REE_NOMATCH) return "no match";
    if (rc != REE_MATCH) return "code " + std::to_string(rc);
    const CPattern &p = *ToPattern(h);
    std::string out = "match";
    for (int32_t i = 0; i < p.GetParenCount(); ++i) {
        const PAREN_SPAN &s = p.GetParenSpans()[i];
        const long base = long(p.GetSubjectBase());
        out += " " + std::to_string(s.start ? s.start - p.GetSubject() + base : -1) + "-" +
               std::to_string(s.end ? s.end - p.GetSubject() + base : -1);
    }
    return out;
}

struct WalkCase {
    const char *pattern;
    std::u16string subject;
    const char *expected;
};

std::u16string Times(const char16_t *s, size_t n) {
    std::u16string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST_F(WalkTest, WalkAndThreadsGiveTheSameWinner) {
    const WalkCase cases[] = {
        // The benchmark's log line; a line that does not begin with digits.
        {"^(\\d+)-(\\d+)-(\\d+) (\\w+)", u"2024-03-15 WARN request 17", "match 0-4 5-7 8-10 11-15"},
        {"^(\\d+)-(\\d+)-(\\d+) (\\w+)", u"-- 2024/03/15 WARN restart", "no match"},
        // A run of a loop given back one position at a time.
        {"(a*)(a)", u"aaaa", "match 0-3 3-4"},
        {"(a*)(aa)b", u"aaaab", "match 0-2 2-4"},
        {"(\\w+)(\\d)x", u"ab12x", "match 0-3 3-4"},
        {"(a+?)(a*)", u"aaa", "match 0-1 1-3"},
        // A loop pruned by the length left, and one that takes nothing.
        {"(a*)aaa", u"aaaa", "match 0-1"},
        {"(x*)", u"", "match 0-0"},
        {"^(a*)$", u"aab", "no match"},
        // Bounds set on a failed branch go back to what they were.
        {"((a)b|(a)c)", u"ac", "match 0-2 -1--1 0-1"},
        {"(a)*", u"aaa", "match 2-3"},
        {"((a)|b)+", u"ab", "match 1-2 0-1"},
        {"(a|ab)(c|bcd)(d*)", u"abcd", "match 0-1 1-4 4-4"},
        // Nested loops: the marks keep the walk linear.
        {"(a+)+b", Times(u"a", 40), "no match"},
        // Runs whose marks cross from one word of them into the next.
        {"(a+)+b", Times(u"a", 150), "no match"},
        {"(a+)+b", Times(u"a", 150) + u"b", "match 0-150"},
        {"(\\w+)(\\w+)c", Times(u"w", 200) + u"c", "match 0-199 199-200"},
        {"((a|b)+)+c", Times(u"ab", 60) + u"c", "match 0-120 119-120"},
        // Many waiting alternates: the job stack overflows, the threads decide.
        {"(a|.)*z", Times(u"a", 200) + u"z", "match 199-200"},
        {"(a|.)*z", Times(u"a", 200), "no match"},
        // Within the walk's 1024 units, and past them.
        {"(b+)$", Times(u"a", 300) + u"bb", "match 300-302"},
        {"(b+)$", Times(u"a", 1100) + u"bb", "match 1100-1102"},
        // Too many marks for its buffer: every a? is a node with two ways in.
        {"(a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?)b", Times(u"a", 200) + u"b",
         "match 176-200"},
        // Line feeds: the search loop cannot pass one, a set can.
        {"(b)", u"a\nb", "no match"},
        {"a([\\n]b)", u"a\nb", "match 1-3"},
        {"(.)$", u"ab\n", "no match"},
    };
    for (const WalkCase &c : cases) {
        RE_HANDLE h = Compile(c.pattern);
        ASSERT_NE(h, nullptr) << c.pattern;
        ToPattern(h)->SetEngines(ENGINES_NO_WALK);
        const std::string threads = Outcome(h, c.subject);
        ToPattern(h)->SetEngines(ENGINES_ALL);
        EXPECT_EQ(Outcome(h, c.subject), c.expected) << "/" << c.pattern << "/ walked";
        EXPECT_EQ(threads, c.expected) << "/" << c.pattern << "/ threads alone";
        RE_DeletePattern(h);
    }
}

// The walk needs no block: a short subject that does not match costs none,
// one that matches costs the copy that its spans point into. The next
// match of about the same size allocates nothing; after a much smaller
// one the pattern does not keep the large block.
TEST_F(WalkTest, SubjectBlocksOfShortMatches) {
    host::State &s = host::S();
    RE_HANDLE h = Compile("^(\\d+)-(\\d+)");
    const long live = s.live;
    const uint64_t bytes = s.liveBytes;
    long allocations = s.allocations;
    EXPECT_EQ(RE_Match(h, u"x-1"), REE_NOMATCH);
    EXPECT_EQ(s.allocations, allocations);
    EXPECT_EQ(RE_Match(h, u"12-345"), REE_MATCH);
    EXPECT_EQ(s.live, live + 1);
    allocations = s.allocations;
    EXPECT_EQ(RE_Match(h, u"1234-56"), REE_MATCH);
    EXPECT_EQ(s.allocations, allocations) << "a match of about the same size allocates nothing";
    EXPECT_EQ(Replace(h, "\\2/\\1"), "56/1234");
    const std::u16string longer = u"1-" + std::u16string(200, u'7');
    EXPECT_EQ(RE_Match(h, longer.c_str()), REE_MATCH);
    const uint64_t heldLong = s.liveBytes - bytes;
    EXPECT_GE(heldLong, longer.size() * sizeof(RE_CHAR));
    EXPECT_EQ(RE_Match(h, u"9-8"), REE_MATCH);
    EXPECT_LT(s.liveBytes - bytes, heldLong / 2) << "the long subject's block is still held";
    EXPECT_EQ(s.live, live + 1);
    EXPECT_EQ(Replace(h, "\\2/\\1"), "8/9");
    EXPECT_EQ(RE_Match(h, u"x"), REE_NOMATCH);
    EXPECT_EQ(s.live, live);
    RE_DeletePattern(h);
}

}  // namespace
