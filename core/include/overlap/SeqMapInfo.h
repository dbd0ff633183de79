#pragma once
#include <cstdint>
#include <string>

#include "util/IntNull.h"

/// One alignment of one read as loaded from a seq-map-info file; a placeholder (subjId and
/// fileIdx INTNULL, numbers 0, no accession) stands for a read without entries.
struct SeqMapInfo {
    int queryId = INTNULL;     ///< the read's id in this project's read store
    int subjId = INTNULL;      ///< reference id recorded in the file
    int fileIdx = INTNULL;     ///< index of the file in the classifier's list
    uint32_t subjStart = 0;    ///< 1-based
    uint16_t subjLen = 0;      ///< subject positions covered
    uint16_t queryStart = 0;   ///< start > end: the read aligned reverse-complemented
    uint16_t queryEnd = 0;
    uint16_t mapLen = 0;       ///< alignment length minus query-side gaps
    std::string queryAccno;    ///< as recorded
};
