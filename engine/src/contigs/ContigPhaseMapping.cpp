/*
 * Builds a scaffold for each reference sequence out of the chords along it, then marks which of
 * those chord regions fall in extended target contigs and regions. buildQuickMapScaffolds makes
 * the regions. setExtRegionsInChordRegData clears and refills their contig and target numbers, so
 * it needs the scaffolds in place. setExtRegionsInSeqAnnotator hands the same target regions to
 * the annotator, keyed by reference id. Where regions change, the scaffold's statsDirty is set.
 */
#include "contigs/ContigPhase.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "annotation/AnnotatedRegion.h"
#include "annotation/SequenceAnnotator.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "consensus/Threshold.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "scaffold/ExtTargetRegionMgr.h"
#include "scaffold/ScaffoldList.h"
#include "util/Failure.h"
#include "util/Logger.h"

// Grows the step tenfold until 1000 steps cover the total, with a ceiling of 1000000. A total of
// 50000000 gives 100000, since 1000 * 10000 falls short of it; a total of 0 keeps 10000.
int64_t ContigPhase::mapProgressStep(int64_t total) {
    int64_t step = 10000;
    while (step < 1000000 && 1000 * step < total) step *= 10;
    return step;
}

void ContigPhase::buildQuickMapScaffolds() {
    threshold->reset();
    const int numRefs = seqCache->getNumRefSeq();
    int64_t total = 0;
    for (int j = 0; j < numRefs; j++) total += seqCache->getSeqLength(j);
    const int64_t step = mapProgressStep(total);
    const std::string totalText = std::to_string(total);
    int64_t mark = 0, shown = 0, done = 0;
    int prints = 0;
    Logger* log = context->logger;
    const int numChords = chordMatrix->getNumChords();

    for (int j = 0; j < numRefs; j++) {
        Scaffold* s = new Scaffold();
        scaffoldList->addScaffold(s);
        s->refSeqId = j;
        for (ChordNodePtr cn = chordMatrix->getSeqList(j); cn != nullptr; cn = cn->getSeqNext()) {
            // done is the summed length of the earlier references, so this compares a position
            // over the whole set. One distant chord can pass several marks, and the halt check
            // comes on each 21st print.
            while (done + std::abs(cn->getSeqStart()) >= mark) {
                if (log != nullptr) log->print("\r  -> %s of %s...", std::to_string(shown).c_str(), totalText.c_str());
                mark += step;
                shown = std::min(mark, total);
                if (++prints % 21 == 0) context->checkForVelHalt();
            }
            const int chordId = cn->getChordId();
            SAFE_ASSERT(chordId >= 0 && chordId < numChords);
            ChordRegion r;
            r.chordId = chordId;
            r.startCol = 0;
            r.endCol = chordMatrix->getChord(chordId)->getLength();
            r.scaffoldId = s->id;
            r.contigNum = INTNULL;
            r.targetRegionIdx = INTNULL;
            r.extTgtRegionIdx = 0;
            r.inTargetRegion = 1;
            s->regions.push_back(r);
            // Keeps secondRegions as long as regions; setScaffoldPairs reads both at the same
            // index and would throw on a shorter list.
            s->secondRegions.push_back(ChordRegion());
            s->statsDirty = true;
        }
        done += seqCache->getSeqLength(j);
    }
    if (log != nullptr) log->print("\r  -> %s of %s\n", totalText.c_str(), totalText.c_str());
    threshold->computeDistribution();
}

// Numbers from an earlier target set must not linger in regions that the new set leaves uncovered.
void ContigPhase::resetChordRegData() {
    for (Scaffold* s : scaffoldList->scaffolds) {
        if (s == nullptr) continue;
        for (ChordRegion& r : s->regions) {
            r.scaffoldId = s->id;
            r.contigNum = INTNULL;
            r.extTgtRegionIdx = INTNULL;
            r.inContig = 0;
        }
        s->statsDirty = true;
    }
}

namespace {
Scaffold* scaffoldOrNull(ScaffoldList* list, int idx) {
    return idx >= 0 && size_t(idx) < list->scaffolds.size() ? list->scaffolds[size_t(idx)] : nullptr;
}
}  // namespace

void ContigPhase::setExtRegionsInChordRegData(ExtTargetRegionMgr& mgr) {
    resetChordRegData();
    int n = 0;
    for (const GenomicRegion& g : mgr.extTgtContigs) {
        // Counted before the scaffold test, so the number stays the contig's position in
        // extTgtContigs even after a skipped entry.
        const int num = n++;
        Scaffold* s = scaffoldOrNull(scaffoldList, g.scaffId);
        if (s == nullptr) continue;
        // The end is exclusive here: start 2 and end 5 number regions 2, 3 and 4.
        const int last = std::min(g.chordRegEnd, s->getNumRegions());
        for (int i = std::max(0, g.chordRegStart); i < last; i++) {
            s->regions[size_t(i)].contigNum = num;
            s->regions[size_t(i)].inContig = 1;
        }
        s->statsDirty = true;
    }
    int counter = 0, prevScaffold = INTNULL;
    for (const GenomicRegion& g : mgr.extTgtRegions) {
        // Indexes restart when the scaffold changes, so this relies on a scaffold's regions being
        // adjacent: scaffolds 0, 0, 1 give 0, 1, 0.
        if (g.scaffId != prevScaffold) counter = 0;
        prevScaffold = g.scaffId;
        Scaffold* s = scaffoldOrNull(scaffoldList, g.scaffId);
        if (s != nullptr) {
            // Here the end is inclusive: start 2 and end 5 mark regions 2 to 5. Where two targets
            // overlap, the later one wins.
            const int last = std::min(g.chordRegEnd, s->getNumRegions() - 1);
            for (int i = std::max(0, g.chordRegStart); i <= last; i++) s->regions[size_t(i)].extTgtRegionIdx = counter;
            s->statsDirty = true;
        }
        counter++;
    }
}

void ContigPhase::setExtRegionsInSeqAnnotator(ExtTargetRegionMgr& mgr) {
    SequenceAnnotator* annot = context->annotator;
    SAFE_ASSERT(annot != nullptr);
    for (const GenomicRegion& g : mgr.extTgtRegions) {
        Scaffold* s = scaffoldOrNull(scaffoldList, g.scaffId);
        if (s == nullptr) continue;
        const int seqId = s->refSeqId;
        SAFE_ASSERT(0 <= seqId && seqId < (int)annot->seqList.size());
        SAFE_ASSERT(annot->seqList.at(size_t(seqId)) != nullptr);
        // An entry here is also enough to make writeMetrics print its in-region figures.
        annot->seqList[size_t(seqId)]->extendedTargetList.add(new AnnotatedRegion(
            seqId, unsigned(g.refStart), unsigned(g.refEnd), 0, 0, AnnotatedRegion::EXT_TARGET_REGION, "", "", "", "",
            "", ""));
    }
}
