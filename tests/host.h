// The test host: one callback table whose callbacks record what the library
// does with them. A trace recorder, a counting allocator that can fail the
// Nth allocation or cap the bytes it gives, a foldCase that counts its calls,
// and a dumper that collects the text a printf-like function would print.
#ifndef REGEXP_TESTS_HOST_H
#define REGEXP_TESTS_HOST_H

#include <regexp/regexp.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {

struct TraceRecord {
    int level;
    int code;
    std::string message;
    bool operator==(const TraceRecord &o) const {
        return level == o.level && code == o.code && message == o.message;
    }
};
std::ostream &operator<<(std::ostream &os, const TraceRecord &t);

struct State {
    std::vector<TraceRecord> traces;
    // Allocator.
    long live = 0;                // blocks handed out and not yet freed
    long peakLive = 0;            // the most blocks live at once
    long allocations = 0;         // calls of malloc that succeeded
    long mallocCalls = 0;         // every call of malloc
    long failAt = 0;              // the failAt-th call from now fails (0: never)
    bool failAll = false;         // every call fails
    uint64_t liveBytes = 0;
    uint64_t peakBytes = 0;       // the most bytes live at once
    uint64_t maxBytes = 0;        // 0: no cap
    std::vector<uint32_t> sizes;  // every size asked for
    std::vector<void *> freed;    // every block given back
    bool recordSizes = false;
    // foldCase.
    long foldCalls = 0;
    std::vector<unsigned> folded;  // arguments, when recordFolds
    bool recordFolds = false;
    // dumper.
    std::string dump;
    long dumpCalls = 0;
};

State &S();
void Reset();  // clears every record and setting above

// The callbacks, usable one by one in custom tables.
void Trace(int level, int code, const char *message);
void *Malloc(uint32_t size);
void Free(void *block);
void Reserved();
unsigned FoldCase(unsigned ch);  // ASCII upper case to lower case, counted
int Dumper(const char *format, ...);

RE_CALLBACKS Table(bool withTrace = true, bool withDumper = false);

// UTF-8 (or ASCII) to UTF-16 and back.
std::u16string U(const std::string &s);
std::string N(const std::u16string &s);
std::string N(const RE_CHAR *s);

// Formats as printf would for the conversions the dump uses.
std::string Format(const char *format, ...);

// A char16_t text as RE_CHAR, and back. The tests write texts as u"...";
// RE_CHAR is char16_t on Linux and wchar_t on Windows, both one UTF-16 code
// unit, so the cast only changes the type's name.
inline const RE_CHAR *R(const char16_t *s) { return reinterpret_cast<const RE_CHAR *>(s); }
inline const char16_t *U16(const RE_CHAR *s) { return reinterpret_cast<const char16_t *>(s); }

// Names each case of a parameterised table by its name field, so that a
// case can be picked with ctest -R; gtest wants [A-Za-z0-9_], unique.
struct CaseName {
    template <class P> std::string operator()(const ::testing::TestParamInfo<P> &info) const {
        return info.param.name;
    }
};

// What a host sees when an allocation is refused.
extern const TraceRecord kNoMemoryTrace;

}  // namespace host

#if defined(_WIN32)
// On Windows these overloads take the tests' u"..." texts (and u16string
// c_str()) where the interface wants RE_CHAR. A null argument still picks the
// real function: Text16 needs a user-defined conversion.
struct Text16 {
    Text16(const char16_t *s) : p(host::R(s)) {}  // NOLINT: implicit on purpose
    const RE_CHAR *p;
};
inline int RE_SetSpecialChars(Text16 s) { return RE_SetSpecialChars(s.p); }
inline int RE_SetWordChars(Text16 s) { return RE_SetWordChars(s.p); }
inline int RE_SetDigitChars(Text16 s) { return RE_SetDigitChars(s.p); }
inline int RE_SetLowercaseChars(Text16 s) { return RE_SetLowercaseChars(s.p); }
inline int RE_SetUppercaseChars(Text16 s) { return RE_SetUppercaseChars(s.p); }
inline RE_HANDLE RE_NewPattern(Text16 s) { return RE_NewPattern(s.p); }
inline int RE_Match(RE_HANDLE h, Text16 s) { return RE_Match(h, s.p); }
inline RE_CHAR *RE_Replace(RE_HANDLE h, Text16 s) { return RE_Replace(h, s.p); }
#endif

// Initialises the library with the test host around each test, and checks
// that every block went back to the host.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Re-initialises with a dumper in the table.
    void UseDumper();

    // Compiles; null on failure (the code is in RE_GetLastError).
    RE_HANDLE Compile(const std::string &pattern);
    // The dump text of a pattern, or "" when it does not compile.
    std::string DumpOf(const std::string &pattern);
    // Text of group n (1-based) of the last match, through RE_Replace.
    std::string Group(RE_HANDLE p, int n);
    std::string Replace(RE_HANDLE p, const std::string &templ);

    // The allocation-failure sweep: runs attempt with the k-th host
    // allocation failing, k = 1, 2, ... until an attempt no longer reaches
    // the k-th. attempt returns the call's code. Each failed attempt must
    // return code 4, leave it for RE_GetLastError, trace it once and last,
    // and leave at most keptBlocks blocks beyond those live when the sweep
    // began; afterFailure then checks what else the failure left. The last
    // attempt, which reaches no failure, must not report one.
    struct SweepResult {
        int failures;  // attempts that met the refused allocation
        int code;      // what the last attempt returned
    };
    SweepResult AllocationSweep(const std::function<int()> &attempt, long keptBlocks = 0,
                                const std::function<void()> &afterFailure = nullptr);

    bool checkLeaks_ = true;
};

#endif
