#pragma once
#include <climits>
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
    static const int addOkay = 0;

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
