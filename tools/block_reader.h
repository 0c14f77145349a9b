// Reads a file descriptor in blocks of whole lines: one read(2) fills as
// much of the buffer as it can, and a block is everything up to the last
// line end read (a line feed, or NUL for -z). The buffer grows only for a line longer than it, and every
// byte it holds is counted against --max-memory (reserveMemory), together
// with the UTF-16 buffer of the same size beside it, so that a line is held
// at most once as UTF-8 and once as UTF-16. A line that cannot be held
// under the cap is skipped (read and dropped up to its line feed) and
// reported as such, and reading goes on after it.
#ifndef REGEXP_TOOL_BLOCK_READER_H
#define REGEXP_TOOL_BLOCK_READER_H

#include <cstddef>
#include <cstdint>

namespace tool {

class BlockReader {
public:
    struct Block {
        const char *data = nullptr;  // whole lines, each ending in a line feed but
        std::size_t size = 0;        // maybe the last line of the input
        bool tooLong = false;        // a single line was skipped instead
    };

    // Lines end in delimiter: a line feed, or NUL for -z.
    explicit BlockReader(int fd, char delimiter = '\n');
    ~BlockReader();
    BlockReader(const BlockReader &) = delete;
    BlockReader &operator=(const BlockReader &) = delete;

    // The next block; false at the end of the input or on a read error (then
    // error() is the errno value).
    bool next(Block &block);
    int error() const { return error_; }
    // Whether the first read(2) gave a NUL byte: grep's test for a binary
    // file. Known once next() has returned a block.
    bool firstReadHasNul() const { return firstNul_; }
    // The offset in the input of a byte of the last block.
    uint64_t offsetOf(const char *p) const { return base_ + static_cast<uint64_t>(p - bytes_); }
    // Room for as many UTF-16 units as the last block has bytes.
    char16_t *units() { return units_; }

private:
    bool grow();      // the bytes by half again, under the cap; false when it cannot
    bool ensureUnits(std::size_t n);  // room for n units, under the cap
    void readMore();  // reads after the kept bytes; sets eof_ at the end
    void skipLine();  // drops the kept bytes and the rest of their line

    // The buffers, kept by each thread from one input to the next (a fresh
    // pair per small file would cost more than reading it).
    struct Buffers {
        char *bytes = nullptr;
        char16_t *units = nullptr;
        std::size_t capacity = 0;      // bytes in bytes
        std::size_t unitCapacity = 0;  // units in units
        uint64_t reserved = 0;     // what the two count against the cap
        ~Buffers();
        void release();
    };
    static Buffers &threadBuffers();

    int fd_;
    char delimiter_;
    bool read_ = false, firstNul_ = false;
    Buffers &buffers_;
    char *&bytes_;
    char16_t *&units_;
    std::size_t &capacity_;
    std::size_t &unitCapacity_;
    uint64_t &reserved_;
    uint64_t base_ = 0;         // the input offset of bytes_[0]
    std::size_t begin_ = 0;     // the first byte not yet returned
    std::size_t end_ = 0;       // the end of the bytes read
    std::size_t scanned_ = 0;   // bytes after begin_ known to hold no line feed
    bool eof_ = false;
    int error_ = 0;
};

}  // namespace tool

#endif
