// Private declarations shared by every source file of the library (the
// exports in regexp.cpp, the compiler in regcomp.cpp, the match driver and
// the engines in regmatch.cpp, dfa.cpp, walk.cpp and start_filter.cpp, the
// plumbing in utils.cpp): the frame (tracing, raising, assertions), the
// memory layer, the character tables, the automaton's node classes with
// their list, and the pattern object. What only the engines share is in
// engines.h.
#ifndef REGEXP_INTERNAL_H
#define REGEXP_INTERNAL_H

#include <regexp/regexp.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#define DIM(a) (sizeof(a) / sizeof((a)[0]))

// Lengths and sizes count 16-bit code units, whatever type RE_CHAR is.
static_assert(sizeof(RE_CHAR) == 2, "RE_CHAR must be one UTF-16 code unit");

// RE_TEXT (regexp.h) makes string literals of RE_CHAR; character literals
// need no such help.

// ---------------------------------------------------------------- frame

// The steps left are read in the engines' loops: the initial-exec model
// reaches them without a call into the dynamic loader (a few bytes of the
// static TLS room, which glibc keeps for libraries loaded later too).
#if defined(__ELF__) && (defined(__GNUC__) || defined(__clang__))
#define REGEXP_TLS_FAST __attribute__((tls_model("initial-exec")))
#else
#define REGEXP_TLS_FAST
#endif

// The callbacks and the option word are written only by RE_Init, RE_Close
// and RE_SetOptions, which overlap no other call; the last error is the
// calling thread's own.
extern RE_CALLBACKS callbacks;
extern thread_local int g_lastError;
// Where the last failed RE_NewPattern stopped in its text (units from the
// start), or -1; set beside g_lastError, by the compiler's raise.
extern thread_local int32_t g_errorOffset;
extern uint32_t g_options;

// Every export runs these two, so they are inline.
inline void Trace(int code, int level, const char *message) {
    if (callbacks.trace) callbacks.trace(level, code, message);
}
[[noreturn]] void RaiseError(REE_RETCODE code, const char *message);
[[noreturn]] void RaiseInternal(REE_RETCODE code, const char *message);
const char *AssertText(const char *text, const char *file, int line);
void IntToText(int value, char *dest);
inline void CheckCallbacks() {
    if (!callbacks.malloc || !callbacks.free || !callbacks.reserved3 || !callbacks.reserved4 ||
        !callbacks.reserved5 || !callbacks.foldCase)
        RaiseInternal(REE_NULLCALLBACK, "NULL callback function pointer!\n");
}
bool IsNullObject(const void *p);  // opaque, so that "this" checks survive optimisation

// The match limit (RE_SetMatchLimit): the steps one match may take, 0 for
// none; written only by the setter, which overlaps no other call. A step is
// a unit of work about as long in every engine: one node tested by one
// thread at one position (and each unit a string test may read: a run of
// literals, a set's members where they are searched), one unit read or one
// place made by the deterministic pass, one step of the bounded walk, one
// unit of a long first run the start filter compares.
extern uint64_t g_matchLimit;
// What the running match of the calling thread may still take. The engines
// count in their own loops and spend it in chunks of about kStepChunk, so
// a match may pass the limit by a chunk or so per engine before it stops.
extern thread_local uint64_t g_stepsLeft REGEXP_TLS_FAST;
const uint64_t kStepChunk = 4096;
// What the deterministic pass spends for making one state, beside its places.
const uint64_t kDfaStateSteps = 8;
// For the spending paths, out of the engines' loops.
#if defined(__GNUC__) || defined(__clang__)
#define REGEXP_COLD __attribute__((noinline, cold))
#else
#define REGEXP_COLD
#endif
// For a short step of every match that the compiler would leave as a call.
#if defined(__GNUC__) || defined(__clang__)
#define REGEXP_INLINE inline __attribute__((always_inline))
#else
#define REGEXP_INLINE inline
#endif
// A place the code never reaches (a switch's default over every kind).
#if defined(__GNUC__) || defined(__clang__)
#define REGEXP_UNREACHABLE() __builtin_unreachable()
#else
#define REGEXP_UNREACHABLE() ((void)0)
#endif
// At the start of every match (and of a span search): the whole limit.
inline void StartSteps() { g_stepsLeft = g_matchLimit ? g_matchLimit : UINT64_MAX; }
// Raises REE_MATCHLIMIT, traced at level 2.
[[noreturn]] void RaiseMatchLimit();
// A test seam: the calling thread's steps left, read and set by a call,
// for code built outside the library's own objects, which should not
// reach the initial-exec variable itself (UBSan sees a null pointer).
uint64_t StepsLeft();
void SetStepsLeft(uint64_t steps);
inline void SpendSteps(uint64_t steps) {
    if (steps > g_stepsLeft) RaiseMatchLimit();
    g_stepsLeft -= steps;
}

// Each source file defines kSourceFile, the name its assertion texts carry.
#define ASSERT(cond)                                                          \
    do {                                                                      \
        if (!(cond))                                                          \
            RaiseInternal(REE_INTERNAL, AssertText(#cond, kSourceFile, __LINE__)); \
    } while (0)
// For a condition whose source form cannot be written as is ("this && ...").
#define ASSERT_AS(cond, text)                                                 \
    do {                                                                      \
        if (!(cond))                                                          \
            RaiseInternal(REE_INTERNAL, AssertText(text, kSourceFile, __LINE__)); \
    } while (0)
#define ASSERT_THIS()                                                         \
    do {                                                                      \
        if (IsNullObject(this))                                               \
            RaiseInternal(REE_INTERNAL, AssertText("this", kSourceFile, __LINE__)); \
    } while (0)

// --------------------------------------------------------------- memory

// Every block carries an 8-byte header {magic, size} in front of the caller's
// bytes; the host is asked for size + 8.
const uint32_t kBlockMagic = 0x12345678u;
const uint32_t kBlockHeader = 8;

// The host is asked for count * elemSize + extra bytes and the header, as
// one 32-bit size: whether that fits (extra stays well below 4 GiB).
inline bool FitsInBlock(uint64_t count, uint64_t elemSize, uint64_t extra = 0) {
    return elemSize == 0 || count <= (UINT32_MAX - kBlockHeader - extra) / elemSize;
}
// Raises REE_NOMEMORY with its trace: the host refused a block, or the size
// asked for does not fit.
[[noreturn]] void RaiseNoMemory();

// With a null block, a new one of size bytes (never null: raises
// REE_NOMEMORY); with a block, frees it and returns null. The name is the
// one the out-of-memory message carries.
void *REALLOC(void *block, uint32_t size);
void *MALLOC(size_t size);                 // never null: raises REE_NOMEMORY
void *MallocArray(uint64_t count, size_t elemSize);  // count * elemSize, checked
void FREE(void *block);
uint32_t BlockSize(const void *block);  // the size it was asked for
RE_CHAR *WcsDup(const RE_CHAR *s);

// Objects live in blocks of the memory layer.
template <class T, class... Args> T *New(Args &&...args) {
    void *p = MALLOC(sizeof(T));
    try {
        return ::new (p) T(std::forward<Args>(args)...);
    } catch (...) {
        FREE(p);
        throw;
    }
}
// Destructors may raise (a block that fails its tag check), so they are
// declared noexcept(false).
template <class T> void Delete(T *p) {
    if (p) {
        p->~T();
        FREE(p);
    }
}

// Many small objects that live and die together, carved from a few larger
// blocks of the memory layer (1 KiB, doubling to 64 KiB; a request over
// half the next block's size gets a block of its own). Nothing is released
// before Release, which gives every block back; objects placed here must
// hold nothing outside the arena, as no destructor runs.
class CArena {
public:
    // Blocks of firstChunk bytes, doubling up to maxChunk.
    explicit CArena(uint32_t firstChunk = 1024, uint32_t maxChunk = 64 * 1024)
        : m_nextSize(firstChunk), m_firstSize(firstChunk), m_maxChunk(maxChunk) {}
    ~CArena() noexcept(false) { Release(); }
    CArena(const CArena &) = delete;
    CArena &operator=(const CArena &) = delete;

    // size bytes, 8-byte aligned; never null: raises REE_NOMEMORY.
    void *Allocate(size_t size) {
        size = (size + 7) & ~size_t(7);
        if (size > static_cast<size_t>(m_limit - m_cursor)) return Refill(size);
        void *p = m_cursor;
        m_cursor += size;
        return p;
    }
    void *AllocateArray(uint64_t count, size_t elemSize);  // count * elemSize, checked
    RE_CHAR *Dup(const RE_CHAR *s, size_t length);         // length units and a NUL
    void Release();
    uint64_t Taken() const { return m_taken; }  // bytes asked of the host

private:
    union Chunk {  // a block's header, 8 bytes everywhere: the storage follows, 8-byte aligned
        Chunk *next;
        uint64_t align;
    };
    void *Refill(size_t size);

    Chunk *m_chunks = nullptr;
    char *m_cursor = nullptr;
    char *m_limit = nullptr;
    uint32_t m_nextSize;
    uint32_t m_firstSize;
    uint32_t m_maxChunk;
    uint64_t m_taken = 0;
};

// ---------------------------------------------------------- wide strings

size_t WcsLen(const RE_CHAR *s);
const RE_CHAR *WcsChr(const RE_CHAR *s, RE_CHAR c);  // the NUL itself is findable
bool IsDigit(RE_CHAR c);
bool IsHexDigit(RE_CHAR c);
int FoldCompare(const RE_CHAR *s, const RE_CHAR *p, size_t n);
const RE_CHAR *FoldFind(const RE_CHAR *p, RE_CHAR c);


// ------------------------------------------------------ character tables

// Roles of the fifteen special characters, by index into g_specialChars.
enum SPECIAL_INDEX {
    SC_BOL = 0, SC_EOL, SC_ESCAPE, SC_ANY, SC_SET_OPEN, SC_RANGE, SC_SET_CLOSE,
    SC_STAR, SC_PLUS, SC_QUESTION, SC_GROUP_OPEN, SC_GROUP_CLOSE,
    SC_COUNT_OPEN, SC_COUNT_CLOSE, SC_ALTERNATION, SC_COUNT
};
extern RE_CHAR g_specialChars[SC_COUNT + 1];
inline RE_CHAR Special(SPECIAL_INDEX i) { return g_specialChars[i]; }
// The roles a character has, bit i for g_specialChars[i] (0: an ordinary
// character): looked up in a table below U+0080, where the parser reads
// almost every character, and above it searched for when bit c % 64 of
// g_specialMask says it may be special. RE_SetSpecialChars remakes both.
typedef uint32_t SpecialRoles;
inline SpecialRoles RoleBit(SPECIAL_INDEX i) { return SpecialRoles(1) << i; }
const uint32_t kRoleTableSize = 128;
extern uint16_t g_specialRoles[kRoleTableSize];
extern uint64_t g_specialMask;
void UpdateSpecialMask();
SpecialRoles SearchRoles(RE_CHAR c);
inline SpecialRoles RolesOf(RE_CHAR c) {
    if (c < kRoleTableSize) return g_specialRoles[c];
    return ((g_specialMask >> (c & 63)) & 1) != 0 ? SearchRoles(c) : 0;
}
inline bool IsSpecial(RE_CHAR c) { return RolesOf(c) != 0; }

// What an escape or a predefined class stands for, as the parser reads it:
// a set, an excluded set or one literal character. Not a node's kind (that
// is NODE_KIND, below).
enum NODE_TYPE { NODE_INCLSET = 0, NODE_EXCLSET = 1, NODE_LIT = 2 };

struct PREDEFINED_SET {
    RE_CHAR letter;
    NODE_TYPE flag;
    const RE_CHAR *const *chars;  // the class's current string, read at lookup
};
extern const PREDEFINED_SET g_predefinedSets[];
extern const RE_CHAR g_whitespaceChars[];

void ResetClassStrings();

// ------------------------------------------------------------- automaton

class CNodeList;

// How a fork's two branches are used: LOOP_NONE is a plain choice (an
// alternation or an optional copy), not a loop; LOOP_NEXT a greedy loop
// whose body is the next branch; LOOP_ALT a lazy loop whose body is the
// alternate. The names are part of the dump text.
enum FORK_TYPE { LOOP_NONE = 0, LOOP_NEXT = 1, LOOP_ALT = 2 };

// What a node is. The engines dispatch on it with a switch; the node
// classes are data (the virtual Dump is only for the dump text).
enum NODE_KIND : uint8_t {
    NK_JOIN = 0, NK_ANY, NK_BOL, NK_EOL, NK_CHAR, NK_LITS, NK_INCLSET, NK_EXCLSET,
    NK_OPEN, NK_CLOSE, NK_FORK
};

static_assert(NK_FORK < 32, "kinds index the bits of a 32-bit word");
// Bit k set for the kinds whose test takes exactly one character.
const uint32_t kTakesOne = (1u << NK_ANY) | (1u << NK_CHAR) | (1u << NK_INCLSET) | (1u << NK_EXCLSET);

// Base of every node: one successor; null means the end of the automaton.
class CNode {
public:
    explicit CNode(NODE_KIND kind)
        : m_nextNode(nullptr), m_visited(0), m_id(0), m_minLength(0), m_kind(kind),
          m_walkRow(0) {}
    CNode(const CNode &);
    CNode &operator=(const CNode &);
    virtual ~CNode() noexcept(false) {}

    virtual void Dump(int (*dumper)(const char *, ...)) const;

    NODE_KIND GetKind() const { return m_kind; }
    bool IsFork() const { return m_kind == NK_FORK; }
    bool IsJoin() const { return m_kind == NK_JOIN; }
    bool IsBol() const { return m_kind == NK_BOL; }
    bool IsBound() const { return m_kind == NK_OPEN || m_kind == NK_CLOSE; }  // a group's
    // Whether the node's step consumes characters (when its test holds).
    bool Consumes() const { return ((kTakesOne | (1u << NK_LITS)) >> m_kind) & 1u; }
    inline uint32_t ConsumedChars() const;  // how many: 0 for the others

    CNode *GetNext() const { return m_nextNode; }
    void SetNext(CNode *n) { m_nextNode = n; }
    uint32_t GetId() const { return m_id; }
    void SetId(uint32_t id) { m_id = id; }
    int32_t GetMinLength() const { return m_minLength; }
    void SetMinLength(int32_t n) { m_minLength = n; }
    // m_visited holds the number of the minimum-length pass that last marked
    // the node, so a new pass clears every mark at once.
    uint32_t GetMark() const { return m_visited; }
    void SetMark(uint32_t mark) { m_visited = mark; }
    // The matcher's bounded walk keeps marks only for nodes with more than
    // one way in: this one's row of them, from 1; 0 for none.
    uint16_t GetWalkRow() const { return m_walkRow; }
    void SetWalkRow(uint16_t row) { m_walkRow = row; }

protected:
    void DumpHead(int (*dumper)(const char *, ...)) const;

    CNode *m_nextNode;
    uint32_t m_visited;
    uint32_t m_id;
    int32_t m_minLength;
    NODE_KIND m_kind;
    uint16_t m_walkRow;
};

// Any one character but line feed and the end of the subject.
class CAnyNode : public CNode {
public:
    CAnyNode() : CNode(NK_ANY) {}
    void Dump(int (*dumper)(const char *, ...)) const override;
};

// Meeting point used while building; the final pass links around it, and
// a step that meets one raises.
class CJoinNode : public CNode {
public:
    CJoinNode() : CNode(NK_JOIN) {}
    void Dump(int (*dumper)(const char *, ...)) const override;
};

// The beginning of the subject.
class CBolNode : public CNode {
public:
    CBolNode() : CNode(NK_BOL) {}
    void Dump(int (*dumper)(const char *, ...)) const override;
};

// The end of the subject.
class CEolNode : public CNode {
public:
    CEolNode() : CNode(NK_EOL) {}
    void Dump(int (*dumper)(const char *, ...)) const override;
};

// One literal character.
class CCharNode : public CNode {
public:
    explicit CCharNode(RE_CHAR c) : CNode(NK_CHAR), m_char(c) {}
    void Dump(int (*dumper)(const char *, ...)) const override;
    RE_CHAR GetChar() const { return m_char; }
    const RE_CHAR *GetCharPtr() const { return &m_char; }

private:
    RE_CHAR m_char;
};

// A node with a NUL-terminated string value, kept in its list's arena.
class CStrNode : public CNode {
public:
    CStrNode(NODE_KIND kind, RE_CHAR *value) : CNode(kind), m_value(value) {}
    void Dump(int (*dumper)(const char *, ...)) const override = 0;
    const RE_CHAR *GetValue() const { return m_value; }

protected:
    void DumpValue(int (*dumper)(const char *, ...)) const;
    RE_CHAR *m_value;
};

// A run of literal characters, matched in one step.
class CLitsNode : public CStrNode {
public:
    explicit CLitsNode(RE_CHAR *value)
        : CStrNode(NK_LITS, value), m_length(value ? WcsLen(value) : 0) {}
    void Dump(int (*dumper)(const char *, ...)) const override;
    size_t GetLength() const { return m_length; }

private:
    size_t m_length;  // the value never changes, so its length is kept
};

uint32_t CNode::ConsumedChars() const {
    if (m_kind == NK_LITS) return static_cast<uint32_t>(static_cast<const CLitsNode *>(this)->GetLength());
    return (kTakesOne >> m_kind) & 1u;  // anchors, group bounds, forks, joins: 0
}

// The members of a set as a table, for exact membership tests in constant
// time: the units below 256 by bit; the rest (if any) by a two-level table,
// an index by high byte into 256-bit blocks, one for each page (high byte)
// that holds members and one empty block that the other pages share. The
// terminating NUL counts as a member, as a string search finds it; a member
// string ends at its first NUL, as that search does. The blocks live in the
// node list's arena (set_table.cpp builds them).
class CSetTable {
public:
    CSetTable(const RE_CHAR *members, CArena &arena);
    bool Contains(RE_CHAR c) const {
        if (c < 256) return ((m_bits[c >> 6] >> (c & 63)) & 1) != 0;
        if (!m_blocks) return false;
        const uint64_t *block = m_blocks + 4 * uint32_t(m_index[c >> 8]);
        return ((block[(c >> 6) & 3] >> (c & 63)) & 1) != 0;
    }
    bool HasHighMembers() const { return m_blocks != nullptr; }
    const uint64_t *LowBits() const { return m_bits; }  // units 0 to 255, by bit
    // How the units of page 1 to 255 (those of high byte `page`) stand.
    enum PageKind { PAGE_NONE, PAGE_ALL, PAGE_SOME };
    PageKind KindOf(uint32_t page) const;
    uint32_t HighBytes() const;  // the bytes of the table above 255 (a test seam)
    // Whether the two tables are the same, bit for bit and block for block
    // (tables of the same members built in another order may differ).
    bool SameAs(const CSetTable &o) const;
    // The members a test of c searches (for the match limit): all of them
    // under Ignore Case; none where the table answers.
    uint32_t SearchedMembers(RE_CHAR, bool fold) const { return fold ? m_ctMembers : 0; }

private:
    uint64_t m_bits[4] = {1, 0, 0, 0};  // the NUL is a member
    uint32_t m_ctMembers = 0;
    const uint64_t *m_blocks = nullptr;  // 4 words each; block 0 is empty
    const uint8_t *m_index = nullptr;    // 256 block numbers by high byte; page 0's unused
};

// A set of characters: one that occurs in the member string (CInclSetNode)
// or one that does not (CExclSetNode).
template <NODE_KIND K> class CSetNode : public CStrNode {
public:
    CSetNode(RE_CHAR *value, CArena &arena) : CStrNode(K, value), m_table(value, arena) {}
    bool Contains(RE_CHAR c) const { return m_table.Contains(c); }
    bool HasHighMembers() const { return m_table.HasHighMembers(); }
    const CSetTable &GetTable() const { return m_table; }
    uint32_t SearchedMembers(RE_CHAR c, bool fold) const { return m_table.SearchedMembers(c, fold); }

private:
    CSetTable m_table;
};

class CInclSetNode : public CSetNode<NK_INCLSET> {
public:
    CInclSetNode(RE_CHAR *value, CArena &arena) : CSetNode(value, arena) {}
    void Dump(int (*dumper)(const char *, ...)) const override;
};

class CExclSetNode : public CSetNode<NK_EXCLSET> {
public:
    CExclSetNode(RE_CHAR *value, CArena &arena) : CSetNode(value, arena) {}
    void Dump(int (*dumper)(const char *, ...)) const override;
};

// A group boundary; both nodes of a group carry its number.
class CParenNode : public CNode {
public:
    CParenNode(NODE_KIND kind, int16_t id) : CNode(kind), m_parenId(id) {}
    int16_t GetParenId() const { return m_parenId; }

protected:
    void DumpParen(int (*dumper)(const char *, ...)) const;
    int16_t m_parenId;
};

// Records where group m_parenId starts.
class COpenNode : public CParenNode {
public:
    explicit COpenNode(int16_t id) : CParenNode(NK_OPEN, id) {}
    void Dump(int (*dumper)(const char *, ...)) const override;
};

// Records where group m_parenId ends.
class CCloseNode : public CParenNode {
public:
    explicit CCloseNode(int16_t id) : CParenNode(NK_CLOSE, id) {}
    void Dump(int (*dumper)(const char *, ...)) const override;
};

// Splits a thread: m_nextNode is preferred, m_alternate follows.
class CForkNode : public CNode {
public:
    CForkNode(CNode *next, CNode *alternate, FORK_TYPE type)
        : CNode(NK_FORK), m_alternate(alternate), m_forkType(type) {
        m_nextNode = next;
    }
    void Dump(int (*dumper)(const char *, ...)) const override;
    CNode *GetAlternate() const { return m_alternate; }
    void SetAlternate(CNode *n) { m_alternate = n; }
    FORK_TYPE GetForkType() const { return m_forkType; }
    // For the matcher's bounded walk: the fork closes a loop around one
    // node whose characters all fail the alternate's first test.
    bool AlternateExcludesBody() const { return m_altExcludesBody; }
    void SetAlternateExcludesBody(bool b) { m_altExcludesBody = b; }

private:
    CNode *m_alternate;
    FORK_TYPE m_forkType;
    bool m_altExcludesBody = false;
};

// Owns (in its arena) and numbers the nodes of one pattern; records the
// fragment just built.
class CNodeList {
public:
    CNodeList();
    ~CNodeList() noexcept(false) { DeleteAll(); }
    CNodeList(const CNodeList &) = delete;
    CNodeList &operator=(const CNodeList &) = delete;

    void Append(CNode *node);
    void AppendAndLink(CNode *node);
    void SetStart(CNode *n) { m_start = n; }
    CNode *GetStart() const { return m_start; }
    void SetEntry(CNode *n) { m_entry = n; }
    CNode *GetEntry() const { return m_entry; }
    void SetExit(CNode *n) { m_exit = n; }
    CNode *GetExit() const { return m_exit; }
    uint32_t GetCount() const { return m_count; }
    CNode *GetNode(uint32_t i) const { return m_nodes[i]; }
    // Starts a new minimum-length pass, which clears no mark itself: returns
    // the mark that its nodes get.
    uint32_t StartMarkPass();
    // Where the nodes and their strings live; given back by DeleteAll.
    CArena &Arena() { return m_arena; }
    void DeleteAll();
    void DumpAll(int (*dumper)(const char *, ...)) const;

private:
    CNode **m_nodes;
    uint32_t m_count;
    uint32_t m_capacity;
    uint32_t m_growBy;
    CNode *m_start;
    CNode *m_entry;
    CNode *m_exit;
    uint32_t m_pass;  // number of the current minimum-length pass
    CArena m_arena;
};

// ------------------------------------------------------------- patterns

// What the bounded walk says of a subject: no match, a match, or nothing
// (its buffers would not do; the threads decide).
enum WalkResult { WALK_NONE, WALK_FOUND, WALK_DECLINED };

struct PAREN_SPAN {
    const RE_CHAR *start;
    const RE_CHAR *end;
};

// The first consuming nodes a start filter lists, at most; with more, the
// table of first characters alone answers.
const uint32_t kFilterFirsts = 16;

class CMultiLiteral;
// The multi-literal search a pattern may keep (multi_literal.cpp).
void DeleteMultiLiteral(CMultiLiteral *search);

// Where the unanchored search loop may skip to, when "Ignore Case" is off:
// the characters that the first consuming node on any path from the pattern
// can take (all below 256) and, when there are few, those nodes themselves.
// Positions where none of them can match are passed over, as the loop's
// threads would all die there without effect.
struct CStartFilter {
    const CNode *loop = nullptr;  // the search loop's fork; null: no filter
    uint64_t bits[4] = {0, 0, 0, 0};
    uint32_t count = 0;           // distinct first characters
    RE_CHAR single = 0;           // the first character when count is 1
    RE_CHAR low = 0, high = 0;    // the least and the greatest of them
    // The first consuming nodes, when ctFirsts > 0: a run (or one character)
    // that must follow, or a set's members.
    struct First {
        bool set;
        uint32_t length;
        const RE_CHAR *value;
    };
    First firsts[kFilterFirsts] = {};
    uint32_t ctFirsts = 0;
    // When every match begins with one of several literal runs, their
    // search (multi_literal.cpp), which NextStart asks first; with it alone
    // (count 0) the table above is empty.
    CMultiLiteral *multi = nullptr;
    // Where the first nodes are few: the pairs of units a match can begin
    // with (second 0: any unit), which the skip compares 8 positions at a
    // time instead of taking every unit in the first characters' range.
    static const uint32_t kPairs = 16;
    RE_CHAR pairFirst[kPairs] = {};
    RE_CHAR pairSecond[kPairs] = {};
    uint32_t ctPairs = 0;
    // The units at which NextStart surely stops where it begins, its first
    // nodes' comparison decided by the unit alone and spending nothing: the
    // pass's skip at a reset state asks this before it calls NextStart.
    // None with the multi-literal search, which NextStart asks first.
    uint64_t sure[4] = {0, 0, 0, 0};
    bool Has(RE_CHAR c) const { return c < 256 && ((bits[c >> 6] >> (c & 63)) & 1) != 0; }
    bool Sure(RE_CHAR c) const { return c < 256 && ((sure[c >> 6] >> (c & 63)) & 1) != 0; }
};

// The pattern as one literal after the unanchored search loop, with only
// group bounds around it (literal_search.cpp): found by a vectorised search
// that measures the subject in the same reading, or, longer than kJoined
// units, by the two-way search. units is null when the pattern is not such
// a literal (or Ignore Case is on).
struct CLiteralPlan {
    // Units of the literal that the vectorised search takes, at most (its
    // cost per candidate is the literal's length); joined[] holds them.
    static const uint32_t kJoined = 64;
    // A run's own value, joined[], or a longer literal's units joined in
    // the node list's arena.
    const RE_CHAR *units = nullptr;
    uint32_t length = 0;
    // The two units the search looks for first (rare ones), as offsets
    // into the literal: near <= far.
    uint32_t near = 0, far = 0;
    RE_CHAR joined[kJoined] = {};  // the runs of a literal made of several, one after another
    // The two-way search's critical factorisation (longer literals only):
    // the right part begins at split; period is the literal's period when
    // periodic (the left part lies again period units on), else the shift
    // after a right part that matched.
    uint32_t split = 0, period = 0;
    bool periodic = false;
    bool factorised = false;  // made at the first search: a compile only checks and joins
};

class CDfa;
class CWalk;
struct StraightStep;  // a step of the straight matcher's path (engines.h)
// The deterministic pass a pattern keeps between matches (in dfa.cpp).
void DeleteDfa(CDfa *dfa);
// What the pass says of a subject: no match, a match, or nothing (it gave
// up, or cannot follow the automaton).
enum DfaVerdict { DFA_NO_MATCH, DFA_MATCH, DFA_UNKNOWN };

// The engines that may answer a match beside the threads, which always can:
// every one by default; tests turn some off to compare the answers.
enum ENGINE_SET : uint8_t {
    ENGINES_ALL = 0,
    ENGINES_NO_PASS = 1,  // no deterministic pass
    ENGINES_NO_WALK = 2,  // no bounded walk, nor the straight matcher
    ENGINES_NO_MULTILIT = 4,  // no multi-literal search (the start filter alone)
    ENGINES_NO_STRAIGHT = 8,  // no straight matcher
    ENGINES_NO_ONEPASS = 16,  // no one-pass capture run
    ENGINES_NO_LITERAL = 32,  // no literal search (the pass reads the literal)
    ENGINES_THREADS_ONLY =
        ENGINES_NO_PASS | ENGINES_NO_WALK | ENGINES_NO_MULTILIT | ENGINES_NO_ONEPASS | ENGINES_NO_LITERAL
};

class CFoldOnce;
// A pattern's state for Ignore Case under RE_OPT_FOLD_ONCE (fold_once.cpp).
void DeleteFoldOnce(CFoldOnce *state);

// What a live pattern holds in its first member: four code units that no
// well-formed UTF-16 text holds (U+FFFE, a low surrogate after it, a high
// surrogate before U+FFFF), so that a replacement text is told from a
// pattern by its content as well as its block's size.
const uint64_t kPatternSignature = 0xFFFFD852DC52FFFEull;

class CPattern {
public:
    CPattern();
    // Whether the 8 bytes at p hold the signature, which the constructor
    // sets and the destructor clears before the block goes back to the
    // host; p may point anywhere readable, at any alignment.
    static bool IsSigned(const void *p);
    ~CPattern() noexcept(false);
    CPattern(const CPattern &);
    CPattern &operator=(const CPattern &);

    int32_t CalcMinLengthFrom(CNode *start, int skipJoins);
    void DumpAutomaton(int (*dumper)(const char *, ...)) const;
    int Match(const RE_CHAR *subject);
    // RE_MatchAt: units [0, length) without a terminator, searched from
    // start, under the option word given.
    int MatchAt(const RE_CHAR *subject, uint32_t length, uint32_t start, uint32_t options);
    // The last match's span of group (0: the whole match) as offsets, -1
    // for a group that took no part; the whole match may be found here.
    int GetSpan(int32_t group, int32_t *begin, int32_t *end);
    RE_CHAR *Replace(const RE_CHAR *replacement) const;

    int HasMatch() const { return m_matched; }
    void SetParenSpan(int32_t paren_id, const RE_CHAR *start, const RE_CHAR *end);
    uint32_t GetNodeCount() const;
    int32_t GetParenCount() const;
    CNode *GetStart() const { return m_node_list.GetStart(); }
    void SetStart(CNode *n) { m_node_list.SetStart(n); }
    uint32_t GetOptions() const { return m_options; }
    const CNodeList &GetNodeList() const { return m_node_list; }
    const PAREN_SPAN *GetParenSpans() const { return m_paren_spans; }
    const RE_CHAR *GetSubject() const { return m_subject; }
    // Test seams: the subject offset of the copy's first unit (RE_MatchAt
    // copies a window) and how many units the copy holds.
    uint32_t GetSubjectBase() const { return m_base; }
    uint32_t GetCopyLength() const { return m_matchLength; }
    const CStartFilter &GetStartFilter() const { return m_filter; }
    const CLiteralPlan &GetLiteralPlan() const { return m_literal; }
    // The plan as a search takes it: a long literal's factorisation made
    // at its first search (literal_search.cpp).
    const CLiteralPlan &SearchPlan();
    // The unanchored search loop's fork (the start node), or null when the
    // pattern is anchored at its beginning or compiled for Exact Match.
    const CForkNode *GetSearchLoop() const { return m_searchLoop; }
    void ForgetMatch();  // drops the match flag and the subject copy
    // A test seam: which engines besides the threads may answer.
    void SetEngines(ENGINE_SET engines) { m_engines = engines; }
    ENGINE_SET GetEngines() const { return m_engines; }
    // Whether the match running now compares through foldCase: the option
    // word that the match was called with, not the process-wide one.
    bool MatchFolds() const { return (m_matchOptions & RE_OPT_IGNORE_CASE) != 0; }
    bool PassGivenUp() const { return m_noDfa; }  // a test seam: the pass is off for good
    // Whether the straight matcher can decide the automaton (straight.cpp).
    bool IsStraight();
    // A test seam: whether the one-pass run decided the last match.
    bool OnePassDecided() const { return m_onePassDecided; }
    // Whether a unit of value 0 is ordinary in the match running now
    // (RE_MatchAt on units that hold one): only the threads run then.
    bool NulOrdinary() const { return m_nulOrdinary; }
    // Whether "^" may hold at the copy's first unit: the copy starts at the
    // subject's beginning (RE_Match, or RE_MatchAt from offset 0).
    bool BolHolds() const { return m_bolHolds; }

private:
    // Builds the automaton in m_node_list, then records m_ct_parens and
    // m_searchLoop and runs the passes over the result (compiler.h).
    friend class CCompiler;

    uint64_t ExpandTemplate(const RE_CHAR *s, RE_CHAR *out) const;
    void BuildStartFilter(const CNode *loop);
    void BuildMultiLiteral(const CNode *loop);  // after the start filter
    void BuildLiteralPlan(const CNode *loop);
    // Whether the literal search decides (literal_search.cpp): asked first by
    // every RE_Match, so inline.
    bool UsesLiteralSearch() const {
        return m_literal.units && !MatchFolds() && !(m_engines & (ENGINES_NO_PASS | ENGINES_NO_LITERAL));
    }
    bool MatchLiteral(const RE_CHAR *subject);
    void KeepLiteral(const RE_CHAR *at);
    void CopySubject(const RE_CHAR *subject, size_t length);
    void CopyMatched(const RE_CHAR *subject, uint32_t from, uint32_t to);
    void ReserveSubject(size_t length);
    void ReleaseSubject();
    bool MayWalk(uint32_t length);
    WalkResult WalkAndCopy(const RE_CHAR *subject, uint32_t length, uint32_t from);
    bool RunThreads(uint32_t length, const RE_CHAR *from, bool anchored = false);
    bool RunCaptures(uint32_t length, uint32_t from, bool anchored);
    WalkResult Walk(uint32_t length, uint32_t from);
    void KeepWalk(const CWalk &walk, int32_t origin);
    DfaVerdict Prepass(const RE_CHAR *subject, uint32_t length, uint32_t *restart, uint32_t *end);
    static const uint32_t kNoEnd = ~uint32_t(0);  // the pass does not know the whole match
    // Whether it matches; length: the subject's, when known (else measured).
    bool MatchSubject(const RE_CHAR *subject, size_t length = kUnmeasured);
    bool MatchSubjectInline(const RE_CHAR *subject, size_t length);  // RE_Match's, in place
    static const size_t kUnmeasured = ~size_t(0);
    void Abandon(REE_RETCODE code);
    bool MatchRange(const RE_CHAR *subject, uint32_t length, uint32_t start);
    uint32_t WindowEnd(const RE_CHAR *subject, uint32_t length, uint32_t start);
    bool MatchWindow(const RE_CHAR *units, uint32_t count, bool bolHolds);
    bool HasBol();
    bool TakesLineFeed();
    void KeepWhole(const RE_CHAR *begin, const RE_CHAR *end);
    // The straight matcher (straight.cpp), which takes a match with Ignore
    // Case off, the walk and the straight matcher allowed.
    bool MayGoStraight() {
        return !MatchFolds() && !(m_engines & (ENGINES_NO_WALK | ENGINES_NO_STRAIGHT)) &&
               (m_straight >= 0 ? m_straight != 0 : IsStraight());
    }
    void BuildStraight();
    bool RunStraight(const RE_CHAR *s, uint32_t length, int32_t *bounds, int32_t *end) const;
    void KeepStraight(const int32_t *bounds, int32_t end);

    uint64_t m_signature;  // first, so that it sits at the start of the block
    int m_matched;
    uint32_t m_options;
    CNodeList m_node_list;
    int32_t m_ct_parens;
    // The last match's subject copy, in one block with its spans; while a
    // match runs, the block of the one before, to be used again.
    RE_CHAR *m_subject;
    PAREN_SPAN *m_paren_spans;
    // Rows of marks that the matcher's bounded walk needs; -1: not known yet,
    // -2: the walk does not cover the automaton.
    int32_t m_walkRows;
    CStartFilter m_filter;
    CLiteralPlan m_literal;
    const CForkNode *m_searchLoop = nullptr;
    CDfa *m_dfa;     // made at the first match that uses it
    bool m_noDfa;    // the automaton is too large for the pass
    ENGINE_SET m_engines = ENGINES_ALL;
    uint32_t m_onePassMisses = 0;  // one-pass runs given up on late (onepass.cpp)
    int32_t m_onePassReach = -1;   // OnePassReach of the automaton; -1: not found yet
    bool m_onePassDecided = false;
    uint32_t m_matchOptions = 0;  // the running match's option word
    // The running (then the last) match's subject length and where its
    // search began; the whole match's span, -1 while not known (the pass
    // answered alone: GetSpan finds it from the copy).
    uint32_t m_matchLength = 0;
    uint32_t m_matchStart = 0;
    int32_t m_wholeBegin = -1;
    int32_t m_wholeEnd = -1;
    bool m_nulOrdinary = false;
    int8_t m_hasBol = -1;  // whether the automaton has a "^" node; -1: not looked yet
    // Whether a node can consume a line feed (with Ignore Case off); -1: not looked yet.
    int8_t m_takesLf = -1;
    int8_t m_straight = -1;  // whether the straight matcher decides; -1: not looked yet
    // Its steps (in the node list's arena), and whether a group bound is
    // met by none of them, so that a run sets every bound to -1 first.
    const StraightStep *m_straightSteps = nullptr;
    bool m_straightClears = false;
    bool m_straightBol = false;  // the path's first step, "^", is asked before the steps
    // RE_MatchAt copies only the window its search can read: the subject
    // offset of the copy's first unit (0 for RE_Match), which GetSpan adds,
    // and whether that unit is the subject's beginning, where "^" holds.
    uint32_t m_base = 0;
    bool m_bolHolds = true;

    // ---------------------- Ignore Case over folded units (fold_once.cpp)
    //
    // With Ignore Case and RE_OPT_FOLD_ONCE both in the running match's
    // option word, the subject's units are folded once each into the copy
    // and a twin of the automaton whose units are folded matches them with
    // Ignore Case off, by the exact-case engines.
public:
    bool FoldsOnce() const {
        const uint32_t both = RE_OPT_IGNORE_CASE | RE_OPT_FOLD_ONCE;
        return (m_matchOptions & both) == both;
    }
    // A test seam: whether the last match under both bits ran over folded units.
    bool FoldedOnce() const { return m_foldedOnce; }

private:
    // The match under both bits: over folded units where that is exact,
    // else the ordinary way (this driver again, with the bit off). A
    // failure drops the folded state with the pass.
    // range: RE_MatchAt's match of [0, length) from start, else RE_Match's.
    bool MatchFoldedOnce(const RE_CHAR *subject, size_t length, uint32_t start, bool range);
    // What the folded match says: declined (the subject or the pattern does
    // not fold to an equivalent match), or decided, the spans kept.
    enum FoldOnceResult { FOLD_ONCE_DECLINED, FOLD_ONCE_NO_MATCH, FOLD_ONCE_MATCH };
    FoldOnceResult MatchFolded(const RE_CHAR *subject, size_t length, uint32_t start, bool range);
    FoldOnceResult MatchFoldedStraight(CPattern &twin, const RE_CHAR *subject, size_t count);
    // The whole match's span of a folded match, from the twin's own match.
    int FoldedWholeSpan(int32_t *begin, int32_t *end);
    bool CopyFolded(CPattern &twin, int32_t &zero) const;  // false: a unit folds to 0
    CFoldOnce *m_foldOnce = nullptr;
    bool m_foldedOnce = false;
};

// RE_Match's copy: only the subject's units [from, to), which every span of
// the match lies within (or which the engines still read, from where the
// search loop may begin); GetSpan adds the offset (m_base) and RE_Replace
// reads the spans' units. A match near the end of a long subject copies
// the match, not everything before it.
inline void CPattern::CopyMatched(const RE_CHAR *subject, uint32_t from, uint32_t to) {
    CopySubject(subject + from, to - from);
    m_base = from;
    m_bolHolds = from == 0;  // "^" holds at the subject's first unit only
    m_matchStart = 0;
    m_matchLength = to - from;
}

inline CPattern *ToPattern(RE_HANDLE h) { return reinterpret_cast<CPattern *>(h); }
inline RE_HANDLE ToHandle(CPattern *p) { return reinterpret_cast<RE_HANDLE>(p); }

#endif  // REGEXP_INTERNAL_H
