// Drives the built regexp binary through a table of cases: arguments,
// standard input, expected standard output, exit status and what standard
// error must say. Also checks that --dot output is a graph that dot draws
// (when dot is installed) and that a long input streams in bounded memory.
// Prints how many checks passed, failed and were skipped; a run in which no
// check passed fails.
//
// Usage: regexp_tool_tests PATH-TO-REGEXP [PATH-TO-regexp.1]
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "run_tool.h"

namespace {

// Byte strings that may hold NUL.
std::string operator""_b(const char *s, std::size_t n) { return std::string(s, n); }

// Recognised by its address: check() compares the pointer before it looks at any text, so the byte
// it holds is not searched for. A case has to name this constant, since a literal with the same
// content could have another address and would then be looked for in standard error.
const char *kAnyStderr = "\x01";

// One row of the table in cases(), filled by position, so the order of the members is part of the
// table's format. A row may stop after status and take the defaults for the rest, but one that
// sets flags has to spell err and dir first: the row for .out ends in its message, then nullptr,
// then kExactErr.
struct Case {
    // Printed only when the case fails, to find the row again.
    const char *name;
    // The arguments without the program's name; check() puts g_binary in front of them.
    std::vector<std::string> args;
    // Handed over as a regular file on standard input, not as a pipe. Empty gives an empty file,
    // which is also what the cases that name file operands get.
    std::string input;
    // The whole of standard output, compared byte for byte. With kSorted only the run's output is
    // sorted, so this text has to be written in sorted order already.
    std::string out;
    // In the table 0 goes with a selected line, 1 with none and 2 with an error. The helper's own
    // values, 126 and 127 for a child that could not be set up or started and 128 plus a signal,
    // are expected by no row, so such a run fails its case.
    int status;
    // nullptr: standard error must be empty; kAnyStderr: not checked;
    // otherwise it must contain this text (be it, with kExactErr).
    const char *err = nullptr;
    // Moves only the working directory. The .in, .out and .err files stay in the fixture directory
    // itself, so a recursive search run in tree or loop does not come across them.
    const char *dir = nullptr;  // the run's directory below the fixtures; null: the fixtures
    // A bit set of the constants below; 0 compares the output in the order printed and looks for
    // err as a part of standard error.
    unsigned flags = 0;
};

// Case flags.
const unsigned kSorted = 1;    // compare the output's lines sorted (directory order varies)
// Has an effect only with a text in err: check() deals with kAnyStderr and the null pointer before
// it looks at this bit. It is the way to state that nothing else was printed, for instance that a
// warning came once and not once per pattern.
const unsigned kExactErr = 2;  // standard error must be exactly err

// Absolute, because each child changes to the fixture directory or below it before exec, where a
// relative path from the command line would no longer lead to the program.
std::string g_binary;
// Set once in main before the first run. Its .in, .out and .err are written again by later runs,
// so the checks have to run one after another.
std::string g_dir;  // the fixture directory, the cwd of every run
// A check that skips itself adds one here and may still return true, as checkDotDraws() does
// without dot. main therefore takes this number off the passes, so that a skipped check is not
// reported as passed.
int g_skipped = 0;  // checks that could not run here (they print SKIP)

// Runs argv[0] (searched in PATH when it has no slash) in g_dir, or cwd
// below it, with stdin from inputPath; waits and collects.
Result run(const std::vector<std::string> &argv, const std::string &inputPath,
           const std::string &cwd = "") {
    // Members not set here keep the defaults of Child: the environment is this process's own,
    // which checkGrepColors() relies on, and standard output is read back from its file.
    Child c;
    c.argv = argv;
    // cwd is taken below the fixtures: "tree" becomes g_dir + "/tree". The stream paths below are
    // absolute, so the child can open them after it has changed directory.
    c.cwd = cwd.empty() ? g_dir : g_dir + "/" + cwd;
    // A pending alarm survives exec, so the program inherits it. When it fires, runChild() reports
    // 128 + 14 = 142, which no case expects, and the hang shows up as an ordinary failure.
    c.alarmSeconds = 60;  // a search that waits on a FIFO must not hang the suite
    c.in = inputPath;
    // A regular file, never a terminal, which is why the --color and --color=auto cases expect
    // plain text. The name matters too: two cases pass .out as an operand to see how the program
    // treats its own output file.
    c.out = g_dir + "/.out";
    // Kept apart from standard output so that the two can be compared separately. Both files are
    // truncated when the next child starts, so nothing is left over from an earlier run.
    c.err = g_dir + "/.err";
    // The Result holds copies of both streams, so it stays good after a later run has overwritten
    // the files. checkDotDraws() needs this, as it keeps one result while it makes the next.
    return runChild(c);
}

// Makes text readable in a failure report: control bytes and bytes from 127 up become escapes, so
// a NUL, a colour sequence or broken UTF-8 can be seen and cannot upset the terminal. The two
// bytes of é, for example, come out as \xC3\xA9.
std::string show(const std::string &s) {
    std::string out;
    // Taken as unsigned char so that bytes from 0x80 up stay positive. As a negative char, 0xC3
    // would be widened to an int before printing and no longer give two hex digits.
    for (unsigned char c : s) {
        // Shows the escape and then breaks the line for real, indented to stand under the text
        // after the label. Lines of output are thus listed one below the other, and a missing last
        // line feed is visible because its escape is missing.
        if (c == '\n') out += "\\n\n        ";
        else if (c == '\t') out += "\\t";
        else if (c < 32 || c >= 127) {
            char buf[8];
            // An escape is four characters and the closing NUL, so the buffer of eight has room to
            // spare.
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else out += static_cast<char>(c);
    }
    // Nothing is cut off here, so a failing case with a long output prints all of it.
    return out;
}

// Puts lines into a fixed order for the recursive searches, whose files come in whatever order the
// directory lists them. Duplicates are kept, so a file searched twice still makes the comparison
// fail.
std::string sortedLines(const std::string &text) {
    std::vector<std::string> lines;
    // getline drops the line feed and the loop puts one back on every line, so a last line without
    // one gains it here. Empty text yields no lines and comes back empty.
    std::stringstream ss(text);
    std::string line;
    while (std::getline(ss, line)) lines.push_back(line + "\n");
    // Plain byte order, independent of the locale. The expected text of a kSorted case has to
    // follow it: "skip/z.c:foo", then "sub/x.c:foo", then "sub/y.h:foo bar", then "top.c:foo".
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string &l : lines) out += l;
    return out;
}

// Runs one row and judges its status, output and standard error together. It prints a report only
// when something differs, with all three shown beside what was wanted, and leaves the counting to
// the caller.
bool check(const Case &c) {
    std::string inputPath = g_dir + "/.in";
    // Written for every case, with or without input, so that a case never reads what the one
    // before it left there.
    writeFile(inputPath, c.input);
    std::vector<std::string> argv{g_binary};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // A null dir has to become an empty string here, as a std::string may not be built from a null
    // pointer. run() then takes the empty name to mean the fixture directory itself.
    Result r = run(argv, inputPath, c.dir ? c.dir : "");
    // Done before the comparison below and for standard output only; messages on standard error
    // are compared in the order they were printed.
    if (c.flags & kSorted) r.out = sortedLines(r.out);
    // The order of the tests matters. The marker and the null pointer are settled first, by
    // address, because the last two branches read err as text. Those compare contents: equality
    // with kExactErr, otherwise a search, so "nope.txt" is enough to accept "regexp: nope.txt: No
    // such file or directory".
    bool errOk = c.err == kAnyStderr       ? true
                 : c.err == nullptr        ? r.err.empty()
                 : (c.flags & kExactErr) ? r.err == c.err
                                         : r.err.find(c.err) != std::string::npos;
    if (r.status == c.status && r.out == c.out && errOk) return true;
    // The arguments are shown in brackets, each by itself, so that an empty pattern appears as []
    // and a space inside an argument is not taken for a gap between two.
    std::cout << "FAIL " << c.name << "\n  args:";
    for (const std::string &a : c.args) std::cout << " [" << show(a) << "]";
    std::cout << "\n  status " << r.status << ", expected " << c.status << "\n  stdout: "
              << show(r.out) << "\n  wanted: " << show(c.out) << "\n  stderr: " << show(r.err)
              << "\n  wanted: " << (c.err == nullptr ? "(empty)" : c.err == kAnyStderr ? "(any)" : c.err)
              << "\n";
    // The suite goes on after a failure; main only adds it to the count, so one run lists all the
    // failing cases.
    return false;
}

// a.txt and b.txt; pattern files; and a tree for -r and -R:
//   tree/top.c  tree/sub/x.c  tree/sub/y.h  tree/skip/z.c
//   tree/link.c -> sub/x.c   tree/dirlink -> sub   tree/fifo (a FIFO)
// and loop/a.txt with loop/self -> . for -R.
void makeFixtures() {
    // The words are chosen for their counts: "ta" is in one line of each file, beta and delta,
    // while "a" is in three lines here and in one of b.txt. Changing a word alters the expected
    // output of many cases.
    writeFile(g_dir + "/a.txt", "alpha\nbeta\ngamma\n");
    writeFile(g_dir + "/b.txt", "delta\nepsilon\n");
    // One pattern for each of the two text files: beta is found in a.txt, and epsi finds epsilon
    // in b.txt.
    writeFile(g_dir + "/pats.txt", "beta\nepsi\n");
    // No line at all, hence no pattern, which selects nothing. That differs from an empty line in
    // a pattern file, as in pats2.txt below.
    writeFile(g_dir + "/empty.txt", "");
    // The second line is empty and so is an empty pattern, which selects every line. With zzz
    // matching nothing, the count of 3 for a.txt can only come from it.
    writeFile(g_dir + "/pats2.txt", "zzz\n\n");
    // Parents come first, as mkdir makes one level only: /tree/sub needs /tree to be there.
    for (const char *d : {"/tree", "/tree/sub", "/tree/skip"}) mkdir((g_dir + d).c_str(), 0700);
    // The regular files all hold foo, so the names in the output tell which of them a search
    // reached.
    writeFile(g_dir + "/tree/top.c", "foo\n");
    writeFile(g_dir + "/tree/sub/x.c", "foo\n");
    // The only file with bar in it. A search for bar below tree with -r therefore gives a single
    // line, and such cases can do without kSorted.
    writeFile(g_dir + "/tree/sub/y.h", "foo bar\n");
    writeFile(g_dir + "/tree/skip/z.c", "foo\n");
    // A link's target is read from the directory that holds the link, so "sub/x.c" means
    // tree/sub/x.c. The first call that fails keeps the later ones from running; the reason is
    // printed and the suite goes on. Nothing writes to the FIFO, so a program that opened it for
    // reading in the usual way would wait until its alarm.
    if (symlink("sub/x.c", (g_dir + "/tree/link.c").c_str()) != 0 ||
        symlink("sub", (g_dir + "/tree/dirlink").c_str()) != 0 ||
        mkfifo((g_dir + "/tree/fifo").c_str(), 0600) != 0)
        std::perror("fixtures");
    // Kept out of tree, so that the loop's warning does not turn up in the other -R cases, which
    // expect standard error to be empty.
    mkdir((g_dir + "/loop").c_str(), 0700);  // loop/a.txt and loop/self -> .
    writeFile(g_dir + "/loop/a.txt", "foo\n");
    // Following self leads back to loop, so without loop detection a.txt would be found again as
    // self/a.txt, self/self/a.txt and so on. The case expects it once, with one warning.
    if (symlink(".", (g_dir + "/loop/self").c_str()) != 0) std::perror("fixtures");
}

// Standard input of n lines "a", then one with a NUL past the first 64 KiB
// block: the lines before it are printed, then the file turns binary.
std::string lateNulInput(int n) {
    // With n = 35000 the plain lines take 70000 bytes, past the 65536 of the first block, and the
    // NUL follows at offset 70001. All lines hold an a, so the count is 35000 + 2 = 35002. The
    // piece with the NUL is given its length of 3, as a string made from the bare pointer would
    // end at the NUL.
    std::string s;
    for (int i = 0; i < n; ++i) s += "a\n";
    return s + std::string("a\0\n", 3) + "a\n";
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

// Built at the first call and kept until the program ends, so the reference stays good. Text with
// a NUL needs the _b suffix, or the string would stop there. Some literals are split on purpose:
// "\0" "3" keeps the 3 out of the octal escape, and "\xFF" "b" keeps the b, itself a hex digit,
// out of the hex one.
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
        {"replace with groups", {"--replace", "\\2 <- \\1", "(\\w+)@(\\w+)"}, "bob@host\nnone\n",
         "host <- bob\n", 0},
        {"replace each match in the line, line numbers", {"-n", "--replace=[\\1]", "(\\d+)"},
         "a1\nb\nc22 3\n", "1:a[1]\n3:c[22] [3]\n", 0},
        {"replace: \\0 is the match, \\\\ a backslash, other escapes stay", {"--replace=<\\0\\\\\\a\\1>", "(x)"},
         "axb\n", "a<x\\\\ax>b\n", 0},
        {"replace: absent group is empty", {"--replace=<\\1|\\2>", "(a)|(b)"}, "b\n", "<|b>\n", 0},
        {"replace with count prints the count", {"-c", "--replace=\\1", "(a)"}, "a\na\n", "2\n", 0},
        {"replace with -o: each replaced match alone", {"-o", "--replace=<\\1>", "(\\d)"}, "a1b2\nc\n",
         "<1>\n<2>\n", 0},
        {"replace: an empty match inserts", {"--replace=-", "x*"}, "abxxc\n", "-a-b-c-\n", 0},
        {"replace with -v prints the lines as read", {"-v", "--replace=Z", "a"}, "a\nb\n", "b\n", 0},

        // UTF-8 in and out.
        {"UTF-8 pattern and subject", {"é+"}, "café\ncafe\n", "café\n", 0},
        {"a character beyond U+FFFF is two code units", {"-x", ".."}, "😀\né\n", "😀\n", 0},
        {"a group that splits a pair prints U+FFFD", {"--replace=[\\1]", "^(.)"}, "😀\n",
         "[\xEF\xBF\xBD]\xEF\xBF\xBD\n", 0},
        {"a quantifier takes one code unit", {"-o", "--replace=\\1", "(😀+)"}, "x😀😀y\n", "😀\n😀\n", 0},
        {"a group makes it take the character", {"-o", "--replace=\\1", "((😀)+)"}, "x😀😀y\n", "😀😀\n", 0},
        {"invalid UTF-8 matches as U+FFFD, prints as read", {"a.b"}, "a\xFF" "b\nab\n",
         "a\xFF" "b\n", 0},
        {"U+FFFD in the pattern matches an invalid byte", {"-c", "a\xEF\xBF\xBD" "b"},
         "a\xFF" "b\na\xEF\xBF\xBD" "b\n", "2\n", 0},
        {"a truncated sequence is one U+FFFD", {"-x", "a.b"}, "a\xE2\x82" "b\n", "a\xE2\x82" "b\n", 0},
        {"an overlong sequence is two", {"-x", "a..b"}, "a\xC0\xAF" "b\n", "a\xC0\xAF" "b\n", 0},
        {"an encoded surrogate is three", {"-x", "a...b"}, "a\xED\xA0\x80" "b\n",
         "a\xED\xA0\x80" "b\n", 0},
        {"replacement of invalid input is valid UTF-8", {"--replace=\\1", "(a.)"}, "a\xFF\xFF\n",
         "a\xEF\xBF\xBD\xFF\n", 0},
        {"invalid UTF-8 pattern is refused", {"a\xFF"}, "a\n", "", 2,
         "regexp: the pattern is not valid UTF-8"},
        {"a NUL byte is an ordinary unit", {"-a", "c.d"}, "abc\0def\n"_b, "abc\0def\n"_b, 0},

        // Bad patterns: the library's message and code.
        {"missing paren", {"a(b"}, "ab\n", "", 2,
         "regexp: bad pattern: Missing ')' at offset 3 (code 15)\n  a(b\n     ^\n"},
        {"an empty pattern selects every line, as grep", {""}, "a\n\nb\n", "a\n\nb\n", 0},
        {"an empty pattern: -o prints nothing", {"-o", ""}, "a\n", "", 0},
        {"an empty pattern: -v selects nothing", {"-v", "-e", ""}, "a\n", "", 1},
        {"an empty pattern: -x selects empty lines", {"-xc", ""}, "a\n\n", "1\n", 0},
        {"an empty pattern: -w needs a place between non-word characters", {"-wn", ""},
         "abc\n abc\nabc \n\n", "2: abc\n3:abc \n4:\n", 0},
        {"an empty pattern: --replace inserts everywhere", {"--replace=-", ""}, "ab\n", "-a-b-\n", 0},
        {"an empty line of -f selects every line", {"-c", "-f", "pats2.txt", "a.txt"}, "", "3\n", 0},
        {"an empty -F pattern", {"-Fc", ""}, "a\nb\n", "2\n", 0},
        {"formatted message", {"*a"}, "a\n", "", 2,
         "regexp: bad pattern: Unexpected character: '*' found (missing escape?) at offset 0 (code 24)\n"
         "  *a\n  ^\n"},
        {"bad second pattern", {"-e", "a", "-e", "[a"}, "a\n", "", 2,
         "bad pattern: no end of set (']') character at offset 2 (code 16)\n  [a\n    ^\n"},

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
        {"the output file is not searched", {"alpha", ".out", "a.txt"}, "", "a.txt:alpha\n", 2,
         "regexp: .out: input file is also the output\n", nullptr, kExactErr},
        {"... but counted", {"-c", "alpha", ".out"}, "", "0\n", 1},

        // Dump.
        {"dump", {"--dump", "ab*"}, "", kDumpAbStar, 0},
        {"dot", {"--dot", "ab*"}, "", kDotAbStar, 0},
        {"dot of a bad pattern", {"--dot", "(("}, "", "", 2, "bad pattern: Missing ')' at offset 2 (code 15)"},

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
         "regexp: (standard input):1: line too long for --max-memory\n"},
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
        {"unknown short option", {"-%", "a"}, "", "", 2, "invalid option -- '%'"},
        {"missing argument", {"a", "-e"}, "", "", 2, "option requires an argument -- 'e'"},
        {"--dot draws one pattern", {"--dot", "-e", "a", "-e", "b"}, "", "", 2, "--dot draws exactly one"},

        // -w: neighbours outside \w; a failed match retries further on, as grep.
        {"-w retries after a match inside a word", {"-w", "-o", "foo"}, "foo_bar foo\nfoobar\n", "foo\n", 0},
        {"-w selects lines", {"-wn", "foo"}, "foo_bar foo\nfoobar\nfoo.\n", "1:foo_bar foo\n3:foo.\n", 0},
        {"-w follows --word-chars", {"--word-chars=abc", "-w", "b"}, "abc\nxbx\n", "xbx\n", 0},
        {"-w with an empty match between non-word characters", {"-wc", "x*"}, "a b\n. .\n", "1\n", 0},
        {"-x wins over -w", {"-x", "-w", "a_"}, "a_\n", "a_\n", 0},

        // -o
        {"-o -i prints each match as read", {"-o", "-i", "abc"}, "AbC abc\n", "AbC\nabc\n", 0},
        {"-o skips empty matches", {"-o", "x*"}, "axxbx\n", "xx\nx\n", 0},
        {"-o -v prints nothing, selects", {"-o", "-v", "a"}, "a\nb\n", "", 0},
        {"-o -n: the line's number on each", {"-on", "\\d"}, "a\nb1c2\n", "2:1\n2:2\n", 0},
        {"-o with patterns: leftmost, then longest", {"-o", "-e", "ab", "-e", "abc"}, "xabcx ab\n", "abc\nab\n", 0},
        {"-o a match across a pair", {"-o", "😀+"}, "x😀😀\n", "😀\n😀\n", 0},

        // -c, -m, -l, -L, -q, -s
        {"-c -v counts the lines that do not match", {"-c", "-v", "a"}, "a\nb\nc\n", "2\n", 0},
        {"-c -m stops counting", {"-c", "-m1", "a"}, "a\na\n", "1\n", 0},
        {"-m stops reading", {"-m2", "a"}, "a1\nb\na2\na3\n", "a1\na2\n", 0},
        {"-m 0 selects nothing", {"-m0", "a"}, "a\n", "", 1},
        {"-m with -v", {"-v", "-m1", "a"}, "a\nb\nc\n", "b\n", 0},
        {"-m keeps the trailing context, matches and all", {"-m1", "-A2", "-n", "a"}, "a1\na2\nb\na3\n",
         "1:a1\n2-a2\n3-b\n", 0},
        {"-l -m1", {"-l", "-m1", "a", "a.txt", "b.txt"}, "", "a.txt\nb.txt\n", 0},
        {"-l on standard input", {"-l", "x"}, "x\n", "(standard input)\n", 0},
        {"-l -Z ends names in NUL", {"-lZ", "a", "a.txt"}, "", "a.txt\0"_b, 0},
        {"-L lists files with no selected line", {"-L", "alpha", "a.txt", "b.txt"}, "", "b.txt\n", 0},
        {"-L: the status is the lines' (grep 3.5 on)", {"-L", "zzz", "a.txt"}, "", "a.txt\n", 1},
        {"-c with names and -Z", {"-cZ", "a", "a.txt", "b.txt"}, "", "a.txt\0" "3\nb.txt\0" "1\n"_b, 0},
        {"-s hides a missing file, status 2", {"-s", "a", "nope.txt"}, "", "", 2},
        {"-s with a match elsewhere", {"-s", "alpha", "nope.txt", "a.txt"}, "", "a.txt:alpha\n", 2},

        // -F, -f, -e, lines of patterns
        {"-F takes the pattern literally", {"-F", "a.b*"}, "a.b*\naxbb\n", "a.b*\n", 0},
        {"-F -x with groups' characters", {"-Fx", "(a)|b"}, "(a)|b\n(a)|bc\na\n", "(a)|b\n", 0},
        {"-F escapes the replaced special characters", {"--special-chars=^$\\.[-]*#?(){}|", "-F", "a#+"},
         "a#+\naa\n", "a#+\n", 0},
        {"-F -i -o", {"-Fio", "[X]"}, "a[x]b[X]\n", "[x]\n[X]\n", 0},
        {"-f: a pattern per line", {"-f", "pats.txt", "a.txt", "b.txt"}, "", "a.txt:beta\nb.txt:epsilon\n", 0},
        {"-f with -e", {"-f", "pats.txt", "-e", "gam", "a.txt"}, "", "beta\ngamma\n", 0},
        {"-f of an empty file selects nothing", {"-f", "empty.txt", "a.txt"}, "", "", 1},
        {"-f of an empty file, -v selects all", {"-v", "-f", "empty.txt", "b.txt"}, "", "delta\nepsilon\n", 0},
        {"-f of a missing file", {"-f", "nope", "a"}, "", "", 2, "regexp: nope: No such file or directory\n"},
        {"a pattern of two lines is two patterns", {"alpha\ndelta", "a.txt", "b.txt"}, "",
         "a.txt:alpha\nb.txt:delta\n", 0},

        // Context: groups merge when they touch, "--" between the others.
        {"-A merges adjacent groups", {"-A1", "a"}, "a1\nb\na2\nc\nd\na3\n", "a1\nb\na2\nc\n--\na3\n", 0},
        {"-B with line numbers", {"-B1", "-n", "a"}, "x\na1\ny\nz\na2\n", "1-x\n2:a1\n--\n4-z\n5:a2\n", 0},
        {"-C and -NUM", {"-1", "b"}, "a\nb\nc\nd\n", "a\nb\nc\n", 0},
        {"-C NUM", {"-C", "1", "d"}, "a\nb\nc\nd\n", "c\nd\n", 0},
        {"-A wins over -C whatever the order", {"-A0", "-C5", "c"}, "a\nb\nc\nd\n", "a\nb\nc\n", 0},
        {"-A0 still separates groups", {"-A0", "a"}, "a\nb\na\n", "a\n--\na\n", 0},
        {"context across files", {"-C1", "ta", "a.txt", "b.txt"}, "",
         "a.txt-alpha\na.txt:beta\na.txt-gamma\n--\nb.txt:delta\nb.txt-epsilon\n", 0},
        {"-v with context", {"-v", "-A1", "b"}, "a\nb\nc\nb\nb\nd\n", "a\nb\nc\nb\n--\nd\n", 0},
        {"-o with context prints the separators only", {"-o", "-C1", "a"}, "a1\nb\nc\nd\na2\n", "a\n--\na\n", 0},
        {"a bad context length", {"-A", "x", "a"}, "", "", 2, "regexp: x: invalid context length argument\n"},

        // --color: grep's default GREP_COLORS and its escape sequences.
        {"--color=always marks the match", {"--color=always", "b"}, "abcb\n",
         "a\33[01;31m\33[Kb\33[m\33[Kc\33[01;31m\33[Kb\33[m\33[K\n", 0},
        {"--color=always: name, number, separators", {"--color=always", "-Hn", "b"}, "abc\n",
         "\33[35m\33[K(standard input)\33[m\33[K\33[36m\33[K:\33[m\33[K\33[32m\33[K1\33[m\33[K"
         "\33[36m\33[K:\33[m\33[Ka\33[01;31m\33[Kb\33[m\33[Kc\n", 0},
        {"--color=always: group separator and context line", {"--color=always", "-n", "-A1", "-m1", "a"},
         "a\nb\n", "\33[32m\33[K1\33[m\33[K\33[36m\33[K:\33[m\33[K\33[01;31m\33[Ka\33[m\33[K\n"
         "\33[32m\33[K2\33[m\33[K\33[36m\33[K-\33[m\33[Kb\n", 0},
        {"--color=always: the separator line", {"--color=always", "-A0", "a"}, "a\nb\na\n",
         "\33[01;31m\33[Ka\33[m\33[K\n\33[36m\33[K--\33[m\33[K\n\33[01;31m\33[Ka\33[m\33[K\n", 0},
        {"--color=always -v marks the matches of context lines", {"--color=always", "-v", "-A1", "b"},
         "a\nb\n", "a\n\33[01;31m\33[Kb\33[m\33[K\n", 0},
        {"--color=always -o", {"--color=always", "-o", "b+"}, "abbc\n", "\33[01;31m\33[Kbb\33[m\33[K\n", 0},
        {"--color=always -l and -c", {"--color=always", "-c", "a", "a.txt"}, "", "3\n", 0},
        {"--color=always -l", {"--color=always", "-l", "a", "a.txt"}, "", "\33[35m\33[Ka.txt\33[m\33[K\n", 0},
        {"--color alone is auto: not on a file", {"--color", "b"}, "abc\n", "abc\n", 0},
        {"--color=auto: not on a file", {"--color=auto", "b"}, "abc\n", "abc\n", 0},
        {"--color=never", {"--color=never", "b"}, "abc\n", "abc\n", 0},
        {"--color=bad", {"--color=sometimes", "b"}, "", "", 2, "invalid argument 'sometimes' for '--color'"},

        // Binary files, as grep 3.5 and later: a NUL in the first block.
        {"binary file matches", {"a"}, "x\0y\nab\n"_b, "", 0,
         "regexp: (standard input): binary file matches\n", nullptr, kExactErr},
        {"binary file without a match", {"q"}, "x\0y\nab\n"_b, "", 1},
        {"binary file: -c counts", {"-c", "a"}, "x\0y\nab\na\n"_b, "2\n", 0},
        {"binary file: -l names it", {"-l", "a", "-"}, "x\0y\nab\n"_b, "(standard input)\n", 0},
        {"binary file: -a prints the lines", {"-a", "y"}, "x\0y\nab\n"_b, "x\0y\n"_b, 0},
        {"binary file: --binary-files=text", {"--binary-files=text", "-c", "y"}, "x\0y\n"_b, "1\n", 0},
        {"binary file: -I takes it as no match", {"-I", "a"}, "x\0y\nab\n"_b, "", 1},
        {"binary file: -s hides the message", {"-s", "a"}, "x\0y\nab\n"_b, "", 0},
        {"a NUL past the first block", {"-c", "a"}, lateNulInput(35000), "35002\n", 0},
        {"-z: lines end in NUL", {"-z", "a"}, "a\0b\0ca\0"_b, "a\0ca\0"_b, 0},
        {"-z: a line feed inside a record", {"-z", "^b"}, "a\nb\0b\nc\0"_b, "b\nc\0"_b, 0},
        {"-z -o: a match after the line feed", {"-zo", "c"}, "a\nc\0"_b, "c\0"_b, 0},

        // -r and -R (run in tree/): grep's names, globs and skips.
        {"-r without a path searches . and names without ./", {"-r", "foo"}, "",
         "skip/z.c:foo\nsub/x.c:foo\nsub/y.h:foo bar\ntop.c:foo\n", 0, nullptr, "tree", kSorted},
        {"-r . names with ./", {"-r", "foo", "."}, "",
         "./skip/z.c:foo\n./sub/x.c:foo\n./sub/y.h:foo bar\n./top.c:foo\n", 0, nullptr, "tree", kSorted},
        {"-R follows links below", {"-R", "foo"}, "",
         "dirlink/x.c:foo\ndirlink/y.h:foo bar\nlink.c:foo\nskip/z.c:foo\nsub/x.c:foo\nsub/y.h:foo bar\ntop.c:foo\n",
         0, nullptr, "tree", kSorted},
        {"-r directory operand", {"-r", "foo", "sub"}, "", "sub/x.c:foo\nsub/y.h:foo bar\n", 0, nullptr,
         "tree", kSorted},
        {"-r directory operand with a slash", {"-r", "bar", "sub/"}, "", "sub/y.h:foo bar\n", 0, nullptr, "tree"},
        {"-r one file operand: no name", {"-r", "foo", "top.c"}, "", "foo\n", 0, nullptr, "tree"},
        {"-r follows a link named as operand", {"-r", "foo", "link.c", "dirlink"}, "",
         "dirlink/x.c:foo\ndirlink/y.h:foo bar\nlink.c:foo\n", 0, nullptr, "tree", kSorted},
        {"--include", {"-r", "--include=*.c", "foo"}, "", "skip/z.c:foo\nsub/x.c:foo\ntop.c:foo\n", 0,
         nullptr, "tree", kSorted},
        {"--exclude", {"-r", "--exclude=*.c", "foo"}, "", "sub/y.h:foo bar\n", 0, nullptr, "tree"},
        {"--exclude-dir", {"-r", "--exclude-dir=s*", "foo", "."}, "", "./top.c:foo\n", 0, nullptr, "tree"},
        {"--exclude-dir names an operand", {"-r", "--exclude-dir=sub", "foo", "sub"}, "", "", 1, nullptr, "tree"},
        {"the last matching glob wins", {"-r", "--exclude=*.c", "--include=x*", "foo"}, "",
         "sub/x.c:foo\nsub/y.h:foo bar\n", 0, nullptr, "tree", kSorted},
        {"--include applies to operands", {"--include=*.h", "foo", "top.c", "sub/y.h"}, "", "sub/y.h:foo bar\n",
         0, nullptr, "tree"},
        {"-rh, -rc, -rl", {"-rl", "bar"}, "", "sub/y.h\n", 0, nullptr, "tree"},
        {"-r -c names each file", {"-rc", "bar", "sub"}, "", "sub/x.c:0\nsub/y.h:1\n", 0, nullptr, "tree", kSorted},
        {"-rh drops the names", {"-rh", "bar"}, "", "foo bar\n", 0, nullptr, "tree"},
        {"-R warns of a loop and goes on", {"-R", "foo"}, "", "a.txt:foo\n", 0,
         "regexp: self: warning: recursive directory loop\n", "loop", kExactErr},
        {"-R: a loop is no error", {"-R", "zzz"}, "", "", 1, "recursive directory loop", "loop"},
        {"-r does not follow the link", {"-r", "foo"}, "", "a.txt:foo\n", 0, nullptr, "loop"},
        {"-r missing operand", {"-r", "foo", "nope"}, "", "", 2, "regexp: nope: No such file or directory\n",
         "tree"},

        // What other dialects' users type: warnings once, refusals, split ranges.
        {"warning for \\b", {"\\bx"}, "x\n", "", 1,
         "regexp: warning: \\b is a backspace here, not a word boundary; use -w for words\n", nullptr, kExactErr},
        {"warning for [[:alpha:]]", {"-c", "[[:alpha:]]"}, "a\na]\n", "1\n", 0,
         "regexp: warning: [:NAME:] inside a set stands for its characters here, not a class", nullptr},
        {"warning for \\< and \\>", {"-c", "\\<a\\>"}, "<a>\n", "1\n", 0,
         "regexp: warning: \\< and \\> are the characters < and > here, not word boundaries; use -w for words\n",
         nullptr, kExactErr},
        {"warning for \\Q", {"\\Qa"}, "Qa\n", "Qa\n", 0, "regexp: warning: \\Q is the letter Q here", nullptr},
        {"warning for (? before its error", {"(?:a)"}, "", "", 2,
         "regexp: warning: (? has no meaning here: there are no non-capturing groups, look-around or inline "
         "options\nregexp: bad pattern: Unexpected character: '?' found (missing escape?) at offset 1 (code 24)\n"
         "  (?:a)\n   ^\n", nullptr, kExactErr},
        {"a warning is given once for all patterns", {"-e", "\\ba", "-e", "\\bb"}, "", "", 1,
         "regexp: warning: \\b is a backspace here, not a word boundary; use -w for words\n", nullptr, kExactErr},
        {"escaped or in a set, no warning", {"-c", "[\\b]|\\\\b|\\[[:x:]"}, "\\b\n", "1\n", 0},
        {"-s silences warnings", {"-s", "\\bx"}, "x\n", "", 1},
        {"--no-warnings", {"--no-warnings", "\\<x"}, "<x\n", "<x\n", 0},
        {"-F: no warnings", {"-F", "\\b(?"}, "\\b(?\n", "\\b(?\n", 0},
        {"a character beyond U+FFFF in a set is refused", {"a[x😀]"}, "", "", 2,
         "regexp: bad pattern: a character beyond U+FFFF inside [...] would match either unit of its "
         "surrogate pair; write it outside the set, e.g. as an alternative (a|😀)\n  a[x😀]\n     ^\n",
         nullptr, kExactErr},
        {"... also as a range's end", {"[a-😀]"}, "", "", 2, "  [a-😀]\n     ^\n"},
        {"... but not outside a set", {"-c", "x😀"}, "x😀\n", "1\n", 0},
        {"a range across pages is split", {"-o", "[ä-ž]+"}, "xäőžy\n", "äőž\n", 0},
        {"a range across many pages", {"-c", "[一-龥]"}, "丁\n龥\nx\n", "2\n", 0},
        {"a split range in a negated set", {"-o", "[^ä-ž]+"}, "aäbž\n", "a\nb\n", 0},
        {"a split range from escapes", {"-c", "[\\x00E4-\\x017E]"}, "ő\nx\n", "1\n", 0},
        {"a split range under -i", {"-ic", "[à-ā]"}, "À\nĀ\n", "2\n", 0},
        {"a reversed range across pages stays the library's error", {"[ž-ä]"}, "", "", 2,
         "range crosses page at offset 1 (code 12)"},
        {"a reversed range", {"[b-a]"}, "", "", 2, "start is over end at offset 1 (code 12)"},
        {"an offset after a split range maps back", {"[ä-ž](b"}, "", "", 2,
         "regexp: bad pattern: Missing ')' at offset 7 (code 15)\n  [ä-ž](b\n         ^\n", nullptr, kExactErr},
        {"the caret counts display columns", {"一(a"}, "", "", 2,
         "Missing ')' at offset 3 (code 15)\n  一(a\n      ^\n"},
        {"the caret under a tab", {"\t(a"}, "", "", 2, "  \t(a\n  \t  ^\n"},
        {"an out-of-memory pattern names --max-memory", {"--max-memory=1M", "((a{1000}){1000}){1000}"}, "", "", 2,
         "regexp: the library may hold at most 1048576 bytes (--max-memory)\n"},

        // The command line as grep reads it.
        {"an unknown option says how to get help", {"--frobnicate", "a"}, "", "", 2,
         "regexp: unrecognized option '--frobnicate'\nUsage: regexp [OPTION]... PATTERN [FILE]...\n"
         "Try 'regexp --help' for more information.\n", nullptr, kExactErr},
        {"an unknown short option", {"-k", "a"}, "", "", 2, "regexp: invalid option -- 'k'\nUsage:"},
        {"a long option by a unique prefix", {"--ignore", "A"}, "a\n", "a\n", 0},
        {"an ambiguous prefix", {"--in", "a"}, "", "", 2, "regexp: option '--in' is ambiguous"},
        {"-E and -y are grep's", {"-Ey", "A|B"}, "b\n", "b\n", 0},
        {"-j NUM", {"-j4", "a"}, "a\n", "a\n", 0},
        {"-j 0: one per core", {"--jobs=0", "a"}, "a\n", "a\n", 0},
        {"-j bad", {"-jx", "a"}, "", "", 2, "regexp: invalid number of jobs 'x'"},
        {"-m bad", {"-m", "-1", "a"}, "", "", 2, "regexp: -1: invalid max count"},
        {"an option after the files", {"alpha", "a.txt", "-n"}, "", "1:alpha\n", 0},
        {"-b: the byte offset of each line", {"-b", "a"}, "xa\nb\nab\n", "0:xa\n5:ab\n", 0},
        {"-b -o: of each match", {"-bo", "b"}, "abcb\n", "1:b\n3:b\n", 0},
        {"-b counts bytes, not units", {"-bo", "x"}, "éx\n", "2:x\n", 0},
        {"-b with context", {"-b", "-A1", "a"}, "a\nbc\n", "0:a\n2-bc\n", 0},
        {"--label names standard input", {"--label=in", "-H", "x"}, "x\n", "in:x\n", 0},
        {"--line-buffered", {"--line-buffered", "x"}, "x\ny\nx\n", "x\nx\n", 0},
        {"--no-ignore-case undoes -i", {"-i", "--no-ignore-case", "A"}, "a\nA\n", "A\n", 0},
        {"-d skip", {"-d", "skip", "alpha", ".", "a.txt"}, "", "a.txt:alpha\n", 0},
        {"-d recurse is -r", {"--directories=recurse", "bar"}, "", "sub/y.h:foo bar\n", 0, nullptr, "tree"},
        {"-D skip skips a FIFO operand", {"-D", "skip", "foo", "fifo", "top.c"}, "", "top.c:foo\n", 0, nullptr,
         "tree"},
        {"-d bad", {"-d", "walk", "a"}, "", "", 2, "invalid argument 'walk' for '--directories'"},
    };
    return table;
}

// Checks the flags line of --dump -i -x, which the table cannot spell as a
// prefix.
bool checkDumpFlags() {
    // The automaton is printed without reading any input, but a run always gets a file on standard
    // input; it is emptied so that the last case's text is not left in it.
    std::string inputPath = g_dir + "/.in";
    writeFile(inputPath, "");
    Result r = run({g_binary, "--dump", "-i", "-x", "a"}, inputPath);
    // Stops just before the start node's number, so the check is about the names of the flags,
    // their order and the separators, and does not depend on how the nodes are numbered.
    const std::string want = "Automaton flags: Ignore Case, Exact Match\t  Start Node: ";
    // Compares just the first want.size() characters. Output shorter than that, even none,
    // compares as different and does not throw, since position 0 is valid in an empty string.
    if (r.status == 0 && r.out.compare(0, want.size(), want) == 0) return true;
    std::cout << "FAIL dump flags line\n  stdout: " << show(r.out) << "\n";
    return false;
}

// Every long option is in --help and in the manual page (when its source
// is given), and --help shows the groups.
bool checkHelpAndManual(const std::string &manual) {
    // Kept by hand: a new long option has to be added here to be checked. The test goes one way,
    // from this list to the texts, so an option that is described there but absent here goes
    // unnoticed.
    static const char *const kLongOptions[] = {
        "regexp", "file", "fixed-strings", "extended-regexp", "ignore-case", "word-regexp",
        "line-regexp", "null-data", "special-chars", "word-chars", "digit-chars", "lowercase-chars",
        "uppercase-chars", "no-warnings", "no-messages", "invert-match", "max-memory", "jobs", "help",
        "version", "max-count", "line-number", "with-filename", "no-filename", "only-matching",
        "quiet", "silent", "replace", "text", "binary-files", "recursive", "dereference-recursive",
        "include", "exclude", "exclude-dir", "files-without-match", "files-with-matches", "count",
        "null", "dump", "dot", "trace", "before-context", "after-context", "context", "color", "colour",
        "byte-offset", "label", "line-buffered", "no-ignore-case", "directories", "devices",
    };
    std::string inputPath = g_dir + "/.in";
    writeFile(inputPath, "");
    // Has to end with status 0 and to print to standard output, since only that stream is searched
    // below.
    Result help = run({g_binary, "--help"}, inputPath);
    // readFile() gives an empty string for a file it cannot open, so a wrong path makes every
    // option be reported as lacking, while an empty path leaves the page out of the check.
    std::string page = manual.empty() ? "" : readFile(manual);
    // Cleared by anything that is lacking, but the loops go on, so that one run names every
    // missing group and option. The whole still counts as one check in main.
    bool ok = help.status == 0;
    for (const char *group : {"Pattern selection and interpretation:", "Miscellaneous:", "Output control:",
                              "Context control:"})
        if (help.out.find(group) == std::string::npos) {
            std::cout << "FAIL --help lacks the group " << group << "\n";
            ok = false;
        }
    for (const char *name : kLongOptions) {
        if (help.out.find(std::string("--") + name) == std::string::npos) {
            std::cout << "FAIL --help lacks --" << name << "\n";
            ok = false;
        }
        // Manual source writes a minus sign as \-, so the name is searched for in that form:
        // max-count becomes \-\-max\-count. An option typed there with plain hyphens is reported
        // as lacking.
        std::string roff = "\\-\\-";
        // Both branches are made strings so that the conditional has one type; the loop ends at
        // the name's closing NUL.
        for (const char *c = name; *c; ++c) roff += *c == '-' ? std::string("\\-") : std::string(1, *c);
        if (!manual.empty() && page.find(roff) == std::string::npos) {
            std::cout << "FAIL regexp.1 lacks --" << name << "\n";
            ok = false;
        }
    }
    // The --help half has been checked by now and its result is still returned. Only the page is
    // skipped, and that is counted so that main does not report a full pass.
    if (manual.empty()) {
        std::cout << "SKIP the manual page: no path given\n";
        ++g_skipped;
    }
    return ok;
}

// GREP_COLORS overrides the defaults, as in grep (mt, fn, se, ne).
bool checkGrepColors() {
    // One line with text on both sides of the match, so that the expected output shows where the
    // colour starts and where it ends.
    std::string inputPath = g_dir + "/.in";
    writeFile(inputPath, "abc\n");
    // Set in this process because the child inherits its environment across fork and exec. mt
    // colours the match, fn the file name and se the separators; ne leaves out the \33[K that
    // follows each colour sequence in the table's --color cases.
    setenv("GREP_COLORS", "mt=07:fn=34:se=33:ne", 1);
    // -H makes the program print a name and a separator even for standard input, without which fn
    // and se would have nothing to colour.
    Result r = run({g_binary, "--color=always", "-H", "b"}, inputPath);
    // Removed before the result is judged, so that neither way out leaves it set for a later
    // child.
    unsetenv("GREP_COLORS");
    // Piece by piece: the name in 34, the colon in 33, a plain a, the matched b in 07, then a
    // plain c. Each coloured piece is closed by \33[m of its own.
    const std::string want = "\33[34m(standard input)\33[m\33[33m:\33[ma\33[07mb\33[mc\n";
    if (r.status == 0 && r.out == want) return true;
    std::cout << "FAIL GREP_COLORS\n  stdout: " << show(r.out) << "\n  wanted: " << show(want) << "\n";
    return false;
}

// Looks through PATH for a program before it is needed, so that a missing one can be told from one
// that fails. Once started, a program that could not be found would only show as exit status 127.
bool onPath(const std::string &program) {
    const char *path = std::getenv("PATH");
    // An unset PATH is a null pointer, which becomes an empty list here; the loop then does not
    // run and the answer is no.
    std::stringstream dirs(path ? path : "");
    std::string dir;
    // Takes one directory at a time, up to the next colon, and stops at the first that has a file
    // this user may execute. Empty entries are passed over, as they would turn the name into one
    // below the root directory.
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// regexp --dot 'a(b|c)*' | dot -Tsvg draws.
bool checkDotDraws() {
    // A machine without dot is no fault of the program, so this counts as skipped and returns
    // true. The table's dot case still compares the graph's text there.
    if (!onPath("dot")) {
        std::cout << "SKIP dot -Tsvg: dot is not installed\n";
        ++g_skipped;
        return true;
    }
    // A file of its own for regexp's standard input, since dot's input in the same loop is the
    // graph.
    std::string empty = g_dir + "/.empty";
    writeFile(empty, "");
    bool ok = true;
    // Together they cover groups, alternatives and loops, then anchors and a lazy repeat, then a
    // negated set with a counted repeat. The second also holds double quotes and backslashes,
    // which would end or garble a quoted label in the graph if they were printed without escapes.
    for (const char *pattern : {"a(b|c)*", "^(\\d+)-(\\w*?)\"x\\\\y\"$", "[^a-z]{2,3}|\\t"}) {
        Result graph = run({g_binary, "--dot", pattern}, empty);
        // The pipe of the command above is done in two steps through a file, so that each program
        // has its own exit status and standard error to look at.
        writeFile(g_dir + "/graph.dot", graph.out);
        // The name has no slash, so exec searches PATH for it, as onPath() did.
        Result svg = run({"dot", "-Tsvg"}, g_dir + "/graph.dot");
        // A zero status alone is not enough: an <svg element has to be in the output, and dot must
        // have said nothing, so that a mere warning about the graph fails the check as well.
        if (graph.status == 0 && svg.status == 0 && svg.out.find("<svg") != std::string::npos &&
            svg.err.empty())
            continue;
        // Both statuses are printed to tell which of the two programs failed. The remaining
        // patterns are still tried.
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
// The __has_feature test stands in an #if of its own because a compiler without that macro could
// not parse the call, even behind a defined() in the same condition. It tells how this test
// program was built, so the tool under test has to be built with the same sanitizer setting for
// the answer to fit.
const bool kAddressSanitizer = true;
#else
// The compiler can answer the question, and the answer is no.
const bool kAddressSanitizer = false;
#endif
#else
// Neither macro is there, so the build is taken to be without the sanitizer and the memory bound
// applies in full.
const bool kAddressSanitizer = false;
#endif

// 48 MiB of input, with lines of up to 1 MiB, stream through a few MiB.
bool checkBoundedMemory() {
    // The needle goes at the very end of a line of 1048576 x's, so the line has to be searched to
    // its end before it can be counted.
    std::string line(1 << 20, 'x');
    line += "needle\n";
    std::string block;
    // A thousand short lines, 16890 bytes in all, none with the needle. Placed after each long
    // line, they make the program return from a very long line to ordinary ones 48 times.
    for (int i = 0; i < 1000; ++i) block += "a short line " + std::to_string(i) + "\n";
    std::string path = g_dir + "/big.txt";
    {
        // The inner block closes the stream, which writes out what it still buffers. Without it
        // the size read below and the child's input could both be short of the end.
        std::ofstream f(path, std::ios::binary);
        // Writes the two strings over and over, so this process never holds the 48 MiB itself.
        for (int k = 0; k < 48; ++k) f << line << block;
        // Has the needle but no line feed, so it is counted only if the end of the file also ends
        // a line. It brings the expected count to 48 + 1 = 49.
        f << "last line without a line feed needle";
    }
    // Zeroed first, so that a failed stat() would give a size of 0. The size is used in the
    // messages alone and does not decide the result.
    struct stat st {};
    stat(path.c_str(), &st);
    // The relative name works because the child runs in g_dir. With -c the output is one short
    // number, so the peak measured comes from reading and searching, not from printing.
    Result r = run({g_binary, "-c", "needle", "big.txt"}, path);
    // 24576 KiB, about half the size of the input: a program that loaded the whole file would go
    // over it, while there is ample room for the longest line of 1 MiB.
    const long limitKb = 24 * 1024;
    // Under the sanitizer only the status and the count are judged, and a wrong one falls through
    // to the failure report at the end. It is not added to g_skipped, because the output has been
    // checked and counts as a pass.
    if (kAddressSanitizer && r.status == 0 && r.out == "49\n") {
        std::cout << "ok   bounded memory: output of " << st.st_size / (1 << 20) << " MiB\n"
                  << "SKIP bounded memory, peak RSS: built with AddressSanitizer, whose shadow "
                  << "memory alone exceeds " << limitKb << " KiB (" << r.maxRssKb << " KiB)\n";
        return true;
    }
    // The figure is the child's own peak as wait4() reports it, so memory used by this process or
    // by earlier children does not add to it.
    if (r.status == 0 && r.out == "49\n" && r.maxRssKb < limitKb) {
        std::cout << "ok   bounded memory: " << st.st_size / (1 << 20) << " MiB in " << r.maxRssKb
                  << " KiB\n";
        return true;
    }
    // Prints all the values, as either a wrong result or too much memory leads here. A status of
    // -1 means the program could not be started or waited for.
    std::cout << "FAIL bounded memory: status " << r.status << ", out " << show(r.out) << ", "
              << r.maxRssKb << " KiB (limit " << limitKb << ")\n";
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    // The manual page is optional, but more arguments than that are refused. Trouble before the
    // first check exits with 2, which keeps it apart from the 1 of failed checks.
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: regexp_tool_tests PATH-TO-REGEXP [PATH-TO-regexp.1]\n";
        return 2;
    }
    // Done before any child starts, while the path can still be resolved against the directory the
    // user gave it in.
    g_binary = absolutePath(argv[1]);
    if (g_binary.empty()) return 2;
    g_dir = makeScratchDir("regexp-tool");
    if (g_dir.empty()) return 2;
    // Comes before the first case, since the table assumes that the files, links and FIFO are
    // there, and after g_dir is set, since all the paths are built on it.
    makeFixtures();

    int checks = 0, failures = 0;
    // Counts one check whatever its outcome; !ok adds 1 for a failure and 0 otherwise. It captures
    // the two counters by reference, so they hold the totals once the calls below are done.
    auto tally = [&](bool ok) {
        ++checks;
        failures += !ok;
    };
    // One at a time, because the cases share the input and output files in g_dir; running two
    // together would mix their results.
    for (const Case &c : cases()) tally(check(c));
    tally(checkDumpFlags());
    tally(checkDotDraws());
    tally(checkBoundedMemory());
    // The path can be used as given: this process never changes its own directory, only the
    // children do. Without a third argument the empty string asks for the --help half alone.
    tally(checkHelpAndManual(argc == 3 ? argv[2] : ""));
    tally(checkGrepColors());

    // Done after failures too, so the reports printed above are all that remains of a failed run.
    removeTree(g_dir);
    // The count is printed, and none passing is a failure: a run that
    // checked nothing must not pass.
    const int passed = checks - failures - g_skipped;
    // Each check is in one of the three numbers: with 300 checks, 2 failures and 1 skipped, 297
    // passed.
    std::cout << passed << " checks passed, " << failures << " failed, " << g_skipped
              << " skipped\n";
    // Says why a run without a single failure still ends in FAILED, as when everything was
    // skipped.
    if (passed == 0) std::cout << "FAILED: no check passed\n";
    // The parentheses are needed, as << binds more tightly than the conditional and would
    // otherwise print the condition instead of the words.
    std::cout << (failures || passed == 0 ? "FAILED\n" : "all passed\n");
    // The same condition as the line printed above, so the exit status and the last word of the
    // output agree. Skipped checks alone do not make it 1 as long as something passed.
    return failures || passed == 0 ? 1 : 0;
}
