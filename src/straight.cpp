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
// Cost: one table or character test per unit read, plus one step per
// node met (X+ and a loop with the character after it are one step); the
// frame holds the bounds of at most kWalkParens groups, the steps live in
// the node list's arena, made at the compile. The log-line pattern of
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

// Where a greedy loop around body, from pos, stops: the first unit before
// length that body refuses.
static size_t RunLoop(const CNode *body, const RE_CHAR *s, size_t pos, size_t length) {
    switch (body->GetKind()) {
    case NK_ANY: while (pos < length && TakesOne<NK_ANY>(body, s[pos])) ++pos; break;
    case NK_CHAR: while (pos < length && TakesOne<NK_CHAR>(body, s[pos])) ++pos; break;
    case NK_INCLSET: while (pos < length && TakesOne<NK_INCLSET>(body, s[pos])) ++pos; break;
    default: while (pos < length && TakesOne<NK_EXCLSET>(body, s[pos])) ++pos; break;
    }
    return pos;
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
    BuildStraight();
    m_straight = 1;
    return true;
}

// ------------------------------------------------------------ the steps
//
// The path, made once per pattern (at its compile, or at the first match of
// a twin), as an array of steps in the node list's arena: the run is then a
// loop over the array, with no node to look up. A single-character test
// that has no member above U+00FF is a table of 257 bytes, indexed by the
// unit (256 for every unit above U+00FF), whose entry 0 refuses the
// terminator: the run needs no length check where it reads one unit (no
// unit before the terminator is 0). Tables of the same bytes are shared;
// past kStraightTables of them, and for sets with members above U+00FF, a
// step tests its node.

// The table's entry for unit c.
static inline uint32_t TableIndex(RE_CHAR c) { return c < 256 ? uint32_t(c) : 256u; }

// Whether a node, which takes one character, has a table: "." or a set
// without members above U+00FF (a character has a step of its own).
static bool HasTable(const CNode *n) {
    switch (n->GetKind()) {
    case NK_ANY: return true;
    case NK_INCLSET: return !static_cast<const CInclSetNode *>(n)->HasHighMembers();
    case NK_EXCLSET: return !static_cast<const CExclSetNode *>(n)->HasHighMembers();
    default: return false;
    }
}

// Writes the steps of the straight path into the node list's arena.
class CStraightBuilder {
public:
    CStraightBuilder(CArena &arena, uint32_t maxSteps)
        : m_arena(arena),
          m_steps(static_cast<StraightStep *>(arena.AllocateArray(maxSteps, sizeof(StraightStep)))) {}

    // A group bound: written by the next step, or by one of its own when
    // another bound waits.
    void Bound(uint32_t slot) {
        if (m_mark != kStraightNoMark) Emit(SK_BOUND);
        m_mark = uint8_t(slot);
    }
    void Anchor(NODE_KIND kind) { Emit(kind == NK_BOL ? SK_BOL : SK_EOL); }
    // A single-character test; plus: its loop follows (X+ as one step).
    void One(const CNode *n, bool plus) {
        if (n->GetKind() == NK_CHAR && CharOf(n) != 0) {
            Char(CharOf(n));
        } else if (const uint8_t *table = TableOf(n)) {
            Emit(plus ? SK_PLUS : SK_ONE).ref = table;
            return;
        } else {
            Emit(SK_ONE_NODE).ref = n;
        }
        if (plus) Loop(n);
    }
    void Loop(const CNode *body) {
        if (body->GetKind() == NK_CHAR && CharOf(body) != 0)
            Emit(SK_CHAR_LOOP).unit = CharOf(body);
        else if (const uint8_t *table = TableOf(body))
            Emit(SK_LOOP).ref = table;
        else
            Emit(SK_LOOP_NODE).ref = body;
    }
    void Lits(const CLitsNode *n) {
        StraightStep &step = Emit(SK_LITS);
        step.ref = n->GetValue();
        step.aux = uint32_t(n->GetLength());
    }
    const StraightStep *End() {
        Emit(SK_END);
        return m_steps;
    }
    // Whether a bound slot below 2 x groups is written by no step.
    bool MissesSlot(int32_t parens) const {
        for (int32_t i = 0; i < 2 * parens; ++i)
            if (!((m_met >> i) & 1)) return true;
        return false;
    }

private:
    static RE_CHAR CharOf(const CNode *n) { return static_cast<const CCharNode *>(n)->GetChar(); }

    StraightStep &Emit(StraightKind kind) {
        StraightStep &step = m_steps[m_count++];
        step = StraightStep{uint8_t(kind), TakeMark(), 0, 0, nullptr};
        return step;
    }
    // The bound the next step writes, now written.
    uint8_t TakeMark() {
        const uint8_t mark = m_mark;
        if (mark != kStraightNoMark) m_met |= uint64_t(1) << mark;
        m_mark = kStraightNoMark;
        return mark;
    }
    // A character: into the table loop just before it, if any.
    void Char(RE_CHAR c) {
        StraightStep *last = m_count > 0 ? &m_steps[m_count - 1] : nullptr;
        if (last && (last->kind == SK_PLUS || last->kind == SK_LOOP)) {
            last->kind = last->kind == SK_PLUS ? SK_PLUS_CHAR : SK_LOOP_CHAR;
            last->unit = c;
            last->aux = TakeMark();
        } else {
            Emit(SK_CHAR).unit = c;
        }
    }
    // What makes a table: the node's kind and, for a set, its members
    // below 256 (a set's table holds them by bit).
    struct TableKey {
        NODE_KIND kind;
        uint64_t bits[4];
        bool operator==(const TableKey &o) const {
            return kind == o.kind && std::memcmp(bits, o.bits, sizeof bits) == 0;
        }
    };
    static TableKey KeyOf(const CNode *n) {
        TableKey key = {n->GetKind(), {0, 0, 0, 0}};
        const CSetTable *set = n->GetKind() == NK_INCLSET ? &static_cast<const CInclSetNode *>(n)->GetTable()
                             : n->GetKind() == NK_EXCLSET ? &static_cast<const CExclSetNode *>(n)->GetTable()
                                                          : nullptr;
        if (set) std::memcpy(key.bits, set->LowBits(), sizeof key.bits);
        return key;
    }
    // The table of n's test (a shared one when the same key made one), or
    // null: n has none, or the tables are used up.
    const uint8_t *TableOf(const CNode *n) {
        if (!HasTable(n)) return nullptr;
        const TableKey key = KeyOf(n);
        for (uint32_t i = 0; i < m_ctTables; ++i)
            if (m_keys[i] == key) return m_tables[i];
        if (m_ctTables == kStraightTables) return nullptr;
        uint8_t *t = static_cast<uint8_t *>(m_arena.Allocate(kStraightTable));
        for (uint32_t c = 0; c < 256; ++c) t[c] = TakesAt(n, 0, RE_CHAR(c)) ? 1 : 0;
        t[0] = 0;  // the terminator ends every run
        t[256] = n->GetKind() != NK_INCLSET;  // above U+00FF: "." and [^...] take every unit
        m_keys[m_ctTables] = key;
        return m_tables[m_ctTables++] = t;
    }

    CArena &m_arena;
    StraightStep *const m_steps;
    uint32_t m_count = 0;
    uint8_t m_mark = kStraightNoMark;  // the bound the next step writes
    uint64_t m_met = 0;                // bit by slot: written by some step
    const uint8_t *m_tables[kStraightTables];
    TableKey m_keys[kStraightTables];
    uint32_t m_ctTables = 0;
};

// Whether the consuming node n is X of X+: its next is a greedy loop's
// fork around n itself.
static bool OpensItsLoop(const CNode *n) {
    const CNode *next = n->GetNext();
    return next && IsGreedyLoop(next) && next->GetNext() == n;
}

// The steps of the path from the start, which IsStraight checked.
void CPattern::BuildStraight() {
    const uint32_t count = m_node_list.GetCount();
    CStraightBuilder build(m_node_list.Arena(), count + 2);
    for (const CNode *n = GetStart(); n;) {
        switch (n->GetKind()) {
        case NK_OPEN:
        case NK_CLOSE:
            build.Bound(2 * uint32_t(static_cast<const CParenNode *>(n)->GetParenId()) +
                        (n->GetKind() == NK_CLOSE));
            break;
        case NK_BOL:
        case NK_EOL:
            build.Anchor(n->GetKind());
            break;
        case NK_LITS:
            build.Lits(static_cast<const CLitsNode *>(n));
            break;
        case NK_FORK:
            build.Loop(n->GetNext());
            n = static_cast<const CForkNode *>(n)->GetAlternate();
            continue;
        default:
            if (OpensItsLoop(n)) {
                build.One(n, true);
                n = static_cast<const CForkNode *>(n->GetNext())->GetAlternate();
                continue;
            }
            build.One(n, false);
            break;
        }
        n = n->GetNext();
    }
    const StraightStep *steps = build.End();
    m_straightClears = build.MissesSlot(m_ct_parens);
    // A "^" first holds where the copy's first unit is the subject's, which
    // the run asks before its first step.
    m_straightBol = steps->kind == SK_BOL && steps->mark == kStraightNoMark;
    m_straightSteps = m_straightBol ? steps + 1 : steps;
}

// Whether a table step takes the unit c.
static inline bool TableTakes(const void *table, RE_CHAR c) {
    return static_cast<const uint8_t *>(table)[TableIndex(c)] != 0;
}

// Where a table step's loop from pos stops: the first unit it refuses (at
// the latest the terminator). Units above U+00FF take their own branch,
// which text below U+0100 never takes.
static inline size_t RunTable(const void *table, const RE_CHAR *s, size_t pos) {
    const uint8_t *const t = static_cast<const uint8_t *>(table);
    for (;; ++pos) {
        const RE_CHAR c = s[pos];
        if (c < 256) {
            if (!t[c]) return pos;
        } else if (!t[256]) {
            return pos;
        }
    }
}

// The one path over s[0, length] (s[length] is 0, and no unit before it
// is); bounds: 2 per group, -1 where not met, and a slot for the steps
// that write none. False where the path fails. The table and character
// steps read the unit at pos without a length check: the terminator fails
// them.
bool CPattern::RunStraight(const RE_CHAR *s, uint32_t length, int32_t *bounds, int32_t *end) const {
    if (m_straightClears) std::memset(bounds, 0xff, 2 * size_t(m_ct_parens) * sizeof(int32_t));
    if (m_straightBol && !m_bolHolds) return false;
    size_t pos = 0;
    for (const StraightStep *step = m_straightSteps;; ++step) {
        bounds[step->mark] = int32_t(pos);
        switch (StraightKind(step->kind)) {
        case SK_BOUND:
            break;
        case SK_BOL:
            if (pos != 0 || !m_bolHolds) return false;
            break;
        case SK_EOL:
            if (pos != length) return false;
            break;
        case SK_CHAR:
            if (s[pos] != step->unit) return false;
            ++pos;
            break;
        case SK_CHAR_LOOP:
            while (s[pos] == step->unit) ++pos;
            break;
        case SK_ONE:
            if (!TableTakes(step->ref, s[pos])) return false;
            ++pos;
            break;
        case SK_PLUS:
            if (!TableTakes(step->ref, s[pos])) return false;
            pos = RunTable(step->ref, s, pos + 1);
            break;
        case SK_LOOP:
            pos = RunTable(step->ref, s, pos);
            break;
        case SK_PLUS_CHAR:
            if (!TableTakes(step->ref, s[pos])) return false;
            pos = RunTable(step->ref, s, pos + 1);
            bounds[step->aux] = int32_t(pos);
            if (s[pos] != step->unit) return false;
            ++pos;
            break;
        case SK_LOOP_CHAR:
            pos = RunTable(step->ref, s, pos);
            bounds[step->aux] = int32_t(pos);
            if (s[pos] != step->unit) return false;
            ++pos;
            break;
        case SK_ONE_NODE:
            if (pos == length || !TakesAt(static_cast<const CNode *>(step->ref), 0, s[pos])) return false;
            ++pos;
            break;
        case SK_LOOP_NODE:
            pos = RunLoop(static_cast<const CNode *>(step->ref), s, pos, length);
            break;
        case SK_LITS:
            if (step->aux > length - pos ||
                std::memcmp(s + pos, step->ref, step->aux * sizeof(RE_CHAR)) != 0)
                return false;
            pos += step->aux;
            break;
        case SK_END:
            *end = int32_t(pos);
            return true;
        default:
            REGEXP_UNREACHABLE();
        }
    }
}

// The path's spans, onto the copy; the whole match begins at its first
// unit. Where the path meets every bound (as this pattern's steps say of
// its own path and of its folded twin's, which is the same), no bound is
// -1.
void CPattern::KeepStraight(const int32_t *bounds, int32_t end) {
    const RE_CHAR *const base = m_subject;
    PAREN_SPAN *const spans = m_paren_spans;
    if (m_straightSteps && !m_straightClears) {
        for (int32_t i = 0; i < m_ct_parens; ++i)
            spans[i] = PAREN_SPAN{base + bounds[2 * i], base + bounds[2 * i + 1]};
    } else {
        for (int32_t i = 0; i < m_ct_parens; ++i) {
            const int32_t start = bounds[2 * i], stop = bounds[2 * i + 1];
            spans[i] = PAREN_SPAN{start >= 0 ? base + start : nullptr, stop >= 0 ? base + stop : nullptr};
        }
    }
    m_wholeBegin = 0;
    m_wholeEnd = end;
}
