#pragma once
#include <vector>

#include "align/DiffAlignBuffer.h"
#include "align/DiffUtil.h"
#include "overlap/LongHit.h"
#include "overlap/LongHitRegion.h"
#include "overlap/SelfOverlaps.h"
#include "util/stringbuffer.h"

class DiffAlign;
class LongSeedTable;
class Logger;
class SeqCache;

bool sortHitsFn(const LongHit* a, const LongHit* b);

/// Overlap finder of the long-overlap pass of an assembly: one query read at a time against
/// every read of a long-read seed table. Step one collects and sorts the seed hits; step two
/// handles the query's self-alignments, then extends every hit and keeps the best accepted
/// alignment per subject. One per align job; one thread at a time.
class LongOverlapper {
public:
    using FalseOverlap = SelfOverlaps::FalseOverlap;

    LongSeedTable* seedTable;               ///< not owned
    SeqCache* seqCache;                     ///< not owned
    std::vector<LongHitRegion> regions;
    std::vector<LongHit*> hits;
    uint64_t hitCapacity = 0;               ///< records in hitArray
    LongHit* hitArray = nullptr;
    int queryId = -2;
    const char* queryName = nullptr;        ///< not owned
    stringbuffer querySeq;
    stringbuffer subjSeq;
    DiffAlignBuffer alignBuffer;
    DiffUtil diffUtil;
    float minIdentity;
    Logger* logger;                         ///< the table's long-overlap log; not owned
    SelfOverlaps self;                      ///< false overlaps, best self score, repeat units

    /// The process-wide self log "selflog.long.txt".
    static SelfOverlaps::SelfLog selflog;

    LongOverlapper(LongSeedTable* table, SeqCache* seqCache);
    ~LongOverlapper();
    LongOverlapper(const LongOverlapper&) = delete;
    LongOverlapper& operator=(const LongOverlapper&) = delete;

    void findOverlaps(int queryId, const stringbuffer& query, const char* name);
    /// Fills overlaps (emptied first). With from > 0 an alignment with queryStart >= from and
    /// queryEnd <= to is dropped.
    void doExtensions(std::vector<DiffAlign*>& overlaps, int from, int to);
    void addToOverlaps(std::vector<DiffAlign*>& overlaps, DiffAlign* align);
    void addToSelfOverlaps(DiffAlign* self, int queryLength);
    static void addToNewFalseList(std::vector<FalseOverlap>& list, int start, int end, int diffs) {
        SelfOverlaps::addToNewFalseList(list, start, end, diffs);
    }
    std::vector<FalseOverlap>& falseOverlapList() { return self.falseOverlapList; }
    int bestSelfScore() const { return self.bestSelfScore; }

private:
    std::vector<DiffAlign*> selfScratch;
    void _recycle(DiffAlign* a) { alignBuffer.release(a); }
};
