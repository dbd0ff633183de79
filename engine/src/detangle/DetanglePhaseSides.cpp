#include "detangle/DetanglePhase.h"

#include <set>

#include "detangle/ReadSides.h"

// One implementation serves the detangle and the contig phases (ReadSides).

int DetanglePhase::getSeqDistToEnd(ChordNodePtr cn, int end, int across, int maxDist) {
    return ReadSides(chordMatrix, logger, ReadSides::AsOutlier, sideSet, removeOrder)
        .getSeqDistToEnd(cn, end, across, maxDist);
}

void DetanglePhase::getNodesToEnd(ChordNodePtr cn, int end, int across, std::set<ChordNodePtr>& out) {
    ReadSides(chordMatrix, logger, ReadSides::AsOutlier, sideSet, removeOrder).getNodesToEnd(cn, end, across, out);
}

void DetanglePhase::removeNodes(const std::set<ChordNodePtr>& nodes) {
    ReadSides::removeNodes(chordMatrix, nodes, removeOrder);
}

void DetanglePhase::divideSeqs(const std::vector<ChordNodePtr>& cns, int end) {
    ReadSides(chordMatrix, logger, ReadSides::AsOutlier, sideSet, removeOrder).divideSeqs(cns, end);
}
