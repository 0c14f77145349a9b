// Runs GNU grep -P and the regexp tool side by side on a generated corpus,
// for a table of patterns in the subset where this dialect and PCRE agree
// (literals, sets and ranges, ., * + ?, {m,n}, lazy forms, alternation,
// groups, ^ $, \d \w \s on ASCII) crossed with grep's option sets, and
// requires the same standard output and exit status; -F against grep -F.
// Skipped (exit 77)
// when grep is missing or lacks -P.
//
// Usage: regexp_tool_grep_differential PATH-TO-REGEXP
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "run_tool.h"

namespace {

std::string g_dir;

// Runs argv in the corpus directory under the C locale, standard input empty.
Result run(const std::vector<std::string> &argv) {
    Child c;
    c.argv = argv;
    c.cwd = g_dir;
    c.env = {"LC_ALL=C", "GREP_COLORS", "GREP_COLOR"};
    c.alarmSeconds = 60;
    c.out = g_dir + "/../.out";
    return runChild(c);
}

// Lines of words, numbers and punctuation from a fixed seed; some empty.
std::string corpusFile(std::mt19937 &rng, int lines) {
    static const char *const tokens[] = {
        "foo", "bar", "baz", "food", "fod", "Foo", "BAR", "abc", "abcd", "color", "colour",
        "x_y", "xy", "12", "345", "7", "a.c", "a-c", "zz", "foo_bar", "(x)", "Ab", "q", "3.5",
    };
    std::uniform_int_distribution<int> count(0, 7), pick(0, sizeof tokens / sizeof *tokens - 1),
        sep(0, 5);
    std::string text;
    for (int i = 0; i < lines; ++i) {
        const int n = count(rng);
        for (int k = 0; k < n; ++k) {
            if (k > 0) text += sep(rng) == 0 ? "" : sep(rng) == 1 ? "  " : " ";
            text += tokens[pick(rng)];
        }
        text += '\n';
    }
    return text;
}

void makeCorpus() {
    std::mt19937 rng(15);
    mkdir((g_dir + "/sub").c_str(), 0700);
    writeFile(g_dir + "/one.txt", corpusFile(rng, 80));
    writeFile(g_dir + "/two.txt", corpusFile(rng, 80));
    writeFile(g_dir + "/sub/three.txt", corpusFile(rng, 60));
}

struct PatternCase {
    const char *pattern;
    // Whether -w agrees: grep -P backtracks into shorter matches at the same
    // start, the tool (as grep without -P) tries the next start.
    bool wordSafe;
};

const PatternCase kPatterns[] = {
    {"foo", true},          {"fo+", true},           {"ba[rz]", true},      {"^foo", true},
    {"bar$", true},         {"^$", false},           {"a.c", true},         {"[0-9]+", true},
    {"\\d{2,3}", false},    {"x_?y", true},          {"(foo|bar)+", false}, {"f(o|oo)d", true},
    {"[^a-z ]+", false},    {"\\w+\\s\\w+", false},  {"b.*z", false},       {"b.*?z", false},
    {"o{2}", true},         {"(ab|a)(c|bcd)", false}, {"[A-F]+", false},     {"^(foo|bar) ", false},
    {"z?$", false},         {"[-.]", true},          {"\\.", true},         {"colou?r", true},
    {"a+b*c?", false},      {"\\(x\\)", true},       {"[[:]", true},        {"Foo|BAR|q", true},
    {"(z|q)*", false},      {"\\s{2}", false},       {"", true},
};

// Option sets; the files come after the pattern.
struct OptionCase {
    std::vector<std::string> options;
    std::vector<std::string> files;
    bool word;  // a -w set: only the patterns marked wordSafe
};

std::vector<OptionCase> optionCases() {
    const std::vector<std::string> two = {"one.txt", "two.txt"}, one = {"one.txt"};
    return {
        {{}, one, false},
        {{"-i"}, one, false},
        {{"-v"}, one, false},
        {{"-c"}, two, false},
        {{"-n"}, one, false},
        {{"-o"}, one, false},
        {{"-x"}, one, false},
        {{"-l"}, two, false},
        {{"-L"}, two, false},
        {{"-H", "-n"}, one, false},
        {{"-h"}, two, false},
        {{"-A1"}, one, false},
        {{"-B2", "-n"}, two, false},
        {{"-C1"}, one, false},
        {{"-m2"}, two, false},
        {{"-o", "-i"}, one, false},
        {{"-c", "-v"}, two, false},
        {{"-n", "-o"}, one, false},
        {{"-l", "-m1"}, two, false},
        {{"-q"}, two, false},
        {{"--color=always"}, one, false},
        {{"--color=always", "-n", "-i", "-H"}, one, false},
        {{"--color=always", "-o", "-C1"}, one, false},
        {{"-v", "-A1", "--color=always"}, one, false},
        {{"-r"}, {}, false},
        {{"-r", "-c"}, {"."}, false},
        {{"-c", "-m1"}, two, false},
        {{"-o", "-v"}, one, false},
        {{"-x", "-n"}, two, false},
        {{"-L", "-v"}, two, false},
        {{"-A2", "-B1", "-n", "-H"}, one, false},
        {{"-m1", "-A1"}, two, false},
        {{"-v", "-C2", "-m3"}, one, false},
        {{"-r", "--include=t*"}, {}, false},
        {{"-r", "--exclude-dir=sub", "-l"}, {"."}, false},
        {{"-w"}, one, true},
        {{"-w", "-o", "-i"}, two, true},
        {{"-w", "-c", "-v"}, two, true},
    };
}

// -F against grep -F (grep takes -F and -P not together).
const char *const kLiterals[] = {"a.c", "(x)", "foo", "3.5", "a-c", "o b", "x_y", "Ab"};
const std::vector<std::vector<std::string>> kLiteralOptions = {
    {"-F"}, {"-F", "-i"}, {"-F", "-w"}, {"-F", "-o", "-n"}, {"-F", "-c", "-v"}, {"-F", "-x"},
    {"-F", "-w", "-o", "-i"},
};

bool has(const std::vector<std::string> &options, const char *option) {
    for (const std::string &o : options)
        if (o == option) return true;
    return false;
}

// Runs both; prints both outputs when they differ. False on a difference.
bool same(const std::vector<std::string> &grepArgs, const std::vector<std::string> &toolArgs) {
    const Result g = run(grepArgs), t = run(toolArgs);
    if (g.status == t.status && g.out == t.out) return true;
    std::cout << "DIFF";
    for (std::size_t i = 1; i < toolArgs.size(); ++i) std::cout << " [" << toolArgs[i] << "]";
    std::cout << "\n  " << grepArgs[0] << " " << grepArgs[1] << ": status " << g.status << "\n"
              << g.out << "  regexp: status " << t.status << "\n" << t.out;
    return false;
}

bool grepHasP() {
    Result r = run({"grep", "-P", "-q", "x", "/dev/null"});
    return r.status == 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::cerr << "usage: regexp_tool_grep_differential PATH-TO-REGEXP\n";
        return 2;
    }
    const std::string binary = absolutePath(argv[1]);
    if (binary.empty()) return 2;
    const std::string scratch = makeScratchDir("regexp-grep-diff");
    if (scratch.empty()) return 2;
    g_dir = scratch + "/corpus";
    mkdir(g_dir.c_str(), 0700);
    int rc = 0;
    if (!grepHasP()) {
        std::cout << "SKIP: GNU grep with -P (PCRE) is not installed\n";
        rc = 77;
    } else {
        makeCorpus();
        int compared = 0, failed = 0;
        for (const OptionCase &oc : optionCases()) {
            for (const PatternCase &pc : kPatterns) {
                if (oc.word && !pc.wordSafe) continue;
                // grep -c -v '' exits at once without printing the counts (an
                // empty pattern inverted selects nothing); the tool prints 0s.
                if (!*pc.pattern && has(oc.options, "-c") && has(oc.options, "-v")) continue;
                std::vector<std::string> grepArgs{"grep", "-P"}, toolArgs{binary};
                for (const std::string &o : oc.options) {
                    grepArgs.push_back(o);
                    toolArgs.push_back(o);
                }
                grepArgs.push_back(pc.pattern);
                toolArgs.push_back(pc.pattern);
                for (const std::string &f : oc.files) {
                    grepArgs.push_back(f);
                    toolArgs.push_back(f);
                }
                ++compared;
                failed += !same(grepArgs, toolArgs);
            }
        }
        for (const std::vector<std::string> &options : kLiteralOptions) {
            for (const char *literal : kLiterals) {
                std::vector<std::string> grepArgs{"grep"}, toolArgs{binary};
                for (const std::string &o : options) {
                    grepArgs.push_back(o);
                    toolArgs.push_back(o);
                }
                for (std::vector<std::string> *args : {&grepArgs, &toolArgs}) {
                    args->push_back(literal);
                    args->push_back("one.txt");
                    args->push_back("two.txt");
                }
                ++compared;
                failed += !same(grepArgs, toolArgs);
            }
        }
        std::cout << compared << " comparisons, " << failed << " differences\n";
        rc = failed || compared == 0 ? 1 : 0;
    }
    removeTree(scratch);
    return rc;
}
