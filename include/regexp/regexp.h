/*
 * libregexp: a small, exact regular-expression library for UTF-16 text.
 *
 * The host supplies every byte of memory, the trace channel, case folding and
 * an optional automaton dump through RE_CALLBACKS.
 *
 * Threads: any number of threads may compile, match, replace and delete at
 * the same time, each with patterns of its own. A pattern serves one thread
 * at a time (RE_Match keeps its match in it); to hand it to another thread,
 * the host orders the two uses itself (a mutex, a join). The last error is
 * the calling thread's own. RE_Init, RE_Close, RE_SetOptions and the
 * setters (RE_SetSpecialChars, RE_SetWordChars and the like) change what
 * every call reads: none of them may overlap any other call. The library
 * takes no locks, and the host's callbacks may be called from several
 * threads at once.
 *
 * Every function but RE_GetLastError, RE_GetErrorOffset and RE_SetOptions
 * traces its entry ("Function RE_Xxx entered", level TRACE_ENTRY), resets
 * the last error to REE_OK, checks the callback table and records any
 * failure for RE_GetLastError. No exception ever leaves the library.
 *
 * What the host must provide:
 * - Blocks aligned to 8 bytes. The library writes an 8-byte header {32-bit
 *   tag, 32-bit size} at offset 0 of every block that malloc returns and
 *   keeps objects with 8-byte members (pointers, 64-bit counters) right
 *   after it. The C library's malloc gives that. A less aligned block is
 *   undefined behaviour: x86 copes (more slowly), a CPU that requires
 *   aligned access may fault.
 * - Subjects that fit the library's 32-bit sizes. RE_Match measures a
 *   NUL-terminated subject, and a subject it copies (on a match, or to run
 *   the matcher's threads) goes into one block whose 32-bit size holds the
 *   units, the NUL and the groups' spans: at most 2^31 - 9 units, fewer
 *   with groups (8 or 16 bytes a group); longer ones give REE_NOMEMORY when
 *   copied. RE_Match refuses a subject of 2^32 units or more with
 *   REE_BADPARAM, traced at level 2 ("Subject too long!"), after measuring
 *   it. RE_MatchAt refuses a length of INT32_MAX (2^31 - 1) or more with
 *   REE_BADPARAM.
 * - Callbacks that return: none may throw a C++ exception or longjmp out
 *   of the library. A longjmp skips its clean-up (blocks leak, a pattern is
 *   left half-changed); an exception may terminate the process, and on
 *   Windows, where the DLL's unwinder cannot pass the host's frames, it
 *   does.
 *
 * Handles: every call that takes a pattern handle checks that it is a live
 * pattern (a block of the library's with a pattern's size and signature)
 * before it uses it; a deleted pattern, a replacement text or any other
 * pointer gives REE_BADPARAM, traced at level 2 ("Invalid pattern
 * handle!"), and nothing is touched. RE_FreeReplacement refuses a pattern
 * the same way. That check reads the memory behind the pointer, so it holds
 * only while that memory is readable and not reused: a handle whose block
 * the host has given to a new pattern cannot be told from that pattern, and
 * a replacement text that is exactly a pattern's size and holds the
 * pattern signature (four units that no well-formed UTF-16 text holds) is
 * taken for one.
 */
#ifndef REGEXP_REGEXP_H
#define REGEXP_REGEXP_H

#include <stdint.h>

#if defined(_WIN32)
#  include <wchar.h>
typedef wchar_t RE_CHAR;           /* one UTF-16 code unit */
#  define RE_CALL __cdecl          /* exports and callbacks: the C calling convention */
#  if defined(REGEXP_BUILDING)
#    define RE_API __declspec(dllexport)
#  else
#    define RE_API __declspec(dllimport)
#  endif
#else
#  if !defined(__cplusplus)
#    include <uchar.h>
#  endif
typedef char16_t RE_CHAR;          /* one UTF-16 code unit */
#  define RE_CALL
#  if defined(REGEXP_BUILDING)
#    define RE_API __attribute__((visibility("default")))
#  else
#    define RE_API
#  endif
#endif

/* A string literal of RE_CHAR on every platform: RE_TEXT("abc") is L"abc"
   where RE_CHAR is wchar_t (Windows) and u"abc" where it is char16_t. */
#if defined(_WIN32)
#  define RE_TEXT(s) L##s
#else
#  define RE_TEXT(s) u##s
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RE_PATTERN_ *RE_HANDLE;   /* opaque compiled pattern */

/* Result and error codes; the numbers are part of the interface. */
typedef enum tagREE_RETCODE {
    REE_OK = 0,            /* success */
    REE_MATCH = 1,         /* RE_Match: the subject matches */
    REE_NOMATCH = 2,       /* RE_Match: no match; RE_Replace: no match to replace from */
    REE_NOMEMORY = 4,      /* the host's malloc returned null, or a size would overflow */
    REE_NULLPARAM = 5,     /* a required pointer argument is null */
    REE_BADPARAM = 6,      /* callback table incomplete; special-character list of wrong size;
                              a handle that is not a live pattern; a subject too long */
    REE_INTERNAL = 7,      /* failed assertion, or an unexpected exception */
    REE_EMPTY = 8,         /* the pattern text is empty */
    REE_NULLCALLBACK = 10, /* a required callback is null (library not initialised) */
    REE_SETPREDEF = 11,    /* exclusive predefined set inside a bracket set */
    REE_RANGE = 12,        /* range crosses a 256-unit page, or its start is over its end */
    REE_RANGEPREDEF = 13,  /* range begins or ends with a predefined set */
    REE_PAREN = 15,        /* unbalanced parentheses; too many or too deeply nested groups */
    REE_SETEND = 16,       /* the text ends inside a bracket set */
    REE_BRACE = 17,        /* counted quantifier not closed */
    REE_DIGIT = 18,        /* digit missing in a counted quantifier */
    REE_UPPERLIMIT = 19,   /* bad upper limit, or a count above 65535 */
    REE_ESCAPEEND = 20,    /* the escape character ends the pattern */
    REE_HEX = 21,          /* bad hexadecimal escape */
    REE_EMPTYATOM = 23,    /* quantifier after an atom that can match the empty string */
    REE_UNEXPECTED = 24,   /* an atom begins with a quantifier character */
    REE_ILLEGAL = 25,      /* the pattern yields no automaton */
    REE_MATCHLIMIT = 26    /* extension (1.2): a match would take more steps than
                              RE_SetMatchLimit allows */
} REE_RETCODE;

/* Option bits for RE_SetOptions. */
#define RE_OPT_IGNORE_CASE 1u  /* compare through foldCase; read when RE_Match runs */
#define RE_OPT_EXACT_MATCH 2u  /* anchor at both ends; fixed when a pattern is compiled */
/* Extension (1.1): the host declares its foldCase pure (the same argument
   always gives the same result, and a call has no effect that matters).
   With it and Ignore Case on, a match may call foldCase fewer times and in
   another order: each distinct code unit of the subject at most once per
   match, each unit of the pattern once when the pattern first matches so.
   Results, group spans, codes and traces stay those of Ignore Case alone;
   the pattern keeps a folded copy of its automaton, freed with it.
   Without Ignore Case, or without this bit, nothing changes. Read when
   RE_Match runs, as Ignore Case is (RE_MatchAt takes it in its options);
   not shown in the dump's flags line. */
#define RE_OPT_FOLD_ONCE 4u

/* Trace levels: the first argument of the trace callback. */
#define TRACE_ENTRY    0  /* "Function RE_Xxx entered", code 0 */
#define TRACE_ERROR    2  /* an error in what the host passed, with its code */
#define TRACE_INTERNAL 3  /* out of memory, missing callback, internal error */

/* The host's callbacks use the C calling convention too (RE_CALL). */
typedef struct RE_CALLBACKS {
    /* Slot 0, optional: receives every trace (level, code, narrow message). */
    void         (RE_CALL *trace)(int level, int code, const char *message);
    /* Slot 1, required: returns at least size bytes, or null on failure. */
    void        *(RE_CALL *malloc)(uint32_t size);
    /* Slot 2, required: takes back a block that malloc returned. */
    void         (RE_CALL *free)(void *block);
    /* Slots 3 to 5, required but never called. */
    void         (RE_CALL *reserved3)(void);
    void         (RE_CALL *reserved4)(void);
    void         (RE_CALL *reserved5)(void);
    /* Slot 6, required: maps one code unit (zero-extended) to its folded form
       for case-insensitive matching; only the low 16 bits of the result count.
       glibc towlower fits as it is. */
    unsigned int (RE_CALL *foldCase)(unsigned int ch);
    /* Slot 7, optional: printf-like sink for the dump of every compiled
       automaton; "%C" receives a code unit passed as an int. printf fits. */
    int          (RE_CALL *dumper)(const char *format, ...);
} RE_CALLBACKS;

/* Installs a copy of the host's table (slots 1 to 6 required). Closes first,
   so a second call releases the class strings set under the earlier table.
   Returns REE_OK, REE_NULLPARAM (null table) or REE_BADPARAM (missing slot);
   the last two leave the last error unchanged and trace nothing. */
RE_API int RE_CALL RE_Init(const RE_CALLBACKS *callbacks);

/* Releases the custom class strings, restores their defaults and clears the
   callbacks. Patterns, special characters and options are kept. */
RE_API int RE_CALL RE_Close(void);

/* The code of the calling thread's last traced call; no trace, changes
   nothing. */
RE_API int RE_CALL RE_GetLastError(void);

/* Sets the option word and returns the previous one. No trace, no callback
   check, last error untouched; works in every state of the library. */
RE_API uint32_t RE_CALL RE_SetOptions(uint32_t options);

/* Replaces the 15 special characters, in this order of roles:
   ^ $ \ . [ - ] * + ? ( ) { } |. Null: REE_NULLPARAM; a length other than
   15: REE_BADPARAM. Applies to patterns compiled afterwards. */
RE_API int RE_CALL RE_SetSpecialChars(const RE_CHAR *chars);

/* Replace the member string behind \w \d \l \u (and their negations) for
   patterns compiled afterwards; the library keeps its own copy. Null:
   REE_NULLPARAM, nothing changed. */
RE_API int RE_CALL RE_SetWordChars(const RE_CHAR *chars);
RE_API int RE_CALL RE_SetDigitChars(const RE_CHAR *chars);
RE_API int RE_CALL RE_SetLowercaseChars(const RE_CHAR *chars);
RE_API int RE_CALL RE_SetUppercaseChars(const RE_CHAR *chars);

/* Compiles a pattern; null on failure with the code in RE_GetLastError
   (a null text gives REE_NULLPARAM without a trace). When the host has a
   dumper, the automaton is written to it. Free with RE_DeletePattern. */
RE_API RE_HANDLE RE_CALL RE_NewPattern(const RE_CHAR *pattern);

/* Matches the subject; returns REE_MATCH, REE_NOMATCH or an error code
   (a null handle or subject gives REE_INTERNAL). On a match the pattern keeps
   a copy of the subject's units that the spans fall on (from where the search
   could begin, at most to the subject's end) and the group spans, for
   RE_Replace and RE_GetSpan. */
RE_API int RE_CALL RE_Match(RE_HANDLE pattern, const RE_CHAR *subject);

/* Releases a pattern; null is accepted. */
RE_API int RE_CALL RE_DeletePattern(RE_HANDLE pattern);

/* Builds a new text from the template: backslash and 1 to 9 stand for the
   text of that group in the last match, any other backslash pair stays as it
   is. Null with REE_NULLPARAM for a null argument, REE_NOMATCH when the
   pattern holds no match. The host frees the text with RE_FreeReplacement. */
RE_API RE_CHAR *RE_CALL RE_Replace(RE_HANDLE pattern, const RE_CHAR *replacement);

/* Releases a text from RE_Replace; null is accepted. A pattern handle given
   here is refused (REE_BADPARAM) and stays usable. */
RE_API int RE_CALL RE_FreeReplacement(RE_CHAR *text);

/* extension (1.1): match positions and searching from an offset. The
   fourteen calls above behave as in 1.0; these four are framed as they are
   (entry trace, last error, no exception across). */

/* Matches the units [0, length) of subject, which need no terminator, as
   RE_Match matches a NUL-terminated subject, except that:
   - a unit of value 0 is an ordinary unit: "." and excluding sets take it,
     including sets do not (their members end at a \x0000, and with Ignore
     Case too the end takes no part), a \x0000 standing alone (not inside a
     run of literals, which it ends) takes it, "$" holds only at length;
   - the search begins at offset start: "^" holds only at offset 0, and no
     match begins after the first line feed at or after start; under Exact
     Match (fixed at compile time) the match begins at start and ends at
     length;
   - options replaces the option word for this call only (RE_OPT_IGNORE_CASE
     and the bits that read at match time); RE_SetOptions' word is untouched.
   Returns REE_MATCH, REE_NOMATCH or an error code: REE_NULLPARAM for a null
   handle or subject; REE_BADPARAM when start > length or length is
   INT32_MAX or more. These refusals (and REE_NULLCALLBACK) leave the
   pattern's previous match as it was; any other outcome replaces it. On a
   match the pattern keeps a copy of the units and the spans, for RE_Replace
   and RE_GetSpan, as after RE_Match. Each call copies only the units its
   search can read: from start to length or, when no node of the pattern
   can take a line feed (Ignore Case off, or RE_OPT_FOLD_ONCE deciding it
   from the folded pattern), to just past the first line feed from start;
   so finding every match of a text of many lines, one call per match or
   line, costs about what the searches read. */
RE_API int RE_CALL RE_MatchAt(RE_HANDLE pattern, const RE_CHAR *subject, uint32_t length,
                              uint32_t start, uint32_t options);

/* The span of group `group` in the pattern's last match (RE_Match or
   RE_MatchAt): 0 is the whole match, 1 to n the groups. *begin and *end are
   unit offsets from the subject's first unit; both -1 for a group that took
   no part (an empty group gives begin == end). Returns REE_OK, REE_NOMATCH
   when the pattern holds no match, REE_BADPARAM for a group outside 0..n,
   REE_NULLPARAM for a null handle or pointer; *begin and *end are written
   only on REE_OK. The whole match of a pattern without groups may be found
   on the first call (from the kept copy, without foldCase calls), so this
   call may take host memory and give REE_NOMEMORY; nothing is left to free. */
RE_API int RE_CALL RE_GetSpan(RE_HANDLE pattern, int group, int32_t *begin, int32_t *end);

/* Stores the number of groups of the pattern (0 to 32767) in *count.
   Returns REE_OK, or REE_NULLPARAM for a null handle or count. */
RE_API int RE_CALL RE_GetGroupCount(RE_HANDLE pattern, int *count);

/* The unit offset in the pattern text at which the last failed
   RE_NewPattern stopped (the offending unit, or the text's end where the
   text ends too early); -1 when the last RE_NewPattern succeeded or failed
   outside the text (no memory, a null text, no callbacks). No trace, last
   error untouched, works in every state of the library. */
RE_API int RE_CALL RE_GetErrorOffset(void);

/* extension (1.2): a bound on matching time. */

/* Sets the most steps one match may take, for every thread; 0, the
   default, is no limit, and the calls behave as without this one. A step is
   a unit of work of a few nanoseconds in every engine: one node tested by
   one thread at one position, one unit read by the deterministic pass, one
   step of the bounded walk, one unit that a test of a run of literals or a
   search of a set's members may read. Every match (RE_Match, RE_MatchAt, and
   RE_GetSpan when it has to find the whole match) starts with the whole
   limit; one that would take more stops with REE_MATCHLIMIT, traced at
   level 2 ("Match limit exceeded!"), every block it took given back. After
   RE_Match or RE_MatchAt the pattern then holds no match, as after a failed
   match; after RE_GetSpan it keeps its match. The engines count in chunks
   of 4,096 steps, so a match stops at most a chunk or two past the limit.
   A match of n units by a pattern of k nodes takes at most about k x n
   steps (more for long runs of literals and large sets); the ordinary
   searches measured for the tool (docs/limits.md) stayed below 2^20. Set it
   as the setters are, when no other call runs; it applies from the next
   match. Returns REE_OK (REE_NULLCALLBACK before RE_Init). */
RE_API int RE_CALL RE_SetMatchLimit(uint64_t steps);

#ifdef __cplusplus
}
#endif

#endif /* REGEXP_REGEXP_H */
