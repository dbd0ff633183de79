/*
 * Groups recorded breakpoints into clusters in one pass over the points sorted by position. Open
 * clusters wait in a map per reference and direction, keyed by the position of their founding
 * point; a point joins those in reach that accept it or founds a new one. Clusters that can get no
 * more points are kept if they have at least two, otherwise recycled. The survivors are then
 * sorted and indexed, and getSectionClusters() reads that index, so makeClusters() has to run
 * first.
 */
#include "structvar/SVpointMgr.h"

#include <algorithm>

#include "util/Failure.h"

namespace {

const int kReach = 40;  ///< founding positions a point is compared with, on each side

bool byPosition(const std::unique_ptr<SVpointCluster>& a, const std::unique_ptr<SVpointCluster>& b) {
    return sortSVpointClustersFn(a.get(), b.get());
}

}  // namespace

// Each reference gets two maps: element 0 for points with forward == false, element 1 for the
// others. A negative count is taken as 0.
SVpointMgr::SVpointMgr(int numRefs) : refMaps(size_t(std::max(0, numRefs)), std::vector<PosMap>(2)) {}

// Maps, parked lists and spares hold owning raw pointers. They are empty after a finished
// makeClusters(), so this matters when it did not run to its end.
SVpointMgr::~SVpointMgr() {
    for (auto& maps : refMaps)
        for (PosMap& posMap : maps)
            for (auto& entry : posMap) delete entry.second;
    for (auto& parked : parked_)
        for (SVpointCluster* c : parked) delete c;
    for (SVpointCluster* c : spare_) delete c;
}

// Takes over the cluster: with two or more points it moves to clusters, otherwise it is emptied
// for newCluster(). Reference and direction need no reset, because add() sets them when there are
// no points.
void SVpointMgr::retire(SVpointCluster* c) {
    if (c->pointIndices.size() > 1) {
        clusters.emplace_back(c);
        return;
    }
    // Most breakpoints stay alone: their clusters are reused rather than freed.
    c->pointIndices.clear();
    c->positions.clear();
    c->minPos = INT_MAX;
    c->maxPos = 0;
    c->bothEndsClippedCount = 0;
    spare_.push_back(c);
}

// Removes the clusters founded before the given position. Those with several points are parked
// until the end of the pass rather than retired, which decides their order in clusters and so the
// order of ties in the stable sort.
void SVpointMgr::evict(PosMap& posMap, std::vector<SVpointCluster*>& parked, int64_t below) {
    while (!posMap.empty() && posMap.begin()->first < below) {
        SVpointCluster* c = posMap.begin()->second;
        if (c->pointIndices.size() <= 1) retire(c);  // recycled: adds nothing to clusters
        else parked.push_back(c);
        posMap.erase(posMap.begin());
    }
}

SVpointCluster* SVpointMgr::newCluster() {
    if (spare_.empty()) return new SVpointCluster();
    SVpointCluster* c = spare_.back();
    spare_.pop_back();
    return c;
}

// Sorts points in place. The clusters store indices into the sorted vector, so it must not be
// reordered afterwards.
void SVpointMgr::makeClusters() {
    // Stable: points equal in the order keep their recorded order.
    std::stable_sort(points.begin(), points.end(),
                     [](const SVpoint& a, const SVpoint& b) { return sortSVpointFn(a, b); });
    for (int i = 0; i < int(points.size()); i++) {
        const SVpoint& p = points[size_t(i)];
        SAFE_ASSERT(p.refId >= 0);
        if (p.refId < 0) continue;
        if (size_t(p.refId) >= refMaps.size()) refMaps.resize(size_t(p.refId) + 1, std::vector<PosMap>(2));
        const int dir = p.forward ? 1 : 0;
        PosMap& posMap = refMaps[size_t(p.refId)][size_t(dir)];
        // Two lists per reference, at 2 * refId + dir: reference 3 with forward set uses list 7.
        if (parked_.size() < 2 * refMaps.size()) parked_.resize(2 * refMaps.size());
        // Points come by position: clusters founded below the window stay out of reach.
        evict(posMap, parked_[2 * size_t(p.refId) + size_t(dir)], int64_t(p.pos) - kReach);
        // The reach around position 1000 is 960 to 1040. The tests keep the subtraction and
        // addition from overflowing at the ends of the int range.
        const int lo = p.pos > INT_MIN + kReach ? p.pos - kReach : INT_MIN;
        const int hi = p.pos < INT_MAX - kReach ? p.pos + kReach : INT_MAX;
        bool taken = false;
        // There is no early exit: a point joins every cluster in reach that accepts it, so the
        // clusters' sizes can add up to more than the number of points.
        for (auto it = posMap.lower_bound(lo); it != posMap.end() && it->first <= hi; ++it) {
            if (it->second->add(p, i) == SVpointCluster::addOkay) taken = true;
        }
        if (taken) continue;
        // No cluster around fits: they are complete.
        for (auto it = posMap.lower_bound(lo); it != posMap.end() && it->first <= hi;) {
            retire(it->second);
            it = posMap.erase(it);
        }
        SVpointCluster* c = newCluster();
        const int addVal = c->add(p, i);
        SAFE_ASSERT_TEXT(addVal == SVpointCluster::addOkay, "addVal == SVpointCluster::addOkay");
        // The loop above removed all keys in reach, including this one, so no other cluster is
        // overwritten and lost.
        posMap[p.pos] = c;
    }
    parked_.resize(2 * refMaps.size());
    for (size_t r = 0; r < refMaps.size(); r++) {
        for (size_t dir = 0; dir < 2; dir++) {
            // Parked clusters were founded before those still in the map, so they go first.
            for (SVpointCluster* c : parked_[2 * r + dir]) retire(c);
            for (auto& entry : refMaps[r][dir]) retire(entry.second);
            refMaps[r][dir].clear();
        }
    }
    refMaps.clear();
    parked_.clear();
    for (SVpointCluster* c : spare_) delete c;
    spare_.clear();
    spare_.shrink_to_fit();

    getStats();
    // Has to precede the sort, which compares effPos. The index follows the sort because it stores
    // places in clusters.
    setEffectivePos();
    std::stable_sort(clusters.begin(), clusters.end(), byPosition);
    clusterIndex.clear();
    for (size_t k = 0; k < clusters.size(); k++) {
        const SVpointCluster* c = clusters[k].get();
        if (c != nullptr) clusterIndex.emplace_back(c->refId, c->effPos, c->maxPos, int(k), true);
    }
    std::stable_sort(clusterIndex.begin(), clusterIndex.end(), svClusterInfoSorter);
}

void SVpointMgr::getStats() {
    totalClusteredPoints = 0;
    for (auto& c : clusters)
        if (c) totalClusteredPoints += int64_t(c->pointIndices.size());
    // No clusters: an average of 0 rather than 0 / 0.
    avgClusterSize = clusters.empty() ? 0.0f : float(totalClusteredPoints) / float(clusters.size());
}

void SVpointMgr::setEffectivePos() {
    for (auto& c : clusters)
        if (c) c->setEffectivePos();
}

// Returns the next cluster at or after the cursor's state for the given place and appends the
// sequence ids of its points between pos and end. Null means either that no index entry was found
// or that the entry's cluster is gone; in the second case end has already been set.
SVpointCluster* SVpointMgr::getSectionClusters(int refId, int pos, int& end, std::vector<int>& seqIds) {
    const clusterInfo* e = nextClusterInfoAt(clusterIndex, cursor, refId, pos);
    if (e == nullptr) return nullptr;
    end = e->end;
    SVpointCluster* c = clusters[size_t(e->clusterIndex)].get();
    if (c == nullptr) return nullptr;  // killed
    lastIndex = e->clusterIndex;
    c->getSectionSeqIds(refId, pos, end, seqIds, points);
    return c;
}

namespace {

/// Supporting share in percent; 0 without depth.
float pointFrequency(const SVpointCluster* c) {
    return c->depth == 0 ? 0.0f : 100.0f * float(c->varCount) / float(c->depth);
}

}  // namespace

// Needs two reads, a 10% share and fewer than half of the reads clipped at both ends. With 4 of 40
// reads, one such read passes (2 < 4) and two fail (4 < 4).
bool SVpointMgr::isAtLeastLCcluster(const SVpointCluster* c) const {
    return c->varCount > 1 && pointFrequency(c) >= 10.0f && 2 * c->bothEndsClippedCount < c->varCount;
}

// Stricter in each respect than isAtLeastLCcluster(), and both strands must contribute. With 6 of
// 24 reads the share is exactly 25%; one read clipped at both ends passes (3 < 6), two fail (6 <
// 6).
bool SVpointMgr::isHCcluster(const SVpointCluster* c) const {
    return c->varCount > 2 && pointFrequency(c) >= 25.0f && c->strandCounts[0] > 0 && c->strandCounts[1] > 0 &&
           3 * c->bothEndsClippedCount < c->varCount;
}
