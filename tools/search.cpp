// The grep loop. Each block of lines is searched where it was read: with a
// prefilter, only the lines that hold one of its literals are converted to
// UTF-16 and matched; without one, the whole block is converted at once.
// Lines are matched in place with RE_MatchAt and their length (a NUL is an
// ordinary unit), and selected lines are printed as they were read, so
// bytes that are not UTF-8 reach the output unchanged. Output goes to a
// buffer per input, written out in large blocks with write(2); the first
// failed write stops the search.
#include "search.h"

#include "block_reader.h"
#include "capped_alloc.h"
#include "output.h"
#include "transcode.h"

#include <algorithm>
#include <atomic>
#if defined(__SSE2__)
#  include <emmintrin.h>
#endif
#include <cerrno>
#include <condition_variable>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tool {

// ------------------------------------------------------------ configuration

Colors parseGrepColors(const char *text) {
    Colors c;
    if (!text) return c;
    std::string s = text;
    std::size_t begin = 0;
    while (begin <= s.size()) {
        std::size_t end = s.find(':', begin);
        if (end == std::string::npos) end = s.size();
        const std::string item = s.substr(begin, end - begin);
        const std::size_t eq = item.find('=');
        const std::string key = item.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
        if (key == "mt") c.selectedMatch = c.contextMatch = value;
        else if (key == "ms") c.selectedMatch = value;
        else if (key == "mc") c.contextMatch = value;
        else if (key == "fn") c.fileName = value;
        else if (key == "ln") c.lineNumber = value;
        else if (key == "se") c.separator = value;
        else if (key == "bn") c.byteOffset = value;
        else if (key == "ne") c.eraseLine = false;
        begin = end + 1;
    }
    return c;
}

SearchConfig makeSearchConfig(const Options &o, std::u16string replaceTemplate,
                              std::u16string_view wordChars, bool stdoutIsTerminal) {
    SearchConfig c;
    c.options = &o;
    const bool manyOperands = o.files.size() > 1;
    c.namesAlways = o.fileNames == FileNames::Always ||
                    (o.fileNames == FileNames::Auto && manyOperands);
    c.namesBelowDirectories = o.fileNames != FileNames::Never;
    c.word = o.wordRegexp && !o.lineRegexp;
    c.wordUnits.assign(0x10000, false);
    for (char16_t u : wordChars) c.wordUnits[u] = true;
    c.replaceTemplate = std::move(replaceTemplate);
    if (o.color == Color::Always) c.color = true;
    if (o.color == Color::Auto) {
        const char *term = std::getenv("TERM");
        c.color = stdoutIsTerminal && !(term && std::strcmp(term, "dumb") == 0);
    }
    c.colors = parseGrepColors(std::getenv("GREP_COLORS"));
    c.eol = o.nullData ? '\0' : '\n';
    c.contextOn = o.afterContext >= 0 || o.beforeContext >= 0 || o.context >= 0;
    c.before = o.before();
    c.after = o.after();
    struct stat st {};
    if (::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
        c.outputIsFile = true;
        c.outputDev = st.st_dev;
        c.outputIno = st.st_ino;
    }
    return c;
}

namespace {

std::string colored(const SearchConfig &c, const std::string &sgr, std::string_view text) {
    if (!c.color || sgr.empty()) return std::string(text);
    const char *erase = c.colors.eraseLine ? "\33[K" : "";
    return "\33[" + sgr + "m" + erase + std::string(text) + "\33[m" + erase;
}

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

const char kReplacementUtf8[] = "\xEF\xBF\xBD";

// How many bytes of [p, end) are c: 16 at a time with SSE2.
std::size_t countByte(const char *p, const char *end, char c) {
    std::size_t n = 0;
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi8(c);
    while (end - p >= 16) {
        // Up to 255 rounds of byte counters, then summed.
        __m128i acc = _mm_setzero_si128();
        int rounds = 0;
        for (; end - p >= 16 && rounds < 255; ++rounds, p += 16)
            acc = _mm_sub_epi8(acc, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), needle));
        const __m128i sums = _mm_sad_epu8(acc, _mm_setzero_si128());
        n += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
    }
#endif
    return n + static_cast<std::size_t>(std::count(p, end, c));
}

}  // namespace

std::string groupSeparator(const SearchConfig &config) {
    return colored(config, config.colors.separator, "--") + "\n";
}

// ------------------------------------------------------------------ matcher

Matcher::Matcher(std::vector<regexp::Pattern> patterns) : patterns_(std::move(patterns)) {
    for (const regexp::Pattern &p : patterns_) {
        uint32_t call = p.flags() & RE_OPT_IGNORE_CASE;
        // towlower is a pure function: Ignore Case may fold each unit once.
        if (call) call |= RE_OPT_FOLD_ONCE;
        options_.push_back(call);
    }
    bases_.assign(patterns_.size(), 0);
}

void Matcher::setLine(std::string_view line) {
    own_.clear();
    regexp::appendUtf16(own_, line);
    setUnits(line, own_);
}

void Matcher::setUnits(std::string_view line, std::u16string_view units) {
    line_ = line;
    subject_ = units;
    mapped_ = false;
}

std::size_t Matcher::nextCharacter(std::size_t at) const {
    if (at + 1 < subject_.size() && isHigh(subject_[at]) && isLow(subject_[at + 1])) return at + 2;
    return at + 1;
}

// One RE_MatchAt from `from`, and on from the next line feed (only -z puts
// one in a line) when none begins before it.
bool Matcher::searchOne(std::size_t p, std::size_t from, std::size_t *begin, std::size_t *end) {
    static const char16_t kEmpty[1] = {u'\0'};
    const char16_t *units = subject_.empty() ? kEmpty : subject_.data();
    const std::size_t n = subject_.size();
    const bool exact = (patterns_[p].flags() & regexp::exactMatch) != 0;
    while (from <= n) {
        // From the unit before `from`: "^" cannot hold there either way, and
        // the library copies less.
        const std::size_t base = from > 0 ? from - 1 : 0;
        RE_HANDLE h = patterns_[p].handle();
        const int rc = RE_MatchAt(h, reinterpret_cast<const RE_CHAR *>(units) + base,
                                  static_cast<uint32_t>(n - base), static_cast<uint32_t>(from - base),
                                  options_[p]);
        if (rc == REE_MATCH) {
            if (!begin) return true;  // the span costs a second look: only when asked
            int32_t b = -1, e = -1;
            const int span = RE_GetSpan(h, 0, &b, &e);
            if (span != REE_OK) throw MatchError{span};
            bases_[p] = base;
            *begin = base + static_cast<std::size_t>(b);
            *end = base + static_cast<std::size_t>(e);
            return true;
        }
        if (rc != REE_NOMATCH) throw MatchError{rc};
        if (exact || linesEndInLineFeed_) return false;
        const std::size_t lf = subject_.find(u'\n', from);
        if (lf == std::u16string::npos) return false;
        from = lf + 1;
    }
    return false;
}

bool Matcher::wordAt(const SearchConfig &config, std::size_t unit) const {
    return unit < subject_.size() && config.wordUnits[subject_[unit]];
}

// As grep -w: a match with a word character next to it does not count, and
// the search goes on from the character after its start.
bool Matcher::searchWord(const SearchConfig &config, std::size_t p, std::size_t from,
                         int64_t notEmptyAt, std::size_t &begin, std::size_t &end) {
    while (from <= subject_.size()) {
        if (!searchOne(p, from, &begin, &end)) return false;
        const bool skipEmpty = begin == end && int64_t(begin) == notEmptyAt;
        const bool edgesOk = !config.word ||
                             ((begin == 0 || !wordAt(config, begin - 1)) && !wordAt(config, end));
        if (!skipEmpty && edgesOk) return true;
        from = nextCharacter(begin);
    }
    return false;
}

bool Matcher::find(const SearchConfig &config, std::size_t from, int64_t notEmptyAt, Found &found) {
    bool any = false;
    for (std::size_t p = 0; p < patterns_.size(); ++p) {
        std::size_t b = 0, e = 0;
        if (!searchWord(config, p, from, notEmptyAt, b, e)) continue;
        if (!any || b < found.begin || (b == found.begin && e > found.end)) {
            found = Found{b, e, p};
            any = true;
        }
    }
    return any;  // each pattern keeps its own last match, for the groups
}

bool Matcher::matches(const SearchConfig &config) {
    Found f;
    if (config.word) return find(config, 0, -1, f);
    for (std::size_t p = 0; p < patterns_.size(); ++p)
        if (searchOne(p, 0, nullptr, nullptr)) return true;
    return false;
}

void Matcher::mapBytes() {
    if (mapped_) return;
    byteOf_.assign(subject_.size() + 1, static_cast<uint32_t>(line_.size()));
    const auto *begin = reinterpret_cast<const unsigned char *>(line_.data());
    const unsigned char *p = begin, *end = begin + line_.size();
    std::size_t unit = 0;
    while (p < end) {
        unsigned cp;
        bool valid;
        const std::size_t used = regexp::detail::decodeUtf8(p, end, cp, valid);
        byteOf_[unit++] = static_cast<uint32_t>(p - begin);
        if (cp >= 0x10000) byteOf_[unit++] = static_cast<uint32_t>(p - begin);
        p += used;
    }
    mapped_ = true;
}

std::size_t Matcher::byteOffset(std::size_t unit) {
    mapBytes();
    return byteOf_[std::min(unit, subject_.size())];
}

void Matcher::appendText(std::string &out, std::size_t begin, std::size_t end) {
    if (begin >= end) return;
    mapBytes();
    const auto insidePair = [&](std::size_t u) {
        return u > 0 && u < subject_.size() && isLow(subject_[u]) && isHigh(subject_[u - 1]);
    };
    if (insidePair(begin)) {
        out += kReplacementUtf8;
        ++begin;
    }
    const bool splitEnd = insidePair(end) && begin < end;
    const std::size_t last = splitEnd ? end - 1 : end;
    if (begin < last) out.append(line_.data() + byteOf_[begin], byteOf_[last] - byteOf_[begin]);
    if (splitEnd) out += kReplacementUtf8;
}

void Matcher::appendExpansion(std::string &out, std::u16string_view templ, const Found &found) {
    RE_HANDLE h = patterns_[found.pattern].handle();
    const std::size_t groups = patterns_[found.pattern].groupCount();
    std::u16string text;
    for (std::size_t i = 0; i < templ.size(); ++i) {
        const char16_t c = templ[i];
        const char16_t n = i + 1 < templ.size() ? templ[i + 1] : u'\0';
        if (c != u'\\' || i + 1 == templ.size()) {
            text += c;
        } else if (n >= u'0' && n <= u'9') {
            const std::size_t g = static_cast<std::size_t>(n - u'0');
            int32_t b = -1, e = -1;
            if (g == 0) {
                text.append(subject_, found.begin, found.end - found.begin);
            } else if (g <= groups && RE_GetSpan(h, static_cast<int>(g), &b, &e) == REE_OK && b >= 0) {
                // Spans count from the first unit that search was given.
                text.append(subject_, bases_[found.pattern] + std::size_t(b), std::size_t(e - b));
            }
            ++i;
        } else if (n == u'\\') {
            text += u'\\';
            ++i;
        } else {
            text += c;
        }
    }
    regexp::appendUtf8(out, text);
}

// ------------------------------------------------------------- one input

namespace {

const char *matchErrorText(int code) {
    switch (code) {
    case REE_NOMEMORY: return "Cannot REALLOC() enough memory!";
    case REE_BADPARAM: return "line too long for the library";
    default: return "matching failed";
    }
}

// The state of searching one file.
class FileSearch {
public:
    FileSearch(const SearchConfig &c, Matcher &m, const Input &in, Output &output)
        : c_(c), o_(*c.options), m_(m), in_(in), output_(output), out_(output.out), err_(output.err),
          filter_(c.literals, c.options->ignoreCase, c.eol), eachLine_(isatty(STDOUT_FILENO) != 0),
          showName_(c.namesAlways || (c.namesBelowDirectories && in.belowDirectory)),
          printsLines_(!o_.quiet && !o_.count && !o_.filesWithMatches && !o_.filesWithoutMatch) {}

    InputResult run(int fd);

private:
    enum class Step { Next, Stop };
    Step block(const BlockReader::Block &b, char16_t *units, bool binary);
    Step filtered(const BlockReader::Block &b, char16_t *units, bool binary);
    Step skip(const char *p, const char *end, bool binary);
    // One line; units null: known to match no pattern (the prefilter).
    Step line(std::string_view text, const char16_t *units, std::size_t n, bool binary);
    Step decide(std::string_view text, bool matched, bool binary);
    Step known(std::string_view text, bool binary);  // a line the prefilter shows to match
    void lineTooLong();
    void setOffset(std::string_view text) {
        offset_ = blockOffset_ + static_cast<uint64_t>(text.data() - blockData_);
    }
    void selectedLine(std::string_view text);
    void contextLine(std::string_view text);
    void emit(long number, uint64_t offset, std::string_view text, bool selected);
    void prefix(long number, uint64_t offset, char separator);
    void endLine();
    void body(long number, std::string_view text, bool selected);
    void useLine(long number, std::string_view text);
    void onlyMatching(long number, uint64_t offset, std::string_view text);
    void summary();
    bool limitReached() const { return o_.maxCount >= 0 && count_ >= o_.maxCount; }

    const SearchConfig &c_;
    const Options &o_;
    Matcher &m_;
    const Input &in_;
    Output &output_;
    std::string &out_, &err_;
    Prefilter filter_;
    const bool eachLine_;  // a terminal: each line goes out at once
    const bool showName_;
    const bool printsLines_;
    InputResult result_;
    long number_ = 0;
    uint64_t offset_ = 0;  // of the current line's first byte
    uint64_t blockOffset_ = 0;       // of the current block's first byte
    const char *blockData_ = nullptr;  // the current block
    int64_t count_ = 0;
    long lastPrinted_ = 0;  // the last line printed (or, with -o, passed as context)
    long matcherLine_ = 0;  // the line the matcher holds
    int64_t afterLeft_ = 0;
    struct Kept {
        long number;
        uint64_t offset;
        std::string text;
    };
    std::deque<Kept> before_;
};

InputResult FileSearch::run(int fd) {
    BlockReader reader(fd, c_.eol);
    BlockReader::Block b;
    bool first = true, binary = false;
    while (reader.next(b)) {
        if (first) {
            first = false;
            binary = o_.binaryFiles != BinaryFiles::Text && !o_.nullData && reader.firstReadHasNul();
            if (binary && o_.binaryFiles == BinaryFiles::WithoutMatch) break;
        }
        Step step = Step::Next;
        blockOffset_ = reader.offsetOf(b.data);
        blockData_ = b.data;
        if (b.tooLong) {
            ++number_;
            lineTooLong();
        } else if (filter_.empty()) {
            step = block(b, reader.units(), binary);
        } else {
            step = filtered(b, reader.units(), binary);
        }
        if (step == Step::Stop || outputError()) break;
    }
    if (reader.error()) {
        if (!o_.noMessages) err_ += "regexp: " + in_.name + ": " + std::strerror(reader.error()) + "\n";
        result_.failed = true;
    }
    summary();
    return result_;
}

// Every line of the block, converted at once; where it is all ASCII, unit
// offsets are byte offsets.
FileSearch::Step FileSearch::block(const BlockReader::Block &b, char16_t *units, bool binary) {
    const std::size_t total = utf8ToUtf16(b.data, b.size, units);
    const bool ascii = total == b.size;
    const char16_t eol = static_cast<unsigned char>(c_.eol);
    const char *p = b.data, *end = b.data + b.size;
    const char16_t *u = units, *uend = units + total;
    while (p < end) {
        const char *lf = static_cast<const char *>(std::memchr(p, c_.eol, static_cast<std::size_t>(end - p)));
        const std::size_t n = static_cast<std::size_t>((lf ? lf : end) - p);
        std::size_t un = n;
        if (!ascii) {
            const char16_t *ulf = std::char_traits<char16_t>::find(u, static_cast<std::size_t>(uend - u), eol);
            un = static_cast<std::size_t>((ulf ? ulf : uend) - u);
        }
        // A line whose first byte the pattern cannot begin with is not
        // matched (units null: known to match no pattern).
        const bool cannot = c_.hasFirstByte && (n == 0 || !c_.firstByte[static_cast<unsigned char>(*p)]);
        Step step;
        if (c_.emptyOnly) step = n == 0 ? known(std::string_view(p, 0), binary) : line(std::string_view(p, n), nullptr, 0, binary);
        else step = line(std::string_view(p, n), cannot ? nullptr : u, un, binary);
        if (step == Step::Stop) return Step::Stop;
        if (!lf) break;
        p = lf + 1;
        u += un + 1;
    }
    return Step::Next;
}

// Only the lines that hold a literal are converted and matched.
FileSearch::Step FileSearch::filtered(const BlockReader::Block &b, char16_t *units, bool binary) {
    filter_.reset(b.data);
    const char *p = b.data, *end = b.data + b.size;
    while (p < end) {
        const char *hit = filter_.find(p, end);
        if (hit == end) return skip(p, end, binary);
        const char *before = static_cast<const char *>(memrchr(p, c_.eol, static_cast<std::size_t>(hit - p)));
        const char *start = before ? before + 1 : p;
        if (start > p && skip(p, start, binary) == Step::Stop) return Step::Stop;
        const char *lf = static_cast<const char *>(std::memchr(hit, c_.eol, static_cast<std::size_t>(end - hit)));
        const std::size_t n = static_cast<std::size_t>((lf ? lf : end) - start);
        const std::string_view text(start, n);
        // Where the literal is the whole pattern, the line is not converted
        // unless printing it needs the matches (useLine does it then).
        const Step step = c_.literalsMatch ? known(text, binary)
                                           : line(text, units, utf8ToUtf16(start, n, units), binary);
        if (step == Step::Stop) return Step::Stop;
        if (!lf) break;
        p = lf + 1;
    }
    return Step::Next;
}

// Whole lines that hold no literal, and so match no pattern: only counted,
// unless they are selected (-v), context, or -m has been reached.
FileSearch::Step FileSearch::skip(const char *p, const char *end, bool binary) {
    if (!o_.invert && c_.before == 0 && afterLeft_ == 0 && !limitReached()) {
        number_ += static_cast<long>(countByte(p, end, c_.eol));
        if (end > p && end[-1] != c_.eol) ++number_;
        return Step::Next;
    }
    while (p < end) {
        const char *lf = static_cast<const char *>(std::memchr(p, c_.eol, static_cast<std::size_t>(end - p)));
        if (line(std::string_view(p, static_cast<std::size_t>((lf ? lf : end) - p)), nullptr, 0, binary) ==
            Step::Stop)
            return Step::Stop;
        if (!lf) break;
        p = lf + 1;
    }
    return Step::Next;
}

void FileSearch::lineTooLong() {
    err_ += "regexp: " + in_.name + ":" + std::to_string(number_) + ": line too long for --max-memory\n";
    result_.failed = true;
    output_.spill();  // in order with the lines before it
}


// A line that does not fit --max-memory (the library's copy of it, or its
// output) is reported and skipped; the search goes on with the next.
FileSearch::Step FileSearch::line(std::string_view text, const char16_t *units, std::size_t n, bool binary) {
    ++number_;
    setOffset(text);
    const std::size_t mark = out_.size();
    try {
        if (limitReached()) return decide(text, false, binary);
        if (!units) return decide(text, false, binary);
        if (n >= static_cast<std::size_t>(INT32_MAX)) {
            lineTooLong();
            return Step::Next;
        }
        m_.setUnits(text, std::u16string_view(units, n));
        matcherLine_ = number_;
        return decide(text, m_.matches(c_), binary);
    } catch (const MatchError &e) {
        out_.resize(mark);
        if (e.code == REE_NOMEMORY || e.code == REE_BADPARAM) {
            lineTooLong();
        } else if (e.code == REE_MATCHLIMIT) {  // this line only: the next may pass
            err_ += "regexp: " + in_.name + ":" + std::to_string(number_) +
                    ": match limit exceeded (--max-steps)\n";
            result_.failed = true;
        } else {
            err_ += "regexp: " + in_.name + ":" + std::to_string(number_) + ": " + matchErrorText(e.code) +
                    " (code " + std::to_string(e.code) + ")\n";
            result_.failed = true;
        }
        matcherLine_ = 0;
        return Step::Next;
    }
}

FileSearch::Step FileSearch::known(std::string_view text, bool binary) {
    ++number_;
    setOffset(text);
    const std::size_t mark = out_.size();
    try {
        return decide(text, true, binary);
    } catch (const MatchError &e) {
        out_.resize(mark);
        if (e.code == REE_NOMEMORY || e.code == REE_BADPARAM) {
            lineTooLong();
        } else {
            if (e.code == REE_MATCHLIMIT)
                err_ += "regexp: " + in_.name + ":" + std::to_string(number_) +
                        ": match limit exceeded (--max-steps)\n";
            result_.failed = true;
        }
        matcherLine_ = 0;
        return Step::Next;
    }
}

FileSearch::Step FileSearch::decide(std::string_view text, bool matched, bool binary) {
    if (limitReached()) {  // -m: only the trailing context is left
        if (!printsLines_ || afterLeft_ == 0) return Step::Stop;
        contextLine(text);
        return Step::Next;
    }
    const bool selected = matched != o_.invert;
    if (!selected) {
        if (printsLines_) contextLine(text);
        return Step::Next;
    }
    ++count_;
    result_.selected = true;
    if (o_.quiet) {
        result_.stop = true;
        return Step::Stop;
    }
    if (o_.filesWithMatches || o_.filesWithoutMatch) return Step::Stop;
    if (!printsLines_) return limitReached() ? Step::Stop : Step::Next;
    const bool nul = !o_.nullData && o_.binaryFiles != BinaryFiles::Text &&
                     std::memchr(text.data(), '\0', text.size());
    if (binary || nul) {  // as grep 3.5 and later: on standard error, after what was printed
        if (!o_.noMessages) err_ += "regexp: " + in_.name + ": binary file matches\n";
        return Step::Stop;
    }
    selectedLine(text);
    return Step::Next;
}

void FileSearch::selectedLine(std::string_view text) {
    for (const Kept &k : before_) emit(k.number, k.offset, k.text, false);
    before_.clear();
    emit(number_, offset_, text, true);
    afterLeft_ = c_.after;
}

void FileSearch::contextLine(std::string_view text) {
    if (afterLeft_ > 0) {
        --afterLeft_;
        emit(number_, offset_, text, false);
        return;
    }
    if (c_.before == 0) return;
    before_.push_back(Kept{number_, offset_, std::string(text)});
    if (int64_t(before_.size()) > c_.before) before_.pop_front();
}

void FileSearch::emit(long number, uint64_t offset, std::string_view text, bool selected) {
    if (c_.contextOn && lastPrinted_ > 0 && number > lastPrinted_ + 1) out_ += groupSeparator(c_);
    lastPrinted_ = number;
    result_.printedGroup = true;
    if (o_.onlyMatching) {
        if (selected && !o_.invert) onlyMatching(number, offset, text);
        return;
    }
    prefix(number, offset, selected ? ':' : '-');
    body(number, text, selected);
    endLine();
}

void FileSearch::endLine() {
    out_ += c_.eol;
    if (o_.lineBuffered || eachLine_ || out_.size() >= Output::kSpillBytes) output_.spill();
}

void FileSearch::useLine(long number, std::string_view text) {
    if (matcherLine_ == number) return;
    m_.setLine(text);
    matcherLine_ = number;
}

void FileSearch::prefix(long number, uint64_t offset, char separator) {
    const std::string sep(1, separator);
    if (showName_) {
        out_ += colored(c_, c_.colors.fileName, in_.name);
        if (o_.nullAfterName) out_ += '\0';
        else out_ += colored(c_, c_.colors.separator, sep);
    }
    if (o_.lineNumbers) {
        out_ += colored(c_, c_.colors.lineNumber, std::to_string(number));
        out_ += colored(c_, c_.colors.separator, sep);
    }
    if (o_.byteOffset) {
        out_ += colored(c_, c_.colors.byteOffset, std::to_string(offset));
        out_ += colored(c_, c_.colors.separator, sep);
    }
}

// The line with its matches marked (--color) or replaced (--replace), or as read.
void FileSearch::body(long number, std::string_view text, bool selected) {
    const bool matching = selected != o_.invert;  // the lines whose matches grep marks
    const bool replace = o_.replace && selected && !o_.invert;
    if (!replace && !(c_.color && matching)) {
        out_.append(text.data(), text.size());
        return;
    }
    useLine(number, text);
    const std::string &sgr = selected ? c_.colors.selectedMatch : c_.colors.contextMatch;
    std::size_t copied = 0, from = 0;
    int64_t notEmptyAt = -1;
    Found f;
    while (from <= m_.subject().size() && m_.find(c_, from, notEmptyAt, f)) {
        m_.appendText(out_, copied, f.begin);
        std::string piece;
        if (replace) m_.appendExpansion(piece, c_.replaceTemplate, f);
        else m_.appendText(piece, f.begin, f.end);
        out_ += piece.empty() ? piece : colored(c_, sgr, piece);
        copied = f.end;
        if (f.begin == f.end) {
            from = m_.nextCharacter(f.end);
            notEmptyAt = -1;
        } else {
            from = f.end;
            notEmptyAt = static_cast<int64_t>(f.end);
        }
        if (o_.lineRegexp) break;
    }
    m_.appendText(out_, copied, m_.subject().size());
}

// -o: each non-empty match (or its replacement) on a line of its own.
void FileSearch::onlyMatching(long number, uint64_t offset, std::string_view text) {
    useLine(number, text);
    std::size_t from = 0;
    int64_t notEmptyAt = -1;
    Found f;
    while (from <= m_.subject().size() && m_.find(c_, from, notEmptyAt, f)) {
        if (f.end > f.begin) {
            prefix(number, offset + m_.byteOffset(f.begin), ':');
            std::string piece;
            if (o_.replace) m_.appendExpansion(piece, c_.replaceTemplate, f);
            else m_.appendText(piece, f.begin, f.end);
            out_ += colored(c_, c_.colors.selectedMatch, piece);
            endLine();
            from = f.end;
            notEmptyAt = static_cast<int64_t>(f.end);
        } else {
            from = m_.nextCharacter(f.end);
            notEmptyAt = -1;
        }
        if (o_.lineRegexp) break;
    }
}

void FileSearch::summary() {
    const std::string name = colored(c_, c_.colors.fileName, in_.name);
    const std::string end = o_.nullAfterName ? std::string(1, '\0') : std::string("\n");
    if (o_.quiet) return;
    if (o_.filesWithMatches) {
        if (result_.selected) out_ += name + end;
        return;
    }
    if (o_.filesWithoutMatch) {
        if (!result_.selected) out_ += name + end;
        return;
    }
    if (o_.count) {
        if (showName_) {
            out_ += name;
            out_ += o_.nullAfterName ? std::string(1, '\0') : colored(c_, c_.colors.separator, ":");
        }
        out_ += std::to_string(count_) + "\n";
    }
}

}  // namespace

namespace {

// As grep: printing the lines of the file that receives them would not end.
bool isOutput(const SearchConfig &c, int fd) {
    const Options &o = *c.options;
    if (!c.outputIsFile || o.quiet || o.count || o.filesWithMatches || o.filesWithoutMatch ||
        (o.maxCount >= 0 && o.maxCount <= 1))
        return false;
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == c.outputDev &&
           st.st_ino == c.outputIno;
}

}  // namespace

InputResult searchInput(const SearchConfig &config, Matcher &matcher, const Input &input,
                        Output &output) {
    int fd = STDIN_FILENO;
    if (!input.standardInput) {
        fd = ::open(input.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            InputResult r;
            r.failed = true;
            if (!config.options->noMessages)
                output.err += "regexp: " + input.name + ": " + std::strerror(errno) + "\n";
            return r;
        }
    }
    if (isOutput(config, fd)) {
        InputResult r;
        r.failed = true;
        if (!config.options->noMessages) output.err += "regexp: " + input.name + ": input file is also the output\n";
        if (!input.standardInput) ::close(fd);
        return r;
    }
    InputResult r = FileSearch(config, matcher, input, output).run(fd);
    if (!input.standardInput) ::close(fd);
    return r;
}

// ------------------------------------------------------------------ driver

unsigned searchJobs(const Options &options) {
    const bool many = options.recursion != Recursion::None || options.files.size() > 1;
    if (!many || options.quiet || options.trace) return 1;
    unsigned jobs = options.jobs;
    if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
    return jobs;
}

namespace {

// Writes the inputs' output in the walk's order, with "--" between the
// groups of context of two inputs, and adds up how the search went.
class Printer {
public:
    explicit Printer(const SearchConfig &config) : config_(config) {}

    // Some of the current input's output: the separator goes before its
    // first printed lines when an earlier input printed some.
    void write(std::string &out, std::string &err, bool printedGroup) {
        if (printedGroup && !separated_) {
            if (printedBefore_ && config_.contextOn) writeOut(groupSeparator(config_));
            separated_ = true;
        }
        if (!out.empty()) writeOut(out);
        out.clear();
        if (!err.empty()) writeErr(err);
        err.clear();
    }
    // The end of the current input.
    void finish(std::string &out, std::string &err, const InputResult &r) {
        write(out, err, r.printedGroup);
        printedBefore_ |= r.printedGroup;
        separated_ = false;
        selected_ |= r.selected;
        failed_ |= r.failed;
    }
    // A walk message in place of an input.
    void message(const WalkItem &item) {
        failed_ |= item.failed;
        if (!config_.options->noMessages) writeErr("regexp: " + item.message + "\n");
    }

    int status() const {
        if (int e = outputError()) {
            writeErr(std::string("regexp: write error: ") + std::strerror(e) + "\n");
            return 2;
        }
        if (config_.options->quiet && selected_) return 0;  // as grep -q: a selection wins over errors
        if (failed_) return 2;
        return selected_ ? 0 : 1;
    }

private:
    const SearchConfig &config_;
    bool printedBefore_ = false, separated_ = false;
    bool selected_ = false, failed_ = false;
};

// An input's output that goes to the printer as it comes (spill), when
// `ready` says that the input's turn has come; else it waits in out and err.
struct PrinterOutput : Output {
    Printer *printer = nullptr;
    std::function<bool()> ready;
    void spill() override {
        if (ready && !ready()) return;
        printer->write(out, err, !out.empty());  // lines before the end: a group
    }
};

int runSequential(const SearchConfig &config, Matcher &matcher) {
    InputWalker walker(*config.options);
    Printer printer(config);
    PrinterOutput output;
    output.printer = &printer;
    WalkItem item;
    while (walker.next(item)) {
        if (!item.isInput) {
            printer.message(item);
            continue;
        }
        const InputResult r = searchInput(config, matcher, item.input, output);
        printer.finish(output.out, output.err, r);
        if (r.stop || outputError()) break;  // -q, or the output is gone (EPIPE, a full disk)
    }
    return printer.status();
}

// One input of a parallel search, and what searching it gave.
struct Slot {
    WalkItem item;
    PrinterOutput output;
    InputResult result;
    std::atomic<bool> done{false};
};

// The slots, in blocks that never move: the walk appends while workers
// read the slots published before.
class Slots {
public:
    Slots() { blocks_.reserve(kMaxBlocks); }
    // false when the walk has more items than the slots can hold
    bool add(WalkItem item) {
        if (size_ == kMaxBlocks * kBlock) return false;
        if (size_ % kBlock == 0) blocks_.emplace_back(new Slot[kBlock]);
        Slot &slot = (*this)[size_++];
        slot.done = !item.isInput;
        slot.item = std::move(item);
        return true;
    }
    Slot &operator[](std::size_t i) { return blocks_[i / kBlock][i % kBlock]; }
    std::size_t size() const { return size_; }

private:
    static constexpr std::size_t kBlock = 4096, kMaxBlocks = std::size_t(1) << 16;
    std::vector<std::unique_ptr<Slot[]>> blocks_;
    std::size_t size_ = 0;
};

// The main thread walks and publishes items; workers take them in order,
// a few at a time; the main thread prints each in that order, between walk
// steps and then to the end. The item at the head (all before it printed)
// prints its output itself as it goes, through the Printer, which no other
// thread uses meanwhile; the others keep theirs until their turn. Workers
// run at most a window of items ahead of the head, which bounds the output
// held. Items are taken and finished through atomics: a lock per small file
// would cost more than searching it.
int runParallel(const SearchConfig &config, std::vector<Matcher> &matchers) {
    InputWalker walker(*config.options);
    Slots slots;
    Printer printer(config);
    const std::size_t chunk = 8, window = 16 * chunk * matchers.size();
    std::atomic<std::size_t> taken{0}, head{0}, published{0};
    std::atomic<bool> walked{false}, stopping{false};
    std::mutex mutex;
    std::condition_variable workerWake, headDone;

    // Waits until item i is published or the walk ended; false when there
    // is no item i.
    auto available = [&](std::size_t i) {
        while (i >= published.load() && !walked.load()) {
            std::unique_lock<std::mutex> lock(mutex);
            workerWake.wait_for(lock, std::chrono::milliseconds(1));
        }
        return i < published.load();
    };
    auto work = [&](std::size_t k) {
        for (;;) {
            const std::size_t first = taken.fetch_add(chunk);
            while (!stopping && first >= head.load() + window) {  // too far ahead
                std::unique_lock<std::mutex> lock(mutex);
                workerWake.wait_for(lock, std::chrono::milliseconds(2));
            }
            for (std::size_t i = first; i < first + chunk; ++i) {
                if (!available(i)) return;
                Slot &slot = slots[i];
                if (slot.done) continue;
                if (!stopping) {
                    bool direct = false;
                    slot.output.printer = &printer;
                    slot.output.ready = [&, i] { return direct || (direct = head.load() == i); };
                    slot.result = searchInput(config, matchers[k], slot.item.input, slot.output);
                }
                slot.done = true;
                if (head.load() == i) {  // the main thread may be waiting for it
                    std::lock_guard<std::mutex> lock(mutex);
                    headDone.notify_one();
                }
            }
        }
    };
    // Prints the finished items at the head; with wait, until the last.
    auto print = [&](bool wait) {
        for (std::size_t h = head.load(); h < published.load() && !stopping; h = head.load()) {
            Slot &slot = slots[h];
            if (!slot.done) {
                if (!wait) return;
                std::unique_lock<std::mutex> lock(mutex);
                headDone.wait(lock, [&] { return slot.done.load(); });
            }
            if (slot.item.isInput) printer.finish(slot.output.out, slot.output.err, slot.result);
            else printer.message(slot.item);
            const bool stop = slot.result.stop || outputError() != 0;
            slot.output.out = std::string();  // its memory back
            slot.output.err = std::string();
            if (stop) stopping = true;
            head = h + 1;
            if (stop || (h + 1) % chunk == 0) {
                std::lock_guard<std::mutex> lock(mutex);
                workerWake.notify_all();
            }
        }
    };
    std::vector<std::thread> workers;
    for (std::size_t k = 0; k < matchers.size(); ++k) workers.emplace_back(work, k);
    for (WalkItem item; !stopping && walker.next(item);) {
        if (!slots.add(std::move(item))) break;
        published = slots.size();
        if (published % chunk == 0) {
            std::lock_guard<std::mutex> lock(mutex);
            workerWake.notify_all();
        }
        print(false);
    }
    walked = true;
    {
        std::lock_guard<std::mutex> lock(mutex);
        workerWake.notify_all();
    }
    print(true);
    stopping = true;
    for (std::thread &t : workers) t.join();
    return printer.status();
}

}  // namespace

int runSearch(const SearchConfig &config, std::vector<Matcher> &matchers) {
    for (Matcher &m : matchers) m.setLinesEndInLineFeed(config.eol == '\n');
    if (matchers.size() > 1) return runParallel(config, matchers);
    return runSequential(config, matchers.at(0));
}

}  // namespace tool
