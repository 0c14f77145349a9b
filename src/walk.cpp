// The bounded walk: with Ignore Case off, a small automaton on a short
// subject is decided by a depth-first walk in priority order (a fork's next
// branch before its alternate) that marks every (node, position) it steps
// from: reaching a marked pair again can only fail again, as it did the
// first time, since spans never decide success. Of the threads, the one
// that wins is the first in that order to pass the last node, and it
// records the same spans, so the walk's first success is the winner. The
// walk needs no host memory and stops there; its marks, job stack and spans
// live in fixed buffers on the native stack, and when they would not do, it
// declines and the threads run. It is never tried on an automaton with a
// step that raises.
//
// Cost: each (node, position) pair is stepped from at most once, so a walk
// costs at most nodes x (subject length + 1) steps, in a frame of about
// 5 KiB. Used for subjects of up to kWalkLength units on automata of up to
// kWalkNodes nodes and kWalkParens groups, whose marked rows fit kWalkMarks
// bits; it declines when its kWalkJobs jobs run out, and the threads decide.
//
// Tested by tests/walk_test.cpp, tests/reference_matcher_test.cpp,
// tests/differential_test.cpp and tests/alloc_failure_test.cpp.
#include "engines.h"

#include <cstring>

// Whether a fork closes a loop around one node that takes a character or a
// member of a set, and the first test past the alternate's group bounds
// fails on every such character. Where the loop's body has taken a
// character, the alternate then dies: a run of the loop leaves no
// alternate worth waiting for.
bool AlternateExcludesBody(const CForkNode &fork) {
    const CNode *const body = fork.GetNext();
    if (!body || body->GetNext() != &fork) return false;
    const RE_CHAR *members;
    size_t ctMembers;
    if (body->GetKind() == NK_CHAR) {
        members = static_cast<const CCharNode *>(body)->GetCharPtr();
        ctMembers = 1;
    } else if (body->GetKind() == NK_INCLSET) {
        members = static_cast<const CInclSetNode *>(body)->GetValue();
        if (!members) return false;
        ctMembers = WcsLen(members);
    } else {
        return false;
    }
    const CNode *test = SkipBounds(fork.GetAlternate(), [](const CParenNode *) { return true; });
    if (!test || !test->Consumes()) return false;
    for (size_t i = 0; i < ctMembers; ++i)
        if (TakesAt(test, 0, members[i])) return false;
    return true;
}

// Readies the automaton for the walk: whether every node reachable from the
// start takes one of the inline steps, none of which raises (a join's step
// and a bound outside the span array raise in the threads, so such an
// automaton is left to them); -1 if not. Then each node with more than one
// way in (the start counts the walk's beginning as one) gets a row of
// marks, and the number of rows is returned. The others need none: each of
// their steps follows one step of their one predecessor, so a pair (node,
// position) is stepped from twice only if some marked pair up the chain
// was, which its mark prevents; the walk is the same as with every node
// marked.
int32_t PrepareWalk(const CPattern &pattern) {
    const uint32_t count = pattern.GetNodeCount();
    const int32_t ctParens = pattern.GetParenCount();
    if (count > kWalkNodes || ctParens > kWalkParens) return -1;
    uint8_t ways[kWalkNodes + 1] = {};  // ways in, by id, up to 2; reached when > 0
    const CNode *pending[kWalkNodes];
    uint32_t ctPending = 0;
    auto reach = [&](const CNode *n) {
        if (!n) return true;
        const uint32_t id = n->GetId();
        if (id == 0 || id > count || pattern.GetNodeList().GetNode(id - 1) != n) return false;
        if (ways[id]++ == 0) pending[ctPending++] = n;  // each node once: count suffices
        if (ways[id] > 2) ways[id] = 2;
        return true;
    };
    if (!reach(pattern.GetStart())) return -1;
    while (ctPending > 0) {
        const CNode *n = pending[--ctPending];
        switch (n->GetKind()) {
        case NK_OPEN:
        case NK_CLOSE: {
            const int16_t id = static_cast<const CParenNode *>(n)->GetParenId();
            if (id < 0 || id >= ctParens) return -1;
            break;
        }
        case NK_FORK:
            if (!reach(static_cast<const CForkNode *>(n)->GetAlternate())) return -1;
            break;
        case NK_JOIN:
            return -1;
        default:
            break;
        }
        if (!reach(n->GetNext())) return -1;
    }
    uint16_t rows = 0;
    for (uint32_t id = 1; id <= count; ++id) {
        CNode *n = pattern.GetNodeList().GetNode(id - 1);
        n->SetWalkRow(ways[id] > 1 ? ++rows : 0);
        if (ways[id] > 0 && n->GetKind() == NK_FORK) {
            CForkNode *fork = static_cast<CForkNode *>(n);
            fork->SetAlternateExcludesBody(AlternateExcludesBody(*fork));
        }
    }
    return rows;
}

// Whether a walk from n at pos fails before it consumes: on the way through
// group bounds to the first node that tests the character it is pruned,
// meets a marked pair, or that test fails. Marks only grow and the tests
// depend on the position alone, so it would fail as well when taken from
// the job stack later; leaving it out (with its bounds' marks unset) changes
// nothing but the work. A fork is not looked past.
inline bool CWalk::Dies(const CNode *n, int32_t pos) const {
    const int32_t remaining = m_length - pos;
    bool dies = false;
    n = SkipBounds(n, [&](const CParenNode *bound) {
        dies = bound->GetMinLength() > remaining || Marked(bound, pos);
        return !dies;
    });
    if (dies) return true;
    if (!n || n->IsBound()) return false;
    if (n->GetMinLength() > remaining || Marked(n, pos)) return true;
    switch (n->GetKind()) {
    case NK_BOL: return pos != m_bol;
    case NK_EOL: return m_s[pos] != 0;
    case NK_FORK: return false;
    default: {
        size_t consumed;
        return !ExactTest(n, m_s + pos, m_s[pos], &consumed);
    }
    }
}

// A greedy loop around one node of kind K that takes one character (X* or
// X+), its fork at pos already stepped from: the walk takes X as far as it
// holds, the fork stepping from each position in turn, with the alternate
// waiting at each of them. Those waits are one run job, not a job each.
// Where X fails, the walk takes the alternate at once, as it would after
// popping it; where the fork is pruned or marked, the path dies. No run is
// kept when the alternate fails wherever the body holds. The checks are
// those of the steps, in their order: X's length and mark, its test, then
// the fork's length and mark one character on.
template <NODE_KIND K> inline CWalk::Turn CWalk::Loop(const CForkNode &fork, int32_t pos) {
    const CNode *const body = fork.GetNext();
    const CNode *const alternate = fork.GetAlternate();
    const int32_t from = pos;
    const bool keep = !fork.AlternateExcludesBody();
    // The last positions from which X and the fork pass their length checks.
    const int32_t bodyLast = m_length - body->GetMinLength();
    const int32_t forkLast = m_length - fork.GetMinLength();
    const uint32_t bodyRow = body->GetWalkRow();
    const RE_CHAR *const s = m_s;
    bool dead = false;
    if (fork.GetWalkRow() == 0) {
        // X's marks are consecutive bits: the word being marked is kept in
        // a register, and stored when the loop moves past it or ends. (Only
        // X marks here, so no other store can meet that word meanwhile.)
        uint64_t *wordAt = nullptr;
        uint64_t word = 0, mask = 0;
        if (bodyRow != 0) {
            const uint32_t bit = Bit(bodyRow, pos);
            wordAt = &m_marks[bit >> 6];
            word = *wordAt;
            mask = uint64_t(1) << (bit & 63);
        }
        for (;;) {
            if (pos > bodyLast) break;
            if (bodyRow != 0) {
                if (mask == 0) {  // on to the next word
                    *wordAt++ = word;
                    word = *wordAt;
                    mask = 1;
                }
                if (word & mask) break;
                word |= mask;
            }
            if (!TakesOne<K>(body, s[pos])) break;
            mask <<= 1;
            if (++pos > forkLast) {
                dead = true;
                break;
            }
        }
        if (bodyRow != 0) *wordAt = word;
    } else {
        uint32_t bit = bodyRow != 0 ? Bit(bodyRow, pos) : 0;
        for (;;) {
            if (pos > bodyLast || (bodyRow != 0 && !SetMark(bit)) || !TakesOne<K>(body, s[pos])) break;
            ++pos;
            ++bit;
            if (pos > forkLast || !Mark(&fork, pos)) {
                dead = true;
                break;
            }
        }
    }
    m_steps += uint64_t(pos - from);
    if (keep && pos > from && !PushRun(alternate, from, pos - 1)) return Turn{nullptr, pos, FULL};
    return dead ? Turn{nullptr, pos, DEAD} : Turn{alternate, pos, GO_ON};
}

// A fork: the walk goes on along the next branch with the alternate on the
// job stack. When the next branch is a node that tests the character, it is
// tried here: where it fails, the walk takes the alternate at once, as it
// would after popping it. No job is pushed for an alternate that dies. Sets
// where the walk goes on.
inline CWalk::Turn CWalk::Fork(const CForkNode &fork, int32_t pos) {
    const CNode *const next = fork.GetNext();
    const CNode *const alternate = fork.GetAlternate();
    if (next && next->GetNext() == &fork) {
        switch (next->GetKind()) {
        case NK_ANY: return Loop<NK_ANY>(fork, pos);
        case NK_CHAR: return Loop<NK_CHAR>(fork, pos);
        case NK_INCLSET: return Loop<NK_INCLSET>(fork, pos);
        case NK_EXCLSET: return Loop<NK_EXCLSET>(fork, pos);
        default: break;
        }
    }
    if (next && next->Consumes()) {
        size_t consumed;
        if (!Enter(next, pos) || !ExactTest(next, m_s + pos, m_s[pos], &consumed))
            return Turn{alternate, pos, GO_ON};
        if (!Dies(alternate, pos) && !Push(alternate, pos, kNodeJob)) return Turn{nullptr, pos, FULL};
        return Turn{next->GetNext(), pos + int32_t(consumed), GO_ON};
    }
    if (!Dies(alternate, pos) && !Push(alternate, pos, kNodeJob)) return Turn{nullptr, pos, FULL};
    return Turn{next, pos, GO_ON};
}

// The walk from n at pos, step by step, until it passes the last node, dies
// or finds the job stack full.
inline CWalk::Step CWalk::Follow(const CNode *n, int32_t pos) {
    const RE_CHAR *const s = m_s;  // kept in registers across the stores below
    const int32_t length = m_length;
    // The steps for the match limit, in a register until the walk stops.
    struct Count {
        uint64_t &total;
        uint64_t steps;
        ~Count() { total += steps; }
    } count{m_steps, 0};
    for (;;) {
        ++count.steps;
        if (!n) {
            m_wholeEnd = pos;
            return PASSED;
        }
        if (n->GetMinLength() > length - pos || !Mark(n, pos)) return DEAD;
        const RE_CHAR c = s[pos];
        switch (n->GetKind()) {
        case NK_FORK: {
            if (n == m_loop) m_wholeBegin = pos;
            const Turn turn = Fork(*static_cast<const CForkNode *>(n), pos);
            if (turn.step != GO_ON) return Step(turn.step);
            n = turn.n;
            pos = turn.pos;
            continue;
        }
        case NK_OPEN:
        case NK_CLOSE: {
            // With no job below, nothing goes back to the bound's earlier value.
            const int32_t b = 2 * static_cast<const CParenNode *>(n)->GetParenId() +
                              (n->GetKind() == NK_CLOSE ? 1 : 0);
            if (m_top > 0 && m_bounds[b] != pos && !Push(nullptr, m_bounds[b], b)) return FULL;
            m_bounds[b] = pos;
            break;
        }
        case NK_BOL:
            if (pos != m_bol) return DEAD;
            break;
        case NK_EOL:
            if (c != 0) return DEAD;
            break;
        case NK_ANY:
            if (!TakesOne<NK_ANY>(n, c)) return DEAD;
            ++pos;
            break;
        case NK_CHAR:
            if (!TakesOne<NK_CHAR>(n, c)) return DEAD;
            ++pos;
            break;
        case NK_INCLSET:
            if (!TakesOne<NK_INCLSET>(n, c)) return DEAD;
            ++pos;
            break;
        case NK_EXCLSET:
            if (!TakesOne<NK_EXCLSET>(n, c)) return DEAD;
            ++pos;
            break;
        case NK_LITS: {
            // The length check leaves at least the run's characters.
            const CLitsNode *lits = static_cast<const CLitsNode *>(n);
            count.steps += lits->GetLength();
            if (std::memcmp(s + pos, lits->GetValue(), lits->GetLength() * sizeof(RE_CHAR)) != 0)
                return DEAD;
            pos += int32_t(lits->GetLength());
            break;
        }
        default:
            return FULL;  // not reached: PrepareWalk leaves such automata to the threads
        }
        n = n->GetNext();
    }
}

WalkResult CWalk::Run(const CNode *start, uint32_t rows, int32_t from) {
    // Fixed sizes where they do, so that the clearing is a few stores.
    const uint32_t words = (m_stride * rows + 63) / 64;
    if (words <= kWalkFewWords) {
        for (uint32_t i = 0; i < kWalkFewWords; ++i) m_marks[i] = 0;
    } else {
        std::memset(m_marks, 0, words * sizeof(uint64_t));
    }
    std::memset(m_bounds, 0xFF, sizeof m_bounds);  // every bound -1
    m_wholeBegin = from;
    Push(start, from, kNodeJob);
    while (m_top > 0) {
        const WalkJob job = m_jobs[--m_top];
        if (job.kind >= 0) {  // a bound to restore
            m_bounds[job.kind] = job.pos;
            continue;
        }
        if (job.kind < kNodeJob && kRunJob - job.kind < job.pos)  // the rest of a run waits
            m_jobs[m_top++] = WalkJob{job.ref, job.pos - 1, job.kind};
        const Step step = Follow(static_cast<const CNode *>(job.ref), job.pos);
        if (m_steps >= kStepChunk || step == PASSED || step == FULL) {
            SpendSteps(m_steps);
            m_steps = 0;
        }
        if (step == PASSED) return WALK_FOUND;
        if (step == FULL) return WALK_DECLINED;
    }
    SpendSteps(m_steps);
    return WALK_NONE;
}
