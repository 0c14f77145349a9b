// The dump parser. The dump is line based: a flags line naming the start
// node, a blank line, then per node a head line
//   Node: 01,  Next: 04,  Min. Target Length: 1,  Type: CCharNode
// followed by tab-indented lines for its value, group or fork branch.
// Control characters in values are escaped by the library, so a value
// never holds a line feed.
#include "dump_parser.h"

#include <cstdlib>

namespace tool {

namespace {

bool eat(std::string_view &s, std::string_view prefix) {
    if (s.substr(0, prefix.size()) != prefix) return false;
    s.remove_prefix(prefix.size());
    return true;
}

bool eatInt(std::string_view &s, int &out) {
    std::size_t i = 0;
    bool negative = !s.empty() && s[0] == '-';
    if (negative) ++i;
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        if (v > 1000000000L) return false;
    }
    out = static_cast<int>(negative ? -v : v);
    s.remove_prefix(i);
    return true;
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t lf = text.find('\n');
        lines.push_back(text.substr(0, lf));
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    return lines;
}

bool parseFlags(std::string_view line, Automaton &a) {
    if (!eat(line, "Automaton flags: ")) return false;
    std::size_t tab = line.find("\t  Start Node: ");
    if (tab == std::string_view::npos) return false;
    a.flags = std::string(line.substr(0, tab));
    line.remove_prefix(tab + 15);
    return eatInt(line, a.start) && line.empty();
}

bool parseHead(std::string_view line, DumpNode &n) {
    if (!eat(line, "Node: ") || !eatInt(line, n.id)) return false;
    if (!eat(line, ",  Next: ") || !eatInt(line, n.next)) return false;
    if (!eat(line, ",  Min. Target Length: ") || !eatInt(line, n.minLength)) return false;
    if (!eat(line, ",  Type: ") || line.empty()) return false;
    n.type = std::string(line);
    return true;
}

// One tab-indented detail line of the node n.
bool parseDetail(std::string_view line, DumpNode &n) {
    if (eat(line, "\tValue: ")) {
        n.value = std::string(line);
        return !line.empty();
    }
    if (eat(line, "\tParenthesis id.: ")) return eatInt(line, n.parenId) && line.empty();
    if (eat(line, "\tAlternate branch: ")) {
        if (!eatInt(line, n.alternate) || !eat(line, "\tFork Type: ") || line.empty()) return false;
        n.forkType = std::string(line);
        return true;
    }
    return false;
}

}  // namespace

std::optional<Automaton> parseDump(std::string_view text, std::string &error) {
    std::vector<std::string_view> lines = splitLines(text);
    Automaton a;
    if (lines.empty() || !parseFlags(lines[0], a)) {
        error = "the dump does not begin with its flags line";
        return std::nullopt;
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (line.empty()) continue;
        bool ok;
        if (line[0] == '\t') {
            ok = !a.nodes.empty() && parseDetail(line, a.nodes.back());
        } else {
            a.nodes.emplace_back();
            ok = parseHead(line, a.nodes.back());
        }
        if (!ok) {
            error = "unexpected dump line " + std::to_string(i + 1) + ": " + std::string(line);
            return std::nullopt;
        }
    }
    return a;
}

}  // namespace tool
