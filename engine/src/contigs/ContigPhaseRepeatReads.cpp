/*
 * Forwards three read-side operations to a ReadSides built for the single call, so no such object
 * outlives it; all three hand over the same chord matrix and the same sideScratch_ member.
 */
#include "contigs/ContigPhase.h"

#include "detangle/ReadSides.h"

// The detangle phase's read sides, with the scaffolding log and the repeat mark.

int ContigPhase::getSeqDistToEnd(ChordNodePtr cn, int end, int across, int maxDist) {
    return ReadSides(chordMatrix, scafLog, ReadSides::AsRepeat, sideScratch_).getSeqDistToEnd(cn, end, across, maxDist);
}

void ContigPhase::getNodesToEnd(ChordNodePtr cn, int end, int across, std::set<ChordNodePtr>& out) {
    ReadSides(chordMatrix, scafLog, ReadSides::AsRepeat, sideScratch_).getNodesToEnd(cn, end, across, out);
}

void ContigPhase::divideSeqs(const std::vector<ChordNodePtr>& cns, int end) {
    ReadSides(chordMatrix, scafLog, ReadSides::AsRepeat, sideScratch_).divideSeqs(cns, end);
}
