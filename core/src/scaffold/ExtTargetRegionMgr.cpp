/*
 * Turns a walk along reference positions, each flagged as inside or outside a contig and a target
 * region, into two lists: target regions widened to the contigs that overlap them, and those
 * contigs themselves. updatePosProperties stores the position and passes flag changes to the
 * current state object, which calls back into the note, start and finish methods and picks the
 * next state. A contig's start is held in pending until a target is met, so an entry can begin
 * before the target does. endProcessing must follow the last position to close entries still open.
 */
#include "scaffold/ExtTargetRegionMgr.h"

#include <cstdio>

ExtTargetRegionMgr::ExtTargetRegionMgr(int minLen, bool dbg) : debug(dbg), minContigLen(minLen) {}

// States are built on first use and then reused; the manager keeps ownership, so callers must not
// delete the returned pointer.
InitialState* ExtTargetRegionMgr::initialState() {
    if (!initial_) initial_.reset(new InitialState());
    return initial_.get();
}

InContigState* ExtTargetRegionMgr::inContigState() {
    if (!inContig_) inContig_.reset(new InContigState());
    return inContig_.get();
}

InTargetRegionState* ExtTargetRegionMgr::inTargetRegionState() {
    if (!inTarget_) inTarget_.reset(new InTargetRegionState());
    return inTarget_.get();
}

InExtTargetContigState* ExtTargetRegionMgr::inExtTargetContigState() {
    if (!inExtContig_) inExtContig_.reset(new InExtTargetContigState());
    return inExtContig_.get();
}

InContigAndTargetRegState* ExtTargetRegionMgr::inContigAndTargetRegState() {
    if (!inBoth_) inBoth_.reset(new InContigAndTargetRegState());
    return inBoth_.get();
}

void ExtTargetRegionMgr::updatePosProperties(int sid, int pos, int crIdx, bool inContig, bool inTarget) {
    scaffId = sid;
    refPos = pos;
    chordRegIndex = crIdx;
    if (currentState == nullptr) currentState = initialState();
    // Only changes of a flag reach the state. The contig change goes first: if a contig ends at
    // the position where a target starts, pending is cleared before the region opens, so the
    // region is not stretched back over that contig.
    if (inContig != lastInContig) {
        currentState->updateContigState(this, inContig);
        lastInContig = inContig;
    }
    if (inTarget != lastInTarget) {
        currentState->updateTargetRegState(this, inTarget);
        lastInTarget = inTarget;
    }
}

void ExtTargetRegionMgr::endProcessing() {
    // Finish methods close at refPos - 1, so stepping one past the last position makes that
    // position the inclusive end.
    refPos++;
    chordRegIndex++;
    if (currentState == nullptr) return;
    currentState->updateContigState(this, false);
    currentState->updateTargetRegState(this, false);
}

void ExtTargetRegionMgr::printRegion(const GenomicRegion& r) const {
    printf("GEN_REG: scaffId=%2d   refPos=%6d..%6d (len: %d)   chordRegIndex=%4d..%4d\n", r.scaffId, r.refStart,
           r.refEnd, r.length(), r.chordRegStart, r.chordRegEnd);
}

void ExtTargetRegionMgr::noteContigStart() {
    pending = GenomicRegion{scaffId, refPos, INTNULL, chordRegIndex, INTNULL};
    if (debug) {
        printf("\nNEW CONTIG : ");
        printRegion(pending);
    }
}

void ExtTargetRegionMgr::noteContigEnd() {
    pending = GenomicRegion();
    if (debug) printf("\nCONTIG ENDED - never intersected target region.\n");
}

void ExtTargetRegionMgr::startEntry(std::vector<GenomicRegion>& list) {
    // A pending contig start wins over the current position. With a contig from 100 and a target
    // from 150, both the region and the contig entry begin at 100. Pending is left set here
    // because the two lists are started one after the other from it.
    if (pending.scaffId != INTNULL) list.push_back(pending);
    else list.push_back(GenomicRegion{scaffId, refPos, INTNULL, chordRegIndex, INTNULL});
    if (debug) {
        const GenomicRegion& r = list.back();
        printf("STARTED Ext REGION [%d]: \tscaf=%d\tbegin=%d\tcrIndx=%d\n", int(list.size()) - 1, r.scaffId,
               r.refStart, r.chordRegStart);
    }
}

void ExtTargetRegionMgr::startExtTgtRegion() { startEntry(extTgtRegions); }

void ExtTargetRegionMgr::startExtTgtContig() { startEntry(extTgtContigs); }

void ExtTargetRegionMgr::finishExtTgtRegion() {
    if (!extTgtRegions.empty()) {
        // The call comes at the first position outside, so a change seen at 301 gives refEnd 300.
        extTgtRegions.back().refEnd = refPos - 1;
        extTgtRegions.back().chordRegEnd = chordRegIndex - 1;
        if (debug) {
            printf("\nEXT TGT REGION DONE: ");
            printRegion(extTgtRegions.back());
        }
    }
    pending = GenomicRegion();
}

void ExtTargetRegionMgr::finishExtTgtContig() {
    if (!extTgtContigs.empty()) {
        GenomicRegion& r = extTgtContigs.back();
        r.refEnd = refPos - 1;
        r.chordRegEnd = chordRegIndex;  // one past, unlike regions
        // The length can only be tested once refEnd is set; a contig shorter than minContigLen is
        // dropped, while the region it widened stays.
        if (r.length() < minContigLen) extTgtContigs.pop_back();
        if (debug) {
            printf("\nEXT TGT CONTIG DONE: ");
            if (!extTgtContigs.empty()) printRegion(extTgtContigs.back());
            else printf("\n");
        }
    }
    pending = GenomicRegion();
}
