// What the tool does to a pattern text before the library compiles it: -F
// escapes it, ranges that cross a 256-unit page are split into ranges
// within pages, constructs that mean something else in other dialects are
// reported as warnings, and a character beyond U+FFFF in a set is refused.
// Also the caret that shows where a pattern stopped compiling.
#ifndef REGEXP_TOOL_PATTERN_TEXT_H
#define REGEXP_TOOL_PATTERN_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

// The 15 special characters, in the order ^ $ \ . [ - ] * + ? ( ) { } |.
struct Specials {
    char16_t chars[15];
    static Specials defaults();
    bool isSpecial(char16_t c) const;
    char16_t bol() const { return chars[0]; }
    char16_t escape() const { return chars[2]; }
    char16_t setOpen() const { return chars[4]; }
    char16_t range() const { return chars[5]; }
    char16_t setClose() const { return chars[6]; }
    char16_t question() const { return chars[9]; }
    char16_t groupOpen() const { return chars[10]; }
    char16_t groupClose() const { return chars[11]; }
};

// Constructs of other dialects that mean something else here (a bit each).
enum Warning : unsigned {
    kWarnBackspace = 1,    // \b
    kWarnPosixClass = 2,   // [[:alpha:]]
    kWarnWordEdge = 4,     // \< \>
    kWarnQuote = 8,        // \Q
    kWarnGroupOption = 16, // (?
};

// The text of a warning, with the escape character in use.
std::string warningText(Warning w, const Specials &specials);

// The text the library compiles and, for each of its units (and its end),
// the unit of the pattern as given that it came from.
struct PreparedText {
    std::u16string text;
    std::vector<std::size_t> origin;
};

// A literal text as a pattern that matches exactly it.
std::u16string escapeLiteral(std::u16string_view literal, const Specials &specials);

// Reads pattern as the library will, splits page-crossing ranges into
// `out` and adds the warnings found to `warnings`. False for a character
// beyond U+FFFF inside a set: then error says so and errorAt is its unit.
bool preparePattern(std::u16string_view pattern, const Specials &specials, PreparedText &out,
                    unsigned &warnings, std::string &error, std::size_t &errorAt);

// Two lines: the pattern indented by two spaces, and a caret under the
// character at UTF-16 offset `units` (by display column).
std::string caretLines(std::string_view utf8Pattern, std::size_t units);

}  // namespace tool

#endif
