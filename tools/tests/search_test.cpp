// Drives the built regexp binary through the fast search paths: the literal
// prefilter (every case also run with the default special characters given
// explicitly, which turns the prefilter off, and both must agree), lines
// across block boundaries and in non-ASCII blocks, NUL as an ordinary unit,
// lines over --max-memory, write errors, and the parallel search of many
// files against the one-worker search.
//
// Usage: regexp_search_tests PATH-TO-REGEXP [parallel]
//   parallel: only the parallel checks (the ThreadSanitizer step runs these).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "run_tool.h"

namespace {

std::string g_binary;
std::string g_dir;
int g_failures = 0, g_passed = 0;

// Runs the tool in g_dir with the input on stdin. stdoutPath: where its
// output goes (default a file read back); stdoutFd: a descriptor it goes to
// instead, with SIGPIPE ignored in the child, so that a closed pipe gives EPIPE.
Result run(const std::vector<std::string> &args, const std::string &input,
           const std::string &stdoutPath = "", int stdoutFd = -1) {
    Child c;
    c.argv = {g_binary};
    c.argv.insert(c.argv.end(), args.begin(), args.end());
    c.cwd = g_dir;
    c.in = g_dir + "/.in";
    writeFile(c.in, input);
    c.out = stdoutPath.empty() ? g_dir + "/.out" : stdoutPath;
    c.readOut = stdoutPath.empty();
    c.outFd = stdoutFd;
    c.err = g_dir + "/.err";
    return runChild(c);
}

std::string show(const std::string &s) {
    std::string o;
    for (unsigned char c : s.substr(0, 300)) {
        if (c == '\n') o += "\\n";
        else if (c < 0x20 || c >= 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", c);
            o += b;
        } else o += static_cast<char>(c);
    }
    return s.size() > 300 ? o + "..." : o;
}

void report(bool ok, const std::string &name, const std::string &detail = "") {
    if (ok) {
        ++g_passed;
        return;
    }
    ++g_failures;
    std::cout << "FAIL " << name << "\n" << detail;
}

// Status, output and (when err is not null) a text standard error must hold;
// with err null, standard error must be empty.
void expect(const std::string &name, const Result &r, const std::string &out, int status,
            const char *err = nullptr) {
    bool ok = r.status == status && r.out == out &&
              (err ? r.err.find(err) != std::string::npos : r.err.empty());
    report(ok, name,
           "  status " + std::to_string(r.status) + ", expected " + std::to_string(status) +
               "\n  stdout: " + show(r.out) + "\n  wanted: " + show(out) + "\n  stderr: " +
               show(r.err) + "\n  wanted: " + (err ? show(err) : "(empty)") + "\n");
}

// The default special characters, given explicitly: the same syntax, and
// no prefilter (which reads only the default syntax).
const std::string kNoPrefilter = "--special-chars=^$\\.[-]*+?(){}|";

struct FilterCase {
    const char *name;
    std::vector<std::string> args;
    std::string input, out;
    int status;
};

// Patterns whose required literal is easy to get wrong: optional and
// repeated atoms, escapes, sets, groups, alternatives, and Ignore Case with
// characters outside ASCII that fold into it.
void checkPrefilter() {
    const std::string text =
        "color\ncolour\ncd\nabcd\nb\na.b\naxb\nABC\n]b\nbcd\nbar\n7\nthe end\n";
    const std::vector<FilterCase> cases = {
        {"optional letter", {"colou?r"}, text, "color\ncolour\n", 0},
        {"optional group before the literal", {"(ab)?cd"}, text, "cd\nabcd\nbcd\n", 0},
        {"zero count", {"a{0,2}b"}, text, "abcd\nb\na.b\naxb\n]b\nbcd\nbar\n", 0},
        {"one or more keeps the letter", {"-x", "ab+cd"}, text, "abcd\n", 0},
        {"escaped dot", {"a\\.b"}, text, "a.b\n", 0},
        {"hex escape", {"\\x0041BC"}, text, "ABC\n", 0},
        {"set with ] first", {"[]a]b"}, text, "abcd\n]b\n", 0},
        {"alternation in a group", {"(a|b)cd"}, text, "abcd\nbcd\n", 0},
        {"top-level alternatives", {"colour|bar"}, text, "colour\nbar\n", 0},
        {"an alternative without a literal", {"-x", "cd|\\d"}, text, "cd\n7\n", 0},
        {"several patterns", {"-e", "bar", "-e", "ABC"}, text, "ABC\nbar\n", 0},
        {"anchored", {"^b"}, text, "b\nbcd\nbar\n", 0},
        {"-v", {"-v", "[bc]"}, text, "ABC\n7\nthe end\n", 0},
        {"-v with a literal", {"-v", "o"}, text, "cd\nabcd\nb\na.b\naxb\nABC\n]b\nbcd\nbar\n7\nthe end\n", 0},
        {"-v -c", {"-v", "-c", "b"}, text, "6\n", 0},
        {"-n after skipped lines", {"-n", "end"}, text, "13:the end\n", 0},
        {"-i", {"-i", "abc"}, text, "abcd\nABC\n", 0},
        {"-i: the Kelvin sign folds to k", {"-i", "kelvin"}, "\xE2\x84\xAA" "elvin\nKELVIN\nkelvi\n",
         "\xE2\x84\xAA" "elvin\nKELVIN\n", 0},
        {"-i: dotted capital I folds to i", {"-i", "-x", "ix"}, "\xC4\xB0x\nIX\n", "\xC4\xB0x\nIX\n", 0},
        {"a literal beyond ASCII", {"-c", "caf\xC3\xA9"}, "caf\xC3\xA9\ncafe\n", "1\n", 0},
        {"U+FFFD matches invalid bytes", {"-c", "a\xEF\xBF\xBD" "b"}, "a\xFF" "b\n", "1\n", 0},
        {"--replace", {"--replace=\\2-\\1", "(\\w+)@(\\w+)"}, "x ann@host y\nno\n", "x host-ann y\n", 0},
        {"-o of a literal", {"-o", "ol"}, text, "ol\nol\n", 0},
        {"-w: a literal found is not yet a word", {"-w", "b"}, text, "b\na.b\n]b\n", 0},
        {"-x: nor a whole line", {"-x", "-c", "cd"}, text, "1\n", 0},
        {"-i with a letter outside the literal", {"-i", "-c", "kelvin"}, "\xE2\x84\xAA" "elvin\nkelvin\nelvin\n", "2\n", 0},
        {"digits beside the literal", {"\\d\\d:\\d\\d"}, "12:34\na:b\n:12\n1:2x\n9 12:3\n12:345\n", "12:34\n12:345\n", 0},
        {"repeated digits beside it", {"-c", "\\d{1,3}\\.\\d+"}, "v1.2\na.b\n1.\n.5\n10.20.30\n", "2\n", 0},
        {"optional digits are not required", {"-c", "x\\d*\\."}, "x.\nx1.\ny.\n", "2\n", 0},
        {"a set after the literal", {"-c", "0x[0-9a-f]"}, "0x1f\n0xg\n0x\n", "1\n", 0},
        {"a set with ] and a trailing -", {"-c", "a[]-]"}, "a]\na-\nab\n", "2\n", 0},
        {"a class at the line's end fails", {"-c", "x\\d"}, "x\nax5\nx\n5\n", "1\n", 0},
        {"a class at the line's start fails", {"-c", "\\dx"}, "x\n5x\n5\nx\n", "1\n", 0},
        {"a one-member set is its character", {"-c", "a[.]b"}, text, "1\n", 0},
        {"trailing spaces", {"-c", "[ ]+$"}, "a \nb\n c\nd  \n \n", "3\n", 0},
        {"anchored at the start", {"-c", "^ab"}, "ab\nxab\nab ab\n", "2\n", 0},
        {"anchored at the end", {"-c", "ab$"}, "ab\nabx\nab ab\n", "2\n", 0},
        {"-i: anchor kept only for the whole literal", {"-i", "-c", "^\xC3\xA9" "ab"}, "\xC3\xA9" "AB\nxab\n", "1\n", 0},
        {"-z: records end in NUL", {"-z", "-c", "^ab$"}, std::string("ab\0x\nab\0ab\nx\0", 13), "1\n", 0},
        {"a repeated letter, then a class", {"-c", "ab+\\d"}, "abbb1\nab\nabx1\nb1\n", "1\n", 0},
        {"a repeated letter, then the end", {"-c", "x+$"}, "axx\nxa\nx\n", "2\n", 0},
        {"a lazy repeat, then a letter", {"-c", "a+?b"}, "aab\nba\nab\n", "2\n", 0},
        {"-x: the first byte must fit the set", {"-x", "[\\-=]+"}, "==\n-=\na=\n\n=a\n", "==\n-=\n", 0},
        {"^ and a digit first", {"-c", "^\\d"}, "1a\na1\n\n9\n", "2\n", 0},
        {"an optional first atom tests nothing", {"-c", "-x", "a?b"}, "b\nab\nxb\n", "2\n", 0},
        {"-v with the first-byte test", {"-v", "-x", "[a-z]+"}, "ab\nAb\n\n", "Ab\n\n", 0},
        {"^$: the empty lines", {"-n", "^$"}, "a\n\n \n\nb", "2:\n4:\n", 0},
        {"^$ with -v", {"-c", "-v", "^$"}, "a\n\n \n", "2\n", 0},
        {"nothing selected", {"zzz"}, text, "", 1},
    };
    for (const FilterCase &c : cases) {
        expect(std::string("prefilter: ") + c.name, run(c.args, c.input), c.out, c.status);
        std::vector<std::string> plain = c.args;
        plain.insert(plain.begin(), kNoPrefilter);
        expect(std::string("without prefilter: ") + c.name, run(plain, c.input), c.out, c.status);
    }
}

// Lines that cross the reader's blocks, line numbers over many blocks, and
// blocks with characters outside ASCII (their units are not their bytes).
void checkBlocks() {
    std::string many;
    for (int i = 1; i <= 200000; ++i) many += "n" + std::to_string(i) + "\n";
    expect("line number deep in the input", run({"-n", "-x", "n123456"}, many), "123456:n123456\n", 0);
    expect("line number without prefilter", run({kNoPrefilter, "-n", "-x", "n123456"}, many),
           "123456:n123456\n", 0);
    expect("count over many blocks", run({"-c", "7$"}, many), "20000\n", 0);
    std::string wide;
    for (int i = 0; i < 50000; ++i) wide += "\xC3\xA9t\xC3\xA9 " + std::to_string(i) + "\n";
    expect("non-ASCII blocks, line by line", run({"-c", "-x", "....\\d\\d\\d\\d\\d"}, wide), "40000\n", 0);
    expect("surrogate pairs are two units", run({"-x", "a..b"}, "a\xF0\x9F\x98\x80" "b\na\n"),
           "a\xF0\x9F\x98\x80" "b\n", 0);
    std::string longLine(3 << 20, 'x');
    expect("a line longer than the first buffer", run({"-c", "xy$"}, "a\n" + longLine + "y\nb\n"), "1\n", 0);
    expect("last line without a line feed", run({"-n", "z"}, "a\nbz"), "2:bz\n", 0);
}

void checkNul() {
    const std::string input("ab\0cd\nab\n", 9);
    expect("NUL: matched past it", run({"-a", "cd"}, input), std::string("ab\0cd\n", 6), 0);
    expect("NUL: '.' takes it", run({"-a", "-x", "ab.cd"}, input), std::string("ab\0cd\n", 6), 0);
    expect("NUL: '$' only at the line's end", run({"-c", "b$"}, input), "1\n", 0);
}

// A line over the cap is reported and skipped; the other lines and files
// are searched, counts still printed, and the status is 2.
void checkMaxMemory() {
    const std::string big(2 << 20, 'a');
    const std::string input = "a1\n" + big + "\na3\n";
    expect("a line over --max-memory", run({"--max-memory=1M", "-n", "a"}, input), "1:a1\n3:a3\n", 2,
           "regexp: (standard input):2: line too long for --max-memory\n");
    expect("-c counts the other lines", run({"--max-memory=1M", "-c", "a"}, input), "2\n", 2,
           "(standard input):2: line too long");
    writeFile(g_dir + "/long.txt", input);
    writeFile(g_dir + "/after.txt", "a after\n");
    expect("the next file is searched", run({"--max-memory=1M", "a", "long.txt", "after.txt"}, ""),
           "long.txt:a1\nlong.txt:a3\nafter.txt:a after\n", 2, "regexp: long.txt:2: line too long");
    expect("without the cap the line is matched", run({"-c", "a"}, input), "3\n", 0);
}

// The first failed write stops the search with a message and status 2.
void checkWriteErrors() {
    std::string lines;
    for (int i = 0; i < 100000; ++i) lines += "a line to print\n";
    Result full = run({"line"}, lines, "/dev/full");
    report(full.status == 2 && full.err == "regexp: write error: No space left on device\n",
           "full disk", "  status " + std::to_string(full.status) + ", stderr " + show(full.err) + "\n");
    int fds[2];
    if (pipe(fds) != 0) return;
    close(fds[0]);  // nobody reads
    Result pipeResult = run({"line"}, lines, "", fds[1]);
    close(fds[1]);
    report(pipeResult.status == 2 && pipeResult.err == "regexp: write error: Broken pipe\n", "closed pipe",
           "  status " + std::to_string(pipeResult.status) + ", stderr " + show(pipeResult.err) + "\n");
}

// -j 8 before the arguments gives the status, output and standard error
// that -j 1 gives, and some output.
void expectParallelAsSerial(const std::vector<std::string> &args, const std::string &name) {
    std::vector<std::string> one = args, many = args;
    one.insert(one.begin(), {"-j", "1"});
    many.insert(many.begin(), {"-j", "8"});
    Result a = run(one, ""), b = run(many, "");
    report(a.status == b.status && a.out == b.out && a.err == b.err && !a.out.empty(),
           "-j 8 as -j 1: " + name, "  -j 1: " + show(a.out) + "\n  -j 8: " + show(b.out) + "\n");
}

// Many files with -j 8 give what -j 1 gives, in the order of the arguments,
// with an unreadable file's message and status, counts and line numbers.
void checkParallel() {
    std::vector<std::string> files;
    std::string expected;
    for (int f = 0; f < 40; ++f) {
        std::string name = "f" + std::to_string(f) + ".txt", body;
        // Sizes from a few lines to several blocks, so that workers finish
        // out of order.
        const int lines = (f % 7) * 9000 + 3;
        for (int i = 0; i < lines; ++i) body += (i % 1000 == 0 ? "hit " : "miss ") + std::to_string(i) + "\n";
        writeFile(g_dir + "/" + name, body);
        files.push_back(name);
        if (f == 20) files.push_back("missing.txt");
        for (int i = 0; i < lines; i += 1000) expected += name + ":hit " + std::to_string(i) + "\n";
    }
    for (const char *jobs : {"1", "8"}) {
        std::vector<std::string> args = {"-j", jobs, "hit"};
        args.insert(args.end(), files.begin(), files.end());
        expect(std::string("-j ") + jobs + ": order of the inputs", run(args, ""), expected, 2,
               "regexp: missing.txt: No such file or directory\n");
    }
    std::vector<std::string> counts = {"-c", "-n", "hit"}, numbered = {"-n", "-i", "HIT \\d+5000"};
    counts.insert(counts.end(), files.begin(), files.end());
    numbered.insert(numbered.end(), files.begin(), files.end());
    for (const std::vector<std::string> &base : {counts, numbered})
        expectParallelAsSerial(base, base[0] + " " + base[1]);

    // A tree with -r, and context groups across files ("--" between them):
    // -j 8 gives what -j 1 gives.
    for (int d = 0; d < 6; ++d) {
        const std::string dir = g_dir + "/tree/d" + std::to_string(d);
        if (std::system(("mkdir -p '" + dir + "/sub'").c_str()) != 0) return;
        for (int f = 0; f < 12; ++f) {
            std::string body;
            for (int i = 0; i < 50 * (f + d); ++i) body += (i % 17 == 3 ? "hit " : "miss ") + std::to_string(i) + "\n";
            writeFile(dir + "/f" + std::to_string(f) + ".txt", body);
            writeFile(dir + "/sub/g" + std::to_string(f) + ".txt", body + "hit last\n");
        }
    }
    for (const std::vector<std::string> &base :
         {std::vector<std::string>{"-r", "-n", "hit", "tree"}, {"-r", "-C", "1", "hit 3$|last", "tree"},
          {"-r", "-l", "last", "tree"}, {"-r", "-c", "-v", "miss", "tree"}})
        expectParallelAsSerial(base, base[1] + " " + base[2]);

    // Lines over the cap in several files at once: each reported, in the
    // order of the files. (Workers share the cap, so a short line may be
    // refused too; only the long lines' reports are checked.)
    std::vector<std::string> capped = {"-j", "4", "--max-memory=4M", "-c", "a"};
    for (int k = 0; k < 6; ++k) {
        const std::string name = "cap" + std::to_string(k) + ".txt";
        writeFile(g_dir + "/" + name, "a\n" + std::string(8 << 20, 'a') + "\n");
        capped.push_back(name);
    }
    Result r = run(capped, "");
    std::size_t at = 0;
    bool inOrder = r.status == 2;
    for (int k = 0; k < 6 && inOrder; ++k) {
        at = r.err.find("regexp: cap" + std::to_string(k) + ".txt:2: line too long for --max-memory\n", at);
        inOrder = at != std::string::npos;
    }
    report(inOrder, "-j 4: lines over the cap reported in order",
           "  status " + std::to_string(r.status) + ", stderr " + show(r.err) + "\n");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::cerr << "usage: regexp_search_tests PATH-TO-REGEXP [parallel]\n";
        return 2;
    }
    g_binary = absolutePath(argv[1]);
    if (g_binary.empty()) return 2;
    const bool parallelOnly = argc > 2 && std::strcmp(argv[2], "parallel") == 0;
    g_dir = makeScratchDir("regexp-search");
    if (g_dir.empty()) return 2;
    checkParallel();
    if (!parallelOnly) {
        checkPrefilter();
        checkBlocks();
        checkNul();
        checkMaxMemory();
        checkWriteErrors();
    }
    removeTree(g_dir);
    std::cout << g_passed << " checks passed, " << g_failures << " failed\n";
    return g_failures || g_passed == 0 ? 1 : 0;
}
