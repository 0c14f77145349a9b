// The byte-level prefilter: literals that every match must contain, found
// in the pattern text, and a search for them over the UTF-8 input before
// anything is converted or matched. A line that holds none of them cannot
// match, so it costs one pass of the search and nothing else.
#ifndef REGEXP_TOOL_PREFILTER_H
#define REGEXP_TOOL_PREFILTER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

// A literal to find in the bytes: each byte of the input at position i must
// have key[byte] == key[text[i]] (the identity, or ASCII case folded).
// The bytes a character test takes, by value.
using ByteClass = std::array<bool, 256>;

// Where the case is exact, a literal may also require the byte right before
// or after it to be one of a class (\d in \d\d:\d\d).
struct Literal {
    std::string text;
    bool hasBefore = false, hasAfter = false;
    ByteClass before{}, after{};
    bool atLineStart = false, atLineEnd = false;  // the pattern anchors it there ("^", "$")
};

// A literal prepared for the search: the bytes its first and last byte may
// be (two at most for the SIMD test; simple is false when more may).
struct Needle {
    Literal literal;
    unsigned char first[2], last[2];
    bool simple;
};

// The literals of which every match of one of the patterns contains at
// least one (one per top-level alternative); empty when that cannot be
// shown (a branch without a literal, custom special characters, a set or
// group where the alternative could not be split). Under ignoreCase the
// literal is ASCII (compared with its case folded), and each unit beyond
// ASCII that folds as one of its letters is a literal too. The patterns are UTF-16 with the default special
// characters. exact (when given) is set to whether each alternative is
// nothing but its literal, so that finding one is a match of the line.
// defaultDigits: \d has its default members, 0 to 9.
std::vector<Literal> requiredLiterals(const std::vector<std::u16string> &patterns, bool ignoreCase,
                                      bool defaultDigits, bool *exact = nullptr);

// For one pattern anchored at the line's start (-x, or a leading "^"),
// whose first atom must occur and is a plain ASCII test (a character, \d,
// an ASCII set): the bytes a line may begin with, in out. False when that
// cannot be shown (Ignore Case, alternatives, anything else).
bool firstByteTest(const std::vector<std::u16string> &patterns, bool ignoreCase, bool lineRegexp,
                   bool defaultDigits, ByteClass &out);

// Whether the pattern is "^$", which matches the empty line and no other.
bool onlyEmptyLines(const std::vector<std::u16string> &patterns);

// Finds the earliest occurrence of any of the literals.
class Prefilter {
public:
    // eol: what ends a line (a line feed, or NUL for -z).
    Prefilter(std::vector<Literal> literals, bool ignoreCase, char eol);
    bool empty() const { return needles_.empty(); }
    // Restarts the cache of next positions for a new block.
    void reset(const char *blockStart);
    // The first occurrence at or after p before end, or end.
    const char *find(const char *p, const char *end);

private:
    const char *findOne(std::size_t i, const char *p, const char *end) const;

    std::vector<Needle> needles_;
    std::vector<const char *> next_;  // per literal: its next occurrence, or null when unknown
    std::vector<const char *> from_;  // where that search began
    uint32_t key_[256];
    const char *blockStart_ = nullptr;
    unsigned char eol_;
};

}  // namespace tool

#endif
