// The compiler object: everything one compile reads and writes besides the
// pattern it builds (the read position, the group counter, the nesting depth,
// the buffer an escape's character is returned in). RE_NewPattern makes one
// on its stack for each pattern, so two compiles share nothing but what is
// process-wide (the character tables, the options, the callback table, and
// the last error that a failing compile sets), and a test can run the
// parser over a pattern of its own. The parser itself is in regcomp.cpp: a
// descent whose activations are frames on a stack of its own, so that the
// nesting of a pattern costs no native stack.
#ifndef REGEXP_COMPILER_H
#define REGEXP_COMPILER_H

#include "internal.h"

class CCompiler {
public:
    // Builds into pattern, which must be new: its node list empty.
    explicit CCompiler(CPattern &pattern);
    CCompiler(const CCompiler &) = delete;
    CCompiler &operator=(const CCompiler &) = delete;

    // Parses regexp into the pattern's automaton, adds the unanchored search
    // loop or the Exact Match end, then records the group count and runs the
    // minimum-length pass and the start filter. Raises the compile error.
    void Compile(const RE_CHAR *regexp);

private:
    // Where the parse is in the text and how many groups it has numbered.
    // Copied by value to read part of the text again: a copy restores the
    // group counter too, so every copy of a group gets the same id.
    struct Cursor {
        Cursor() = default;
        Cursor(const RE_CHAR *p, int16_t n) : pos(p), parens(n) {}
        // Member by member: one wide copy of the whole cursor would read back
        // the two narrower stores just made to it, which the processor
        // cannot forward.
        Cursor(const Cursor &o) : pos(o.pos), parens(o.parens) {}
        Cursor &operator=(const Cursor &o) {
            pos = o.pos;
            parens = o.parens;
            return *this;
        }
        const RE_CHAR *pos = nullptr;
        int16_t parens = 0;
    };

    RE_CHAR LookAhead() const { return *m_cursor.pos; }
    RE_CHAR Advance() { return *m_cursor.pos++; }
    const RE_CHAR *ParseEscape(NODE_TYPE &kind);
    int32_t ParseNumber();

    // The descent, on a stack of levels of its own (ParseFrame).
    struct ParseFrame;
    void ParsePattern();
    bool RunLevel(ParseFrame &f);
    void BeginSequence(ParseFrame &f);
    bool ReadSequence(ParseFrame &f, bool resume);
    bool EndAlternative(ParseFrame &f);
    void OpenGroup(ParseFrame &f);
    void CloseGroup(const ParseFrame &f);
    bool RunRepeat(ParseFrame &f, bool fresh);
    bool ReadCounts(ParseFrame &f);
    bool KnownToConsume(const CNode *entry) const;
    bool StartOptionalCopies(ParseFrame &f);
    void LinkOptionalCopy(ParseFrame &f);
    void FinishRepeat(const ParseFrame &f);
    uint32_t ParseQuantifier();
    int ReadLiteralRun(RE_CHAR *run, RE_CHAR &stop);
    bool ParseAtom();
    uint64_t ParseSet(RE_CHAR *out);
    CStrNode *ParseBracketSet();
    template <class T, class... Args> T *NewNode(Args &&...args);
    // Raises a compile error with at, the unit it points to, as the error
    // offset (RE_GetErrorOffset); the text's end where it ends too early.
    [[noreturn]] void Fail(int error, const RE_CHAR *at) const;
    [[noreturn]] void FailUnexpected(RE_CHAR c, const RE_CHAR *at) const;
    const RE_CHAR *Read() const { return m_cursor.pos - 1; }  // the unit Advance just read

    CPattern &m_pattern;
    CNodeList &m_nodes;  // the pattern's
    const RE_CHAR *m_text = nullptr;  // the pattern text, for error offsets
    Cursor m_cursor;
    int m_nesting = 0;   // groups open at the read position
    uint32_t m_lastJoinId = 0;  // the id of the join node made last (0: none yet)
    RE_CHAR m_escapeResult[2] = {0, 0};
};

#endif  // REGEXP_COMPILER_H
