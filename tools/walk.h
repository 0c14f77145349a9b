// The inputs of a search in the order grep reads them: the operands, and
// with -r or -R every file below a directory operand, depth first in the
// order the directory lists them, filtered by --include, --exclude and
// --exclude-dir. Devices, FIFOs and sockets found in directories are
// skipped, and with -r symbolic links found there too.
#ifndef REGEXP_TOOL_WALK_H
#define REGEXP_TOOL_WALK_H

#include "options.h"

#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace tool {

// One file to search.
struct Input {
    std::string path;   // what to open ("-": standard input)
    std::string name;   // what to print: "(standard input)" for "-"
    bool standardInput = false;
    bool belowDirectory = false;  // found by the walk, not an operand
};

// What the walk gives next: an input, or a message to print in its place
// (a directory that cannot be read, a loop of links).
struct WalkItem {
    bool isInput = false;
    Input input;
    std::string message;  // without "regexp: " and the line feed
    bool failed = false;  // the message is an error (exit status 2)
};

class InputWalker {
public:
    explicit InputWalker(const Options &options);
    // The next item; false when there is none.
    bool next(WalkItem &item);

private:
    struct Directory {
        std::string path, name;  // name: the prefix of what is printed ("" for the implicit ".")
        std::vector<std::string> entries;
        std::vector<unsigned char> types;  // readdir's d_type of each entry
        std::size_t next = 0;
        dev_t dev = 0;
        ino_t ino = 0;
    };
    bool operand(const std::string &arg, WalkItem &item);
    bool entry(Directory &dir, const std::string &base, unsigned char type, WalkItem &item);
    bool enter(const std::string &path, const std::string &name, const struct stat &st, WalkItem &item);

    const Options &options_;
    std::vector<std::string> operands_;
    std::size_t nextOperand_ = 0;
    bool implicitDot_ = false;
    std::vector<Directory> stack_;
};

// Whether a file passes --include and --exclude: the last rule that matches
// decides; with none matching, it passes unless the first rule is --include.
// Operands match by any name suffix after a slash, entries by base name.
bool fileSelected(const std::vector<GlobRule> &rules, const std::string &name, bool operand);
bool directoryExcluded(const std::vector<std::string> &globs, const std::string &name, bool operand);

}  // namespace tool

#endif
