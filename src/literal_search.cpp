// The literal search: a pattern that is one literal after the unanchored
// search loop (one or more runs, with only group bounds between them), with
// Ignore Case off, is matched by finding the literal's first occurrence
// before the subject's first line feed. RE_Match's subject is NUL-terminated, so the search
// looks for the terminator and the line feed in the same loads as for the
// literal: one reading finds the end and the candidates together. A
// candidate is a position where two rare units of the literal (by a fixed
// table of how common each unit is in text) both lie; it is confirmed by
// comparing the literal unit by unit. The loads are aligned blocks of 64
// bytes that never cross a page, plus one unaligned load per vector behind
// them, of units already known to be in the subject; AVX2 (16 units per
// compare) or SSE2 (8) as the CPU has them, chosen at run time, one unit at
// a time elsewhere.
//
// Cost: one look at each unit up to the match (or the stop), plus, for each
// candidate, at most the literal's length in compares; a match then measures
// the rest of the subject once (WcsLen: a subject of 2^32 units or more is
// refused) and copies the literal's units. The threads would find
// the same winner: the leftmost start, where the loop's thread forks into
// the literal first; each group bound holds after the runs before it.
//
// A literal longer than kJoined units (where a candidate's compare would
// cost too much) is joined in the node list's arena at compile time,
// factorised at its first search, and found by the two-way search (the
// long search, below): the same first occurrence before the first stop,
// in at most about twice the subject's length in compares, each a
// match-limit step.
//
// Tested by tests/literal_search_test.cpp (each path forced through
// ForceLiteralPath, against a plain search, short and long literals; the
// matches against the threads), tests/match_limit_test.cpp (the long
// search's steps), and through the matches by tests/differential_test.cpp
// and tests/reference_matcher_test.cpp.
#include "literal_search.h"

#include "engines.h"

#include <array>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(__EMSCRIPTEN__)
#define REGEXP_LITERAL_X86 1
#include <immintrin.h>
#endif

// ------------------------------------------------------------ the plan

// How common a unit is in text, roughly (lower: rarer); the search looks
// for the two rarest units of the literal. The stops have a rank of their
// own, so that the reading that ranks a literal's units also finds them.
static const uint32_t kStopRank = 63;
static constexpr std::array<uint8_t, 128> RankAscii() {
    const char common[] = " etaoinshrdlucmfwypvbgkjqxz";  // most common first
    std::array<uint8_t, 128> rank{};
    for (uint32_t u = 0; u < 128; ++u) rank[u] = 5;  // punctuation and controls
    for (uint32_t u = '0'; u <= '9'; ++u) rank[u] = 8;
    for (uint32_t u = 'A'; u <= 'Z'; ++u) rank[u] = 2;
    for (uint32_t i = 1; common[i]; ++i) rank[uint8_t(common[i])] = uint8_t(40 - i);
    rank[uint8_t(' ')] = 50;
    rank[0] = rank[uint8_t('\n')] = kStopRank;  // not a unit to look for: the search stops there
    return rank;
}

// A table, as a literal of thousands of units asks for each of its units.
static uint32_t Commonness(RE_CHAR c) {
    static constexpr std::array<uint8_t, 128> kRank = RankAscii();
    return c >= 128 ? 1 : kRank[c];
}

static inline bool Stops(RE_CHAR c) { return c == 0 || c == u'\n'; }

// The units of a run or a character after the search loop; null for any
// other node.
static const RE_CHAR *PieceUnits(const CNode *n) {
    if (n->GetKind() == NK_CHAR) return static_cast<const CCharNode *>(n)->GetCharPtr();
    if (n->GetKind() == NK_LITS) return static_cast<const CLitsNode *>(n)->GetValue();
    return nullptr;
}

// The units of a literal of several runs, as the walk over its nodes
// reads them: in the plan's own array up to kJoined units, then in a host
// block that doubles, given back once the arena holds them. So one walk
// both checks the pattern and joins it; the compile holds at most twice
// the literal's units more, and only for the walk.
class CJoining {
public:
    explicit CJoining(RE_CHAR *inPlace) : m_units(inPlace), m_inPlace(inPlace) {}
    ~CJoining() noexcept(false) {
        if (m_units != m_inPlace) FREE(m_units);
    }
    CJoining(const CJoining &) = delete;
    CJoining &operator=(const CJoining &) = delete;

    // False when the literal would not fit one host block.
    bool Add(const RE_CHAR *units, uint32_t count) {
        const uint64_t need = uint64_t(m_length) + count;
        if (need > m_capacity && !Grow(need)) return false;
        RE_CHAR *to = m_units + m_length;
        if (count <= 8) {  // mostly a few units, which a loop copies quicker than a call
            for (uint32_t i = 0; i < count; ++i) to[i] = units[i];
        } else {
            std::memcpy(to, units, count * sizeof(RE_CHAR));
        }
        m_length = static_cast<uint32_t>(need);
        return true;
    }
    const RE_CHAR *Units() const { return m_units; }
    uint32_t Length() const { return m_length; }
    // Where the units stay: in place, or in the arena past kJoined.
    const RE_CHAR *Keep(CArena &arena) {
        if (m_units == m_inPlace) return m_units;
        RE_CHAR *kept = static_cast<RE_CHAR *>(arena.AllocateArray(m_length, sizeof(RE_CHAR)));
        std::memcpy(kept, m_units, m_length * sizeof(RE_CHAR));
        FREE(m_units);
        m_units = m_inPlace;
        return kept;
    }

private:
    bool Grow(uint64_t need) {
        if (!FitsInBlock(need, sizeof(RE_CHAR))) return false;
        uint64_t capacity = uint64_t(m_capacity) * 2;
        if (capacity < need) capacity = need;
        if (!FitsInBlock(capacity, sizeof(RE_CHAR))) capacity = need;
        RE_CHAR *grown = static_cast<RE_CHAR *>(MallocArray(capacity, sizeof(RE_CHAR)));
        std::memcpy(grown, m_units, m_length * sizeof(RE_CHAR));
        if (m_units != m_inPlace) FREE(m_units);
        m_units = grown;
        m_capacity = static_cast<uint32_t>(capacity);
        return true;
    }

    RE_CHAR *m_units;
    RE_CHAR *const m_inPlace;
    uint32_t m_length = 0;
    uint32_t m_capacity = CLiteralPlan::kJoined;
};

// The rarest unit (the first of equals), then the rarest other one (the
// farthest from it of equals, the earlier of two as far): from the first
// and the last place of each rank, in one reading of the literal. A rank's
// places are valid once its bit in `seen` is set, so a short literal costs
// no clearing of the arrays. False when the literal holds a stop.
static bool PickRareUnits(const RE_CHAR *units, uint32_t length, CLiteralPlan &plan) {
    const uint32_t kRanks = 64;  // ranks are below 64
    uint32_t first[kRanks], last[kRanks];
    uint64_t seen = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t r = Commonness(units[i]);
        if (!((seen >> r) & 1)) {
            seen |= uint64_t(1) << r;
            first[r] = i;
        }
        last[r] = i;
    }
    if ((seen >> kStopRank) & 1) return false;
    const uint32_t best = first[__builtin_ctzll(seen)];  // the literal has a unit
    uint32_t other = best;
    for (uint64_t left = seen; left && other == best; left &= left - 1) {
        const uint32_t r = uint32_t(__builtin_ctzll(left));
        if (first[r] == best && last[r] == best) continue;
        // Of this rank's places, the farthest from best is its first or its last.
        const uint32_t before = first[r] < best ? best - first[r] : 0;
        const uint32_t after = last[r] > best ? last[r] - best : 0;
        other = before >= after ? first[r] : last[r];
    }
    plan.near = best < other ? best : other;
    plan.far = best < other ? other : best;
    return true;
}

void CPattern::BuildLiteralPlan(const CNode *loop) {
    m_literal = CLiteralPlan();
    CLiteralPlan &plan = m_literal;
    CJoining joining(plan.joined);
    const RE_CHAR *first = nullptr;  // the first run's units: the plan's own when it is alone
    uint32_t firstCount = 0, runs = 0;
    for (const CNode *n = loop->GetNext(); n; n = n->GetNext()) {
        if (n->IsBound()) {
            if (static_cast<const CParenNode *>(n)->GetParenId() >= m_ct_parens) return;
            continue;
        }
        const RE_CHAR *value = PieceUnits(n);  // null: a fork, an anchor, a set or "."
        const uint32_t count = n->ConsumedChars();
        if (!value || count == 0) return;
        if (runs++ == 0) {
            first = value;
            firstCount = count;
            continue;
        }
        if (runs == 2 && !joining.Add(first, firstCount)) return;
        if (!joining.Add(value, count)) return;
    }
    if (runs == 0) return;
    const RE_CHAR *units = runs == 1 ? first : joining.Units();
    const uint32_t length = runs == 1 ? firstCount : joining.Length();
    if (!PickRareUnits(units, length, plan)) return;  // a stop inside: the ordinary way
    plan.units = runs == 1 ? first : joining.Keep(m_node_list.Arena());
    plan.length = length;
}

// Like the multi-literal search's table, the factorisation waits for the
// first search: a compile that no long search follows costs only the join.
const CLiteralPlan &CPattern::SearchPlan() {
    if (m_literal.length > CLiteralPlan::kJoined && !m_literal.factorised) FactoriseLiteral(m_literal);
    return m_literal;
}

// The start of the maximal suffix of x[0, m) by the order of the units'
// values (by the reverse order when reversed), and that suffix's period:
// Crochemore and Perrin's computation, at most 2m compares.
static uint32_t MaximalSuffix(const RE_CHAR *x, uint32_t m, bool reversed, uint32_t *period) {
    int64_t before = -1;  // the suffix's start, less one
    int64_t j = 0, k = 1, p = 1;
    while (j + k < int64_t(m)) {
        const RE_CHAR a = x[j + k], b = x[before + k];
        if (a == b) {
            if (k != p) {
                ++k;
            } else {
                j += p;
                k = 1;
            }
        } else if (reversed ? a > b : a < b) {
            j += k;
            k = 1;
            p = j - before;
        } else {
            before = j;
            j = before + 1;
            k = p = 1;
        }
    }
    *period = static_cast<uint32_t>(p);
    return static_cast<uint32_t>(before + 1);
}

// The critical factorisation: the later of the two maximal suffixes
// begins the right part. The literal is periodic when its left part lies
// again a period on; else a window whose right part matched moves by more
// than either part's length.
void FactoriseLiteral(CLiteralPlan &plan) {
    const RE_CHAR *x = plan.units;
    const uint32_t m = plan.length;
    uint32_t p, q;
    const uint32_t byOrder = MaximalSuffix(x, m, false, &p);
    const uint32_t byReverse = MaximalSuffix(x, m, true, &q);
    plan.split = byOrder > byReverse ? byOrder : byReverse;
    plan.period = byOrder > byReverse ? p : q;
    plan.periodic = std::memcmp(x, x + plan.period, plan.split * sizeof(RE_CHAR)) == 0;
    if (!plan.periodic) plan.period = (plan.split > m - plan.split ? plan.split : m - plan.split) + 1;
    plan.factorised = true;
}

// Whether a length fits the engines' 32-bit counts (a function, so that a
// 32-bit size_t draws no always-true warning).
static bool FitsIn32(uint64_t length) { return length <= UINT32_MAX; }

// RE_Match's match of a literal: no copy when it is absent, and only the
// literal's units when it is found.
bool CPattern::MatchLiteral(const RE_CHAR *subject) {
    const RE_CHAR *stop = nullptr;
    const RE_CHAR *at = FindLiteral(SearchPlan(), subject, &stop);
    // The engines count units in 32 bits: a longer subject is refused, not cut.
    if (!at) {
        if (!FitsIn32(uint64_t(stop - subject))) RaiseError(REE_BADPARAM, "Subject too long!\n");
        m_matchLength = static_cast<uint32_t>(stop - subject);  // read this far
        ReleaseSubject();
        return false;
    }
    const RE_CHAR *tail = at + m_literal.length;
    const size_t length = size_t(tail - subject) + WcsLen(tail);
    if (!FitsIn32(length)) RaiseError(REE_BADPARAM, "Subject too long!\n");
    const uint32_t offset = static_cast<uint32_t>(at - subject);
    CopyMatched(subject, offset, offset + m_literal.length);
    KeepLiteral(m_subject);
    m_matched = 1;
    return true;
}

// The winner's spans for the literal at `at` in the copy: each bound holds
// after the runs before it.
void CPattern::KeepLiteral(const RE_CHAR *at) {
    for (int32_t i = 0; i < m_ct_parens; ++i) m_paren_spans[i] = PAREN_SPAN{nullptr, nullptr};
    const RE_CHAR *p = at;
    for (const CNode *n = m_searchLoop->GetNext(); n; n = n->GetNext()) {
        if (n->GetKind() == NK_OPEN)
            m_paren_spans[static_cast<const CParenNode *>(n)->GetParenId()].start = p;
        else if (n->GetKind() == NK_CLOSE)
            m_paren_spans[static_cast<const CParenNode *>(n)->GetParenId()].end = p;
        else
            p += n->ConsumedChars();
    }
    KeepWhole(at, at + m_literal.length);
}

// ------------------------------------------------------------ the search

// Whether the literal lies at p. Compared in order, so that the compare
// ends at the first unit that differs, at the latest at the terminator
// (the literal holds none), and reads nothing past it.
static inline bool LiteralAt(const CLiteralPlan &plan, const RE_CHAR *p) {
    for (uint32_t i = 0; i < plan.length; ++i)
        if (p[i] != plan.units[i]) return false;
    return true;
}

// One unit at a time from p: every start before p is tested, and no stop
// lies before it.
static const RE_CHAR *ScalarFrom(const CLiteralPlan &plan, const RE_CHAR *p, const RE_CHAR **stop) {
    const RE_CHAR first = plan.units[0];
    for (;; ++p) {
        const RE_CHAR c = *p;
        if (c == first && LiteralAt(plan, p)) return p;
        if (Stops(c)) {
            *stop = p;
            return nullptr;
        }
    }
}

#if REGEXP_LITERAL_X86
// Settles the 32 units at q from their masks (two bits per unit, in order):
// a stop ends the search; a candidate, which has the literal's far unit at
// its position, is compared. True when the search ends here, with *at the
// literal's start or null.
static bool Settle(const CLiteralPlan &plan, const RE_CHAR *q, uint64_t stops, uint64_t candidates,
                   const RE_CHAR **at, const RE_CHAR **stop) {
    for (uint64_t all = stops | candidates; all; all &= all - 1) {
        const unsigned bit = static_cast<unsigned>(__builtin_ctzll(all));
        all &= all - 1;  // both bits of the unit
        const RE_CHAR *unit = q + bit / 2;
        if ((stops >> bit) & 1) {
            *stop = unit;
            *at = nullptr;
            return true;
        }
        if (LiteralAt(plan, unit - plan.far)) {
            *at = unit - plan.far;
            return true;
        }
    }
    return false;
}

// From q, on a 64-byte boundary: every start whose far unit lies before q is
// tested, and no stop lies before q. The aligned loads read the rest of the
// terminator's 64 bytes, in its page but perhaps outside the subject (hence
// no sanitiser check here); the unaligned ones, units before them.
__attribute__((target("sse2"), no_sanitize_address, no_sanitize_thread)) static const RE_CHAR *
Sse2From(const CLiteralPlan &plan, const RE_CHAR *q, const RE_CHAR **stop) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lf = _mm_set1_epi16(short(u'\n'));
    const __m128i nearUnit = _mm_set1_epi16(static_cast<short>(plan.units[plan.near]));
    const __m128i farUnit = _mm_set1_epi16(static_cast<short>(plan.units[plan.far]));
    const size_t back = plan.far - plan.near;
    for (;; q += 32) {
        const __m128i *a = reinterpret_cast<const __m128i *>(q);
        const __m128i *b = reinterpret_cast<const __m128i *>(q - back);
        const __m128i v0 = _mm_load_si128(a), v1 = _mm_load_si128(a + 1);
        const __m128i v2 = _mm_load_si128(a + 2), v3 = _mm_load_si128(a + 3);
        const __m128i s0 = _mm_or_si128(_mm_cmpeq_epi16(v0, zero), _mm_cmpeq_epi16(v0, lf));
        const __m128i s1 = _mm_or_si128(_mm_cmpeq_epi16(v1, zero), _mm_cmpeq_epi16(v1, lf));
        const __m128i s2 = _mm_or_si128(_mm_cmpeq_epi16(v2, zero), _mm_cmpeq_epi16(v2, lf));
        const __m128i s3 = _mm_or_si128(_mm_cmpeq_epi16(v3, zero), _mm_cmpeq_epi16(v3, lf));
        const __m128i c0 = _mm_and_si128(_mm_cmpeq_epi16(v0, farUnit),
                                         _mm_cmpeq_epi16(_mm_loadu_si128(b), nearUnit));
        const __m128i c1 = _mm_and_si128(_mm_cmpeq_epi16(v1, farUnit),
                                         _mm_cmpeq_epi16(_mm_loadu_si128(b + 1), nearUnit));
        const __m128i c2 = _mm_and_si128(_mm_cmpeq_epi16(v2, farUnit),
                                         _mm_cmpeq_epi16(_mm_loadu_si128(b + 2), nearUnit));
        const __m128i c3 = _mm_and_si128(_mm_cmpeq_epi16(v3, farUnit),
                                         _mm_cmpeq_epi16(_mm_loadu_si128(b + 3), nearUnit));
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_or_si128(s0, s1), _mm_or_si128(s2, s3)),
                                         _mm_or_si128(_mm_or_si128(c0, c1), _mm_or_si128(c2, c3)));
        if (!_mm_movemask_epi8(any)) continue;
        const uint64_t stops = uint64_t(unsigned(_mm_movemask_epi8(s0))) |
                               uint64_t(unsigned(_mm_movemask_epi8(s1))) << 16 |
                               uint64_t(unsigned(_mm_movemask_epi8(s2))) << 32 |
                               uint64_t(unsigned(_mm_movemask_epi8(s3))) << 48;
        const uint64_t candidates = uint64_t(unsigned(_mm_movemask_epi8(c0))) |
                                    uint64_t(unsigned(_mm_movemask_epi8(c1))) << 16 |
                                    uint64_t(unsigned(_mm_movemask_epi8(c2))) << 32 |
                                    uint64_t(unsigned(_mm_movemask_epi8(c3))) << 48;
        const RE_CHAR *at;
        if (Settle(plan, q, stops, candidates, &at, stop)) return at;
    }
}

// As Sse2From, 16 units per compare, 64 units per step from a 128-byte
// boundary (two blocks of 32 units settled in turn).
__attribute__((target("avx2"), no_sanitize_address, no_sanitize_thread)) static const RE_CHAR *
Avx2From(const CLiteralPlan &plan, const RE_CHAR *q, const RE_CHAR **stop) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lf = _mm256_set1_epi16(short(u'\n'));
    const __m256i nearUnit = _mm256_set1_epi16(static_cast<short>(plan.units[plan.near]));
    const __m256i farUnit = _mm256_set1_epi16(static_cast<short>(plan.units[plan.far]));
    const size_t back = plan.far - plan.near;
    if (reinterpret_cast<uintptr_t>(q) & 64) {  // to a 128-byte boundary: 32 units
        const __m256i *a = reinterpret_cast<const __m256i *>(q);
        const __m256i *b = reinterpret_cast<const __m256i *>(q - back);
        const __m256i v0 = _mm256_load_si256(a), v1 = _mm256_load_si256(a + 1);
        const __m256i s0 = _mm256_or_si256(_mm256_cmpeq_epi16(v0, zero), _mm256_cmpeq_epi16(v0, lf));
        const __m256i s1 = _mm256_or_si256(_mm256_cmpeq_epi16(v1, zero), _mm256_cmpeq_epi16(v1, lf));
        const __m256i c0 = _mm256_and_si256(_mm256_cmpeq_epi16(v0, farUnit),
                                            _mm256_cmpeq_epi16(_mm256_loadu_si256(b), nearUnit));
        const __m256i c1 = _mm256_and_si256(_mm256_cmpeq_epi16(v1, farUnit),
                                            _mm256_cmpeq_epi16(_mm256_loadu_si256(b + 1), nearUnit));
        const uint64_t stops = uint64_t(unsigned(_mm256_movemask_epi8(s0))) |
                               uint64_t(unsigned(_mm256_movemask_epi8(s1))) << 32;
        const uint64_t candidates = uint64_t(unsigned(_mm256_movemask_epi8(c0))) |
                                    uint64_t(unsigned(_mm256_movemask_epi8(c1))) << 32;
        const RE_CHAR *at;
        if ((stops | candidates) && Settle(plan, q, stops, candidates, &at, stop)) return at;
        q += 32;
    }
    for (;; q += 64) {
        const __m256i *a = reinterpret_cast<const __m256i *>(q);
        const __m256i *b = reinterpret_cast<const __m256i *>(q - back);
        const __m256i v0 = _mm256_load_si256(a), v1 = _mm256_load_si256(a + 1);
        const __m256i v2 = _mm256_load_si256(a + 2), v3 = _mm256_load_si256(a + 3);
        const __m256i s0 = _mm256_or_si256(_mm256_cmpeq_epi16(v0, zero), _mm256_cmpeq_epi16(v0, lf));
        const __m256i s1 = _mm256_or_si256(_mm256_cmpeq_epi16(v1, zero), _mm256_cmpeq_epi16(v1, lf));
        const __m256i s2 = _mm256_or_si256(_mm256_cmpeq_epi16(v2, zero), _mm256_cmpeq_epi16(v2, lf));
        const __m256i s3 = _mm256_or_si256(_mm256_cmpeq_epi16(v3, zero), _mm256_cmpeq_epi16(v3, lf));
        const __m256i c0 = _mm256_and_si256(_mm256_cmpeq_epi16(v0, farUnit),
                                            _mm256_cmpeq_epi16(_mm256_loadu_si256(b), nearUnit));
        const __m256i c1 = _mm256_and_si256(_mm256_cmpeq_epi16(v1, farUnit),
                                            _mm256_cmpeq_epi16(_mm256_loadu_si256(b + 1), nearUnit));
        const __m256i c2 = _mm256_and_si256(_mm256_cmpeq_epi16(v2, farUnit),
                                            _mm256_cmpeq_epi16(_mm256_loadu_si256(b + 2), nearUnit));
        const __m256i c3 = _mm256_and_si256(_mm256_cmpeq_epi16(v3, farUnit),
                                            _mm256_cmpeq_epi16(_mm256_loadu_si256(b + 3), nearUnit));
        const __m256i any = _mm256_or_si256(_mm256_or_si256(_mm256_or_si256(s0, s1), _mm256_or_si256(s2, s3)),
                                            _mm256_or_si256(_mm256_or_si256(c0, c1), _mm256_or_si256(c2, c3)));
        if (_mm256_testz_si256(any, any)) continue;
        const RE_CHAR *at;
        const uint64_t stops0 = uint64_t(unsigned(_mm256_movemask_epi8(s0))) |
                                uint64_t(unsigned(_mm256_movemask_epi8(s1))) << 32;
        const uint64_t candidates0 = uint64_t(unsigned(_mm256_movemask_epi8(c0))) |
                                     uint64_t(unsigned(_mm256_movemask_epi8(c1))) << 32;
        if ((stops0 | candidates0) && Settle(plan, q, stops0, candidates0, &at, stop)) return at;
        const uint64_t stops1 = uint64_t(unsigned(_mm256_movemask_epi8(s2))) |
                                uint64_t(unsigned(_mm256_movemask_epi8(s3))) << 32;
        const uint64_t candidates1 = uint64_t(unsigned(_mm256_movemask_epi8(c2))) |
                                     uint64_t(unsigned(_mm256_movemask_epi8(c3))) << 32;
        if (Settle(plan, q + 32, stops1, candidates1, &at, stop)) return at;
    }
}

static LiteralPath Detected() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return LITERAL_AVX2;
    if (__builtin_cpu_supports("sse2")) return LITERAL_SSE2;
    return LITERAL_SCALAR;
}
#else
static LiteralPath Detected() { return LITERAL_SCALAR; }
#endif

static int g_forcedPath = -1;  // the test seam's choice; -1: the CPU's

static LiteralPath Path() {
    static const LiteralPath best = Detected();
    return g_forcedPath < 0 || g_forcedPath > int(best) ? best : LiteralPath(g_forcedPath);
}

LiteralPath ChosenLiteralPath() { return Path(); }

LiteralPath ForceLiteralPath(int path) {
    g_forcedPath = path;
    return Path();
}

// ------------------------------------------------------ the long search
//
// A literal of more than kJoined units: the two-way search over the part
// of the subject known to hold no stop, which a scan for the stops extends
// kAhead units past the window in turn. Within it, a window whose left end
// the last shift left unknown is first moved to the next start where the
// plan's two units lie (the vector loops' candidates); then its right part
// is compared from the split, its left part after. Every compare either
// moves the right part's reading on or is paid back by the shift after it,
// so the search makes at most about twice the subject's length in
// compares, each counted as a match-limit step, plus one look at each unit
// for the stops and one for the candidates.

static const size_t kAhead = 4096;  // units scanned for stops past the window

// How many units from p hold no stop: at least want, or fewer, *met, when
// the unit there is the first stop.
static size_t ScalarClear(const RE_CHAR *p, size_t want, bool *met) {
    for (size_t i = 0; i < want; ++i)
        if (Stops(p[i])) {
            *met = true;
            return i;
        }
    return want;
}

// The first start in [w, last] where the plan's two units lie, or last + 1.
static const RE_CHAR *ScalarCandidate(const CLiteralPlan &plan, const RE_CHAR *w, const RE_CHAR *last) {
    const RE_CHAR nearUnit = plan.units[plan.near], farUnit = plan.units[plan.far];
    for (; w <= last; ++w)
        if (w[plan.far] == farUnit && w[plan.near] == nearUnit) return w;
    return w;
}

#if REGEXP_LITERAL_X86
// How many of the first want units from p (an even address) lie before
// the next boundary of `bytes`: the vector loops' head, read one at a time.
static size_t HeadTo(const RE_CHAR *p, size_t want, uintptr_t bytes) {
    const size_t head = size_t((bytes - (reinterpret_cast<uintptr_t>(p) & (bytes - 1))) & (bytes - 1)) / 2;
    return head < want ? head : want;
}

// As ScalarClear, from an even address: one unit at a time to a 16-byte
// boundary, then aligned loads, which read the rest of the terminator's 16
// bytes, in its page but perhaps outside the subject.
__attribute__((target("sse2"), no_sanitize_address, no_sanitize_thread)) static size_t
Sse2Clear(const RE_CHAR *p, size_t want, bool *met) {
    const size_t head = HeadTo(p, want, 16);
    size_t i = ScalarClear(p, head, met);
    if (i < head) return i;  // a stop in the head
    const __m128i zero = _mm_setzero_si128();
    const __m128i lf = _mm_set1_epi16(short(u'\n'));
    for (; i < want; i += 8) {
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i *>(p + i));
        const unsigned mask =
            unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, zero), _mm_cmpeq_epi16(v, lf))));
        if (mask) {
            *met = true;
            return i + unsigned(__builtin_ctz(mask)) / 2;
        }
    }
    return i;
}

// As Sse2Clear, to a 32-byte boundary, 16 units per load.
__attribute__((target("avx2"), no_sanitize_address, no_sanitize_thread)) static size_t
Avx2Clear(const RE_CHAR *p, size_t want, bool *met) {
    const size_t head = HeadTo(p, want, 32);
    size_t i = ScalarClear(p, head, met);
    if (i < head) return i;  // a stop in the head
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lf = _mm256_set1_epi16(short(u'\n'));
    for (; i < want; i += 16) {
        const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i *>(p + i));
        const unsigned mask = unsigned(
            _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi16(v, zero), _mm256_cmpeq_epi16(v, lf))));
        if (mask) {
            *met = true;
            return i + unsigned(__builtin_ctz(mask)) / 2;
        }
    }
    return i;
}

// As ScalarCandidate, 8 starts per compare: unaligned loads of units known
// to be in the subject.
__attribute__((target("sse2"))) static const RE_CHAR *
Sse2Candidate(const CLiteralPlan &plan, const RE_CHAR *w, const RE_CHAR *last) {
    const __m128i nearUnit = _mm_set1_epi16(static_cast<short>(plan.units[plan.near]));
    const __m128i farUnit = _mm_set1_epi16(static_cast<short>(plan.units[plan.far]));
    for (; last - w >= 7; w += 8) {
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + plan.far));
        const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + plan.near));
        const unsigned mask = unsigned(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(f, farUnit), _mm_cmpeq_epi16(n, nearUnit))));
        if (mask) return w + unsigned(__builtin_ctz(mask)) / 2;
    }
    return ScalarCandidate(plan, w, last);
}

// As Sse2Candidate, 16 starts per compare.
__attribute__((target("avx2"))) static const RE_CHAR *
Avx2Candidate(const CLiteralPlan &plan, const RE_CHAR *w, const RE_CHAR *last) {
    const __m256i nearUnit = _mm256_set1_epi16(static_cast<short>(plan.units[plan.near]));
    const __m256i farUnit = _mm256_set1_epi16(static_cast<short>(plan.units[plan.far]));
    for (; last - w >= 15; w += 16) {
        const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + plan.far));
        const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + plan.near));
        const unsigned mask = unsigned(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi16(f, farUnit), _mm256_cmpeq_epi16(n, nearUnit))));
        if (mask) return w + unsigned(__builtin_ctz(mask)) / 2;
    }
    return ScalarCandidate(plan, w, last);
}
#endif

static size_t Clear(LiteralPath path, const RE_CHAR *p, size_t want, bool *met) {
#if REGEXP_LITERAL_X86
    if (path == LITERAL_AVX2) return Avx2Clear(p, want, met);
    if (path == LITERAL_SSE2) return Sse2Clear(p, want, met);
#endif
    (void)path;
    return ScalarClear(p, want, met);
}

static const RE_CHAR *Candidate(LiteralPath path, const CLiteralPlan &plan, const RE_CHAR *w,
                                const RE_CHAR *last) {
    // The window itself first: where candidates are everywhere, no loop is set up.
    if (w[plan.far] == plan.units[plan.far] && w[plan.near] == plan.units[plan.near]) return w;
#if REGEXP_LITERAL_X86
    if (path == LITERAL_AVX2) return Avx2Candidate(plan, w + 1, last);
    if (path == LITERAL_SSE2) return Sse2Candidate(plan, w + 1, last);
#endif
    (void)path;
    return ScalarCandidate(plan, w + 1, last);
}

// The two-way search of a long literal, as FindLiteral.
static const RE_CHAR *FindLong(const CLiteralPlan &plan, const RE_CHAR *s, const RE_CHAR **stop,
                               LiteralPath path) {
    if (reinterpret_cast<uintptr_t>(s) & 1) path = LITERAL_SCALAR;  // no aligned loads of units
    const RE_CHAR *const x = plan.units;
    const uint32_t m = plan.length, split = plan.split;
    const RE_CHAR *clear = s;  // [s, clear) holds no stop
    bool met = false;          // the unit at clear is the first stop
    const RE_CHAR *w = s;      // the window's start (never past clear)
    uint32_t known = 0;        // its first units known to match (a periodic literal's)
    uint64_t steps = 0;
    for (;;) {
        if (size_t(clear - w) < m) {
            if (met) {  // every window left holds the stop
                SpendSteps(steps);
                *stop = clear;
                return nullptr;
            }
            clear += Clear(path, clear, m - size_t(clear - w) + kAhead, &met);
            continue;
        }
        if (known == 0) {
            const RE_CHAR *const last = clear - m;
            w = Candidate(path, plan, w, last);
            if (w > last) continue;
        }
        uint32_t i = known > split ? known : split;
        const uint32_t from = i;
        while (i < m && w[i] == x[i]) ++i;
        steps += i - from;
        if (i < m) {  // the right part differs at i: no start up to i - split units on matches
            ++steps;
            w += i - split + 1;
            known = 0;
        } else {
            uint32_t k = split;
            while (k > known && w[k - 1] == x[k - 1]) --k;
            steps += split - k;
            if (k <= known) {
                SpendSteps(steps);
                return w;
            }
            ++steps;
            w += plan.period;
            known = plan.periodic ? m - plan.period : 0;
        }
        if (steps >= kStepChunk) {
            SpendSteps(steps);
            steps = 0;
        }
    }
}

const RE_CHAR *FindLiteral(const CLiteralPlan &plan, const RE_CHAR *s, const RE_CHAR **stop) {
    *stop = nullptr;
    const LiteralPath path = Path();
    if (plan.length > CLiteralPlan::kJoined) return FindLong(plan, s, stop, path);
    if (path == LITERAL_SCALAR || (reinterpret_cast<uintptr_t>(s) & 1)) return ScalarFrom(plan, s, stop);
#if REGEXP_LITERAL_X86
    // One unit at a time up to the first 64-byte boundary q at or after the
    // first start's far unit; the starts whose far unit lies before q.
    const uintptr_t first = reinterpret_cast<uintptr_t>(s + plan.far);
    const RE_CHAR *const q = reinterpret_cast<const RE_CHAR *>((first + 63) & ~uintptr_t(63));
    const RE_CHAR *const lastStart = q - plan.far;
    const RE_CHAR head = plan.units[0];
    for (const RE_CHAR *p = s; p != q; ++p) {
        const RE_CHAR c = *p;
        if (p < lastStart && c == head && LiteralAt(plan, p)) return p;
        if (Stops(c)) {
            *stop = p;
            return nullptr;
        }
    }
    return path == LITERAL_AVX2 ? Avx2From(plan, q, stop) : Sse2From(plan, q, stop);
#else
    return ScalarFrom(plan, s, stop);
#endif
}
