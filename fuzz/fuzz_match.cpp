// Fuzz target: compiling and matching. Input: flags byte, the pattern, a 0x00
// byte, the subject, and optionally a 0x00 byte and RE_MatchAt's parameters
// (three units: start, units cut from the end, option word). A match gives
// 1 or 2 (or 4 at the byte cap), the same answer twice, and groups whose
// texts lie in the subject; RE_MatchAt over the subject (units of value 0
// included) gives spans inside [0, length] that RE_Replace agrees with, and
// from 0 over a NUL-free subject what RE_Match gives.
#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzhost::Fields in(data, size);
    const std::u16string pattern = in.Next();
    const std::u16string subject = in.Next();
    const std::u16string params = in.Next();
    fuzzhost::Begin(in.Flags());
    RE_HANDLE h = RE_NewPattern(pattern.c_str());
    fuzzhost::CheckCompile(h);
    if (h) {
        if (fuzzhost::WorthMatching(fuzzhost::Alloc().liveBytes, subject.size())) {
            if (in.Flags() & fuzzhost::kFlipCase) RE_SetOptions(RE_SetOptions(0) ^ RE_OPT_IGNORE_CASE);
            fuzzhost::MatchAndCheck(h, subject, nullptr);
            fuzzhost::CheckMatchAtAgrees(h, subject);
            // start may pass length by one, to meet the refusal.
            const uint32_t size16 = uint32_t(subject.size());
            const uint32_t cut = params.size() > 1 ? params[1] % (size16 + 1) : 0;
            const uint32_t length = size16 - cut;
            const uint32_t start = params.size() > 0 ? params[0] % (length + 2) : 0;
            const uint32_t options = params.size() > 2 ? params[2] : RE_SetOptions(0);
            if (params.size() <= 2) RE_SetOptions(options);
            fuzzhost::MatchAtAndCheck(h, subject, length, start, options);
        }
        fuzzhost::Check(RE_DeletePattern(h) == REE_OK, "RE_DeletePattern");
    }
    fuzzhost::End();
    return 0;
}
