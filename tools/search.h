// The grep loop: the inputs of the walk, each read in blocks of lines,
// matched in place against the patterns and printed as the options select.
// Searching one input touches only its arguments (the read-only
// configuration, a Matcher of its own and two output buffers), so inputs are
// searched on worker threads, each with its own Matcher, and printed in the
// order of the walk.
#ifndef REGEXP_TOOL_SEARCH_H
#define REGEXP_TOOL_SEARCH_H

#include "options.h"
#include "prefilter.h"
#include "walk.h"

#include <regexp/regexp.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tool {

// SGR codes, as GREP_COLORS names them (its defaults).
struct Colors {
    std::string selectedMatch = "01;31";  // ms
    std::string contextMatch = "01;31";   // mc
    std::string fileName = "35";          // fn
    std::string lineNumber = "32";        // ln
    std::string separator = "36";         // se
    std::string byteOffset = "32";        // bn
    bool eraseLine = true;                // \33[K after each start and end; ne turns it off
};

// Reads GREP_COLORS ("ms=01;31:fn=35:ne"...) over the defaults.
Colors parseGrepColors(const char *text);

// Everything a search reads and no search changes.
struct SearchConfig {
    const Options *options = nullptr;
    bool namesAlways = false;           // every line names its file
    bool namesBelowDirectories = false; // files the walk found name themselves
    bool word = false;                  // -w (and not -x)
    std::vector<bool> wordUnits;        // the \w set, by code unit
    std::u16string replaceTemplate;
    bool color = false;
    Colors colors;
    char eol = '\n';
    bool contextOn = false;  // -A, -B or -C given: groups get "--" between them
    int64_t before = 0, after = 0;
    // Literals of which every match holds one (the prefilter); empty: none.
    std::vector<Literal> literals;
    // Finding one of them is a match (the patterns are those literals, and
    // neither -x nor -w asks more).
    bool literalsMatch = false;
    // The bytes a selected line can begin with (firstByteTest), when known.
    bool hasFirstByte = false;
    ByteClass firstByte{};
    bool emptyOnly = false;  // the pattern is "^$" (onlyEmptyLines)
    // Standard output when it is a regular file: an input that is the same
    // file is not searched (it would grow as it is read).
    bool outputIsFile = false;
    dev_t outputDev = 0;
    ino_t outputIno = 0;
};

SearchConfig makeSearchConfig(const Options &options, std::u16string replaceTemplate,
                              std::u16string_view wordChars, bool stdoutIsTerminal);

// A match: [begin, end) in UTF-16 units of the line.
struct Found {
    std::size_t begin = 0, end = 0;
    std::size_t pattern = 0;
};

// A search's own patterns (a pattern serves one thread at a time) and the
// current line in UTF-16.
class Matcher {
public:
    explicit Matcher(std::vector<regexp::Pattern> patterns);

    // Makes line the subject of the calls below (converted to UTF-16 here).
    void setLine(std::string_view line);
    // The same with the line's units already converted; they must stay
    // until the next setLine or setUnits.
    void setUnits(std::string_view line, std::u16string_view units);
    // Whether the line is selected before -v: any pattern matches (with -w,
    // a match with no word character next to it).
    bool matches(const SearchConfig &config);
    // The leftmost match from unit `from` on (the longest of those that
    // begin there, the earlier pattern on a tie), skipping an empty match at
    // notEmptyAt (-1: none); with -w only whole words.
    bool find(const SearchConfig &config, std::size_t from, int64_t notEmptyAt, Found &found);
    // Appends the template expanded for the match just found (\0 to \9, \\).
    void appendExpansion(std::string &out, std::u16string_view templ, const Found &found);
    // Appends the line's text between two unit offsets as it was read (a
    // half of a split surrogate pair as U+FFFD).
    void appendText(std::string &out, std::size_t begin, std::size_t end);

    std::u16string_view subject() const { return subject_; }
    // Lines end in line feeds (not -z): then no line holds one, and a
    // failed search need not look for one to go on after.
    void setLinesEndInLineFeed(bool yes) { linesEndInLineFeed_ = yes; }
    // The byte offset in the line of a unit offset.
    std::size_t byteOffset(std::size_t unit);
    std::size_t nextCharacter(std::size_t at) const;

private:
    // begin and end may be null: whether it matches is enough.
    bool searchOne(std::size_t p, std::size_t from, std::size_t *begin, std::size_t *end);
    bool searchWord(const SearchConfig &config, std::size_t p, std::size_t from, int64_t notEmptyAt,
                    std::size_t &begin, std::size_t &end);
    bool wordAt(const SearchConfig &config, std::size_t unit) const;
    void mapBytes();

    std::vector<regexp::Pattern> patterns_;
    std::vector<uint32_t> options_;  // the option word of each pattern's calls
    std::vector<std::size_t> bases_; // where each pattern's last match was searched from
    std::string_view line_;
    std::u16string own_;             // setLine's units
    std::u16string_view subject_;
    std::vector<uint32_t> byteOf_;  // byte offset of each unit, filled on demand
    bool mapped_ = false;
    bool linesEndInLineFeed_ = false;
};

// A library failure while matching (out of memory, most likely).
struct MatchError {
    int code;
};

struct InputResult {
    bool selected = false;      // a line was selected
    bool failed = false;        // an error was reported
    bool stop = false;          // no later input needs searching (-q)
    bool printedGroup = false;  // printed lines: a "--" may go before them
};

// Where one input's search writes: what goes to standard output is
// appended to out, what goes to standard error to err. When out passes
// kSpillBytes the search calls spill(), which may write out away and clear
// it (the sequential driver does), or do nothing and let it grow (a worker
// whose input is not yet the one being printed). A "--" that belongs
// before the input's first group is not in out: see InputResult.
struct Output {
    static constexpr std::size_t kSpillBytes = 64 * 1024;
    std::string out, err;
    virtual void spill() {}
    virtual ~Output() = default;
};

// Searches one input into output.
InputResult searchInput(const SearchConfig &config, Matcher &matcher, const Input &input,
                        Output &output);

// The "--" line between groups of context.
std::string groupSeparator(const SearchConfig &config);

// How many workers the options call for: -j NUM, else one per core; one
// for a single file operand without -r, and under -q and --trace.
unsigned searchJobs(const Options &options);

// Walks the inputs and searches them, with a worker per matcher (one per
// searchJobs), printing in the walk's order; returns the exit status.
int runSearch(const SearchConfig &config, std::vector<Matcher> &matchers);

}  // namespace tool

#endif
