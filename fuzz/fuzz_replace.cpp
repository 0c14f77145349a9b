// Fuzz target: compiling, matching and replacing. Input: flags byte, then the
// fields pattern, subject, template and a second subject, separated by 0x00
// bytes. The template's expansion must equal the harness's own expansion
// from the group texts; a second match on another subject replaces the
// first one's data, and after no match RE_Replace reports 2.
#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzhost::Fields in(data, size);
    const std::u16string pattern = in.Next();
    const std::u16string subject = in.Next();
    const std::u16string templ = in.Next();
    const std::u16string second = in.Next();
    fuzzhost::Begin(in.Flags());
    RE_HANDLE h = RE_NewPattern(pattern.c_str());
    fuzzhost::CheckCompile(h);
    if (h) {
        if (in.Flags() & fuzzhost::kFlipCase) RE_SetOptions(RE_SetOptions(0) ^ RE_OPT_IGNORE_CASE);
        fuzzhost::MatchAndCheck(h, subject, &templ);
        fuzzhost::MatchAndCheck(h, second, &templ);
        fuzzhost::Check(RE_DeletePattern(h) == REE_OK, "RE_DeletePattern");
    }
    fuzzhost::End();
    return 0;
}
