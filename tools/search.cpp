// The grep loop. Output goes through stdio's buffer (one write per buffer,
// never per line); selected lines are printed as they were read, so bytes
// that are not UTF-8 reach the output unchanged.
#include "search.h"

#include "line_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tool {

namespace {

void warn(const std::string &text) { std::fprintf(stderr, "regexp: %s\n", text.c_str()); }

}  // namespace

Search::Search(const Options &options, std::vector<regexp::Pattern> &patterns,
               std::u16string replaceTemplate)
    : options_(options), patterns_(patterns), template_(std::move(replaceTemplate)) {
    showNames_ = options.fileNames == FileNames::Always ||
                 (options.fileNames == FileNames::Auto && options.files.size() > 1);
}

int Search::run() {
    std::vector<std::string> inputs = options_.files;
    if (inputs.empty()) inputs.push_back("-");
    for (const std::string &name : inputs)
        if (searchInput(name) == Outcome::Stop) break;
    std::fflush(stdout);
    if (std::ferror(stdout)) {
        warn(std::string("write error: ") + std::strerror(errno));
        return 2;
    }
    if (options_.quiet && selectedAny_) return 0;  // as grep -q: a selection wins over errors
    if (failed_) return 2;
    return selectedAny_ ? 0 : 1;
}

Search::Outcome Search::searchInput(const std::string &name) {
    if (name == "-") return searchFd(STDIN_FILENO, "(standard input)");
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        warn(name + ": " + std::strerror(errno));
        failed_ = true;
        return Outcome::Continue;
    }
    Outcome outcome = searchFd(fd, name);
    ::close(fd);
    return outcome;
}

Search::Outcome Search::searchFd(int fd, const std::string &displayName) {
    LineReader reader(fd);
    std::string_view line;
    long number = 0, count = 0;
    nulWarned_ = false;
    while (reader.next(line)) {
        ++number;
        if (!nulWarned_ && std::memchr(line.data(), '\0', line.size())) {
            warn(displayName + ":" + std::to_string(number) +
                 ": NUL byte: lines are matched only up to their first NUL");
            nulWarned_ = true;
        }
        try {
            int pattern = matchLine(line);
            if ((pattern >= 0) == options_.invert) continue;
            selectedAny_ = true;
            ++count;
            if (options_.quiet) return Outcome::Stop;
            if (!options_.count) printLine(displayName, number, line, pattern);
        } catch (const regexp::Error &e) {
            if (e.code() == REE_MATCHLIMIT) {  // this line only: the next may pass
                warn(displayName + ":" + std::to_string(number) +
                     ": match limit exceeded (--max-steps)");
                failed_ = true;
                continue;
            }
            // Out of memory, most likely: later lines would fail alike.
            warn(displayName + ":" + std::to_string(number) + ": " + e.what());
            failed_ = true;
            return Outcome::Stop;
        }
    }
    if (reader.error()) {
        warn(displayName + ": " + std::strerror(reader.error()));
        failed_ = true;
    }
    if (options_.count && !options_.quiet) {
        if (showNames_) std::printf("%s:", displayName.c_str());
        std::printf("%ld\n", count);
    }
    return Outcome::Continue;
}

int Search::matchLine(std::string_view line) {
    std::size_t nul = line.find('\0');
    subject_.clear();
    regexp::appendUtf16(subject_, line.substr(0, nul));
    for (std::size_t i = 0; i < patterns_.size(); ++i)
        if (patterns_[i].match(std::u16string_view(subject_))) return static_cast<int>(i);
    return -1;
}

void Search::printLine(const std::string &displayName, long number, std::string_view line,
                       int pattern) {
    out_.clear();
    if (showNames_) out_ += displayName + ":";
    if (options_.lineNumbers) out_ += std::to_string(number) + ":";
    if (options_.replace && pattern >= 0) {
        regexp::appendUtf8(out_, patterns_[static_cast<std::size_t>(pattern)].expand(
                                     std::u16string_view(template_)));
    } else {
        out_.append(line.data(), line.size());
    }
    out_ += '\n';
    std::fwrite(out_.data(), 1, out_.size(), stdout);
}

}  // namespace tool
