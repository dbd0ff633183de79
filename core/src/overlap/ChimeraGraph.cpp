/*
 * Chooses a chain of alignments along one query by finding the cheapest path through a directed
 * acyclic graph. buildGraph turns each non-null alignment into a vertex between a start and an end
 * sentinel and sorts them by query start. findBestPath then has makeEdges price the permitted
 * steps between vertices, runs a heap-driven shortest-path search and returns the alignment ids on
 * the winning path. Call buildGraph before every findBestPath, because its clear() is what empties
 * the previous edges. Vertices and edges are recycled between queries, and the weights are loaded
 * once, on the first build.
 */
#include "overlap/ChimeraGraph.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "align/DiffAlign.h"
#include "overlap/FlexHeap.h"
#include "util/AtomicFile.h"
#include "util/Failure.h"
#include "util/Util.h"

namespace {

const int EDGE_POOL_STEP = 200;

}  // namespace

ChimeraGraph::ChimeraGraph()
    : aligns(nullptr), nextPooled(0), queryLen(0), rankMap(nullptr), maxRank(0),
      initialised(false), strandOrderMode(false), secondMode(false), segmentPenaltyWeight(0),
      queryIntersectOrSkipWeight(0), alignIdentWeight(0), subjChangeWeight(0),
      strandChangeWeight(0), subjOrderWeight(0), subjIntersectWeight(0), subjSkippedWeight(0),
      weightsRead(false) {
    freeEdges.reserve(EDGE_POOL_STEP);
}

// Weights are saved only if they were loaded; otherwise the constructor's zeros would overwrite
// the file. edgePool owns the edges, while edges and freeEdges merely point into it, so deleting
// through edgePool frees each edge once.
ChimeraGraph::~ChimeraGraph() {
    if (weightsRead) writeWeightingConfigFile();
    for (ChimeraGraphEdge* e : edgePool) delete e;
}

// Must run before the first buildGraph, which reads the weights from this path once. A later
// change of path affects only where the destructor writes them.
void ChimeraGraph::init(std::string path, bool strandOrder, bool second) {
    weightFile = path;
    strandOrderMode = strandOrder;
    secondMode = second;
    initialised = true;
}

void ChimeraGraph::readWeightingConfigFile() {
    FILE* f = fopen(weightFile.c_str(), "r");
    // These defaults apply only when the file can't be opened. If it opens but lacks a name, that
    // weight keeps its current value, which is 0 on the first read.
    if (f == nullptr) {
        segmentPenaltyWeight = 0.15f;
        queryIntersectOrSkipWeight = 0.1f;
        alignIdentWeight = 0.05f;
        subjChangeWeight = 0.2f;
        strandChangeWeight = 0.15f;
        subjOrderWeight = 0.15f;
        subjIntersectWeight = 0.1f;
        subjSkippedWeight = 0.1f;
        return;
    }
    const struct {
        const char* name;
        float* weight;
    } names[] = {{"segmentPenaltyWeight", &segmentPenaltyWeight},
                 {"queryIntersectOrSkipWeight", &queryIntersectOrSkipWeight},
                 {"alignIdentWeight", &alignIdentWeight},
                 {"subjChangeWeight", &subjChangeWeight},
                 {"strandChangeWeight", &strandChangeWeight},
                 {"subjOrderWeight", &subjOrderWeight},
                 {"subjIntersectWeight", &subjIntersectWeight},
                 {"subjSkippedWeight", &subjSkippedWeight}};
    char line[1024];
    char word[512];
    float value = 0;  // kept across lines: a line without a number assigns the last one read
    while (fgets(line, sizeof line, f) != nullptr) {
        word[0] = '\0';
        if (sscanf(line, "%511s %f", word, &value) < 1) continue;
        for (const auto& n : names)
            if (strcmp(word, n.name) == 0) *n.weight = value;
    }
    fclose(f);
}

// Two decimals are kept, so a weight loaded as 0.126 is stored as 0.13 and the next reader gets
// the rounded value.
void ChimeraGraph::writeWeightingConfigFile() {
    if (weightFile.empty()) return;
    // Every finder's graph rewrites the file, from several threads: each writes its own
    // temporary file beside it and renames it over the old one.
    AtomicFile file(weightFile);
    if (!file.open()) return;
    FILE* f = file.file();
    fprintf(f, "segmentPenaltyWeight\t%4.2f\n", segmentPenaltyWeight);
    fprintf(f, "queryIntersectOrSkipWeight\t%4.2f\n", queryIntersectOrSkipWeight);
    fprintf(f, "alignIdentWeight\t%4.2f\n", alignIdentWeight);
    fprintf(f, "subjChangeWeight\t%4.2f\n", subjChangeWeight);
    fprintf(f, "strandChangeWeight\t%4.2f\n", strandChangeWeight);
    fprintf(f, "subjOrderWeight\t%4.2f\n", subjOrderWeight);
    fprintf(f, "subjIntersectWeight\t%4.2f\n", subjIntersectWeight);
    fprintf(f, "subjSkippedWeight\t%4.2f\n", subjSkippedWeight);
    file.commit();
}

// Compares the start alone, so ties count as equal. With a stable sort, the start vertex, added
// first at 0, stays ahead of an alignment that also starts at 0.
bool ChimeraGraph::sortVertexByQueryStartFn(const ChimeraGraphVertex& a,
                                            const ChimeraGraphVertex& b) {
    return a.qStart < b.qStart;
}

// Moves vertices to the spare list rather than destroying them, so their emptied edge lists can
// keep their storage. Other fields stay stale until _addVertex resets them.
void ChimeraGraph::clear() {
    for (ChimeraGraphVertex& v : vertices) {
        v.inEdges.clear();
        v.outEdges.clear();
        spareVertices.push_back(std::move(v));
    }
    vertices.clear();
    for (ChimeraGraphEdge* e : edges) {
        e->clear();
        freeEdges.push_back(e);
    }
    edges.clear();
}

// The returned reference lasts only until vertices reallocates; buildGraph reserves room for both
// sentinels and all alignments beforehand.
ChimeraGraphVertex& ChimeraGraph::_addVertex() {
    if (spareVertices.empty()) {
        vertices.emplace_back();
    } else {
        vertices.push_back(std::move(spareVertices.back()));
        spareVertices.pop_back();
        ChimeraGraphVertex& v = vertices.back();
        v.index = v.alignId = v.subjId = v.qStart = v.qEnd = v.subjStart = v.subjEnd = -1;
        // findBestPath follows predEdge backwards and takes -1 as "not reached", so a value left
        // from an earlier query would send it along a wrong edge.
        v.predEdge = -1;
        v.align = nullptr;
    }
    return vertices.back();
}

// Released edges are reused first. Otherwise nextPooled, which never moves back, marks the first
// edge not yet handed out, and the pool grows by a block when it runs out.
ChimeraGraphEdge* ChimeraGraph::_newEdge() {
    if (!freeEdges.empty()) {
        ChimeraGraphEdge* e = freeEdges.back();
        freeEdges.pop_back();
        return e;
    }
    if (nextPooled >= (int)edgePool.size())
        for (int i = 0; i < EDGE_POOL_STEP; i++) edgePool.push_back(new ChimeraGraphEdge());
    return edgePool[(size_t)nextPooled++];
}

// Keeps the caller's alignment and rank pointers without copying, so both must stay alive until
// findBestPath returns. A null list is accepted and leaves just the two sentinels.
void ChimeraGraph::buildGraph(std::vector<DiffAlign*>* alignList, int readLen,
                              std::map<int, int>* ranks, int rankCount) {
    if (!weightsRead) {
        readWeightingConfigFile();
        weightsRead = true;
    }
    clear();
    queryLen = readLen;
    rankMap = ranks;
    maxRank = rankCount;
    aligns = alignList;

    const size_t n = alignList != nullptr ? alignList->size() : 0;
    vertices.reserve(n + 2);
    ChimeraGraphVertex& start = _addVertex();
    start.qStart = start.qEnd = 0;
    for (size_t k = 0; k < n; k++) {
        DiffAlign* a = (*alignList)[k];
        if (a == nullptr) continue;
        ChimeraGraphVertex& v = _addVertex();
        v.alignId = a->alignId;
        v.align = a;
        v.subjId = a->subjId;
        // Query ends may come in either order; normalising them keeps every length in makeEdges at
        // 1 or more, so its divisions never meet zero.
        v.qStart = std::min(a->queryStart, a->queryEnd);
        v.qEnd = std::max(a->queryStart, a->queryEnd);
        v.subjStart = a->subjStart;
        v.subjEnd = a->subjEnd;
    }
    ChimeraGraphVertex& end = _addVertex();
    // The sentinels sit just outside a 1-based query, at 0 and readLen + 1, so unaligned ends are
    // priced like inner gaps. For length 1000 and an alignment at 101-900, the head gap is 101 - 0
    // - 1 = 100 and the tail gap is 1001 - 900 - 1 = 100.
    end.qStart = end.qEnd = readLen + 1;

    // Equal starts keep their input order; the list is short.
    insertionSort(vertices.begin(), vertices.end(), sortVertexByQueryStartFn);
    for (size_t i = 0; i < vertices.size(); i++) vertices[i].index = (int)i;
}

// Without a map all alignments share rank 0, so the rank test in makeEdges never drops a step
// between two of them.
int ChimeraGraph::_rank(int alignId) {
    if (rankMap == nullptr) return 0;
    return (*rankMap)[alignId];  // a missing id is inserted with rank 0
}

// Edges run only from a lower to a higher index, which rules out cycles. It appends to edges and
// to the vertices' lists without emptying them first.
void ChimeraGraph::makeEdges() {
    const int n = (int)vertices.size();
    const size_t numAligns = n > 2 ? (size_t)(n - 2) : 0;
    edges.reserve(numAligns * numAligns);
    for (int i = 0; i + 1 < n; i++) {
        for (int j = i + 1; j < n; j++) {
            const ChimeraGraphVertex& I = vertices[(size_t)i];
            const ChimeraGraphVertex& J = vertices[(size_t)j];
            const bool fromStart = i == 0;
            const bool toEnd = j == n - 1;
            const int lenI = I.qEnd - I.qStart + 1;
            const int lenJ = J.qEnd - J.qStart + 1;
            float querySkip = 0, queryIntersect = 0, alignIdent = 0, subjChange = 0,
                  strandChange = 0, subjOrder = 0, subjSkipped = 0;

            if (J.qStart > I.qEnd) querySkip = (float)(J.qStart - I.qEnd - 1);
            const int rankI = fromStart ? 0 : _rank(I.alignId);
            const int rankJ = toEnd ? maxRank + 1 : _rank(J.alignId);
            // A step that jumps more than one rank is allowed only over a gap of at most 40. From
            // rank 1 to rank 3, a gap of 40 passes and 41 is dropped.
            if (!(rankJ - rankI <= 1 || (int)querySkip <= 40)) continue;

            // The percentage of mismatch is charged on leaving I, so each alignment on a path pays
            // once, the last one on its edge to the end. With ident 95 over length 100 this is 5.
            if (!fromStart && I.align != nullptr)
                alignIdent = 100.0f - 100.0f * (float)I.align->ident / (float)lenI;

            if (!fromStart && !toEnd && I.align != nullptr && J.align != nullptr) {
                if (abs(J.qStart - I.qStart) <= 4 && abs(J.qEnd - I.qEnd) <= 4) continue;
                if ((I.qStart <= J.qStart && J.qEnd <= I.qEnd + 5) ||
                    (J.qStart <= I.qStart + 5 && J.qEnd >= I.qEnd - 5))
                    continue;
                if (J.qStart <= I.qEnd) {
                    const int ov = I.qEnd - J.qStart + 1;
                    // Overlap as a share of the joint span, scaled to 10. For 1-100 and 91-190, ov
                    // is 10 and the result is 100 / 190, about 0.53.
                    queryIntersect = 10.0f * (float)ov / (float)(lenI + lenJ - ov);
                }
                if (I.subjId != J.subjId) subjChange = 15;
                const bool sameStrand = I.align->dir == J.align->dir;
                if (strandOrderMode) {
                    // A strand change is charged only within one subject; a change of subject has
                    // already been charged above.
                    if (!sameStrand && subjChange == 0) strandChange = 10;
                    const bool change = subjChange != 0 || strandChange != 0;
                    if ((!change && I.align->dir == 0 && I.subjStart > J.subjStart) ||
                        (change && I.align->dir == 1 && I.subjStart < J.subjStart))
                        subjOrder = 10;
                }
                bool subjIntersect = false;
                if (I.subjId == J.subjId) {
                    if (J.subjStart > I.subjEnd || J.subjEnd < I.subjStart) {
                        const int g = std::max(I.subjStart, J.subjStart) -
                                      std::min(I.subjEnd, J.subjEnd) - 1;
                        // The logarithm keeps long subject gaps from dominating: 1-100 followed by
                        // 201-300 gives g = 100 and a cost of 2. Touching ranges give g = 0, which
                        // must not reach log10.
                        subjSkipped = g >= 1 ? (float)log10((double)g) : 0.0f;
                    } else {
                        subjIntersect = true;
                    }
                }
                // Neighbours that overlap on both query and subject, on the same strand, pay
                // nothing for the query overlap.
                if (queryIntersect > 0 && subjIntersect && sameStrand) queryIntersect = 0;
            }

            // The first term is a flat charge per step, 0.75 with the default weights, which
            // favours chains of fewer segments. querySkip and queryIntersect are never both
            // non-zero, so their sum is whichever applies.
            const long double w =
                5.0L * segmentPenaltyWeight +
                ((long double)queryIntersect + querySkip) * queryIntersectOrSkipWeight +
                (long double)alignIdent * alignIdentWeight +
                (long double)subjChange * subjChangeWeight +
                (long double)strandChange * strandChangeWeight +
                (long double)subjOrder * subjOrderWeight +
                (long double)subjSkipped * subjSkippedWeight;

            ChimeraGraphEdge* e = _newEdge();
            e->clear();
            // The id is the edge's position in edges, and the vertex lists and predEdge rely on
            // that to look it up.
            e->id = (int)edges.size();
            e->vertex1 = i;
            e->vertex2 = j;
            e->weight = (float)w;
            edges.push_back(e);
            vertices[(size_t)i].outEdges.push_back(e->id);
            vertices[(size_t)j].inEdges.push_back(e->id);
        }
    }
}

// Returns false if there are no vertices or the end can't be reached. True with an empty path
// means the direct step from start to end was cheapest.
bool ChimeraGraph::findBestPath(std::vector<int>& path) {
    path.clear();
    const int n = (int)vertices.size();
    if (n < 2) return false;
    makeEdges();

    FlexHeap<int, float> heap(100);
    bestTotal.assign((size_t)n, 0.0f);
    hasTotal.assign((size_t)n, 0);
    heap.insert(0, 0.0f);
    while (!heap.isEmpty()) {
        int currNodeIdx;
        float total;
        heap.deleteMin(currNodeIdx, total);
        for (int edgeId : vertices[(size_t)currNodeIdx].outEdges) {
            const ChimeraGraphEdge* edge = edges[(size_t)edgeId];
            SAFE_ASSERT(edge->getVertex1() == currNodeIdx);
            const int v = edge->vertex2;
            const float next = total + edge->weight;
            // A later path of equal weight never replaces an earlier one.
            if (!heap.hasItem(v)) {
                // A vertex already taken off the heap goes back in only for a strictly lower
                // total, so its successors are then priced again.
                if (hasTotal[(size_t)v] && bestTotal[(size_t)v] <= next) continue;
                heap.insert(v, next);
            } else if (next < heap.getPriority(v)) {
                if (hasTotal[(size_t)v] && bestTotal[(size_t)v] <= next) continue;
                heap.changePriority(v, next);
            } else {
                continue;
            }
            vertices[(size_t)v].predEdge = edge->id;
            bestTotal[(size_t)v] = next;
            hasTotal[(size_t)v] = 1;
        }
    }

    // Walks back from the end, adding an id only after stepping to a predecessor other than 0,
    // which keeps both sentinels out. The ids come out last to first, hence the reverse.
    int v = n - 1;
    while (v != 0) {
        const int pred = vertices[(size_t)v].predEdge;
        if (pred < 0) {
            path.clear();
            return false;
        }
        v = edges[(size_t)pred]->vertex1;
        if (v != 0) path.push_back(vertices[(size_t)v].alignId);
    }
    std::reverse(path.begin(), path.end());
    return true;
}
