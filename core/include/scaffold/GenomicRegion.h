#pragma once

#include "util/IntNull.h"

/// A stretch of one reference: scaffold, reference positions and the caller's region indexes.
struct GenomicRegion {
    int scaffId = INTNULL;
    int refStart = INTNULL;
    int refEnd = INTNULL;
    int chordRegStart = INTNULL;
    int chordRegEnd = INTNULL;

    /// refEnd - refStart, 0 while the end is unset.
    int length() const { return refEnd == INTNULL ? 0 : refEnd - refStart; }
};
