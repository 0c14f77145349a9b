// Ignore Case for a host whose foldCase is pure (RE_OPT_FOLD_ONCE): the
// match runs on the exact-case engines (the deterministic pass, the start
// filter, set tables, the bounded walk) over folded units.
//
// With Ignore Case on, the threads take a subject unit c at a node when
//   a character w:        fold(c) == fold(w)
//   a run w1..wn:         fold(ci) == fold(wi) for every i
//   a set of members M:   fold(c) == fold(m) for some m of M or the NUL
//                         that ends M (an excluding set: for none)
//   "any character":      c is neither NUL nor line feed (not folded)
// and the anchors look at positions only. So the same automaton with every
// character, run and member folded (a set also gets fold(0) as a member)
// takes fold(c), with Ignore Case off, exactly where the original takes c,
// as long as folding keeps the units that "any character" tests apart:
// fold(c) is a line feed when c is and only then, and never NUL. The twin
// is that automaton: the same nodes (ids, kinds, links, minimum lengths,
// groups) in a pattern of its own, made at the pattern's first such match,
// with its own start filter, deterministic pass and walk rows. A subject
// is folded into the pattern's copy; the twin matches the folded copy and
// its spans, as offsets, land on the copy made raw again.
//
// The exact fallbacks, where the ordinary Ignore Case path decides:
//   - a subject unit folds to NUL, or to a line feed from another unit, or
//     a line feed folds to something else: that match;
//   - a character or a run unit of the pattern folds to NUL (a folded run
//     would end there): every match, as the twin is not made.
//
// RE_MatchAt's match goes the same way over its window only (folded and
// matched from its first unit, as MatchRange does); as its sets' terminator
// takes no part, a twin whose sets hold a nonzero fold(0) for the terminator
// declines it.
//
// foldCase calls: once per pattern unit (and once for NUL) when the twin is
// made, again only when the host installs another foldCase; then at most
// once per distinct subject unit and match, in the order of first
// occurrence, through a memo: a table of the ASCII units cleared at each
// match, and 256-unit pages tagged by match for the others.
#include "engines.h"

#include <cstring>

static const char kSourceFile[] = "fold_once";

static inline RE_CHAR FoldUnit(RE_CHAR c) { return RE_CHAR(callbacks.foldCase(c) & 0xFFFFu); }

// ------------------------------------------------------------------ memo

// What a pattern keeps for its folded matches: the twin and the memo of
// foldCase. An entry holds the match's tag in its upper half and the folded
// unit in its lower one; a new match takes a new tag, so no entry needs
// clearing until the tags wrap. Pages above the first come from the arena
// when a subject first has a unit in them.
class CFoldOnce {
public:
    CFoldOnce() {
        std::memset(m_low, 0, sizeof m_low);
        for (uint32_t i = 0; i < 256; ++i) m_pages[i] = nullptr;
        m_pages[0] = m_low;
    }
    ~CFoldOnce() noexcept(false) { DropTwin(); }
    CFoldOnce(const CFoldOnce &) = delete;
    CFoldOnce &operator=(const CFoldOnce &) = delete;

    CPattern *twin = nullptr;
    bool refused = false;  // the twin cannot be made exact for this foldCase
    // fold(0) when a set of the twin stands for its terminator with it, else
    // -1 (no set) or 0: RE_MatchAt's sets have no terminator to take part.
    int32_t zero = -1;
    unsigned(RE_CALL *madeWith)(unsigned) = nullptr;  // the foldCase of the twin

    void DropTwin() {
        Delete(twin);
        twin = nullptr;
        refused = false;
        zero = -1;
        madeWith = nullptr;
    }
    // Folds length units of raw into out (NUL-terminated); false, with out
    // partly written, when a unit breaks the equivalence (see above).
    bool FoldSubject(const RE_CHAR *raw, RE_CHAR *out, size_t length);

private:
    bool FoldWide(RE_CHAR c, RE_CHAR *f);
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((noinline))
#endif
    bool FillAscii(RE_CHAR c);
    void NextTag();
    uint32_t *NewPage(uint32_t index);
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((noinline))
#endif
    bool Fill(RE_CHAR c, uint32_t *entry);

    // fold(c) of each ASCII unit c asked for in the running match, 0 where
    // not yet asked (a unit folding to NUL ends the folded match at once).
    RE_CHAR m_ascii[128];
    uint32_t m_tag = 0;  // the running match's, 1 to 0xFFFF
    uint32_t *m_pages[256];
    uint32_t m_low[256];
    CArena m_arena;  // the other pages
};

void DeleteFoldOnce(CFoldOnce *state) { Delete(state); }

void CFoldOnce::NextTag() {
    if (++m_tag <= 0xFFFFu) return;
    for (uint32_t i = 0; i < 256; ++i)
        if (m_pages[i]) std::memset(m_pages[i], 0, 256 * sizeof(uint32_t));
    m_tag = 1;
}

uint32_t *CFoldOnce::NewPage(uint32_t index) {
    uint32_t *page = static_cast<uint32_t *>(m_arena.AllocateArray(256, sizeof(uint32_t)));
    std::memset(page, 0, 256 * sizeof(uint32_t));
    m_pages[index] = page;
    return page;
}

// The first time a unit is met in a match: its page made if need be, its
// fold asked for and kept, the equivalence checked (once per unit and
// match, so later meetings need no check).
bool CFoldOnce::Fill(RE_CHAR c, uint32_t *entry) {
    uint32_t *page = m_pages[c >> 8];
    if (!page) page = NewPage(c >> 8u);
    const RE_CHAR f = FoldUnit(c);
    *entry = page[c & 0xFF] = (m_tag << 16) | f;
    return f != 0 && (f == u'\n') == (c == u'\n');
}

// An ASCII unit's first meeting in a match: its fold asked for and kept,
// the equivalence checked.
bool CFoldOnce::FillAscii(RE_CHAR c) {
    const RE_CHAR f = FoldUnit(c);
    m_ascii[c] = f;
    return f != 0 && (f == u'\n') == (c == u'\n');
}

// A unit above ASCII through the tagged pages.
inline bool CFoldOnce::FoldWide(RE_CHAR c, RE_CHAR *f) {
    const uint32_t *page = m_pages[c >> 8];
    uint32_t entry = page ? page[c & 0xFF] : 0;
    if ((entry ^ (m_tag << 16)) >> 16 && !Fill(c, &entry)) return false;
    *f = RE_CHAR(entry);
    return true;
}

// Four units at a time where all are ASCII units already met in this match
// (the common case past a text's first words); unit by unit, in order,
// elsewhere, so that foldCase is asked in the order of first occurrence.
bool CFoldOnce::FoldSubject(const RE_CHAR *raw, RE_CHAR *out, size_t length) {
    NextTag();
    std::memset(m_ascii, 0, sizeof m_ascii);
    const RE_CHAR *const table = m_ascii;
    size_t i = 0;
    while (i < length) {
        if (length - i >= 4) {
            const RE_CHAR c0 = raw[i], c1 = raw[i + 1], c2 = raw[i + 2], c3 = raw[i + 3];
            if (((c0 | c1 | c2 | c3) & 0xFF80u) == 0) {
                const RE_CHAR f0 = table[c0], f1 = table[c1], f2 = table[c2], f3 = table[c3];
                if (f0 && f1 && f2 && f3) {
                    out[i] = f0;
                    out[i + 1] = f1;
                    out[i + 2] = f2;
                    out[i + 3] = f3;
                    i += 4;
                    continue;
                }
            }
        }
        const size_t stop = i + (length - i < 4 ? length - i : 4);
        for (; i < stop; ++i) {
            const RE_CHAR c = raw[i];
            if (c < 0x80) {
                if (!m_ascii[c] && !FillAscii(c)) return false;
                out[i] = m_ascii[c];
            } else if (!FoldWide(c, &out[i])) {
                return false;
            }
        }
    }
    out[length] = 0;
    return true;
}

// ------------------------------------------------------------------ twin

// The folded twin of a node, in the twin list's arena; links come later.
// Null when a character or a run unit folds to NUL. zero: fold(0), asked
// for at the first set.
template <class T, class... Args> static T *Make(CArena &arena, Args... args) {
    return ::new (arena.Allocate(sizeof(T))) T(args...);
}

static CNode *FoldedNode(const CNode &n, CArena &arena, int32_t *zero) {
    switch (n.GetKind()) {
    case NK_JOIN: return Make<CJoinNode>(arena);
    case NK_ANY: return Make<CAnyNode>(arena);
    case NK_BOL: return Make<CBolNode>(arena);
    case NK_EOL: return Make<CEolNode>(arena);
    case NK_CHAR: {
        const RE_CHAR f = FoldUnit(static_cast<const CCharNode &>(n).GetChar());
        if (f == 0) return nullptr;
        return Make<CCharNode>(arena, f);
    }
    case NK_LITS: {
        const CLitsNode &lits = static_cast<const CLitsNode &>(n);
        const size_t length = lits.GetLength();
        RE_CHAR *value = static_cast<RE_CHAR *>(arena.AllocateArray(uint64_t(length) + 1, sizeof(RE_CHAR)));
        for (size_t i = 0; i < length; ++i)
            if ((value[i] = FoldUnit(lits.GetValue()[i])) == 0) return nullptr;
        value[length] = 0;
        return Make<CLitsNode>(arena, value);
    }
    case NK_INCLSET:
    case NK_EXCLSET: {
        // Members folding to NUL add nothing (the NUL is a member of every
        // table); fold(0) stands for the member string's terminator.
        const RE_CHAR *members = static_cast<const CStrNode &>(n).GetValue();
        const size_t count = members ? WcsLen(members) : 0;
        RE_CHAR *value = static_cast<RE_CHAR *>(arena.AllocateArray(uint64_t(count) + 2, sizeof(RE_CHAR)));
        size_t k = 0;
        for (size_t i = 0; i < count; ++i) {
            const RE_CHAR f = FoldUnit(members[i]);
            if (f != 0) value[k++] = f;
        }
        if (*zero < 0) *zero = FoldUnit(0);
        if (*zero != 0) value[k++] = RE_CHAR(*zero);
        value[k] = 0;
        if (n.GetKind() == NK_INCLSET)
            return ::new (arena.Allocate(sizeof(CInclSetNode))) CInclSetNode(value, arena);
        return ::new (arena.Allocate(sizeof(CExclSetNode))) CExclSetNode(value, arena);
    }
    case NK_OPEN:
        return Make<COpenNode>(arena, static_cast<const COpenNode &>(n).GetParenId());
    case NK_CLOSE:
        return Make<CCloseNode>(arena, static_cast<const CCloseNode &>(n).GetParenId());
    default: {
        const CForkNode &fork = static_cast<const CForkNode &>(n);
        return Make<CForkNode>(arena, nullptr, nullptr, fork.GetForkType());
    }
    }
}

// Fills the twin, a new pattern, with the folded copy of this automaton and
// runs the compiler's last steps on it (the minimum lengths are copied, the
// start filter made from the folded nodes). False when a node cannot fold.
bool CPattern::CopyFolded(CPattern &twin, int32_t &zero) const {
    CNodeList &list = twin.m_node_list;
    const uint32_t count = m_node_list.GetCount();
    zero = -1;
    for (uint32_t i = 0; i < count; ++i) {
        const CNode &n = *m_node_list.GetNode(i);
        ASSERT(n.GetId() == i + 1);
        CNode *copy = FoldedNode(n, list.Arena(), &zero);
        if (!copy) return false;
        list.Append(copy);
    }
    auto twinOf = [&list](const CNode *n) { return n ? list.GetNode(n->GetId() - 1) : nullptr; };
    for (uint32_t i = 0; i < count; ++i) {
        const CNode &n = *m_node_list.GetNode(i);
        CNode *copy = list.GetNode(i);
        copy->SetNext(twinOf(n.GetNext()));
        copy->SetMinLength(n.GetMinLength());
        if (n.IsFork())
            static_cast<CForkNode *>(copy)->SetAlternate(
                twinOf(static_cast<const CForkNode &>(n).GetAlternate()));
    }
    list.SetStart(twinOf(GetStart()));
    twin.m_options = m_options;
    twin.m_ct_parens = m_ct_parens;
    twin.m_searchLoop = static_cast<const CForkNode *>(twinOf(m_searchLoop));
    if (twin.m_searchLoop) {
        twin.BuildStartFilter(twin.m_searchLoop);
        twin.BuildMultiLiteral(twin.m_searchLoop);
    }
    return true;
}

// --------------------------------------------------------------- matching

// The twin made (again, when the host installed another foldCase), the
// subject folded into the copy the match keeps, matched by the twin with
// Ignore Case off; the copy is made raw again under the twin's spans.
CPattern::FoldOnceResult CPattern::MatchFolded(const RE_CHAR *subject, size_t length,
                                               uint32_t start, bool range) {
    if (!m_foldOnce) m_foldOnce = New<CFoldOnce>();
    CFoldOnce &state = *m_foldOnce;
    if (state.madeWith != callbacks.foldCase) {
        state.DropTwin();
        state.twin = New<CPattern>();
        if (!CopyFolded(*state.twin, state.zero)) {  // kept refused, without its nodes
            state.DropTwin();
            state.refused = true;
        }
        state.madeWith = callbacks.foldCase;
    }
    if (state.refused) return FOLD_ONCE_DECLINED;
    // Under RE_MatchAt a set's terminator takes no part, where the twin's
    // sets hold fold(0) for it: exact only while no unit folds to that,
    // which the subject check (no unit folds to NUL) ensures for fold(0) 0.
    if (range && state.zero > 0) return FOLD_ONCE_DECLINED;
    CPattern &twin = *state.twin;
    // RE_MatchAt folds only its window (MatchRange), bounded by the first
    // line feed when no folded node takes one: in the window a unit folds to
    // a line feed only when it is one, which the fold checks.
    const size_t from = range ? start : 0;
    const size_t end = !range || twin.TakesLineFeed()
                           ? length
                           : WindowEnd(subject, uint32_t(length), start);
    const size_t count = end - from;
    if (range) m_matchLength = uint32_t(count);
    CopySubject(nullptr, count);  // the block only: the fold writes every unit
    if (!state.FoldSubject(subject + from, m_subject, count)) return FOLD_ONCE_DECLINED;
    m_foldedOnce = true;
    twin.m_matchOptions = m_matchOptions & ~(RE_OPT_IGNORE_CASE | RE_OPT_FOLD_ONCE);
    twin.m_engines = m_engines;
    twin.m_matchStart = 0;
    twin.m_base = 0;  // the window's offsets, which this pattern's base completes
    const bool found = range ? twin.MatchWindow(m_subject, uint32_t(count), start == 0)
                             : twin.MatchSubject(m_subject);
    if (!found) {
        ReleaseSubject();
        return FOLD_ONCE_NO_MATCH;
    }
    // The host's units: RE_MatchAt's need no terminator, the copy has one.
    std::memcpy(m_subject, subject + from, count * sizeof(RE_CHAR));
    m_subject[count] = 0;
    const RE_CHAR *const base = twin.m_subject;
    for (int32_t i = 0; i < m_ct_parens; ++i) {
        const PAREN_SPAN &s = twin.m_paren_spans[i];
        m_paren_spans[i] = PAREN_SPAN{s.start ? m_subject + (s.start - base) : nullptr,
                                      s.end ? m_subject + (s.end - base) : nullptr};
    }
    m_wholeBegin = twin.m_wholeBegin;
    m_wholeEnd = twin.m_wholeEnd;
    m_matched = 1;
    return FOLD_ONCE_MATCH;
}

// The twin keeps its match (and its copy of the folded subject) until the
// next one, so it answers for the whole match's span that its pass found
// without the threads; the offsets are the same in both copies.
int CPattern::FoldedWholeSpan(int32_t *begin, int32_t *end) {
    ASSERT(m_foldOnce && m_foldOnce->twin);
    CPattern &twin = *m_foldOnce->twin;
    const int code = twin.GetSpan(0, begin, end);
    m_wholeBegin = *begin;
    m_wholeEnd = *end;
    return code;
}

// Where the folded match declines, the driver runs again with the bit off
// (one level: the bit is not set again before it returns). A failure on
// either way takes the whole folded state with it, so that the pattern
// keeps no more than after a failed ordinary match.
bool CPattern::MatchFoldedOnce(const RE_CHAR *subject, size_t length, uint32_t start,
                               bool range) {
    m_foldedOnce = false;
    try {
        const FoldOnceResult folded = MatchFolded(subject, length, start, range);
        if (folded != FOLD_ONCE_DECLINED) return folded == FOLD_ONCE_MATCH;
        m_matchOptions &= ~RE_OPT_FOLD_ONCE;
        const bool found = range ? MatchRange(subject, uint32_t(length), start)
                                 : MatchSubject(subject);
        m_matchOptions |= RE_OPT_FOLD_ONCE;
        return found;
    } catch (...) {
        m_matchOptions |= RE_OPT_FOLD_ONCE;
        DeleteFoldOnce(m_foldOnce);
        m_foldOnce = nullptr;
        throw;
    }
}
