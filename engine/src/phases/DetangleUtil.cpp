#include "phases/DetangleUtil.h"

Chord* DetangleUtil::splitChordByEdges(ChordMatrix*, Chord*, int, Logger*) { return nullptr; }
Chord* DetangleUtil::newPackChord(ChordMatrix*, Chord*, int, Logger*, bool) { return nullptr; }
bool DetangleUtil::packSeqChords(ChordMatrix*, int, Logger*) { return false; }
bool DetangleUtil::zipChordEnd(ChordMatrix*, Chord*, int, Logger*) { return false; }
bool DetangleUtil::zipDeadEnd(ChordMatrix*, Chord*, Logger*) { return false; }
bool DetangleUtil::divide(ChordMatrix*, Chord*, Logger*) { return false; }
bool DetangleUtil::divideBySeq(ChordMatrix*, Chord*, Logger*) { return false; }
bool edgeNodeSortFn(const EDGE_NODE& a, const EDGE_NODE& b) {
    if (a.cn.getVal() != b.cn.getVal()) return a.cn.getVal() < b.cn.getVal();
    return a.dir < b.dir;
}
bool tripleSortFn(const Triple& a, const Triple& b) {
    if (a.fromEnd != b.fromEnd) return a.fromEnd < b.fromEnd;
    return a.toEnd < b.toEnd;
}
bool isEdgeAtEnd(Chord*, ChordEnd, ChordEdgePtr) { return false; }
