// Sets with members above U+00FF: each engine tests such a unit in constant
// time (a table by page), and the deterministic pass gives these units
// classes by page (one class for a page that every node takes or refuses
// whole, a map of the page's units for a page taken partly). Whatever the
// table and the classes, every engine must give the answer the members
// call for: a table of sets (ranges within one page, whole pages, many
// pages, negated, mixed with units below 256 and predefined classes) is
// matched against subjects of the units at page edges, surrogates and
// U+FFFF, in several pattern shapes, by each engine set and compared with
// an oracle that reads the members as ranges. With Ignore Case on, the
// same with the test host's folding, with and without RE_OPT_FOLD_ONCE.
#include "host.h"
#include "engines.h"

#include <random>
#include <string>
#include <vector>

namespace {

using host::S;

struct Range {
    char16_t low, high;
};

// A set as the pattern writes it, and its members for the oracle.
struct SetCase {
    const char *name;
    std::string text;
    std::vector<Range> members;
    bool negated;
};

std::string Hex(unsigned u) {
    char b[8];
    std::snprintf(b, sizeof b, "\\x%04X", u);
    return b;
}

std::string RangeText(const std::vector<Range> &members) {
    std::string s;
    for (const Range &r : members) s += r.low == r.high ? Hex(r.low) : Hex(r.low) + "-" + Hex(r.high);
    return s;
}

SetCase Make(const char *name, std::vector<Range> members, bool negated) {
    return {name, std::string(negated ? "[^" : "[") + RangeText(members) + "]", std::move(members),
            negated};
}

// Pages first to last, each from unit `from` to unit `to` of the page.
std::vector<Range> Pages(unsigned first, unsigned last, unsigned from = 0, unsigned to = 255) {
    std::vector<Range> r;
    for (unsigned p = first; p <= last; ++p) r.push_back({char16_t(p << 8 | from), char16_t(p << 8 | to)});
    return r;
}

std::vector<SetCase> Sets() {
    std::vector<SetCase> sets;
    for (bool negated : {false, true}) {
        sets.push_back(Make("one whole page", {{0x0100, 0x01FF}}, negated));
        sets.push_back(Make("CJK pages", Pages(0x4E, 0x9F), negated));
        sets.push_back(Make("every page above 0", Pages(1, 255), negated));
        sets.push_back(Make("half pages", Pages(0x4E, 0x50, 0, 0x7F), negated));
        sets.push_back(Make("page edges", {{0x00FF, 0x00FF}, {0x0100, 0x0100}, {0x01FF, 0x01FF},
                                           {0xFFFE, 0xFFFF}}, negated));
        sets.push_back(Make("surrogates", {{0xD800, 0xD8FF}, {0xDBFF, 0xDBFF}, {0xDC00, 0xDC00},
                                           {0xDF00, 0xDFFF}}, negated));
        sets.push_back(Make("low and high", {{'a', 'c'}, {'X', 'X'}, {0x4E00, 0x4E0F}, {0x9FFF, 0x9FFF}},
                            negated));
        sets.push_back(Make("single units on many pages",
                            {{0x0101, 0x0101}, {0x0300, 0x0300}, {0x4E7F, 0x4E80}, {0xA000, 0xA000},
                             {0xE000, 0xE000}, {0xFF00, 0xFF00}},
                            negated));
    }
    // A predefined class beside units above 255; the oracle's members are
    // the class's default ones.
    SetCase digits = Make("digits and a page", {{'0', '9'}, {0x0400, 0x04FF}}, false);
    digits.text = "[\\d" + Hex(0x0400) + "-" + Hex(0x04FF) + "]";
    sets.push_back(digits);
    return sets;
}

// The units the subjects are made of: page edges, surrogates, the ends of
// the ranges above, and the letters the pattern shapes name.
const std::u16string kUnits = {
    u'a',    u'A',    u'c',    u'X',    u'x',    u'5',    u'#',    0x00FE, 0x00FF, 0x0100,
    0x0101, 0x01FE, 0x01FF, 0x0200, 0x0300, 0x0400, 0x04FF, 0x4DFF, 0x4E00, 0x4E0F,
    0x4E10, 0x4E7F, 0x4E80, 0x4EFF, 0x5000, 0x507F, 0x5080, 0x9FFF, 0xA000, 0xD7FF,
    0xD800, 0xD8FF, 0xD900, 0xDBFF, 0xDC00, 0xDC01, 0xDEFF, 0xDF00, 0xDFFF, 0xE000,
    0xFEFF, 0xFF00, 0xFFFE, 0xFFFF};

bool InRanges(const SetCase &set, char16_t c) {
    for (const Range &r : set.members)
        if (c >= r.low && c <= r.high) return true;
    return false;
}

// Membership as the host's folding sees it (ASCII letters only).
bool Takes(const SetCase &set, char16_t c, bool ignoreCase) {
    bool in = InRanges(set, c);
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (!in && ignoreCase && letter) in = InRanges(set, char16_t(c ^ 0x20));
    return in != set.negated;
}

// The oracle's answer for "(S+)": the leftmost run of units S takes, as
// the span of group 1, or "no match".
std::string RunOracle(const SetCase &set, const std::u16string &s, bool ignoreCase) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'\n') break;  // the search loop cannot pass a line feed
        if (!Takes(set, s[i], ignoreCase)) continue;
        size_t j = i;
        while (j < s.size() && s[j] != u'\n' && Takes(set, s[j], ignoreCase)) ++j;
        return std::to_string(i) + "-" + std::to_string(j);
    }
    return "no match";
}

// For "S{3}x": the leftmost place where three units S takes come before x.
std::string TripleOracle(const SetCase &set, const std::u16string &s, bool ignoreCase) {
    const auto isX = [&](char16_t c) { return c == u'x' || (ignoreCase && c == u'X'); };
    for (size_t i = 0; i + 4 <= s.size(); ++i) {
        if (s[i] == u'\n') break;
        bool ok = isX(s[i + 3]);
        for (size_t k = 0; k < 3 && ok; ++k) ok = s[i + k] != u'\n' && Takes(set, s[i + k], ignoreCase);
        if (ok) return std::to_string(i) + "-" + std::to_string(i + 4);
    }
    return "no match";
}

class HighSets : public HostTest {
protected:
    // The whole match's span and every group's, or "no match".
    std::string Spans(RE_HANDLE p, int code) {
        if (code == REE_NOMATCH) return "no match";
        if (code != REE_MATCH) return "code " + std::to_string(code);
        std::string out;
        for (int g = 0; g <= ToPattern(p)->GetParenCount(); ++g) {
            int32_t b = -2, e = -2;
            RE_GetSpan(p, g, &b, &e);
            out += (g ? " " : "") + std::to_string(b) + "-" + std::to_string(e);
        }
        return out;
    }
    std::string Outcome(RE_HANDLE p, const std::u16string &s, ENGINE_SET engines, uint32_t options) {
        ToPattern(p)->SetEngines(engines);
        RE_SetOptions(options);
        const int code = RE_Match(p, s.c_str());
        ToPattern(p)->SetEngines(ENGINES_ALL);
        return Spans(p, code);
    }
    // Every engine set (and RE_MatchAt over the same units) gives the
    // threads' answer; that answer is returned.
    std::string Agreed(RE_HANDLE p, const std::u16string &s, uint32_t options) {
        const std::string threads = Outcome(p, s, ENGINES_THREADS_ONLY, options);
        for (ENGINE_SET e : {ENGINES_NO_WALK, ENGINES_NO_PASS, ENGINES_ALL})
            EXPECT_EQ(Outcome(p, s, e, options), threads) << "engines " << int(e);
        if (options & RE_OPT_IGNORE_CASE) {
            EXPECT_EQ(Outcome(p, s, ENGINES_ALL, options | RE_OPT_FOLD_ONCE), threads) << "folded once";
        }
        const int code = RE_MatchAt(p, host::R(s.c_str()), uint32_t(s.size()), 0, options);
        EXPECT_EQ(Spans(p, code), threads) << "RE_MatchAt";
        RE_SetOptions(0);
        return threads;
    }
};

// Every unit before an x, then random ones; with Ignore Case (whose folding
// threads search the member strings through foldCase, thousands of calls a
// unit) none of the long ones, which are past the walk's reach.
std::vector<std::u16string> Subjects(bool ignoreCase) {
    std::mt19937 rng(1405);
    std::vector<std::u16string> out;
    for (char16_t c : kUnits) out.push_back(std::u16string(1, c) + u"x");
    for (size_t length : {3, 8, 20, 60, 2000}) {
        if (ignoreCase && length > 60) break;
        for (int k = 0; k < 4; ++k) {
            std::u16string s(length, u' ');
            for (char16_t &c : s) c = kUnits[rng() % kUnits.size()];
            out.push_back(s);
        }
    }
    return out;
}

std::string Where(const SetCase &set, const char *shape, const std::u16string &s) {
    std::string units;
    for (size_t i = 0; i < s.size() && i < 12; ++i) units += Hex(s[i]);
    return std::string(set.name) + (set.negated ? " (negated)" : "") + ", " + shape + ", on " +
           std::to_string(s.size()) + " units " + units;
}

// The shapes with an oracle: a greedy run (the pass's states, the walk's
// loop) and a run of tests read with one word by the pass.
TEST_F(HighSets, EveryEngineGivesTheMembersAnswer) {
    for (const SetCase &set : Sets()) {
        for (uint32_t options : {0u, uint32_t(RE_OPT_IGNORE_CASE)}) {
            const bool ic = options != 0;
            const std::vector<std::u16string> subjects = Subjects(ic);
            RE_HANDLE run = Compile("(" + set.text + "+)");
            RE_HANDLE triple = Compile(set.text + "{3}x");
            ASSERT_NE(run, nullptr) << set.text;
            ASSERT_NE(triple, nullptr) << set.text;
            for (const std::u16string &s : subjects) {
                const std::string oracle = RunOracle(set, s, ic);
                const std::string got = Agreed(run, s, options);
                if (oracle == "no match")
                    EXPECT_EQ(got, oracle) << Where(set, "(S+)", s);
                else
                    EXPECT_EQ(got, oracle + " " + oracle) << Where(set, "(S+)", s);
                const std::string whole = TripleOracle(set, s, ic);
                const std::string gotTriple = Agreed(triple, s, options);
                EXPECT_EQ(gotTriple, whole) << Where(set, "S{3}x", s);
            }
            RE_DeletePattern(run);
            RE_DeletePattern(triple);
        }
    }
}

// Shapes where the pass makes states over several nodes naming units above
// 255 (alternatives, a unit of a page the set takes partly, a literal run)
// and the engines must agree with the threads.
TEST_F(HighSets, EveryEngineAgreesOnMixedShapes) {
    for (const SetCase &set : Sets()) {
        const std::vector<std::string> shapes = {
            "(" + set.text + "|#)+(x)",
            "(" + set.text + "+|" + Hex(0x4E80) + ")*?" + Hex(0x4E7F),
            "(" + set.text + "|" + Hex(0xD800) + Hex(0xDC00) + ")" + set.text + "*$",
            "^(.)" + set.text + "{2,}(" + Hex(0xFFFF) + "|" + Hex(0x0100) + ")",
            // Beside another set of the same kind that takes other units
            // of the same pages: the two must not be taken for one.
            "(" + set.text + "|[" + (set.negated ? "^" : "") + Hex(0x4E40) + "-" + Hex(0x4EBF) +
                Hex(0x0180) + "-" + Hex(0x01FF) + "])+" + set.text + "x",
        };
        for (const std::string &shape : shapes) {
            for (uint32_t options : {0u, uint32_t(RE_OPT_IGNORE_CASE), uint32_t(RE_OPT_EXACT_MATCH)}) {
                RE_SetOptions(options);
                RE_HANDLE p = Compile(shape);
                ASSERT_NE(p, nullptr) << shape;
                for (const std::u16string &s : Subjects(options == RE_OPT_IGNORE_CASE)) {
                    SCOPED_TRACE(Where(set, shape.c_str(), s));
                    Agreed(p, s, options & ~uint32_t(RE_OPT_EXACT_MATCH));
                }
                RE_DeletePattern(p);
            }
        }
    }
    RE_SetOptions(0);
}

// More pages taken partly than the pass maps (kDfaMappedPages): the units
// of the pages left over step without the table, and still match exactly.
TEST_F(HighSets, PagesBeyondTheMappedOnesStepWithoutTheTable) {
    std::vector<Range> members;
    for (unsigned p = 1; p <= 2 * kDfaMappedPages + 1; ++p)
        members.push_back({char16_t(p << 8 | 0x10), char16_t(p << 8 | 0x10)});
    const SetCase set = Make("a unit on each of many pages", members, false);
    std::u16string s;
    for (unsigned p = 1; p <= 2 * kDfaMappedPages + 1; ++p) {
        s += char16_t(p << 8 | 0x11);  // refused
        s += char16_t(p << 8 | 0x10);  // taken
        s += u"#";
    }
    s += u"x";
    RE_HANDLE p = Compile("(" + set.text + "|#)+(x)");
    ASSERT_NE(p, nullptr);
    // The last page's taken unit, "#" (the last time round) and "x".
    const auto span = [&](size_t from, size_t to) {
        return std::to_string(s.size() - from) + "-" + std::to_string(s.size() - to);
    };
    EXPECT_EQ(Agreed(p, s, 0), span(3, 0) + " " + span(2, 1) + " " + span(1, 0));
    RE_DeletePattern(p);
    // The same pages in the run read with one word: a map for the first
    // ones, the others tested one by one. Three taken units before an x on
    // the first page, the middle one and the last.
    RE_HANDLE triple = Compile(set.text + "{3}x");
    ASSERT_NE(triple, nullptr);
    for (unsigned page : {1u, kDfaMappedPages + 1, 2 * kDfaMappedPages + 1}) {
        std::u16string t;
        for (unsigned q = 1; q <= 2 * kDfaMappedPages + 1; ++q) {
            const char16_t taken = char16_t(q << 8 | 0x10);
            t += std::u16string(2, taken) + char16_t(q << 8 | 0x11) + taken;
            if (q == page) t += std::u16string(2, taken) + u"x";
        }
        EXPECT_EQ(Agreed(triple, t, 0), TripleOracle(set, t, false)) << "page " << page;
        EXPECT_NE(TripleOracle(set, t, false), "no match");
    }
    RE_DeletePattern(triple);
}

// What a set node keeps beside its member string: nothing when no member
// is above 255; with some, 256 bytes of index and 32 bytes for the empty
// block and for each page that holds a member, at most 8,448 bytes.
TEST_F(HighSets, TableMemoryIsBoundedByThePagesNamed) {
    struct Sized {
        std::string set;
        uint32_t bytes;
    };
    const std::vector<Sized> cases = {
        {"[a-z]", 0},
        {"[^" + Hex(0x00FF) + "]", 0},
        {"[" + Hex(0x0100) + "]", 256 + 2 * 32},
        {"[" + Hex(0xFFFF) + Hex(0x0100) + Hex(0xFF00) + "]", 256 + 3 * 32},
        {"[" + RangeText(Pages(0x4E, 0x9F)) + "]", 256 + (1 + 82) * 32},
        {"[" + RangeText(Pages(1, 255)) + RangeText(Pages(1, 255, 7, 7)) + "]", 256 + 256 * 32},
    };
    for (const Sized &c : cases) {
        RE_HANDLE p = Compile(c.set);
        ASSERT_NE(p, nullptr) << c.set;
        const CNodeList &list = ToPattern(p)->GetNodeList();
        const CNode *set = nullptr;
        for (uint32_t i = 0; i < list.GetCount(); ++i)
            if (list.GetNode(i)->GetKind() == NK_INCLSET || list.GetNode(i)->GetKind() == NK_EXCLSET)
                set = list.GetNode(i);
        ASSERT_NE(set, nullptr);
        const CSetTable &table = set->GetKind() == NK_INCLSET
                                     ? static_cast<const CInclSetNode *>(set)->GetTable()
                                     : static_cast<const CExclSetNode *>(set)->GetTable();
        EXPECT_EQ(table.HighBytes(), c.bytes) << c.set;
        EXPECT_LE(table.HighBytes(), 8448u);
        RE_DeletePattern(p);
    }
}

}  // namespace
