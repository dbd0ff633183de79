/*
 * Gives each job its own overlapper, of the kind that fits the seed table passed in, and frees it
 * with the job.
 */
#include "phases/AlignAsmJob.h"

#include "overlap/LongOverlapper.h"
#include "overlap/Overlapper.h"
#include "util/Failure.h"
#include "util/IntNull.h"

AlignAsmJob::AlignAsmJob(SeedTable* seedTable, LongSeedTable* longSeedTable, SeqCache* seqCache)
    : groupId(INTNULL), conflictGroupId(0), queryId(INTNULL), querySeq(128), nodeJobList() {
    // The seed table wins if both are given, and the long one is then ignored.
    if (seedTable != nullptr) {
        overlapper = new Overlapper(seedTable);
        overlapper->seqCache = seqCache;
        overlapper->useSeqBasesFlag = seqCache != nullptr;
    } else {
        SAFE_ASSERT(longSeedTable != __null);
        if (longSeedTable != nullptr) longOverlapper = new LongOverlapper(longSeedTable, seqCache);
    }
}

AlignAsmJob::~AlignAsmJob() {
    delete overlapper;
    delete longOverlapper;
}
