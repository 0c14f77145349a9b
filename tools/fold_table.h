// The tool's foldCase for -i: towlower of every UTF-16 code unit, looked up
// in a table built once under the session's locale, so that a comparison
// costs a load instead of a call into the C library.
#ifndef REGEXP_TOOL_FOLD_TABLE_H
#define REGEXP_TOOL_FOLD_TABLE_H

#include <cstdint>

namespace tool {

// Fills the table from towlower; call after setlocale, before any match.
void buildFoldTable();
// The library's foldCase callback (pure: same unit, same result).
unsigned tableFold(unsigned unit);

extern uint16_t g_foldTable[0x10000];
// The folded unit (low 16 bits of towlower, as the library reads it).
inline uint16_t foldUnit(unsigned unit) { return g_foldTable[unit & 0xFFFF]; }

}  // namespace tool

#endif
