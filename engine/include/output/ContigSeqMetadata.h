#pragma once
#include <cstdint>

/// A second per-record list of the GUI contig index; kept and cleared with the record, never filled.
struct ContigSeqMetadata {
    int32_t id = 0;
    int16_t start = 0, end = 0;
};
