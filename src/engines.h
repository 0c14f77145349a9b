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
// A first run of at least this many units counts its comparison at a
// candidate for the match limit; shorter ones cost too little to count.
const uint32_t kFilterChargedRun = 16;

// The multi-literal search (multi_literal.cpp). Its table is made at the
// first search that needs it and kept with the pattern.
const uint32_t kMultiPending = 64;        // paths waiting to be followed: more, no search
const uint32_t kMultiMaxDepth = 32;       // units of each literal searched for: the rest is the engines'
const uint64_t kMultiMaxTableBytes = uint64_t(8) << 20;  // a larger automaton: no search

// The deterministic pass (dfa.cpp).
const uint64_t kDfaMaxPlaces = uint64_t(1) << 16;    // more: its scratch would outweigh it
const uint64_t kDfaKeptBytes = 256 * 1024;           // states kept between subjects
// The states made for one subject may take kDfaBudgetPerCopy times the
// subject's copy, but no less than twice kDfaKeptBytes and no more than
// kDfaMaxBytes; past that they are dropped and made again as reached.
const uint64_t kDfaBudgetPerCopy = 4;
const uint64_t kDfaMaxBytes = 8 * 1024 * 1024;
const uint64_t kDfaBudgetMargin = 16 * 1024;         // room for the arena's next chunk
const uint32_t kDfaArenaFirstChunk = 16 * 1024;      // the states' arena chunks
const uint32_t kDfaArenaMaxChunk = 256 * 1024;
const uint32_t kDfaFirstTable = 256;                 // slots of the state table, doubling
// From the first refill of a subject on, the states must last this many
// characters each on average, or at the next refill the pass gives up on
// the subject: making a state costs about as much as the threads' sweep of
// one position, so the pass then costs at most a tenth more than the
// threads (and one budget's worth of states).
const uint64_t kDfaMinCharsPerState = 10;
// Making states costs about their bytes: one budget's worth of them is the
// warm-up, and past it they may take this many bytes per character read
// (a state of about 8 places per character), or the pass gives up where
// the threads are cheaper.
const uint64_t kDfaBytesPerChar = 64;
const uint32_t kDfaGiveUps = 4;       // subjects given up on before the pass is dropped
const uint32_t kDfaChainTests = 64;   // a run read with one word has at most its bits
const uint32_t kDfaRecentSets = 8;    // sets remembered while classes are built
// Units above 255 get classes by page: one for a page that every node takes
// or refuses whole; a map of the page's units for at most kDfaMappedPages
// pages taken partly, while the places x classed units stay below
// kDfaClassWork (the other units step without the table).
const uint32_t kDfaMappedPages = 16;
const uint64_t kDfaClassWork = uint64_t(1) << 24;
// Words of the classes' scratch on the stack (1 KiB): enough when no page is
// mapped; more is a host block while the classes are built.
const uint64_t kDfaClassScratch = 128;
// The pass's skip by the start filter rests after kSkipShortRun skips in
// a row shorter than kSkipShort units, for the next kSkipRest units: there
// the skip costs more than the table steps it saves, and while it rests
// the table steps need not stop where the loop's thread is alone.
const int32_t kSkipShort = 4;
const uint32_t kSkipShortRun = 16;
const int32_t kSkipRest = 4096;

// The bounded walk (walk.cpp): its marks, jobs and spans are fixed buffers
// on the native stack (about 5 KiB), so that it needs no host memory.
const uint32_t kWalkMarks = 4096;   // bits: rows x (subject length + 1)
const uint32_t kWalkLength = 1024;  // longer subjects are left to the threads
const uint32_t kWalkJobs = 256;     // more waiting: the walk declines
const int32_t kWalkParens = 16;     // more groups: not walked
const uint32_t kWalkNodes = 512;    // a larger automaton is not looked at
const uint32_t kWalkFewWords = 8;   // marks cleared with fixed stores, not memset

// The straight matcher (straight.cpp): its steps live in the node list's
// arena, made at the compile. Past kStraightTables distinct tables of
// single-character tests, a step tests its node instead.
const uint32_t kStraightTables = 64;
const uint32_t kStraightTable = 257;  // bytes: units 0 to 255, then every unit above
// The bound slots a run writes: 2 per group and one for the steps that
// write none (the callers' arrays hold them all).
const uint8_t kStraightNoMark = 2 * kWalkParens;
const uint32_t kStraightBounds = 2 * kWalkParens + 1;

// The one-pass capture run (onepass.cpp): fixed buffers on the native stack
// (about 5 KiB). A larger automaton or more groups are left to the threads;
// a position whose ways need more gives the run up for the threads.
const uint32_t kOnePassNodes = 512;   // node ids below it: a bit each for the visits
const uint32_t kOnePassWays = 64;     // nodes looked at from one position
const uint32_t kOnePassBounds = 32;   // group bounds on the way to one consuming node
const uint32_t kOnePassParens = 16;   // groups
const uint32_t kOnePassKnown = 64;    // cached looks (a power of two)
const uint32_t kOnePassKnownBounds = 4;  // bounds of a cached look
// A run that gave up after reading more than this many units is a miss;
// after kOnePassMisses of them the pattern leaves its matches to the threads.
const uint32_t kOnePassCheapMiss = 256;
const uint32_t kOnePassMisses = 4;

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

// The steps a node's test of c counts beyond the node itself, for the
// match limit: the units a run compares, the members a set searches.
inline uint64_t TestSteps(const CNode *n, RE_CHAR c, bool fold) {
    switch (n->GetKind()) {
    case NK_LITS: return static_cast<const CLitsNode *>(n)->GetLength();
    case NK_INCLSET: return static_cast<const CInclSetNode *>(n)->SearchedMembers(c, fold);
    case NK_EXCLSET: return static_cast<const CExclSetNode *>(n)->SearchedMembers(c, fold);
    default: return 0;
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

// ------------------------------------------------------- straight matcher

// What a step of the straight path does, after it writes the position into
// its mark's bound slot: a bound alone, an anchor, one unit (a character; a
// table; a node), a loop as far as it goes (the same three), X+ by a table,
// a table's loop or X+ then a character (\d+-, with the bound between),
// a run of literals, or the end of the path.
enum StraightKind : uint8_t {
    SK_BOUND, SK_BOL, SK_EOL, SK_CHAR, SK_ONE, SK_ONE_NODE, SK_CHAR_LOOP, SK_LOOP, SK_LOOP_NODE,
    SK_PLUS, SK_LOOP_CHAR, SK_PLUS_CHAR, SK_LITS, SK_END
};
struct StraightStep {
    uint8_t kind;      // a StraightKind
    uint8_t mark;      // the bound slot it writes, 2 x group + (0 open, 1 close), or kStraightNoMark
    RE_CHAR unit;      // SK_CHAR, SK_CHAR_LOOP, SK_*_CHAR: the character (never 0)
    uint32_t aux;      // SK_LITS: its units; SK_*_CHAR: the bound slot written before the character
    const void *ref;   // the table (kStraightTable bytes), the node, or the literals' units
};

// ------------------------------------------------------------ start filter

// The first position from `from` where the pattern can begin, or the first
// line feed (the search loop cannot pass it), or the end.
const RE_CHAR *NextStart(const CStartFilter &f, const RE_CHAR *from, const RE_CHAR *end);

// The same by the multi-literal search: *next, the first position from
// `from` where one of the literals begins, or the first line feed, or the
// end. False (and *next untouched) when the search is off or could not be
// made within its bounds: the start filter's table decides.
bool MultiLiteralNext(CMultiLiteral &search, const RE_CHAR *from, const RE_CHAR *end,
                      const RE_CHAR **next);

// ------------------------------------------------------- deterministic pass

// The pass for a pattern; null when the automaton is too large for it.
CDfa *NewDfa(const CPattern &pattern);
// Reads a subject. *restart: where the search loop may begin (the subject's
// start when there is no loop or nothing better is known). *end: null, or
// after a match, where the winner's whole match ends when the pass knows
// it (a run of single-character tests): *restart is then where it begins.
// *unfit: the pass is not worth keeping for this pattern (it met a node it
// cannot follow, or gave up on kDfaGiveUps subjects).
DfaVerdict RunDfa(CDfa &dfa, const RE_CHAR *subject, uint32_t length, const RE_CHAR **restart,
                  const RE_CHAR **end, bool *unfit);

// ------------------------------------------------------- one-pass capture

enum OnePassResult { ONEPASS_FOUND, ONEPASS_NONE, ONEPASS_AMBIGUOUS };
// Whether an automaton of this size fits the run's buffers.
bool OnePassFits(uint32_t nodeCount, int32_t parens);
// The match that begins at subject[from] by the automaton from start (the
// pattern's entry past its search loop), Ignore Case off, no unit 0 before
// subject[length]: FOUND with the winner's spans (into subject) and *end;
// NONE: no match begins there; AMBIGUOUS: more than one state would live,
// or a bound was passed (the threads decide); then *end is where it stopped.
// bolHolds: "^" holds at 0; reach: OnePassReach of the automaton.
OnePassResult RunOnePass(const CNode *start, const RE_CHAR *subject, uint32_t length,
                         uint32_t from, bool bolHolds, int32_t parens, uint32_t reach,
                         PAREN_SPAN *spans, uint32_t *end);
// The largest minimum length of a node: farther from the end, no node is
// pruned and "$" holds nowhere.
uint32_t OnePassReach(const CNodeList &nodes);

// ------------------------------------------------------------ bounded walk

// Whether a fork closes a loop around one character or set whose every
// character the first test after the loop's exit refuses.
bool AlternateExcludesBody(const CForkNode &fork);
// Readies the pattern's automaton for the walk: the rows of marks it needs,
// or -1 when the walk does not cover it.
int32_t PrepareWalk(const CPattern &pattern);
// Whether a subject of this length fits the walk's marks.
inline bool WalkFits(uint32_t length, uint32_t rows) {
    return length <= kWalkLength && (uint64_t(length) + 1) * rows <= kWalkMarks;
}

// One walk over subject[0, length] of an automaton that PrepareWalk readied.
// Positions are offsets into the subject. The driver keeps it in its own
// frame (it needs no host memory) and reads the winner's spans from it.
class CWalk {
public:
    // loop: the pattern's search loop (null for an anchored one), where the
    // whole match begins as the walk leaves it; bolHolds: the first unit is
    // the subject's beginning, where "^" holds (else it holds nowhere).
    CWalk(const RE_CHAR *subject, uint32_t length, const CNode *loop = nullptr, bool bolHolds = true)
        : m_s(subject), m_length(int32_t(length)), m_stride(length + 1), m_loop(loop),
          m_bol(bolHolds ? 0 : -1) {}
    // From `from`: the search's start, or a position where the search
    // loop's thread was the only one alive (none begun earlier reaches the end).
    WalkResult Run(const CNode *start, uint32_t rows, int32_t from);
    // After a success, where the winner's group i starts and ends; -1: not set.
    int32_t Start(int32_t i) const { return m_bounds[2 * i]; }
    int32_t End(int32_t i) const { return m_bounds[2 * i + 1]; }
    // After a success, where the whole match begins and ends. The walk is
    // depth first and never comes back to the search loop from its body, so
    // the winner began where the loop was last stepped from.
    int32_t WholeBegin() const { return m_wholeBegin; }
    int32_t WholeEnd() const { return m_wholeEnd; }

private:
    // A place to go on from, or a group bound to restore on the way back.
    struct WalkJob {
        const void *ref;  // the node
        int32_t pos;      // its position; the last one, for a run; a bound's earlier value
        int32_t kind;     // kNodeJob; kRunJob - the run's first position; or a bound:
                          // 2 x group + (0 start, 1 end)
    };
    static const int32_t kNodeJob = -1;
    static const int32_t kRunJob = -2;  // the same node waiting at each of a run of positions
    enum Step { GO_ON, DEAD, FULL, PASSED };
    // Where a fork sends the walk: in two registers, so that the position
    // and node of the caller's loop need not live in memory.
    struct Turn {
        const CNode *n;
        int32_t pos;
        int32_t step;
    };

    uint32_t Bit(uint32_t row, int32_t pos) const { return (row - 1) * m_stride + uint32_t(pos); }
    bool Marked(const CNode *n, int32_t pos) const {
        const uint32_t row = n->GetWalkRow();
        if (row == 0) return false;
        const uint32_t bit = Bit(row, pos);
        return ((m_marks[bit >> 6] >> (bit & 63)) & 1) != 0;
    }
    // Marks a bit; false if it was set already.
    bool SetMark(uint32_t bit) {
        uint64_t &word = m_marks[bit >> 6];
        const uint64_t mask = uint64_t(1) << (bit & 63);
        if (word & mask) return false;
        word |= mask;
        return true;
    }
    // Marks (n, pos) as stepped from; false if it already was.
    bool Mark(const CNode *n, int32_t pos) {
        const uint32_t row = n->GetWalkRow();
        return row == 0 || SetMark(Bit(row, pos));
    }
    // Whether n may be stepped from at pos: not pruned, not marked (and marks it).
    bool Enter(const CNode *n, int32_t pos) {
        return n->GetMinLength() <= m_length - pos && Mark(n, pos);
    }
    bool Dies(const CNode *n, int32_t pos) const;
    Turn Fork(const CForkNode &fork, int32_t pos);
    template <NODE_KIND K> Turn Loop(const CForkNode &fork, int32_t pos);
    Step Follow(const CNode *n, int32_t pos);
    bool Push(const void *ref, int32_t pos, int32_t kind) {
        if (m_top == kWalkJobs) return false;
        m_jobs[m_top++] = WalkJob{ref, pos, kind};
        return true;
    }
    // The alternate waiting at every position of [from, to], the last on top.
    bool PushRun(const CNode *alternate, int32_t from, int32_t to) {
        return Push(alternate, to, from == to ? kNodeJob : kRunJob - from);
    }

    const RE_CHAR *const m_s;
    const int32_t m_length;
    const uint32_t m_stride;
    const CNode *const m_loop;
    const int32_t m_bol;  // where "^" holds: 0, or -1 for nowhere
    int32_t m_wholeBegin = 0;
    int32_t m_wholeEnd = 0;
    uint32_t m_top = 0;
    uint64_t m_steps = 0;  // not yet spent from the match limit
    uint64_t m_marks[kWalkMarks / 64];
    int32_t m_bounds[2 * kWalkParens];  // -1: not set
    WalkJob m_jobs[kWalkJobs];
};

#endif  // REGEXP_ENGINES_H
