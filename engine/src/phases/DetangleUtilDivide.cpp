/*
 * Separates reads that merely share a short chord on their way between different neighbours.
 * divide collects the edge records of both ends, sorts them so that the two records of a node
 * passing through stand side by side, and counts how many nodes take each path from one
 * neighbouring end to another. It picks a path whose neighbours the remaining paths hardly touch
 * and has the matrix move that path's nodes into a chord of their own. The working lists belong to
 * the thread and are emptied at each use.
 */
#include "phases/DetangleUtil.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "chords/Chord.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "util/Failure.h"
#include "util/IntNull.h"
#include "util/Logger.h"
#include "util/threadstatic.h"

namespace {

/// Longest chord that is divided; shorter chords tolerate one or two outlier nodes.
constexpr int DIVIDE_MAX_LEN = 99;
constexpr int DIVIDE_ONE_OUTLIER_LEN = 40;
constexpr int DIVIDE_TWO_OUTLIERS_LEN = 20;
/// A path needs more than this many nodes, and more than this many in the other paths.
constexpr int DIVIDE_MIN_SUPPORT = 4;

/// Per-thread working lists, emptied (not freed) at each use.
struct DivideScratch {
    std::vector<EDGE_NODE> endsbuf;
    std::vector<Triple> pathsbuf;
    std::vector<ChordNodePtr> cnListBuf;
    DivideScratch() {
        endsbuf.reserve(200);
        pathsbuf.reserve(50);
        cnListBuf.reserve(200);
    }
};

threadstatic<DivideScratch> divideBuf;

/// The end of P's chord through which the read passes between P and N (N's chord being
/// divided).
ChordEnd neighbourEnd(ChordNodePtr p, ChordNodePtr n) {
    const int ps = std::abs(p->getSeqStart()), ns = std::abs(n->getSeqStart());
    const bool forward = p->getSeqStart() >= 0;
    int end = 1;
    // The absolute starts tell which node comes first in the read. A forward neighbour starting at
    // 100 before a node at 150 is left through its end 1; with a start of -100 it lies reversed
    // and is left through end 0.
    if (ps < ns)
        end = forward ? 1 : 0;
    else if (ps > ns)
        end = forward ? 0 : 1;
    return ChordEnd(p->getChordId(), end);
}

// INTNULL as the chord id marks a read with no neighbour on that side; the end number carries no
// meaning then.
const ChordEnd NO_CHORD(INTNULL, 0);

}  // namespace

// Brings the records of one node together, with end 0 before end 1. The pairing in divide depends
// on both.
bool edgeNodeSortFn(const EDGE_NODE& a, const EDGE_NODE& b) {
    if (a.cn.getVal() != b.cn.getVal()) return a.cn.getVal() < b.cn.getVal();
    return a.dir < b.dir;
}

// Gives the paths an order that does not depend on how the edge lists were walked, so ties in the
// selection are settled the same way.
bool tripleSortFn(const Triple& a, const Triple& b) {
    if (a.fromEnd != b.fromEnd) return a.fromEnd < b.fromEnd;
    return a.toEnd < b.toEnd;
}

// Returns false with the chord unchanged, or true after one division. With fewer than two edges at
// either end there are no two separate paths to tell apart.
bool DetangleUtil::divide(ChordMatrix* matrix, Chord* chord, Logger* logger) {
    const int len = chord->getLength();
    if (len > DIVIDE_MAX_LEN || chord->getNumEdges(0) < 2 || chord->getNumEdges(1) < 2) return false;
    DivideScratch& w = *divideBuf;
    std::vector<EDGE_NODE>& ends = w.endsbuf;
    std::vector<Triple>& paths = w.pathsbuf;
    ends.clear();
    paths.clear();

    for (int end = 0; end < 2; end++) {
        const ChordEnd me(chord->getId(), end);
        for (ChordEdgePtr e = chord->edges[end]; e != nullptr; e = nextEdgeAt(e, me)) {
            // Pairs come in the edge's own order of ends. Swapping puts the node of this chord
            // first, which the sort and the pairing rely on.
            const bool second = e->getEnd(1) == me && e->getEnd(0) != me;
            for (auto p = e->getFirstPair(); p.first != nullptr; p = e->getNextPair()) {
                if (second) std::swap(p.first, p.second);
                ends.push_back(EDGE_NODE{end, p.first, p.second});
            }
        }
    }
    std::sort(ends.begin(), ends.end(), edgeNodeSortFn);

    // Through-nodes: one record at each end.
    const size_t n = ends.size();
    for (size_t i = 0; i < n;) {
        // A node with a single record enters or leaves at one end only and says nothing about a
        // path.
        if (i + 1 >= n || ends[i].cn != ends[i + 1].cn) {
            i++;
            continue;
        }
        if (!(ends[i].dir == 0 && ends[i + 1].dir == 1))
            safeAssert("ends[i].dir == 0 && ends[i+1].dir == 1", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        if (!(i + 2 == n || ends[i].cn != ends[i + 2].cn))
            safeAssert("i + 2 == (int) ends.size() || ends[i].cn != ends[i+2].cn", __FILE__, __LINE__,
                       __PRETTY_FUNCTION__);
        // The path is noted from end 0 to end 1 of the chord, not in reading direction, so reads
        // passing through in opposite directions count toward the same path.
        const Triple path{neighbourEnd(ends[i].otherCn, ends[i].cn), neighbourEnd(ends[i + 1].otherCn, ends[i + 1].cn),
                          1};
        bool found = false;
        for (Triple& p : paths)
            if (p.fromEnd == path.fromEnd && p.toEnd == path.toEnd) {
                p.count++;
                found = true;
                break;
            }
        if (!found) paths.push_back(path);
        i += 2;
    }
    std::sort(paths.begin(), paths.end(), tripleSortFn);

    // A well-supported path whose neighbour chords the other paths (nearly) never use.
    int chosen = -1, chosenOutliers = 0;
    for (size_t k = 0; k < paths.size(); k++) {
        if (paths[k].count <= DIVIDE_MIN_SUPPORT) continue;
        int outliers = 0, support = 0;
        // Three outliers rule a path out at any length, so counting stops there and an incomplete
        // support figure does no harm.
        for (size_t j = 0; j < paths.size() && outliers <= 2; j++) {
            if (j == k) continue;
            // Sharing a neighbour chord on either side makes another path an outlier, whichever
            // end it uses. Take two separate paths of 6 and 7 nodes plus one node mixing them:
            // each sees 1 outlier, with support 7 and 6. Both qualify at length 35, neither at 40.
            if (paths[j].fromEnd.first == paths[k].fromEnd.first || paths[j].toEnd.first == paths[k].toEnd.first)
                outliers += paths[j].count;
            else
                support += paths[j].count;
        }
        const bool candidate =
            support > DIVIDE_MIN_SUPPORT && (outliers == 0 || (outliers == 1 && len < DIVIDE_ONE_OUTLIER_LEN) ||
                                             (outliers == 2 && len < DIVIDE_TWO_OUTLIERS_LEN));
        if (!candidate) continue;
        // Fewest outliers win, then the smaller path, so in that example the path of 6 nodes is
        // chosen and fewer nodes have to move.
        if (chosen < 0 || outliers < chosenOutliers ||
            (outliers == chosenOutliers && paths[k].count < paths[size_t(chosen)].count)) {
            chosen = int(k);
            chosenOutliers = outliers;
        }
    }
    if (chosen < 0) return false;
    const Triple path = paths[size_t(chosen)];

    if (logger != nullptr) {
        logger->print("Divide path found:  %d-%s to %d to %d-%s,  %d outliers\n", path.fromEnd.first,
                      endLabel(path.fromEnd.second), chord->getId(), path.toEnd.first, endLabel(path.toEnd.second),
                      chosenOutliers);
        for (const Triple& p : paths)
            logger->print("  %d-%s to %d to %d-%s:  %d nodes\n", p.fromEnd.first, endLabel(p.fromEnd.second),
                          chord->getId(), p.toEnd.first, endLabel(p.toEnd.second), p.count);
        logSummary(matrix, chord, logger, false);
    }

    // The path's reads, and the reads that end inside the chord on its side.
    std::vector<ChordNodePtr>& nodes = w.cnListBuf;
    nodes.clear();
    // The nodes are gathered first and moved afterwards, so the chord's list stays intact during
    // the walk.
    for (ChordNodePtr cn = chord->getNodeList(); cn != nullptr; cn = cn->getChordNext()) {
        ChordNodePtr prev = matrix->getPreviousNode(cn);
        ChordNodePtr next = cn->getSeqNext();
        // A forward previous node is left through end 1 and a forward next node entered through
        // end 0; reversed nodes swap these.
        const ChordEnd prevEnd =
            prev == nullptr ? NO_CHORD : ChordEnd(prev->getChordId(), prev->getSeqStart() >= 0 ? 1 : 0);
        const ChordEnd nextEnd =
            next == nullptr ? NO_CHORD : ChordEnd(next->getChordId(), next->getSeqStart() >= 0 ? 0 : 1);
        const bool forward = cn->getSeqStart() >= 0;
        // Turns reading order into chord order, so that the sides can be compared with the stored
        // path.
        const ChordEnd side5 = forward ? prevEnd : nextEnd;
        const ChordEnd side3 = forward ? nextEnd : prevEnd;
        // A missing neighbour matches either way, so a node that has none on both sides moves too.
        // An outlier that shares one neighbour with the path differs on the other side and stays.
        if ((side5 == path.fromEnd || side5.first == INTNULL) && (side3 == path.toEnd || side3.first == INTNULL))
            nodes.push_back(cn);
    }

    if (logger != nullptr) logger->print("Splitting %d nodes.\n", int(nodes.size()));
    Chord* made = matrix->divideChord(chord, nodes);
    if (logger != nullptr) {
        logger->print("Results:\n");
        logSummary(matrix, chord, logger, false);
        logSummary(matrix, made, logger, false);
    }
    return true;
}

bool DetangleUtil::divideBySeq(ChordMatrix*, Chord*, Logger*) { return false; }
