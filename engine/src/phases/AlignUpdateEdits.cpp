/*
 * Edits chords, the multi-row alignments held in the chord matrix, in three ways: merging two of
 * them, adding columns so that a read's node covers more bases, and filling gaps in runs of one
 * letter. A merge first widens its ranges, then folds short leftover pieces back into the merged
 * chord and finally zips its two ends. The other two methods copy the read's bases into shared
 * scratch buffers, work out signed read ranges and chord columns, and write the result through the
 * chord and matrix. Read positions count from 1, and a negative start marks a node that lies
 * reversed in its chord.
 */
#include "phases/AlignUpdate.h"

#include <algorithm>
#include <cstdlib>

#include "chords/Chord.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "phases/DetangleUtil.h"
#include "reads/SeqUtil.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"
#include "util/IntNull.h"
#include "util/Logger.h"
#include "util/threadstatic.h"

namespace {

// Work buffers reused between calls. They keep their old contents, so a user must clear one before
// appending. extendChordNode and fillHomopolymer both load the read into basesbuf, so neither may
// run while the other still needs its bases.
struct EditScratch {
    stringbuffer basesbuf, newbufbuf, sbuf;
};
threadstatic<EditScratch> editScratchBuf;

// The edge of a chord end that does not lead to chord `other`; null unless the end has exactly
// two edges.
ChordEdgePtr otherEdge(Chord* chord, int end, int other) {
    if (chord->getNumEdges(end) != 2) return ChordEdgePtr();
    const ChordEnd me(chord->getId(), end);
    for (int k = 0; k < 2; k++) {
        ChordEdgePtr e = chord->getEdge(end, k);
        if (e->getOtherEnd(me).first != other) return e;
    }
    // Reached when both edges lead to `other`, so callers must handle null even for an end with
    // two edges.
    return ChordEdgePtr();
}

}  // namespace

Chord* AlignUpdate::shiftOrMergeChords(int qid, Chord* qChord, int qOffset, int qLength, int sid,
                                       Chord* sChord, int sOffset, int sLength, stringbuffer& qbuf,
                                       stringbuffer& sbuf,
                                       std::vector<std::pair<int, int>>& alignList, bool force,
                                       bool qRev, bool& tooDifferent, bool& changed,
                                       Chord** queryLeft, Chord** queryRight, Chord** subjLeft,
                                       Chord** subjRight) {
    (void)qid;
    (void)sid;
    (void)qbuf;
    (void)sbuf;
    (void)force;
    tooDifferent = false;
    changed = false;
    // Widens a range over an unaligned tail of at most 4 columns, so that no tiny piece is split
    // off. For a chord of length 100 with offset 3 and length 94, the end is 97; the range becomes
    // 0 and 97, then 0 and 100. The end is taken first and stays valid because the length grows by
    // what the offset loses.
    auto absorb = [](const Chord* c, int& off, int& len) {
        const int end = off + len;
        if (off <= 4) {
            len += off;
            off = 0;
        }
        if (c->getLength() - end <= 4) len = c->getLength() - off;
    };
    absorb(qChord, qOffset, qLength);
    absorb(sChord, sOffset, sLength);
    *queryLeft = *queryRight = *subjLeft = *subjRight = nullptr;
    Chord* merged = matrix->mergeChords(qChord, qOffset, qLength, sChord, sOffset, sLength, qRev,
                                        false, false, false, queryLeft, queryRight, subjLeft,
                                        subjRight, &alignList);
    if (merged == nullptr) return nullptr;
    mergeCount++;
    // Looks on each side for a short piece left over from just one of the two chords and tries to
    // join it to the merged chord. The neighbours are looked up anew for each side because the
    // first side may have replaced `merged`.
    for (int side = 0; side < 2; side++) {
        Chord** qp = side == 0 ? queryLeft : queryRight;
        Chord** sp = side == 0 ? subjLeft : subjRight;
        if ((*qp == nullptr) == (*sp == nullptr)) continue;
        Chord* u = *qp ? *qp : *sp;
        if (u->getLength() > 9 || u->getNumEdges(0) != 1 || u->getNumEdges(1) != 1) continue;
        const ChordEnd a = u->getEdge(0, 0)->getOtherEnd(ChordEnd(u->getId(), 0));
        const ChordEnd b = u->getEdge(1, 0)->getOtherEnd(ChordEnd(u->getId(), 1));
        // A piece whose edge leads back to itself has no separate neighbour to join.
        if (a.first == u->getId() || b.first == u->getId()) continue;
        Chord* A = matrix->getChord(a.first);
        Chord* B = matrix->getChord(b.first);
        if (merged != A && merged != B) continue;
        ChordEdgePtr ea = otherEdge(A, a.second, u->getId());
        ChordEdgePtr eb = otherEdge(B, b.second, u->getId());
        // Both lookups must yield the same edge: it then links A and B directly, bypassing u, so u
        // is merely an insertion between them that some rows skip.
        if (ea == nullptr || eb == nullptr || ea.val != eb.val) continue;
        // The joined chord may have at most 239 columns.
        if (u->getLength() + merged->getLength() > 239) continue;
        Chord* joined;
        // u's end 0 touches A and its end 1 touches B. concatChords puts its first chord on the
        // left, so u is flipped when the touching ends have the same number: start to start, or
        // end to end.
        if (merged == A) {
            if (a.second == 1) {
                joined = matrix->concatChords(merged, 0, u, 0, false);
            } else {
                matrix->flipChord(u);
                joined = matrix->concatChords(u, 0, merged, 0, false);
            }
        } else if (b.second == 1) {
            matrix->flipChord(u);
            joined = matrix->concatChords(merged, 0, u, 0, false);
        } else {
            joined = matrix->concatChords(u, 0, merged, 0, false);
        }
        if (joined == nullptr) continue;
        merged = joined;
        *qp = *sp = nullptr;
    }
    // Zipping an end can restructure the chords around it, so after a successful zip the four
    // leftover pointers are no longer handed to the caller.
    for (int end = 0; end < 2; end++)
        if (DetangleUtil::zipChordEnd(matrix, merged, end, logger))
            *queryLeft = *queryRight = *subjLeft = *subjRight = nullptr;
    return merged;
}

// Adds the read bases nearPos to farPos, both included and in either order, as new columns beside
// the node. Returns false without inserting if making room split the chord.
bool AlignUpdate::extendChordNode(int seqId, ChordNodePtr node, int nearPos, int farPos, bool debug,
                                  Sequence* read) {
    (void)debug;
    EditScratch& w = *editScratchBuf;
    stringbuffer& bases = w.basesbuf;
    bases.clear();
    if (seqCache->hasSeqBases(seqId)) {
        seqCache->packedReads.getSequence(seqId, bases, 0, seqCache->packedReads.length(seqId));
    } else {
        SAFE_ASSERT(read != nullptr);
        read->getSubstring(bases, 1, read->getLength());
    }
    const int count = std::abs(farPos - nearPos) + 1;
    const int lo = std::min(nearPos, farPos), hi = std::max(nearPos, farPos);
    SAFE_ASSERT(lo >= 1 && hi <= bases.getLen());
    const int highest = node->getSeqAbsEnd();
    stringbuffer& text = w.newbufbuf;
    text.clear();
    int rs, re, col;
    // With a node ending at 50 and new bases 51 to 55, a forward node gets them after its last
    // column, with range 51 to 56. A reversed node gets their reverse complement before its first
    // column, with range 55 down to 50. The second bound is exclusive in both cases.
    if (node->getSeqStart() >= 0) {
        for (int p = lo; p <= hi; p++) text.append(bases[p - 1]);
        rs = lo;
        re = hi + 1;
        col = highest < nearPos ? node->getChordEndOffset() : node->getChordOffset();
    } else {
        for (int p = hi; p >= lo; p--) text.append(SeqUtil::revcomp[(unsigned char)bases[p - 1]]);
        rs = hi;
        re = lo - 1;
        col = highest < nearPos ? node->getChordOffset() : node->getChordEndOffset();
    }
    Chord* chord = matrix->getChord(node->getChordId());
    if (logger)
        logger->print("Chord extension insert %d:%d..%d (%d) at chord %d, column %d:  %s\n", seqId,
                      rs, re, count, chord->getId(), col, text.c_str());
    // Must come before the insertion: after a split, the chord and column found above can no
    // longer be relied on.
    if (!matrix->checkAddChordColumn(chord, count)) {
        if (logger) logger->print("Chord split occurred.  No insert.\n");
        return false;
    }
    // The columns must exist before the read's row can be extended into them.
    chord->addColumns(col, text);
    return _addToChord(chord, col, count, seqId, rs, re, text, true);
}

// Moves an unplaced base next to a node into a gap inside the node when both belong to the same
// run of one letter.
void AlignUpdate::fillHomopolymer(int seqId) {
    if (!isAssembly()) return;
    EditScratch& w = *editScratchBuf;
    SAFE_ASSERT(seqCache->hasSeqBases(seqId));
    if (seqId < 0 || size_t(seqId) >= matrix->seqList.size())
        fatal("Error:  Read id %d beyond the chord graph's read lists.\n", seqId);
    stringbuffer& bases = w.basesbuf;
    bases.clear();
    seqCache->packedReads.getSequence(seqId, bases, 0, seqCache->packedReads.length(seqId));
    const int length = bases.getLen();
    auto base = [&](int p) { return bases[p - 1]; };
    stringbuffer& lay = w.sbuf;
    // Each fill changes the node and its edges, so the walk restarts from the head of the list. It
    // ends because every fill uses up one unplaced base.
    for (bool found = true; found;) {
        found = false;
        int next = 1;
        for (ChordNodePtr cn = matrix->getSeqList(seqId); cn != nullptr; cn = cn->getSeqNext()) {
            bool runs = false;
            if (cn->getSeqStart() >= 0) {
                // `next` is the lowest position not yet covered. If the previous node ended at 7
                // and this one starts at 10, base 9 is free and qualifies if it equals base 10.
                const int p = cn->getSeqStart();
                runs = next < p && p >= 2 && base(p - 1) == base(p);
            } else {
                // In a reversed node the first column holds the highest read position, so the free
                // base is the one after it, bounded by the next node or the read's end.
                const int p = -cn->getSeqStart();
                ChordNodePtr nx = cn->getSeqNext();
                const int limit = nx != nullptr ? nx->getSeqAbsStart() - 1 : length;
                runs = p < limit && p + 1 <= length && base(p + 1) == base(p);
            }
            next = cn->getSeqAbsEnd() + 1;
            if (!runs) continue;
            Chord* chord = matrix->getChord(cn->getChordId());
            lay.clear();
            lay.append(MAX_CHORD_LEN, ' ');
            chord->fillNodeSequence(cn, lay);
            const int off = cn->getChordOffset(), end = cn->getChordEndOffset();
            const char letter = lay[off];
            int target = -1;
            // Scans the run from the node's first column and stops at a different letter. A gap is
            // taken only where the chord's own column letter matches; other gaps are passed over.
            for (int c = off + 1; c < end; c++) {
                const char ch = lay[c];
                if (ch == '-') {
                    if (chord->getColChar(c) == letter) {
                        target = c;
                        break;
                    }
                    continue;
                }
                if (ch != letter) break;
            }
            if (target == -1) continue;
            if (logger)
                logger->print("FillHomopolymer for seq %d, chord %d, column %d:  inserting %c at column %d\n",
                              seqId, chord->getId(), target, letter, std::abs(cn->getSeqStart()) - 1);
            // Edges are detached while the node still has its old range, and attached again once
            // range and row agree.
            matrix->removeFromEdges(cn);
            // Since only this letter or gaps precede the target, filling it spells the same bases
            // as putting the letter in front: A-AC becomes AAAC, and only the start of the read
            // range moves.
            lay[target] = letter;
            if (cn->getSeqStart() >= 0)
                cn->setSeqRange(cn->getSeqStart() - 1, cn->getSeqStart() + cn->getSeqLength());
            else
                cn->setSeqRange(-cn->getSeqStart() + 1, cn->getSeqEnd());
            chord->resetNodeSequence(cn, lay, true, INTNULL);
            matrix->addToEdges(cn, true);
            matrix->chkEdges(chord, true, false);
            found = true;
            break;
        }
    }
}
