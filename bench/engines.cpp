// The engines: this library through its C interface (also with
// RE_OPT_FOLD_ONCE on the Ignore Case workloads), and the peers (RE2 on
// UTF-8, RE2 forced onto its thread simulation by a tiny memory budget,
// PCRE2's interpreter and JIT and ICU's RegexMatcher on UTF-16, Boost.Regex
// and std::regex on 8-bit text).
#include "engines.h"

#include <regexp/regexp.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <regex>

#ifdef BENCH_HAVE_RE2
#include <re2/re2.h>
#endif
#ifdef BENCH_HAVE_PCRE2
// Must come before pcre2.h, which uses it to map the generic names such as pcre2_match to their
// 16-bit versions.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>
#endif
#ifdef BENCH_HAVE_BOOST
#include <boost/regex.hpp>
#endif
#ifdef BENCH_HAVE_ICU
#include <unicode/regex.h>
#include <unicode/unistr.h>
#endif

namespace bench {

// Builds the one-line form used in the cross-check messages. Groups are numbered from 1, and a
// text of more than 40 bytes is replaced by its length, so a long capture does not flood the
// output.
std::string Describe(const Answer &a) {
    if (a.error) return "error: " + a.message;
    std::string s = a.matched ? "match" : "no match";
    for (size_t i = 0; i < a.groups.size(); ++i)
        s += " \\" + std::to_string(i + 1) + "=" +
             (a.groups[i].size() <= 40 ? "\"" + a.groups[i] + "\""
                                       : std::to_string(a.groups[i].size()) + " chars");
    return s;
}

// Keeps the low 8 bits of each unit, so units up to U+00FF map one to one: U+00E9 becomes the byte
// E9. The results are comparable with the groups of the 8-bit engines.
static std::string Narrow(const char16_t *s, size_t n) {
    std::string out(n, '\0');
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(s[i]);
    return out;
}

// ------------------------------------------------------------ this library

static void *HostMalloc(uint32_t size) { return std::malloc(size); }
static void HostFree(void *p) { std::free(p); }
static void HostReserved() {}
// towlower follows the C locale in force, so the folding of letters outside ASCII depends on
// LC_CTYPE.
static unsigned HostFold(unsigned c) { return static_cast<unsigned>(std::towlower(c)); }
static int g_nodes = 0;
// Looks at the format string alone and never reads the arguments. The count therefore rests on the
// library making one call whose format starts with "Node: " for each node it dumps.
static int CountingDumper(const char *format, ...) {
    if (std::strncmp(format, "Node: ", 6) == 0) ++g_nodes;
    return 0;
}

// The initialiser is positional, so its order must follow the fields of RE_CALLBACKS. The first
// entry, the trace callback, stays null.
static RE_CALLBACKS Table(int (*dumper)(const char *, ...)) {
    return RE_CALLBACKS{nullptr, HostMalloc, HostFree, HostReserved, HostReserved,
                        HostReserved, HostFold, dumper};
}

void InitOurHost() {
    const RE_CALLBACKS cb = Table(nullptr);
    RE_Init(&cb);
}

// Compiles the pattern once with the counting dumper installed, then puts the normal host table
// back so that later compiles do not pay for dumping. It also leaves the library's options at 0,
// so code that needs others must set them again.
int NodeCount(const std::string &pattern) {
    const RE_CALLBACKS counting = Table(CountingDumper);
    RE_Init(&counting);
    g_nodes = 0;
    RE_SetOptions(0);
    RE_DeletePattern(RE_NewPattern(Widen(pattern).c_str()));
    InitOurHost();
    return g_nodes;
}

// Owns the pattern handle and remembers the options it was compiled with. The options are a
// setting of the library, not an argument of RE_Match, so both methods set them again before
// matching; otherwise a pattern compiled in between could leave different ones in force.
class OursCompiled : public Compiled {
public:
    OursCompiled(RE_HANDLE p, uint32_t options) : m_p(p), m_options(options) {}
    ~OursCompiled() override { RE_DeletePattern(m_p); }
    // Passes no length, so the data behind the view must end in a NUL. An error code also comes
    // out as false; Read is the method that tells the two apart.
    bool Match(std::string_view, std::u16string_view s16) override {
        RE_SetOptions(m_options);
        return RE_Match(m_p, s16.data()) == REE_MATCH;
    }
    Answer Read(std::string_view, std::u16string_view s16, int groups) override {
        Answer a;
        RE_SetOptions(m_options);
        const int rc = RE_Match(m_p, s16.data());
        if (rc != REE_MATCH && rc != REE_NOMATCH) {
            a.error = true;
            a.message = "code " + std::to_string(rc);
            return a;
        }
        a.matched = rc == REE_MATCH;
        if (!a.matched) return a;
        // Fetches each group by expanding a template that holds just its reference, such as \2 for
        // group 2. The reference is a single digit built from '0' + g, so groups must not exceed
        // 9.
        for (int g = 1; g <= groups; ++g) {
            const std::u16string t = u"\\" + std::u16string(1, char16_t(u'0' + g));
            RE_CHAR *text = RE_Replace(m_p, t.c_str());
            a.groups.push_back(Narrow(text, std::char_traits<char16_t>::length(text)));
            // The text came from the library and goes back through its own release call, after
            // Narrow has copied it.
            RE_FreeReplacement(text);
        }
        return a;
    }

private:
    RE_HANDLE m_p;
    uint32_t m_options;
};

class Ours : public Engine {
public:
    std::string Name() const override { return "regexp"; }
    std::unique_ptr<Compiled> Compile(const std::string &ours, const std::string &, bool icase,
                                      std::string *why) override {
        return CompileWith(ours, icase ? RE_OPT_IGNORE_CASE : 0, why);
    }

protected:
    // Shared by both variants of this library. The options must be set before RE_NewPattern, and
    // the same value goes to OursCompiled so that matching uses what compiling used.
    static std::unique_ptr<Compiled> CompileWith(const std::string &ours, uint32_t options,
                                                 std::string *why) {
        RE_SetOptions(options);
        RE_HANDLE p = RE_NewPattern(Widen(ours).c_str());
        if (!p) {
            *why = "code " + std::to_string(RE_GetLastError());
            return nullptr;
        }
        return std::make_unique<OursCompiled>(p, options);
    }
};

// The same with RE_OPT_FOLD_ONCE (towlower is pure), on the Ignore Case
// workloads only: the exact-case engines over folded units.
class OursFoldOnce : public Ours {
public:
    std::string Name() const override { return "regexp_foldonce"; }
    std::unique_ptr<Compiled> Compile(const std::string &ours, const std::string &, bool icase,
                                      std::string *why) override {
        // A null result with a reason makes the callers skip or mark this combination; it does not
        // count as a disagreement.
        if (!icase) {
            *why = "not an Ignore Case workload";
            return nullptr;
        }
        return CompileWith(ours, RE_OPT_IGNORE_CASE | RE_OPT_FOLD_ONCE, why);
    }
};

// -------------------------------------------------------------------- RE2

#ifdef BENCH_HAVE_RE2
class Re2Compiled : public Compiled {
public:
    // m_re is declared before m_sub and so is initialised first, which the size of m_sub depends
    // on. The extra slot is for the whole match: a pattern with two groups gets three entries.
    explicit Re2Compiled(std::unique_ptr<re2::RE2> re)
        : m_re(std::move(re)), m_sub(size_t(m_re->NumberOfCapturingGroups()) + 1) {}
    // Asks for all the submatches even when just the yes or no is used, so the timed call includes
    // the work of finding the groups.
    bool Match(std::string_view s8, std::u16string_view) override {
        return m_re->Match(re2::StringPiece(s8.data(), s8.size()), 0, s8.size(),
                           re2::RE2::UNANCHORED, m_sub.data(), static_cast<int>(m_sub.size()));
    }
    Answer Read(std::string_view s8, std::u16string_view s16, int groups) override {
        Answer a;
        a.matched = Match(s8, s16);
        if (!a.matched) return a;
        // A group that took no part has a null data pointer and reads as "". The pieces point into
        // the subject, so they are copied into strings here.
        for (int g = 1; g <= groups && g < int(m_sub.size()); ++g)
            a.groups.push_back(m_sub[size_t(g)].data() ? std::string(m_sub[size_t(g)]) : "");
        return a;
    }

private:
    std::unique_ptr<re2::RE2> m_re;
    std::vector<re2::StringPiece> m_sub;
};

// One class for both rows: m_nfa changes the name and the memory budget that Compile starts from.
class Re2 : public Engine {
public:
    explicit Re2(bool nfa) : m_nfa(nfa) {}
    std::string Name() const override { return m_nfa ? "re2_nfa" : "re2"; }
    std::unique_ptr<Compiled> Compile(const std::string &, const std::string &peer, bool icase,
                                      std::string *why) override {
        // The thread simulation: the smallest budget that still holds the
        // program leaves the DFA no room, so every search falls back.
        for (int64_t mem = m_nfa ? 1024 : 8 << 20; mem <= (int64_t(1) << 30); mem *= 2) {
            // The budget doubles on each pass: from 8 MiB for the normal engine, from 1 KiB for
            // the thread simulation, up to 1 GiB.
            re2::RE2::Options o;
            // Failed attempts are expected while the budget grows, and RE2 would otherwise log
            // each of them.
            o.set_log_errors(false);
            o.set_case_sensitive(!icase);
            o.set_max_mem(mem);
            auto re = std::make_unique<re2::RE2>(peer, o);
            if (re->ok()) return std::make_unique<Re2Compiled>(std::move(re));
            *why = re->error();
            // More memory helps only a pattern that was too large; another error, such as bad
            // syntax, would come back at any budget.
            if (re->error_code() != re2::RE2::ErrorPatternTooLarge) break;
        }
        return nullptr;
    }

private:
    bool m_nfa;
};
#endif

// ------------------------------------------------------------------ PCRE2

#ifdef BENCH_HAVE_PCRE2
class PcreCompiled : public Compiled {
public:
    // The match data is sized from the pattern, so its offset vector has room for every group and
    // a successful match does not return 0. The object takes over code and frees it in the
    // destructor.
    PcreCompiled(pcre2_code *code, bool jit)
        : m_code(code), m_jit(jit), m_data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
    ~PcreCompiled() override {
        pcre2_match_data_free(m_data);
        pcre2_code_free(m_code);
    }
    // Returns PCRE2's own result: one more than the highest group that was set, or a negative code
    // for no match or an error. pcre2_jit_match needs a pattern that was JIT compiled, which
    // Pcre::Compile ensures; PCRE2_NO_JIT holds the other row to the interpreter.
    int Run(std::u16string_view s16) {
        auto subject = reinterpret_cast<PCRE2_SPTR>(s16.data());
        return m_jit ? pcre2_jit_match(m_code, subject, s16.size(), 0, 0, m_data, nullptr)
                     : pcre2_match(m_code, subject, s16.size(), 0, PCRE2_NO_JIT, m_data, nullptr);
    }
    bool Match(std::string_view, std::u16string_view s16) override { return Run(s16) > 0; }
    Answer Read(std::string_view, std::u16string_view s16, int groups) override {
        Answer a;
        const int rc = Run(s16);
        // No match is a normal answer; other negative codes, such as reaching the match limit,
        // mean that the engine gave up.
        if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) {
            PCRE2_UCHAR buf[128];
            pcre2_get_error_message(rc, buf, 128);
            a.error = true;
            a.message = Narrow(reinterpret_cast<const char16_t *>(buf),
                               std::char_traits<char16_t>::length(
                                   reinterpret_cast<const char16_t *>(buf)));
            return a;
        }
        a.matched = rc > 0;
        if (!a.matched) return a;
        PCRE2_SIZE *ov = pcre2_get_ovector_pointer(m_data);
        for (int g = 1; g <= groups; ++g) {
            // Both offsets are read before the test, so groups must not exceed the number of
            // groups in the pattern. The test covers two cases: for (a)|(b), the subject "a" gives
            // rc 2, so group 2 is past the end, while "b" gives rc 3 with group 1 unset.
            const PCRE2_SIZE b = ov[2 * g], e = ov[2 * g + 1];
            a.groups.push_back(g < rc && b != PCRE2_UNSET ? Narrow(s16.data() + b, e - b) : "");
        }
        return a;
    }

private:
    pcre2_code *m_code;
    bool m_jit;
    pcre2_match_data *m_data;
};

class Pcre : public Engine {
public:
    explicit Pcre(bool jit) : m_jit(jit) {}
    std::string Name() const override { return m_jit ? "pcre2_jit" : "pcre2"; }
    // Lets the match benchmarks leave out workloads marked as unfit for backtracking engines.
    bool Backtracking() const override { return true; }
    std::unique_ptr<Compiled> Compile(const std::string &, const std::string &peer, bool icase,
                                      std::string *why) override {
        const std::u16string p = Widen(peer);
        int err = 0;
        PCRE2_SIZE off = 0;
        pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(p.data()), p.size(),
                                         icase ? PCRE2_CASELESS : 0, &err, &off, nullptr);
        if (!code) {
            *why = "pcre2 compile error " + std::to_string(err);
            return nullptr;
        }
        // The row must not fall back to the interpreter under the JIT's name, so a failed JIT
        // compile refuses the pattern. The code has no owner yet and is freed by hand.
        if (m_jit && pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) != 0) {
            pcre2_code_free(code);
            *why = "no JIT";
            return nullptr;
        }
        return std::make_unique<PcreCompiled>(code, m_jit);
    }

private:
    bool m_jit;
};
#endif

// -------------------------------------------------------------------- ICU

#ifdef BENCH_HAVE_ICU
// The subject is aliased, not copied: a read-only UnicodeString over the
// UTF-16 units, which the matcher reads through.
class IcuCompiled : public Compiled {
public:
    explicit IcuCompiled(std::unique_ptr<icu::RegexMatcher> m) : m_m(std::move(m)) {}
    // 1 on a match, 0 on none, -1 when ICU gave up (a limit).
    int Run(std::u16string_view s16) {
        UErrorCode status = U_ZERO_ERROR;
        // The matcher keeps a reference to m_input rather than a copy, which is why the string is
        // a member and not a local. The units behind it must stay alive while the matcher reads
        // them.
        m_input.setTo(false, s16.data(), static_cast<int32_t>(s16.size()));
        // Sends the matcher back to the start of the input; without it find would continue after
        // the previous match.
        m_m->reset(m_input);
        const bool found = m_m->find(status);
        // Kept so that Read can name the error after Run has reduced it to -1.
        m_status = status;
        return U_FAILURE(status) ? -1 : found;
    }
    bool Match(std::string_view, std::u16string_view s16) override { return Run(s16) > 0; }
    Answer Read(std::string_view, std::u16string_view s16, int groups) override {
        Answer a;
        const int rc = Run(s16);
        if (rc < 0) {
            a.error = true;
            a.message = u_errorName(m_status);
            return a;
        }
        a.matched = rc > 0;
        if (!a.matched) return a;
        for (int g = 1; g <= groups; ++g) {
            UErrorCode status = U_ZERO_ERROR;
            // ICU gives -1 as the start of a group that took no part, and that reads as "". The
            // offsets count UTF-16 units, so they index s16 directly.
            const int32_t b = m_m->start(g, status), e = m_m->end(g, status);
            a.groups.push_back(U_SUCCESS(status) && b >= 0 ? Narrow(s16.data() + b, size_t(e - b))
                                                           : "");
        }
        return a;
    }

private:
    std::unique_ptr<icu::RegexMatcher> m_m;
    icu::UnicodeString m_input;
    UErrorCode m_status = U_ZERO_ERROR;
};

class Icu : public Engine {
public:
    std::string Name() const override { return "icu"; }
    bool Backtracking() const override { return true; }
    std::unique_ptr<Compiled> Compile(const std::string &, const std::string &peer, bool icase,
                                      std::string *why) override {
        const std::u16string p = Widen(peer);
        UErrorCode status = U_ZERO_ERROR;
        // This constructor takes a pattern without an input, so the matcher owns its compiled
        // pattern; the subject arrives later through reset in Run.
        auto m = std::make_unique<icu::RegexMatcher>(
            icu::UnicodeString(p.data(), static_cast<int32_t>(p.size())),
            icase ? UREGEX_CASE_INSENSITIVE : 0, status);
        if (U_FAILURE(status)) {
            *why = std::string("icu compile error ") + u_errorName(status);
            return nullptr;
        }
        // ICU has no time limit by default: this one (about two seconds here)
        // stops a search that would take hours, as PCRE2's match limit does.
        m->setTimeLimit(kTimeLimit, status);
        return std::make_unique<IcuCompiled>(std::move(m));
    }

private:
    // ICU counts this limit in steps of its match engine, not in milliseconds. When it is
    // exceeded, find sets a failure status and Run returns -1.
    static const int32_t kTimeLimit = 25000;
};
#endif

// -------------------------------------- backtracking peers on 8-bit text

// Boost.Regex and std::regex share one shape: a search into match results,
// which may throw on a pattern too complex for them.
template <class Regex, class Results, class Search> class SearchCompiled : public Compiled {
public:
    // Search supplies the library's own search function, so the two libraries differ only in the
    // three template arguments. The results object is a member, which lets repeated matches reuse
    // its storage.
    explicit SearchCompiled(Regex re) : m_re(std::move(re)) {}
    bool Match(std::string_view s8, std::u16string_view) override {
        try {
            return Search::Run(s8.data(), s8.data() + s8.size(), m_m, m_re);
        } catch (const std::exception &) {
            // Looks the same as no match. The cross-check calls Read first, which reports the
            // exception and keeps the workload from being timed.
            return false;
        }
    }
    Answer Read(std::string_view s8, std::u16string_view, int groups) override {
        Answer a;
        try {
            a.matched = Search::Run(s8.data(), s8.data() + s8.size(), m_m, m_re);
        } catch (const std::exception &e) {
            a.error = true;
            a.message = e.what();
            return a;
        }
        if (!a.matched) return a;
        // The results hold pointers into the subject, so str() makes the copies that outlive it.
        // Unmatched groups read as "", as with the other engines.
        for (int g = 1; g <= groups; ++g) a.groups.push_back(m_m[g].matched ? m_m[g].str() : "");
        return a;
    }

private:
    Regex m_re;
    Results m_m;
};

// ------------------------------------------------------------ Boost.Regex

#ifdef BENCH_HAVE_BOOST
struct BoostSearch {
    static bool Run(const char *b, const char *e, boost::cmatch &m, const boost::regex &re) {
        return boost::regex_search(b, e, m, re);
    }
};
using BoostCompiled = SearchCompiled<boost::regex, boost::cmatch, BoostSearch>;

class Boost : public Engine {
public:
    std::string Name() const override { return "boost"; }
    bool Backtracking() const override { return true; }
    // The subject is searched byte by byte, so workloads with a wide subject are skipped.
    bool BytesOnly() const override { return true; }
    std::unique_ptr<Compiled> Compile(const std::string &, const std::string &peer, bool icase,
                                      std::string *why) override {
        // Boost reports a bad pattern by throwing from the constructor; the handler turns that
        // into the null result and reason that Engine::Compile promises.
        try {
            boost::regex re(peer, icase ? boost::regex::perl | boost::regex::icase
                                        : boost::regex::perl);
            return std::make_unique<BoostCompiled>(std::move(re));
        } catch (const std::exception &e) {
            *why = e.what();
            return nullptr;
        }
    }
};
#endif

// ------------------------------------------------------------- std::regex

struct StdSearch {
    static bool Run(const char *b, const char *e, std::cmatch &m, const std::regex &re) {
        return std::regex_search(b, e, m, re);
    }
};
using StdCompiled = SearchCompiled<std::regex, std::cmatch, StdSearch>;

class Std : public Engine {
public:
    std::string Name() const override { return "std_regex"; }
    bool Backtracking() const override { return true; }
    // Separate from Backtracking because workloads carry their own flag for std::regex, so it can
    // be excluded where other backtracking engines still run.
    bool IsStdRegex() const override { return true; }
    bool BytesOnly() const override { return true; }
    std::unique_ptr<Compiled> Compile(const std::string &, const std::string &peer, bool icase,
                                      std::string *why) override {
        try {
            auto flags = std::regex::ECMAScript;
            if (icase) flags |= std::regex::icase;
            return std::make_unique<StdCompiled>(std::regex(peer, flags));
        } catch (const std::exception &e) {
            *why = e.what();
            return nullptr;
        }
    }
};

// Fills the list on the first call and returns the same vector afterwards. Registered benchmarks
// keep raw Engine pointers into it, so the engines must stay alive until the run is over.
const std::vector<std::unique_ptr<Engine>> &Engines() {
    static std::vector<std::unique_ptr<Engine>> e;
    if (!e.empty()) return e;
    // Order matters: the cross-check takes the first engine that gives an answer as its reference,
    // and its messages name the front of this list.
    e.push_back(std::make_unique<Ours>());
    e.push_back(std::make_unique<OursFoldOnce>());
#ifdef BENCH_HAVE_RE2
    e.push_back(std::make_unique<Re2>(false));
    e.push_back(std::make_unique<Re2>(true));
#endif
#ifdef BENCH_HAVE_PCRE2
    e.push_back(std::make_unique<Pcre>(false));
    e.push_back(std::make_unique<Pcre>(true));
#endif
#ifdef BENCH_HAVE_ICU
    e.push_back(std::make_unique<Icu>());
#endif
#ifdef BENCH_HAVE_BOOST
    e.push_back(std::make_unique<Boost>());
#endif
    e.push_back(std::make_unique<Std>());
    // REGEXP_BENCH_ENGINES=regexp,re2 keeps only the engines named (for
    // profiling one engine without the others' cross-check runs).
    if (const char *only = std::getenv("REGEXP_BENCH_ENGINES")) {
        // The commas at both ends make the search match whole names: ",re2," is not found in
        // ",re2_nfa,". A space next to a comma in the variable would keep that name from matching.
        const std::string list = "," + std::string(only) + ",";
        std::vector<std::unique_ptr<Engine>> kept;
        for (auto &x : e)
            if (list.find("," + x->Name() + ",") != std::string::npos) kept.push_back(std::move(x));
        e = std::move(kept);
    }
    return e;
}

}  // namespace bench
