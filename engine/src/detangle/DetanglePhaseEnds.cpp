/*
 * Cuts chords at places where edges attach away from their ends, and supplies measuring helpers.
 * packchord tries to join a chord at either end and hands the result to edgeCheck, which applies a
 * tolerance before splitChordByEdges does the exact cutting. splitChordByEdges keeps its ids in
 * the shared workIds, so it must not be entered again while it runs. skipChord, getChainDistance
 * and endPosSortFn only read the chords and nodes.
 */
#include "detangle/DetanglePhase.h"

#include <cstdlib>

#include "chords/Chord.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "phases/DetangleUtil.h"
#include "util/IntNull.h"

namespace {

/// Columns an edge may attach inside a chord end before the chord is split.
constexpr int EDGE_SLACK = 3;

}  // namespace

bool DetanglePhase::edgeCheck(Chord* chord) {
    const ChordEnd five(chord->getId(), 0), three(chord->getId(), 1);
    const int len = chord->getLength();
    bool needed = false;
    // End 0 tolerates columns 0 to 3; column 4 asks for a split.
    for (int k = 0; k < chord->getNumEdges(0) && !needed; k++)
        if (chord->getEdge(0, k)->getEndColumn(five, ChordNodePtr(), len) > EDGE_SLACK) needed = true;
    if (!needed && len > 2) {
        // With len 20 the last column is 19; column 17 is accepted and column 16 asks for a split.
        for (int k = 0; k < chord->getNumEdges(1) && !needed; k++)
            if (chord->getEdge(1, k)->getEndColumn(three, ChordNodePtr(), len) < len - EDGE_SLACK) needed = true;
    }
    return needed ? splitChordByEdges(chord, false) : false;
}

bool DetanglePhase::splitChordByEdges(Chord* chord, bool) {
    std::vector<int>& work = workIds;
    work.clear();
    work.push_back(chord->getId());
    bool splitInPass = true;
    while (splitInPass) {
        splitInPass = false;
        // Indexing stays valid while push_back grows the list, so new pieces are examined in the
        // same pass.
        for (size_t w = 0; w < work.size(); w++) {
            Chord* c = chordMatrix->getChord(work[w]);
            if (c == nullptr) continue;
            if (c->getLength() == 0) {
                chordMatrix->removeChord(c);
                continue;
            }
            bool again = true;
            while (again) {
                again = false;
                const int len = c->getLength();
                // The final run of equal consensus characters counts as the 3' end.
                int limit = len;
                while (limit > 1 && c->getColChar(limit - 1) == c->getColChar(limit - 2)) limit--;
                int at = -1;
                for (int end = 0; end < 2 && at < 0; end++) {
                    const ChordEnd here(c->getId(), end);
                    for (int k = 0; k < c->getNumEdges(end); k++) {
                        const int col = c->getEdge(end, k)->getEndColumn(here, ChordNodePtr(), len);
                        if (end == 0 && col != 0) {
                            at = col;
                            break;
                        }
                        // For ACGTTT the limit is 4: an edge at column 3 passes as the end, while
                        // one at column 1 cuts at 2.
                        if (end == 1 && col + 1 < limit) {
                            at = col + 1;
                            break;
                        }
                    }
                }
                // Both pieces must be non-empty. As again is already false, continue ends the
                // inner loop.
                if (at <= 0 || at >= len) continue;
                Chord* made = chordMatrix->splitChord(c, at, 0, false);
                if (made == nullptr) continue;
                work.push_back(made->getId());
                splitInPass = true;
                again = true;
            }
        }
    }
    // The starting id is one entry, so more than one means a split was made.
    return work.size() > 1;
}

bool DetanglePhase::packchord(Chord* chord) {
    for (int end = 0; end < 2; end++) {
        Chord* joined = DetangleUtil::newPackChord(chordMatrix, chord, end, nullptr, true);
        if (joined != nullptr) {
            edgeCheck(joined);
            return true;
        }
    }
    return false;
}

// The id must name a live chord when largeGenome is set. With avgDepth 30, chords of 600 nodes or
// more are skipped.
bool DetanglePhase::skipChord(int chordId) {
    if (!largeGenome) return false;
    Chord* chord = chordMatrix->getChord(chordId);
    return chord->getNumNodes() >= 20 * avgDepth;
}

// Follows the chain while there is exactly one way on, leaving out the starting chord's length.
// The last chord is added whole, so lengths 12 and 25 with limit 30 give 37.
int DetanglePhase::getChainDistance(Chord* chord, int end, int limit) {
    int total = 0;
    Chord* x = chord;
    while (total < limit && x->getNumEdges(end) == 1) {
        const ChordEnd other = x->getEdge(end, 0)->getOtherEnd(ChordEnd(x->getId(), end));
        Chord* y = chordMatrix->getChord(other.first);
        if (y == nullptr) break;
        x = y;
        end = 1 - other.second;
        total += y->getLength();
    }
    return total;
}

// Orders nodes by where they stop. Length 20 gives key 120 for start 100, but 80 for start -100.
bool DetanglePhase::endPosSortFn(ChordNodePtr a, ChordNodePtr b) {
    auto key = [](ChordNodePtr n) {
        const int s = std::abs(n->getSeqStart());
        return n->getSeqStart() >= 0 ? s + n->getSeqLength() : s - n->getSeqLength();
    };
    return key(a) < key(b);
}

bool DetanglePhase::finalDeadend(Chord*, int, int) { return false; }

bool DetanglePhase::finalDiamond2(Chord*, int, int) { return false; }

bool DetanglePhase::checkAndUnzip(Chord*, int, std::vector<ChordNodePtr>&, std::vector<std::pair<int, int>>&,
                                  ChordEnd) {
    return false;
}
