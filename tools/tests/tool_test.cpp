// Drives the built regexp binary through a table of cases: arguments,
// standard input, expected standard output, exit status and what standard
// error must say. Also checks that --dot output is a graph that dot draws
// (when dot is installed) and that a long input streams in bounded memory.
// Prints how many checks passed, failed and were skipped; a run in which no
// check passed fails.
//
// Usage: regexp_tool_tests PATH-TO-REGEXP
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Byte strings that may hold NUL.
std::string operator""_b(const char *s, std::size_t n) { return std::string(s, n); }

const char *kAnyStderr = "\x01";

struct Case {
    const char *name;
    std::vector<std::string> args;
    std::string input;
    std::string out;
    int status;
    // nullptr: standard error must be empty; kAnyStderr: not checked;
    // otherwise it must contain this text.
    const char *err = nullptr;
};

std::string g_binary;
std::string g_dir;  // the fixture directory, the cwd of every run
int g_skipped = 0;  // checks that could not run here (they print SKIP)

struct Result {
    int status = -1;
    std::string out, err;
    long maxRssKb = 0;
};

std::string readFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void writeFile(const std::string &path, const std::string &data) {
    std::ofstream f(path, std::ios::binary);
    f << data;
}

// Runs argv[0] (searched in PATH when it has no slash) in g_dir with stdin
// from inputPath; waits and collects.
Result run(const std::vector<std::string> &argv, const std::string &inputPath) {
    std::string outPath = g_dir + "/.out", errPath = g_dir + "/.err";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(g_dir.c_str()) != 0) _exit(126);
        int in = open(inputPath.c_str(), O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    Result r;
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.maxRssKb = usage.ru_maxrss;
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    return r;
}

std::string show(const std::string &s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '\n') out += "\\n\n        ";
        else if (c == '\t') out += "\\t";
        else if (c < 32 || c >= 127) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else out += static_cast<char>(c);
    }
    return out;
}

bool check(const Case &c) {
    std::string inputPath = g_dir + "/.in";
    writeFile(inputPath, c.input);
    std::vector<std::string> argv{g_binary};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Result r = run(argv, inputPath);
    bool errOk = c.err == kAnyStderr ? true
                 : c.err == nullptr  ? r.err.empty()
                                     : r.err.find(c.err) != std::string::npos;
    if (r.status == c.status && r.out == c.out && errOk) return true;
    std::cout << "FAIL " << c.name << "\n  args:";
    for (const std::string &a : c.args) std::cout << " [" << show(a) << "]";
    std::cout << "\n  status " << r.status << ", expected " << c.status << "\n  stdout: "
              << show(r.out) << "\n  wanted: " << show(c.out) << "\n  stderr: " << show(r.err)
              << "\n  wanted: " << (c.err == nullptr ? "(empty)" : c.err == kAnyStderr ? "(any)" : c.err)
              << "\n";
    return false;
}

void makeFixtures() {
    writeFile(g_dir + "/a.txt", "alpha\nbeta\ngamma\n");
    writeFile(g_dir + "/b.txt", "delta\nepsilon\n");
}

// The automaton of ab* as the library dumps it.
const char *kDumpAbStar =
    "Automaton flags: Default\t  Start Node: 06\n\n"
    "Node: 01,  Next: 04,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
    "Node: 02,  Next: 04,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'b'\n"
    "Node: 03,  Next: 00,  Min. Target Length: 0,  Type: CJoinNode\n"
    "Node: 04,  Next: 02,  Min. Target Length: 0,  Type: CForkNode\n"
    "\tAlternate branch: 00\tFork Type: LOOP_NEXT\n"
    "Node: 05,  Next: 06,  Min. Target Length: 2,  Type: CAnyNode\n"
    "Node: 06,  Next: 01,  Min. Target Length: 1,  Type: CForkNode\n"
    "\tAlternate branch: 05\tFork Type: LOOP_ALT\n";

// Its graph: the bypassed join grey and without edges, the fork's null
// alternate leading to the match, the search loop in front.
const char *kDotAbStar =
    "digraph automaton {\n"
    "  rankdir=LR;\n"
    "  labelloc=t;\n"
    "  label=\"ab*\\nDefault\";\n"
    "  node [shape=box, fontname=\"monospace\"];\n"
    "  start [shape=point, width=0.15];\n"
    "  match [shape=doublecircle, label=\"match\"];\n"
    "  start -> n6;\n"
    "  n1 [shape=box, label=\"01 CCharNode\\n'a'\\nmin 1\"];\n"
    "  n1 -> n4;\n"
    "  n2 [shape=box, label=\"02 CCharNode\\n'b'\\nmin 1\"];\n"
    "  n2 -> n4;\n"
    "  n3 [shape=circle, label=\"03 CJoinNode\\nmin 0\", color=gray, fontcolor=gray];\n"
    "  n4 [shape=diamond, label=\"04 CForkNode\\nLOOP_NEXT\\nmin 0\"];\n"
    "  n4 -> n2;\n"
    "  n4 -> match [style=dashed, label=\"alt\"];\n"
    "  n5 [shape=box, label=\"05 CAnyNode\\nmin 2\"];\n"
    "  n5 -> n6;\n"
    "  n6 [shape=diamond, label=\"06 CForkNode\\nLOOP_ALT\\nmin 1\"];\n"
    "  n6 -> n1;\n"
    "  n6 -> n5 [style=dashed, label=\"alt\"];\n"
    "}\n";

const std::vector<Case> &cases() {
    static const std::vector<Case> table = {
        // Selection and exit status.
        {"match", {"b+"}, "abbcd\nxyz\nbob\n", "abbcd\nbob\n", 0},
        {"no match", {"q"}, "abbcd\nxyz\n", "", 1},
        {"empty input", {"a"}, "", "", 1},
        {"last line without line feed", {"b"}, "a\nab", "ab\n", 0},
        {"empty lines are subjects", {"-c", "^$"}, "\n\na\n\n", "3\n", 0},
        {"invert", {"-v", "b"}, "ab\ncd\nef\n", "cd\nef\n", 0},
        {"invert selects none", {"-v", "."}, "ab\n", "", 1},
        {"count", {"-c", "a"}, "a\nb\nba\n", "2\n", 0},
        {"count zero is status 1", {"-c", "z"}, "a\n", "0\n", 1},
        {"count inverted", {"-cv", "a"}, "a\nb\nba\n", "1\n", 0},
        {"line numbers", {"-n", "a"}, "a\nb\nba\n", "1:a\n3:ba\n", 0},
        {"line regexp", {"-x", "ab|cd"}, "ab\nabcd\ncd\nxcd\n", "ab\ncd\n", 0},
        {"ignore case ASCII", {"-i", "HELLO"}, "hello\nHeLLo\nhelo\n", "hello\nHeLLo\n", 0},
        {"ignore case beyond ASCII", {"-i", "ÉCOLE"}, "école\nECOLE\n", "école\n", 0},
        {"case matters without -i", {"É"}, "é\n", "", 1},
        {"quiet match", {"-q", "b"}, "a\nb\n", "", 0},
        {"quiet no match", {"-q", "z"}, "a\nb\n", "", 1},
        {"several -e: any selects", {"-e", "foo", "-e", "bar"}, "foo\nbaz\nbar\n", "foo\nbar\n", 0},
        {"attached and long forms", {"-efoo", "--regexp=bar", "--line-number"}, "bar\nfoo\n",
         "1:bar\n2:foo\n", 0},
        {"bundled short options", {"-inx", "AB"}, "ab\nabc\n", "1:ab\n", 0},
        {"-- ends the options", {"--", "-x"}, "a-x\nx\n", "a-x\n", 0},
        {"^ and $ hold at the ends of each line", {"^b$"}, "ab\nb\nba\n", "b\n", 0},
        {"carriage return stays in the subject", {"c$"}, "abc\r\nabc\n", "abc\n", 0},

        // Replacement.
        {"replace with groups", {"-r", "\\2 <- \\1", "(\\w+)@(\\w+)"}, "bob@host\nnone\n",
         "host <- bob\n", 0},
        {"replace, long form and line numbers", {"-n", "--replace=[\\1]", "(\\d+)"}, "a1\nb\nc22\n",
         "1:[1]\n3:[22]\n", 0},
        {"replace: other escapes stay", {"-r", "\\0\\\\\\a\\1", "(x)"}, "x\n", "\\0\\\\\\ax\n", 0},
        {"replace: absent group is empty", {"-r", "<\\1|\\2>", "(a)|(b)"}, "b\n", "<|b>\n", 0},
        {"replace with count prints the count", {"-c", "-r", "\\1", "(a)"}, "a\na\n", "2\n", 0},

        // UTF-8 in and out.
        {"UTF-8 pattern and subject", {"é+"}, "café\ncafe\n", "café\n", 0},
        {"a character beyond U+FFFF is two code units", {"-x", ".."}, "😀\né\n", "😀\n", 0},
        {"a group that splits a pair prints U+FFFD", {"-r", "[\\1]", "^(.)"}, "😀\n", "[\xEF\xBF\xBD]\n", 0},
        {"a quantifier takes one code unit", {"-r", "\\1", "(😀+)"}, "x😀😀y\n", "😀\n", 0},
        {"a group makes it take the character", {"-r", "\\1", "((😀)+)"}, "x😀😀y\n", "😀😀\n", 0},
        {"invalid UTF-8 matches as U+FFFD, prints as read", {"a.b"}, "a\xFF" "b\nab\n",
         "a\xFF" "b\n", 0},
        {"U+FFFD in the pattern matches an invalid byte", {"-c", "a\xEF\xBF\xBD" "b"},
         "a\xFF" "b\na\xEF\xBF\xBD" "b\n", "2\n", 0},
        {"a truncated sequence is one U+FFFD", {"-x", "a.b"}, "a\xE2\x82" "b\n", "a\xE2\x82" "b\n", 0},
        {"an overlong sequence is two", {"-x", "a..b"}, "a\xC0\xAF" "b\n", "a\xC0\xAF" "b\n", 0},
        {"an encoded surrogate is three", {"-x", "a...b"}, "a\xED\xA0\x80" "b\n",
         "a\xED\xA0\x80" "b\n", 0},
        {"replacement of invalid input is valid UTF-8", {"-r", "\\1", "(a.)"}, "a\xFF\n",
         "a\xEF\xBF\xBD\n", 0},
        {"invalid UTF-8 pattern is refused", {"a\xFF"}, "a\n", "", 2,
         "regexp: the pattern is not valid UTF-8"},
        {"a NUL byte ends the subject", {"def"}, "abc\0def\n"_b, "", 1, "NUL byte"},
        {"a line with NUL is printed whole", {"abc"}, "abc\0def\nabc\n"_b, "abc\0def\nabc\n"_b, 0,
         "(standard input):1: NUL byte"},

        // Bad patterns: the library's message and code.
        {"missing paren", {"a(b"}, "ab\n", "", 2, "regexp: bad pattern: Missing ')' (code 15)\n"},
        {"empty pattern", {""}, "a\n", "", 2, "regexp: bad pattern: empty regular expression (code 8)\n"},
        {"formatted message", {"*a"}, "a\n", "", 2,
         "regexp: bad pattern: Unexpected character: '*' found (missing escape?) (code 24)\n"},
        {"bad second pattern", {"-e", "a", "-e", "[a"}, "a\n", "", 2,
         "bad pattern: no end of set (']') character (code 16)"},

        // Files and names.
        {"one file, no name", {"ta", "a.txt"}, "", "beta\n", 0},
        {"two files, names", {"ta", "a.txt", "b.txt"}, "", "a.txt:beta\nb.txt:delta\n", 0},
        {"-h drops names", {"-h", "ta", "a.txt", "b.txt"}, "", "beta\ndelta\n", 0},
        {"-H on one file", {"-H", "-n", "ta", "a.txt"}, "", "a.txt:2:beta\n", 0},
        {"-H on standard input", {"-H", "x"}, "x\n", "(standard input):x\n", 0},
        {"- is standard input", {"l", "-", "b.txt"}, "lo\n", "(standard input):lo\nb.txt:delta\nb.txt:epsilon\n", 0},
        {"counts per file", {"-c", "a", "a.txt", "b.txt"}, "", "a.txt:3\nb.txt:1\n", 0},
        {"missing file", {"a", "nope.txt"}, "", "", 2, "regexp: nope.txt: No such file or directory\n"},
        {"missing file and a match is still 2", {"alpha", "nope.txt", "a.txt"}, "", "a.txt:alpha\n", 2,
         "nope.txt"},
        {"-q: a match wins over an error", {"-q", "alpha", "nope.txt", "a.txt"}, "", "", 0, "nope.txt"},
        {"a directory is an error", {"a", "."}, "", "", 2, "regexp: .: Is a directory\n"},

        // Dump.
        {"dump", {"--dump", "ab*"}, "", kDumpAbStar, 0},
        {"dot", {"--dot", "ab*"}, "", kDotAbStar, 0},
        {"dot of a bad pattern", {"--dot", "(("}, "", "", 2, "bad pattern: Missing ')' (code 15)"},

        // Class setters and special characters.
        {"special characters", {"--special-chars=^$\\.[-]*#?(){}|", "-x", "ab#"}, "abbb\nab+\n",
         "abbb\n", 0},
        {"a replaced special character is literal", {"--special-chars=^$\\.[-]*#?(){}|", "a+"},
         "a+\naa\n", "a+\n", 0},
        {"special characters of the wrong size", {"--special-chars=^$", "a"}, "a\n", "", 2,
         "regexp: --special-chars: Special character list is of wrong size! (code 6)\n"},
        {"word chars", {"--word-chars=abc", "-x", "\\w+"}, "cab\ncad\n", "cab\n", 0},
        {"digit chars beyond ASCII", {"--digit-chars=٠١٢٣٤٥٦٧٨٩", "-x", "\\d+"}, "٣٤\n34\n", "٣٤\n", 0},
        {"lowercase chars", {"--lowercase-chars=xy", "-x", "\\l+"}, "xyx\nab\n", "xyx\n", 0},
        {"uppercase chars", {"--uppercase-chars=Q", "-x", "\\u\\U"}, "Qa\nAa\n", "Qa\n", 0},

        // Memory cap.
        {"hostile pattern hits the cap", {"--max-memory=1M", "((a{1000}){1000}){1000}"}, "a\n", "", 2,
         "regexp: bad pattern: Cannot REALLOC() enough memory! (code 4)\n"},
        {"the cap also bounds matching", {"--max-memory=4K", "a"}, std::string(4000, 'b') + "a\n", "", 2,
         "regexp: (standard input):1: Cannot REALLOC() enough memory! (code 4)\n"},
        {"cap with a suffix", {"--max-memory=64k", "a"}, "a\n", "a\n", 0},
        {"bad cap", {"--max-memory=lots", "a"}, "a\n", "", 2, "invalid --max-memory value 'lots'"},
        // The match limit: a line past it is reported, the next ones searched.
        {"match limit stops a costly line and goes on", {"-n", "--max-steps=100K", "a{65535}|b"},
         std::string(70000, 'a') + "\nb\n", "2:b\n", 2,
         "regexp: (standard input):1: match limit exceeded (--max-steps)\n"},
        {"match limit 0 is no limit", {"-c", "--max-steps=0", "a{100}"}, std::string(300, 'a') + "\n",
         "1\n", 0},
        {"match limit by default passes ordinary lines", {"-c", "(a|b)*c"},
         std::string(100000, 'a') + "c\n", "1\n", 0},
        {"bad match limit", {"--max-steps=many", "a"}, "a\n", "", 2, "invalid --max-steps value 'many'"},

        // Trace, help, version, usage errors.
        {"trace", {"--trace", "a"}, "a\n", "a\n", 0,
         "regexp: trace: level 0, code 0: Function RE_Init entered\n"},
        {"trace of a bad pattern", {"--trace", "a)"}, "", "", 2,
         "regexp: trace: level 2, code 15: superfluous parenthesis in regular expression\n"},
        {"version", {"--version"}, "", "regexp (libregexp) 1.2.0\n", 0},
        {"no pattern", {}, "", "", 2, "regexp: no pattern given"},
        {"unknown option", {"--frobnicate", "a"}, "", "", 2, "unrecognized option '--frobnicate'"},
        {"unknown short option", {"-z", "a"}, "", "", 2, "invalid option -- 'z'"},
        {"missing argument", {"a", "-e"}, "", "", 2, "option requires an argument -- 'e'"},
        {"-r with -v", {"-v", "-r", "x", "a"}, "", "", 2, "cannot be combined with -v"},
        {"--dot draws one pattern", {"--dot", "-e", "a", "-e", "b"}, "", "", 2, "--dot draws exactly one"},
    };
    return table;
}

// Checks the flags line of --dump -i -x, which the table cannot spell as a
// prefix.
bool checkDumpFlags() {
    std::string inputPath = g_dir + "/.in";
    writeFile(inputPath, "");
    Result r = run({g_binary, "--dump", "-i", "-x", "a"}, inputPath);
    const std::string want = "Automaton flags: Ignore Case, Exact Match\t  Start Node: ";
    if (r.status == 0 && r.out.compare(0, want.size(), want) == 0) return true;
    std::cout << "FAIL dump flags line\n  stdout: " << show(r.out) << "\n";
    return false;
}

bool onPath(const std::string &program) {
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// regexp --dot 'a(b|c)*' | dot -Tsvg draws.
bool checkDotDraws() {
    if (!onPath("dot")) {
        std::cout << "SKIP dot -Tsvg: dot is not installed\n";
        ++g_skipped;
        return true;
    }
    std::string empty = g_dir + "/.empty";
    writeFile(empty, "");
    bool ok = true;
    for (const char *pattern : {"a(b|c)*", "^(\\d+)-(\\w*?)\"x\\\\y\"$", "[^a-z]{2,3}|\\t"}) {
        Result graph = run({g_binary, "--dot", pattern}, empty);
        writeFile(g_dir + "/graph.dot", graph.out);
        Result svg = run({"dot", "-Tsvg"}, g_dir + "/graph.dot");
        if (graph.status == 0 && svg.status == 0 && svg.out.find("<svg") != std::string::npos &&
            svg.err.empty())
            continue;
        std::cout << "FAIL dot -Tsvg of " << pattern << ": regexp " << graph.status << ", dot "
                  << svg.status << "\n  " << show(svg.err) << "\n";
        ok = false;
    }
    return ok;
}

// AddressSanitizer's shadow memory alone is more than the peak RSS allowed
// below, so a build with it checks what the tool prints but not the bound.
#if defined(__SANITIZE_ADDRESS__)
const bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
const bool kAddressSanitizer = true;
#else
const bool kAddressSanitizer = false;
#endif
#else
const bool kAddressSanitizer = false;
#endif

// 48 MiB of input, with lines of up to 1 MiB, stream through a few MiB.
bool checkBoundedMemory() {
    std::string line(1 << 20, 'x');
    line += "needle\n";
    std::string block;
    for (int i = 0; i < 1000; ++i) block += "a short line " + std::to_string(i) + "\n";
    std::string path = g_dir + "/big.txt";
    {
        std::ofstream f(path, std::ios::binary);
        for (int k = 0; k < 48; ++k) f << line << block;
        f << "last line without a line feed needle";
    }
    struct stat st {};
    stat(path.c_str(), &st);
    Result r = run({g_binary, "-c", "needle", "big.txt"}, path);
    const long limitKb = 24 * 1024;
    if (kAddressSanitizer && r.status == 0 && r.out == "49\n") {
        std::cout << "ok   bounded memory: output of " << st.st_size / (1 << 20) << " MiB\n"
                  << "SKIP bounded memory, peak RSS: built with AddressSanitizer, whose shadow "
                  << "memory alone exceeds " << limitKb << " KiB (" << r.maxRssKb << " KiB)\n";
        return true;
    }
    if (r.status == 0 && r.out == "49\n" && r.maxRssKb < limitKb) {
        std::cout << "ok   bounded memory: " << st.st_size / (1 << 20) << " MiB in " << r.maxRssKb
                  << " KiB\n";
        return true;
    }
    std::cout << "FAIL bounded memory: status " << r.status << ", out " << show(r.out) << ", "
              << r.maxRssKb << " KiB (limit " << limitKb << ")\n";
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::cerr << "usage: regexp_tool_tests PATH-TO-REGEXP\n";
        return 2;
    }
    g_binary = argv[1];
    if (g_binary.find('/') == std::string::npos) g_binary = "./" + g_binary;
    if (g_binary[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return 2;
        g_binary = std::string(cwd) + "/" + g_binary;
    }
    char tmpl[] = "/tmp/regexp-tool-XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 2;
    }
    g_dir = tmpl;
    makeFixtures();

    int checks = 0, failures = 0;
    auto tally = [&](bool ok) {
        ++checks;
        failures += !ok;
    };
    for (const Case &c : cases()) tally(check(c));
    tally(checkDumpFlags());
    tally(checkDotDraws());
    tally(checkBoundedMemory());

    std::string cleanup = "rm -rf '" + g_dir + "'";
    if (std::system(cleanup.c_str()) != 0) std::cout << "could not remove " << g_dir << "\n";
    // The count is printed, and none passing is a failure: a run that
    // checked nothing must not pass.
    const int passed = checks - failures - g_skipped;
    std::cout << passed << " checks passed, " << failures << " failed, " << g_skipped
              << " skipped\n";
    if (passed == 0) std::cout << "FAILED: no check passed\n";
    std::cout << (failures || passed == 0 ? "FAILED\n" : "all passed\n");
    return failures || passed == 0 ? 1 : 0;
}
