// The host every fuzz target runs the library in: a counting allocator with a
// byte cap (and an optional failing allocation), a trace recorder, foldCase
// variants, a discarding dumper, the decoding of a fuzz input into fields,
// and the checks that hold after every call whatever the input was.
//
// Input layout: byte 0 carries flags, the rest is a list of fields separated
// by 0x00 bytes. A field is decoded into UTF-16: a byte below 0xF0 is the
// code unit of that value; 0xF0 followed by two bytes is the code unit
// hi * 256 + lo, so every code unit (the NUL included, which cuts the field
// as the library sees it) can be written.
#ifndef REGEXP_FUZZ_HOST_H
#define REGEXP_FUZZ_HOST_H

#include <regexp/regexp.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzhost {

// Bits of the flags byte, shared by all targets.
enum : uint8_t {
    kIgnoreCase = 0x01,    // RE_OPT_IGNORE_CASE when compiling
    kExactMatch = 0x02,    // RE_OPT_EXACT_MATCH when compiling
    kDumper = 0x04,        // a dumper in the table
    kFlipCase = 0x08,      // toggle Ignore Case between compiling and matching
    kWideFold = 0x10,      // a foldCase that sets the high bits of its result
    kNoTrace = 0x20,       // no trace callback
    kFoldOnce = 0x40,      // with Ignore Case, match again under RE_OPT_FOLD_ONCE: the same
    kTinyLimit = 0x80,     // a match limit of kTinySteps, which stops most matches midway
};

// The match limit every input runs under, so that no input is too costly
// to match (a counted repeat of 65,535 on a run of its character takes
// billions of steps): about 10 ms of matching under the sanitizers.
const uint64_t kFuzzSteps = 1000000;
const uint64_t kTinySteps = 3000;

// Bytes the allocator hands out at most; far more than any small pattern
// needs, far less than a hostile counted repetition asks for.
const uint64_t kDefaultCap = 16u << 20;

struct Allocator {
    uint64_t cap = kDefaultCap;
    uint64_t liveBytes = 0;
    long live = 0;
    long calls = 0;
    long failAt = 0;      // the failAt-th call fails (0: never)
    long refused = 0;     // calls answered with null
};
Allocator &Alloc();

struct LastTrace {
    int level = -1;
    int code = -1;
    std::string message;
};
LastTrace &Last();

// Reads the fields of an input one after another.
class Fields {
public:
    Fields(const uint8_t *data, size_t size);
    uint8_t Flags() const { return m_flags; }
    // The next field, decoded; empty when the input is used up.
    std::u16string Next();
    bool AtEnd() const { return m_pos >= m_size; }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos;
    uint8_t m_flags;
};

// Installs the host for one input: options from the flags, the table, a
// fresh allocator with the given cap.
void Begin(uint8_t flags, uint64_t cap = kDefaultCap);
// Restores the library's process-wide state and aborts if a block is left.
void End();

// Aborts with the message when cond is false: the fuzzer keeps the input.
void Check(bool cond, const char *what);

// The checks of one call's result against the last error and the trace.
void CheckCompile(RE_HANDLE h);
void CheckMatch(int result, RE_HANDLE h = nullptr);
void CheckSetter(int result);

// Group texts through RE_Replace, and a template expanded from them by the
// harness itself, to compare with the library's expansion.
std::u16string ReplaceText(RE_HANDLE h, const std::u16string &templ, bool *ok);
std::u16string ExpectedExpansion(const std::u16string &templ, const std::u16string groups[9]);

// Runs match (twice, for determinism) and the replacement checks; returns the
// match result.
int MatchAndCheck(RE_HANDLE h, const std::u16string &subject, const std::u16string *templ);

// RE_MatchAt over units[0, length) from start under options, with the
// checks of its code and of every span RE_GetSpan gives: inside [0, length],
// ordered, the groups inside the whole match, and each group's text the one
// RE_Replace gives. A refused call must leave the previous match as it was.
int MatchAtAndCheck(RE_HANDLE h, const std::u16string &units, uint32_t length, uint32_t start,
                    uint32_t options);

// Whether RE_MatchAt over a NUL-free subject from 0 under the current word
// gives what RE_Match gave (result, groups and whole match).
void CheckMatchAtAgrees(RE_HANDLE h, const std::u16string &subject);

// Whether a result is one the limit or the byte cap may give where another
// call on the same input did not: such pairs are not compared.
inline bool Cut(int result) { return result == REE_NOMEMORY || result == REE_MATCHLIMIT; }

}  // namespace fuzzhost

#endif
