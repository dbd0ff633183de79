#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "chords/ChordConst.h"
#include "chords/ChordNode.h"
#include "scaffold/PairFlow.h"
#include "scaffold/Scaffold.h"

class Alignment;
class Chord;
class ExtTargetRegionMgr;
class ChordMatrix;
class Context;
class Logger;
class PairwiseStats;
class ScaffoldList;
class SeqCache;
class Threshold;

/// Per reference: reads matching it uniquely and its coverage (mapping scaffolds).
struct RefStats {
    int refIdx = 0;
    std::string accno;
    std::string description;
    int numUnique = 0;
    float coveragePct = 0;
};

/// One placed read of a pair: the read and the id of its pair's first read.
struct PAIR_HALF {
    int readId = 0;
    int pairId = 0;
    int scaffoldId = 0;
    int dist = 0;
    int end = 0;
};

/// A run of chords and its summed length (repeat ripping).
struct ChainStruct {
    int firstChord = 0, firstEnd = 0;
    int lastChord = 0, lastEnd = 0;
    int length = 0;
};

/// A chain link between two scaffolds, kept in the phase's from- and to-lists.
struct chain_node {
    int scaffoldIdx;
    int otherIdx;
    chain_node* nextFrom;
    chain_node* nextTo;  ///< also the free-list link
};

bool sortByRefStats(RefStats a, RefStats b);
bool pairHalfSortFn(PAIR_HALF a, PAIR_HALF b);
bool scafIdxSortFn(std::pair<int, int> a, std::pair<int, int> b);
bool chainLenSortFn(ChainStruct a, ChainStruct b);
bool scafLenSortFn(std::pair<int, int> a, std::pair<int, int> b);

/// Isotig status codes shared by isogroup nodes, isotig scaffolds and the layout report.
namespace isotigStatus {
constexpr int OK = 0;
}

/// The contig phase: turns the detangled chord graph into numbered contigs and scaffolds.
/// Main thread only. The scaffold list and the threshold outlive it (their taker deletes them).
class ContigPhase {
public:
    Context* context;
    ChordMatrix* chordMatrix;
    SeqCache* seqCache;
    ScaffoldList* scaffoldList;        ///< created here, never deleted here
    Threshold* threshold;              ///< created here, never deleted here
    Alignment* alignment;              ///< owned scratch alignment
    PairwiseStats* pairwiseStats;      ///< may be null
    Logger* scafLog;                   ///< owned; without a target its prints are dropped
    std::map<int, int> contigIdMap;    ///< contig number at building -> final number
    int numLargeContigs = 0, numLargeContigBases = 0;
    int numAllContigs = 0, numAllContigBases = 0;
    int numSmallContigs = 0, numSmallContigBases = 0;
    std::vector<bool> contigFlipped;   ///< per contig number at building; empty: flips not recorded
    std::vector<PairFlow> scaffoldPairFlows;
    std::vector<PairFlow> contigPairFlows;
    std::vector<std::pair<std::string, std::string>> contigEndModes;  ///< per contig number at building
    std::vector<Scaffold*> chordScaffolds;  ///< per chord id: its contig scaffold, or null
    std::vector<int> chordMarks;            ///< per chord id: index of its own region in its scaffold
    std::vector<chain_node*> chainsFrom;    ///< per scaffold: links leaving it (owned)
    std::vector<chain_node*> chainsTo;      ///< per scaffold: the same links by other scaffold
    chain_node* freeChainNodes = nullptr;
    int numIsogroups = 0, numIsotigs = 0;

    /// An edge of an isogroup node to another node.
    struct IsogroupEdge {
        int node = 0;
        int count = 0;
        uint8_t end = 0;
    };
    /// One contig of the isogroup being built.
    struct IsogroupNode {
        std::vector<IsogroupEdge> edges[2];  ///< 5' and 3' edges
        int scaffoldIdx = INTNULL;           ///< its contig scaffold in the phase's list
        int contigNum = INTNULL;
        int length = 0;                      ///< columns
        uint8_t status = 0;
    };
    /// One walk through the isogroup's contigs.
    struct Isotig {
        std::vector<std::pair<int, uint8_t>> nodes;  ///< (node index, 1 = used reversed)
        int stopNode = INTNULL;
        int length = 0;
        uint8_t status = isotigStatus::OK;
    };
    /// Longer isotigs first; equal lengths, more contigs first.
    struct IsotigSizeSortFnctr {
        bool operator()(const Isotig& a, const Isotig& b) const {
            return a.length != b.length ? a.length > b.length : a.nodes.size() > b.nodes.size();
        }
    };
    std::vector<IsogroupNode> isogroupNodes;
    std::vector<Isotig> isotigs;

    ContigPhase(Context* context, ChordMatrix* matrix, PairwiseStats* stats);
    ~ContigPhase();
    ContigPhase(const ContigPhase&) = delete;
    ContigPhase& operator=(const ContigPhase&) = delete;

    int getLibraryId(int readId) const;

    // Contig building and marking.
    void asmBuildContigs();
    void markContigs();
    void setUseContigsFlags();

    // Scaffold flipping.
    void flipScaffold(Scaffold* s);
    void doFinalFlip();

    // Quick mapping scaffolds and extended target regions.
    void buildQuickMapScaffolds();
    void resetChordRegData();
    void setExtRegionsInChordRegData(ExtTargetRegionMgr& mgr);
    void setExtRegionsInSeqAnnotator(ExtTargetRegionMgr& mgr);
    /// Progress step of the quick mapping scaffolds for a reference total.
    static int64_t mapProgressStep(int64_t totalBases);

    // Consensus signals and read statistics.
    void newComputeSignals();
    void setAsmReadStats();
    /// Progress step of the signal pass for a column total.
    static int64_t signalProgressStep(int64_t totalCols);

    /// Appends the read results and the consensus distribution to the metrics file; 0.
    int writeMetrics();

    // Scaffold chaining and pair links.
    int setDistances(Scaffold* s);
    int getPairOtherScaffoldId(int readId);
    std::pair<int, int> getPairOtherDistInfo(int readId);
    int getPairOtherDistance(int readId);
    void filterPairs();
    void setChains(Scaffold* s, int minLength);
    void resetOtherChains(Scaffold* s, int id1, int id2, int id3, int minLength);
    /// Effective distance statistics of a library; trusted when configured or well sampled.
    bool libraryTrusted(int libId) const;
    int libraryMin(int libId) const;
    int libraryMax(int libId) const;
    float libraryAvg(int libId) const;

    // Scaffold concatenation: a (and its bubble alternative b) behind s's 3' end.
    void concatScaffolds(Scaffold* s, Scaffold* a, Scaffold* b, int gap);

    // Supercontigs: bubbles and insertions joined from the graph's edges.
    void asmBuildSupercontigs();

    // Gap path filling.
    bool getSeqPath(ChordEnd from, std::vector<std::pair<int, int>>& path);
    bool fillPath(ChordEnd from, std::vector<std::pair<int, int>>& path, ChordEnd& stop, int maxDist, int maxLinks,
                  bool verbose);
    /// Replaces gap g of t by copies of the listed contig scaffolds (reversed where asked);
    /// an empty list closes the gap.
    void fillScaffoldGap(Scaffold* t, int g, const std::vector<std::pair<int, bool>>& contigs);

    // Gap chaining: left-over contigs placed (pass 1) or copied (pass 2) into scaffold gaps.
    void chainGaps(bool detangleMode);
    void fillScaffoldGap(Scaffold* t, int g, Scaffold* k, bool flip, bool copy, int leftGap, int rightGap);

    // Debug dumps (scaffolding debug output only).
    void printScaffold(Scaffold* s, FILE* fp, bool withPairs);
    void printScaffolds(int stage);
    void printGraphChords();
    void printFlowGraph(int stage);
    void printFlowGraph2(int stage);
    void printPaths(FILE* fp, Chord* chord, int end);

    // Separating repeat reads at a chord end (balanced reads leave as repeats).
    int getSeqDistToEnd(ChordNodePtr cn, int end, int across, int maxDist);
    void getNodesToEnd(ChordNodePtr cn, int end, int across, std::set<ChordNodePtr>& out);
    void divideSeqs(const std::vector<ChordNodePtr>& cns, int end);

    // Isotig filtering and isotig scaffolds (cDNA).
    void filterIsotigs();
    void buildIsotigScaffolds(ScaffoldList* isotigList);

    // Scaffold end walks.
    void getScaffoldEdges(Scaffold* s, int end, std::vector<std::pair<int, int>>& out);
    bool pathCheck(std::pair<int, int> start, int target, int lengthBound, int depthBound);
    bool loopCheck(int scaffoldId, int lengthBound, int depthBound);

    // Mapping scaffolds: one scaffold per reference, mapping contigs, consensus signals and the
    // reference status files ("JovRefStatus.txt", ".RefStatusMetadata").
    void buildMapScaffolds();
    /// Sorts the records (more unique reads first, then by reference) and writes both files.
    void writeRefStatusFiles(std::vector<RefStats>& stats);
    /// Reads loaded per batch of the mapping walk for a store of numReads reads.
    static int mapBatchReadLimit(int numReads);

private:
    std::vector<std::vector<std::pair<int, int>>> edgeScratch_;  ///< per walk depth, reused
    std::set<ChordNodePtr> sideScratch_;                         ///< read sides, reused
    std::vector<ChordNodePtr> orderScratch_;                     ///< nodes in removal order, reused

    bool isOneToOne(ChordEnd end) const;
    void releaseChains(int scaffoldId);
    void addChainRecord(int from, int to);
    void growChainTables(int scaffoldId);
    void refreshChordMarks(Scaffold* t);
    ChordRegion contigRegion(Chord* c, int scaffoldId, int contigNum, bool flip);
    int finalContigNum(int contigNum, int& lastFinal);
};
