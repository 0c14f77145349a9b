// The library's plumbing: the trace channel, raising errors, assertion texts,
// the callback check, the memory layer over the host's malloc and free, and
// the wide-string, digit and case-insensitive helpers.
#include "internal.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static const char kSourceFile[] = "utils";

// Written only by RE_Init and RE_Close, read by every call.
RE_CALLBACKS callbacks = {};
// What a failing call leaves behind belongs to the calling thread, so that
// threads working on patterns of their own never write the same byte.
thread_local int g_lastError = REE_OK;
thread_local int32_t g_errorOffset = -1;
static thread_local char g_assertText[256];
thread_local uint64_t g_stepsLeft REGEXP_TLS_FAST = UINT64_MAX;

// ---------------------------------------------------------------- frame

void RaiseError(REE_RETCODE code, const char *message) {
    Trace(code, TRACE_ERROR, message);
    g_lastError = code;
    throw code;
}

void RaiseInternal(REE_RETCODE code, const char *message) {
    Trace(code, TRACE_INTERNAL, message);
    g_lastError = code;
    throw code;
}

void RaiseMatchLimit() {
    g_stepsLeft = 0;  // a caller that catches it finds nothing left either
    RaiseError(REE_MATCHLIMIT, "Match limit exceeded!\n");
}

uint64_t StepsLeft() { return g_stepsLeft; }
void SetStepsLeft(uint64_t steps) { g_stepsLeft = steps; }

void IntToText(int value, char *dest) {
    char scratch[32];
    int n = 0;
    unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
    do {
        scratch[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0) *dest++ = scratch[--n];
    *dest = '\0';
}

// Appends src to the text at *p, never past end - 1; a text too long for the
// 256-byte buffer is cut at 255 characters (long source paths only).
static void AppendBounded(char *&p, char *end, const char *src) {
    while (*src && p < end - 1) *p++ = *src++;
    *p = '\0';
}

const char *AssertText(const char *text, const char *file, int line) {
    char number[32];
    IntToText(line, number);
    char *p = g_assertText;
    char *end = g_assertText + sizeof g_assertText;
    AppendBounded(p, end, "Assertion failed at file ");
    AppendBounded(p, end, file);
    AppendBounded(p, end, " line ");
    AppendBounded(p, end, number);
    AppendBounded(p, end, ": ");
    AppendBounded(p, end, text);
    return g_assertText;
}

bool IsNullObject(const void *p) { return p == nullptr; }

// --------------------------------------------------------------- memory

void RaiseNoMemory() { RaiseInternal(REE_NOMEMORY, "Cannot REALLOC() enough memory!\n"); }

void *REALLOC(void *block, uint32_t size) {
    ASSERT(callbacks.malloc != 0);
    ASSERT(callbacks.free != 0);
    if (!block) {
        ASSERT(size != 0);
        if (!FitsInBlock(size, 1)) RaiseNoMemory();
        uint32_t *p1 = static_cast<uint32_t *>(callbacks.malloc(size + kBlockHeader));
        if (!p1) RaiseNoMemory();
        p1[0] = kBlockMagic;
        p1[1] = size;
        return reinterpret_cast<char *>(p1) + kBlockHeader;
    }
    uint32_t *p1 = reinterpret_cast<uint32_t *>(static_cast<char *>(block) - kBlockHeader);
    const uint32_t magic = kBlockMagic;
    ASSERT(p1[0] == magic);
    p1[0] = 0;
    callbacks.free(p1);
    return nullptr;
}

void *MALLOC(size_t size) {
    if (size == 0) size = 1;
    // A size the host's 32-bit argument cannot carry is refused, never wrapped.
    if (!FitsInBlock(size, 1)) RaiseNoMemory();
    return REALLOC(nullptr, static_cast<uint32_t>(size));
}

void *MallocArray(uint64_t count, size_t elemSize) {
    if (!FitsInBlock(count, elemSize)) RaiseNoMemory();
    return MALLOC(static_cast<size_t>(count * elemSize));
}

void FREE(void *block) {
    if (block) REALLOC(block, 0);
}

uint32_t BlockSize(const void *block) {
    const uint32_t *p1 = reinterpret_cast<const uint32_t *>(static_cast<const char *>(block) - kBlockHeader);
    const uint32_t magic = kBlockMagic;
    ASSERT(p1[0] == magic);
    return p1[1];
}

void *CArena::Refill(size_t size) {
    if (!FitsInBlock(size, 1, sizeof(Chunk))) RaiseNoMemory();
    const size_t room = size + sizeof(Chunk);
    if (room > m_nextSize / 2) {  // a block of its own; the current one stays in use
        Chunk *own = static_cast<Chunk *>(MALLOC(room));
        m_taken += room;
        own->next = m_chunks;
        m_chunks = own;
        return own + 1;
    }
    Chunk *chunk = static_cast<Chunk *>(MALLOC(m_nextSize));
    m_taken += m_nextSize;
    chunk->next = m_chunks;
    m_chunks = chunk;
    m_cursor = reinterpret_cast<char *>(chunk + 1) + size;
    m_limit = reinterpret_cast<char *>(chunk) + m_nextSize;
    if (m_nextSize < m_maxChunk) m_nextSize *= 2;
    return chunk + 1;
}

void *CArena::AllocateArray(uint64_t count, size_t elemSize) {
    if (!FitsInBlock(count, elemSize)) RaiseNoMemory();
    return Allocate(static_cast<size_t>(count * elemSize));
}

RE_CHAR *CArena::Dup(const RE_CHAR *s, size_t length) {
    RE_CHAR *copy = static_cast<RE_CHAR *>(AllocateArray(uint64_t(length) + 1, sizeof(RE_CHAR)));
    std::memcpy(copy, s, length * sizeof(RE_CHAR));
    copy[length] = 0;
    return copy;
}

void CArena::Release() {
    while (m_chunks) {
        Chunk *next = m_chunks->next;
        FREE(m_chunks);
        m_chunks = next;
    }
    m_cursor = m_limit = nullptr;
    m_nextSize = m_firstSize;
    m_taken = 0;
}

RE_CHAR *WcsDup(const RE_CHAR *s) {
    const size_t n = WcsLen(s);
    RE_CHAR *copy = static_cast<RE_CHAR *>(MallocArray(uint64_t(n) + 1, sizeof(RE_CHAR)));
    std::memcpy(copy, s, (n + 1) * sizeof(RE_CHAR));
    return copy;
}

// ---------------------------------------------------------- wide strings

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
// Eight code units at a time once aligned: an aligned load never crosses
// into another page, so reading the rest of the NUL's 16 bytes is safe,
// though outside the string (hence no address- or thread-sanitiser check
// here: the bytes past the NUL may belong to a block another call freed).
__attribute__((no_sanitize_address, no_sanitize_thread)) size_t WcsLen(const RE_CHAR *s) {
    const RE_CHAR *p = s;
    const __m128i zero = _mm_setzero_si128();
    const uintptr_t head = reinterpret_cast<uintptr_t>(s) & 15;
    if (head & 1) {  // not on a unit boundary: one unit at a time to the next block
        while ((reinterpret_cast<uintptr_t>(p) & 15) != 0) {
            if (!*p) return static_cast<size_t>(p - s);
            ++p;
        }
    } else if (head != 0) {
        // The aligned block that holds s, the units before s masked off:
        // short strings are measured in one load.
        p = reinterpret_cast<const RE_CHAR *>(reinterpret_cast<uintptr_t>(s) - head);
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i *>(p));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, zero))) >> head;
        if (mask) return __builtin_ctz(mask) / 2;
        p += 8;
    }
    // Once 64-byte aligned, 32 units a time: the four loads stay in one page.
    while ((reinterpret_cast<uintptr_t>(p) & 63) != 0) {
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i *>(p));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(v, zero));
        if (mask) return static_cast<size_t>(p - s) + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
        p += 8;
    }
    // The NUL's place among the 32 units, from the four loads' masks: no
    // second reading of them.
    for (;; p += 32) {
        const __m128i *q = reinterpret_cast<const __m128i *>(p);
        const __m128i z0 = _mm_cmpeq_epi16(_mm_load_si128(q), zero);
        const __m128i z1 = _mm_cmpeq_epi16(_mm_load_si128(q + 1), zero);
        const __m128i z2 = _mm_cmpeq_epi16(_mm_load_si128(q + 2), zero);
        const __m128i z3 = _mm_cmpeq_epi16(_mm_load_si128(q + 3), zero);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(z0, z1), _mm_or_si128(z2, z3)))) {
            const uint32_t low = static_cast<uint32_t>(_mm_movemask_epi8(z0)) |
                                 static_cast<uint32_t>(_mm_movemask_epi8(z1)) << 16;
            const uint32_t high = static_cast<uint32_t>(_mm_movemask_epi8(z2)) |
                                  static_cast<uint32_t>(_mm_movemask_epi8(z3)) << 16;
            const size_t at = low ? __builtin_ctz(low) / 2 : 16 + __builtin_ctz(high) / 2;
            return static_cast<size_t>(p - s) + at;
        }
    }
}
#else
size_t WcsLen(const RE_CHAR *s) {
    const RE_CHAR *p = s;
    while (*p) ++p;
    return static_cast<size_t>(p - s);
}
#endif

const RE_CHAR *WcsChr(const RE_CHAR *s, RE_CHAR c) {
    for (;; ++s) {
        if (*s == c) return s;
        if (*s == 0) return nullptr;
    }
}

bool IsDigit(RE_CHAR c) { return c >= u'0' && c <= u'9'; }

bool IsHexDigit(RE_CHAR c) {
    return IsDigit(c) || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

static inline uint32_t Fold(RE_CHAR c) { return callbacks.foldCase(c) & 0xFFFFu; }

// Compares up to n characters through foldCase; 0 means equal.
int FoldCompare(const RE_CHAR *s, const RE_CHAR *p, size_t n) {
    int result = 0;
    while (n > 0) {
        const int a = static_cast<int>(Fold(*s));
        const int b = static_cast<int>(Fold(*p));
        result = a - b;
        if (result != 0 || *s == 0) break;
        --n;
        ++s;
        ++p;
    }
    return result;
}

// The first character of p equal to c through foldCase; the NUL is compared too.
const RE_CHAR *FoldFind(const RE_CHAR *p, RE_CHAR c) {
    const uint32_t f = Fold(c);
    for (;; ++p) {
        if (Fold(*p) == f) return p;
        if (*p == 0) return nullptr;
    }
}
