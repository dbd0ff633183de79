#pragma once
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "util/IntNull.h"

/// What the scaffold writer gathers for the scaffold (or isotig) being written.
class ScaffoldInfo {
public:
    int scaffoldIdx = INTNULL;  ///< slot id of the scaffold being written
    int scaffoldNum = 0;        ///< number of the current scaffold
    int scaffoldLen = 0;        ///< running position in its sequence
    std::string seqBuf;
    std::string qualBuf;        ///< one quality byte per base
    std::deque<std::string> layoutLines, contigLayoutLines;
    std::vector<int> sctgLengths;
    std::string work[3];
    std::string isotigName, workName;
    int flipped = 0;
    int lastContigId = INTNULL;
    int lastContigEnd = 0;
    int contigCount = 0;        ///< contigs of the current isotig
    std::vector<std::pair<int, int>> contigEnds;  ///< (contig, end entered at)
    std::vector<std::string> sctgSeqs, sctgQuals;  ///< per contig, scaffold-only output
    std::vector<int> endCounts, gapCounts, largeEndCounts;  ///< 5, 7 and 5 classes

    ScaffoldInfo();
    /// Prepares the record for the next scaffold.
    void startScaffold();
};
