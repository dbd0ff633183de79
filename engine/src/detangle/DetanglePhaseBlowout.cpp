/*
 * Splits short or looping chords so that reads using different edges get chords of their own. The
 * methods share one scheme: test the chord's length or edge counts, collect the nodes that cross
 * an edge with edgeNodes, and pass them to divideChord, which moves them into a new chord. The
 * node lists live in member buffers shared between methods, so a list is good only until the next
 * method refills it. The two unrolling methods and finalBlowout end with edgeCheck on the
 * resulting chords, while blowoutSmall2 leaves its chords unchecked.
 */
#include "detangle/DetanglePhase.h"

#include "chords/Chord.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "util/IntNull.h"
#include "util/Logger.h"

namespace {

/// Edges crossed by more reads than this are strong.
constexpr int STRONG_EDGE = 3;

}  // namespace

// Moves the reads of one strong edge after another out of the end with the lower strong-edge
// average. Level 2 admits lengths up to 5, other levels up to 3. If just one end has two or more
// edges, the length must also be at most 2 or the level above 2.
bool DetanglePhase::blowoutSmall2(Chord* chord, int level) {
    const int len = chord->getLength();
    if (len >= (level == 2 ? 6 : 4)) return false;
    const int e5 = chord->getNumEdges(0), e3 = chord->getNumEdges(1);
    if (!((e5 >= 2 && e3 >= 2) || ((e5 >= 2 || e3 >= 2) && (len <= 2 || level > 2)))) return false;
    int strong[2] = {0, 0}, sum[2] = {0, 0};
    for (int end = 0; end < 2; end++) {
        for (int k = 0; k < chord->getNumEdges(end); k++) {
            const int n = chord->getEdge(end, k)->getNumNodes();
            if (n > STRONG_EDGE) {
                strong[end]++;
                sum[end] += n;
            }
        }
    }
    // Needing a strong edge at both ends also keeps the averages below from dividing by zero. With
    // 5' edges of 10 and 6 reads and one 3' edge of 16, the averages are 8 and 16, so the 5' end
    // is blown out; a tie picks the 3' end.
    if (strong[0] == 0 || strong[1] == 0 || (strong[0] <= 1 && strong[1] <= 1)) return false;

    // Nothing moves when the chosen end has one edge, or every strong edge there holds all the
    // chord's reads: then the graph stays as it was.
    const float avg5 = float(sum[0]) / float(strong[0]), avg3 = float(sum[1]) / float(strong[1]);
    const int end = avg3 > avg5 ? 0 : 1;
    const int id = chord->getId();
    logger->print("blowoutSmall2 chord %d (%d):\n", id, len);
    for (int e = 0; e < 2; e++) {
        logger->print(e == 0 ? "     5' edges:  " : "     3' edges:  ");
        for (int k = 0; k < chord->getNumEdges(e); k++) {
            ChordEdgePtr edge = chord->getEdge(e, k);
            const ChordEnd other = edge->getOtherEnd(ChordEnd(id, e));
            Chord* o = chordMatrix->getChord(other.first);
            logger->print("%d-%s(%d, len=%d)  ", other.first, endLabel(other.second), edge->getNumNodes(),
                          o != nullptr ? o->getLength() : 0);
        }
        logger->print(e == 0 ? "\n" : "\n\n");
    }
    logger->print("Averages:  5'=%.2f (%d)    3'=%.2f (%d)\n", double(avg5), strong[0], double(avg3), strong[1]);
    logger->print(end == 0 ? "  -> Blowing out 5' end.\n" : "  -> Blowing out 3' end.\n");
    logger->print("\n");
    summary(chord, false);
    logger->print("\nResults:\n");
    bool divided = false;
    std::vector<ChordNodePtr>& nodes = nodeBuf;
    // The search restarts at index 0 on each pass because divideChord changes the chord's edges.
    // Weak edges are passed over, so their reads stay in the original chord.
    while (chord->getNumEdges(end) >= 2) {
        ChordEdgePtr edge;
        for (int k = 0; k < chord->getNumEdges(end); k++) {
            if (chord->getEdge(end, k)->getNumNodes() > STRONG_EDGE) {
                edge = chord->getEdge(end, k);
                break;
            }
        }
        if (edge == nullptr) break;
        edgeNodes(edge, ChordEnd(id, end), nodes);
        if (int(nodes.size()) >= chord->getNumNodes()) break;
        Chord* made = chordMatrix->divideChord(chord, nodes);
        divided = true;
        summary(made, false);
    }
    summary(chord, false);
    logger->print("\n--------------------------------\n\n");
    return divided;
}

// Gives the reads of each edge at the end with more edges a separate chord; equal counts pick the
// 3' end. That end has at least two edges once the checks have passed.
bool DetanglePhase::finalBlowout(Chord* chord, int) {
    if (chord->getLength() > 19) return false;
    const int e5 = chord->getNumEdges(0), e3 = chord->getNumEdges(1);
    if (!((e5 >= 1 && e3 >= 2) || (e5 >= 2 && e3 >= 1))) return false;
    const int end = e5 <= e3 ? 1 : 0;
    const int id = chord->getId();
    const int numEdges = chord->getNumEdges(end);
    if (int(edgeLists.size()) < numEdges) edgeLists.resize(size_t(numEdges));
    // The lists are filled before the first divide, while the edge indexes still hold. The buffer
    // never shrinks here, so entries from numEdges on may belong to an earlier call.
    for (int k = 0; k < numEdges; k++) edgeNodes(chord->getEdge(end, k), ChordEnd(id, end), edgeLists[size_t(k)]);
    logger->print("finalBlowout found for chord %d-%s\n", id, endLabel(end));
    summary(chord, false);
    std::vector<int>& work = finalWork;
    work.clear();
    work.push_back(id);
    bool removeX = true;
    for (int k = 0; k < numEdges; k++) {
        std::vector<ChordNodePtr>& list = edgeLists[size_t(k)];
        // A list that holds all the nodes still in the chord stays where it is, and the chord is
        // kept. With lists of 5, 4 and 2 in a chord of 11 nodes, the first two move out and the
        // last stays. With 12 nodes all three move, and the one left over goes with removeChord.
        if (int(list.size()) >= chord->getNumNodes()) {
            removeX = false;
            continue;
        }
        Chord* made = chordMatrix->divideChord(chord, list);
        work.push_back(made->getId());
        summary(made, false);
    }
    if (removeX) chordMatrix->removeChord(chord);
    logger->print("\n-------------------------------\n\n");
    // Ids are looked up afresh because the first may name the chord just removed, and checking one
    // chord can affect another.
    for (int w : work) {
        Chord* c = chordMatrix->getChord(w);
        if (c != nullptr) edgeCheck(c);
    }
    return true;
}

// Looks for a 3' edge that leads back to the same chord and moves the nodes crossing it into a new
// chord. For a read passing X, X, Y, the first X node moves and the second stays, so the repeat
// becomes two chords in a row. It handles one loop per call, since the divide makes the remaining
// edge indexes stale.
bool DetanglePhase::unroll(Chord* chord) {
    if (chord->getLength() > 10) return false;
    const int id = chord->getId();
    const ChordEnd three(id, 1);
    for (int k = 0; k < chord->getNumEdges(1); k++) {
        ChordEdgePtr edge = chord->getEdge(1, k);
        if (edge->getOtherEnd(three).first != id) continue;
        std::vector<ChordNodePtr>& nodes = nodeBuf;
        edgeNodes(edge, three, nodes);
        logger->print("Unrolling loop of chord %d:\n", id);
        summary(chord, true);
        Chord* made = chordMatrix->divideChord(chord, nodes);
        logger->print("Results:\n");
        summary(chord, true);
        summary(made, true);
        logger->print("\n---------------------------------\n\n");
        // The id is saved before the first edgeCheck, after which the made pointer may no longer
        // be valid.
        const int madeId = made->getId();
        edgeCheck(chord);
        if (Chord* m = chordMatrix->getChord(madeId)) edgeCheck(m);
        return true;
    }
    return false;
}

bool DetanglePhase::unrollBigLoop(Chord* chord, int) {
    if (chord->getNumEdges(0) != 2 || chord->getNumEdges(1) != 2) return false;
    const int id = chord->getId();
    const ChordEnd five(id, 0), three(id, 1);
    ChordEdgePtr f[2] = {chord->getEdge(0, 0), chord->getEdge(0, 1)};
    ChordEdgePtr t[2] = {chord->getEdge(1, 0), chord->getEdge(1, 1)};
    const int a = f[0]->getOtherEnd(five).first, b = f[1]->getOtherEnd(five).first;
    const int e = t[0]->getOtherEnd(three).first, ff = t[1]->getOtherEnd(three).first;
    int loop, fl, tl;  // loop chord, its 5' and 3' edge indexes
    // The loop chord is the one reached from both ends, and the two other neighbours must differ.
    // For a path A, X, L, X, B, the 5' edges lead to A and L and the 3' edges to L and B, so b
    // equals e, giving loop L with fl 1 and tl 0.
    if (a == e && b != ff) {
        loop = a; fl = 0; tl = 0;
    } else if (a == ff && b != e) {
        loop = a; fl = 0; tl = 1;
    } else if (b == e && a != ff) {
        loop = b; fl = 1; tl = 0;
    } else if (b == ff && a != e) {
        loop = b; fl = 1; tl = 1;
    } else {
        return false;
    }
    ChordEdgePtr fsLoopE = f[fl], fsInE = f[1 - fl], tsLoopE = t[tl], tsOutE = t[1 - tl];
    const int fsLoop = fsLoopE->getNumNodes(), fsIn = fsInE->getNumNodes();
    const int tsLoop = tsLoopE->getNumNodes(), tsOut = tsOutE->getNumNodes();
    const int inChord = fsInE->getOtherEnd(five).first, outChord = tsOutE->getOtherEnd(three).first;
    if (loop == id) {
        logger->print("unrollBigLoop found self-loop:\n      %d (%d) %d (%d) %d (%d) %d\n", inChord, fsIn, id, fsLoop,
                      id, tsOut, outChord);
        summary(chord, false);
    } else {
        logger->print("unrollBigLoop found simple loop:  %d (%d) %d (%d) %d (%d) %d (%d) %d\n", inChord, fsIn, id,
                      tsLoop, loop, fsLoop, id, tsOut, outChord);
        Chord* l = chordMatrix->getChord(loop);
        summary(chord, false);
        if (l != nullptr) summary(l, false);
        // The loop chord must be a plain link with one edge at each end, otherwise other paths run
        // through it and the order of passes is not settled.
        if (l == nullptr || l->getNumEdges(0) != 1 || l->getNumEdges(1) != 1) {
            logger->print("  -> Other chord has other edges.  Skipping unroll.\n");
            logger->print("\n---------------------------\n\n");
            return false;
        }
    }
    // All four edges must carry roughly one average depth, bounds included: with avgDepth 20,
    // counts from 10 to 30 pass.
    auto inRange = [this](int n) { return n >= avgDepth * 0.5 && n <= avgDepth * 1.5; };
    if (!inRange(fsLoop) || !inRange(fsIn) || !inRange(tsLoop) || !inRange(tsOut)) {
        logger->print("   -> Loop size out of range.  Skipping unroll.\n");
        logger->print("       avgdepth=%d  fs=%d/%d  ts=%d/%d\n", avgDepth, fsLoop, fsIn, tsLoop, tsOut);
        logger->print("\n---------------------------\n\n");
        return false;
    }
    // Nodes of the first pass come in from outside or go on to the loop. Both lists are needed,
    // since a read may start or end within the chord and cross just one of the edges; the set
    // drops nodes found in both. The second pass stays in the original chord.
    std::set<ChordNodePtr>& firstPass = sideSet;
    firstPass.clear();
    std::vector<ChordNodePtr>& nodes = nodeBuf;
    edgeNodes(fsInE, five, nodes);
    firstPass.insert(nodes.begin(), nodes.end());
    edgeNodes(tsLoopE, three, nodes);
    firstPass.insert(nodes.begin(), nodes.end());
    nodes.assign(firstPass.begin(), firstPass.end());
    Chord* made = chordMatrix->divideChord(chord, nodes);
    const int madeId = made->getId();
    logger->print("Results:\n");
    summary(chord, false);
    summary(made, false);
    edgeCheck(chord);
    if (Chord* m = chordMatrix->getChord(madeId)) edgeCheck(m);
    logger->print("\n---------------------------\n\n");
    return true;
}
