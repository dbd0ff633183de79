#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "annotation/DepthEntry.h"
#include "util/Failure.h"
#include "annotation/SubjDepthInfo.h"

/// Depth, per reference position, of a set of intervals [lo, hi] stored as start and end
/// events; an interval counts at lo <= x < hi. The profile is rebuilt at the first query
/// after a change. Queries update caches, so one thread at a time.
class DepthMap {
public:
    std::set<DepthEntry, ltDepthEntry> depthEntries;
    std::set<DepthEntry, ltDepthEntry>::const_iterator entryCursor;  ///< last event visited
    /// reference -> event position -> depth after all events there
    std::map<int, std::map<int, int>> depthMap;
    std::map<int, SubjDepthInfo> subjInfo;
    std::map<int, SubjDepthInfo>::iterator lastSubjInfo;  ///< last reference looked up
    int longestEntry = 0;   ///< longest interval added over all references
    bool mapBuilt = false;  ///< depthMap matches depthEntries
    int lastSubjId = -1;    ///< last id handed out by getSubjIdFromAccno
    std::map<std::string, int> accnoIds;

    DepthMap();
    /// Copies the intervals and profile; the cursors of the copy start afresh.
    DepthMap(const DepthMap& other);
    DepthMap& operator=(const DepthMap& other);

    /// 1 when [min(start,end), max(start,end)] was added; 0 for a zero-length or known interval.
    int addDepthEntry(int subjId, int start, int end, int id);
    /// Rebuilds depthMap when stale.
    void makeDepthMap();
    int getDepthAtPos(int subjId, int pos);
    /// Mean depth over the positions of the region; -1.0 when the reference has no interval.
    float getAvgDepthOfRegion(int subjId, int start, int end);
    /// The stretches of the reference whose depth stays at or below maxDepth.
    bool coverageList(int subjId, int maxDepth, std::vector<std::pair<int, int>>& list);
    /// A stable small id per accession: 0 for the first one, then 1, 2, ...
    int getSubjIdFromAccno(const std::string& accno);

    /// The stored depth of a reference at one of its event positions.
    int depth(int subjId, int pos) const {
        auto diter = depthMap.find(subjId);
        SAFE_ASSERT(diter != depthMap.end());
        if (diter == depthMap.end()) return 0;
        auto p = diter->second.find(pos);
        return p == diter->second.end() ? 0 : p->second;
    }

private:
    SubjDepthInfo& infoOf(int subjId);
    /// The last event of the reference at or before pos, or depthEntries.end().
    std::set<DepthEntry, ltDepthEntry>::const_iterator lastEventAtOrBefore(int subjId, int pos);
};
