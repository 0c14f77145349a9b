// Fuzz target: compiling and matching. Input: flags byte, the pattern, a 0x00
// byte, the subject. A match gives 1 or 2 (or 4 at the byte cap), the same
// answer twice, and groups whose texts lie in the subject.
#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzhost::Fields in(data, size);
    const std::u16string pattern = in.Next();
    const std::u16string subject = in.Next();
    fuzzhost::Begin(in.Flags());
    RE_HANDLE h = RE_NewPattern(pattern.c_str());
    fuzzhost::CheckCompile(h);
    if (h) {
        if (fuzzhost::WorthMatching(fuzzhost::Alloc().liveBytes, subject.size())) {
            if (in.Flags() & fuzzhost::kFlipCase) RE_SetOptions(RE_SetOptions(0) ^ RE_OPT_IGNORE_CASE);
            fuzzhost::MatchAndCheck(h, subject, nullptr);
        }
        fuzzhost::Check(RE_DeletePattern(h) == REE_OK, "RE_DeletePattern");
    }
    fuzzhost::End();
    return 0;
}
