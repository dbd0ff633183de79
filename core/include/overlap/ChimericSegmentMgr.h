#pragma once
#include <cstdio>
#include <map>
#include <vector>

#include "overlap/ChimericSegment.h"

/// The segments of all chimeric reads, sorted lazily by read, reference and read start, with an
/// index of each read's first segment. Main thread only: queries sort on first use.
class ChimericSegmentMgr {
public:
    std::vector<ChimericSegment> segments;
    std::map<int, int> firstIndex;  ///< read id -> index of its first segment in segments
    bool prepared = true;           ///< segments sorted and firstIndex built

    /// Order by seqId, then subjId, then queryStart.
    static bool sortChimericSegmentsFn(const ChimericSegment& a, const ChimericSegment& b);

    void addSegment(const ChimericSegment& seg);
    /// Sorts and indexes the segments when something was added since the last time.
    void prep();
    /// The k-th (0-based) segment of a read; internal error when the read has no k-th segment.
    const ChimericSegment& getSegment(int seqId, int k);
    /// 0 for a read without segments.
    int getNumSegmentsForSeq(int seqId);
    /// Number of reads with segments.
    int getNumSeqs();
    /// One "%d\t%d\t%d\t%d\t%d\t%d\t%d\n" line per segment in sorted order.
    void writeAll(FILE* fp);
};
