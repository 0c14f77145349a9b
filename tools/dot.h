// Renders a parsed automaton as a Graphviz digraph.
#ifndef REGEXP_TOOL_DOT_H
#define REGEXP_TOOL_DOT_H

#include "dump_parser.h"

#include <string>
#include <string_view>

namespace tool {

// One "digraph automaton { ... }" whose title is the pattern and its flags.
// Each node shows its number, class, value or group and minimum length;
// next edges are solid, alternate edges dashed and labelled "alt"; an
// arrow from a point marks the start node, and a null link leads to the
// "match" node. Nodes that no path reaches (the bypassed joins) are grey.
std::string renderDot(const Automaton &a, std::string_view pattern);

}  // namespace tool

#endif
