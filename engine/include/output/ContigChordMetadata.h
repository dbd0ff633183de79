#pragma once
#include <cstdint>

/// One chord stretch of the contig being written.
struct ContigChordMetadata {
    int chordId = 0;
    int32_t cols = 0;  ///< start column in the low 16 bits, end column in the high 16 (both signed)
    int unused = 0;
    bool flipped = false;  ///< the stretch is used reverse-complemented

    int startCol() const { return int(int16_t(uint32_t(cols) & 0xffffu)); }
    int endCol() const { return int(int16_t(uint32_t(cols) >> 16)); }
    void setCols(int start, int end) { cols = int32_t((uint32_t(uint16_t(start))) | (uint32_t(uint16_t(end)) << 16)); }
};
