// Literal extraction from the pattern text, and the SIMD literal search.
#include "prefilter.h"

#include "fold_table.h"

#include <regexp/regexp.hpp>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#  include <emmintrin.h>
#endif

namespace tool {

namespace {

// The default special characters: ^ $ \ . [ - ] * + ? ( ) { } |. Outside a
// set, '-', ']' and '}' stand for themselves.
bool isSpecial(char16_t c) { return std::u16string_view(u"^$\\.[*+?(){|").find(c) != std::u16string_view::npos; }
bool isPredefinedLetter(char16_t c) { return std::u16string_view(u"wWdDsSlLuU").find(c) != std::u16string_view::npos; }

int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// One escape at p (just after the backslash). Sets unit to the literal it
// stands for, or -1 for a predefined set; returns the units it took, 0 when
// the text ends or a hexadecimal escape is bad (the scan gives up).
std::size_t readEscape(std::u16string_view t, std::size_t p, long &unit) {
    if (p >= t.size()) return 0;
    char16_t c = t[p];
    if (isSpecial(c) || c == u'-' || c == u']' || c == u'}') {
        unit = c;
        return 1;
    }
    if (isPredefinedLetter(c)) {
        unit = -1;
        return 1;
    }
    static const char16_t letters[] = u"tnrfbae";
    static const char16_t controls[] = {0x09, 0x0A, 0x0D, 0x0C, 0x08, 0x07, 0x1B};
    for (int i = 0; i < 7; ++i)
        if (letters[i] == c) {
            unit = controls[i];
            return 1;
        }
    if (c == u'x' || c == u'X') {
        if (p + 5 > t.size()) return 0;
        long v = 0;
        for (std::size_t i = 1; i <= 4; ++i) {
            int d = hexValue(t[p + i]);
            if (d < 0) return 0;
            v = v * 16 + d;
        }
        unit = v;
        return 5;
    }
    unit = c;
    return 1;
}

// Just past the set's unit at p (inside t): one unit, or an escape; 0 when
// the escape is bad.
std::size_t skipSetUnit(std::u16string_view t, std::size_t p) {
    if (t[p] != u'\\') return p + 1;
    long unit;
    const std::size_t n = readEscape(t, p + 1, unit);
    return n ? p + 1 + n : 0;
}

// The end of the set whose '[' is at p, just past its ']', as the library
// reads sets (the first member is read before ']' can close); 0 if none.
std::size_t skipSet(std::u16string_view t, std::size_t p) {
    ++p;
    if (p < t.size() && t[p] == u'^') ++p;
    for (;;) {
        if (p >= t.size()) return 0;
        p = skipSetUnit(t, p);
        if (!p) return 0;
        if (p < t.size() && t[p] == u'-' && p + 1 < t.size() && t[p + 1] != u']') {
            p = skipSetUnit(t, p + 1);  // a range's upper end
            if (!p) return 0;
        } else if (p < t.size() && t[p] == u'-') {
            ++p;  // a trailing '-', then the ']'
        }
        if (p < t.size() && t[p] == u']') return p + 1;
    }
}

// The top-level alternatives of t, as [begin, end) pairs; empty when the
// text is not well formed as far as this scan can tell.
std::vector<std::pair<std::size_t, std::size_t>> splitAlternatives(std::u16string_view t) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::size_t begin = 0, p = 0;
    long depth = 0;
    while (p < t.size()) {
        char16_t c = t[p];
        if (c == u'\\') {
            long unit;
            std::size_t n = readEscape(t, p + 1, unit);
            if (!n) return {};
            p += 1 + n;
        } else if (c == u'[') {
            p = skipSet(t, p);
            if (!p) return {};
        } else {
            if (c == u'(') ++depth;
            if (c == u')' && --depth < 0) return {};
            if (c == u'|' && depth == 0) {
                out.emplace_back(begin, p);
                begin = p + 1;
            }
            ++p;
        }
    }
    if (depth != 0) return {};
    out.emplace_back(begin, t.size());
    return out;
}

// Whether the quantifier at p lets the atom before it occur zero times.
bool quantifierAllowsNone(std::u16string_view t, std::size_t p) {
    if (t[p] == u'?' || t[p] == u'*') return true;
    if (t[p] == u'+') return false;
    return p + 1 >= t.size() || t[p + 1] == u'0';  // {0...}; a malformed one fails to compile
}

// Past the quantifier at p (with its lazy '?').
std::size_t skipQuantifier(std::u16string_view t, std::size_t p) {
    if (t[p] == u'{') {
        std::size_t close = t.find(u'}', p);
        p = close == std::u16string_view::npos ? t.size() : close + 1;
    } else {
        ++p;
    }
    if (p < t.size() && t[p] == u'?') ++p;
    return p;
}

bool isQuantifier(char16_t c) { return c == u'*' || c == u'+' || c == u'?' || c == u'{'; }

// Keeps the longer of best and the run just ended.
void endRun(std::u16string &run, std::u16string &best) {
    if (run.size() > best.size()) best = run;
    run.clear();
}

// The bytes a class atom takes when that is a plain ASCII test: \d (with
// the default digits) or a set of ASCII characters and ranges, not
// negated. False for anything else.
bool atomBytes(std::u16string_view t, std::size_t p, std::size_t next, bool defaultDigits, ByteClass &out) {
    out.fill(false);
    if (t[p] == u'\\') {
        if (!defaultDigits || next != p + 2 || t[p + 1] != u'd') return false;
        for (char c = '0'; c <= '9'; ++c) out[static_cast<unsigned char>(c)] = true;
        return true;
    }
    if (t[p] != u'[' || next < p + 3 || t[p + 1] == u'^') return false;
    const std::size_t close = next - 1;  // the set's ']'
    for (std::size_t q = p + 1; q < close;) {
        char16_t lo = t[q];
        if (lo == u'\\') {
            if (q + 1 >= close || std::u16string_view(u"\\-]^[").find(t[q + 1]) == std::u16string_view::npos)
                return false;
            lo = t[++q];
        }
        ++q;
        char16_t hi = lo;
        if (q + 1 < close && t[q] == u'-') {
            hi = t[q + 1];
            if (hi == u'\\') return false;
            q += 2;
        }
        if (lo >= 0x80 || hi >= 0x80 || lo > hi) return false;
        for (unsigned c = lo; c <= hi; ++c) out[c] = true;
    }
    return true;
}

// The longest run of literal units that every match of the branch [b, e)
// contains; groups, sets and classes end a run and are skipped whole. A
// class atom that must stand right before or after the run (no quantifier
// that allows none) is kept as a byte test beside it (classes: atomBytes).
struct Run {
    std::u16string text;
    bool hasBefore = false, hasAfter = false;
    ByteClass before{}, after{};
    bool atLineStart = false, atLineEnd = false;  // right after "^", right before "$"
    bool closed = false;  // ends in a repeated unit: no more text, but what follows is adjacent
};

Run branchLiteral(std::u16string_view t, std::size_t b, std::size_t e, bool &pure, bool classes,
                 bool defaultDigits) {
    Run run, best;
    bool lastWasClass = false;  // the atom before holds a byte test, in lastClass
    bool lastWasStart = false;  // the atom before is "^"
    ByteClass lastClass{};
    auto endRun = [&](const ByteClass *after, bool lineEnd = false) {
        // After a+ only the last repetition is adjacent: a test after it
        // holds for the literal only when the literal is that unit alone
        // (x+$: some x ends the line; ab+\d: the "ab" found may be "abb").
        if (run.closed && run.text.size() > 1) after = nullptr, lineEnd = false;
        if (after && !run.text.empty()) {
            run.hasAfter = true;
            run.after = *after;
        }
        if (lineEnd && !run.text.empty()) run.atLineEnd = true;
        if (run.text.size() > best.text.size()) best = run;
        run = Run();
    };
    pure = true;  // until something other than a plain literal unit is read
    std::size_t p = b;
    while (p < e) {
        char16_t c = t[p];
        long unit = -1;
        std::size_t next = p + 1;
        if (c == u'\\') {
            std::size_t n = readEscape(t, p + 1, unit);
            if (!n) return {};
            next = p + 1 + n;
        } else if (c == u'[') {
            next = skipSet(t, p);
            if (!next) return {};
            // A set of one plain ASCII member stands for that character.
            if (next == p + 3 && t[p + 1] < 0x80 && t[p + 1] != u'^' && t[p + 1] != u'\\') {
                unit = t[p + 1];
                pure = false;
            }
        } else if (c == u'(') {
            long depth = 0;
            for (next = p; next < e; ++next) {  // to the matching ')', sets and escapes skipped
                if (t[next] == u'\\') { ++next; continue; }
                if (t[next] == u'[') { next = skipSet(t, next) - 1; if (next + 1 == 0) return {}; continue; }
                if (t[next] == u'(') ++depth;
                if (t[next] == u')' && --depth == 0) break;
            }
            if (next >= e) return {};
            ++next;
        } else if (isQuantifier(c)) {
            // After a class atom that must occur (+, {2,}), its last
            // repetition still stands right before what follows.
            pure = false;
            endRun(nullptr);
            p = skipQuantifier(t, p);
            continue;
        } else if (!isSpecial(c)) {
            unit = c;  // '-', ']' and '}' included
        }
        // A NUL ends a run of literals in the library; surrogates are left
        // out, so that the literal is whole characters.
        // A line feed never stands inside a line (and -z's NUL neither).
        bool literal = unit > 0 && unit != u'\n' && !(unit >= 0xD800 && unit <= 0xDFFF) && unit != 0xFFFD;
        if (!literal) {
            pure = false;
            ByteClass cls{};
            const bool required = !(next < e && isQuantifier(t[next]) && quantifierAllowsNone(t, next));
            const bool test = classes && required && atomBytes(t, p, next, defaultDigits, cls);
            endRun(test ? &cls : nullptr, c == u'$');
            lastWasClass = test;
            lastWasStart = c == u'^';
            lastClass = cls;
            p = next;
            continue;
        }
        if (run.closed) endRun(nullptr);
        if (run.text.empty() && lastWasClass) {
            run.hasBefore = true;
            run.before = lastClass;
        }
        if (run.text.empty() && lastWasStart) run.atLineStart = true;
        lastWasClass = lastWasStart = false;
        if (next < e && isQuantifier(t[next])) {
            // a+ ends the run, but its last repetition stands right before
            // what follows; a? and a* end it before the unit.
            pure = false;
            if (!quantifierAllowsNone(t, next)) {
                run.text += static_cast<char16_t>(unit);
                run.closed = true;
            } else {
                endRun(nullptr);
            }
            p = skipQuantifier(t, next);
            continue;
        }
        run.text += static_cast<char16_t>(unit);
        p = next;
    }
    endRun(nullptr);
    return best;
}

// The longest ASCII stretch of lit.
std::u16string asciiRun(const std::u16string &lit) {
    std::u16string run, best;
    for (char16_t c : lit) {
        if (c < 0x80) run += c;
        else endRun(run, best);
    }
    endRun(run, best);
    return best;
}

// Under Ignore Case, the units outside ASCII that fold as a unit of lit
// does (U+212A, the Kelvin sign, as k; U+0130 as i): a match may hold one
// of them in place of the ASCII letter, so each is a literal of its own.
// False when there are more than a few (the filter would be no use).
bool foldExtras(const std::u16string &lit, const std::vector<bool> &hasNonAscii, std::vector<char16_t> &out) {
    for (char16_t c : lit) {
        if (!hasNonAscii[foldUnit(c)]) continue;
        for (unsigned v = 0x80; v < 0x10000; ++v)
            if (foldUnit(v) == foldUnit(c) && std::find(out.begin(), out.end(), v) == out.end())
                out.push_back(static_cast<char16_t>(v));
    }
    return out.size() <= 8;
}

}  // namespace

std::vector<Literal> requiredLiterals(const std::vector<std::u16string> &patterns, bool ignoreCase,
                                      bool defaultDigits, bool *exact) {
    if (exact) *exact = true;
    std::vector<bool> hasNonAscii;
    if (ignoreCase) {
        hasNonAscii.assign(0x10000, false);
        for (unsigned v = 0x80; v < 0x10000; ++v) hasNonAscii[foldUnit(v)] = true;
    }
    std::vector<Literal> out;
    for (const std::u16string &pattern : patterns) {
        std::u16string_view t(pattern);
        auto branches = splitAlternatives(t);
        if (branches.empty()) return {};
        for (auto [b, e] : branches) {
            bool pure = false;
            // Byte tests beside the literal only where case is exact.
            const Run found = branchLiteral(t, b, e, pure, !ignoreCase, defaultDigits);
            std::u16string lit = found.text;
            const std::size_t whole = lit.size();
            std::vector<char16_t> extras;
            if (ignoreCase) lit = asciiRun(lit);
            if (lit.empty() || (ignoreCase && !foldExtras(lit, hasNonAscii, extras))) {
                if (exact) *exact = false;
                return {};
            }
            if (exact && !(pure && lit.size() == whole && extras.empty())) *exact = false;
            Literal literal;
            regexp::appendUtf8(literal.text, lit);
            if (lit.size() == whole) {  // the anchors hold only for the whole run
                literal.atLineStart = found.atLineStart;
                literal.atLineEnd = found.atLineEnd;
            }
            if (!ignoreCase) {
                literal.hasBefore = found.hasBefore;
                literal.hasAfter = found.hasAfter;
                literal.before = found.before;
                literal.after = found.after;
            }
            out.push_back(literal);
            for (char16_t v : extras) {
                Literal one;
                regexp::appendUtf8(one.text, std::u16string_view(&v, 1));
                out.push_back(one);
            }
        }
    }
    return out;
}

bool onlyEmptyLines(const std::vector<std::u16string> &patterns) {
    return patterns.size() == 1 && patterns[0] == u"^$";
}

bool firstByteTest(const std::vector<std::u16string> &patterns, bool ignoreCase, bool lineRegexp,
                   bool defaultDigits, ByteClass &out) {
    if (patterns.size() != 1 || ignoreCase) return false;
    std::u16string_view t(patterns[0]);
    const auto branches = splitAlternatives(t);
    if (branches.size() != 1) return false;
    std::size_t p = 0;
    bool anchored = lineRegexp;
    if (p < t.size() && t[p] == u'^') {
        anchored = true;
        ++p;
    }
    if (!anchored || p >= t.size()) return false;
    std::size_t next = p + 1;
    out.fill(false);
    if (t[p] == u'\\' || t[p] == u'[') {
        long unit = -1;
        if (t[p] == u'\\') {
            const std::size_t n = readEscape(t, p + 1, unit);
            if (!n) return false;
            next = p + 1 + n;
        } else {
            next = skipSet(t, p);
            if (!next) return false;
        }
        if (unit >= 0) {
            if (unit == 0 || unit >= 0x80) return false;
            out[static_cast<std::size_t>(unit)] = true;
        } else if (!atomBytes(t, p, next, defaultDigits, out)) {
            return false;
        }
    } else if (isSpecial(t[p]) || t[p] >= 0x80) {
        return false;
    } else {
        out[t[p]] = true;
    }
    return !(next < t.size() && isQuantifier(t[next]) && quantifierAllowsNone(t, next));
}

Prefilter::Prefilter(std::vector<Literal> literals, bool ignoreCase, char eol) : eol_(static_cast<unsigned char>(eol)) {
    for (unsigned b = 0; b < 256; ++b) key_[b] = b;
    if (ignoreCase)
        for (unsigned b = 0; b < 0x80; ++b) key_[b] = foldUnit(b);
    for (const Literal &lit : literals) {
        Needle n{lit, {0, 0}, {0, 0}, true};
        const auto *u = reinterpret_cast<const unsigned char *>(lit.text.data());
        const uint32_t k0 = key_[u[0]], k1 = key_[u[lit.text.size() - 1]];
        int nFirst = 0, nLast = 0;
        for (unsigned b = 0; b < 256; ++b) {
            if (key_[b] == k0) n.first[nFirst++ & 1] = static_cast<unsigned char>(b);
            if (key_[b] == k1) n.last[nLast++ & 1] = static_cast<unsigned char>(b);
        }
        if (nFirst == 1) n.first[1] = n.first[0];
        if (nLast == 1) n.last[1] = n.last[0];
        n.simple = nFirst <= 2 && nLast <= 2;
        needles_.push_back(n);
    }
    next_.assign(needles_.size(), nullptr);
    from_.assign(needles_.size(), nullptr);
}

void Prefilter::reset(const char *blockStart) {
    blockStart_ = blockStart;
    for (std::size_t i = 0; i < next_.size(); ++i) next_[i] = from_[i] = nullptr;
}

const char *Prefilter::find(const char *p, const char *end) {
    const char *best = end;
    for (std::size_t i = 0; i < needles_.size(); ++i) {
        // A cached occurrence stays valid while the search starts between
        // where it began and the occurrence.
        if (!next_[i] || p < from_[i] || next_[i] < p) {
            from_[i] = p;
            next_[i] = findOne(i, p, end);
        }
        if (next_[i] < best) best = next_[i];
    }
    return best;
}

const char *Prefilter::findOne(std::size_t i, const char *p, const char *end) const {
    const Needle &needle = needles_[i];
    const Literal &lit = needle.literal;
    const std::size_t m = lit.text.size();
    const auto *u = reinterpret_cast<const unsigned char *>(lit.text.data());
    if (static_cast<std::size_t>(end - p) < m) return end;
    const uint32_t k0 = key_[u[0]];
    const auto *blockStart = reinterpret_cast<const unsigned char *>(blockStart_);
    const auto *blockEnd = reinterpret_cast<const unsigned char *>(end);
    // The literal, and the byte tests beside it: a line end on either side
    // fails them, as the class atom must stand in the same line.
    auto verify = [&](const unsigned char *at) {
        for (std::size_t j = 0; j < m; ++j)
            if (key_[at[j]] != key_[u[j]]) return false;
        if (lit.hasBefore && (at == blockStart || !lit.before[at[-1]])) return false;
        if (lit.hasAfter && (at + m == blockEnd || !lit.after[at[m]])) return false;
        if (lit.atLineStart && at != blockStart && at[-1] != eol_) return false;
        if (lit.atLineEnd && at + m != blockEnd && at[m] != eol_) return false;
        return true;
    };
    const unsigned char *first = needle.first;
    const bool simple = needle.simple;
    const auto *s = reinterpret_cast<const unsigned char *>(p);
    const auto *stop = reinterpret_cast<const unsigned char *>(end) - m;  // last possible start
#if defined(__SSE2__)
    if (simple) {
        const unsigned char *last = needle.last;
        const __m128i f0 = _mm_set1_epi8(static_cast<char>(first[0])), f1 = _mm_set1_epi8(static_cast<char>(first[1]));
        const __m128i l0 = _mm_set1_epi8(static_cast<char>(last[0])), l1 = _mm_set1_epi8(static_cast<char>(last[1]));
        while (stop - s >= 15) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
            __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + m - 1));
            __m128i hitA = _mm_or_si128(_mm_cmpeq_epi8(a, f0), _mm_cmpeq_epi8(a, f1));
            __m128i hitZ = _mm_or_si128(_mm_cmpeq_epi8(z, l0), _mm_cmpeq_epi8(z, l1));
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(hitA, hitZ)));
            while (mask) {
                int bit = __builtin_ctz(mask);
                if (verify(s + bit)) return reinterpret_cast<const char *>(s + bit);
                mask &= mask - 1;
            }
            s += 16;
        }
    }
#endif
    if (simple && first[0] == first[1]) {
        while (s <= stop) {
            const void *hit = std::memchr(s, first[0], static_cast<std::size_t>(stop - s) + 1);
            if (!hit) return end;
            s = static_cast<const unsigned char *>(hit);
            if (verify(s)) return reinterpret_cast<const char *>(s);
            ++s;
        }
        return end;
    }
    for (; s <= stop; ++s)
        if (key_[*s] == k0 && verify(s)) return reinterpret_cast<const char *>(s);
    return end;
}

}  // namespace tool
