#pragma once

/// Poor locations of one contig lying close together.
struct PoorWindow {
    int contig = 0;
    int firstPos = 0, lastPos = 0;
    int totalFlows = 0;  ///< remaining flows of all its locations
};
