// The Graphviz rendering of an automaton.
#include "dot.h"

#include <map>
#include <set>

namespace tool {

namespace {

// A DOT quoted string: backslashes and quotes escaped; line breaks are
// written by the caller as \n.
std::string quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string nodeName(int id) { return "n" + std::to_string(id); }

// The ids that the start node reaches through next and alternate links.
std::set<int> reachable(const Automaton &a) {
    // The map points into a.nodes, so that vector must not change while the walk runs.
    std::map<int, const DumpNode *> byId;
    for (const DumpNode &n : a.nodes) byId[n.id] = &n;
    std::set<int> seen;
    std::vector<int> todo{a.start};
    while (!todo.empty()) {
        int id = todo.back();
        todo.pop_back();
        // Id 0 is the null link, not a node. The failed insert of an id already seen is what ends
        // the walk when loops in the automaton lead back.
        if (id == 0 || !seen.insert(id).second) continue;
        auto it = byId.find(id);
        if (it == byId.end()) continue;
        todo.push_back(it->second->next);
        // Only a fork's alternate is followed, the same test by which renderDot draws alternate
        // edges.
        if (it->second->type == "CForkNode") todo.push_back(it->second->alternate);
    }
    return seen;
}

// Builds one quoted DOT string. Node 7 with parenId 0 starts with 07, as the dump pads its
// numbers, and has the line "group 1", since ids count from 0; a negative parenId adds no line.
std::string label(const DumpNode &n) {
    std::string number = n.id < 10 ? "0" + std::to_string(n.id) : std::to_string(n.id);
    std::string text = quote(number + " " + n.type);
    text.pop_back();  // reopen the quoted string to add \n-separated lines
    auto line = [&text](const std::string &s) {
        // The text is escaped on its own and loses its outer quotes; the \n separator is added
        // after that, or its backslash would be doubled.
        std::string q = quote(s);
        text += "\\n" + q.substr(1, q.size() - 2);
    };
    if (!n.value.empty()) line(n.value);
    if (n.parenId >= 0) line("group " + std::to_string(n.parenId + 1));
    if (!n.forkType.empty()) line(n.forkType);
    line("min " + std::to_string(n.minLength));
    return text + "\"";
}

// The result goes unquoted into the node's attribute list, which is how "box, style=rounded" sets
// two attributes.
const char *shape(const std::string &type) {
    if (type == "CForkNode") return "diamond";
    if (type == "COpenNode" || type == "CCloseNode") return "box, style=rounded";
    if (type == "CJoinNode") return "circle";
    return "box";
}

// For example, edge(3, 0, true, false) gives n3 -> match [style=dashed, label="alt", color=gray];
// a live solid edge has no brackets.
std::string edge(int from, int to, bool alternate, bool live) {
    std::string target = to == 0 ? "match" : nodeName(to);
    std::string out = "  " + nodeName(from) + " -> " + target;
    std::string attrs;
    if (alternate) attrs = "style=dashed, label=\"alt\"";
    if (!live) attrs += std::string(attrs.empty() ? "" : ", ") + "color=gray";
    if (!attrs.empty()) out += " [" + attrs + "]";
    return out + ";\n";
}

}  // namespace

std::string renderDot(const Automaton &a, std::string_view pattern) {
    std::set<int> live = reachable(a);
    std::string out = "digraph automaton {\n";
    out += "  rankdir=LR;\n  labelloc=t;\n";
    // Two quoted strings become one: the title loses its closing quote, the flags their opening
    // one, and \n joins them.
    std::string title = quote(std::string(pattern));
    title.pop_back();
    std::string flags = quote(a.flags);
    out += "  label=" + title + "\\n" + flags.substr(1) + ";\n";
    out += "  node [shape=box, fontname=\"monospace\"];\n";
    out += "  start [shape=point, width=0.15];\n";
    out += "  match [shape=doublecircle, label=\"match\"];\n";
    out += "  start -> " + nodeName(a.start) + ";\n";
    for (const DumpNode &n : a.nodes) {
        bool isLive = live.count(n.id) != 0;
        out += "  " + nodeName(n.id) + " [shape=" + shape(n.type) + ", label=" + label(n);
        if (!isLive) out += ", color=gray, fontcolor=gray";
        out += "];\n";
        // A bypassed node's null link leads nowhere: it never ends a match.
        if (n.next != 0 || isLive) out += edge(n.id, n.next, false, isLive);
        // A live fork with a null alternate still gets its dashed edge, to match.
        if (n.type == "CForkNode" && (n.alternate != 0 || isLive))
            out += edge(n.id, n.alternate, true, isLive);
    }
    return out + "}\n";
}

}  // namespace tool
