// Differential oracle: random patterns of this library's language and random
// subjects, matched here and by PCRE2's 16-bit library after translating the
// pattern into PCRE2's dialect; the match/no-match answer and the text of
// every group must agree, and the whole match's span (RE_GetSpan's group 0).
//
// The translation:
//   .          [^\n]             (only line feed is excluded)
//   ^ $        \A \z             (the subject's ends only)
//   search     \A[^\n]*?\K(?:P)  (a match begins no later than the first
//                                 line feed; earlier starts take precedence;
//                                 \K makes P's start the match's)
//   exact      \A(?:P)\z
//   \b         \x{08}            (backspace, not a word boundary)
//   \w \d ...  explicit member lists; bracket sets as their flattened members
//   X{m,n}     X{m,n}            (the chain of optional copies here accepts
//                                 the same texts in the same order of
//                                 preference as PCRE2's nested form)
// Earlier alternatives, greedy loops taking another pass and lazy ones
// leaving first are preferred by both, and both report the path that their
// preferences place first, so the answers must be equal. Atoms that can match
// the empty string are rejected here under a quantifier (code 23); the
// generator knows which atoms those are, and such cases are checked for that
// code instead. Groups that took no part compare as empty text.
//
// Without PCRE2 at configure time the comparison is skipped, with a message,
// and the cases are checked on their own: the expected code 23, a result of
// 1 or 2, and group texts that are part of the subject.
//
// The suite runs a fixed-seed sample. Longer runs:
//   REGEXP_DIFF_CASES=1000000 REGEXP_DIFF_SEED=7 build/tests/regexp_tests
//       --gtest_filter='Differential.*'
#include "host.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#if REGEXP_HAVE_PCRE2
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>
#endif

namespace {

class Differential : public HostTest {};

// A small deterministic generator, the same under every standard library.
class Rng {
public:
    explicit Rng(uint64_t seed) : m_state(seed) {}
    uint64_t Next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    unsigned Below(unsigned n) { return static_cast<unsigned>(Next() % n); }
    bool Chance(unsigned percent) { return Below(100) < percent; }

private:
    uint64_t m_state;
};

// One piece of a pattern in both dialects, with its shortest match length.
struct Frag {
    std::string ours;
    std::string pcre;
    int minLength = 0;
    bool hasGroup = false;
    bool isRun = false;  // several literal items: a quantifier would take only the last
};

std::string Hex4(unsigned c) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s = "\\x";
    for (int shift = 12; shift >= 0; shift -= 4) s += digits[(c >> shift) & 0xF];
    return s;
}

std::string PcreChar(unsigned c) {
    std::ostringstream os;
    os << "\\x{" << std::hex << c << "}";
    return os.str();
}

bool IsAlnum(unsigned c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The member lists behind the predefined sets, for PCRE2 classes.
const char *PredefMembers(char letter) {
    switch (letter) {
    case 'w': return "a-zA-Z0-9_";
    case 'd': return "0-9";
    case 's': return "\\x{20}\\x{09}\\x{0d}\\x{0a}\\x{0b}";
    case 'l': return "a-z";
    default: return "A-Z";  // 'u'
    }
}

// The generator of patterns. Its recursion is bounded by kMaxDepth, a
// constant, not by any input.
class PatternGen {
public:
    explicit PatternGen(Rng &rng) : m_rng(rng) {}

    // A whole pattern; expectEmptyAtom tells whether a quantifier follows an
    // atom that can match the empty string (code 23 here).
    // groupsComparable is false when a lazy chain repeats a group, whose
    // texts then follow a different order of preference (see Repeat).
    // A wide pattern has larger counts and may hold a literal run longer
    // than one literal node takes; LongRun() is its text, for the subject.
    Frag Pattern(bool wide, bool *expectEmptyAtom, int *groups, bool *groupsComparable) {
        m_wide = wide;
        m_longRun.clear();
        m_groups = 0;
        m_emptyAtom = false;
        m_lazyChainOfGroups = false;
        Frag f = Alternation(0);
        *expectEmptyAtom = m_emptyAtom;
        *groups = m_groups;
        *groupsComparable = !m_lazyChainOfGroups;
        return f;
    }
    const std::string &LongRun() const { return m_longRun; }

private:
    static const int kMaxDepth = 3;
    static const int kMaxGroups = 8;  // one more may wrap the whole pattern

    // Literal characters of the patterns: those of the subjects and a few
    // special ones, written in one of the ways the language allows.
    Frag Literal() {
        static const char kPlain[] = "abcABx1";
        Frag f;
        f.minLength = 1;
        const unsigned pick = m_rng.Below(20);
        unsigned c;
        if (pick < 12) {
            c = static_cast<unsigned char>(kPlain[m_rng.Below(sizeof kPlain - 1)]);
            f.ours = std::string(1, static_cast<char>(c));
        } else if (pick < 14) {
            c = '-';
            f.ours = m_rng.Chance(50) ? "-" : "\\-";
        } else if (pick < 15) {
            c = '\n';
            f.ours = "\\n";
        } else if (pick < 16) {
            c = 8;
            f.ours = "\\b";
        } else if (pick < 17) {
            static const char kSpecial[] = ".*+?()[]{}|^$\\";
            c = static_cast<unsigned char>(kSpecial[m_rng.Below(sizeof kSpecial - 1)]);
            f.ours = std::string("\\") + static_cast<char>(c);
        } else {
            c = static_cast<unsigned char>(kPlain[m_rng.Below(sizeof kPlain - 1)]);
            f.ours = Hex4(c);
            if (m_rng.Chance(50)) f.ours[1] = 'X';
        }
        f.pcre = PcreChar(c);
        return f;
    }

    // One set member in the language's spelling: alphanumerics plain, the
    // rest escaped or in hex.
    std::string SetChar(unsigned c) {
        if (IsAlnum(c)) return std::string(1, static_cast<char>(c));
        if (c >= 0x20 && c < 0x7F && m_rng.Chance(50)) return std::string("\\") + static_cast<char>(c);
        return Hex4(c);
    }

    Frag Set() {
        static const char kMembers[] = "abcABx1-.\n]^\\";
        const bool negated = m_rng.Chance(30);
        Frag f;
        f.minLength = 1;
        f.ours = negated ? "[^" : "[";
        f.pcre = negated ? "[^" : "[";
        const unsigned items = 1 + m_rng.Below(3);
        for (unsigned i = 0; i < items; ++i) {
            const unsigned kind = m_rng.Below(10);
            if (kind < 5) {
                const unsigned c = static_cast<unsigned char>(kMembers[m_rng.Below(sizeof kMembers - 1)]);
                f.ours += SetChar(c);
                f.pcre += PcreChar(c);
            } else if (kind < 8) {
                static const char *const kRanges[] = {"ac", "AB", "09", "bx", ("\x01" "a"), "-1"};
                const char *r = kRanges[m_rng.Below(6)];
                const unsigned lo = static_cast<unsigned char>(r[0]);
                const unsigned hi = static_cast<unsigned char>(r[1]);
                f.ours += SetChar(lo) + "-" + SetChar(hi);
                f.pcre += PcreChar(lo) + "-" + PcreChar(hi);
            } else {
                static const char kLetters[] = "wdslu";
                const char letter = kLetters[m_rng.Below(5)];
                f.ours += std::string("\\") + letter;
                f.pcre += PredefMembers(letter);
            }
        }
        f.ours += "]";
        f.pcre += "]";
        return f;
    }

    Frag Predefined() {
        static const char kLetters[] = "wdslu";
        const char letter = kLetters[m_rng.Below(5)];
        const bool negated = m_rng.Chance(40);
        Frag f;
        f.minLength = 1;
        f.ours = std::string("\\") + static_cast<char>(negated ? letter - 32 : letter);
        f.pcre = std::string(negated ? "[^" : "[") + PredefMembers(letter) + "]";
        return f;
    }

    Frag Atom(int depth) {
        const unsigned pick = m_rng.Below(100);
        if (m_wide && pick < 3 && m_longRun.empty()) return LongRunAtom();
        if (pick < 45) return Literal();
        if (pick < 55) {
            Frag f;
            f.ours = ".";
            f.pcre = "[^\\n]";
            f.minLength = 1;
            return f;
        }
        if (pick < 67) return Set();
        if (pick < 75) return Predefined();
        if (pick < 79) {
            Frag f;
            const bool bol = m_rng.Chance(50);
            f.ours = bol ? "^" : "$";
            f.pcre = bol ? "\\A" : "\\z";
            return f;
        }
        if (depth < kMaxDepth && m_groups < kMaxGroups) {
            ++m_groups;
            Frag inner = Alternation(depth + 1);
            Frag f;
            f.ours = "(" + inner.ours + ")";
            f.pcre = "(" + inner.pcre + ")";
            f.minLength = inner.minLength;
            f.hasGroup = true;
            return f;
        }
        return Literal();
    }

    // 30 to 40 letters: more than the 32 of one literal node.
    Frag LongRunAtom() {
        const unsigned n = 30 + m_rng.Below(11);
        for (unsigned i = 0; i < n; ++i) m_longRun += "ab"[m_rng.Below(2)];
        Frag f;
        f.ours = m_longRun;
        f.pcre = m_longRun;
        f.minLength = static_cast<int>(n);
        f.isRun = true;
        return f;
    }

    // An atom with an optional quantifier of small counts.
    Frag Repeat(int depth) {
        Frag atom = Atom(depth);
        if (atom.isRun || !m_rng.Chance(35)) return atom;
        unsigned min = 0, max = 0;  // max 0: no bound
        const unsigned span = m_wide ? 6 : 3;
        std::string q;
        switch (m_rng.Below(6)) {
        case 0: q = "?"; min = 0; max = 1; break;
        case 1: q = "*"; min = 0; max = 0; break;
        case 2: q = "+"; min = 1; max = 0; break;
        case 3: min = 1 + m_rng.Below(span); max = min; q = "{" + std::to_string(min) + "}"; break;
        case 4: min = m_rng.Below(span); max = 0; q = "{" + std::to_string(min) + ",}"; break;
        default:
            min = m_rng.Below(span);
            max = min + m_rng.Below(span);
            if (max == 0) max = 1;
            q = "{" + std::to_string(min) + "," + std::to_string(max) + "}";
            break;
        }
        // A count of exactly one is no quantifier here: no lazy mark after it.
        const bool single = min == 1 && max == 1;
        const bool lazy = !single && m_rng.Chance(30);
        if (lazy) q += "?";
        if (atom.minLength == 0 && !single) m_emptyAtom = true;
        Frag f;
        f.ours = atom.ours + q;
        f.hasGroup = atom.hasGroup;
        if (single) {
            f.pcre = atom.pcre;  // PCRE2 refuses any quantifier after an assertion
        } else if (lazy && max >= min + 2) {
            // Here X{m,n}? is X{m} and then n-m optional copies, each
            // preferring to be left out: all ways through with fewer copies
            // come first. PCRE2 nests its optional copies, so that a longer
            // way can be tried between two shorter ones; its own spelling of
            // the chain is (?:X)?? n-m times. A group cannot be written twice
            // without a new number, so then only the answer is compared.
            if (atom.hasGroup) {
                m_lazyChainOfGroups = true;
                f.pcre = atom.pcre + q;
            } else {
                f.pcre = min > 0 ? atom.pcre + "{" + std::to_string(min) + "}" : "";
                for (unsigned i = min; i < max; ++i) f.pcre += "(?:" + atom.pcre + ")??";
            }
        } else {
            f.pcre = atom.pcre + q;
        }
        f.minLength = atom.minLength * static_cast<int>(min);
        return f;
    }

    Frag Sequence(int depth) {
        Frag f;
        const unsigned n = m_rng.Below(depth == 0 ? 5 : 4);
        for (unsigned i = 0; i < n; ++i) {
            Frag r = Repeat(depth);
            f.ours += r.ours;
            f.pcre += r.pcre;
            f.minLength += r.minLength;
        }
        return f;
    }

    Frag Alternation(int depth) {
        Frag f = Sequence(depth);
        const unsigned alternatives = m_rng.Chance(25) ? 1 + m_rng.Below(2) : 0;
        for (unsigned i = 0; i < alternatives; ++i) {
            Frag s = Sequence(depth);
            f.ours += "|" + s.ours;
            f.pcre += "|" + s.pcre;
            if (s.minLength < f.minLength) f.minLength = s.minLength;
        }
        return f;
    }

    Rng &m_rng;
    bool m_wide = false;
    std::string m_longRun;
    int m_groups = 0;
    bool m_emptyAtom = false;
    bool m_lazyChainOfGroups = false;
};

// Up to 12 characters, or up to 40 for a wide case, which also holds the
// pattern's long literal run most of the time.
std::string Subject(Rng &rng, bool wide, const std::string &longRun) {
    static const char kAlphabet[] = "aaabbcABx-1\n\n\b";
    std::string s;
    const unsigned n = rng.Below(wide ? 41 : 13);
    for (unsigned i = 0; i < n; ++i) s += kAlphabet[rng.Below(sizeof kAlphabet - 1)];
    if (!longRun.empty() && rng.Chance(70)) s.insert(rng.Below(unsigned(s.size()) + 1), longRun);
    return s;
}

std::string Printable(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += "\\n";
        else if (c == '\b') out += "\\b";
        else out += c;
    }
    return out;
}

// Another table of special characters, none of which the generator writes
// otherwise (no letter, digit or comma), and the pattern spelled with it.
const char kDefaultSpecials[] = "^$\\.[-]*+?(){}|";
const char kOtherSpecials[] = "%&/!<~>;:'\"`_=@";

// The character after an escape stays as it is: the escape keeps meaning
// that character, special in the new table or not. A plain '-' outside a set
// is an ordinary character and stays too (the generator writes ']' and '}'
// outside sets and counts only escaped).
std::string WithOtherSpecials(const std::string &pattern) {
    std::string out = pattern;
    bool inSet = false;
    for (size_t i = 0; i < out.size(); ++i) {
        const char *at = std::strchr(kDefaultSpecials, out[i]);
        if (out[i] == 0 || !at || (out[i] == '-' && !inSet)) continue;
        if (out[i] == '[') inSet = true;
        if (out[i] == ']') inSet = false;
        out[i] = kOtherSpecials[at - kDefaultSpecials];
        if (*at == '\\') ++i;
    }
    return out;
}

uint64_t EnvNumber(const char *name, uint64_t fallback) {
    const char *v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

#if REGEXP_HAVE_PCRE2

// PCRE2's answer: -1 when it gives up (match limit), else 1 or 0, with the
// group texts and the whole match's span (the search's \K sets its start).
int PcreMatch(const std::u16string &pattern, uint32_t options, const std::u16string &subject,
              int groups, std::vector<std::u16string> *texts, int32_t whole[2],
              std::string *error, size_t start = 0) {
    int code;
    PCRE2_SIZE offset;
    pcre2_code_16 *re = pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(pattern.c_str()),
                                         pattern.size(), options, &code, &offset, nullptr);
    if (!re) {
        PCRE2_UCHAR16 buf[256];
        pcre2_get_error_message_16(code, buf, 256);
        *error = host::N(std::u16string(reinterpret_cast<char16_t *>(buf)));
        return -2;
    }
    pcre2_match_data_16 *md = pcre2_match_data_create_from_pattern_16(re, nullptr);
    pcre2_match_context_16 *mc = pcre2_match_context_create_16(nullptr);
    pcre2_set_match_limit_16(mc, 1000000);  // backtracking blow-ups count as given up
    const int rc = pcre2_match_16(re, reinterpret_cast<PCRE2_SPTR16>(subject.c_str()),
                                  subject.size(), start, 0, md, mc);
    pcre2_match_context_free_16(mc);
    int result;
    if (rc == PCRE2_ERROR_NOMATCH) {
        result = 0;
    } else if (rc < 0) {
        result = -1;
    } else {
        result = 1;
        const PCRE2_SIZE *ov = pcre2_get_ovector_pointer_16(md);
        whole[0] = int32_t(ov[0]);
        whole[1] = int32_t(ov[1]);
        for (int g = 1; g <= groups; ++g) {
            if (g >= rc || ov[2 * g] == PCRE2_UNSET)
                texts->push_back(u"");
            else
                texts->push_back(subject.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]));
        }
    }
    pcre2_match_data_free_16(md);
    pcre2_code_free_16(re);
    return result;
}

#endif

struct Tally {
    uint64_t cases = 0, matched = 0, emptyAtom = 0, answerOnly = 0, pcreGaveUp = 0, failures = 0;
};

TEST_F(Differential, AgreesWithPcre2) {
    const uint64_t cases = EnvNumber("REGEXP_DIFF_CASES", 20000);
    const uint64_t seed = EnvNumber("REGEXP_DIFF_SEED", 20240601);
    Rng rng(seed);
    PatternGen gen(rng);
    Tally tally;
    for (uint64_t i = 0; i < cases && tally.failures < 20; ++i) {
        host::S().traces.clear();
        host::S().freed.clear();
        bool expectEmptyAtom, groupsComparable;
        int groups;
        const bool wide = rng.Chance(25);
        Frag f = gen.Pattern(wide, &expectEmptyAtom, &groups, &groupsComparable);
        const bool wrap = rng.Chance(50) || f.ours.empty();
        if (wrap) {  // group 1 is then the whole match
            f.ours = "(" + f.ours + ")";
            f.pcre = "(" + f.pcre + ")";
            ++groups;
        }
        const uint32_t options = rng.Below(4);
        const std::string subject = Subject(rng, wide, gen.LongRun());
        ++tally.cases;

        std::ostringstream what;
        what << "case " << i << " seed " << seed << ": /" << f.ours << "/ options " << options
             << " on \"" << Printable(subject) << "\"; PCRE2 form /" << f.pcre << "/";

        // One case in ten reads its pattern through another special-character table.
        const bool otherSpecials = rng.Chance(10);
        if (otherSpecials) {
            what << " (specials " << kOtherSpecials << ": /" << WithOtherSpecials(f.ours) << "/)";
            RE_SetSpecialChars(host::R(host::U(kOtherSpecials).c_str()));
        }
        RE_SetOptions(options);
        RE_HANDLE p = Compile(otherSpecials ? WithOtherSpecials(f.ours) : f.ours);
        const int compileCode = RE_GetLastError();
        if (otherSpecials) RE_SetSpecialChars(host::R(host::U(kDefaultSpecials).c_str()));
        if (expectEmptyAtom) {
            ++tally.emptyAtom;
            if (p || compileCode != REE_EMPTYATOM) {
                ADD_FAILURE() << what.str() << ": expected code 23, got " << compileCode;
                ++tally.failures;
            }
            RE_DeletePattern(p);
            continue;
        }
        if (!p) {
            ADD_FAILURE() << what.str() << ": does not compile, code " << compileCode;
            ++tally.failures;
            continue;
        }
        const std::u16string s16 = host::U(subject);
        const int ours = RE_Match(p, s16.c_str());
        std::vector<std::string> ourTexts;
        int32_t ourWhole[2] = {-1, -1};
        if (ours == REE_MATCH) {
            for (int g = 1; g <= groups; ++g) ourTexts.push_back(Group(p, g));
            RE_GetSpan(p, 0, &ourWhole[0], &ourWhole[1]);
        }
        // RE_MatchAt on the same units from an offset, one in three with a
        // unit made 0 (the choices follow the case number, not the seed's
        // stream, so the sample of patterns stays the same).
        std::u16string atUnits = s16;
        const size_t atStart = s16.empty() ? 0 : (i * 7) % (s16.size() + 1);
        if (!s16.empty() && i % 3 == 0) atUnits[(i * 13) % s16.size()] = 0;
        const int oursAt = RE_MatchAt(p, host::R(atUnits.data()), uint32_t(atUnits.size()),
                                      uint32_t(atStart), options & RE_OPT_IGNORE_CASE);
        std::vector<std::u16string> ourAtTexts;
        int32_t ourAtWhole[2] = {-1, -1};
        if (oursAt == REE_MATCH) {
            RE_GetSpan(p, 0, &ourAtWhole[0], &ourAtWhole[1]);
            for (int g = 1; g <= groups; ++g) {
                int32_t b = -1, e = -1;
                RE_GetSpan(p, g, &b, &e);
                ourAtTexts.push_back(b < 0 ? u"" : atUnits.substr(size_t(b), size_t(e - b)));
            }
        }
        RE_DeletePattern(p);
        if (ours == REE_MATCH) ++tally.matched;
        bool sane = ours == REE_MATCH || ours == REE_NOMATCH;
        for (const std::string &t : ourTexts) sane = sane && subject.find(t) != std::string::npos;
        if (!sane) {
            ADD_FAILURE() << what.str() << ": result " << ours << " or a group not in the subject";
            ++tally.failures;
            continue;
        }
#if REGEXP_HAVE_PCRE2
        const std::string translated = (options & RE_OPT_EXACT_MATCH)
                                           ? "\\A(?:" + f.pcre + ")\\z"
                                           : "\\A[^\\n]*?\\K(?:" + f.pcre + ")";
        std::vector<std::u16string> theirs16;
        int32_t theirWhole[2] = {-1, -1};
        std::string error;
        const int theirs = PcreMatch(host::U(translated), (options & RE_OPT_IGNORE_CASE) ? PCRE2_CASELESS : 0,
                                     s16, groups, &theirs16, theirWhole, &error);
        if (theirs == -2) {
            ADD_FAILURE() << what.str() << ": PCRE2 does not compile it: " << error;
            ++tally.failures;
            continue;
        }
        if (theirs == -1) {
            ++tally.pcreGaveUp;
            continue;
        }
        std::vector<std::string> theirTexts;
        for (const std::u16string &t : theirs16) theirTexts.push_back(host::N(t));
        if (!groupsComparable) ++tally.answerOnly;
        const bool sameWhole = ours != REE_MATCH || theirs != 1 ||
                               (ourWhole[0] == theirWhole[0] && ourWhole[1] == theirWhole[1]);
        const bool agree = (ours == REE_MATCH) == (theirs == 1) &&
                           (!groupsComparable || (ourTexts == theirTexts && sameWhole));
        if (!agree) {
            std::ostringstream diff;
            diff << " ours " << ours << " [" << ourWhole[0] << "," << ourWhole[1] << ") {";
            for (const std::string &t : ourTexts) diff << "\"" << Printable(t) << "\" ";
            diff << "} PCRE2 " << theirs << " [" << theirWhole[0] << "," << theirWhole[1] << ") {";
            for (const std::string &t : theirTexts) diff << "\"" << Printable(t) << "\" ";
            diff << "}";
            ADD_FAILURE() << what.str() << diff.str();
            ++tally.failures;
        }
        // From the offset: \G where \A stood for the search's start.
        const std::string translatedAt = (options & RE_OPT_EXACT_MATCH)
                                             ? "\\G(?:" + f.pcre + ")\\z"
                                             : "\\G[^\\n]*?\\K(?:" + f.pcre + ")";
        std::vector<std::u16string> theirsAt;
        int32_t theirAtWhole[2] = {-1, -1};
        const int theirAt = PcreMatch(host::U(translatedAt),
                                      (options & RE_OPT_IGNORE_CASE) ? PCRE2_CASELESS : 0, atUnits,
                                      groups, &theirsAt, theirAtWhole, &error, atStart);
        if (theirAt >= 0) {
            const bool agreeAt =
                (oursAt == REE_MATCH) == (theirAt == 1) &&
                (!groupsComparable || oursAt != REE_MATCH ||
                 (ourAtTexts == theirsAt && ourAtWhole[0] == theirAtWhole[0] &&
                  ourAtWhole[1] == theirAtWhole[1]));
            if (!agreeAt) {
                ADD_FAILURE() << what.str() << ": RE_MatchAt from " << atStart << " on \""
                              << Printable(host::N(atUnits)) << "\": ours " << oursAt << " ["
                              << ourAtWhole[0] << "," << ourAtWhole[1] << "), PCRE2 " << theirAt
                              << " [" << theirAtWhole[0] << "," << theirAtWhole[1] << ")";
                ++tally.failures;
            }
        }
#else
        (void)groupsComparable;
#endif
    }
    RE_SetOptions(0);
#if !REGEXP_HAVE_PCRE2
    std::printf("[ differential ] PCRE2's 16-bit library (libpcre2-dev) was not found when "
                "configuring: the comparison with it was skipped\n");
#endif
    std::printf("[ differential ] %llu cases, %llu matched, %llu with an empty atom (code 23), "
                "%llu compared by answer only, %llu given up by PCRE2, %llu disagreements\n",
                static_cast<unsigned long long>(tally.cases),
                static_cast<unsigned long long>(tally.matched),
                static_cast<unsigned long long>(tally.emptyAtom),
                static_cast<unsigned long long>(tally.answerOnly),
                static_cast<unsigned long long>(tally.pcreGaveUp),
                static_cast<unsigned long long>(tally.failures));
}

}  // namespace
