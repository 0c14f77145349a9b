// Block transcoding with an ASCII fast path.
#include "transcode.h"

#include <regexp/regexp.hpp>

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#  include <emmintrin.h>
#endif

namespace tool {

namespace {

// Widens the ASCII run at the start of [p, end) into out; returns its length.
std::size_t widenAscii(const unsigned char *p, const unsigned char *end, char16_t *out) {
    const unsigned char *start = p;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // Sixteen bytes must remain because each pass loads 16 at once; a shorter tail goes to the
    // byte loop below.
    while (end - p >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        // One byte with its top bit set rejects the whole block; the byte loop then copies the
        // ASCII ahead of it.
        if (_mm_movemask_epi8(bytes) != 0) break;
        // Interleaving with zero puts each byte in the low half of a little-endian unit: 0x41
        // becomes 0x0041.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(bytes, zero));
        p += 16;
        out += 16;
    }
#else
    while (end - p >= 8) {
        uint64_t word;
        // memcpy permits any alignment of p.
        std::memcpy(&word, p, 8);
        if (word & UINT64_C(0x8080808080808080)) break;
        for (int i = 0; i < 8; ++i) out[i] = p[i];
        p += 8;
        out += 8;
    }
#endif
    while (p < end && *p < 0x80) *out++ = *p++;
    return static_cast<std::size_t>(p - start);
}

}  // namespace

std::size_t utf8ToUtf16(const char *in, std::size_t size, char16_t *out) {
    const auto *p = reinterpret_cast<const unsigned char *>(in);
    const unsigned char *end = p + size;
    char16_t *o = out;
    while (p < end) {
        // May be 0 when p is at a non-ASCII byte; the inner loop then advances.
        std::size_t ascii = widenAscii(p, end, o);
        p += ascii;
        o += ascii;
        // Then characters one at a time until the next ASCII byte.
        while (p < end && *p >= 0x80) {
            unsigned cp;
            bool valid;
            // valid is never consulted: cp is written either way, so replacement relies on the
            // decoder's cp.
            p += regexp::detail::decodeUtf8(p, end, cp, valid);
            if (cp >= 0x10000) {
                // For U+1F600 this leaves 0xF600, giving the pair 0xD83D, 0xDE00.
                cp -= 0x10000;
                *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
                *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            } else {
                *o++ = static_cast<char16_t>(cp);
            }
        }
    }
    return static_cast<std::size_t>(o - out);
}

}  // namespace tool
