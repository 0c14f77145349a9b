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
//
// Every bound an engine keeps to, with its reason. None changes a result:
// where an engine would pass one, it gives up or declines and the next one
// (in the end the threads, which have no such limit) decides.

// The thread simulation (regmatch.cpp). States live in slots of host
// blocks; the matcher's own block holds the first ones, chunks then double.
const uint32_t kFirstSlots = 32;        // slots in the matcher's block: most matches need no more
const uint32_t kFirstChunkSlots = 16;   // the first chunk, when the block holds none
const uint32_t kMaxChunkSlots = 4096;   // chunks stop doubling here, to waste little

// The subject's copy: a block at most this many bytes larger than needed is
// used again; a new one is rounded up to half of it, so that lines of about
// the same length share one block.
const uint64_t kSubjectSlack = 128;

// The look-aheads of the threads' forks, the walk and the folded search
// pass at most this many group bounds on their way to a consuming node;
// beyond them the node is left to its own step.
const uint32_t kLookAheadBounds = 8;

// The start filter (start_filter.cpp), built with fixed arrays: a pattern
// whose first nodes need more gets no filter, or (past kFilterFirsts, in
// internal.h) a filter by the first characters alone.
const uint32_t kFilterPending = 64;  // paths waiting to be followed
const uint32_t kFilterSeen = 128;    // nodes looked at
// The pass's skip rests after this many skips in a row shorter than
// kSkipShort units, for kSkipRest positions: there the skip costs more
// than the table steps it saves.
const uint32_t kSkipShort = 4;
const uint32_t kSkipShortRun = 16;
const uint32_t kSkipRest = 1024;

// The deterministic pass (dfa.cpp).
const uint64_t kDfaMaxPlaces = uint64_t(1) << 16;    // more: its scratch would outweigh it
const uint64_t kDfaKeptBytes = 256 * 1024;           // states kept between subjects
const uint64_t kDfaMaxBytes = 8 * 1024 * 1024;       // states made for one subject, at most
const uint64_t kDfaBudgetPerCopy = 4;                // ... else this many times the subject's copy
const uint64_t kDfaBudgetMargin = 16 * 1024;         // room for the arena's next chunk
const uint32_t kDfaArenaFirstChunk = 16 * 1024;      // the states' arena chunks
const uint32_t kDfaArenaMaxChunk = 256 * 1024;
const uint32_t kDfaFirstTable = 256;                 // slots of the state table, doubling
// Making states is the pass's cost: where it does not stay below this per
// character read, plus a start, the simulation is cheaper and the pass
// gives up on the subject. A state costs its places and kDfaStateCost.
const uint64_t kDfaCostPerChar = 8;
const uint64_t kDfaCostBase = 65536;
const uint64_t kDfaStateCost = 8;
// Where the budget is spent again before the states have lasted this many
// characters each, the pass gives up on the subject rather than drop them.
const uint64_t kDfaMinCharsPerState = 10;
const uint32_t kDfaGiveUps = 4;       // subjects given up on before the pass is dropped
const uint32_t kDfaChainTests = 64;   // a run read with one word has at most its bits
const uint32_t kDfaRecentSets = 8;    // sets remembered while classes are built

// The bounded walk (walk.cpp): its marks, jobs and spans are fixed buffers
// on the native stack (about 5 KiB), so that it needs no host memory.
const uint32_t kWalkMarks = 4096;   // bits: rows x (subject length + 1)
const uint32_t kWalkLength = 1024;  // longer subjects are left to the threads
const uint32_t kWalkJobs = 256;     // more waiting: the walk declines
const int32_t kWalkParens = 16;     // more groups: not walked
const uint32_t kWalkNodes = 512;    // a larger automaton is not looked at
const uint32_t kWalkFewWords = 8;   // marks cleared with fixed stores, not memset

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
