#pragma once
#include <set>
#include <vector>

#include "chords/ChordNode.h"

class ChordMatrix;
class Logger;

/// The two sides of a read at a chord end, and cutting reads there: shared by the detangle and
/// the contig phases, which differ only in the log and in how a balanced read is dropped.
class ReadSides {
public:
    /// How a read whose two sides are balanced leaves the graph.
    enum DropMark { AsOutlier, AsRepeat };

    /// scratch: the caller's reused node set.
    ReadSides(ChordMatrix* matrix, Logger* log, DropMark mark, std::set<ChordNodePtr>& scratch)
        : matrix_(matrix), log_(log), mark_(mark), side_(scratch) {}

    /// Bases of the read's side beyond `end` (across) or of the node and the rest (near), up
    /// to a little past maxDist; 0 for a node that left its chord.
    int getSeqDistToEnd(ChordNodePtr cn, int end, int across, int maxDist) const;
    void getNodesToEnd(ChordNodePtr cn, int end, int across, std::set<ChordNodePtr>& out) const;
    /// Keeps the clearly longer side of every read at the chord end; a balanced read is marked
    /// and removed from the graph.
    void divideSeqs(const std::vector<ChordNodePtr>& cns, int end);

private:
    ChordMatrix* matrix_;
    Logger* log_;
    DropMark mark_;
    std::set<ChordNodePtr>& side_;
    const std::set<int> noChords_;
};
