/*
 * Finds places where two paths leave one chord end and soon meet again, and folds them into one.
 * In a triangle one path is a direct edge and the other runs through a short chord; in a diamond
 * both run through a chord of their own. Triangles are resolved by splitting and concatenating,
 * diamonds by aligning the two middle chords and merging them. Splits, joins and merges can retire
 * a Chord object, so the code carries ids over such steps and looks chords up again. The text and
 * alignment buffers are members shared between the methods, and `diaQ` and `diaS` hold the rows of
 * the latest diamondAlign.
 */
#include "detangle/DetanglePhase.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "align/DiffUtil.h"
#include "chords/Chord.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "reads/SeqUtil.h"
#include "util/IntNull.h"
#include "util/Logger.h"

namespace {

const char* const SEPARATOR = "\n-------------------------------\n\n";

/// The other end of the only edge at the far end of a chord hanging by `end`.
ChordEnd farNeighbour(Chord* chord, int end) {
    // The chord must have an edge at its far end; the callers test singleEdges first.
    const int far = 1 - end;
    return chord->getEdge(far, 0)->getOtherEnd(ChordEnd(chord->getId(), far));
}

bool singleEdges(Chord* c) { return c->getNumEdges(0) == 1 && c->getNumEdges(1) == 1; }

}  // namespace

// Shortens a chord to the 20 to 30 columns beside its facing end, so that a following division
// affects just that stretch. Chords of 30 columns or fewer stay whole.
void DetanglePhase::cutNextTo(Chord* chord, int facing) {
    const int len = chord->getLength();
    if (len <= 30) return;
    if (facing == 0) {
        // The cut moves out of a run of equal characters, up to column 30: a run over columns 18
        // to 22 moves it from 20 to 23.
        int p = 20;
        while (p < 30 && chord->getColChar(p) == chord->getColChar(p - 1)) p++;
        logger->print("   -> Splitting chord %d (length %d) left at column %d\n", chord->getId(), len, p);
        chordMatrix->splitChord(chord, p, 0, false);
    } else {
        // The mirror case walks left: with 100 columns the cut starts at 80 and can go down to 70.
        int p = len - 20;
        while (p > len - 30 && chord->getColChar(p - 1) == chord->getColChar(p)) p--;
        logger->print("   -> Splitting chord %d (length %d) right at column %d\n", chord->getId(), len, p);
        chordMatrix->splitChord(chord, p, 1, false);
    }
}

// Splits a chord until one edge is left at `end`, peeling off the edge with the fewest nodes each
// time. With edges of 5, 2 and 9 nodes, the 2 go first, then the 5, and the chord itself keeps the
// 9. The ids are appended to `pieces`, the original chord last.
void DetanglePhase::divideByEdges(Chord* chord, int end, std::vector<int>& pieces) {
    const ChordEnd at(chord->getId(), end);
    std::vector<ChordNodePtr>& nodes = nodeBuf;
    while (chord->getNumEdges(end) >= 2) {
        // Searched afresh in every round, because the division changes the edge list and its
        // counts.
        ChordEdgePtr fewest;
        for (int k = 0; k < chord->getNumEdges(end); k++) {
            ChordEdgePtr e = chord->getEdge(end, k);
            if (fewest == nullptr || e->getNumNodes() < fewest->getNumNodes()) fewest = e;
        }
        edgeNodes(fewest, at, nodes);
        Chord* made = chordMatrix->divideChord(chord, nodes);
        summary(made, true);
        pieces.push_back(made->getId());
    }
    pieces.push_back(chord->getId());
    summary(chord, true);
}

// Resolves a tiny chord t that bridges two chord ends which also share a direct edge. Weak edges
// are removed with their reads; otherwise both neighbours are split by edge, the pieces are joined
// into separate paths, and the paths are merged. True means that work was begun, even if a later
// step stopped early.
bool DetanglePhase::triangle(Chord* t, int level) {
    // Up to 4 columns the length alone is enough; from 5 to 10 the detangle consensus must also
    // have at most three characters.
    if (t->getLength() > 10 || !singleEdges(t)) return false;
    if (t->getLength() > 4) {
        stringbuffer& cons = triCons;
        cons.clear();
        chordMatrix->getChordDetangleConsensus(t, cons, false, false);
        if (cons.getLen() > 3) return false;
    }
    const int tid = t->getId();
    ChordEdgePtr tEdge5 = t->getEdge(0, 0), tEdge3 = t->getEdge(1, 0);
    const ChordEnd aE = tEdge5->getOtherEnd(ChordEnd(tid, 0)), bE = tEdge3->getOtherEnd(ChordEnd(tid, 1));
    if (aE.first == bE.first || aE.first == tid || bE.first == tid) return false;
    Chord* a = chordMatrix->getChord(aE.first);
    Chord* b = chordMatrix->getChord(bE.first);
    if (a == nullptr || b == nullptr || a->getNumEdges(aE.second) != 2 || b->getNumEdges(bE.second) != 2) return false;
    // On level 1 the chain must reach at least 40 on both sides of the chord.
    if (level == 1 && (getChainDistance(t, 0, 100) <= 39 || getChainDistance(t, 1, 100) <= 39)) return false;
    for (int k = 0; k < 2; k++) {
        ChordEdgePtr e = a->getEdge(aE.second, k);
        // The second edge of both neighbours has to be the direct one between them, so that no
        // third chord takes part.
        if (e != tEdge5 && e->getOtherEnd(aE) != bE) return false;
        e = b->getEdge(bE.second, k);
        if (e != tEdge3 && e->getOtherEnd(bE) != aE) return false;
    }

    logger->print("Found triangle with chord %d  (%d-%s and %d-%s):\n", tid, aE.first, endLabel(aE.second), bE.first,
                  endLabel(bE.second));
    summary(a, false);
    summary(b, false);
    int small = 0, large = 0;
    ChordEdgePtr largeEdge;
    for (int k = 0; k < a->getNumEdges(aE.second); k++) {
        ChordEdgePtr e = a->getEdge(aE.second, k);
        if (e->getNumNodes() < 3) {
            small++;
        } else {
            large++;
            largeEdge = e;
        }
    }
    // Edges of 2 and 12 nodes lose the 2 as outliers; with 2 and 9 the stronger edge is too thin
    // to decide, and both paths go on to the split below.
    if (small > 0 && large == 1 && largeEdge->getNumNodes() >= 10) {
        logger->print("   -> Removing small edges as outliers.\n");
        // The ids are collected first because removing reads changes the edges. The set also holds
        // a read once if it lies on an edge more than once.
        std::set<int>& ids = zipReads;
        ids.clear();
        for (int k = 0; k < a->getNumEdges(aE.second); k++) {
            ChordEdgePtr e = a->getEdge(aE.second, k);
            if (e->getNumNodes() >= 3) continue;
            for (ChordNodePtr cn = e->getFirst(); cn != nullptr; cn = e->getNext())
                if (cn->getSeqId() != INTNULL) ids.insert(cn->getSeqId());
        }
        for (int id : ids) {
            markOutlier(id);
            chordMatrix->removeSeqFromChords(id, noChords, true);
        }
        logger->print("\nResults:\n");
        if ((a = chordMatrix->getChord(aE.first)) != nullptr) summary(a, false);
        if ((b = chordMatrix->getChord(bE.first)) != nullptr) summary(b, false);
        logger->print("\n------------------------------\n\n");
        return true;
    }

    // Both neighbours are shortened before the division, so the reads are separated just near the
    // triangle.
    cutNextTo(a, aE.second);
    cutNextTo(b, bE.second);
    std::vector<int>& aPieces = triA;
    std::vector<int>& bPieces = triB;
    aPieces.clear();
    bPieces.clear();
    logger->print("\nDividing chord %d\n", aE.first);
    divideByEdges(a, aE.second, aPieces);
    logger->print("\n\nDividing chord %d\n", bE.first);
    divideByEdges(b, bE.second, bPieces);
    logger->print("\n\n");

    std::vector<int>& paths = triPaths;
    paths.clear();
    for (int pieceId : aPieces) {
        Chord* c = chordMatrix->getChord(pieceId);
        if (c == nullptr) continue;
        int cend = aE.second;
        // Follows one piece of the first neighbour across the triangle, absorbing the next chord
        // until a piece of the second neighbour is reached. The direct path needs one join, the
        // path through t two.
        while (true) {
            // Every join needs exactly one edge on both sides. If this fails, the joins already
            // made stay and the method returns true.
            if (c->getNumEdges(cend) != 1) {
                logger->print("  Assert failure, c->getNumEdges(cend.second) != 1, chord %d:\n", c->getId());
                summary(c, false);
                logger->print("\n----------------------------------\n");
                return true;
            }
            const ChordEnd d = c->getEdge(cend, 0)->getOtherEnd(ChordEnd(c->getId(), cend));
            Chord* oc = chordMatrix->getChord(d.first);
            if (oc == nullptr || oc == c || oc->getNumEdges(d.second) != 1) {
                logger->print("  Assert failure, oc->getNumEdges(d.second) != 1, chord %d:\n", d.first);
                if (oc != nullptr) summary(oc, false);
                logger->print("\n----------------------------------\n");
                return true;
            }
            // Asked before the join, while the id of `oc` can still be matched against the pieces.
            const bool toB = std::find(bPieces.begin(), bPieces.end(), oc->getId()) != bPieces.end();
            // Both chords are turned so that `c` leaves by its end 1 and `oc` is entered by its
            // end 0, the order in which they are concatenated. `d` was read before the flips.
            if (cend == 0) chordMatrix->flipChord(c);
            if (d.second == 1) chordMatrix->flipChord(oc);
            logger->print("Concatenating %d and %d:\n", c->getId(), oc->getId());
            summary(c, false);
            summary(oc, false);
            // Too long to join: the pieces stay as they are.
            if (chordMatrix->concatChords(c, 0, oc, 0, false) == nullptr) return true;
            // After the join the open end of the path is end 1, whichever end the piece began
            // with.
            cend = 1;
            if (toB) break;
        }
        paths.push_back(c->getId());
    }

    for (size_t i = 0; i < paths.size(); i++) {
        Chord* pi = chordMatrix->getChord(paths[i]);
        // Paths that end freely on either side are not merged.
        if (pi == nullptr || pi->getNumEdges(0) == 0 || pi->getNumEdges(1) == 0) continue;
        for (size_t j = i + 1; j < paths.size(); j++) {
            Chord* pj = chordMatrix->getChord(paths[j]);
            if (pj == nullptr || pj == pi || pj->getNumEdges(0) == 0 || pj->getNumEdges(1) == 0) continue;
            Chord* merged = chordMatrix->mergeChords(pi, 0, pi->getLength(), pj, 0, pj->getLength(), false, false,
                                                     true, false, nullptr, nullptr, nullptr, nullptr, nullptr);
            if (merged != nullptr) {
                // The merged chord takes the later slot, so the outer loop comes to it again and
                // can merge it with a further path: {10, 11} merged into 12 becomes {none, 12}.
                paths[j] = merged->getId();
                paths[i] = INTNULL;
                break;
            }
        }
    }
    logger->print("\nFinal results:\n");
    for (int id : paths)
        if (id != INTNULL)
            if (Chord* c = chordMatrix->getChord(id)) summary(c, false);
    logger->print("\n---------------------------------\n\n");
    for (int id : paths)
        if (id != INTNULL)
            if (Chord* c = chordMatrix->getChord(id)) edgeCheck(c);
    return true;
}

// Joins p, a middle chord m of at most 20 columns and a far chord f into one when p also has a
// direct edge to f. For a = 1 the order is p, m, f, and for a = 0 it is f, m, p. Once the shape is
// accepted the result is true, even if a join fails, because chords may already have been split or
// flipped.
bool DetanglePhase::finalTriangle(Chord* p, int a, int) {
    if (p->getNumEdges(a) != 2) return false;
    const int pid = p->getId();
    const ChordEnd at(pid, a);
    const ChordEnd xE = p->getEdge(a, 0)->getOtherEnd(at), yE = p->getEdge(a, 1)->getOtherEnd(at);
    if (xE.first == pid || yE.first == pid || xE.first == yE.first) return false;
    Chord* x = chordMatrix->getChord(xE.first);
    Chord* y = chordMatrix->getChord(yE.first);
    if (x == nullptr || y == nullptr) return false;
    Chord *m, *f;
    int mEnd, fEnd;
    // Either neighbour can be the middle chord; it is the one whose far end leads to the other
    // neighbour.
    if (singleEdges(x) && farNeighbour(x, xE.second) == yE) {
        m = x; mEnd = xE.second; f = y; fEnd = yE.second;
    } else if (singleEdges(y) && farNeighbour(y, yE.second) == xE) {
        m = y; mEnd = yE.second; f = x; fEnd = xE.second;
    } else {
        return false;
    }
    // The far chord's end must carry just the two edges of the triangle.
    if (f->getNumEdges(fEnd) != 2 || m->getLength() > 20) return false;
    logger->print("Found finalTriangle from %d-%s  (%d-%s and %d-%s):\n", pid, endLabel(a), m->getId(), endLabel(mEnd),
                  f->getId(), endLabel(fEnd));
    summary(p, false);
    summary(m, false);
    summary(f, false);
    int pCut = INTNULL, fCut = INTNULL;
    Chord* u;
    const int plen = p->getLength();
    if (a == 1) {
        if (plen > 130) {
            // About 80 columns beside the triangle are kept. With 200 columns the cut starts at
            // 120 and moves left through equal characters, at most to 100, so that it does not
            // fall inside a run.
            const int s = plen - 80;
            int q = s;
            while (q > plen - 100 && p->getColChar(q - 1) == p->getColChar(s)) q--;
            if (Chord* piece = chordMatrix->splitChord(p, q, 1, false)) pCut = piece->getId();
        }
        // The middle chord must be entered by its end 0 here; in the other branch it is left by
        // its end 1.
        if (mEnd == 1) chordMatrix->flipChord(m);
        u = chordMatrix->concatChords(p, 0, m, 0, false);
    } else {
        if (plen > 130) {
            int q = 80;
            while (q > 0 && p->getColChar(q - 1) == p->getColChar(80)) q--;
            if (Chord* piece = chordMatrix->splitChord(p, q, 0, false)) pCut = piece->getId();
        }
        if (mEnd == 0) chordMatrix->flipChord(m);
        u = chordMatrix->concatChords(m, 0, p, 0, false);
    }
    if (u == nullptr) return true;
    logger->print("\nFinished first merge.\n");
    summary(u, false);
    Chord* v;
    const int flen = f->getLength();
    // Lengths of 100 and 150 add up to 250, so f is cut to roughly the 80 columns beside the join.
    // A total of 230 or less is joined whole.
    const bool tooLong = u->getLength() + flen > 230;
    if (a == 1) {
        if (fEnd == 1) chordMatrix->flipChord(f);
        if (tooLong && flen > 80) {
            int q = 80;
            while (q > 0 && f->getColChar(q - 1) == f->getColChar(80)) q--;
            if (Chord* piece = chordMatrix->splitChord(f, q, 0, false)) fCut = piece->getId();
        }
        v = chordMatrix->concatChords(u, 0, f, 0, false);
    } else {
        if (fEnd == 0) chordMatrix->flipChord(f);
        if (tooLong && flen > 80) {
            const int s = flen - 80;
            int q = s;
            while (q > flen - 100 && f->getColChar(q - 1) == f->getColChar(s)) q--;
            if (Chord* piece = chordMatrix->splitChord(f, q, 1, false)) fCut = piece->getId();
        }
        v = chordMatrix->concatChords(f, 0, u, 0, false);
    }
    if (v == nullptr) return true;
    logger->print("\nFinished merge.\n");
    summary(v, false);
    edgeCheck(v);
    // The pieces cut off are checked last and by id, since they may be gone by then.
    for (int id : {pCut, fCut})
        if (id != INTNULL)
            if (Chord* c = chordMatrix->getChord(id)) edgeCheck(c);
    return true;
}

// Loads one character per column for both chords and clears the alignment rows. With `flip` the
// second text is reverse complemented, which brings chords attached by different ends into the
// same direction.
void DetanglePhase::loadChordPair(const Chord* x, const Chord* y, bool flip) {
    diaStr1.clear();
    diaStr2.clear();
    diaQ.clear();
    diaS.clear();
    x->getColChars(diaStr1, 0, x->getLength());
    y->getColChars(diaStr2, 0, y->getLength());
    if (flip) SeqUtil::revcomplement(diaStr2);
}

// Returns the alignment length, 0 if there is no alignment, or -1 if the rows do not cover both
// chords completely. `d` is not written when the result is 0, so callers preset it.
int DetanglePhase::diamondAlign(Chord* x, int xEnd, Chord* y, int yEnd, bool singleRule, int& d) {
    loadChordPair(x, y, xEnd != yEnd);
    stringbuffer& s1 = diaStr1;
    stringbuffer& s2 = diaStr2;
    stringbuffer& q = diaQ;
    stringbuffer& s = diaS;
    int L;
    if (singleRule && s1.getLen() == 1 && s2.getLen() == 1) {
        if (s1[0] == s2[0]) {
            q.append(s1.c_str());
            s.append(s2.c_str());
        } else {
            // Two different single bases are set side by side instead of being called a mismatch:
            // A and C give the rows -A and C-, so d = 2 while L stays 1.
            q.append('-').append(s1.c_str());
            s.append(s2.c_str()).append('-');
        }
        L = 1;
    } else {
        L = diffUtil->align(s1, s2, q, s, false, false, true);
        if (L == 0) return 0;
    }
    // Counted over the whole rows: the single-base rule writes two columns for L = 1.
    const int cols = std::min(q.getLen(), s.getLen());
    int nq = 0, ns = 0;
    d = 0;
    for (int i = 0; i < cols; i++) {
        if (q[i] != '-') nq++;
        if (s[i] != '-') ns++;
        if (q[i] != s[i]) d++;
    }
    // Rows with fewer bases than the chords have columns mean that an end was left out, and the
    // differences there would go uncounted.
    if (nq < s1.getLen() || ns < s2.getLen()) return -1;
    return L;
}

// The flip argument follows the same rule as diamondAlign, so the chords are merged in the
// orientation in which they were compared.
bool DetanglePhase::diamondMerge(Chord* x, int xEnd, Chord* y, int yEnd) {
    Chord* merged = chordMatrix->mergeChords(x, 0, x->getLength(), y, 0, y->getLength(), xEnd != yEnd, false, true,
                                             false, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (merged != nullptr) {
        logger->print("%s", SEPARATOR);
        edgeCheck(merged);
        return true;
    }
    logger->print("\nDiamond merge failed.\n");
    logger->print("%s", SEPARATOR);
    return false;
}

// Looks at every pair of neighbours at one end for two short chords leading to the same chord end,
// and merges the first pair that is similar enough.
bool DetanglePhase::diamond(Chord* p, int a, int level) {
    const int n = p->getNumEdges(a);
    if (n < 2) return false;
    const int pid = p->getId();
    const ChordEnd at(pid, a);
    // The limit itself is excluded: at most 6 columns on level 1 and 20 on the others.
    const int maxLen = level == 1 ? 7 : 21;
    for (int xi = 0; xi < n; xi++) {
        for (int yi = xi + 1; yi < n; yi++) {
            const ChordEnd xE = p->getEdge(a, xi)->getOtherEnd(at), yE = p->getEdge(a, yi)->getOtherEnd(at);
            if (xE.first == yE.first) continue;
            Chord* x = chordMatrix->getChord(xE.first);
            Chord* y = chordMatrix->getChord(yE.first);
            if (x == nullptr || y == nullptr || !singleEdges(x) || !singleEdges(y) || x->getLength() >= maxLen ||
                y->getLength() >= maxLen)
                continue;
            // A pair is passed over just when both chords are marked to be skipped.
            if (skipChord(x->getId()) && skipChord(y->getId())) continue;
            const ChordEnd z = farNeighbour(x, xE.second);
            if (farNeighbour(y, yE.second) != z) continue;
            Chord* zc = chordMatrix->getChord(z.first);
            // A closed diamond has no other edges at either outer end. It is accepted whatever the
            // number of differences, as long as the alignment succeeds.
            const bool closed = n == 2 && zc != nullptr && zc->getNumEdges(z.second) == 2;
            int d = 0;
            const int L = diamondAlign(x, xE.second, y, yE.second, true, d);
            if (L <= 0) continue;
            // The allowance grows with the length: L = 3 takes 1 difference, L = 6 takes 2, L = 12
            // takes 3. What these ranges refuse fails up to L = 7, and above that it must stay
            // under 15 percent, so L = 26 still takes 3.
            bool ok;
            if (closed || L == 1)
                ok = true;
            else if ((L >= 2 && L <= 4 && d <= 1) || (L >= 5 && L <= 10 && d <= 2) || (L >= 10 && L <= 25 && d <= 3))
                ok = true;
            else if (L <= 7)
                ok = false;
            else
                ok = 0.15 * L > d;
            if (!ok) continue;
            logger->print("diamond found from %d-%s to %d(%s->%s) and %d(%s->%s) to %d-%s\n", pid, endLabel(a),
                          xE.first, endLabel(xE.second), endLabel(1 - xE.second), yE.first, endLabel(yE.second),
                          endLabel(1 - yE.second), z.first, endLabel(z.second));
            logger->print("\n   %s\n   %s\n", diaQ.c_str(), diaS.c_str());
            // Returns after the first attempt, successful or not, because the edge list being
            // walked may have changed.
            return diamondMerge(x, xE.second, y, yE.second);
        }
    }
    return false;
}

// Takes longer chords than diamond, up to 150 columns and at most 10 apart in length, but in
// return both outer ends must have exactly the two edges of the diamond.
bool DetanglePhase::diamond2(Chord* p, int a, int) {
    if (p->getNumEdges(a) != 2) return false;
    const int pid = p->getId();
    const ChordEnd at(pid, a);
    const ChordEnd xE = p->getEdge(a, 0)->getOtherEnd(at), yE = p->getEdge(a, 1)->getOtherEnd(at);
    if (xE.first == yE.first || xE.first == pid || yE.first == pid) return false;
    Chord* x = chordMatrix->getChord(xE.first);
    Chord* y = chordMatrix->getChord(yE.first);
    if (x == nullptr || y == nullptr || !singleEdges(x) || !singleEdges(y) || x->getLength() > 150 ||
        y->getLength() > 150 || std::abs(x->getLength() - y->getLength()) > 10)
        return false;
    const ChordEnd z = farNeighbour(x, xE.second);
    if (farNeighbour(y, yE.second) != z) return false;
    Chord* zc = chordMatrix->getChord(z.first);
    if (zc == nullptr || zc->getNumEdges(z.second) != 2) return false;
    int d = 0;
    const int L = diamondAlign(x, xE.second, y, yE.second, false, d);
    // Up to L = 4 the differences do not count. Beyond that they may reach 30 percent: L = 40
    // refuses 13.
    if (L <= 0 || (L > 4 && d > 0.3 * L)) return false;
    logger->print("diamond2 found from %d-%s to %d(%s->%s) and %d(%s->%s) to %d-%s\n", pid, endLabel(a), xE.first,
                  endLabel(xE.second), endLabel(1 - xE.second), yE.first, endLabel(yE.second),
                  endLabel(1 - yE.second), z.first, endLabel(z.second));
    logger->print("\n   %s\n   %s\n", diaQ.c_str(), diaS.c_str());
    return diamondMerge(x, xE.second, y, yE.second);
}

// Accepts middle chords of up to 180 columns and compares their consensus texts instead of their
// columns. The outer ends may have further edges.
bool DetanglePhase::finalDiamond(Chord* p, int a, int) {
    const int n = p->getNumEdges(a);
    if (n < 2) return false;
    const int pid = p->getId();
    const ChordEnd at(pid, a);
    // (hanging end of the middle chord, its far neighbour) per qualifying edge, in edge order.
    std::vector<std::pair<ChordEnd, ChordEnd>>& recs = diaRecords;
    recs.clear();
    for (int i = 0; i < n; i++) {
        const ChordEnd mE = p->getEdge(a, i)->getOtherEnd(at);
        Chord* m = chordMatrix->getChord(mE.first);
        if (m != nullptr && singleEdges(m) && m->getLength() <= 180) recs.emplace_back(mE, farNeighbour(m, mE.second));
    }
    if (recs.size() < 2) return false;
    for (size_t r = 0; r < recs.size(); r++) {
        for (size_t s = r + 1; s < recs.size(); s++) {
            // Two records of the same chord, attached by both of its ends, are no pair.
            if (recs[r].second != recs[s].second || recs[r].first.first == recs[s].first.first) continue;
            const ChordEnd xE = recs[r].first, yE = recs[s].first, z = recs[r].second;
            Chord* x = chordMatrix->getChord(xE.first);
            Chord* y = chordMatrix->getChord(yE.first);
            // Both texts are requested from the end that hangs on p, so they can be aligned from
            // position 1.
            orientedConsensus(x, xE.second, zipS1);
            orientedConsensus(y, yE.second, zipS2);
            const int l1 = zipS1.getLen(), l2 = zipS2.getLen();
            // An empty consensus ends the search for this end of p, not just for this pair; a poor
            // alignment below does the same.
            if (l1 == 0 || l2 == 0) return false;
            // The alignment must come within three characters of both text ends: for lengths 120
            // and 118 it has to reach 117 and 115.
            zipAlign.clear();
            if (!DiffUtil::findAlignDiff(zipS1.c_str(), l1, 1, 0, zipS2.c_str(), l2, 1, 0, std::min(3, std::min(l1, l2)),
                                         true, false, &zipAlign, -1, -1, -1.0f, 1000) ||
                zipAlign.queryEnd < l1 - 3 || zipAlign.subjEnd < l2 - 3)
                return false;
            logger->print("Found finalDiamond from %d-%s  (%d-%s and %d-%s)  to %d-%s:\n", pid, endLabel(a), xE.first,
                          endLabel(xE.second), yE.first, endLabel(yE.second), z.first, endLabel(z.second));
            summary(p, true);
            summary(x, false);
            summary(y, false);
            if (Chord* zc = chordMatrix->getChord(z.first)) summary(zc, true);
            return diamondMerge(x, xE.second, y, yE.second);
        }
    }
    return false;
}
