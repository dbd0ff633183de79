#pragma once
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

private:
    void _deleteChord(Chord* chord);
};
