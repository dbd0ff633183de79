#pragma once
#include <cstdint>

/// One pairing of a query seed window with one seed-table entry.
struct Hit {
    int subjId = -1;
    int queryPos = -1;
    int subjPos = -1;
    uint64_t diagKey = 0;  ///< subjPos - queryPos + 2000, plus the subject's offset in reference mode
};
