#pragma once
#include <deque>
#include <map>
#include <string>
#include <vector>

class DiffAlign;

/// One edge of the chimera graph.
struct ChimeraGraphEdge {
    int id;        ///< position in the graph's edge list
    int vertex1;   ///< vertex the edge leaves
    int vertex2;   ///< vertex the edge enters
    float weight;

    ChimeraGraphEdge() { clear(); }
    void clear() {
        id = vertex1 = vertex2 = -1;
        weight = 0;
    }
    int getVertex1() const { return vertex1; }
};

/// One partial alignment of the read, or the start or end vertex (align null).
struct ChimeraGraphVertex {
    int index;         ///< position in the sorted vertex list
    int alignId;
    DiffAlign* align;  ///< not owned
    int subjId;
    int qStart;        ///< lower read position covered
    int qEnd;          ///< higher read position covered
    int subjStart, subjEnd;
    int predEdge;      ///< edge of the best path into this vertex; -1 none
    std::vector<int> inEdges;
    std::vector<int> outEdges;  ///< in creation order

    ChimeraGraphVertex()
        : index(-1), alignId(-1), align(nullptr), subjId(-1), qStart(-1), qEnd(-1),
          subjStart(-1), subjEnd(-1), predEdge(-1) {}
};

/// Chooses the chain of a read's partial alignments that best explains the read from start to
/// end: a shortest path over a DAG of the alignments ordered along the read, with edge weights
/// from eight configurable penalty weights. The weights come from the project's weighting file,
/// read on first use and written back when the graph is destroyed. One per overlap finder,
/// used by its thread only.
class ChimeraGraph {
public:
    std::vector<DiffAlign*>* aligns;         ///< the caller's; held until the next buildGraph
    std::vector<ChimeraGraphVertex> vertices;  ///< start, alignments, end; sorted by qStart
    std::vector<ChimeraGraphEdge*> edges;    ///< current edges; the id is the position
    int nextPooled;                          ///< first object of edgePool never handed out
    std::deque<ChimeraGraphEdge*> edgePool;  ///< owned: every edge object made
    std::vector<ChimeraGraphEdge*> freeEdges;  ///< returned by clear, reused first
    int queryLen;
    std::map<int, int>* rankMap;             ///< the caller's rank of each alignId
    int maxRank;
    bool initialised;
    bool strandOrderMode;  ///< the strand-change and subject-order terms are computed
    bool secondMode;
    std::string weightFile;
    float segmentPenaltyWeight;
    float queryIntersectOrSkipWeight;
    float alignIdentWeight;
    float subjChangeWeight;
    float strandChangeWeight;
    float subjOrderWeight;
    float subjIntersectWeight;
    float subjSkippedWeight;
    bool weightsRead;

    /// Empty and uninitialised; every weight 0.
    ChimeraGraph();
    /// Writes the weights back when they were read, then frees the edge objects.
    ~ChimeraGraph();
    ChimeraGraph(const ChimeraGraph&) = delete;
    ChimeraGraph& operator=(const ChimeraGraph&) = delete;

    void init(std::string path, bool strandOrder, bool second);
    /// The vertices of one read: one per non-null alignment plus start and end. Ranks number
    /// the caller's groups of alignments along the read from 1 to maxRank.
    void buildGraph(std::vector<DiffAlign*>* aligns, int queryLen, std::map<int, int>* rankMap,
                    int maxRank);
    /// Builds the edges and finds the lightest path from start to end; path gets the alignIds
    /// on it in read order. False, with path empty, when no path leads to the end.
    bool findBestPath(std::vector<int>& path);
    void makeEdges();
    /// Removes the vertices and recycles the edges.
    void clear();
    /// Missing file: the defaults. Otherwise the named weights are set; others keep theirs.
    void readWeightingConfigFile();
    /// Replaces the file through a temporary file in its directory; failures are silent.
    void writeWeightingConfigFile();

    static bool sortVertexByQueryStartFn(const ChimeraGraphVertex& a, const ChimeraGraphVertex& b);

private:
    std::vector<ChimeraGraphVertex> spareVertices;  ///< keep their edge lists' capacity
    std::vector<float> bestTotal;   ///< findBestPath: best total weight per vertex
    std::vector<char> hasTotal;

    ChimeraGraphVertex& _addVertex();
    ChimeraGraphEdge* _newEdge();
    int _rank(int alignId);
};
