// The membership tables of sets (CSetTable, internal.h), built once when a
// set node is made (by the compiler, or for the folded twin), so that every
// engine tests a unit against a set in constant time, however many members
// it has and whatever their order in the member string.
//
// Memory, from the node list's arena: nothing for a set whose members are
// all below 256; otherwise 256 bytes of index and 32 bytes for the empty
// block and for each page (high byte) that holds a member, so at most
// 256 + 32 x 256 = 8,448 bytes per set node.
#include "internal.h"

#include <cstring>

CSetTable::CSetTable(const RE_CHAR *members, CArena &arena) {
    if (!members) return;
    // The low units first, in locals: most sets have no other, and a set of
    // {1000} repeats is built a thousand times.
    uint64_t bits[4] = {m_bits[0], m_bits[1], m_bits[2], m_bits[3]};
    const RE_CHAR *m = members;
    for (; *m && *m < 256; ++m) bits[*m >> 6] |= uint64_t(1) << (*m & 63);
    std::memcpy(m_bits, bits, sizeof bits);
    m_ctMembers = uint32_t(m - members);
    if (!*m) return;
    // Then which pages hold the others: block numbers from 1 in the order
    // the pages are met, 0 (the empty block) for none.
    uint8_t index[256] = {};
    uint32_t pages = 0;
    for (; *m; ++m) {
        const RE_CHAR c = *m;
        ++m_ctMembers;
        if (c < 256) {
            m_bits[c >> 6] |= uint64_t(1) << (c & 63);
        } else if (index[c >> 8] == 0) {
            index[c >> 8] = static_cast<uint8_t>(++pages);  // at most 255 pages
        }
    }
    const uint64_t words = 4 * (uint64_t(pages) + 1);
    uint64_t *blocks = static_cast<uint64_t *>(arena.AllocateArray(words * sizeof(uint64_t) + 256, 1));
    std::memset(blocks, 0, words * sizeof(uint64_t));
    uint8_t *table = reinterpret_cast<uint8_t *>(blocks + words);
    std::memcpy(table, index, sizeof(index));
    for (const RE_CHAR *m = members; *m; ++m) {
        const RE_CHAR c = *m;
        if (c >= 256) blocks[4 * uint32_t(table[c >> 8]) + ((c >> 6) & 3)] |= uint64_t(1) << (c & 63);
    }
    m_blocks = blocks;
    m_index = table;
}

CSetTable::PageKind CSetTable::KindOf(uint32_t page) const {
    if (!m_blocks) return PAGE_NONE;
    const uint64_t *b = m_blocks + 4 * uint32_t(m_index[page & 255]);
    const uint64_t any = b[0] | b[1] | b[2] | b[3];
    const uint64_t all = b[0] & b[1] & b[2] & b[3];
    if (any == 0) return PAGE_NONE;
    return all == ~uint64_t(0) ? PAGE_ALL : PAGE_SOME;
}

uint32_t CSetTable::HighBytes() const {
    if (!m_blocks) return 0;
    uint32_t blocks = 0;
    for (uint32_t page = 1; page < 256; ++page)
        if (m_index[page] > blocks) blocks = m_index[page];
    return 256 + 32 * (blocks + 1);
}

bool CSetTable::SameAs(const CSetTable &o) const {
    if (std::memcmp(m_bits, o.m_bits, sizeof(m_bits)) != 0) return false;
    if (!m_blocks || !o.m_blocks) return m_blocks == o.m_blocks;
    if (std::memcmp(m_index, o.m_index, 256) != 0) return false;
    const uint32_t bytes = HighBytes() - 256;  // the same block count on both sides now
    return std::memcmp(m_blocks, o.m_blocks, bytes) == 0;
}
