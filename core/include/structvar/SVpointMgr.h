#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "structvar/SVpoint.h"
#include "structvar/SVpointCluster.h"
#include "structvar/clusterInfo.h"

class Context;

/// Groups breakpoints of many reads into clusters on one reference, in one direction, within a
/// few bases of each other. Main thread only: record, cluster once, then look up and test.
class SVpointMgr {
public:
    /// Founding position -> open cluster (owned), one map per direction (0 reverse, 1 forward).
    using PosMap = std::map<int, SVpointCluster*>;

    Context* ctx = nullptr;
    std::vector<SVpoint> points;      ///< every recorded breakpoint; sorted by makeClusters
    std::vector<std::vector<PosMap>> refMaps;  ///< while clustering: per reference, two maps
    /// Kept clusters in sortSVpointClustersFn order; a slot is null once killed.
    std::vector<std::unique_ptr<SVpointCluster>> clusters;
    int64_t totalClusteredPoints = 0;
    float avgClusterSize = 0;
    int splitPairCount = 0;           ///< split-read pairs, set by the caller
    int evidenceCount = 0;            ///< split-read pairs plus breakpoints, set by the caller
    std::vector<clusterInfo> clusterIndex;  ///< one entry per kept cluster
    int cursor = 0;                   ///< next entry of clusterIndex
    int lastIndex = -1;               ///< slot of the cluster getSectionClusters returned last

    explicit SVpointMgr(int numRefs);
    ~SVpointMgr();
    SVpointMgr(const SVpointMgr&) = delete;
    SVpointMgr& operator=(const SVpointMgr&) = delete;

    /// Sorts and clusters every breakpoint, sets effective positions, sorts the clusters and
    /// builds the section index; once.
    void makeClusters();
    /// The cluster anchored exactly at (refId, pos) next in index order, or null. Callers ask
    /// in increasing (refId, pos) order. Sets end (the cluster's maxPos) and appends the read
    /// ids of its points from pos to end.
    SVpointCluster* getSectionClusters(int refId, int pos, int& end, std::vector<int>& seqIds);

    bool isAtLeastLCcluster(const SVpointCluster* c) const;
    bool isHCcluster(const SVpointCluster* c) const;
    /// Totals of the kept clusters' points.
    void getStats();
    /// Every cluster's effective position.
    void setEffectivePos();

private:
    /// Keeps a cluster of two points or more in clusters; a smaller one goes to the spares.
    void retire(SVpointCluster* c);
    /// A fresh cluster, recycled from the spares when there is one.
    SVpointCluster* newCluster();

    /// Takes the clusters founded below `below` out of the map: lone ones are recycled, others
    /// parked. Nothing changes for the clustering: no later point reaches them.
    void evict(PosMap& posMap, std::vector<SVpointCluster*>& parked, int64_t below);

    std::vector<SVpointCluster*> spare_;  ///< makeClusters: emptied one-point clusters for reuse
    /// makeClusters: per reference and direction (2 x refId + forward), kept-size clusters out
    /// of reach, in map order; retired before the map's own at the end, as if still in it.
    std::vector<std::vector<SVpointCluster*>> parked_;
};
