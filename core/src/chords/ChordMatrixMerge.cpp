/*
 * Joins a range of one chord with a range of another. The parts outside the ranges are split off,
 * the two consensus strings are aligned, and columns are added to both chords until a column
 * number means the same place in each. Only then can the nodes and tags of the second chord move
 * into the first, after which the second is deleted. Text buffers and the aligner are one set per
 * thread, so a merge must not start inside another on the same thread.
 */
#include "chords/ChordMatrix.h"

#include <cctype>
#include <utility>

#include "align/DiffUtil.h"
#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/TagChordNode.h"
#include "util/Failure.h"
#include "util/IntNull.h"
#include "util/threadstatic.h"

namespace {

// Contents survive from one merge to the next on a thread, so each buffer is cleared before it is
// filled.
struct MergeScratch {
    stringbuffer cons1{1024}, cons2{1024}, qalign{2048}, salign{2048}, insert{1024}, nodeText{1024};
    DiffUtil aligner;
};

threadstatic<MergeScratch> mergeScratchBuf;

/// Widens [start, end) so that it neither begins nor ends inside a run of equal column characters.
void widenRange(const Chord* c, int& start, int& end) {
    while (start > 0 && c->getColChar(start - 1) == c->getColChar(start)) start--;
    while (end > 0 && end < c->getLength() && c->getColChar(end - 1) == c->getColChar(end)) end++;
}

// Column from is read before the loop, so it must exist even when the range is empty.
bool sameRun(const Chord* c, int from, int to) {
    const char ch = c->getColChar(from);
    for (int i = from; i < to; i++)
        if (c->getColChar(i) != ch) return false;
    return true;
}

}  // namespace

void ChordMatrix::_mergeConsensus(Chord* chord, stringbuffer& text, bool detangle) {
    text.clear();
    if (detangle)
        getChordDetangleConsensus(chord, text, true, true);
    else
        chord->getConsensus(text, 0, chord->getLength(), true, true);
}

// Returns chord1 holding everything, with chord2 deleted, or null when a cut misses its column or
// the alignment is too long. In the latter case the chords stay separate but cut to their ranges,
// and the side pieces have already been handed out.
Chord* ChordMatrix::mergeChords(Chord* chord1, int start1, int len1, Chord* chord2, int start2, int len2, bool flip,
                                bool, bool detangleConsensus, bool, Chord** left1, Chord** right1, Chord** left2,
                                Chord** right2, const std::vector<std::pair<int, int>>*) {
    SAFE_ASSERT(chord1 != chord2);
    SAFE_ASSERT(chordCache->canModify(chord1->getId()) && chordCache->canModify(chord2->getId()));
    for (Chord** p : {left1, right1, left2, right2})
        if (p != nullptr) *p = nullptr;
    int end1 = start1 + len1, end2 = start2 + len2;
    widenRange(chord1, start1, end1);
    widenRange(chord2, start2, end2);

    Chord *l1 = nullptr, *r1 = nullptr, *l2 = nullptr, *r2 = nullptr;
    // The right end is cut first: end1 counts columns from the old start, which the left cut would
    // move.
    if (end1 < chord1->getLength()) {
        r1 = splitChord(chord1, end1, 0, false);
        if (chord1->getLength() != end1) return nullptr;
    }
    if (start1 > 0) l1 = splitChord(chord1, start1, 1, false);
    if (end2 < chord2->getLength()) {
        r2 = splitChord(chord2, end2, 0, false);
        if (chord2->getLength() != end2) return nullptr;
    }
    if (start2 > 0) l2 = splitChord(chord2, start2, 1, false);

    // Nodes leave their edges while their ends are still the ones the edges were made with.
    for (ChordNodePtr n = chord1->getNodeList(); n != nullptr; n = n->getChordNext()) removeFromEdges(n);
    for (ChordNodePtr n = chord2->getNodeList(); n != nullptr; n = n->getChordNext()) removeFromEdges(n);
    if (flip) {
        chord2->flip();
        // After the flip the piece that lay to the right of chord2 lies to its left.
        std::swap(l2, r2);
    }
    if (left1 != nullptr) *left1 = l1;
    if (right1 != nullptr) *right1 = r1;
    if (left2 != nullptr) *left2 = l2;
    if (right2 != nullptr) *right2 = r2;

    MergeScratch& s = *mergeScratchBuf;
    _mergeConsensus(chord1, s.cons1, detangleConsensus);
    _mergeConsensus(chord2, s.cons2, detangleConsensus);
    s.qalign.clear();
    s.salign.clear();
    const int alen = s.aligner.align(s.cons1, s.cons2, s.qalign, s.salign, false, false, true);
    // Too long for one chord, so the nodes go back on the edges they left above.
    if (alen > MAX_CHORD_LEN - 2) {
        for (Chord* c : {chord1, chord2})
            for (ChordNodePtr n = c->getNodeList(); n != nullptr; n = n->getChordNext()) addToEdges(n, true);
        return nullptr;
    }

    for (int i = 0; i < alen;) {
        const bool gap1 = s.qalign[i] == '-', gap2 = s.salign[i] == '-';
        if (!gap1 && !gap2) {
            i++;
            continue;
        }
        // Columns left of i already agree, so an alignment index is also a column index. With rows
        // AC-GT and ACTGT, the gap at 2 puts a T into chord1 at column 2.
        const stringbuffer& row = gap1 ? s.qalign : s.salign;
        const stringbuffer& other = gap1 ? s.salign : s.qalign;
        int j = i;
        s.insert.clear();
        while (j < alen && row[j] == '-') s.insert.append(char(toupper((unsigned char)other[j++])));
        (gap1 ? chord1 : chord2)->addColumns(i, s.insert);
        i = j;
    }

    // Reads passing straight from one chord into the other through one homopolymer run.
    int G = INTNULL, E = INTNULL;
    // 0 when chord1 holds the left piece of the first such read, 1 when chord2 does. The chord
    // with the left piece keeps its run in place.
    int dir = -1;
    for (int side = 0; side < 2; side++) {
        Chord* from = side == 0 ? chord1 : chord2;
        Chord* to = side == 0 ? chord2 : chord1;
        for (ChordNodePtr a = from->getNodeList(); a != nullptr; a = a->getChordNext()) {
            ChordNodePtr b = a->getSeqNext();
            if (b == nullptr || b->getChordId() != to->getId()) continue;
            if (a->getSeqAbsEnd() + 1 != b->getSeqAbsStart() || a->getSeqStrand() != b->getSeqStrand()) continue;
            if (!(a->getChordOffset() < b->getChordEndOffset() && b->getChordOffset() < a->getChordEndOffset()))
                continue;
            const bool fwd = a->getSeqStrand() == 0;
            const int rs = fwd ? b->getChordOffset() : a->getChordOffset();
            const int re = fwd ? a->getChordEndOffset() : b->getChordEndOffset();
            if (dir < 0) dir = (side == 0) == fwd ? 0 : 1;
            G = G == INTNULL ? rs : std::min(G, rs);
            E = E == INTNULL ? re : std::max(E, re);
        }
    }
    if (dir >= 0 && G < E && sameRun(chord1, G, E) && sameRun(chord2, G, E) &&
        chord1->getLength() + (E - G) <= MAX_CHORD_LEN - 1) {
        // Say a piece ends at 10 in chord1 and the read goes on at 7 in chord2: G is 7 and E is
        // 10. Chord1 gets three columns at 10 and chord2 three at 7, so old column 7 of chord2
        // becomes 10, the pieces no longer overlap, and both chords grow equally.
        s.insert.clear();
        s.insert.append(E - G, chord1->getColChar(G));
        chord1->addColumns(dir == 0 ? E : G, s.insert);
        chord2->addColumns(dir == 0 ? G : E, s.insert);
    }

    for (ChordNodePtr n = chord2->getNodeList(), next; n != nullptr; n = next) {
        next = n->getChordNext();
        s.nodeText.clear();
        chord2->getNodeSequence(n, s.nodeText, true);
        n->setChordId(chord1->getId());
        n->setChordNext(ChordNodePtr());
        chord1->addToList(n, s.nodeText, false);
    }
    TagChordNode* last = nullptr;
    for (TagChordNode* t = chord2->tagList; t != nullptr; t = t->chordNext) {
        t->chordId = chord1->getId();
        last = t;
    }
    // The tags of chord2 go in front of those of chord1, and chord2 lets go of them before it is
    // deleted.
    if (last != nullptr) {
        last->chordNext = chord1->tagList;
        chord1->tagList = chord2->tagList;
        chord2->tagList = nullptr;
    }
    chord2->nodeList = ChordNodePtr();
    chord2->resetNumNodes();
    _finishJoin(chord1);
    chordCache->removeChord(chord2);
    chord2->setId(INTNULL);
    delete chord2;
    return chord1;
}
