// The block reader.
#include "block_reader.h"

#include "capped_alloc.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

namespace tool {

namespace {

// The first buffer: 256 KiB, a 16th of a smaller cap (the library needs
// room too), never below 256 bytes.
std::size_t firstCapacity() {
    uint64_t c = memoryCap() / 16;
    if (c > 256 * 1024) c = 256 * 1024;
    if (c < 256) c = 256;
    return static_cast<std::size_t>(c);
}

// Bytes for a buffer pair of this many bytes and units (the first pair).
uint64_t pairBytes(std::size_t capacity) { return uint64_t(capacity) * (1 + sizeof(char16_t)); }

}  // namespace

BlockReader::Buffers::~Buffers() { release(); }

void BlockReader::Buffers::release() {
    std::free(bytes);
    std::free(units);
    releaseMemory(reserved);
    bytes = nullptr;
    units = nullptr;
    capacity = unitCapacity = 0;
    reserved = 0;
}

BlockReader::Buffers &BlockReader::threadBuffers() {
    thread_local Buffers buffers;
    return buffers;
}

BlockReader::BlockReader(int fd, char delimiter)
    : fd_(fd), delimiter_(delimiter), buffers_(threadBuffers()), bytes_(buffers_.bytes),
      units_(buffers_.units), capacity_(buffers_.capacity), unitCapacity_(buffers_.unitCapacity),
      reserved_(buffers_.reserved) {
    if (bytes_) return;
    // The first pair is needed to read at all: it counts when the cap has
    // room, and is taken anyway when it has not.
    capacity_ = unitCapacity_ = firstCapacity();
    if (reserveMemory(pairBytes(capacity_))) reserved_ = pairBytes(capacity_);
    bytes_ = static_cast<char *>(std::malloc(capacity_));
    units_ = static_cast<char16_t *>(std::malloc(capacity_ * sizeof(char16_t)));
    if (!bytes_ || !units_) throw std::bad_alloc();
}

// A pair grown for a long line goes back, so that it is not held after.
BlockReader::~BlockReader() {
    if (capacity_ > firstCapacity() || unitCapacity_ > firstCapacity()) buffers_.release();
}

bool BlockReader::grow() {
    if (capacity_ > SIZE_MAX / 4) return false;
    const std::size_t bigger = capacity_ + capacity_ / 2;
    if (!reserveMemory(bigger - capacity_)) return false;
    char *b = static_cast<char *>(std::realloc(bytes_, bigger));
    if (!b) {
        releaseMemory(bigger - capacity_);
        return false;
    }
    bytes_ = b;
    reserved_ += bigger - capacity_;
    capacity_ = bigger;
    return true;
}

bool BlockReader::ensureUnits(std::size_t n) {
    if (n <= unitCapacity_) return true;
    if (n > SIZE_MAX / 4) return false;
    const uint64_t extra = uint64_t(n - unitCapacity_) * sizeof(char16_t);
    if (!reserveMemory(extra)) return false;
    // The units are rewritten for every block: the old ones go first.
    std::free(units_);
    units_ = static_cast<char16_t *>(std::malloc(n * sizeof(char16_t)));
    if (!units_) {
        releaseMemory(extra);
        units_ = static_cast<char16_t *>(std::malloc(unitCapacity_ * sizeof(char16_t)));
        if (!units_) throw std::bad_alloc();
        return false;
    }
    reserved_ += extra;
    unitCapacity_ = n;
    return true;
}

void BlockReader::readMore() {
    for (;;) {
        ssize_t n = ::read(fd_, bytes_ + end_, capacity_ - end_);
        if (n > 0) {
            if (!read_) firstNul_ = std::memchr(bytes_ + end_, '\0', static_cast<std::size_t>(n)) != nullptr;
            read_ = true;
            end_ += static_cast<std::size_t>(n);
            return;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error_ = errno;
        eof_ = true;
        return;
    }
}

void BlockReader::skipLine() {
    base_ += end_;
    begin_ = end_ = scanned_ = 0;
    while (!eof_) {
        readMore();
        const void *lf = std::memchr(bytes_, delimiter_, end_);
        if (lf) {
            begin_ = static_cast<std::size_t>(static_cast<const char *>(lf) - bytes_) + 1;
            return;
        }
        base_ += end_;
        end_ = 0;
    }
}

bool BlockReader::next(Block &block) {
    block = Block();
    for (;;) {
        if (begin_ < end_) {
            const char *from = bytes_ + begin_ + scanned_;
            const char *lf = static_cast<const char *>(memrchr(from, delimiter_, end_ - begin_ - scanned_));
            if (lf || eof_) {
                std::size_t stop = lf ? static_cast<std::size_t>(lf - bytes_) + 1 : end_;
                if (!ensureUnits(stop - begin_)) {
                    // No room for the units of the block: its first line
                    // alone, or, when that has none either, skipped.
                    const void *first = std::memchr(bytes_ + begin_, delimiter_, stop - begin_);
                    stop = first ? static_cast<std::size_t>(static_cast<const char *>(first) - bytes_) + 1 : stop;
                    if (!ensureUnits(stop - begin_)) {
                        begin_ = stop;
                        scanned_ = 0;
                        block.tooLong = true;
                        return true;
                    }
                }
                block.data = bytes_ + begin_;
                block.size = stop - begin_;
                begin_ = stop;
                scanned_ = 0;
                return true;
            }
            scanned_ = end_ - begin_;
        } else if (eof_) {
            return false;
        }
        if (begin_ > 0) {  // the partial line to the front
            std::memmove(bytes_, bytes_ + begin_, end_ - begin_);
            base_ += begin_;
            end_ -= begin_;
            begin_ = 0;
        }
        if (end_ == capacity_ && !grow()) {
            skipLine();
            block.tooLong = true;
            return true;
        }
        readMore();
        if (error_) return false;
    }
}

}  // namespace tool
