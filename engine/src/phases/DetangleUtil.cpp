/*
 * Reshapes chords according to the edges at their two ends: it cuts a chord where an edge attaches
 * in its interior, and joins a short chord to its single neighbour. Both operations rely on
 * isEdgeAtEnd to tell whether an edge really sits at the end. splitChordByEdges makes at most one
 * cut per call, and newPackChord at most one join, sometimes after splitting the neighbour.
 * packSeqChords walks along a read and offers its chords to newPackChord until one call succeeds.
 * A success changes the matrix, so edges, nodes and lengths obtained earlier must be fetched
 * again.
 */
#include "phases/DetangleUtil.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "consensus/ChordPrint.h"
#include "util/Failure.h"
#include "util/IntNull.h"
#include "util/Logger.h"

namespace {

/// Columns a chord may have to be packed; lengths a concatenation may reach directly, and
/// after a flip.
constexpr int PACK_MAX_CHORD = 200;
constexpr int PACK_MAX_SUM = MAX_CHORD_LEN - 21;
// Ten columns more than the limit before the flip, which leaves some room if flipping lengthens a
// chord.
constexpr int PACK_FLIP_MAX_SUM = MAX_CHORD_LEN - 11;
/// Length of the chord a pre-split leaves next to a short chord whose far side is single.
constexpr int PACK_SPLIT_TOTAL = 960;

/// The depth above which a split is not made at a column.
constexpr int SPLIT_MAX_DEPTH = 500;
// The limit grows with the crossings: 3 reads allow a depth of 150, and from 10 reads on the fixed
// limit of 500 decides.
constexpr int SPLIT_DEPTH_PER_READ = 50;

/// The depth test of a split next to column d for an edge of `reads` crossings; a chord
/// without column arrays has depth 0.
bool splitDepthAllows(const Chord* chord, int d, int reads) {
    const int depth = chord->getDepthAt(d);
    return depth <= SPLIT_MAX_DEPTH && depth <= SPLIT_DEPTH_PER_READ * reads;
}

}  // namespace

// An edge is linked into the lists of both its ends, with one successor per end. `at` must be one
// of the two, because anything other than ends[0] follows the second list.
ChordEdgePtr DetangleUtil::nextEdgeAt(ChordEdgePtr edge, ChordEnd at) {
    return edge->nextEdges[at == edge->ends[0] ? 0 : 1];
}

void DetangleUtil::logSummary(ChordMatrix* matrix, Chord* chord, Logger* logger, bool brief) {
    if (logger == nullptr) return;
    printChordSummary(matrix, chord, logger->getFP(), brief, std::string());
}

// The two ends are treated differently. At end 0 the edge must attach at column 0 exactly. At end
// 1 the final run of equal characters counts as well: in a chord of 100 columns, an edge at column
// 97 qualifies if columns 97 to 99 all hold T.
bool isEdgeAtEnd(Chord* chord, ChordEnd end, ChordEdgePtr edge) {
    const int len = chord->getLength();
    const int col = edge->getEndColumn(end, ChordNodePtr(), len);
    if (end.second == 0) return col == 0;
    if (col == len - 1) return true;
    // Keeps the character lookup below inside the chord.
    if (col < 0 || col >= len) return false;
    // The reads end inside the chord's final run of equal column characters.
    const char ch = chord->getColChar(col);
    for (int c = col + 1; c < len; c++)
        if (chord->getColChar(c) != ch) return false;
    return true;
}

// Returns the chord made by the cut, or null if no edge calls for one. The first suitable edge in
// list order decides.
Chord* DetangleUtil::splitChordByEdges(ChordMatrix* matrix, Chord* chord, int end, Logger* logger) {
    if (end != 0 && end != 1) {
        safeAssert("end == 0 || end == 1", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return nullptr;
    }
    const ChordEnd me(chord->getId(), end);
    const int len = chord->getLength();

    // End zone: every place where a read of an at-end edge starts (5') or stops (3').
    int lo = end == 0 ? 0 : len - 1;
    int hi = lo;
    for (ChordEdgePtr e = chord->edges[end]; e != nullptr; e = nextEdgeAt(e, me)) {
        if (!isEdgeAtEnd(chord, me, e)) continue;
        // The position of this walk is kept in the edge, so a second walk over the same edge must
        // not be nested inside it.
        for (ChordNodePtr n = e->getFirst(me); n != nullptr; n = e->getNext(me)) {
            if (end == 0) {
                if (n->getChordOffset() > hi) hi = n->getChordOffset();
            } else {
                // Offset 40 and length 50 give a last column of 89; in a chord of 100 columns the
                // zone then reaches from 89 to 99.
                const int last = n->getChordOffset() + n->getChordLength() - 1;
                if (last < lo) lo = last;
            }
        }
    }

    for (ChordEdgePtr e = chord->edges[end]; e != nullptr; e = nextEdgeAt(e, me)) {
        if (isEdgeAtEnd(chord, me, e)) continue;
        const int col = e->getEndColumn(me, ChordNodePtr(), len);
        // Reads of the at-end edges start or stop in this zone too, so an attachment here is
        // ordinary variation and no reason to cut.
        if (lo <= col && col <= hi) continue;
        const char ch = chord->getColChar(col);
        int s;
        // The cut is moved to the border of the run of equal characters so that the run stays
        // whole. At end 0, column 12 in a run covering 10 to 12 gives 10. At end 1, column 57 in a
        // run covering 57 to 59 gives 60.
        if (end == 0) {
            int c = col;
            while (c > 0 && chord->getColChar(c - 1) == ch) c--;
            s = c;
            if (c > 0 && !splitDepthAllows(chord, c - 1, e->getNumNodes())) continue;
        } else {
            int d = col + 1;
            while (d < len && chord->getColChar(d) == ch) d++;
            s = d;
            SAFE_ASSERT(d < len);  // a run reaching the last column makes the edge at the end
            if (d >= len) continue;
            // The depth is read just across the cut from the edge's run, at c - 1 for end 0 and at
            // d for end 1. Where many reads run on, a few crossings do not justify cutting them.
            if (!splitDepthAllows(chord, d, e->getNumNodes())) continue;
        }

        const ChordEnd other = e->getOtherEnd(me);
        if (logger != nullptr) {
            logger->print("SplitChord:  Splitting chord %d at column %d (because of edge %d-%s -> %d-%s).\n",
                          chord->getId(), s, chord->getId(), endLabel(end), other.first, endLabel(other.second));
            logSummary(matrix, chord, logger, true);
            if (logger->getFP() != nullptr) fflush(logger->getFP());
        }
        Chord* made = matrix->splitChord(chord, s, 0, false);
        if (logger != nullptr) {
            logger->print("Split completed.\n");
            logSummary(matrix, chord, logger, true);
            if (made != nullptr) logSummary(matrix, made, logger, true);
        }
        // The edge list being walked belongs to the chord before the cut, so the loop must not go
        // on.
        return made;
    }
    return nullptr;
}

// The chord may have at most 200 columns, and the edge must be the sole one at both of its ends,
// sit at both ends and link two different modifiable chords. The explicit null returns all come
// before the first change. A non-null result means something changed, though not necessarily that
// a join took place.
Chord* DetangleUtil::newPackChord(ChordMatrix* matrix, Chord* chord, int end, Logger* logger, bool allowOpenFarEnd) {
    if (end != 0 && end != 1) {
        safeAssert("end == 0 || end == 1", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return nullptr;
    }
    ChordCache* cache = matrix->getChordCache();
    const ChordEnd me(chord->getId(), end);
    if (chord->getNumEdges(end) != 1) return nullptr;
    if (chord->getLength() > PACK_MAX_CHORD) return nullptr;
    if (!cache->canModify(chord->getId())) return nullptr;
    ChordEdgePtr edge = chord->edges[end];
    if (!isEdgeAtEnd(chord, me, edge)) return nullptr;
    ChordEnd otherEnd = edge->getOtherEnd(me);
    Chord* other = matrix->getChord(otherEnd.first);
    if (other == chord) return nullptr;
    if (other->getNumEdges(otherEnd.second) != 1) return nullptr;
    if (!isEdgeAtEnd(other, otherEnd, edge)) return nullptr;
    if (!cache->canModify(other->getId())) return nullptr;

    const int o = chord->getLength();
    const int t = other->getLength();
    if (o + t > PACK_MAX_SUM) {
        // Split other so that the piece next to the chord is short enough.
        const int far = chord->getNumEdges(1 - end);
        // Cutting the neighbour is considered if the short chord has several edges on its far
        // side, or none and the caller permits that. A single far edge rules it out.
        if (far == 1 || (far == 0 && !allowOpenFarEnd)) return nullptr;
        int w;
        if (other->getNumEdges(1 - otherEnd.second) == 1) {
            // The piece is sized for a joined length of 960: 150 columns here take 810 from the
            // neighbour. Since the two together exceed PACK_MAX_SUM, w stays below t as long as
            // that limit is at least 960.
            w = PACK_SPLIT_TOTAL - o;
            if (!(w < t)) safeAssert("splitlen < otherChord->getLength()", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        } else {
            // Otherwise the columns are shared out evenly: lengths 100 and 900 give w = 400, and
            // both results have 500. Requiring a difference of more than 20 keeps w at 10 or more.
            if (o + 20 >= t) return nullptr;
            w = (o + t) / 2 - o;
            if (!(w > 0 && w < t))
                safeAssert("splitlen > 0 && splitlen < otherChord->getLength()", __FILE__, __LINE__,
                           __PRETTY_FUNCTION__);
        }
        // After the split, `other` must be the piece next to the chord, since the code below
        // measures and joins it. With t = 900 and w = 400, the cut is aimed at 400 if the
        // neighbour's end 0 takes part and at 500 if its end 1 does.
        const int mode = otherEnd.second == 0 ? 0 : 1;
        const int target = mode == 0 ? w : t - w;

        // Nearest consensus-character change, else nearest column-character change.
        int a = INTNULL, b = INTNULL;
        char lastCons = 0;
        const int from = target - 10 > 0 ? target - 10 : 0;
        const int to = target + 11 < t ? target + 11 : t;
        for (int i = from; i < to; i++) {
            const char ch = other->getColChar(i);
            if (other->isColConsensus(i)) {
                // Columns outside the consensus are passed over, so a change is seen across them.
                // The first consensus column in the window has nothing to compare with and does
                // not count. At equal distance the earlier column wins.
                if (lastCons != 0 && ch != lastCons && (a == INTNULL || std::abs(i - target) < std::abs(a - target)))
                    a = i;
                lastCons = ch;
            }
            if (i > 0 && other->getColChar(i - 1) != ch &&
                (b == INTNULL || std::abs(i - target) < std::abs(b - target)))
                b = i;
        }
        // Falls back to the bare target when the whole window holds one character; the cut then
        // goes through that run.
        const int s = a != INTNULL ? a : b != INTNULL ? b : target;
        matrix->splitChord(other, s, mode, false);
    }
    if (!(chord->getLength() + other->getLength() <= PACK_MAX_SUM))
        safeAssert("chord->getLength() + otherChord->getLength() < MAX_CHORD_LEN - 20", __FILE__, __LINE__,
                   __PRETTY_FUNCTION__);

    if (logger != nullptr)
        logger->print("PackChord:  Concatenating chords %d-%s and %d-%s.\n", chord->getId(), endLabel(end),
                      other->getId(), endLabel(otherEnd.second));

    int myEnd = end;
    if (myEnd == otherEnd.second) {
        // Same-named ends meet: reverse-complement the thinner chord (the lower id on a tie).
        const bool flipMine = chord->getNumNodes() < other->getNumNodes() ||
                              (chord->getNumNodes() == other->getNumNodes() && chord->getId() < other->getId());
        Chord* flipped = flipMine ? chord : other;
        matrix->flipChord(flipped);
        if (logger != nullptr) logger->print("   -> Flipped chord %d.\n", flipped->getId());
        if (chord->getLength() + other->getLength() > PACK_FLIP_MAX_SUM) {
            if (logger != nullptr) logger->print("   -> Chords now too long.  Returning.\n");
            // The flip has already been made, so the chord is returned to report a change although
            // nothing was joined.
            return flipped;
        }
        // Flipping swaps the end names of the flipped chord alone, and just that one is renamed
        // here.
        if (flipMine)
            myEnd = 1 - myEnd;
        else
            otherEnd.second = 1 - otherEnd.second;
    }
    // The chord that takes part with its end 1 comes first in the concatenation, the one with its
    // end 0 second.
    if (myEnd == 1) return matrix->concatChords(chord, 0, other, 0, false);
    return matrix->concatChords(other, 0, chord, 0, false);
}

// Stops at the first success, because packing may have replaced the nodes this walk stands on.
// Returns false after a full walk without a change.
bool DetangleUtil::packSeqChords(ChordMatrix* matrix, int seqId, Logger* logger) {
    ChordNodePtr prev;
    for (ChordNodePtr n = matrix->getSeqList(seqId); n != nullptr; prev = n, n = n->getSeqNext()) {
        // Unaligned read bases before this node: the read does not pass straight into it.
        if (prev != nullptr && prev->getSeqAbsEnd() + 1 < n->getSeqAbsStart()) continue;
        // A negative start marks a node that lies reversed in its chord.
        const bool forward = n->getSeqStart() >= 0;
        const bool first = prev == nullptr;
        const bool last = n->getSeqNext() == nullptr;
        const int chordId = n->getChordId();
        for (int end = 0; end < 2; end++) {
            // Only an end through which the read goes on to another node is tried. End 0 of a
            // forward node faces the previous node, that of a reversed node the next. For a
            // forward node that begins the read, end 0 is left out and end 1 is tried unless the
            // read stops there.
            const bool continues = end == 0 ? (forward ? !first : !last) : (forward ? !last : !first);
            if (!continues) continue;
            Chord* k = matrix->getChord(chordId);
            if (newPackChord(matrix, k, end, logger, false) == nullptr) continue;
            if (logger != nullptr) {
                // chordId was taken before the call; neither the node nor the chord pointer is
                // used after packing.
                logger->print("   -> Packing occurred from %d-%s\n", chordId, endLabel(end));
                printSeqOneLine("", matrix, seqId, logger->getFP(), false);
            }
            return true;
        }
    }
    return false;
}
