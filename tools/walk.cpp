// The walk keeps one frame per open directory level, with that directory's
// names read at once (so no directory stays open), on an explicit stack.
#include "walk.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

namespace tool {

namespace {

// The name and each suffix that starts after a slash, for operands.
bool suffixMatches(const std::string &glob, const std::string &name, bool operand) {
    if (::fnmatch(glob.c_str(), name.c_str(), 0) == 0) return true;
    if (!operand) return false;
    for (std::size_t i = 0; i + 1 < name.size(); ++i)
        if (name[i] == '/' && name[i + 1] != '/' &&
            ::fnmatch(glob.c_str(), name.c_str() + i + 1, 0) == 0)
            return true;
    return false;
}

std::string join(const std::string &dir, const std::string &base) {
    if (dir.empty()) return base;
    return dir.back() == '/' ? dir + base : dir + "/" + base;
}

// The entries of a directory, with their types as readdir gives them
// (DT_UNKNOWN where the file system does not say).
bool readNames(const std::string &path, std::vector<std::string> &names, std::vector<unsigned char> &types,
               int &error) {
    DIR *d = ::opendir(path.c_str());
    if (!d) {
        error = errno;
        return false;
    }
    errno = 0;
    while (struct dirent *e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            names.emplace_back(e->d_name);
            types.push_back(e->d_type);
        }
        errno = 0;
    }
    error = errno;
    ::closedir(d);
    return error == 0;
}

}  // namespace

bool fileSelected(const std::vector<GlobRule> &rules, const std::string &name, bool operand) {
    for (auto it = rules.rbegin(); it != rules.rend(); ++it)
        if (suffixMatches(it->glob, name, operand)) return it->include;
    return rules.empty() || !rules.front().include;
}

bool directoryExcluded(const std::vector<std::string> &globs, const std::string &name, bool operand) {
    for (const std::string &g : globs)
        if (suffixMatches(g, name, operand)) return true;
    return false;
}

InputWalker::InputWalker(const Options &options) : options_(options), operands_(options.files) {
    if (operands_.empty()) {
        implicitDot_ = options.recursion != Recursion::None;
        operands_.push_back(implicitDot_ ? "." : "-");
    }
}

bool InputWalker::next(WalkItem &item) {
    item = WalkItem();
    for (;;) {
        if (!stack_.empty()) {
            Directory &top = stack_.back();
            if (top.next == top.entries.size()) {
                stack_.pop_back();
                continue;
            }
            const std::size_t k = top.next++;
            const std::string base = top.entries[k];
            if (entry(top, base, top.types[k], item)) return true;
            continue;
        }
        if (nextOperand_ == operands_.size()) return false;
        if (operand(operands_[nextOperand_++], item)) return true;
    }
}

bool InputWalker::operand(const std::string &arg, WalkItem &item) {
    if (arg == "-") {
        item.isInput = true;
        item.input.path = "-";
        item.input.name = options_.label;
        item.input.standardInput = true;
        return true;
    }
    struct stat st {};
    if (options_.recursion != Recursion::None && ::stat(arg.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (!implicitDot_ && directoryExcluded(options_.excludeDirs, arg, true)) return false;
        return enter(arg, implicitDot_ ? "" : arg, st, item);
    }
    if (!fileSelected(options_.fileRules, arg, true)) return false;
    if (options_.directories == Directories::Skip || options_.devices == Devices::Skip) {
        const bool known = ::stat(arg.c_str(), &st) == 0;
        if (known && options_.directories == Directories::Skip && S_ISDIR(st.st_mode)) return false;
        if (known && options_.devices == Devices::Skip &&
            (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
            return false;
    }
    item.isInput = true;
    item.input.path = item.input.name = arg;
    return true;  // opening it reports what is wrong with it
}

// Pushes a directory; an item only when it cannot be read or is a loop.
bool InputWalker::enter(const std::string &path, const std::string &name, const struct stat &st,
                        WalkItem &item) {
    for (const Directory &d : stack_) {
        if (d.dev == st.st_dev && d.ino == st.st_ino) {
            item.message = (name.empty() ? path : name) + ": warning: recursive directory loop";
            return true;
        }
    }
    Directory dir;
    dir.path = path;
    dir.name = name;
    dir.dev = st.st_dev;
    dir.ino = st.st_ino;
    int error = 0;
    if (!readNames(path, dir.entries, dir.types, error)) {
        item.message = (name.empty() ? path : name) + ": " + std::strerror(error);
        item.failed = true;
        if (dir.entries.empty()) return true;
        stack_.push_back(std::move(dir));
        return true;
    }
    stack_.push_back(std::move(dir));
    return false;
}

bool InputWalker::entry(Directory &dir, const std::string &base, unsigned char type, WalkItem &item) {
    const std::string path = join(dir.path, base);
    const std::string name = join(dir.name, base);
    struct stat st {};
    const bool follow = options_.recursion == Recursion::Dereference;
    // A regular file by readdir's word needs no stat: most of a tree.
    if (type == DT_REG) st.st_mode = S_IFREG;
    else if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
        item.message = name + ": " + std::strerror(errno);
        item.failed = true;
        return true;
    }
    if (S_ISDIR(st.st_mode)) {
        if (directoryExcluded(options_.excludeDirs, base, false)) return false;
        return enter(path, name, st, item);  // dir may move: nothing of it is used after
    }
    if (!S_ISREG(st.st_mode)) return false;  // links (with -r), devices, FIFOs, sockets
    if (!fileSelected(options_.fileRules, base, false)) return false;
    item.isInput = true;
    item.input.path = dir.name.empty() ? name : path;
    item.input.name = name;
    item.input.belowDirectory = true;
    return true;
}

}  // namespace tool
