#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "chords/CNFreeList.h"
#include "chords/ChordConst.h"
#include "chords/Ptr.h"

class ChordNode;
class ChordEdgeNode;
typedef Ptr<ChordNode> ChordNodePtr;
typedef Ptr<ChordEdgeNode> ChordEdgeNodePtr;

/// One gap-aligned stretch of one read inside one chord: read range and strand, chord span,
/// and the read's characters where it differs from the columns. Pooled, named by ChordNodePtr.
///
/// A difference is 16 bits: low 13 the column relative to chordOffset, high 3 the base code
/// (A 0, C 1, G 2, T 3, N 4, '-' 5, '*' 6). Up to two are kept inline in `spaces`; more live
/// in a slot of a per-size-class pool (8, 32, 256, 1000 values), addressed by `spaces`.
class ChordNode {
public:
    int32_t chordId;       ///< INTNULL when in no chord
    int32_t seqId;         ///< INTNULL when cleared
    int32_t seqStart;      ///< forward: first read position; reverse: minus the highest
    uint16_t seqLength;    ///< read positions covered
    uint16_t chordOffset;  ///< first column, 0..999
    uint16_t chordLength;  ///< columns spanned, 0..999
    uint16_t numSpaces;    ///< number of differences
    uint32_t spaces;       ///< two inline values, or a slot index
    ChordNodePtr chordNext;     ///< next node of the chord's list (or of a job list)
    ChordNodePtr seqNext;       ///< next node of the read, ascending read position
    ChordEdgeNodePtr edgeNode;  ///< crossing into this node from the read's previous node

    ChordNode();
    ~ChordNode();

    // Size classes of the difference storage.
    static constexpr int NUM_CLASSES = 5;
    static constexpr uint32_t CLASS_PAGES = 262144;  ///< page-table entries per class
    static const int slotValues[NUM_CLASSES];        ///< values per slot: 2, 8, 32, 256, 1000
    static const uint32_t slotsPerPage[NUM_CLASSES]; ///< 0, 16384, 4096, 512, 131
    static uint8_t spModeIndex[MAX_CHORD_LEN + 1];
    static uint16_t** classPages[NUM_CLASSES];       ///< pages8, pages32, pages256, pagesMax
    static uint32_t numClassPages[NUM_CLASSES];
    static ThreadMutex spFreeListMutex;
    static threadstatic<std::vector<uint32_t>> spFreeListBufs[NUM_CLASSES];
    static threadstatic<CNFreeList> freeListBuf;
    static void doStaticInit();

    // Life.
    static ChordNodePtr newNode() { return (*freeListBuf).newNode(); }
    static void deleteNode(ChordNodePtr node) { (*freeListBuf).deleteNode(node); }
    /// Job mode on for the calling thread; the nodes of the saved list go back to the pool.
    static void putJobList(ChordNodePtr list);
    /// The calling thread's job list, which is emptied.
    static ChordNodePtr getJobList();
    /// Job mode off on every thread (no worker may run).
    static void endJobMode();
    void clear();

    // Fields.
    int getChordId() const { return chordId; }
    int getSeqId() const { return seqId; }
    int getSeqStart() const { return seqStart; }
    int getSeqLength() const { return seqLength; }
    int getChordOffset() const { return chordOffset; }
    int getChordLength() const { return chordLength; }
    int getChordEndOffset() const { return chordOffset + chordLength; }
    int getNumDiffs() const { return numSpaces; }
    ChordNodePtr getSeqNext() const { return seqNext; }
    ChordNodePtr getChordNext() const { return chordNext; }
    ChordEdgeNodePtr getEdgeNode() const { return edgeNode; }
    void setChordId(int id) { chordId = id; }
    void setSeqId(int id) { seqId = id; }
    void setSeqNext(ChordNodePtr n) { seqNext = n; }
    void setChordNext(ChordNodePtr n) { chordNext = n; }
    void setEdgeNode(ChordEdgeNodePtr e) { edgeNode = e; }

    int getSeqStrand() const { return seqStart < 0 ? 1 : 0; }
    int getSeqAbsStart() const { return seqStart >= 0 ? seqStart : -seqStart - seqLength + 1; }
    int getSeqAbsEnd() const { return seqStart >= 0 ? seqStart + seqLength - 1 : -seqStart; }
    /// Exclusive end in the direction the chord's columns run.
    int getSeqEnd() const { return seqStart >= 0 ? seqStart + seqLength : -seqStart - seqLength; }

    /// endPos exclusive; endPos < startPos: reverse strand; (0, 0): empty.
    void setSeqRange(int startPos, int endPos);
    void setChordOffset(int offset);
    void setChordLength(int length);
    /// n columns were inserted at col inside the node.
    void addColumns(int col, int n);

    uint16_t getDiffVal(int idx) const;
    /// All getNumDiffs() values in order: the two inline ones copied into `two`, more in place
    /// (valid while the differences stay as they are).
    const uint16_t* getDiffVals(uint16_t (&two)[2]) const;
    void setDiffVal(int idx, uint16_t value);
    int getDiffCol(int idx) const { return getDiffVal(idx) & 0x1fff; }
    char getDiffChar(int idx) const;
    void setDiffVals(const std::vector<int>& vals);
    /// (relative column, base character) pairs.
    void setDiffs(const std::vector<std::pair<int, char>>& diffs);
    void allocDiffs(int n);
    void freeDiffs();
    static void chkVal(int value, int limit, const char* name);

    static uint16_t packDiff(int col, char c);

private:
    uint16_t* _slot() const;
    /// n values of storage: the present slot when the class stays, else a new one.
    void _resizeDiffs(int n);
};

inline uint16_t* ChordNode::_slot() const {
    const int c = spModeIndex[numSpaces];
    const uint32_t per = slotsPerPage[c];
    return classPages[c][spaces / per] + size_t(spaces % per) * size_t(slotValues[c]);
}

inline const uint16_t* ChordNode::getDiffVals(uint16_t (&two)[2]) const {
    if (numSpaces > 2) return _slot();
    two[0] = uint16_t(spaces & 0xffff);
    two[1] = uint16_t(spaces >> 16);
    return two;
}
