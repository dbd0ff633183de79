#pragma once

class SVfalsePairCluster;
class SVpointCluster;

/// The structural-variant clusters of one printed section, filled by the output phase.
struct SVstats {
    bool side1 = false;                          ///< the pair cluster was found by its side-1 entry
    SVfalsePairCluster* pairCluster = nullptr;   ///< surviving split-read pair cluster, or null
    SVpointCluster* pointCluster = nullptr;      ///< surviving breakpoint cluster, or null
    bool isPair = false;                         ///< texts are the pair cluster's, else the breakpoint's
};
