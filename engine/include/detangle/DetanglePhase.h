#pragma once
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "align/DiffAlign.h"
#include "chords/ChordConst.h"
#include "chords/ChordNode.h"
#include "chords/Ptr.h"
#include "util/stringbuffer.h"

class Chord;
class ChordEdge;
class ChordMatrix;
class Context;
class DiffUtil;
class Logger;
class Scaffold;
class ScaffoldList;
class SeqCache;
typedef Ptr<ChordEdge> ChordEdgePtr;

/// One stretch of a contig from one chord, as the edit index gives it.
struct ContigRegion {
    int chordId = 0;
    int startCol = 0;
    int endCol = 0;  ///< not included
};

/// One contig of the edit index: its number, consensus line and regions in contig order.
struct ContigInfo {
    int number = 0;
    std::string consensus;
    std::vector<ContigRegion> regions;
};

/// The chord of a contig's 5' end (end 0), 3' end (1) or whole single-chord contig (-1);
/// INTNULL, with a warning naming the line, when it has none.
int getContigChordId(const std::vector<ContigInfo>& index, int contig, int end, const stringbuffer& line);

/// The detangle phase of an assembly: drops the reads the chord graph cannot hold, splits chords
/// where reads enter or leave inside them, and resolves forks, bubbles, loops and dead ends
/// level by level so that long unbranched chains of chords remain. Main thread only, while no
/// worker runs; the operations share member scratch and are not reentrant. An operation's true
/// result means it changed the graph at the chord it was given.
class DetanglePhase {
public:
    Context* context;          ///< not owned
    ChordMatrix* chordMatrix;  ///< not owned
    SeqCache* seqCache;        ///< the matrix's read store, not owned
    Logger* logger;            ///< the detangle log; no target unless detangle debug output is on
    int avgDepth;              ///< set by detangleGraph only; edit commands must not read it
    float avgDiff;             ///< percent of reads unlike the column consensus; only printed
    bool verbose;
    bool largeGenome;
    DiffUtil* diffUtil;        ///< owned
    /// Filled by the scaffold gap detangling, read by the gap joining.
    std::vector<std::pair<std::pair<int, int>, std::pair<int, int>>> scaffoldGapEnds;

    DetanglePhase(Context* context, ChordMatrix* chordMatrix);
    ~DetanglePhase();
    DetanglePhase(const DetanglePhase&) = delete;
    DetanglePhase& operator=(const DetanglePhase&) = delete;

    // Driver.
    /// Runs the whole phase; `changed`: the align phase changed the graph in this run.
    void detangleGraph(bool changed);
    /// A new chord holding the read's positions start .. end - 1 (at most 200); the position
    /// after the last base taken.
    int addSeqToNewChord(int seqId, int start, int end, int flip);
    // Steps of detangleGraph, in their order.
    /// Phases 1, 1a and 1b: gapped reads (dropped, or filled with urt), thin edges and stubs
    /// next to thick chords, edges inside chords.
    void phase1(int tracedSeq);
    /// Phase 2: edge checks, and reads passing one chord twice in a row.
    void phase2();
    /// avgDepth and avgDiff of the graph's long chords.
    void computeAverages();
    /// One round of a phase; `changed` is set when the cascade changed the graph.
    void runRound(int level, int phase, int round, int tracedSeq, std::string& lastSignature, bool& changed);
    /// The cascade of one visit; true on the first operation that changed the graph.
    bool cascade(Chord* chord, int level, int phase, int round);
    /// One operation of the cascade (its code and chord end) on the chord.
    bool cascadeStep(int op, int end, Chord* chord, int level, int round);
    /// Dead-end chains and small loose chords go; every other chord is trimmed.
    void finalPass();
    /// Descending node counts.
    static bool seqCntSortFn(std::pair<int, int> a, std::pair<int, int> b) { return a.second > b.second; }

    // Chord end checks and edge splitting.
    bool edgeCheck(Chord* chord);
    bool splitChordByEdges(Chord* chord, bool flag);
    bool packchord(Chord* chord);
    bool skipChord(int chordId);
    int getChainDistance(Chord* chord, int end, int limit);
    static bool endPosSortFn(ChordNodePtr a, ChordNodePtr b);
    bool finalDeadend(Chord* chord, int end, int level);
    bool finalDiamond2(Chord* chord, int end, int level);
    bool checkAndUnzip(Chord* chord, int end, std::vector<ChordNodePtr>& nodes,
                       std::vector<std::pair<int, int>>& pairs, ChordEnd other);

    // Reads at chord ends.
    /// Bases of the read's side beyond `end` (across) or of the node and the rest (near),
    /// summed until the total exceeds maxDist; 0 for a node out of its chord.
    int getSeqDistToEnd(ChordNodePtr cn, int end, int across, int maxDist);
    void getNodesToEnd(ChordNodePtr cn, int end, int across, std::set<ChordNodePtr>& out);
    /// Cuts each listed node's read at `end` of its chord: the shorter side goes, or the read
    /// as an outlier when neither side is under half of the other.
    void divideSeqs(const std::vector<ChordNodePtr>& cns, int end);
    /// Takes the nodes out of their chords in read and position order: the crossings the
    /// removals make again then fall in the same order whatever the nodes' pool handles are.
    void removeNodes(const std::set<ChordNodePtr>& nodes);

    // Dividing chords.
    bool divide(Chord* chord, int level);
    bool divideNodesFromChords(const std::set<ChordNodePtr>& nodes);
    int getNumNonDuplicates(const std::vector<int>& ids);
    bool areDuplicates(int id1, int id2);

    // Outlier reads.
    bool outlier(Chord* chord, int level, int round);

    // Blow-outs and loop unrolling.
    bool blowoutSmall2(Chord* chord, int level);
    bool finalBlowout(Chord* chord, int level);
    bool unroll(Chord* chord);
    bool unrollBigLoop(Chord* chord, int level);

    // Triangles and diamonds: small bubbles at a chord end.
    bool triangle(Chord* chord, int level);
    bool finalTriangle(Chord* chord, int end, int level);
    bool diamond(Chord* chord, int end, int level);
    bool diamond2(Chord* chord, int end, int level);
    bool finalDiamond(Chord* chord, int end, int level);

    // Flow splitting: a chain of shared chords gets a private copy for the reads of one input.
    bool splitFlow(Chord* chord, int level);

    // Path splitting: the reads of one branch that carry their own base differences get a
    // private path through the shared chords.
    bool splitFlow2(Chord* chord, int end, int level);
    /// Divides out of the path's inner chords the reads entering at either end and staying on it.
    bool splitPath(const std::vector<ChordEnd>& path);
    /// Whether the read, followed backwards from the node, keeps to the path.
    bool testPath(ChordNodePtr node, const std::vector<ChordEnd>& path);

    // Shifting: a short read piece in one branch that fits another branch better is detached.
    bool shift(Chord* chord, int level);

    // Unzipping.
    bool unzip(Chord* chord, int level, bool doChangeFlag, bool flag);
    /// Traces where the reads of a single-edge end split up; never changes the graph.
    bool unzip2(Chord* chord, int level);

    // Zipping chord ends.
    bool zipChord(Chord* chord, int level, bool doChangeFlag, int end);
    bool deadendchord(Chord* chord, int level, bool zipThick);
    bool zipthischord(Chord* chord, int end, bool relaxed);
    /// zipType: the level 1 to 4, or ZIP_EXACT.
    static bool zipMatch(int qlen, int slen, int qn, int sn, int columns, int mismatches, int zipType);
    int maxScoreDiff(const stringbuffer& query, const stringbuffer& subject, DiffAlign& record);
    static constexpr int ZIP_EXACT = 0;

    // Contig edits (edit file commands; the contig phase's gap editor calls the operations).
    /// Reads the edit index and the recorded paths of the last finish-mode output and the edit
    /// file, applies their commands and packs the chords.
    void editGraph(const std::string& editPath);
    void editJoin(int contig1, int chordId1, int end1, int count1, int contig2, int chordId2, int end2, int count2,
                  std::set<int>& edited);
    void editConcatenate(int contig1, int chordId1, int end1, int contig2, int chordId2, int end2,
                         std::set<int>& edited);
    void editMerge(int contig1, int chordId1, int contig2, int chordId2, bool flip, std::set<int>& edited);
    void editRemoveChord(int contig, int chordId, std::set<int>& edited);
    void editDivideEdge(int contig1, int chordId1, int end1, int contig2, int chordId2, int end2, std::set<int>& edited);
    void editRemoveEdge(int contig1, int chordId1, int end1, int contig2, int chordId2, int end2, std::set<int>& edited);
    void editSplit(int contig, int chordId, int contigA, int chordIdA, int endA, int contigB, int chordIdB, int endB,
                   std::set<int>& edited);
    /// `end` 0 or 1, or -1 for both ends.
    void editBlowoutEdges(int contig, int chordId, int end, std::set<int>& edited);
    /// False when an end edge of the path is missing.
    bool editSplitPath(const std::vector<ChordEnd>& path, std::set<int>& edited);

    // Scaffold gaps at level 4 (read pairs): gap detangling over temporary pair scaffolds, the
    // large-genome sub-assembly of unaligned mates, raw chord-end extension and gap joining.
    /// One read near a gap whose mate lies in no chord.
    struct UnalignedRead {
        int seqId;
        int distance;  ///< consensus characters of the chords between it and the gap
        int otherId;
    };
    /// Phase 1 or 2 of the level with its progress lines (read pairs present).
    void scaffoldGapPhase(int level, int phase);
    /// Phase 1 of level 4: builds pair scaffolds of the graph and works on their gaps; the
    /// paired-end library statistics are left as they were.
    void detangleScaffoldGaps();
    /// The first pass over the gaps of the list: free ends of short gaps recorded, dead-end
    /// branches beside an edge removed, competitors of a covered gap cut off.
    void detangleGapsOfScaffolds(ScaffoldList* list);
    /// The large-genome pass: unaligned mates of reads near each free gap are assembled into
    /// it; scaffoldGapEnds then holds the short gaps still free.
    void subassembleScaffoldGaps(ScaffoldList* list);
    /// The reads near gap region j of the scaffold whose unaligned mates qualify for its
    /// sub-assembly, in the order found (valid until the next call).
    const std::vector<UnalignedRead>& gatherGapReads(const Scaffold* s, int j);
    /// Phase 2 of level 4 (stopjoin): joins recorded gaps whose extended ends overlap.
    void joinScaffoldGaps();
    /// Grows the chord past its 3' end with untrimmed read bases; the extension chord or null.
    Chord* rawExtension(Chord* chord, int end);
    /// The extension's chord updater, made on first use.
    struct GapTools;
    struct GapToolsFree {
        void operator()(GapTools* t) const;
    };

    /// "5'" for end 0, "3'" for end 1.
    static const char* endLabel(int end) { return end == 1 ? "3'" : "5'"; }

private:
    bool debugOutput() const;
    /// The read's node across end `end` of cn's chord, null when the read ends there.
    ChordNodePtr nodeAcross(ChordNodePtr cn, int end) const;
    /// The nodes of the chord's reads crossing the edge, seen from (chord, end), into out.
    static void edgeNodes(ChordEdgePtr edge, ChordEnd at, std::vector<ChordNodePtr>& out);
    void summary(Chord* chord, bool brief);
    void markOutlier(int seqId);
    void traceRead(int seqId, std::string& lastSignature);
    void writeStartupFiles();
    /// Prints the "Counts:" line of chords and columns.
    void printCounts();
    /// The zip cut point of a branch entered at junction end b taking n consensus columns.
    int zipCutPoint(Chord* chord, int b, int n) const;
    void zipSplit(Chord* chord, int b, int p);
    void orientedConsensus(Chord* chord, int junctionEnd, stringbuffer& out);
    /// An agreeing stretch of two oriented consensus strings: bases of each, counts and rows.
    struct ZipStretch {
        int qn = 0, sn = 0, ident = 0, diff = 0;
        std::string q, s;
    };
    /// Keeps columns 0 to k, lowering the counts for every dropped column.
    static void cutStretch(ZipStretch& z, int k);
    /// Walks the rows back until neither side holds more than 100 bases.
    static void limitZip(const std::string& q, const std::string& s, int& qn, int& sn);
    /// One read followed by splitFlow.
    struct FlowNode {
        ChordNodePtr startNode;  ///< in the flow's start chord; null for a read that begins inside the chain
        ChordNodePtr entryNode;  ///< the read's first node inside the chain
        ChordNodePtr nextNode;   ///< the read's frontier node
        int startEnd = 0;        ///< end of startNode's chord through which the read enters the chain
        int nextEnd = 0;         ///< end of nextNode's chord through which the read leaves it
        int startLength = 0;
        int nextLength = 0;
        int endIndex = 0;        ///< the chain chord (index in the end list) where the read joined
    };
    bool flowIsLong(const FlowNode& f, int level, int minFlank) const;
    /// Follows the flow of one input edge (xE the input chord's end); true when it split.
    bool flowCheck(Chord* chord, int c, ChordEdgePtr edge, ChordEnd xE, int level, int minFlank, int chainLimit,
                   int lengthLimit);
    /// Divides the chain along the flow found by flowCheck.
    void flowSplit();
    /// Variants (column, letter) the node was asked about (considered) and shows (matched);
    /// per-variant sums into counts when given.
    void classifyNode(Chord* k, ChordNodePtr n, const std::vector<std::pair<int, char>>& v,
                      std::vector<std::pair<int, int>>* counts, int& considered, int& matched);
    int variantWeight(Chord* k, const std::vector<std::pair<int, char>>& v) const;
    /// splitFlow2's report and split at chord n; a PathSplit code.
    int pathSplitAt(int bid, int a, Chord* n, ChordEnd nE, int forwardOutliers);
    /// Reads the edit index; false when it is incomplete (what was read stays in index).
    bool readEditIndex(const std::string& path, std::vector<ContigInfo>& index);
    void applyEditLine(const std::vector<ContigInfo>& index, const stringbuffer& line, std::set<int>& alreadyEdited,
                       std::set<int>& edited);
    /// False, with a warning, for a single-chord contig whose chord reads reversed against the
    /// index (the graph of a run that never flipped its chords).
    bool endsMatchIndex(const stringbuffer& line, const std::vector<ContigInfo>& index, int contig, int chordId);
    /// Whether the node's read continues across end `end` of its chord.
    bool continuesAcross(ChordNodePtr cn, int end) const;
    /// Cuts a chord of more than 30 columns down to the stretch at its end `facing`.
    void cutNextTo(Chord* chord, int facing);
    /// Divides the chord by the edges at `end`, fewest reads first; the pieces' ids, the chord last.
    void divideByEdges(Chord* chord, int end, std::vector<int>& pieces);
    /// Aligns two middle chords' columns as read from their shared end into diaQ and diaS; the
    /// columns (0: none, -1: a row lost bases) and the differing columns in d.
    int diamondAlign(Chord* x, int xEnd, Chord* y, int yEnd, bool singleRule, int& d);
    /// The two chords' column texts in diaStr1 and diaStr2 (the second reverse complemented
    /// when flip), the alignment rows diaQ and diaS cleared.
    void loadChordPair(const Chord* x, const Chord* y, bool flip);
    bool diamondMerge(Chord* x, int xEnd, Chord* y, int yEnd);
    /// Cuts both branches at their points and merges them; false when refused or failed.
    bool zipMerge(Chord* c1, int e1, int p1, Chord* c2, int e2, int p2, bool sharedReadTest);

    // Scaffold gaps: helpers, and scratch reused per gap.
    void examineScaffoldGap(const Scaffold* s, int j);
    /// Mates of reads in the chord of a walk (reverse reads on the left side) into gapReads.
    void collectUnalignedMates(Chord* chord, bool left, int distance);
    GapTools& gapTools();
    std::unique_ptr<GapTools, GapToolsFree> gapToolsPtr;
    std::vector<int> gapSetA, gapSetB;
    std::set<int> gapMates, joinUsed;
    std::vector<ChordNodePtr> gapNodes;
    std::vector<UnalignedRead> gapReads;
    stringbuffer joinS1{128}, joinS2{128}, joinA1{128}, joinA2{128};
    std::vector<int> joinCols1, joinCols2;
    std::vector<int> joinMismatch;
    stringbuffer rawCons{128}, rawUntrimmed{200}, rawTailBuf{128};
    std::vector<int> rawCols;
    std::set<int> rawTried;
    std::vector<ChordNodePtr> rawCands;
    std::vector<std::string> rawTails;
    std::vector<char> rawTaken;
    std::vector<std::pair<int, int>> rawAdded;
    std::vector<unsigned char> rawScores;
    DiffAlign rawAlign, rawMaxAlign;

    // Scratch, grown on first use and kept.
    std::vector<int> workIds;
    std::vector<ChordNodePtr> nodeBuf, nodeBuf2;
    std::vector<std::vector<ChordNodePtr>> edgeLists;
    std::set<ChordNodePtr> sideSet, handledSet, divideSet;
    std::vector<ChordNodePtr> removeOrder;
    std::vector<int> depthBuf;
    std::vector<std::pair<int, ChordNodePtr>> groupBuf;
    std::vector<ChordNodePtr> groupNodes;
    std::vector<char> markBuf;
    const std::set<int> noChords;  ///< the empty keep-set of whole-read removals
    stringbuffer seqBuf{200};
    stringbuffer zipQ{128}, zipS{128}, zipS1{128}, zipS2{128}, zipBest1{128}, zipBest2{128};
    DiffAlign zipAlign;
    ZipStretch zipBest;
    std::vector<std::pair<ChordEdgePtr, int>> zipCands;
    std::set<int> zipReads;
    std::vector<int> finalWork;
    stringbuffer triCons{128}, diaStr1{128}, diaStr2{128}, diaQ{128}, diaS{128};
    std::vector<int> triA, triB, triPaths;
    std::vector<std::pair<ChordEnd, ChordEnd>> diaRecords;
    std::vector<int> unzDepth, unzCharDepth, unzCalls;
    std::vector<std::vector<int>> unzSets;
    std::vector<std::vector<std::pair<int, char>>> unzSetCols;
    std::vector<ChordEnd> unzNoted;
    stringbuffer unzSeq{128};
    std::vector<stringbuffer> shiftCons;
    stringbuffer shiftPiece{128};
    DiffAlign shiftAlign1, shiftAlign2;
    std::vector<FlowNode> flowIn, flowOut, flowNew, flowConflict;
    std::vector<ChordNodePtr> flowInternal;
    std::vector<ChordEnd> flowEnds;
    std::vector<int> flowIds, flowInIdx, flowOutIdx, flowNewIdx;
    std::vector<std::pair<int, int>> flowCounts;
    std::set<int> flowRepeat, flowOutliers, flowSplitChords;
    std::vector<std::pair<ChordNodePtr, int>> flowNew2;
    std::vector<ChordEnd> pathP, pathP2;
    std::vector<int> pathS;
    std::map<std::pair<int, char>, int> pathHist;
    std::vector<std::pair<int, char>> pathVariants;
    std::vector<std::pair<int, int>> pathCounts;
    std::map<ChordEnd, int> pathReach;
    std::vector<ChordNodePtr> pathOthers, pathOne, pathDivide;
    std::set<ChordNodePtr> pathNodes;
    std::vector<ChordNodePtr> editNodes;
    std::map<std::tuple<int, int, int, int>, std::vector<ChordNodePtr>> editGroups;
    std::vector<std::pair<ChordEnd, ChordEnd>> editFiveEnds, editThreeEnds;
    std::vector<ChordEnd> editNewPath;
    std::vector<std::vector<ChordNodePtr>> editLists;
    std::vector<std::pair<int, int>> unzPath;
    std::map<ChordEnd, std::vector<ChordNodePtr>> unzNext;
};
