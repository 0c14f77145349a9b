// The one-pass capture run: the winner's group spans of a match that begins
// at a known position, by one state, where at each position the unit there
// leaves at most one way on. It stands in for the threads (regmatch.cpp)
// when the match's start is known and the pattern behaves so on this
// subject: at each position it follows the state's ways through forks and
// group bounds in the threads' order of priority, as their sweep does, and
// gives up (ONEPASS_AMBIGUOUS) as soon as two ways would stay alive, or a
// node is reached twice at one position (where the threads would drop the
// second arrival), or a fixed bound is passed. Where it does not give up,
// the threads would hold the same single state and reach the same winner:
//   - the state's end reached before every way that consumes wins at once,
//     as the first state of the threads' list does;
//   - an end reached after a way that consumes is kept as the fallback, as
//     the threads park it, and the consuming way goes on;
//   - when no way consumes, the kept end (if any) is the winner.
// Ignore Case is never run here (the threads' tests call foldCase); nor a
// window that holds a unit 0 as an ordinary unit. Fixed buffers only: it
// needs no host memory.
//
// Far from the subject's ends (past its first unit, and more units left
// than any node's minimum length) a look depends on the node and the unit
// alone, unless it met a run (which reads units beyond): there a look that
// found one consuming way and no end is kept in a small cache by (node,
// unit), so that a loop over a few units costs a probe per unit.
#include "engines.h"

namespace {

class COnePass {
public:
    COnePass(const RE_CHAR *subject, uint32_t length, bool bolHolds, int32_t parens, uint32_t reach)
        : m_s(subject), m_length(length), m_bol(bolHolds), m_parens(parens), m_reach(reach) {
        for (int32_t i = 0; i < parens; ++i) m_spans[i] = m_fallback[i] = PAREN_SPAN{nullptr, nullptr};
    }
    OnePassResult Run(const CNode *start, uint32_t from, uint32_t *end);
    const PAREN_SPAN *Spans() const { return m_spans; }

private:
    // What one position's look along the state's ways found.
    enum Step { STEP_ON, STEP_END, STEP_DEAD, STEP_AMBIGUOUS };
    // A cached look: from node at unit c, on to next after one unit, past
    // these bounds.
    struct Known {
        const CNode *node;
        const CNode *next;
        RE_CHAR c;
        uint8_t ctBounds;
        const CParenNode *bounds[kOnePassKnownBounds];
    };
    struct Way {
        const CNode *n;
        uint32_t bounds;  // bounds of the path to it, in m_path
    };

    Step Look(const CNode *node, uint32_t pos);
    bool Visit(const CNode *n) {
        const uint32_t id = n->GetId();
        uint64_t &word = m_seen[id >> 6];
        const uint64_t bit = uint64_t(1) << (id & 63);
        if (word & bit) return false;
        word |= bit;
        m_visited[m_ctVisited++] = id;
        return true;
    }
    void ClearVisits() {
        for (uint32_t i = 0; i < m_ctVisited; ++i) m_seen[m_visited[i] >> 6] = 0;
        m_ctVisited = 0;
    }
    void Apply(PAREN_SPAN *spans, const CParenNode *const *bounds, uint32_t count, uint32_t pos) const {
        for (uint32_t i = 0; i < count; ++i) {
            PAREN_SPAN &span = spans[bounds[i]->GetParenId()];
            if (bounds[i]->GetKind() == NK_OPEN)
                span.start = m_s + pos;
            else
                span.end = m_s + pos;
        }
    }

    const RE_CHAR *const m_s;
    const uint32_t m_length;
    const bool m_bol;
    const int32_t m_parens;
    const uint32_t m_reach;  // no node's minimum length is above it
    bool m_cacheable = false;  // the last look may be cached
    // The consuming way found at this position: where it goes on, how far.
    const CNode *m_next = nullptr;
    uint32_t m_consumed = 0;
    uint32_t m_ctTaken = 0;
    bool m_haveFallback = false;
    uint32_t m_fallbackEnd = 0;
    uint32_t m_ctVisited = 0;
    uint64_t m_seen[kOnePassNodes / 64] = {};
    uint32_t m_visited[kOnePassWays];
    Way m_ways[kOnePassWays];
    const CParenNode *m_path[kOnePassBounds];
    const CParenNode *m_taken[kOnePassBounds];  // the consuming way's bounds
    PAREN_SPAN m_spans[kOnePassParens];
    PAREN_SPAN m_fallback[kOnePassParens];
    Known m_known[kOnePassKnown] = {};
};

static inline uint32_t KnownSlot(const CNode *n, RE_CHAR c) {
    return (n->GetId() * 31u + c) & (kOnePassKnown - 1);
}

// The ways from node at pos, depth first, the next branch of a fork before
// its alternate, as the threads' sweep takes them.
COnePass::Step COnePass::Look(const CNode *node, uint32_t pos) {
    const int32_t remaining = int32_t(m_length - pos);
    const RE_CHAR c = m_s[pos];
    bool consumes = false;
    m_cacheable = true;
    uint32_t ways = 0;
    m_ways[ways++] = Way{node, 0};
    Step step = STEP_DEAD;
    while (ways > 0 && step == STEP_DEAD) {
        const Way way = m_ways[--ways];
        const CNode *n = way.n;
        uint32_t bounds = way.bounds;
        for (;;) {
            if (!n) {  // the end: it wins now, or waits behind the consuming way
                m_cacheable = false;
                if (!consumes) {
                    Apply(m_spans, m_path, bounds, pos);
                    step = STEP_END;
                } else {
                    for (int32_t i = 0; i < m_parens; ++i) m_fallback[i] = m_spans[i];
                    Apply(m_fallback, m_path, bounds, pos);
                    m_haveFallback = true;
                    m_fallbackEnd = pos;
                    step = STEP_ON;  // the ways behind it can never win
                }
                break;
            }
            if (n->GetMinLength() > remaining) break;  // too few characters left
            if (m_ctVisited == kOnePassWays || !Visit(n)) return STEP_AMBIGUOUS;
            const NODE_KIND kind = n->GetKind();
            if (kind == NK_FORK) {
                if (ways == kOnePassWays) return STEP_AMBIGUOUS;
                m_ways[ways++] = Way{static_cast<const CForkNode *>(n)->GetAlternate(), bounds};
                n = n->GetNext();
                continue;
            }
            if (kind == NK_OPEN || kind == NK_CLOSE) {
                const CParenNode *bound = static_cast<const CParenNode *>(n);
                if (bound->GetParenId() >= m_parens || bounds == kOnePassBounds) return STEP_AMBIGUOUS;
                m_path[bounds++] = bound;
                n = n->GetNext();
                continue;
            }
            if (kind == NK_BOL || kind == NK_EOL) {
                if (kind == NK_BOL ? !(m_bol && pos == 0) : remaining != 0) break;
                n = n->GetNext();
                continue;
            }
            if (!n->Consumes()) return STEP_AMBIGUOUS;  // a join: the threads' own error
            if (kind == NK_LITS) m_cacheable = false;
            size_t length;
            if (!ExactTest(n, m_s + pos, c, &length)) break;
            if (consumes) return STEP_AMBIGUOUS;  // two states would live on
            consumes = true;
            m_next = n->GetNext();
            m_consumed = uint32_t(length);
            for (uint32_t i = 0; i < bounds; ++i) m_taken[i] = m_path[i];
            m_ctTaken = bounds;
            break;
        }
    }
    ClearVisits();
    if (step == STEP_END || step == STEP_AMBIGUOUS) return step;
    return consumes ? STEP_ON : STEP_DEAD;
}

OnePassResult COnePass::Run(const CNode *start, uint32_t from, uint32_t *end) {
    const CNode *node = start;
    uint32_t pos = from;
    static_assert((kOnePassKnown & (kOnePassKnown - 1)) == 0, "a power of two");
    for (;;) {
        const bool far = node && pos > 0 && m_length - pos > m_reach;
        if (far) {
            const RE_CHAR c = m_s[pos];
            const Known &k = m_known[KnownSlot(node, c)];
            if (k.node == node && k.c == c) {
                Apply(m_spans, k.bounds, k.ctBounds, pos);
                node = k.next;
                pos += 1;
                continue;
            }
        }
        const Step step = Look(node, pos);
        if (step == STEP_ON && far && m_cacheable && m_consumed == 1 &&
            m_ctTaken <= kOnePassKnownBounds) {
            const RE_CHAR c = m_s[pos];
            Known &k = m_known[KnownSlot(node, c)];
            k.node = node;
            k.next = m_next;
            k.c = c;
            k.ctBounds = uint8_t(m_ctTaken);
            for (uint32_t i = 0; i < m_ctTaken; ++i) k.bounds[i] = m_taken[i];
        }
        switch (step) {
        case STEP_AMBIGUOUS: *end = pos; return ONEPASS_AMBIGUOUS;
        case STEP_END: *end = pos; return ONEPASS_FOUND;
        case STEP_DEAD:
            if (!m_haveFallback) {
                *end = pos;
                return ONEPASS_NONE;
            }
            for (int32_t i = 0; i < m_parens; ++i) m_spans[i] = m_fallback[i];
            *end = m_fallbackEnd;
            return ONEPASS_FOUND;
        case STEP_ON:
            Apply(m_spans, m_taken, m_ctTaken, pos);
            node = m_next;
            pos += m_consumed;
            break;
        }
    }
}

}  // namespace

uint32_t OnePassReach(const CNodeList &nodes) {
    uint32_t reach = 0;
    for (uint32_t i = 0; i < nodes.GetCount(); ++i) {
        const int32_t min = nodes.GetNode(i)->GetMinLength();
        if (min > 0 && uint32_t(min) > reach) reach = uint32_t(min);
    }
    return reach;
}

bool OnePassFits(uint32_t nodeCount, int32_t parens) {
    return nodeCount < kOnePassNodes && parens >= 0 && parens <= int32_t(kOnePassParens);
}

OnePassResult RunOnePass(const CNode *start, const RE_CHAR *subject, uint32_t length,
                         uint32_t from, bool bolHolds, int32_t parens, uint32_t reach,
                         PAREN_SPAN *spans, uint32_t *end) {
    COnePass run(subject, length, bolHolds, parens, reach);
    const OnePassResult result = run.Run(start, from, end);
    if (result == ONEPASS_FOUND)
        for (int32_t i = 0; i < parens; ++i) spans[i] = run.Spans()[i];
    return result;
}
