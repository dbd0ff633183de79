/*
 * Counts how many entries cover the positions of each subject. addDepthEntry stores an entry as a
 * start event and an end event in one ordered set and marks the depth map as out of date;
 * makeDepthMap rebuilds it by walking the events with a running count. The depth queries trigger
 * that rebuild themselves, so entries can be added at any time between them. Cursors into the
 * containers are kept as members, which is why copying needs its own code.
 */
#include "annotation/DepthMap.h"

#include <algorithm>
#include <climits>
#include <cstdint>

// Both cursors start at the end of their containers, the value that stands for "nothing
// remembered".
DepthMap::DepthMap() : entryCursor(depthEntries.end()), lastSubjInfo(subjInfo.end()) {}

DepthMap::DepthMap(const DepthMap& o)
    : depthEntries(o.depthEntries),
      entryCursor(depthEntries.end()),
      depthMap(o.depthMap),
      subjInfo(o.subjInfo),
      lastSubjInfo(subjInfo.end()),
      longestEntry(o.longestEntry),
      mapBuilt(o.mapBuilt),
      lastSubjId(o.lastSubjId),
      accnoIds(o.accnoIds) {}

DepthMap& DepthMap::operator=(const DepthMap& o) {
    if (this == &o) return *this;
    depthEntries = o.depthEntries;
    depthMap = o.depthMap;
    subjInfo = o.subjInfo;
    longestEntry = o.longestEntry;
    mapBuilt = o.mapBuilt;
    lastSubjId = o.lastSubjId;
    accnoIds = o.accnoIds;
    // Cursors into the other map's containers must not be kept.
    entryCursor = depthEntries.end();
    lastSubjInfo = subjInfo.end();
    return *this;
}

// Finds or creates the record of a subject. The last one is remembered, so a run of events of one
// subject costs a single lookup.
SubjDepthInfo& DepthMap::infoOf(int subjId) {
    if (lastSubjInfo == subjInfo.end() || lastSubjInfo->first != subjId)
        lastSubjInfo = subjInfo.emplace(subjId, SubjDepthInfo()).first;
    return lastSubjInfo->second;
}

// Returns 1 when the entry was stored. Equal start and end, or an entry the set already holds,
// give 0. The ends may come in either order: 20, 10 is stored as 10..20 with length 11.
int DepthMap::addDepthEntry(int subjId, int start, int end, int id) {
    if (start == end) return 0;
    const int lo = std::min(start, end), hi = std::max(start, end);
    const int length = hi - lo + 1;
    longestEntry = std::max(longestEntry, length);

    auto found = subjInfo.find(subjId);
    if (found == subjInfo.end()) {
        SubjDepthInfo info;
        info.minPos = lo;
        info.maxPos = hi;
        info.longest = length;
        found = subjInfo.emplace(subjId, info).first;
    } else {
        found->second.longest = std::max(found->second.longest, length);
    }
    lastSubjInfo = found;

    if (!depthEntries.insert(DepthEntry{subjId, lo, hi, true, id}).second) return 0;
    found->second.minPos = std::min(found->second.minPos, lo);
    found->second.maxPos = std::max(found->second.maxPos, hi);
    // The end event has its position first and the other end second, so it sorts by where the
    // entry stops.
    depthEntries.insert(DepthEntry{subjId, hi, lo, false, 0});
    mapBuilt = false;
    return 1;
}

void DepthMap::makeDepthMap() {
    if (mapBuilt) return;
    // The map is built anew from the events, since one added entry can change the depth at many
    // later positions.
    depthMap.clear();
    int curSubj = 0, running = 0;
    std::map<int, int>* profile = nullptr;
    for (const DepthEntry& e : depthEntries) {
        // The null test covers the first event, whose subject could equal the initial curSubj of
        // 0.
        if (!profile || e.subjId != curSubj) {
            curSubj = e.subjId;
            running = 0;
            profile = &depthMap[curSubj];
        }
        running += e.isStart ? 1 : -1;
        (*profile)[e.pos] = running;  // the last event at a position leaves its value
        SubjDepthInfo& info = infoOf(curSubj);
        info.minPos = std::min(info.minPos, e.pos);
        info.maxPos = std::max(info.maxPos, e.pos);
    }
    entryCursor = depthEntries.end();
    mapBuilt = true;
}

std::set<DepthEntry, ltDepthEntry>::const_iterator DepthMap::lastEventAtOrBefore(int subjId,
                                                                               int pos) {
    // The first event not before (subjId, pos, pos, end) follows every event at pos whose
    // other end is at most pos; step back to the last one at or before pos.
    auto it = depthEntries.lower_bound(DepthEntry{subjId, pos, pos, false, 0});
    if (it != depthEntries.begin() && it != depthEntries.end() && it->pos != pos) --it;
    entryCursor = it;
    if (it == depthEntries.end() || it->subjId != subjId || it->pos > pos)
        return depthEntries.end();
    return it;
}

// A position outside the subject's minPos..maxPos, or an unknown subject, has depth 0. The range
// is tested after makeDepthMap, which also widens it.
int DepthMap::getDepthAtPos(int subjId, int pos) {
    if (depthEntries.empty()) return 0;
    makeDepthMap();
    auto info = subjInfo.find(subjId);
    if (info == subjInfo.end() || pos < info->second.minPos || pos > info->second.maxPos)
        return 0;
    auto it = lastEventAtOrBefore(subjId, pos);
    if (it == depthEntries.end()) return 0;
    return depth(subjId, it->pos);
}

float DepthMap::getAvgDepthOfRegion(int subjId, int start, int end) {
    // -1 tells an unknown subject, or an empty map, from a known region whose average is 0.
    if (depthEntries.empty() || subjInfo.find(subjId) == subjInfo.end()) return -1.0f;
    const int lo = std::max(std::min(start, end), 1), hi = std::max(start, end);
    if (hi < lo) return 0.0f;
    makeDepthMap();
    auto d = depthMap.find(subjId);
    if (d == depthMap.end()) return 0.0f;
    const std::map<int, int>& profile = d->second;

    // Sum stretch by stretch: each event position opens a stretch at the depth after it.
    auto it = profile.upper_bound(lo);
    // The 64-bit type keeps hi + 1 from overflowing when hi is the largest int. One entry 10..20
    // queried over 5..14 adds 5 positions at depth 0 and 5 at depth 1, so the result is 5 / 10 =
    // 0.5.
    int64_t cur = lo;
    int curDepth = 0;
    if (it != profile.begin()) curDepth = std::prev(it)->second;
    double sum = 0.0;
    for (; it != profile.end() && it->first <= hi; ++it) {
        sum += (double)(it->first - cur) * curDepth;
        cur = it->first;
        curDepth = it->second;
    }
    sum += (double)((int64_t)hi + 1 - cur) * curDepth;
    return (float)(sum / (double)((int64_t)hi - lo + 1));
}

bool DepthMap::coverageList(int subjId, int maxDepth, std::vector<std::pair<int, int>>& list) {
    list.clear();
    if (depthEntries.empty()) return false;
    makeDepthMap();
    int from = 0, running = 0;
    bool open = true;
    for (auto it = depthEntries.lower_bound(DepthEntry{subjId, INT_MIN, INT_MIN, true, 0});
         it != depthEntries.end() && it->subjId == subjId; ++it) {
        if (it->isStart) {
            ++running;
            if (open && running > maxDepth) {
                // A stretch is listed if its last position is greater than its first, so a single
                // position is left out.
                if (it->pos - 1 > from) list.emplace_back(from, it->pos - 1);
                open = false;
            }
        } else {
            --running;
            if (!open && running <= maxDepth) {
                open = true;
                from = it->pos + 1;
            }
        }
    }
    // Holds because the count falls back to 0 after the last end event; with maxDepth below 0 no
    // stretch could reopen.
    SAFE_ASSERT(open);
    const int last = infoOf(subjId).maxPos + 1;
    if (last > from) list.emplace_back(from, last);
    return true;
}

// Ids are handed out in order of first request, and the same text gets the same id again.
int DepthMap::getSubjIdFromAccno(const std::string& accno) {
    auto it = accnoIds.find(accno);
    if (it != accnoIds.end()) return it->second;
    accnoIds.emplace(accno, ++lastSubjId);
    return lastSubjId;
}
