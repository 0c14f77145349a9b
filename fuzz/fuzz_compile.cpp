// Fuzz target: compiling alone. Input: flags byte, then the pattern. Every
// pattern either compiles or fails with a compile error (or 4 at the byte
// cap), traced, with nothing left allocated; the dump runs when the flags
// ask for a dumper.
#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzhost::Fields in(data, size);
    const std::u16string pattern = in.Next();
    fuzzhost::Begin(in.Flags());
    RE_HANDLE h = RE_NewPattern(pattern.c_str());
    fuzzhost::CheckCompile(h);
    if (h) fuzzhost::Check(RE_DeletePattern(h) == REE_OK, "RE_DeletePattern");
    fuzzhost::End();
    return 0;
}
