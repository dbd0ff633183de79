/*
 * Moves one short read piece from a neighbour of a branching chord end towards another neighbour
 * whose consensus it matches better. The neighbours' consensuses and the read piece are brought
 * into the same direction, leading away from the chord, so that both alignments start at position
 * 1. The piece is compared with its own neighbour first and then with the others at that end. The
 * first better fit is logged, its node is cut out of its chord, the place is tidied, and the
 * search ends.
 */
#include "detangle/DetanglePhase.h"

#include <cstdlib>
#include <set>

#include "align/DiffUtil.h"
#include "chords/Chord.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "reads/SeqUtil.h"
#include "util/Logger.h"

namespace {

/// Differences allowed when a read piece is aligned to a neighbour's consensus.
constexpr int SHIFT_MAX_DIFFS = 4;
/// Characters a neighbour's consensus needs to take a piece.
constexpr int SHIFT_MIN_TARGET = 20;

}  // namespace

bool DetanglePhase::shift(Chord* chord, int) {
    const int id = chord->getId();
    for (int e = 0; e < 2; e++) {
        const int n = chord->getNumEdges(e);
        if (n < 2) continue;
        const ChordEnd at(id, e);
        // The buffer just grows and is reused between calls, so entries from n on may be left over
        // from another chord.
        if (int(shiftCons.size()) < n) shiftCons.resize(size_t(n));
        int shortest = -1;
        for (int i = 0; i < n; i++) {
            const ChordEnd other = chord->getEdge(e, i)->getOtherEnd(at);
            Chord* x = chordMatrix->getChord(other.first);
            stringbuffer& s = shiftCons[size_t(i)];
            s.clear();
            if (x != nullptr) orientedConsensus(x, other.second, s);
            // A missing neighbour leaves an empty string, which makes the shortest length 0 and
            // skips this end.
            if (shortest < 0 || s.getLen() < shortest) shortest = s.getLen();
        }
        if (shortest <= 5) continue;
        // Half the shortest neighbour is the limit for a movable node: with 41 characters, 20
        // columns pass and 21 do not.
        const int half = shortest / 2;
        std::vector<ChordNodePtr>& nodes = nodeBuf;
        for (int i = 0; i < n; i++) {
            ChordEdgePtr edge = chord->getEdge(e, i);
            const ChordEnd xE = edge->getOtherEnd(at);
            Chord* x = chordMatrix->getChord(xE.first);
            if (x == nullptr) continue;
            edgeNodes(edge, xE, nodes);
            for (ChordNodePtr cn : nodes) {
                if (cn->getChordLength() > half) continue;
                stringbuffer& piece = shiftPiece;
                piece.clear();
                x->getNodeSequence(cn, piece, false);
                // A neighbour attached by its end 1 is read backwards, so the piece is turned to
                // match its consensus.
                if (xE.second == 1) SeqUtil::revcomplement(piece);
                DiffAlign& a1 = shiftAlign1;
                a1.clear();
                if (DiffUtil::diff(piece, 1, 0, shiftCons[size_t(i)], 1, 0, SHIFT_MAX_DIFFS, true, true, a1, false) <= 0)
                    logger->print("shift unable to align chord sequence.\n");
                for (int k = 0; k < n; k++) {
                    if (k == i || shiftCons[size_t(k)].getLen() < SHIFT_MIN_TARGET) continue;
                    DiffAlign& a2 = shiftAlign2;
                    a2.clear();
                    if (DiffUtil::diff(piece, 1, 0, shiftCons[size_t(k)], 1, 0, SHIFT_MAX_DIFFS, true, true, a2, false) <= 0)
                        continue;
                    // Both alignments must use up the whole piece, and the other neighbour needs
                    // strictly fewer differences: 2 against 1 moves the piece, 1 against 1 leaves
                    // it.
                    if (a1.queryEnd != piece.getLen() || a2.queryEnd != piece.getLen() || a2.diff >= a1.diff) continue;
                    const ChordEnd yE = chord->getEdge(e, k)->getOtherEnd(at);
                    const int start = std::abs(cn->getSeqStart());
                    logger->print("Shift seq %d:%d..%d from chord %d-%s (%d align, %d diff) to %d-%s (%d align, %d diff):\n",
                                  cn->getSeqId(), start, cn->getSeqStart() >= 0 ? start + cn->getSeqLength()
                                                                                : start - cn->getSeqLength(),
                                  xE.first, endLabel(xE.second), a1.queryEnd, a1.diff, yE.first, endLabel(yE.second),
                                  a2.queryEnd, a2.diff);
                    logger->print("   %s\n\n", piece.c_str());
                    logger->print("   %s\n   %s\n   %s\n\n", a1.getQalign().c_str(), a1.getSalign().c_str(),
                                  shiftCons[size_t(i)].c_str());
                    logger->print("   %s\n   %s\n   %s\n\n", a2.getQalign().c_str(), a2.getSalign().c_str(),
                                  shiftCons[size_t(k)].c_str());
                    std::set<ChordNodePtr>& one = sideSet;
                    one.clear();
                    one.insert(cn);
                    divideNodesFromChords(one);
                    // The holding chord is looked up through the node after the cut, because the
                    // division can have put the node into another chord.
                    if (Chord* holder = chordMatrix->getChord(cn->getChordId())) deadendchord(holder, 3, false);
                    // Stops after one move: the edges, node list and consensus strings gathered
                    // above no longer describe the changed graph.
                    return true;
                }
            }
        }
    }
    return false;
}
