// Command-line parsing: short options (bundled, with attached or separate
// arguments), long options (with "=VALUE" or a separate argument), "--" and
// "-" (standard input) as grep reads them.
#include "options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tool {

namespace {

// --max-memory=BYTES, with an optional K, M or G (powers of 1024).
bool parseBytes(const std::string &text, uint64_t &out) {
    // Asking for a leading digit rejects an empty text, a sign and a bare suffix such as "K". out
    // is written at the very end, so a rejected value leaves the caller's field as it was.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    uint64_t value = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // Tested before the multiplication, because unsigned overflow would wrap unnoticed. The
        // bound is exact: after 1844674407370955161 a digit 5 passes and gives UINT64_MAX, while a
        // digit 6 is refused.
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
        // The suffix must be the last character: "4K" passes, "4KB" does not.
        if (++i != text.size()) return false;
    }
    // A left shift would silently drop high bits. With G the largest number accepted is 2^34 - 1,
    // since 2^34 << 30 would need a 65th bit. An ordinary value such as "2K" becomes 2 << 10 =
    // 2048.
    if (shift && value > (UINT64_MAX >> shift)) return false;
    out = value << shift;
    return true;
}

// kArg takes "=VALUE" or the following argv element. kOptionalArg takes "=VALUE" alone, so in
// "--color foo" the word foo stays an operand.
enum ArgKind { kNoArg, kArg, kOptionalArg };

// Options that have no short letter.
enum LongOnly : int {
    // Starts at 256, above the codes of the option letters, so that letters and these ids can
    // share the one switch in apply().
    kInclude = 256, kExclude, kExcludeDir, kColor, kBinaryFiles, kNoWarnings, kReplace,
    kDump, kDot, kSpecialChars, kWordChars, kDigitChars, kLowercaseChars, kUppercaseChars,
    kMaxMemory, kMaxSteps, kTrace, kHelp, kVersion, kLabel, kLineBuffered, kNoIgnoreCase,
};

// One row of the long-option table. A row that names a short letter ends up in the same case of
// apply() as the letter itself, so both spellings behave alike.
struct LongOption {
    const char *name;
    ArgKind arg;
    int id;  // the short letter it stands for, or a LongOnly
};

// Spellings of one option, such as "color" and "colour", must share their id: findLong() counts a
// change of id as ambiguity. They must also agree on the argument kind, because a prefix that fits
// both yields the first row.
const LongOption kLongOptions[] = {
    {"regexp", kArg, 'e'},
    {"file", kArg, 'f'},
    {"ignore-case", kNoArg, 'i'},
    {"line-regexp", kNoArg, 'x'},
    {"word-regexp", kNoArg, 'w'},
    {"fixed-strings", kNoArg, 'F'},
    {"extended-regexp", kNoArg, 'E'},
    {"invert-match", kNoArg, 'v'},
    {"count", kNoArg, 'c'},
    {"line-number", kNoArg, 'n'},
    {"with-filename", kNoArg, 'H'},
    {"no-filename", kNoArg, 'h'},
    {"quiet", kNoArg, 'q'},
    {"silent", kNoArg, 'q'},
    {"no-messages", kNoArg, 's'},
    {"files-with-matches", kNoArg, 'l'},
    {"files-without-match", kNoArg, 'L'},
    {"only-matching", kNoArg, 'o'},
    {"max-count", kArg, 'm'},
    {"after-context", kArg, 'A'},
    {"before-context", kArg, 'B'},
    {"context", kArg, 'C'},
    {"recursive", kNoArg, 'r'},
    {"dereference-recursive", kNoArg, 'R'},
    {"include", kArg, kInclude},
    {"exclude", kArg, kExclude},
    {"exclude-dir", kArg, kExcludeDir},
    {"color", kOptionalArg, kColor},
    {"colour", kOptionalArg, kColor},
    {"text", kNoArg, 'a'},
    {"binary-files", kArg, kBinaryFiles},
    {"null-data", kNoArg, 'z'},
    {"null", kNoArg, 'Z'},
    {"byte-offset", kNoArg, 'b'},
    {"label", kArg, kLabel},
    {"line-buffered", kNoArg, kLineBuffered},
    {"no-ignore-case", kNoArg, kNoIgnoreCase},
    {"directories", kArg, 'd'},
    {"devices", kArg, 'D'},
    {"jobs", kArg, 'j'},
    {"no-warnings", kNoArg, kNoWarnings},
    {"replace", kArg, kReplace},
    {"dump", kNoArg, kDump},
    {"dot", kNoArg, kDot},
    {"special-chars", kArg, kSpecialChars},
    {"word-chars", kArg, kWordChars},
    {"digit-chars", kArg, kDigitChars},
    {"lowercase-chars", kArg, kLowercaseChars},
    {"uppercase-chars", kArg, kUppercaseChars},
    {"max-memory", kArg, kMaxMemory},
    {"max-steps", kArg, kMaxSteps},
    {"trace", kNoArg, kTrace},
    {"help", kNoArg, kHelp},
    {"version", kNoArg, kVersion},
};

// The short options; those followed by ':' take an argument.
const char kShortOptions[] = "e:f:ixwFEvcnHhqslLom:A:B:C:rRaIzZj:ybd:D:";

// Looks at the character after the letter: 'e' is followed by ':' and gives true, 'i' is followed
// by 'x' and gives false. A character that isn't in the list, such as a digit, gives false.
bool takesArgument(char c) {
    const char *p = std::strchr(kShortOptions, c);
    return p && p[1] == ':';
}

// Accepts plain decimal digits, with no sign, space or suffix, and leaves out untouched on
// failure. This keeps -1, which the options use for "not given", out of reach of the command line.
bool parseCount(const std::string &text, int64_t &out) {
    // Eighteen digits reach at most 10^18 - 1, which fits in int64_t, so the loop needs no
    // overflow test. The limit counts leading zeros too.
    if (text.empty() || text.size() > 18) return false;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

// The lines of a pattern text: grep takes each line as a pattern of its own.
void addPatternLines(Options &o, const std::string &text) {
    // Splits at line feeds and adds one more pattern than there are line feeds. An empty text
    // therefore adds one empty pattern, and "a\n" adds "a" and an empty one; a caller that doesn't
    // want the last must strip the line feed first.
    std::size_t begin = 0;
    for (;;) {
        std::size_t lf = text.find('\n', begin);
        o.patterns.push_back(text.substr(begin, lf == std::string::npos ? lf : lf - begin));
        if (lf == std::string::npos) return;
        begin = lf + 1;
    }
}

// -f FILE: one pattern per line; an empty file gives none ("-" is standard input).
bool addPatternFile(Options &o, const std::string &path, std::string &error) {
    // Standard input is borrowed: it is read to its end here but not closed below, unlike a file
    // opened by name.
    FILE *f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!f) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    bool failed = std::ferror(f) != 0;
    // Saved before fclose, which may change errno, so that the message reports the read error.
    int err = errno;
    if (f != stdin) std::fclose(f);
    if (failed) {
        error = path + ": " + std::strerror(err);
        return false;
    }
    // Returns before addPatternLines(), which would turn the empty text into one empty pattern.
    if (text.empty()) return true;
    // Drops a single final line feed, the end of the last line and not the start of another.
    // "a\nb\n" gives two patterns; "a\n\n" still gives "a" and an empty pattern, and a file
    // holding just "\n" gives one empty pattern.
    if (text.back() == '\n') text.pop_back();
    addPatternLines(o, text);
    return true;
}

bool parseColor(const std::string &value, Color &out) {
    // An empty value means auto, which covers a bare --color as well as "--color=". An unknown
    // word returns false without touching out, and apply() then words the error.
    if (value.empty() || value == "auto" || value == "tty" || value == "if-tty") out = Color::Auto;
    else if (value == "always" || value == "yes" || value == "force") out = Color::Always;
    else if (value == "never" || value == "no" || value == "none") out = Color::Never;
    else return false;
    return true;
}

// Matches the whole word, with no abbreviations. On false, out keeps its value and the caller
// writes the message.
bool parseBinaryFiles(const std::string &value, BinaryFiles &out) {
    if (value == "binary") out = BinaryFiles::Binary;
    else if (value == "text") out = BinaryFiles::Text;
    else if (value == "without-match") out = BinaryFiles::WithoutMatch;
    else return false;
    return true;
}

// Joins parseCount() to an error text: the value as typed, then what was expected, as in "x:
// invalid max count". The field changes on success alone.
bool setCount(int64_t &field, const std::string &value, const char *what, std::string &error) {
    if (parseCount(value, field)) return true;
    error = value + ": " + what;
    return false;
}

// Applies one option, by short letter or LongOnly id.
bool apply(Options &o, int id, const std::string &value, std::string &error) {
    // Options are applied in command-line order, so a later one overrides an earlier one that sets
    // the same field, as --no-ignore-case does after -i. Each path that returns false has set
    // error first, because parseOptions() passes that text on without adding its own.
    switch (id) {
    // Appends, so repeated -e and -f options add up, and a value holding line feeds gives several
    // patterns.
    case 'e': addPatternLines(o, value); return true;
    case 'f': return addPatternFile(o, value, error);
    case 'i': case 'y': o.ignoreCase = true; return true;
    case 'x': o.lineRegexp = true; return true;
    case 'w': o.wordRegexp = true; return true;
    case 'F': o.fixedStrings = true; return true;
    case 'E': return true;  // this dialect is already "extended": | ( ) { } + ? need no escape
    case 'v': o.invert = true; return true;
    case 'c': o.count = true; return true;
    case 'n': o.lineNumbers = true; return true;
    case 'H': o.fileNames = FileNames::Always; return true;
    case 'h': o.fileNames = FileNames::Never; return true;
    case 'q': o.quiet = true; return true;
    case 's': o.noMessages = true; return true;
    // -l and -L exclude each other. Each clears the other's flag, so the last one given counts and
    // both are never set together.
    case 'l': o.filesWithMatches = true; o.filesWithoutMatch = false; return true;
    case 'L': o.filesWithoutMatch = true; o.filesWithMatches = false; return true;
    case 'o': o.onlyMatching = true; return true;
    case 'm': return setCount(o.maxCount, value, "invalid max count", error);
    case 'A': return setCount(o.afterContext, value, "invalid context length argument", error);
    case 'B': return setCount(o.beforeContext, value, "invalid context length argument", error);
    case 'C': return setCount(o.context, value, "invalid context length argument", error);
    // Two fields describe recursion: how links are followed, and what a directory operand means.
    // -r and -R set both so that they agree.
    case 'r': o.recursion = Recursion::Recursive; o.directories = Directories::Recurse; return true;
    case 'R': o.recursion = Recursion::Dereference; o.directories = Directories::Recurse; return true;
    case 'a': o.binaryFiles = BinaryFiles::Text; return true;
    case 'I': o.binaryFiles = BinaryFiles::WithoutMatch; return true;
    case 'z': o.nullData = true; return true;
    case 'Z': o.nullAfterName = true; return true;
    case 'b': o.byteOffset = true; return true;
    case 'd':
        if (value == "read") o.directories = Directories::Read;
        else if (value == "skip") o.directories = Directories::Skip;
        else if (value == "recurse") {
            // Has the same effect as -r, so it also replaces the link-following mode of an earlier
            // -R.
            o.directories = Directories::Recurse;
            o.recursion = Recursion::Recursive;
        } else {
            error = "invalid argument '" + value + "' for '--directories'\n"
                    "Valid arguments are: 'read', 'recurse', 'skip'";
            return false;
        }
        return true;
    case 'D':
        if (value == "read") o.devices = Devices::Read;
        else if (value == "skip") o.devices = Devices::Skip;
        else {
            error = "invalid argument '" + value + "' for '--devices'\n"
                    "Valid arguments are: 'read', 'skip'";
            return false;
        }
        return true;
    case kLabel: o.label = value; return true;
    case kLineBuffered: o.lineBuffered = true; return true;
    case kNoIgnoreCase: o.ignoreCase = false; return true;
    case 'j': {
        int64_t jobs = 0;
        // The upper bound keeps the cast to unsigned below lossless. Zero passes and stands for
        // one worker per core.
        if (!parseCount(value, jobs) || jobs > 4096) {
            error = "invalid number of jobs '" + value + "'";
            return false;
        }
        o.jobs = static_cast<unsigned>(jobs);
        return true;
    }
    // Includes and excludes go into one list, told apart by the bool. Two separate lists would
    // lose their relative order, which decides between rules that match the same name.
    case kInclude: o.fileRules.push_back({value, true}); return true;
    case kExclude: o.fileRules.push_back({value, false}); return true;
    case kExcludeDir: o.excludeDirs.push_back(value); return true;
    case kColor:
        if (parseColor(value, o.color)) return true;
        error = "invalid argument '" + value + "' for '--color'\n"
                "Valid arguments are: 'always', 'yes', 'force', 'never', 'no', 'none', 'auto', 'tty', 'if-tty'";
        return false;
    case kBinaryFiles:
        if (parseBinaryFiles(value, o.binaryFiles)) return true;
        error = "invalid argument '" + value + "' for '--binary-files'\n"
                "Valid arguments are: 'binary', 'text', 'without-match'";
        return false;
    case kNoWarnings: o.noWarnings = true; return true;
    // The field is an optional, so an empty template still counts as given and differs from no
    // --replace at all.
    case kReplace: o.replace = value; return true;
    case kDump: o.dump = true; return true;
    case kDot: o.dot = true; return true;
    case kSpecialChars: o.specialChars = value; return true;
    case kWordChars: o.wordChars = value; return true;
    case kDigitChars: o.digitChars = value; return true;
    case kLowercaseChars: o.lowercaseChars = value; return true;
    case kUppercaseChars: o.uppercaseChars = value; return true;
    case kTrace: o.trace = true; return true;
    case kHelp: o.help = true; return true;
    case kVersion: o.version = true; return true;
    case kMaxMemory:
        if (parseBytes(value, o.maxMemory)) return true;
        error = "invalid --max-memory value '" + value + "'";
        return false;
    case kMaxSteps:
        // The step count uses the byte parser for its K, M and G suffixes, so these are powers of
        // 1024 here too: "128M" is 128 << 20 = 2^27, the same as the default.
        if (parseBytes(value, o.maxSteps)) return true;
        error = "invalid --max-steps value '" + value + "'";
        return false;
    default: return true;
    }
}

// An exact name, or else a prefix of exactly one option (as getopt_long).
const LongOption *findLong(const std::string &name, std::string &error) {
    // Goes through the whole table, because an exact name may come after a longer one that it
    // begins: "null-data" precedes "null", yet "--null" must give the latter. On failure it
    // returns null with error set.
    const LongOption *prefixMatch = nullptr;
    int prefixes = 0;
    for (const LongOption &lo : kLongOptions) {
        if (name == lo.name) return &lo;
        if (std::strncmp(lo.name, name.c_str(), name.size()) == 0) {
            // Counts options, not rows: "col" begins both "color" and "colour", but their shared
            // id keeps the count at 1. "line" begins three names with different ids and is
            // ambiguous.
            if (!prefixMatch || prefixMatch->id != lo.id) ++prefixes;
            if (!prefixMatch) prefixMatch = &lo;
        }
    }
    if (prefixes == 1) return prefixMatch;
    error = prefixes > 1 ? "option '--" + name + "' is ambiguous"
                         : "unrecognized option '--" + name + "'";
    return nullptr;
}

// One long option at argv[i]; advances i past a separate argument.
bool parseLong(Options &o, int argc, char **argv, int &i, std::string &error) {
    // The first '=' splits name from value, so the value may itself contain '='. Checks the
    // argument against the kind in the table before anything is applied.
    const std::string arg = argv[i];
    const std::size_t eq = arg.find('=');
    // Length eq - 2 leaves out the two dashes: in "--max-count=5" the '=' is at index 11, which
    // gives the 9 characters of "max-count".
    const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    const LongOption *lo = findLong(name, error);
    if (!lo) {
        // findLong() saw the bare name. The message is rewritten to show the argument as typed,
        // with any "=VALUE"; the ambiguity message keeps the name alone.
        if (error.compare(0, 12, "unrecognized") == 0) error = "unrecognized option '" + arg + "'";
        return false;
    }
    std::string value;
    if (lo->arg == kArg) {
        // "--label=" passes an empty value and consumes nothing more. Without '=', the next argv
        // element is taken whatever it looks like, even if it begins with a dash; advancing i
        // keeps parseOptions() from reading it again.
        if (eq != std::string::npos) value = arg.substr(eq + 1);
        else if (i + 1 < argc) value = argv[++i];
        else {
            error = std::string("option '--") + lo->name + "' requires an argument";
            return false;
        }
    } else if (lo->arg == kOptionalArg) {
        if (eq != std::string::npos) value = arg.substr(eq + 1);
    } else if (eq != std::string::npos) {
        error = std::string("option '--") + lo->name + "' doesn't allow an argument";
        return false;
    }
    return apply(o, lo->id, value, error);
}

// A bundle of short options at argv[i] ("-inx", "-efoo", "-A2", "-5").
bool parseShort(Options &o, int argc, char **argv, int &i, std::string &error) {
    // Walks the letters after the dash and applies each in turn, until one takes an argument and
    // uses up the rest. Letters before a faulty one have already changed o, which does no harm, as
    // parseOptions() drops it on failure.
    const std::string arg = argv[i];
    for (std::size_t k = 1; k < arg.size(); ++k) {
        const char c = arg[k];
        if (c >= '0' && c <= '9') {  // -NUM is -C NUM
            std::size_t end = k;
            while (end < arg.size() && arg[end] >= '0' && arg[end] <= '9') ++end;
            if (!setCount(o.context, arg.substr(k, end - k), "invalid context length argument", error))
                return false;
            // Stops on the last digit, because the loop's ++k then moves past it. In "-12n" the
            // digits occupy 1 and 2, k becomes 2, and the next round reads 'n'.
            k = end - 1;
            continue;
        }
        // The ':' needs its own test: it is in kShortOptions as a marker, so strchr would find it
        // and accept "-:" as an option.
        if (c == ':' || !std::strchr(kShortOptions, c)) {
            error = std::string("invalid option -- '") + c + "'";
            return false;
        }
        std::string value;
        if (takesArgument(c)) {
            if (k + 1 < arg.size()) value = arg.substr(k + 1);
            else if (i + 1 < argc) value = argv[++i];
            else {
                error = std::string("option requires an argument -- '") + c + "'";
                return false;
            }
            // Ends the loop, since the rest of the bundle was the argument: in "-efoo" the letters
            // of "foo" are not options.
            k = arg.size();
        }
        if (!apply(o, c, value, error)) return false;
    }
    return true;
}

// Tells whether an argument supplies patterns through -e or -f in any spelling, including long
// prefixes and bundles such as "-ie". It reports no errors; parsing the same argument does that.
bool explicitPatternOption(const std::string &arg) {
    if (arg.size() > 2 && arg[0] == '-' && arg[1] == '-') {
        std::string name = arg.substr(2, arg.find('=') == std::string::npos ? std::string::npos
                                                                            : arg.find('=') - 2);
        std::string ignored;
        const LongOption *lo = findLong(name, ignored);
        return lo && (lo->id == 'e' || lo->id == 'f');
    }
    for (std::size_t k = 1; k < arg.size(); ++k) {
        if (arg[k] == 'e' || arg[k] == 'f') return true;
        // What follows such a letter is its argument and must not be searched for options: the 'e'
        // in "-dread" belongs to the value "read". Testing for 'e' and 'f' comes first, because
        // they take arguments themselves.
        if (takesArgument(arg[k])) return false;
    }
    return false;
}

// The checks that need every option read.
bool validate(Options &o, std::string &error) {
    // Counts patterns after splitting into lines, so a single -e with two lines is refused, and so
    // is an empty -f file that leaves none.
    if (o.dot && o.patterns.size() != 1) {
        error = "--dot draws exactly one pattern";
        return false;
    }
    if (o.replace && o.count) o.replace.reset();  // -c prints counts only
    return true;
}

}  // namespace

// Goes through argv once, applying options as they come and collecting the other words, so options
// may follow operands. Whether the first operand is the pattern or a file can be settled only
// after the loop, since an -e may come last.
std::optional<Options> parseOptions(int argc, char **argv, std::string &error) {
    Options o;
    std::vector<std::string> operands;
    bool explicitPattern = false;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        const bool isLong = arg.size() > 2 && arg[0] == '-' && arg[1] == '-';
        // A lone "-" is too short to count as an option and becomes an operand. "--" was dealt
        // with above.
        const bool isShort = !isLong && arg.size() > 1 && arg[0] == '-';
        if (!isLong && !isShort) {
            operands.push_back(arg);
            continue;
        }
        if (explicitPatternOption(arg)) explicitPattern = true;
        const bool ok = isLong ? parseLong(o, argc, argv, i, error) : parseShort(o, argc, argv, i, error);
        if (!ok) return std::nullopt;
    }
    // After "--" everything is an operand, even with a leading dash. If the loop ended without it,
    // i equals argc and nothing is added here.
    for (; i < argc; ++i) operands.push_back(argv[i]);

    // Help and version need no pattern, so they return before the checks below. The loop has
    // already read all the options, so a bad one beside --help is still an error.
    if (o.help || o.version) return o;
    std::size_t first = 0;
    // Depends on the flag and not on whether o.patterns is empty: with -f and an empty file there
    // are no patterns, but the first operand is still a file to search.
    if (!explicitPattern) {
        if (operands.empty()) {
            error = "no pattern given";
            return std::nullopt;
        }
        addPatternLines(o, operands[0]);
        first = 1;
    }
    // Skips the operand used as the pattern, if there was one. For "regexp a x y" first is 1 and
    // the files are x and y; for "regexp -e a x y" it is 0 and the files are the same.
    o.files.assign(operands.begin() + static_cast<std::ptrdiff_t>(first), operands.end());
    if (!validate(o, error)) return std::nullopt;
    return o;
}

// Ends in a line feed because main() prints it as is, straight after the error line.
const char *tryHelpText() {
    return "Usage: regexp [OPTION]... PATTERN [FILE]...\n"
           "Try 'regexp --help' for more information.\n";
}

// A raw string, so line breaks and backslashes such as \w and \0 print as typed. The text must not
// contain a closing parenthesis directly followed by a double quote, which would end the literal
// early.
const char *usageText() {
    return R"(Usage: regexp [OPTION]... PATTERN [FILE]...
       regexp [OPTION]... -e PATTERN... [FILE]...
Search each FILE for lines that PATTERN matches, as grep does. With no FILE
read standard input (and with -r the working directory); - is standard
input. Input and output are UTF-8; each line, without its line feed, is one
subject. A PATTERN of several lines, and several -e or -f patterns, select
a line when any of them matches.

Pattern selection and interpretation:
  -e, --regexp=PATTERN      a pattern (may be repeated)
  -f, --file=FILE           the patterns in FILE, one per line
  -F, --fixed-strings       PATTERN is a literal text, not a pattern
  -E, --extended-regexp     accepted for grep's sake: this dialect needs no
                            backslash before | ( ) { } + ?
  -i, -y, --ignore-case     compare through the locale's towlower
      --no-ignore-case      undo -i
  -w, --word-regexp         a match must not have word characters (\w, see
                            --word-chars) next to it
  -x, --line-regexp         the pattern must match the whole line
  -z, --null-data           lines end in NUL, not in line feed
      --special-chars=CHARS the 15 special characters, in the order
                            ^$\.[-]*+?(){}|
      --word-chars=CHARS    the members of \w (and \W)
      --digit-chars=CHARS   the members of \d (and \D)
      --lowercase-chars=CHARS  the members of \l (and \L)
      --uppercase-chars=CHARS  the members of \u (and \U)
      --no-warnings         no warning about constructs of other dialects

Miscellaneous:
  -s, --no-messages         no messages about missing or unreadable files,
                            binary files, or warnings
  -v, --invert-match        select the lines that do not match
      --max-memory=BYTES    the most the library and the line buffers may
                            hold at once (K, M, G suffixes; default 1G)
      --max-steps=N         the most steps one match may take (K, M, G
                            suffixes; 0 for no limit; default 128M)
  -j, --jobs=NUM            search with NUM workers (0: one per core)
      --help                this text
      --version             the version

Output control:
  -m, --max-count=NUM       stop reading a file after NUM selected lines
  -b, --byte-offset         prefix each line (with -o, each match) with its
                            byte offset
  -n, --line-number         prefix each line with its number
      --line-buffered       write out each line at once
  -H, --with-filename       prefix each line with its file name
  -h, --no-filename         never print file names
      --label=LABEL         the name of standard input in the output
  -o, --only-matching       print each match, one per line, not the line
  -q, --quiet, --silent     print nothing; stop at the first selected line
      --replace=TEMPLATE    print the line with each match replaced by
                            TEMPLATE: \0 the match, \1 to \9 its groups, \\
                            a backslash (with -o, each replaced match alone)
  -a, --text                search binary files as if they were text
  -I                        take binary files as if nothing matched
      --binary-files=TYPE   binary (the default), text or without-match
  -r, --recursive           search directories; follow symbolic links only
                            when named on the command line
  -R, --dereference-recursive  search directories, following every link
  -d, --directories=ACTION  a directory operand: read (an error), skip or
                            recurse (-r)
  -D, --devices=ACTION      devices, FIFOs and sockets named as operands:
                            read or skip (below directories they are skipped)
      --include=GLOB        search only files whose base name matches GLOB
      --exclude=GLOB        skip files whose base name matches GLOB
      --exclude-dir=GLOB    skip directories whose base name matches GLOB
  -L, --files-without-match print only the names of files with no selected line
  -l, --files-with-matches  print only the names of files with a selected line
  -c, --count               print only the number of selected lines per file
  -Z, --null                print a NUL after each file name
      --dump                print the compiled automaton and exit
      --dot                 print it as a Graphviz graph and exit
      --trace               the library's trace on standard error

Context control:
  -B, --before-context=NUM  print NUM lines before each selected line
  -A, --after-context=NUM   print NUM lines after each selected line
  -C, --context=NUM, -NUM   print NUM lines before and after
      --color[=WHEN], --colour[=WHEN]  mark matches, file names, line
                            numbers and separators: WHEN is always, never
                            or auto (on a terminal; the default of --color)

A file is binary when its first block holds a NUL byte: its first selected
line prints "regexp: FILE: binary file matches" on standard error instead
and ends the file, unless -a.
Invalid UTF-8 in the input matches as U+FFFD; lines are printed as read.
Exit status: 0 a line was selected, 1 none, 2 an error (with -q and a
selected line: 0).
)";
}

}  // namespace tool
