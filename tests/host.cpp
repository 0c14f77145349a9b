// The test host's callbacks and the fixture around every test.
#include "host.h"
#include "internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {

// Stands in for the program that embeds the library: callbacks record what the library does into
// one global state, and the fixture opens and closes the library around a test. A test sets limits
// or failures in that state, calls the library, then reads back the traces, counters and dump
// text. The state has no lock, so library calls must not overlap between threads. Helpers convert
// between the tests' UTF-8 and the library's UTF-16, and the allocation sweep reruns a call with a
// later allocation refused each time.
static State g_state;

State &S() { return g_state; }
// Assigns into the same object, so references obtained from S() stay valid across a reset.
void Reset() { g_state = State(); }

// Compared field by field, message included, so the text must equal the library's trace to the
// last character.
const TraceRecord kNoMemoryTrace{TRACE_INTERNAL, REE_NOMEMORY, "Cannot REALLOC() enough memory!\n"};

std::ostream &operator<<(std::ostream &os, const TraceRecord &t) {
    return os << "{" << t.level << ", " << t.code << ", \"" << t.message << "\"}";
}

void Trace(int level, int code, const char *message) {
    g_state.traces.push_back({level, code, message ? message : "(null)"});
}

// Each block carries its size in front, so the byte cap can be kept.
void *Malloc(uint32_t size) {
    State &s = g_state;
    ++s.mallocCalls;
    if (s.recordSizes) s.sizes.push_back(size);
    if (s.failAll) return nullptr;
    // With failAt = 3 two calls pass and the third brings the count to 0 and fails. It then stays
    // 0, so later calls succeed again, and AllocationSweep reads that 0 as "the failure was
    // reached".
    if (s.failAt > 0 && --s.failAt == 0) return nullptr;
    if (s.maxBytes && s.liveBytes + size > s.maxBytes) return nullptr;
    auto *p = static_cast<uint64_t *>(std::malloc(size + 16));
    if (!p) return nullptr;
    p[0] = size;
    if (++s.live > s.peakLive) s.peakLive = s.live;
    ++s.allocations;
    s.liveBytes += size;
    if (s.liveBytes > s.peakBytes) s.peakBytes = s.liveBytes;
    // Skips the two uint64_t words of the header; Free steps back by the same two.
    return p + 2;
}

void Free(void *block) {
    State &s = g_state;
    s.freed.push_back(block);
    auto *p = static_cast<uint64_t *>(block) - 2;
    --s.live;
    s.liveBytes -= p[0];
    std::free(p);
}

void Reserved() {}

unsigned FoldCase(unsigned ch) {
    ++g_state.foldCalls;
    if (g_state.recordFolds) g_state.folded.push_back(ch);
    return (ch >= 'A' && ch <= 'Z') ? ch + 32 : ch;
}

// Encodes one code unit, not a code point: 0xE9 becomes C3 A9, and each half of a surrogate pair
// gets three bytes of its own.
static void AppendUtf8(std::string &out, unsigned c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// printf for %d %02d %04X %s %C and %%; %C takes a code unit as an int and
// writes it in UTF-8.
static std::string VFormat(const char *format, va_list ap) {
    std::string out;
    for (const char *p = format; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        std::string conversion = "%";
        ++p;
        while (*p && std::strchr("0123456789-+ #", *p)) conversion += *p++;
        char conv = *p;
        if (conv == 'C') {
            AppendUtf8(out, static_cast<unsigned>(va_arg(ap, int)) & 0xFFFF);
        } else if (conv == 's') {
            out += va_arg(ap, const char *);
        } else if (conv == '%') {
            out += '%';
        } else {
            // Any other conversion is handed to snprintf with its flags and width and takes an
            // int: "%04X" with 0x41 gives "0041".
            conversion += conv;
            char buf[64];
            std::snprintf(buf, sizeof buf, conversion.c_str(), va_arg(ap, int));
            out += buf;
        }
        // A format that ends inside a conversion leaves p on the terminator; stopping here keeps
        // the loop's ++p from stepping past it.
        if (!conv) break;
    }
    return out;
}

std::string Format(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string s = VFormat(format, ap);
    va_end(ap);
    return s;
}

int Dumper(const char *format, ...) {
    ++g_state.dumpCalls;
    va_list ap;
    va_start(ap, format);
    std::string s = VFormat(format, ap);
    va_end(ap);
    g_state.dump += s;
    return static_cast<int>(s.size());
}

RE_CALLBACKS Table(bool withTrace, bool withDumper) {
    RE_CALLBACKS t = {};
    t.trace = withTrace ? Trace : nullptr;
    t.malloc = Malloc;
    t.free = Free;
    t.reserved3 = Reserved;
    t.reserved4 = Reserved;
    t.reserved5 = Reserved;
    t.foldCase = FoldCase;
    t.dumper = withDumper ? Dumper : nullptr;
    return t;
}

std::u16string U(const std::string &s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        unsigned cp;
        int extra;
        // The lead byte's high bits tell how many continuation bytes follow: 110 means one, 1110
        // two, and what remains is taken as three.
        if (c < 0x80) { cp = c; extra = 0; }
        else if ((c >> 5) == 6) { cp = c & 0x1F; extra = 1; }
        else if ((c >> 4) == 14) { cp = c & 0x0F; extra = 2; }
        else { cp = c & 0x07; extra = 3; }
        ++i;
        for (int k = 0; k < extra && i < s.size(); ++k, ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
        // Beyond 16 bits the code point is split into a surrogate pair: U+1F600 less 0x10000 is
        // 0xF600, which gives D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string N(const std::u16string &s) {
    std::string out;
    for (char16_t c : s) AppendUtf8(out, c);
    return out;
}

std::string N(const RE_CHAR *s) { return s ? N(std::u16string(U16(s))) : std::string("(null)"); }

}  // namespace host

void HostTest::SetUp() {
    host::Reset();
    RE_SetOptions(0);
    RE_CALLBACKS t = host::Table();
    ASSERT_EQ(RE_Init(&t), REE_OK);
    ASSERT_EQ(RE_SetSpecialChars(u"^$\\.[-]*+?(){}|"), REE_OK);
    // Drops whatever the setup calls traced, so a test sees only its own traces.
    host::S().traces.clear();
}

void HostTest::TearDown() {
    RE_SetOptions(0);
    RE_SetSpecialChars(u"^$\\.[-]*+?(){}|");
    // Failures and the cap are lifted before closing, so a limit left by a test cannot disturb the
    // shutdown. The leak check comes after RE_Close, because blocks the library holds until then
    // are not leaks.
    host::S().failAt = 0;
    host::S().failAll = false;
    host::S().maxBytes = 0;
    RE_Close();
    if (checkLeaks_) {
        EXPECT_EQ(host::S().live, 0) << "blocks left with the host";
    }
}

void HostTest::UseDumper() {
    // The host state is not reset here, so the block counts carry on from SetUp and the leak check
    // still balances.
    RE_CALLBACKS t = host::Table(true, true);
    ASSERT_EQ(RE_Init(&t), REE_OK);
    host::S().traces.clear();
    host::S().dump.clear();
}

RE_HANDLE HostTest::Compile(const std::string &pattern) {
    std::u16string p = host::U(pattern);
    return RE_NewPattern(p.c_str());
}

std::string HostTest::DumpOf(const std::string &pattern) {
    host::S().dump.clear();
    RE_HANDLE h = Compile(pattern);
    if (!h) return "";
    RE_DeletePattern(h);
    return host::S().dump;
}

std::string HostTest::Replace(RE_HANDLE p, const std::string &templ) {
    std::u16string t = host::U(templ);
    RE_CHAR *r = RE_Replace(p, t.c_str());
    if (!r) return "(null)";
    // The text is copied out before the library's buffer is given back.
    std::string s = host::N(r);
    RE_FreeReplacement(r);
    return s;
}

std::string HostTest::Group(RE_HANDLE p, int n) { return Replace(p, "\\" + std::to_string(n)); }

HostTest::SweepResult HostTest::AllocationSweep(const std::function<int()> &attempt, long keptBlocks,
                                                const std::function<void()> &afterFailure) {
    host::State &s = host::S();
    // Taken once for the whole sweep, so blocks leaked by successive attempts add up against the
    // same limit.
    const long before = s.live;
    for (int k = 1;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
        if (k > 1000000) {
            ADD_FAILURE() << "the sweep does not end";
            return {k - 1, REE_NOMEMORY};
        }
        s.traces.clear();
        s.freed.clear();
        s.failAt = k;
        const int code = attempt();
        // If attempt makes three allocations, k = 1 to 3 each reach zero. With k = 4 the count
        // stops at 1, so the sweep ends and reports 3 failures.
        const bool reached = s.failAt == 0;
        // Clears a count that was not used up, which would otherwise refuse some later, unrelated
        // allocation.
        s.failAt = 0;
        if (!reached) {
            EXPECT_NE(code, REE_NOMEMORY) << "a call without a refused allocation failed";
            return {k - 1, code};
        }
        EXPECT_EQ(code, REE_NOMEMORY) << "a refused allocation was not reported";
        EXPECT_EQ(RE_GetLastError(), REE_NOMEMORY);
        long reports = 0;
        for (const host::TraceRecord &t : s.traces) reports += t.code == REE_NOMEMORY;
        EXPECT_EQ(reports, 1) << "the failure is traced once";
        if (!s.traces.empty()) {
            EXPECT_EQ(s.traces.back(), host::kNoMemoryTrace);
        }
        EXPECT_LE(s.live, before + keptBlocks) << "blocks left by the failed call";
        if (afterFailure) afterFailure();
        // Stops at the first k that breaks a rule, since later ones would start from a state
        // already known to be wrong.
        if (::testing::Test::HasFailure()) return {k, code};
    }
}
