// The matcher: runs a subject through a compiled automaton with prioritised
// threads (states), keeps the winner's group spans in the pattern, and builds
// replacement texts from them.
//
// All states sit in one list whose order is their priority; a fork inserts
// its copy right after the forking state. A sweep steps every state at the
// current position, depth first in list order, from a stack; between sweeps
// the matcher moves to the nearest position where a state waits. The first
// state in list order that gets past the last node wins.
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
// With Ignore Case off, two more ways around the threads (each its own
// section below), which find the same winner:
//   - a deterministic pass reads the subject first, made lazily from the
//     nodes and kept by the pattern: it settles a missing match (and, for
//     a pattern without groups, a present one) and tells where the search
//     loop can start;
//   - a subject of up to 1024 units is walked depth first with marks, in
//     fixed buffers, without a host block; only a match is copied, into
//     the block of the match before when that one fits.
// An unanchored pattern meets the pass first, an anchored one the walk.
// With these, one match costs at most nodes x subject length steps.
#include "internal.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static const char kSourceFile[] = "regmatch";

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
        : m_node(node), m_pos(pos), m_ctParens(ctParens), m_parens(spans), m_prev(head) {
        for (int32_t i = 0; i < ctParens; ++i) m_parens[i] = PAREN_SPAN{nullptr, nullptr};
    }
    // A fork's copy: same node, position and spans, linked in right after origin.
    CState(CState &origin, PAREN_SPAN *spans)
        : CStateLink(), m_node(origin.m_node), m_pos(origin.m_pos), m_ctParens(origin.m_ctParens),
          m_parens(spans), m_prev(&origin) {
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
        m_nextChunkSlots = firstSlots ? firstSlots * 2 : 16;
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
        if (m_slotSize > (UINT32_MAX - kBlockHeader - sizeof(Chunk)) / slots)
            RaiseInternal(REE_NOMEMORY, "Cannot REALLOC() enough memory!\n");
        Chunk *chunk = static_cast<Chunk *>(MALLOC(sizeof(Chunk) + slots * m_slotSize));
        chunk->next = m_chunks;
        m_chunks = chunk;
        Carve(reinterpret_cast<char *>(chunk + 1), slots);
        if (m_nextChunkSlots < kMaxChunkSlots) m_nextChunkSlots *= 2;
    }

    static const uint32_t kMaxChunkSlots = 4096;
    Slot *m_free = nullptr;
    char *m_fresh = nullptr;     // the newest chunk's first untouched slot
    char *m_freshEnd = nullptr;  // and its end
    Chunk *m_chunks = nullptr;
    uint64_t m_slotSize = 0;
    uint64_t m_spansOffset = 0;
    uint32_t m_nextChunkSlots = 16;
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
    // the only thread alive.
    void Begin(const RE_CHAR *subject, uint32_t length, const CPattern &pattern,
               const RE_CHAR *from);
    enum Outcome { NONE, FOUND, DECIDED };
    // Sweeps position after position until the match is decided or no
    // state is left to step.
    Outcome Run();
    CState *PopState() {
        m_curState = m_curStates.Pop();
        return m_curState;
    }
    bool Sweep(Outcome &outcome);
    bool NextPosition();
    void ReleaseAll();
    CState *GetFirstState() const { return m_head.m_nextState; }
    int32_t Remaining() const { return static_cast<int32_t>(m_length - (m_pos - m_begin)); }

    // For the node steps.
    RE_CHAR CurChar() const { return *m_pos; }
    const RE_CHAR *GetPos() const { return m_pos; }
    CState *GetCurState() const { return m_curState; }
    bool AtBegin() const { return m_pos == m_begin; }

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
            m_walk = true;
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
    void Fail(CState *state) { Destroy(state); }
    void Split(CState *state, CNode *next, CNode *alternate);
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
    void WalkList();
    void SetBound(CState *state, const CParenNode &bound) {
        if (bound.GetKind() == NK_OPEN)
            state->SetParen(bound.GetParenId(), m_pos, nullptr);
        else
            state->SetParen(bound.GetParenId(), nullptr, m_pos);
    }
    bool Fork(CState *state, const CForkNode &fork, int32_t remaining, RE_CHAR c, CNode *&node);
    bool AlternateDies(const CState *state, const CNode *n, int32_t remaining, RE_CHAR c) const;

    const RE_CHAR *m_pos = nullptr;
    const RE_CHAR *m_begin = nullptr;
    const RE_CHAR *m_nextMin = nullptr;  // no state waits before it
    CStateStack m_curStates;
    CStateLink m_head;  // m_head.m_nextState is the first state of the list
    CState *m_curState = nullptr;
    uint32_t m_length = 0;
    uint32_t m_nodeCount = 0;
    uint32_t *m_marks = nullptr;  // per node id (0: none), the stamp of its last step
    uint32_t m_stamp = 0;
    // The states that moved one character on in this sweep, in list order,
    // and per node id their marks; unless m_walk, no other state waits.
    CState **m_nextStates = nullptr;
    uint32_t m_ctNext = 0;
    uint32_t *m_nextMarks = nullptr;
    uint32_t m_nextStamp = 0;
    bool m_walk = false;
    CStateStore m_store;
    void *m_block = nullptr;  // the stack, the marks and the first states
    const CStartFilter *m_filter = nullptr;

    void SkipAhead();
    void FoldedSearch();
};

// States that the matcher's own block holds before the store must grow.
static const uint32_t kFirstSlots = 32;

void CMatcher::Begin(const RE_CHAR *subject, uint32_t length, const CPattern &pattern,
                     const RE_CHAR *from) {
    m_begin = m_pos = subject;
    m_length = length;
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
    m_walk = false;
    PAREN_SPAN *spans;
    void *slot = m_store.Take(&spans);
    m_head.m_nextState = ::new (slot) CState(pattern.GetStart(), m_begin, ctParens, &m_head, spans);
    m_curStates.Push(m_head.m_nextState);
    m_filter = &pattern.GetStartFilter();
    if (from != m_begin) {
        m_head.m_nextState->SetNodeAndPos(pattern.GetStart(), from);
        m_pos = from;
    }
    SkipAhead();
}

// Whether one of the pattern's first consuming nodes matches at p (each
// compared exactly, as with Ignore Case off); true when they are not listed.
static bool CanBegin(const CStartFilter &f, const RE_CHAR *p, const RE_CHAR *end) {
    if (f.ctFirsts == 0) return true;
    const size_t left = size_t(end - p);
    for (uint32_t i = 0; i < f.ctFirsts; ++i) {
        const CStartFilter::First &first = f.firsts[i];
        if (first.set) {
            if (WcsChr(first.value, *p)) return true;
        } else if (first.length <= left &&
                   std::memcmp(p, first.value, first.length * sizeof(RE_CHAR)) == 0) {
            return true;
        }
    }
    return false;
}

// The first position from `from` where the pattern can begin, or the first
// line feed (the search loop cannot pass it), or the end.
static const RE_CHAR *NextStart(const CStartFilter &f, const RE_CHAR *from, const RE_CHAR *end) {
    const RE_CHAR *p = from;
    if (f.count != 1) {
#if defined(__SSE2__)
        // Candidates are the units within the first characters' range, and
        // line feeds; the table decides among them.
        const __m128i low = _mm_set1_epi16(static_cast<short>(f.low));
        const __m128i span = _mm_set1_epi16(static_cast<short>(f.high - f.low));
        const __m128i lf = _mm_set1_epi16(u'\n');
        const __m128i zero = _mm_setzero_si128();
        for (; end - p >= 8; p += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i outside = _mm_subs_epu16(_mm_sub_epi16(v, low), span);
            const __m128i hit = _mm_or_si128(_mm_cmpeq_epi16(outside, zero), _mm_cmpeq_epi16(v, lf));
            for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit)); mask;
                 mask &= mask - 1) {
                const RE_CHAR *q = p + __builtin_ctz(mask) / 2;
                mask &= mask - 1;  // both bytes of the unit
                if (*q == u'\n' || (f.Has(*q) && CanBegin(f, q, end))) return q;
            }
        }
#endif
        for (; p < end; ++p)
            if (*p == u'\n' || (f.Has(*p) && CanBegin(f, p, end))) return p;
        return end;
    }
    const RE_CHAR c = f.single;
    for (;;) {
#if defined(__SSE2__)
        const __m128i wanted = _mm_set1_epi16(static_cast<short>(c));
        const __m128i lf = _mm_set1_epi16(u'\n');
        // 32 units a time while nothing is found; the loop below places it.
        for (; end - p >= 32; p += 32) {
            const __m128i *q = reinterpret_cast<const __m128i *>(p);
            const __m128i v0 = _mm_loadu_si128(q), v1 = _mm_loadu_si128(q + 1);
            const __m128i v2 = _mm_loadu_si128(q + 2), v3 = _mm_loadu_si128(q + 3);
            const __m128i h0 = _mm_or_si128(_mm_cmpeq_epi16(v0, wanted), _mm_cmpeq_epi16(v0, lf));
            const __m128i h1 = _mm_or_si128(_mm_cmpeq_epi16(v1, wanted), _mm_cmpeq_epi16(v1, lf));
            const __m128i h2 = _mm_or_si128(_mm_cmpeq_epi16(v2, wanted), _mm_cmpeq_epi16(v2, lf));
            const __m128i h3 = _mm_or_si128(_mm_cmpeq_epi16(v3, wanted), _mm_cmpeq_epi16(v3, lf));
            if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(h0, h1), _mm_or_si128(h2, h3))))
                break;
        }
        for (; end - p >= 8; p += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i hit = _mm_or_si128(_mm_cmpeq_epi16(v, wanted), _mm_cmpeq_epi16(v, lf));
            const int mask = _mm_movemask_epi8(hit);
            if (mask) {
                p += __builtin_ctz(static_cast<unsigned>(mask)) / 2;
                break;
            }
        }
#endif
        while (p < end && *p != c && *p != u'\n') ++p;
        if (p == end || *p == u'\n' || CanBegin(f, p, end)) return p;
        ++p;
    }
}

// While the search loop's state is the only one, every position where no
// first node of the pattern can match would only fork it, kill the copy
// and step on: move it to the next position where the pattern can begin.
// Never with "Ignore Case" on, where each comparison calls foldCase.
void CMatcher::SkipAhead() {
    CState *s = m_head.m_nextState;
    if (!m_filter->loop || s->GetNextState() || s->GetNode() != m_filter->loop || IgnoreCase())
        return;
    const RE_CHAR *p = NextStart(*m_filter, m_pos, m_begin + m_length);
    if (p == m_pos) return;
    s->SetNodeAndPos(s->GetNode(), p);
    m_pos = p;
}

void CMatcher::Split(CState *state, CNode *next, CNode *alternate) {
    state->SetNode(next);
    PushAlternate(state, alternate);
    GoOn(state, next);
}

// The node tests, shared by the steps and the sweep's inline steps.
static inline uint32_t Fold(RE_CHAR c) { return callbacks.foldCase(c) & 0xFFFFu; }

static inline bool AnyMatches(RE_CHAR c) { return c != 0 && c != u'\n'; }

static inline bool CharMatches(RE_CHAR c, RE_CHAR want) {
    if (c == want) return true;
    if (!IgnoreCase()) return false;
    const uint32_t a = Fold(c);  // the subject's character first
    return a == Fold(want);
}

// Pruning leaves at least `length` characters from pos.
static inline bool LitsMatch(const RE_CHAR *pos, const RE_CHAR *value, size_t length) {
    return std::memcmp(pos, value, length * sizeof(RE_CHAR)) == 0 ||
           (IgnoreCase() && FoldCompare(pos, value, length) == 0);
}

// With Ignore Case on, the member string is searched through foldCase, one
// call per member up to the match; with it off, the table answers.
template <class SetNode> static inline bool SetHas(const SetNode &set, RE_CHAR c) {
    return IgnoreCase() ? FoldFind(set.GetValue(), c) != nullptr : set.Contains(c);
}

static inline bool Consumes(const CNode *n) {
    switch (n->GetKind()) {
    case NK_ANY: case NK_CHAR: case NK_LITS: case NK_INCLSET: case NK_EXCLSET: return true;
    default: return false;
    }
}

// Whether a consuming node's test holds at pos (c = *pos), with Ignore Case
// off; *length: the characters it consumes.
static inline bool ExactTest(const CNode *n, const RE_CHAR *pos, RE_CHAR c, size_t *length) {
    *length = 1;
    switch (n->GetKind()) {
    case NK_ANY: return AnyMatches(c);
    case NK_CHAR: return c == static_cast<const CCharNode *>(n)->GetChar();
    case NK_INCLSET: return static_cast<const CInclSetNode *>(n)->Contains(c);
    case NK_EXCLSET: return !static_cast<const CExclSetNode *>(n)->Contains(c);
    default: {
        const CLitsNode *lits = static_cast<const CLitsNode *>(n);
        *length = lits->GetLength();
        return std::memcmp(pos, lits->GetValue(), *length * sizeof(RE_CHAR)) == 0;
    }
    }
}

// With Ignore Case off, whether a fork's copy on the alternate would die at
// this position before it consumes: on the way through group boundaries to
// the first consuming node it is pruned, meets a node already stepped from,
// or that node's test fails. Every state that reaches those nodes here dies
// the same way, so leaving the copy out (and its marks unset) changes
// nothing but the work. A node whose step raises is never passed over.
// An alternate that begins at a fork, or at "any character" (which almost
// always holds), is not looked along.
inline bool CMatcher::AlternateDies(const CState *state, const CNode *n, int32_t remaining,
                                    RE_CHAR c) const {
    if (!n) return false;
    NODE_KIND kind = n->GetKind();
    if (kind == NK_ANY || kind == NK_FORK || kind == NK_OTHER) return false;
    for (uint32_t k = 0;;) {
        if (n->GetMinLength() > remaining || m_marks[n->GetId()] == m_stamp) return true;
        switch (kind) {
        case NK_OPEN:
        case NK_CLOSE:
            if (static_cast<const CParenNode *>(n)->GetParenId() >= state->GetParenCount())
                return false;  // its step raises
            n = n->GetNext();
            if (!n || ++k == 8) return false;
            kind = n->GetKind();
            continue;
        case NK_ANY: case NK_CHAR: case NK_LITS: case NK_INCLSET: case NK_EXCLSET: {
            size_t length;
            return !ExactTest(n, m_pos, c, &length);
        }
        default:
            return false;
        }
    }
}

// A fork: the state goes on along the next branch and a copy of it waits on
// the alternate. With Ignore Case off the tests ahead have no effect outside
// the matcher, so the next branch is first looked along, through group
// boundaries, to its first consuming node: where the state would die on the
// way, it takes the alternate itself, as its copy would after its death,
// and no copy is made and dropped. Marks are set as the steps set them.
// Nor is a copy made that would die on the alternate before it consumes.
// Returns whether the state goes on in place at `node`.
bool CMatcher::Fork(CState *state, const CForkNode &fork, int32_t remaining, RE_CHAR c,
                    CNode *&node) {
    CNode *const next = fork.GetNext();
    CNode *const alternate = fork.GetAlternate();
    if (IgnoreCase()) {
        state->SetNode(next);
        PushAlternate(state, alternate);
        node = next;
        return true;
    }
    if (next && Consumes(next)) {  // a loop's body or a branch without boundaries
        size_t length;
        if (next->GetMinLength() > remaining || !Claim(next) || !ExactTest(next, m_pos, c, &length)) {
            state->SetNode(alternate);  // dies on the next branch: the copy's way
            node = alternate;
            return true;
        }
        if (!AlternateDies(state, alternate, remaining, c)) PushAlternate(state, alternate);
        Consume(state, next->GetNext(), length);
        return false;
    }
    const CParenNode *bounds[8];
    uint32_t ctBounds = 0;
    CNode *n = next;
    for (; n && (n->GetKind() == NK_OPEN || n->GetKind() == NK_CLOSE) && ctBounds < DIM(bounds);
         n = n->GetNext()) {
        const CParenNode *bound = static_cast<const CParenNode *>(n);
        if (bound->GetParenId() >= state->GetParenCount()) break;  // its step raises
        if (n->GetMinLength() > remaining || !Claim(n)) goto dies;
        bounds[ctBounds++] = bound;
    }
    if (n && Consumes(n)) {
        size_t length;
        if (n->GetMinLength() > remaining || !Claim(n) || !ExactTest(n, m_pos, c, &length))
            goto dies;
        if (!AlternateDies(state, alternate, remaining, c)) PushAlternate(state, alternate);
        for (uint32_t i = 0; i < ctBounds; ++i) SetBound(state, *bounds[i]);
        Consume(state, n->GetNext(), length);
        return false;
    }
    // Not decided here: the state goes on at n, as its steps would take it.
    if (!AlternateDies(state, alternate, remaining, c)) PushAlternate(state, alternate);
    for (uint32_t i = 0; i < ctBounds; ++i) SetBound(state, *bounds[i]);
    state->SetNode(n);
    node = n;
    return true;
dies:
    state->SetNode(alternate);
    node = alternate;
    return true;
}

// The driver's loop, in Run below: each sweep pops each state and runs its
// steps, then the matcher moves to the next position. A step that goes on
// in place continues with the same state at once, as pushing and popping it
// would; the common steps run inline, the rest through DoMatch.
//
// Steps every state of the stack at the current position; true once the
// match is decided. A state that gets past the last node behind others
// sets outcome to FOUND.
inline bool CMatcher::Sweep(Outcome &outcome) {
    const int32_t remaining = Remaining();
    const RE_CHAR c = *m_pos;
    while (!m_curStates.IsEmpty()) {
        CState *state = PopState();
        CNode *node = state->GetNode();
        for (;;) {
            if (!node) {  // past the last node
                if (state == m_head.m_nextState) return true;
                outcome = FOUND;
                Park(state);
                break;
            }
            if (node->GetMinLength() > remaining || !Claim(node)) {
                Destroy(state);  // too few characters left, or a duplicate
                break;
            }
            if (node->GetKind() == NK_OTHER) {
                m_curState = state;
                node->DoMatch(*this);
                break;
            }
            if (node->GetKind() == NK_FORK) {
                if (Fork(state, *static_cast<const CForkNode *>(node), remaining, c, node)) continue;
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
                if (node->GetKind() == NK_BOL ? AtBegin() : c == 0) {
                    state->SetNode(node = next);
                    continue;
                }
                break;
            case NK_ANY:
                holds = AnyMatches(c);
                break;
            case NK_CHAR:
                holds = CharMatches(c, static_cast<const CCharNode *>(node)->GetChar());
                break;
            case NK_INCLSET:
                holds = SetHas(*static_cast<const CInclSetNode *>(node), c);
                break;
            case NK_EXCLSET:
                holds = !SetHas(*static_cast<const CExclSetNode *>(node), c);
                break;
            case NK_LITS: {
                const CLitsNode *lits = static_cast<const CLitsNode *>(node);
                length = lits->GetLength();
                holds = LitsMatch(m_pos, lits->GetValue(), length);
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
    return false;
}

inline bool CMatcher::NextPosition() {
    ASSERT_THIS();
    ASSERT(m_curStates.IsEmpty());
    if (!m_head.m_nextState) return false;

    if (m_walk) {
        WalkList();
    } else {
        // Every waiting state is noted, one character on, in list order,
        // without duplicates: the first of them goes on top.
        for (uint32_t i = m_ctNext; i-- > 0;) m_curStates.Push(m_nextStates[i]);
        m_pos += 1;
        m_nextMin = m_begin + m_length;
    }
    NewSweep();
    if (m_curStates.IsEmpty()) return false;
    if (m_curStates.Size() == 1) {
        if (IgnoreCase())
            FoldedSearch();
        else if (m_filter->loop)
            SkipAhead();
    }
    NewStamp();
    return true;
}

CMatcher::Outcome CMatcher::Run() {
    Outcome outcome = NONE;
    do {
        if (Sweep(outcome)) return DECIDED;
    } while (NextPosition());
    return outcome;
}

// One walk of the list finds the states at the nearest position where a
// state waits (parked states have none), drops the duplicates among them
// (of the states at one node, the first in priority survives), pushes them
// with the first on top, and notes the nearest position beyond it. The
// nearest position was noted as states consumed; if its states have died
// since, walk again. The next move need not walk when no state waits
// beyond the new position.
void CMatcher::WalkList() {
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
    m_walk = waiting;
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

// ------------------------------------------------------ deterministic pass
//
// With Ignore Case off, a subject of some length is first read by a
// deterministic automaton built lazily from the nodes. Each of its states is
// a set of places where threads wait between two characters; it is made
// when first reached and keeps one transition per class of characters that
// every node treats alike. One table step per character tells whether any
// thread gets past the last node, and where the first does. No such thread:
// no match, and the thread simulation is not run at all. Otherwise the
// simulation starts its search loop at the last position before that where
// the loop's own thread was the only one alive: every thread begun earlier
// has died by then without effect, so the winner and its spans are the
// same. Threads are never observable before one wins, and no comparison
// calls foldCase with Ignore Case off, so only the work changes.
//
// The states take at most a budget of host memory set by the subject's
// length; when it is spent they are dropped and made again as reached, and
// where that happens too often the pass gives up and the simulation reads
// the rest. A node that the pass cannot follow (one whose step raises) makes
// it give up too, leaving that node to the simulation.

namespace {

// A place where a thread waits: a node's id (0: past the last node) and,
// inside a run of literal characters, how many of them it has consumed.
typedef uint64_t DKey;
inline DKey MakeKey(uint32_t id, uint32_t consumed) { return (uint64_t(id) << 32) | consumed; }
inline uint32_t KeyId(DKey k) { return static_cast<uint32_t>(k >> 32); }
inline uint32_t KeyConsumed(DKey k) { return static_cast<uint32_t>(k); }

// A state: its flags, its transitions (one per class; null until taken),
// the sorted places of its threads and the consuming places they reach
// without consuming, in one piece of the arena.
struct DState {
    uint32_t hash;
    uint32_t count;  // places
    uint32_t flags;
    uint32_t ctCons;
};
enum DStateFlag : uint32_t {
    DS_MATCH = 1,      // a thread gets past the last node here (not at the end)
    DS_END_KNOWN = 2,  // DS_END_MATCH has been worked out
    DS_END_MATCH = 4,  // ... and whether one does at the end of the subject
    DS_RESET = 8,      // only the search loop's thread is alive
    DS_DEAD = 16,      // no thread is alive
    DS_BEGIN = 32,     // the state at the subject's first position
};

}  // namespace

class CDfa {
public:
    enum Verdict { NO_MATCH, MATCH, UNKNOWN };
    explicit CDfa(const CPattern &pattern) : m_pattern(pattern) {}
    ~CDfa() noexcept(false) { Release(); }
    CDfa(const CDfa &) = delete;
    CDfa &operator=(const CDfa &) = delete;

    // Numbers the places and builds the classes; false when the automaton
    // is too large for the pass.
    bool Setup();
    // Reads a subject. *restart: where the search loop may begin (the
    // subject's start when there is no loop or nothing better is known).
    // The states made stay for the next subject, up to kKeptBytes.
    Verdict Run(const RE_CHAR *subject, uint32_t length, const RE_CHAR **restart);
    // Whether the pass is not worth keeping for this pattern: it met a node
    // it cannot follow, or it has given up on too many subjects.
    bool Unfit() const { return m_unfollowable || m_gaveUp >= 4; }

private:
    static const uint64_t kKeptBytes = 256 * 1024;
    static const uint64_t kMaxBytes = 8 * 1024 * 1024;
    Verdict Read(const RE_CHAR **restart);
    bool SetupChain(const CNode *body);
    Verdict ReadChain(const RE_CHAR **restart);
    void BuildClasses();
    bool Closure(const DKey *places, uint32_t count, bool atBegin, bool atEnd, bool *match);
    DState *Step(DState *s, RE_CHAR c, bool *flushed);
    DState *Find(const DKey *places, uint32_t count, bool *flushed);
    DState *Make(const DKey *places, uint32_t count, uint32_t hash, uint32_t flags);  // of m_cons
    Verdict AtEnd(DState *s);
    void Flush();
    void Release();
    DState **Next(DState *s) const { return reinterpret_cast<DState **>(s + 1); }
    DKey *Places(DState *s) const { return reinterpret_cast<DKey *>(Next(s) + m_ctTransitions); }
    DKey *Cons(DState *s) const { return Places(s) + s->count; }

    const CPattern &m_pattern;
    const RE_CHAR *m_begin = nullptr;
    const RE_CHAR *m_end = nullptr;
    const RE_CHAR *m_pos = nullptr;  // where the pass reads
    uint32_t m_nodeCount = 0;
    int32_t m_ctParens = 0;
    DKey m_loopKey = ~DKey(0);       // the search loop's fork; none: no key matches

    // Classes of the units below 256; one more for every unit above when
    // no node names one, else those units step without a table.
    uint8_t m_class[256] = {};
    uint32_t m_ctTransitions = 0;
    bool m_highClass = false;

    // Scratch, in one block: nodes by id, closure marks, the closure's
    // stack, the consuming places it finds and the places a step reaches.
    void *m_scratch = nullptr;
    const CNode **m_byId = nullptr;
    uint32_t *m_marks = nullptr;
    uint32_t m_stamp = 0;
    uint32_t *m_stack = nullptr;
    DKey *m_cons = nullptr;
    uint32_t m_ctCons = 0;
    DKey *m_out = nullptr;
    uint64_t m_maxPlaces = 0;

    // States: arena chunks and an open-addressing table of them.
    CArena m_arena{16 * 1024, 256 * 1024};
    DState **m_table = nullptr;
    uint32_t m_tableSize = 0;        // a power of two
    uint32_t m_ctStates = 0;
    uint64_t m_budget = 0;
    const RE_CHAR *m_flushedAt = nullptr;
    uint64_t m_madeCost = 0;         // places in the states made for this subject
    uint32_t m_gaveUp = 0;           // subjects the pass gave up on
    bool m_unfollowable = false;
    DState *m_start = nullptr;       // the first position's state, when made

    // A pattern that is one unanchored run of single-character tests (with
    // group boundaries between them) is read by shifting a bit per test:
    // bit i of the word is set where a thread has passed test i.
    bool m_chain = false;
    uint32_t m_chainLength = 0;
    uint64_t m_chainBits[256] = {};  // per unit below 256, the tests it passes
    uint64_t m_chainHighBits = 0;    // the same for every unit above, when none is named
    bool m_chainNamesHigh = false;   // else units above are tested one by one
    const CNode *m_chainNodes[64] = {};
    uint32_t m_chainConsumed[64] = {};
};

void CDfa::Release() {
    Flush();
    FREE(m_scratch);
    m_scratch = nullptr;
}

void DeleteDfa(CDfa *dfa) { Delete(dfa); }

bool CDfa::Setup() {
    const CNodeList &list = m_pattern.GetNodeList();
    m_nodeCount = list.GetCount();
    m_ctParens = m_pattern.GetParenCount();
    uint64_t places = uint64_t(m_nodeCount) + 1;
    for (uint32_t i = 0; i < m_nodeCount; ++i) {
        const CNode *n = list.GetNode(i);
        if (n->GetKind() == NK_LITS) places += static_cast<const CLitsNode *>(n)->GetLength();
    }
    if (places > (uint64_t(1) << 16)) return false;  // its scratch would outweigh it
    m_maxPlaces = places;
    const uint64_t ids = uint64_t(m_nodeCount) + 1;
    const uint64_t stackItems = 2 * ids + places;
    const uint64_t bytes = ids * sizeof(CNode *) + 2 * places * sizeof(DKey) +
                           ids * sizeof(uint32_t) + stackItems * sizeof(uint32_t);
    char *block = static_cast<char *>(MallocArray(bytes, 1));
    m_scratch = block;
    m_byId = reinterpret_cast<const CNode **>(block);
    m_cons = reinterpret_cast<DKey *>(block + ids * sizeof(CNode *));
    m_out = m_cons + places;
    m_marks = reinterpret_cast<uint32_t *>(m_out + places);
    m_stack = m_marks + ids;
    std::memset(m_marks, 0, ids * sizeof(uint32_t));
    m_byId[0] = nullptr;
    for (uint32_t i = 0; i < m_nodeCount; ++i) {
        const CNode *n = list.GetNode(i);
        if (n->GetId() != i + 1) return false;
        m_byId[i + 1] = n;
    }
    // The unanchored search loop: a fork whose alternate takes any
    // character and comes back to it.
    const CNode *start = m_pattern.GetStart();
    if (start && start->GetKind() == NK_FORK) {
        const CNode *any = static_cast<const CForkNode *>(start)->GetAlternate();
        if (any && any->GetKind() == NK_ANY && any->GetNext() == start)
            m_loopKey = MakeKey(start->GetId(), 0);
    }
    if (m_loopKey != ~DKey(0) && SetupChain(start->GetNext())) return true;
    BuildClasses();
    return true;
}

// Which of the units below 256 a consuming node takes, as 256 bits.
static void AcceptedLow(const CNode *n, uint32_t consumed, uint64_t bits[4]) {
    bits[0] = bits[1] = bits[2] = bits[3] = 0;
    auto add = [bits](uint32_t c) { bits[c >> 6] |= uint64_t(1) << (c & 63); };
    switch (n->GetKind()) {
    case NK_ANY:
        bits[0] = bits[1] = bits[2] = bits[3] = ~uint64_t(0);
        bits[0] &= ~(uint64_t(1) | (uint64_t(1) << u'\n'));
        break;
    case NK_CHAR: {
        const RE_CHAR c = static_cast<const CCharNode *>(n)->GetChar();
        if (c < 256) add(c);
        break;
    }
    case NK_LITS: {
        const RE_CHAR c = static_cast<const CLitsNode *>(n)->GetValue()[consumed];
        if (c < 256) add(c);
        break;
    }
    case NK_INCLSET:
    case NK_EXCLSET: {
        const bool excl = n->GetKind() == NK_EXCLSET;
        for (uint32_t c = 0; c < 256; ++c) {
            const bool in = excl ? static_cast<const CExclSetNode *>(n)->Contains(RE_CHAR(c))
                                 : static_cast<const CInclSetNode *>(n)->Contains(RE_CHAR(c));
            if (in != excl) add(c);
        }
        break;
    }
    default:
        break;
    }
}

// Whether a consuming node names some unit above 255.
static bool NamesHigh(const CNode *n) {
    switch (n->GetKind()) {
    case NK_CHAR: return static_cast<const CCharNode *>(n)->GetChar() >= 256;
    case NK_LITS: {
        const CLitsNode *lits = static_cast<const CLitsNode *>(n);
        for (size_t i = 0; i < lits->GetLength(); ++i)
            if (lits->GetValue()[i] >= 256) return true;
        return false;
    }
    case NK_INCLSET: return static_cast<const CInclSetNode *>(n)->HasHighMembers();
    case NK_EXCLSET: return static_cast<const CExclSetNode *>(n)->HasHighMembers();
    default: return false;
    }
}

// Splits the units below 256 into classes that every consuming node takes
// or refuses as a whole, refining by one node's accepted set at a time.
void CDfa::BuildClasses() {
    uint32_t classes = 1;  // all units in class 0
    bool high = false;
    uint64_t recent[8][4];
    uint32_t ctRecent = 0, nextRecent = 0;
    auto refine = [&](const uint64_t bits[4]) {
        for (uint32_t i = 0; i < ctRecent; ++i)
            if (std::memcmp(recent[i], bits, sizeof(recent[i])) == 0) return;
        std::memcpy(recent[nextRecent], bits, sizeof(recent[0]));
        nextRecent = (nextRecent + 1) % DIM(recent);
        if (ctRecent < DIM(recent)) ++ctRecent;
        int16_t remap[512];
        for (int16_t &r : remap) r = -1;
        uint32_t count = 0;
        for (uint32_t c = 0; c < 256; ++c) {
            const uint32_t in = (bits[c >> 6] >> (c & 63)) & 1;
            int16_t &r = remap[m_class[c] * 2 + in];
            if (r < 0) r = static_cast<int16_t>(count++);
            m_class[c] = static_cast<uint8_t>(r);
        }
        classes = count;
    };
    for (uint32_t id = 1; id <= m_nodeCount; ++id) {
        const CNode *n = m_byId[id];
        if (!Consumes(n)) continue;
        high = high || NamesHigh(n);
        uint64_t bits[4];
        const uint32_t runs = n->GetKind() == NK_LITS
                                  ? static_cast<uint32_t>(static_cast<const CLitsNode *>(n)->GetLength())
                                  : 1;
        for (uint32_t k = 0; k < runs && classes < 256; ++k) {
            AcceptedLow(n, k, bits);
            refine(bits);
        }
    }
    // Units above 255 that no node names are all taken or refused alike.
    m_highClass = !high;
    m_ctTransitions = classes + (m_highClass ? 1 : 0);
}

// The consuming places that the threads at these places reach without
// consuming, into m_cons; *match: whether one gets past the last node.
// False at a node the pass does not follow.
bool CDfa::Closure(const DKey *places, uint32_t count, bool atBegin, bool atEnd, bool *match) {
    if (++m_stamp == 0) {
        std::memset(m_marks, 0, (size_t(m_nodeCount) + 1) * sizeof(uint32_t));
        m_stamp = 1;
    }
    m_ctCons = 0;
    *match = false;
    for (uint32_t i = 0; i < count; ++i) {
        if (KeyConsumed(places[i]) > 0) {
            m_cons[m_ctCons++] = places[i];  // inside a run: consumes next
            continue;
        }
        uint32_t top = 0;
        m_stack[top++] = KeyId(places[i]);
        while (top > 0) {
            const uint32_t id = m_stack[--top];
            if (id == 0) {
                *match = true;
                continue;
            }
            if (m_marks[id] == m_stamp) continue;
            m_marks[id] = m_stamp;
            const CNode *n = m_byId[id];
            const CNode *next = n->GetNext();
            switch (n->GetKind()) {
            case NK_FORK: {
                const CNode *alt = static_cast<const CForkNode *>(n)->GetAlternate();
                m_stack[top++] = alt ? alt->GetId() : 0;
                m_stack[top++] = next ? next->GetId() : 0;
                break;
            }
            case NK_OPEN:
            case NK_CLOSE:
                if (static_cast<const CParenNode *>(n)->GetParenId() >= m_ctParens) {
                    m_unfollowable = true;
                    return false;
                }
                m_stack[top++] = next ? next->GetId() : 0;
                break;
            case NK_BOL:
                if (atBegin) m_stack[top++] = next ? next->GetId() : 0;
                break;
            case NK_EOL:
                if (atEnd) m_stack[top++] = next ? next->GetId() : 0;
                break;
            case NK_ANY: case NK_CHAR: case NK_LITS: case NK_INCLSET: case NK_EXCLSET:
                m_cons[m_ctCons++] = MakeKey(id, 0);
                break;
            default:
                m_unfollowable = true;
                return false;
            }
        }
    }
    return true;
}

// Whether a consuming node, `consumed` characters into a run, takes c.
static bool TakesAt(const CNode *n, uint32_t consumed, RE_CHAR c) {
    if (n->GetKind() == NK_LITS) return c == static_cast<const CLitsNode *>(n)->GetValue()[consumed];
    size_t length;
    return ExactTest(n, &c, c, &length);
}

// The state that s goes to on c; null where the pass gives up. *flushed:
// the states were dropped on the way, s among them.
DState *CDfa::Step(DState *s, RE_CHAR c, bool *flushed) {
    const DKey *cons = Cons(s);
    uint32_t ctOut = 0;
    for (uint32_t i = 0; i < s->ctCons; ++i) {
        const uint32_t id = KeyId(cons[i]), consumed = KeyConsumed(cons[i]);
        const CNode *n = m_byId[id];
        if (!TakesAt(n, consumed, c)) continue;
        if (n->GetKind() == NK_LITS && consumed + 1 < static_cast<const CLitsNode *>(n)->GetLength()) {
            m_out[ctOut++] = MakeKey(id, consumed + 1);
        } else {
            const CNode *next = n->GetNext();
            m_out[ctOut++] = MakeKey(next ? next->GetId() : 0, 0);
        }
    }
    std::sort(m_out, m_out + ctOut);
    ctOut = static_cast<uint32_t>(std::unique(m_out, m_out + ctOut) - m_out);
    return Find(m_out, ctOut, flushed);
}

static uint32_t HashPlaces(const DKey *places, uint32_t count) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ count;
    for (uint32_t i = 0; i < count; ++i) {
        h ^= places[i];
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
    }
    return static_cast<uint32_t>(h ^ (h >> 32));
}

// Drops every state; the table and the first chunk size start again.
void CDfa::Flush() {
    m_arena.Release();
    FREE(m_table);
    m_table = nullptr;
    m_tableSize = 0;
    m_ctStates = 0;
    m_start = nullptr;
}

DState *CDfa::Make(const DKey *places, uint32_t count, uint32_t hash, uint32_t flags) {
    const uint64_t bytes = sizeof(DState) + uint64_t(m_ctTransitions) * sizeof(DState *) +
                           (uint64_t(count) + m_ctCons) * sizeof(DKey);
    DState *s = static_cast<DState *>(m_arena.AllocateArray(bytes, 1));
    s->hash = hash;
    s->count = count;
    s->ctCons = m_ctCons;
    std::memset(Next(s), 0, m_ctTransitions * sizeof(DState *));
    std::memcpy(Places(s), places, count * sizeof(DKey));
    std::memcpy(Cons(s), m_cons, m_ctCons * sizeof(DKey));
    if (count == 0) flags |= DS_DEAD;
    if (count == 1 && places[0] == m_loopKey) flags |= DS_RESET;
    s->flags = flags;
    return s;
}

// The state of these threads (not the first position's), made if new.
DState *CDfa::Find(const DKey *places, uint32_t count, bool *flushed) {
    const uint32_t hash = HashPlaces(places, count);
    if (m_table) {
        for (uint32_t i = hash & (m_tableSize - 1);; i = (i + 1) & (m_tableSize - 1)) {
            DState *s = m_table[i];
            if (!s) break;
            if (s->hash == hash && s->count == count &&
                std::memcmp(Places(s), places, count * sizeof(DKey)) == 0)
                return s;
        }
    }
    // New: its flags, then room for it.
    bool match;
    if (!Closure(places, count, false, false, &match)) return nullptr;
    const uint64_t bytes = sizeof(DState) + uint64_t(m_ctTransitions) * sizeof(DState *) +
                           (uint64_t(count) + m_ctCons) * sizeof(DKey);
    const uint64_t tableBytes = uint64_t(m_tableSize) * sizeof(DState *);
    // Making states is the pass's cost: where it does not stay well below
    // the characters read, the simulation is cheaper.
    m_madeCost += count + m_ctCons + 8;
    if (m_madeCost > 8 * uint64_t(m_pos - m_begin) + 65536) {
        ++m_gaveUp;
        return nullptr;
    }
    if (m_arena.Taken() + tableBytes + bytes + 16 * 1024 > m_budget && m_ctStates > 0) {
        // Spent: start again, unless the states have lasted too little.
        if (m_flushedAt && uint64_t(m_pos - m_flushedAt) < 10 * uint64_t(m_ctStates)) {
            ++m_gaveUp;
            return nullptr;
        }
        m_flushedAt = m_pos;
        Flush();
        *flushed = true;
    }
    if (2 * (uint64_t(m_ctStates) + 1) > m_tableSize) {
        const uint32_t size = m_tableSize ? 2 * m_tableSize : 256;
        DState **table = static_cast<DState **>(MallocArray(size, sizeof(DState *)));
        std::memset(table, 0, size * sizeof(DState *));
        for (uint32_t i = 0; i < m_tableSize; ++i) {
            DState *s = m_table[i];
            if (!s) continue;
            uint32_t j = s->hash & (size - 1);
            while (table[j]) j = (j + 1) & (size - 1);
            table[j] = s;
        }
        FREE(m_table);
        m_table = table;
        m_tableSize = size;
    }
    DState *s = Make(places, count, hash, match ? uint32_t(DS_MATCH) : 0u);
    uint32_t i = hash & (m_tableSize - 1);
    while (m_table[i]) i = (i + 1) & (m_tableSize - 1);
    m_table[i] = s;
    ++m_ctStates;
    return s;
}

CDfa::Verdict CDfa::AtEnd(DState *s) {
    if (!(s->flags & DS_END_KNOWN)) {
        bool match;
        if (!Closure(Places(s), s->count, (s->flags & DS_BEGIN) != 0, true, &match)) return UNKNOWN;
        s->flags |= DS_END_KNOWN | (match ? uint32_t(DS_END_MATCH) : 0u);
    }
    return (s->flags & DS_END_MATCH) ? MATCH : NO_MATCH;
}

CDfa::Verdict CDfa::Run(const RE_CHAR *subject, uint32_t length, const RE_CHAR **restart) {
    m_begin = subject;
    m_end = subject + length;
    m_flushedAt = nullptr;
    m_madeCost = 0;
    // Four times the subject's copy, within bounds; never less than what
    // is kept between subjects.
    const uint64_t bytes = 4 * uint64_t(length) * sizeof(RE_CHAR);
    m_budget = bytes < 2 * kKeptBytes ? 2 * kKeptBytes : bytes > kMaxBytes ? kMaxBytes : bytes;
    const Verdict verdict = Read(restart);
    if (m_arena.Taken() > kKeptBytes) Flush();
    return verdict;
}

// The start filter's skip for the pass, while the search loop's thread is
// alone. It pays where the places a match can begin are far apart; after a
// run of short skips it rests for a while.
class CSkip {
public:
    CSkip(const CStartFilter &filter, DKey loopKey)
        : m_filter(filter), m_on(filter.loop && MakeKey(filter.loop->GetId(), 0) == loopKey) {}
    // The first position from p where the pattern can begin, or the first
    // line feed, or end; p itself while resting.
    const RE_CHAR *From(const RE_CHAR *p, const RE_CHAR *end) {
        if (!m_on || (m_rest != 0 && --m_rest != 0)) return p;
        const RE_CHAR *q = NextStart(m_filter, p, end);
        if (q - p >= 4) {
            m_short = 0;
        } else if (++m_short == 16) {
            m_short = 0;
            m_rest = 1024;
        }
        return q;
    }

private:
    const CStartFilter &m_filter;
    const bool m_on;
    uint32_t m_short = 0, m_rest = 0;
};

// Whether the pattern after the search loop is a run of at most 64
// single-character tests, and if so their bits.
bool CDfa::SetupChain(const CNode *body) {
    uint32_t count = 0;
    for (const CNode *n = body; n; n = n->GetNext()) {
        switch (n->GetKind()) {
        case NK_OPEN:
        case NK_CLOSE:
            if (static_cast<const CParenNode *>(n)->GetParenId() >= m_ctParens) return false;
            continue;
        case NK_ANY: case NK_CHAR: case NK_INCLSET: case NK_EXCLSET: case NK_LITS: {
            const uint32_t runs = n->GetKind() == NK_LITS
                                      ? static_cast<uint32_t>(static_cast<const CLitsNode *>(n)->GetLength())
                                      : 1;
            for (uint32_t k = 0; k < runs; ++k) {
                if (count == 64) return false;
                m_chainNodes[count] = n;
                m_chainConsumed[count++] = k;
            }
            continue;
        }
        default:
            return false;  // a fork, an anchor or a node the pass cannot follow
        }
    }
    if (count == 0) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const CNode *n = m_chainNodes[i];
        m_chainNamesHigh = m_chainNamesHigh || NamesHigh(n);
        uint64_t bits[4];
        AcceptedLow(n, m_chainConsumed[i], bits);
        for (uint32_t c = 0; c < 256; ++c)
            if ((bits[c >> 6] >> (c & 63)) & 1) m_chainBits[c] |= uint64_t(1) << i;
        if (TakesAt(n, m_chainConsumed[i], RE_CHAR(256))) m_chainHighBits |= uint64_t(1) << i;
    }
    m_chainLength = count;
    m_chain = true;
    return true;
}

// The run read with one word: at each position the search loop's thread
// (alive up to the first line feed) begins a new thread at test 0, every
// thread passes its test or dies, and the first to pass the last test
// ends the leftmost match, which began that many units before. Threads
// begun earlier are all behind it and can never reach the end.
CDfa::Verdict CDfa::ReadChain(const RE_CHAR **restart) {
    CSkip skip(m_pattern.GetStartFilter(), m_loopKey);
    const uint64_t last = uint64_t(1) << (m_chainLength - 1);
    uint64_t threads = 0;
    uint64_t begin = 1;  // the loop's thread begins one more, until the first line feed
    for (const RE_CHAR *p = m_begin; p != m_end; ++p) {
        if (threads == 0) {
            if (!begin) return NO_MATCH;
            p = skip.From(p, m_end);
            if (p == m_end) break;
        }
        const RE_CHAR c = *p;
        uint64_t passes;
        if (c < 256) {
            passes = m_chainBits[c];
        } else if (!m_chainNamesHigh) {
            passes = m_chainHighBits;
        } else {
            passes = 0;
            for (uint32_t i = 0; i < m_chainLength; ++i)
                if (TakesAt(m_chainNodes[i], m_chainConsumed[i], c)) passes |= uint64_t(1) << i;
        }
        threads = ((threads << 1) | begin) & passes;
        if (c == u'\n') begin = 0;
        if (threads & last) {
            *restart = p + 1 - m_chainLength;
            return MATCH;
        }
    }
    return NO_MATCH;
}

CDfa::Verdict CDfa::Read(const RE_CHAR **restart) {
    *restart = m_begin;
    if (m_chain) return ReadChain(restart);
    CSkip skip(m_pattern.GetStartFilter(), m_loopKey);
    const RE_CHAR *p = m_begin;
    const RE_CHAR *reset = p;
    const RE_CHAR *skipped = nullptr;  // the skip found p itself there

    // The first position's state: its threads may pass the subject's start.
    const DKey first = MakeKey(m_pattern.GetStart()->GetId(), 0);
    DState *s = m_start;
    if (!s) {
        bool match;
        if (!Closure(&first, 1, true, false, &match)) return UNKNOWN;
        s = m_start = Make(&first, 1, 0, DS_BEGIN | (match ? uint32_t(DS_MATCH) : 0u));
    }
    Verdict verdict = UNKNOWN;
    for (;;) {
        // The common case: a state without flags and a known transition.
        while (p != m_end && s->flags == 0) {
            const RE_CHAR c = *p;
            uint32_t k;
            if (c < 256)
                k = m_class[c];
            else if (m_highClass)
                k = m_ctTransitions - 1;
            else
                break;
            DState *t = Next(s)[k];
            if (!t) break;
            s = t;
            ++p;
        }
        if (s->flags & DS_MATCH) {
            verdict = MATCH;
            break;
        }
        if (s->flags & DS_DEAD) return NO_MATCH;
        if ((s->flags & DS_RESET) && p != skipped) {
            reset = p;
            if (p != m_end) {
                // Where nothing can begin, the loop's thread alone goes on.
                const RE_CHAR *q = skip.From(p, m_end);
                skipped = q;
                if (q != p) {
                    p = reset = q;
                    m_pos = p;
                    if (s->flags & DS_BEGIN) {  // the subject's start is behind
                        bool flushed = false;
                        s = Find(&m_loopKey, 1, &flushed);
                        if (!s) break;
                    }
                    continue;
                }
            }
        }
        if (p == m_end) {
            verdict = AtEnd(s);
            break;
        }
        const RE_CHAR c = *p;
        DState *t;
        bool flushed = false;
        m_pos = p;
        if (c < 256 || m_highClass) {
            DState *&slot = Next(s)[c < 256 ? m_class[c] : m_ctTransitions - 1];
            t = slot;
            if (!t) {
                t = Step(s, c, &flushed);
                if (!t) break;
                if (!flushed) slot = t;
            }
        } else {
            t = Step(s, c, &flushed);
            if (!t) break;
        }
        s = t;
        ++p;
    }
    *restart = reset;
    return verdict;
}

// ------------------------------------------------------ bounded walk

// With Ignore Case off, a small automaton on a short subject is decided by a
// depth-first walk in priority order (a fork's next branch before its
// alternate) that marks every (node, position) it steps from: reaching a
// marked pair again can only fail again, as it did the first time, since
// spans never decide success. Of the threads, the one that wins is the
// first in that order to pass the last node, and it records the same spans,
// so the walk's first success is the winner. The walk needs no host memory
// and stops there; its marks, job stack and spans live in fixed buffers on
// the native stack, and when they would not do, it declines and the threads
// run. It is never tried on an automaton with a step that raises.
namespace {

const uint32_t kWalkMarks = 4096;  // bits: rows x (subject length + 1)
const uint32_t kWalkLength = 1024;  // longer subjects are left to the threads
const uint64_t kSubjectSlack = 128;  // bytes a reused subject block may have to spare
const uint32_t kWalkJobs = 256;
const int32_t kWalkParens = 16;
const uint32_t kWalkNodes = 512;   // a larger automaton is not looked at

// A place to go on from, or a group bound to restore on the way back.
struct WalkJob {
    const void *ref;  // the node
    int32_t pos;      // its position; the last one, for a run; a bound's earlier value
    int32_t kind;     // kNodeJob; kRunJob - the run's first position; or a bound:
                      // 2 x group + (0 start, 1 end)
};
const int32_t kNodeJob = -1;
const int32_t kRunJob = -2;  // the same node waiting at each of a run of positions

}  // namespace

static inline bool TestsOne(const CNode *n) {
    switch (n->GetKind()) {
    case NK_ANY: case NK_CHAR: case NK_INCLSET: case NK_EXCLSET: return true;
    default: return false;
    }
}

// Whether a fork closes a loop around one node that takes a character or a
// member of a set, and the first test past the alternate's group bounds
// fails on every such character. Where the loop's body has taken a
// character, the alternate then dies: a run of the loop leaves no
// alternate worth waiting for.
static bool AlternateExcludesBody(const CForkNode &fork) {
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
    const CNode *test = fork.GetAlternate();
    for (uint32_t k = 0; test && (test->GetKind() == NK_OPEN || test->GetKind() == NK_CLOSE); ++k) {
        if (k == 8) return false;
        test = test->GetNext();
    }
    if (!test || !Consumes(test)) return false;
    for (size_t i = 0; i < ctMembers; ++i) {
        const RE_CHAR one[2] = {members[i], 0};
        size_t length;
        if (test->GetKind() == NK_LITS ? static_cast<const CLitsNode *>(test)->GetValue()[0] == one[0]
                                       : ExactTest(test, one, one[0], &length))
            return false;
    }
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
static int32_t PrepareWalk(const CPattern &pattern) {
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
        case NK_OTHER:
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

// One walk over subject[0, length] of an automaton that PrepareWalk readied.
// Positions are offsets into the subject.
class CWalk {
public:
    CWalk(const RE_CHAR *subject, uint32_t length)
        : m_s(subject), m_length(int32_t(length)), m_stride(length + 1) {}
    static bool Fits(uint32_t length, uint32_t rows) {
        return length <= kWalkLength && (uint64_t(length) + 1) * rows <= kWalkMarks;
    }
    // From `from`: 0, or a position where the search loop's thread was the
    // only one alive (none begun earlier reaches the end).
    WalkResult Run(const CNode *start, uint32_t rows, int32_t from);
    // After a success, where the winner's group i starts and ends; -1: not set.
    int32_t Start(int32_t i) const { return m_bounds[2 * i]; }
    int32_t End(int32_t i) const { return m_bounds[2 * i + 1]; }

private:
    enum Step { GO_ON, DEAD, FULL, PASSED };
    // Where a fork sends the walk: in two registers, so that the position
    // and node of the caller's loop need not live in memory.
    struct Turn {
        const CNode *n;
        int32_t pos;
        int32_t step;
    };

    uint32_t Bit(uint32_t row, int32_t pos) const { return (row - 1) * m_stride + uint32_t(pos); }
    bool Marked(const CNode *n, int32_t pos) const {
        const uint32_t row = n->GetWalkRow();
        if (row == 0) return false;
        const uint32_t bit = Bit(row, pos);
        return ((m_marks[bit >> 6] >> (bit & 63)) & 1) != 0;
    }
    // Marks a bit; false if it was set already.
    bool SetMark(uint32_t bit) {
        uint64_t &word = m_marks[bit >> 6];
        const uint64_t mask = uint64_t(1) << (bit & 63);
        if (word & mask) return false;
        word |= mask;
        return true;
    }
    // Marks (n, pos) as stepped from; false if it already was.
    bool Mark(const CNode *n, int32_t pos) {
        const uint32_t row = n->GetWalkRow();
        return row == 0 || SetMark(Bit(row, pos));
    }
    // Whether n may be stepped from at pos: not pruned, not marked (and marks it).
    bool Enter(const CNode *n, int32_t pos) {
        return n->GetMinLength() <= m_length - pos && Mark(n, pos);
    }
    bool Dies(const CNode *n, int32_t pos) const;
    Turn Fork(const CForkNode &fork, int32_t pos);
    template <NODE_KIND K> Turn Loop(const CForkNode &fork, int32_t pos);
    Step Follow(const CNode *n, int32_t pos);
    bool Push(const void *ref, int32_t pos, int32_t kind) {
        if (m_top == kWalkJobs) return false;
        m_jobs[m_top++] = WalkJob{ref, pos, kind};
        return true;
    }
    // The alternate waiting at every position of [from, to], the last on top.
    bool PushRun(const CNode *alternate, int32_t from, int32_t to) {
        return Push(alternate, to, from == to ? kNodeJob : kRunJob - from);
    }

    const RE_CHAR *const m_s;
    const int32_t m_length;
    const uint32_t m_stride;
    uint32_t m_top = 0;
    uint64_t m_marks[kWalkMarks / 64];
    int32_t m_bounds[2 * kWalkParens];  // -1: not set
    WalkJob m_jobs[kWalkJobs];
};

// Whether a walk from n at pos fails before it consumes: on the way through
// group bounds to the first node that tests the character it is pruned,
// meets a marked pair, or that test fails. Marks only grow and the tests
// depend on the position alone, so it would fail as well when taken from
// the job stack later; leaving it out (with its bounds' marks unset) changes
// nothing but the work. A fork is not looked past.
inline bool CWalk::Dies(const CNode *n, int32_t pos) const {
    const int32_t remaining = m_length - pos;
    for (uint32_t k = 0; n && k < 8; ++k) {
        if (n->GetMinLength() > remaining || Marked(n, pos)) return true;
        switch (n->GetKind()) {
        case NK_OPEN:
        case NK_CLOSE:
            n = n->GetNext();
            continue;
        case NK_BOL:
            return pos != 0;
        case NK_EOL:
            return m_s[pos] != 0;
        case NK_FORK:
            return false;
        default: {
            size_t consumed;
            return !ExactTest(n, m_s + pos, m_s[pos], &consumed);
        }
        }
    }
    return false;
}

// Whether a node of kind K, which takes one character, takes c (Ignore Case off).
template <NODE_KIND K> static inline bool Takes(const CNode *n, RE_CHAR c) {
    switch (K) {
    case NK_ANY: return AnyMatches(c);
    case NK_CHAR: return c == static_cast<const CCharNode *>(n)->GetChar();
    case NK_INCLSET: return static_cast<const CInclSetNode *>(n)->Contains(c);
    default: return !static_cast<const CExclSetNode *>(n)->Contains(c);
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
            if (!Takes<K>(body, s[pos])) break;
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
            if (pos > bodyLast || (bodyRow != 0 && !SetMark(bit)) || !Takes<K>(body, s[pos])) break;
            ++pos;
            ++bit;
            if (pos > forkLast || !Mark(&fork, pos)) {
                dead = true;
                break;
            }
        }
    }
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
    if (next && (TestsOne(next) || next->GetKind() == NK_LITS)) {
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
    for (;;) {
        if (!n) return PASSED;
        if (n->GetMinLength() > length - pos || !Mark(n, pos)) return DEAD;
        const RE_CHAR c = s[pos];
        switch (n->GetKind()) {
        case NK_FORK: {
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
            if (pos != 0) return DEAD;
            break;
        case NK_EOL:
            if (c != 0) return DEAD;
            break;
        case NK_ANY:
            if (!AnyMatches(c)) return DEAD;
            ++pos;
            break;
        case NK_CHAR:
            if (c != static_cast<const CCharNode *>(n)->GetChar()) return DEAD;
            ++pos;
            break;
        case NK_INCLSET:
            if (!static_cast<const CInclSetNode *>(n)->Contains(c)) return DEAD;
            ++pos;
            break;
        case NK_EXCLSET:
            if (static_cast<const CExclSetNode *>(n)->Contains(c)) return DEAD;
            ++pos;
            break;
        case NK_LITS: {
            // The length check leaves at least the run's characters.
            const CLitsNode *lits = static_cast<const CLitsNode *>(n);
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
    const uint32_t kFew = 8;
    if (words <= kFew) {
        for (uint32_t i = 0; i < kFew; ++i) m_marks[i] = 0;
    } else {
        std::memset(m_marks, 0, words * sizeof(uint64_t));
    }
    std::memset(m_bounds, 0xFF, sizeof m_bounds);  // every bound -1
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
        if (step == PASSED) return WALK_FOUND;
        if (step == FULL) return WALK_DECLINED;
    }
    return WALK_NONE;
}

// Whether the walk may decide this match: Ignore Case off (the threads'
// comparisons call foldCase, in their order) and an automaton it covers,
// readied once per pattern; and a subject short enough.
bool CPattern::MayWalk(uint32_t length) {
    if (IgnoreCase() || (m_engines & ENGINES_NO_WALK)) return false;
    if (m_walkRows == -1) {
        const int32_t rows = PrepareWalk(*this);
        m_walkRows = rows < 0 ? -2 : rows;
    }
    return m_walkRows >= 0 && CWalk::Fits(length, uint32_t(m_walkRows));
}

// ------------------------------------------------------------ match driver

// The subject's copy and, behind it, room for the winner's spans, in one
// block: the spans point into the copy, and both go when the match does.
// The previous match's block serves again when it is large enough and not
// much larger; a new one is sized up a little, so that lines of about the
// same length share one block.
void CPattern::CopySubject(const RE_CHAR *subject, size_t length) {
    const uint64_t textBytes = ((uint64_t(length) + 1) * sizeof(RE_CHAR) + 7) & ~uint64_t(7);
    const uint64_t spanBytes = uint64_t(m_ct_parens > 0 ? m_ct_parens : 0) * sizeof(PAREN_SPAN);
    const uint64_t need = textBytes + spanBytes;
    char *block = reinterpret_cast<char *>(m_subject);
    const uint64_t size = block ? BlockSize(block) : 0;
    if (size < need || size - need > kSubjectSlack) {
        ReleaseSubject();
        const uint64_t rounded = (need + kSubjectSlack / 2 - 1) & ~uint64_t(kSubjectSlack / 2 - 1);
        block = static_cast<char *>(MallocArray(rounded <= UINT32_MAX - kBlockHeader ? rounded : need, 1));
    }
    m_subject = reinterpret_cast<RE_CHAR *>(block);
    std::memcpy(m_subject, subject, (length + 1) * sizeof(RE_CHAR));
    m_paren_spans = reinterpret_cast<PAREN_SPAN *>(block + textBytes);
}

void CPattern::ReleaseSubject() {
    FREE(m_subject);
    m_subject = nullptr;
    m_paren_spans = nullptr;
}

// The threads over the copy, the search loop's state from `from`; on a
// match the winner's spans are kept.
bool CPattern::RunThreads(uint32_t length, const RE_CHAR *from) {
    CMatcher matcher;
    matcher.Begin(m_subject, length, *this, from);
    const CMatcher::Outcome outcome = matcher.Run();
    if (outcome != CMatcher::NONE) {
        const CState *winner = matcher.GetFirstState();
        for (int32_t i = 0; i < m_ct_parens; ++i)
            SetParenSpan(i, winner->GetParenStart(i), winner->GetParenEnd(i));
    }
    matcher.ReleaseAll();
    return outcome != CMatcher::NONE;
}

// A short subject is walked where it lies, as the walk needs no host
// memory; only a match is copied, with its spans moved onto the copy.
bool CPattern::WalkAndCopy(const RE_CHAR *subject, uint32_t length, uint32_t from,
                           WalkResult &walked) {
    CWalk walk(subject, length);
    walked = walk.Run(GetStart(), uint32_t(m_walkRows), int32_t(from));
    if (walked != WALK_FOUND) return false;
    CopySubject(subject, length);
    for (int32_t i = 0; i < m_ct_parens; ++i) {
        const int32_t start = walk.Start(i), end = walk.End(i);
        m_paren_spans[i] = PAREN_SPAN{start >= 0 ? m_subject + start : nullptr,
                                      end >= 0 ? m_subject + end : nullptr};
    }
    return true;
}

// The deterministic pass over the host's subject: CDfa::NO_MATCH, MATCH
// or UNKNOWN; *restart: the offset where the search loop may begin.
int CPattern::Prepass(const RE_CHAR *subject, uint32_t length, uint32_t *restart) {
    *restart = 0;
    if (IgnoreCase() || (m_engines & ENGINES_NO_PASS) || m_noDfa) return CDfa::UNKNOWN;
    if (!m_dfa) {
        CDfa *dfa = New<CDfa>(*this);
        try {
            m_noDfa = !dfa->Setup();
        } catch (...) {
            Delete(dfa);
            throw;
        }
        if (m_noDfa) {
            Delete(dfa);
            return CDfa::UNKNOWN;
        }
        m_dfa = dfa;
    }
    const RE_CHAR *from = subject;
    const CDfa::Verdict verdict = m_dfa->Run(subject, length, &from);
    if (m_dfa->Unfit()) {
        DeleteDfa(m_dfa);
        m_dfa = nullptr;
        m_noDfa = true;
    }
    *restart = static_cast<uint32_t>(from - subject);
    return verdict;
}

// Whether the automaton begins with the unanchored search loop.
static bool HasSearchLoop(const CPattern &pattern) {
    const CNode *start = pattern.GetStart();
    if (!start || start->GetKind() != NK_FORK) return false;
    const CNode *any = static_cast<const CForkNode *>(start)->GetAlternate();
    return any && any->GetKind() == NK_ANY && any->GetNext() == start;
}

int CPattern::Match(const RE_CHAR *subject) {
    // A failed match drops the pass too, so that the pattern keeps no more
    // than the subject's copy after it; the pass is made again when needed.
    try {
        return MatchSubject(subject);
    } catch (...) {
        DeleteDfa(m_dfa);
        m_dfa = nullptr;
        throw;
    }
}

int CPattern::MatchSubject(const RE_CHAR *subject) {
    m_matched = 0;  // the subject's block stays, to be used again
    const size_t length = WcsLen(subject);
    const uint32_t n = static_cast<uint32_t>(length);

    // The walk settles a short subject; the deterministic pass settles a
    // missing match in one reading, and finds where the search loop can
    // start. An unanchored pattern meets the pass first, since the walk
    // would try every start before it gave up; an anchored one the walk,
    // which gives up at the first position.
    const bool walk = length <= kWalkLength && MayWalk(n);
    uint32_t restart = 0;
    if (!walk || HasSearchLoop(*this)) {
        const int verdict = Prepass(subject, n, &restart);
        if (verdict == CDfa::NO_MATCH) {
            ReleaseSubject();
            return REE_NOMATCH;
        }
        if (verdict == CDfa::MATCH && m_ct_parens == 0) {
            // No group to find: the pass's answer is the whole result.
            CopySubject(subject, length);
            m_matched = 1;
            return REE_MATCH;
        }
    }
    if (walk) {
        WalkResult walked;
        const bool found = WalkAndCopy(subject, n, restart, walked);
        if (walked != WALK_DECLINED) {
            if (!found) ReleaseSubject();
            m_matched = found ? 1 : 0;
            return found ? REE_MATCH : REE_NOMATCH;
        }
    }

    CopySubject(subject, length);
    const bool found = RunThreads(n, m_subject + restart);
    if (found)
        m_matched = 1;
    else
        ReleaseSubject();
    return found ? REE_MATCH : REE_NOMATCH;
}

// ------------------------------------------------------------- node steps

void CAnyNode::DoMatch(CMatcher &m) {
    if (AnyMatches(m.CurChar()))
        m.Consume(m.GetCurState(), m_nextNode, 1);
    else
        m.Fail(m.GetCurState());
}

void CJoinNode::DoMatch(CMatcher &) {
    RaiseInternal(REE_INTERNAL, "DoMatch() called for CJoinNode");
}

void CBolNode::DoMatch(CMatcher &m) {
    if (m.AtBegin())
        m.GoOn(m.GetCurState(), m_nextNode);
    else
        m.Fail(m.GetCurState());
}

void CEolNode::DoMatch(CMatcher &m) {
    if (m.CurChar() == 0)
        m.GoOn(m.GetCurState(), m_nextNode);
    else
        m.Fail(m.GetCurState());
}

void CCharNode::DoMatch(CMatcher &m) {
    if (CharMatches(m.CurChar(), m_char))
        m.Consume(m.GetCurState(), m_nextNode, 1);
    else
        m.Fail(m.GetCurState());
}

void CLitsNode::DoMatch(CMatcher &m) {
    if (LitsMatch(m.GetPos(), m_value, m_length))
        m.Consume(m.GetCurState(), m_nextNode, m_length);
    else
        m.Fail(m.GetCurState());
}

void CInclSetNode::DoMatch(CMatcher &m) {
    if (SetHas(*this, m.CurChar()))
        m.Consume(m.GetCurState(), m_nextNode, 1);
    else
        m.Fail(m.GetCurState());
}

void CExclSetNode::DoMatch(CMatcher &m) {
    if (!SetHas(*this, m.CurChar()))
        m.Consume(m.GetCurState(), m_nextNode, 1);
    else
        m.Fail(m.GetCurState());
}

void COpenNode::DoMatch(CMatcher &m) {
    CState *state = m.GetCurState();
    state->SetParen(m_parenId, m.GetPos(), nullptr);
    m.GoOn(state, m_nextNode);
}

void CCloseNode::DoMatch(CMatcher &m) {
    CState *state = m.GetCurState();
    state->SetParen(m_parenId, nullptr, m.GetPos());
    m.GoOn(state, m_nextNode);
}

void CForkNode::DoMatch(CMatcher &m) { m.Split(m.GetCurState(), m_nextNode, m_alternate); }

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
// feed), is left to the sweep untested.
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
    const CParenNode *bounds[8];
    uint32_t ctBounds = 0;
    CNode *first = loop->GetNext();
    for (; first && (first->GetKind() == NK_OPEN || first->GetKind() == NK_CLOSE);
         first = first->GetNext()) {
        const CParenNode *bound = static_cast<const CParenNode *>(first);
        if (ctBounds == DIM(bounds) || bound->GetParenId() >= state->GetParenCount()) return;
        bounds[ctBounds++] = bound;
        need = atLeast(need, first);
    }
    if (!first || first == any || !Consumes(first)) return;
    need = atLeast(need, first);
    size_t length = 1;  // what the first node consumes
    if (first->GetKind() == NK_LITS) {  // the run is read in full, whatever the pruning
        length = static_cast<const CLitsNode *>(first)->GetLength();
        if (length == 0 || length > uint32_t(INT32_MAX)) return;
        if (int32_t(length) > need) need = int32_t(length);
    }
    const RE_CHAR *const end = m_begin + m_length;
    if (end - m_pos < need) return;
    const RE_CHAR *const stop = end - need + 1;  // the last position with `need` left, + 1
    const RE_CHAR *p;
    switch (first->GetKind()) {
    case NK_ANY:
        p = FoldedScan(m_pos, stop, [](const RE_CHAR *, RE_CHAR c) { return AnyMatches(c); });
        break;
    case NK_CHAR: {
        const RE_CHAR want = static_cast<const CCharNode *>(first)->GetChar();
        p = FoldedScan(m_pos, stop,
                       [want](const RE_CHAR *, RE_CHAR c) { return CharMatches(c, want); });
        break;
    }
    case NK_INCLSET: {
        const CInclSetNode *set = static_cast<const CInclSetNode *>(first);
        p = FoldedScan(m_pos, stop, [set](const RE_CHAR *, RE_CHAR c) { return SetHas(*set, c); });
        break;
    }
    case NK_EXCLSET: {
        const CExclSetNode *set = static_cast<const CExclSetNode *>(first);
        p = FoldedScan(m_pos, stop,
                       [set](const RE_CHAR *, RE_CHAR c) { return !SetHas(*set, c); });
        break;
    }
    default: {  // NK_LITS: the exact comparison, then the folded one, as LitsMatch makes them
        const RE_CHAR *const value = static_cast<const CLitsNode *>(first)->GetValue();
        const size_t n = length;
        if (n == 1) {
            p = FoldedScan(m_pos, stop, [value](const RE_CHAR *q, RE_CHAR c) {
                return c == value[0] || (IgnoreCase() && FoldEqual(q, value, 1));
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
            if (!IgnoreCase()) return false;
            const uint32_t a = Fold(c);
            if (a != Fold(value[0])) return false;
            return c == 0 || FoldEqual(q + 1, value + 1, n - 1);
        });
        break;
    }
    }
    m_pos = p;
    state->SetNodeAndPos(loop, p);
    if (p == stop || *p == u'\n') return;  // the sweep goes on from here
    // The test held at p: the state consumes with its group boundaries set
    // and its copy moves on, as in the sweep (no other state steps at this
    // position, so no marks are needed).
    m_curStates.Pop();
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
