/*
 * Implements the transitions of the region tracker as five states: outside everything, in a contig
 * only, in a target only, in both, and in a contig whose target has already ended. Each handler
 * ignores a flag that matches its own state, then tells the manager what to record and which state
 * comes next. Recording comes before setState, and the data lives in the manager passed to each
 * call.
 */
#include "scaffold/ExtTargetState.h"

#include "scaffold/ExtTargetRegionMgr.h"

void InitialState::updateContigState(ExtTargetRegionMgr* m, bool inContig) {
    if (!inContig) return;
    m->noteContigStart();
    m->setState(m->inContigState());
}

void InitialState::updateTargetRegState(ExtTargetRegionMgr* m, bool inTarget) {
    if (!inTarget) return;
    m->startExtTgtRegion();
    m->setState(m->inTargetRegionState());
}

void InContigState::updateContigState(ExtTargetRegionMgr* m, bool inContig) {
    if (inContig) return;
    m->noteContigEnd();
    m->setState(m->initialState());
}

void InContigState::updateTargetRegState(ExtTargetRegionMgr* m, bool inTarget) {
    if (!inTarget) return;
    // The target lies in a contig already under way, so both entries open from the pending contig
    // start.
    m->startExtTgtRegion();
    m->startExtTgtContig();
    m->setState(m->inContigAndTargetRegState());
}

void InTargetRegionState::updateContigState(ExtTargetRegionMgr* m, bool inContig) {
    if (!inContig) return;
    m->startExtTgtContig();
    m->setState(m->inContigAndTargetRegState());
}

void InTargetRegionState::updateTargetRegState(ExtTargetRegionMgr* m, bool inTarget) {
    if (inTarget) return;
    m->finishExtTgtRegion();
    m->setState(m->initialState());
}

void InContigAndTargetRegState::updateContigState(ExtTargetRegionMgr* m, bool inContig) {
    if (inContig) return;
    // Only the contig closes; the region stays open because the target goes on, and a later contig
    // can join it.
    m->finishExtTgtContig();
    m->setState(m->inTargetRegionState());
}

void InContigAndTargetRegState::updateTargetRegState(ExtTargetRegionMgr* m, bool inTarget) {
    if (inTarget) return;
    // Nothing is closed here: the region must run on to the end of the contig.
    m->setState(m->inExtTargetContigState());
}

void InExtTargetContigState::updateContigState(ExtTargetRegionMgr* m, bool inContig) {
    if (inContig) return;
    // The contig's end also ends the widened region, so both get the same refEnd.
    m->finishExtTgtContig();
    m->finishExtTgtRegion();
    m->setState(m->initialState());
}

void InExtTargetContigState::updateTargetRegState(ExtTargetRegionMgr* m, bool inTarget) {
    if (!inTarget) return;
    // A second target in the same contig continues the open region instead of starting another.
    m->setState(m->inContigAndTargetRegState());
}
