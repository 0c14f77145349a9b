// The tool's command line: what it asks for, and the parser that reads it.
#ifndef REGEXP_TOOL_OPTIONS_H
#define REGEXP_TOOL_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tool {

enum class FileNames { Auto, Always, Never };
// -r follows symbolic links named on the command line only; -R all of them.
enum class Recursion { None, Recursive, Dereference };
enum class Color { Never, Always, Auto };
// -d: what a directory operand is (recurse is -r).
enum class Directories { Read, Skip, Recurse };
// -D: whether devices, FIFOs and sockets named as operands are read.
enum class Devices { Read, Skip };
// --binary-files: binary (the default), text (-a), without-match (-I).
enum class BinaryFiles { Binary, Text, WithoutMatch };

// One --include or --exclude, in command-line order: the last that matches
// a file's name decides.
struct GlobRule {
    std::string glob;
    bool include;
};

// --max-steps by default: a match takes about k x n steps for a pattern of
// k nodes on a line of n units; 2^27 steps is far more than any ordinary
// search needs, and stops the patterns that cost microseconds per unit
// within a second or so (docs/limits.md has the figures).
const uint64_t kDefaultMaxSteps = uint64_t(1) << 27;

struct Options {
    std::vector<std::string> patterns;  // UTF-8, one per line of -e, -f and PATTERN
    std::vector<std::string> files;     // empty: standard input, or "." with -r
    bool ignoreCase = false;
    bool lineRegexp = false;
    bool wordRegexp = false;
    bool fixedStrings = false;
    bool invert = false;
    bool count = false;
    bool lineNumbers = false;
    bool quiet = false;
    bool noMessages = false;         // -s: no message about unreadable files
    bool filesWithMatches = false;   // -l
    bool filesWithoutMatch = false;  // -L
    bool onlyMatching = false;       // -o
    int64_t maxCount = -1;           // -m; -1: no limit
    int64_t afterContext = -1;       // -A; -1: not given
    int64_t beforeContext = -1;      // -B
    int64_t context = -1;            // -C and -NUM: the default of -A and -B
    Recursion recursion = Recursion::None;
    std::vector<GlobRule> fileRules;        // --include, --exclude
    std::vector<std::string> excludeDirs;   // --exclude-dir
    Color color = Color::Never;
    BinaryFiles binaryFiles = BinaryFiles::Binary;
    bool nullData = false;    // -z: lines end in NUL
    bool nullAfterName = false;  // -Z: a NUL after each file name
    bool byteOffset = false;     // -b: the byte offset of each line (or match, with -o)
    bool lineBuffered = false;   // --line-buffered: flush after each line
    Directories directories = Directories::Read;
    Devices devices = Devices::Read;
    std::string label = "(standard input)";  // --label: standard input's name
    unsigned jobs = 0;        // -j; 0: one worker per core
    bool noWarnings = false;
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

    int64_t after() const { return afterContext >= 0 ? afterContext : context > 0 ? context : 0; }
    int64_t before() const { return beforeContext >= 0 ? beforeContext : context > 0 ? context : 0; }
};

// Reads argv; on a usage error returns nullopt and sets error to the text to
// print after "regexp: " (a usage error also prints the "Try" line).
std::optional<Options> parseOptions(int argc, char **argv, std::string &error);

// The --help text.
const char *usageText();

// What follows a usage error on standard error.
const char *tryHelpText();

}  // namespace tool

#endif
