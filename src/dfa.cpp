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
// state costs its places, and from the first refill of a subject on the
// pass gives up where the states last fewer than kDfaMinCharsPerState
// characters each. The search loop's closure, common to most states, is
// kept once with its step per class, not in each state. Used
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
    DS_LOOP = 64,      // the search loop's thread is alive: its closure is left out
};
// The flags that stop the pass's inner loop.
const uint32_t kStopFlags = DS_MATCH | DS_RESET | DS_DEAD | DS_BEGIN;

// The search loop's step on one class: the places it reaches, sorted; made
// when first needed, in the states' arena.
struct LoopOut {
    const DKey *keys;
    uint32_t count;
    bool known;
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
    DfaVerdict Run(const RE_CHAR *subject, uint32_t length, const RE_CHAR **restart,
                   const RE_CHAR **end);
    // Whether the pass is not worth keeping for this pattern: it met a node
    // it cannot follow, or it has given up on too many subjects.
    bool Unfit() const { return m_unfollowable || m_gaveUp >= kDfaGiveUps; }

private:
    DfaVerdict Read(const RE_CHAR **restart, const RE_CHAR **end);
    template <bool NoteResets>
    DState *ReadKnown(DState *s, const RE_CHAR **at, const RE_CHAR *limit, uint32_t stop,
                      const RE_CHAR **reset) const;
    bool SetupChain(const CNode *body);
    DfaVerdict ReadChain(const RE_CHAR **restart, const RE_CHAR **end);
    uint64_t ChainPasses(RE_CHAR c) const;
    bool SetupRun(const CNode *body);
    DfaVerdict ReadRun(const RE_CHAR **restart, const RE_CHAR **end);
    bool RunTakes(RE_CHAR c) const {
        if (c < 256) return m_runTakes[c] != 0;
        return m_runNamesHigh ? TakesAt(m_runNode, m_runConsumed, c) : m_runTakesHigh;
    }
    void BuildClasses();
    bool Closure(const DKey *places, uint32_t count, bool atBegin, bool atEnd, bool *match,
                 DKey skip = ~DKey(0));
    void SetupLoop();
    uint32_t AddLoopStep(RE_CHAR c, uint32_t ctOut);
    bool Refill();
    DState *Step(DState *s, RE_CHAR c, bool *flushed);
    DState *FindOrMake(const DKey *places, uint32_t count, bool *flushed);
    DState *Make(const DKey *places, uint32_t count, uint32_t hash, uint32_t flags);  // of m_cons
    DfaVerdict AtEnd(DState *s);
    void Flush();
    void Release();
    DState **Next(DState *s) const { return reinterpret_cast<DState **>(s + 1); }
    DKey *Places(DState *s) const { return reinterpret_cast<DKey *>(Next(s) + m_ctTransitions); }
    DKey *Cons(DState *s) const { return Places(s) + s->count; }

    // Classes of the units above 255 (by page) and the shifted word's pages.
    void BuildLowClasses();
    bool BuildPageClasses(const uint8_t *uniform, uint32_t ctUniform, const uint8_t *mapped,
                          uint32_t ctMapped);
    void LinkPages();
    void MapChainPages();
    void FillChainMaps(uint32_t ctMapped);
    void ReleasePages();
    // The class of a unit above 255, or kNoClass: it steps without the table.
    uint32_t HighClass(RE_CHAR c) const { return m_pagePtr[c >> 8][c & m_pageMask[c >> 8]]; }
    uint32_t ClassOf(RE_CHAR c) const { return c < 256 ? m_class[c] : HighClass(c); }

    const CPattern &m_pattern;
    const RE_CHAR *m_begin = nullptr;
    const RE_CHAR *m_end = nullptr;
    const RE_CHAR *m_pos = nullptr;  // where the pass reads
    uint32_t m_nodeCount = 0;
    int32_t m_ctParens = 0;
    DKey m_loopKey = ~DKey(0);       // the search loop's fork; none: no key matches

    // Classes of the units below 256, and of the units above by page (high
    // byte): a page that every consuming place takes or refuses as a whole
    // has one class; a page that some place takes partly has a map of 256
    // classes (in m_pageMaps, a host block), or none: its units step
    // without the table. A unit's class is read without a branch: its
    // page's pointer, to the page's one class (mask 0) or to its map (255).
    static const uint32_t kPageMapped = 512;    // + the map's number
    static const uint32_t kNoClass = 0xFFFF;
    uint8_t m_class[256] = {};
    uint16_t m_pageClass[256] = {};
    uint16_t *m_pageMaps = nullptr;
    const uint16_t *m_pagePtr[256] = {};
    uint8_t m_pageMask[256] = {};
    uint32_t m_ctTransitions = 0;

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

    // The search loop's thread is alive in most states; its closure (the
    // pattern's first consuming places, and the loop's own ".") is kept
    // once here, and its step per class once in m_loopOut, instead of in
    // every state: a state keeps only what the other threads add.
    DKey *m_loopCons = nullptr;
    uint32_t m_ctLoopCons = 0;
    bool m_loopMatch = false;        // a thread gets past the last node from the loop
    bool m_factored = false;
    LoopOut *m_loopOut = nullptr;    // one per class

    // States: arena chunks and an open-addressing table of them.
    CArena m_arena{kDfaArenaFirstChunk, kDfaArenaMaxChunk};
    DState **m_table = nullptr;
    uint32_t m_tableSize = 0;        // a power of two
    uint32_t m_ctStates = 0;
    uint64_t m_budget = 0;
    uint32_t m_refills = 0;          // times the states were dropped in this subject
    const RE_CHAR *m_firstRefill = nullptr;
    uint64_t m_madeSince = 0;        // states made since the first refill
    uint64_t m_madeBytes = 0;        // bytes of the states made for this subject
    uint32_t m_gaveUp = 0;           // subjects the pass gave up on
    bool m_unfollowable = false;
    DState *m_start = nullptr;       // the first position's state, when made

    // A pattern that is one unanchored run of single-character tests (with
    // group boundaries between them) is read by shifting a bit per test:
    // bit i of the word is set where a thread has passed test i.
    bool m_chain = false;
    uint32_t m_chainLength = 0;
    uint64_t m_chainBits[256] = {};  // per unit below 256, the tests it passes
    // The same for the units above by page, where every test takes or
    // refuses the page as a whole (m_chainMapOf 0); a page some test takes
    // partly has a map of 256 words in m_chainMaps (from 1), for at most
    // kDfaMappedPages pages; the units of the others (kChainUnmapped) are
    // tested one by one.
    // As for the classes, a page's words are read without a branch: its
    // pointer, to its one word (mask 0) or to its map (255); null for a
    // page left unmapped.
    static const uint8_t kChainUnmapped = 255;
    uint64_t m_chainPageBits[256] = {};
    uint8_t m_chainMapOf[256] = {};
    uint64_t *m_chainMaps = nullptr;
    const uint64_t *m_chainPagePtr[256] = {};
    uint8_t m_chainPageMask[256] = {};
    const CNode *m_chainNodes[kDfaChainTests] = {};
    uint32_t m_chainConsumed[kDfaChainTests] = {};

    // A longer run whose tests are all the same test (a{65535}, [a-z]{100})
    // is read by counting how many units in a row pass it.
    bool m_run = false;
    uint64_t m_runLength = 0;
    const CNode *m_runNode = nullptr;  // the first test, standing for all
    uint32_t m_runConsumed = 0;
    uint8_t m_runTakes[256] = {};
    bool m_runTakesHigh = false;       // every unit above 255, when none is named
    bool m_runNamesHigh = false;       // else units above are tested by m_runNode
};

void CDfa::Release() {
    ReleasePages();
    Flush();
    FREE(m_scratch);
    m_scratch = nullptr;
    FREE(m_loopCons);
    m_loopCons = nullptr;
    FREE(m_loopOut);
    m_loopOut = nullptr;
}

void CDfa::ReleasePages() {
    FREE(m_pageMaps);
    m_pageMaps = nullptr;
    FREE(m_chainMaps);
    m_chainMaps = nullptr;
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
                  const RE_CHAR **end, bool *unfit) {
    const DfaVerdict verdict = dfa.Run(subject, length, restart, end);
    *unfit = dfa.Unfit();
    return verdict;
}

bool CDfa::Setup() {
    const CNodeList &list = m_pattern.GetNodeList();
    m_nodeCount = list.GetCount();
    m_ctParens = m_pattern.GetParenCount();
    // The unanchored search loop, which is the start node when there is one.
    const CForkNode *loop = m_pattern.GetSearchLoop();
    if (loop) m_loopKey = MakeKey(loop->GetId(), 0);
    if (loop && SetupRun(loop->GetNext())) return true;  // no places needed
    uint64_t places = uint64_t(m_nodeCount) + 1;
    for (uint32_t i = 0; i < m_nodeCount; ++i) {
        const CNode *n = list.GetNode(i);
        if (n->GetKind() == NK_LITS) places += static_cast<const CLitsNode *>(n)->GetLength();
    }
    if (places > kDfaMaxPlaces) return false;
    m_maxPlaces = places;
    const uint64_t ids = uint64_t(m_nodeCount) + 1;
    const uint64_t stackItems = 2 * ids + places;
    // m_out takes a state's steps and the loop's, which may overlap.
    const uint64_t bytes = ids * sizeof(CNode *) + 3 * places * sizeof(DKey) +
                           ids * sizeof(uint32_t) + stackItems * sizeof(uint32_t);
    char *block = static_cast<char *>(MallocArray(bytes, 1));
    m_scratch = block;
    m_byId = reinterpret_cast<const CNode **>(block);
    m_cons = reinterpret_cast<DKey *>(block + ids * sizeof(CNode *));
    m_out = m_cons + places;
    m_marks = reinterpret_cast<uint32_t *>(m_out + 2 * places);
    m_stack = m_marks + ids;
    std::memset(m_marks, 0, ids * sizeof(uint32_t));
    m_byId[0] = nullptr;
    for (uint32_t i = 0; i < m_nodeCount; ++i) {
        const CNode *n = list.GetNode(i);
        if (n->GetId() != i + 1) return false;
        m_byId[i + 1] = n;
    }
    if (loop && SetupChain(loop->GetNext())) return true;
    BuildClasses();
    if (loop) SetupLoop();
    return true;
}

// The search loop's closure, kept apart from the states (DS_LOOP).
void CDfa::SetupLoop() {
    bool match;
    if (!Closure(&m_loopKey, 1, false, false, &match)) {
        m_unfollowable = false;  // met again, and reported, by the states' own closure
        return;
    }
    m_loopCons = static_cast<DKey *>(MallocArray(m_ctCons ? m_ctCons : 1, sizeof(DKey)));
    std::memcpy(m_loopCons, m_cons, m_ctCons * sizeof(DKey));
    m_ctLoopCons = m_ctCons;
    m_loopMatch = match;
    m_loopOut = static_cast<LoopOut *>(MallocArray(m_ctTransitions, sizeof(LoopOut)));
    std::memset(m_loopOut, 0, m_ctTransitions * sizeof(LoopOut));
    m_factored = true;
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

// How a consuming place takes the units of page `page` (1 to 255).
static CSetTable::PageKind OnPage(const CNode *n, uint32_t consumed, uint32_t page) {
    switch (n->GetKind()) {
    case NK_ANY: return CSetTable::PAGE_ALL;
    case NK_CHAR: {
        const RE_CHAR c = static_cast<const CCharNode *>(n)->GetChar();
        return (c >> 8) == page ? CSetTable::PAGE_SOME : CSetTable::PAGE_NONE;
    }
    case NK_LITS: {
        const RE_CHAR c = static_cast<const CLitsNode *>(n)->GetValue()[consumed];
        return (c >> 8) == page ? CSetTable::PAGE_SOME : CSetTable::PAGE_NONE;
    }
    case NK_INCLSET: return static_cast<const CInclSetNode *>(n)->GetTable().KindOf(page);
    case NK_EXCLSET: {
        const CSetTable::PageKind k = static_cast<const CExclSetNode *>(n)->GetTable().KindOf(page);
        return k == CSetTable::PAGE_SOME ? k : k == CSetTable::PAGE_ALL ? CSetTable::PAGE_NONE
                                                                        : CSetTable::PAGE_ALL;
    }
    default: return CSetTable::PAGE_NONE;
    }
}

// Whether a consuming place is a set with members above 255 (whose verdict
// can differ from page to page).
static bool HighSet(const CNode *n) {
    return (n->GetKind() == NK_INCLSET || n->GetKind() == NK_EXCLSET) && NamesHigh(n);
}

// Whether two consuming places take the same units: one unit alike, "any
// character", or sets of one kind with the same table.
static bool SameTest(const CNode *a, uint32_t ka, const CNode *b, uint32_t kb) {
    auto single = [](const CNode *n, uint32_t k, RE_CHAR *c) {
        if (n->GetKind() == NK_CHAR) *c = static_cast<const CCharNode *>(n)->GetChar();
        else if (n->GetKind() == NK_LITS) *c = static_cast<const CLitsNode *>(n)->GetValue()[k];
        else return false;
        return true;
    };
    RE_CHAR ca, cb;
    if (single(a, ka, &ca)) return single(b, kb, &cb) && ca == cb;
    if (a->GetKind() != b->GetKind()) return false;
    switch (a->GetKind()) {
    case NK_ANY: return true;
    case NK_INCLSET:
        return static_cast<const CInclSetNode *>(a)->GetTable().SameAs(static_cast<const CInclSetNode *>(b)->GetTable());
    case NK_EXCLSET:
        return static_cast<const CExclSetNode *>(a)->GetTable().SameAs(static_cast<const CExclSetNode *>(b)->GetTable());
    default: return false;
    }
}

// The last few consuming places looked at, so that the copies a count makes
// are passed over: a place whose test is one of theirs adds nothing.
class CRecentTests {
public:
    // Whether the place's test was seen among the recent ones; it is one of them then.
    CRecentTests() {
        for (Place &p : m_seen) p = Place{nullptr, 0};
    }
    bool Seen(const CNode *n, uint32_t k) {
        for (const Place &p : m_seen)
            if (p.node && SameTest(n, k, p.node, p.consumed)) return true;
        m_seen[m_next] = Place{n, k};
        m_next = (m_next + 1) % kDfaRecentSets;
        return false;
    }

private:
    struct Place {
        const CNode *node;
        uint32_t consumed;
    };
    Place m_seen[kDfaRecentSets];
    uint32_t m_next = 0;
};

// The places of the consuming nodes, in order: each node, each unit of a run.
template <class Visit> static void ForEachPlace(const CNode *const *byId, uint32_t count, Visit visit) {
    for (uint32_t id = 1; id <= count; ++id) {
        const CNode *n = byId[id];
        if (!n->Consumes()) continue;
        const uint32_t runs = n->GetKind() == NK_LITS
                                  ? static_cast<uint32_t>(static_cast<const CLitsNode *>(n)->GetLength())
                                  : 1;
        for (uint32_t k = 0; k < runs; ++k)
            if (!visit(n, k)) return;
    }
}

// Classes for every unit: the units below 256 and those of the pages above
// that every consuming place takes or refuses as a whole (one unit stands
// for each such page, or for all of them when no set names a unit above
// 255), and every unit of the first pages taken partly, as far as
// kDfaMappedPages and kDfaClassWork allow; the units of the other pages
// step without the table. Where that needs more than 256 classes, the
// classes of BuildLowClasses.
void CDfa::BuildClasses() {
    bool mixed[256] = {};
    bool highSets = false;
    uint32_t places = 0;
    CRecentTests recentTests;
    ForEachPlace(m_byId, m_nodeCount, [&](const CNode *n, uint32_t k) {
        ++places;
        if (recentTests.Seen(n, k)) return true;
        const NODE_KIND kind = n->GetKind();
        if (kind == NK_CHAR || kind == NK_LITS) {
            const RE_CHAR c = kind == NK_CHAR ? static_cast<const CCharNode *>(n)->GetChar()
                                              : static_cast<const CLitsNode *>(n)->GetValue()[k];
            if (c >= 256) mixed[c >> 8] = true;
        } else if (HighSet(n)) {
            highSets = true;
            for (uint32_t page = 1; page < 256; ++page)
                if (!mixed[page] && OnPage(n, 0, page) == CSetTable::PAGE_SOME) mixed[page] = true;
        }
        return true;
    });
    uint8_t uniform[255], mapped[255];
    uint32_t ctUniform = 0, ctMixed = 0;
    for (uint32_t page = 1; page < 256; ++page) {
        if (mixed[page])
            mapped[ctMixed++] = static_cast<uint8_t>(page);
        else if (highSets || ctUniform == 0)
            uniform[ctUniform++] = static_cast<uint8_t>(page);
    }
    // Each place is tested on every unit that stands for a class.
    const uint64_t perPlace = kDfaClassWork / (places ? places : 1);
    const uint64_t base = 256 + ctUniform;
    uint64_t ctMapped = perPlace > base ? (perPlace - base) / 256 : 0;
    if (ctMapped > ctMixed) ctMapped = ctMixed;
    if (ctMapped > kDfaMappedPages) ctMapped = kDfaMappedPages;
    if (BuildPageClasses(uniform, ctUniform, mapped, uint32_t(ctMapped))) {
        if (!highSets)  // every page that no place takes partly is alike
            for (uint32_t page = 1; page < 256; ++page)
                if (!mixed[page]) m_pageClass[page] = m_pageClass[uniform[0]];
    } else {
        std::memset(m_class, 0, sizeof(m_class));
        FREE(m_pageMaps);
        m_pageMaps = nullptr;
        BuildLowClasses();
    }
    LinkPages();
}

// Each page's pointer and mask, from its entry in m_pageClass.
void CDfa::LinkPages() {
    for (uint32_t page = 0; page < 256; ++page) {
        const uint32_t e = m_pageClass[page];
        const bool mapped = e >= kPageMapped && e != kNoClass;
        m_pagePtr[page] = mapped ? m_pageMaps + 256 * (e - kPageMapped) : &m_pageClass[page];
        m_pageMask[page] = mapped ? 255 : 0;
    }
}

// The refinement of BuildClasses over the units below 256, one unit of each
// uniform page and every unit of each mapped page; false (and the classes
// undone by the caller) past 256 classes.
bool CDfa::BuildPageClasses(const uint8_t *uniform, uint32_t ctUniform, const uint8_t *mapped,
                            uint32_t ctMapped) {
    const uint32_t ctHigh = ctUniform + 256 * ctMapped;  // units above 255 that are classed
    const uint32_t words = 4 + (ctHigh + 63) / 64;       // one bit per classed unit
    auto unitOf = [&](uint32_t j) -> RE_CHAR {          // the j-th classed unit above 255
        if (j < ctUniform) return RE_CHAR(uniform[j] << 8);
        j -= ctUniform;
        return RE_CHAR((mapped[j >> 8] << 8) | (j & 255));
    };
    if (ctMapped > 0) m_pageMaps = static_cast<uint16_t *>(MallocArray(uint64_t(ctMapped) * 256, sizeof(uint16_t)));
    // Scratch for the refinement: the accepted units of the place at hand
    // and of the recent ones, and the classes of the units above; on the
    // stack unless pages are mapped.
    const uint64_t scratchWords = uint64_t(words) * (1 + kDfaRecentSets) + (ctHigh + 7) / 8;
    uint64_t local[kDfaClassScratch];
    uint64_t *scratch = scratchWords <= kDfaClassScratch
                            ? local
                            : static_cast<uint64_t *>(MallocArray(scratchWords, sizeof(uint64_t)));
    uint64_t *bits = scratch;
    uint64_t *recent = bits + words;
    uint8_t *highClass = reinterpret_cast<uint8_t *>(recent + uint64_t(words) * kDfaRecentSets);
    std::memset(highClass, 0, ctHigh);
    uint32_t classes = 1, ctRecent = 0, nextRecent = 0;
    bool fits = true;
    const uint32_t items = 256 + ctHigh;
    CRecentTests recentTests;
    ForEachPlace(m_byId, m_nodeCount, [&](const CNode *n, uint32_t k) {
        if (classes == items) return false;  // every unit in a class of its own
        if (recentTests.Seen(n, k)) return true;
        AcceptedLow(n, k, bits);
        std::memset(bits + 4, 0, (words - 4) * sizeof(uint64_t));
        for (uint32_t j = 0; j < ctHigh; ++j)
            if (TakesAt(n, k, unitOf(j))) bits[4 + (j >> 6)] |= uint64_t(1) << (j & 63);
        for (uint32_t i = 0; i < ctRecent; ++i)
            if (std::memcmp(recent + uint64_t(i) * words, bits, words * sizeof(uint64_t)) == 0) return true;
        std::memcpy(recent + uint64_t(nextRecent) * words, bits, words * sizeof(uint64_t));
        nextRecent = (nextRecent + 1) % kDfaRecentSets;
        if (ctRecent < kDfaRecentSets) ++ctRecent;
        int16_t remap[512];
        for (int16_t &r : remap) r = -1;
        uint32_t count = 0;
        auto refine = [&](uint8_t &cls, uint64_t word, uint32_t bit) {
            int16_t &r = remap[cls * 2 + ((word >> bit) & 1)];
            if (r < 0) r = static_cast<int16_t>(count++);
            cls = static_cast<uint8_t>(r);  // past 256 classes the result is dropped
        };
        for (uint32_t c = 0; c < 256; ++c) refine(m_class[c], bits[c >> 6], c & 63);
        for (uint32_t j = 0; j < ctHigh; ++j) refine(highClass[j], bits[4 + (j >> 6)], j & 63);
        classes = count;
        fits = count <= 256;
        return fits;
    });
    if (fits) {
        m_pageClass[0] = static_cast<uint16_t>(kNoClass);  // page 0 is m_class
        for (uint32_t page = 1; page < 256; ++page) m_pageClass[page] = static_cast<uint16_t>(kNoClass);
        for (uint32_t j = 0; j < ctUniform; ++j) m_pageClass[uniform[j]] = highClass[j];
        for (uint32_t i = 0; i < ctMapped; ++i) {
            m_pageClass[mapped[i]] = static_cast<uint16_t>(kPageMapped + i);
            for (uint32_t u = 0; u < 256; ++u) m_pageMaps[256 * i + u] = highClass[ctUniform + 256 * i + u];
        }
        m_ctTransitions = classes;
    }
    if (scratch != local) FREE(scratch);
    return fits;
}

// Splits the units below 256 into classes that every consuming node takes
// or refuses as a whole, refining by one node's accepted set at a time;
// the units above are one more class when no node names one, else they
// step without the table.
void CDfa::BuildLowClasses() {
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
    for (uint16_t &e : m_pageClass) e = static_cast<uint16_t>(high ? kNoClass : classes);
    m_ctTransitions = classes + (high ? 0 : 1);
}

// The consuming places that the threads at these places reach without
// consuming, into m_cons; *match: whether one gets past the last node.
// False at a node the pass does not follow.
bool CDfa::Closure(const DKey *places, uint32_t count, bool atBegin, bool atEnd, bool *match,
                   DKey skip) {
    if (++m_stamp == 0) {
        std::memset(m_marks, 0, (size_t(m_nodeCount) + 1) * sizeof(uint32_t));
        m_stamp = 1;
    }
    m_ctCons = 0;
    *match = false;
    for (uint32_t i = 0; i < count; ++i) {
        if (places[i] == skip) continue;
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
// The places that threads at these consuming places reach on c, appended
// to out; returns the new count.
static uint32_t StepPlaces(const CNode *const *byId, const DKey *cons, uint32_t ctCons, RE_CHAR c,
                           DKey *out, uint32_t ctOut) {
    uint64_t steps = 1 + ctCons;  // for the match limit
    for (uint32_t i = 0; i < ctCons; ++i) {
        const uint32_t id = KeyId(cons[i]), consumed = KeyConsumed(cons[i]);
        const CNode *n = byId[id];
        if (n->GetKind() != NK_LITS) steps += TestSteps(n, c, false);  // a run's unit is one
        if (!TakesAt(n, consumed, c)) continue;
        if (n->GetKind() == NK_LITS && consumed + 1 < static_cast<const CLitsNode *>(n)->GetLength()) {
            out[ctOut++] = MakeKey(id, consumed + 1);
        } else {
            const CNode *next = n->GetNext();
            out[ctOut++] = MakeKey(next ? next->GetId() : 0, 0);
        }
    }
    SpendSteps(steps);
    return ctOut;
}

// Appends the search loop's step on c to m_out; from m_loopOut where c has
// a class (made there when first needed).
uint32_t CDfa::AddLoopStep(RE_CHAR c, uint32_t ctOut) {
    const uint32_t k = ClassOf(c);
    if (k == kNoClass) return StepPlaces(m_byId, m_loopCons, m_ctLoopCons, c, m_out, ctOut);
    LoopOut &lo = m_loopOut[k];
    if (!lo.known) {
        DKey *tail = m_out + ctOut;
        uint32_t n = StepPlaces(m_byId, m_loopCons, m_ctLoopCons, c, tail, 0);
        std::sort(tail, tail + n);
        n = static_cast<uint32_t>(std::unique(tail, tail + n) - tail);
        DKey *keys = static_cast<DKey *>(m_arena.AllocateArray(n ? n : 1, sizeof(DKey)));
        std::memcpy(keys, tail, n * sizeof(DKey));
        lo.keys = keys;
        lo.count = n;
        lo.known = true;
        return ctOut + n;
    }
    std::memcpy(m_out + ctOut, lo.keys, lo.count * sizeof(DKey));
    return ctOut + lo.count;
}

DState *CDfa::Step(DState *s, RE_CHAR c, bool *flushed) {
    uint32_t ctOut = StepPlaces(m_byId, Cons(s), s->ctCons, c, m_out, 0);
    if (s->flags & DS_LOOP) ctOut = AddLoopStep(c, ctOut);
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
    if (m_loopOut) std::memset(m_loopOut, 0, m_ctTransitions * sizeof(LoopOut));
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
    // New: its flags, then room for it. With the loop's thread among its
    // places, its closure leaves out the loop's (kept in m_loopCons).
    const bool loop = m_factored && std::binary_search(places, places + count, m_loopKey);
    bool match;
    if (!Closure(places, count, false, false, &match, loop ? m_loopKey : ~DKey(0))) return nullptr;
    const uint64_t bytes = sizeof(DState) + uint64_t(m_ctTransitions) * sizeof(DState *) +
                           (uint64_t(count) + m_ctCons) * sizeof(DKey);
    const uint64_t tableBytes = uint64_t(m_tableSize) * sizeof(DState *);
    // Making states is the pass's cost: past one budget's worth of them it
    // must stay below kDfaBytesPerChar per character read.
    m_madeBytes += bytes;
    SpendSteps(count + m_ctCons + kDfaStateSteps);  // making a state, for the match limit
    if (m_madeBytes > m_budget + kDfaBytesPerChar * uint64_t(m_pos - m_begin)) {
        ++m_gaveUp;
        return nullptr;
    }
    if (m_arena.Taken() + tableBytes + bytes + kDfaBudgetMargin > m_budget && m_ctStates > 0) {
        if (!Refill()) return nullptr;
        *flushed = true;
    }
    ++m_madeSince;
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
    uint32_t flags = loop ? uint32_t(DS_LOOP) : 0u;
    if (match || (loop && m_loopMatch)) flags |= DS_MATCH;
    DState *s = Make(places, count, hash, flags);
    uint32_t i = hash & (m_tableSize - 1);
    while (m_table[i]) i = (i + 1) & (m_tableSize - 1);
    m_table[i] = s;
    ++m_ctStates;
    return s;
}

// The states' budget is spent: drop them all and go on, unless they keep
// being spent for too little: from the first refill of this subject on,
// fewer than kDfaMinCharsPerState characters read per state made. The
// first fill is the states' warm-up and is not judged; after it the pass
// makes at most one state per kDfaMinCharsPerState characters (and one
// budget's worth more) before it gives up. False: it gives up.
bool CDfa::Refill() {
    if (m_refills > 0 && uint64_t(m_pos - m_firstRefill) < kDfaMinCharsPerState * m_madeSince) {
        ++m_gaveUp;
        return false;
    }
    if (m_refills++ == 0) {
        m_firstRefill = m_pos;
        m_madeSince = 0;
    }
    Flush();
    return true;
}

DfaVerdict CDfa::AtEnd(DState *s) {
    if (!(s->flags & DS_END_KNOWN)) {
        bool match;
        if (!Closure(Places(s), s->count, (s->flags & DS_BEGIN) != 0, true, &match)) return DFA_UNKNOWN;
        s->flags |= DS_END_KNOWN | (match ? uint32_t(DS_END_MATCH) : 0u);
    }
    return (s->flags & DS_END_MATCH) ? DFA_MATCH : DFA_NO_MATCH;
}

DfaVerdict CDfa::Run(const RE_CHAR *subject, uint32_t length, const RE_CHAR **restart,
                     const RE_CHAR **end) {
    *end = nullptr;
    m_begin = subject;
    m_end = subject + length;
    m_refills = 0;
    m_firstRefill = nullptr;
    m_madeSince = 0;
    m_madeBytes = 0;
    // Four times the subject's copy, within bounds; never less than what
    // is kept between subjects.
    const uint64_t bytes = kDfaBudgetPerCopy * uint64_t(length) * sizeof(RE_CHAR);
    m_budget = bytes < 2 * kDfaKeptBytes ? 2 * kDfaKeptBytes : bytes > kDfaMaxBytes ? kDfaMaxBytes : bytes;
    const DfaVerdict verdict = Read(restart, end);
    if (m_arena.Taken() > kDfaKeptBytes) Flush();
    return verdict;
}

// The start filter's skip for the pass, while the search loop's thread is
// alone. It pays where the places a match can begin are far apart; after a
// run of short skips it rests for a while.
class CSkip {
public:
    // A filter is built only for the search loop, the pass's m_loopKey.
    CSkip(const CStartFilter &filter, const RE_CHAR *begin)
        : m_filter(filter), m_on(filter.loop != nullptr), m_restEnd(begin) {}
    // Whether the skip looks at p: there is a filter, and it does not rest.
    bool Wants(const RE_CHAR *p) const { return m_on && p >= m_restEnd; }
    // Where the rest at p ends: end when there is no filter.
    const RE_CHAR *RestEnd(const RE_CHAR *end) const {
        return m_on && m_restEnd < end ? m_restEnd : end;
    }
    // The first position from p (before end) where the pattern can begin,
    // or the first line feed, or end; p itself while resting. AskSure: a
    // unit that surely begins a match is taken without NextStart, which
    // would stop there at once; not in the chain, which asks where a
    // thread has just died, seldom on such a unit.
    template <bool AskSure> const RE_CHAR *From(const RE_CHAR *p, const RE_CHAR *end) {
        if (!Wants(p)) return p;
        const RE_CHAR *q = AskSure && m_filter.Sure(*p) ? p : NextStart(m_filter, p, end);
        if (q - p >= kSkipShort) {
            m_short = 0;
        } else if (++m_short == kSkipShortRun) {
            m_short = 0;
            m_restEnd = end - q > kSkipRest ? q + kSkipRest : end;
        }
        return q;
    }

private:
    const CStartFilter &m_filter;
    const bool m_on;
    uint32_t m_short = 0;
    const RE_CHAR *m_restEnd;  // resting before here
};

// Walks the pattern after the search loop as a run of single-character
// tests with group boundaries between them, calling test(node, consumed)
// for each in order (a literal run is one test per unit). False where it
// meets anything else or test returns false. SetupChain and SetupRun share
// it, so that both read exactly the same patterns as runs.
template <typename Test>
static bool WalkTests(const CNode *body, int32_t ctParens, Test test) {
    for (const CNode *n = body; n; n = n->GetNext()) {
        switch (n->GetKind()) {
        case NK_OPEN:
        case NK_CLOSE:
            if (static_cast<const CParenNode *>(n)->GetParenId() >= ctParens) return false;
            continue;
        case NK_ANY: case NK_CHAR: case NK_INCLSET: case NK_EXCLSET: case NK_LITS: {
            const uint32_t runs = n->GetKind() == NK_LITS
                                      ? static_cast<uint32_t>(static_cast<const CLitsNode *>(n)->GetLength())
                                      : 1;
            for (uint32_t k = 0; k < runs; ++k)
                if (!test(n, k)) return false;
            continue;
        }
        default:
            return false;  // a fork, an anchor or a node the pass cannot follow
        }
    }
    return true;
}

// Whether the pattern after the search loop is a run of at most 64
// single-character tests, and if so their bits.
bool CDfa::SetupChain(const CNode *body) {
    uint32_t count = 0;
    const bool run = WalkTests(body, m_ctParens, [this, &count](const CNode *n, uint32_t k) {
        if (count == kDfaChainTests) return false;
        m_chainNodes[count] = n;
        m_chainConsumed[count++] = k;
        return true;
    });
    if (!run || count == 0) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const CNode *n = m_chainNodes[i];
        uint64_t bits[4];
        AcceptedLow(n, m_chainConsumed[i], bits);
        for (uint32_t c = 0; c < 256; ++c)
            if ((bits[c >> 6] >> (c & 63)) & 1) m_chainBits[c] |= uint64_t(1) << i;
        for (uint32_t page = 1; page < 256; ++page) {
            const CSetTable::PageKind k = OnPage(n, m_chainConsumed[i], page);
            if (k == CSetTable::PAGE_SOME) m_chainMapOf[page] = kChainUnmapped;
            if (k == CSetTable::PAGE_ALL) m_chainPageBits[page] |= uint64_t(1) << i;
        }
    }
    m_chainLength = count;
    MapChainPages();
    m_chain = true;
    return true;
}

// The maps of the first kDfaMappedPages pages that some test takes partly
// (per unit, the tests it passes), then every page's pointer and mask.
void CDfa::MapChainPages() {
    uint32_t ctMapped = 0;
    for (uint32_t page = 1; page < 256; ++page)
        if (m_chainMapOf[page] == kChainUnmapped && ctMapped < kDfaMappedPages) ++ctMapped;
    if (ctMapped > 0) FillChainMaps(ctMapped);
    for (uint32_t page = 0; page < 256; ++page) {
        const uint32_t map = m_chainMapOf[page];
        m_chainPagePtr[page] = map == 0                ? &m_chainPageBits[page]
                               : map == kChainUnmapped ? nullptr
                                                       : m_chainMaps + 256 * (map - 1);
        m_chainPageMask[page] = map == 0 ? 0 : 255;
    }
}

void CDfa::FillChainMaps(uint32_t ctMapped) {
    m_chainMaps = static_cast<uint64_t *>(MallocArray(uint64_t(ctMapped) * 256, sizeof(uint64_t)));
    uint32_t k = 0;
    for (uint32_t page = 1; page < 256 && k < ctMapped; ++page) {
        if (m_chainMapOf[page] != kChainUnmapped) continue;
        uint64_t *map = m_chainMaps + 256 * k;
        m_chainMapOf[page] = static_cast<uint8_t>(++k);
        for (uint32_t u = 0; u < 256; ++u) {
            const RE_CHAR c = static_cast<RE_CHAR>(page << 8 | u);
            uint64_t passes = 0;
            for (uint32_t i = 0; i < m_chainLength; ++i)
                if (TakesAt(m_chainNodes[i], m_chainConsumed[i], c)) passes |= uint64_t(1) << i;
            map[u] = passes;
        }
    }
}

// The tests of the chain that unit c passes, one bit each.
inline uint64_t CDfa::ChainPasses(RE_CHAR c) const {
    if (c < 256) return m_chainBits[c];
    if (const uint64_t *words = m_chainPagePtr[c >> 8]) return words[c & m_chainPageMask[c >> 8]];
    uint64_t passes = 0;
    for (uint32_t i = 0; i < m_chainLength; ++i)
        if (TakesAt(m_chainNodes[i], m_chainConsumed[i], c)) passes |= uint64_t(1) << i;
    return passes;
}

// The run read with one word: at each position the search loop's thread
// (alive up to the first line feed) begins a new thread at test 0, every
// thread passes its test or dies, and the first to pass the last test
// ends the leftmost match, which began that many units before. Threads
// begun earlier are all behind it and can never reach the end. Where the
// skip rests (or there is none) the units are read without asking whether
// every thread died, a branch that words of text make unpredictable; the
// skip is asked at the same places as unit by unit.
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

DfaVerdict CDfa::ReadChain(const RE_CHAR **restart, const RE_CHAR **end) {
    CSkip skip(m_pattern.GetStartFilter(), m_begin);
    const uint64_t last = uint64_t(1) << (m_chainLength - 1);
    uint64_t threads = 0;
    uint64_t begin = 1;  // the loop's thread begins one more, until the first line feed
    const RE_CHAR *p = m_begin;
    CReadSteps read(m_begin, m_end);
    while (p != m_end) {
        if (threads == 0) {
            p = skip.From<false>(p, m_end);
            if (p == m_end) break;
        }
        // Up to the skip's next ask, or the next count of the units read.
        const RE_CHAR *stop = skip.Wants(p) ? p + 1 : skip.RestEnd(m_end);
        const RE_CHAR *const counted = read.Count(p);
        if (counted > p && counted < stop) stop = counted;
        for (; p != stop; ++p) {
            const RE_CHAR c = *p;
            threads = ((threads << 1) | begin) & ChainPasses(c);
            if (c == u'\n') begin = 0;
            if (threads & last) {
                *restart = p + 1 - m_chainLength;
                *end = p + 1;
                return DFA_MATCH;
            }
            if ((threads | begin) == 0) return DFA_NO_MATCH;
        }
    }
    return DFA_NO_MATCH;
}

// The character a test takes: a character node's, or a run's unit there.
static bool CharTest(const CNode *n, uint32_t consumed, RE_CHAR *c) {
    if (n->GetKind() == NK_CHAR) {
        *c = static_cast<const CCharNode *>(n)->GetChar();
        return true;
    }
    if (n->GetKind() != NK_LITS) return false;
    *c = static_cast<const CLitsNode *>(n)->GetValue()[consumed];
    return true;
}

// Whether two single-character tests take the same units: the same
// character, ".", or sets alike below 256 that name no unit above.
static bool SameRunTest(const CNode *a, uint32_t ka, const CNode *b, uint32_t kb) {
    RE_CHAR ca, cb;
    if (CharTest(a, ka, &ca)) return CharTest(b, kb, &cb) && ca == cb;
    if (a->GetKind() != b->GetKind()) return false;
    if (a->GetKind() == NK_ANY || a == b) return true;
    if (NamesHigh(a) || NamesHigh(b)) return false;
    uint64_t x[4], y[4];
    AcceptedLow(a, 0, x);
    AcceptedLow(b, 0, y);
    return std::memcmp(x, y, sizeof(x)) == 0;
}

// Whether the pattern after the search loop is a run of more than
// kDfaChainTests tests that are all the same test (with group boundaries
// between them), and if so its test.
bool CDfa::SetupRun(const CNode *body) {
    uint64_t count = 0;
    const bool same = WalkTests(body, m_ctParens, [this, &count](const CNode *n, uint32_t k) {
        if (count++ > 0) return SameRunTest(m_runNode, m_runConsumed, n, k);
        m_runNode = n;
        m_runConsumed = k;
        return true;
    });
    if (!same) return false;
    if (count <= kDfaChainTests) return false;  // the shifted word reads it
    uint64_t bits[4];
    AcceptedLow(m_runNode, m_runConsumed, bits);
    for (uint32_t c = 0; c < 256; ++c) m_runTakes[c] = (bits[c >> 6] >> (c & 63)) & 1;
    m_runNamesHigh = NamesHigh(m_runNode);
    m_runTakesHigh = TakesAt(m_runNode, m_runConsumed, RE_CHAR(256));
    m_runLength = count;
    m_run = true;
    return true;
}

// The run of one test read by counting: the leftmost match begins where
// the first stretch of m_runLength units that pass the test begins, and no
// search begins after the first line feed. Each start has one way through,
// so that stretch is the winner's whole match.
DfaVerdict CDfa::ReadRun(const RE_CHAR **restart, const RE_CHAR **end) {
    size_t run = 0;
    const RE_CHAR *lf = nullptr;  // the first line feed, once read
    CReadSteps read(m_begin, m_end);
    for (const RE_CHAR *p = m_begin; p != m_end; ++p) {
        read.Count(p);
        const RE_CHAR c = *p;
        run = RunTakes(c) ? run + 1 : 0;
        const RE_CHAR *start = p + 1 - run;
        if (run == m_runLength) {
            if (lf && start > lf) return DFA_NO_MATCH;
            *restart = start;
            *end = p + 1;
            return DFA_MATCH;
        }
        if (c == u'\n' && !lf) lf = p;
        if (lf && start > lf) return DFA_NO_MATCH;  // no stretch can begin in time
    }
    return DFA_NO_MATCH;
}

// The common case of the reading: from s at *at up to limit, while the
// state has none of the stop flags and its transition is known. A unit
// below 256 always has a class; a high unit's page may have none, which
// stops the loop. NoteResets: a state where only the loop's thread is alive
// is passed through and noted as the restart (else it stops the loop, as
// DS_RESET is among the stop flags). Two builds, so that the common loop
// tests nothing it does not need.
template <bool NoteResets>
inline DState *CDfa::ReadKnown(DState *s, const RE_CHAR **at, const RE_CHAR *limit, uint32_t stop,
                               const RE_CHAR **reset) const {
    const RE_CHAR *p = *at;
    while (p != limit && (s->flags & stop) == 0) {
        const size_t c = *p;  // a word-sized index: no widening per unit
        uint32_t k;
        if (c < 256) {
            k = m_class[c];
        } else {
            k = HighClass(static_cast<RE_CHAR>(c));
            if (k == kNoClass) break;
        }
        DState *t = Next(s)[k];
        if (!t) break;
        s = t;
        ++p;
        if (NoteResets && (s->flags & DS_RESET)) *reset = p;
    }
    *at = p;
    return s;
}

DfaVerdict CDfa::Read(const RE_CHAR **restart, const RE_CHAR **end) {
    *restart = m_begin;
    if (m_run) return ReadRun(restart, end);
    if (m_chain) return ReadChain(restart, end);
    CSkip skip(m_pattern.GetStartFilter(), m_begin);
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
        // up to the next count of the units read. While the skip rests (or
        // there is no filter), a state where only the loop's thread is alive
        // is only noted as the restart.
        const bool rests = !skip.Wants(p);
        const RE_CHAR *limit = rests ? skip.RestEnd(m_end) : m_end;
        // The count is due after p, or at p only when p is the end, which
        // limit is not after: the nearer of the two bounds the reading.
        const RE_CHAR *const counted = read.Count(p);
        if (counted < limit) limit = counted;
        if (rests)
            s = ReadKnown<true>(s, &p, limit, kStopFlags & ~uint32_t(DS_RESET), &reset);
        else
            s = ReadKnown<false>(s, &p, limit, kStopFlags, &reset);
        if (s->flags & DS_MATCH) {
            verdict = DFA_MATCH;
            break;
        }
        if (s->flags & DS_DEAD) return DFA_NO_MATCH;
        if ((s->flags & DS_RESET) && p != skipped) {
            reset = p;
            if (p != m_end) {
                // Where nothing can begin, the loop's thread alone goes on.
                const RE_CHAR *q = skip.From<true>(p, m_end);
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
        const uint32_t k = ClassOf(c);
        if (k != kNoClass) {
            DState *&slot = Next(s)[k];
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
