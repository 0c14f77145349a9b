// The pattern scanner reads a text as the library's compiler does (escapes,
// \xHHHH, sets with their first member, ranges and a trailing '-'), so that
// what it reports and rewrites is what the library would see. Anything it
// does not understand it copies: the library then reports the error.
#include "pattern_text.h"

#include <regexp/regexp.hpp>

#include <algorithm>
#include <cwchar>

namespace tool {

// The accessors in Specials pick characters by index (escape() reads chars[2], setOpen()
// chars[4]), so the order of this literal must not change. The bound of 15 leaves out its
// terminating zero.
Specials Specials::defaults() {
    Specials s{};
    const char16_t *d = u"^$\\.[-]*+?(){}|";
    for (int i = 0; i < 15; ++i) s.chars[i] = d[i];
    return s;
}

bool Specials::isSpecial(char16_t c) const {
    for (char16_t s : chars)
        if (s == c) return true;
    return false;
}

// Takes a single bit: a combined mask matches no case and gives an empty string, so several
// warnings have to be asked for one by one.
std::string warningText(Warning w, const Specials &specials) {
    const std::string e = regexp::toUtf8(std::u16string(1, specials.escape()));
    switch (w) {
    case kWarnBackspace:
        return e + "b is a backspace here, not a word boundary; use -w for words";
    case kWarnPosixClass:
        return "[:NAME:] inside a set stands for its characters here, not a class; use " + e +
               "w, " + e + "d, " + e + "s, " + e + "l, " + e + "u or a range";
    case kWarnWordEdge:
        return e + "< and " + e + "> are the characters < and > here, not word boundaries; use -w for words";
    case kWarnQuote:
        return e + "Q is the letter Q here, not the start of a quoted text; use -F for a literal pattern";
    case kWarnGroupOption:
        return "(? has no meaning here: there are no non-capturing groups, look-around or inline options";
    }
    return "";
}

// Escapes '-', ']' and '}' as well, though they need it less outside a set: with the default
// characters a.b-c becomes a\.b\-c.
std::u16string escapeLiteral(std::u16string_view literal, const Specials &specials) {
    std::u16string out;
    for (char16_t c : literal) {
        if (specials.isSpecial(c)) out += specials.escape();
        out += c;
    }
    return out;
}

namespace {

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool isHex(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
// Needs a digit that isHex() accepts. Setting bit 0x20 turns a capital into its small letter, so
// 'A' (0x41) becomes 0x61 and gives 10.
unsigned hexValue(char16_t c) {
    return c <= u'9' ? unsigned(c - u'0') : unsigned((c | 0x20) - u'a' + 10);
}

// One member of a set as the compiler reads it.
struct Member {
    bool ok = false;       // false: the text ends or is malformed here
    bool literal = false;  // one code unit (else a predefined set)
    char16_t unit = 0;
    bool astral = false;   // a surrogate pair: a character beyond U+FFFF
    std::size_t end = 0;   // the unit after it
};

class Scanner {
public:
    Scanner(std::u16string_view p, const Specials &s, PreparedText &out, unsigned &warnings)
        : p_(p), s_(s), out_(out), warnings_(warnings) {}

    bool run(std::string &error, std::size_t &errorAt) {
        while (pos_ < p_.size()) {
            const char16_t c = p_[pos_];
            if (c == s_.escape()) {
                outsideEscape();
            } else if (c == s_.setOpen()) {
                if (!set(error, errorAt)) return false;
            } else {
                // Just the parenthesis is copied in this round; the '?' follows as an ordinary
                // unit. An escaped parenthesis does not get here, as outsideEscape() takes it
                // together with its escape.
                if (c == s_.groupOpen() && pos_ + 1 < p_.size() && p_[pos_ + 1] == s_.question())
                    warnings_ |= kWarnGroupOption;
                copy(pos_ + 1);
            }
        }
        // Gives origin one entry more than text has units, so that an offset at the very end also
        // maps back to the pattern.
        out_.origin.push_back(p_.size());
        return true;
    }

private:
    // Copies the pattern's units up to `end`, each with its own origin.
    void copy(std::size_t end) {
        for (; pos_ < end && pos_ < p_.size(); ++pos_) {
            out_.text += p_[pos_];
            out_.origin.push_back(pos_);
        }
    }

    void outsideEscape() {
        if (pos_ + 1 >= p_.size()) return copy(pos_ + 1);
        const char16_t c = p_[pos_ + 1];
        // An escaped special character stands for itself, so there is nothing to warn about if,
        // say, '<' is one of the characters in use.
        if (!s_.isSpecial(c)) {
            if (c == u'b') warnings_ |= kWarnBackspace;
            else if (c == u'<' || c == u'>') warnings_ |= kWarnWordEdge;
            else if (c == u'Q') warnings_ |= kWarnQuote;
        }
        // Takes the escape and one unit; the digits of \x0041 then pass through run() as ordinary
        // units.
        copy(pos_ + 2);
    }

    // The member at `at` (escapes as ParseEscape reads them).
    Member member(std::size_t at) const {
        Member m;
        if (at >= p_.size()) return m;
        char16_t c = p_[at];
        if (c != s_.escape()) {
            m.ok = m.literal = true;
            m.unit = c;
            // For a pair, unit is just the high half and end lies between the halves; set()
            // refuses such a member before using either.
            m.astral = isHigh(c) && at + 1 < p_.size() && isLow(p_[at + 1]);
            m.end = at + 1;
            return m;
        }
        if (at + 1 >= p_.size()) return m;
        c = p_[at + 1];
        m.ok = true;
        m.end = at + 2;
        m.literal = true;
        m.unit = c;
        // Must come before the letter tests: a letter chosen as a special character stands for
        // itself when escaped.
        if (s_.isSpecial(c)) return m;
        if (std::u16string_view(u"wWdDsSlLuU").find(c) != std::u16string_view::npos) {
            m.literal = false;
            return m;
        }
        // The two tables run in parallel: 'n' is at index 1 and gives 0x0A.
        const std::u16string_view controls = u"tnrfbae";
        const char16_t values[] = {0x09, 0x0A, 0x0D, 0x0C, 0x08, 0x07, 0x1B};
        std::size_t k = controls.find(c);
        if (k != std::u16string_view::npos) {
            m.unit = values[k];
        } else if (c == u'x' || c == u'X') {
            unsigned v = 0;
            for (int i = 0; i < 4; ++i) {
                // m.ok is already true here, so a short or bad number returns a fresh Member,
                // whose ok is false.
                if (at + 2 + i >= p_.size() || !isHex(p_[at + 2 + i])) return Member();
                v = v * 16 + hexValue(p_[at + 2 + i]);
            }
            m.unit = static_cast<char16_t>(v);
            m.end = at + 6;
        } else {
            m.astral = isHigh(c) && at + 2 < p_.size() && isLow(p_[at + 2]);
        }
        return m;
    }

    // Appends \xHHHH for unit u, every unit from the range at `from`.
    void appendHex(char16_t u, std::size_t from) {
        static const char kHex[] = "0123456789ABCDEF";
        out_.text += s_.escape();
        out_.text += u'x';
        for (int shift = 12; shift >= 0; shift -= 4) out_.text += char16_t(kHex[(u >> shift) & 15]);
        // One entry each for the escape, the x and the four digits; any other count would shift
        // all later origins against the text.
        out_.origin.insert(out_.origin.end(), 6, from);
    }

    // A range c-e whose ends lie in different pages, as one range per page.
    void splitRange(char16_t c, char16_t e, std::size_t from) {
        // For 0x00F0 to 0x0205 this writes \x00F0-\x00FF, \x0100-\x01FF and \x0200-\x0205. The
        // ends must be in ascending order, and pos_ is left alone.
        for (unsigned page = c >> 8; page <= unsigned(e >> 8); ++page) {
            const char16_t lo = static_cast<char16_t>(page == unsigned(c >> 8) ? c : page << 8);
            const char16_t hi = static_cast<char16_t>(page == unsigned(e >> 8) ? e : (page << 8) | 0xFF);
            appendHex(lo, from);
            out_.text += s_.range();
            out_.origin.push_back(from);
            appendHex(hi, from);
        }
    }

    bool refuseAstral(std::size_t at, std::string &error, std::size_t &errorAt) {
        error = "a character beyond U+FFFF inside [...] would match either unit of its surrogate "
                "pair; write it outside the set, e.g. as an alternative (a|\xF0\x9F\x98\x80)";
        errorAt = at;
        return false;
    }

    // [...] from its '['; copies it, splitting page-crossing ranges.
    bool set(std::string &error, std::size_t &errorAt) {
        copy(pos_ + 1);
        if (pos_ < p_.size() && p_[pos_] == s_.bol()) copy(pos_ + 1);
        // The first member is read before a ']' can close the set, so []a] holds ']' and 'a'.
        for (bool first = true;; first = false) {
            if (!first && pos_ < p_.size() && p_[pos_] == s_.setClose()) {
                copy(pos_ + 1);
                return true;
            }
            const std::size_t at = pos_;
            const Member m = member(at);
            if (!m.ok) {
                // This also moves pos_ to the end, so the loop in run() stops.
                copy(p_.size());  // the library reports what is wrong
                return true;
            }
            if (m.astral) return refuseAstral(at, error, errorAt);
            // In [[:alpha:]] the inner '[' is the member, ':' follows it, and ":]" is looked for
            // in all the rest of the pattern, not just in this set.
            if (p_[at] == u'[' && m.end < p_.size() && p_[m.end] == u':' &&
                p_.find(u":]", m.end + 1) != std::u16string_view::npos)
                warnings_ |= kWarnPosixClass;
            // In [a-] the ']' after the '-' rules out a range: 'a' is copied alone and '-' becomes
            // the next member.
            const bool range = m.end + 1 < p_.size() && p_[m.end] == s_.range() &&
                               p_[m.end + 1] != s_.setClose();
            if (!range) {
                copy(m.end);
                continue;
            }
            const Member last = member(m.end + 1);
            if (!last.ok) {
                copy(p_.size());
                return true;
            }
            if (last.astral) return refuseAstral(m.end + 1, error, errorAt);
            // With descending ends in different pages splitRange() would write nothing and the
            // range would vanish, so it is copied as written, like ranges within a page or with a
            // predefined set.
            if (m.literal && last.literal && (m.unit >> 8) != (last.unit >> 8) && m.unit < last.unit) {
                splitRange(m.unit, last.unit, at);
                pos_ = last.end;
            } else {
                copy(last.end);
            }
        }
    }

    std::u16string_view p_;
    const Specials &s_;
    PreparedText &out_;
    unsigned &warnings_;
    std::size_t pos_ = 0;
};

// Display columns of the UTF-16 text (wide characters take two).
std::size_t columns(std::u16string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned c = text[i];
        // Joins the pair and steps over its low half: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600.
        if (isHigh(text[i]) && i + 1 < text.size() && isLow(text[i + 1]))
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
        // The width depends on the current locale. It is -1 for a character that cannot be
        // printed, which counts as no columns.
        const int w = ::wcwidth(static_cast<wchar_t>(c));
        n += w > 0 ? static_cast<std::size_t>(w) : 0;
    }
    return n;
}

}  // namespace

// Empties `out` but leaves the bits already in `warnings`, so they can build up over several
// patterns. After false, `out` holds an unfinished text without the end entry in origin.
bool preparePattern(std::u16string_view pattern, const Specials &specials, PreparedText &out,
                    unsigned &warnings, std::string &error, std::size_t &errorAt) {
    out.text.clear();
    out.origin.clear();
    return Scanner(pattern, specials, out, warnings).run(error, errorAt);
}

std::string caretLines(std::string_view utf8Pattern, std::size_t units) {
    const std::u16string text = regexp::toUtf16(utf8Pattern);
    std::string caret = "  ";
    // An offset past the end is cut to the text's length, which puts the caret just after the last
    // character.
    const std::u16string_view before = std::u16string_view(text).substr(0, std::min(units, text.size()));
    // Tabs stay tabs, so the caret lines up under them too.
    std::size_t from = 0;
    // The extra round at i == size writes the stretch after the last tab. For "a", tab, "bc" and
    // offset 3 the caret line gets one space, a tab and one space, so the caret stands under 'c'.
    for (std::size_t i = 0; i <= before.size(); ++i) {
        if (i == before.size() || before[i] == u'\t') {
            caret.append(columns(before.substr(from, i - from)), ' ');
            if (i < before.size()) caret += '\t';
            from = i + 1;
        }
    }
    return "  " + std::string(utf8Pattern) + "\n" + caret + "^\n";
}

}  // namespace tool
