// Generated subjects (seeded, so every run and every engine sees the same
// text) and the workload tables.
#include "workloads.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace bench {

size_t Subject::Chars() const {
    if (lines16.empty()) return s16.size();
    size_t n = 0;
    for (const auto &l : lines16) n += l.size();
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

static Subject LogLines(size_t count, uint32_t seed) {
    static const char *const kLevels[] = {"INFO", "WARN", "ERROR", "debug", "trace_1"};
    std::mt19937 rng(seed);
    Subject s;
    s.name = "log_lines";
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
        s.lines8.emplace_back(buf);
        s.lines16.push_back(Widen(buf));
    }
    return s;
}

static const size_t kMiB = 1u << 20;

static std::string Repeat(char c, size_t n) { return std::string(n, c); }

const std::vector<Workload> &MatchWorkloads() {
    static const Subject text = Make("text_1MiB", Prose(kMiB, 7, kTail));
    static const Subject holmes = Make("text_holmes_1MiB", Prose(kMiB, 7, kTailHolmes));
    static const Subject text256 = Make("text_256KiB", Prose(kMiB / 4, 7, kTail));
    static const Subject xy = Make("x_y1M", "x" + Repeat('y', kMiB));
    static const Subject xy256 = Make("x_y256K", "x" + Repeat('y', kMiB / 4));
    static const Subject logs = LogLines(100000, 11);
    static std::vector<Subject> as, xs, xys;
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
    as.reserve(3);
    for (int n : {10, 20, 30}) {
        as.push_back(Make("a" + std::to_string(n), Repeat('a', size_t(n))));
        std::string p;
        for (int i = 0; i < n; ++i) p += "a?";
        p += Repeat('a', size_t(n));
        Workload &x = add("w5_optional_a" + std::to_string(n), p, p, 0, &as.back());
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
