#pragma once
#include <vector>

/// One entry of the structural-variant display order: a surviving cluster of one of the three
/// cluster managers.
struct displaySVorderElem {
    int refId = 0;       ///< breakpoint reference, or side 1's reference of a pair cluster
    int refPos = 0;      ///< breakpoint position, or side 1's effective position
    char kind = 's';     ///< 's' breakpoint, 'c' split-read pair, 'r' read pair
    int clusterIdx = 0;  ///< slot in the manager of its kind
    std::vector<int> eventIds;  ///< events the entry is tied to; only emptiness is consulted

    displaySVorderElem() = default;
    displaySVorderElem(int refId, int refPos, char kind, int clusterIdx)
        : refId(refId), refPos(refPos), kind(kind), clusterIdx(clusterIdx) {}
};
