// The matcher against a reference: a plain depth-first walk of the compiled
// automaton that tries a fork's next branch before its alternate and takes
// the first path that reaches the end. The matcher drops threads that cannot
// win (per-node marks per position, dropping everything behind a parked
// state, pruning by minimum length); none of that may change the result or
// any group's span. The walk prunes nothing and remembers nothing. With
// Ignore Case off each case is matched three ways: by the threads alone,
// with the deterministic pass that reads the subject first forced on and
// with it off, and as a host gets it, where the library's own bounded walk
// decides short subjects. With Ignore Case on, also under RE_OPT_FOLD_ONCE
// (the exact-case engines over folded units) with the same engine sets: the
// answer and every span must be those without the bit.
//
// Inputs: every short sequence of pattern tokens that compiles, crossed with
// every short subject; then seeded random patterns with nested groups,
// counted and lazy repeats, on random subjects. With and without Exact Match
// and Ignore Case. REGEXP_ORACLE_LEVEL (0 by default, up to 3) widens the
// runs: longer token sequences, longer subjects, more random patterns.
#include "host.h"
#include "internal.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ------------------------------------------------------------- outcomes

struct Span {
    int start = -1;  // offsets into the subject; -1: not set along the path
    int end = -1;
    bool operator==(const Span &o) const { return start == o.start && end == o.end; }
};

struct Outcome {
    int code = REE_NOMATCH;    // REE_MATCH, REE_NOMATCH or an error code
    std::vector<Span> groups;  // on a match, one per group
    Span whole;                // on a match, the whole match (compared apart: see Agrees)
    bool operator==(const Outcome &o) const { return code == o.code && groups == o.groups; }
    bool operator!=(const Outcome &o) const { return !(*this == o); }
};

std::string Show(const std::u16string &s) {
    std::string out = "\"";
    for (char16_t c : s) {
        if (c == u'\n')
            out += "\\n";
        else if (c == u'"' || c == u'\\')
            out += std::string("\\") + char(c);
        else
            out += host::N(std::u16string(1, c));
    }
    return out + "\"";
}

std::string Show(const Outcome &o) {
    std::ostringstream os;
    if (o.code == REE_NOMATCH) return "no match";
    if (o.code != REE_MATCH) return "code " + std::to_string(o.code);
    os << "match";
    for (const Span &g : o.groups) {
        if (g.start < 0 && g.end < 0)
            os << " (-)";
        else
            os << " (" << g.start << "," << g.end << ")";
    }
    return os.str();
}

// With the whole match's span, for the comparisons that check it.
std::string ShowFull(const Outcome &o) {
    if (o.code != REE_MATCH) return Show(o);
    return Show(o) + ", whole (" + std::to_string(o.whole.start) + "," + std::to_string(o.whole.end) + ")";
}

std::string ShowOptions(uint32_t options) {
    std::string s;
    if (options & RE_OPT_IGNORE_CASE) s += " IC";
    if (options & RE_OPT_EXACT_MATCH) s += " EX";
    return s.empty() ? " -" : s;
}

// ------------------------------------------------------------ reference

// The host's own mapping, so that both sides fold alike.
unsigned Fold(char16_t c) { return host::FoldCase(c) & 0xFFFFu; }

bool SameChar(char16_t subject, char16_t pattern, bool ignoreCase) {
    return subject == pattern || (ignoreCase && Fold(subject) == Fold(pattern));
}

bool InMembers(const RE_CHAR *members, char16_t c, bool ignoreCase) {
    for (const RE_CHAR *m = members; m && *m; ++m)
        if (SameChar(c, *m, ignoreCase)) return true;
    return false;
}

// Depth-first search with an explicit stack, from offset start (RE_MatchAt's;
// "^" holds only at 0). A unit of value 0 is ordinary here, as RE_MatchAt
// has it: sets compare their members only. A path that gets longer than
// (nodes + 1) x (characters + 1) steps must pass one node twice at one
// position, a loop that consumes nothing; the compiler refuses those, so the
// walk reports it instead of going round forever.
class ReferenceWalk {
public:
    ReferenceWalk(const CPattern &pattern, const std::u16string &subject, bool ignoreCase,
                  size_t start = 0)
        : m_pattern(pattern), m_s(subject), m_ignoreCase(ignoreCase), m_start(start),
          m_maxDepth((uint64_t(pattern.GetNodeCount()) + 1) * (subject.size() + 1) + 1) {}

    // Null when the walk takes more than budget steps.
    std::optional<Outcome> Run(uint64_t budget) {
        std::vector<Frame> stack;
        stack.push_back(Frame{m_pattern.GetStart(), m_start, 0,
                              std::vector<Span>(size_t(m_pattern.GetParenCount())), int(m_start)});
        for (uint64_t steps = 0; !stack.empty(); ++steps) {
            if (steps > budget) return std::nullopt;
            Frame f = std::move(stack.back());
            stack.pop_back();
            if (!f.node) return Outcome{REE_MATCH, std::move(f.groups), Span{f.begin, int(f.pos)}};
            if (f.depth > m_maxDepth) {
                m_error = "a path passes a node twice without consuming";
                return Outcome{REE_INTERNAL, {}, {}};
            }
            if (!Step(f, stack)) return Outcome{REE_INTERNAL, {}, {}};
        }
        return Outcome{REE_NOMATCH, {}, {}};
    }
    const std::string &Error() const { return m_error; }

private:
    struct Frame {
        const CNode *node;
        size_t pos;
        uint64_t depth;
        std::vector<Span> groups;
        int begin;  // where the path left the search loop
    };

    // Pushes what follows f's node (the next branch on top); false on a node
    // the walk does not know.
    bool Step(Frame &f, std::vector<Frame> &stack) {
        const CNode *n = f.node;
        const size_t left = m_s.size() - f.pos;
        auto go = [&](const CNode *to, size_t consumed) {
            stack.push_back(Frame{to, f.pos + consumed, f.depth + 1, f.groups, f.begin});
        };
        if (auto *fork = dynamic_cast<const CForkNode *>(n)) {
            go(fork->GetAlternate(), 0);
            if (fork == m_pattern.GetSearchLoop()) f.begin = int(f.pos);
            go(fork->GetNext(), 0);
        } else if (auto *open = dynamic_cast<const COpenNode *>(n)) {
            f.groups.at(size_t(open->GetParenId())).start = int(f.pos);
            go(n->GetNext(), 0);
        } else if (auto *close = dynamic_cast<const CCloseNode *>(n)) {
            f.groups.at(size_t(close->GetParenId())).end = int(f.pos);
            go(n->GetNext(), 0);
        } else if (dynamic_cast<const CBolNode *>(n)) {
            if (f.pos == 0) go(n->GetNext(), 0);
        } else if (dynamic_cast<const CEolNode *>(n)) {
            if (left == 0) go(n->GetNext(), 0);
        } else if (dynamic_cast<const CAnyNode *>(n)) {
            if (left > 0 && m_s[f.pos] != u'\n') go(n->GetNext(), 1);
        } else if (auto *ch = dynamic_cast<const CCharNode *>(n)) {
            if (left > 0 && SameChar(m_s[f.pos], ch->GetChar(), m_ignoreCase)) go(n->GetNext(), 1);
        } else if (auto *lits = dynamic_cast<const CLitsNode *>(n)) {
            const std::u16string v = lits->GetValue() ? host::U16(lits->GetValue()) : u"";
            bool equal = v.size() <= left;
            for (size_t i = 0; equal && i < v.size(); ++i)
                equal = SameChar(m_s[f.pos + i], v[i], m_ignoreCase);
            if (equal) go(n->GetNext(), v.size());
        } else if (auto *in = dynamic_cast<const CInclSetNode *>(n)) {
            if (left > 0 && InMembers(in->GetValue(), m_s[f.pos], m_ignoreCase)) go(n->GetNext(), 1);
        } else if (auto *ex = dynamic_cast<const CExclSetNode *>(n)) {
            if (left > 0 && !InMembers(ex->GetValue(), m_s[f.pos], m_ignoreCase)) go(n->GetNext(), 1);
        } else {
            m_error = "unexpected node " + std::to_string(n->GetId());
            return false;
        }
        return true;
    }

    const CPattern &m_pattern;
    const std::u16string &m_s;
    bool m_ignoreCase;
    size_t m_start;
    uint64_t m_maxDepth;
    std::string m_error;
};

// -------------------------------------------------------------- library

// The spans as the pattern keeps them, as subject offsets (the copy may be
// a window from the copy's base), and the whole match's through RE_GetSpan.
void ReadSpans(RE_HANDLE h, Outcome &o) {
    int32_t b = -2, e = -2;
    if (RE_GetSpan(h, 0, &b, &e) != REE_OK) b = e = -3;
    o.whole = Span{b, e};
    const CPattern &p = *ToPattern(h);
    const RE_CHAR *base = p.GetSubject();
    const PAREN_SPAN *spans = p.GetParenSpans();
    for (int32_t i = 0; i < p.GetParenCount(); ++i) {
        Span g;
        if (spans[i].start) g.start = int(spans[i].start - base + p.GetSubjectBase());
        if (spans[i].end) g.end = int(spans[i].end - base + p.GetSubjectBase());
        o.groups.push_back(g);
    }
}

// RE_MatchAt over the whole of subject from start, under options.
Outcome LibraryOutcomeAt(RE_HANDLE h, const std::u16string &subject, size_t start,
                         uint32_t options) {
    Outcome o;
    o.code = RE_MatchAt(h, host::R(subject.data()), uint32_t(subject.size()), uint32_t(start),
                        options);
    if (o.code == REE_MATCH) ReadSpans(h, o);
    return o;
}

bool SameWhole(const Outcome &a, const Outcome &b) { return a.code != REE_MATCH || a.whole == b.whole; }

// RE_Match, then the spans as the pattern keeps them, as offsets.
Outcome LibraryOutcome(RE_HANDLE h, const std::u16string &subject) {
    Outcome o;
    o.code = RE_Match(h, subject.c_str());
    if (o.code != REE_MATCH) return o;
    ReadSpans(h, o);
    return o;
}

// The replacement of \1 .. \9, separated by U+0001, that the reference's
// spans call for: a group's text, or nothing when it took no part.
std::u16string ExpectedReplacement(const Outcome &ref, const std::u16string &subject) {
    std::u16string out;
    for (size_t i = 0; i < 9 && i < ref.groups.size(); ++i) {
        const Span &g = ref.groups[i];
        if (i) out += u'\x01';
        if (g.start >= 0 && g.end > g.start) out += subject.substr(size_t(g.start), size_t(g.end - g.start));
    }
    return out;
}

std::u16string GroupTemplate(size_t groups) {
    std::u16string t;
    for (size_t i = 0; i < 9 && i < groups; ++i) {
        if (i) t += u'\x01';
        t += u'\\';
        t += char16_t(u'1' + i);
    }
    return t;
}

// ---------------------------------------------------------- comparison

struct Tally {
    uint64_t texts = 0;      // pattern texts tried
    uint64_t compiled = 0;   // of those, compiled
    uint64_t cases = 0;      // (pattern, subject) pairs compared
    uint64_t matches = 0;    // of those, matched
    uint64_t overBudget = 0; // pairs the walk gave up on
    uint64_t disagreements = 0;
};

const uint64_t kBudget = 200000;  // walk steps per case
const uint64_t kShown = 10;       // disagreements reported in full per run

// RE_MatchAt over the subject from 0 gives RE_Match's outcome; from 1, and
// with the last unit made 0, the reference's from there. Leaves the
// pattern holding RE_Match's outcome again.
bool MatchAtAgrees(RE_HANDLE h, const std::u16string &subject, uint32_t options,
                   const Outcome &whole, std::string *why) {
    const uint32_t matchOptions = options & ~RE_OPT_EXACT_MATCH;
    const Outcome at0 = LibraryOutcomeAt(h, subject, 0, matchOptions);
    if (at0 != whole || !SameWhole(at0, whole)) {
        *why = "RE_MatchAt from 0 " + ShowFull(at0) + ", reference " + ShowFull(whole);
        return false;
    }
    std::vector<std::pair<std::u16string, size_t>> variants;
    if (!subject.empty()) variants.push_back({subject, 1});
    if (!subject.empty()) variants.push_back({subject.substr(0, subject.size() - 1) + u'\0', 0});
    if (subject.size() > 1) variants.push_back({u'\0' + subject.substr(1), 1});
    for (const auto &v : variants) {
        const Outcome at = LibraryOutcomeAt(h, v.first, v.second, matchOptions);
        ReferenceWalk walk(*ToPattern(h), v.first, (options & RE_OPT_IGNORE_CASE) != 0, v.second);
        const std::optional<Outcome> ref = walk.Run(kBudget);
        if (ref && (at != *ref || !SameWhole(at, *ref))) {
            *why = "RE_MatchAt on " + Show(v.first) + " from " + std::to_string(v.second) + " " +
                   ShowFull(at) + ", reference " + ShowFull(*ref);
            return false;
        }
        if (matchOptions & RE_OPT_IGNORE_CASE) {  // the same over folded units
            const Outcome once =
                LibraryOutcomeAt(h, v.first, v.second, matchOptions | RE_OPT_FOLD_ONCE);
            if (once != at || !SameWhole(once, at)) {
                *why = "RE_MatchAt with RE_OPT_FOLD_ONCE on " + Show(v.first) + " from " +
                       std::to_string(v.second) + " " + ShowFull(once) + ", without " + ShowFull(at);
                return false;
            }
        }
    }
    RE_Match(h, subject.c_str());
    return true;
}

// One compiled pattern against one subject. Returns whether the two agree
// (a case over the walk's budget counts as agreeing).
bool Agrees(RE_HANDLE h, const std::u16string &subject, uint32_t options, Tally *tally,
            std::string *why) {
    // With Ignore Case off (which turns the walk and the pass off), the
    // threads alone with and without the deterministic pass, then the
    // library as a host gets it, last, as the checks below read its match.
    const bool exact = !(options & RE_OPT_IGNORE_CASE);
    Outcome plain;
    if (exact) {
        ToPattern(h)->SetEngines(ENGINES_NO_WALK);
        const Outcome withPass = LibraryOutcome(h, subject);
        ToPattern(h)->SetEngines(ENGINES_THREADS_ONLY);
        plain = LibraryOutcome(h, subject);
        ToPattern(h)->SetEngines(ENGINES_ALL);
        if (withPass != plain || !SameWhole(withPass, plain)) {
            *why = "with the deterministic pass " + ShowFull(withPass) + ", without " + ShowFull(plain);
            return false;
        }
    }
    // With Ignore Case, the same under RE_OPT_FOLD_ONCE, by each engine set
    // over the folded units: the kept copy must be the raw subject.
    Outcome once[3];
    const ENGINE_SET onceEngines[3] = {ENGINES_THREADS_ONLY, ENGINES_NO_WALK, ENGINES_ALL};
    if (!exact) {
        const uint32_t saved = RE_SetOptions(options | RE_OPT_FOLD_ONCE);
        for (int k = 0; k < 3; ++k) {
            ToPattern(h)->SetEngines(onceEngines[k]);
            once[k] = LibraryOutcome(h, subject);
            const RE_CHAR *copy = ToPattern(h)->GetSubject();
            if (once[k].code == REE_MATCH && (!copy || host::U16(copy) != subject)) {
                *why = "with RE_OPT_FOLD_ONCE the match keeps " +
                       (copy ? Show(host::U16(copy)) : std::string("no copy"));
                ToPattern(h)->SetEngines(ENGINES_ALL);
                RE_SetOptions(saved);
                return false;
            }
        }
        ToPattern(h)->SetEngines(ENGINES_ALL);
        RE_SetOptions(saved);
    }
    const Outcome lib = LibraryOutcome(h, subject);
    for (int k = 0; k < 3 && !exact; ++k) {
        if (once[k] != lib || !SameWhole(once[k], lib)) {
            *why = "with RE_OPT_FOLD_ONCE (engines " + std::to_string(int(onceEngines[k])) + ") " +
                   ShowFull(once[k]) + ", without " + ShowFull(lib);
            return false;
        }
    }
    if (exact && (lib != plain || !SameWhole(lib, plain))) {
        *why = "library " + ShowFull(lib) + ", its threads alone " + ShowFull(plain);
        return false;
    }
    ReferenceWalk walk(*ToPattern(h), subject, (options & RE_OPT_IGNORE_CASE) != 0);
    const std::optional<Outcome> ref = walk.Run(kBudget);
    if (tally) ++tally->cases;
    if (!ref) {
        if (tally) ++tally->overBudget;
        return true;
    }
    if (ref->code == REE_INTERNAL) {
        *why = "reference walk: " + walk.Error();
        return false;
    }
    if (lib != *ref || !SameWhole(lib, *ref)) {
        *why = "library " + ShowFull(lib) + ", reference " + ShowFull(*ref);
        return false;
    }
    if (!MatchAtAgrees(h, subject, options, *ref, why)) return false;
    if (lib.code != REE_MATCH) return true;
    if (tally) ++tally->matches;
    // The same groups read through the public interface.
    const std::u16string t = GroupTemplate(lib.groups.size());
    RE_CHAR *r = RE_Replace(h, t.c_str());
    const std::u16string got = r ? std::u16string(host::U16(r)) : u"(null)";
    RE_FreeReplacement(r);
    const std::u16string want = ExpectedReplacement(*ref, subject);
    if (got != want) {
        *why = "RE_Replace gives " + Show(got) + ", spans call for " + Show(want);
        return false;
    }
    return true;
}

// Compiles under the options (Exact Match counts at compile time, Ignore
// Case at match time; both stay set for the match).
RE_HANDLE CompileWith(const std::u16string &pattern, uint32_t options) {
    RE_SetOptions(options);
    return RE_NewPattern(pattern.c_str());
}

bool Disagrees(const std::u16string &pattern, const std::u16string &subject, uint32_t options) {
    RE_HANDLE h = CompileWith(pattern, options);
    if (!h) return false;
    std::string why;
    const bool agree = Agrees(h, subject, options, nullptr, &why);
    RE_DeletePattern(h);
    return !agree;
}

// Drops single characters from the pattern and the subject while the two
// sides still disagree.
void Minimise(std::u16string &pattern, std::u16string &subject, uint32_t options) {
    for (bool shorter = true; shorter;) {
        shorter = false;
        for (size_t i = 0; i < pattern.size(); ++i) {
            std::u16string p = pattern.substr(0, i) + pattern.substr(i + 1);
            if (!p.empty() && Disagrees(p, subject, options)) {
                pattern = p;
                shorter = true;
                break;
            }
        }
        for (size_t i = 0; !shorter && i < subject.size(); ++i) {
            std::u16string s = subject.substr(0, i) + subject.substr(i + 1);
            if (Disagrees(pattern, s, options)) {
                subject = s;
                shorter = true;
            }
        }
    }
}

// Every subject over the alphabet up to the length, the empty one first.
std::vector<std::u16string> AllSubjects(const std::u16string &alphabet, size_t maxLength) {
    std::vector<std::u16string> out{u""};
    size_t from = 0;
    for (size_t length = 1; length <= maxLength; ++length) {
        const size_t to = out.size();
        for (size_t i = from; i < to; ++i)
            for (char16_t c : alphabet) out.push_back(out[i] + c);
        from = to;
    }
    return out;
}

int Level() {
    const char *v = std::getenv("REGEXP_ORACLE_LEVEL");
    const int level = v ? std::atoi(v) : 0;
    return level < 0 ? 0 : level > 3 ? 3 : level;
}

class ReferenceMatcherTest : public HostTest {
protected:
    void TearDown() override {
        std::cout << "[ reference ] " << m_name << ": " << m_tally.texts << " texts, "
                  << m_tally.compiled << " compiled, " << m_tally.cases << " cases, "
                  << m_tally.matches << " matched, " << m_tally.overBudget << " over budget, "
                  << m_tally.disagreements << " disagreements" << std::endl;
        HostTest::TearDown();
    }

    // One pattern text against every subject. The host's records of frees and
    // traces are dropped as they go, or millions of cases would pile them up.
    void Run(const std::u16string &pattern, const std::vector<std::u16string> &subjects,
             uint32_t options) {
        ++m_tally.texts;
        RE_HANDLE h = CompileWith(pattern, options);
        if (h) {
            ++m_tally.compiled;
            for (const std::u16string &s : subjects) {
                std::string why;
                if (!Agrees(h, s, options, &m_tally, &why)) Report(pattern, s, options, why);
            }
            RE_DeletePattern(h);
        }
        host::S().freed.clear();
        host::S().traces.clear();
    }

    void Report(const std::u16string &pattern, const std::u16string &subject, uint32_t options,
                const std::string &why) {
        if (++m_tally.disagreements > kShown) return;
        std::u16string p = pattern, s = subject;
        Minimise(p, s, options);
        std::string minimal;
        if (p != pattern || s != subject) {
            RE_HANDLE h = CompileWith(p, options);
            std::string whyMin;
            Agrees(h, s, options, nullptr, &whyMin);
            RE_DeletePattern(h);
            minimal = "\n  minimised: /" + host::N(p) + "/ on " + Show(s) + ": " + whyMin;
        }
        ADD_FAILURE() << "/" << host::N(pattern) << "/" << ShowOptions(options) << " on "
                      << Show(subject) << ": " << why << minimal;
    }

    // Every sequence of 1 to maxTokens tokens, joined.
    void AllPatterns(const std::vector<std::u16string> &tokens, size_t maxTokens,
                     const std::vector<std::u16string> &subjects, uint32_t options) {
        for (size_t length = 1; length <= maxTokens; ++length) {
            std::vector<size_t> digits(length, 0);
            for (;;) {
                std::u16string text;
                for (size_t d : digits) text += tokens[d];
                Run(text, subjects, options);
                size_t i = 0;
                while (i < length && ++digits[i] == tokens.size()) digits[i++] = 0;
                if (i == length) break;
            }
        }
    }

    std::string m_name;
    Tally m_tally;
};

// Outcomes fixed by hand, which both the library and the reference walk must
// give: the walk is checked against known answers before it judges.
struct PinnedCase {
    const char *pattern;
    uint32_t options;
    const char *subject;
    Outcome expected;
};

const Outcome kNoMatch{REE_NOMATCH, {}, {}};
Outcome Matched(std::vector<Span> groups) { return Outcome{REE_MATCH, std::move(groups), {}}; }
const Span kNoPart{-1, -1};

const PinnedCase kPinnedOutcomes[] = {
    // The earlier alternative first, whatever its length.
    {"(a|ab)", 0, "ab", Matched({{0, 1}})},
    {"(abc|a)", 0, "abc", Matched({{0, 3}})},
    {"(abd|a)", 0, "abc", Matched({{0, 1}})},
    {"(a|ab)", RE_OPT_EXACT_MATCH, "ab", Matched({{0, 2}})},
    // Duplicates at the end: the first alternative's state survives.
    {"(a|(a))b", 0, "ab", Matched({{0, 1}, kNoPart})},
    {"(a*)", 0, "aaa", Matched({{0, 3}})},
    {"(a*?)", 0, "aaa", Matched({{0, 0}})},
    {"(a*?)b", 0, "aab", Matched({{0, 2}})},
    {"(b+)", 0, "abbcbbb", Matched({{1, 3}})},
    {"(a)*", 0, "aaa", Matched({{2, 3}})},
    {"((a)|b)+", 0, "ab", Matched({{1, 2}, {0, 1}})},
    {"(a?)", 0, "a", Matched({{0, 1}})},
    {"(a?\?)", 0, "a", Matched({{0, 0}})},
    // A state past the end behind another does not decide: a* goes on.
    {"a*()", 0, "a", Matched({{1, 1}})},
    {"x.*Q|(y)", 0, "xyyy", Matched({{1, 2}})},
    // The state that parks at 1 drops the one waiting at 2; the first
    // alternative still waits at 3 and wins.
    {"(abc|a|ab)", 0, "abc", Matched({{0, 3}})},
    // Anchors and line feeds.
    {"(b)", 0, "a\nb", kNoMatch},
    {"(a)", 0, "ba", Matched({{1, 2}})},
    {"^(a)", 0, "ba", kNoMatch},
    {"a$", 0, "a\n", kNoMatch},
    {"(.)\\n", 0, "a\n", Matched({{0, 1}})},
    {"a*$", 0, "ab", Matched({})},
    // Ignore Case through the host's mapping.
    {"(aB)", RE_OPT_IGNORE_CASE, "xAb", Matched({{1, 3}})},
    {"[^A]", RE_OPT_IGNORE_CASE, "a", kNoMatch},
    {"([aB]+)", RE_OPT_IGNORE_CASE, "bAbc", Matched({{0, 3}})},
};

TEST_F(ReferenceMatcherTest, PinnedOutcomesOfLibraryAndReference) {
    m_name = "pinned";
    for (const PinnedCase &c : kPinnedOutcomes) {
        const std::u16string subject = host::U(c.subject);
        RE_HANDLE h = CompileWith(host::U(c.pattern), c.options);
        ASSERT_NE(h, nullptr) << c.pattern;
        const Outcome lib = LibraryOutcome(h, subject);
        const std::optional<Outcome> ref =
            ReferenceWalk(*ToPattern(h), subject, (c.options & RE_OPT_IGNORE_CASE) != 0).Run(kBudget);
        RE_DeletePattern(h);
        const std::string where = std::string("/") + c.pattern + "/ on " + Show(subject);
        EXPECT_EQ(Show(lib), Show(c.expected)) << where << " (library)";
        ASSERT_TRUE(ref.has_value()) << where;
        EXPECT_EQ(Show(*ref), Show(c.expected)) << where << " (reference)";
    }
}

// Token sets and sizes for the exhaustive runs, by level.
const std::vector<std::u16string> kTokens = {u"a", u"b", u"ab", u".",     u"^",  u"$",
                                             u"(", u")", u"|",  u"*",     u"+",  u"?",
                                             u"{1,2}",   u"*?", u"[ab]", u"\\n"};
const std::vector<std::u16string> kCaseTokens = {u"a",  u"A", u"b",     u"(",      u")",
                                                 u"|",  u"*", u"?",     u"+?",     u"[aB]",
                                                 u"[^A]", u".", u"ab", u"{2}"};
const size_t kTokensByLevel[] = {4, 4, 5, 5};
const size_t kSubjectByLevel[] = {3, 5, 5, 6};

TEST_F(ReferenceMatcherTest, ExhaustiveShortPatterns) {
    m_name = "exhaustive";
    const int level = Level();
    const auto subjects = AllSubjects(u"ab\n", kSubjectByLevel[level]);
    AllPatterns(kTokens, kTokensByLevel[level], subjects, 0);
}

TEST_F(ReferenceMatcherTest, ExhaustiveShortPatternsExactMatch) {
    m_name = "exhaustive, Exact Match";
    const int level = Level();
    const auto subjects = AllSubjects(u"ab\n", kSubjectByLevel[level]);
    AllPatterns(kTokens, kTokensByLevel[level], subjects, RE_OPT_EXACT_MATCH);
}

TEST_F(ReferenceMatcherTest, ExhaustiveShortPatternsIgnoreCase) {
    m_name = "exhaustive, Ignore Case";
    const int level = Level();
    const auto subjects = AllSubjects(u"aAB\n", std::min<size_t>(kSubjectByLevel[level], 5));
    AllPatterns(kCaseTokens, kTokensByLevel[level], subjects, RE_OPT_IGNORE_CASE);
    AllPatterns(kCaseTokens, kTokensByLevel[level] - 1, subjects,
                RE_OPT_IGNORE_CASE | RE_OPT_EXACT_MATCH);
}

// Short subjects set in long runs of a filler that no token but the dot and
// the excluding sets takes, at several offsets: the search skips the runs
// eight units at a time and must stop at every place where a match can begin.
TEST_F(ReferenceMatcherTest, ExhaustiveShortPatternsLongSubjects) {
    m_name = "exhaustive, long subjects";
    const int level = Level();
    const std::vector<size_t> offsets =
        level == 0 ? std::vector<size_t>{9} : std::vector<size_t>{0, 1, 7, 8, 9, 16, 17};
    const std::u16string fillers = level == 0 ? u"x" : u"x\u03A9";
    std::vector<std::u16string> subjects;
    for (const std::u16string &core : AllSubjects(u"ab\n", level == 0 ? 2 : 3))
        for (char16_t filler : fillers)
            for (size_t offset : offsets)
                subjects.push_back(std::u16string(offset, filler) + core + std::u16string(9, filler));
    AllPatterns(kTokens, level < 3 ? 4 : 5, subjects, 0);
}

// Random pattern texts from a small grammar: alternations of sequences of
// atoms (letters, literal runs, sets, the dot, anchors, escapes, groups),
// each with an optional greedy or lazy quantifier. Nesting is bounded.
class RandomPattern {
public:
    explicit RandomPattern(std::mt19937 &rng, bool cased) : m_rng(rng), m_cased(cased) {}
    std::u16string Make() { return Alternation(3); }

private:
    unsigned Pick(unsigned n) { return unsigned(m_rng() % n); }

    std::u16string Alternation(int depth) {
        std::u16string s = Sequence(depth);
        while (Pick(3) == 0) s += u"|" + Sequence(depth);
        return s;
    }
    std::u16string Sequence(int depth) {
        std::u16string s;
        const unsigned n = Pick(4);  // an empty branch now and then
        for (unsigned i = 0; i < n; ++i) {  // in this order, whatever the compiler
            s += Atom(depth);
            s += Quantifier();
        }
        return s;
    }
    std::u16string Atom(int depth) {
        static const char16_t *const plain[] = {u"a",    u"b",      u"ab",  u"aab", u"ba", u"abab", u"bab",
                                               u".",    u"[ab]",   u"[^a]", u"\\n", u"[a\\n]",
                                               u"^",    u"$",      u"[a-b]", u"\\w", u"\\W",
                                               u"\\s", u"\\S",   u"x",     u"xa",  u"[x-z]",
                                               u"\u03A9", u"[a\u03A9]", u"[^\u03A9]"};
        static const char16_t *const cased[] = {u"A", u"aB", u"[A]", u"[^B]", u"Ab"};
        if (depth > 0 && Pick(3) == 0) return u"(" + Alternation(depth - 1) + u")";
        if (m_cased && Pick(3) == 0) return cased[Pick(unsigned(DIM(cased)))];
        return plain[Pick(unsigned(DIM(plain)))];
    }
    std::u16string Quantifier() {
        static const char16_t *const forms[] = {u"?", u"*", u"+", u"{2}", u"{0,2}", u"{1,3}",
                                               u"{2,}", u"{0,}", u"{1,1}", u"{3}"};
        if (Pick(2) == 0) return u"";
        std::u16string q = forms[Pick(unsigned(DIM(forms)))];
        if (Pick(3) == 0 && q != u"{1,1}") q += u"?";
        return q;
    }

    std::mt19937 &m_rng;
    bool m_cased;
};

// Long subjects are mostly x, so that the search passes over stretches
// where no match can begin; U+03A9 stands for the units past 255.
std::u16string RandomSubject(std::mt19937 &rng, bool cased, size_t minLength, size_t maxLength) {
    const bool longer = minLength > 10;
    const std::u16string alphabet = cased ? (longer ? u"aAbBxxxxxxxxxx\n \u03A9" : u"aabbABx\n \u03A9")
                                          : (longer ? u"abxxxxxxxxxx\n \u03A9" : u"aaabbbx\n \u03A9");
    std::u16string s(minLength + rng() % (maxLength - minLength + 1), u' ');
    for (char16_t &c : s) c = alphabet[rng() % alphabet.size()];
    return s;
}

const unsigned kRandomByLevel[] = {10000, 30000, 300000, 2000000};

TEST_F(ReferenceMatcherTest, RandomPatterns) {
    m_name = "random";
    std::mt19937 rng(20241105);
    const uint32_t optionSets[] = {0, RE_OPT_EXACT_MATCH, RE_OPT_IGNORE_CASE,
                                   RE_OPT_IGNORE_CASE | RE_OPT_EXACT_MATCH};
    for (unsigned i = 0; i < kRandomByLevel[Level()]; ++i) {
        const uint32_t options = optionSets[i % DIM(optionSets)];
        const bool cased = (options & RE_OPT_IGNORE_CASE) != 0;
        const std::u16string pattern = RandomPattern(rng, cased).Make();
        std::vector<std::u16string> subjects;
        // Mostly short subjects; two long ones, where states wait ahead and
        // park over many positions.
        for (int k = 0; k < 12; ++k) subjects.push_back(RandomSubject(rng, cased, 0, 10));
        for (int k = 0; k < 3; ++k) subjects.push_back(RandomSubject(rng, cased, 11, 64));
        Run(pattern, subjects, options);
    }
}

// Sets with members above U+00FF, which every engine tests by a table per
// page and the pass classes by page: whole pages, pages taken partly,
// negated, beside literal units of the same pages, on subjects of units at
// page edges and surrogates; with Ignore Case on and off.
TEST_F(ReferenceMatcherTest, SetsAbovePageZero) {
    m_name = "sets above page 0";
    static const char16_t *const patterns[] = {
        u"([\\x0100-\\x01FF]+)x",
        u"([^\\x0100-\\x01FF])+?\\x0100",
        u"(a|[\\x4E00-\\x4E7F\\xFFFF])*\\x4E80",
        u"[^\\x4E00-\\x4EFF\\xD800-\\xD8FF]{2}(.)",
        u"([\\xD800-\\xD8FF\\xDB00-\\xDBFF][\\xDC00-\\xDCFF\\xDF00-\\xDFFF])+|\\xFFFF",
        u"^([^a\\x00FF\\x0100\\xFFFF]*)(\\x0100|\\x00FF)$",
        u"(\\x4E7F\\x4E80|[\\x4E00-\\x4E7F]\\x4E80?)+",
        u"([\\x0101\\x0300\\x4E7F\\xE000\\xFF00]|[^\\x0000-\\x00FFa])+?x",
    };
    const std::u16string alphabet = {u'a', u'x', u'\n', 0x00FF, 0x0100, 0x01FF, 0x4E00,
                                     0x4E7F, 0x4E80, 0xD800, 0xDC00, 0xE000, 0xFFFF};
    std::mt19937 rng(16);
    std::vector<std::u16string> subjects = AllSubjects(u"a\u0100\u4E80", 3);
    for (int k = 0; k < 200; ++k) {
        std::u16string s(1 + rng() % 24, u' ');
        for (char16_t &c : s) c = alphabet[rng() % alphabet.size()];
        subjects.push_back(s);
    }
    for (const char16_t *p : patterns)
        for (uint32_t options : {0u, uint32_t(RE_OPT_IGNORE_CASE), uint32_t(RE_OPT_EXACT_MATCH)})
            Run(p, subjects, options);
    EXPECT_EQ(m_tally.compiled, m_tally.texts);
}

// Larger automata: many forks and copies at one position, groups past the
// ninth, nested loops whose states wait ahead and park.
TEST_F(ReferenceMatcherTest, LargerAutomata) {
    m_name = "larger automata";
    static const char16_t *const patterns[] = {
        u"((a|b)b?){6}",
        u"(ab?){8}b",
        u"((a)|(b)|(ab))*",
        u"(a|ab|b)*(b)",
        u"((a*)b)*",
        u"(a*?b){3}a",
        u"(((a)+b)+a)+",
        u"(a{1,3}){2,4}",
        u"(a|b|ab|ba|aa|bb){2,}$",
        u"(.*)(a)(.*)",
        u"(.*?)(a)(.*?)$",
        u"^(a|b)*?(ab)+",
        u"([ab]{1,3}?)+$",
        u"(a{2}|b{2}|ab)+?(.)",
        u"((a|b)(a|b)?)*?(b)$",
        u"b*|(a)(b)(a)(b)(a)(b)(a)(b)(a)(b)(a)",
        u"(a|(b)|(a)(b))+\\n(.*)",
        u"(aaa|a|aa)(b?)",
        u"(abab|ab|aba)+?(a|b)",
        u"(a(bab|b)|ab(a|ba))*$",
    };
    std::vector<std::u16string> texts(std::begin(patterns), std::end(patterns));
    // Wide alternations of one branch: each branch's state waits at a node
    // of its own, more states at once than the matcher's first slots hold.
    for (size_t n : {40, 70}) {
        std::u16string text = u"(";
        for (size_t i = 0; i < n; ++i) text += i ? u"|(a)(.)" : u"(a)(.)";
        texts.push_back(text + u")(.)");
    }
    const auto subjects = AllSubjects(u"ab\n", 6 + size_t(Level()));
    for (const std::u16string &p : texts) {
        for (uint32_t options : {0u, uint32_t(RE_OPT_EXACT_MATCH)}) {
            const uint64_t compiled = m_tally.compiled;
            Run(p, subjects, options);
            EXPECT_EQ(m_tally.compiled, compiled + 1) << host::N(p);
        }
    }
}

// Alternations of literals, where the multi-literal search skips to the
// positions where one of them begins: literals that overlap or begin one
// another, one-unit ones, ones above U+00FF, an empty alternative, anchors
// and groups around them; on every short subject and on long ones, where
// the search reads its stretch in parts.
TEST_F(ReferenceMatcherTest, AlternationsOfLiterals) {
    m_name = "alternations of literals";
    static const char16_t *const patterns[] = {
        u"ab|ba|aab",
        u"a|ab|abb|b\x0100",
        u"(ab|b)(a|\x0100b)",
        u"aba|bab|ab\n",
        u"(ab|)ba",
        u"ab|ba|",
        u"ab|^ba|$",
        u"(a)(b)|(b)(a)|(\x0100)b",
        u"(aa|bb)+b|ab",
        u"a?ba|\x0100\x0100",
    };
    const auto shortOnes = AllSubjects(u"ab\n\u0100", 5 + size_t(Level()));
    std::mt19937 rng(31);
    std::vector<std::u16string> subjects(shortOnes.begin(), shortOnes.end());
    for (int k = 0; k < 8; ++k) subjects.push_back(RandomSubject(rng, false, 300, 700));
    for (const char16_t *p : patterns)
        for (uint32_t options : {0u, uint32_t(RE_OPT_IGNORE_CASE)}) Run(p, subjects, options);
}

}  // namespace
