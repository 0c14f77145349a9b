// The buffered line reader.
#include "line_reader.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tool {

namespace {
// Finds lines inside one buffer: next() scans for the delimiter and calls fill() when more bytes
// are needed. A returned view points into that buffer, so it holds until the following next(),
// which may move or resize the bytes.
constexpr std::size_t kChunk = 64 * 1024;
}

LineReader::LineReader(int fd, char delimiter) : fd_(fd), delimiter_(delimiter), buf_(kChunk) {}

bool LineReader::fill() {
    if (eof_) return false;
    // Move the partial line to the front; grow only when it fills the buffer.
    if (begin_ > 0) {
        std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    // Doubles when under 32 KiB are free, so read() is not asked for zero bytes, which would look
    // like end of input.
    if (buf_.size() - end_ < kChunk / 2) buf_.resize(buf_.size() * 2);
    for (;;) {
        ssize_t n = ::read(fd_, buf_.data() + end_, buf_.size() - end_);
        if (n > 0) {
            if (!filled_) firstNul_ = std::memchr(buf_.data() + end_, '\0', static_cast<std::size_t>(n));
            filled_ = true;
            end_ += static_cast<std::size_t>(n);
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error_ = errno;
        eof_ = true;
        return false;
    }
}

bool LineReader::next(std::string_view &line) {
    for (;;) {
        const char *start = buf_.data() + begin_;
        const void *lf = std::memchr(start + scanned_, delimiter_, end_ - begin_ - scanned_);
        if (lf) {
            std::size_t len = static_cast<std::size_t>(static_cast<const char *>(lf) - start);
            line = std::string_view(start, len);
            begin_ += len + 1;
            scanned_ = 0;
            return true;
        }
        // Remembers what was searched, so that a long line isn't rescanned from its start after
        // each read.
        scanned_ = end_ - begin_;
        if (!fill()) break;
    }
    if (error_ || begin_ == end_) return false;
    line = std::string_view(buf_.data() + begin_, end_ - begin_);
    begin_ = end_;
    scanned_ = 0;
    return true;
}

}  // namespace tool
