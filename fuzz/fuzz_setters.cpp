// Fuzz target: the options, the special characters and the class setters
// driven by the input, with a failing allocation when the input asks for
// one. Input: flags byte, then a control field (unit 0: which setters run,
// bits 0-4 for special characters, word, digit, lowercase, uppercase; unit 1:
// the host allocation that fails, 0 for none; unit 2: the option word at
// match time), then the fields special characters, word, digit, lowercase,
// uppercase, pattern, subject, template. A compiled pattern never depends on
// the tables afterwards: changing them again leaves its answer as it was.
#include "fuzz_host.h"

namespace {

int RunSetter(int (*setter)(const RE_CHAR *), const std::u16string &chars) {
    const int r = setter(chars.c_str());
    fuzzhost::CheckSetter(r);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzhost::Fields in(data, size);
    const std::u16string control = in.Next();
    const std::u16string specials = in.Next();
    const std::u16string word = in.Next();
    const std::u16string digit = in.Next();
    const std::u16string lower = in.Next();
    const std::u16string upper = in.Next();
    const std::u16string pattern = in.Next();
    const std::u16string subject = in.Next();
    const std::u16string templ = in.Next();
    const unsigned mask = control.size() > 0 ? control[0] : 0;
    const long failAt = control.size() > 1 ? control[1] : 0;
    const uint32_t matchOptions = control.size() > 2 ? control[2] & 3u : 0;

    fuzzhost::Begin(in.Flags());
    fuzzhost::Alloc().failAt = failAt;
    if (mask & 1) {
        const int r = RE_SetSpecialChars(specials.c_str());
        const size_t n = std::u16string(specials.c_str()).size();
        fuzzhost::Check(r == (n == 15 ? REE_OK : REE_BADPARAM), "RE_SetSpecialChars");
    }
    if (mask & 2) RunSetter(RE_SetWordChars, word);
    if (mask & 4) RunSetter(RE_SetDigitChars, digit);
    if (mask & 8) RunSetter(RE_SetLowercaseChars, lower);
    if (mask & 16) RunSetter(RE_SetUppercaseChars, upper);

    RE_HANDLE h = RE_NewPattern(pattern.c_str());
    fuzzhost::CheckCompile(h);
    if (h) {
        RE_SetOptions(matchOptions);
        {
            const int r1 = fuzzhost::MatchAndCheck(h, subject, &templ);
            // Tables changed after compiling do not reach the pattern.
            RE_SetWordChars(u"");
            RE_SetDigitChars(u"#");
            RE_SetLowercaseChars(u"");
            RE_SetUppercaseChars(u"");
            RE_SetSpecialChars(u"^$\\.[-]*+?(){}|");
            const int r2 = RE_Match(h, subject.c_str());
            fuzzhost::CheckMatch(r2, h);
            if (!fuzzhost::Cut(r1) && !fuzzhost::Cut(r2))
                fuzzhost::Check(r1 == r2, "a table changed after compiling changed the match");
        }
        fuzzhost::Check(RE_DeletePattern(h) == REE_OK, "RE_DeletePattern");
    }
    fuzzhost::End();
    return 0;
}
