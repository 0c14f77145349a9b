// The start filter: where the unanchored search loop may skip to, with
// Ignore Case off. Built once per pattern from the first consuming nodes of
// every path from the loop's pattern branch (a small fixed budget of them:
// kFilterPending, kFilterSeen, kFilterFirsts); a path that may match
// without consuming, or begins at an anchor or a node that takes almost any
// character, leaves no filter; building costs at most kFilterSeen nodes
// looked at, each against those seen. At a match, NextStart passes over the
// positions where no first node can match, eight or 32 units at a time
// where SSE2 is there, and costs one look at each unit it passes; the
// thread simulation and the deterministic pass use it while the search
// loop's thread is alone. Never with Ignore Case on, where each comparison
// calls foldCase.
//
// Tested by tests/match_test.cpp, tests/differential_test.cpp and
// tests/reference_matcher_test.cpp (through the matches it speeds up).
#include "engines.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The pairs of units a match can begin with, from the listed first nodes:
// a run's first two, a character's or a set member's alone (second 0, any
// unit after it). None when there are more than kPairs.
static void BuildPairs(CStartFilter &f) {
    uint32_t count = 0;
    auto add = [&f, &count](RE_CHAR first, RE_CHAR second) {
        for (uint32_t i = 0; i < count; ++i) {
            if (f.pairFirst[i] != first) continue;
            if (f.pairSecond[i] == 0 || f.pairSecond[i] == second) return true;  // covered
            if (second == 0) {  // the first alone covers this pair
                f.pairSecond[i] = 0;
                return true;
            }
        }
        if (count == CStartFilter::kPairs) return false;
        f.pairFirst[count] = first;
        f.pairSecond[count++] = second;
        return true;
    };
    for (uint32_t i = 0; i < f.ctFirsts; ++i) {
        const CStartFilter::First &first = f.firsts[i];
        if (first.set) {
            for (const RE_CHAR *m = first.value; *m; ++m)
                if (!add(*m, 0)) return;
        } else if (!add(first.value[0], first.length >= 2 ? first.value[1] : RE_CHAR(0))) {
            return;
        }
    }
    // A pair widened to its first alone may cover another of the same first.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        bool covered = false;
        for (uint32_t j = 0; j < count && !covered; ++j)
            covered = j != i && f.pairFirst[j] == f.pairFirst[i] && f.pairSecond[j] == 0 &&
                      (f.pairSecond[i] != 0 || j < i);
        if (covered) continue;
        f.pairFirst[kept] = f.pairFirst[i];
        f.pairSecond[kept++] = f.pairSecond[i];
    }
    f.ctPairs = kept;
}

// The units at which NextStart stops at once and spends nothing. Where
// the first nodes are not listed (the table decides), every first unit.
// Else, for each unit, the first listed node in order that decides on it
// alone (a set that holds it, the single character) says yes, and a long
// run beginning with it (whose comparison counts for the match limit)
// says no; a run of 2 to 15 units decides nothing, so a unit no node
// decides is not sure. One reading of the first units, not of every unit
// below 256 against every node: a compile of "Sherlock Holmes" takes so
// 2.4k instructions, not 5.0k.
static void BuildSure(CStartFilter &f) {
    if (f.ctFirsts == 0) {
        std::memcpy(f.sure, f.bits, sizeof f.sure);
        return;
    }
    uint64_t decided[4] = {0, 0, 0, 0};
    auto decide = [&f, &decided](RE_CHAR c, bool yes) {
        if (c >= 256) return;
        const uint64_t bit = uint64_t(1) << (c & 63);
        if (decided[c >> 6] & bit) return;
        decided[c >> 6] |= bit;
        if (yes && f.Has(c)) f.sure[c >> 6] |= bit;
    };
    for (uint32_t i = 0; i < f.ctFirsts; ++i) {
        const CStartFilter::First &first = f.firsts[i];
        if (first.set) {
            for (const RE_CHAR *m = first.value; *m; ++m) decide(*m, true);
        } else if (first.length == 1) {
            decide(first.value[0], true);
        } else if (first.length >= kFilterChargedRun) {
            decide(first.value[0], false);
        }
    }
}

// The first consuming nodes of every path from the loop's pattern branch,
// walked through forks and group marks with a small fixed budget; a path
// that may match without consuming, begins at an anchor or a node that
// takes almost any character leaves no filter.
void CPattern::BuildStartFilter(const CNode *loop) {
    BuildLiteralPlan(loop);  // the literal search, when the pattern is one literal
    const CNode *pending[kFilterPending];
    const CNode *seen[kFilterSeen];
    uint32_t ctPending = 0, ctSeen = 0;
    CStartFilter f;
    bool listed = true;  // every first consuming node is in f.firsts
    auto add = [&f](RE_CHAR c) {
        if (c >= 256) return false;
        uint64_t &word = f.bits[c >> 6];
        const uint64_t bit = uint64_t(1) << (c & 63);
        if (!(word & bit)) {
            word |= bit;
            f.low = f.count == 0 || c < f.low ? c : f.low;
            f.high = f.count == 0 || c > f.high ? c : f.high;
            ++f.count;
            f.single = c;
        }
        return true;
    };
    pending[ctPending++] = loop->GetNext();
    while (ctPending > 0) {
        const CNode *n = pending[--ctPending];
        if (!n) return;  // the end of the automaton, reached without consuming
        bool known = false;
        for (uint32_t i = 0; i < ctSeen && !known; ++i) known = seen[i] == n;
        if (known) continue;
        if (ctSeen == DIM(seen)) return;
        seen[ctSeen++] = n;
        const NODE_KIND kind = n->GetKind();
        if (kind == NK_FORK) {
            const CForkNode *fork = static_cast<const CForkNode *>(n);
            if (ctPending + 2 > DIM(pending)) return;
            pending[ctPending++] = fork->GetAlternate();
            pending[ctPending++] = fork->GetNext();
            continue;
        }
        if (kind == NK_OPEN || kind == NK_CLOSE) {
            if (ctPending == DIM(pending)) return;
            pending[ctPending++] = n->GetNext();
            continue;
        }
        if (kind == NK_EOL) continue;  // holds only at the end
        CStartFilter::First first;
        if (kind == NK_CHAR) {
            const CCharNode *c = static_cast<const CCharNode *>(n);
            if (!add(c->GetChar())) return;
            first = {false, 1, c->GetCharPtr()};
        } else if (kind == NK_LITS) {
            const CLitsNode *l = static_cast<const CLitsNode *>(n);
            if (!l->GetValue() || !l->GetValue()[0] || !add(l->GetValue()[0])) return;
            first = {false, static_cast<uint32_t>(l->GetLength()), l->GetValue()};
        } else if (kind == NK_INCLSET) {
            const CInclSetNode *set = static_cast<const CInclSetNode *>(n);
            if (!set->GetValue()) return;
            for (const RE_CHAR *m = set->GetValue(); *m; ++m)
                if (!add(*m)) return;
            first = {true, 1, set->GetValue()};
        } else {
            return;  // any character, an excluding set, an anchor at the beginning
        }
        if (f.ctFirsts < DIM(f.firsts))
            f.firsts[f.ctFirsts++] = first;
        else
            listed = false;
    }
    if (f.count == 0) return;
    // Each distinct first unit needs a pair of its own: past kPairs of them
    // (a class like \w) there is no need to try.
    if (listed && f.count <= CStartFilter::kPairs) BuildPairs(f);
    // When no first node is a run of two or more characters, the table
    // answers exactly and the nodes need no second look.
    bool exact = true;
    for (uint32_t i = 0; i < f.ctFirsts && exact; ++i) exact = f.firsts[i].set || f.firsts[i].length == 1;
    if (!listed || exact) f.ctFirsts = 0;
    BuildSure(f);
    f.loop = loop;
    m_filter = f;
}

// A long first run's comparison, for the match limit.
REGEXP_COLD static void SpendRun(uint32_t length) { SpendSteps(length); }

// Whether one of the pattern's first consuming nodes matches at p (each
// compared exactly, as with Ignore Case off); true when they are not listed.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((always_inline))  // as before its spend was added: the skip loops call it
#endif
static inline bool CanBegin(const CStartFilter &f, const RE_CHAR *p, const RE_CHAR *end) {
    if (f.ctFirsts == 0) return true;
    const size_t left = size_t(end - p);
    for (uint32_t i = 0; i < f.ctFirsts; ++i) {
        const CStartFilter::First &first = f.firsts[i];
        if (first.set) {
            if (WcsChr(first.value, *p)) return true;
        } else if (first.length <= left && first.value[0] == *p) {
            // A long run's comparison counts for the match limit.
            if (__builtin_expect(first.length >= kFilterChargedRun, 0)) SpendRun(first.length);
            if (std::memcmp(p, first.value, first.length * sizeof(RE_CHAR)) == 0) return true;
        }
    }
    return false;
}

// The first position from `from` where the pattern can begin, or the first
// line feed (the search loop cannot pass it), or the end.
#if defined(__SSE2__)
// The pairs' search, 8 positions a time: a candidate is a line feed or a
// position whose unit and the next one are a pair (or whose unit is a pair's
// first alone); the first nodes decide. Returns where it stopped: a
// position that the caller decides, or one fewer than 9 units from the end.
static const RE_CHAR *PairCandidates(const CStartFilter &f, const RE_CHAR *p, const RE_CHAR *end) {
    // A second of 0 takes any unit: its lanes hold all ones in anySecond.
    __m128i first[CStartFilter::kPairs], second[CStartFilter::kPairs], anySecond[CStartFilter::kPairs];
    const uint32_t pairs = f.ctPairs;
    for (uint32_t k = 0; k < pairs; ++k) {
        first[k] = _mm_set1_epi16(static_cast<short>(f.pairFirst[k]));
        second[k] = _mm_set1_epi16(static_cast<short>(f.pairSecond[k]));
        anySecond[k] = _mm_cmpeq_epi16(second[k], _mm_setzero_si128());
    }
    const __m128i lf = _mm_set1_epi16(u'\n');
    const __m128i low = _mm_set1_epi16(static_cast<short>(f.low));
    const __m128i span = _mm_set1_epi16(static_cast<short>(f.high - f.low));
    for (; end - p >= 9; p += 8) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        // Most blocks hold no unit in the first characters' range: passed
        // over before any pair is compared.
        const __m128i outside = _mm_subs_epu16(_mm_sub_epi16(v0, low), span);
        __m128i hit = _mm_cmpeq_epi16(v0, lf);
        if (_mm_movemask_epi8(_mm_or_si128(hit, _mm_cmpeq_epi16(outside, _mm_setzero_si128()))) == 0)
            continue;
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 1));
        for (uint32_t k = 0; k < pairs; ++k) {
            const __m128i two = _mm_or_si128(anySecond[k], _mm_cmpeq_epi16(v1, second[k]));
            hit = _mm_or_si128(hit, _mm_and_si128(_mm_cmpeq_epi16(v0, first[k]), two));
        }
        for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit)); mask; mask &= mask - 1) {
            const RE_CHAR *q = p + __builtin_ctz(mask) / 2;
            mask &= mask - 1;  // both bytes of the unit
            if (*q == u'\n' || CanBegin(f, q, end)) return q;
        }
    }
    return p;
}
#endif

// NextStart for one first unit: its blocks searched, each hit decided.
static const RE_CHAR *NextSingle(const CStartFilter &f, const RE_CHAR *p, const RE_CHAR *end) {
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
        bool placed = false;  // on the unit or a line feed: nothing to scan
        for (; end - p >= 8; p += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i hit = _mm_or_si128(_mm_cmpeq_epi16(v, wanted), _mm_cmpeq_epi16(v, lf));
            const int mask = _mm_movemask_epi8(hit);
            if (mask) {
                p += __builtin_ctz(static_cast<unsigned>(mask)) / 2;
                placed = true;
                break;
            }
        }
        if (!placed)
#endif
            while (p < end && *p != c && *p != u'\n') ++p;
        if (p == end || *p == u'\n' || CanBegin(f, p, end)) return p;
        ++p;
    }
}

const RE_CHAR *NextStart(const CStartFilter &f, const RE_CHAR *from, const RE_CHAR *end) {
    const RE_CHAR *p = from;
    if (f.multi && MultiLiteralNext(*f.multi, from, end, &p)) return p;
    if (f.count == 0) return from;  // the multi-literal search alone, and it is off
    if (f.count != 1 && f.ctPairs > 0) {
#if defined(__SSE2__)
        p = PairCandidates(f, p, end);
#endif
        for (; p < end; ++p)
            if (*p == u'\n' || (f.Has(*p) && CanBegin(f, p, end))) return p;
        return end;
    }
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
    return NextSingle(f, p, end);
}
