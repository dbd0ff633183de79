#pragma once

/// Extent of the intervals of one reference in a DepthMap.
class SubjDepthInfo {
public:
    int minPos = 2147483647;  ///< smallest start
    int maxPos = -1;          ///< largest end
    int longest = -1;         ///< longest interval (end - start + 1)
};
