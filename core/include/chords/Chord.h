#pragma once
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "chords/ChordConst.h"
#include "chords/ChordNode.h"
#include "chords/Ptr.h"
#include "util/stringbuffer.h"
#include "util/threadstatic.h"

class ChordEdge;
class TagChordNode;
typedef Ptr<ChordEdge> ChordEdgePtr;

/// One gap-aligned block of at most 1000 columns through which read stretches (nodes) run.
/// Columns are packed half a byte each (3-bit code and a space flag); nodes store only their
/// differences from the columns. Assembly chords (and others beyond 20 nodes) keep per-column
/// depth and difference counts, and every chord keeps a log of non-gap differences unlike
/// their column. Edited only by the thread whose job holds the chord's lock.
/// One entry of a depth or difference array of element type 1/2/3 (1/2/4 bytes); 0 for any other type.
inline int chordColValue(const void* a, int col, int type) {
    switch (type) {
    case 1: return static_cast<const uint8_t*>(a)[col];
    case 2: return static_cast<const uint16_t*>(a)[col];
    case 3: return int(static_cast<const uint32_t*>(a)[col]);
    default: return 0;
    }
}

inline void storeChordColValue(void* a, int col, int v, int type) {
    switch (type) {
    case 1: static_cast<uint8_t*>(a)[col] = uint8_t(v); break;
    case 2: static_cast<uint16_t*>(a)[col] = uint16_t(v); break;
    case 3: static_cast<uint32_t*>(a)[col] = uint32_t(v); break;
    default: break;
    }
}

class Chord {
public:
    /// One record of the difference log.
    struct DiffCnt {
        uint16_t column = 0;
        char base = '*';
        int8_t count = 0;            ///< +1 or -1; a summed record up to +-127
        Ptr<DiffCnt> next;           ///< older record
    };

    static constexpr int CHORD_THICKNESS_THRESHOLD = 20;
    static constexpr int ADD_COLUMN_LIMIT = 989;

    int id;
    uint16_t length;
    bool isAssembly;
    bool isRepeat;
    bool modified;
    uint16_t colDepthSize;   ///< 0 none, 1 = 32, 2 = 256, 3 = 1000 entries
    uint16_t colDepthType;   ///< 0 none, 1/2/3 = 1/2/4 bytes an entry
    void* colDepth;
    void* colDiff;
    int numNodes;
    ChordNodePtr nodeList;
    uint8_t cols[MAX_CHORD_LEN / 2];
    uint16_t numSpaces;
    ChordEdgePtr edges[2];
    uint16_t numEdges[2];
    int contigId;
    int getContigId() const { return contigId; }
    TagChordNode* tagList;
    Ptr<DiffCnt> diffCnts;
    uint32_t diffLogLen = 0;  ///< records in the log
    /// The log's records are summed when it grows past this: twice its length after the last
    /// sum, at least kDiffLogFloor.
    uint32_t diffLogLimit = kDiffLogFloor;
    static constexpr uint32_t kDiffLogFloor = 256;
    /// Counts the edits of columns, nodes, column arrays and the log (not edges): while it,
    /// the chord's address under its id and `removals` stay, a reader sees the same chord.
    uint64_t changes = 0;
    /// Chords destroyed so far.
    static std::atomic<uint64_t> removals;

    static bool initFlag;
    static char bits2char[8];
    static uint8_t char2bits[256];
    static const int maskshift[2];
    static std::vector<void*> globalColDepthFreeList[9];
    static ThreadMutex globalColDepthFreeListMutex;
    struct ColArrayLists {
        std::vector<void*> lists[9];
    };
    static threadstatic<ColArrayLists> colDepthFreeListsBuf;
    static void doStaticInit();

    explicit Chord(bool isAssembly);
    Chord(int id, int length, const stringbuffer& colCh, const std::vector<int>& spaces, bool isAssembly);
    ~Chord();
    Chord(const Chord&) = delete;
    Chord& operator=(const Chord&) = delete;

    int getId() const { return id; }
    void setId(int i) {
        id = i;
        changes++;
    }
    int getLength() const { return length; }
    bool getIsAssembly() const { return isAssembly; }
    int getNumNodes() const { return numNodes; }
    ChordNodePtr getNodeList() const { return nodeList; }
    bool hasColArrays() const { return colDepthType != 0; }

    // Columns.
    char getColChar(int col) const {
        return bits2char[(cols[col >> 1] >> (col & 1 ? 0 : 4)) & 7];  // even columns in the high nibble
    }
    void setColChar(int col, char ch);
    void getColChars(stringbuffer& out, int start, int count) const;
    void clearColChars();
    bool spaces_test(int col) const { return (cols[col >> 1] & (col & 1 ? 0x80 : 0x08)) != 0; }
    void spaces_set(int col, bool on);
    bool isNonDiffGapCol(int col) const {
        SAFE_ASSERT(col >= 0 && col < getLength());
        return spaces_test(col);
    }
    /// A column is consensus unless it is a space; an assembly chord's column flips where
    /// more than half its depth differs.
    bool isColConsensus(int col) const {
        return isAssembly && colDepthType != 0 ? _isColConsensusByCounts(col) : !spaces_test(col);
    }
    void setColumns(const stringbuffer& colCh, const std::vector<int>& spaces);
    bool addColumnCheck(int n) const { return length + n <= ADD_COLUMN_LIMIT; }
    bool addColumns(int at, const stringbuffer& chars);
    void setLength(int n);
    void setLengthIfMax(int n);
    int getNumEdges(int end) const;

    // Column arrays and the difference log.
    void initializeColInfoArrays() { resetColArray(32, 1); }
    void resetColArray(int newsize, int newtype);
    static void* allocColArray(int size, int type);
    static void freeColArray(int size, int type, void* array);
    static void freeColArrays();
    void recomputeColDepthDiff();
    int getDepthAt(int col) const { return _get(colDepth, col); }
    int getDiffAt(int col) const { return _get(colDiff, col); }
    void asmChangeColDepth(int col, int delta);
    void asmChangeColDiff(int col, int delta);
    void addDiffCnt(int col, char base, int count);
    void clearDiffCnts();
    /// Sums the log's records of each column and base into as few records as the sum needs,
    /// dropping those that cancel; readers, which only sum them, see the same counts.
    void compactDiffCnts();

    // Node list and node sequences.
    void addToList(ChordNodePtr node, const stringbuffer& align, bool exact);
    void updateList(ChordNodePtr node);
    void removeFromList(ChordNodePtr node, bool updateCounts);
    bool resetNodeSequence(ChordNodePtr node, const stringbuffer& seq, bool inChordCoords, int newoffset = -2);
    void getNodeSequence(ChordNodePtr node, stringbuffer& out, bool gapped) const;
    void fillNodeSequence(ChordNodePtr node, stringbuffer& out) const;
    bool checkNode(ChordNodePtr) const { return true; }
    void resetNumNodes();
    void resetLength();
    /// The base the node reads at column col of its span.
    char getNodeChar(ChordNodePtr node, int col) const;
    void addToTagList(TagChordNode* tcn);
    void removeFromTagList(TagChordNode* tcn);
    void mergeTagNodes(TagChordNode* cn, TagChordNode* next);

    // Node split, merge and trim.
    ChordNodePtr splitNode(ChordNodePtr node, int col, bool* ok);
    bool canMergeNodes(ChordNodePtr a, ChordNodePtr b) const;
    void mergeNodes(ChordNodePtr a, ChordNodePtr b, bool deleteSecond);
    void trimNode(ChordNodePtr node);

    // Edge lists.
    void addEdge(ChordEdgePtr edge, int dir);
    void removeEdge(ChordEdgePtr edge, int dir);
    ChordEdgePtr findEdge(int dir, ChordEnd other) const;
    ChordEdgePtr getEdge(int dir, int n) const;
    ChordEdgePtr getEdgeNoFail(ChordEnd end, int n) const;
    ChordEdgePtr getNodeEdge(int end, ChordNodePtr node) const;
    void getEndEdges(int end, std::vector<ChordEdgePtr>& out) const;
    void markEdgesDirty();
    void markEdgesDirty(ChordNodePtr) { markEdgesDirty(); }
    void addToEdges(ChordNodePtr cn, Chord* nextChord, ChordNodePtr nextCn, bool mark);
    void removeFromEdges(ChordNodePtr cn, Chord* nextChord, ChordNodePtr nextCn);

    // Column statistics and consensus.
    void getConsensus(stringbuffer& out, int start, int count, bool withSpaces, bool lowerSpaces) const;
    void getConsList(std::vector<std::pair<int, char>>& out) const;
    void getColDepth(std::vector<int>& out) const;
    void getColAllCharDepth(std::vector<int>& out) const;
    void getColCharPcts(std::vector<int>& out) const;
    void fillColAllCharPcts(std::vector<std::vector<int>>& pcts) const;
    void markColAllCharPcts(int start, int end, std::vector<char>& present, std::vector<char>& multi,
                            std::vector<char>& quarter) const;

    // Whole-chord trimming and flipping.
    void trim();
    void trimGaps();
    void flip();

private:
    bool _isColConsensusByCounts(int col) const;
    /// One entry of a column array of element type 1/2/3 (1/2/4 bytes); 0 for any other type.
    static int _get(const void* a, int col, int type) { return chordColValue(a, col, type); }
    int _get(const void* a, int col) const { return a == nullptr ? 0 : _get(a, col, colDepthType); }
    void _set(void* a, int col, int v) { storeChordColValue(a, col, v, colDepthType); }
    /// asmChangeColDepth over columns from..to-1, fast while one-byte entries stay in range.
    void _changeDepthRange(int from, int to, int delta);
    /// A node's depth moved from columns from..to-1 to newFrom..newTo-1, from < to.
    void _moveDepthRange(int from, int to, int newFrom, int newTo);
    /// Calls f(column, character) for every column of the node's span in order, with the
    /// character the node reads there ('-' for a gap).
    template <class F>
    void _walkNode(ChordNodePtr cn, F f) const {
        const int off = cn->getChordOffset();
        const int len = cn->getChordLength();
        const int nd = cn->getNumDiffs();
        int di = 0;
        int dcol = nd > 0 ? cn->getDiffCol(0) : len;
        for (int i = 0; i < len; i++) {
            if (i == dcol) {
                f(off + i, cn->getDiffChar(di));
                di++;
                dcol = di < nd ? cn->getDiffCol(di) : len;
            } else {
                f(off + i, spaces_test(off + i) ? '-' : getColChar(off + i));
            }
        }
    }
    /// Grows the arrays' capacity to hold col and their width to hold value.
    void _widenFor(int col, int value);
    /// asmChangeColDiff, widening the arrays only when the entry needs it.
    void _addColDiff(int col, int delta);
    /// Writes the node's characters (gaps as '-') at their chord columns into nb.
    void _fillText(ChordNodePtr node, std::vector<char>& nb) const;
    void _logDiffs(ChordNodePtr node, int sign, bool diffCount);
    /// Column characters, and the same with '-' at space columns, of columns from..to-1,
    /// stored at their column indexes.
    void _loadColumnText(int from, int to, char* colChars, char* consChars) const;
    /// trimNode over column texts loaded for every column it can look at.
    void _trimNodeText(ChordNodePtr node, const char* colChars, const char* consChars);
    /// Whether a node of a mapping chord holds its read's leftmost aligned base (no node of the
    /// read lies on its left).
    bool _leadsItsRead(ChordNodePtr node) const;
    /// One past the head run of a node that leads its read: the run of equal column characters
    /// from its first base (column first) when its bases go on past it (up to end); first
    /// otherwise (and in assembly chords). A head run holds the node's bases at its right end,
    /// next to the base that follows, so that a read starting inside a reference run starts at
    /// the run base it matches; every other run holds them at its left end.
    int _headRunEnd(ChordNodePtr node, int first, int end, const char* colChars) const;
    static std::vector<std::pair<int, char>>& _diffScratch();
};
