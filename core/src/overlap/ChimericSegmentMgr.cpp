/*
 * Collects segments and serves them grouped by sequence, each group ordered by subject and then
 * query start. Adding only marks the order as stale; the reading methods call prep, which sorts
 * and rebuilds the index of group starts when needed.
 */
#include "overlap/ChimericSegmentMgr.h"

#include <algorithm>

#include "util/Failure.h"

bool ChimericSegmentMgr::sortChimericSegmentsFn(const ChimericSegment& a, const ChimericSegment& b) {
    if (a.seqId != b.seqId) return a.seqId < b.seqId;
    if (a.subjId != b.subjId) return a.subjId < b.subjId;
    return a.queryStart < b.queryStart;
}

void ChimericSegmentMgr::addSegment(const ChimericSegment& seg) {
    segments.push_back(seg);
    prepared = false;
}

void ChimericSegmentMgr::prep() {
    if (prepared) return;
    // Stable, so that equal keys keep their insertion order whatever the sort does.
    std::stable_sort(segments.begin(), segments.end(), sortChimericSegmentsFn);
    firstIndex.clear();
    // Records where each sequence's run begins. For seqIds 3,3,7 the entries are 3 to 0 and 7 to
    // 2.
    for (size_t i = 0; i < segments.size(); ++i)
        if (i == 0 || segments[i].seqId != segments[i - 1].seqId)
            firstIndex[segments[i].seqId] = int(i);
    prepared = true;
}

// The reference points into the shared list, so it must not be held across a later addSegment,
// which can move or reorder the elements.
const ChimericSegment& ChimericSegmentMgr::getSegment(int seqId, int k) {
    prep();
    auto it = firstIndex.find(seqId);
    if (it == firstIndex.end() || k < 0 || k >= getNumSegmentsForSeq(seqId))
        safeAssert("false", __FILE__, __LINE__, __PRETTY_FUNCTION__);
    return segments.at(size_t(it->second + k));
}

int ChimericSegmentMgr::getNumSegmentsForSeq(int seqId) {
    prep();
    auto it = firstIndex.find(seqId);
    if (it == firstIndex.end()) return 0;
    // A group ends where the next key's group begins, which needs firstIndex to iterate in the
    // same ascending order as the sort.
    auto next = std::next(it);
    const int end = next == firstIndex.end() ? int(segments.size()) : next->second;
    return end - it->second;
}

int ChimericSegmentMgr::getNumSeqs() {
    prep();
    return int(firstIndex.size());
}

void ChimericSegmentMgr::writeAll(FILE* fp) {
    prep();
    for (const ChimericSegment& s : segments)
        fprintf(fp, "%d\t%d\t%d\t%d\t%d\t%d\t%d\n", s.seqId, s.subjId, s.queryStart, s.queryEnd,
                s.subjStart, s.subjEnd, s.numDiffs);
}
