#pragma once
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "util/ThreadMutex.h"

class ChordMatrix;
class Context;
class DiffAlign;
class DiffList;
class Logger;
class OverlapClassifier;
class Overlapper;
class SeqCache;
class stringbuffer;

/// Decides which overlaps of a de novo query are merged into the chord graph by clearing (or
/// setting again) each overlap's `used` flag. One filter serves every update thread: a call
/// touches only its own query's overlaps and per-thread scratch.
class AlignFilter {
public:
    /// Record ordered by ovStartSortFn on its second, third and fourth fields.
    struct OVINFO {
        int32_t f1, f2, f3, f4, f5, f6, f7, f8, f9;
    };

    ChordMatrix* chordMatrix;  ///< not owned
    SeqCache* seqCache;        ///< the graph's read store; not owned
    Context* context;          ///< the store's project; not owned
    FILE* clusterLog;          ///< "cluster.log" of filterDippedOverlaps; null until first use
    ThreadMutex clusterLogMutex;  ///< guards clusterLog's opening and its writes

    AlignFilter(ChordMatrix* chordMatrix, bool longMode);
    ~AlignFilter();
    AlignFilter(const AlignFilter&) = delete;
    AlignFilter& operator=(const AlignFilter&) = delete;

    /// Filters a query's overlaps (score descending), then lets the classifier decide when one
    /// is given. The `used` flags are final afterwards. Always false.
    bool filterOverlaps(Logger* logger, int queryId, std::vector<DiffAlign*>& overlaps,
                        std::vector<DiffAlign*>& selfOverlaps, Overlapper* overlapper,
                        OverlapClassifier* classifier);
    /// Micro-repeat, self-overlap, end, middle-region and difference filters. Always false.
    bool filterOverlapsOriginal(Logger* logger, int queryId, std::vector<DiffAlign*>& overlaps,
                                std::vector<DiffAlign*>& selfOverlaps, Overlapper* overlapper);
    /// Drops overlaps with mismatches where many others agree with the query, short overlaps
    /// with long overhangs, and a tail of high-difference overlaps.
    void filterDiffOverlaps(Logger* logger, int queryId, std::vector<DiffAlign*>& overlaps);

    /// Against the chord graph: drops overlaps whose reads already share chords and marks StoQ
    /// the overlaps that fill query positions no chord holds. Reads node chains, so the caller
    /// must keep them from changing (the update's read and chord locks held).
    void filterCoveredOverlaps(Logger* logger, int queryId, std::vector<DiffAlign*>& overlaps);
    /// Whether the read's chord stretches cover a..b (either order) without a gap.
    bool isRegionCovered(int seqId, int a, int b);
    /// Depth-dip filter over paired-read subjects (dip setting only); writes "cluster.log".
    void filterDippedOverlaps(int queryId, std::vector<DiffAlign*>& overlaps);
    /// The overlap's differences in query coordinates; list must be empty.
    void fillDiffList(DiffAlign* overlap, stringbuffer& qbuf, stringbuffer& sbuf, DiffList& list);
    /// mode -1: majority differences; >= 0: count at least mode; INTNULL: flagged ones.
    void printDiffList(FILE* fp, DiffList& list, int mode);
    /// Changes nothing; false.
    bool clusterOverlaps(Logger* logger, int queryId, std::vector<DiffAlign*>& overlaps, Overlapper* overlapper);

    static bool ovStartSortFn(OVINFO a, OVINFO b);
    /// Second descending, then first ascending.
    static bool scoresSortFn(std::pair<int, int> a, std::pair<int, int> b);
};
