/*
 * Cuts, joins and flips chords and computes their detangle depths and consensus. The edits that
 * move nodes share one pattern: take the affected nodes out of the edges, rebuild node lists,
 * columns and tags, trim, then put the edges back and mark them dirty. Edges must come off while
 * the old layout still stands and return only when offsets and chord IDs are final. The consensus
 * methods all start from _fillDetangleDepths, which leaves its per-column results in a scratch
 * buffer. That buffer is per thread and shared by the edits too, so its contents last only until
 * the next method that fills the same fields.
 */
#include "chords/ChordMatrix.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/TagChordNode.h"
#include "util/Failure.h"
#include "util/IntNull.h"
#include "util/threadstatic.h"

namespace {

// Working storage kept between calls so that edits need not allocate each time. Users clear or
// refill a field before reading it. A method that calls another user of the same fields must fill
// them after that call, as concatChords does with splitChord.
struct EditScratch {
    stringbuffer leftText{128};
    stringbuffer rightText{128};
    std::vector<int> leftSpaces;
    std::vector<int> rightSpaces;
    std::vector<int> colDepth;
    std::vector<int> colChars;
    std::vector<int> spanDelta;  ///< per column: depth ranges starting less ranges ending there
    std::vector<std::pair<ChordNodePtr, ChordNodePtr>> prevNodes;  ///< (node, its read's previous node)
    EditScratch() {
        leftSpaces.reserve(MAX_CHORD_LEN);
        rightSpaces.reserve(MAX_CHORD_LEN);
        colDepth.reserve(MAX_CHORD_LEN);
        colChars.reserve(MAX_CHORD_LEN);
        // One slot more than the columns, for ranges that end at the chord's length.
        spanDelta.reserve(MAX_CHORD_LEN + 1);
    }
};

threadstatic<EditScratch> editScratchBuf;

}  // namespace

// The chord is already registered in chordCache when it is returned, so a caller that drops it
// must remove it there before deleting it.
Chord* ChordMatrix::newEditChord() {
    Chord* c = new Chord(!isMapping());
    chordCache->addChord(c);
    return c;
}

void ChordMatrix::flipChord(Chord* chord) {
    SAFE_ASSERT(chordCache->canModify(chord->getId()));
    if (isMapping()) {
        chord->flip();
        chord->markEdgesDirty();
        return;
    }
    // A flip keeps the nodes' order and the reads' chains: each node's previous one, found while
    // the edge to it still leads there, serves again when the edges come back (looked up then,
    // it is a walk from the read's first node).
    std::vector<std::pair<ChordNodePtr, ChordNodePtr>>& prevs = (*editScratchBuf).prevNodes;
    prevs.clear();
    for (ChordNodePtr n = chord->getNodeList(); n != nullptr; n = n->getChordNext()) {
        const ChordNodePtr prev = getPreviousNode(n);
        prevs.emplace_back(n, prev);
        // The previous node is looked up and stored before this call, since the lookup relies on
        // the edge that is removed here.
        _unlinkEdges(n, prev);
    }
    chord->flip();
    size_t k = 0;
    for (ChordNodePtr n = chord->getNodeList(); n != nullptr; n = n->getChordNext(), k++) {
        // Pairs are matched by position, so this holds only if flip left the list order alone;
        // otherwise a node would be linked to another read's predecessor.
        SAFE_ASSERT(k < prevs.size() && prevs[k].first == n);
        _linkEdges(n, prevs[k].second, true);
    }
    chord->markEdgesDirty();
}

// Cuts the chord before column offset and returns the new chord, or nullptr when the cut falls on
// either end and nothing changes. With splitMode 0 the original chord keeps the left part, with 1
// the right part; the new chord takes the other. Nodes and tags across the cut are divided between
// both.
Chord* ChordMatrix::splitChord(Chord* chord, int offset, int splitMode, bool) {
    if (offset == 0 || offset == chord->getLength()) return nullptr;
    SAFE_ASSERT(offset > 0);
    SAFE_ASSERT(offset < chord->getLength());
    SAFE_ASSERT(splitMode == 0 || splitMode == 1);
    SAFE_ASSERT(chordCache->canModify(chord->getId()));
    EditScratch& s = *editScratchBuf;
    const int len = chord->getLength();
    s.leftText.clear();
    s.rightText.clear();
    chord->getColChars(s.leftText, 0, offset);
    chord->getColChars(s.rightText, offset, len - offset);
    s.leftSpaces.clear();
    s.rightSpaces.clear();
    // Inserted columns are spaces in a chord of either kind: both parts keep them, or the nodes
    // across them would read the columns' characters as bases.
    for (int c = 0; c < len; c++) {
        if (!chord->spaces_test(c)) continue;
        if (c < offset)
            s.leftSpaces.push_back(c);
        else
            s.rightSpaces.push_back(c - offset);
    }
    Chord* newChord = newEditChord();
    Chord* leftChord = splitMode == 0 ? chord : newChord;
    Chord* rightChord = splitMode == 0 ? newChord : chord;

    // This is a loop of its own so that every node is out of the edges before the first one is
    // cut.
    for (ChordNodePtr n = chord->getNodeList(); n != nullptr; n = n->getChordNext()) removeFromEdges(n);
    for (ChordNodePtr n = chord->getNodeList(), next; n != nullptr; n = next) {
        // The successor is taken before the cut, so a piece inserted right behind n is not visited
        // again.
        next = n->getChordNext();
        bool ok = true;
        chord->splitNode(n, offset, &ok);
        if (!ok && consoleInteractive()) ask(stdout);
    }
    ChordNodePtr list = chord->getNodeList();
    chord->nodeList = ChordNodePtr();
    chord->setLength(0);
    for (ChordNodePtr n = list, next; n != nullptr; n = next) {
        next = n->getChordNext();
        n->setChordNext(ChordNodePtr());
        Chord* to = leftChord;
        // With the nodes cut, the start offset alone decides the side. For offset 40, a node at 10
        // stays left, while one at 55 goes right and starts at 15.
        if (n->getChordOffset() >= offset) {
            to = rightChord;
            n->setChordOffset(n->getChordOffset() - offset);
        }
        n->setChordId(to->getId());
        to->updateList(n);
    }
    chord->resetNumNodes();
    newChord->resetNumNodes();

    TagChordNode* leftTags = nullptr;
    TagChordNode* rightTags = nullptr;
    for (TagChordNode *t = chord->tagList, *next; t != nullptr; t = next) {
        next = t->chordNext;
        // Tag ranges are half-open: a tag ending exactly at offset lies wholly left, and one
        // starting there lies wholly right. Both lists are built by prepending, which reverses the
        // tags' order.
        if (t->end <= offset) {
            t->chordNext = leftTags;
            leftTags = t;
        } else if (t->start >= offset) {
            t->start -= offset;
            t->end -= offset;
            t->chordNext = rightTags;
            rightTags = t;
        } else {
            TagChordNode* copy = new TagChordNode(*t);
            copy->seqNext = t->seqNext;
            t->seqNext = copy;
            // The copy follows t in the seqNext chain, so t must be the piece that comes first
            // along the sequence: the left one on strand 0, the right one otherwise.
            TagChordNode* left = t->strand == 0 ? t : copy;
            TagChordNode* right = t->strand == 0 ? copy : t;
            // Both ends are saved first because left or right is t itself. A tag 30 to 50 cut at
            // 40 becomes 30 to 40 and 0 to 10; reading t->end after left->end was set would give 0
            // for the last value.
            const int start = t->start, end = t->end;
            left->start = start;
            left->end = offset;
            right->start = 0;
            right->end = end - offset;
            left->chordNext = leftTags;
            leftTags = left;
            right->chordNext = rightTags;
            rightTags = right;
        }
    }
    leftChord->setColumns(s.leftText, s.leftSpaces);
    rightChord->setColumns(s.rightText, s.rightSpaces);
    leftChord->tagList = leftTags;
    rightChord->tagList = rightTags;
    for (TagChordNode* t = leftTags; t != nullptr; t = t->chordNext) t->chordId = leftChord->getId();
    for (TagChordNode* t = rightTags; t != nullptr; t = t->chordNext) t->chordId = rightChord->getId();
    leftChord->setLengthIfMax(offset);
    rightChord->setLengthIfMax(len - offset);

    for (Chord* c : {chord, newChord}) {
        c->modified = true;
        c->recomputeColDepthDiff();
        c->trimGaps();
        c->trim();
    }
    // A second loop, because a read cut in two has nodes in both chords: both must be trimmed
    // before either is linked.
    for (Chord* c : {chord, newChord}) {
        for (ChordNodePtr n = c->getNodeList(); n != nullptr; n = n->getChordNext()) addToEdges(n, true);
        c->markEdgesDirty();
    }
    return newChord;
}

// Returns true if addColumnCheck accepts n more columns. Otherwise it splits the chord near its
// middle and returns false; chord then holds only the left part, so column positions and nodes the
// caller held must be looked up again.
bool ChordMatrix::checkAddChordColumn(Chord* chord, int n) {
    SAFE_ASSERT(chordCache->canModify(chord->getId()));
    if (chord->addColumnCheck(n)) return true;
    SAFE_ASSERT(chord->getLength() > 10);
    const int L = chord->getLength();
    const int mid = L / 2;
    // The search window reaches about 15 columns either side of the middle and stays 10 away from
    // both ends. Length 100 gives columns 35 to 65, length 40 gives 10 to 29. At length 20 or less
    // it is empty and the middle is used.
    const int lo = L < 52 ? 10 : mid - 15;
    const int hi = std::min(mid + 16, L - 10);
    int consChange = INTNULL, charChange = INTNULL;
    char lastCons = 0;
    // Prefers the candidate nearer the middle; a tie goes to the lower column.
    auto closer = [mid](int cand, int best) {
        if (best == INTNULL) return true;
        const int dc = std::abs(cand - mid), db = std::abs(best - mid);
        return dc < db || (dc == db && cand < best);
    };
    for (int i = lo; i < hi; i++) {
        if (chord->isColConsensus(i)) {
            const char ch = chord->getColChar(i);
            // Columns without consensus are skipped, so the comparison is with the last consensus
            // character, however far back. The recorded column is the first of the new character,
            // which a split there puts at the start of the right part.
            if (lastCons != 0 && ch != lastCons && closer(i, consChange)) consChange = i;
            lastCons = ch;
        }
        if (i > 0 && chord->getColChar(i) != chord->getColChar(i - 1) && closer(i, charChange)) charChange = i;
    }
    // A cut where the character changes avoids dividing a run of equal ones. Whichever value is
    // chosen lies strictly inside the chord, so splitChord does not return early.
    const int at = consChange != INTNULL ? consChange : charChange != INTNULL ? charChange : mid;
    splitChord(chord, at, 0, true);
    return false;
}

// Separates a chord by nodes, not by columns: the listed nodes move to a new chord with the same
// columns and offsets, and the rest stay. Only the moved nodes leave the edges and are added
// again. Listed nodes that belong to another chord are ignored. The chord must carry no tags, as
// these are not divided.
Chord* ChordMatrix::divideChord(Chord* chord, std::vector<ChordNodePtr>& nodes) {
    SAFE_ASSERT(chordCache->canModify(chord->getId()));
    for (ChordNodePtr n : nodes)
        if (n->getChordId() == chord->getId()) removeFromEdges(n);
    EditScratch& s = *editScratchBuf;
    const int len = chord->getLength();
    s.leftText.clear();
    chord->getColChars(s.leftText, 0, len);
    s.leftSpaces.clear();
    for (int c = 0; c < len; c++)
        if (chord->spaces_test(c)) s.leftSpaces.push_back(c);
    Chord* newChord = new Chord(0, len, s.leftText, s.leftSpaces, chord->getIsAssembly());
    chordCache->addChord(newChord);
    ChordNodePtr stay, moved;
    for (ChordNodePtr n = chord->getNodeList(), next; n != nullptr; n = next) {
        next = n->getChordNext();
        if (std::find(nodes.begin(), nodes.end(), n) != nodes.end()) {
            n->setChordId(newChord->getId());
            // Prepending to either list reverses the order the nodes had.
            n->setChordNext(moved);
            moved = n;
        } else {
            n->setChordNext(stay);
            stay = n;
        }
    }
    chord->nodeList = stay;
    newChord->nodeList = moved;
    for (Chord* c : {chord, newChord}) {
        c->resetNumNodes();
        c->recomputeColDepthDiff();
        c->modified = true;
        c->trim();
        c->trimGaps();
        c->trim();
        c->resetNumNodes();
        SAFE_ASSERT(c->tagList == __null);
    }
    for (ChordNodePtr n = newChord->getNodeList(); n != nullptr; n = n->getChordNext()) addToEdges(n, true);
    chord->markEdgesDirty();
    newChord->markEdgesDirty();
    return newChord;
}

// Appends nextChord to chord after cutting trimEnd columns off the first and trimStart off the
// second; the cut pieces live on as chords of their own. A nullptr result comes before any change.
// On success nextChord has been deleted and must not be used again.
Chord* ChordMatrix::concatChords(Chord* chord, int trimEnd, Chord* nextChord, int trimStart, bool) {
    SAFE_ASSERT(chord != nextChord);
    if (chord->getLength() + nextChord->getLength() - trimEnd - trimStart > MAX_CHORD_LEN - 1) return nullptr;
    SAFE_ASSERT(chordCache->canModify(chord->getId()) && chordCache->canModify(nextChord->getId()));
    if (trimEnd > 0) splitChord(chord, chord->getLength() - trimEnd, 0, false);
    // Mode 1 leaves the right part in nextChord, as mode 0 above leaves the left part in chord, so
    // both pointers still name the pieces to join.
    if (trimStart > 0) splitChord(nextChord, trimStart, 1, false);
    // This must follow the splits, which put the nodes back into the edges.
    for (ChordNodePtr n = chord->getNodeList(); n != nullptr; n = n->getChordNext()) removeFromEdges(n);
    for (ChordNodePtr n = nextChord->getNodeList(); n != nullptr; n = n->getChordNext()) removeFromEdges(n);
    EditScratch& s = *editScratchBuf;
    // Lengths are read only now, since the splits and the trimming inside them change both.
    const int L = chord->getLength();
    const int L2 = nextChord->getLength();
    s.leftText.clear();
    s.rightText.clear();
    chord->getColChars(s.leftText, 0, L);
    nextChord->getColChars(s.rightText, 0, L2);
    s.leftText.append(s.rightText.c_str());
    s.leftSpaces.clear();
    for (int c = 0; c < L; c++)
        if (chord->spaces_test(c)) s.leftSpaces.push_back(c);
    // Positions in the second chord move up by L: with L = 300, its column 4 becomes 304.
    for (int c = 0; c < L2; c++)
        if (nextChord->spaces_test(c)) s.leftSpaces.push_back(c + L);
    chord->setColumns(s.leftText, s.leftSpaces);
    chord->setLength(L + L2);
    for (ChordNodePtr n = nextChord->getNodeList(), next; n != nullptr; n = next) {
        next = n->getChordNext();
        n->setChordId(chord->getId());
        n->setChordOffset(n->getChordOffset() + L);
        n->setChordNext(ChordNodePtr());
        chord->updateList(n);
    }
    TagChordNode* last = nullptr;
    for (TagChordNode* t = nextChord->tagList; t != nullptr; t = t->chordNext) {
        t->chordId = chord->getId();
        t->start += L;
        t->end += L;
        last = t;
    }
    // The loop above ended on the tail of the moved tags, so they can be placed in front of
    // chord's own in one step.
    if (last != nullptr) {
        last->chordNext = chord->tagList;
        chord->tagList = nextChord->tagList;
    }
    // Nodes and tags now belong to chord, so nextChord lets go of them before it is deleted.
    nextChord->nodeList = ChordNodePtr();
    nextChord->tagList = nullptr;
    nextChord->resetNumNodes();
    chordCache->removeChord(nextChord);
    delete nextChord;
    _finishJoin(chord);
    return chord;
}

// Expects the chord's nodes to be out of the edges. Merging and trimming come first so that edges
// are built only for the nodes that remain, at their final offsets.
void ChordMatrix::_finishJoin(Chord* chord) {
    mergeChordNodes(chord);
    chord->trimGaps();
    chord->trim();
    chord->modified = true;
    for (ChordNodePtr n = chord->getNodeList(); n != nullptr; n = n->getChordNext()) addToEdges(n, true);
    chord->markEdgesDirty();
}

// ---------------------------------------------------------------- detangle consensus

int ChordMatrix::getDetangleDepth(Chord* chord, int col) {
    // Besides the nodes covering col, this counts those whose read carries on past the node on
    // col's side. In a chord of 100 columns, a node over 20 to 59 whose read continues only to the
    // left counts for columns 0 to 59.
    int depth = 0;
    const int len = chord->getLength();
    for (ChordNodePtr n = chord->getNodeList(); n != nullptr; n = n->getChordNext()) {
        const int off = n->getChordOffset(), end = n->getChordEndOffset();
        if (col >= off && col < end)
            depth++;
        else if (col < off && off > 0 && !isSeqStartChordNode(n))
            depth++;
        else if (col >= end && end < len && !isSeqEndChordNode(n))
            depth++;
    }
    return depth;
}

std::pair<int, int> ChordMatrix::getDetangleEndDepths(Chord* chord) {
    const int len = chord->getLength();
    if (len == 0) return {0, 0};
    return {getDetangleDepth(chord, 0), getDetangleDepth(chord, len - 1)};
}

// Does the work of getDetangleDepth for all columns in one pass and leaves the depths in colDepth
// and the character counts in colChars. Callers must read them before anything else refills the
// scratch.
void ChordMatrix::_fillDetangleDepths(Chord* chord) {
    EditScratch& s = *editScratchBuf;
    chord->getColDepth(s.colDepth);
    chord->getColAllCharDepth(s.colChars);
    const int len = chord->getLength();
    s.colDepth.resize(size_t(len), 0);
    s.colChars.resize(size_t(len), 0);
    // A node whose read goes on before (after) it counts over every column left (right) of
    // it: range ends marked per node, summed over the columns once.
    std::vector<int>& delta = s.spanDelta;
    delta.assign(size_t(len) + 1, 0);
    for (ChordNodePtr n = chord->getNodeList(); n != nullptr; n = n->getChordNext()) {
        const int off = n->getChordOffset(), end = n->getChordEndOffset();
        if (off > 0 && !isSeqStartChordNode(n)) {
            delta[0]++;
            delta[size_t(std::min(off, len))]--;
        }
        if (end < len && !isSeqEndChordNode(n)) {
            delta[size_t(end)]++;
            delta[size_t(len)]--;
        }
    }
    int run = 0;
    for (int c = 0; c < len; c++) {
        // For 10 columns and a node over 4 to 6 whose read continues both ways, delta is +1 at 0,
        // -1 at 4, +1 at 7 and -1 at 10, so run adds 1 to columns 0 to 3 and 7 to 9.
        run += delta[size_t(c)];
        s.colDepth[size_t(c)] += run;
    }
}

// Adds to the three totals without resetting them, so they can be summed over several chords and
// the caller must set their start values.
void ChordMatrix::getChordDetangleConsInfo(Chord* chord, int& consLength, int& depthSum, int& numCols) {
    _fillDetangleDepths(chord);
    EditScratch& s = *editScratchBuf;
    const int len = chord->getLength();
    int cons = 0, sum = 0;  // locals: the loop runs on registers, not through the references
    for (int c = 0; c < len; c++) {
        // A column is consensus when its character has at least half the depth: 2 of 4 is enough,
        // 2 of 5 is not. Depth 0 also passes.
        cons += 2 * s.colChars[size_t(c)] >= s.colDepth[size_t(c)];
        sum += s.colDepth[size_t(c)];
    }
    consLength += cons;
    depthSum += sum;
    numCols += len;
}

// Appends to text and cols in step, so each character has its column at the same index when both
// start out empty. The return value is the full chord length, not the number of columns kept.
int ChordMatrix::getChordDetangleConsCols(Chord* chord, stringbuffer& text, std::vector<int>& cols) {
    _fillDetangleDepths(chord);
    EditScratch& s = *editScratchBuf;
    const int len = chord->getLength();
    for (int c = 0; c < len; c++) {
        if (2 * s.colChars[size_t(c)] < s.colDepth[size_t(c)]) continue;
        text.append(chord->getColChar(c));
        cols.push_back(c);
    }
    return len;
}

void ChordMatrix::getChordDetangleConsensus(Chord* chord, stringbuffer& text, bool keepAll, bool lowerCase) {
    _fillDetangleDepths(chord);
    EditScratch& s = *editScratchBuf;
    const int len = chord->getLength();
    for (int c = 0; c < len; c++) {
        const char ch = chord->getColChar(c);
        // With columns A, C, G and a weak C, the result is "AG" without keepAll, "AcG" with
        // keepAll and lowerCase, and "A-G" with keepAll alone. Only keepAll preserves one
        // character per column.
        if (2 * s.colChars[size_t(c)] >= s.colDepth[size_t(c)])
            text.append(ch);
        else if (keepAll)
            text.append(lowerCase ? char(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch) : '-');
    }
}
