// The pattern compiler: reads a pattern text through one compiler object
// (compiler.h) and builds the automaton directly in the pattern's node list,
// with no syntax tree; then the minimum-length pass and the text dump of the
// result.
//
// The language, with the default special characters (each is read from the
// replaceable table by its index, never as a constant):
//
//   c          a character that is not special; - ] } outside a set; runs of
//              up to 32 become one literal node
//   \c         the special character c, or c itself when it has no meaning
//   \t \n \r \f \b \a \e   control characters (\b is backspace)
//   \xHHHH     exactly four hex digits (\X too)
//   \w \d \s \l \u   word, digit, white-space, lower, upper class; upper-case
//              letters negate
//   . ^ $      any character but line feed; start; end of the subject
//   [...] [^...]   a set; ranges stay within one 256-unit page; inclusive
//              predefined sets may stand inside
//   (...)  a|b   capture group; alternatives, the earlier one preferred
//   ? * + {m} {m,} {m,n}, each with an optional lazy ?; counts up to 65535,
//              an upper bound of 32767 meaning none
//
// Cost: repetitions are expanded into copies, so the automaton has about as
// many nodes as the pattern with every count multiplied out; compiling and
// the minimum-length pass are linear in that number, and matching costs at
// most nodes x subject length. The descent keeps its activations on a stack
// of its own (ParseFrame), so a pattern's nesting costs no native stack;
// the language bounds it (kMaxNesting).
//
// Every compile error is a row of one table (kCompileErrors), by name.
//
// Tested by tests/compile_error_test.cpp (every error, its code and text),
// tests/compile_dump_test.cpp (the automaton built, as dump text),
// tests/compile_robustness_test.cpp (limits, huge automata, failing
// allocations), tests/compiler_test.cpp (the compiler object: compiles
// interleaved and on two threads) and tests/hostile_test.cpp.
#include "block_stack.h"
#include "compiler.h"

#include <climits>
#include <type_traits>

static const char kSourceFile[] = "regcomp";

// Deeper nesting fails with REE_PAREN; PCRE2's default nesting limit is
// also 250. Each level costs one parser frame (ParseFrame: 96 bytes on
// 64-bit hosts), in a host block past the first 8.
static const int kMaxNesting = 250;

// The longest run of literal characters one node takes.
static const int kMaxRun = 32;

// Counts above this do not fit the 16-bit count fields.
static const int32_t kMaxCount = 65535;
static const uint16_t REPEAT_INFINITE = 32767;

// --------------------------------------------------------- compile errors

// Every way a pattern text can fail to compile, by name; kCompileErrors
// gives each its code and the exact text traced with it.
enum COMPILE_ERROR {
    CE_EMPTY,                // the text is empty
    CE_ILLEGAL,              // the text yields no automaton
    CE_SUPERFLUOUS_PAREN,    // a ')' that closes no group
    CE_NESTED_TOO_DEEPLY,    // more than kMaxNesting groups open
    CE_TOO_MANY_PARENS,      // more groups than a 16-bit id numbers
    CE_MISSING_PAREN,        // a group not closed
    CE_ESCAPE_END,           // the escape character ends the text
    CE_HEX,                  // \x not followed by four hex digits
    CE_DIGIT,                // a count that does not begin with a digit
    CE_COUNT_ABOVE_LIMIT,    // a count above kMaxCount
    CE_MISSING_BRACE,        // a count not closed
    CE_UPPER_LIMIT,          // {m,0} or {m,n} with n < m
    CE_EMPTY_ATOM,           // a quantifier after an atom that may match empty
    CE_SET_END,              // the text ends inside a set
    CE_SET_PREDEF,           // an excluding predefined set inside a set
    CE_RANGE_PREDEF,         // a range that begins or ends with a predefined set
    CE_RANGE_PAGE,           // a range across a 256-unit page
    CE_RANGE_ORDER,          // a range whose start is over its end
    CE_UNEXPECTED,           // an atom that begins with a special character
    CE_COUNT
};

struct COMPILE_ERROR_ROW {
    REE_RETCODE code;
    const char *text;  // CE_UNEXPECTED's holds %C, where the character goes
};

// In the order of COMPILE_ERROR.
static const COMPILE_ERROR_ROW kCompileErrors[] = {
    {REE_EMPTY, "empty regular expression"},
    {REE_ILLEGAL, "illegal regular expression"},
    {REE_PAREN, "superfluous parenthesis in regular expression"},
    {REE_PAREN, "parentheses nested too deeply"},
    {REE_PAREN, "too many parentheses"},
    {REE_PAREN, "Missing ')'"},
    {REE_ESCAPEEND, "escape at end of string"},
    {REE_HEX, "illegal hexadecimal spec."},
    {REE_DIGIT, "invalid digit"},
    {REE_UPPERLIMIT, "repeat count above 65535"},
    {REE_BRACE, "Missing '}'"},
    {REE_UPPERLIMIT, "invalid upper limit"},
    {REE_EMPTYATOM, "?, *, + or {} follows an empty atom"},
    {REE_SETEND, "no end of set (']') character"},
    {REE_SETPREDEF, "only inclusive predefined sets allowed within sets"},
    {REE_RANGEPREDEF, "range with a predefined set"},
    {REE_RANGE, "range crosses page"},
    {REE_RANGE, "start is over end"},
    {REE_UNEXPECTED, "Unexpected character: '%C' found (missing escape?)"},
};
static_assert(DIM(kCompileErrors) == CE_COUNT, "one row for each compile error");

[[noreturn]] static void Raise(COMPILE_ERROR e) {
    RaiseError(kCompileErrors[e].code, kCompileErrors[e].text);
}

// c in UTF-8, the narrow character set of this platform: up to three bytes
// and a NUL.
static void ToUtf8(RE_CHAR c, char ch[4]) {
    if (c < 0x80) {
        ch[0] = static_cast<char>(c);
        ch[1] = 0;
    } else if (c < 0x800) {
        ch[0] = static_cast<char>(0xC0 | (c >> 6));
        ch[1] = static_cast<char>(0x80 | (c & 0x3F));
        ch[2] = 0;
    } else if (c >= 0xD800 && c <= 0xDFFF) {  // half a surrogate pair has no UTF-8 form
        ch[0] = '?';
        ch[1] = 0;
    } else {
        ch[0] = static_cast<char>(0xE0 | (c >> 12));
        ch[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        ch[2] = static_cast<char>(0x80 | (c & 0x3F));
        ch[3] = 0;
    }
}

// Raises CE_UNEXPECTED with its %C replaced by c in UTF-8.
[[noreturn]] static void RaiseUnexpected(RE_CHAR c) {
    char ch[4];
    ToUtf8(c, ch);
    char msg[80];
    char *p = msg;
    char *const end = msg + sizeof msg - 1;
    for (const char *s = kCompileErrors[CE_UNEXPECTED].text; *s && p < end; ++s) {
        if (s[0] == '%' && s[1] == 'C') {
            for (const char *u = ch; *u && p < end;) *p++ = *u++;
            ++s;
        } else {
            *p++ = *s;
        }
    }
    *p = 0;
    RaiseError(kCompileErrors[CE_UNEXPECTED].code, msg);
}

// ------------------------------------------------------ the compiler object

CCompiler::CCompiler(CPattern &pattern) : m_pattern(pattern), m_nodes(pattern.m_node_list) {}

void CCompiler::Fail(int error, const RE_CHAR *at) const {
    g_errorOffset = static_cast<int32_t>(at - m_text);
    Raise(static_cast<COMPILE_ERROR>(error));
}

void CCompiler::FailUnexpected(RE_CHAR c, const RE_CHAR *at) const {
    g_errorOffset = static_cast<int32_t>(at - m_text);
    RaiseUnexpected(c);
}

const RE_CHAR *CCompiler::ParseEscape(NODE_TYPE &kind) {
    const RE_CHAR c = Advance();
    if (c == 0) Fail(CE_ESCAPE_END, Read());
    m_escapeResult[1] = 0;
    kind = NODE_LIT;
    if (IsSpecial(c)) {
        m_escapeResult[0] = c;
        return m_escapeResult;
    }
    for (const PREDEFINED_SET *row = g_predefinedSets; row->letter != 0; ++row) {
        if (row->letter == c) {
            kind = row->flag;
            return *row->chars;
        }
    }
    static const RE_CHAR kControlLetters[] = RE_TEXT("tnrfbae");
    static const RE_CHAR kControlChars[] = {0x09, 0x0A, 0x0D, 0x0C, 0x08, 0x07, 0x1B};
    for (size_t i = 0; i < DIM(kControlChars); ++i) {
        if (kControlLetters[i] == c) {
            m_escapeResult[0] = kControlChars[i];
            return m_escapeResult;
        }
    }
    if (c == u'x' || c == u'X') {
        RE_CHAR xbuf[5];
        RE_CHAR *p = xbuf;
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const RE_CHAR d = Advance();
            if (!IsHexDigit(d)) Fail(CE_HEX, Read());
            ASSERT(p < xbuf + DIM(xbuf));
            *p++ = d;
            value = value * 16 + (IsDigit(d) ? d - u'0' : (d | 0x20) - u'a' + 10);
        }
        *p = 0;
        m_escapeResult[0] = static_cast<RE_CHAR>(value);
        return m_escapeResult;
    }
    m_escapeResult[0] = c;
    return m_escapeResult;
}

// Reads a decimal count; one above 65535 fails at once, so nothing overflows.
int32_t CCompiler::ParseNumber() {
    const RE_CHAR c = Advance();
    if (!IsDigit(c)) Fail(CE_DIGIT, Read());
    int32_t value = c - u'0';
    while (IsDigit(LookAhead())) {
        value = value * 10 + (Advance() - u'0');
        if (value > kMaxCount) Fail(CE_COUNT_ABOVE_LIMIT, Read());
    }
    return value;
}

const SpecialRoles kQuantifierRoles =
    RoleBit(SC_STAR) | RoleBit(SC_PLUS) | RoleBit(SC_QUESTION) | RoleBit(SC_COUNT_OPEN);

static bool IsQuantifier(RE_CHAR c) { return (RolesOf(c) & kQuantifierRoles) != 0; }

// --------------------------------------------------------- node building

// Constructs a node in the list's arena and appends it at once; a node the
// list could not take still goes back to the host with the arena.
template <class T, class... Args> T *CCompiler::NewNode(Args &&...args) {
    T *node = ::new (m_nodes.Arena().Allocate(sizeof(T))) T(std::forward<Args>(args)...);
    m_nodes.Append(node);
    if constexpr (std::is_same<T, CJoinNode>::value) m_lastJoinId = node->GetId();
    return node;
}


// ----------------------------------------------------------------- parser

void CCompiler::Compile(const RE_CHAR *regexp) {
    ASSERT_THIS();
    ASSERT(regexp);
    m_text = regexp;
    if (regexp[0] == 0) Fail(CE_EMPTY, regexp);
    m_cursor = Cursor(regexp, 0);
    m_nesting = 0;
    ParsePattern();
    CNode *entry = m_nodes.GetEntry();
    if (!entry) Fail(CE_ILLEGAL, m_cursor.pos);
    m_nodes.SetStart(entry);
    const CForkNode *loop = nullptr;
    if (m_pattern.m_options & RE_OPT_EXACT_MATCH) {
        CNode *eol = NewNode<CEolNode>();
        m_nodes.GetExit()->SetNext(eol);
    } else if (!entry->IsBol()) {
        // The unanchored search: skip any character but line feed, lazily.
        CNode *any = NewNode<CAnyNode>();
        CForkNode *fork = NewNode<CForkNode>(entry, any, LOOP_ALT);
        any->SetNext(fork);
        m_nodes.SetStart(fork);
        loop = fork;
    }
    if (LookAhead() == Special(SC_GROUP_CLOSE)) Fail(CE_SUPERFLUOUS_PAREN, m_cursor.pos);
    ASSERT(LookAhead() == 0);
    m_pattern.m_ct_parens = m_cursor.parens;
    m_pattern.m_searchLoop = loop;
    m_pattern.CalcMinLengthFrom(m_nodes.GetStart(), 1);
    if (loop) {
        m_pattern.BuildStartFilter(loop);
        m_pattern.BuildMultiLiteral(loop);
    }
    m_pattern.IsStraight();  // the straight path's steps, made now, not in a match
}

// The parser's own stack: one frame for each group open at the read position
// (and one for the pattern around them), holding what the descent's
// activations at that level would hold: the alternation, the sequence being
// read and the repeat being read in it. An atom that opens a group suspends
// its level's repeat and pushes the group's level; when the group closes the
// repeat goes on. So nesting costs host memory (a block once the levels
// outgrow the few kept in place) and a constant native stack.
//
// Plain data: a new level gets its step and whether it is a group, and each
// part writes a field before it reads it.
struct CCompiler::ParseFrame {
    uint8_t step;         // LEVEL_*: where the level resumes
    uint8_t repeatPhase;  // REPEAT_*: where the repeat resumes
    bool isGroup;
    bool alternated;      // a '|' was read: join and fork are made
    bool lazy;            // the repeat's
    int16_t id;           // the group's
    CNode *open;          // the group's open node
    CNode *join;          // the alternation's join and its last fork
    CNode *fork;
    CNode *seqFirst;      // the sequence's first entry
    CNode *seqPrevious;   // the exit before the repeat read now
    CNode *entry;         // the repeat's entry and exit
    CNode *exit;
    // The repeat's atom (read again for each copy) and the text after its
    // quantifier, as cursors: position and group counter.
    const RE_CHAR *startPos;
    const RE_CHAR *endPos;
    int16_t startParens;
    int16_t endParens;
    uint32_t min, max, count;  // the repeat's counts, and copies still to read
};

enum { LEVEL_OPEN, LEVEL_SEQUENCE, LEVEL_REPEAT };

enum {
    REPEAT_COUNTS,           // the atom's quantifier, the atom read
    REPEAT_LINK_MANDATORY,   // a mandatory copy read
    REPEAT_MANDATORY,        // copies 2 to min
    REPEAT_REST,             // the loop, or the first optional copy
    REPEAT_LINK_OPTIONAL,    // an optional copy read
    REPEAT_OPTIONAL          // the other optional copies
};

// Eight levels in place, 768 bytes of native stack: a pattern nested seven
// groups deep needs no host block. (More in place moved the frames below
// to addresses that slowed their stores: 16 levels cost [a-z]{1000} a
// quarter more time.)
void CCompiler::ParsePattern() {
    BlockStack<ParseFrame, 8> levels;
    ParseFrame &pattern = levels.PushSlot();
    pattern.step = LEVEL_OPEN;
    pattern.isGroup = false;
    for (;;) {
        if (!RunLevel(levels.Top())) {  // the reference dies before the push
            ParseFrame &group = levels.PushSlot();
            group.step = LEVEL_OPEN;
            group.isGroup = true;
            continue;
        }
        levels.Pop();
        if (levels.Empty()) return;
    }
}

// Reads the level's alternatives, each a sequence of repeats, up to the end
// of the text or a ')' (a group's is read here, the pattern's is left);
// false when an atom opened a group, which the caller pushes. Alternatives
// R1|R2|...|Rk: each fork Fi prefers F(i-1) (the earlier ones) over Ri; all
// meet at one join, which also stands for an empty alternative.
inline bool CCompiler::RunLevel(ParseFrame &f) {
    bool resume = f.step == LEVEL_REPEAT;
    if (f.step == LEVEL_OPEN) {
        if (f.isGroup) OpenGroup(f);
        f.alternated = false;
        BeginSequence(f);
    }
    for (;;) {
        if (!ReadSequence(f, resume)) return false;
        resume = false;
        if (!EndAlternative(f)) {
            BeginSequence(f);
            continue;
        }
        if (f.isGroup) CloseGroup(f);
        return true;
    }
}

inline void CCompiler::BeginSequence(ParseFrame &f) {
    m_nodes.SetExit(nullptr);
    f.seqFirst = nullptr;
    f.seqPrevious = nullptr;
    f.step = LEVEL_SEQUENCE;
}

// Reads repeats up to the end of the text, a '|' or a ')', linked in order,
// and sets the sequence's entry; false when a repeat's atom opened a group
// (resume then goes on with that repeat). The links are kept in locals
// and written back only when the level is left.
inline bool CCompiler::ReadSequence(ParseFrame &f, bool resume) {
    CNode *first = f.seqFirst;
    CNode *previous = f.seqPrevious;
    for (;;) {
        bool fresh = false;
        if (!resume) {
            const RE_CHAR c = LookAhead();
            if (c == 0 || c == Special(SC_ALTERNATION) || c == Special(SC_GROUP_CLOSE)) break;
            previous = m_nodes.GetExit();
            fresh = true;
        }
        resume = false;
        if (!RunRepeat(f, fresh)) {
            f.seqFirst = first;
            f.seqPrevious = previous;
            f.step = LEVEL_REPEAT;
            return false;
        }
        CNode *entry = m_nodes.GetEntry();
        if (!first) {
            ASSERT(entry != 0);
            first = entry;
        } else {
            previous->SetNext(entry);
        }
    }
    m_nodes.SetEntry(first);
    return true;
}

// A sequence has ended: joins it to the alternation. False when a '|' was
// read and another alternative follows; true at the alternation's end, its
// entry and exit set.
inline bool CCompiler::EndAlternative(ParseFrame &f) {
    if (!f.alternated) {
        if (LookAhead() != Special(SC_ALTERNATION)) return true;  // a sequence alone
        CNode *first = m_nodes.GetEntry();
        f.join = NewNode<CJoinNode>();
        if (!first) {
            f.fork = f.join;
        } else {
            CNode *exit = m_nodes.GetExit();
            ASSERT(exit);
            exit->SetNext(f.join);
            f.fork = first;
        }
        f.alternated = true;
    } else {
        if (!m_nodes.GetEntry())
            m_nodes.SetEntry(f.join);
        else
            m_nodes.GetExit()->SetNext(f.join);
        f.fork = NewNode<CForkNode>(f.fork, m_nodes.GetEntry(), LOOP_NONE);
    }
    if (LookAhead() != Special(SC_ALTERNATION)) {
        m_nodes.SetExit(f.join);
        m_nodes.SetEntry(f.fork);
        return true;
    }
    Advance();
    return false;
}

// A group: open node, the inner alternation, close node; the '(' is read.
inline void CCompiler::OpenGroup(ParseFrame &f) {
    if (++m_nesting > kMaxNesting) Fail(CE_NESTED_TOO_DEEPLY, Read());
    // Group ids are 16-bit: 32767 groups are the most a pattern can number.
    if (m_cursor.parens == INT16_MAX) Fail(CE_TOO_MANY_PARENS, Read());
    f.id = m_cursor.parens++;
    f.open = NewNode<COpenNode>(f.id);
}

inline void CCompiler::CloseGroup(const ParseFrame &f) {
    if (Advance() != Special(SC_GROUP_CLOSE)) Fail(CE_MISSING_PAREN, Read());
    CNode *close = NewNode<CCloseNode>(f.id);
    CNode *inner = m_nodes.GetEntry();
    if (!inner) {
        f.open->SetNext(close);
    } else {
        f.open->SetNext(inner);
        CNode *exit = m_nodes.GetExit();
        ASSERT(exit);
        exit->SetNext(close);
    }
    m_nodes.SetExit(close);
    m_nodes.SetEntry(f.open);
    --m_nesting;
}

// A quantifier's counts, packed: maximum in the high 16 bits, minimum low.
uint32_t CCompiler::ParseQuantifier() {
    const RE_CHAR c = LookAhead();
    uint32_t min = 1, max = 1;
    if (c == Special(SC_QUESTION)) {
        Advance();
        min = 0;
    } else if (c == Special(SC_STAR)) {
        Advance();
        min = 0;
        max = REPEAT_INFINITE;
    } else if (c == Special(SC_PLUS)) {
        Advance();
        max = REPEAT_INFINITE;
    } else if (c == Special(SC_COUNT_OPEN)) {
        Advance();
        const RE_CHAR *upper = m_cursor.pos;  // where the upper limit is written
        min = max = static_cast<uint32_t>(ParseNumber());
        if (LookAhead() == u',') {
            Advance();
            upper = m_cursor.pos;
            if (LookAhead() == Special(SC_COUNT_CLOSE))
                max = REPEAT_INFINITE;
            else
                max = static_cast<uint32_t>(ParseNumber());
        }
        if (Advance() != Special(SC_COUNT_CLOSE)) Fail(CE_MISSING_BRACE, Read());
        if (max == 0 || max < min) Fail(CE_UPPER_LIMIT, upper);
    }
    return (max << 16) | min;
}

// An atom and its quantifier, expanded into copies read again from the text:
// X{2,4} is X X (X)? (X)?, X{2,} is X X with a loop around the second copy.
// Runs from the repeat's phase to its end (true, entry and exit set) or to a
// read of the atom that opens a group (false: the phase says where to go on
// once the group is built). fresh: the atom is read the first time; an
// atom without a quantifier, the common case, writes nothing to f. The
// phases (REPEAT_*) come in their order.
inline bool CCompiler::RunRepeat(ParseFrame &f, bool fresh) {
    if (fresh) {
        const Cursor start = m_cursor;
        const bool group = ParseAtom();
        if (!group && !IsQuantifier(LookAhead())) return true;
        f.startPos = start.pos;
        f.startParens = start.parens;
        f.repeatPhase = REPEAT_COUNTS;
        if (group) return false;
    }
    if (f.repeatPhase == REPEAT_COUNTS) {
        if (!ReadCounts(f)) return true;  // no quantifier: the atom alone
        f.count = 1;
        f.repeatPhase = REPEAT_MANDATORY;
    }
    for (;;) {
        if (f.repeatPhase == REPEAT_LINK_MANDATORY) {
            f.exit->SetNext(m_nodes.GetEntry());
            f.exit = m_nodes.GetExit();
            ++f.count;
            f.repeatPhase = REPEAT_MANDATORY;
        }
        if (f.repeatPhase != REPEAT_MANDATORY) break;
        if (f.count >= f.min) {
            f.repeatPhase = REPEAT_REST;
            break;
        }
        m_cursor = Cursor(f.startPos, f.startParens);
        f.repeatPhase = REPEAT_LINK_MANDATORY;
        if (ParseAtom()) return false;
    }
    if (f.repeatPhase == REPEAT_REST) {
        if (!StartOptionalCopies(f)) {
            FinishRepeat(f);
            return true;
        }
        f.repeatPhase = REPEAT_OPTIONAL;
    }
    for (;;) {
        if (f.repeatPhase == REPEAT_LINK_OPTIONAL) {
            LinkOptionalCopy(f);
            f.repeatPhase = REPEAT_OPTIONAL;
        }
        if (f.count-- == 0) {
            FinishRepeat(f);
            return true;
        }
        m_cursor = Cursor(f.startPos, f.startParens);
        f.repeatPhase = REPEAT_LINK_OPTIONAL;
        if (ParseAtom()) return false;
    }
}

// Reads the quantifier after the atom just read; false when there is none.
// Otherwise the counts, the lazy mark, the text after them and the atom's
// entry and exit are in f, and an atom that can match empty has failed.
// Whether every path from n takes a character first: its first node past
// group bounds does, which the quantifier's emptiness test then needs no
// length pass for (the common atom: a character, a run, a set, a group
// that begins with one). Only for an atom without a join node: a join is
// the one node the pattern's last length pass skips, so the length the
// dump shows for it is the one the last emptiness test over it left.
bool CCompiler::KnownToConsume(const CNode *entry) const {
    if (m_lastJoinId >= entry->GetId()) return false;  // the atom made a join
    const CNode *n = entry;
    while (n && n->IsBound()) n = n->GetNext();
    return n && n->ConsumedChars() > 0;
}

bool CCompiler::ReadCounts(ParseFrame &f) {
    const RE_CHAR *const quantifier = m_cursor.pos;
    const uint32_t counts = ParseQuantifier();
    f.min = counts & 0xFFFFu;
    f.max = counts >> 16;
    if (f.min == 1 && f.max == 1) return false;
    f.lazy = false;
    if (LookAhead() == Special(SC_QUESTION)) {
        Advance();
        f.lazy = true;
    }
    f.endPos = m_cursor.pos;
    f.endParens = m_cursor.parens;
    f.entry = m_nodes.GetEntry();
    f.exit = m_nodes.GetExit();
    if (!KnownToConsume(f.entry) && m_pattern.CalcMinLengthFrom(f.entry, 0) == 0)
        Fail(CE_EMPTY_ATOM, quantifier);
    return true;
}

// After the mandatory copies: a loop around the copy read last (done
// here), or the optional copies, of which the copy already read becomes the
// first when the minimum is 0; true when copies remain to read (f.count).
bool CCompiler::StartOptionalCopies(ParseFrame &f) {
    if (f.max == REPEAT_INFINITE) {
        CNode *join = NewNode<CJoinNode>();
        CNode *body = m_nodes.GetEntry();
        CNode *fork = f.lazy ? NewNode<CForkNode>(join, body, LOOP_ALT)
                             : NewNode<CForkNode>(body, join, LOOP_NEXT);
        if (f.min == 0) f.entry = fork;
        f.exit->SetNext(fork);
        f.exit = join;
        return false;
    }
    if (f.max <= f.min) return false;
    f.count = f.max - f.min;
    if (f.min == 0) {
        CNode *join = NewNode<CJoinNode>();
        m_nodes.GetExit()->SetNext(join);
        CNode *body = m_nodes.GetEntry();
        f.entry = f.lazy ? NewNode<CForkNode>(join, body, LOOP_NONE)
                         : NewNode<CForkNode>(body, join, LOOP_NONE);
        f.exit = join;
        --f.count;
    }
    return true;
}

// An optional copy just read: a fork past it, after the chain so far.
void CCompiler::LinkOptionalCopy(ParseFrame &f) {
    CNode *join = NewNode<CJoinNode>();
    m_nodes.GetExit()->SetNext(join);
    CNode *body = m_nodes.GetEntry();
    CNode *fork = f.lazy ? NewNode<CForkNode>(join, body, LOOP_NONE)
                         : NewNode<CForkNode>(body, join, LOOP_NONE);
    f.exit->SetNext(fork);
    f.exit = join;
}

void CCompiler::FinishRepeat(const ParseFrame &f) {
    m_cursor = Cursor(f.endPos, f.endParens);
    m_nodes.SetExit(f.exit);
    m_nodes.SetEntry(f.entry);
}

// Reads a run of literal characters, at most kMaxRun, into run and returns
// how many, with the cursor just after them; a quantifier after the run takes
// its last character alone. With none, stop is the character that ends the
// run, read: the first of another kind of atom.
int CCompiler::ReadLiteralRun(RE_CHAR *run, RE_CHAR &stop) {
    int n = 0;
    Cursor snapshot;
    RE_CHAR c;
    for (;;) {  // a literal run
        snapshot = m_cursor;
        c = Advance();
        if (n == kMaxRun || c == 0) break;
        const SpecialRoles roles = RolesOf(c);
        if (roles == 0) {  // the common case: an ordinary character
            run[n++] = c;
        } else if (roles & RoleBit(SC_ESCAPE)) {
            NODE_TYPE kind;
            const RE_CHAR *s = ParseEscape(kind);
            if (kind != NODE_LIT) {  // a predefined set ends the run
                m_cursor = snapshot;
                c = Advance();
                break;
            }
            run[n++] = s[0];
        } else if (roles & (RoleBit(SC_RANGE) | RoleBit(SC_SET_CLOSE) | RoleBit(SC_COUNT_CLOSE))) {
            run[n++] = c;  // special only inside a set or a count
        } else {
            break;
        }
        if (IsQuantifier(LookAhead())) {
            if (n >= 2) {
                --n;  // the quantifier takes the last character alone
            } else {
                snapshot = m_cursor;
            }
            break;
        }
    }
    if (n > 0) m_cursor = snapshot;
    stop = c;
    return n;
}

// Reads one atom and builds its node; a '(' is only read: true, and the
// caller's group frame builds the group.
bool CCompiler::ParseAtom() {
    RE_CHAR run[kMaxRun];
    RE_CHAR c;
    const int n = ReadLiteralRun(run, c);
    CArena &arena = m_nodes.Arena();
    CNode *node;
    if (n >= 2) {
        node = NewNode<CLitsNode>(arena.Dup(run, static_cast<size_t>(n)));
    } else if (n == 1) {
        node = NewNode<CCharNode>(run[0]);
    } else if (c == Special(SC_BOL)) {
        node = NewNode<CBolNode>();
    } else if (c == Special(SC_EOL)) {
        node = NewNode<CEolNode>();
    } else if (c == Special(SC_ANY)) {
        node = NewNode<CAnyNode>();
    } else if (c == Special(SC_GROUP_OPEN)) {
        return true;
    } else if (c == Special(SC_ESCAPE)) {
        NODE_TYPE type;
        const RE_CHAR *chars = ParseEscape(type);
        ASSERT(type != NODE_LIT);
        RE_CHAR *value = arena.Dup(chars, WcsLen(chars));
        if (type == NODE_INCLSET)
            node = NewNode<CInclSetNode>(value, arena);
        else
            node = NewNode<CExclSetNode>(value, arena);
    } else if (c == Special(SC_SET_OPEN)) {
        node = ParseBracketSet();
    } else {
        FailUnexpected(c, Read());
    }
    m_nodes.SetEntry(node);
    m_nodes.SetExit(node);
    return false;
}

// ------------------------------------------------------------ bracket sets

// Reads a set's members up to and including its ']'. Counts the code units
// of the member string, terminator included; writes them when out is given.
// Both passes read the same text and so make the same decisions.
uint64_t CCompiler::ParseSet(RE_CHAR *out) {
    uint64_t count = 0;
    auto put = [&](RE_CHAR u) {
        if (out) out[count] = u;
        ++count;
    };
    for (;;) {
        const RE_CHAR *const first = m_cursor.pos;  // the member (or range) read now
        RE_CHAR c = Advance();
        NODE_TYPE kind = NODE_LIT;
        if (c == 0) Fail(CE_SET_END, first);
        if (c == Special(SC_ESCAPE)) {
            const RE_CHAR *s = ParseEscape(kind);
            if (kind == NODE_EXCLSET)
                Fail(CE_SET_PREDEF, first);
            if (kind == NODE_LIT)
                c = s[0];
            else
                for (; *s; ++s) put(*s);
        }
        if (LookAhead() == Special(SC_RANGE)) {
            Advance();
            if (LookAhead() == Special(SC_SET_CLOSE)) {  // a trailing '-'
                if (kind == NODE_LIT) put(c);
                put(Special(SC_RANGE));
            } else {
                if (kind != NODE_LIT) Fail(CE_RANGE_PREDEF, first);
                const RE_CHAR *const last = m_cursor.pos;
                RE_CHAR e = Advance();
                const bool atEnd = e == 0;
                if (!atEnd && e == Special(SC_ESCAPE)) {
                    NODE_TYPE endKind;
                    e = ParseEscape(endKind)[0];
                    if (endKind != NODE_LIT)
                        Fail(CE_RANGE_PREDEF, last);
                }
                if ((e >> 8) != (c >> 8)) Fail(CE_RANGE_PAGE, first);
                if (c > e) Fail(CE_RANGE_ORDER, first);
                // [\x0000- at the end: the text ended, so the set is not closed.
                if (atEnd) Fail(CE_SET_END, last);
                for (uint32_t u = c; u <= e; ++u) put(static_cast<RE_CHAR>(u));
            }
        } else if (kind == NODE_LIT) {
            put(c);
        }
        if (LookAhead() == Special(SC_SET_CLOSE)) break;
    }
    Advance();
    put(0);
    return count;
}

CStrNode *CCompiler::ParseBracketSet() {
    bool negated = false;
    if (LookAhead() == Special(SC_BOL)) {
        Advance();
        negated = true;
    }
    const Cursor snapshot = m_cursor;
    const uint64_t count = ParseSet(nullptr);
    RE_CHAR *members =
        static_cast<RE_CHAR *>(m_nodes.Arena().AllocateArray(count, sizeof(RE_CHAR)));
    m_cursor = snapshot;
    ParseSet(members);  // the same text read again: it raises nothing the first pass did not
    if (negated) return NewNode<CExclSetNode>(members, m_nodes.Arena());
    return NewNode<CInclSetNode>(members, m_nodes.Arena());
}

// --------------------------------------------------- minimum target length

// Length of the shortest way from a node to the end of the automaton. A node
// takes its successor's length plus what it consumes, a choice the shorter
// branch, a loop fork only its way out (a loop body always consumes). Those
// dependencies form an acyclic graph (every cycle runs through a loop body),
// so each node is computed once, on an explicit stack of frames; loop bodies
// are walked afterwards, only to reach and annotate their nodes. With
// skipJoins every link walked is bent past the join nodes.
namespace {

struct MinLengthFrame {
    CNode *node;
    int phase;
    int32_t first;  // a choice's alternate length, while its next is computed
};

CNode *PastJoins(CNode *n) {
    while (n && n->IsJoin()) n = n->GetNext();
    return n;
}

int32_t SaturatedSum(int32_t a, uint32_t b) {
    const int64_t sum = int64_t(a) + b;
    return sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

class MinLengthPass {
public:
    MinLengthPass(uint32_t pass, int skipJoins)
        : m_busy(pass), m_done(pass + 1), m_skipJoins(skipJoins != 0) {}

    int32_t Run(CNode *start) {
        const int32_t result = Evaluate(start);
        while (!m_bodies.Empty()) {
            CNode *body = m_bodies.Top();
            m_bodies.Pop();
            Evaluate(body);
        }
        return result;
    }

private:
    CNode *Next(CNode *n) {
        if (m_skipJoins) n->SetNext(PastJoins(n->GetNext()));
        return n->GetNext();
    }
    CNode *Alternate(CForkNode *f) {
        if (m_skipJoins) f->SetAlternate(PastJoins(f->GetAlternate()));
        return f->GetAlternate();
    }
    // Walks down from root, pushing a frame for each node whose length waits
    // on a successor, until a length is known (a null link is 0, a finished
    // node its own); then climbs back through the frames that length
    // completes, until one needs another branch walked.
    int32_t Evaluate(CNode *root) {
        CNode *n = root;
        int32_t result = 0;
        const size_t base = m_frames.Size();
        for (;;) {
            // Down: n is the next node to compute.
            while (n) {
                if (n->GetMark() == m_done) {
                    result = n->GetMinLength();
                    break;
                }
                // A cycle that no loop fork breaks; the compiler builds none.
                ASSERT(n->GetMark() != m_busy);
                n->SetMark(m_busy);
                if (n->GetKind() != NK_FORK) {
                    m_frames.Push(MinLengthFrame{n, 1, 0});
                    n = Next(n);
                    continue;
                }
                CForkNode *fork = static_cast<CForkNode *>(n);
                const FORK_TYPE type = fork->GetForkType();
                if (type == LOOP_NONE) {
                    m_frames.Push(MinLengthFrame{n, 2, 0});
                    n = Alternate(fork);
                } else if (type == LOOP_NEXT) {
                    m_frames.Push(MinLengthFrame{n, 4, 0});
                    n = Alternate(fork);
                } else if (type == LOOP_ALT) {
                    m_frames.Push(MinLengthFrame{n, 4, 0});
                    n = Next(fork);
                } else {  // not a fork type: nothing is computed
                    n->SetMark(0);
                    result = n->GetMinLength();
                    break;
                }
            }
            if (!n) result = 0;
            // Up: result is the length of the branch the top frame waited on.
            n = nullptr;
            while (m_frames.Size() > base && !n) {
                MinLengthFrame &f = m_frames.Top();
                CNode *node = f.node;
                switch (f.phase) {
                case 1:  // successor done
                    result = Finish(node, SaturatedSum(result, node->ConsumedChars()));
                    break;
                case 2:  // a choice's alternate done; now its next
                    f.first = result;
                    f.phase = 3;
                    n = Next(node);
                    if (!n) {  // a null next is 0 at once
                        result = 0;
                        continue;
                    }
                    break;
                case 3:  // both branches done
                    result = Finish(node, f.first < result ? f.first : result);
                    break;
                default: {  // a loop's way out done; its body is walked later
                    CForkNode *fork = static_cast<CForkNode *>(node);
                    CNode *body =
                        fork->GetForkType() == LOOP_NEXT ? fork->GetNext() : fork->GetAlternate();
                    result = Finish(node, result);
                    if (body) m_bodies.Push(body);
                    break;
                }
                }
            }
            if (!n) return result;
        }
    }

    int32_t Finish(CNode *n, int32_t length) {
        n->SetMinLength(length);
        n->SetMark(m_done);
        m_frames.Pop();
        return length;
    }

    const uint32_t m_busy;
    const uint32_t m_done;
    const bool m_skipJoins;
    BlockStack<MinLengthFrame> m_frames;
    BlockStack<CNode *> m_bodies;
};

}  // namespace

int32_t CPattern::CalcMinLengthFrom(CNode *start, int skipJoins) {
    ASSERT_THIS();
    const uint32_t pass = m_node_list.StartMarkPass();
    MinLengthPass walk(pass, skipJoins);
    return walk.Run(start);
}

// ------------------------------------------------------------------- dump

typedef int (*DUMPER)(const char *, ...);

static void DumpChar(RE_CHAR c, DUMPER dumper) {
    if (c >= 32) {
        dumper("%C", static_cast<int>(c));
        return;
    }
    switch (c) {
    case 7: dumper("\\a"); break;
    case 9: dumper("\\t"); break;
    case 10: dumper("\\n"); break;
    case 11: dumper("\\v"); break;
    case 13: dumper("\\r"); break;
    case 27: dumper("\\e"); break;
    default: dumper("\\x%04X", static_cast<int>(c)); break;
    }
}

static int IdOf(const CNode *n) { return n ? static_cast<int>(n->GetId()) : 0; }

void CPattern::DumpAutomaton(DUMPER dumper) const {
    dumper("Automaton flags: ");
    int names = 0;
    if (m_options & RE_OPT_IGNORE_CASE) {
        dumper("Ignore Case");
        ++names;
    }
    if (m_options & RE_OPT_EXACT_MATCH) {
        if (names) dumper(", ");
        dumper("Exact Match");
        ++names;
    }
    if (!names) dumper("Default");
    dumper("\t  Start Node: %02d\n\n", IdOf(GetStart()));
    m_node_list.DumpAll(dumper);
}

void CNodeList::DumpAll(DUMPER dumper) const {
    ASSERT_THIS();
    for (uint32_t i = 0; i < m_count; ++i) m_nodes[i]->Dump(dumper);
}

void CNode::DumpHead(DUMPER dumper) const {
    ASSERT_THIS();
    ASSERT(dumper);
    dumper("Node: %02d,  Next: %02d,  Min. Target Length: %d,  Type: ", static_cast<int>(m_id),
           IdOf(m_nextNode), static_cast<int>(m_minLength));
}

void CNode::Dump(DUMPER dumper) const { DumpHead(dumper); }

void CStrNode::DumpValue(DUMPER dumper) const {
    if (!m_value) {
        dumper("\tValue: (NULL)\n");
        return;
    }
    dumper("\tValue: \"");
    for (const RE_CHAR *p = m_value; *p; ++p) DumpChar(*p, dumper);
    dumper("\"\n");
}

void CParenNode::DumpParen(DUMPER dumper) const {
    dumper("\tParenthesis id.: %d\n", static_cast<int>(m_parenId));
}

void CAnyNode::Dump(DUMPER dumper) const {
    DumpHead(dumper);
    dumper("CAnyNode\n");
}

void CJoinNode::Dump(DUMPER dumper) const {
    DumpHead(dumper);
    dumper("CJoinNode\n");
}

void CBolNode::Dump(DUMPER dumper) const {
    DumpHead(dumper);
    dumper("CBolNode\n");
}

void CEolNode::Dump(DUMPER dumper) const {
    DumpHead(dumper);
    dumper("CEolNode\n");
}

void CCharNode::Dump(DUMPER dumper) const {
    DumpHead(dumper);
    dumper("CCharNode\n\tValue: '");
    DumpChar(m_char, dumper);
    dumper("'\n");
}

void CLitsNode::Dump(DUMPER dumper) const {
    DumpHead(dumper);
    dumper("CLitsNode\n");
    DumpValue(dumper);
}

void CInclSetNode::Dump(DUMPER dumper) const {
    DumpHead(dumper);
    dumper("CInclSetNode\n");
    DumpValue(dumper);
}

void CExclSetNode::Dump(DUMPER dumper) const {
    DumpHead(dumper);
    dumper("CExclSetNode\n");
    DumpValue(dumper);
}

void COpenNode::Dump(DUMPER dumper) const {
    DumpHead(dumper);
    dumper("COpenNode\n");
    DumpParen(dumper);
}

void CCloseNode::Dump(DUMPER dumper) const {
    DumpHead(dumper);
    dumper("CCloseNode\n");
    DumpParen(dumper);
}

void CForkNode::Dump(DUMPER dumper) const {
    ASSERT_THIS();
    DumpHead(dumper);
    static const char *const kForkTypeNames[] = {"LOOP_NONE", "LOOP_NEXT", "LOOP_ALT"};
    dumper("CForkNode\n\tAlternate branch: %02d\t", IdOf(m_alternate));
    dumper("Fork Type: %s\n", kForkTypeNames[m_forkType]);
}
