// The straight matcher: with Ignore Case off, an automaton without the
// search loop (so its only start is the subject's first unit) whose every
// fork closes a greedy loop around one single-character test, and where
// each loop is left only where its body fails (the test after the loop
// refuses every character of the body, or nothing but group bounds and
// perhaps "$" follow), is decided in one pass with no marks and no jobs:
// each step has one way on. Where a loop's body takes the unit, its exit
// would die there (its first test refuses that unit) or can succeed only
// at the end of the run, which the body prefers anyway; so the threads'
// winner is the path that takes every loop as far as it goes, and fails
// where that path fails. Group bounds hold where the path meets them.
//
// Cost: one test per unit read, plus one step per node met; the frame
// holds the bounds of at most kWalkParens groups. The log-line pattern of
// bench/ (^(\d+)-(\d+)-(\d+) (\w+)) goes this way.
//
// Tested by tests/straight_test.cpp (against the threads), and by the
// oracles of tests/reference_matcher_test.cpp and tests/differential_test.cpp.
#include "engines.h"

#include <cstring>

// Whether a node is a greedy loop's fork around one single-character test.
static bool IsGreedyLoop(const CNode *n) {
    if (n->GetKind() != NK_FORK) return false;
    const CForkNode *fork = static_cast<const CForkNode *>(n);
    const CNode *body = fork->GetNext();
    return body && body->GetNext() == fork && ((kTakesOne >> body->GetKind()) & 1);
}

// Whether only group bounds, then the automaton's end or "$" and its end,
// follow n.
static bool OnlyEndFollows(const CNode *n) {
    n = SkipBounds(n, [](const CParenNode *) { return true; });
    if (n && n->GetKind() == NK_EOL) n = SkipBounds(n->GetNext(), [](const CParenNode *) { return true; });
    return n == nullptr;
}

bool CPattern::IsStraight() {
    if (m_straight >= 0) return m_straight != 0;
    m_straight = 0;
    if (m_searchLoop || m_ct_parens > kWalkParens) return false;
    const uint32_t count = m_node_list.GetCount();
    uint32_t steps = 0;
    for (const CNode *n = GetStart(); n; ++steps) {
        if (steps > count) return false;  // a cycle other than a loop's
        switch (n->GetKind()) {
        case NK_OPEN:
        case NK_CLOSE:
            if (static_cast<const CParenNode *>(n)->GetParenId() >= m_ct_parens) return false;
            n = n->GetNext();
            continue;
        case NK_ANY: case NK_BOL: case NK_EOL: case NK_CHAR: case NK_LITS: case NK_INCLSET:
        case NK_EXCLSET:
            n = n->GetNext();
            continue;
        case NK_FORK: {
            if (!IsGreedyLoop(n)) return false;
            const CForkNode *fork = static_cast<const CForkNode *>(n);
            if (!AlternateExcludesBody(*fork) && !OnlyEndFollows(fork->GetAlternate())) return false;
            n = fork->GetAlternate();
            continue;
        }
        default:
            return false;  // a join
        }
    }
    m_straight = 1;
    return true;
}

bool CPattern::MayGoStraight() {
    return !MatchFolds() && !(m_engines & (ENGINES_NO_WALK | ENGINES_NO_STRAIGHT)) && IsStraight();
}

// The one path over s[0, length] (s[length] is 0, and no unit before it
// is); bounds: 2 per group, -1 where not met. False where the path fails.
bool CPattern::RunStraight(const RE_CHAR *s, uint32_t length, int32_t *bounds, int32_t *end) const {
    std::memset(bounds, 0xff, 2 * size_t(m_ct_parens) * sizeof(int32_t));  // each -1
    const int32_t n32 = int32_t(length);
    int32_t pos = 0;
    for (const CNode *n = GetStart(); n;) {
        switch (n->GetKind()) {
        case NK_OPEN:
        case NK_CLOSE:
            bounds[2 * static_cast<const CParenNode *>(n)->GetParenId() + (n->GetKind() == NK_CLOSE)] = pos;
            break;
        case NK_BOL:
            if (pos != 0 || !m_bolHolds) return false;
            break;
        case NK_EOL:
            if (pos != n32) return false;
            break;
        case NK_FORK: {
            const CForkNode *fork = static_cast<const CForkNode *>(n);
            const CNode *body = fork->GetNext();
            switch (body->GetKind()) {
            case NK_ANY: while (pos < n32 && TakesOne<NK_ANY>(body, s[pos])) ++pos; break;
            case NK_CHAR: while (pos < n32 && TakesOne<NK_CHAR>(body, s[pos])) ++pos; break;
            case NK_INCLSET: while (pos < n32 && TakesOne<NK_INCLSET>(body, s[pos])) ++pos; break;
            default: while (pos < n32 && TakesOne<NK_EXCLSET>(body, s[pos])) ++pos; break;
            }
            n = fork->GetAlternate();
            continue;
        }
        default: {  // a consuming node
            if (n->GetMinLength() > n32 - pos) return false;
            size_t consumed;
            if (!ExactTest(n, s + pos, s[pos], &consumed)) return false;
            pos += int32_t(consumed);
            break;
        }
        }
        n = n->GetNext();
    }
    *end = pos;
    return true;
}

// The path's spans, onto the copy; the whole match begins at its first unit.
void CPattern::KeepStraight(const int32_t *bounds, int32_t end) {
    for (int32_t i = 0; i < m_ct_parens; ++i) {
        const int32_t start = bounds[2 * i], stop = bounds[2 * i + 1];
        m_paren_spans[i] = PAREN_SPAN{start >= 0 ? m_subject + start : nullptr,
                                      stop >= 0 ? m_subject + stop : nullptr};
    }
    KeepWhole(m_subject, m_subject + end);
}
