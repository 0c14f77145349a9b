// Measures what hostile inputs cost: deep nesting, huge counted repetitions,
// huge sets, long templates full of group references and a 100 MiB subject.
// Each case runs on a thread with a 1 MiB stack that is painted beforehand,
// under a host allocator that caps the live bytes, and prints the outcome,
// the time, the peak of live bytes and the deepest stack use as a Markdown
// table.
//
// Usage: hostile_resources [filter]   (runs the cases whose name contains it)
#include <regexp/regexp.h>

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

// Runs a table of costly patterns one at a time and prints what each one used. For each case main
// calls Run, which paints a stack, starts a thread on it and joins it; the thread compiles,
// matches and replaces as the case asks. The case, its outcome and the allocation meter pass
// between the threads through globals without locks, which works because main only touches them
// before the thread starts or after the join. The library is initialised once, so all cases share
// one meter, and RunCase restarts its peak.
struct Meter {
    uint64_t cap = 0;  // 0: none
    uint64_t live = 0;
    uint64_t peak = 0;
    long blocks = 0;
};
Meter g_meter;

void *Malloc(uint32_t size) {
    // Counts requested sizes without the 16-byte header. The sum is 64-bit, so a large request
    // cannot wrap below the cap; a request that fills the cap exactly is granted.
    if (g_meter.cap && g_meter.live + size > g_meter.cap) return nullptr;
    // Widened before the header is added, so a size near the 32-bit limit does not wrap to a small
    // block.
    auto *p = static_cast<uint64_t *>(std::malloc(size_t(size) + 16));
    if (!p) return nullptr;
    p[0] = size;
    g_meter.live += size;
    if (g_meter.live > g_meter.peak) g_meter.peak = g_meter.live;
    ++g_meter.blocks;
    return p + 2;
}

void Free(void *block) {
    auto *p = static_cast<uint64_t *>(block) - 2;
    g_meter.live -= p[0];
    --g_meter.blocks;
    std::free(p);
}

void Reserved() {}
unsigned Fold(unsigned c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

std::u16string Repeat(const std::u16string &s, size_t n) {
    std::u16string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

std::u16string Ascii(const char *s) { return std::u16string(s, s + std::strlen(s)); }

// Every code unit but U+0000 (which would end the member string), as 256
// page-sized ranges.
std::u16string AllUnitsSet() {
    static const char digits[] = "0123456789ABCDEF";
    std::u16string s = u"[";
    for (unsigned page = 0; page < 256; ++page) {
        // Each page gives its low and high end: page 0 starts at 1 and yields \x0001-\x00FF, page
        // 1 yields \x0100-\x01FF, and the last ends at \xFFFF.
        for (unsigned lo : {page == 0 ? 1u : page << 8, (page << 8) | 0xFF}) {
            s += u"\\x";
            // Writes four hex digits, highest first.
            for (int shift = 12; shift >= 0; shift -= 4) s += char16_t(digits[(lo >> shift) & 0xF]);
            // Only a low end is followed by the dash; high ends are the units whose low byte is
            // FF.
            if ((lo & 0xFF) != 0xFF) s += u'-';
        }
    }
    return s + u"]";
}

// The texts are functions rather than strings, so a case left out by the filter never builds its
// own.
struct Case {
    const char *name;
    uint64_t cap;
    std::function<std::u16string()> pattern;
    std::function<std::u16string()> subject;  // null: compile only
    std::function<std::u16string()> templ;    // null: no replacement
};

// RunCase fills in the text and the time; Run adds the stack figure once the thread has ended.
struct Outcome {
    std::string text;
    double seconds = 0;
    size_t stackBytes = 0;
};

const Case *g_case;
Outcome g_outcome;

std::string Code(int c) { return "code " + std::to_string(c); }

// Thread body for one case. A failure at any step becomes text in the outcome instead of ending
// the run, so the table goes on with the next case.
void *RunCase(void *) {
    const Case &c = *g_case;
    const std::u16string pattern = c.pattern();
    const std::u16string subject = c.subject ? c.subject() : std::u16string();
    const std::u16string templ = c.templ ? c.templ() : std::u16string();
    // Set once the three texts exist. They come from the C++ heap, not from Malloc, so they count
    // towards neither the cap nor the peak.
    g_meter.cap = c.cap;
    // Starts from what is live now, so blocks the library already holds are part of the peak.
    g_meter.peak = g_meter.live;
    const auto t0 = std::chrono::steady_clock::now();
    std::string text;
    RE_HANDLE h = RE_NewPattern(pattern.c_str());
    if (!h) {
        text = "compile: " + Code(RE_GetLastError());
    } else if (c.subject) {
        const int r = RE_Match(h, subject.c_str());
        text = r == REE_MATCH ? "match" : r == REE_NOMATCH ? "no match" : "match: " + Code(r);
        // Group references need a match to refer to, so the template is used only after one.
        if (r == REE_MATCH && c.templ) {
            RE_CHAR *out = RE_Replace(h, templ.c_str());
            if (out) {
                text += ", replaced (" + std::to_string(std::char_traits<char16_t>::length(out)) +
                        " units)";
                RE_FreeReplacement(out);
            } else {
                text += ", replace: " + Code(RE_GetLastError());
            }
        }
    } else {
        text = "compiled";
    }
    // Read before the pattern is deleted, so the time covers compiling, matching and replacing but
    // not destruction.
    const auto t1 = std::chrono::steady_clock::now();
    RE_DeletePattern(h);
    g_meter.cap = 0;
    // The count runs over all cases: a block left by one case also marks the ones after it.
    g_outcome.text = text + (g_meter.blocks ? ", BLOCKS LEFT" : "");
    g_outcome.seconds = std::chrono::duration<double>(t1 - t0).count();
    return nullptr;
}

// Runs one case on a thread with a painted 1 MiB stack; the bytes no longer
// painted afterwards are the deepest use (the stack grows downwards).
Outcome Run(const Case &c) {
    const size_t size = 1024 * 1024;
    // The size is a multiple of the alignment, as aligned_alloc requires, and the page alignment
    // suits pthread_attr_setstack.
    unsigned char *stack = static_cast<unsigned char *>(std::aligned_alloc(4096, size));
    std::memset(stack, 0xA5, size);
    g_case = &c;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack, size);
    pthread_t thread;
    if (pthread_create(&thread, &attr, RunCase, nullptr) != 0) std::abort();
    // The thread must have ended before its stack is scanned and freed, and before g_outcome is
    // read.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    // Scans up from the lowest address, the end the stack reaches last. If the first changed byte
    // is at offset 1,000,000, the use is 1,048,576 - 1,000,000 = 48,576 bytes, printed as 48 KiB
    // because main rounds up.
    size_t untouched = 0;
    while (untouched < size && stack[untouched] == 0xA5) ++untouched;
    std::free(stack);
    g_outcome.stackBytes = size - untouched;
    return g_outcome;
}

// 64-bit on purpose: the 4096 * MiB cap is 2^32, which would wrap to 0 in 32 bits, and 0 means no
// cap.
const uint64_t MiB = 1u << 20;

std::u16string Nested(size_t depth) {
    return Repeat(u"(", depth) + u"a" + Repeat(u")", depth);
}

}  // namespace

int main(int argc, char **argv) {
    // Filled by position, so the order must follow the fields of RE_CALLBACKS. The null first and
    // last entries leave out the tracer and the dumper.
    RE_CALLBACKS t = {nullptr, Malloc, Free, Reserved, Reserved, Reserved, Fold, nullptr};
    if (RE_Init(&t) != REE_OK) return 1;
    // 6,553,600 repeats of 8 units at 2 bytes each make 104,857,600 bytes.
    const std::u16string big = Repeat(u"abcdefgh", 100 * MiB / 16);  // 100 MiB of UTF-16
    const std::u16string mib1 = Repeat(u"a", MiB / 2);              // 1 MiB of 'a'
    // Lambdas with [&] refer to big and mib1 and return a copy when called, so both strings must
    // outlive the loop below.
    const Case cases[] = {
        {"nesting 250 (the limit)", 64 * MiB, [] { return Nested(250); }, [] { return u"a"; }, nullptr},
        {"nesting 251", 64 * MiB, [] { return Nested(251); }, nullptr, nullptr},
        {"nesting 1,000,000", 64 * MiB, [] { return Nested(1000000); }, nullptr, nullptr},
        {"alternation of 1,000,000 'a'", 256 * MiB,
         [] { return u"x|" + Repeat(u"a|", 999999) + u"b"; }, [] { return u"zzb"; }, nullptr},
        {"a{65535}", 64 * MiB, [] { return Ascii("a{65535}"); }, nullptr, nullptr},
        {"a{65536}", 64 * MiB, [] { return Ascii("a{65536}"); }, nullptr, nullptr},
        {"(a{1000}){1000}, cap 256 MiB", 256 * MiB, [] { return Ascii("(a{1000}){1000}"); },
         nullptr, nullptr},
        {"((a{1000}){1000}){1000}, cap 64 MiB", 64 * MiB,
         [] { return Ascii("((a{1000}){1000}){1000}"); }, nullptr, nullptr},
        {"((a{1000}){1000}){1000}, cap 1 GiB", 1024 * MiB,
         [] { return Ascii("((a{1000}){1000}){1000}"); }, nullptr, nullptr},
        {"(((((a{9}){9}){9}){9}){9}){9} on 1 MiB", 256 * MiB,
         [] { return Ascii("(((((a{9}){9}){9}){9}){9}){9}"); }, [&] { return mib1; }, nullptr},
        {"a{1000} on 1 MiB of a", 64 * MiB, [] { return Ascii("a{1000}b"); },
         [&] { return mib1; }, nullptr},
        {"set of all 65535 units but NUL", 64 * MiB, [] { return AllUnitsSet(); }, nullptr, nullptr},
        {"that set {1000}, cap 64 MiB", 64 * MiB, [] { return AllUnitsSet() + u"{1000}"; },
         nullptr, nullptr},
        {"[^ all 65535 ] on 1 MiB (never matches)", 64 * MiB,
         [] { const std::u16string s = AllUnitsSet(); return s.substr(0, 1) + u"^" + s.substr(1); },
         [&] { return mib1; }, nullptr},
        {"[^ all 65535 ] on 1 MiB of U+FFFF (its last member)", 64 * MiB,
         [] { const std::u16string s = AllUnitsSet(); return s.substr(0, 1) + u"^" + s.substr(1); },
         [] { return Repeat(u"\xFFFF", MiB / 2); }, nullptr},
        {"1,000,000 x \\1 (group of 1000), cap 64 MiB", 64 * MiB, [] { return Ascii("(a+)"); },
         [] { return Repeat(u"a", 1000); }, [] { return Repeat(u"\\1", 1000000); }},
        {"1,000,000 x \\1 (group of 1000), cap 4 GiB", 4096 * MiB, [] { return Ascii("(a+)"); },
         [] { return Repeat(u"a", 1000); }, [] { return Repeat(u"\\1", 1000000); }},
        {"(\\w+)@(\\w+)\\.com on 100 MiB, cap 256 MiB", 256 * MiB,
         [] { return Ascii("(\\w+)@(\\w+)\\.com"); }, [&] { return big; }, nullptr},
        {"(\\w+)@(\\w+)\\.com on 100 MiB, cap 64 MiB", 64 * MiB,
         [] { return Ascii("(\\w+)@(\\w+)\\.com"); }, [&] { return big; }, nullptr},
        {"250 nested loops ((((a)+)+)...)+ on 1 MiB", 64 * MiB,
         [] { return Repeat(u"(", 250) + u"a" + Repeat(u")+", 250); }, [&] { return mib1; },
         nullptr},
        {"1,000 groups (a)(a)... on 2,000 a", 1024 * MiB, [] { return Repeat(u"(a)", 1000); },
         [] { return Repeat(u"a", 2000); }, nullptr},
        {"10,000 groups (a)(a)... on 20,000 a, cap 256 MiB", 256 * MiB,
         [] { return Repeat(u"(a)", 10000); }, [] { return Repeat(u"a", 20000); }, nullptr},
        {"(a|b|c|d|e|f|g|h)*x on 100 MiB", 256 * MiB, [] { return Ascii("(a|b|c|d|e|f|g|h)*x"); },
         [&] { return big; }, nullptr},
        {"(.*)(.*)h$ on 100 MiB", 256 * MiB, [] { return Ascii("(.*)(.*)h$"); },
         [&] { return big; }, [] { return u"\\2"; }},
    };
    std::printf("| case | outcome | time (s) | peak live bytes | stack |\n|---|---|---|---|---|\n");
    for (const Case &c : cases) {
        // The filter is a plain, case-sensitive substring of the name.
        if (argc > 1 && !std::strstr(c.name, argv[1])) continue;
        const Outcome o = Run(c);
        // The peak is still this case's, since it is restarted only when the next RunCase begins.
        std::printf("| %s | %s | %.3f | %.1f MiB | %zu KiB |\n", c.name, o.text.c_str(), o.seconds,
                    double(g_meter.peak) / MiB, (o.stackBytes + 1023) / 1024);
        // Shows each row as soon as it is done, so finished results survive if a later case hangs
        // or crashes.
        std::fflush(stdout);
    }
    RE_Close();
    return 0;
}
