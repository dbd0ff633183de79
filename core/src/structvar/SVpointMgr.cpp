#include "structvar/SVpointMgr.h"

#include <algorithm>

#include "util/Failure.h"

namespace {

const int kReach = 40;  ///< founding positions a point is compared with, on each side

bool byPosition(const std::unique_ptr<SVpointCluster>& a, const std::unique_ptr<SVpointCluster>& b) {
    return sortSVpointClustersFn(a.get(), b.get());
}

}  // namespace

SVpointMgr::SVpointMgr(int numRefs) : refMaps(size_t(std::max(0, numRefs)), std::vector<PosMap>(2)) {}

SVpointMgr::~SVpointMgr() {
    for (auto& maps : refMaps)
        for (PosMap& posMap : maps)
            for (auto& entry : posMap) delete entry.second;
}

void SVpointMgr::retire(SVpointCluster* c) {
    if (c->pointIndices.size() <= 1) {
        delete c;
        return;
    }
    clusters.emplace_back(c);
}

void SVpointMgr::makeClusters() {
    // Stable: points equal in the order keep their recorded order.
    std::stable_sort(points.begin(), points.end(), sortSVpointFn);
    for (int i = 0; i < int(points.size()); i++) {
        const SVpoint& p = points[size_t(i)];
        SAFE_ASSERT(p.refId >= 0);
        if (p.refId < 0) continue;
        if (size_t(p.refId) >= refMaps.size()) refMaps.resize(size_t(p.refId) + 1, std::vector<PosMap>(2));
        PosMap& posMap = refMaps[size_t(p.refId)][p.forward ? 1 : 0];
        const int lo = p.pos > INT_MIN + kReach ? p.pos - kReach : INT_MIN;
        const int hi = p.pos < INT_MAX - kReach ? p.pos + kReach : INT_MAX;
        bool taken = false;
        for (auto it = posMap.lower_bound(lo); it != posMap.end() && it->first <= hi; ++it) {
            if (it->second->add(p, i) == SVpointCluster::addOkay) taken = true;
        }
        if (taken) continue;
        // No cluster around fits: they are complete.
        for (auto it = posMap.lower_bound(lo); it != posMap.end() && it->first <= hi;) {
            retire(it->second);
            it = posMap.erase(it);
        }
        auto* c = new SVpointCluster();
        const int addVal = c->add(p, i);
        SAFE_ASSERT_TEXT(addVal == SVpointCluster::addOkay, "addVal == SVpointCluster::addOkay");
        posMap[p.pos] = c;
    }
    for (auto& maps : refMaps)
        for (PosMap& posMap : maps)
            for (auto& entry : posMap) retire(entry.second);
    refMaps.clear();

    getStats();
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

SVpointCluster* SVpointMgr::getSectionClusters(int refId, int pos, int& end, std::vector<int>& seqIds) {
    const int n = int(clusterIndex.size());
    while (cursor < n) {
        const clusterInfo& e = clusterIndex[size_t(cursor)];
        if (e.refId > refId || (e.refId == refId && e.start >= pos)) break;
        cursor++;
    }
    if (cursor >= n) return nullptr;
    const clusterInfo& e = clusterIndex[size_t(cursor)];
    if (e.refId != refId || e.start != pos) return nullptr;
    end = e.end;
    cursor++;
    SVpointCluster* c = clusters[size_t(e.clusterIndex)].get();
    if (c == nullptr) return nullptr;  // killed
    lastIndex = e.clusterIndex;
    c->getSectionSeqIds(refId, pos, end, seqIds, points);
    return c;
}

namespace {

/// Supporting share in percent; 0 without depth.
float pointFrequency(const SVpointCluster* c) {
    return c->depth == 0 ? 0.0f : 100.0f * float(c->varCount) / float(c->depth);
}

}  // namespace

bool SVpointMgr::isAtLeastLCcluster(const SVpointCluster* c) const {
    return c->varCount > 1 && pointFrequency(c) >= 10.0f && 2 * c->bothEndsClippedCount < c->varCount;
}

bool SVpointMgr::isHCcluster(const SVpointCluster* c) const {
    return c->varCount > 2 && pointFrequency(c) >= 25.0f && c->strandCounts[0] > 0 && c->strandCounts[1] > 0 &&
           3 * c->bothEndsClippedCount < c->varCount;
}
