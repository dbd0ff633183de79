/*
 * Stores each node's differences from its chord as packed 16-bit values, in storage that depends
 * on how many there are. Up to two values sit inside the node's own spaces field; larger counts
 * take a slot from pages shared by all threads, and spaces then holds the slot number. Slot
 * numbers are recycled through per-thread lists, so only adding a page takes the lock. Nodes
 * deleted while a thread is in job mode are queued on that thread's list through chordNext instead
 * of being released.
 */
#include "chords/ChordNode.h"

#include "reads/SeqUtil.h"
#include "util/ThreadLock.h"

const int ChordNode::slotValues[NUM_CLASSES] = {2, 8, 32, 256, 1000};
// Slots per page, chosen so that a page of 16-bit values takes about 256 KB in each paged class:
// 4096 * 32 * 2 = 262144 bytes. Class 0 lives inside the node and has no pages.
const uint32_t ChordNode::slotsPerPage[NUM_CLASSES] = {0, 16384, 4096, 512, 131};
uint8_t ChordNode::spModeIndex[MAX_CHORD_LEN + 1];
uint16_t** ChordNode::classPages[NUM_CLASSES] = {nullptr, nullptr, nullptr, nullptr, nullptr};
uint32_t ChordNode::numClassPages[NUM_CLASSES] = {0, 0, 0, 0, 0};
ThreadMutex ChordNode::spFreeListMutex;
threadstatic<std::vector<uint32_t>> ChordNode::spFreeListBufs[NUM_CLASSES];
threadstatic<CNFreeList> ChordNode::freeListBuf;

namespace {
struct NodeStaticInit {
    NodeStaticInit() { ChordNode::doStaticInit(); }
} nodeStaticInit;
}  // namespace

void ChordNode::doStaticInit() {
    static bool done = false;
    if (done) return;
    // Set before the tables are built, so a repeated call neither reallocates them nor loses pages
    // already entered.
    done = true;
    for (int n = 0; n <= MAX_CHORD_LEN; n++)
        spModeIndex[n] = uint8_t(n <= 2 ? 0 : n <= 8 ? 1 : n <= 32 ? 2 : n <= 256 ? 3 : 4);
    for (int c = 1; c < NUM_CLASSES; c++) {
        classPages[c] = static_cast<uint16_t**>(safeMalloc(sizeof(uint16_t*) * CLASS_PAGES));
        for (uint32_t i = 0; i < CLASS_PAGES; i++) classPages[c][i] = nullptr;
    }
}

ChordNode::ChordNode()
    : chordId(INTNULL), seqId(INTNULL), seqStart(0), seqLength(0), chordOffset(0), chordLength(0),
      numSpaces(0), spaces(0) {}

ChordNode::~ChordNode() {
    // A slot number is not given back once atexitFlag is set.
    if (numSpaces > 0 && !atexitFlag) freeDiffs();
}

Ptr<ChordNode> CNFreeList::newNode() {
    Ptr<ChordNode> p = Ptr<ChordNode>::alloc();
    p->clear();
    return p;
}

void CNFreeList::deleteNode(Ptr<ChordNode> node) {
    if (jobMode) {
        // Overwrites the node's chordNext, so a caller walking a chord must read the next node
        // before deleting this one.
        node->chordNext = jobList;
        jobList = node;
        return;
    }
    Ptr<ChordNode>::release(node);
}

void CNFreeList::addToFreeList(Ptr<ChordNode> list) {
    while (list != nullptr) {
        // Read before the release, after which the node may no longer be used.
        Ptr<ChordNode> next = list->chordNext;
        Ptr<ChordNode>::release(list);
        list = next;
    }
}

void ChordNode::putJobList(ChordNodePtr list) {
    CNFreeList& fl = *freeListBuf;
    // Affects the calling thread's list only, whereas endJobMode resets the flag on every list the
    // iterator yields.
    fl.jobMode = true;
    fl.addToFreeList(list);
}

ChordNodePtr ChordNode::getJobList() {
    CNFreeList& fl = *freeListBuf;
    ChordNodePtr list = fl.jobList;
    fl.jobList = nullptr;
    return list;
}

void ChordNode::endJobMode() {
    freeListBuf.iterStart();
    while (freeListBuf.iterHasMore()) freeListBuf.iterNext().jobMode = false;
}

void ChordNode::clear() {
    seqId = INTNULL;
    chordId = INTNULL;
    chordOffset = 0;
    chordLength = 0;
    setSeqRange(0, 0);
    seqNext = nullptr;
    chordNext = nullptr;
    edgeNode = nullptr;
    freeDiffs();
}

// The sign of seqStart carries the strand and the end is exclusive: (10, 14) stores 10 with length
// 4, while (14, 10) stores -14 with length 4. A reverse range may end at 0 to include position 1.
// (0, 0) means no range.
void ChordNode::setSeqRange(int startPos, int endPos) {
    if (startPos == 0 && endPos == 0) {
        seqStart = 0;
        seqLength = 0;
        return;
    }
    SAFE_ASSERT(startPos >= 1 && endPos >= 0);
    if (startPos <= endPos) {
        SAFE_ASSERT(endPos - startPos <= MAX_CHORD_LEN);
        seqStart = startPos;
        seqLength = uint16_t(endPos - startPos);
    } else {
        SAFE_ASSERT(startPos - endPos <= MAX_CHORD_LEN);
        seqStart = -startPos;
        seqLength = uint16_t(startPos - endPos);
    }
}

void ChordNode::setChordOffset(int offset) {
    SAFE_ASSERT(offset >= 0 && offset < MAX_CHORD_LEN);
    chordOffset = uint16_t(offset);
}

void ChordNode::setChordLength(int length) {
    SAFE_ASSERT(length >= 0 && length < MAX_CHORD_LEN);
    chordLength = uint16_t(length);
}

void ChordNode::chkVal(int value, int limit, const char* name) {
    if (value < 0 || value >= limit) {
        warn("Error:  Invalid value in ChordNode::%s: 0 <= %d < %d\n", name, value, limit);
        SAFE_ASSERT(value >= 0 && value < limit);
    }
}

void ChordNode::addColumns(int col, int n) {
    if (col < chordOffset || col >= chordOffset + chordLength) return;
    for (int i = 0; i < numSpaces; i++) {
        uint16_t v = getDiffVal(i);
        int off = v & 0x1fff;
        // Offsets are relative to chordOffset and the top three bits hold the character, so only
        // the low 13 bits move. With chordOffset 100, inserting 1 column at 120 turns offset 25
        // into 26 and leaves offset 10 alone.
        if (chordOffset + off >= col) setDiffVal(i, uint16_t((v & 0xe000) | ((off + n) & 0x1fff)));
    }
    chkVal(n + chordLength, MAX_CHORD_LEN, "addColumn -> chordLength");
    chordLength = uint16_t(chordLength + n);
}

uint16_t ChordNode::packDiff(int col, char c) {
    return uint16_t((col & 0x1fff) | (SeqUtil::charToThreeBits(c) << 13));
}

char ChordNode::getDiffChar(int idx) const { return SeqUtil::threeBitsToChar(getDiffVal(idx) >> 13); }

uint16_t ChordNode::getDiffVal(int idx) const {
    SAFE_ASSERT(idx >= 0 && idx < numSpaces);
    if (numSpaces <= 2) return idx == 0 ? uint16_t(spaces & 0xffff) : uint16_t(spaces >> 16);
    return _slot()[idx];
}

void ChordNode::setDiffVal(int idx, uint16_t value) {
    SAFE_ASSERT(idx >= 0 && idx < numSpaces);
    if (numSpaces <= 2) {
        if (idx == 0)
            spaces = (spaces & 0xffff0000u) | value;
        else
            spaces = (spaces & 0xffffu) | (uint32_t(value) << 16);
        return;
    }
    _slot()[idx] = value;
}

// Needs a node holding no differences, or its old slot number would be overwritten and lost. The
// new values are not initialised.
void ChordNode::allocDiffs(int n) {
    SAFE_ASSERT(numSpaces == 0);
    SAFE_ASSERT(n >= 0 && n <= MAX_CHORD_LEN);
    numSpaces = uint16_t(n);
    const int c = spModeIndex[n];
    if (c == 0) return;
    std::vector<uint32_t>& list = *spFreeListBufs[c];
    if (list.empty()) {
        ThreadLock lock(spFreeListMutex);
        if (numClassPages[c] >= CLASS_PAGES) {
            die("Error:  The computation ran out of memory and is unable to continue.\n");
            return;
        }
        const uint32_t page = numClassPages[c];
        const uint32_t per = slotsPerPage[c];
        classPages[c][page] =
            static_cast<uint16_t*>(safeMalloc(sizeof(uint16_t) * size_t(per) * size_t(slotValues[c])));
        list.reserve(list.size() + per);
        // Ascending on the list; handed out from its end.
        for (uint32_t s = 0; s < per; s++) list.push_back(page * per + s);
        numClassPages[c] = page + 1;
    }
    spaces = list.back();
    list.pop_back();
}

void ChordNode::freeDiffs() {
    // The class comes from numSpaces, so this must run before the count is zeroed. The slot joins
    // the calling thread's list, whichever thread took it.
    const int c = spModeIndex[numSpaces];
    if (c != 0) (*spFreeListBufs[c]).push_back(spaces);
    spaces = 0;
    numSpaces = 0;
}

void ChordNode::_resizeDiffs(int n) {
    SAFE_ASSERT(n <= MAX_CHORD_LEN);
    // Going from 10 to 30 values keeps the slot, as both are class 2; going from 8 to 9 changes
    // class and drops the old contents. Callers must therefore write all n values afterwards.
    if (spModeIndex[numSpaces] == spModeIndex[n]) {
        numSpaces = uint16_t(n);
    } else {
        freeDiffs();
        allocDiffs(n);
    }
}

void ChordNode::setDiffVals(const std::vector<int>& vals) {
    const int n = int(vals.size());
    _resizeDiffs(n);
    for (int i = 0; i < n; i++) setDiffVal(i, uint16_t(vals[size_t(i)]));
}

void ChordNode::setDiffs(const std::vector<std::pair<int, char>>& diffs) {
    const int n = int(diffs.size());
    _resizeDiffs(n);
    for (int i = 0; i < n; i++) setDiffVal(i, packDiff(diffs[size_t(i)].first, diffs[size_t(i)].second));
}
