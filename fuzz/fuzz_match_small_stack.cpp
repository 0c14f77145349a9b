// Fuzz target: fuzz_match's input and checks, each input run on a thread of
// its own whose stack is small (256 KiB, or REGEXP_FUZZ_STACK_KIB KiB), as
// a host's worker thread may have: a walk whose depth follows the pattern
// overflows it where the main thread's 8 MiB would hide the fault.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#define LLVMFuzzerTestOneInput FuzzMatchOnAnyStack
#include "fuzz_match.cpp"
#undef LLVMFuzzerTestOneInput

namespace {

struct Input {
    const uint8_t *data;
    size_t size;
};

void *RunInput(void *arg) {
    const Input *in = static_cast<const Input *>(arg);
    FuzzMatchOnAnyStack(in->data, in->size);
    return nullptr;
}

size_t StackBytes() {
    const char *kib = std::getenv("REGEXP_FUZZ_STACK_KIB");
    const long n = kib ? std::strtol(kib, nullptr, 10) : 0;
    return size_t(n >= 16 ? n : 256) * 1024;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const size_t stack = StackBytes();
    Input in{data, size};
    pthread_attr_t attr;
    pthread_t thread;
    fuzzhost::Check(pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, stack) == 0,
                    "a thread's stack size");
    fuzzhost::Check(pthread_create(&thread, &attr, RunInput, &in) == 0, "a thread");
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    return 0;
}
