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
// occurrence, through a memo of 256-unit pages. As foldCase is pure, the
// memo's entries hold for every later match until the host installs
// another foldCase: a unit already met costs no call. With AVX2 (as the
// CPU has it, chosen at run time), blocks of 8 known units below 256 are
// folded with one gather; a block with any other unit goes one unit at a
// time, so the calls keep their order. An entry is kept only
// for a unit that keeps the equivalence, so a unit that breaks it is asked
// for (and sends its match the ordinary way) in each match that has it.
#include "engines.h"
#include "literal_search.h"

#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(__EMSCRIPTEN__)
#define REGEXP_FOLD_AVX2 1
#include <immintrin.h>
#endif

static const char kSourceFile[] = "fold_once";

static inline RE_CHAR FoldUnit(RE_CHAR c) { return RE_CHAR(callbacks.foldCase(c) & 0xFFFFu); }

// ------------------------------------------------------------------ memo

// What a pattern keeps for its folded matches: the twin and the memo of
// foldCase. An entry holds the tag of the foldCase it was asked of in its
// upper half and the folded unit in its lower one; another foldCase takes a
// new tag, so no entry needs clearing until the tags wrap. Pages above the first come from the arena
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
    // Forgets every entry: the host installed another foldCase.
    void NextTag();

private:
    uint32_t *NewPage(uint32_t index);
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((noinline))
#endif
    uint32_t Fill(RE_CHAR c);
    bool FoldOne(RE_CHAR c, uint32_t tag, RE_CHAR *to);

    uint32_t m_tag = 0;  // the foldCase's, 1 to 0xFFFF (0: no entry)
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

// The first time a unit is met: its page made if need be, its fold asked
// for and the equivalence checked; kept only when it holds, so later
// meetings need no check. The entry, or 0 when the unit breaks it.
uint32_t CFoldOnce::Fill(RE_CHAR c) {
    uint32_t *page = m_pages[c >> 8];
    if (!page) page = NewPage(c >> 8u);
    const RE_CHAR f = FoldUnit(c);
    if (f == 0 || (f == u'\n') != (c == u'\n')) return 0;
    return page[c & 0xFF] = (m_tag << 16) | f;
}

#if REGEXP_FOLD_AVX2
// Folds raw into out 8 units a time while a block's units are all below 256
// and known to the memo (entries of the tag in low[]); returns how many.
__attribute__((target("avx2"))) static size_t FoldKnownLow(const uint32_t *low, uint32_t tag,
                                                           const RE_CHAR *raw, RE_CHAR *out,
                                                           size_t length) {
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF00));
    const __m256i tags = _mm256_set1_epi32(static_cast<int>(tag));
    const __m256i tagBits = _mm256_set1_epi32(static_cast<int>(0xFFFF0000u));
    const __m256i unitBits = _mm256_set1_epi32(0xFFFF);
    size_t i = 0;
    for (; length - i >= 8; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(raw + i));
        if (!_mm_testz_si128(units, high)) break;  // a unit of 256 or more
        const __m256i entries = _mm256_i32gather_epi32(reinterpret_cast<const int *>(low),
                                                       _mm256_cvtepu16_epi32(units), 4);
        const __m256i known = _mm256_cmpeq_epi32(_mm256_and_si256(entries, tagBits), tags);
        if (_mm256_movemask_epi8(known) != -1) break;
        const __m256i folds = _mm256_and_si256(entries, unitBits);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(folds, folds), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm256_castsi256_si128(packed));
    }
    return i;
}
#endif

// Folds one unit into *to through the memo; false when it breaks the
// equivalence.
inline bool CFoldOnce::FoldOne(RE_CHAR c, uint32_t tag, RE_CHAR *to) {
    uint32_t entry;
    if (c < 256) {
        entry = m_low[c];
    } else {
        const uint32_t *page = m_pages[c >> 8];
        entry = page ? page[c & 0xFF] : 0;
    }
    if ((entry ^ tag) >> 16 && (entry = Fill(c)) == 0) return false;
    *to = RE_CHAR(entry);
    return true;
}

bool CFoldOnce::FoldSubject(const RE_CHAR *raw, RE_CHAR *out, size_t length) {
    const uint32_t tag = m_tag << 16;
#if REGEXP_FOLD_AVX2
    const bool blocks = ChosenLiteralPath() == LITERAL_AVX2;
#else
    const bool blocks = false;
#endif
    for (size_t i = 0; i < length;) {
#if REGEXP_FOLD_AVX2
        if (blocks) i += FoldKnownLow(m_low, tag, raw + i, out + i, length - i);
#endif
        // What the blocks left, up to the next block, one unit at a time (in
        // order, so that foldCase meets the units in order of first
        // occurrence); every unit without them.
        const size_t stop = !blocks || length - i < 8 ? length : i + 8;
        for (; i < stop; ++i)
            if (!FoldOne(raw[i], tag, out + i)) return false;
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
        state.NextTag();  // the memo's folds were another foldCase's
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
    ReserveSubject(count);
    if (!state.FoldSubject(subject + from, m_subject, count)) return FOLD_ONCE_DECLINED;
    m_foldedOnce = true;
    twin.m_matchOptions = m_matchOptions & ~(RE_OPT_IGNORE_CASE | RE_OPT_FOLD_ONCE);
    twin.m_engines = m_engines;
    twin.m_matchStart = 0;
    twin.m_base = 0;  // the window's offsets, which this pattern's base completes
    if (!range && !twin.GetSearchLoop() && twin.MayGoStraight())
        return MatchFoldedStraight(twin, subject, count);
    const bool found = range ? twin.MatchWindow(m_subject, uint32_t(count), start == 0)
                             : twin.MatchSubject(m_subject, count);
    if (!found) {
        ReleaseSubject();
        return FOLD_ONCE_NO_MATCH;
    }
    // The host's units: RE_MatchAt's need no terminator, the copy has one.
    std::memcpy(m_subject, subject + from, count * sizeof(RE_CHAR));
    m_subject[count] = 0;
    // The twin's copy may hold only its match: its first unit is the folded
    // subject's unit twin.m_base.
    const RE_CHAR *const base = twin.m_subject;
    RE_CHAR *const origin = m_subject + twin.m_base;
    for (int32_t i = 0; i < m_ct_parens; ++i) {
        const PAREN_SPAN &s = twin.m_paren_spans[i];
        m_paren_spans[i] = PAREN_SPAN{s.start ? origin + (s.start - base) : nullptr,
                                      s.end ? origin + (s.end - base) : nullptr};
    }
    m_wholeBegin = twin.m_wholeBegin < 0 ? -1 : twin.m_wholeBegin + int32_t(twin.m_base);
    m_wholeEnd = twin.m_wholeBegin < 0 ? -1 : twin.m_wholeEnd + int32_t(twin.m_base);
    m_matched = 1;
    return FOLD_ONCE_MATCH;
}

// RE_Match's folded subject, in the copy, read by the twin's straight
// matcher where it lies: no copy of the twin's own; the spans fall on the
// copy made raw again.
CPattern::FoldOnceResult CPattern::MatchFoldedStraight(CPattern &twin, const RE_CHAR *subject,
                                                       size_t count) {
    int32_t bounds[kStraightBounds], end;
    twin.m_bolHolds = true;
    if (!twin.RunStraight(m_subject, uint32_t(count), bounds, &end)) {
        ReleaseSubject();
        return FOLD_ONCE_NO_MATCH;
    }
    std::memcpy(m_subject, subject, count * sizeof(RE_CHAR));
    KeepStraight(bounds, end);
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
                                 : MatchSubject(subject, length);
        m_matchOptions |= RE_OPT_FOLD_ONCE;
        return found;
    } catch (...) {
        m_matchOptions |= RE_OPT_FOLD_ONCE;
        DeleteFoldOnce(m_foldOnce);
        m_foldOnce = nullptr;
        throw;
    }
}
