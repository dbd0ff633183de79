/*
 * Keeps the links between two chord ends, where a link is a read whose path leaves one chord and
 * goes on in the other. Each link is an edge node in a circular list, with the chord node at
 * ends[0] in nodes[0] and the one at ends[1] in nodes[1]. The chord node that comes later on the
 * read points back to the edge node, so insert, erase and find reach a link without searching the
 * list. Walks share one cursor stored in the edge, so two walks cannot be interleaved.
 */
#include "chords/ChordEdge.h"

#include <vector>

#include "util/Failure.h"
#include "util/IntNull.h"

ChordEdge::ChordEdge() : numNodes(0) {
    ends[0] = ChordEnd(0, 0);
    ends[1] = ChordEnd(0, 0);
    clear();
}

ChordEdge::~ChordEdge() {
    if (atexitFlag) return;
    SAFE_ASSERT(numNodes == 0);
    clear();
}

// Expects nextEdges to be null, so the edge must be out of the chords' edge lists first. The chord
// nodes must still have their seqNext pointers, because removeFromList uses them to tell which
// node of a pair comes later.
void ChordEdge::clear() {
    ends[0].first = INTNULL;
    ends[1].first = INTNULL;
    endCols[0] = endCols[1] = INTNULL;
    endColCounts[0] = endColCounts[1] = 0;
    iterating = false;
    dirty = false;
    iterNode = nullptr;
    SAFE_ASSERT(thisEdge == __null || thisEdge.getNode() == this);
    SAFE_ASSERT(nextEdges[0] == __null);
    SAFE_ASSERT(nextEdges[1] == __null);
    SAFE_ASSERT(numNodes >= 0);
    while (edgeNodes != nullptr) {
        ChordEdgeNodePtr en = edgeNodes;
        removeFromList(en);
        en.free();
    }
    SAFE_ASSERT(numNodes == 0);
}

void ChordEdge::set(ChordEnd end1, ChordEnd end2) {
    SAFE_ASSERT(end1 != end2);
    clear();
    ends[0] = end1;
    ends[1] = end2;
}

ChordEnd ChordEdge::getOtherEnd(ChordEnd oneEnd) const {
    SAFE_ASSERT(oneEnd == ends[0] || oneEnd == ends[1]);
    return oneEnd == ends[0] ? ends[1] : ends[0];
}

ChordEdgePtr ChordEdge::getThisEdge() const {
    SAFE_ASSERT(thisEdge != __null);
    return thisEdge;
}

// The end through which the read leaves this node: a forward node (seqStart >= 0) leaves by end 1,
// a reverse node by end 0.
ChordEnd ChordEdge::nodeEnd(ChordNodePtr cn) {
    return ChordEnd(cn->getChordId(), cn->getSeqStart() >= 0 ? 1 : 0);
}

// node is the earlier of the two chord nodes, and its seqNext must be set. With ends (7,1) and
// (9,0), a forward node on chord 7 gives end (7,1), so it becomes nodes[0] and its successor
// nodes[1].
void ChordEdge::insert(ChordNodePtr node) {
    const ChordEnd end = nodeEnd(node);
    SAFE_ASSERT(end == ends[0] || end == ends[1]);
    ChordNodePtr next = node->getSeqNext();
    SAFE_ASSERT(next != __null);
    // The link is already present, so a second insert changes nothing.
    if (next->getEdgeNode() != nullptr) {
        SAFE_ASSERT(next->getEdgeNode()->getEdge() == getThisEdge());
        return;
    }
    ChordEdgeNodePtr en = ChordEdgeNodePtr::alloc();
    en->edge = getThisEdge();
    en->prev = nullptr;
    en->next = nullptr;
    en->previousChordNode = nullptr;
    if (end == ends[0]) {
        en->nodes[0] = node;
        en->nodes[1] = next;
    } else {
        en->nodes[0] = next;
        en->nodes[1] = node;
    }
    addToList(en);
    setDirtyFlag();
}

// The new node goes between tail and head and becomes the head, so walks visit the newest link
// first.
void ChordEdge::addToList(ChordEdgeNodePtr node) {
    if (edgeNodes == nullptr) {
        node->prev = node;
        node->next = node;
    } else {
        ChordEdgeNodePtr head = edgeNodes;
        ChordEdgeNodePtr tail = head->prev;
        node->prev = tail;
        node->next = head;
        tail->next = node;
        head->prev = node;
    }
    edgeNodes = node;
    numNodes++;
    SAFE_ASSERT(node->getPreviousChordNode() == __null);
    // Either side may come first on the read, and seqNext tells which. The pointer back goes to
    // the later node, so a chord node in mid-read carries the link behind it while its successor
    // carries the one ahead.
    if (node->getNode(0)->getSeqNext() == node->getNode(1)) {
        SAFE_ASSERT(node->getNode(1)->getEdgeNode() == __null);
        node->getNode(1)->setEdgeNode(node);
        node->previousChordNode = node->getNode(0);
    } else {
        SAFE_ASSERT(node->getNode(1)->getSeqNext() == node->getNode(0));
        SAFE_ASSERT(node->getNode(0)->getEdgeNode() == __null);
        node->getNode(0)->setEdgeNode(node);
        node->previousChordNode = node->getNode(1);
    }
}

void ChordEdge::removeFromList(ChordEdgeNodePtr node) {
    SAFE_ASSERT(node->getPreviousChordNode() != __null);
    node->previousChordNode = nullptr;
    if (node->getNode(0)->getSeqNext() == node->getNode(1)) {
        SAFE_ASSERT(node->getNode(1)->getEdgeNode() == node);
        node->getNode(1)->setEdgeNode(nullptr);
    } else {
        SAFE_ASSERT(node->getNode(1)->getSeqNext() == node->getNode(0));
        SAFE_ASSERT(node->getNode(0)->getEdgeNode() == node);
        node->getNode(0)->setEdgeNode(nullptr);
    }
    if (node == edgeNodes) {
        // A node that is its own next is the last one left. The callers free the node after it is
        // unlinked.
        if (node->next == node)
            edgeNodes = nullptr;
        else
            edgeNodes = node->next;
    }
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->prev = nullptr;
    node->next = nullptr;
    numNodes--;
}

// Takes the earlier chord node, as insert does, and the link must exist. Call it before the read's
// seqNext pointers change, since the link is found through the successor.
void ChordEdge::erase(ChordNodePtr node) {
    const ChordEnd end = nodeEnd(node);
    SAFE_ASSERT(end == ends[0] || end == ends[1]);
    ChordNodePtr next = node->getSeqNext();
    SAFE_ASSERT(next != __null);
    ChordEdgeNodePtr edgeNode = next->getEdgeNode();
    SAFE_ASSERT(edgeNode != __null && edgeNode->getEdge() == getThisEdge());
    SAFE_ASSERT((end == ends[0] && edgeNode->getNode(0) == node && edgeNode->getNode(1) == next) ||
                (end == ends[1] && edgeNode->getNode(0) == next && edgeNode->getNode(1) == node));
    removeFromList(edgeNode);
    edgeNode.free();
}

// cn may be the later node of a link, which its own edge node shows, or the earlier one, which its
// successor's edge node shows. The side test rejects a link of this edge that has cn at the other
// end.
bool ChordEdge::find(ChordEnd end, ChordNodePtr cn) const {
    const int side = end == ends[0] ? 0 : 1;
    const ChordEdgePtr me = getThisEdge();
    ChordEdgeNodePtr en = cn->getEdgeNode();
    if (en != nullptr && en->getEdge() == me && en->getNode(side) == cn) return true;
    ChordNodePtr next = cn->getSeqNext();
    if (next != nullptr) {
        en = next->getEdgeNode();
        if (en != nullptr && en->getEdge() == me && en->getNode(side) == cn) return true;
    }
    return false;
}

bool ChordEdge::_firstStep() {
    if (edgeNodes == nullptr) {
        iterating = false;
        iterNode = nullptr;
        return false;
    }
    iterating = true;
    iterNode = edgeNodes;
    return true;
}

// The walk ends on coming back to the head. The current node must still be in the list, because
// removeFromList clears its next pointer.
bool ChordEdge::_nextStep() {
    if (!iterating) return false;
    ChordEdgeNodePtr n = iterNode->next;
    if (n == edgeNodes) {
        iterating = false;
        iterNode = nullptr;
        return false;
    }
    iterNode = n;
    return true;
}

ChordNodePtr ChordEdge::getFirst(ChordEnd end) {
    return _firstStep() ? iterNode->getNode(_side(end)) : ChordNodePtr();
}
ChordNodePtr ChordEdge::getNext(ChordEnd end) {
    return _nextStep() ? iterNode->getNode(_side(end)) : ChordNodePtr();
}
ChordNodePtr ChordEdge::getFirst() { return _firstStep() ? iterNode->getPreviousChordNode() : ChordNodePtr(); }
ChordNodePtr ChordEdge::getNext() { return _nextStep() ? iterNode->getPreviousChordNode() : ChordNodePtr(); }
std::pair<ChordNodePtr, ChordNodePtr> ChordEdge::getFirstPair() {
    if (!_firstStep()) return std::make_pair(ChordNodePtr(), ChordNodePtr());
    return std::make_pair(iterNode->getNode(0), iterNode->getNode(1));
}
std::pair<ChordNodePtr, ChordNodePtr> ChordEdge::getNextPair() {
    if (!_nextStep()) return std::make_pair(ChordNodePtr(), ChordNodePtr());
    return std::make_pair(iterNode->getNode(0), iterNode->getNode(1));
}

namespace {
// For offset 10 and length 5, end 1 gives column 14 and end 0 gives column 10.
int endColumnOf(ChordNodePtr n, int endMember) {
    return endMember != 0 ? n->getChordOffset() + n->getChordLength() - 1 : n->getChordOffset();
}
}  // namespace

// Finds for each end the column furthest out, the largest for end 1 and the smallest for end 0,
// and how many links share it. Columns 98, 99, 99 at end 1 give 99 with a count of 2.
void ChordEdge::recomputeEndCols() {
    dirty = false;
    endCols[0] = endCols[1] = INTNULL;
    endColCounts[0] = endColCounts[1] = 0;
    if (edgeNodes == nullptr) return;
    ChordEdgeNodePtr en = edgeNodes;
    do {
        for (int i = 0; i < 2; i++) {
            const int v = endColumnOf(en->getNode(i), ends[i].second);
            if (v == endCols[i]) {
                endColCounts[i]++;
            } else if (endCols[i] == INTNULL || (ends[i].second == 1 && v > endCols[i]) ||
                       (ends[i].second == 0 && v < endCols[i])) {
                endCols[i] = v;
                endColCounts[i] = 1;
            }
        }
        en = en->next;
    } while (en != edgeNodes);
}

// Returns the outermost column at this end, leaving out links that reach more than 6 columns
// beyond cn; a null cn sets no limit. The edge needs at least one link. If cn is itself linked at
// this end, its own column lies within the bound, so the scan finds something. The scan uses the
// shared cursor and so ends a walk in progress.
int ChordEdge::getEndColumn(ChordEnd end, ChordNodePtr cn, int chordLen) {
    SAFE_ASSERT(end == ends[0] || end == ends[1]);
    const int i = _side(end);
    SAFE_ASSERT(numNodes > 0);
    const bool threePrime = end.second != 0;
    // For cn at offset 90 with length 10 the last column is 99 and the right bound is 105. At the
    // left end an offset of 20 gives 14.
    int bound = 0;
    if (cn != nullptr)
        bound = threePrime ? cn->getChordOffset() + cn->getChordLength() + 5 : cn->getChordOffset() - 6;
    if (dirty) recomputeEndCols();
    if (cn == nullptr) return endCols[i];
    if (threePrime ? endCols[i] <= bound : endCols[i] >= bound) return endCols[i];
    // At the left end maxpos holds the smallest column seen. quickmaxpos notes a value that no
    // later node can beat, and feeds the check after the loop.
    int maxpos = -1, quickmaxpos = -1;
    for (ChordNodePtr n = getFirst(end); n != nullptr; n = getNext(end)) {
        if (threePrime) {
            const int v = n->getChordOffset() + n->getChordLength() - 1;
            if (v > bound) continue;
            if (v > maxpos) {
                maxpos = v;
                if (quickmaxpos == -1 && (v == bound || (chordLen != INTNULL && v == chordLen - 1)))
                    quickmaxpos = v;
                if (chordLen != INTNULL && maxpos == chordLen - 1) break;
            }
        } else {
            const int v = n->getChordOffset();
            if (v < bound) continue;
            if (maxpos == -1 || v < maxpos) {
                maxpos = v;
                if (quickmaxpos == -1 && (v == bound || v == 0)) quickmaxpos = v;
                if (maxpos == 0) break;
            }
        }
    }
    // A scan stopped early leaves the cursor mid-walk; end it.
    iterating = false;
    iterNode = nullptr;
    SAFE_ASSERT(maxpos != -1);
    SAFE_ASSERT(quickmaxpos == -1 || quickmaxpos == maxpos);
    return maxpos;
}

// cn is the earlier node of a link. It is the answer when the read leaves it through this end;
// otherwise the node at this end is its successor.
ChordNodePtr ChordEdge::getEndNode(ChordEnd end, ChordNodePtr cn) const {
    const bool leaves = (cn->getSeqStart() < 0 && end.second == 0) || (cn->getSeqStart() >= 0 && end.second == 1);
    if (cn->getChordId() == end.first && leaves) return cn;
    return cn->getSeqNext();
}

int ChordEdge::getEndNodeColumn(ChordEnd end, ChordNodePtr cn) const {
    return endColumnOf(getEndNode(end, cn), end.second);
}

void ChordEdge::printEndPositions(ChordEnd end, FILE* file) {
    SAFE_ASSERT(end == ends[0] || end == ends[1]);
    if (ends[0] == ends[1]) {
        fprintf(file, "Edge ends go to same chord.\n");
        return;
    }
    // Tallies columns in the order they are first met: 99, 99, 97 prints as 99:2,97:1.
    static thread_local std::vector<std::pair<int, int>> counts;
    counts.clear();
    for (ChordNodePtr n = getFirst(end); n != nullptr; n = getNext(end)) {
        const int v = endColumnOf(n, end.second);
        bool found = false;
        for (auto& c : counts)
            if (c.first == v) {
                c.second++;
                found = true;
                break;
            }
        if (!found) counts.emplace_back(v, 1);
    }
    for (size_t k = 0; k < counts.size(); k++) fprintf(file, "%s%d:%d", k ? "," : "", counts[k].first, counts[k].second);
}
