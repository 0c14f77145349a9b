// The tool's command line: what it asks for, and the parser that reads it.
#ifndef REGEXP_TOOL_OPTIONS_H
#define REGEXP_TOOL_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tool {

enum class FileNames { Auto, Always, Never };

// --max-steps by default: a match takes about k x n steps for a pattern of
// k nodes on a line of n units; 2^27 steps is far more than any ordinary
// search needs, and stops the patterns that cost microseconds per unit
// within a second or so (docs/limits.md has the figures).
const uint64_t kDefaultMaxSteps = uint64_t(1) << 27;

struct Options {
    std::vector<std::string> patterns;  // UTF-8, as given
    std::vector<std::string> files;     // empty: standard input
    bool ignoreCase = false;
    bool lineRegexp = false;
    bool invert = false;
    bool count = false;
    bool lineNumbers = false;
    bool quiet = false;
    FileNames fileNames = FileNames::Auto;
    std::optional<std::string> replace;
    bool dump = false;
    bool dot = false;
    std::optional<std::string> specialChars, wordChars, digitChars, lowercaseChars,
        uppercaseChars;
    uint64_t maxMemory = uint64_t(1) << 30;
    // The most steps one match may take (RE_SetMatchLimit); 0: no limit.
    uint64_t maxSteps = kDefaultMaxSteps;
    bool trace = false;
    bool help = false;
    bool version = false;
};

// Reads argv; on a usage error returns nullopt and sets error to the text to
// print after "regexp: ".
std::optional<Options> parseOptions(int argc, char **argv, std::string &error);

// The --help text.
const char *usageText();

}  // namespace tool

#endif
