#pragma once
#include <cstdint>

/// One long-read table entry matched by a query window.
struct LongHit {
    int subjId = 0;
    int queryPos = 0;
    int subjPos = 0;       ///< absolute value of the entry's position
    int isReverse = 0;     ///< 1 for a reverse-strand entry
    uint64_t diagKey = 0;  ///< subjPos - queryPos + 2000 in signed 64-bit arithmetic
};
