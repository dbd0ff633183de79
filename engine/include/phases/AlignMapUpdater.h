#pragma once
// Mapping's per-read updates on threads of their own, each read once every earlier read that
// may touch one of its chords has been applied.
#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

#include "util/KeyOrderGate.h"
#include "util/ThreadMutex.h"

class AlignMapJob;
class AlignMapStatsRecord;
class AlignPhase;
class ChordMatrix;
class DiffAlign;
class Sequence;

/// What a read's update leaves for the main thread, which applies it in read order.
struct MapReadEffects {
    bool repeat = false;    ///< read store flag 0x04
    bool chimeric = false;  ///< read store flag 0x08
    bool complete = false;  ///< read store flag 0x20
    int numUsed = 0;        ///< added to the phase's pendingNumUsed
    void clear() { *this = MapReadEffects(); }
};

/// One read in flight.
struct MapReadTask {
    AlignMapJob* job = nullptr;
    Sequence* seq = nullptr;  ///< pinned by its job only until the read's update finishes
    int seqId = -1;
    bool resolved = false;
    std::vector<std::vector<DiffAlign*>> groups;  ///< capacity kept from read to read
    size_t numGroups = 0;                         ///< groups in use
    uint32_t elemFrom = 0, elemTo = 0;            ///< the read's alignments in the job's list
    const int* keys = nullptr;                    ///< in the job's readKeys
    size_t numKeys = 0;
    AlignMapStatsRecord* record = nullptr;
    MapReadEffects effects;
};

/// Per reference, the chords its bases lay in when mapping started, by position: a read's keys
/// are the chords its update reads or changes. Chords split later hold parts of their parent's
/// positions, so the keys of the first chords cover them.
class MapChordKeys {
public:
    /// False (and no keys) when some reference base lies in no chord: updates may then make
    /// chords from the reference, which runs only on one thread.
    bool build(ChordMatrix* matrix, int numRefs);
    size_t numKeys() const { return size_t(numKeyIds); }
    /// Appends the keys of an alignment over reference positions [lo, hi]: the chords from
    /// where the walk of the reference fill starts (an index node before lo) through hi, and
    /// the chord after, which an insertion after the last base may go to.
    void add(int refId, int lo, int hi, std::vector<int>& keys) const;

private:
    struct Span {
        int lo, hi, key;
    };
    struct Ref {
        std::vector<Span> spans;    ///< ascending, disjoint
        std::vector<int> walkFrom;  ///< per index node of the reference: its first position
    };
    std::vector<Ref> refs;
    int numKeyIds = 0;
};

class AlignMapUpdater {
public:
    /// Reads in flight at most: behind the oldest unfinished one, and fewer than the statistics
    /// records, each of which a read holds from its dispatch to its retirement. Wide enough that
    /// one slow read does not stall the reads after it.
    static constexpr size_t kSpan = 960;
    /// Finished reads retired at once while reads are handed out.
    static constexpr int64_t kRetireRun = 16;
    /// Reads handed to the gate at once, under one lock.
    static constexpr size_t kAddRun = 32;

    /// `maxJobs`: jobs held at once (reads not all updated); more would leave the searches
    /// none to fill.
    AlignMapUpdater(AlignPhase* phase, MapChordKeys* keys, int numThreads, size_t maxJobs);
    ~AlignMapUpdater();  ///< joins the threads; every task must have been retired
    AlignMapUpdater(const AlignMapUpdater&) = delete;
    AlignMapUpdater& operator=(const AlignMapUpdater&) = delete;

    /// Search workers: fills the job's readKeys and readKeyEnd from its alignments.
    void findKeys(AlignMapJob* job) const;
    /// Main thread: hands out every read of a finished job in order, retiring reads as they end.
    void dispatch(AlignMapJob* job);
    /// Main thread: retires every read in flight and gives back their jobs.
    void drainAll();

    // Update threads.
    void work();

private:
    class Worker;
    struct HeldJob {
        AlignMapJob* job;
        int64_t end;  ///< one past the order of its last read
    };
    AlignPhase* phase;
    MapChordKeys* chordKeys;  ///< owned
    KeyOrderGate gate;
    std::vector<Worker*> workers;
    std::vector<MapReadTask> tasks;  ///< per order modulo kSpan
    ThreadMutex jobsMutex;           ///< guards jobs; held while a job is handed back
    std::deque<HeldJob> jobs;        ///< jobs in flight, in order
    /// End of the oldest job in flight (none: the largest order): the update that finishes
    /// it hands it back.
    std::atomic<int64_t> handBackAt;
    std::atomic<bool> handingBack{false};  ///< an update thread is giving jobs back
    size_t maxJobs;
    int64_t nextOrder = 0;  ///< reads set up
    int64_t added = 0;      ///< reads handed to the gate; the rest wait for their run
    int64_t retired = 0;    ///< every read below this is retired
    std::vector<const int*> runKeys;  ///< per read of the run: its keys
    std::vector<size_t> runSizes;

    /// Groups of a read's alignments [from, to) of the job's list, as the search made them.
    static size_t _groups(const AlignMapJob* job, uint32_t from, uint32_t to,
                          std::vector<std::vector<DiffAlign*>>& groups);
    /// Hands the reads set up and not yet in the gate to it at once.
    void _addRun();
    /// Retires the reads below `upTo` (all finished) in order.
    void _retire(int64_t upTo);
    /// Any thread: gives back, in order, the jobs whose reads have all finished.
    void _handBack();
    /// Update threads: the same, unless another one is at it (it looks again once done).
    void _tryHandBack();
    /// Retires until every read below `order` is retired.
    void _retireAll(int64_t order);
};
