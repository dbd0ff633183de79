#pragma once
#include <climits>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "structvar/SVfalsePair.h"

class DepthMap;
class SeqCache;

/// A cluster of false pairs whose two sides lie close together on the same references with the
/// same directions; owned by its manager. Read-pair clusters and split-read clusters differ by
/// `splitRead`.
class SVfalsePairCluster {
public:
    static constexpr int addOkay = 0;

    std::set<int> pairIndices;     ///< indices into the manager's pairs; its size is the pair count
    int window;                    ///< position window
    bool open = true;              ///< still in the manager's position maps
    int minPos1 = INT_MAX, maxPos1 = 0;
    int minPos2 = INT_MAX, maxPos2 = 0;
    std::vector<int> positions1;   ///< side-1 positions in add order
    std::vector<int> positions2;
    int effPos1 = 0, effPos2 = 0;  ///< effective coordinates of the two sides
    bool forward1 = true, forward2 = true;
    int refId1 = 0, refId2 = 0;
    int varCount1 = 0, depth1 = 0, varCount2 = 0, depth2 = 0;
    /// Supporting fwd, supporting rev, total fwd, total rev; then the same over all rows.
    int strandCounts1[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int strandCounts2[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int highFreqSide = 0;          ///< 1 or 2 once computeFinalFrequency ran
    bool splitRead;
    std::string regionName1, regionName2;
    std::unique_ptr<std::string> summaryText;  ///< null until set
    std::unique_ptr<std::string> metaText;
    std::unique_ptr<std::string> detailText;
    std::string context1, context2;
    bool shortInsert = false;
    bool longInsert = false;
    bool finalFreqDone = false;
    float frequency = 0;           ///< percent
    int freqDepth = 0;
    int freqCount = 0;
    int distance = -2;             ///< deviation length of a read-pair cluster; -2 until determined
    int displayId = 0;
    bool varIdAppended = false, keptLC = false, keptHC = false;
    float avgQueryJump = -1;       ///< split reads: mean query jump; -1 until set

    SVfalsePairCluster(int window, bool splitRead) : window(window), splitRead(splitRead) {}
    SVfalsePairCluster(const SVfalsePairCluster&) = delete;
    SVfalsePairCluster& operator=(const SVfalsePairCluster&) = delete;

    /// Offers a pair: addOkay (0) when taken; 1 side 1 out of range, 2 side 2 out of range,
    /// 4 forward1 differs, 5 forward2 differs, 6 refId1 differs, 7 refId2 differs, 8 a
    /// short-insert cluster and a pair that is not short, 9 the same for long inserts. Read
    /// pairs need the read store for their library's true-pair bounds.
    int add(int pairIndex, const SVfalsePair& pair, const std::vector<SVfalsePair>& pairs, SeqCache* sc);
    /// 0 when the positions fit the cluster's window, 1 side 1 out, 2 side 2 out.
    int withinRange(int pos1, int pos2) const;
    /// Takes the other cluster's pairs and bounds; false (nothing changed) when refused.
    bool mergeCluster(const SVfalsePairCluster& other, const std::vector<SVfalsePair>& pairs);
    /// Clusters of three or more pairs: drops pairs more than two deviations off in pos1, pos2
    /// or distance (unless all are); true when any was dropped.
    bool pruneSelfOutliers(const std::vector<SVfalsePair>& pairs);
    /// Effective coordinates: split reads the modes of the positions, read pairs the ends
    /// facing the breakpoint.
    void setEffectiveCoords();
    /// Appends the read id of every pair; the two positions have no effect.
    void getSectionSeqIds(int from, int to, std::vector<int>& seqIds, const std::vector<SVfalsePair>& pairs) const;
    /// Split reads: mean query jump of the pairs.
    void setAvgQueryJump(const std::vector<SVfalsePair>& pairs);
    /// Product over the libraries of the one-sample t-test p value of the pairs' log
    /// distances; NaN when a library holds a single pair.
    float getPval(SeqCache* sc, const std::vector<SVfalsePair>& pairs) const;
    /// Appends the pair list: one line per pair in index order, then "\n".
    void display(stringbuffer& out, const SeqCache* sc, const std::vector<SVfalsePair>& pairs) const;
    /// Writes the support listing of a read-pair cluster; split-read clusters write nothing.
    void showHistogram(SeqCache* sc, FILE* f, const std::vector<SVfalsePair>& pairs) const;

    /// Builds and stores the summary row and the metadata row; once per cluster. The read store
    /// (for accessions and the fd switch) may be null; the depth map is not used; read-pair
    /// clusters with a deviation to measure need the read store and the pairs.
    void summary(SeqCache* sc, DepthMap* depthMap, const std::vector<SVfalsePair>* pairs);
    /// Stores the metadata row; a second store is an internal error.
    void addMetaBuf(const stringbuffer& buf);
    /// Stores the summary row; a second store is an internal error.
    void addSummaryBuf(const stringbuffer& buf);
    /// Split reads: frequency, its depth and count from the side with the higher frequency.
    void computeFinalFrequency();
    /// Read pairs: mean deviation of the pairs' distances from their libraries' mean distance;
    /// INT_MAX over two references.
    int determineDistance(SeqCache* sc, const std::vector<SVfalsePair>& pairs) const;
};

/// Display order: live clusters first; by refId1, effPos1, refId2, effPos2; reverse before
/// forward on forward1, then on forward2.
bool displaySortFn(const SVfalsePairCluster* a, const SVfalsePairCluster* b);
