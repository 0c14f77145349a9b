// Output through write(2), remembering the first failure.
#include "output.h"

#include <atomic>
#include <cerrno>
#include <unistd.h>

namespace tool {

namespace {

std::atomic<int> g_outputError{0};

// Writes all bytes; the errno value of a failure, or 0.
int writeAll(int fd, const char *p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return errno;
        if (w == 0) return EIO;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return 0;
}

}  // namespace

bool writeOut(const std::string &text) {
    if (g_outputError.load(std::memory_order_relaxed)) return false;
    int e = writeAll(STDOUT_FILENO, text.data(), text.size());
    if (e == 0) return true;
    int none = 0;
    g_outputError.compare_exchange_strong(none, e);
    return false;
}

void writeErr(const std::string &text) { (void)writeAll(STDERR_FILENO, text.data(), text.size()); }

int outputError() { return g_outputError.load(std::memory_order_relaxed); }

}  // namespace tool
