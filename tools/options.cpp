// Command-line parsing: short options (bundled, with attached or separate
// arguments), long options (with "=VALUE" or a separate argument), "--" and
// "-" (standard input) as grep reads them.
#include "options.h"

#include <cstring>

namespace tool {

namespace {

// --max-memory=BYTES, with an optional K, M or G (powers of 1024).
bool parseBytes(const std::string &text, uint64_t &out) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    uint64_t value = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    unsigned shift = 0;
    if (i < text.size()) {
        switch (text[i]) {
        case 'K': case 'k': shift = 10; break;
        case 'M': case 'm': shift = 20; break;
        case 'G': case 'g': shift = 30; break;
        default: return false;
        }
        if (++i != text.size()) return false;
    }
    if (shift && value > (UINT64_MAX >> shift)) return false;
    out = value << shift;
    return true;
}

struct LongOption {
    const char *name;
    bool takesValue;
    char shortName;  // the short option it stands for, or 0
};

const LongOption kLongOptions[] = {
    {"ignore-case", false, 'i'},    {"line-regexp", false, 'x'},
    {"invert-match", false, 'v'},   {"count", false, 'c'},
    {"line-number", false, 'n'},    {"with-filename", false, 'H'},
    {"no-filename", false, 'h'},    {"quiet", false, 'q'},
    {"silent", false, 'q'},         {"regexp", true, 'e'},
    {"replace", true, 'r'},         {"dump", false, 0},
    {"dot", false, 0},              {"special-chars", true, 0},
    {"word-chars", true, 0},        {"digit-chars", true, 0},
    {"lowercase-chars", true, 0},   {"uppercase-chars", true, 0},
    {"max-memory", true, 0},        {"trace", false, 0},
    {"max-steps", true, 0},
    {"help", false, 0},             {"version", false, 0},
};

// Applies one option (by short letter, or by long name when letter is 0).
bool apply(Options &o, char letter, const std::string &name, const std::string &value,
           std::string &error) {
    switch (letter) {
    case 'i': o.ignoreCase = true; return true;
    case 'x': o.lineRegexp = true; return true;
    case 'v': o.invert = true; return true;
    case 'c': o.count = true; return true;
    case 'n': o.lineNumbers = true; return true;
    case 'H': o.fileNames = FileNames::Always; return true;
    case 'h': o.fileNames = FileNames::Never; return true;
    case 'q': o.quiet = true; return true;
    case 'e': o.patterns.push_back(value); return true;
    case 'r': o.replace = value; return true;
    default: break;
    }
    if (name == "dump") o.dump = true;
    else if (name == "dot") o.dot = true;
    else if (name == "special-chars") o.specialChars = value;
    else if (name == "word-chars") o.wordChars = value;
    else if (name == "digit-chars") o.digitChars = value;
    else if (name == "lowercase-chars") o.lowercaseChars = value;
    else if (name == "uppercase-chars") o.uppercaseChars = value;
    else if (name == "trace") o.trace = true;
    else if (name == "help") o.help = true;
    else if (name == "version") o.version = true;
    else if (name == "max-steps") {
        if (!parseBytes(value, o.maxSteps)) {
            error = "invalid --max-steps value '" + value + "'";
            return false;
        }
    }
    else if (name == "max-memory") {
        if (!parseBytes(value, o.maxMemory)) {
            error = "invalid --max-memory value '" + value + "'";
            return false;
        }
    }
    return true;
}

const LongOption *findLong(const std::string &name) {
    for (const LongOption &lo : kLongOptions)
        if (name == lo.name) return &lo;
    return nullptr;
}

}  // namespace

std::optional<Options> parseOptions(int argc, char **argv, std::string &error) {
    Options o;
    std::vector<std::string> operands;
    bool explicitPattern = false;
    int i = 1;
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.size() > 2 && arg[0] == '-' && arg[1] == '-') {
            std::size_t eq = arg.find('=');
            std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            const LongOption *lo = findLong(name);
            if (!lo) {
                error = "unrecognized option '" + arg + "'";
                return std::nullopt;
            }
            std::string value;
            if (lo->takesValue) {
                if (eq != std::string::npos) value = arg.substr(eq + 1);
                else if (i + 1 < argc) value = argv[++i];
                else {
                    error = "option '--" + name + "' requires an argument";
                    return std::nullopt;
                }
            } else if (eq != std::string::npos) {
                error = "option '--" + name + "' doesn't allow an argument";
                return std::nullopt;
            }
            if (lo->shortName == 'e') explicitPattern = true;
            if (!apply(o, lo->shortName, name, value, error)) return std::nullopt;
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            for (std::size_t k = 1; k < arg.size(); ++k) {
                char c = arg[k];
                if (!std::strchr("ixvcnHhqer", c)) {
                    error = std::string("invalid option -- '") + c + "'";
                    return std::nullopt;
                }
                std::string value;
                if (c == 'e' || c == 'r') {
                    if (k + 1 < arg.size()) value = arg.substr(k + 1);
                    else if (i + 1 < argc) value = argv[++i];
                    else {
                        error = std::string("option requires an argument -- '") + c + "'";
                        return std::nullopt;
                    }
                    k = arg.size();
                }
                if (c == 'e') explicitPattern = true;
                if (!apply(o, c, "", value, error)) return std::nullopt;
            }
            continue;
        }
        operands.push_back(arg);
    }
    for (; i < argc; ++i) operands.push_back(argv[i]);

    if (o.help || o.version) return o;
    std::size_t first = 0;
    if (!explicitPattern) {
        if (operands.empty()) {
            error = "no pattern given (try 'regexp --help')";
            return std::nullopt;
        }
        o.patterns.push_back(operands[0]);
        first = 1;
    }
    o.files.assign(operands.begin() + static_cast<std::ptrdiff_t>(first), operands.end());
    if (o.replace && o.invert) {
        error = "-r/--replace cannot be combined with -v: a line that does not match has no groups";
        return std::nullopt;
    }
    if (o.dot && o.patterns.size() != 1) {
        error = "--dot draws exactly one pattern";
        return std::nullopt;
    }
    return o;
}

const char *usageText() {
    return R"(Usage: regexp [OPTION]... PATTERN [FILE]...
       regexp [OPTION]... -e PATTERN... [FILE]...
Print the lines of each FILE (standard input when none, or for -) that
PATTERN matches. Input and output are UTF-8; each line, without its line
feed, is one subject. With several -e patterns a line is selected when any
of them matches.

Matching:
  -e, --regexp=PATTERN      a pattern (may be repeated)
  -i, --ignore-case         compare through the locale's towlower
  -x, --line-regexp         the pattern must match the whole line
  -v, --invert-match        select the lines that do not match
      --special-chars=CHARS the 15 special characters, in the order ^$\.[-]*+?(){}|
      --word-chars=CHARS    the members of \w (and \W)
      --digit-chars=CHARS   the members of \d (and \D)
      --lowercase-chars=CHARS  the members of \l (and \L)
      --uppercase-chars=CHARS  the members of \u (and \U)
      --max-memory=BYTES    the most the library may hold at once (K, M, G
                            suffixes; default 1G)
      --max-steps=N         the most steps one match may take (K, M, G
                            suffixes; 0 for no limit; default 128M)
Output:
  -r, --replace=TEMPLATE    print TEMPLATE with \1 to \9 replaced by the
                            groups of the match instead of the line
  -c, --count               print only the number of selected lines
  -n, --line-number         prefix each line with its number
  -H, --with-filename       prefix each line with its file name
  -h, --no-filename         never print file names
  -q, --quiet, --silent     print nothing; stop at the first selected line
      --dump                print the compiled automaton and exit
      --dot                 print it as a Graphviz graph and exit
      --trace               the library's trace on standard error
      --help                this text
      --version             the version

Invalid UTF-8 in the input matches as U+FFFD; selected lines are printed
as they were read. A NUL byte ends the subject the library sees.
Exit status: 0 a line was selected, 1 none, 2 an error.
)";
}

}  // namespace tool
