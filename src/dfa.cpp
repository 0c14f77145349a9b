// The deterministic pass: with Ignore Case off, a subject is first read by a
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
//
// Cost: one table step per character once the states are made; making a
// state costs its places, and the pass gives up where that cost does not
// stay below kDfaCostPerChar per character read plus kDfaCostBase. Used
// first for an unanchored pattern, and for any subject too long for the
// bounded walk; it is not made for an automaton of more than kDfaMaxPlaces
// places, and is dropped for a pattern that meets a node it cannot follow
// or gives up on kDfaGiveUps subjects.
//
// Tested by tests/deterministic_pass_test.cpp, tests/reference_matcher_test.cpp,
// tests/differential_test.cpp and tests/hostile_test.cpp.
#include "engines.h"

#include <algorithm>
#include <cstring>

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
    explicit CDfa(const CPattern &pattern) : m_pattern(pattern) {}
    ~CDfa() noexcept(false) { Release(); }
    CDfa(const CDfa &) = delete;
    CDfa &operator=(const CDfa &) = delete;

    // Numbers the places and builds the classes; false when the automaton
    // is too large for the pass.
    bool Setup();
    // Reads a subject. *restart: where the search loop may begin (the
    // subject's start when there is no loop or nothing better is known).
    // The states made stay for the next subject, up to kDfaKeptBytes.
    DfaVerdict Run(const RE_CHAR *subject, uint32_t length, const RE_CHAR **restart);
    // Whether the pass is not worth keeping for this pattern: it met a node
    // it cannot follow, or it has given up on too many subjects.
    bool Unfit() const { return m_unfollowable || m_gaveUp >= kDfaGiveUps; }

private:
    DfaVerdict Read(const RE_CHAR **restart);
    bool SetupChain(const CNode *body);
    DfaVerdict ReadChain(const RE_CHAR **restart);
    void BuildClasses();
    bool Closure(const DKey *places, uint32_t count, bool atBegin, bool atEnd, bool *match);
    DState *Step(DState *s, RE_CHAR c, bool *flushed);
    DState *FindOrMake(const DKey *places, uint32_t count, bool *flushed);
    DState *Make(const DKey *places, uint32_t count, uint32_t hash, uint32_t flags);  // of m_cons
    DfaVerdict AtEnd(DState *s);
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
    CArena m_arena{kDfaArenaFirstChunk, kDfaArenaMaxChunk};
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
    const CNode *m_chainNodes[kDfaChainTests] = {};
    uint32_t m_chainConsumed[kDfaChainTests] = {};
};

void CDfa::Release() {
    Flush();
    FREE(m_scratch);
    m_scratch = nullptr;
}

void DeleteDfa(CDfa *dfa) { Delete(dfa); }

CDfa *NewDfa(const CPattern &pattern) {
    CDfa *dfa = New<CDfa>(pattern);
    bool fits;
    try {
        fits = dfa->Setup();
    } catch (...) {
        Delete(dfa);
        throw;
    }
    if (fits) return dfa;
    Delete(dfa);
    return nullptr;
}

DfaVerdict RunDfa(CDfa &dfa, const RE_CHAR *subject, uint32_t length, const RE_CHAR **restart,
                  bool *unfit) {
    const DfaVerdict verdict = dfa.Run(subject, length, restart);
    *unfit = dfa.Unfit();
    return verdict;
}

bool CDfa::Setup() {
    const CNodeList &list = m_pattern.GetNodeList();
    m_nodeCount = list.GetCount();
    m_ctParens = m_pattern.GetParenCount();
    uint64_t places = uint64_t(m_nodeCount) + 1;
    for (uint32_t i = 0; i < m_nodeCount; ++i) {
        const CNode *n = list.GetNode(i);
        if (n->GetKind() == NK_LITS) places += static_cast<const CLitsNode *>(n)->GetLength();
    }
    if (places > kDfaMaxPlaces) return false;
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
    // The unanchored search loop, which is the start node when there is one.
    const CForkNode *loop = m_pattern.GetSearchLoop();
    if (loop) m_loopKey = MakeKey(loop->GetId(), 0);
    if (loop && SetupChain(loop->GetNext())) return true;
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
    uint64_t recent[kDfaRecentSets][4];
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
        if (!n->Consumes()) continue;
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
            case NK_LITS:
                // An empty run (a \x0000 at its start ends it there) takes
                // nothing, as the threads' comparison of no units holds.
                if (static_cast<const CLitsNode *>(n)->GetLength() == 0) {
                    m_stack[top++] = next ? next->GetId() : 0;
                    break;
                }
                m_cons[m_ctCons++] = MakeKey(id, 0);
                break;
            case NK_ANY: case NK_CHAR: case NK_INCLSET: case NK_EXCLSET:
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

// The state that s goes to on c; null where the pass gives up. *flushed:
// the states were dropped on the way, s among them.
DState *CDfa::Step(DState *s, RE_CHAR c, bool *flushed) {
    const DKey *cons = Cons(s);
    uint32_t ctOut = 0;
    uint64_t steps = 1 + s->ctCons;  // for the match limit
    for (uint32_t i = 0; i < s->ctCons; ++i) {
        const uint32_t id = KeyId(cons[i]), consumed = KeyConsumed(cons[i]);
        const CNode *n = m_byId[id];
        if (n->GetKind() != NK_LITS) steps += TestSteps(n, c, false);  // a run's unit is one
        if (!TakesAt(n, consumed, c)) continue;
        if (n->GetKind() == NK_LITS && consumed + 1 < static_cast<const CLitsNode *>(n)->GetLength()) {
            m_out[ctOut++] = MakeKey(id, consumed + 1);
        } else {
            const CNode *next = n->GetNext();
            m_out[ctOut++] = MakeKey(next ? next->GetId() : 0, 0);
        }
    }
    SpendSteps(steps);
    std::sort(m_out, m_out + ctOut);
    ctOut = static_cast<uint32_t>(std::unique(m_out, m_out + ctOut) - m_out);
    return FindOrMake(m_out, ctOut, flushed);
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
DState *CDfa::FindOrMake(const DKey *places, uint32_t count, bool *flushed) {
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
    m_madeCost += count + m_ctCons + kDfaStateCost;
    SpendSteps(count + m_ctCons + kDfaStateCost);
    if (m_madeCost > kDfaCostPerChar * uint64_t(m_pos - m_begin) + kDfaCostBase) {
        ++m_gaveUp;
        return nullptr;
    }
    if (m_arena.Taken() + tableBytes + bytes + kDfaBudgetMargin > m_budget && m_ctStates > 0) {
        // Spent: start again, unless the states have lasted too little.
        if (m_flushedAt && uint64_t(m_pos - m_flushedAt) < kDfaMinCharsPerState * uint64_t(m_ctStates)) {
            ++m_gaveUp;
            return nullptr;
        }
        m_flushedAt = m_pos;
        Flush();
        *flushed = true;
    }
    if (2 * (uint64_t(m_ctStates) + 1) > m_tableSize) {
        const uint32_t size = m_tableSize ? 2 * m_tableSize : kDfaFirstTable;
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

DfaVerdict CDfa::AtEnd(DState *s) {
    if (!(s->flags & DS_END_KNOWN)) {
        bool match;
        if (!Closure(Places(s), s->count, (s->flags & DS_BEGIN) != 0, true, &match)) return DFA_UNKNOWN;
        s->flags |= DS_END_KNOWN | (match ? uint32_t(DS_END_MATCH) : 0u);
    }
    return (s->flags & DS_END_MATCH) ? DFA_MATCH : DFA_NO_MATCH;
}

DfaVerdict CDfa::Run(const RE_CHAR *subject, uint32_t length, const RE_CHAR **restart) {
    m_begin = subject;
    m_end = subject + length;
    m_flushedAt = nullptr;
    m_madeCost = 0;
    // Four times the subject's copy, within bounds; never less than what
    // is kept between subjects.
    const uint64_t bytes = kDfaBudgetPerCopy * uint64_t(length) * sizeof(RE_CHAR);
    m_budget = bytes < 2 * kDfaKeptBytes ? 2 * kDfaKeptBytes : bytes > kDfaMaxBytes ? kDfaMaxBytes : bytes;
    const DfaVerdict verdict = Read(restart);
    if (m_arena.Taken() > kDfaKeptBytes) Flush();
    return verdict;
}

// The start filter's skip for the pass, while the search loop's thread is
// alone. It pays where the places a match can begin are far apart; after a
// run of short skips it rests for a while.
class CSkip {
public:
    // A filter is built only for the search loop, the pass's m_loopKey.
    explicit CSkip(const CStartFilter &filter) : m_filter(filter), m_on(filter.loop != nullptr) {}
    // The first position from p where the pattern can begin, or the first
    // line feed, or end; p itself while resting.
    const RE_CHAR *From(const RE_CHAR *p, const RE_CHAR *end) {
        if (!m_on || (m_rest != 0 && --m_rest != 0)) return p;
        const RE_CHAR *q = NextStart(m_filter, p, end);
        if (q - p >= kSkipShort) {
            m_short = 0;
        } else if (++m_short == kSkipShortRun) {
            m_short = 0;
            m_rest = kSkipRest;
        }
        return q;
    }

private:
    const CStartFilter &m_filter;
    const bool m_on;
    uint32_t m_short = 0, m_rest = 0;
};

// The units the pass reads, spent from the match limit a chunk at a time.
class CReadSteps {
public:
    CReadSteps(const RE_CHAR *begin, const RE_CHAR *end)
        : m_counted(begin), m_next(Later(begin, end)), m_end(end) {}
    // Spends what was read up to p once a chunk is read; returns where the
    // next count is due.
    const RE_CHAR *Count(const RE_CHAR *p) {
        if (p >= m_next) Spend(p);
        return m_next;
    }

private:
    REGEXP_COLD void Spend(const RE_CHAR *p) {
        SpendSteps(uint64_t(p - m_counted));
        m_counted = p;
        m_next = Later(p, m_end);
    }
    static const RE_CHAR *Later(const RE_CHAR *p, const RE_CHAR *end) {
        return uint64_t(end - p) > kStepChunk ? p + kStepChunk : end;
    }
    const RE_CHAR *m_counted;
    const RE_CHAR *m_next;
    const RE_CHAR *const m_end;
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
                if (count == kDfaChainTests) return false;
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
DfaVerdict CDfa::ReadChain(const RE_CHAR **restart) {
    CSkip skip(m_pattern.GetStartFilter());
    const uint64_t last = uint64_t(1) << (m_chainLength - 1);
    uint64_t threads = 0;
    uint64_t begin = 1;  // the loop's thread begins one more, until the first line feed
    CReadSteps read(m_begin, m_end);
    for (const RE_CHAR *p = m_begin; p != m_end;) {
        // A chunk of units between two counts; the skip may pass its end.
        for (const RE_CHAR *const stop = read.Count(p); p < stop; ++p) {
            if (threads == 0) {
                if (!begin) return DFA_NO_MATCH;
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
                uint64_t steps = 0;  // a set's members searched, for the match limit
                for (uint32_t i = 0; i < m_chainLength; ++i) {
                    if (m_chainNodes[i]->GetKind() != NK_LITS) steps += TestSteps(m_chainNodes[i], c, false);
                    if (TakesAt(m_chainNodes[i], m_chainConsumed[i], c)) passes |= uint64_t(1) << i;
                }
                SpendSteps(steps);
            }
            threads = ((threads << 1) | begin) & passes;
            if (c == u'\n') begin = 0;
            if (threads & last) {
                *restart = p + 1 - m_chainLength;
                return DFA_MATCH;
            }
        }
    }
    return DFA_NO_MATCH;
}

DfaVerdict CDfa::Read(const RE_CHAR **restart) {
    *restart = m_begin;
    if (m_chain) return ReadChain(restart);
    CSkip skip(m_pattern.GetStartFilter());
    const RE_CHAR *p = m_begin;
    const RE_CHAR *reset = p;
    const RE_CHAR *skipped = nullptr;  // the skip found p itself there

    // The first position's state: its threads may pass the subject's start.
    const DKey first = MakeKey(m_pattern.GetStart()->GetId(), 0);
    DState *s = m_start;
    if (!s) {
        bool match;
        if (!Closure(&first, 1, true, false, &match)) return DFA_UNKNOWN;
        s = m_start = Make(&first, 1, 0, DS_BEGIN | (match ? uint32_t(DS_MATCH) : 0u));
    }
    DfaVerdict verdict = DFA_UNKNOWN;
    CReadSteps read(p, m_end);
    for (;;) {
        // The common case: a state without flags and a known transition,
        // up to the next count of the units read.
        const RE_CHAR *const stop = read.Count(p);
        while (p < stop && s->flags == 0) {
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
            verdict = DFA_MATCH;
            break;
        }
        if (s->flags & DS_DEAD) return DFA_NO_MATCH;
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
                        s = FindOrMake(&m_loopKey, 1, &flushed);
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
