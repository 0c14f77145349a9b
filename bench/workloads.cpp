// Generated subjects (seeded, so every run and every engine sees the same
// text) and the workload tables.
#include "workloads.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <set>

namespace bench {

size_t Subject::Chars() const {
    if (!PerCall()) return s16.size();
    size_t n = 0;
    for (const auto &l : views16) n += l.size();
    return n;
}

std::u16string Widen(const std::string &s) {
    std::u16string out;
    out.reserve(s.size());
    for (unsigned char c : s) out += static_cast<char16_t>(c);
    return out;
}

static Subject Make(std::string name, std::string s8) {
    Subject s;
    s.name = std::move(name);
    s.s16 = Widen(s8);
    s.s8 = std::move(s8);
    return s;
}

// English-like prose on one line: common words (none has an 'x', none is a
// name the workloads look for), some capitalised, with commas and periods.
// Near misses of the address pattern are spread through it; the single
// true hits of the address, alternation and set workloads sit near the end,
// so every engine reads the whole text.
static std::string Prose(size_t size, uint32_t seed, const char *nearEnd) {
    static const char *const kWords[] = {
        "the", "of", "and", "to", "in", "is", "was", "he", "for", "it", "with", "as", "his",
        "on", "be", "at", "by", "had", "are", "but", "from", "or", "have", "an", "they",
        "which", "one", "you", "were", "her", "all", "she", "there", "would", "their", "we",
        "him", "been", "has", "when", "who", "will", "more", "no", "if", "out", "so", "said",
        "what", "up", "its", "about", "into", "than", "them", "can", "only", "other", "new",
        "some", "could", "time", "these", "two", "may", "then", "do", "first", "any", "my",
        "now", "such", "like", "our", "over", "man", "me", "even", "most", "made", "after",
        "also", "did", "many", "before", "must", "through", "back", "years", "where", "much",
        "your", "way", "well", "down", "should", "because", "each", "just", "those",
        "people", "how", "too", "little", "state", "good", "very", "make", "world", "still",
        "own", "see", "men", "work", "long", "get", "here", "between", "both", "life",
        "being", "under", "never", "day", "same", "another", "know", "while", "last",
        "might", "us", "great", "old", "year", "off", "come", "since", "against", "go",
        "came", "right", "used", "take", "three", "street", "door", "window", "letter"};
    static const char *const kNearMisses[] = {"bob@host.org", "ann@mail.cmo", "joe@site-com",
                                              "kim@ .com", "@ring.com", "tom@bank_com"};
    std::mt19937 rng(seed);
    std::string s;
    s.reserve(size + 64);
    const size_t tailAt = size - 200;
    bool tailDone = false;
    size_t sinceMiss = 0;
    while (s.size() < size) {
        if (!tailDone && s.size() >= tailAt) {
            s += nearEnd;
            tailDone = true;
            continue;
        }
        std::string w = kWords[rng() % (sizeof kWords / sizeof kWords[0])];
        if (rng() % 10 == 0) w[0] = static_cast<char>(w[0] - 'a' + 'A');
        s += w;
        const uint32_t r = rng() % 20;
        s += r == 0 ? ", " : r == 1 ? ". " : " ";
        if (++sinceMiss >= 300) {
            s += kNearMisses[rng() % (sizeof kNearMisses / sizeof kNearMisses[0])];
            s += ' ';
            sinceMiss = 0;
        }
    }
    s.resize(size);
    if (s.back() == ' ') s.back() = '.';
    return s;
}

static const char kTail[] = " and sherlock@baker.com wrote to Wiggins of abcdefghijklmnx ";
static const char kTailHolmes[] =
    " and sherlock@baker.com wrote to Wiggins of abcdefghijklmnx about Sherlock Holmes ";

// Log lines, most of them matching the log-line pattern. Laid out as a host
// that keeps its lines apart would (one string each), or contiguously: the
// lines one after the other in one buffer, each ending in its NUL.
static Subject LogLines(size_t count, uint32_t seed, bool contiguous) {
    static const char *const kLevels[] = {"INFO", "WARN", "ERROR", "debug", "trace_1"};
    std::mt19937 rng(seed);
    Subject s;
    s.name = contiguous ? "log_lines_contiguous" : "log_lines";
    std::vector<size_t> ends;
    char buf[128];
    for (size_t i = 0; i < count; ++i) {
        const unsigned y = 1990 + rng() % 40, m = 1 + rng() % 12, d = 1 + rng() % 28;
        const char *level = kLevels[rng() % 5];
        if (rng() % 10 == 0)  // a line that does not match
            std::snprintf(buf, sizeof buf, "-- %u/%02u/%02u %s restart", y, m, d, level);
        else
            std::snprintf(buf, sizeof buf, "%u-%02u-%02u %s request %u served in %u ms", y, m,
                          d, level, static_cast<unsigned>(rng() % 100000),
                          static_cast<unsigned>(rng() % 900));
        if (contiguous) {
            s.s8 += buf;
            ends.push_back(s.s8.size());
            s.s8 += '\0';
        } else {
            s.lines8.emplace_back(buf);
            s.lines16.push_back(Widen(buf));
        }
    }
    if (contiguous) {
        s.s16 = Widen(s.s8);
        size_t begin = 0;
        for (size_t end : ends) {
            s.views8.emplace_back(s.s8.data() + begin, end - begin);
            s.views16.emplace_back(s.s16.data() + begin, end - begin);
            begin = end + 1;
        }
    } else {
        for (size_t i = 0; i < s.lines16.size(); ++i) {
            s.views8.emplace_back(s.lines8[i]);
            s.views16.emplace_back(s.lines16[i]);
        }
    }
    return s;
}

// UTF-8 of text without surrogates.
static std::string Utf8(const std::u16string &s) {
    std::string out;
    out.reserve(s.size() * 3);
    for (char16_t u : s) {
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

static Subject MakeWide(std::string name, std::u16string s16) {
    Subject s;
    s.name = std::move(name);
    s.s8 = Utf8(s16);
    s.s16 = std::move(s16);
    s.wide = true;
    return s;
}

// Prose of capitalised words that all begin with A to L: the 12-name
// alternation's first letters A, B, G, H and L begin about half of them, so
// its start filter stops at every other word. Wiggins ends the text.
static std::string CapitalisedAtoL(size_t size, uint32_t seed) {
    static const char *const kWords[] = {
        "and", "as", "at", "all", "an", "are", "about", "after", "also", "any", "another",
        "against", "back", "be", "by", "but", "been", "before", "because", "both", "being",
        "between", "his", "he", "had", "her", "have", "him", "has", "how", "here", "great",
        "good", "get", "go", "long", "little", "like", "life", "last", "letter", "it", "in",
        "is", "if", "its", "into", "for", "from", "first", "do", "did", "down", "day", "each",
        "even", "can", "could", "came", "come", "just", "know", "kind"};
    std::mt19937 rng(seed);
    std::string s;
    s.reserve(size + 16);
    while (s.size() + 40 < size) {
        std::string w = kWords[rng() % (sizeof kWords / sizeof kWords[0])];
        w[0] = static_cast<char>(w[0] - 'a' + 'A');
        s += w;
        s += rng() % 20 == 0 ? ", " : " ";
    }
    s += "wrote to Wiggins";
    while (s.size() < size) s += '.';
    return s;
}

// Distinct words of minLen to maxLen lower-case letters, and Wiggins (which
// ends the prose subjects) in the middle of them.
static std::vector<std::string> RandomWords(size_t count, size_t minLen, size_t maxLen,
                                            uint32_t seed) {
    std::mt19937 rng(seed);
    std::set<std::string> seen;
    std::vector<std::string> words;
    while (words.size() + 1 < count) {
        std::string w(minLen + rng() % (maxLen - minLen + 1), 'a');
        for (char &c : w) c = static_cast<char>('a' + rng() % 26);
        if (seen.insert(w).second) words.push_back(w);
    }
    words.insert(words.begin() + static_cast<std::ptrdiff_t>(words.size() / 2), "Wiggins");
    return words;
}

static std::string Join(const std::vector<std::string> &words) {
    std::string p;
    for (const std::string &w : words) p += (p.empty() ? "" : "|") + w;
    return p;
}

// One hundred names, none of them in the prose (the first match is Wiggins,
// near the end).
static std::string Names100() {
    static const char *const kNames[] = {
        "Holmes", "Watson", "Moriarty", "Lestrade", "Hudson", "Mycroft", "Adler",
        "Baskerville", "Moran", "Gregson", "Hopkins", "Wiggins", "Stapleton", "Mortimer",
        "Barrymore", "Selden", "Frankland", "Openshaw", "Ferguson", "Milverton", "Rucastle",
        "Hunter", "Windibank", "Sutherland", "Wilson", "Merryweather", "Jones", "Bradstreet",
        "Athelney", "Sholto", "Morstan", "Trevor", "Musgrave", "Brunton", "Gibson", "Dunbar",
        "Cunningham", "Acton", "Kirwan", "Pycroft", "Phelps", "Harrison", "Holdhurst", "Lucas",
        "Drebber", "Stangerson", "Jefferson", "Ferrier", "Gruner", "Shinwell", "Garrideb",
        "Ryder", "Horner", "Peterson", "Breckinridge", "Roylott", "Stoner", "Armitage",
        "Hatherley", "Lysander", "Stark", "Simon", "Neville", "Oberstein", "Cadogan", "Lomax",
        "Bellinger", "Hilton", "Cubitt", "Elsie", "Slaney", "Carruthers", "Woodley", "Violet",
        "Smith", "Williamson", "Ronder", "Leonardo", "Gorgiano", "Lucca", "Emilia", "Baynes",
        "Eccles", "Garcia", "Henderson", "Lynch", "Douglas", "Birdy", "Edwards", "McGinty",
        "Barker", "Mason", "Shoscombe", "Norberton", "Sylvius", "Merton", "Cantlemere",
        "Straubenzee", "Holder", "Burnwell"};
    static_assert(sizeof kNames / sizeof kNames[0] == 100, "one hundred names");
    return "(" + Join(std::vector<std::string>(std::begin(kNames), std::end(kNames))) + ")";
}

// Code units drawn from U+4E00 to U+50FF, with an x 200 units from the end
// (after one of them).
static std::u16string CjkText(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::u16string s(size, u'\0');
    for (char16_t &c : s) c = static_cast<char16_t>(0x4E00 + rng() % 0x300);
    s[size - 200] = u'x';
    return s;
}

// A set of whole 256-unit pages, pages first to last, in this library's
// spelling (\xHHHH) and the peers' (\x{HHHH}).
static std::string Pages(unsigned first, unsigned last, bool peer) {
    std::string p;
    char buf[32];
    for (unsigned page = first; page <= last; ++page) {
        std::snprintf(buf, sizeof buf, peer ? "\\x{%04X}-\\x{%04X}" : "\\x%04X-\\x%04X",
                      page << 8, (page << 8) | 0xFF);
        p += buf;
    }
    return p;
}

static std::string RandomAB(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(size, 'a');
    for (char &c : s) c = rng() & 1 ? 'b' : 'a';
    return s;
}

static const size_t kMiB = 1u << 20;
// Sizes of the subjects of the rows that cost this library microseconds
// per character (before the engines that make them fast): each call takes
// about a second or less. a{65535} starts a thread at each of the first
// kCountStarts positions, which live to the end of a run of 65,534 a's; the
// literal of 65,535 a's and a b is compared in full at the first
// kLiteralStarts positions (none after: the subject is too short there).
static const size_t kBigAltSubject = 8u << 10;
static const size_t kCountStarts = 2048;
static const size_t kLiteralStarts = 8192;
static const size_t kBigSetSubject = 32u << 10;

static std::string Repeat(char c, size_t n) { return std::string(n, c); }

const std::vector<Workload> &MatchWorkloads() {
    static const Subject text = Make("text_1MiB", Prose(kMiB, 7, kTail));
    static const Subject holmes = Make("text_holmes_1MiB", Prose(kMiB, 7, kTailHolmes));
    static const Subject text256 = Make("text_256KiB", Prose(kMiB / 4, 7, kTail));
    static const Subject xy = Make("x_y1M", "x" + Repeat('y', kMiB));
    static const Subject xy256 = Make("x_y256K", "x" + Repeat('y', kMiB / 4));
    static const Subject logs = LogLines(100000, 11, false);
    static const Subject logsContiguous = LogLines(100000, 11, true);
    static const Subject capitals = Make("capitals_a_to_l_1MiB", CapitalisedAtoL(kMiB, 5));
    static const Subject ab = Make("ab_1MiB", RandomAB(kMiB, 3));
    static const Subject abc = Make("ab_c_1MiB", RandomAB(kMiB - 1, 3) + "c");
    static const Subject cjk = MakeWide("cjk_1Mi", CjkText(kMiB, 13));
    // The pathological rows on smaller subjects (timed per character).
    static const Subject text128 = Make("text_128KiB", Prose(kMiB / 8, 7, kTail));
    static const Subject runs = Make("a65534_b_a" + std::to_string(kCountStarts),
                                     Repeat('a', 65534) + "b" + Repeat('a', kCountStarts));
    static const Subject text8 = Make("text_8KiB", Prose(kBigAltSubject, 7, kTail));
    static const Subject aRun = Make("a" + std::to_string(65536 + kLiteralStarts),
                                     Repeat('a', 65536 + kLiteralStarts));
    static const Subject ffff = MakeWide("uFFFF_" + std::to_string(kBigSetSubject),
                                         std::u16string(kBigSetSubject, u'\xFFFF'));
    static std::vector<Subject> optionalAs, xs, xys;
    static std::vector<Workload> w;
    if (!w.empty()) return w;

    const std::string word = "[A-Za-z0-9_]";
    const std::string alt12 =
        "(Holmes|Watson|Moriarty|Lestrade|Hudson|Mycroft|Adler|Baskerville|Moran|Gregson|"
        "Hopkins|Wiggins)";
    auto add = [&](std::string name, std::string ours, std::string peer, int groups,
                   const Subject *s) -> Workload & {
        Workload x;
        x.name = std::move(name);
        x.ours = std::move(ours);
        x.peer = std::move(peer);
        x.groups = groups;
        x.subject = s;
        w.push_back(x);
        return w.back();
    };
    add("w1_literal_absent", "Sherlock Holmes", "Sherlock Holmes", 0, &text);
    add("w1_literal_late", "Sherlock Holmes", "Sherlock Holmes", 0, &holmes);
    add("w2_email", "(\\w+)@(\\w+)\\.com", "(" + word + "+)@(" + word + "+)\\.com", 2, &text);
    add("w3_alt12", alt12, alt12, 1, &text);
    add("w4_icase_literal", "sherlock holmes", "sherlock holmes", 0, &holmes).icase = true;
    // More Ignore Case work: an alternation of names and a pattern with sets.
    add("w4_icase_alt12", alt12, alt12, 1, &text).icase = true;
    add("w4_icase_email", "(\\w+)@(\\w+)\\.com", "(" + word + "+)@(" + word + "+)\\.com", 2, &text)
        .icase = true;
    add("w7_set_run", "[a-q][^u-z]{13}x", "[a-q][^u-z]{13}x", 0, &text);
    add("xQ_or_y_1M", "x.*Q|y", "x.*Q|y", 0, &xy).stdRegex = false;
    // The same at a quarter of the size, for the linearity check.
    add("w1_literal_absent_256K", "Sherlock Holmes", "Sherlock Holmes", 0, &text256);
    add("w2_email_256K", "(\\w+)@(\\w+)\\.com", "(" + word + "+)@(" + word + "+)\\.com", 2,
        &text256);
    add("w3_alt12_256K", alt12, alt12, 1, &text256);
    add("xQ_or_y_256K", "x.*Q|y", "x.*Q|y", 0, &xy256).stdRegex = false;

    // a?^n a^n on a^n: exponential for backtrackers beyond small n.
    optionalAs.reserve(3);
    for (int n : {10, 20, 30}) {
        optionalAs.push_back(Make("a" + std::to_string(n), Repeat('a', size_t(n))));
        std::string p;
        for (int i = 0; i < n; ++i) p += "a?";
        p += Repeat('a', size_t(n));
        Workload &x = add("w5_optional_a" + std::to_string(n), p, p, 0, &optionalAs.back());
        x.backtrackers = n <= 20;
        x.stdRegex = n <= 20;
    }
    // (x+x+)+y on x^n, with and without a late y.
    xs.reserve(3);
    xys.reserve(3);
    for (int n : {20, 1000, 100000}) {
        xs.push_back(Make("x" + std::to_string(n), Repeat('x', size_t(n))));
        xys.push_back(Make("x" + std::to_string(n) + "y", Repeat('x', size_t(n)) + "y"));
        Workload &a = add("w6_nested_plus_x" + std::to_string(n), "(x+x+)+y", "(x+x+)+y", 1,
                          &xs.back());
        a.backtrackers = n <= 20;
        a.stdRegex = n <= 20;
        Workload &b = add("w6_nested_plus_x" + std::to_string(n) + "y", "(x+x+)+y", "(x+x+)+y",
                          1, &xys.back());
        b.stdRegex = n <= 1000;
    }
    add("w8_log_lines", "^(\\d+)-(\\d+)-(\\d+) (\\w+)",
        "^([0-9]+)-([0-9]+)-([0-9]+) (" + word + "+)", 4, &logs);

    // Off the happy path: Ignore Case, large alternations, sets above
    // U+00FF, states the deterministic pass cannot keep.
    add("w3_alt12_capitals", alt12, alt12, 1, &capitals);
    add("w4_icase_sherlock", "sherlock", "sherlock", 0, &text).icase = true;
    add("w4_icase_alt100", Names100(), Names100(), 1, &text256).icase = true;
    add("w4_icase_set50", "[a-z]{50}", "[a-z]{50}", 0, &text).icase = true;
    const std::string lit1000 = Join(RandomWords(1000, 5, 9, 17));
    add("w10_literals1000", lit1000, lit1000, 0, &text128);
    add("w11_ab_count12", "(a|b)*a(a|b){12}c", "(a|b)*a(a|b){12}c", 2, &ab).stdRegex = false;
    add("w11_ab_star_c", "(a|b)*c", "(a|b)*c", 1, &abc).stdRegex = false;
    add("w12_cjk_not_page", "[^\\x0100-\\x01FF]x", "[^\\x{0100}-\\x{01FF}]x", 0, &cjk)
        .bytePeers = false;
    add("w12_cjk_pages82", "[" + Pages(0x4E, 0x9F, false) + "]{3}x",
        "[" + Pages(0x4E, 0x9F, true) + "]{3}x", 0, &cjk)
        .bytePeers = false;
    add("w8_log_lines_contiguous", "^(\\d+)-(\\d+)-(\\d+) (\\w+)",
        "^([0-9]+)-([0-9]+)-([0-9]+) (" + word + "+)", 4, &logsContiguous);
    add("w8_icase_log_lines_contiguous", "^(\\d+)-(\\d+)-(\\d+) (\\w+)",
        "^([0-9]+)-([0-9]+)-([0-9]+) (" + word + "+)", 4, &logsContiguous)
        .icase = true;

    // Patterns whose own size sets the cost per character. Not run: RE2 on
    // a{65535} (it refuses a count above 1000), PCRE2 on the two largest
    // (its compiled form is limited to 64 Ki units), std::regex on the count
    // and the literal (tens of seconds a call).
    add("big_count_a65535", "a{65535}", "a{65535}", 0, &runs).stdRegex = false;
    const std::string alt12000 = Join(RandomWords(12000, 5, 9, 19));
    add("big_alt12000", alt12000, alt12000, 0, &text8);
    const std::string lit65536 = Repeat('a', 65535) + "b";
    add("big_literal65536", lit65536, lit65536, 0, &aRun).stdRegex = false;
    add("big_not_pages255", "[^" + Pages(0x01, 0xFF, false) + "]",
        "[^" + Pages(0x01, 0xFF, true) + "]", 0, &ffff)
        .bytePeers = false;
    return w;
}

const std::vector<CompileCase> &CompileCases() {
    static const std::vector<CompileCase> c = {
        {"w9_alt3_x50", "(a|b|c){50}", "(a|b|c){50}"},
        {"w9_set_x100", "[a-z]{100}", "[a-z]{100}"},
        {"w9_word_space_x20", "(\\w+\\s){20}", "([A-Za-z0-9_]+[ \\t\\r\\n\\x0B]){20}"},
    };
    return c;
}

}  // namespace bench
