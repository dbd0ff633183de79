#pragma once
#include <cstdio>
#include <utility>

#include "chords/ChordConst.h"
#include "chords/ChordEdgeNode.h"
#include "chords/ChordNode.h"
#include "chords/Ptr.h"

class ChordEdge;
typedef Ptr<ChordEdge> ChordEdgePtr;

/// An edge between two chord ends with a ring of read crossings, cached end columns and one
/// iteration cursor. Even its reading operations change it: one thread at a time (the job that
/// holds the chords at both ends).
class ChordEdge {
public:
    ChordEnd ends[2];
    ChordEdgePtr thisEdge;
    ChordEdgePtr nextEdges[2];
    ChordEdgeNodePtr edgeNodes;   ///< ring head, newest crossing
    int32_t numNodes;
    int32_t endCols[2];
    int32_t endColCounts[2];
    bool dirty;
    bool iterating;
    ChordEdgeNodePtr iterNode;

    ChordEdge();
    ~ChordEdge();
    void clear();
    void set(ChordEnd end1, ChordEnd end2);
    ChordEnd getEnd(int i) const { return ends[i]; }
    ChordEnd getOtherEnd(ChordEnd oneEnd) const;
    ChordEdgePtr getThisEdge() const;
    int getNumNodes() const { return numNodes; }

    /// The end through which the read leaves a node: (chord, 1) forward, (chord, 0) reverse.
    static ChordEnd nodeEnd(ChordNodePtr cn);

    void insert(ChordNodePtr cn);
    void erase(ChordNodePtr cn);
    bool find(ChordEnd end, ChordNodePtr cn) const;
    void addToList(ChordEdgeNodePtr en);
    void removeFromList(ChordEdgeNodePtr en);

    ChordNodePtr getFirst(ChordEnd end);
    ChordNodePtr getNext(ChordEnd end);
    ChordNodePtr getFirst();
    ChordNodePtr getNext();
    std::pair<ChordNodePtr, ChordNodePtr> getFirstPair();
    std::pair<ChordNodePtr, ChordNodePtr> getNextPair();

    void setDirtyFlag() { dirty = true; }
    void recomputeEndCols();
    int getEndColumn(ChordEnd end, ChordNodePtr cn, int chordLen);
    ChordNodePtr getEndNode(ChordEnd end, ChordNodePtr cn) const;
    int getEndNodeColumn(ChordEnd end, ChordNodePtr cn) const;
    void printEndPositions(ChordEnd end, FILE* file);

private:
    int _side(ChordEnd end) const { return end == ends[0] ? 0 : 1; }
    bool _firstStep();
    bool _nextStep();
};
