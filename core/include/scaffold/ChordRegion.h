#pragma once
#include <cstdint>

#include "util/IntNull.h"

/// A stretch of one chord's columns inside a scaffold, or a scaffold gap (chordId INTNULL).
/// Sixteen 32-bit words and a word of flag bytes, copied by value.
struct ChordRegion {
    int32_t chordId = INTNULL;          ///< INTNULL: a gap of endCol - startCol columns, or empty
    int32_t startCol = 0;               ///< first chord column
    int32_t endCol = 0;                 ///< one past the last chord column
    int32_t scaffoldId = INTNULL;       ///< owning scaffold; INTNULL when not placed by a builder
    int32_t contigNum = INTNULL;        ///< contig number, valid with inContig
    int32_t targetRegionIdx = INTNULL;  ///< index into the reference's targeted regions
    int32_t extTgtRegionIdx = INTNULL;  ///< index into the reference's extended target regions
    int32_t refStart = 0;               ///< mapping: first reference position covered
    int32_t refEnd = 0;                 ///< mapping: last reference position covered
    int32_t regionAux = 0;              ///< builder-defined word, kept with the region
    int32_t otherId = 0;                ///< associated item; > 0 marks a gap-fill copy
    int32_t seqLen = 0;                 ///< consensus bases contributed (0 for gaps)
    int32_t depthBases = 0;             ///< bases counted for the depth
    int32_t depthSum = 0;               ///< read depth summed over those bases
    int32_t distFromStart = 0;          ///< seqLen of all earlier regions
    int32_t distToEnd = 0;              ///< seqLen of all later regions
    uint8_t inContig = 0;               ///< belongs to the contig numbered contigNum
    uint8_t inTargetRegion = 0;         ///< mapping: lies in a targeted region (or none exist)
    uint8_t flipFlag = 0;               ///< the chord is used reverse-complemented
    uint8_t flagPad = 0;

    int32_t length() const { return endCol - startCol; }
    bool operator==(const ChordRegion& o) const {
        return chordId == o.chordId && startCol == o.startCol && endCol == o.endCol && scaffoldId == o.scaffoldId &&
               contigNum == o.contigNum && targetRegionIdx == o.targetRegionIdx &&
               extTgtRegionIdx == o.extTgtRegionIdx && refStart == o.refStart && refEnd == o.refEnd &&
               regionAux == o.regionAux && otherId == o.otherId && seqLen == o.seqLen &&
               depthBases == o.depthBases && depthSum == o.depthSum && distFromStart == o.distFromStart &&
               distToEnd == o.distToEnd && inContig == o.inContig && inTargetRegion == o.inTargetRegion &&
               flipFlag == o.flipFlag;
    }
    bool operator!=(const ChordRegion& o) const { return !(*this == o); }
};
