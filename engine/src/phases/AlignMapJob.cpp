#include "phases/AlignMapJob.h"

#include "overlap/Overlapper.h"

AlignMapJob::AlignMapJob(SeedTable* seedTable, SeqCache* seqCache) : nodeReserve() {
    overlapper = new Overlapper(seedTable);
    overlapper->seqCache = seqCache;
    overlapper->useSeqBasesFlag = seqCache != nullptr;
}

AlignMapJob::~AlignMapJob() { delete overlapper; }
