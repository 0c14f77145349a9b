// The folding table behind -i.
#include "fold_table.h"

#include <cwctype>

namespace tool {

// Folds 16-bit units through a table that reads as zeros until buildFoldTable has run; larger
// units go straight to towlower.
uint16_t g_foldTable[0x10000];

void buildFoldTable() {
    for (unsigned u = 0; u < 0x10000; ++u)
        g_foldTable[u] = static_cast<uint16_t>(std::towlower(static_cast<std::wint_t>(u)) & 0xFFFF);
}

unsigned tableFold(unsigned unit) {
    if (unit <= 0xFFFF) return g_foldTable[unit];
    return static_cast<unsigned>(std::towlower(static_cast<std::wint_t>(unit)));
}

}  // namespace tool
