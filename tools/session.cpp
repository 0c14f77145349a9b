// The session: a UTF-8 locale for towlower, the library with the capped
// allocator and the trace and dump sinks the options ask for, the class
// setters, the patterns, and then the dump, the graph or the search.
#include "session.h"

#include "capped_alloc.h"
#include "dot.h"
#include "dump_parser.h"
#include "fold_table.h"
#include "prefilter.h"
#include "pattern_text.h"
#include "search.h"

#include <regexp/regexp.hpp>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <mutex>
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

// The C++ interface keeps the last error message of a trace in one string;
// search workers reach it only when a match fails (out of memory), but may
// at the same time, so those traces are taken one at a time. Entry traces
// only read, and pass straight through.
std::mutex g_errorTraceMutex;
void RE_CALL serialisedTrace(int level, int code, const char *message) {
    if (level < TRACE_ERROR) {
        regexp::detail::traceThunk(level, code, message);
        return;
    }
    std::lock_guard<std::mutex> lock(g_errorTraceMutex);
    regexp::detail::traceThunk(level, code, message);
}

// Installs the table regexp::Library installed, with the serialised trace.
// Before any setter: a second RE_Init releases the class strings.
bool installSerialisedTrace(bool dumping) {
    RE_CALLBACKS table = {};
    table.trace = serialisedTrace;
    table.malloc = cappedMalloc;
    table.free = cappedFree;
    table.reserved3 = regexp::detail::reserved;
    table.reserved4 = regexp::detail::reserved;
    table.reserved5 = regexp::detail::reserved;
    table.foldCase = tableFold;
    table.dumper = dumping ? regexp::detail::dumperThunk : nullptr;
    return RE_Init(&table) == REE_OK;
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

// The special characters the patterns are read with.
Specials specialsOf(const Options &o) {
    Specials s = Specials::defaults();
    if (!o.specialChars) return s;
    const std::u16string chars = regexp::toUtf16(*o.specialChars);
    if (chars.size() == 15)  // else the setter has refused them already
        for (int i = 0; i < 15; ++i) s.chars[i] = chars[static_cast<std::size_t>(i)];
    return s;
}

void printWarnings(const Options &o, unsigned warnings, const Specials &specials) {
    if (o.noWarnings || o.noMessages) return;
    for (unsigned bit = 1; bit <= kWarnGroupOption; bit <<= 1)
        if (warnings & bit)
            std::fprintf(stderr, "regexp: warning: %s\n",
                         warningText(static_cast<Warning>(bit), specials).c_str());
}

// The message of a pattern that does not compile, with a caret under the
// place where it stopped.
void reportBadPattern(const std::string &pattern, const std::string &message, int code,
                      std::size_t offset) {
    std::fprintf(stderr, "regexp: bad pattern: %s at offset %zu (code %d)\n%s", message.c_str(),
                 offset, code, caretLines(pattern, offset).c_str());
}

// The texts the library compiles, after -F and the range splitting; the
// warnings are printed once for all patterns.
bool preparePatterns(const Options &o, std::vector<PreparedText> &texts) {
    const Specials specials = specialsOf(o);
    unsigned warnings = 0;
    for (const std::string &text : o.patterns) {
        std::u16string pattern;
        if (!decodeArgument("the pattern", text, pattern)) return false;
        PreparedText prepared;
        if (pattern.empty()) {
            // As grep, an empty pattern matches every line, at every place:
            // the library refuses an empty text, and "()" is the empty string.
            prepared.text = {specials.groupOpen(), specials.groupClose()};
            prepared.origin = {0, 0, 0};
            texts.push_back(std::move(prepared));
            continue;
        }
        if (o.fixedStrings) {
            prepared.text = escapeLiteral(pattern, specials);
            for (std::size_t k = 0; k < pattern.size(); ++k)  // each unit, and its escape
                prepared.origin.insert(prepared.origin.end(), specials.isSpecial(pattern[k]) ? 2 : 1, k);
            prepared.origin.push_back(pattern.size());
            texts.push_back(std::move(prepared));
            continue;
        }
        std::string error;
        std::size_t at = 0;
        if (!preparePattern(pattern, specials, prepared, warnings, error, at)) {
            printWarnings(o, warnings, specials);
            std::fprintf(stderr, "regexp: bad pattern: %s\n%s", error.c_str(), caretLines(text, at).c_str());
            return false;
        }
        texts.push_back(std::move(prepared));
    }
    printWarnings(o, warnings, specials);
    return true;
}

}  // namespace

bool compilePatterns(const Options &o, const std::vector<PreparedText> &texts,
                     std::vector<regexp::Pattern> &patterns) {
    unsigned flags = (o.ignoreCase ? regexp::ignoreCase : 0u) | (o.lineRegexp ? regexp::exactMatch : 0u);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        try {
            patterns.emplace_back(std::u16string_view(texts[i].text), flags);
        } catch (const regexp::Error &e) {
            if (e.offset() < 0) {  // not a place in the text: out of memory
                std::fprintf(stderr, "regexp: bad pattern: %s\n", e.what());
            } else {
                // Back to the pattern as given, before -F and the range splitting.
                std::size_t offset = static_cast<std::size_t>(e.offset());
                if (offset < texts[i].origin.size()) offset = texts[i].origin[offset];
                reportBadPattern(o.patterns[i], e.message(), e.code(), offset);
            }
            if (e.code() == REE_NOMEMORY)
                std::fprintf(stderr, "regexp: the library may hold at most %llu bytes (--max-memory)\n",
                             static_cast<unsigned long long>(memoryCap()));
            return false;
        }
    }
    return true;
}

namespace {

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
    buildFoldTable();
    setMemoryCap(o.maxMemory);
    std::vector<std::string> dumps;
    regexp::Host host;
    host.malloc = cappedMalloc;
    host.free = cappedFree;
    host.foldCase = tableFold;  // towlower through a table: pure, so RE_OPT_FOLD_ONCE
    if (o.trace) host.trace = traceToStderr;
    if (o.dump || o.dot) host.dump = [&dumps](std::string_view d) { dumps.emplace_back(d); };

    std::optional<regexp::Library> lib;
    try {
        lib.emplace(std::move(host));
    } catch (const regexp::Error &e) {
        std::fprintf(stderr, "regexp: cannot initialise the library: %s\n", e.what());
        return 2;
    }
    // One set of patterns per search worker: a pattern serves one thread at
    // a time. All are destroyed before lib.
    const unsigned jobs = (o.dump || o.dot) ? 1 : searchJobs(o);
    if (jobs > 1 && !installSerialisedTrace(o.dump || o.dot)) {
        std::fprintf(stderr, "regexp: cannot initialise the library\n");
        return 2;
    }
    std::vector<std::vector<regexp::Pattern>> sets(jobs);
    std::vector<PreparedText> texts;
    lib->setMatchLimit(o.maxSteps);
    if (!applySetters(*lib, o) || !preparePatterns(o, texts)) return 2;
    for (std::vector<regexp::Pattern> &set : sets)
        if (!compilePatterns(o, texts, set)) return 2;

    if (o.dot) return printDot(dumps.at(0), o.patterns.at(0));
    if (o.dump) {
        for (const std::string &d : dumps) std::fputs(d.c_str(), stdout);
        return 0;
    }
    std::u16string templ;
    if (o.replace && !decodeArgument("the replacement template", *o.replace, templ)) return 2;
    const bool terminal = isatty(STDOUT_FILENO);
    std::u16string wordChars;
    if (o.wordChars) decodeArgument("--word-chars", *o.wordChars, wordChars);
    else wordChars = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";  // the library's default
    SearchConfig config = makeSearchConfig(o, std::move(templ), wordChars, terminal);
    // The prefilter reads the texts with the default special characters.
    if (!o.specialChars) {
        std::vector<std::u16string> prepared;
        for (const PreparedText &t : texts) prepared.push_back(t.text);
        bool exact = false;
        config.literals = requiredLiterals(prepared, o.ignoreCase, !o.digitChars, &exact);
        config.literalsMatch = exact && !o.lineRegexp && !o.wordRegexp;
        config.emptyOnly = onlyEmptyLines(prepared);
        config.hasFirstByte = !o.nullData && firstByteTest(prepared, o.ignoreCase, o.lineRegexp, !o.digitChars,
                                                           config.firstByte);
    }
    std::vector<Matcher> matchers;
    for (std::vector<regexp::Pattern> &set : sets) matchers.emplace_back(std::move(set));
    return runSearch(config, matchers);
}

}  // namespace tool
