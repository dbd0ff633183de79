/*
 * Prepares one search job and resets its scan; the scanned bases and their chord and column lists
 * must be emptied together.
 */
#include "phases/TagPhaseJob.h"

TagPhaseJob::TagPhaseJob(TagOverlapper* index, int tagCount, int maxTagLength)
    : overlapper(index), maxTagLength(maxTagLength), scanSeq(128), jobseqs(size_t(tagCount > 0 ? tagCount : 0)) {
    scanChords.reserve(500);
    scanCols.reserve(500);
    nodeBatch.reserve(100);
    chordBatch.reserve(100);
}

TagPhaseJob::~TagPhaseJob() {}

void TagPhaseJob::clearScan() {
    scanSeq.clear();
    scanChords.clear();
    scanCols.clear();
}
