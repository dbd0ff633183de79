/*
 * Searches depth first for a route through the scaffold graph, within limits on length and depth.
 * Chord edges at a scaffold end are turned into pairs of scaffold id and entered end, which
 * pathCheck follows recursively; loopCheck starts it from a scaffold's 3' end to see whether the
 * route returns.
 */
#include "contigs/ContigPhase.h"

#include "chords/Chord.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "scaffold/ScaffoldList.h"

void ContigPhase::getScaffoldEdges(Scaffold* s, int end, std::vector<std::pair<int, int>>& out) {
    const ChordEnd e = s->getEndChordEnd(end);
    const Chord* c = chordMatrix->getChord(e.first);
    const int n = c->getNumEdges(e.second);
    for (int k = 0; k < n; k++) {
        const ChordEnd f = c->getEdge(e.second, k)->getOtherEnd(e);
        const Scaffold* t = chordScaffolds.at(size_t(f.first));
        if (t == nullptr) continue;
        if (f == t->getEndChordEnd(0)) out.emplace_back(t->id, 0);
        else if (f == t->getEndChordEnd(1)) out.emplace_back(t->id, 1);
    }
}

// The start pair names the end entered, so the walk leaves by the opposite one. The target is
// accepted before the limits are tested and its length is not counted. A bound of 500 minus a
// scaffold of 200 leaves 300; -1 means no bound.
bool ContigPhase::pathCheck(std::pair<int, int> start, int target, int lengthBound, int depthBound) {
    if (start.first == target) return true;
    if (depthBound <= 0) return false;
    Scaffold* s = scaffoldList->getScaffold(start.first);
    if (lengthBound != -1) {
        const int len = s->getSeqLen();
        if (len >= lengthBound) return false;
        lengthBound -= len;
    }
    // One edge list per depth, reused across calls.
    if (edgeScratch_.size() < size_t(depthBound)) edgeScratch_.resize(size_t(depthBound));
    // Deeper calls use lower slots, so they neither overwrite this list nor resize the outer
    // vector under the reference.
    std::vector<std::pair<int, int>>& edges = edgeScratch_[size_t(depthBound - 1)];
    edges.clear();
    getScaffoldEdges(s, 1 - start.second, edges);
    for (size_t i = 0; i < edges.size(); i++)
        if (pathCheck(edges[i], target, lengthBound, depthBound - 1)) return true;
    return false;
}

bool ContigPhase::loopCheck(int scaffoldId, int lengthBound, int depthBound) {
    std::vector<std::pair<int, int>> edges;
    getScaffoldEdges(scaffoldList->getScaffold(scaffoldId), 1, edges);
    for (const std::pair<int, int>& e : edges)
        if (pathCheck(e, scaffoldId, lengthBound, depthBound)) return true;
    return false;
}
