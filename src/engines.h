// What the matching engines share, and what each one offers the match
// driver (regmatch.cpp): the exact node tests, the engines' limits, and the
// entry points of the start filter (start_filter.cpp), the deterministic
// pass (dfa.cpp) and the bounded walk (walk.cpp). The thread simulation and
// the driver live in regmatch.cpp. The tests here run in every engine's
// inner loop, so they are inline.
#ifndef REGEXP_ENGINES_H
#define REGEXP_ENGINES_H

#include "internal.h"

#include <cstring>

// ------------------------------------------------------------------ limits

// The bounded walk: its marks, jobs and spans are fixed buffers on the
// native stack, so that it needs no host memory.
const uint32_t kWalkMarks = 4096;   // bits: rows x (subject length + 1)
const uint32_t kWalkLength = 1024;  // longer subjects are left to the threads
const uint32_t kWalkJobs = 256;
const int32_t kWalkParens = 16;
const uint32_t kWalkNodes = 512;    // a larger automaton is not looked at

// The subject's copy: a block this many bytes larger than needed is used
// again; a new one is rounded up to half of it.
const uint64_t kSubjectSlack = 128;

// ---------------------------------------------------------- exact node tests
//
// The tests of the consuming nodes as the engines other than the threads
// make them, with Ignore Case off (the threads' folding tests are in
// regmatch.cpp); the structural ones (Consumes, ConsumedChars, IsBound) are
// the node's own.

inline bool AnyMatches(RE_CHAR c) { return c != 0 && c != u'\n'; }

// Whether a node of kind K, which takes one character, takes c.
template <NODE_KIND K> inline bool TakesOne(const CNode *n, RE_CHAR c) {
    static_assert(K == NK_ANY || K == NK_CHAR || K == NK_INCLSET || K == NK_EXCLSET,
                  "a node that takes one character");
    switch (K) {
    case NK_ANY: return AnyMatches(c);
    case NK_CHAR: return c == static_cast<const CCharNode *>(n)->GetChar();
    case NK_INCLSET: return static_cast<const CInclSetNode *>(n)->Contains(c);
    default: return !static_cast<const CExclSetNode *>(n)->Contains(c);
    }
}

// Whether a consuming node takes c as the character `consumed` characters
// into it (always 0 but inside a run).
inline bool TakesAt(const CNode *n, uint32_t consumed, RE_CHAR c) {
    switch (n->GetKind()) {
    case NK_ANY: return TakesOne<NK_ANY>(n, c);
    case NK_CHAR: return TakesOne<NK_CHAR>(n, c);
    case NK_INCLSET: return TakesOne<NK_INCLSET>(n, c);
    case NK_EXCLSET: return TakesOne<NK_EXCLSET>(n, c);
    default: return c == static_cast<const CLitsNode *>(n)->GetValue()[consumed];
    }
}

// Whether a consuming node's test holds at pos (c = *pos); *length: the
// characters it consumes. A run needs its length in characters from pos.
inline bool ExactTest(const CNode *n, const RE_CHAR *pos, RE_CHAR c, size_t *length) {
    *length = 1;
    switch (n->GetKind()) {
    case NK_ANY: return TakesOne<NK_ANY>(n, c);
    case NK_CHAR: return TakesOne<NK_CHAR>(n, c);
    case NK_INCLSET: return TakesOne<NK_INCLSET>(n, c);
    case NK_EXCLSET: return TakesOne<NK_EXCLSET>(n, c);
    default: {
        const CLitsNode *lits = static_cast<const CLitsNode *>(n);
        *length = lits->GetLength();
        return std::memcmp(pos, lits->GetValue(), *length * sizeof(RE_CHAR)) == 0;
    }
    }
}

// The look-aheads pass at most this many group bounds on their way to a
// consuming node; beyond them the node is left to its own step.
const uint32_t kLookAheadBounds = 8;

// Walks from n past group bounds, calling visit(bound) on each in turn; a
// visit that returns false stops the walk there. Returns where the walk
// stopped: the first node that is not a bound (null at the automaton's
// end), or a bound: the one a visit refused, or the one past
// kLookAheadBounds of them.
template <class Node, class Visit> inline Node *SkipBounds(Node *n, Visit visit) {
    for (uint32_t k = 0; n && n->IsBound(); n = n->GetNext(), ++k)
        if (k == kLookAheadBounds || !visit(static_cast<const CParenNode *>(n))) break;
    return n;
}

// ------------------------------------------------------------ start filter

// The first position from `from` where the pattern can begin, or the first
// line feed (the search loop cannot pass it), or the end.
const RE_CHAR *NextStart(const CStartFilter &f, const RE_CHAR *from, const RE_CHAR *end);

// ------------------------------------------------------- deterministic pass

// The pass for a pattern; null when the automaton is too large for it.
CDfa *NewDfa(const CPattern &pattern);
// Reads a subject. *restart: where the search loop may begin (the subject's
// start when there is no loop or nothing better is known).
DfaVerdict RunDfa(CDfa &dfa, const RE_CHAR *subject, uint32_t length, const RE_CHAR **restart);
// Whether the pass is not worth keeping for this pattern.
bool DfaUnfit(const CDfa &dfa);

// ------------------------------------------------------------ bounded walk

// Readies the pattern's automaton for the walk: the rows of marks it needs,
// or -1 when the walk does not cover it.
int32_t PrepareWalk(const CPattern &pattern);
// Whether a subject of this length fits the walk's marks.
inline bool WalkFits(uint32_t length, uint32_t rows) {
    return length <= kWalkLength && (uint64_t(length) + 1) * rows <= kWalkMarks;
}
// Walks subject[0, length] from `from` (0, or a position where the search
// loop's thread was the only one alive). On WALK_FOUND, bounds[2i] and
// bounds[2i + 1] are where the winner's group i starts and ends (-1: not
// set), for i below ctParens.
WalkResult WalkSubject(const CNode *start, uint32_t rows, const RE_CHAR *subject, uint32_t length,
                       int32_t from, int32_t ctParens, int32_t *bounds);

#endif  // REGEXP_ENGINES_H
