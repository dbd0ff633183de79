#pragma once
#include <memory>
#include <utility>
#include <vector>

#include "chords/ChordConst.h"
#include "scaffold/ChordRegion.h"

typedef std::vector<std::pair<int, int>> ScaffoldPairList;

/// An ordered run of chord regions (and gaps) with a parallel second track: a contig, a
/// scaffold, an isotig or a reference.
class Scaffold {
public:
    /// Pair-flow distances summarised per linked scaffold.
    struct PairFlowStats {
        int linkId = 0;
        int count = 0;
        int distSum = 0;
    };

    int id = INTNULL;                          ///< slot in the ScaffoldList
    int refSeqId = INTNULL;                    ///< mapping: read-store id of the reference
    int numReads = 0;                          ///< mapping: distinct reads met on the reference
    std::vector<ChordRegion> regions;          ///< first track, scaffold order
    std::vector<ChordRegion> secondRegions;    ///< second track, same size as regions
    std::unique_ptr<ScaffoldPairList> pairLinks[2];  ///< per end (0 = 5', 1 = 3'); owned
    std::pair<int, int> chainEnd[2];           ///< (scaffold id, end) chained to each end
    std::pair<int, int> chainAlt[2][2];        ///< alternative chain candidates of each end
    int useCount = 0;                          ///< placements of its contigs into other gaps
    bool suppressed = false;                   ///< not written as a scaffold of its own
    bool statsDirty = false;
    int avgDepth = 0;                          ///< cached
    int length = 0;                            ///< cached, columns
    int seqLen = 0;                            ///< cached, bases
    int isogroupNum = INTNULL;
    int isotigNum = INTNULL;
    int isotigStatus = 0;
    bool splitEnd[2] = {false, false};
    std::vector<PairFlowStats> flowStats[2];

    Scaffold();
    ~Scaffold();
    Scaffold(const Scaffold&) = delete;
    Scaffold& operator=(const Scaffold&) = delete;

    int getNumRegions() const { return int(regions.size()); }
    /// Track 0 reads `regions`, any other `secondRegions`; throws std::out_of_range.
    ChordRegion getRegion(int index, int track) const;
    void setRegion(int index, const ChordRegion& r, int track);
    /// Replaces position `index` of both tracks by `first` and `second`, each padded with empty
    /// regions to the larger size, so that the tracks stay parallel.
    void replaceRegion(int index, const std::vector<ChordRegion>& first, const std::vector<ChordRegion>& second);
    int computeStats();
    int getAvgDepth();
    int getSeqLen();
    int getLength();
    ChordEnd getEndChordEnd(int end) const;
    int getScaffoldDir(ChordEnd origEnd) const;
    /// Reverse-complements the scaffold: both tracks reversed, flip flags toggled on chord
    /// regions, pair links and chains swapped between the ends.
    void flip();
    /// Takes ownership of `list` for the end (end != 0: 3').
    void setPairs(int end, ScaffoldPairList* list);
    void addPair(int end, int a, int b);
    void clearPairs();
    void addFlowDistance(int end, int linkId, int dist);
};
