// Reads the library's automaton dump back into records, for --dot.
#ifndef REGEXP_TOOL_DUMP_PARSER_H
#define REGEXP_TOOL_DUMP_PARSER_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

struct DumpNode {
    int id = 0;
    int next = 0;       // 0: none (the match ends here)
    int minLength = 0;
    std::string type;   // the class name, "CCharNode"
    std::string value;  // as dumped, with its quotes: 'a', "abc", (NULL); or empty
    int parenId = -1;   // COpenNode, CCloseNode
    int alternate = 0;  // CForkNode; 0: none
    std::string forkType;
};

struct Automaton {
    std::string flags;  // "Default", "Ignore Case", ...
    int start = 0;
    std::vector<DumpNode> nodes;  // in list order
};

// nullopt with error set when the text is not a dump.
std::optional<Automaton> parseDump(std::string_view text, std::string &error);

}  // namespace tool

#endif
