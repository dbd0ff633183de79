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
class DetanglePhase;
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

/// One placed read of a pair: where it lies and how far it is from the end it points to.
struct PAIR_HALF {
    int seqId = 0;
    int pairId = 0;           ///< the pair's left read
    int regionOffset = 0;     ///< distFromStart of its region
    int endDist = 0;          ///< from the read's start to the scaffold end it points to
    int dir = 0;              ///< 1: points to the 3' end, 0: to the 5' end
    Scaffold* scaffold = nullptr;
};

/// An unbranched run of chords, its outer ends and summed consensus length (repeat ripping).
struct ChainStruct {
    int startChord = 0, startEnd = 0;  ///< end 0 = 5', 1 = 3'
    int endChord = 0, endEnd = 0;
    int chainLength = 0;
};

/// A chain link between two scaffolds, kept in the phase's from- and to-lists.
struct chain_node {
    int scaffoldIdx;
    int otherIdx;
    chain_node* nextFrom;
    chain_node* nextTo;  ///< also the free-list link
};

bool sortByRefStats(RefStats a, RefStats b);
bool pairHalfSortFn(const PAIR_HALF& a, const PAIR_HALF& b);
bool scafIdxSortFn(std::pair<int, int> a, std::pair<int, int> b);
bool chainLenSortFn(ChainStruct a, ChainStruct b);
bool scafLenSortFn(std::pair<int, int> a, std::pair<int, int> b);

/// Isotig status codes shared by isogroup nodes, isotig scaffolds and the layout report.
namespace isotigStatus {
constexpr int OK = 0;
constexpr int NONE = 1;
constexpr int CYCLIC = 2;
constexpr int IG_THRESH = 3;
constexpr int IT_THRESH = 4;
constexpr int ICC_THRESH = 5;
constexpr int ICL_THRESH = 6;
constexpr int LIMIT = 7;
constexpr int EDGE_THRESH = 8;
constexpr int FILTER = 9;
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
    std::vector<bool> contigFlipped;   ///< per contig number at building; empty: flips not recorded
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
        bool usable = true;                  ///< false: too few reads for its ends' depths
    };
    /// One contig of the isogroup being built.
    struct IsogroupNode {
        std::vector<IsogroupEdge> edges[2];  ///< 5' and 3' edges
        int scaffoldIdx = INTNULL;           ///< its contig scaffold in the phase's list
        int contigNum = INTNULL;
        int length = 0;                      ///< columns
        uint8_t status = 0;
        int idx = 0;                         ///< own index in the isogroup
        int depth[2] = {0, 0};               ///< read depth at the 5' and 3' ends
        bool selfLoop = false;               ///< an end links back to the same contig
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

    // The phase's entry and its de novo sequences.
    /// Contigs and scaffolds (or isotigs, or one scaffold per reference), signals, read
    /// statistics, then the metrics section; returns writeMetrics' result.
    int buildScaffolds();
    void buildAsmScaffolds();
    /// The shortened sequence of the detangler's gap step: contigs, pairs and chains only.
    void buildDetangleScaffolds();
    /// "JovPairDistribution.txt": the paired-end libraries' distance report.
    void writePairDistribution();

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
    /// Threads that lay out the signal sections for a cpu setting (0: every online one); 0 lays
    /// them out on the calling thread.
    static int signalWorkers(int cpu, int online);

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

    // cDNA scaffolds: depth splitting, isogroups, isotigs and the cDNA sequence.
    /// Per isogroup of the laid-out isotig list: its place, component size, isotigs and bases.
    struct IsogroupSortInfo {
        int first = 0;
        int numContigs = 0;
        int numIsotigs = 0;
        int totalLength = 0;
    };
    /// More contigs first, then more isotigs, then more bases.
    struct IsogroupSortFnctr {
        bool operator()(const IsogroupSortInfo& a, const IsogroupSortInfo& b) const {
            if (a.numContigs != b.numContigs) return a.numContigs > b.numContigs;
            if (a.numIsotigs != b.numIsotigs) return a.numIsotigs > b.numIsotigs;
            return a.totalLength > b.totalLength;
        }
    };
    std::vector<std::set<int>> components;  ///< isogroups as sets of contig scaffold ids
    /// Contig scaffolds to isotig scaffolds: depth splitting (when on), isogroups, isotigs.
    void buildAsmCdnaScaffolds();
    /// Orders the isogroups of `list` (consumed), numbers isogroups, isotigs and contigs and
    /// installs the list; counts each contig once into large or small.
    void finishAsmCdnaScaffolds(ScaffoldList* list, const std::vector<std::set<int>>& comps, int& large, int& small);
    /// Cuts contigs where many reads start or end together; replaces the scaffold list.
    void splitScaffoldsByDepth();
    /// Scaffolds linked end to end, one set per isogroup, in the order of their first scaffold.
    void getConnectedComponents(std::vector<std::set<int>>& out);
    /// The isogroup graph of one component; false when the component is too large to walk.
    bool buildIsogroup(const std::set<int>& component);
    int getIsogroupNodeIdx(std::map<int, int>& idIdxMap, int scaffoldId);
    /// Every path of the isogroup from its free (or cut) ends into `isotigs`.
    void buildIsotigs();
    /// Continues `isotig` along `edges`; false when a limit ended the enumeration.
    bool traverseIsotig(const std::vector<IsogroupEdge>& edges, Isotig& isotig, int depth);


    // Contig pairs, pair and read flows, chaining rounds.
    /// A read-flow table record: the linked contig, its reads and their summed distance.
    struct sflow_node {
        int contig;
        int count;
        int distSum;
        sflow_node* next;
    };
    int largeContigCount = 0, largeContigBases = 0;
    int midContigCount = 0, midContigBases = 0;
    int smallContigCount = 0, smallContigBases = 0;
    std::vector<PairFlow> pairFlows;  ///< contig end -> contig, by read pairs
    std::vector<PairFlow> readFlows;  ///< contig end -> contig, by reads running through
    void asmBuildPairs();
    void setScaffoldPairs();
    void buildPairFlows(bool detangleMode);
    /// Chaining rounds of growing minimum length; true when any scaffolds were joined.
    bool chain();

    // Mapping scaffolds: one scaffold per reference, mapping contigs, consensus signals and the
    // reference status files ("JovRefStatus.txt", ".RefStatusMetadata").
    void buildMapScaffolds();
    /// Sorts the records (more unique reads first, then by reference) and writes both files.
    void writeRefStatusFiles(std::vector<RefStats>& stats);
    /// Reads loaded per batch of the mapping walk for a store of numReads reads.
    static int mapBatchReadLimit(int numReads);

private:
    std::map<int, int> isoIdIdxMap_;                            ///< scaffold id -> isogroup node
    std::vector<std::pair<int, int>> isoEnds_;                  ///< scaffold end edges, reused
    Isotig isoPath_;                                            ///< the isotig walk's path
    int isoContigCntThresh_ = 0, isoContigLenThresh_ = 0, isoCountThresh_ = 0;  ///< walk limits
    std::vector<PAIR_HALF> pairHalves_;  ///< reused by the pair builders
    /// A read's stay in one contig while its read flows are collected.
    struct FlowEntry {
        int contig;
        int exitEnd;
        int exitPos;
    };
    std::vector<FlowEntry> flowEntries_;
    void addPairHalves(Scaffold* s, const ChordRegion& r);
    void linkPairHalves();
    bool chainPass(int minlen);
    bool depthsAgree(Scaffold* a, Scaffold* b);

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

    // Repeat ripping, gap filling and the interactive gap dialogue.
public:
    FILE* termIn = stdin;    ///< the gap dialogue's commands
    FILE* termOut = stdout;  ///< the gap dialogue and the ripping and fill traces

    void ripChordMatrix();
    /// The unbranched chains, circular ones included, longest first; every mark left INTNULL.
    void buildRipChains(std::vector<ChainStruct>& chains);
    void fillGaps();
    /// Whole contigs that reads lead through from `from` to `to`; true with an empty path
    /// when the two ends are joined directly.
    bool fillSeqPath(Scaffold* scaffold, int gapIndex, int maxLen, ChordEnd from, ChordEnd to,
                     std::vector<std::pair<int, bool>>& contigPath, bool verbose);
    /// Runs the dialogue at every gap that single reads span, saves the state and ends the
    /// process (status 0).
    void editGaps();
    /// The dialogue for one gap; returns when the user ends it (or at the end of input).
    void editGap(Scaffold* scaffold, int gapIndex, DetanglePhase* detangler);
    /// The distinct read paths (chord id, 1 = reverse) of the reads spanning the gap, with
    /// their read counts, in order of first appearance.
    void getGapPaths(Scaffold* scaffold, int gapIndex, std::vector<std::pair<std::vector<ChordEnd>, int>>& paths);

private:
    std::vector<int> ripVisit_;             ///< per chord id: last extension that reached it
    std::vector<ChordNodePtr> ripNodes_;    ///< reads to split off or detach, reused
    bool termEnded_ = false;                ///< the dialogue met the end of its input

    int consensusLength(const Chord* c) const;
    bool isSimpleLink(ChordEnd end) const;
    void ripExtend(ChordEnd start, int serial);
    bool ripTraced(const Chord* c) const;
    void saveState();
    bool isLiveChord(int chordId) const;
    /// Runs one dialogue line: 0 ends the gap's dialogue, 1 done (show the gap again), -1 error.
    int gapCommand(const char* line, const std::vector<std::pair<std::vector<ChordEnd>, int>>& paths,
                   DetanglePhase* detangler);
};
