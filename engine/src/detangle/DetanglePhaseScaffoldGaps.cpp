// Scaffold gap detangling: temporary pair scaffolds of the graph, and the work at their gaps.
#include "detangle/DetanglePhase.h"

#include <algorithm>
#include <cstdlib>

#include "chords/Chord.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "contigs/ContigPhase.h"
#include "project/Context.h"
#include "readstore/PairedEndInfo.h"
#include "readstore/SeqCache.h"
#include "scaffold/Scaffold.h"
#include "scaffold/ScaffoldList.h"
#include "util/Failure.h"
#include "util/IntNull.h"
#include "util/Logger.h"

namespace {

/// Gaps at least this long are not handed to the joining.
constexpr int SHORT_GAP = 400;
/// A node covering more than this many read bases is long.
constexpr int LONG_NODE = 20;
/// More spanning reads than this make a covered gap.
constexpr int MIN_SPANNING = 3;
/// Competing reads allowed at the facing ends.
constexpr int MAX_COMPETING = 10;

// Both positions are inclusive, so a difference of 20 means 21 bases: 10 to 30 is long, 10 to 29
// is not.
bool isLongNode(ChordNodePtr cn) { return cn->getSeqAbsEnd() - cn->getSeqAbsStart() >= LONG_NODE; }

}  // namespace

// Phase 1 builds the scaffolds and examines their gaps, and any other value runs the joining.
// Phase 1 comes first because it records the free end pairs in `scaffoldGapEnds`. At least one
// read pair is required.
void DetanglePhase::scaffoldGapPhase(int level, int phase) {
    SAFE_ASSERT(seqCache->getNumPairs() > 0);
    context->checkForVelHalt();
    if (Logger* progress = context->logger) {
        if (debugOutput()) {
            progress->print("\r                                                  ");
            progress->print("\r   -> Level %d, Phase %d, %d chords...", level, phase, chordMatrix->getNumChords());
        } else {
            progress->print("\r   ->                                 ");
            progress->print("\r   -> Level %d, Phase %d...", level, phase);
        }
    }
    if (phase == 1)
        detangleScaffoldGaps();
    else
        joinScaffoldGaps();
}

// The scaffolds live just for this call. They are built in a private ContigPhase, used for the gap
// work, and freed before the saved library statistics are put back.
void DetanglePhase::detangleScaffoldGaps() {
    if (context->cDNAMode) return;
    // The scaffolder records pair distances while it chains; the real contig phase records
    // them again, so the library statistics must come out of this view unchanged.
    PairedEndInfo* pairs = seqCache->pairInfo;
    std::vector<PairedEndInfo::PairedEndLibrary> libraries;
    std::vector<PairedEndLogLibrary> logLibraries;
    if (pairs != nullptr) {
        libraries = pairs->libraries;
        logLibraries = pairs->logLibraries;
    }
    ContigPhase* view = new ContigPhase(context, chordMatrix, nullptr);
    view->buildDetangleScaffolds();
    ScaffoldList* list = view->scaffoldList;
    // Freed and nulled here so that deleting `view` later meets no dangling pointer; the scaffold
    // list gets the same treatment below.
    delete view->threshold;
    view->threshold = nullptr;

    detangleGapsOfScaffolds(list);
    // For a large genome the end pairs just collected are discarded, and the subassembly works
    // through the same scaffolds instead. The list must therefore outlive both calls.
    if (largeGenome) {
        scaffoldGapEnds.clear();
        subassembleScaffoldGaps(list);
    }
    delete list;
    view->scaffoldList = nullptr;
    delete view;
    if (pairs != nullptr) {
        pairs->libraries = libraries;
        pairs->logLibraries = logLibraries;
    }
}

void DetanglePhase::detangleGapsOfScaffolds(ScaffoldList* list) {
    for (Scaffold* s : list->scaffolds) {
        if (s == nullptr) continue;
        const int n = s->getNumRegions();
        // The first and last regions are left out so that both neighbours of a gap exist: five
        // regions give j = 1, 2 and 3.
        for (int j = 1; j + 1 < n; j++) {
            const ChordRegion& g = s->regions[size_t(j)];
            // A gap region is recognised by having a scaffold id but no contig number.
            if (g.scaffoldId != INTNULL && g.contigNum == INTNULL) examineScaffoldGap(s, j);
        }
    }
}

// Tries the cases in order and stops at the first that settles the gap: both ends free, a dead-end
// branch, then a covered gap. The first is merely recorded, while the other two change the graph
// at once.
void DetanglePhase::examineScaffoldGap(const Scaffold* s, int j) {
    const ChordRegion& gap = s->regions[size_t(j)];
    const ChordRegion& P = s->regions[size_t(j - 1)];
    const ChordRegion& N = s->regions[size_t(j + 1)];
    if (P.chordId == INTNULL || N.chordId == INTNULL) return;
    Chord* pc = chordMatrix->getChord(P.chordId);
    Chord* nc = chordMatrix->getChord(N.chordId);
    if (pc == nullptr || nc == nullptr) return;
    // The previous chord faces the gap with end 1 and the next chord with end 0; a flipped region
    // swaps its end.
    const ChordEnd prevEnd(P.chordId, P.flipFlag ? 0 : 1);
    const ChordEnd nextEnd(N.chordId, N.flipFlag ? 1 : 0);
    const int pe = prevEnd.second, ne = nextEnd.second;

    // Free ends: only recorded for the joining.
    if (pc->getNumEdges(pe) == 0 && nc->getNumEdges(ne) == 0) {
        // Longer gaps are not recorded, but they return as well, since without edges there is
        // nothing to detangle.
        if (gap.endCol < SHORT_GAP) scaffoldGapEnds.push_back(std::make_pair(prevEnd, nextEnd));
        return;
    }

    // A dead-end branch beside the edge that joins the facing ends goes. `near` is the end with
    // the single edge, `far` the end with the edge and the branch.
    auto deadEnd = [&](Chord* nearC, ChordEnd nearE, Chord* farC, ChordEnd farE, bool& applies) -> bool {
        // `applies` reports that the shape matched, even if the branch then proves not removable.
        // The swapped call is skipped in that case: it would need the edge counts 1 and 2 the
        // other way round and could not match.
        applies = nearC->getNumEdges(nearE.second) == 1 && farC->getNumEdges(farE.second) == 2 &&
                  nearC->getEdge(nearE.second, 0)->getOtherEnd(nearE) == farE;
        if (!applies) return false;
        // Of the two edges, the one that does not lead back to the near end is the branch.
        ChordEnd b = farC->getEdge(farE.second, 0)->getOtherEnd(farE);
        if (b == nearE) b = farC->getEdge(farE.second, 1)->getOtherEnd(farE);
        Chord* bc = chordMatrix->getChord(b.first);
        if (bc == nullptr || bc == pc || bc == nc) return false;
        // The branch must hang by this single edge and have nothing at its other end, so removing
        // it breaks no further path.
        if (bc->getNumEdges(b.second) != 1 || bc->getNumEdges(1 - b.second) != 0) return false;
        logger->print("Removing scaffold dead end chord branch:\n");
        summary(pc, false);
        summary(nc, false);
        summary(bc, false);
        logger->print("\n----------------------------\n\n");
        chordMatrix->removeChord(bc);
        return true;
    };
    bool applies = false;
    if (deadEnd(pc, prevEnd, nc, nextEnd, applies)) return;
    if (!applies) {
        if (deadEnd(nc, nextEnd, pc, prevEnd, applies)) return;
    }

    // Covered gap: long reads through both facing ends, all entering NC by one edge.
    std::vector<int>& setA = gapSetA;
    // Read ids are collected from every edge of the end and sorted for the binary search below.
    // Duplicates may stay, since just membership is asked.
    setA.clear();
    for (int k = 0; k < pc->getNumEdges(pe); k++) {
        ChordEdgePtr e = pc->getEdge(pe, k);
        // getNext takes no current node, so the edge itself keeps the position of the walk. Do not
        // start a second walk of the same edge inside this one.
        for (ChordNodePtr cn = e->getFirst(prevEnd); cn != nullptr; cn = e->getNext(prevEnd))
            if (isLongNode(cn)) setA.push_back(cn->getSeqId());
    }
    std::sort(setA.begin(), setA.end());
    std::vector<int>& setB = gapSetB;
    setB.clear();
    int pathIdx = -1;
    bool oneEdge = true;
    for (int k = 0; k < nc->getNumEdges(ne); k++) {
        ChordEdgePtr e = nc->getEdge(ne, k);
        for (ChordNodePtr cn = e->getFirst(nextEnd); cn != nullptr; cn = e->getNext(nextEnd)) {
            if (!isLongNode(cn) || !std::binary_search(setA.begin(), setA.end(), cn->getSeqId())) continue;
            setB.push_back(cn->getSeqId());
            // The first spanning read fixes the path edge, and a spanning read on another edge
            // makes the path ambiguous, which ends the case below.
            if (pathIdx < 0) pathIdx = k;
            else if (pathIdx != k) oneEdge = false;
        }
    }
    std::sort(setB.begin(), setB.end());
    setB.erase(std::unique(setB.begin(), setB.end()), setB.end());
    // Duplicates are gone by now, so this asks for at least four different reads.
    if (int(setB.size()) <= MIN_SPANNING || pathIdx < 0 || !oneEdge) return;

    // The spanning reads meet PC and NC within two chords of their paths.
    for (int id : setB) {
        // p and n become the 1-based places of the two chords on the read's path, and 0 means not
        // met. Places 3 and 5 pass, 3 and 6 do not, and one such read is enough to leave the gap
        // alone.
        int p = 0, n = 0, k = 0;
        for (ChordNodePtr cn = chordMatrix->getSeqList(id); cn != nullptr; cn = cn->getSeqNext()) {
            k++;
            if (cn->getChordId() == P.chordId) p = k;
            if (cn->getChordId() == N.chordId) n = k;
        }
        if (p == 0 || n == 0 || std::abs(p - n) > 2) return;
    }

    ChordEdgePtr pathEdge = nc->getEdge(ne, pathIdx);
    // F is where the path edge leads from the next chord: straight to the previous chord's facing
    // end, or to end m of a middle chord. In the second case the middle chord's other end, 1 - m,
    // must have an edge to the previous chord.
    const ChordEnd F = pathEdge->getOtherEnd(nextEnd);
    const bool direct = F == prevEnd;
    Chord* mc = nullptr;
    const int m = F.second;
    ChordEdgePtr prevEdge = pathEdge;
    if (!direct) {
        mc = chordMatrix->getChord(F.first);
        // A loop through a facing chord is no middle chord.
        if (mc == nullptr || mc == pc || mc == nc) return;
        int found = -1;
        for (int k = 0; k < mc->getNumEdges(1 - m) && found < 0; k++)
            if (mc->getEdge(1 - m, k)->getOtherEnd(ChordEnd(mc->getId(), 1 - m)) == prevEnd) found = k;
        if (found < 0) return;
        prevEdge = mc->getEdge(1 - m, found);
    }

    int competing = 0;
    for (int k = 0; k < pc->getNumEdges(pe); k++) {
        ChordEdgePtr e = pc->getEdge(pe, k);
        if (e != prevEdge) competing += e->getNumNodes();
    }
    for (int k = 0; k < nc->getNumEdges(ne); k++) {
        ChordEdgePtr e = nc->getEdge(ne, k);
        if (e != pathEdge) competing += e->getNumNodes();
    }
    // Ten competing nodes pass if the path edge has at least 30; with 29 the gap is left alone.
    if (competing > MAX_COMPETING || 3 * competing > pathEdge->getNumNodes()) return;

    const char* pLabel = P.flipFlag ? "3'" : "5'";
    const char* nLabel = N.flipFlag ? "5'" : "3'";
    if (direct)
        logger->print("Scaffold %d:  Covered gap from %d:%d-%s to %d:%d-%s\n", s->id, P.contigNum, P.chordId, pLabel,
                      N.contigNum, N.chordId, nLabel);
    else
        logger->print("Scaffold %d:  Covered gap from %d:%d-%s to chord %d to %d:%d-%s\n", s->id, P.contigNum,
                      P.chordId, pLabel, mc->getId(), N.contigNum, N.chordId, nLabel);
    summary(pc, false);
    if (mc != nullptr) summary(mc, false);
    summary(nc, false);
    logger->print("%d covering seqs.\n", int(setB.size()));

    // Cut the competitors off both facing ends. The edges are found again by their far ends
    // after each change: a cut may free edges and reuse their slots.
    const ChordEnd prevFar = direct ? nextEnd : ChordEnd(F.first, 1 - m);
    auto cutOthers = [&](ChordEnd at, ChordEnd keepFar) {
        Chord* c = chordMatrix->getChord(at.first);
        if (c == nullptr) return;
        std::vector<ChordNodePtr>& nodes = gapNodes;
        // The nodes are gathered completely before anything is cut, because dividing changes the
        // edges being walked.
        nodes.clear();
        for (int k = 0; k < c->getNumEdges(at.second); k++) {
            ChordEdgePtr e = c->getEdge(at.second, k);
            if (e->getOtherEnd(at) == keepFar) continue;
            for (ChordNodePtr cn = e->getFirst(at); cn != nullptr; cn = e->getNext(at)) nodes.push_back(cn);
        }
        if (!nodes.empty()) divideSeqs(nodes, at.second);
    };
    cutOthers(prevEnd, prevFar);
    cutOthers(nextEnd, F);

    Chord* m2 = nullptr;
    if (!direct) {
        // Looked up again, since the cuts above can have removed or replaced the middle chord.
        mc = chordMatrix->getChord(F.first);
        std::vector<ChordNodePtr>& nodes = gapNodes;
        nodes.clear();
        if (mc != nullptr) {
            const ChordEnd mNear(mc->getId(), m), mFar(mc->getId(), 1 - m);
            for (int k = 0; k < mc->getNumEdges(m); k++) {
                ChordEdgePtr e = mc->getEdge(m, k);
                if (e->getOtherEnd(mNear) != nextEnd) continue;
                for (ChordNodePtr cn = e->getFirst(mNear); cn != nullptr; cn = e->getNext(mNear)) nodes.push_back(cn);
            }
            for (int k = 0; k < mc->getNumEdges(1 - m); k++) {
                ChordEdgePtr e = mc->getEdge(1 - m, k);
                if (e->getOtherEnd(mFar) != prevEnd) continue;
                for (ChordNodePtr cn = e->getFirst(mFar); cn != nullptr; cn = e->getNext(mFar)) nodes.push_back(cn);
            }
            // The nodes on the two path edges move into a chord of their own, leaving the middle
            // chord's other reads behind.
            m2 = chordMatrix->divideChord(mc, nodes);
            // A middle chord left without reads would stay in the table as an empty chord.
            if (mc->getNumNodes() == 0) chordMatrix->removeChord(mc);
        }
        if (m2 != nullptr) {
            // The id is kept because the next two cuts can change the chord, and the pointer is
            // fetched again after them.
            const int m2Id = m2->getId();
            cutOthers(ChordEnd(m2Id, m), nextEnd);
            cutOthers(ChordEnd(m2Id, 1 - m), prevEnd);
            m2 = chordMatrix->getChord(m2Id);
        }
    }

    logger->print("Results:\n");
    if (Chord* c = chordMatrix->getChord(P.chordId)) summary(c, false);
    if (m2 != nullptr) summary(m2, false);
    if (Chord* c = chordMatrix->getChord(N.chordId)) summary(c, false);
    logger->print("\n------------------------------------\n");
}
