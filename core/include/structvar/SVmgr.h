#pragma once
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "annotation/DepthMap.h"
#include "structvar/SVcategoryItem.h"
#include "structvar/SVfalsePairMgr.h"
#include "structvar/SVpointMgr.h"
#include "structvar/displaySVorderElem.h"

class Context;
class SeqCache;

/// Everything one mapping run knows about structural variants: the three cluster managers,
/// the display order that ties their clusters together, and the rearrangement events built
/// from them at the first report. Main thread of the output phase only.
class SVmgr {
public:
    Context* ctx = nullptr;          ///< set by the output phase when variants are analysed
    SeqCache* seqCache = nullptr;    ///< from the first displayRearrangements call
    DepthMap depthMap;               ///< read depth per reference position
    SVfalsePairMgr pairMgr;          ///< discordant read pairs, kind 'r'
    SVfalsePairMgr splitPairMgr;     ///< split-read segment pairs, kind 'c'
    SVpointMgr pointMgr;             ///< split-read breakpoints, kind 's'
    std::vector<displaySVorderElem> displayOrder;
    bool finalized = false;          ///< events built
    int pairDistThresh = 0;          ///< window of tests that involve a read-pair cluster
    std::vector<SVcategoryItem> categories;  ///< the rearrangement events
    std::map<int, std::string> categoryNames;
    bool contextSpacingDone = false;  ///< contexts re-spaced (first report written)
    /// Where the two reports and their metadata table go; empty: the project's paths.
    std::string allReportPath, hcReportPath, reportMetadataPath;

    /// Managers sized for numRefs references.
    explicit SVmgr(int numRefs);
    ~SVmgr();
    SVmgr(const SVmgr&) = delete;
    SVmgr& operator=(const SVmgr&) = delete;

    /// Deletes the cluster that the split-read (true) or breakpoint (false) manager's
    /// getSectionClusters returned last; an emptied slot stays empty.
    void killMostRecentCluster(bool splitPairs);
    /// One of the three report calls (All file, HC file, HC metadata file, in that order). The
    /// first builds the events; each writes its rearrangement report and the cluster rows into
    /// file, the metadata call also the metadata table.
    void displayRearrangements(FILE* file, bool all, bool metadata, SeqCache* sc);
    /// Report files written to other names (the output phase's temporary files).
    void setReportPaths(const std::string& all, const std::string& hc, const std::string& metadata) {
        allReportPath = all;
        hcReportPath = hc;
        reportMetadataPath = metadata;
    }

    // Finalisation.
    void initFinal(SeqCache* sc);
    void pruneVeryLowConfidenceEvents();
    void buildDisplayOrder();
    void makeCategorizations();
    void findNonTandemDupsOrTranslocations();
    void findFusions();
    void findTandemDuplications();
    void findInversions();
    void findInsertions();
    void findDeletions();
    bool tieEventToCatItem(int event, displaySVorderElem& elem, int type);
    void assignCoords(int event, const std::set<int>& displayIds);
    void attachSRPs(int event);
    bool isPossibleDeletion(const displaySVorderElem& elem) const;
    bool isPossibleFusion(const displaySVorderElem& elem) const;
    bool isPossibleSubstitution(int event) const;
    /// A read-pair entry passes the read-pair high-confidence test; other kinds always.
    bool isUsable(const displaySVorderElem& elem) const;
    static bool isTied(const displaySVorderElem& elem) { return !elem.eventIds.empty(); }

    // Clusters of display entries.
    SVfalsePairCluster* pairCluster(const displaySVorderElem& elem) const;
    SVpointCluster* pointCluster(const displaySVorderElem& elem) const;
    int displayIdOf(const displaySVorderElem& elem) const;

    // Accessors and geometric tests on display entries.
    static bool isPaired(const displaySVorderElem& elem) { return elem.kind == 'c' || elem.kind == 'r'; }
    static bool isSRP(const displaySVorderElem& elem) { return elem.kind == 's'; }
    int getDistThresh(const displaySVorderElem& a, const displaySVorderElem& b) const {
        return a.kind == 'r' || b.kind == 'r' ? pairDistThresh : 25;
    }
    int getPairedSide1Id(const displaySVorderElem& elem) const;
    int getPairedSide2Id(const displaySVorderElem& elem) const;
    int getPairedSide1Pos(const displaySVorderElem& elem) const;
    int getPairedSide2Pos(const displaySVorderElem& elem) const;
    const std::string& getPairedSide1RegionName(const displaySVorderElem& elem) const;
    const std::string& getPairedSide2RegionName(const displaySVorderElem& elem) const;
    const std::string& getPairedSide1Context(const displaySVorderElem& elem) const;
    const std::string& getPairedSide2Context(const displaySVorderElem& elem) const;
    const std::string& getSRPregionName(const displaySVorderElem& elem) const;
    const std::string& getSRPContext(const displaySVorderElem& elem) const;
    bool isPairedSameDir(const displaySVorderElem& elem) const;
    bool isPairedInward(const displaySVorderElem& elem) const;
    bool isPairedOutward(const displaySVorderElem& elem) const;
    bool isPaired1SameDirPaired2(const displaySVorderElem& a, const displaySVorderElem& b) const;
    bool isPaired1NearPaired2(const displaySVorderElem& a, const displaySVorderElem& b) const;
    bool isPaired1Side1NearPaired2Side1(const displaySVorderElem& a, const displaySVorderElem& b) const;
    bool isPaired1Side2NearPaired2Side2(const displaySVorderElem& a, const displaySVorderElem& b) const;
    bool isPairedSideNearPos(const displaySVorderElem& elem, int ref, int pos, bool precise, bool side1) const;
    bool isSRPNearPos(const displaySVorderElem& elem, int ref, int pos, bool precise) const;
    bool isSRP1nearSRP2(const displaySVorderElem& a, const displaySVorderElem& b) const;
    bool isSRPnearPaired(const displaySVorderElem& a, const displaySVorderElem& b, bool& side1) const;

    // Reports.
    void showCategoryOverviews(bool all);
    void showVariationList(FILE* f, const SVcategoryItem& item) const;
    void showSupport(FILE* f, SVcategoryItem& item);
    void correctContextSpacing(SVcategoryItem& item) const;
    void printStructRearrangementMetadata();
    /// The stored rows of the clusters that pass the tests of the call, in display order.
    void printClusterRows(FILE* file, bool all, bool metadata);
    static bool sortCategoriesFn(const SVcategoryItem& a, const SVcategoryItem& b);

private:
    /// The project of the run: ctx, else the read store's.
    const Context* project() const;
    bool isCdnaGenomeMapping() const;
    /// The cluster's manager's at-least-low-confidence and high-confidence tests.
    bool passesLC(const displaySVorderElem& elem) const;
    bool passesHC(const displaySVorderElem& elem) const;
    /// Entries [first, last) of displayOrder on ref with refPos in [lo, hi].
    void entryRange(int ref, int lo, int hi, size_t& first, size_t& last) const;
    const char* accnoOf(int refId) const;
};
