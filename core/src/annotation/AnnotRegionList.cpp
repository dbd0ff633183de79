#include "annotation/AnnotRegionList.h"

#include <algorithm>

bool AnnotRegionList::regionSortFn(const AnnotatedRegion* a, const AnnotatedRegion* b) {
    if (a->seqId != b->seqId) return a->seqId < b->seqId;
    if (a->start != b->start) return a->start < b->start;
    return a->end < b->end;
}

void AnnotRegionList::setupList() {
    // Stable, so that regions equal in all keys keep their insertion order on every run.
    std::stable_sort(begin(), end(), regionSortFn);
    // FIFO of (index, end): after the drops its front is the earliest region that can still
    // reach the current start, and every region before it ends before that start.
    std::vector<std::pair<int, unsigned int>> queue;
    queue.reserve(size());
    size_t head = 0;
    for (size_t i = 0; i < size(); ++i) {
        AnnotatedRegion* r = (*this)[i];
        while (head < queue.size() && ((*this)[queue[head].first]->seqId != r->seqId ||
                                       queue[head].second < r->start))
            ++head;
        r->windowStart = head < queue.size() ? queue[head].first : (int)i;
        queue.emplace_back((int)i, r->end);
    }
}

size_t AnnotRegionList::scanStart(int seqId, unsigned int s, unsigned int e) const {
    if (empty()) return 0;
    auto pos = std::lower_bound(begin(), end(), 0, startTestFnctr(seqId, s, e));
    if (pos != begin()) --pos;  // the last region below the key (also from the end)
    return (size_t)(*pos)->windowStart;
}

void AnnotRegionList::findOverlaps(int seqId, unsigned int s, unsigned int e,
                                   std::vector<AnnotatedRegion*>& out) const {
    const AnnotatedRegion::Interval key(s, e);
    for (size_t i = scanStart(seqId, s, e); i < size() && !pastScan((*this)[i], seqId, e); ++i) {
        AnnotatedRegion* r = (*this)[i];
        if (r->seqId == seqId && AnnotatedRegion::distance(r->interval(), key) == 0)
            out.push_back(r);
    }
}

AnnotatedRegion* AnnotRegionList::findFirstOverlap(int seqId, unsigned int s,
                                                   unsigned int e) const {
    const AnnotatedRegion::Interval key(s, e);
    for (size_t i = scanStart(seqId, s, e); i < size() && !pastScan((*this)[i], seqId, e); ++i) {
        AnnotatedRegion* r = (*this)[i];
        if (r->seqId == seqId && AnnotatedRegion::distance(r->interval(), key) == 0) return r;
    }
    return nullptr;
}
