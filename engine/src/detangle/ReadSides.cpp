/*
 * Measures and collects the parts of a read on either side of a chord end, and uses this to take
 * reads apart. divideSeqs compares the two lengths for each node: a side less than half as long as
 * the other is removed from the chords, otherwise the whole read is removed and marked as outlier
 * or repeat. The distance and the node set follow the same rule for choosing a side, so they must
 * be changed together.
 */
#include "detangle/ReadSides.h"

#include "chords/ChordMatrix.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"
#include "util/IntNull.h"
#include "util/Logger.h"

namespace {

/// Whether end `end` of the node's chord lies ahead of the node in read order.
bool leadsForward(ChordNodePtr cn, int end) { return (cn->getSeqStart() >= 0) == (end == 1); }

}  // namespace

// With `across` set this sums the nodes beyond `end`, without cn; otherwise cn and the nodes on
// its other side. The two calls thus split the read with no overlap. For node lengths 10, 20, 30
// and 40 with cn the third and `end` ahead of it, they give 40 and 60. Past maxDist the sum stops
// early and is only a lower bound.
int ReadSides::getSeqDistToEnd(ChordNodePtr cn, int end, int across, int maxDist) const {
    if (cn->getChordId() == INTNULL) return 0;
    const bool forward = leadsForward(cn, end);
    int total = 0;
    if (forward == (across != 0)) {
        // The nodes after cn, or cn and the nodes after it.
        for (ChordNodePtr n = across != 0 ? cn->getSeqNext() : cn; n != nullptr; n = n->getSeqNext()) {
            total += n->getSeqLength();
            if (total > maxDist) return total;
        }
        return total;
    }
    // The nodes before cn, or those and cn itself.
    ChordNodePtr n = matrix_->getSeqList(cn->getSeqId());
    // Walks from the head of the read's list up to cn, so cn must still be linked into that list.
    while (true) {
        SAFE_ASSERT(n != nullptr);
        if (n == cn && across != 0) return total;
        total += n->getSeqLength();
        if (total > maxDist || n == cn) return total;
        n = n->getSeqNext();
    }
}

// Adds to `out` without clearing it, and expects a cn that is still in a chord.
void ReadSides::getNodesToEnd(ChordNodePtr cn, int end, int across, std::set<ChordNodePtr>& out) const {
    const bool forward = leadsForward(cn, end);
    if (forward == (across != 0)) {
        for (ChordNodePtr n = across != 0 ? cn->getSeqNext() : cn; n != nullptr; n = n->getSeqNext()) out.insert(n);
        return;
    }
    for (ChordNodePtr n = matrix_->getSeqList(cn->getSeqId());; n = n->getSeqNext()) {
        SAFE_ASSERT(n != nullptr);
        if (n == cn && across != 0) return;
        out.insert(n);
        if (n == cn) return;
    }
}

void ReadSides::divideSeqs(const std::vector<ChordNodePtr>& cns, int end) {
    for (ChordNodePtr cn : cns) {
        // Taken out by an earlier entry: a freed node keeps reading INTNULL until reused, and
        // nothing here allocates nodes.
        if (cn->getChordId() == INTNULL) continue;
        const int seqId = cn->getSeqId();
        const int fromLen = getSeqDistToEnd(cn, end, 1, 1000000);
        const int toLen = getSeqDistToEnd(cn, end, 0, 1000000);
        // toLen includes cn itself. Lengths of 100 and 40 separate the shorter side (80 < 100);
        // 100 and 60 are too even, and the whole read goes.
        if (2 * toLen < fromLen) {
            log_->print("   -> Separating 'to' end for seq %d (fromLen=%d  toLen=%d).\n", seqId, fromLen, toLen);
            if (toLen > 0) {
                side_.clear();
                // The nodes are collected before any is removed, since removal may change the
                // links that the walk follows.
                getNodesToEnd(cn, end, 0, side_);
                for (ChordNodePtr n : side_) matrix_->removeNodeFromChords(n);
            }
        } else if (2 * fromLen < toLen) {
            log_->print("   -> Separating 'from' end for seq %d (fromLen=%d  toLen=%d).\n", seqId, fromLen, toLen);
            if (fromLen > 0) {
                side_.clear();
                getNodesToEnd(cn, end, 1, side_);
                for (ChordNodePtr n : side_) matrix_->removeNodeFromChords(n);
            }
        } else if (mark_ == AsOutlier) {
            log_->print("   -> Removing as outlier seq %d (fromLen=%d  toLen=%d).\n", seqId, fromLen, toLen);
            matrix_->getSeqCache()->setSeqOutlier(seqId);
            matrix_->removeSeqFromChords(seqId, noChords_, true);
        } else {
            log_->print("   -> Removing as repeat seq %d (fromLen=%d  toLen=%d).\n", seqId, fromLen, toLen);
            matrix_->getSeqCache()->setSeqRepeat(seqId, true);
            matrix_->removeSeqFromChords(seqId, noChords_, true);
        }
    }
}
