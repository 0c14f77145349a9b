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

inline bool AnyMatches(RE_CHAR c) { return c != 0 && c != u'\n'; }

inline bool Consumes(const CNode *n) {
    switch (n->GetKind()) {
    case NK_ANY: case NK_CHAR: case NK_LITS: case NK_INCLSET: case NK_EXCLSET: return true;
    default: return false;
    }
}

// Whether a consuming node's test holds at pos (c = *pos), with Ignore Case
// off; *length: the characters it consumes.
inline bool ExactTest(const CNode *n, const RE_CHAR *pos, RE_CHAR c, size_t *length) {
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
