#pragma once
#include <cstdio>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "chords/ChordNode.h"
#include "util/stringbuffer.h"

#include <cstdint>
#include <cstdio>
#include <string>

class Chord;
class ChordCache;
class Context;
class SeqCache;
class SeqRegions;
class SeedTable;

/// The chord graph of a project: owns the chord table and the read store; keeps per read id
/// the chain of its nodes (ascending read position) and, per reference, an index of one node
/// per 800 bases.
class ChordMatrix {
public:
    static constexpr int REF_PIECE = 800;

    ChordCache* chordCache;   ///< owned
    SeqCache* seqCache;       ///< owned
    Context* context;         ///< not owned
    std::vector<ChordNodePtr> seqList;
    std::map<int, std::vector<ChordNodePtr>> refListIndex;
    /// Paths recorded by contig edits (S lines), each of (chord id, end); not in the state file.
    std::vector<std::vector<std::pair<int, int>>> recordedPaths;

    ChordMatrix(ChordCache* chordCache, SeqCache* seqCache);
    ~ChordMatrix();
    ChordMatrix(const ChordMatrix&) = delete;
    ChordMatrix& operator=(const ChordMatrix&) = delete;

    void constructorPart2();
    Context* getContext() const { return context; }
    SeqCache* getSeqCache() const { return seqCache; }
    ChordCache* getChordCache() const { return chordCache; }
    bool isMapping() const;
    Chord* getChord(int chordId) const;
    int getNumChords() const;

    // Read chains and queries.
    ChordNodePtr getSeqList(int seqId) const { return seqList.at(size_t(seqId)); }
    ChordNodePtr getSeqListAtPos(int seqId, int pos) const;
    bool isSeqStartChordNode(ChordNodePtr node) const;
    bool isSeqEndChordNode(ChordNodePtr node) const;
    ChordNodePtr getPreviousNode(ChordNodePtr node) const;
    int getSeqNumAligned(int seqId) const;
    int getSeqDiffCnt(int seqId) const;
    int getSeqDiffScore(int seqId) const;
    int getSeqNumDiff(int seqId) const;
    bool isMatchingPair(int seqId) const;
    std::pair<int, int> getSeqFromChords(int seqId, stringbuffer& out) const;
    int getSeqSubstring(int seqId, int start, int end, stringbuffer& out, bool load);
    void fillSeqRegions(SeqRegions& regions);
    static bool ChordNodeSortFn(ChordNodePtr a, ChordNodePtr b);

    // State file ".ChordMatrixMetadata": written as version 3, read whole or by chord offsets.
    void write(const std::string& path);
    void read(const std::string& path);
    void read(const std::string& path, std::vector<std::pair<int, uint64_t>>& offsets);
    void read_v1_format(const std::string& path, std::vector<std::pair<int, uint64_t>>& offsets);
    void read_v0_format(const std::string& path);
    static int readNumChords(const std::string& path);
    bool readChordOffsets(const std::string& path, std::vector<std::pair<int, uint64_t>>& offsets);
    /// Puts every chord's node list and, in assemblies, the chord edges in the order a whole
    /// read of the written file gives, so that later phases do the same after a restart.
    void orderAsRead();

    // Seeds of the references, rebuilding missing reference bases from the chords.
    void generateSeeds(SeedTable* table, bool mapping);

    // Debug console.
    void ask(FILE* file);
    void chordAssert(Chord* chord, bool ok, const char* text);
    void chkEdges(Chord* chord, bool, bool) { (void)chord; }

    // Read paths and reference chords.
    bool addToSeqList(int seqId, ChordNodePtr node);
    bool addSeqToChord(Chord* chord, int chordOffset, int chordLength, int seqId, int startPos, int endPos,
                       const stringbuffer& gapped);
    void addRefSeq(int seqId, stringbuffer* bases);
    bool removeSequences(const std::map<int, std::pair<int, bool>>& idMap);

    // Node and edge bookkeeping.
    void addToEdges(ChordNodePtr node, bool mark);
    void removeFromEdges(ChordNodePtr node);
    void removeFromSeqList(ChordNodePtr node);
    void removeChord(Chord* chord);
    void removeNodeFromChords(ChordNodePtr node);
    void removeSeqFromChords(int seqId, const std::set<int>& keepChords, bool trim);
    void removeSeqListFromChords(const std::set<int>& seqIds);
    void removeChordEdges(Chord* chord);
    void mergeChordNodes(Chord* chord);

    // Chord edits.
    void flipChord(Chord* chord);
    Chord* splitChord(Chord* chord, int offset, int splitMode, bool flag);
    bool checkAddChordColumn(Chord* chord, int n);
    Chord* divideChord(Chord* chord, std::vector<ChordNodePtr>& nodes);
    Chord* concatChords(Chord* chord, int trimEnd, Chord* nextChord, int trimStart, bool flag);

    // Detangle consensus and depths.
    int getDetangleDepth(Chord* chord, int col);
    std::pair<int, int> getDetangleEndDepths(Chord* chord);
    void getChordDetangleConsInfo(Chord* chord, int& consLength, int& depthSum, int& numCols);
    int getChordDetangleConsCols(Chord* chord, stringbuffer& text, std::vector<int>& cols);
    void getChordDetangleConsensus(Chord* chord, stringbuffer& text, bool keepAll, bool lowerCase);

    // Chord merging.
    Chord* mergeChords(Chord* chord1, int start1, int len1, Chord* chord2, int start2, int len2, bool flip,
                       bool flag1, bool detangleConsensus, bool flag2, Chord** left1, Chord** right1, Chord** left2,
                       Chord** right2, const std::vector<std::pair<int, int>>* pairs);

    // Chord realignment: moves of (read id, (from column, to column)).
    bool realignChord(Chord* chord, std::vector<std::pair<int, std::pair<int, int>>>& moves);
    bool mapRealignChord(Chord* chord, std::vector<std::pair<int, std::pair<int, int>>>& moves);

private:
    int _realignSingleBases(Chord* chord, std::vector<std::pair<int, std::pair<int, int>>>& moves);
    void _finishRunShift(Chord* chord);
    void _mergeConsensus(Chord* chord, stringbuffer& text, bool detangle);
    Chord* newEditChord();
    /// Merges adjacent nodes, trims, marks the chord modified and restores its crossings.
    void _finishJoin(Chord* chord);
    void _fillDetangleDepths(Chord* chord);
    void _deleteChord(Chord* chord);
    /// addToEdges / removeFromEdges with the node's previous node in its read already known.
    void _linkEdges(ChordNodePtr node, ChordNodePtr prev, bool mark);
    void _unlinkEdges(ChordNodePtr node, ChordNodePtr prev);

    std::vector<ChordNodePtr> orderBuf;  ///< orderAsRead's node list scratch
};
