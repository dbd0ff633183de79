#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "chords/ChordNode.h"
#include "scaffold/ChordRegion.h"
#include "consensus/ReadGroupScores.h"
#include "reads/SeqUtil.h"
#include "util/Failure.h"
#include "util/IntNull.h"
#include "util/stringbuffer.h"

class Chord;
class ChordMatrix;
class SeqCache;
class Sequence;
class Threshold;
struct Diff;
struct SVstats;
struct VarStats;

/// One row of an alignment: a read (or the reference) over a column range.
struct AlignRow {
    int32_t rowTag = INTNULL;
    Sequence* seq = nullptr;   ///< decoded read; owned by the read store
    int32_t seqId = INTNULL;
    int32_t dupRow = INTNULL;  ///< representative of the row's duplicate group
    int32_t dupCount = 0;
    int32_t startCol = 0;      ///< first column holding a cell of the row
    int32_t endCol = 0;        ///< one past the last
    int32_t leftExt = 0;
    int32_t rightExt = 0;
    int32_t seqStart = INTNULL;  ///< read position of the first base in column order
    int32_t seqEnd = INTNULL;
    int32_t isReverse = 0;
    int32_t numDiffs = 0;
    bool isRef = false;
    bool hasN = false;
    bool hasFlows = false;
    bool hasQuals = false;
};

/// One column of an alignment.
struct AlignColumn {
    char consensus;
    char colBase;
    bool inTarget;
    bool inExtTarget;
    int32_t depth;
    int32_t baseCounts[8];   ///< A C G T N - * (last unused)
    int32_t numSignal;
    int32_t score;
    int32_t consSignalInt;
    int32_t nmerStartCol;
    int32_t nmerEndCol;
    int32_t consNmerLen;
    int32_t refNmerLen;
    int32_t signalCount;
    int32_t firstRow;        ///< first non-reference row covering the column; INTNULL when none
    int32_t endRow;          ///< one past the last; INTNULL when none
    float signalSum;
    float signalSumSq;
    float signalMean;
    float consSignal;
    int32_t uniqueColId;
    int32_t uniqueDepth;
};

/// One cell (row x column), packed.
struct AlignCell {
    char base;                  ///< base, '-' gap, ' ' blank during layout
    uint8_t inEndNmer : 1;
    uint8_t quality : 7;
    uint8_t diffFlag : 1;
    uint8_t quality2 : 7;
    uint8_t snpMode : 4;
    uint8_t snpModeVsRef : 4;
    uint8_t cafieScore;
    uint8_t nmerLen;
    uint16_t flowIndex;
    int32_t seqPos;
    uint16_t nmerStart;
    uint16_t nmerEnd;
    uint16_t signal;
    int16_t assignedSignal;
};

/// A (region, chord node) pair of the layout's working list.
struct RowElem {
    int32_t regionIdx;
    bool flip;
    ChordNodePtr node;
};

/// A future row: a run of elements of one read.
struct ElemSection {
    int32_t firstElem, lastElem;  ///< inclusive indices into rowElems
    int32_t startCol, endCol;
    int32_t leftExt, rightExt;
    int32_t seqId;                ///< the read
    bool flip;
    bool isRef;                   ///< the read is a reference
};

/// The multiple alignment of the reads (and reference) lying in a list of chord regions, with
/// n-mer groups, duplicate groups, read n-mer states, consensus and differences. Built once and
/// re-set many times; its buffers only grow. One thread per object.
class Alignment {
public:
    /// One read's signal in the current n-mer group.
    struct CONS_SIGNAL {
        int32_t row;
        int32_t signal;   ///< hundredths
        int32_t weight;
        int32_t after;
        int32_t before;
        int32_t label;
    };
    /// One bin of the quick-signal histogram.
    struct QuickSignalBin {
        int32_t binSignal;
        int32_t weightSum;
        int32_t count;
        int32_t weightedSignalSum;
        int32_t after;
        int32_t before;
        int32_t label;
    };
    static constexpr int NUM_QUICK_BINS = 45;
    static constexpr int GROWTH = 400;
    /// Columns kept on each side of a used range for the rows there (see set); tests narrow it.
    static int farCols;

    int32_t numRows;
    int32_t numCols;
    std::vector<AlignRow> rows;
    std::vector<AlignColumn> cols;
    /// Per row slot: that row's cells, by column. A layout places its rows one after another in
    /// one buffer, each over the columns it may be written in (see _placeRows): a row's cells
    /// outside these are another row's.
    AlignCell** cells;
    AlignCell** trueCells;      ///< owned row buffers of an alignment built by hand
    int32_t* trueCellCaps;      ///< cells in each buffer
    int32_t numTrueRows;        ///< slots of cells and trueCells, a multiple of 400
    std::vector<ChordRegion> chordRegList;
    SeqCache* seqCache;
    int32_t signalMode;
    std::vector<int32_t> regionCols;
    std::vector<RowElem> rowElems;
    std::vector<ElemSection> elemSections;
    std::vector<AlignCell> rowBuf;
    std::vector<std::pair<int32_t, int32_t>> nmerEndVotes;
    std::vector<std::pair<int32_t, int32_t>> nmerEndVotesAll;
    std::vector<int32_t> dupGroup;

    // Consensus working storage.
    QuickSignalBin quickSignalBins[NUM_QUICK_BINS];
    std::vector<CONS_SIGNAL> consSignals;        ///< storage: a group's main signals are its first entries
    std::vector<CONS_SIGNAL> edgeSignals;
    std::vector<CONS_SIGNAL> multiflowSignals;   ///< the group's rows in state 5 (row and weight)
    std::vector<int32_t> callScores;
    std::vector<std::pair<int32_t, int32_t>> signalVotes;
    std::vector<int32_t> usedDupRows;
    std::vector<bool> selectedCols;
    /// A row as the group calls scan it: its cells, first column and one past the last (a
    /// reference row's as none).
    struct CallRow {
        const AlignCell* cells;
        int32_t startCol, endCol;
    };
    std::vector<CallRow> callRows;

    int64_t numFarDrops = 0;    ///< sets that left out rows far from their used range
    int64_t numFarRetries = 0;  ///< of these, sets laid out again with every row

    /// Process-wide running column id.
    static std::atomic<int32_t> uniqueIdCounter;
    /// Tests and benchmarks: a group the quick signal calls by its shortcut is also called the
    /// general way, and each call that differs is counted in pathMismatches.
    static bool checkQuickPaths;
    static std::atomic<int64_t> pathMismatches;

    Alignment();
    ~Alignment();
    Alignment(const Alignment&) = delete;
    Alignment& operator=(const Alignment&) = delete;

    // Construction.
    void set(ChordMatrix* matrix, const std::vector<ChordRegion>& regions, bool loadReads, int signalMode);
    /// As set, for a caller that reads back only columns [usedFrom, usedTo) (depths, consensus,
    /// signals): in signal mode 1 only the cells of the n-mer groups touching the range get read
    /// states (signals, scores, n-mer states; not those against the reference nor carry-forward
    /// scores, which only difference listing reads), and rows far from it may be left out or cut
    /// short (row numbers then differ, their order does not); columns outside the range hold no
    /// defined values.
    void set(ChordMatrix* matrix, const std::vector<ChordRegion>& regions, bool loadReads, int signalMode,
             int usedFrom, int usedTo);
    void set(ChordMatrix* matrix, const ChordRegion& region, bool loadReads, int signalMode);
    void set(ChordMatrix* matrix, Chord* chord, int startCol, int endCol, bool loadReads, int signalMode);
    void set(ChordMatrix* matrix, Chord* chord, bool loadReads, int signalMode);
    void fastset(ChordMatrix* matrix, const std::vector<ChordRegion>& regions);
    /// Column ids for the next set, taken by the caller from uniqueIdCounter in an order of its
    /// own (count ids from first); a set with another column count takes its own.
    void presetColumnIds(int32_t first, int32_t count) {
        presetIdFirst_ = first;
        presetIdCount_ = count;
    }

    // Accessors.
    int getNumRows() const { return numRows; }
    /// Bytes of the cell buffers held.
    size_t cellBytesHeld() const;
    int getNumCols() const { return numCols; }
    /// The reference row's character; 'X' without a reference row.
    char getReference(int col) const {
        SAFE_ASSERT(col >= 0 && col < numCols);
        if (numRows == 0 || !rows[0].isRef) return 'X';
        return getChar(0, col);
    }
    char getConsensus(int col) const {
        SAFE_ASSERT(col >= 0 && col < numCols);
        return cols[size_t(col)].consensus;
    }
    int getScore(int col) const;
    bool isColInExtRegion(int col) const;
    int getCellSnpMode(int row, int col) const;
    std::pair<int, int> getAlignedSeq(int row, stringbuffer& buf, int fromCol, int toCol) const;
    void getSignalList(int col, std::string& out) const;
    void getRowAccNo(int row, stringbuffer& buf) const;
    int getRefSeqId() const;
    int getRowSeqId(int row) const;
    int getRowNum(int seqId) const;
    std::string getRefAccNo() const;
    int getSeqPos(int row, int col, int mode) const;
    /// The reference position at the column (getSeqPos mode 0 of row 0, past its end one on); 0 without a reference row.
    int getReferencePos(int col) const {
        if (numRows == 0 || !rows[0].isRef) return 0;
        const AlignRow& r = rows[0];
        const int c = std::min(col, r.endCol);
        if (c < r.startCol) return 0;
        if (c == r.endCol) return r.seqEnd + (r.isReverse ? -1 : 1);
        return cells[0][c].seqPos;
    }
    bool getColFromRefPos(int refPos, int fromCol, int& col) const;
    int getRefNmer(int col) const;
    void getSeqIdsCoveringCol(int col, std::vector<int>& out, bool all) const;
    void getRowNums(const std::vector<int>& sortedSeqIds, std::vector<int>& out, bool sort) const;
    int getChordRegionList(int fromCol, int toCol, std::vector<ChordRegion>& out) const;

    char getChar(int row, int col) const {
        const AlignRow& r = rows[size_t(row)];
        return (col < r.startCol || col >= r.endCol) ? '-' : cells[row][col].base;
    }
    int getPaddedStartPos(int row) const { return _nn(rows[size_t(row)].startCol); }
    int getPaddedEndPos(int row) const { return _nn(rows[size_t(row)].endCol); }
    int getSeqStart(int row) const { return _nn(rows[size_t(row)].seqStart); }
    int getSeqEnd(int row) const { return _nn(rows[size_t(row)].seqEnd); }
    int getDepth(int col) const { return cols[size_t(col)].depth; }
    int getUniqueColDepth(int col) const { return cols[size_t(col)].uniqueDepth; }
    int getUniqueColId(int col) const { return cols[size_t(col)].uniqueColId; }
    bool isColInTargetRegion(int col) const { return cols[size_t(col)].inTarget; }
    int getNextNmerCol(int col) const { return cols[size_t(col)].nmerEndCol + 1; }
    int getNumSignal(int col) const {
        SAFE_ASSERT(col >= 0 && col < numCols);
        return cols[size_t(cols[size_t(col)].nmerStartCol)].numSignal;
    }
    float getSignal(int col) const {
        SAFE_ASSERT(col >= 0 && col < numCols);
        return cols[size_t(cols[size_t(col)].nmerStartCol)].consSignal;
    }

    // Homopolymer groups and duplicates.
    void setNmerCols();
    void setDuplicates(ChordMatrix* matrix);

    // Read n-mer states and quality smoothing.
    void setConsSnpMode(int loadReads);
    void setAvgQualityScore();
    bool getNucFreqs(int col, std::vector<std::pair<int, int>>& freqs) const;
    void printSignalDistribution(FILE* file, int col) const;
    void getSignalsAtCol(std::map<int, int>& out, int col) const;
    static void writeSignalHistogram(FILE* file, const std::map<int, int>& hist);

    // Consensus calling.
    int computeConsensus(Threshold* thr);
    int computeConsensusSignals();
    /// Signals of the n-mer groups starting in [fromCol, toCol) only; other groups keep what they held.
    int computeConsensusSignals(int fromCol, int toCol);
    int newComputeConsensus(Threshold* thr);
    void setConsensusCols(int startCol, int endCol, int count, const std::vector<int>& scores);
    float getSignalStddev(int col) const;

    // Differences.
    void newGetDifferences(int startCol, int endCol, std::vector<Diff>& diffs);
    bool isMultimerChange(int col) const;
    void getMatchingRows(int startCol, int endCol, const std::vector<std::pair<int, char>>& tests,
                         stringbuffer& text1, stringbuffer& text2, std::vector<int>& matchRows,
                         std::vector<int>& otherRows, bool debug);
    std::pair<int, int> expandMatchingRows(int startCol, int endCol, const std::vector<int>& rowList,
                                           const std::vector<int>& unused, bool debug);
    void computeACEBS(int startCol, int endCol, std::vector<std::pair<int, int>>& bs) const;

    // Printing.
    void print(FILE* file, int startCol, int endCol, int width, int refPos) const;
    bool varPrint(FILE* file, int startCol, int endCol, int unused1, bool collapseDups, bool unused2, bool byId,
                  const std::vector<int>& diffRows, const VarStats& stats,
                  const std::vector<std::pair<int, char>>& unused3, bool headerOnly) const;
    /// The variant block of a structural variant, appended to out; first (unless compact) has the
    /// section's cluster build its report rows. False after a summary-only call.
    bool svPrint(stringbuffer& out, int startCol, int endCol, int unused1, bool collapseDups, bool unused2,
                 bool byId, const std::vector<int>& diffRows, const VarStats& stats,
                 const std::vector<std::pair<int, char>>& unused3, bool summaryOnly, SVstats* svStats,
                 const std::vector<int>& otherRows, bool compact) const;

    static bool sortBySeqFn(const RowElem& a, const RowElem& b);

private:
    static int _nn(int v) { return v < 0 ? INTNULL : v; }
    /// A read's tables as its base cells' states read them: end n-mers, clip and flows (all
    /// empty for a null read).
    struct CellSource {
        const Sequence* seq = nullptr;
        unsigned inFrom = 0, inSpan = 0;  ///< positions strictly inside the end n-mers' bounds
        int clip = 0, flowgramSize = 0;
        const uint16_t* flowIdx = nullptr;
        size_t flowIdxSize = 0;
        const uint16_t* flowgram = nullptr;
        unsigned checkedFrom = 0, checkedSpan = 0;  ///< positions whose flow indexes lie in the flowgram
        const uint16_t* checkedFlowIdx = nullptr;   ///< flow index of position checkedFrom

        explicit CellSource(Sequence* s);
        /// 0 inside the read's end n-mers' bounds, 1 outside.
        unsigned inEnd(int pos) const { return unsigned(pos) - inFrom < inSpan ? 0 : 1; }
        /// Checks the flow indexes of positions lo..hi at once: setFlow takes those positions
        /// without checks of their own (none when one of them lies outside).
        void checkPositions(int lo, int hi);
        /// Gives the base cell its flow index (returned) and signal; one outside the flowgram is
        /// reported by _badFlowIndex.
        int setFlow(AlignCell& cell) const {
            const unsigned d = unsigned(cell.seqPos) - checkedFrom;
            if (__builtin_expect(d < checkedSpan, 1)) {
                const int x = checkedFlowIdx[d];
                cell.flowIndex = uint16_t(x);
                cell.signal = flowgram[x - 1];
                return x;
            }
            const size_t bi = size_t(clip + cell.seqPos - 1);
            const int x = bi < flowIdxSize ? int(flowIdx[bi]) : 0;
            if (unsigned(x - 1) >= unsigned(flowgramSize)) _badFlowIndex(seq, x);
            cell.flowIndex = uint16_t(x);
            cell.signal = flowgram[x - 1];
            return x;
        }
        /// The end flag and the default scores of a read without quality weights. The cell is
        /// fresh from the layout, its difference flag clear: written with them, the four
        /// fields go in one store.
        static void setDefaultScores(AlignCell& cell, unsigned inEnd) {
            cell.inEndNmer = inEnd;
            cell.quality = 20;
            cell.diffFlag = 0;
            cell.quality2 = 20;
        }
    };
    /// A read without flows as its base cells' states read it: each cell's homopolymer run in
    /// the read's bases (decoded once into a buffer), the run last found kept for the next cells.
    struct RunSource {
        Sequence* seq = nullptr;
        const char* bases = nullptr;  ///< 1-based
        int len = 0, lo = 1, hi = 0, hiRc = -1;  ///< the run last found: [lo, hi]; none at first
        int isReverse = 0;
        uint16_t runIndex = 0, runSignal = 0;     ///< that run's flow index and signal

        RunSource(Sequence* s, int reverse, stringbuffer& buf);
        /// Gives the base cell its flow index (the run's start in the row's direction, returned)
        /// and signal (the run's length in hundredths).
        int setRun(AlignCell& cell) {
            const int pos = cell.seqPos;
            // The run found lies in [1, len]: most cells fall in it.
            if (pos < lo || pos > hi) {
                if (pos < 1 || pos > len) return _outside(cell);
                _findRun(pos);
            }
            cell.flowIndex = runIndex;
            cell.signal = runSignal;
            return runIndex;
        }
        /// The run holding pos (in [1, len]), its index and signal.
        void _findRun(int pos) {
            const char ch = bases[pos];
            lo = hi = pos;
            while (lo > 1 && bases[lo - 1] == ch) lo--;
            while (hi < len && bases[hi + 1] == ch) hi++;
            // The reverse start compares complements, as the read's own query does; a
            // forward row reads only the run's start.
            if (isReverse != 0) {
                const char rc = SeqUtil::revcomp[(unsigned char)ch];
                hiRc = hi;
                while (hiRc < len && SeqUtil::revcomp[(unsigned char)bases[hiRc + 1]] == rc) hiRc++;
            }
            runIndex = uint16_t(isReverse == 0 ? lo : hiRc);
            runSignal = uint16_t((hi - lo + 1) * 100);
        }
        /// setRun of a position outside the decoded bases: the read's own queries.
        int _outside(AlignCell& cell) const;
    };
    static void _badFlowIndex(const Sequence* seq, int x);
    ChordMatrix* matrix_ = nullptr;
    bool isMapping_ = false;
    bool hasTargets_ = false;
    const void* targetsOf_ = nullptr;   ///< annotator hasTargets_ was computed for
    int32_t totalCols_ = 0;
    std::vector<ChordRegion> singleRegion_;
    std::vector<int32_t> depthEnds_;
    ReadGroupScores groupScores_;       ///< quality and carry-forward tables of the row's read
    stringbuffer runBases_;             ///< clipped bases of a read without flows
    /// What the read state pass reads of a column.
    struct GroupInfo {
        int32_t consNmerLen, refNmerLen;
        char colBase;
        uint8_t mark;        ///< 1 starts an n-mer group, 2 ends one, 4 a next one starts after
        char refBase;        ///< the reference row's base, '-' outside it
        uint8_t refSnpMode;  ///< the reference cell's state, 0 outside it
    };
    std::vector<GroupInfo> groupInfo_;  ///< per column
    std::vector<int32_t> colCounts_;    ///< per column: counts of the 8 base codes; 0 between layouts
    int32_t usedFrom_ = INT32_MIN;      ///< columns read back by the caller (signal mode 1)
    int32_t usedTo_ = INT32_MAX;
    std::vector<char> chordText_;       ///< gapped column text of each region's chord over its nodes
    std::vector<int32_t> regionTextAt_; ///< per region: index in chordText_ of chord column 0
    std::vector<char> nodeText_;        ///< one node's gapped text
    /// A region's node list in the side-by-side walk: its first nodes [from, from + count) of
    /// walkNodes_ (at most cap, the chord's count); a longer list goes on after them.
    struct RegionWalk {
        Chord* chord;
        int32_t from, count, cap;
    };
    std::vector<RegionWalk> regionWalk_;
    std::vector<ChordNodePtr> walkHeads_;  ///< the walk's list cursors, one per region
    std::vector<ChordNodePtr> walkNodes_;
    /// _buildElems' sort: each element's read and index, and the elements in sorted order.
    struct ElemKey {
        int32_t seqId, elem;
    };
    std::vector<ElemKey> elemKeys_;
    std::vector<RowElem> elemOrder_;
    std::vector<int32_t> uniqueDelta_;  ///< per column: rows starting minus rows ending there
    /// Per column: next column not yet painted (row cover marks); or the last-row sweep's stack.
    std::vector<int32_t> paintNext_;
    int32_t statesFrom_ = 0;            ///< columns whose cells hold read states (signal mode 1)
    int32_t statesTo_ = INT32_MAX;
    int32_t presetIdFirst_ = 0;         ///< ids of the next set; none while the count is negative
    int32_t presetIdCount_ = -1;

    // Columns laid out: [layFrom_, layTo_). A set with a used range lays out only the columns
    // within farCols of it when it can show that this changes nothing there; the columns
    // outside make one empty group on each side, written at its ends.
    int32_t layFrom_ = 0;
    int32_t layTo_ = 0;
    /// Empty groups over the columns outside the laid-out ones.
    void _setOutsideCols(int32_t firstId);
    /// setConsSnpMode; forSignals (a used range) also gives the loaded rows their read states
    /// and leaves out what only difference listing reads (states against the reference,
    /// carry-forward scores).
    void _setSnpModes(int loadReads, bool forSignals);
    std::vector<uint8_t> gapsSet_;  ///< per row: its gap cells hold the position of the next base

    /// Whether the row's read states are wanted.
    bool _rowUsed(const AlignRow& row) const {
        return signalMode != 1 || (row.endCol > usedFrom_ && row.startCol < usedTo_);
    }
    /// Whether the row's cells get read states from its decoded read.
    bool _rowLoaded(const AlignRow& row, bool loadReads) const {
        return !row.isRef && loadReads && signalMode != 0 && row.seq != nullptr && _rowUsed(row);
    }
    /// Whether the row's base cells take the default scores for any range it keeps of [from, to).
    bool _rowPlain(const AlignRow& row, bool loadReads, int from, int to) const {
        if (row.isRef) return false;
        if (!loadReads || signalMode == 0 || row.seq == nullptr) return true;
        return signalMode == 1 && !(to > usedFrom_ && from < usedTo_);
    }
    /// Whether a used range limits the read states to the groups touching it.
    bool _rangeStates() const {
        return signalMode == 1 && (usedFrom_ != std::numeric_limits<int32_t>::min() ||
                                   usedTo_ != std::numeric_limits<int32_t>::max());
    }

    void _prepare(ChordMatrix* matrix, const std::vector<ChordRegion>& regions);
    /// Rows, cells, groups and states of the built sections; false when rows far from the used
    /// range were left out and could change it (nothing is then complete).
    bool _layout(bool loadReads, bool dropFar);
    /// Whether the left-out rows (left and/or right of the used range) leave its groups as they are.
    bool _farRowsIrrelevant(bool left, bool right) const;
    void _buildElems();
    /// Whether the element at p continues the section of its predecessor (isRef: of their read).
    bool _continues(int p, bool isRef) const;
    void _closeSection(int first, int last, bool isRef);
    void _buildSections();
    /// Whether the layout leaves out the rows far from the used range (anyFlip: a section flips).
    bool _dropsFar(bool dropFar, bool anyFlip) const;
    /// farBefore_ and farFrom_ for the next sections, known before them when no region flips.
    void _setFarRange(bool dropFar);
    /// Whether a region of chordRegList is flipped.
    bool _regionsFlip() const;
    /// Non-reference sections ending at or before farBefore_, or starting at or after farFrom_,
    /// will be left out: their reads are not looked at.
    int64_t farBefore_ = std::numeric_limits<int32_t>::min();
    int64_t farFrom_ = std::numeric_limits<int32_t>::max();
    void _allocMatrix(int nRows, int nCols);
    /// Row slots (cells, trueCells) for nRows rows.
    void _allocRowSlots(int nRows);
    /// The layout's cell buffer, holding at least n cells.
    AlignCell* _poolCells(size_t n);
    /// Gives each section's row its cells in the buffer: the laid-out columns of the section,
    /// from column 0 or to the last when setNmerCols may pad the row there; every column for a
    /// reference row and when a region flips (the layout may reach past a flipped section).
    void _placeRows();
    AlignCell* cellPool_ = nullptr;  ///< the layout's rows
    size_t cellPoolCap_ = 0;
    void _setColumnBases(bool second);
    /// Lays out the sections' cells; with fill they become the rows, a direct row counted as its
    /// cells are written, the others by _countRow as soon as their cells are final.
    void _setRowInfo(bool fill, bool loadReads = false);
    /// The node's gapped text (chord columns with the node's own characters), valid until the next call.
    const char* _nodeText(ChordNodePtr cn, int regionIdx);
    /// Fetches the read records of the sections' rows.
    void _fetchRowReads() const;
    void _setInitRows(bool loadReads);
    void _setInitCells();
    /// Base counts of the row's cells into colCounts_, its read span and N flag, default scores
    /// or (without a used range) read states.
    void _countRow(int r, bool loadReads);
    /// Depths and base counts of the laid-out columns from colCounts_, which it clears.
    void _setColumnCounts();
    /// Read states of the cells of the groups touching the used range (signal mode 1 with a range).
    void _setRowStates(bool loadReads);
    /// Flow index, signal, end flag and scores of the row's base cells in [from, to).
    void _setCellStates(const AlignRow& row, AlignCell* rc, int from, int to);
    void _setRowFillSeqPos();
    /// Consensus of the n-mer groups starting in [fromCol, toCol); the pair pass with a threshold.
    int _callGroups(Threshold* thr, int fromCol, int toCol);
    void _applyDepthLimit();
    /// Whether a row begins at least 5 columns before the difference region and ends at least 5 after.
    static bool _spansRegion(const AlignRow& row, const VarStats& vs);
    /// Texts of a printed block [b, e): refText is row 0 when it is the reference, else the
    /// consensus (lower case as '-' with `maskLower`); visible marks the columns where a shown row
    /// has a base: representatives only with `collapseDups`, rows spanning the region when given.
    void _blockTexts(int b, int e, bool maskLower, bool collapseDups, const VarStats* spanned,
                     std::string& refText, std::vector<char>& visible) const;
};
