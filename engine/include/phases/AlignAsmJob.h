#pragma once
#include <cstdint>
#include <vector>

#include "chords/ChordNode.h"
#include "util/stringbuffer.h"

class DiffAlign;
class LongOverlapper;
class LongSeedTable;
class Overlapper;
class SeedTable;
class SeqCache;
class Timer;

/// One de novo alignment job: one query read with its overlaps, passed between the main
/// thread and the update threads. Owns its overlap finder (an Overlapper over a seed table, or
/// a LongOverlapper over a long seed table).
class AlignAsmJob {
public:
    uint8_t jobNumber = 0;                     ///< 1 for the first job of a pass, then 2, ...
    Overlapper* overlapper = nullptr;          ///< owned
    LongOverlapper* longOverlapper = nullptr;  ///< owned
    Timer* timer = nullptr;                    ///< not owned; null in the de novo pass
    int stage = 0;                             ///< 0 cleared, 2 out with an update thread, 1 held
    bool findFirst = false;                    ///< find and filter before the update
    int groupId;                               ///< scheduler group; also the chord locking id
    bool lockFailed = false;
    int conflictGroupId = 0;                   ///< holder of the blocking read or chord, or INTNULL
    int queryId;                               ///< INTNULL while the job holds no query
    stringbuffer querySeq;                     ///< the query's bases
    int queryRangeStart = 0, queryRangeEnd = 0;
    std::vector<DiffAlign*> overlaps;          ///< records of the finder's pool
    std::vector<DiffAlign*> selfOverlaps;
    bool containFlag = false;                  ///< the query lies inside a longer read
    bool force = false;
    std::vector<int> lockedSeqIds;             ///< reads whose lock entry this job set, query first
    std::vector<int> changedSeqIds;            ///< reads completed with the query
    ChordNodePtr nodeJobList;                  ///< nodes deleted by the job's last update
    /// How the job's run in a round ended, for the scheduler's calls after the round.
    enum Outcome { PASSED, UPDATED, LOCK_FAILED };
    Outcome outcome = PASSED;

    /// With a seed table: an Overlapper over it (reading subject bases from the store when
    /// one is given); otherwise a LongOverlapper over the long seed table and the store.
    AlignAsmJob(SeedTable* seedTable, LongSeedTable* longSeedTable, SeqCache* seqCache);
    ~AlignAsmJob();
    AlignAsmJob(const AlignAsmJob&) = delete;
    AlignAsmJob& operator=(const AlignAsmJob&) = delete;
};
