#pragma once

#include <utility>
#include <vector>

#include "annotation/AnnotatedRegion.h"

/// Growable array of region pointers; once set up, sorted with every `windowStart` filled.
/// Does not own the regions (the SequenceAnnotator does).
class AnnotRegionList : public std::vector<AnnotatedRegion*> {
public:
    static const int INITIAL_ROOM = 1000;  ///< entries reserved at the first add

    /// Appends a region; the room for INITIAL_ROOM entries is taken at the first one, so that
    /// the many empty lists of a large reference set cost nothing.
    void add(AnnotatedRegion* r) {
        if (capacity() == 0) reserve(INITIAL_ROOM);
        push_back(r);
    }

    /// Sorts by (seqId, start, end) and fills each region's windowStart.
    void setupList();

    /// Strict order on (seqId, start, end).
    static bool regionSortFn(const AnnotatedRegion* a, const AnnotatedRegion* b);

    /// True when a region lies below the key (seqId, start, end).
    struct startTestFnctr {
        int seqId;
        std::pair<unsigned int, unsigned int> key;  ///< (start, end)
        startTestFnctr(int id, unsigned int s, unsigned int e) : seqId(id), key(s, e) {}
        bool operator()(const AnnotatedRegion* r, int /*unused*/) const {
            return r->seqId < seqId ||
                   (r->seqId == seqId &&
                    (r->start < key.first || (r->start == key.first && r->end < key.second)));
        }
    };

    /// True when a region lies on a reference below `seqId`.
    struct seqIdTestFnctr {
        int seqId;
        explicit seqIdTestFnctr(int id) : seqId(id) {}
        bool operator()(const AnnotatedRegion* r, int /*unused*/) const { return r->seqId < seqId; }
    };

    /// Appends to `out` every region of reference `seqId` sharing a base with [s, e], in list
    /// order. Needs a set-up list: one bisection, then a scan from the window start.
    void findOverlaps(int seqId, unsigned int s, unsigned int e,
                      std::vector<AnnotatedRegion*>& out) const;
    /// The first region in list order that findOverlaps would return, or null.
    AnnotatedRegion* findFirstOverlap(int seqId, unsigned int s, unsigned int e) const;

private:
    /// Index from which the scan for [s, e] on seqId starts.
    size_t scanStart(int seqId, unsigned int s, unsigned int e) const;
    /// Whether the scan for [s, e] on seqId ends at region r.
    static bool pastScan(const AnnotatedRegion* r, int seqId, unsigned int e) {
        return r->seqId > seqId || (r->seqId == seqId && r->start > e);
    }
};
