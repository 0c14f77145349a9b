// The session: a UTF-8 locale for towlower, the library with the capped
// allocator and the trace and dump sinks the options ask for, the class
// setters, the patterns, and then the dump, the graph or the search.
#include "session.h"

#include "capped_alloc.h"
#include "dot.h"
#include "dump_parser.h"
#include "search.h"

#include <regexp/regexp.hpp>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <unistd.h>

namespace tool {

namespace {

// -i folds through towlower, which knows more than ASCII only under a UTF-8
// LC_CTYPE: the user's locale when it is one, C.UTF-8 otherwise.
void useUtf8Ctype() {
    if (std::setlocale(LC_CTYPE, "") && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

void traceToStderr(int level, int code, std::string_view message) {
    while (!message.empty() && message.back() == '\n') message.remove_suffix(1);
    std::fprintf(stderr, "regexp: trace: level %d, code %d: %.*s\n", level, code,
                 static_cast<int>(message.size()), message.data());
}

// Command-line texts must be valid UTF-8: a U+FFFD in a pattern would be a
// silent change of its meaning.
bool decodeArgument(const std::string &what, const std::string &text, std::u16string &out) {
    if (regexp::appendUtf16(out, text) == 0) return true;
    std::fprintf(stderr, "regexp: %s is not valid UTF-8\n", what.c_str());
    return false;
}

bool applySetter(regexp::Library &lib, const char *name, const std::optional<std::string> &value,
                 void (regexp::Library::*setter)(std::u16string_view)) {
    if (!value) return true;
    std::u16string chars;
    if (!decodeArgument(std::string("--") + name, *value, chars)) return false;
    try {
        (lib.*setter)(chars);
    } catch (const regexp::Error &e) {
        std::fprintf(stderr, "regexp: --%s: %s\n", name, e.what());
        return false;
    }
    return true;
}

bool applySetters(regexp::Library &lib, const Options &o) {
    using L = regexp::Library;
    return applySetter(lib, "special-chars", o.specialChars, &L::setSpecialChars) &&
           applySetter(lib, "word-chars", o.wordChars, &L::setWordChars) &&
           applySetter(lib, "digit-chars", o.digitChars, &L::setDigitChars) &&
           applySetter(lib, "lowercase-chars", o.lowercaseChars, &L::setLowercaseChars) &&
           applySetter(lib, "uppercase-chars", o.uppercaseChars, &L::setUppercaseChars);
}

bool compilePatterns(const Options &o, std::vector<regexp::Pattern> &patterns) {
    unsigned flags = (o.ignoreCase ? regexp::ignoreCase : 0u) | (o.lineRegexp ? regexp::exactMatch : 0u);
    for (const std::string &text : o.patterns) {
        std::u16string pattern;
        if (!decodeArgument("the pattern", text, pattern)) return false;
        try {
            patterns.emplace_back(std::u16string_view(pattern), flags);
        } catch (const regexp::Error &e) {
            std::fprintf(stderr, "regexp: bad pattern: %s\n", e.what());
            if (e.code() == REE_NOMEMORY)
                std::fprintf(stderr, "regexp: the library may hold at most %llu bytes (--max-memory)\n",
                             static_cast<unsigned long long>(memoryCap()));
            return false;
        }
    }
    return true;
}

int printDot(const std::string &dump, const std::string &pattern) {
    std::string error;
    std::optional<Automaton> a = parseDump(dump, error);
    if (!a) {
        std::fprintf(stderr, "regexp: --dot: %s\n", error.c_str());
        return 2;
    }
    std::fputs(renderDot(*a, pattern).c_str(), stdout);
    return 0;
}

}  // namespace

int runSession(const Options &o) {
    useUtf8Ctype();
    setMemoryCap(o.maxMemory);
    std::vector<std::string> dumps;
    regexp::Host host;
    host.malloc = cappedMalloc;
    host.free = cappedFree;
    if (o.trace) host.trace = traceToStderr;
    if (o.dump || o.dot) host.dump = [&dumps](std::string_view d) { dumps.emplace_back(d); };

    std::optional<regexp::Library> lib;
    try {
        lib.emplace(std::move(host));
    } catch (const regexp::Error &e) {
        std::fprintf(stderr, "regexp: cannot initialise the library: %s\n", e.what());
        return 2;
    }
    lib->setMatchLimit(o.maxSteps);
    std::vector<regexp::Pattern> patterns;  // destroyed before lib
    if (!applySetters(*lib, o) || !compilePatterns(o, patterns)) return 2;

    if (o.dot) return printDot(dumps.at(0), o.patterns.at(0));
    if (o.dump) {
        for (const std::string &d : dumps) std::fputs(d.c_str(), stdout);
        return 0;
    }
    std::u16string templ;
    if (o.replace && !decodeArgument("the replacement template", *o.replace, templ)) return 2;
    // Lines reach a terminal as they are found; anything else gets them in
    // large writes.
    if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    return Search(o, patterns, std::move(templ)).run();
}

}  // namespace tool
