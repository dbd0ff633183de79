/*
 * Finds a weakly supported edge at a branching chord end and takes its reads off the graph there.
 * Edges are judged by how many reads reach well into both sides, with limits that loosen as the
 * level rises. The reads are then handled one by one: a lopsided read loses its short side, a
 * balanced one is removed entirely. One call deals with at most one edge and returns true if the
 * graph changed, since chords and edges may be gone afterwards. The member buffers are shared
 * scratch space, so nothing called while they are in use may refill them.
 */
#include "detangle/DetanglePhase.h"

#include <algorithm>
#include <set>

#include "chords/Chord.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "util/IntNull.h"
#include "util/Logger.h"

namespace {

/// A shorter side of at most this many bases is divided off rather than removed.
constexpr int SHORT_SIDE_DIVIDE = 20;

}  // namespace

bool DetanglePhase::outlier(Chord* chord, int level, int) {
    const int id = chord->getId();
    for (int e = 0; e < 2; e++) {
        const int numEdges = chord->getNumEdges(e);
        if (numEdges < 2) continue;
        const ChordEnd at(id, e);
        int total = 0, max = 0;
        for (int k = 0; k < numEdges; k++) {
            const int c = chord->getEdge(e, k)->getNumNodes();
            total += c;
            max = std::max(max, c);
        }
        const int threshold = level == 1 ? 10 : 15;
        for (int k = 0; k < numEdges; k++) {
            ChordEdgePtr edge = chord->getEdge(e, k);
            // The best supported edge is kept, and so are edges that tie with it: two edges of six
            // reads each leave no candidate.
            if (edge->getNumNodes() == max) continue;
            std::vector<ChordNodePtr>& reads = nodeBuf;
            edgeNodes(edge, at, reads);
            int numLong = 0, numShort = 0;
            std::vector<int>& longIds = workIds;
            longIds.clear();
            for (ChordNodePtr cn : reads) {
                // A cap of threshold + 5 is enough here because the lengths are just compared with
                // threshold. The later pass asks with 1000000, as it weighs the two lengths
                // against each other.
                const int fromLen = getSeqDistToEnd(cn, e, 1, threshold + 5);
                const int toLen = getSeqDistToEnd(cn, e, 0, threshold + 5);
                if (fromLen > threshold && toLen > threshold) {
                    numLong++;
                    longIds.push_back(cn->getSeqId());
                } else {
                    numShort++;
                }
            }
            // The share is an integer division. With 25 reads at this end an edge may hold 2 at
            // level 1 and 5 at higher levels; with fewer than 10 reads nothing passes level 1.
            const int sum = numLong + numShort;
            bool weak;
            if (level == 1)
                weak = numLong <= 1 && numShort <= 3 && sum <= total / 10;
            else if (level == 2)
                weak = numLong <= 2 && numShort <= 4 && sum <= total / 5;
            else
                weak = numLong <= 3 && numShort <= 6 && sum <= total / 5;
            // A second chance for larger edges whose long reads are largely duplicates of each
            // other. At a depth of 60 up to 3 distinct ones still count as weak; at 40 or less the
            // limit is 2.
            if (!weak && level >= 2 && numLong <= 8 && numShort <= 12 && sum <= total / 5)
                weak = getNumNonDuplicates(longIds) <= std::max(2, avgDepth / 20);
            if (!weak) continue;

            const ChordEnd other = edge->getOtherEnd(at);
            const int otherId = other.first;
            logger->print("Removing outlier(s) of chord %d-%s -> %d-%s:  (%d long, %d short)\n", id, endLabel(e),
                          otherId, endLabel(other.second), numLong, numShort);
            summary(chord, false);
            if (Chord* c2 = chordMatrix->getChord(otherId)) summary(c2, false);

            // handled holds nodes that are already out of the chords, divideNodes the short sides
            // saved up for one common division.
            std::set<ChordNodePtr>& handled = handledSet;
            std::set<ChordNodePtr>& divideNodes = divideSet;
            std::set<ChordNodePtr>& side = sideSet;
            handled.clear();
            divideNodes.clear();
            bool changed = false, removedAfter = false;
            // The edge's list goes stale as nodes leave: walk the copy taken above.
            for (ChordNodePtr cn : reads) {
                // A node removed on behalf of an earlier read can still be in the copy, so this
                // test has to come before the node is looked at.
                if (handled.count(cn) != 0) continue;
                const int seqId = cn->getSeqId();
                const int fromLen = getSeqDistToEnd(cn, e, 1, 1000000);
                const int toLen = getSeqDistToEnd(cn, e, 0, 1000000);
                int across = -1, sideLen = 0;
                // A side is split off when it is less than half as long as the other. Lengths of
                // 100 and 30 separate the shorter side; 100 and 50 do not, and the whole read is
                // removed.
                if (2 * toLen < fromLen) {
                    logger->print("   -> Separating 'to' end for seq %d (fromLen=%d  toLen=%d).\n", seqId, fromLen,
                                  toLen);
                    across = 0;
                    sideLen = toLen;
                } else if (2 * fromLen < toLen) {
                    logger->print("   -> Separating 'from' end for seq %d (fromLen=%d  toLen=%d).\n", seqId,
                                  fromLen, toLen);
                    across = 1;
                    sideLen = fromLen;
                } else {
                    logger->print("   -> Removing as outlier seq %d (fromLen=%d  toLen=%d).\n", seqId, fromLen,
                                  toLen);
                    markOutlier(seqId);
                    // The nodes are recorded before the removal, because the read's list cannot be
                    // walked afterwards.
                    for (ChordNodePtr n = chordMatrix->getSeqList(seqId); n != nullptr; n = n->getSeqNext())
                        handled.insert(n);
                    chordMatrix->removeSeqFromChords(seqId, noChords, true);
                    changed = true;
                    continue;
                }
                // With nothing on that side there is nothing to separate.
                if (sideLen <= 0) continue;
                side.clear();
                getNodesToEnd(cn, e, across, side);
                if (sideLen <= SHORT_SIDE_DIVIDE) {
                    divideNodes.insert(side.begin(), side.end());
                } else {
                    handled.insert(side.begin(), side.end());
                    for (ChordNodePtr n : side) chordMatrix->removeNodeFromChords(n);
                    changed = true;
                }
            }
            // A side queued for division may have been removed later in the loop with another
            // step; such nodes must not reach the division.
            for (ChordNodePtr n : handled) divideNodes.erase(n);
            if (!divideNodes.empty()) {
                if (divideNodesFromChords(divideNodes)) {
                    changed = true;
                } else {
                    // When the division is refused, the nodes are removed one by one instead.
                    // removedAfter is kept apart from changed so that the log can tell the two
                    // outcomes apart, while the caller gets true for both.
                    for (ChordNodePtr n : divideNodes) chordMatrix->removeNodeFromChords(n);
                    removedAfter = true;
                }
            }
            logger->print("Outlier removal completed:  %s\n", changed ? "With changes" : "No change (removed)");
            // Both chords go by id again, since the removals may have deleted them. An edge can
            // also lead back to the same chord, which is then handled once.
            Chord* c1 = chordMatrix->getChord(id);
            Chord* c2 = chordMatrix->getChord(otherId);
            if (c1 != nullptr) summary(c1, true);
            if (c2 != nullptr && c2 != c1) summary(c2, true);
            logger->print("\n-------------------------------\n\n");
            if ((c1 = chordMatrix->getChord(id)) != nullptr) edgeCheck(c1);
            // The lookup is repeated here because the check of the first chord may have removed
            // the second.
            if ((c2 = chordMatrix->getChord(otherId)) != nullptr && c2 != c1) edgeCheck(c2);
            // Reads that reach neither side leave the graph as it was: no change to report.
            return changed || removedAfter;
        }
    }
    return false;
}
