#pragma once
#include <cstdint>

#include "util/IntNull.h"

/// One chord's column stretch inside a scaffold, or a scaffold gap (chordId INTNULL).
struct ChordRegion {
    int32_t chordId = INTNULL;  ///< INTNULL: a gap of endCol - startCol columns
    int32_t startCol = 0;       ///< first chord column
    int32_t endCol = 0;         ///< one past the last chord column
    bool inExtTarget = false;   ///< lies in an extended targeted region
    bool inTarget = false;      ///< lies in a targeted region
    bool flip = false;          ///< laid out reverse-complemented
};
