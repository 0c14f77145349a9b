// libregexp for C++17: a header-only layer over <regexp/regexp.h>.
//
//     regexp::Library lib;                          // RE_Init ... RE_Close
//     regexp::Pattern p("(\\w+)@(\\w+)");          // UTF-8 or std::u16string_view
//     if (auto who = p.replace("bob@host", "\\2: \\1")) use(*who);   // "host: bob"
//
// The C library lets threads work on patterns of their own at once (see
// regexp.h). This layer does not yet: it keeps the host, the message last
// traced and the dump being written process-wide and takes no locks, so one
// Library guard may be alive at a time, every Pattern must be destroyed
// before it, and calls through it must not overlap (one thread at a time).
//
// Failures throw regexp::Error with the library's code and the message it
// traced. Texts are UTF-16 for the library; the UTF-8 overloads convert, and
// invalid UTF-8 becomes U+FFFD (one per maximal invalid sequence). A text
// that holds U+0000 is refused (Error with REE_BADPARAM), because the library
// would see it end there.
#ifndef REGEXP_REGEXP_HPP
#define REGEXP_REGEXP_HPP

#include <regexp/regexp.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace regexp {

// ---------------------------------------------------------------------------
// UTF-8 <-> UTF-16

// Appends the UTF-16 form of utf8 to out. Every maximal ill-formed
// subsequence becomes one U+FFFD; returns how many were replaced.
inline std::size_t appendUtf16(std::u16string &out, std::string_view utf8) {
    std::size_t replaced = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const unsigned char *end = p + utf8.size();
    while (p < end) {
        unsigned c = *p;
        if (c < 0x80) {
            out += static_cast<char16_t>(c);
            ++p;
            continue;
        }
        // Length and the range allowed for the second byte, by lead byte.
        int len = 0;
        unsigned lo = 0x80, hi = 0xBF, cp = 0;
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
        p += used;
        if (!ok) {
            out += u'\xFFFD';
            ++replaced;
        } else if (cp >= 0x10000) {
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

// Appends the UTF-8 form of text to out; a surrogate without its partner
// (a group may split a pair) becomes U+FFFD.
inline void appendUtf8(std::string &out, std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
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

// A failed library call: its code (REE_RETCODE) and the message the library
// traced for it, without a final line feed (a short description for the
// codes it returns without a trace).
class Error : public std::runtime_error {
public:
    Error(int code, std::string message)
        : std::runtime_error(message + " (code " + std::to_string(code) + ")"),
          code_(code), message_(std::move(message)) {}
    int code() const noexcept { return code_; }
    const std::string &message() const noexcept { return message_; }

private:
    int code_;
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
    // Every trace: level (TRACE_ENTRY, TRACE_ERROR, TRACE_INTERNAL), code,
    // message as the library sent it. Exceptions thrown here are dropped.
    std::function<void(int level, int code, std::string_view message)> trace;
    // The dump of every automaton compiled while set, as UTF-8 text.
    std::function<void(std::string_view dump)> dump;
};

namespace detail {

struct State {
    bool active = false;
    Host host;
    std::string lastMessage;  // the last level 2 or 3 trace
    std::u16string dump;      // the dump being written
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
    default: return "error";
    }
}

[[noreturn]] inline void fail(int code) {
    std::string message = state.lastMessage.empty() ? describe(code) : state.lastMessage;
    throw Error(code, std::move(message));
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

}  // namespace detail

// ---------------------------------------------------------------------------
// The library guard

// Initialises the library with a Host on construction and closes it on
// destruction. Only one may be alive at a time (std::logic_error otherwise).
// The setters change process-wide state for patterns compiled afterwards.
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
    ~Library() {
        RE_Close();
        detail::state.active = false;
        detail::state.host = Host();
    }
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

private:
    static void set(int (*setter)(const RE_CHAR *), std::u16string_view chars) {
        std::u16string buf;
        const RE_CHAR *text = detail::terminated(buf, chars);
        detail::beginCall();
        detail::check(setter(text));
    }
};

// ---------------------------------------------------------------------------
// Patterns

// Option bits for a Pattern; each pattern keeps its own, whatever the
// process-wide option word says.
enum Flags : unsigned {
    none = 0,
    ignoreCase = RE_OPT_IGNORE_CASE,  // compare through the host's foldCase
    exactMatch = RE_OPT_EXACT_MATCH,  // the whole subject must match
};

// A compiled pattern. Move-only; destroy it before the Library guard.
class Pattern {
public:
    explicit Pattern(std::u16string_view text, unsigned flags = none) : flags_(flags) {
        std::u16string buf;
        const RE_CHAR *t = detail::terminated(buf, text);
        detail::beginCall();
        uint32_t old = RE_SetOptions(flags_);
        handle_ = RE_NewPattern(t);
        RE_SetOptions(old);
        if (!handle_) detail::fail(RE_GetLastError());
        if (detail::state.host.dump && !detail::state.dump.empty()) {
            std::string text8 = toUtf8(detail::state.dump);
            detail::state.dump.clear();
            detail::state.host.dump(text8);
        }
    }
    explicit Pattern(std::string_view utf8, unsigned flags = none) : Pattern(toUtf16(utf8), flags) {}

    Pattern(Pattern &&other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)), flags_(other.flags_),
          subject_(std::move(other.subject_)) {}
    Pattern &operator=(Pattern &&other) noexcept {
        if (this != &other) {
            RE_DeletePattern(handle_);
            handle_ = std::exchange(other.handle_, nullptr);
            flags_ = other.flags_;
            subject_ = std::move(other.subject_);
        }
        return *this;
    }
    Pattern(const Pattern &) = delete;
    Pattern &operator=(const Pattern &) = delete;
    ~Pattern() { RE_DeletePattern(handle_); }

    // Whether the subject matches; the groups are kept for expand().
    bool match(std::u16string_view subject) {
        const RE_CHAR *s = detail::terminated(subject_, subject);
        detail::beginCall();
        uint32_t old = RE_SetOptions(flags_);
        int rc = RE_Match(handle_, s);
        RE_SetOptions(old);
        if (rc == REE_MATCH) return true;
        if (rc == REE_NOMATCH) return false;
        detail::fail(rc);
    }
    bool match(std::string_view utf8) { return match(std::u16string_view(toUtf16(utf8))); }

    // The template with \1 to \9 replaced by the groups of the last match.
    // Error with REE_NOMATCH when the last match() failed.
    std::u16string expand(std::u16string_view templ) {
        std::u16string buf;
        const RE_CHAR *t = detail::terminated(buf, templ);
        detail::beginCall();
        RE_CHAR *r = RE_Replace(handle_, t);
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

    unsigned flags() const noexcept { return flags_; }
    RE_HANDLE handle() const noexcept { return handle_; }

private:
    RE_HANDLE handle_ = nullptr;
    unsigned flags_ = none;
    std::u16string subject_;  // reused between matches
};

}  // namespace regexp

#endif  // REGEXP_REGEXP_HPP
