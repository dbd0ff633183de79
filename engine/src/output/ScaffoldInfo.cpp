/*
 * Prepares the buffers that collect one scaffold's output and brings them back to a blank state
 * before the next one.
 */
#include "output/ScaffoldInfo.h"

namespace {
constexpr size_t kScaffoldRoom = 10000;
}

ScaffoldInfo::ScaffoldInfo() {
    seqBuf.reserve(128);
    qualBuf.reserve(128);
    for (std::string& w : work) w.reserve(128);
}

void ScaffoldInfo::startScaffold() {
    scaffoldLen = 0;
    // The number runs on from scaffold to scaffold, while the fields below start afresh.
    scaffoldNum += 1;
    seqBuf.clear();
    qualBuf.clear();
    seqBuf.reserve(kScaffoldRoom);
    qualBuf.reserve(kScaffoldRoom);
    layoutLines.clear();
    contigLayoutLines.clear();
    sctgLengths.clear();
    contigEnds.clear();
    lastContigId = INTNULL;
    lastContigEnd = 0;
    endCounts.assign(5, 0);
    gapCounts.assign(7, 0);
    largeEndCounts.assign(5, 0);
    sctgSeqs.assign(1, std::string());
    sctgQuals.assign(1, std::string());
    // Entry 0 must exist before room can be reserved in it.
    sctgSeqs[0].reserve(kScaffoldRoom);
    sctgQuals[0].reserve(kScaffoldRoom);
}
