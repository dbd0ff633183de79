#pragma once
#include <climits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "structvar/SVpoint.h"

class SeqCache;

/// A cluster of breakpoints on one reference, in one direction, within a few bases of each
/// other; owned by its manager.
class SVpointCluster {
public:
    static constexpr int addOkay = 0;
    static constexpr int duplicate = 4;

    std::set<int> pointIndices;    ///< indices into the manager's points; its size is the point count
    int refId = 0;
    int minPos = INT_MAX;
    int maxPos = 0;
    int effPos = 0;                ///< most frequent position
    std::vector<int> positions;    ///< positions in add order
    bool forward = true;
    int window = 10;
    int varCount = 0;              ///< supporting representatives
    int depth = 0;                 ///< supporting plus other reads
    int bothEndsClippedCount = 0;
    /// Supporting fwd, supporting rev, total fwd, total rev; then the same over all rows.
    int strandCounts[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::string regionName;
    std::unique_ptr<std::string> detailText;   ///< null until set
    std::unique_ptr<std::string> summaryText;
    std::unique_ptr<std::string> metaText;
    std::string contextText;
    int displayId = 0;
    bool varIdAppended = false, keptLC = false, keptHC = false;

    SVpointCluster() = default;
    SVpointCluster(const SVpointCluster&) = delete;
    SVpointCluster& operator=(const SVpointCluster&) = delete;

    /// Offers a point: addOkay (0) when taken; 1 position out of range, 2 other reference,
    /// 3 other direction; duplicate (4) when the index was present (the point still counts).
    int add(const SVpoint& point, int pointIndex);
    /// Appends the read id of every point on refId from `from` to `to` (inclusive).
    void getSectionSeqIds(int refId, int from, int to, std::vector<int>& seqIds,
                          const std::vector<SVpoint>& points) const;
    /// effPos becomes the most frequent position.
    void setEffectivePos();

    /// Builds the summary row and the metadata row and stores them, appending to texts already
    /// present. The read store (accessions, the fd switch) may be null.
    void summary(SeqCache* sc);
};

/// Live clusters first; by refId, then effPos.
bool sortSVpointClustersFn(const SVpointCluster* a, const SVpointCluster* b);
