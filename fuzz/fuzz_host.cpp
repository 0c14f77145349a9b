// The fuzz targets' host: callbacks, input decoding and the result checks
// that every target shares (see fuzz_host.h).
#include "fuzz_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzzhost {

// Gives the fuzz targets one checked library session: a counting allocator, a recorder of the last
// trace, a decoder for the input and assertions on what the library returns. Begin resets the
// shared state and installs the callbacks. The target then makes its calls, and the checkers
// compare each result with RE_GetLastError, the last trace and the refusal count. End restores the
// settings, closes the library and requires every block back. The state is static and unlocked, so
// one session runs at a time.
static Allocator g_alloc;
static LastTrace g_last;
static bool g_traced = true;  // the table has a trace callback

Allocator &Alloc() { return g_alloc; }
LastTrace &Last() { return g_last; }

void Check(bool cond, const char *what) {
    if (cond) return;
    std::fprintf(stderr, "fuzz check failed: %s (last error %d, last trace %d/%d \"%s\")\n", what,
                 RE_GetLastError(), g_last.level, g_last.code, g_last.message.c_str());
    // Aborting makes the fuzzer report a crash and keep the input that led here.
    std::abort();
}

// ------------------------------------------------------------- callbacks

static void TraceCb(int level, int code, const char *message) {
    g_last.level = level;
    g_last.code = code;
    g_last.message = message ? message : "(null)";
}

// Each block carries its size in a 16-byte header, so the cap can be kept.
static void *MallocCb(uint32_t size) {
    Allocator &a = g_alloc;
    ++a.calls;
    // Calls count from 1, so failAt 1 refuses the first request and 0 refuses none by number. The
    // cap counts requested bytes without headers: with cap 100 and 60 live, 40 more are granted
    // and 41 refused.
    if ((a.failAt > 0 && a.calls == a.failAt) || a.liveBytes + size > a.cap) {
        ++a.refused;
        return nullptr;
    }
    // The size is widened before the 16 is added, so a request near the 32-bit maximum does not
    // wrap where size_t has 64 bits. The header is 16 bytes although only the first 8 are used,
    // which keeps malloc's 16-byte alignment for the block handed out.
    auto *p = static_cast<uint64_t *>(std::malloc(size_t(size) + 16));
    if (!p) {
        ++a.refused;
        return nullptr;
    }
    p[0] = size;
    ++a.live;
    a.liveBytes += size;
    return p + 2;
}

static void FreeCb(void *block) {
    Check(block != nullptr, "free of null");
    auto *p = static_cast<uint64_t *>(block) - 2;
    // The live count is tested first, so with no block outstanding the header is not read at all.
    Check(g_alloc.live > 0 && g_alloc.liveBytes >= p[0], "free of a block never handed out");
    --g_alloc.live;
    g_alloc.liveBytes -= p[0];
    std::free(p);
}

static void ReservedCb() {}

// Folds ASCII only and ignores the locale, so an input behaves alike on every machine: 'Q' (81)
// becomes 'q' (113), and 'é' stays as it is.
static unsigned FoldCb(unsigned ch) { return (ch >= 'A' && ch <= 'Z') ? ch + 32 : ch; }

// Only the low 16 bits of foldCase count: garbage above them changes nothing.
static unsigned WideFoldCb(unsigned ch) { return FoldCb(ch) | 0x5A5A0000u; }

static int DumperCb(const char *format, ...) {
    static char sink[512];
    va_list ap;
    va_start(ap, format);
    // Formatting reads the arguments the format names, so a wrong one can show up here. The text
    // is cut to 511 characters, while n is the length it would have had in full.
    const int n = std::vsnprintf(sink, sizeof sink, format, ap);
    va_end(ap);
    return n;
}

// ----------------------------------------------------------------- input

Fields::Fields(const uint8_t *data, size_t size)
    : m_data(data), m_size(size), m_pos(size > 0 ? 1 : 0), m_flags(size > 0 ? data[0] : 0) {}

// Decodes one field, up to a zero byte or the end of the input; once the input is used up, further
// calls give empty strings.
std::u16string Fields::Next() {
    std::u16string out;
    while (m_pos < m_size) {
        const uint8_t b = m_data[m_pos++];
        if (b == 0) break;
        // F0 introduces a big-endian unit: F0 4E 2D gives U+4E2D, and F0 00 00 puts a unit 0
        // inside the field without ending it. With fewer than two bytes left, F0 stands for itself
        // as U+00F0.
        if (b == 0xF0 && m_pos + 2 <= m_size) {
            out += static_cast<char16_t>((m_data[m_pos] << 8) | m_data[m_pos + 1]);
            m_pos += 2;
        } else {
            out += static_cast<char16_t>(b);
        }
    }
    return out;
}

// ------------------------------------------------------------- life cycle

static const char16_t kDefaultSpecials[] = u"^$\\.[-]*+?(){}|";

void Begin(uint8_t flags, uint64_t cap) {
    // The counters are cleared before RE_Init, so that whatever it allocates is counted in this
    // session.
    g_alloc = Allocator();
    g_alloc.cap = cap;
    g_last = LastTrace();
    g_traced = !(flags & kNoTrace);
    RE_CALLBACKS t = {};
    t.trace = g_traced ? TraceCb : nullptr;
    t.malloc = MallocCb;
    t.free = FreeCb;
    t.reserved3 = ReservedCb;
    t.reserved4 = ReservedCb;
    t.reserved5 = ReservedCb;
    t.foldCase = (flags & kWideFold) ? WideFoldCb : FoldCb;
    t.dumper = (flags & kDumper) ? DumperCb : nullptr;
    Check(RE_Init(&t) == REE_OK, "RE_Init");
    // The flags byte also carries the host's own switches, so only the two option bits are passed
    // on.
    RE_SetOptions(flags & (RE_OPT_IGNORE_CASE | RE_OPT_EXACT_MATCH));
    Check(RE_SetMatchLimit((flags & kTinyLimit) ? kTinySteps : kFuzzSteps) == REE_OK,
          "RE_SetMatchLimit");
}

void End() {
    // Refusals are switched off first, because the restoring calls below must succeed even when
    // the target ran with a tight cap.
    g_alloc.failAt = 0;
    g_alloc.cap = UINT64_MAX;
    Check(RE_SetSpecialChars(kDefaultSpecials) == REE_OK, "restoring the special characters");
    RE_SetOptions(0);
    Check(RE_Close() == REE_OK, "RE_Close");
    // Checked only after RE_Close, since until then the library may rightly hold blocks of its
    // own.
    Check(g_alloc.live == 0 && g_alloc.liveBytes == 0, "blocks left with the host");
}

// ----------------------------------------------------------------- checks

// Code 4 is allowed only when the host really refused, and is traced at
// level 3 with the memory layer's message.
static void CheckNoMemory() {
    // The count runs from Begin, so a refusal earlier in the session also satisfies this.
    Check(g_alloc.refused > 0, "code 4 without a refused allocation");
    // Without a trace callback g_last keeps its reset value and proves nothing.
    if (!g_traced) return;
    Check(g_last.level == TRACE_INTERNAL && g_last.code == REE_NOMEMORY &&
              g_last.message == "Cannot REALLOC() enough memory!\n",
          "code 4 without its trace");
}

static bool IsCompileError(int code) {
    switch (code) {
    case REE_EMPTY: case REE_SETPREDEF: case REE_RANGE: case REE_RANGEPREDEF: case REE_PAREN:
    case REE_SETEND: case REE_BRACE: case REE_DIGIT: case REE_UPPERLIMIT: case REE_ESCAPEEND:
    case REE_HEX: case REE_EMPTYATOM: case REE_UNEXPECTED: case REE_ILLEGAL:
        return true;
    default:
        return false;
    }
}

// Call this directly after RE_NewPattern: it reads the last error and the last trace, which
// another library call could replace.
void CheckCompile(RE_HANDLE h) {
    const int code = RE_GetLastError();
    if (h) {
        Check(code == REE_OK, "a pattern with an error code");
        return;
    }
    if (code == REE_NOMEMORY) {
        CheckNoMemory();
        return;
    }
    Check(IsCompileError(code), "RE_NewPattern failed with a code no compile error has");
    if (g_traced)
        Check(g_last.level == TRACE_ERROR && g_last.code == code, "compile error without its trace");
}

// Code 26: the limit was set, the last error and the trace say so, and the
// pattern holds no match.
static void CheckLimit(RE_HANDLE h) {
    Check(RE_GetLastError() == REE_MATCHLIMIT, "code 26 but another last error");
    if (g_traced)
        Check(g_last.level == TRACE_ERROR && g_last.code == REE_MATCHLIMIT &&
                  g_last.message == "Match limit exceeded!\n",
              "code 26 without its trace");
    int32_t b, e;
    // Asked last, because this is a library call itself and could disturb the error and trace
    // checked above.
    if (h) Check(RE_GetSpan(h, 0, &b, &e) == REE_NOMATCH, "a match held after code 26");
}

void CheckMatch(int result, RE_HANDLE h) {
    if (result == REE_MATCHLIMIT) {
        CheckLimit(h);
        return;
    }
    if (result == REE_NOMEMORY) {
        Check(RE_GetLastError() == REE_NOMEMORY, "RE_Match 4 but another last error");
        CheckNoMemory();
        return;
    }
    Check(result == REE_MATCH || result == REE_NOMATCH, "RE_Match gave neither 1, 2, 4 nor 26");
    // Finding no match is an ordinary result, so it too must leave REE_OK as the last error.
    Check(RE_GetLastError() == REE_OK, "RE_Match left a last error");
}

void CheckSetter(int result) {
    if (result == REE_NOMEMORY) {
        CheckNoMemory();
        return;
    }
    Check(result == REE_OK, "setter failed");
}

// Needs a match held by h, because running out of memory is the only failure accepted. The flag ok
// tells a refused allocation from an expansion that is really empty.
std::u16string ReplaceText(RE_HANDLE h, const std::u16string &templ, bool *ok) {
    RE_CHAR *r = RE_Replace(h, templ.c_str());
    if (!r) {
        Check(RE_GetLastError() == REE_NOMEMORY, "RE_Replace failed after a match");
        CheckNoMemory();
        *ok = false;
        return std::u16string();
    }
    // Copied before the library's buffer is given back in the next step.
    std::u16string s(r);
    Check(RE_FreeReplacement(r) == REE_OK, "RE_FreeReplacement");
    *ok = true;
    return s;
}

// A second, independent implementation of template expansion to compare with the library's.
// groups[0] is group 1, so with groups "bb" and "c" the template <\2\1> gives <cbb>.
std::u16string ExpectedExpansion(const std::u16string &templ, const std::u16string groups[9]) {
    std::u16string out;
    const std::u16string t(templ.c_str());  // the library reads up to the NUL
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] != u'\\') {
            out += t[i];
        } else if (i + 1 == t.size()) {
            out += u'\\';
        } else if (t[i + 1] >= u'1' && t[i + 1] <= u'9') {
            out += groups[t[i + 1] - u'1'];
            ++i;
        } else {
            // Any other pair is kept whole, backslash included. Taking both units at once matters
            // for two backslashes followed by 1: they are copied as a pair and the 1 is plain
            // text, not a reference.
            out += t[i];
            out += t[i + 1];
            ++i;
        }
    }
    return out;
}

static void CheckNoMatchHeld(RE_HANDLE h) {
    Check(RE_Replace(h, u"x") == nullptr && RE_GetLastError() == REE_NOMATCH,
          "RE_Replace after a failed match did not report 2");
}

// The groups' texts; false when memory ran out on the way.
static bool ReadGroups(RE_HANDLE h, std::u16string groups[9]) {
    // All nine references are tried whatever the pattern's group count, so a reference to a group
    // it lacks must expand without an error too.
    for (int i = 0; i < 9; ++i) {
        const char16_t ref[3] = {u'\\', static_cast<char16_t>(u'1' + i), 0};
        bool ok;
        groups[i] = ReplaceText(h, ref, &ok);
        if (!ok) return false;
    }
    return true;
}

// Returns the first result even when memory runs out in a later step; the remaining comparisons
// are then skipped.
int MatchAndCheck(RE_HANDLE h, const std::u16string &subject, const std::u16string *templ) {
    const int r1 = RE_Match(h, subject.c_str());
    CheckMatch(r1, h);
    if (r1 != REE_MATCH) {
        CheckNoMatchHeld(h);
        return r1;
    }
    // RE_Match gets only a pointer and stops at the first NUL, so groups are searched for in that
    // part alone.
    const std::u16string seen(subject.c_str());
    std::u16string groups[9];
    if (!ReadGroups(h, groups)) return r1;
    for (const std::u16string &g : groups)
        Check(seen.find(g) != std::u16string::npos, "a group's text is not in the subject");
    if (templ) {
        bool ok;
        const std::u16string got = ReplaceText(h, *templ, &ok);
        if (ok) Check(got == ExpectedExpansion(*templ, groups), "template expanded wrongly");
    }
    // The same subject again gives the same answer.
    const int r2 = RE_Match(h, subject.c_str());
    CheckMatch(r2, h);
    // The second call can meet a refusal the first did not, as the allocation count has moved on,
    // so such a result is not compared.
    if (Cut(r2)) return r1;
    Check(r2 == r1, "a second match gave another result");
    std::u16string again[9];
    if (ReadGroups(h, again))
        for (int i = 0; i < 9; ++i) Check(again[i] == groups[i], "a second match gave other groups");
    return r1;
}

// The spans of every group of the match held, group 0 first; false when
// memory ran out (the whole match may be found at the first RE_GetSpan).
struct Spans {
    int count = 0;
    int32_t begin[10] = {}, end[10] = {};
};

static bool ReadSpans(RE_HANDLE h, Spans *out) {
    int count = -1;
    Check(RE_GetGroupCount(h, &count) == REE_OK && count >= 0, "RE_GetGroupCount");
    // The arrays hold group 0 and nine more. For a pattern with 12 groups, spans 0 to 9 are read,
    // while the uncapped count still serves the out-of-range test below, which asks for group 13.
    out->count = count < 9 ? count : 9;
    for (int g = 0; g <= out->count; ++g) {
        const int r = RE_GetSpan(h, g, &out->begin[g], &out->end[g]);
        if (r == REE_NOMEMORY || r == REE_MATCHLIMIT) {
            // Only the whole match may need a search of its own.
            Check(g == 0, "RE_GetSpan of a group needed memory or steps");
            if (r == REE_NOMEMORY) CheckNoMemory();
            else Check(RE_GetLastError() == REE_MATCHLIMIT, "RE_GetSpan 26 but another last error");
            return false;
        }
        Check(r == REE_OK, "RE_GetSpan failed on a match");
    }
    int32_t b, e;
    Check(RE_GetSpan(h, count + 1, &b, &e) == REE_BADPARAM, "RE_GetSpan past the groups");
    Check(RE_GetSpan(h, -1, &b, &e) == REE_BADPARAM, "RE_GetSpan of group -1");
    return true;
}

static bool SameSpans(const Spans &a, const Spans &b) {
    if (a.count != b.count) return false;
    for (int g = 0; g <= a.count; ++g)
        if (a.begin[g] != b.begin[g] || a.end[g] != b.end[g]) return false;
    return true;
}

static void CheckSpans(RE_HANDLE h, const Spans &s, const std::u16string &units, uint32_t length,
                       uint32_t start) {
    // Compared as 64-bit signed values: against an unsigned start, a begin of -1 would turn into a
    // huge number and pass the first test.
    Check(int64_t(start) <= s.begin[0] && s.begin[0] <= s.end[0] && s.end[0] <= int64_t(length),
          "the whole match lies outside [start, length]");
    for (int g = 1; g <= s.count; ++g) {
        // Both ends must be -1. A span with just one of them goes on to the range check and fails
        // there.
        if (s.begin[g] == -1 && s.end[g] == -1) continue;  // took no part
        Check(s.begin[0] <= s.begin[g] && s.begin[g] <= s.end[g] && s.end[g] <= s.end[0],
              "a group's span lies outside the whole match, or is reversed");
        const char16_t ref[3] = {u'\\', static_cast<char16_t>(u'0' + g), 0};
        bool ok;
        const std::u16string text = ReplaceText(h, ref, &ok);
        if (!ok) continue;
        // RE_Replace's text ends at a unit 0, as every text it gives does.
        const std::u16string span = units.substr(size_t(s.begin[g]), size_t(s.end[g] - s.begin[g]));
        // The span is cut at its first unit 0 for the comparison, so "a", 0, "b" is expected back
        // as "a".
        Check(text == std::u16string(span.c_str()), "RE_Replace and RE_GetSpan disagree on a group");
    }
}

// The caller keeps length within units.size(). Spans count from the start of units, not from
// start, and units may contain 0.
int MatchAtAndCheck(RE_HANDLE h, const std::u16string &units, uint32_t length, uint32_t start,
                    uint32_t options) {
    Spans before;
    int32_t b, e;
    // Records the match held beforehand, because a call refused for its parameters must leave it
    // untouched.
    const bool held = RE_GetSpan(h, 0, &b, &e) == REE_OK && ReadSpans(h, &before);
    const int r = RE_MatchAt(h, reinterpret_cast<const RE_CHAR *>(units.data()), length, start, options);
    if (start > length) {
        Check(r == REE_BADPARAM && RE_GetLastError() == REE_BADPARAM, "RE_MatchAt past length");
        Spans after;
        const bool still = RE_GetSpan(h, 0, &b, &e) == REE_OK && ReadSpans(h, &after);
        Check(still == held && (!held || SameSpans(before, after)),
              "a refused RE_MatchAt changed the match held");
        return r;
    }
    CheckMatch(r, h);
    if (r != REE_MATCH) {
        // After a memory failure nothing is asserted about the match held.
        if (r == REE_NOMATCH || r == REE_MATCHLIMIT) {
            Check(RE_GetSpan(h, 0, &b, &e) == REE_NOMATCH, "RE_GetSpan after a failed match");
            CheckNoMatchHeld(h);
        }
        return r;
    }
    Spans spans;
    if (ReadSpans(h, &spans)) CheckSpans(h, spans, units, length, start);
    return r;
}

void CheckMatchAtAgrees(RE_HANDLE h, const std::u16string &subject) {
    // With a NUL inside, RE_Match would see a shorter text than RE_MatchAt, and the two could
    // rightly differ.
    if (subject.find(u'\0') != std::u16string::npos) return;
    // Setting the options returns the previous word, so they are read by clearing them and putting
    // them straight back. RE_MatchAt takes its options as an argument and needs the same word for
    // a fair comparison.
    const uint32_t word = RE_SetOptions(0);
    RE_SetOptions(word);
    const int r1 = RE_Match(h, subject.c_str());
    if (Cut(r1)) return;
    Spans viaMatch;
    // The spans are read before RE_MatchAt runs, since that call replaces the match held by h.
    if (r1 == REE_MATCH && !ReadSpans(h, &viaMatch)) return;
    const int r2 = RE_MatchAt(h, reinterpret_cast<const RE_CHAR *>(subject.data()),
                              uint32_t(subject.size()), 0, word);
    if (Cut(r2)) return;
    Check(r1 == r2, "RE_MatchAt from 0 and RE_Match differ");
    Spans viaMatchAt;
    if (r2 == REE_MATCH && ReadSpans(h, &viaMatchAt))
        Check(SameSpans(viaMatch, viaMatchAt), "RE_MatchAt from 0 and RE_Match give other spans");
}

}  // namespace fuzzhost
