// Fuzz target: compiling and matching. Input: flags byte, the pattern, a 0x00
// byte, the subject, and optionally a 0x00 byte and RE_MatchAt's parameters
// (three units: start, units cut from the end, option word). A match gives
// 1 or 2 (or 4 at the byte cap), the same answer twice, and groups whose
// texts lie in the subject; RE_MatchAt over the subject (units of value 0
// included) gives spans inside [0, length] that RE_Replace agrees with, and
// from 0 over a NUL-free subject what RE_Match gives; with Ignore Case (and
// flag 0x40), RE_Match gives the same again under RE_OPT_FOLD_ONCE.
#include "fuzz_host.h"

// The group texts of the match just made, separated by U+0001; ok false
// when the replacement ran out of memory.
static std::u16string Groups(RE_HANDLE h, bool *ok) {
    return fuzzhost::ReplaceText(h, u"\\1\x01\\2\x01\\3\x01\\4\x01\\5\x01\\6\x01\\7\x01\\8\x01\\9", ok);
}

// Ignore Case is on: the same subject under RE_OPT_FOLD_ONCE gives the
// same answer and group texts (the fuzz host's foldCase is pure), unless
// either ran into the byte cap.
static void MatchFoldedOnce(RE_HANDLE h, const std::u16string &subject, int ordinary,
                            uint32_t options) {
    bool ok = true;
    const std::u16string before = ordinary == REE_MATCH ? Groups(h, &ok) : std::u16string();
    RE_SetOptions(options | RE_OPT_FOLD_ONCE);
    const int once = fuzzhost::MatchAndCheck(h, subject, nullptr);
    if (!ok || fuzzhost::Cut(ordinary) || fuzzhost::Cut(once)) return;
    fuzzhost::Check(once == ordinary, "RE_OPT_FOLD_ONCE gave another result");
    if (once != REE_MATCH) return;
    const std::u16string after = Groups(h, &ok);
    if (ok) fuzzhost::Check(after == before, "RE_OPT_FOLD_ONCE gave other groups");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzhost::Fields in(data, size);
    const std::u16string pattern = in.Next();
    const std::u16string subject = in.Next();
    const std::u16string params = in.Next();
    fuzzhost::Begin(in.Flags());
    RE_HANDLE h = RE_NewPattern(pattern.c_str());
    fuzzhost::CheckCompile(h);
    if (h) {
        {
            if (in.Flags() & fuzzhost::kFlipCase) RE_SetOptions(RE_SetOptions(0) ^ RE_OPT_IGNORE_CASE);
            const int ordinary = fuzzhost::MatchAndCheck(h, subject, nullptr);
            const uint32_t before = RE_SetOptions(0);
            RE_SetOptions(before);
            if ((in.Flags() & fuzzhost::kFoldOnce) && (before & RE_OPT_IGNORE_CASE)) {
                MatchFoldedOnce(h, subject, ordinary, before);
                RE_SetOptions(before);
            }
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
