#pragma once
#include <memory>
#include <vector>

#include "scaffold/ExtTargetState.h"
#include "scaffold/GenomicRegion.h"

/// Turns a column stream of (in contig, in targeted region) flags into extended target regions
/// and extended-target contigs.
class ExtTargetRegionMgr {
public:
    ExtTargetState* currentState = nullptr;    ///< none until the first update
    int scaffId = INTNULL, refPos = INTNULL, chordRegIndex = INTNULL;  ///< last update
    GenomicRegion pending;                     ///< covered stretch in progress
    std::vector<GenomicRegion> extTgtContigs;
    std::vector<GenomicRegion> extTgtRegions;
    bool debug = false;                        ///< trace to standard output
    bool lastInContig = false, lastInTarget = false;
    int minContigLen = 0;

    ExtTargetRegionMgr(int minContigLen, bool debug);

    void updatePosProperties(int scaffId, int refPos, int chordRegIndex, bool inContig, bool inTarget);
    /// Closes whatever is open, one position past the last update.
    void endProcessing();

    InitialState* initialState();
    InContigState* inContigState();
    InTargetRegionState* inTargetRegionState();
    InExtTargetContigState* inExtTargetContigState();
    InContigAndTargetRegState* inContigAndTargetRegState();
    void setState(ExtTargetState* s) { currentState = s; }

    void noteContigStart();
    void noteContigEnd();
    void startExtTgtRegion();
    void startExtTgtContig();
    void finishExtTgtRegion();
    void finishExtTgtContig();

private:
    std::unique_ptr<InitialState> initial_;
    std::unique_ptr<InContigState> inContig_;
    std::unique_ptr<InTargetRegionState> inTarget_;
    std::unique_ptr<InExtTargetContigState> inExtContig_;
    std::unique_ptr<InContigAndTargetRegState> inBoth_;

    void startEntry(std::vector<GenomicRegion>& list);
    void printRegion(const GenomicRegion& r) const;
};
