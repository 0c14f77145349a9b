// The grep loop. Each block of lines is searched where it was read: with a
// prefilter, only the lines that hold one of its literals are converted to
// UTF-16 and matched; without one, the whole block is converted at once and
// each line matched in place. Output collects in a buffer per input and
// goes out in large writes (line by line to a terminal); selected lines are
// printed as they were read, so bytes that are not UTF-8 reach the output
// unchanged. The first failed write stops the search.
#include "search.h"

#include "block_reader.h"
#include "output.h"
#include "transcode.h"

#include <regexp/regexp.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace tool {

namespace {

constexpr std::size_t kFlushAt = 64 * 1024;
constexpr int kNoMatch = -1, kTooLong = -2, kFailed = -3;

// What searching one input gave: its output and messages not yet written,
// and how it went.
struct InputResult {
    std::string out, err;
    bool selected = false, failed = false;
    bool stop = false;    // -q satisfied, or a write failed
    bool direct = false;  // its output may go out now (all earlier inputs are out)
};

using Drain = std::function<void(InputResult &)>;

// Writes what the result holds; a failed write stops the search.
void flushResult(InputResult &r) {
    if (!r.out.empty()) {
        if (!writeOut(r.out)) r.stop = true;
        r.out.clear();
    }
    if (!r.err.empty()) {
        writeErr(r.err);
        r.err.clear();
    }
}

// Lines in [p, end): line feeds, and a last line without one.
long countLines(const char *p, const char *end) {
    long n = static_cast<long>(std::count(p, end, '\n'));
    if (end > p && end[-1] != '\n') ++n;
    return n;
}

// Searches inputs one at a time with one worker's matcher.
class Scanner {
public:
    Scanner(const Options &o, const Matcher &m, const std::u16string &templ,
            const std::vector<Literal> &literals, bool showNames)
        : o_(o), m_(m), templ_(templ), filter_(literals, o.ignoreCase), showNames_(showNames),
          eachLine_(isatty(STDOUT_FILENO) != 0) {}

    void scan(const std::string &name, InputResult &r, const Drain &drain) {
        r_ = &r;
        drain_ = &drain;
        if (name == "-") {
            scanFd(STDIN_FILENO, "(standard input)");
            return;
        }
        int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            message(name + ": " + std::strerror(errno));
            r.failed = true;
            return;
        }
        scanFd(fd, name);
        ::close(fd);
    }

private:
    void scanFd(int fd, const std::string &display) {
        display_ = &display;
        number_ = count_ = 0;
        BlockReader reader(fd);
        BlockReader::Block block;
        while (!r_->stop && reader.next(block)) {
            if (block.tooLong) {
                ++number_;
                lineTooLong();
            } else if (filter_.empty()) {
                scanBlock(block, reader.units());
            } else {
                scanFiltered(block, reader.units());
            }
        }
        if (reader.error()) {
            message(display + ": " + std::strerror(reader.error()));
            r_->failed = true;
        }
        if (o_.count && !o_.quiet) {
            if (showNames_) r_->out += display + ":";
            r_->out += std::to_string(count_) + "\n";
        }
        if (r_->out.size() >= kFlushAt || eachLine_) (*drain_)(*r_);
    }

    // Every line of the block, converted at once.
    void scanBlock(const BlockReader::Block &b, char16_t *units) {
        const std::size_t total = utf8ToUtf16(b.data, b.size, units);
        const bool ascii = total == b.size;  // then unit offsets are byte offsets
        const char *p = b.data, *end = b.data + b.size;
        const char16_t *u = units, *uend = units + total;
        while (p < end && !r_->stop) {
            const char *lf = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            const std::size_t n = static_cast<std::size_t>((lf ? lf : end) - p);
            std::size_t un = n;
            if (!ascii) {
                const char16_t *ulf = std::char_traits<char16_t>::find(u, static_cast<std::size_t>(uend - u), u'\n');
                un = static_cast<std::size_t>((ulf ? ulf : uend) - u);
            }
            line(p, n, u, un);
            if (!lf) break;
            p = lf + 1;
            u += un + 1;
        }
    }

    // Only the lines that hold a literal are converted and matched.
    void scanFiltered(const BlockReader::Block &b, char16_t *units) {
        filter_.reset();
        const char *p = b.data, *end = b.data + b.size;
        while (p < end && !r_->stop) {
            const char *hit = filter_.find(p, end);
            if (hit == end) {
                skipLines(p, end);
                return;
            }
            const char *before = static_cast<const char *>(memrchr(p, '\n', static_cast<std::size_t>(hit - p)));
            const char *start = before ? before + 1 : p;
            if (start > p) skipLines(p, start);
            const char *lf = static_cast<const char *>(std::memchr(hit, '\n', static_cast<std::size_t>(end - hit)));
            const std::size_t n = static_cast<std::size_t>((lf ? lf : end) - start);
            line(start, n, units, utf8ToUtf16(start, n, units));
            if (!lf) break;
            p = lf + 1;
        }
    }

    // Whole lines that hold no literal, and so match no pattern.
    void skipLines(const char *p, const char *end) {
        if (!o_.invert || o_.count || o_.quiet) {
            const long n = countLines(p, end);
            number_ += n;
            if (o_.invert && n > 0) {
                count_ += n;
                r_->selected = true;
                if (o_.quiet) r_->stop = true;
            }
            return;
        }
        while (p < end && !r_->stop) {
            const char *lf = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            ++number_;
            select(p, static_cast<std::size_t>((lf ? lf : end) - p), kNoMatch);
            if (!lf) break;
            p = lf + 1;
        }
    }

    // One line: its bytes and its units.
    void line(const char *p, std::size_t n, const char16_t *u, std::size_t un) {
        ++number_;
        const int pattern = match(u, un);
        if (pattern == kTooLong) {
            lineTooLong();
            return;
        }
        if (pattern == kFailed) return;
        if ((pattern >= 0) != o_.invert) select(p, n, pattern);
    }

    // The first pattern that matches the units, kNoMatch, or an error.
    int match(const char16_t *u, std::size_t un) {
        if (un >= static_cast<std::size_t>(INT32_MAX)) return kTooLong;
        const auto *s = reinterpret_cast<const RE_CHAR *>(u);
        for (std::size_t i = 0; i < m_.patterns.size(); ++i) {
            const int rc = RE_MatchAt(m_.patterns[i], s, static_cast<uint32_t>(un), 0, m_.matchOptions);
            if (rc == REE_MATCH) return static_cast<int>(i);
            if (rc == REE_NOMATCH) continue;
            if (rc == REE_NOMEMORY) return kTooLong;
            lineMessage(std::string("matching failed (code ") + std::to_string(rc) + ")");
            r_->failed = true;
            return kFailed;
        }
        return kNoMatch;
    }

    void select(const char *p, std::size_t n, int pattern) {
        r_->selected = true;
        ++count_;
        if (o_.quiet) {
            r_->stop = true;
            return;
        }
        if (o_.count) return;
        std::string &out = r_->out;
        const std::size_t mark = out.size();
        if (showNames_) out += *display_ + ":";
        if (o_.lineNumbers) out += std::to_string(number_) + ":";
        if (o_.replace && pattern >= 0) {
            if (!appendReplacement(m_.patterns[static_cast<std::size_t>(pattern)])) {
                out.resize(mark);
                lineTooLong();
                return;
            }
        } else {
            out.append(p, n);
        }
        out += '\n';
        if (out.size() >= kFlushAt || eachLine_) (*drain_)(*r_);
    }

    // The template expanded from the pattern's last match; false when the
    // library had no memory for it.
    bool appendReplacement(RE_HANDLE h) {
        std::u16string buf(templ_);
        RE_CHAR *text = RE_Replace(h, reinterpret_cast<const RE_CHAR *>(buf.c_str()));
        if (!text) return false;
        regexp::appendUtf8(r_->out, std::u16string_view(reinterpret_cast<const char16_t *>(text)));
        RE_FreeReplacement(text);
        return true;
    }

    void lineTooLong() {
        lineMessage("line too long for --max-memory");
        r_->failed = true;
    }

    void lineMessage(const std::string &text) { message(*display_ + ":" + std::to_string(number_) + ": " + text); }

    // A message for standard error, in order with the output before it.
    void message(const std::string &text) {
        r_->err += "regexp: " + text + "\n";
        (*drain_)(*r_);
    }

    const Options &o_;
    const Matcher &m_;
    const std::u16string &templ_;
    Prefilter filter_;
    bool showNames_;
    bool eachLine_;  // standard output is a terminal: each line at once
    InputResult *r_ = nullptr;
    const Drain *drain_ = nullptr;
    const std::string *display_ = nullptr;
    long number_ = 0, count_ = 0;
};

}  // namespace

unsigned searchJobs(const Options &options) {
    if (options.files.size() < 2 || options.quiet || options.trace) return 1;
    unsigned jobs = options.jobs;
    if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min<std::size_t>(jobs, options.files.size()));
}

struct Search::Totals {
    bool selected = false, failed = false;
    void add(const InputResult &r) {
        selected |= r.selected;
        failed |= r.failed;
    }
};

Search::Search(const Options &options, std::vector<Matcher> matchers, std::u16string replaceTemplate,
               std::vector<Literal> literals)
    : options_(options), matchers_(std::move(matchers)), template_(std::move(replaceTemplate)),
      literals_(std::move(literals)) {
    showNames_ = options.fileNames == FileNames::Always ||
                 (options.fileNames == FileNames::Auto && options.files.size() > 1);
}

int Search::run() {
    std::vector<std::string> inputs = options_.files;
    if (inputs.empty()) inputs.push_back("-");
    Totals totals;
    if (matchers_.size() > 1) runParallel(inputs, totals);
    else runSequential(inputs, totals);
    if (int e = outputError()) {
        writeErr(std::string("regexp: write error: ") + std::strerror(e) + "\n");
        return 2;
    }
    if (options_.quiet && totals.selected) return 0;  // as grep -q: a selection wins over errors
    if (totals.failed) return 2;
    return totals.selected ? 0 : 1;
}

void Search::runSequential(const std::vector<std::string> &inputs, Totals &totals) {
    Scanner scanner(options_, matchers_.at(0), template_, literals_, showNames_);
    const Drain drain = flushResult;
    for (const std::string &name : inputs) {
        InputResult r;
        scanner.scan(name, r, drain);
        flushResult(r);
        totals.add(r);
        if (r.stop) break;
    }
}

// Workers take the inputs in order; the main thread writes each input's
// result in that order. The input at the head (all before it written) writes
// its output itself as it goes; the others keep theirs until their turn.
// At most a few inputs per worker run ahead of the head, which bounds the
// output held.
void Search::runParallel(const std::vector<std::string> &inputs, Totals &totals) {
    const std::size_t n = inputs.size(), window = 4 * matchers_.size();
    std::vector<InputResult> results(n);
    std::vector<char> done(n, 0);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t taken = 0, head = 0;
    bool stopping = false;

    auto work = [&](std::size_t k) {
        Scanner scanner(options_, matchers_[k], template_, literals_, showNames_);
        for (;;) {
            std::size_t i;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return stopping || taken >= n || taken < head + window; });
                if (stopping || taken >= n) return;
                i = taken++;
            }
            const Drain drain = [&, i](InputResult &r) {
                if (!r.direct) {
                    std::lock_guard<std::mutex> lock(mutex);
                    r.direct = head == i;
                }
                if (r.direct) flushResult(r);
            };
            scanner.scan(inputs[i], results[i], drain);
            std::lock_guard<std::mutex> lock(mutex);
            done[i] = 1;
            changed.notify_all();
        }
    };
    std::vector<std::thread> workers;
    for (std::size_t k = 0; k < matchers_.size(); ++k) workers.emplace_back(work, k);
    for (; head < n;) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return done[head] != 0; });
        }
        InputResult &r = results[head];
        flushResult(r);
        totals.add(r);
        const bool stop = r.stop || outputError() != 0;
        r = InputResult();  // its memory back
        std::lock_guard<std::mutex> lock(mutex);
        if (stop) stopping = true;
        ++head;
        changed.notify_all();
        if (stopping) break;
    }
    for (std::thread &t : workers) t.join();
}

}  // namespace tool
