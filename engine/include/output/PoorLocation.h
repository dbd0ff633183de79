#pragma once

/// A place where a read's alignment stopped early though the read went on with good signal.
struct PoorLocation {
    int contig = 0;          ///< contig number (de novo) or reference id (mapping)
    int position = 0;
    int remainingFlows = 0;  ///< flows of the read after its last aligned base
};
