// The matcher: the match driver, which hands a subject to the engines in
// turn and keeps the winner's group spans in the pattern; the thread
// simulation, which can always answer; the folded search loop of the
// threads with Ignore Case on; and replacement texts built from the spans.
// The other engines have files of their own over engines.h: the start
// filter (start_filter.cpp), the deterministic pass (dfa.cpp) and the
// bounded walk (walk.cpp).
//
// The threads: all states sit in one list whose order is their priority; a
// fork inserts its copy right after the forking state. A sweep steps every
// state at the current position, depth first in list order, from a stack;
// between sweeps the matcher moves to the nearest position where a state
// waits. The first state in list order that gets past the last node wins.
//
// Costs the host cannot observe are cut without changing which state wins:
//   - a per-node mark per position: a state that reaches a node from which a
//     state of higher priority has already stepped at this position can only
//     repeat that state's future, with less priority, so it is dropped;
//   - when a state gets past the last node behind others, every state after
//     it is dropped, since none of them can ever overtake it;
//   - the characters left are known from the subject's length;
//   - states live in recycled slots of host blocks, not a block each;
//   - one walk of the list between sweeps finds the next position's states;
//   - with Ignore Case off, the search loop's lone state skips positions
//     where no first node of the pattern can match, and sets are tables.
//   - the common steps run inline in the sweep, and a step that goes on in
//     place continues with the same state instead of a push and a pop;
//   - states that move one character on are noted for the next sweep, so
//     the list is walked only when some other move happened;
//   - with Ignore Case off, a fork looks along its next branch first and
//     makes no copy when the state would die there, nor when the copy would
//     die at once on the alternate.
//   - with Ignore Case on, the search loop's lone state makes its first
//     node's test (foldCase calls and all) position after position in a
//     tight loop, and forks only where the test holds.
// With Ignore Case off, two more ways around the threads, which find the
// same winner:
//   - the deterministic pass reads the subject first, made lazily from the
//     nodes and kept by the pattern: it settles a missing match (and, for
//     a pattern without groups, a present one) and tells where the search
//     loop can start;
//   - a subject of up to 1024 units is walked depth first with marks, in
//     fixed buffers, without a host block; only a match is copied, into
//     the block of the match before when that one fits.
// An unanchored pattern meets the pass first, an anchored one the walk.
//
// The whole match's span (RE_GetSpan's group 0): each state carries where
// its match began, set as it steps from the search loop (an anchored
// pattern's start state: where the search starts), and the matcher notes
// where the winner got past the last node; the walk notes the same. When
// the pass answers alone (no groups), the span is left unknown and the
// threads find it from the copy if a host asks.
//
// RE_MatchAt's counted units: a unit 0 among them leaves the match to the
// threads, with their plain steps (no look-ahead, skip or folded search),
// where "." and sets take it as an ordinary unit and "$" holds at the end
// only.
// With these, one match costs at most nodes x subject length steps.
//
// Tested by tests/match_test.cpp, tests/reference_matcher_test.cpp,
// tests/differential_test.cpp, tests/alloc_failure_test.cpp and
// tests/hostile_test.cpp.
#include "engines.h"
#include "literal_search.h"

#include <algorithm>
#include <cstring>

static const char kSourceFile[] = "regmatch";

// ------------------------------------------------------------ match driver

// Whether a measured length fits the engines' 32-bit counts (always, where
// size_t is 32 bits: a function, so that no build warns of that).
static bool FitsIn32(uint64_t length) { return length <= UINT32_MAX; }

int CPattern::Match(const RE_CHAR *subject) {
    m_matchOptions = g_options;  // Ignore Case is read when the match runs
    m_matchStart = 0;
    m_nulOrdinary = false;
    StartSteps();
    // A failed match drops the pass too, so that the pattern keeps no more
    // than the subject's copy after it; the pass is made again when needed.
    try {
        return MatchSubjectInline(subject, kUnmeasured) ? REE_MATCH : REE_NOMATCH;
    } catch (REE_RETCODE e) {
        Abandon(e);
        throw;
    } catch (...) {
        Abandon(REE_INTERNAL);
        throw;
    }
}

// After a match that raised: the pass goes; a match stopped by the limit
// leaves the pattern as a failed match does, without its subject's copy.
void CPattern::Abandon(REE_RETCODE code) {
    DeleteDfa(m_dfa);
    m_dfa = nullptr;
    if (code == REE_MATCHLIMIT) ForgetMatch();
}

int CPattern::MatchAt(const RE_CHAR *subject, uint32_t length, uint32_t start,
                      uint32_t options) {
    m_matchOptions = options;  // for this call only
    StartSteps();
    try {
        return MatchRange(subject, length, start) ? REE_MATCH : REE_NOMATCH;
    } catch (REE_RETCODE e) {
        Abandon(e);
        throw;
    } catch (...) {
        Abandon(REE_INTERNAL);
        throw;
    }
}

bool CPattern::MatchSubject(const RE_CHAR *subject, size_t measured) {
    return MatchSubjectInline(subject, measured);
}

REGEXP_INLINE bool CPattern::MatchSubjectInline(const RE_CHAR *subject, size_t measured) {
    m_matched = 0;  // the subject's block stays, to be used again
    m_base = 0;
    m_bolHolds = true;
    m_wholeBegin = m_wholeEnd = -1;
    m_foldedOnce = false;
    m_onePassDecided = false;
    // One literal: found in the reading that measures the subject.
    if (UsesLiteralSearch()) return MatchLiteral(subject);
    const size_t length = measured != kUnmeasured ? measured : WcsLen(subject);
    // The engines count units in 32 bits: a longer subject is refused, not cut.
    if (!FitsIn32(length)) RaiseError(REE_BADPARAM, "Subject too long!\n");
    const uint32_t n = static_cast<uint32_t>(length);
    m_matchLength = n;
    // Ignore Case by the exact-case engines over folded units (fold_once.cpp).
    if (FoldsOnce()) return MatchFoldedOnce(subject, length, 0, false);

    // A straight automaton has one path: read once, where the subject lies.
    if (!GetSearchLoop() && MayGoStraight()) {
        int32_t bounds[kStraightBounds], end;
        if (!RunStraight(subject, n, bounds, &end)) {
            ReleaseSubject();
            return false;
        }
        CopyMatched(subject, 0, uint32_t(end));  // the path begins at the first unit
        KeepStraight(bounds, end);
        m_matched = 1;
        return true;
    }
    // The walk settles a short subject; the deterministic pass settles a
    // missing match in one reading, and finds where the search loop can
    // start. An unanchored pattern meets the pass first, since the walk
    // would try every start before it gave up; an anchored one the walk,
    // which gives up at the first position, and is asked about only after
    // the pass, whose answer often settles the match.
    const bool loop = GetSearchLoop() != nullptr;
    bool walk = !loop && length <= kWalkLength && MayWalk(n);
    uint32_t restart = 0, end = kNoEnd;
    if (!walk) {
        const DfaVerdict verdict = Prepass(subject, n, &restart, &end);
        if (verdict == DFA_NO_MATCH) {
            ReleaseSubject();
            return false;
        }
        if (verdict == DFA_MATCH && m_ct_parens == 0) {
            // No group to find: the pass's answer is the whole result, and
            // the whole match's span, unless the pass knows it, is found
            // from the copy if asked for.
            CopyMatched(subject, restart, end != kNoEnd ? end : n);
            if (end != kNoEnd) KeepWhole(m_subject, m_subject + (end - restart));
            m_matched = 1;
            return true;
        }
        walk = loop && length <= kWalkLength && MayWalk(n);
    }
    if (walk) {
        const WalkResult walked = WalkAndCopy(subject, n, restart);
        if (walked != WALK_DECLINED) {
            const bool found = walked == WALK_FOUND;
            if (!found) ReleaseSubject();
            m_matched = found ? 1 : 0;
            return found;
        }
    }

    // The threads read the copy from where the search loop may begin.
    CopyMatched(subject, restart, n);
    const bool found = RunCaptures(n - restart, 0, end != kNoEnd);
    if (found)
        m_matched = 1;
    else
        ReleaseSubject();
    return found;
}

// RE_MatchAt's match: only the window that the search can read is copied
// (the host's units need no terminator; the copy has one), and the engines
// read the copy as a subject of its own, from its first unit, which stands
// for the subject offset `start` (m_base). The window:
//   - begins at start: nothing before it is read, and "^" holds at its
//     first unit only when start is 0 (every engine asks BolHolds());
//   - ends at length, or, when no node can consume a line feed, just after
//     the first line feed at or after start: no search begins after that
//     line feed, and no match goes past it, while the line feed kept in the
//     window stops "$" (and the minimum lengths) from holding before it.
// Where a unit of value 0 lies in the window, only the threads run, with
// that unit ordinary: the pass's classes, the walk's and the start filter's
// tests take the unit 0 as the end. The pass runs only where "^" cannot be
// met past the beginning (start 0 or no "^" node). With Ignore Case on, the
// threads take the same ordinary steps even without a unit 0: a set's
// terminator takes no part there, which the folded member search would let
// a unit folding like NUL meet; and the window keeps the whole tail, as a
// node's verdict on a line feed would take a foldCase call.
bool CPattern::MatchRange(const RE_CHAR *subject, uint32_t length, uint32_t start) {
    m_matched = 0;
    m_wholeBegin = m_wholeEnd = -1;
    m_nulOrdinary = false;
    m_foldedOnce = false;
    m_onePassDecided = false;
    m_matchStart = 0;  // the copy's offsets from here on
    m_base = start;
    // Ignore Case by the exact-case engines over folded units (fold_once.cpp).
    if (FoldsOnce()) return MatchFoldedOnce(subject, length, start, true);
    const uint32_t end = MatchFolds() || TakesLineFeed() ? length : WindowEnd(subject, length, start);
    return MatchWindow(subject + start, end - start, start == 0);
}

// Just after the first line feed at or after start, or length.
uint32_t CPattern::WindowEnd(const RE_CHAR *subject, uint32_t length, uint32_t start) {
    for (uint32_t i = start; i < length; ++i)
        if (subject[i] == u'\n') return i + 1;
    return length;
}

// The search of a window of count units, copied; bolHolds: its first unit
// is the subject's beginning.
bool CPattern::MatchWindow(const RE_CHAR *units, uint32_t count, bool bolHolds) {
    m_matched = 0;
    m_matchLength = count;
    m_matchStart = 0;
    m_wholeBegin = m_wholeEnd = -1;
    m_bolHolds = bolHolds;
    CopySubject(units, count);
    const RE_CHAR *const s = m_subject;
    m_nulOrdinary = MatchFolds();
    for (uint32_t i = 0; i < count && !m_nulOrdinary; ++i)
        if (s[i] == 0) {
            m_nulOrdinary = true;
            break;
        }
    uint32_t restart = 0, end = kNoEnd;
    if (!m_nulOrdinary && UsesLiteralSearch()) {
        const RE_CHAR *stop;
        const RE_CHAR *at = FindLiteral(SearchPlan(), s, &stop);
        if (at) KeepLiteral(at); else ReleaseSubject();
        m_matched = at ? 1 : 0;
        return at != nullptr;
    }
    if (!m_nulOrdinary && !GetSearchLoop() && MayGoStraight()) {
        int32_t bounds[kStraightBounds], straightEnd;
        const bool found = RunStraight(s, count, bounds, &straightEnd);
        if (found) KeepStraight(bounds, straightEnd); else ReleaseSubject();
        m_matched = found ? 1 : 0;
        return found;
    }
    if (!m_nulOrdinary) {
        const bool walk = count <= kWalkLength && MayWalk(count);
        if ((!walk || GetSearchLoop()) && (bolHolds || !HasBol())) {
            const DfaVerdict verdict = Prepass(s, count, &restart, &end);
            if (verdict == DFA_NO_MATCH) {
                ReleaseSubject();
                return false;
            }
            if (verdict == DFA_MATCH && m_ct_parens == 0) {
                if (end != kNoEnd) KeepWhole(s + restart, s + end);
                m_matched = 1;
                return true;
            }
        }
        if (walk) {
            const WalkResult walked = Walk(count, restart);
            if (walked != WALK_DECLINED) {
                const bool found = walked == WALK_FOUND;
                if (!found) ReleaseSubject();
                m_matched = found ? 1 : 0;
                return found;
            }
        }
    }
    const bool found = RunCaptures(count, restart, end != kNoEnd);
    if (found)
        m_matched = 1;
    else
        ReleaseSubject();
    return found;
}

// The match over the copy from `from` (anchored: the winner begins there):
// by the one-pass run (onepass.cpp) when it decides, else by the threads.
// The run is tried with Ignore Case off (the threads' tests call foldCase)
// and no ordinary unit 0, for an automaton that fits its buffers, until it
// has given up late kOnePassMisses times. A match that begins at `from` is
// the winner, as no state begun earlier is alive there.
bool CPattern::RunCaptures(uint32_t length, uint32_t from, bool anchored) {
    if (!(m_engines & ENGINES_NO_ONEPASS) && !MatchFolds() && !m_nulOrdinary &&
        m_onePassMisses < kOnePassMisses && OnePassFits(GetNodeCount(), m_ct_parens)) {
        const CNode *start = m_searchLoop ? m_searchLoop->GetNext() : GetStart();
        if (m_onePassReach < 0) m_onePassReach = int32_t(OnePassReach(m_node_list));
        uint32_t end;
        const OnePassResult run = RunOnePass(start, m_subject, length, from, m_bolHolds, m_ct_parens,
                                             uint32_t(m_onePassReach), m_paren_spans, &end);
        if (run == ONEPASS_FOUND) {
            m_onePassDecided = true;
            KeepWhole(m_subject + from, m_subject + end);
            return true;
        }
        if (end - from > kOnePassCheapMiss) ++m_onePassMisses;
    }
    return RunThreads(length, m_subject + from, anchored);
}

static bool NodeTakesLineFeed(const CNode &n) {
    switch (n.GetKind()) {
    case NK_CHAR: return static_cast<const CCharNode &>(n).GetChar() == u'\n';
    case NK_LITS: {
        const CLitsNode &lits = static_cast<const CLitsNode &>(n);
        for (size_t i = 0; i < lits.GetLength(); ++i)
            if (lits.GetValue()[i] == u'\n') return true;
        return false;
    }
    case NK_INCLSET: return static_cast<const CInclSetNode &>(n).Contains(u'\n');
    case NK_EXCLSET: return !static_cast<const CExclSetNode &>(n).Contains(u'\n');
    default: return false;  // "." and the nodes that consume nothing
    }
}

bool CPattern::HasBol() {
    if (m_hasBol < 0) {
        m_hasBol = 0;
        for (uint32_t i = 0; i < m_node_list.GetCount(); ++i)
            if (m_node_list.GetNode(i)->IsBol()) m_hasBol = 1;
    }
    return m_hasBol != 0;
}

// Whether some node takes a line feed, as the exact-case tests see it: "."
// never does; a character or a run names it; a set names it, or for an
// excluding one does not.
bool CPattern::TakesLineFeed() {
    if (m_takesLf < 0) {
        m_takesLf = 0;
        for (uint32_t i = 0; i < m_node_list.GetCount() && !m_takesLf; ++i)
            m_takesLf = NodeTakesLineFeed(*m_node_list.GetNode(i)) ? 1 : 0;
    }
    return m_takesLf != 0;
}

void CPattern::KeepWhole(const RE_CHAR *begin, const RE_CHAR *end) {
    m_wholeBegin = static_cast<int32_t>(begin - m_subject);
    m_wholeEnd = static_cast<int32_t>(end - m_subject);
}

int CPattern::GetSpan(int32_t group, int32_t *begin, int32_t *end) {
    if (!m_matched) RaiseError(REE_NOMATCH, "No match to take a span from!\n");
    if (group < 0 || group > m_ct_parens) RaiseError(REE_BADPARAM, "No such group!\n");
    if (group > 0) {
        const PAREN_SPAN &span = m_paren_spans[group - 1];
        // A group took part when the winner passed both its bounds.
        const bool part = span.start && span.end && span.end >= span.start;
        *begin = part ? static_cast<int32_t>(span.start - m_subject + m_base) : -1;
        *end = part ? static_cast<int32_t>(span.end - m_subject + m_base) : -1;
        return REE_OK;
    }
    if (m_wholeBegin < 0 && m_foldedOnce) {
        const int code = FoldedWholeSpan(begin, end);
        *begin += int32_t(m_base);
        *end += int32_t(m_base);
        return code;
    }
    if (m_wholeBegin < 0) {
        // The pass answered alone (no groups, Ignore Case off): the threads
        // find the same winner in the copy, without foldCase calls.
        ASSERT(!MatchFolds());
        const int32_t parens = m_ct_parens;
        ASSERT(parens == 0);
        StartSteps();  // a match of its own, under the limit too
        if (!RunThreads(m_matchLength, m_subject + m_matchStart))
            RaiseInternal(REE_INTERNAL, "the threads find no match the pass found");
    }
    *begin = m_wholeBegin + int32_t(m_base);
    *end = m_wholeEnd + int32_t(m_base);
    return REE_OK;
}

// Whether the walk may decide this match: Ignore Case off (the threads'
// comparisons call foldCase, in their order) and an automaton it covers,
// readied once per pattern; and a subject short enough.
bool CPattern::MayWalk(uint32_t length) {
    if (MatchFolds() || (m_engines & ENGINES_NO_WALK)) return false;
    if (m_walkRows == -1) {
        const int32_t rows = PrepareWalk(*this);
        m_walkRows = rows < 0 ? -2 : rows;
    }
    return m_walkRows >= 0 && WalkFits(length, uint32_t(m_walkRows));
}

// The deterministic pass over the host's subject, made at the first match
// that uses it; *restart: the offset where the search loop may begin;
// *end: kNoEnd, or where the winner's whole match ends when the pass knows
// it (it then begins at *restart).
REGEXP_INLINE DfaVerdict CPattern::Prepass(const RE_CHAR *subject, uint32_t length,
                                           uint32_t *restart, uint32_t *end) {
    *restart = 0;
    *end = kNoEnd;
    if (MatchFolds() || (m_engines & ENGINES_NO_PASS) || m_noDfa) return DFA_UNKNOWN;
    if (!m_dfa) {
        m_dfa = NewDfa(*this);
        if (!m_dfa) {
            m_noDfa = true;
            return DFA_UNKNOWN;
        }
    }
    const RE_CHAR *from = subject, *whole = nullptr;
    bool unfit;
    const DfaVerdict verdict = RunDfa(*m_dfa, subject, length, &from, &whole, &unfit);
    if (unfit) {
        DeleteDfa(m_dfa);
        m_dfa = nullptr;
        m_noDfa = true;
    }
    *restart = static_cast<uint32_t>(from - subject);
    if (verdict == DFA_MATCH && whole) *end = static_cast<uint32_t>(whole - subject);
    return verdict;
}

// A short subject is walked where it lies, as the walk needs no host
// memory; only a match is copied, the units its spans fall on, with its
// spans moved onto the copy.
WalkResult CPattern::WalkAndCopy(const RE_CHAR *subject, uint32_t length, uint32_t from) {
    CWalk walk(subject, length, GetSearchLoop(), m_bolHolds);
    const WalkResult walked = walk.Run(GetStart(), uint32_t(m_walkRows), int32_t(from));
    if (walked != WALK_FOUND) return walked;
    int32_t lo = walk.WholeBegin(), hi = walk.WholeEnd();
    for (int32_t i = 0; i < m_ct_parens; ++i) {
        if (walk.Start(i) >= 0) lo = std::min(lo, walk.Start(i));
        hi = std::max(hi, std::max(walk.Start(i), walk.End(i)));
    }
    CopyMatched(subject, uint32_t(lo), uint32_t(hi));
    KeepWalk(walk, lo);
    return WALK_FOUND;
}

// The walk over the copy, for RE_MatchAt.
WalkResult CPattern::Walk(uint32_t length, uint32_t from) {
    CWalk walk(m_subject, length, GetSearchLoop(), m_bolHolds);
    const WalkResult walked = walk.Run(GetStart(), uint32_t(m_walkRows), int32_t(from));
    if (walked == WALK_FOUND) KeepWalk(walk, 0);
    return walked;
}

// The walk's winner's spans, onto the copy, whose first unit is the walked
// subject's unit `origin`.
void CPattern::KeepWalk(const CWalk &walk, int32_t origin) {
    for (int32_t i = 0; i < m_ct_parens; ++i) {
        const int32_t start = walk.Start(i), end = walk.End(i);
        m_paren_spans[i] = PAREN_SPAN{start >= 0 ? m_subject + (start - origin) : nullptr,
                                      end >= 0 ? m_subject + (end - origin) : nullptr};
    }
    KeepWhole(m_subject + (walk.WholeBegin() - origin), m_subject + (walk.WholeEnd() - origin));
}

// The subject's copy and, behind it, room for the winner's spans, in one
// block: the spans point into the copy, and both go when the match does.
// The previous match's block serves again when it is large enough and not
// much larger; a new one is sized up a little, so that lines of about the
// same length share one block.
void CPattern::CopySubject(const RE_CHAR *subject, size_t length) {
    ReserveSubject(length);
    std::memcpy(m_subject, subject, length * sizeof(RE_CHAR));
}

// The block for a copy of length units (and the spans), its terminator
// written; the units are the caller's to write.
void CPattern::ReserveSubject(size_t length) {
    const uint64_t textBytes = ((uint64_t(length) + 1) * sizeof(RE_CHAR) + 7) & ~uint64_t(7);
    const uint64_t spanBytes = uint64_t(m_ct_parens > 0 ? m_ct_parens : 0) * sizeof(PAREN_SPAN);
    const uint64_t need = textBytes + spanBytes;
    char *block = reinterpret_cast<char *>(m_subject);
    const uint64_t size = block ? BlockSize(block) : 0;
    if (size < need || size - need > kSubjectSlack) {
        ReleaseSubject();
        const uint64_t rounded = (need + kSubjectSlack / 2 - 1) & ~uint64_t(kSubjectSlack / 2 - 1);
        block = static_cast<char *>(MallocArray(FitsInBlock(rounded, 1) ? rounded : need, 1));
    }
    m_subject = reinterpret_cast<RE_CHAR *>(block);
    // The terminator is written, not copied: RE_MatchAt's units have none.
    m_subject[length] = 0;
    m_paren_spans = reinterpret_cast<PAREN_SPAN *>(block + textBytes);
}

void CPattern::ReleaseSubject() {
    FREE(m_subject);
    m_subject = nullptr;
    m_paren_spans = nullptr;
}

// ------------------------------------------------------- thread simulation

// ----------------------------------------------------------------- states

class CState;

// The forward link of the state list; the matcher's list head is one too,
// so unlinking the first state is the same two writes as any other.
struct CStateLink {
    CState *m_nextState = nullptr;
};

// A state's record and its span array are one slot of the matcher's state
// store (below); the record never owns memory of its own.
class CState : public CStateLink {
public:
    CState(CNode *node, const RE_CHAR *pos, int32_t ctParens, CStateLink *head, PAREN_SPAN *spans)
        : m_node(node), m_pos(pos), m_begin(pos), m_ctParens(ctParens), m_parens(spans),
          m_prev(head) {
        for (int32_t i = 0; i < ctParens; ++i) m_parens[i] = PAREN_SPAN{nullptr, nullptr};
    }
    // A fork's copy: same node, position and spans, linked in right after origin.
    CState(CState &origin, PAREN_SPAN *spans)
        : CStateLink(), m_node(origin.m_node), m_pos(origin.m_pos), m_begin(origin.m_begin),
          m_ctParens(origin.m_ctParens), m_parens(spans), m_prev(&origin) {
        for (int32_t i = 0; i < m_ctParens; ++i) m_parens[i] = origin.m_parens[i];
        m_nextState = origin.m_nextState;
        origin.m_nextState = this;
        if (m_nextState) m_nextState->m_prev = this;
    }
    CState(const CState &) = delete;
    CState &operator=(const CState &) = delete;

    // Takes the state out of the list.
    void Unlink() {
        if (m_nextState) m_nextState->m_prev = m_prev;
        ASSERT(m_prev);
        m_prev->m_nextState = m_nextState;
    }

    CNode *GetNode() const { return m_node; }
    void SetNode(CNode *node) { m_node = node; }
    const RE_CHAR *GetPos() const { return m_pos; }
    void SetNodeAndPos(CNode *node, const RE_CHAR *pos) {
        m_node = node;
        m_pos = pos;
    }
    // Where the state's match begins: the position it left the search
    // loop at, or where it started.
    const RE_CHAR *GetBegin() const { return m_begin; }
    void SetBegin(const RE_CHAR *pos) { m_begin = pos; }
    CState *GetNextState() const { return m_nextState; }
    CStateLink *GetPrevState() const { return m_prev; }
    int32_t GetParenCount() const { return m_ctParens; }

    void SetParen(int32_t paren_id, const RE_CHAR *start, const RE_CHAR *end) {
        ASSERT(paren_id < m_ctParens);
        if (start) m_parens[paren_id].start = start;
        if (end) m_parens[paren_id].end = end;
    }
    const RE_CHAR *GetParenStart(int32_t i) const {
        ASSERT_AS(!IsNullObject(this) && i < m_ctParens, "this && i < m_ctParens");
        return m_parens[i].start;
    }
    const RE_CHAR *GetParenEnd(int32_t i) const {
        ASSERT_AS(!IsNullObject(this) && i < m_ctParens, "this && i < m_ctParens");
        return m_parens[i].end;
    }

private:
    CNode *m_node;
    const RE_CHAR *m_pos;
    const RE_CHAR *m_begin;
    int32_t m_ctParens;
    PAREN_SPAN *m_parens;
    CStateLink *m_prev;
};

// Slots for states, each a record followed by its span array. Slots come
// from host blocks taken in growing chunks and go back to a free list when
// their state dies, so a fork costs no host call once the store has grown
// to the match's peak of live states; every block goes back to the host
// when the match ends.
class CStateStore {
public:
    CStateStore() = default;
    ~CStateStore() noexcept(false) { ReleaseAll(); }
    CStateStore(const CStateStore &) = delete;
    CStateStore &operator=(const CStateStore &) = delete;

    // Slot size for states with ctParens groups; the first chunk's slots
    // live in a block that the caller owns.
    void Init(int32_t ctParens, char *firstChunk, uint32_t firstSlots) {
        m_slotSize = SlotSize(ctParens);
        m_spansOffset = RecordSize();
        Carve(firstChunk, firstSlots);
        m_nextChunkSlots = firstSlots ? firstSlots * 2 : kFirstChunkSlots;
    }
    static uint64_t RecordSize() { return (sizeof(CState) + 7) & ~uint64_t(7); }
    static uint64_t SlotSize(int32_t ctParens) {
        return RecordSize() + (ctParens > 0 ? uint64_t(ctParens) * sizeof(PAREN_SPAN) : 0);
    }

    // A slot: the record's place, with its spans right behind it. Dead
    // states' slots go first, then the untouched rest of the newest chunk.
    void *Take(PAREN_SPAN **spans) {
        char *slot;
        if (m_free) {
            slot = reinterpret_cast<char *>(m_free);
            m_free = m_free->next;
        } else {
            if (m_fresh == m_freshEnd) Grow();
            slot = m_fresh;
            m_fresh += m_slotSize;
        }
        *spans = reinterpret_cast<PAREN_SPAN *>(slot + m_spansOffset);
        return slot;
    }
    void Give(CState *state) {
        Slot *slot = reinterpret_cast<Slot *>(state);
        slot->next = m_free;
        m_free = slot;
    }
    void ReleaseAll() {
        while (m_chunks) {
            Chunk *next = m_chunks->next;
            FREE(m_chunks);
            m_chunks = next;
        }
        m_free = nullptr;
        m_fresh = m_freshEnd = nullptr;
    }

private:
    struct Slot {
        Slot *next;
    };
    struct Chunk {
        Chunk *next;
        uint64_t pad;  // keeps the slots as aligned as the block
    };

    // Slots are handed out from a running pointer, so a chunk is never
    // walked to set it up; a short match touches only the slots it uses.
    void Carve(char *p, uint32_t slots) {
        m_fresh = p;
        m_freshEnd = p + uint64_t(slots) * m_slotSize;
    }
    void Grow() {
        const uint32_t slots = m_nextChunkSlots;
        if (!FitsInBlock(slots, m_slotSize, sizeof(Chunk))) RaiseNoMemory();
        Chunk *chunk = static_cast<Chunk *>(MALLOC(sizeof(Chunk) + slots * m_slotSize));
        chunk->next = m_chunks;
        m_chunks = chunk;
        Carve(reinterpret_cast<char *>(chunk + 1), slots);
        if (m_nextChunkSlots < kMaxChunkSlots) m_nextChunkSlots *= 2;
    }

    Slot *m_free = nullptr;
    char *m_fresh = nullptr;     // the newest chunk's first untouched slot
    char *m_freshEnd = nullptr;  // and its end
    Chunk *m_chunks = nullptr;
    uint64_t m_slotSize = 0;
    uint64_t m_spansOffset = 0;
    uint32_t m_nextChunkSlots = kFirstChunkSlots;
};

// The states that still step at the current position, top first in list
// order, in an array that the matcher owns.
class CStateStack {
public:
    CStateStack() : m_size(0), m_next(0), m_items(nullptr) {}
    void Init(CState **items, uint32_t capacity) {
        m_items = items;
        m_size = capacity + 1;
        m_next = 0;
    }
    CStateStack(const CStateStack &) = delete;
    CStateStack &operator=(const CStateStack &) = delete;

    void Push(CState *state) {
        ASSERT((unsigned)(m_next + 1) < m_size);
        m_items[m_next++] = state;
    }
    CState *Pop() {
        ASSERT(m_next > 0);
        return m_items[--m_next];
    }
    bool IsEmpty() const { return m_next == 0; }
    int32_t Size() const { return m_next; }
    // Forgets the entries: their states are destroyed through the list.
    void Forget() { m_next = 0; }
    // Turns the stack upside down.
    void Reverse() {
        for (int32_t i = 0, j = m_next - 1; i < j; ++i, --j) std::swap(m_items[i], m_items[j]);
    }

private:
    uint32_t m_size;
    int32_t m_next;
    CState **m_items;
};

// ---------------------------------------------------------------- matcher

class CMatcher {
public:
    CMatcher() = default;
    ~CMatcher() noexcept(false) { ReleaseAll(); }
    CMatcher(const CMatcher &) = delete;
    CMatcher &operator=(const CMatcher &) = delete;

    // The search loop's thread may start at `from`, a position where it was
    // the only thread alive; anchored: the winner begins at `from`, where
    // the pattern's entry is the only state.
    void Begin(const RE_CHAR *subject, uint32_t length, const CPattern &pattern,
               const RE_CHAR *from, bool anchored);
    enum Outcome { NONE, FOUND, DECIDED };
    // Sweeps position after position until the match is decided or no
    // state is left to step.
    Outcome Run();
    // Run's loop; kCounted: the steps are counted for the match limit
    // (without a limit nothing is counted, and nothing could be raised).
    template <bool kCounted> Outcome RunSweeps();
    template <bool kCounted> bool Sweep(Outcome &outcome);
    bool NextPosition();
    void ReleaseAll();
    CState *GetFirstState() const { return m_head.m_nextState; }
    // Where the winner got past the last node (after a match).
    const RE_CHAR *GetEnd() const { return m_end; }
    int32_t Remaining() const { return static_cast<int32_t>(m_length - (m_pos - m_begin)); }
    bool AtBegin() const { return m_bol && m_pos == m_begin; }

    // Marks node as stepped from at this position; false if it already was,
    // by a state of higher priority (states step in list order).
    bool Claim(const CNode *node) {
        uint32_t &mark = m_marks[node->GetId()];
        if (mark == m_stamp) return false;
        mark = m_stamp;
        return true;
    }
    bool Claimed(const CNode *node) const { return node && m_marks[node->GetId()] == m_stamp; }

    // The three ways a step ends.
    void GoOn(CState *state, CNode *next) {
        state->SetNode(next);
        if (Claimed(next))
            Destroy(state);
        else
            m_curStates.Push(state);
    }
    // A state that moves one character on is noted, in list order, for the
    // next sweep; of two that reach the same node there, the second can only
    // repeat the first with less priority and is dropped at once, as the
    // move to the next position would drop it. Any other move makes that
    // move walk the list.
    void Consume(CState *state, CNode *next, size_t n) {
        const RE_CHAR *pos = m_pos + n;
        state->SetNodeAndPos(next, pos);
        if (pos < m_nextMin) m_nextMin = pos;
        if (n != 1) {
            m_scanList = true;
            return;
        }
        uint32_t &mark = m_nextMarks[next ? next->GetId() : 0];
        if (mark == m_nextStamp) {
            Destroy(state);
        } else {
            mark = m_nextStamp;
            m_nextStates[m_ctNext++] = state;
        }
    }
    // The fork's copy on the alternate branch, unless a state of higher
    // priority has stepped from there at this position.
    void PushAlternate(CState *state, CNode *alternate) {
        if (Claimed(alternate)) return;
        PAREN_SPAN *spans;
        void *slot = m_store.Take(&spans);
        CState *copy = ::new (slot) CState(*state, spans);
        copy->SetNode(alternate);
        m_curStates.Push(copy);
    }
    void Destroy(CState *state) {
        state->Unlink();
        m_store.Give(state);
    }
    // The steps counted since the last spend go to the match limit.
    REGEXP_COLD void SpendCounted() {
        const uint64_t steps = m_steps;
        m_steps = 0;
        SpendSteps(steps);
    }

    // The state got past the last node behind others: it waits for them to
    // die, and no state after it can ever win.
    void Park(CState *state) {
        state->SetNodeAndPos(nullptr, nullptr);
        // States step in list order, so every state noted so far stands
        // before this one and the notes stay valid: the next move need not
        // walk the list.
        while (state->GetNextState()) Destroy(state->GetNextState());
        m_curStates.Forget();  // every state on the stack stood after it
    }

private:
    void NewStamp() { Restamp(m_marks, m_stamp); }
    void Restamp(uint32_t *marks, uint32_t &stamp) {
        if (stamp >= UINT32_MAX - 1) {
            std::memset(marks, 0, (size_t(m_nodeCount) + 1) * sizeof(uint32_t));
            stamp = 0;
        }
        ++stamp;
    }
    // Forgets the states noted for the next sweep.
    void NewSweep() {
        m_ctNext = 0;
        Restamp(m_nextMarks, m_nextStamp);
    }
    void ScanList();
    void SetBound(CState *state, const CParenNode &bound) {
        if (bound.GetKind() == NK_OPEN)
            state->SetParen(bound.GetParenId(), m_pos, nullptr);
        else
            state->SetParen(bound.GetParenId(), nullptr, m_pos);
    }
    // A fork's step with the look-ahead (Ignore Case off, no ordinary unit 0).
    template <bool kCounted>
    bool Fork(CState *state, const CForkNode &fork, int32_t remaining, RE_CHAR c, CNode *&node);
    // A fork with Ignore Case on or an ordinary unit 0, where nothing is
    // looked ahead: the state goes on along the next branch (returned) and
    // its copy waits on the alternate.
    CNode *ForkCopying(CState *state, const CForkNode &fork) {
        CNode *const next = fork.GetNext();
        if (&fork == m_loop) state->SetBegin(m_pos);  // its copy on the loop sets it again
        state->SetNode(next);
        PushAlternate(state, fork.GetAlternate());
        return next;
    }
    template <bool kCounted>
    bool AlternateDies(const CState *state, const CNode *n, int32_t remaining, RE_CHAR c) const;
    // A fork's look-ahead test; the fork's step counts it, and the match
    // limit the units it reads of a run or a set's member string.
    template <bool kCounted> bool LookTest(const CNode *n, RE_CHAR c, size_t *length) const {
        const bool holds = ExactTest(n, m_pos, c, length);
        if (!kCounted) return holds;
        if (n->GetKind() == NK_LITS)
            m_steps += *length;
        else if (c >= 256)
            m_steps += TestSteps(n, c, false);
        return holds;
    }

    const RE_CHAR *m_pos = nullptr;
    const RE_CHAR *m_begin = nullptr;
    const RE_CHAR *m_nextMin = nullptr;  // no state waits before it
    CStateStack m_curStates;
    CStateLink m_head;  // m_head.m_nextState is the first state of the list
    uint32_t m_length = 0;
    uint32_t m_nodeCount = 0;
    uint32_t *m_marks = nullptr;  // per node id (0: none), the stamp of its last step
    uint32_t m_stamp = 0;
    // The states that moved one character on in this sweep, in list order,
    // and per node id their marks; unless m_scanList, no other state waits.
    CState **m_nextStates = nullptr;
    uint32_t m_ctNext = 0;
    uint32_t *m_nextMarks = nullptr;
    uint32_t m_nextStamp = 0;
    bool m_scanList = false;
    bool m_fold = false;  // Ignore Case: every comparison calls foldCase
    // RE_MatchAt over units that hold a 0: that unit is ordinary, and only
    // the plain steps run (no look-ahead, skip or folded search).
    bool m_nul = false;
    bool m_bol = true;  // "^" may hold at the first unit (the subject's beginning)
    const CNode *m_loop = nullptr;     // the search loop, where a match begins
    const RE_CHAR *m_end = nullptr;    // where the last state past the last node got
    CStateStore m_store;
    void *m_block = nullptr;  // the stack, the marks and the first states
    const CStartFilter *m_filter = nullptr;
    // Steps not yet spent from the match limit (the look-aheads of const
    // members count too).
    mutable uint64_t m_steps = 0;

    void SkipAhead();
    void FoldedSearch();
};

void CMatcher::Begin(const RE_CHAR *subject, uint32_t length, const CPattern &pattern,
                     const RE_CHAR *from, bool anchored) {
    m_begin = m_pos = subject;
    m_length = length;
    m_fold = pattern.MatchFolds();
    m_nul = pattern.NulOrdinary();
    m_bol = pattern.BolHolds();
    m_loop = pattern.GetSearchLoop();
    m_nextMin = subject + length;
    m_nodeCount = pattern.GetNodeCount();
    const int32_t ctParens = pattern.GetParenCount();
    // At most one state per node starts a sweep, and each fork on the path
    // being explored leaves one copy waiting: twice the nodes always suffice.
    // One block holds the stack, the marks and the first state slots.
    const uint64_t capacity = 2 * uint64_t(m_nodeCount) + 2;
    const uint64_t stackBytes = capacity * sizeof(CState *);
    // Noted states: at most one per node id, as duplicates are dropped.
    const uint64_t notesBytes = (uint64_t(m_nodeCount) + 1) * sizeof(CState *);
    const uint64_t marksBytes = ((uint64_t(m_nodeCount) + 1) * sizeof(uint32_t) + 15) & ~uint64_t(15);
    const uint64_t slotBytes = uint64_t(kFirstSlots) * CStateStore::SlotSize(ctParens);
    char *block = static_cast<char *>(
        MallocArray(stackBytes + notesBytes + 2 * marksBytes + slotBytes, 1));
    m_block = block;
    m_curStates.Init(reinterpret_cast<CState **>(block), static_cast<uint32_t>(capacity));
    m_nextStates = reinterpret_cast<CState **>(block + stackBytes);
    m_marks = reinterpret_cast<uint32_t *>(block + stackBytes + notesBytes);
    m_nextMarks = reinterpret_cast<uint32_t *>(block + stackBytes + notesBytes + marksBytes);
    std::memset(m_marks, 0, 2 * marksBytes);
    m_store.Init(ctParens, block + stackBytes + notesBytes + 2 * marksBytes, kFirstSlots);
    NewStamp();
    NewSweep();
    m_scanList = false;
    PAREN_SPAN *spans;
    void *slot = m_store.Take(&spans);
    m_head.m_nextState = ::new (slot) CState(pattern.GetStart(), m_begin, ctParens, &m_head, spans);
    m_curStates.Push(m_head.m_nextState);
    m_filter = &pattern.GetStartFilter();
    if (from != m_begin || anchored) {
        CNode *start = pattern.GetStart();
        if (anchored && m_loop) start = m_loop->GetNext();
        m_head.m_nextState->SetNodeAndPos(start, from);
        m_head.m_nextState->SetBegin(from);  // an anchored pattern's match begins here
        m_pos = from;
    }
    SkipAhead();
}

// While the search loop's state is the only one, every position where no
// first node of the pattern can match would only fork it, kill the copy
// and step on: move it to the next position where the pattern can begin.
// Never with "Ignore Case" on, where each comparison calls foldCase.
void CMatcher::SkipAhead() {
    CState *s = m_head.m_nextState;
    if (!m_filter->loop || s->GetNextState() || s->GetNode() != m_filter->loop || m_fold || m_nul)
        return;
    const RE_CHAR *p = NextStart(*m_filter, m_pos, m_begin + m_length);
    if (p == m_pos) return;
    s->SetNodeAndPos(s->GetNode(), p);
    m_pos = p;
}

// The threads' node tests, which fold with Ignore Case on; shared by the
// steps and the sweep's inline steps.
static inline uint32_t Fold(RE_CHAR c) { return callbacks.foldCase(c) & 0xFFFFu; }

static inline bool CharMatches(bool fold, RE_CHAR c, RE_CHAR want) {
    if (c == want) return true;
    if (!fold) return false;
    const uint32_t a = Fold(c);  // the subject's character first
    return a == Fold(want);
}

// Pruning leaves at least `length` characters from pos.
static inline bool LitsMatch(bool fold, const RE_CHAR *pos, const RE_CHAR *value, size_t length) {
    return std::memcmp(pos, value, length * sizeof(RE_CHAR)) == 0 ||
           (fold && FoldCompare(pos, value, length) == 0);
}

// With Ignore Case on, the member string is searched through foldCase, one
// call per member up to the match; with it off, the table answers.
template <class SetNode> static inline bool SetHas(bool fold, const SetNode &set, RE_CHAR c) {
    return fold ? FoldFind(set.GetValue(), c) != nullptr : set.Contains(c);
}

// The same where a unit of value 0 is ordinary (RE_MatchAt): the member
// string's terminator is no member, and the unit 0 is one only if named
// (a member string cannot name it).
template <class SetNode> static inline bool SetHasOrdinary(bool fold, const SetNode &set, RE_CHAR c) {
    const RE_CHAR *p = set.GetValue();
    if (!fold) return c != 0 && set.Contains(c);
    if (!p) return false;
    const uint32_t f = Fold(c);  // the subject's unit first, as FoldFind calls
    for (; *p; ++p)
        if (Fold(*p) == f) return true;
    return false;
}

// LitsMatch where a unit of value 0 is ordinary: the folded comparison
// goes on past a 0 in the subject.
static inline bool LitsMatchOrdinary(bool fold, const RE_CHAR *pos, const RE_CHAR *value,
                                     size_t length) {
    if (std::memcmp(pos, value, length * sizeof(RE_CHAR)) == 0) return true;
    if (!fold) return false;
    for (size_t i = 0; i < length; ++i) {
        const uint32_t a = Fold(pos[i]);
        if (a != Fold(value[i])) return false;
    }
    return true;
}


// With Ignore Case off, whether a fork's copy on the alternate would die at
// this position before it consumes: on the way through group boundaries to
// the first consuming node it is pruned, meets a node already stepped from,
// or that node's test fails. Every state that reaches those nodes here dies
// the same way, so leaving the copy out (and its marks unset) changes
// nothing but the work. A node whose step raises is never passed over.
// An alternate that begins at a fork, or at "any character" (which almost
// always holds), is not looked along.
template <bool kCounted>
inline bool CMatcher::AlternateDies(const CState *state, const CNode *n, int32_t remaining,
                                    RE_CHAR c) const {
    if (!n) return false;
    const NODE_KIND kind = n->GetKind();
    if (kind == NK_ANY || kind == NK_FORK || kind == NK_JOIN) return false;
    bool dies = false;
    n = SkipBounds(n, [&](const CParenNode *bound) {
        if (bound->GetMinLength() > remaining || m_marks[bound->GetId()] == m_stamp) {
            dies = true;
            return false;
        }
        return bound->GetParenId() < state->GetParenCount();  // else its step raises
    });
    if (dies) return true;
    if (!n || n->IsBound()) return false;
    if (n->GetMinLength() > remaining || m_marks[n->GetId()] == m_stamp) return true;
    size_t length;
    return n->Consumes() && !LookTest<kCounted>(n, c, &length);
}

// A fork: the state goes on along the next branch and a copy of it waits on
// the alternate. With Ignore Case off the tests ahead have no effect outside
// the matcher, so the next branch is first looked along, through group
// boundaries, to its first consuming node: where the state would die on the
// way, it takes the alternate itself, as its copy would after its death,
// and no copy is made and dropped. Marks are set as the steps set them.
// Nor is a copy made that would die on the alternate before it consumes.
// Returns whether the state goes on in place at `node`. Not with Ignore Case
// on or an ordinary unit 0, where the sweep copies the state (ForkCopying).
template <bool kCounted>
bool CMatcher::Fork(CState *state, const CForkNode &fork, int32_t remaining, RE_CHAR c,
                    CNode *&node) {
    CNode *const next = fork.GetNext();
    CNode *const alternate = fork.GetAlternate();
    if (&fork == m_loop) state->SetBegin(m_pos);  // its copy on the loop sets it again
    if (next && next->Consumes()) {  // a loop's body or a branch without boundaries
        size_t length;
        if (next->GetMinLength() > remaining || !Claim(next) ||
            !LookTest<kCounted>(next, c, &length)) {
            state->SetNode(alternate);  // dies on the next branch: the copy's way
            node = alternate;
            return true;
        }
        if (!AlternateDies<kCounted>(state, alternate, remaining, c))
            PushAlternate(state, alternate);
        Consume(state, next->GetNext(), length);
        return false;
    }
    const CParenNode *bounds[kLookAheadBounds];
    uint32_t ctBounds = 0;
    bool dies = false;
    CNode *const n = SkipBounds(next, [&](const CParenNode *bound) {
        if (bound->GetParenId() >= state->GetParenCount()) return false;  // its step raises
        if (bound->GetMinLength() > remaining || !Claim(bound)) {
            dies = true;
            return false;
        }
        bounds[ctBounds++] = bound;
        return true;
    });
    if (!dies && n && n->Consumes()) {
        size_t length;
        if (n->GetMinLength() <= remaining && Claim(n) && LookTest<kCounted>(n, c, &length)) {
            if (!AlternateDies<kCounted>(state, alternate, remaining, c))
                PushAlternate(state, alternate);
            for (uint32_t i = 0; i < ctBounds; ++i) SetBound(state, *bounds[i]);
            Consume(state, n->GetNext(), length);
            return false;
        }
        dies = true;
    }
    if (dies) {  // the state takes the alternate, as its copy would
        state->SetNode(alternate);
        node = alternate;
        return true;
    }
    // Not decided here: the state goes on at n, as its steps would take it.
    if (!AlternateDies<kCounted>(state, alternate, remaining, c))
        PushAlternate(state, alternate);
    for (uint32_t i = 0; i < ctBounds; ++i) SetBound(state, *bounds[i]);
    state->SetNode(n);
    node = n;
    return true;
}

// The threads' loop, in Run below: each sweep pops each state and runs its
// steps, then the matcher moves to the next position. A step that goes on
// in place continues with the same state at once, as pushing and popping it
// would; every step runs inline, by the node's kind.
//
// Steps every state of the stack at the current position; true once the
// match is decided. A state that gets past the last node behind others
// sets outcome to FOUND.
template <bool kCounted> inline bool CMatcher::Sweep(Outcome &outcome) {
    const int32_t remaining = Remaining();
    const RE_CHAR c = *m_pos;
    uint64_t steps = 0;  // for the match limit, one per node stepped
    // Whether a set's test here searches its member string (and counts it).
    const bool searched = kCounted && (m_fold || c >= 256);
    // Whether a fork only copies its state (Fork looks nothing ahead).
    const bool copyForks = m_fold || m_nul;
    while (!m_curStates.IsEmpty()) {
        CState *state = m_curStates.Pop();
        CNode *node = state->GetNode();
        for (;;) {
            if (kCounted) ++steps;
            if (!node) {  // past the last node, at its match's end
                m_end = m_pos;
                if (state == m_head.m_nextState) {
                    if (kCounted) m_steps += steps;
                    return true;
                }
                outcome = FOUND;
                Park(state);
                break;
            }
            if (node->GetMinLength() > remaining || !Claim(node)) {
                Destroy(state);  // too few characters left, or a duplicate
                break;
            }
            if (node->GetKind() == NK_JOIN)  // the compiler links around every join
                RaiseInternal(REE_INTERNAL, "DoMatch() called for CJoinNode");
            if (node->GetKind() == NK_FORK) {
                const CForkNode &fork = *static_cast<const CForkNode *>(node);
                if (copyForks) {  // in place, without the call
                    node = ForkCopying(state, fork);
                    continue;
                }
                if (Fork<kCounted>(state, fork, remaining, c, node)) continue;
                break;
            }
            CNode *const next = node->GetNext();
            bool holds = false;
            size_t length = 1;
            switch (node->GetKind()) {
            case NK_OPEN:
                state->SetParen(static_cast<const COpenNode *>(node)->GetParenId(), m_pos, nullptr);
                state->SetNode(node = next);
                continue;
            case NK_CLOSE:
                state->SetParen(static_cast<const CCloseNode *>(node)->GetParenId(), nullptr, m_pos);
                state->SetNode(node = next);
                continue;
            case NK_BOL:
            case NK_EOL:
                if (node->GetKind() == NK_BOL ? AtBegin() : remaining == 0) {
                    state->SetNode(node = next);
                    continue;
                }
                break;
            case NK_ANY:
                holds = AnyMatches(c) || (c == 0 && m_nul);
                break;
            case NK_CHAR:
                holds = CharMatches(m_fold, c, static_cast<const CCharNode *>(node)->GetChar());
                break;
            case NK_INCLSET: {
                const CInclSetNode &set = *static_cast<const CInclSetNode *>(node);
                if (searched) steps += set.SearchedMembers(c, m_fold);
                holds = m_nul ? SetHasOrdinary(m_fold, set, c) : SetHas(m_fold, set, c);
                break;
            }
            case NK_EXCLSET: {
                const CExclSetNode &set = *static_cast<const CExclSetNode *>(node);
                if (searched) steps += set.SearchedMembers(c, m_fold);
                holds = m_nul ? !SetHasOrdinary(m_fold, set, c) : !SetHas(m_fold, set, c);
                break;
            }
            case NK_LITS: {
                const CLitsNode *lits = static_cast<const CLitsNode *>(node);
                length = lits->GetLength();
                if (kCounted) steps += length;
                holds = m_nul ? LitsMatchOrdinary(m_fold, m_pos, lits->GetValue(), length)
                              : LitsMatch(m_fold, m_pos, lits->GetValue(), length);
                break;
            }
            default:
                break;
            }
            if (holds)
                Consume(state, next, length);
            else
                Destroy(state);
            break;
        }
    }
    if (kCounted) m_steps += steps;
    return false;
}

inline bool CMatcher::NextPosition() {
    ASSERT_THIS();
    ASSERT(m_curStates.IsEmpty());
    if (!m_head.m_nextState) return false;

    if (m_scanList) {
        ScanList();
    } else {
        // Every waiting state is noted, one character on, in list order,
        // without duplicates: the first of them goes on top.
        for (uint32_t i = m_ctNext; i-- > 0;) m_curStates.Push(m_nextStates[i]);
        m_pos += 1;
        m_nextMin = m_begin + m_length;
    }
    NewSweep();
    if (m_curStates.IsEmpty()) return false;
    if (m_curStates.Size() == 1 && !m_nul) {
        if (m_fold)
            FoldedSearch();
        else if (m_filter->loop)
            SkipAhead();
    }
    NewStamp();
    return true;
}

// The match limit is read once: without one the loop counts nothing, so
// that the tests of a sweep (each a foldCase call or two with Ignore Case
// on) carry no counting beside them.
CMatcher::Outcome CMatcher::Run() { return g_matchLimit ? RunSweeps<true>() : RunSweeps<false>(); }

template <bool kCounted> CMatcher::Outcome CMatcher::RunSweeps() {
    Outcome outcome = NONE;
    do {
        if (Sweep<kCounted>(outcome)) {
            if (kCounted) SpendCounted();
            return DECIDED;
        }
        if (kCounted && m_steps >= kStepChunk) SpendCounted();
    } while (NextPosition());
    if (kCounted) SpendCounted();
    return outcome;
}

// One walk of the list finds the states at the nearest position where a
// state waits (parked states have none), drops the duplicates among them
// (of the states at one node, the first in priority survives), pushes them
// with the first on top, and notes the nearest position beyond it. The
// nearest position was noted as states consumed; if its states have died
// since, walk again. The next move need not walk when no state waits
// beyond the new position.
void CMatcher::ScanList() {
    const RE_CHAR *const end = m_begin + m_length;
    const RE_CHAR *pos = m_nextMin;
    const RE_CHAR *after;
    uint32_t found;
    bool waiting;
    for (;;) {
        NewStamp();
        after = end;
        found = 0;
        waiting = false;
        for (CState *s = m_head.m_nextState; s;) {
            ++m_steps;
            CState *next = s->GetNextState();
            const RE_CHAR *p = s->GetPos();
            if (p == pos) {
                uint32_t &mark = m_marks[s->GetNode() ? s->GetNode()->GetId() : 0];
                if (mark == m_stamp) {
                    Destroy(s);
                } else {
                    mark = m_stamp;
                    m_curStates.Push(s);
                    ++found;
                }
            } else if (p) {
                waiting = true;
                if (p < after) after = p;
            }
            s = next;
        }
        if (found > 0 || !waiting) break;
        pos = after;
    }
    m_curStates.Reverse();
    m_pos = pos;
    m_nextMin = after;
    m_scanList = waiting;
}

// States hold nothing of their own: dropping the list and giving back the
// store's chunks and the matcher's block releases everything.
void CMatcher::ReleaseAll() {
    m_curStates.Forget();
    m_head.m_nextState = nullptr;
    m_store.ReleaseAll();
    FREE(m_block);
    m_block = nullptr;
    m_marks = nullptr;
}

// The threads over the copy, the search loop's state from `from`; on a
// match the winner's spans are kept. anchored: the winner is known to
// begin at `from`, so the search loop is not run: one state begins there.
bool CPattern::RunThreads(uint32_t length, const RE_CHAR *from, bool anchored) {
    CMatcher matcher;
    matcher.Begin(m_subject, length, *this, from, anchored);
    const CMatcher::Outcome outcome = matcher.Run();
    if (outcome != CMatcher::NONE) {
        const CState *winner = matcher.GetFirstState();
        for (int32_t i = 0; i < m_ct_parens; ++i)
            SetParenSpan(i, winner->GetParenStart(i), winner->GetParenEnd(i));
        KeepWhole(winner->GetBegin(), matcher.GetEnd());
    }
    matcher.ReleaseAll();
    return outcome != CMatcher::NONE;
}


// ------------------------------------------------- the folded search loop

// FoldCompare(s, p, n) == 0, inline for the loop below: the same foldCase
// calls in the same order, the subject's character before the pattern's.
static inline bool FoldEqual(const RE_CHAR *s, const RE_CHAR *p, size_t n) {
    for (; n > 0; --n, ++s, ++p) {
        const uint32_t a = Fold(*s);
        if (a != Fold(*p)) return false;
        if (*s == 0) break;
    }
    return true;
}

// The positions from p up to stop, until test(q, *q) holds at q or q is a
// line feed; returns q (stop when neither). Kept out of line, so that the
// loop has the registers to itself across the foldCase calls.
template <class Test>
#if defined(__GNUC__) || defined(__clang__)
__attribute__((noinline))
#endif
static const RE_CHAR *FoldedScan(const RE_CHAR *p, const RE_CHAR *stop, Test test) {
    for (; p < stop; ++p) {
        const RE_CHAR c = *p;
        if (c == u'\n' || test(p, c)) break;
    }
    return p;
}

// With Ignore Case on no position may be passed over untested. But while
// the search loop's state is the only one and the pattern begins, through
// group boundaries, with one consuming node, the sweep at each position
// forks the state, sets its group starts, makes that node's test, drops the
// state where the test fails and moves the copy one character on. Here the
// same test is made position after position (the same foldCase calls, in
// the same order) with none of the rest, until it holds; there the state
// and its copy are left as the sweep leaves them. A position where a node
// would be pruned for want of characters, or where the copy dies (a line
// feed), is left to the sweep untested. The loop is known by its shape (a
// fork whose alternate takes any character and comes back to it), not as
// the pattern's search loop: a lazy .*? inside the pattern, once its state
// is alone, is searched the same way. Run only with Ignore Case on.
void CMatcher::FoldedSearch() {
    CState *const state = m_head.m_nextState;
    if (state->GetNextState()) return;  // not alone
    CNode *const node = state->GetNode();
    if (!node || node->GetKind() != NK_FORK) return;
    CForkNode *const loop = static_cast<CForkNode *>(node);
    CNode *const any = loop->GetAlternate();
    if (!any || any->GetKind() != NK_ANY || any->GetNext() != loop) return;
    auto atLeast = [](int32_t need, const CNode *n) {
        return n->GetMinLength() > need ? n->GetMinLength() : need;
    };
    int32_t need = atLeast(atLeast(1, loop), any);
    const CParenNode *bounds[kLookAheadBounds];
    uint32_t ctBounds = 0;
    CNode *const first = SkipBounds(loop->GetNext(), [&](const CParenNode *bound) {
        if (bound->GetParenId() >= state->GetParenCount()) return false;  // its step raises
        bounds[ctBounds++] = bound;
        need = atLeast(need, bound);
        return true;
    });
    if (!first || first == any || !first->Consumes()) return;
    need = atLeast(need, first);
    size_t length = 1;  // what the first node consumes
    if (first->GetKind() == NK_LITS) {  // the run is read in full, whatever the pruning
        length = static_cast<const CLitsNode *>(first)->GetLength();
        if (length == 0 || length > uint32_t(INT32_MAX)) return;
        if (int32_t(length) > need) need = int32_t(length);
    }
    const RE_CHAR *const end = m_begin + m_length;
    if (end - m_pos < need) return;
    const RE_CHAR *stop = end - need + 1;  // the last position with `need` left, + 1
    // Under a match limit the scan goes no further than the steps left allow
    // (without one, nothing is counted, as in the sweeps).
    const bool limited = g_matchLimit != 0;
    uint64_t perPosition = 0;
    bool capped = false;
    if (limited) {
        perPosition = 1 + TestSteps(first, 0, true);
        const uint64_t left = g_stepsLeft > m_steps ? (g_stepsLeft - m_steps) / perPosition : 0;
        if (uint64_t(stop - m_pos) > left) {
            stop = m_pos + left;
            capped = true;
        }
    }
    const RE_CHAR *p;
    switch (first->GetKind()) {
    case NK_ANY:
        p = FoldedScan(m_pos, stop, [](const RE_CHAR *, RE_CHAR c) { return AnyMatches(c); });
        break;
    case NK_CHAR: {
        const RE_CHAR want = static_cast<const CCharNode *>(first)->GetChar();
        p = FoldedScan(m_pos, stop,
                       [want](const RE_CHAR *, RE_CHAR c) { return CharMatches(true, c, want); });
        break;
    }
    case NK_INCLSET: {
        const CInclSetNode *set = static_cast<const CInclSetNode *>(first);
        p = FoldedScan(m_pos, stop, [set](const RE_CHAR *, RE_CHAR c) { return SetHas(true, *set, c); });
        break;
    }
    case NK_EXCLSET: {
        const CExclSetNode *set = static_cast<const CExclSetNode *>(first);
        p = FoldedScan(m_pos, stop,
                       [set](const RE_CHAR *, RE_CHAR c) { return !SetHas(true, *set, c); });
        break;
    }
    default: {  // NK_LITS: the exact comparison, then the folded one, as LitsMatch makes them
        const RE_CHAR *const value = static_cast<const CLitsNode *>(first)->GetValue();
        const size_t n = length;
        if (n == 1) {
            p = FoldedScan(m_pos, stop, [value](const RE_CHAR *q, RE_CHAR c) {
                return c == value[0] || FoldEqual(q, value, 1);
            });
            break;
        }
        // The exact comparison looks at two units first: a first unit alone
        // would match too often to predict.
        uint32_t head;
        std::memcpy(&head, value, sizeof head);
        p = FoldedScan(m_pos, stop, [value, n, head](const RE_CHAR *q, RE_CHAR c) {
            uint32_t two;
            std::memcpy(&two, q, sizeof two);
            if (two == head && std::memcmp(q + 2, value + 2, (n - 2) * sizeof(RE_CHAR)) == 0)
                return true;
            const uint32_t a = Fold(c);
            if (a != Fold(value[0])) return false;
            return c == 0 || FoldEqual(q + 1, value + 1, n - 1);
        });
        break;
    }
    }
    if (limited) m_steps += uint64_t(p - m_pos) * perPosition;
    if (capped && p == stop) RaiseMatchLimit();
    m_pos = p;
    state->SetNodeAndPos(loop, p);
    if (p == stop || *p == u'\n') return;  // the sweep goes on from here
    // The test held at p: the state consumes with its group boundaries set
    // and its copy moves on, as in the sweep (no other state steps at this
    // position, so no marks are needed).
    m_curStates.Pop();
    if (loop == m_loop) state->SetBegin(p);
    PAREN_SPAN *spans;
    void *slot = m_store.Take(&spans);
    CState *copy = ::new (slot) CState(*state, spans);
    copy->SetNode(any);
    for (uint32_t i = 0; i < ctBounds; ++i) SetBound(state, *bounds[i]);
    Consume(state, first->GetNext(), length);
    Consume(copy, loop, 1);
}

// ------------------------------------------------------------ replacement

// The template language, the backslash being fixed:
//   \1 .. \9    the text of that group in the last match; nothing when the
//               group does not exist, took no part or captured nothing
//   \c          any other character c: both characters, unchanged (\\ too)
//   \ at the end   the backslash itself
//   anything else  copied unchanged
// Counts the result's characters plus its NUL; writes them when out is given.
uint64_t CPattern::ExpandTemplate(const RE_CHAR *s, RE_CHAR *out) const {
    ASSERT(s != 0);
    uint64_t count = 0;
    const RE_CHAR *p = s;
    auto copy = [&](const RE_CHAR *from, size_t k) {
        count += k;
        if (out && k > 0) {
            std::memcpy(out, from, k * sizeof(RE_CHAR));
            out += k;
        }
    };
    while (*p) {
        const RE_CHAR *backslash = WcsChr(p, u'\\');
        if (!backslash) {
            const size_t k = WcsLen(p);
            copy(p, k);
            p += k;
            break;
        }
        copy(p, size_t(backslash - p));
        const RE_CHAR c = backslash[1];
        if (c == 0) {
            copy(backslash, 1);
            p = backslash + 1;
        } else if (c >= u'1' && c <= u'9') {
            const int32_t g = c - u'1';
            if (g < m_ct_parens) {
                const PAREN_SPAN &span = m_paren_spans[g];
                if (span.start && span.end && span.end > span.start)
                    copy(span.start, size_t(span.end - span.start));
            }
            p = backslash + 2;
        } else {
            copy(backslash, 2);
            p = backslash + 2;
        }
    }
    if (out) *out = 0;
    return count + 1;
}

RE_CHAR *CPattern::Replace(const RE_CHAR *replacement) const {
    const uint64_t n = ExpandTemplate(replacement, nullptr);
    RE_CHAR *text = static_cast<RE_CHAR *>(MallocArray(n, sizeof(RE_CHAR)));
    ExpandTemplate(replacement, text);
    return text;
}
