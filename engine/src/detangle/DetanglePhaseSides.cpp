/*
 * Passes read-side queries and cuts on to a ReadSides object built for each call in its
 * `AsOutlier` mode; it lends the member `sideSet` to every one of them, so that set keeps no
 * result between calls.
 */
#include "detangle/DetanglePhase.h"

#include <set>

#include "detangle/ReadSides.h"

// One implementation serves the detangle and the contig phases (ReadSides).

int DetanglePhase::getSeqDistToEnd(ChordNodePtr cn, int end, int across, int maxDist) {
    return ReadSides(chordMatrix, logger, ReadSides::AsOutlier, sideSet).getSeqDistToEnd(cn, end, across, maxDist);
}

void DetanglePhase::getNodesToEnd(ChordNodePtr cn, int end, int across, std::set<ChordNodePtr>& out) {
    ReadSides(chordMatrix, logger, ReadSides::AsOutlier, sideSet).getNodesToEnd(cn, end, across, out);
}

void DetanglePhase::divideSeqs(const std::vector<ChordNodePtr>& cns, int end) {
    ReadSides(chordMatrix, logger, ReadSides::AsOutlier, sideSet).divideSeqs(cns, end);
}
