// Reads a file descriptor line by line through one buffer: a read(2) per
// 64 KiB, never per line. Memory is bounded by the longest line. Lines end
// in a line feed, or in NUL for -z.
#ifndef REGEXP_TOOL_LINE_READER_H
#define REGEXP_TOOL_LINE_READER_H

#include <cstddef>
#include <string_view>
#include <vector>

namespace tool {

class LineReader {
public:
    explicit LineReader(int fd, char delimiter = '\n');

    // The next line without its line feed; false at the end of the input or
    // on a read error (then error() is the errno value). A last line without
    // a line feed is still a line.
    bool next(std::string_view &line);
    int error() const { return error_; }
    // Whether the first block read held a NUL byte: grep's test for a
    // binary file. Known once next() has returned a line.
    bool firstBlockHasNul() const { return firstNul_; }

private:
    bool fill();  // reads more after the kept bytes; false at end or error

    int fd_;
    char delimiter_;
    bool filled_ = false;
    bool firstNul_ = false;
    std::vector<char> buf_;
    std::size_t begin_ = 0;  // first byte not yet returned
    std::size_t end_ = 0;    // end of the bytes read
    std::size_t scanned_ = 0;  // bytes after begin_ already known to hold no line feed
    bool eof_ = false;
    int error_ = 0;
};

}  // namespace tool

#endif
