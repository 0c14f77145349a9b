// The engines' fixed sizes, each shown at its edge by what a host sees: the
// blocks a compile or a match asks for, what a pattern holds between
// matches, and (from inside) the start filter a pattern compiles to. Past
// the engines' sizes only the engine that decides changes, so those cases
// also pin the outcome.
#include "host.h"
#include "internal.h"

#include <random>
#include <string>
#include <vector>

namespace {

using host::S;

const uint64_t kKiB = 1024;

// The most bytes the host held at once since it was last set.
uint64_t g_peakBytes = 0;

void *PeakMalloc(uint32_t size) {
    void *p = host::Malloc(size);
    if (S().liveBytes > g_peakBytes) g_peakBytes = S().liveBytes;
    return p;
}

std::u16string RandomAB(std::mt19937 &rng, size_t n) {
    std::u16string s(n, u'a');
    for (char16_t &c : s) c = (rng() & 1) ? u'a' : u'b';
    return s;
}

std::string Repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

class LimitsTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        RE_CALLBACKS t = host::Table();
        t.malloc = PeakMalloc;
        ASSERT_EQ(RE_Init(&t), REE_OK);
        S().traces.clear();
    }

    RE_HANDLE Compile16(const std::u16string &pattern) { return RE_NewPattern(pattern.c_str()); }

    // One match: its code, and *blocks, the host blocks it asked for.
    int Match(RE_HANDLE h, const std::u16string &subject, long *blocks) {
        const long before = S().allocations;
        const int code = RE_Match(h, subject.c_str());
        *blocks = S().allocations - before;
        return code;
    }

    // The bytes a pattern holds beyond `compiled` (what it held when it was
    // compiled) and its last match's subject block.
    static uint64_t Held(RE_HANDLE h, uint64_t compiled) {
        const RE_CHAR *subject = ToPattern(h)->GetSubject();
        const uint64_t copy = subject ? BlockSize(subject) + kBlockHeader : 0;
        return S().liveBytes - compiled - copy;
    }

    // nodes + 1 + every unit of every literal run: the deterministic pass's
    // places, by which it sizes its scratch.
    static uint64_t Places(RE_HANDLE h) {
        const CNodeList &list = ToPattern(h)->GetNodeList();
        uint64_t places = uint64_t(list.GetCount()) + 1;
        for (uint32_t i = 0; i < list.GetCount(); ++i) {
            const CNode *n = list.GetNode(i);
            if (n->GetKind() == NK_LITS) places += static_cast<const CLitsNode *>(n)->GetLength();
        }
        return places;
    }
};

struct StackCase {
    const char *what;
    uint32_t nodes;
    long more;  // blocks given back within the compile, beyond those of one node less
};

// The minimum-length pass walks ^[ab][ab]... down its one chain, a frame per
// node, on a stack of 32 frames in place; past them it moves to a host block
// of 64 frames, then of twice as many each time, each given back before the
// compile returns. Each case is compared with a chain one node shorter
// whose node array grew in the same steps, so the difference is the stack's.
TEST_F(LimitsTest, MinimumLengthStackStartsInPlace) {
    const StackCase cases[] = {
        {"32 frames, in place", 32, 0},
        {"33 frames: a block of 64", 33, 1},
        {"64 frames: the same block", 64, 0},
        {"65 frames: a block of 128", 65, 1},
        {"128 frames: the same block", 128, 0},
        {"129 frames: a block of 256", 129, 1},
    };
    auto transient = [this](uint32_t nodes) {
        const long allocations = S().allocations, live = S().live;
        RE_HANDLE h = Compile("^" + Repeat("[ab]", int(nodes) - 1));
        EXPECT_NE(h, nullptr);
        if (!h) return -1L;
        EXPECT_EQ(ToPattern(h)->GetNodeCount(), nodes);
        const long given = (S().allocations - allocations) - (S().live - live);
        RE_DeletePattern(h);
        return given;
    };
    for (const StackCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(transient(c.nodes) - transient(c.nodes - 1), c.more);
    }
}

// A literal of `units` random units from a to y, in runs of 32 units; the
// runs and the search loop make the rest of the places.
std::u16string Literal(size_t units) {
    std::mt19937 rng(1);
    std::u16string s(units, u'a');
    for (char16_t &c : s) c = static_cast<char16_t>(u'a' + rng() % 25);
    return s;
}

struct PlacesCase {
    size_t units;
    uint64_t places;
    bool pass;  // whether the pattern has the deterministic pass
};

// With the pass, a long subject without a match is settled in one reading
// and the pass stays with the pattern: the same subject again costs no
// block. Without it the threads read a copy of the subject each time, and
// a no-match leaves nothing with the pattern.
TEST_F(LimitsTest, PassTakesAtMost65536Places) {
    const PlacesCase cases[] = {
        {63546, 65535, true},
        {63547, 65536, true},
        {63548, 65537, false},
    };
    const std::u16string none(2000, u'z');
    for (const PlacesCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.units) + " units");
        const std::u16string literal = Literal(c.units);
        RE_HANDLE h = Compile16(literal);
        ASSERT_NE(h, nullptr);
        // The literal search would take the literal: the pass reads it here.
        ToPattern(h)->SetEngines(ENGINES_NO_LITERAL);
        ASSERT_EQ(Places(h), c.places);
        const long compiled = S().live;
        long blocks;
        EXPECT_EQ(Match(h, none, &blocks), REE_NOMATCH);
        EXPECT_EQ(S().live > compiled, c.pass) << "blocks the pass keeps";
        EXPECT_EQ(Match(h, none, &blocks), REE_NOMATCH);
        EXPECT_EQ(blocks == 0, c.pass) << blocks << " blocks for the second no-match";
        EXPECT_EQ(Match(h, none + literal + none, &blocks), REE_MATCH);
        std::u16string miss = literal;
        miss.back() = u'z';
        EXPECT_EQ(Match(h, none + miss + none, &blocks), REE_NOMATCH);
        RE_DeletePattern(h);
    }
}

struct KeptCase {
    const char *what;
    const char *pattern;
    int tail;   // the count of the last (a|b): a match needs an a that many units before the c
    bool kept;  // whether its states, all made, stay with the pattern
};

// The states the pass keeps for the next match are dropped, all of them,
// once their blocks pass 256 KiB after a match. Subjects of 100,000 units
// and more give each match a budget of 800 KiB and more, so the states
// grow past 256 KiB while it reads and the pass never gives up. After
// every match the pattern holds at most 256 KiB of states and room for
// their hash table and the pass's scratch; after a match whose states
// passed 256 KiB it holds no state block at all (each is at least 16 KiB).
TEST_F(LimitsTest, StatesKeptAfterAMatchAreAtMost256KiB) {
    const uint64_t kTableAndScratch = 64 * kKiB;
    const KeptCase cases[] = {
        {"512 states, about 120 KiB", "(a|b)*a(a|b){8}c", 8, true},
        {"1,024 states, about 240 KiB", "(a|b)*a(a|b){9}c", 9, true},
        {"2,048 states, about 480 KiB", "(a|b)*a(a|b){10}c", 10, false},
    };
    std::mt19937 rng(3);
    for (const KeptCase &c : cases) {
        SCOPED_TRACE(c.what);
        RE_HANDLE h = Compile(c.pattern);
        ASSERT_NE(h, nullptr);
        const uint64_t compiled = S().liveBytes;
        for (int i = 0; i < 8; ++i) {
            std::u16string subject = RandomAB(rng, 100000 + rng() % 60000);
            const bool ends = i % 2 == 1;
            const bool matches = ends && subject[subject.size() - 1 - c.tail] == u'a';
            if (ends) subject += u"c";
            const uint64_t before = S().liveBytes;
            g_peakBytes = before;
            long blocks;
            ASSERT_EQ(Match(h, subject, &blocks), matches ? REE_MATCH : REE_NOMATCH) << "subject " << i;
            const uint64_t held = Held(h, compiled);
            EXPECT_LE(held, 256 * kKiB + kTableAndScratch) << "subject " << i;
            if (c.kept) {
                EXPECT_GT(held, 64 * kKiB) << "subject " << i;
                if (!ends) {
                    EXPECT_EQ(Match(h, subject, &blocks), REE_NOMATCH);
                    EXPECT_EQ(blocks, 0) << "subject " << i << " again, with every state known";
                }
            } else {
                EXPECT_LT(held, 16 * kKiB) << "subject " << i;
                if (!ends) {
                    EXPECT_GT(g_peakBytes - before, 256 * kKiB) << "subject " << i;
                }
            }
        }
        RE_DeletePattern(h);
    }
}

// A match keeps a copy of the units its spans fall on, not of the subject
// before or after them: a match near the end of 200,000 units holds one
// small block, whichever engine decides; RE_GetSpan and RE_Replace answer
// from it as from the whole subject.
TEST_F(LimitsTest, MatchKeepsOnlyTheUnitsOfItsSpans) {
    struct CopyCase {
        const char *engine, *pattern;
        const char16_t *tail;                 // appended to 200,000 spaces
        const char16_t *replacement, *replaced;
        int32_t begin, end;                   // the whole match, from the tail's start
    };
    const CopyCase cases[] = {
        {"literal search", "Holmes", u"Sherlock Holmes.", u"[\\0]", u"[\\0]", 9, 15},
        {"literal search, groups", "(Sher)(lock)", u"xSherlock", u"\\2\\1", u"lockSher", 1, 9},
        {"pass, end known", "x[0-9]+y", u"x12x345y!", u"-", u"-", 3, 8},
        {"straight, from the first unit", "^( *)(\\w+)", u"word rest", u"<\\2>", u"<word>", -200000, 4},
    };
    const size_t kLead = 200000;
    for (const CopyCase &c : cases) {
        SCOPED_TRACE(c.engine);
        RE_HANDLE h = Compile(c.pattern);
        ASSERT_NE(h, nullptr);
        const std::u16string subject = std::u16string(kLead, u' ') + c.tail;
        long blocks;
        ASSERT_EQ(Match(h, subject, &blocks), REE_MATCH);
        const RE_CHAR *copy = ToPattern(h)->GetSubject();
        ASSERT_NE(copy, nullptr);
        if (c.begin >= 0) {
            EXPECT_LE(BlockSize(copy), 512u);  // the match and the spans
        }
        int32_t b = 0, e = 0;
        ASSERT_EQ(RE_GetSpan(h, 0, &b, &e), REE_OK);
        EXPECT_EQ(b, int32_t(kLead) + c.begin);
        EXPECT_EQ(e, int32_t(kLead) + c.end);
        RE_CHAR *text = RE_Replace(h, host::R(c.replacement));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(host::U16(text), std::u16string(c.replaced));
        RE_FreeReplacement(text);
        RE_DeletePattern(h);
    }
}

// Each subject of 20,000 random a and b makes (a|b)*a(a|b){12}c's 8,192
// states faster than the pass may make them, so the pass gives up on it
// and the threads decide. Three give-ups leave the pass with the pattern;
// at the fourth the pattern lets it go: it then holds nothing after a
// subject without a match, which costs its copy each time, and every
// later match is the threads', as right as before.
TEST_F(LimitsTest, PassGoesAtTheFourthSubjectGivenUp) {
    const char *pattern = "(a|b)*a(a|b){12}c";
    RE_HANDLE h = Compile(pattern);
    RE_HANDLE threads = Compile(pattern);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(threads, nullptr);
    ToPattern(threads)->SetEngines(ENGINES_THREADS_ONLY);
    const long compiled = S().live;
    const std::u16string plain(3000, u'b');  // no a: the pass settles it at once
    long blocks;
    ASSERT_EQ(Match(h, plain, &blocks), REE_NOMATCH);
    ASSERT_EQ(Match(h, plain, &blocks), REE_NOMATCH);
    EXPECT_EQ(blocks, 0);

    std::mt19937 rng(5);
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE("give-up " + std::to_string(k));
        std::u16string subject = RandomAB(rng, 20000);
        if (k == 4) subject += u"abbbbbbbbbbbbc";  // the fourth matches
        const int expected = k == 4 ? REE_MATCH : REE_NOMATCH;
        EXPECT_EQ(RE_Match(threads, subject.c_str()), expected);
        EXPECT_EQ(Match(h, subject, &blocks), expected);
        if (k == 4) {
            EXPECT_EQ(Replace(h, "\\1 \\2"), Replace(threads, "\\1 \\2"));
            ASSERT_EQ(RE_Match(threads, plain.c_str()), REE_NOMATCH);  // gives its copy back
            ASSERT_EQ(RE_Match(h, plain.c_str()), REE_NOMATCH);
            EXPECT_EQ(S().live, compiled) << "the pass is gone";
        } else {
            EXPECT_GT(S().live, compiled) << "the pass stays";
        }
    }
    // Without the pass a subject without a match costs its copy each time.
    EXPECT_EQ(Match(h, plain, &blocks), REE_NOMATCH);
    EXPECT_GT(blocks, 0);
    EXPECT_EQ(S().live, compiled);
    for (int i = 0; i < 3; ++i) {
        const std::u16string subject = RandomAB(rng, 5000) + u"c" + RandomAB(rng, 40) + u"c";
        EXPECT_EQ(RE_Match(h, subject.c_str()), RE_Match(threads, subject.c_str()));
        EXPECT_EQ(Replace(h, "\\1 \\2"), Replace(threads, "\\1 \\2"));
    }
    RE_DeletePattern(threads);
    RE_DeletePattern(h);
}

// Random words of 5 to 9 letters joined by "|", and prose of words of at
// most 4 letters that none of them can match.
std::string WordAlternation(std::mt19937 &rng, int words) {
    std::string alt;
    for (int i = 0; i < words; ++i) {
        if (i) alt += '|';
        for (uint32_t k = 0, n = 5 + rng() % 5; k < n; ++k) alt += char('a' + rng() % 26);
    }
    return alt;
}

std::u16string ShortWords(std::mt19937 &rng, size_t n) {
    std::u16string s;
    while (s.size() < n) {
        for (uint32_t k = 0, len = 1 + rng() % 4; k < len; ++k) s += char16_t(u'a' + rng() % 26);
        s += u' ';
    }
    s.resize(n);
    return s;
}

// phases x (a random chunk of a/b repeated `repeats` times)
std::u16string PhasedAB(std::mt19937 &rng, int phases, size_t chunk, int repeats) {
    std::u16string s;
    for (int i = 0; i < phases; ++i) {
        const std::u16string c = RandomAB(rng, chunk);
        for (int r = 0; r < repeats; ++r) s += c;
    }
    return s;
}

struct BudgetCase {
    const char *what;
    std::string pattern;
    std::u16string subject;
    bool stays;    // whether the pass is still there after four such subjects
    bool compare;  // whether to compare with the threads (short enough for them)
};

// The pass's budget at its edges: a full budget of states is the warm-up,
// however early it is spent; past it making states may cost 64 bytes per
// character read; and from the first drop on, states must last 10
// characters each. A pattern that gives up on four subjects goes without
// the pass. During a match the pass takes at most its budget beside the
// subject's copy (four times the copy, at least 512 KiB, at most 8 MiB).
TEST_F(LimitsTest, PassBudgetEdges) {
    std::mt19937 rng(21);
    const size_t kMi = 1u << 20;
    const std::string words = WordAlternation(rng, 1000);
    const BudgetCase cases[] = {
        // About 2,000 states, 2 MiB, made over the first few thousand units.
        {"1,000 words on a MiB: the states settle within the budget", words, ShortWords(rng, kMi),
         true, false},
        // 8,192 states of about 290 bytes: 2.3 MiB of a budget of 8 MiB.
        {"(a|b)*a(a|b){12}c on a MiB: every state fits", "(a|b)*a(a|b){12}c", RandomAB(rng, kMi),
         true, false},
        // A budget of 512 KiB holds about a fifth of them: dropped for too little.
        {"the same on 20,000 units: refilled for too little", "(a|b)*a(a|b){12}c",
         RandomAB(rng, 20000) + u"c", false, true},
        // Twelve phases of 1,500 new states each, about 650 KiB, in a budget
        // of 2.9 MiB: dropped twice, each fill lasting some 20 units a state.
        {"(a|b)*a(a|b){16}c on phases of 20 repeats: refilled, lasting", "(a|b)*a(a|b){16}c",
         PhasedAB(rng, 12, 1500, 20) + u"c", true, true},
        {"the same without repeats: refilled for too little", "(a|b)*a(a|b){16}c",
         PhasedAB(rng, 1, 360000, 1) + u"c", false, true},
        // Each unit makes a state of about 24 bytes per unit read so far: past
        // 512 KiB and 64 bytes per unit after about 200 units, never refilled.
        {"(a|b){200}c on 300 units: states cost more than the threads", "(a|b){200}c",
         RandomAB(rng, 300), false, true},
    };
    for (const BudgetCase &c : cases) {
        SCOPED_TRACE(c.what);
        RE_HANDLE h = Compile(c.pattern.c_str());
        RE_HANDLE threads = Compile(c.pattern.c_str());
        ASSERT_NE(h, nullptr);
        ASSERT_NE(threads, nullptr);
        ToPattern(threads)->SetEngines(ENGINES_THREADS_ONLY);
        auto span = [](RE_HANDLE p) {
            int32_t begin = -2, end = -2;
            EXPECT_EQ(RE_GetSpan(p, 0, &begin, &end), REE_OK);
            return std::to_string(begin) + "," + std::to_string(end);
        };
        const int code = c.compare ? RE_Match(threads, c.subject.c_str()) : REE_NOMATCH;
        const std::string expected = code == REE_MATCH ? span(threads) : std::string();
        const uint64_t copy = 2 * (uint64_t(c.subject.size()) + 1);
        const uint64_t budget = std::min<uint64_t>(std::max<uint64_t>(4 * copy, 512 * kKiB), 8192 * kKiB);
        for (int i = 0; i < 4; ++i) {
            const uint64_t before = S().liveBytes;
            g_peakBytes = before;
            long blocks;
            ASSERT_EQ(Match(h, c.subject, &blocks), code) << "subject " << i;
            if (code == REE_MATCH) {
                EXPECT_EQ(span(h), expected);
            }
            // The copy, the budget, and the pass's scratch and the loop's share.
            EXPECT_LE(g_peakBytes - before, copy + budget + 64 * kKiB + 64 * Places(h)) << "subject " << i;
        }
        EXPECT_EQ(!ToPattern(h)->PassGivenUp(), c.stays);
        RE_DeletePattern(threads);
        RE_DeletePattern(h);
    }
}

struct RunCase {
    const char *what;
    std::string pattern;
    std::u16string subject;
    int32_t begin, end;  // the whole match; -1: none
    long blocks;         // blocks a second match and its whole span ask for
};

// A run of one test after the search loop is read by counting the units in
// a row that pass it, however long: its places do not count, the match of
// a pattern without groups costs only the subject's copy, and the pass
// knows the whole span. A run of 64 tests is the shifted word, which also
// knows it; past the word, a run of tests not all alike goes to the states
// (more than 65,536 places: to the threads, whose span needs their blocks).
TEST_F(LimitsTest, RunOfOneTestIsCounted) {
    const std::u16string as(262144, u'a');
    const std::u16string late = std::u16string(100000, u'b') + std::u16string(65535, u'a');
    const RunCase cases[] = {
        {"a{65535} on 256 Ki units of a", "a{65535}", as, 0, 65535, 0},
        {"a{65535} at the end", "a{65535}", late, 100000, 165535, 0},
        {"a{65535} one unit short", "a{65535}", late.substr(1, late.size() - 2), -1, -1, 0},
        {"three sets alike", "[ac]{20000}[ac]{20000}[ac]{20000}", late, 100000, 160000, 0},
        {"64 tests: the shifted word", "a{64}", late, 100000, 100064, 0},
        {"65 tests: counted", "a{65}", late, 100000, 100065, 0},
        // The threads find the span: their matcher's block and a chunk of states.
        {"65 tests not alike: the states", "a{64}b", std::u16string(100, u'a') + u"b", 36, 101, 2},
    };
    for (const RunCase &c : cases) {
        SCOPED_TRACE(c.what);
        RE_HANDLE h = Compile(c.pattern.c_str());
        ASSERT_NE(h, nullptr);
        // Each run is one literal, which the literal search would take.
        ToPattern(h)->SetEngines(ENGINES_NO_LITERAL);
        long blocks;
        ASSERT_EQ(Match(h, c.subject, &blocks), c.begin < 0 ? REE_NOMATCH : REE_MATCH);
        if (c.begin >= 0) {
            int32_t begin = -1, end = -1;
            ASSERT_EQ(RE_GetSpan(h, 0, &begin, &end), REE_OK);
            EXPECT_EQ(begin, c.begin);
            EXPECT_EQ(end, c.end);
        }
        // The second match reads the same states, into the same copy.
        const long second = S().allocations;
        ASSERT_EQ(Match(h, c.subject, &blocks), c.begin < 0 ? REE_NOMATCH : REE_MATCH);
        if (c.begin >= 0) {
            int32_t begin = -1, end = -1;
            ASSERT_EQ(RE_GetSpan(h, 0, &begin, &end), REE_OK);
        }
        EXPECT_EQ(S().allocations - second, c.blocks);
        RE_DeletePattern(h);
    }
}

struct WalkCase {
    const char *what;
    std::string pattern;
    std::u16string subject;  // without a match
    std::u16string hit;      // of the same length, with one
    uint32_t nodes;
    int32_t groups;
    bool walked;  // whether the bounded walk decides the match
};

// An anchored pattern meets the walk first; where the walk takes the
// automaton and the subject, a subject without a match costs no host block.
// Past each of its sizes the deterministic pass decides instead, and makes
// its blocks at the first match.
TEST_F(LimitsTest, WalkDecidesUpToItsSizes) {
    const WalkCase cases[] = {
        {"a subject of 1,024 units", "^ab", std::u16string(1024, u'x'), u"ab" + std::u16string(1022, u'x'),
         2, 0, true},
        {"a subject of 1,025 units", "^ab", std::u16string(1025, u'x'), u"ab" + std::u16string(1023, u'x'),
         2, 0, false},
        {"512 nodes", "^" + Repeat("[ab]", 511), u"x", std::u16string(511, u'b'), 512, 0, true},
        {"513 nodes", "^" + Repeat("[ab]", 512), u"x", std::u16string(512, u'b'), 513, 0, false},
        {"16 groups", "^" + Repeat("(a)", 16), u"x", std::u16string(16, u'a'), 49, 16, true},
        {"17 groups", "^" + Repeat("(a)", 17), u"x", std::u16string(17, u'a'), 52, 17, false},
    };
    for (const WalkCase &c : cases) {
        SCOPED_TRACE(c.what);
        RE_HANDLE h = Compile(c.pattern);
        ASSERT_NE(h, nullptr);
        // These automata are straight: that matcher, which needs no block
        // at any size, would decide them before the walk.
        ToPattern(h)->SetEngines(ENGINES_NO_STRAIGHT);
        EXPECT_EQ(ToPattern(h)->GetNodeCount(), c.nodes);
        EXPECT_EQ(ToPattern(h)->GetParenCount(), c.groups);
        long blocks;
        EXPECT_EQ(Match(h, c.subject, &blocks), REE_NOMATCH);
        EXPECT_EQ(blocks == 0, c.walked) << blocks << " blocks";
        EXPECT_EQ(Match(h, c.hit, &blocks), REE_MATCH);
        RE_DeletePattern(h);
    }
}

struct FilterCase {
    const char *what;
    std::u16string pattern;
    bool filter;        // whether the search loop has a start filter
    uint32_t count;     // its distinct first units
    uint32_t ctFirsts;  // the first nodes it keeps
};

// k alternatives of one unit each, the units from U+00C0 on.
std::u16string Alternatives(int k, const std::u16string &tail) {
    std::u16string p;
    for (int i = 0; i < k; ++i) {
        if (i) p += u'|';
        p += static_cast<char16_t>(0xC0 + i);
        p += tail;
    }
    return p;
}

// (a||...|)z with k alternatives, all but the first empty: k pending (the
// empty ones all wait at z), and few seen.
std::u16string EmptyAlternatives(int k) { return u"(a" + std::u16string(k - 1, u'|') + u")z"; }

std::u16string Nested(int groups, const std::u16string &inner) {
    return std::u16string(groups, u'(') + inner + std::u16string(groups, u')');
}

// The edges of the start filter's fixed buffers. The walk from the search
// loop keeps the nodes still to look at (64) and those looked at (128):
// k alternatives leave k nodes pending at once, as each fork of the chain
// keeps its alternative waiting (k one-unit ones are also 2k - 1 seen);
// k nested groups are k nodes seen before the first unit. It lists at
// most 16 first nodes; past them the table of first units alone decides.
// A first unit above 255 leaves no filter.
TEST_F(LimitsTest, StartFilterEdges) {
    const FilterCase cases[] = {
        {"63 pending", EmptyAlternatives(63), true, 2, 0},
        {"64 pending", EmptyAlternatives(64), true, 2, 0},
        // No table, but every match begins with "az" or "z": the
        // multi-literal search alone skips (multi_literal_test.cpp).
        {"65 pending", EmptyAlternatives(65), true, 0, 0},
        {"64 one-unit alternatives: 64 pending, 127 seen", Alternatives(64, u""), true, 64, 0},
        {"65 one-unit alternatives: 65 pending, 129 seen", Alternatives(64, u"") + u"|a", false, 0, 0},
        {"128 seen", Nested(127, u"a"), true, 1, 0},
        {"129 seen", Nested(128, u"a"), false, 0, 0},
        {"16 first runs", Alternatives(16, u"z"), true, 16, 16},
        {"17 first runs", Alternatives(17, u"z"), true, 17, 0},
        {"first unit 255", u"\u00FFz", true, 1, 1},
        {"first unit 256", u"\u0100z", false, 0, 0},
        {"a first set with a member above 255", u"[a\u0100]z", false, 0, 0},
        // No table, but three literal runs: the multi-literal search alone.
        {"one alternative of several begins above 255", u"az|\u0100z|bz", true, 0, 0},
    };
    for (const FilterCase &c : cases) {
        SCOPED_TRACE(c.what);
        RE_HANDLE h = Compile16(c.pattern);
        ASSERT_NE(h, nullptr);
        const CStartFilter &f = ToPattern(h)->GetStartFilter();
        EXPECT_EQ(f.loop != nullptr, c.filter);
        if (f.loop) {
            EXPECT_EQ(f.loop, ToPattern(h)->GetSearchLoop());
        }
        EXPECT_EQ(f.count, c.count);
        EXPECT_EQ(f.ctFirsts, c.ctFirsts);
        RE_DeletePattern(h);
    }
}

}  // namespace
