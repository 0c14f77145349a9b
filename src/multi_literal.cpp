// The multi-literal search: where the unanchored search loop may skip to
// when every match begins with one of several literal runs (an alternation
// of words, say), with Ignore Case off or over folded units. The start
// filter's NextStart asks it first; the thread simulation and the
// deterministic pass skip by it while the search loop's thread is alone.
//
// Why a skip is exact: from the loop's pattern branch every path is
// followed, through forks, group bounds and "^" (which only narrows where
// a path holds), to its first consuming node; a path through "$" holds only
// at the end, where a skip stops anyway. When each such node is a character
// or a run, a match begins with that node's units and those of the
// characters and runs that follow it before any other node: its literal,
// cut at kMultiMaxDepth units (still a prefix of the match). A position
// where no literal begins starts no match, so the loop's thread alone
// passes it without effect on the winner, which the engines decide from
// the position returned. A path that reaches the end without consuming, or
// whose first consuming node is any other, leaves no search.
//
// The search is an Aho-Corasick automaton over the literals (a literal that
// another one begins with is enough alone): a dense table of rows, one
// entry per class of units (one per unit that a literal names, one for line
// feed, one for every other unit), made at the first search and kept with
// the pattern, at most kMultiMaxTableBytes. An entry is flagged when it
// leads to a state where a literal ends, or reads a line feed. The subject
// is read with one table step per unit up to a flag; there the earliest
// start among the literals in progress is settled by following the trie
// from each position in turn.
//
// Tested by tests/multi_literal_test.cpp, and through the matches it
// speeds up by tests/reference_matcher_test.cpp and the differential tests.
#include "block_stack.h"
#include "engines.h"

#include <cstring>

static const char kSourceFile[] = "multi_literal";

namespace {

// Classes: 0 is a row's own entry (its depth and flags), then every other
// unit, line feed, and one class per unit a literal names.
const uint32_t kClassOther = 1;
const uint32_t kClassLineFeed = 2;
const uint32_t kMaxClasses = 0xFFFFu;

// A row's own entry.
const uint32_t kDepthMask = 0xFFFFu;
const uint32_t kHit = 1u << 30;       // a literal ends here, or at a suffix of it
const uint32_t kTerminal = 1u << 31;  // a literal ends here
// A transition: the row's offset in the table, flagged where the search stops.
const uint32_t kFlag = 1u << 31;

const uint32_t kFirstRows = 256;  // rows first made room for, doubling
// A search at least this long reads kLanes parts of it at once.
const uint64_t kMultiSplitLength = 256;
const uint32_t kLanes = 4;

}  // namespace

class CMultiLiteral {
public:
    CMultiLiteral() {
        for (uint32_t c = 0; c < 256; ++c) low[c] = uint16_t(kClassOther);
        low[u'\n'] = uint16_t(kClassLineFeed);
        std::memset(pages, 0, sizeof pages);
    }
    ~CMultiLiteral() noexcept(false) {
        Drop();
        FREE(firsts);
    }
    CMultiLiteral(const CMultiLiteral &) = delete;
    CMultiLiteral &operator=(const CMultiLiteral &) = delete;

    uint32_t ClassOf(RE_CHAR c) const {
        if (c < 256) return low[c];
        const uint16_t *page = pages[c >> 8];
        return page ? page[c & 255] : kClassOther;
    }
    // Gives back the table and the class pages: the search as before it was made.
    void Drop() {
        FREE(table);
        table = nullptr;
        depth = 0;
        for (uint16_t *&page : pages) {
            FREE(page);
            page = nullptr;
        }
        for (uint32_t c = 0; c < 256; ++c) low[c] = uint16_t(kClassOther);
        low[u'\n'] = uint16_t(kClassLineFeed);
    }

    const CPattern *owner = nullptr;  // its engine set can turn the search off
    const CNode **firsts = nullptr;   // the first consuming node of every path
    uint32_t ctFirsts = 0;
    bool unfit = false;               // the automaton passed its bounds
    uint32_t *table = nullptr;        // null until the first search
    uint32_t stride = 0;              // entries per row: the classes and the row's own
    uint32_t depth = 0;               // units of the longest literal searched for
    uint16_t low[256];
    uint16_t *pages[256];             // per 256-unit page above 255: null, all kClassOther
};

void DeleteMultiLiteral(CMultiLiteral *search) { Delete(search); }

// ------------------------------------------------------------ the literals

// The literal that begins at a first consuming node: its units and those of
// the characters and runs after it, through group bounds, up to any other
// node or kMultiMaxDepth units. Returns how many units it wrote.
static uint32_t LiteralOf(const CNode *n, RE_CHAR *out) {
    uint32_t k = 0;
    for (; n && k < kMultiMaxDepth; n = n->GetNext()) {
        if (n->IsBound()) continue;
        if (n->GetKind() == NK_CHAR) {
            out[k++] = static_cast<const CCharNode *>(n)->GetChar();
        } else if (n->GetKind() == NK_LITS) {
            const CLitsNode *lits = static_cast<const CLitsNode *>(n);
            for (size_t i = 0; i < lits->GetLength() && k < kMultiMaxDepth; ++i)
                out[k++] = lits->GetValue()[i];
        } else {
            break;
        }
    }
    return k;
}

// Calls take(n) on the first consuming node n of every path from the loop's
// pattern branch (each node once); false when some path leaves no literal:
// it reaches the end without consuming, begins with a node that is not a
// character or a run, or there are more than kMultiPending paths waiting.
template <class Take> static bool WalkFirsts(CNodeList &list, const CNode *loop, Take take) {
    const uint32_t mark = list.StartMarkPass();
    CNode *pending[kMultiPending];
    uint32_t top = 0;
    pending[top++] = loop->GetNext();
    while (top > 0) {
        CNode *n = pending[--top];
        if (!n) return false;  // the end, reached without consuming
        if (n->GetMark() == mark) continue;
        n->SetMark(mark);
        switch (n->GetKind()) {
        case NK_FORK:
            // An alternation's forks chain through their next branches, each
            // alternate one word: the alternate first keeps few paths waiting.
            if (top + 2 > kMultiPending) return false;
            pending[top++] = n->GetNext();
            pending[top++] = static_cast<CForkNode *>(n)->GetAlternate();
            break;
        case NK_OPEN:
        case NK_CLOSE:
        case NK_BOL:  // holds at the first unit at most: the literal after it still begins the match
            pending[top++] = n->GetNext();
            break;
        case NK_EOL:  // holds only at the end, where every skip stops
            break;
        case NK_CHAR:
            if (!take(n)) return false;
            break;
        case NK_LITS: {
            const CLitsNode *lits = static_cast<const CLitsNode *>(n);
            if (!lits->GetValue() || lits->GetLength() == 0 || !take(n)) return false;
            break;
        }
        default:
            return false;  // any character, a set, a join
        }
    }
    return true;
}

// Whether the literal that begins at a first node has two units or more.
static bool LongerThanOne(const CNode *n) {
    uint32_t k = 0;
    for (; n && k < 2; n = n->GetNext()) {
        if (n->IsBound()) continue;
        if (n->GetKind() == NK_CHAR)
            ++k;
        else if (n->GetKind() == NK_LITS)
            k += static_cast<uint32_t>(static_cast<const CLitsNode *>(n)->GetLength());
        else
            break;
    }
    return k >= 2;
}

// With several literals of which one at least is two units or more, and
// unless the start filter looks for one first character (its vector scan,
// then a comparison of each listed run, is quicker there), the pattern
// keeps their first nodes for the search.
void CPattern::BuildMultiLiteral(const CNode *loop) {
    if (m_filter.loop && m_filter.count == 1) return;
    BlockStack<const CNode *, 128> found;  // in place for most alternations
    bool longOne = false;
    const bool literal = WalkFirsts(m_node_list, loop, [&](const CNode *n) {
        longOne = longOne || LongerThanOne(n);
        found.Push(n);
        return true;
    });
    const uint32_t count = static_cast<uint32_t>(found.Size());  // at most one per node
    if (!literal || count < 2 || !longOne) return;
    CMultiLiteral *search = New<CMultiLiteral>();
    try {
        search->firsts = static_cast<const CNode **>(MallocArray(count, sizeof(const CNode *)));
    } catch (...) {
        Delete(search);
        throw;
    }
    std::memcpy(search->firsts, found.Data(), count * sizeof(const CNode *));
    search->ctFirsts = count;
    search->owner = this;
    m_filter.multi = search;
    std::memset(m_filter.sure, 0, sizeof m_filter.sure);  // NextStart asks the search first
    m_filter.loop = loop;
}

// ----------------------------------------------------------- the automaton

namespace {

// Makes the table of a search: the classes, the trie of the literals, then
// the automaton's transitions and flags, breadth first. False when it would
// pass kMultiMaxTableBytes (or kMaxClasses); a refused block raises, and
// either way nothing is left made.
class CMaker {
public:
    explicit CMaker(CMultiLiteral &search) : m(search) {}
    ~CMaker() noexcept(false) {
        FREE(m_queue);
        FREE(m_fail);
    }
    CMaker(const CMaker &) = delete;
    CMaker &operator=(const CMaker &) = delete;

    bool Make() {
        try {
            if (!Classes() || !Trie()) {
                m.Drop();
                return false;
            }
            Links();
            Flags();
        } catch (...) {
            m.Drop();
            throw;
        }
        return true;
    }

private:
    bool Classes() {
        uint32_t classes = kClassLineFeed;
        for (uint32_t i = 0; i < m.ctFirsts; ++i) {
            RE_CHAR units[kMultiMaxDepth];
            const uint32_t k = LiteralOf(m.firsts[i], units);
            m_units += k;
            for (uint32_t j = 0; j < k; ++j) {
                const RE_CHAR c = units[j];
                uint16_t *slot;
                if (c < 256) {
                    slot = &m.low[c];
                } else {
                    uint16_t *&page = m.pages[c >> 8];
                    if (!page) {
                        page = static_cast<uint16_t *>(MallocArray(256, sizeof(uint16_t)));
                        for (uint32_t u = 0; u < 256; ++u) page[u] = uint16_t(kClassOther);
                    }
                    slot = &page[c & 255];
                }
                if (*slot != kClassOther) continue;  // named already, or the line feed
                if (classes == kMaxClasses) return false;
                *slot = uint16_t(++classes);
            }
        }
        m.stride = classes + 1;
        return true;
    }

    // Room for one more row, doubling; false past the bound.
    bool Room() {
        if (m_rows < m_capacity) return true;
        const uint64_t most = kMultiMaxTableBytes / (uint64_t(m.stride) * sizeof(uint32_t));
        if (m_capacity >= most || m_capacity >= m_units + 1) return false;
        uint64_t grown = m_capacity ? 2 * uint64_t(m_capacity) : kFirstRows;
        if (grown > m_units + 1) grown = m_units + 1;
        if (grown > most) grown = most;
        uint32_t *table = static_cast<uint32_t *>(MallocArray(grown * m.stride, sizeof(uint32_t)));
        if (m.table) std::memcpy(table, m.table, uint64_t(m_rows) * m.stride * sizeof(uint32_t));
        FREE(m.table);
        m.table = table;
        m_capacity = uint32_t(grown);
        return true;
    }

    // The trie: a row per prefix, its entries the rows of its children (0:
    // none, as the root is no one's child), its own entry its depth; a
    // literal stops at a row where a shorter one ends.
    bool Trie() {
        if (!Room()) return false;
        std::memset(m.table, 0, m.stride * sizeof(uint32_t));
        m_rows = 1;
        for (uint32_t i = 0; i < m.ctFirsts; ++i) {
            RE_CHAR units[kMultiMaxDepth];
            const uint32_t k = LiteralOf(m.firsts[i], units);
            uint32_t s = 0;
            bool covered = false;
            for (uint32_t j = 0; j < k && !covered; ++j) {
                const uint32_t cls = m.ClassOf(units[j]);
                if (m.table[s + cls] == 0) {
                    if (!Room()) return false;
                    const uint32_t row = m_rows++ * m.stride;
                    std::memset(m.table + row, 0, m.stride * sizeof(uint32_t));
                    m.table[row] = (m.table[s] & kDepthMask) + 1;
                    m.table[s + cls] = row;
                }
                s = m.table[s + cls];
                covered = (m.table[s] & kTerminal) != 0;
            }
            m.table[s] |= kTerminal;
            const uint32_t d = m.table[s] & kDepthMask;
            if (d > m.depth) m.depth = d;
        }
        return true;
    }

    // Breadth first, every missing transition of a row becomes that of its
    // longest proper suffix in the trie (its link), and a row is a hit when
    // a literal ends there or at its link.
    void Links() {
        m_queue = static_cast<uint32_t *>(MallocArray(m_rows, sizeof(uint32_t)));
        m_fail = static_cast<uint32_t *>(MallocArray(m_rows, sizeof(uint32_t)));
        uint32_t *const t = m.table;
        const uint32_t stride = m.stride;
        uint32_t head = 0, tail = 0;
        for (uint32_t c = 1; c < stride; ++c) {
            const uint32_t v = t[c];
            if (v == 0) continue;
            m_fail[v / stride] = 0;
            m_queue[tail++] = v;
        }
        while (head < tail) {
            const uint32_t u = m_queue[head++];
            const uint32_t link = m_fail[u / stride];
            if ((t[u] & kTerminal) || (t[link] & kHit)) t[u] |= kHit;
            for (uint32_t c = 1; c < stride; ++c) {
                const uint32_t v = t[u + c];
                if (v == 0) {
                    t[u + c] = t[link + c];
                } else {
                    m_fail[v / stride] = t[link + c];
                    m_queue[tail++] = v;
                }
            }
        }
        ASSERT(tail == m_rows - 1);
    }

    void Flags() {
        uint32_t *const t = m.table;
        for (uint32_t r = 0; r < m_rows; ++r) {
            uint32_t *row = t + uint64_t(r) * m.stride;
            for (uint32_t c = 1; c < m.stride; ++c)
                if (c == kClassLineFeed || (t[row[c]] & kHit)) row[c] |= kFlag;
        }
    }

    CMultiLiteral &m;
    uint64_t m_units = 0;  // units of all literals: the trie has at most one row more
    uint32_t m_rows = 0;
    uint32_t m_capacity = 0;
    uint32_t *m_queue = nullptr;
    uint32_t *m_fail = nullptr;  // per row, its link's offset
};

// ------------------------------------------------------------- the search

// Whether a literal begins at q: the trie followed from its root.
bool BeginsAt(const CMultiLiteral &m, const RE_CHAR *q, const RE_CHAR *end) {
    const uint32_t *const t = m.table;
    uint32_t s = 0;
    for (; q != end; ++q) {
        const uint32_t e = t[s + m.ClassOf(*q)] & ~kFlag;
        if ((t[e] & kDepthMask) != (t[s] & kDepthMask) + 1) return false;  // no child: a link
        if (t[e] & kTerminal) return true;
        s = e;
    }
    return false;
}

// At the first flagged step, read at p into state s: every literal that
// begins before p + 1 - depth(s) has ended by p, unflagged, so none began
// there. The first of the later positions where one begins, else p when it
// is a line feed; null when neither (then the read goes on).
const RE_CHAR *Settle(const CMultiLiteral &m, const RE_CHAR *p, uint32_t s, const RE_CHAR *end) {
    const uint32_t depth = m.table[s] & kDepthMask;
    for (const RE_CHAR *q = p + 1 - depth; q <= p; ++q)
        if (BeginsAt(m, q, end)) return q;
    return *p == u'\n' ? p : nullptr;
}

// A stretch of the subject read with its own state, from the root.
struct Lane {
    const RE_CHAR *p;     // the next unit
    const RE_CHAR *stop;  // where the lane ends
    uint32_t s;           // the state
};

// Steps a lane to its stop: the position a flag settles, else null.
const RE_CHAR *RunLane(const CMultiLiteral &m, Lane &lane, const RE_CHAR *end) {
    const uint32_t *const t = m.table;
    uint32_t s = lane.s;
    for (const RE_CHAR *p = lane.p; p != lane.stop; ++p) {
        const uint32_t e = t[s + m.ClassOf(*p)];
        if (e & kFlag) {
            const RE_CHAR *q = Settle(m, p, e & ~kFlag, end);
            if (q) return q;
            s = e & ~kFlag;
        } else {
            s = e;
        }
    }
    lane.p = lane.stop;
    lane.s = s;
    return nullptr;
}

// One table step per unit is a chain of dependent loads: a long stretch is
// read as kLanes parts at once, each reading on past its part's end as far
// as a literal that begins in the part can go (depth - 1 units). A part's
// answer is the first position in it where a literal begins (or a line
// feed); the first part that has one gives the answer of the whole.
const RE_CHAR *Search(const CMultiLiteral &m, const RE_CHAR *from, const RE_CHAR *end) {
    if (uint64_t(end - from) < kMultiSplitLength) {
        Lane lane{from, end, 0};
        const RE_CHAR *q = RunLane(m, lane, end);
        return q ? q : end;
    }
    const size_t part = size_t(end - from) / kLanes;
    Lane lanes[kLanes];
    const RE_CHAR *answers[kLanes];
    for (uint32_t j = 0; j < kLanes; ++j) {
        const RE_CHAR *begin = from + j * part;
        lanes[j] = Lane{begin, j + 1 == kLanes ? end : begin + part + m.depth - 1, 0};
        answers[j] = nullptr;
    }
    const uint32_t *const t = m.table;
    // All parts in step while each is still to be read and none has an answer.
    for (bool open = true; open;) {
        size_t count = SIZE_MAX;
        for (const Lane &lane : lanes)
            if (size_t(lane.stop - lane.p) < count) count = size_t(lane.stop - lane.p);
        if (count == 0) break;
        uint32_t s[kLanes], e[kLanes];
        for (uint32_t j = 0; j < kLanes; ++j) s[j] = lanes[j].s;
        size_t i = 0;
        for (; i < count; ++i) {
            uint32_t flags = 0;
            for (uint32_t j = 0; j < kLanes; ++j) {
                e[j] = t[s[j] + m.ClassOf(lanes[j].p[i])];
                flags |= e[j];
            }
            if (flags & kFlag) break;
            for (uint32_t j = 0; j < kLanes; ++j) s[j] = e[j];
        }
        for (uint32_t j = 0; j < kLanes; ++j) {
            lanes[j].p += i;
            lanes[j].s = s[j];
        }
        if (i == count) continue;
        // Every part read its unit at i: each flag is settled.
        for (uint32_t j = 0; j < kLanes; ++j) {
            if (e[j] & kFlag) {
                answers[j] = Settle(m, lanes[j].p, e[j] & ~kFlag, end);
                if (answers[j]) open = false;
            }
            lanes[j].s = e[j] & ~kFlag;
            ++lanes[j].p;
        }
        if (answers[0]) return answers[0];
    }
    for (uint32_t j = 0; j < kLanes; ++j) {
        if (!answers[j]) answers[j] = RunLane(m, lanes[j], end);
        if (answers[j]) return answers[j];
    }
    return end;
}

}  // namespace

bool MultiLiteralNext(CMultiLiteral &search, const RE_CHAR *from, const RE_CHAR *end,
                      const RE_CHAR **next) {
    if (search.unfit || (search.owner->GetEngines() & ENGINES_NO_MULTILIT)) return false;
    if (!search.table) {
        CMaker maker(search);
        if (!maker.Make()) {
            search.unfit = true;
            return false;
        }
    }
    *next = Search(search, from, end);
    return true;
}
