#pragma once
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "chords/ChordNode.h"
#include "phases/SeqInfo.h"
#include "readstore/StringSet.h"
#include "util/stringbuffer.h"

class AlignUpdate;
class ChordMatrix;
class Context;
class Logger;
class PairwiseStats;
class SeqCache;
class TagChordNode;
class TagOverlapper;
class TagPhaseJob;
struct TagMatch;

/// The tag phase: maps short reads (tags) onto the chord graph (reference chords in mapping,
/// chord consensi in assembly) with threaded seed searches, then adds the placed tags to the
/// chords on the main thread in tag order, so the graph does not depend on the thread count.
class TagPhase {
public:
    static constexpr int BATCH_SIZE = 100;     ///< chords or reference nodes per search job

    Context* context;               ///< borrowed
    ChordMatrix* matrix;            ///< borrowed
    SeqCache* seqCache;             ///< the matrix's read store; borrowed
    AlignUpdate* alignUpdate;       ///< owned; adds the tags to the chords
    PairwiseStats* stats;           ///< borrowed
    Logger* logger;                 ///< owned, no targets: only serves alignUpdate
    std::vector<SeqInfo> tagInfos;  ///< one per tag, ascending read id; the index is the tag index
    std::vector<int> mainSeqChanges;  ///< tag indices, appended at every change of a global record
    StringSet tagSeqs;              ///< bases of tag k under id k
    bool stateChanged = false;      ///< tags were added to the chords

    /// Global chains taken out of their records, each with the change-list length at that time;
    /// freed once every job in flight has copied past it.
    std::deque<std::pair<int, TagChordNode*>> discardedChains;
    std::vector<TagPhaseJob*> jobsInFlight;  ///< jobs handed to the search threads

    TagPhase(Context* context, ChordMatrix* matrix, PairwiseStats* stats);
    /// Frees no TagChordNode (removeTags has freed them).
    ~TagPhase();
    TagPhase(const TagPhase&) = delete;
    TagPhase& operator=(const TagPhase&) = delete;

    /// The whole phase.
    void mapTags();
    /// Frees every node of every chord's tag list and empties the lists.
    void removeTags();
    /// Recounts the four pair-status counters of every read file.
    void countPairStatus();

    // Threaded search.
    /// Searches every chord (or reference node) for tag placements with the project's thread
    /// count; returns once every job is merged and every thread has ended.
    void doPairedMapping(TagOverlapper* index, int maxTagLength, Logger* logger);
    void doPairedMapping(TagOverlapper* index, int maxTagLength, Logger* logger, int numThreads);
    /// Main thread: copies the global changes the job has not seen; empties its batches.
    void jobSetup(TagPhaseJob* job);
    /// Main thread: merges the job's changed records into the global records.
    void jobFinish(TagPhaseJob* job);
    /// Search thread: scans the job's batch.
    void jobSearch(TagPhaseJob* job);

    // Scanning and seed matching (search thread, one job).
    void pairMapChord(TagPhaseJob* job, int chordId, int direction, int startCol, int mode, ChordNodePtr node,
                      int maxTagLength);
    bool pairCheckForMatches(TagPhaseJob* job, int position);
    /// False only when each side of the seed needs at least two edits. tagOffset and scanPos
    /// are 1-based and pair the seed's first bases.
    static bool quickThreeDiffTest(const char* tag, int tagLen, int tagOffset, int reverse, const char* scan,
                                   int scanLen, int scanPos);
    /// The placement chain of one alignment of the tag at scan position pos; null for none.
    TagChordNode* makeNodes(TagPhaseJob* job, int seqId, const char* text, int tagLen, const TagMatch& match,
                            const stringbuffer& scan, int pos, int minLength);

    /// Adds the placed tags to the chords (main thread, no search running).
    void addTagsToChords(Logger* logger);
    /// Last tag position b of the first piece and first position c of the second of a junction
    /// tag l..m, from the two extensions' ends and difference counts.
    static std::pair<int, int> junctionSplit(int b, int c, int diff1, int diff2, int l, int m);

    /// True when the two chains are the same placement of one tag; a null chain equals nothing.
    static bool equalNodes(const TagChordNode* a, const TagChordNode* b);
    /// Frees every node of the chain.
    static void freeChain(TagChordNode* chain);
    /// Number of nodes of the chain.
    static int chainLength(const TagChordNode* chain);
    /// Frees the discarded chains no job in flight can see any more (all when none is).
    void freeDiscardedChains();

private:
    /// A read in the read store's short-read range that is not yet complete.
    bool _isTag(int seqId) const;
    /// Index, search, addition and statistics of the tags (steps after counting them).
    void _mapTags(int64_t tagCount, int maxTagLength);
    /// Chord consensus over all columns, '-' for gap columns (assembly: detangle consensus).
    void _chordConsensus(int chordId, stringbuffer& out);
    /// Keeps a discarded global chain readable for the jobs that may still compare against it.
    void _discardGlobalChain(TagChordNode* chain);
};
