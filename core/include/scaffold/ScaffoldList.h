#pragma once
#include <string>
#include <utility>
#include <vector>

#include "scaffold/PairFlow.h"
#include "scaffold/Scaffold.h"

/// Every scaffold of a run, by slot; owns them.
class ScaffoldList {
public:
    /// Per-read words of the contig phase; word 0 overrides the read's library when set.
    struct ScafSeqInfo {
        int w[4] = {INTNULL, INTNULL, -1, -1};
    };

    int numScaffolds = 0;                      ///< non-empty slots
    std::vector<Scaffold*> scaffolds;          ///< slot i holds the scaffold with id i, or null
    std::vector<ScafSeqInfo> seqInfo;          ///< one per read
    std::vector<PairFlow> pairFlows[2];        ///< read flows, then pair flows
    std::vector<std::pair<std::string, std::string>> contigEndModes;  ///< per contig number
    std::vector<bool> contigFlags;             ///< cDNA: use flag per contig number
    int orderPos = 0;                          ///< cursor of getNext
    std::vector<std::pair<int, int>> order;    ///< (slot, seqLen) built by getFirst

    ScaffoldList() = default;
    ~ScaffoldList();
    ScaffoldList(const ScaffoldList&) = delete;
    ScaffoldList& operator=(const ScaffoldList&) = delete;

    int addScaffold(Scaffold* s);
    /// Empties s's slot; the caller owns s from then on.
    void removeScaffold(Scaffold* s);
    /// Drops the last slot without deleting its scaffold.
    void popScaffold();
    Scaffold* getScaffold(int index) const;
    void clean(bool deleteScaffolds);
    /// Builds the iteration order (by sequence length, ties by slot, when asked) and returns
    /// its first scaffold.
    Scaffold* getFirst(bool sortByLength);
    Scaffold* getNext();
    void setContigEndMode(int contigId, int end, const std::string& mode);
    std::string getContigEndMode(int contigId, int end) const;
};
