/*
 * Gives each job its own Overlapper, which uses sequence bases only when a SeqCache is supplied.
 */
#include "phases/AlignMapJob.h"

#include "overlap/Overlapper.h"

AlignMapJob::AlignMapJob(SeedTable* seedTable, SeqCache* seqCache) {
    overlapper = new Overlapper(seedTable);
    overlapper->seqCache = seqCache;
    overlapper->useSeqBasesFlag = seqCache != nullptr;
}

AlignMapJob::~AlignMapJob() { delete overlapper; }
