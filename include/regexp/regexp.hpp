// libregexp for C++17: a header-only layer over <regexp/regexp.h>.
//
//     regexp::Library lib;                          // RE_Init ... RE_Close
//     regexp::Pattern p("(\\w+)@(\\w+)");          // UTF-8 or std::u16string_view
//     if (auto who = p.replace("bob@host", "\\2: \\1")) use(*who);   // "host: bob"
//     for (const regexp::Match &m : p.find_all(u"a@b, c@d")) use(m.span(0), m.group(1));
//     p.replace_all("a@b, c@d", "\\2.\\1");        // "b.a, d.c"
//
// The C library lets threads work on patterns of their own at once (see
// regexp.h). This layer does not yet: it keeps the host, the message last
// traced and the dump being written process-wide and takes no locks, so one
// Library guard may be alive at a time, and calls through it must not
// overlap (one thread at a time). A Pattern that outlives its guard is
// released when the guard goes; every later call on it throws Error
// (REE_NULLCALLBACK), and destroying it does nothing.
//
// Failures throw regexp::Error with the library's code, the message it
// traced and, for a pattern that does not compile, where in the text it
// stopped. Texts are UTF-16 for the library; the UTF-8 overloads convert, and
// invalid UTF-8 becomes U+FFFD (one per maximal invalid sequence). match(),
// expand() and the setters refuse a text that holds U+0000 (Error with
// REE_BADPARAM), because the library would see it end there; find(),
// find_all() and replace_all() take it as an ordinary unit. Spans and start
// offsets count UTF-16 code units (utf8Offset() maps them into the UTF-8 text
// they came from); an error offset counts the units of the pattern's text as
// given, bytes for UTF-8.
//
// Needs C++17; the CMake target regexp::regexp asks for it.
#ifndef REGEXP_REGEXP_HPP
#define REGEXP_REGEXP_HPP

#if defined(_MSVC_LANG)
#  define REGEXP_CPLUSPLUS _MSVC_LANG  // MSVC keeps __cplusplus at 199711L without /Zc:__cplusplus
#else
#  define REGEXP_CPLUSPLUS __cplusplus
#endif
#if REGEXP_CPLUSPLUS < 201703L
#  error "<regexp/regexp.hpp> needs C++17 or later (-std=c++17; MSVC: /std:c++17)"
#endif
#undef REGEXP_CPLUSPLUS

#include <regexp/regexp.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// Until the option is in <regexp/regexp.h>: a library that does not know the
// bit ignores it, and for a pure foldCase the results are the same.
#ifndef RE_OPT_FOLD_ONCE
#  define RE_OPT_FOLD_ONCE 4u
#endif

namespace regexp {

// ---------------------------------------------------------------------------
// UTF-8 <-> UTF-16

namespace detail {

// Decodes the character at p (p < end) into cp and returns how many bytes
// it took; for a maximal ill-formed subsequence, its length, with cp set to
// U+FFFD and valid to false.
inline std::size_t decodeUtf8(const unsigned char *p, const unsigned char *end, unsigned &cp,
                              bool &valid) {
    unsigned c = *p;
    valid = true;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    // Length and the range allowed for the second byte, by lead byte.
    int len = 0;
    unsigned lo = 0x80, hi = 0xBF;
    cp = 0;
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) {
        len = 3; cp = c & 0x0F;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4; cp = c & 0x07;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    }
    int used = 1;
    bool ok = len > 0;
    for (; ok && used < len; ++used) {
        if (p + used >= end) { ok = false; break; }
        unsigned b = p[used];
        unsigned bl = used == 1 ? lo : 0x80, bh = used == 1 ? hi : 0xBF;
        if (b < bl || b > bh) { ok = false; break; }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (!ok) {
        cp = 0xFFFD;
        valid = false;
    }
    return static_cast<std::size_t>(used);
}

inline bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace detail

// Appends the UTF-16 form of utf8 to out. Every maximal ill-formed
// subsequence becomes one U+FFFD; returns how many were replaced.
inline std::size_t appendUtf16(std::u16string &out, std::string_view utf8) {
    std::size_t replaced = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const unsigned char *end = p + utf8.size();
    while (p < end) {
        unsigned cp;
        bool valid;
        p += detail::decodeUtf8(p, end, cp, valid);
        if (!valid) ++replaced;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return replaced;
}

inline std::u16string toUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    appendUtf16(out, utf8);
    return out;
}

// The byte offset in utf8 of the UTF-16 offset `units` in toUtf16(utf8):
// maps a span or an error offset back into the UTF-8 text. An offset inside
// a surrogate pair, or past the end, gives the start of that character, or
// utf8.size(). Walks utf8 from its start.
inline std::size_t utf8Offset(std::string_view utf8, std::size_t units) {
    const auto *begin = reinterpret_cast<const unsigned char *>(utf8.data());
    const unsigned char *p = begin, *end = begin + utf8.size();
    for (std::size_t seen = 0; p < end;) {
        unsigned cp;
        bool valid;
        const std::size_t used = detail::decodeUtf8(p, end, cp, valid);
        seen += cp >= 0x10000 ? 2 : 1;
        if (seen > units) break;
        p += used;
    }
    return static_cast<std::size_t>(p - begin);
}

// Appends the UTF-8 form of text to out; a surrogate without its partner
// (a group may split a pair) becomes U+FFFD.
inline void appendUtf8(std::string &out, std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned c = text[i];
        if (detail::isHighSurrogate(text[i]) && i + 1 < text.size() && detail::isLowSurrogate(text[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

inline std::string toUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    appendUtf8(out, text);
    return out;
}

// ---------------------------------------------------------------------------
// Errors

// A failed library call: its code (REE_RETCODE), the message the library
// traced for it, without a final line feed (a short description for the
// codes it returns without a trace), and for a pattern that does not
// compile, the offset in its text where compiling stopped: the offending
// unit, or the text's end when the text ends too early. The offset counts
// UTF-16 units for a std::u16string_view text and bytes for a UTF-8 one;
// it is -1 for every other failure.
class Error : public std::runtime_error {
public:
    Error(int code, std::string message, std::ptrdiff_t offset = -1)
        : std::runtime_error(message + " (code " + std::to_string(code) + ")"),
          code_(code), offset_(offset), message_(std::move(message)) {}
    int code() const noexcept { return code_; }
    const std::string &message() const noexcept { return message_; }
    std::ptrdiff_t offset() const noexcept { return offset_; }

private:
    int code_;
    std::ptrdiff_t offset_;
    std::string message_;
};

// ---------------------------------------------------------------------------
// The host

// What Library installs. Every member has a default: the C runtime's
// allocator, towlower (which folds beyond ASCII only under a UTF-8 LC_CTYPE
// locale: call setlocale first), and no trace or dump sink.
struct Host {
    void *(*malloc)(uint32_t size) = [](uint32_t size) { return std::malloc(size ? size : 1); };
    void (*free)(void *block) = [](void *block) { std::free(block); };
    unsigned (*foldCase)(unsigned ch) = [](unsigned ch) {
        return static_cast<unsigned>(std::towlower(static_cast<std::wint_t>(ch)));
    };
    // Whether foldCase is a pure function (same argument, same result, no
    // side effect that matters), as towlower is while the locale stays. Then
    // Ignore Case runs with RE_OPT_FOLD_ONCE: the library may call foldCase
    // fewer times and in another order, and match as fast as with the case
    // exact. Set it to false for a foldCase that counts or logs its calls.
    bool pureFoldCase = true;
    // Every trace: level (TRACE_ENTRY, TRACE_ERROR, TRACE_INTERNAL), code,
    // message as the library sent it. Exceptions thrown here are dropped.
    std::function<void(int level, int code, std::string_view message)> trace;
    // The dump of every automaton compiled while set, as UTF-8 text.
    std::function<void(std::string_view dump)> dump;
};

class Pattern;

namespace detail {

struct State {
    bool active = false;
    Host host;
    std::string lastMessage;      // the last level 2 or 3 trace
    std::u16string dump;          // the dump being written
    Pattern *patterns = nullptr;  // the live patterns, released when the guard goes
};
inline State state;

inline void traceThunk(int level, int code, const char *message) {
    if (!message) message = "";
    if (level >= TRACE_ERROR) {
        try {
            state.lastMessage = message;
            while (!state.lastMessage.empty() && state.lastMessage.back() == '\n')
                state.lastMessage.pop_back();
        } catch (...) {
        }
    }
    if (state.host.trace) {
        try {
            state.host.trace(level, code, message);
        } catch (...) {
        }
    }
}

// printf for what the dump uses: %d, %s, %C (one UTF-16 code unit passed as
// an int), %X with flags and width, and %%. Collects into state.dump, so that
// surrogate pairs written one unit at a time come out whole in UTF-8.
inline int dumperThunk(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    try {
        std::u16string &out = state.dump;
        for (const char *p = format; *p; ++p) {
            if (*p != '%') {
                out += static_cast<char16_t>(static_cast<unsigned char>(*p));
                continue;
            }
            std::string conversion = "%";
            for (++p; *p && std::string_view("0123456789-+ #").find(*p) != std::string_view::npos; ++p)
                conversion += *p;
            if (!*p) break;
            if (*p == 'C') {
                out += static_cast<char16_t>(va_arg(ap, int) & 0xFFFF);
            } else if (*p == 's') {
                const char *s = va_arg(ap, const char *);
                for (; s && *s; ++s) out += static_cast<char16_t>(static_cast<unsigned char>(*s));
            } else if (*p == '%') {
                out += u'%';
            } else {
                conversion += *p;
                char buf[64];
                int n = std::snprintf(buf, sizeof buf, conversion.c_str(), va_arg(ap, int));
                for (int i = 0; i < n && i < static_cast<int>(sizeof buf) - 1; ++i)
                    out += static_cast<char16_t>(static_cast<unsigned char>(buf[i]));
            }
        }
    } catch (...) {
    }
    va_end(ap);
    return 0;
}

inline void reserved() {}

inline const char *describe(int code) {
    switch (code) {
    case REE_NOMATCH: return "no match to replace from";
    case REE_NOMEMORY: return "out of memory";
    case REE_NULLPARAM: return "null argument";
    case REE_BADPARAM: return "bad argument";
    case REE_INTERNAL: return "internal error";
    case REE_NULLCALLBACK: return "library not initialised";
    case REE_MATCHLIMIT: return "match limit exceeded";
    default: return "error";
    }
}

[[noreturn]] inline void fail(int code, std::ptrdiff_t offset = -1) {
    std::string message = state.lastMessage.empty() ? describe(code) : state.lastMessage;
    throw Error(code, std::move(message), offset);
}

// Before a call whose failure is reported through Error.
inline void beginCall() {
    state.lastMessage.clear();
    state.dump.clear();
}

// RE_CHAR is char16_t, or the 16-bit wchar_t on Windows.
static_assert(sizeof(RE_CHAR) == sizeof(char16_t), "RE_CHAR is one UTF-16 code unit");
template <class To, class From>
inline const To *units(const From *s) { return reinterpret_cast<const To *>(s); }

// The text as a NUL-terminated UTF-16 string in buf; refuses U+0000.
inline const RE_CHAR *terminated(std::u16string &buf, std::u16string_view text) {
    if (text.find(u'\0') != std::u16string_view::npos)
        throw Error(REE_BADPARAM, "text holds U+0000");
    buf.assign(text.data(), text.size());
    return units<RE_CHAR>(buf.c_str());
}

inline void check(int rc) {
    if (rc != REE_OK) fail(rc);
}

// The option word for a call of a pattern with these flags.
inline uint32_t callOptions(unsigned flags) {
    const bool foldOnce = (flags & RE_OPT_IGNORE_CASE) && state.host.pureFoldCase;
    return flags | (foldOnce ? RE_OPT_FOLD_ONCE : 0u);
}

// The next character's offset after p: a surrogate pair is one character.
inline std::size_t nextCharacter(std::u16string_view text, std::size_t p) {
    if (p + 1 < text.size() && isHighSurrogate(text[p]) && isLowSurrogate(text[p + 1])) return p + 2;
    return p + 1;
}

// Chooses the deleted overloads below for a temporary std::u16string, whose
// views would dangle.
template <class T>
using IfTemporaryText = std::enable_if_t<std::is_same_v<T, std::u16string>, int>;

}  // namespace detail

// ---------------------------------------------------------------------------
// The library guard

// Initialises the library with a Host on construction and closes it on
// destruction. Only one may be alive at a time (std::logic_error otherwise).
// The setters change process-wide state for patterns compiled afterwards.
// Destroying the guard first releases every Pattern still alive (see
// Pattern), so that no block stays with the host.
class Library {
public:
    Library() : Library(Host()) {}
    explicit Library(Host host) {
        if (detail::state.active) throw std::logic_error("regexp::Library: a guard is already alive");
        detail::state.host = std::move(host);
        RE_CALLBACKS table = {};
        table.trace = detail::traceThunk;
        table.malloc = detail::state.host.malloc;
        table.free = detail::state.host.free;
        table.reserved3 = detail::reserved;
        table.reserved4 = detail::reserved;
        table.reserved5 = detail::reserved;
        table.foldCase = detail::state.host.foldCase;
        table.dumper = detail::state.host.dump ? detail::dumperThunk : nullptr;
        detail::beginCall();
        int rc = RE_Init(&table);
        if (rc != REE_OK) {
            detail::state.host = Host();
            detail::fail(rc);
        }
        detail::state.active = true;
    }
    inline ~Library();
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    // The fifteen special characters, in the order ^ $ \ . [ - ] * + ? ( ) { } |.
    void setSpecialChars(std::u16string_view chars) { set(RE_SetSpecialChars, chars); }
    void setSpecialChars(std::string_view utf8) { setSpecialChars(toUtf16(utf8)); }
    // The members of \w, \d, \l and \u (and their negations).
    void setWordChars(std::u16string_view chars) { set(RE_SetWordChars, chars); }
    void setWordChars(std::string_view utf8) { setWordChars(toUtf16(utf8)); }
    void setDigitChars(std::u16string_view chars) { set(RE_SetDigitChars, chars); }
    void setDigitChars(std::string_view utf8) { setDigitChars(toUtf16(utf8)); }
    void setLowercaseChars(std::u16string_view chars) { set(RE_SetLowercaseChars, chars); }
    void setLowercaseChars(std::string_view utf8) { setLowercaseChars(toUtf16(utf8)); }
    void setUppercaseChars(std::u16string_view chars) { set(RE_SetUppercaseChars, chars); }
    void setUppercaseChars(std::string_view utf8) { setUppercaseChars(toUtf16(utf8)); }
    // The most steps one match may take, 0 for no limit (RE_SetMatchLimit);
    // a match past it throws Error with REE_MATCHLIMIT.
    void setMatchLimit(uint64_t steps) {
        detail::beginCall();
        detail::check(RE_SetMatchLimit(steps));
    }

private:
    static void set(int (*setter)(const RE_CHAR *), std::u16string_view chars) {
        std::u16string buf;
        const RE_CHAR *text = detail::terminated(buf, chars);
        detail::beginCall();
        detail::check(setter(text));
    }
};

// ---------------------------------------------------------------------------
// Matches

// Where a group lies in the subject, in UTF-16 code units: [begin, end).
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t length() const noexcept { return end - begin; }
    friend bool operator==(const Span &a, const Span &b) noexcept {
        return a.begin == b.begin && a.end == b.end;
    }
    friend bool operator!=(const Span &a, const Span &b) noexcept { return !(a == b); }
};

// One match: group 0 is the whole match, 1 to size() - 1 the pattern's
// groups. It views the subject it was found in, which must outlive it.
class Match {
public:
    // The number of groups plus one, the whole match.
    std::size_t size() const noexcept { return spans_.size(); }
    // The span of group i; nullopt for a group that took no part in the
    // match (an empty group has a span with begin == end).
    // std::out_of_range for i >= size().
    std::optional<Span> span(std::size_t i) const {
        const Raw &r = spans_.at(i);
        if (r.first < 0) return std::nullopt;
        return Span{static_cast<std::size_t>(r.first), static_cast<std::size_t>(r.second)};
    }
    // The text of group i, as a view of the subject; nullopt for a group that
    // took no part, an empty view for one that matched the empty string.
    std::optional<std::u16string_view> group(std::size_t i) const {
        const std::optional<Span> s = span(i);
        if (!s) return std::nullopt;
        return subject_.substr(s->begin, s->length());
    }
    std::u16string_view subject() const noexcept { return subject_; }

private:
    friend class Pattern;
    using Raw = std::pair<int64_t, int64_t>;  // -1, -1: no part
    std::u16string_view subject_;
    std::vector<Raw> spans_;
};

class MatchRange;

// ---------------------------------------------------------------------------
// Patterns

// Option bits for a Pattern; each pattern keeps its own, whatever the
// process-wide option word says.
enum Flags : unsigned {
    none = 0,
    ignoreCase = RE_OPT_IGNORE_CASE,  // compare through the host's foldCase
    exactMatch = RE_OPT_EXACT_MATCH,  // the whole subject must match
};

// A compiled pattern. Move-only. A Pattern that outlives its Library is
// released by the guard's destructor; afterwards every call on it throws
// Error with REE_NULLCALLBACK ("the pattern outlived its regexp::Library"),
// even under a new guard, and destroying it does nothing.
class Pattern {
public:
    explicit Pattern(std::u16string_view text, unsigned flags = none) : flags_(flags) {
        std::u16string buf;
        const RE_CHAR *t = detail::terminated(buf, text);
        detail::beginCall();
        uint32_t old = RE_SetOptions(detail::callOptions(flags_));
        handle_ = RE_NewPattern(t);
        RE_SetOptions(old);
        if (!handle_) detail::fail(RE_GetLastError(), RE_GetErrorOffset());
        int groups = 0;
        RE_GetGroupCount(handle_, &groups);
        groups_ = static_cast<std::size_t>(groups);
        link();
        if (detail::state.host.dump && !detail::state.dump.empty()) {
            try {  // the pattern is built: a failing sink must not lose it
                std::string text8 = toUtf8(detail::state.dump);
                detail::state.dump.clear();
                detail::state.host.dump(text8);
            } catch (...) {
            }
        }
    }
    // The error offset of a UTF-8 text counts its bytes.
    explicit Pattern(std::string_view utf8, unsigned flags = none) try : Pattern(toUtf16(utf8), flags) {
    } catch (const Error &e) {
        if (e.offset() < 0) throw;
        throw Error(e.code(), e.message(),
                    static_cast<std::ptrdiff_t>(utf8Offset(utf8, static_cast<std::size_t>(e.offset()))));
    }

    Pattern(Pattern &&other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)), flags_(other.flags_),
          groups_(other.groups_), orphaned_(other.orphaned_), subject_(std::move(other.subject_)) {
        other.replaceIn(this);
    }
    Pattern &operator=(Pattern &&other) noexcept {
        if (this != &other) {
            release();
            handle_ = std::exchange(other.handle_, nullptr);
            flags_ = other.flags_;
            groups_ = other.groups_;
            orphaned_ = other.orphaned_;
            subject_ = std::move(other.subject_);
            other.replaceIn(this);
        }
        return *this;
    }
    Pattern(const Pattern &) = delete;
    Pattern &operator=(const Pattern &) = delete;
    ~Pattern() { release(); }

    // Whether the subject matches; the groups are kept for expand().
    bool match(std::u16string_view subject) {
        const RE_CHAR *s = detail::terminated(subject_, subject);
        RE_HANDLE h = live();
        detail::beginCall();
        uint32_t old = RE_SetOptions(detail::callOptions(flags_));
        int rc = RE_Match(h, s);
        RE_SetOptions(old);
        if (rc == REE_MATCH) return true;
        if (rc == REE_NOMATCH) return false;
        detail::fail(rc);
    }
    bool match(std::string_view utf8) { return match(std::u16string_view(toUtf16(utf8))); }

    // The template with \1 to \9 replaced by the groups of the last match
    // (of match() or find()); any other backslash pair stays as it is.
    // Error with REE_NOMATCH when the last match failed.
    std::u16string expand(std::u16string_view templ) {
        std::u16string buf;
        const RE_CHAR *t = detail::terminated(buf, templ);
        RE_HANDLE h = live();
        detail::beginCall();
        RE_CHAR *r = RE_Replace(h, t);
        if (!r) detail::fail(RE_GetLastError());
        std::u16string result(detail::units<char16_t>(r));
        RE_FreeReplacement(r);
        return result;
    }
    std::string expand(std::string_view templ) { return toUtf8(expand(std::u16string_view(toUtf16(templ)))); }

    // match() then expand(); nullopt when the subject does not match.
    std::optional<std::u16string> replace(std::u16string_view subject, std::u16string_view templ) {
        if (!match(subject)) return std::nullopt;
        return expand(templ);
    }
    std::optional<std::string> replace(std::string_view subject, std::string_view templ) {
        if (!match(subject)) return std::nullopt;
        return expand(templ);
    }

    // The first match that begins at or after offset `start` (in UTF-16
    // units) of subject; nullopt when there is none. Unlike match(), a
    // match may begin after a line feed, and U+0000 is an ordinary unit.
    // "^" holds only at offset 0 and "$" only at subject.size(), whatever
    // start is. Under exactMatch the match spans [start, subject.size()).
    // Error with REE_BADPARAM when start > subject.size().
    std::optional<Match> find(std::u16string_view subject, std::size_t start = 0) {
        Match m;
        if (!search(subject, start, m)) return std::nullopt;
        return m;
    }
    template <class T, detail::IfTemporaryText<T> = 0>
    std::optional<Match> find(T &&subject, std::size_t start = 0) = delete;

    // Every match in text, in order, as find_all(text) in a range-for:
    //     for (const regexp::Match &m : pattern.find_all(text)) ...
    // The first is find(text, 0). After a match [b, e) with e > b, the next
    // is the first one from e that is not empty at e; after an empty match
    // at b, the first one from the character after b (a surrogate pair is
    // one character). So "a*" in "baaac" gives [0,0] [1,4] [5,5], as RE2's
    // and Go's global matching do (std::regex and PCRE2 also report [4,4]).
    // Matches are sought at every offset, past any line feed; "^" still
    // holds only at offset 0 and "$" at the end of text. Under exactMatch
    // there is at most one, the whole text. The range views text and the
    // pattern, which must outlive it. Each step calls RE_MatchAt (once per
    // match, and once per line without one), which copies text from the
    // search position up to the next line feed when no node of the pattern
    // can take one, else (and always under Ignore Case without
    // RE_OPT_FOLD_ONCE) to its end: there, over a long text of many lines,
    // iterate line by line.
    inline MatchRange find_all(std::u16string_view text);
    template <class T, detail::IfTemporaryText<T> = 0>
    MatchRange find_all(T &&text) = delete;

    // The whole text with each match of find_all(text) replaced by the
    // template, in which \0 stands for the whole match, \1 to \9 for the
    // groups (empty for a group that took no part, or that the pattern does
    // not have) and \\ for one backslash; any other backslash, and a final
    // one, stays as it is. Text between the matches is kept as it is. (This
    // differs from expand(), which keeps \0 and \\ as they are.)
    inline std::u16string replace_all(std::u16string_view text, std::u16string_view templ);
    std::string replace_all(std::string_view text, std::string_view templ) {
        const std::u16string text16 = toUtf16(text);
        return toUtf8(replace_all(std::u16string_view(text16), std::u16string_view(toUtf16(templ))));
    }

    unsigned flags() const noexcept { return flags_; }
    // The number of groups (0 to 32767).
    std::size_t groupCount() const noexcept { return groups_; }
    RE_HANDLE handle() const noexcept { return handle_; }

private:
    friend class Library;
    friend class MatchIterator;

    // The handle for a call; refuses a pattern whose guard went.
    RE_HANDLE live() const {
        if (orphaned_) throw Error(REE_NULLCALLBACK, "the pattern outlived its regexp::Library");
        return handle_;
    }

    // One call of RE_MatchAt from start; fills m on a match. The library is
    // given the text from the unit before start: "^" cannot hold at start
    // > 0 either way, and the library copies less.
    bool search(std::u16string_view subject, std::size_t start, Match &m) {
        RE_HANDLE h = live();
        if (subject.size() >= static_cast<std::size_t>(INT32_MAX))
            throw Error(REE_BADPARAM, "text of 2^31 - 1 units or more");
        if (start > subject.size()) throw Error(REE_BADPARAM, "start past the end of the text");
        const std::size_t base = start > 0 ? start - 1 : 0;
        static const char16_t empty[1] = {u'\0'};  // the library refuses a null subject
        const char16_t *units = subject.data() ? subject.data() : empty;
        detail::beginCall();
        const int rc = RE_MatchAt(h, detail::units<RE_CHAR>(units) + base,
                                  static_cast<uint32_t>(subject.size() - base),
                                  static_cast<uint32_t>(start - base), detail::callOptions(flags_));
        if (rc == REE_NOMATCH) return false;
        if (rc != REE_MATCH) detail::fail(rc);
        m.subject_ = subject;
        m.spans_.resize(groups_ + 1);
        for (std::size_t g = 0; g <= groups_; ++g) {
            int32_t b = -1, e = -1;
            detail::check(RE_GetSpan(h, static_cast<int>(g), &b, &e));
            m.spans_[g] = b < 0 ? Match::Raw(-1, -1) : Match::Raw(int64_t(base) + b, int64_t(base) + e);
        }
        return true;
    }

    // The first match of find_all, into m; false when there is none.
    bool first(std::u16string_view text, Match &m) { return seek(text, 0, -1, m); }

    // The match after m in find_all's order, into m; false at the end.
    bool next(Match &m) {
        if (flags_ & exactMatch) return false;
        const std::u16string_view text = m.subject_;
        const Match::Raw last = m.spans_[0];
        const std::size_t end = static_cast<std::size_t>(last.second);
        if (last.first == last.second) return seek(text, detail::nextCharacter(text, end), -1, m);
        return seek(text, end, last.second, m);
    }

    // The first match from pos on that is not empty at notEmptyAt (-1: any),
    // into m. A search that finds nothing goes on after the first line feed
    // from pos, where the library stopped beginning matches.
    bool seek(std::u16string_view text, std::size_t pos, int64_t notEmptyAt, Match &m) {
        while (pos <= text.size()) {
            if (!search(text, pos, m)) {
                const std::size_t lf = text.find(u'\n', pos);
                if ((flags_ & exactMatch) || lf == std::u16string_view::npos) return false;
                pos = lf + 1;
            } else if (m.spans_[0] == Match::Raw(notEmptyAt, notEmptyAt)) {
                pos = detail::nextCharacter(text, static_cast<std::size_t>(notEmptyAt));
            } else {
                return true;
            }
        }
        return false;
    }

    // The live patterns form a list from detail::state.patterns.
    void link() noexcept {
        next_ = detail::state.patterns;
        if (next_) next_->prev_ = this;
        detail::state.patterns = this;
    }
    void unlink() noexcept {
        if (prev_) prev_->next_ = next_;
        else if (detail::state.patterns == this) detail::state.patterns = next_;
        if (next_) next_->prev_ = prev_;
        prev_ = next_ = nullptr;
    }
    // Hands this pattern's place in the list to `to`, which took its handle.
    void replaceIn(Pattern *to) noexcept {
        to->prev_ = to->next_ = nullptr;
        if (!to->handle_) return;
        to->prev_ = prev_;
        to->next_ = next_;
        if (prev_) prev_->next_ = to;
        else detail::state.patterns = to;
        if (next_) next_->prev_ = to;
        prev_ = next_ = nullptr;
    }
    void release() noexcept {
        if (!handle_) return;
        unlink();
        RE_DeletePattern(std::exchange(handle_, nullptr));
    }

    RE_HANDLE handle_ = nullptr;
    unsigned flags_ = none;
    std::size_t groups_ = 0;
    bool orphaned_ = false;   // released by the guard's destructor
    Pattern *prev_ = nullptr;  // in the list of live patterns
    Pattern *next_ = nullptr;
    std::u16string subject_;  // reused between matches
};

inline Library::~Library() {
    while (Pattern *p = detail::state.patterns) {
        p->release();
        p->orphaned_ = true;
    }
    RE_Close();
    detail::state.active = false;
    detail::state.host = Host();
}

// ---------------------------------------------------------------------------
// Iterating over matches

// An input iterator over find_all's matches; the default one is the end.
// Each step overwrites the match it refers to.
class MatchIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Match;
    using difference_type = std::ptrdiff_t;
    using pointer = const Match *;
    using reference = const Match &;

    MatchIterator() = default;
    reference operator*() const noexcept { return match_; }
    pointer operator->() const noexcept { return &match_; }
    MatchIterator &operator++() {
        if (!pattern_->next(match_)) pattern_ = nullptr;
        return *this;
    }
    // Both at the end, or at the same match of the same search.
    friend bool operator==(const MatchIterator &a, const MatchIterator &b) {
        if (!a.pattern_ || !b.pattern_) return a.pattern_ == b.pattern_;
        return a.pattern_ == b.pattern_ && a.match_.subject().data() == b.match_.subject().data() &&
               a.match_.span(0) == b.match_.span(0);
    }
    friend bool operator!=(const MatchIterator &a, const MatchIterator &b) { return !(a == b); }

private:
    friend class MatchRange;
    MatchIterator(Pattern &pattern, std::u16string_view text) : pattern_(&pattern) {
        if (!pattern.first(text, match_)) pattern_ = nullptr;
    }
    Pattern *pattern_ = nullptr;  // null at the end
    Match match_;
};

// What find_all returns: begin() searches, end() is the end.
class MatchRange {
public:
    MatchIterator begin() const { return MatchIterator(*pattern_, text_); }
    MatchIterator end() const noexcept { return MatchIterator(); }

private:
    friend class Pattern;
    MatchRange(Pattern &pattern, std::u16string_view text) : pattern_(&pattern), text_(text) {}
    Pattern *pattern_;
    std::u16string_view text_;
};

inline MatchRange Pattern::find_all(std::u16string_view text) { return MatchRange(*this, text); }

namespace detail {

// Appends replace_all's expansion of templ for match m.
inline void appendExpansion(std::u16string &out, std::u16string_view templ, const Match &m) {
    for (std::size_t i = 0; i < templ.size(); ++i) {
        const char16_t c = templ[i];
        const char16_t n = i + 1 < templ.size() ? templ[i + 1] : u'\0';
        if (c != u'\\' || i + 1 == templ.size()) {
            out += c;
        } else if (n >= u'0' && n <= u'9') {
            const std::size_t g = static_cast<std::size_t>(n - u'0');
            if (g < m.size()) out += m.group(g).value_or(std::u16string_view());
            ++i;
        } else if (n == u'\\') {
            out += u'\\';
            ++i;
        } else {
            out += c;
        }
    }
}

}  // namespace detail

inline std::u16string Pattern::replace_all(std::u16string_view text, std::u16string_view templ) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (const Match &m : find_all(text)) {
        const Span whole = *m.span(0);
        out.append(text.substr(copied, whole.begin - copied));
        detail::appendExpansion(out, templ, m);
        copied = whole.end;
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace regexp

#endif  // REGEXP_REGEXP_HPP
