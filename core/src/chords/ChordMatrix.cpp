/*
 * Holds the chords and, for each sequence, the path it takes through them. seqList has one entry
 * per sequence id, the head of a singly linked list of chord nodes sorted by position; each node
 * also sits in the node list of its chord. Neighbouring nodes that touch on the sequence are
 * joined by a link in a ChordEdge, and such links are found through seqNext. addToSeqList and
 * removeFromSeqList therefore drop the links around the spot, change the pointers and then add
 * links again. When mapping, no edges are kept.
 */
#include "chords/ChordMatrix.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/ChordEdge.h"
#include "chords/TagChordNode.h"
#include "overlap/SeqRegions.h"
#include "project/Context.h"
#include "reads/SeqUtil.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"
#include "readstore/SeqCacheMetadata.h"
#include "util/Failure.h"
#include "util/IntNull.h"
#include "util/threadstatic.h"

namespace {
// Scratch buffers, one per thread. Each use clears its buffer first, so the contents do not
// outlive the next call on the same thread.
threadstatic<stringbuffer> tmpsbufBuf;
threadstatic<stringbuffer> refPieceBuf;

void appendRevComp(stringbuffer& out, const stringbuffer& in) {
    for (int i = in.getLen() - 1; i >= 0; i--) out.append(SeqUtil::revcomp[(unsigned char)in[i]]);
}
}  // namespace

ChordMatrix::ChordMatrix(ChordCache* cc, SeqCache* sc)
    : chordCache(cc), seqCache(sc), context(sc != nullptr ? sc->getContext() : nullptr) {
    Chord::doStaticInit();
}

// The matrix owns both caches. Edges go first, because removeChordEdges looks up the chord at the
// other end and needs it still in the cache.
ChordMatrix::~ChordMatrix() {
    if (chordCache != nullptr) {
        const int n = chordCache->getNumChords();
        for (int i = 0; i < n; i++) {
            Chord* c = chordCache->getChord(i);
            if (c != nullptr) removeChordEdges(c);
        }
        delete chordCache;
    }
    delete seqCache;
}

// Gives each sequence known so far an empty path. Lookups with at() throw for an id beyond the
// size of this list.
void ChordMatrix::constructorPart2() { seqList.resize(size_t(seqCache->getNumSequences()), ChordNodePtr()); }

bool ChordMatrix::isMapping() const { return context != nullptr && context->isMapping(); }

Chord* ChordMatrix::getChord(int chordId) const { return chordCache->getChord(chordId); }

int ChordMatrix::getNumChords() const { return chordCache->getNumChords(); }

// ---------------------------------------------------------------- queries

ChordNodePtr ChordMatrix::getSeqListAtPos(int seqId, int pos) const {
    // An indexed reference's head is not read: updates elsewhere on it may be moving it.
    ChordNodePtr cn;
    bool indexed = false;
    if (seqCache->isRefSeq(seqId)) {
        auto it = refListIndex.find(seqId);
        if (it != refListIndex.end() && !it->second.empty()) {
            // Piece k starts at position k * REF_PIECE + 1. Position 3 * REF_PIECE is the last
            // base of piece 2, and the formula gives 2. One base further lies in piece 3, where
            // the formula still gives 2 and the loop below steps on once. Without the - 1 the
            // first case would start past its piece.
            size_t k = size_t(std::max(0, pos / REF_PIECE - 1));
            if (k >= it->second.size()) k = it->second.size() - 1;
            cn = it->second[k];
            indexed = true;
        }
    }
    if (!indexed) cn = seqList.at(size_t(seqId));
    while (cn != nullptr && cn->getSeqAbsEnd() < pos) cn = cn->getSeqNext();
    // This is the first node that ends at or after pos. It may start after pos if pos is not
    // covered, and it is null beyond the last node.
    return cn;
}

// The list runs by forward position, so a read placed in reverse starts at the last node of its
// list and ends at the head.
bool ChordMatrix::isSeqStartChordNode(ChordNodePtr node) const {
    if (node->getSeqStart() >= 0) return seqList.at(size_t(node->getSeqId())) == node;
    return node->getSeqNext() == nullptr;
}

bool ChordMatrix::isSeqEndChordNode(ChordNodePtr node) const {
    if (node->getSeqStart() >= 0) return node->getSeqNext() == nullptr;
    return seqList.at(size_t(node->getSeqId())) == node;
}

// The list has no back pointers. A linked node reaches its predecessor through the edge node;
// otherwise the list is walked from the head. Returns null for the head itself.
ChordNodePtr ChordMatrix::getPreviousNode(ChordNodePtr cn) const {
    if (cn->getEdgeNode() != nullptr) {
        ChordNodePtr prev = cn->getEdgeNode()->getPreviousChordNode();
        SAFE_ASSERT(prev->getSeqNext() == cn);
        return prev;
    }
    ChordNodePtr n = seqList.at(size_t(cn->getSeqId()));
    if (n == cn) return ChordNodePtr();
    while (n != nullptr && n->getSeqNext() != cn) n = n->getSeqNext();
    return n;
}

int ChordMatrix::getSeqNumAligned(int seqId) const {
    int n = 0;
    for (ChordNodePtr cn = seqList.at(size_t(seqId)); cn != nullptr; cn = cn->getSeqNext()) n += cn->getSeqLength();
    return n;
}

int ChordMatrix::getSeqDiffCnt(int seqId) const {
    int n = 0;
    for (ChordNodePtr cn = seqList.at(size_t(seqId)); cn != nullptr; cn = cn->getSeqNext()) n += cn->getNumDiffs();
    return n;
}

// 100 aligned bases with 4 differences score 200 - 20 = 180.
int ChordMatrix::getSeqDiffScore(int seqId) const { return 2 * getSeqNumAligned(seqId) - 5 * getSeqDiffCnt(seqId); }

int ChordMatrix::getSeqNumDiff(int seqId) const {
    const int aligned = getSeqNumAligned(seqId);
    const int diffs = getSeqDiffCnt(seqId);
    int v = aligned >= 100 ? int(double(diffs) / aligned + 0.5) : diffs;
    return std::max(v, 0);
}

// True when both mates are paired reads, neither is marked as a repeat, and both have at least one
// node in the chords.
bool ChordMatrix::isMatchingPair(int seqId) const {
    if (seqId == INTNULL) return false;
    if (!seqCache->isPairedRead(seqId) || seqCache->isRepeatSeq(seqId)) return false;
    const int other = seqCache->getPairOtherId(seqId);
    if (other == INTNULL) return false;
    if (!seqCache->isPairedRead(other) || seqCache->isRepeatSeq(other)) return false;
    return seqList.at(size_t(seqId)) != nullptr && seqList.at(size_t(other)) != nullptr;
}

// Appends to out without clearing it. Nodes placed in reverse are read into a scratch buffer and
// reverse complemented, so the text runs in the sequence's own forward direction. Stretches
// between nodes that do not touch are not filled in, so the text can be shorter than the returned
// range. A sequence with no nodes gives INTNULL for both values.
std::pair<int, int> ChordMatrix::getSeqFromChords(int seqId, stringbuffer& out) const {
    ChordNodePtr cn = seqList.at(size_t(seqId));
    if (cn == nullptr) return std::make_pair(INTNULL, INTNULL);
    const int first = cn->getSeqAbsStart();
    int last = INTNULL;
    stringbuffer& tmp = *tmpsbufBuf;
    for (; cn != nullptr; cn = cn->getSeqNext()) {
        Chord* chord = getChord(cn->getChordId());
        if (cn->getSeqStart() >= 0) {
            chord->getNodeSequence(cn, out, false);
        } else {
            tmp.clear();
            chord->getNodeSequence(cn, tmp, false);
            appendRevComp(out, tmp);
        }
        last = cn->getSeqAbsEnd();
    }
    return std::make_pair(first, last);
}

// Tries the stored bases, then the reference chords when mapping, then a read that lies fully in
// chords, then the loaded sequence. Returns the position of the first base put in out, which can
// be smaller than start, or INTNULL for a refused range. Callers must use the returned position
// and not assume start.
int ChordMatrix::getSeqSubstring(int seqId, int start, int end, stringbuffer& out, bool load) {
    (void)seqList.at(size_t(seqId));
    if (seqCache->hasSeqBases(seqId)) {
        const int len = seqCache->getSeqLength(seqId);
        SAFE_ASSERT(start >= 1);
        seqCache->getSeqBasesSubstring(seqId, out, start, std::min(end, len));
        return start;
    }
    if (isMapping()) {
        SAFE_ASSERT(seqCache->isRefSeq(seqId));
        ChordNodePtr cn = getSeqListAtPos(seqId, start);
        while (cn != nullptr && cn->getSeqAbsEnd() < start) cn = cn->getSeqNext();
        SAFE_ASSERT(cn != __null);
        if (cn == nullptr) return INTNULL;
        out.clear();
        // Whole nodes are copied, so the text begins where the first node begins, which may be
        // before start.
        const int first = cn->getSeqAbsStart();
        for (; cn != nullptr && cn->getSeqAbsStart() < end; cn = cn->getSeqNext())
            getChord(cn->getChordId())->getNodeSequence(cn, out, false);
        return first;
    }
    const int len = seqCache->getSeqLength(seqId);
    const int e = std::min(len, end);
    // An end beyond the sequence is cut to its length, but a start outside it is refused. With
    // length 500, 450..600 becomes 450..500, while 501..600 returns INTNULL.
    if (start < 1 || start > len || e < 1 || e > len || e < start) {
        printf("Invalid getSeqSubstring call:  %d:%d..%d (%d)\n", seqId, start, end, e);
        return INTNULL;
    }
    // The aligned bases add up to the full length, so the path has no holes. The whole read is
    // returned from position 1, not just the requested part.
    if (seqCache->isSeqComplete(seqId) && getSeqNumAligned(seqId) == len) {
        getSeqFromChords(seqId, out);
        return 1;
    }
    if (load) {
        Sequence* seq = seqCache->getSequence(seqId, true, false, false, false);
        if (seq != nullptr) seq->getSubstring(out, start, e);
    }
    // With load false nothing has been added to out at this point, so a caller must look at the
    // buffer as well as the position.
    return start;
}

void ChordMatrix::fillSeqRegions(SeqRegions& regions) {
    for (SeqChunk& chunk : regions.chunks) {
        if (chunk.filled || chunk.subjId == INT_MAX) continue;
        stringbuffer* buf = regions.fillBuffer(chunk);
        const int pos = getSeqSubstring(chunk.subjId, chunk.lBound, chunk.uBound, *buf, false);
        // A refused range, or one that got no bases, stays for the decoded-read filler.
        if (pos == INTNULL || buf->getLen() == 0) continue;
        // The text may start earlier or end elsewhere than asked, so the bounds are reset to what
        // the buffer holds: position 101 with 50 bases gives 101..150.
        chunk.lBound = pos;
        chunk.uBound = pos + buf->getLen() - 1;
        chunk.filled = true;
    }
}

// Reverse nodes carry a negative start, so absolute values are compared to sort by position within
// a sequence.
bool ChordMatrix::ChordNodeSortFn(ChordNodePtr a, ChordNodePtr b) {
    if (a->getSeqId() != b->getSeqId()) return a->getSeqId() < b->getSeqId();
    return std::abs(a->getSeqStart()) < std::abs(b->getSeqStart());
}

// ---------------------------------------------------------------- read paths

bool ChordMatrix::addToSeqList(int seqId, ChordNodePtr node) {
    // Reference pieces are appended behind the last index entry, so they must arrive in position
    // order. This path makes no overlap check and adds no edge links.
    if (seqCache->isRefSeq(seqId)) {
        std::vector<ChordNodePtr>& index = refListIndex[seqId];
        if (index.empty())
            seqList.at(size_t(seqId)) = node;
        else
            index.back()->setSeqNext(node);
        index.push_back(node);
        return true;
    }
    const int lo = node->getSeqAbsStart(), hi = node->getSeqAbsEnd();
    ChordNodePtr prev;
    ChordNodePtr next = seqList.at(size_t(seqId));
    while (next != nullptr && next->getSeqAbsEnd() < lo) {
        prev = next;
        next = next->getSeqNext();
    }
    // The loop stopped at the first node that ends at or after lo, so testing that one node is
    // enough. For a new node at 50..80, one at 10..49 is passed over, one starting at 80 is an
    // overlap, and one starting at 81 is not. On refusal the list is unchanged and the caller
    // still owns the node.
    if (next != nullptr && next->getSeqAbsStart() <= hi) {
        warn("Error: ChordMatrix::addToSeqList() : sequence region %d..%d already in chords.\n", lo, hi);
        for (ChordNodePtr cn = seqList.at(size_t(seqId)); cn != nullptr; cn = cn->getSeqNext())
            warn("    %d..%d   %d,%d..%d\n", std::abs(cn->getSeqStart()), cn->getSeqEnd(), cn->getChordId(),
                 cn->getChordOffset(), cn->getChordOffset() + cn->getChordLength());
        warn("\n");
        return false;
    }
    // Links are looked up through seqNext, so the old link between prev and next has to go before
    // the pointers change.
    if (prev != nullptr) removeFromEdges(prev);
    if (next != nullptr) removeFromEdges(next);
    node->setSeqNext(next);
    if (prev != nullptr)
        prev->setSeqNext(node);
    else
        seqList.at(size_t(seqId)) = node;
    if (prev != nullptr) addToEdges(prev, true);
    addToEdges(node, true);
    if (next != nullptr) addToEdges(next, true);
    return true;
}

// Returns false, with the chord untouched, if the range overlaps one already placed. Otherwise the
// new node joins the sequence list and then the chord, and is merged with a neighbour on either
// side if that lies in the same chord and canMergeNodes agrees.
bool ChordMatrix::addSeqToChord(Chord* chord, int chordOffset, int chordLength, int seqId, int startPos, int endPos,
                                const stringbuffer& gapped) {
    SAFE_ASSERT(chordCache->canModify(chord->getId()));
    ChordNodePtr node = ChordNode::newNode();
    // Chord id and range must be set before addToSeqList, which sorts by the range and links edges
    // by the chord id.
    node->setChordId(chord->getId());
    node->setChordOffset(chordOffset);
    node->setChordLength(chordLength);
    node->setSeqId(seqId);
    node->setSeqRange(startPos, endPos);
    if (!addToSeqList(seqId, node)) {
        ChordNode::deleteNode(node);
        return false;
    }
    chord->addToList(node, gapped, false);
    ChordNodePtr prev = getPreviousNode(node);
    if (prev != nullptr && prev->getChordId() == node->getChordId() && chord->canMergeNodes(prev, node)) {
        // Links of both nodes are dropped before the merge, while their neighbours can still be
        // found, and are added again for the merged node.
        removeFromEdges(prev);
        removeFromEdges(node);
        chord->mergeNodes(prev, node, true);
        // prev now stands for both nodes, so the merge with the next node and the trim below must
        // work on it.
        node = prev;
        addToEdges(node, false);
    }
    ChordNodePtr next = node->getSeqNext();
    if (next != nullptr && next->getChordId() == node->getChordId() && chord->canMergeNodes(node, next)) {
        removeFromEdges(node);
        removeFromEdges(next);
        chord->mergeNodes(node, next, true);
        addToEdges(node, false);
    }
    if (chord->getNumNodes() > 1) chord->trimNode(node);
    return true;
}

// Cuts a reference into chords of at most REF_PIECE bases, each with a single node. A total of 2 *
// REF_PIECE + 7 gives three chords, the last with length 7. The id must be the next free index of
// seqList. With no bases the sequence gets an empty path.
void ChordMatrix::addRefSeq(int seqId, stringbuffer* bases) {
    SAFE_ASSERT(seqId == (int)seqList.size());
    seqList.push_back(ChordNodePtr());
    const int total = bases->getLen();
    const bool assembly = !isMapping();
    stringbuffer& piece = *refPieceBuf;
    static const std::vector<int> noSpaces;
    for (int pos = 0; pos < total; pos += REF_PIECE) {
        const int len = std::min(REF_PIECE, total - pos);
        Chord* chord = new Chord(assembly);
        chordCache->addChord(chord);
        piece.clear();
        for (int i = 0; i < len; i++) piece.append((*bases)[pos + i]);
        chord->setColumns(piece, noSpaces);
        chord->setLength(len);
        ChordNodePtr node = ChordNode::newNode();
        node->setChordId(chord->getId());
        node->setChordOffset(0);
        node->setChordLength(len);
        node->setSeqId(seqId);
        // Positions count from 1 and the end passed is one past the last base: the first full
        // piece gets 1 and REF_PIECE + 1.
        node->setSeqRange(pos + 1, pos + len + 1);
        chord->addToList(node, piece, true);
        addToSeqList(seqId, node);
    }
}

// idMap gives for an old sequence id its new id and whether it is kept. Sequences marked as not
// kept leave their chords first; the kept ones are then renumbered.
bool ChordMatrix::removeSequences(const std::map<int, std::pair<int, bool>>& idMap) {
    std::set<int> touched;
    for (const auto& entry : idMap) {
        if (entry.second.second) continue;
        const int seqId = entry.first;
        if (seqId < 0 || seqId >= int(seqList.size())) continue;
        // All links of the read are dropped while its list is whole, since the loop below deletes
        // nodes that the lookups would need.
        for (ChordNodePtr cn = seqList[size_t(seqId)]; cn != nullptr; cn = cn->getSeqNext()) removeFromEdges(cn);
        ChordNodePtr cn = seqList[size_t(seqId)];
        while (cn != nullptr) {
            ChordNodePtr next = cn->getSeqNext();
            Chord* chord = getChord(cn->getChordId());
            chord->removeFromList(cn, true);
            if (chord->getNumNodes() > 0) {
                touched.insert(chord->getId());
            } else {
                // An earlier read may have put this chord in the set; it is about to be deleted.
                touched.erase(chord->getId());
                _deleteChord(chord);
            }
            ChordNode::deleteNode(cn);
            cn = next;
        }
        seqList[size_t(seqId)] = nullptr;
    }
    // Trimming waits until all the reads are gone, so a chord that lost several of them is trimmed
    // once.
    for (int chordId : touched) {
        Chord* chord = getChord(chordId);
        if (chord != nullptr) chord->trim();
    }
    std::vector<ChordNodePtr> newList;
    newList.reserve(seqList.size());
    for (size_t i = 0; i < seqList.size(); i++) {
        auto it = idMap.find(int(i));
        if (it == idMap.end() || !it->second.second) continue;
        // Kept lists are packed in order of old id, and seqList is indexed by id, so the new ids
        // must follow that order without holes. If 0 and 2 are kept out of 0..2, old 2 lands at
        // index 1 and must map to 1.
        newList.push_back(seqList[i]);
        const int newId = it->second.first;
        if (newId != int(i))
            for (ChordNodePtr cn = seqList[i]; cn != nullptr; cn = cn->getSeqNext()) cn->setSeqId(newId);
    }
    seqList.swap(newList);
    return true;
}

// The slot is emptied first, since that needs the chord's id and stops lookups from returning a
// deleted chord. Callers deal with the nodes and edges beforehand.
void ChordMatrix::_deleteChord(Chord* chord) {
    chordCache->removeChord(chord);
    delete chord;
}

// ---------------------------------------------------------------- bookkeeping

void ChordMatrix::addToEdges(ChordNodePtr node, bool mark) {
    // Null is accepted so that callers can pass a missing neighbour without testing for it.
    if (isMapping() || node == nullptr) return;
    _linkEdges(node, getPreviousNode(node), mark);
}

// Links are made where two nodes touch: one ending at 49 and one starting at 50 are linked, while
// a start at 51 leaves a gap and no link.
void ChordMatrix::_linkEdges(ChordNodePtr node, ChordNodePtr prev, bool mark) {
    if (prev != nullptr && prev->getSeqAbsEnd() + 1 == node->getSeqAbsStart())
        getChord(prev->getChordId())->addToEdges(prev, getChord(node->getChordId()), node, mark);
    ChordNodePtr next = node->getSeqNext();
    if (next != nullptr && node->getSeqAbsEnd() + 1 == next->getSeqAbsStart())
        getChord(node->getChordId())->addToEdges(node, getChord(next->getChordId()), next, mark);
}

void ChordMatrix::removeFromEdges(ChordNodePtr node) {
    if (isMapping() || node == nullptr) return;
    _unlinkEdges(node, getPreviousNode(node));
}

void ChordMatrix::_unlinkEdges(ChordNodePtr node, ChordNodePtr prev) {
    if (prev != nullptr) getChord(prev->getChordId())->removeFromEdges(prev, getChord(node->getChordId()), node);
    ChordNodePtr next = node->getSeqNext();
    if (next != nullptr) getChord(node->getChordId())->removeFromEdges(node, getChord(next->getChordId()), next);
}

// Takes the node out of its sequence's list and leaves it in its chord; the caller removes it
// there and deletes it. The neighbours are unlinked before the pointers change and linked again
// afterwards.
void ChordMatrix::removeFromSeqList(ChordNodePtr node) {
    removeFromEdges(node);
    const int seqId = node->getSeqId();
    if (seqList.at(size_t(seqId)) == node) {
        ChordNodePtr next = node->getSeqNext();
        removeFromEdges(next);
        seqList[size_t(seqId)] = next;
        addToEdges(next, true);
        return;
    }
    ChordNodePtr prev = seqList.at(size_t(seqId));
    while (prev->getSeqNext() != nullptr && prev->getSeqNext() != node) prev = prev->getSeqNext();
    SAFE_ASSERT(prev->getSeqNext() != __null);
    if (prev->getSeqNext() == nullptr) return;
    removeFromEdges(prev);
    if (node->getSeqNext() != nullptr) removeFromEdges(node->getSeqNext());
    prev->setSeqNext(node->getSeqNext());
    addToEdges(prev, true);
    if (prev->getSeqNext() != nullptr) addToEdges(prev->getSeqNext(), true);
}

// Deletes the chord with its nodes and takes those nodes out of their sequences' lists. Other
// nodes of the same sequences stay in place.
void ChordMatrix::removeChord(Chord* chord) {
    SAFE_ASSERT(chordCache->canModify(chord->getId()));
    ChordNodePtr cn = chord->nodeList;
    while (cn != nullptr) {
        // The successor is read before the node is deleted.
        ChordNodePtr next = cn->getChordNext();
        removeFromEdges(cn);
        removeFromSeqList(cn);
        ChordNode::deleteNode(cn);
        cn = next;
    }
    // The nodes are already deleted, so the list is emptied before the chord itself goes.
    chord->nodeList = nullptr;
    chord->numNodes = 0;
    _deleteChord(chord);
}

// Deletes the node, and its chord too if that was the last one, so neither may be used after the
// call. A node whose chord id is INTNULL is left alone.
void ChordMatrix::removeNodeFromChords(ChordNodePtr node) {
    if (node->getChordId() == INTNULL) return;
    removeFromEdges(node);
    removeFromSeqList(node);
    Chord* chord = getChord(node->getChordId());
    SAFE_ASSERT(chordCache->canModify(chord->getId()));
    chord->removeFromList(node, true);
    if (chord->getNumNodes() > 0) {
        chord->trim();
        chord->markEdgesDirty();
    } else {
        _deleteChord(chord);
    }
    ChordNode::deleteNode(node);
}

// Removes a whole sequence. Nodes in keepChords stay in their chord without a sequence id, and the
// caller must dispose of them. With trim false the caller also has to trim the chords that are
// left.
void ChordMatrix::removeSeqFromChords(int seqId, const std::set<int>& keepChords, bool trim) {
    for (ChordNodePtr cn = seqList.at(size_t(seqId)); cn != nullptr; cn = cn->getSeqNext()) removeFromEdges(cn);
    ChordNodePtr cn = seqList[size_t(seqId)];
    while (cn != nullptr) {
        ChordNodePtr next = cn->getSeqNext();
        Chord* chord = getChord(cn->getChordId());
        SAFE_ASSERT(chordCache->canModify(chord->getId()));
        if (keepChords.count(chord->getId()) != 0) {
            cn->setSeqId(INTNULL);
        } else {
            chord->removeFromList(cn, true);
            if (chord->getNumNodes() > 0) {
                if (trim) chord->trim();
                chord->markEdgesDirty();
            } else {
                _deleteChord(chord);
            }
            ChordNode::deleteNode(cn);
        }
        cn = next;
    }
    seqList[size_t(seqId)] = nullptr;
}

// Removes many sequences at once. Chords that would end up empty are deleted whole instead of node
// by node, and the others are trimmed once at the end.
void ChordMatrix::removeSeqListFromChords(const std::set<int>& seqIds) {
    std::map<int, int> counts;
    for (int seqId : seqIds)
        for (ChordNodePtr cn = seqList.at(size_t(seqId)); cn != nullptr; cn = cn->getSeqNext()) counts[cn->getChordId()]++;
    std::set<int> doomed, touched;
    for (const auto& c : counts) {
        Chord* chord = getChord(c.first);
        // The chord is used by these sequences alone. If two of them have 2 and 1 nodes in a chord
        // of 3, the count matches and the chord goes.
        if (chord != nullptr && c.second == chord->getNumNodes()) {
            doomed.insert(c.first);
            // Edges are cleared now, while the nodes still have the seqNext pointers that clearing
            // them relies on.
            removeChordEdges(chord);
        }
    }
    for (int seqId : seqIds) {
        // The ids are collected before removeSeqFromChords empties the list.
        for (ChordNodePtr cn = seqList[size_t(seqId)]; cn != nullptr; cn = cn->getSeqNext()) touched.insert(cn->getChordId());
        removeSeqFromChords(seqId, doomed, false);
    }
    for (int chordId : doomed) {
        Chord* chord = getChord(chordId);
        ChordNodePtr cn = chord->nodeList;
        while (cn != nullptr) {
            ChordNodePtr next = cn->getChordNext();
            ChordNode::deleteNode(cn);
            cn = next;
        }
        chord->nodeList = nullptr;
        chord->numNodes = 0;
        _deleteChord(chord);
    }
    for (int chordId : touched) {
        Chord* chord = getChord(chordId);
        // touched also holds the doomed chords, which by now look up as null.
        if (chord == nullptr) continue;
        chord->trim();
        chord->trimGaps();
        chord->trim();
    }
}

// Expects the chord at the other end of each edge to be still in the cache.
void ChordMatrix::removeChordEdges(Chord* chord) {
    for (int end = 0; end < 2; end++) {
        const ChordEnd me(chord->getId(), end);
        // removeEdge shortens the list, so the loop keeps taking entry 0 until none is left.
        while (chord->getNumEdges(end) != 0) {
            ChordEdgePtr edge = chord->getEdge(end, 0);
            const ChordEnd other = edge->getOtherEnd(me);
            Chord* otherChord = getChord(other.first);
            // The edge leaves both chords' lists before it is cleared, because clear() expects
            // nextEdges to be null, and it is cleared before it is freed.
            chord->removeEdge(edge, end);
            otherChord->removeEdge(edge, other.second);
            edge->clear();
            edge.free();
        }
    }
}

// Joins nodes that follow each other on a sequence and can be merged within this chord, then does
// the same for tag nodes. A node takes in at most one successor per call.
void ChordMatrix::mergeChordNodes(Chord* chord) {
    bool merged = false;
    for (ChordNodePtr a = chord->nodeList; a != nullptr; a = a->getChordNext()) {
        if (a->getChordId() != chord->getId()) continue;
        ChordNodePtr b = a->getSeqNext();
        if (b != nullptr && chord->canMergeNodes(a, b)) {
            chord->mergeNodes(a, b, false);
            // The node is marked here and deleted in the second pass, because the walk may still
            // have to step through it. The mark also keeps it from being merged again as a first
            // node.
            b->setChordId(INTNULL);
            merged = true;
        }
    }
    if (merged) {
        ChordNodePtr prev;
        ChordNodePtr cn = chord->nodeList;
        while (cn != nullptr) {
            ChordNodePtr next = cn->getChordNext();
            if (cn->getChordId() == INTNULL) {
                // With no kept node before it, the removed node was the head, so the head moves
                // on.
                if (prev == nullptr)
                    chord->nodeList = next;
                else
                    prev->setChordNext(next);
                cn->setChordNext(nullptr);
                ChordNode::deleteNode(cn);
            } else {
                prev = cn;
            }
            cn = next;
        }
        // The list was changed by hand above, so the stored count has to be worked out again.
        chord->resetNumNodes();
    }
    for (TagChordNode* t = chord->tagList; t != nullptr; t = t->chordNext)
        if (t->chordId == chord->getId() && t->seqNext != nullptr && t->seqNext->chordId == chord->getId())
            chord->mergeTagNodes(t, t->seqNext);
}
