#pragma once
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "structvar/SVfalsePair.h"
#include "structvar/SVfalsePairCluster.h"
#include "structvar/clusterInfo.h"
#include "util/stringbuffer.h"

class Context;
class DepthMap;
class SeqCache;

/// Records two-sided evidence (discordant read pairs, or split-read segment pairs in
/// split-read mode) and groups it into clusters whose sides lie close together. Used on the
/// main thread only: record, cluster once, then look up, test and print.
class SVfalsePairMgr {
public:
    static constexpr int RPminAllClusterSize = 2;  ///< smallest pair count of a kept cluster
    static constexpr int RRminAllClusterSize = 2;  ///< smallest pair count of a low-confidence cluster

    /// Side-2 position -> clusters founded there (several may share a founding pair's place).
    using Side2Map = std::multimap<int, SVfalsePairCluster*>;
    /// Side-1 position -> side-2 map.
    using PosMap = std::map<int, Side2Map>;
    /// Open clusters of one reference pair, one map per orientation (2 x forward1 + forward2).
    struct DirMapType {
        PosMap maps[4];
        /// Kept-size clusters already out of reach of every later pair, in map order; they
        /// are retired after the map's own at the end, as if still in it.
        std::vector<SVfalsePairCluster*> parked[4];
    };

    Context* ctx = nullptr;
    std::vector<SVfalsePair> pairs;   ///< every recorded pair; sorted by makeClusters
    int clusterWindow = 0;            ///< window of new clusters
    int mergeWindow = 0;              ///< read pairs: effective-position distance of merges
    bool splitReadMode;
    float hcPvalThreshold = 0;        ///< read pairs: p-value bound of high confidence
    int evidenceCount = 0;            ///< split reads: pairs plus breakpoints, set by the caller
    /// While clustering: per side-1 reference, side-2 reference -> open clusters (owned).
    std::vector<std::unique_ptr<std::map<int, DirMapType>>> refMaps;
    /// Kept clusters in display order; a slot is null once merged away or killed.
    std::vector<std::unique_ptr<SVfalsePairCluster>> clusters;
    std::vector<clusterInfo> clusterIndex;  ///< split reads: section index
    int cursor = 0;                   ///< next entry of clusterIndex
    int lastIndex = -1;               ///< slot of the cluster getSectionClusters returned last

    SVfalsePairMgr(bool splitReadMode, int numRefs);
    ~SVfalsePairMgr();
    SVfalsePairMgr(const SVfalsePairMgr&) = delete;
    SVfalsePairMgr& operator=(const SVfalsePairMgr&) = delete;

    /// Records one pair with the lower coordinate as side 1; a pair whose two positions are
    /// equal is dropped. Split reads keep flag and value (first read on side 1, query jump).
    void addFP(int refA, int posA, bool forwardA, int refB, int posB, bool forwardB, int seqId,
               const stringbuffer& accno, bool flag, int value);
    /// Clusters every recorded pair; once. The read store may be null in split-read mode.
    void makeClusters(SeqCache* sc);
    /// Read pairs: drops outlying pairs and merges a pruned cluster into one close neighbour.
    void pruneOutlyingPairsFromClusters();
    /// Effective coordinates of every cluster, then the display order.
    void setEffectiveCoords();
    /// Split reads: two index entries per cluster, sorted.
    void buildInfoIndex();
    /// Read pairs: counts, depths and frequency from the depth at both effective positions.
    void setDepthAndCoverage(DepthMap* depthMap);
    /// Read pairs: 0.05 divided by the number of live clusters.
    void determineHCPval();
    void setAvgQueryJumps();
    /// The read-pair manager's whole preparation; the float has no effect.
    void prep(SeqCache* sc, DepthMap* depthMap, float unused);

    /// The cluster anchored exactly at (refId, pos) next in index order, or null. Callers ask
    /// in increasing (refId, pos) order; the cursor only moves forward. Sets end, the side, and
    /// appends the cluster's read ids.
    SVfalsePairCluster* getSectionClusters(int refId, int pos, int& end, bool& isSide1, std::vector<int>& seqIds);

    bool isAtLeastLCcluster(const SVfalsePairCluster* c) const;
    /// The read store (may be null) enables the read-pair p-value test.
    bool isHCcluster(const SVfalsePairCluster* c, SeqCache* sc) const;

    /// Builds the rows and pair list of every cluster of at least 10% (read pairs only).
    void display(SeqCache* sc, DepthMap* depthMap);

    /// Both live, same references and directions, effective positions within mergeWindow and
    /// crossing-free; then b is merged into a.
    bool mergeTest(SVfalsePairCluster* a, SVfalsePairCluster* b);

private:
    /// The first accepting cluster absorbs the others; absorbed ones leave the map and die.
    void mergeClusters(std::vector<SVfalsePairCluster*>& accepted, PosMap& posMap);
    /// Keeps a cluster of two pairs or more in clusters; a smaller one goes to the spares.
    void retire(SVfalsePairCluster* c);
    /// Empties a cluster that is no longer needed and keeps it for reuse.
    void recycle(SVfalsePairCluster* c);
    /// A fresh cluster, recycled from the spares when there is one.
    SVfalsePairCluster* newCluster();
    /// Takes the clusters founded below side-1 position `below` out of the map: lone ones are
    /// recycled, others parked. Nothing changes for the clustering: no later pair reaches them.
    void evict(PosMap& posMap, std::vector<SVfalsePairCluster*>& parked, int64_t below);
    /// Removes a cluster's founding entry from the position map.
    static void unlink(PosMap& posMap, const SVfalsePairCluster* c);

    std::vector<SVfalsePairCluster*> accepted_;  ///< makeClusters scratch
    std::vector<SVfalsePairCluster*> spare_;     ///< makeClusters: emptied clusters for reuse
};
