#include "contigs/ContigPhase.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "annotation/AnnotatedRegion.h"
#include "annotation/SequenceAnnotator.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "consensus/Alignment.h"
#include "consensus/Threshold.h"
#include "contigs/ScaffoldIter.h"
#include "chords/ChordListWarm.h"
#include "project/Context.h"
#include "reads/SeqFile.h"
#include "readstore/SeqCache.h"
#include "scaffold/ExtTargetRegionMgr.h"
#include "scaffold/ScaffoldList.h"
#include "util/AtomicFile.h"
#include "util/Failure.h"
#include "util/Logger.h"
#include "util/Prefetch.h"

namespace {

constexpr int kKeepCols = 100;  // columns left unreleased at the window's end, and kept before it
constexpr int kDecodeAheadReads = 2500;  // reads decoded at once: the window's and those of the next chords

/// The columns of a run being lengthened, read directly: their depth against the run's, the
/// reference row's bases and the consensus.
struct ColumnScan {
    const AlignColumn* cols;
    const AlignCell* ref;  ///< the reference row's cells; null without one
    int refFrom, refTo;    ///< its columns
    int minDepth;
    bool deep0;            ///< the run's depth flag

    /// The first column of [c, to) whose depth flag differs; counts those before it.
    template <bool kReads, bool kContig>
    [[gnu::noinline]] int run(int c, int to, int64_t& counted, int64_t& covered, int64_t& upper) const {
        int64_t cnt = counted, cov = covered, up = upper;
        const AlignColumn* const col = cols;
        const AlignCell* const row = ref;
        const int from = refFrom, end = refTo, least = minDepth;
        const bool deep = deep0;
        for (; c < to; c++) {
            const int depth = col[c].depth;
            if ((kReads && depth >= least) != deep) break;
            if (kReads && c >= from && c < end && (row == nullptr || row[c].base != '-')) {
                cnt++;
                cov += depth > 1;
            }
            if (kContig) {
                const char b = col[c].consensus;
                up += b >= 'A' && b <= 'Z';
            }
        }
        counted = cnt;
        covered = cov;
        upper = up;
        return c;
    }
};

/// Walks every reference along its chords in windows of a little over 1000 columns, cutting the
/// reference into regions of uniform properties and numbering the covered stretches.
class MapScaffoldWalk {
public:
    explicit MapScaffoldWalk(ContigPhase& phase);
    void walk();

private:
    // The open run of columns: one chord, consecutive columns, the same flags.
    struct Run {
        bool open = false;
        int chordId = INTNULL, startCol = 0, endCol = 0, refStart = 0, targetIdx = INTNULL;
        bool inContig = false, coveredDeep = false, inTarget = false;
    };

    ContigPhase& p;
    Context* ctx;
    SeqCache* store;
    ChordMatrix* matrix;
    Logger* log;
    bool serialIO, quick, hasTargets = false, targetedSignals = false, loadBatches;
    int numRefs;
    std::unique_ptr<ExtTargetRegionMgr> extMgr;

    // Progress.
    int64_t total = 0, step = 0, mark = 0, done = 0;
    int prints = 0;
    std::string posText = "0", totalText;

    // Read batches: the next one starts at batchNode of reference batchRef.
    int batchLimit;
    // A batch only paces the progress lines: reads are decoded for the window and the next few
    // chords, so that a few thousand reads stay decoded instead of a whole batch's.
    int batchRef = 0;
    ChordNodePtr batchNode = nullptr;
    std::vector<uint16_t> batchStamp;  // per read id: number of the batch that counted it
    uint16_t batchNum = 0;             // batches hold 100,000 reads or more: no wrap

    // The current reference.
    Scaffold* scaf = nullptr;
    int refId = 0;
    std::vector<AnnotatedRegion*> targets;
    size_t colCursor = 0, spanCursor = 0, signalCursor = 0;  // into targets
    std::vector<int> refReads;      // distinct read ids met (the reference included)
    std::vector<int> readStamp;     // per read id: stamp of the set holding it
    int stamp = 0;
    int64_t counted = 0, covered = 0;
    int lastPos = 0;

    // Decoded reads: those of the reference's nodes [decodedFrom, decodedTo) (walk order).
    int64_t nodeIdx = -1, decodedFrom = 0, decodedTo = 0;
    ChordNodePtr curNode = nullptr;
    std::vector<int> windowReads;  // reused: the window's reads, kept decoded from one list to the next

    // The window: whole chords, columns [0, readyCols) released, [0, doneCols) processed.
    std::vector<ChordRegion> win;
    int winCols = 0, readyCols = 0, doneCols = 0;
    size_t releasedRegions = 0;

    Run openRun;
    int contigCounter = 0;
    int64_t upperCount = 0;

    std::vector<RefStats> stats;
    std::vector<float> refCoverage;  // per reference

    void progress(const char* fmt) {
        if (log != nullptr) log->print(fmt, posText.c_str(), totalText.c_str());
    }
    void advanceBatchCursor();
    void loadBatch();
    void loadWindowReads();
    void walkReference();
    void appendNode(ChordNodePtr cn, bool last);
    void processWindow(int s, int e);
    bool signalsWanted(int s);
    bool posInTarget(size_t& cursor, int pos) const;
    /// Lengthens the open run (no targets) over columns [c, to) while their depth keeps its
    /// flags; the first column not taken.
    int extendRun(const Alignment& align, int c, int to, bool withReads, int minDepth);
    void closeRun(int refEnd, bool nextInContig, int nextTargetIdx, bool hasNext);
    void endContig();
    void addChordReads(int chordId);
    /// Asks for what addChordReads reads in the column scan: the chords' nodes (the alignment's
    /// elements) and the read stamps of the alignment's rows.
    void prefetchStamps(const Alignment& align) const {
        for (const RowElem& el : align.rowElems) prefetchLine(el.node.getNode());
        for (int r = 0; r < align.numRows; r++) {
            const size_t id = size_t(align.rows[size_t(r)].seqId);
            if (id < readStamp.size()) prefetchLine(&readStamp[id]);
        }
    }
    /// Loads the node lists of the chords [0, n) side by side (n at most kChordWarmLanes), asking
    /// for each node's read store entry and what perRead(id) names: a list walked alone waits on
    /// every node in turn.
    template <class PerRead>
    void warmChords(const int* chordIds, size_t n, PerRead&& perRead);
    void newStamp();
    void rebuildTargetStats();
};

MapScaffoldWalk::MapScaffoldWalk(ContigPhase& phase)
    : p(phase), ctx(phase.context), store(phase.seqCache), matrix(phase.chordMatrix), log(phase.context->logger),
      serialIO(phase.context->useSerialIO), quick(phase.context->qoFlag), numRefs(phase.seqCache->getNumRefSeq()),
      batchLimit(ContigPhase::mapBatchReadLimit(phase.seqCache->getNumSequences())) {
    loadBatches = !store->keepAll && !serialIO && !quick;
}

void MapScaffoldWalk::newStamp() {
    if (readStamp.size() < size_t(store->getNumSequences())) readStamp.resize(size_t(store->getNumSequences()), 0);
    stamp++;
}

void MapScaffoldWalk::addChordReads(int chordId) {
    for (ChordNodePtr n = matrix->getChord(chordId)->getNodeList(); n != nullptr; n = n->getChordNext()) {
        const int id = n->getSeqId();
        if (readStamp[size_t(id)] == stamp) continue;
        readStamp[size_t(id)] = stamp;
        refReads.push_back(id);
    }
}

template <class PerRead>
void MapScaffoldWalk::warmChords(const int* chordIds, size_t n, PerRead&& perRead) {
    ChordNodePtr at[kChordWarmLanes];
    for (size_t l = 0; l < n; l++) at[l] = matrix->getChord(chordIds[l])->getNodeList();
    walkNodeListsSideBySide(at, n, [&](size_t, ChordNodePtr cn) {
        const int id = cn->getSeqId();
        store->prefetchEntry(id);
        perRead(id);
    });
}

void MapScaffoldWalk::advanceBatchCursor() {
    batchNode = batchNode != nullptr ? batchNode->getSeqNext() : nullptr;
    while (batchNode == nullptr && ++batchRef < numRefs) batchNode = matrix->getSeqList(batchRef);
}

// Moves the batch cursor past one batch (its reads are decoded window by window).
void MapScaffoldWalk::loadBatch() {
    ctx->checkForVelHalt();
    progress("\r  -> %s of %s...Reading flowgrams...");
    if (batchStamp.empty()) batchStamp.assign(size_t(store->getNumSequences()), 0);
    batchNum++;
    int64_t numBatchReads = 0, cols = 0;
    size_t warmed = 0;  // chords from the cursor on whose lists are loaded
    while (batchNode != nullptr && (numBatchReads < batchLimit || cols <= 1000)) {
        if (warmed == 0) {
            // The next chords of the cursor, walked ahead side by side.
            int ids[kChordWarmLanes];
            ChordNodePtr n = batchNode;
            int ref = batchRef;
            while (n != nullptr && warmed < kChordWarmLanes) {
                ids[warmed++] = n->getChordId();
                n = n->getSeqNext();
                while (n == nullptr && ++ref < numRefs) n = matrix->getSeqList(ref);
            }
            warmChords(ids, warmed, [&](int id) { prefetchLine(&batchStamp[size_t(id)]); });
        }
        warmed--;
        const Chord* c = matrix->getChord(batchNode->getChordId());
        for (ChordNodePtr n = c->getNodeList(); n != nullptr; n = n->getChordNext()) {
            const int id = n->getSeqId();
            if (store->isRefSeq(id) || batchStamp[size_t(id)] == batchNum) continue;
            batchStamp[size_t(id)] = batchNum;
            numBatchReads++;
        }
        cols += c->getLength();
        advanceBatchCursor();
    }
    ctx->checkForVelHalt();
    progress("\r  -> %s of %s...                    ");
    progress("\r  -> %s of %s...");
}

// Makes sure the reads of the window's chords are decoded; when not, decodes them with those of
// the reference's next chords (the store's list holds only these).
void MapScaffoldWalk::loadWindowReads() {
    if (!loadBatches) return;
    const int64_t first = nodeIdx + 1 - int64_t(win.size());
    if (first >= decodedFrom && nodeIdx < decodedTo) return;
    // The chords' lists are walked ahead side by side, a few chords at a time.
    auto slotAhead = [&](int id) { store->prefetchSlot(id); };
    int ids[kChordWarmLanes];
    // The window's reads decoded for the last list stay decoded in the next.
    windowReads.clear();
    for (size_t k = 0; k < win.size(); k++) {
        if (k % kChordWarmLanes == 0) {
            const size_t w = std::min(kChordWarmLanes, win.size() - k);
            for (size_t l = 0; l < w; l++) ids[l] = win[k + l].chordId;
            warmChords(ids, w, slotAhead);
        }
        for (ChordNodePtr n = matrix->getChord(win[k].chordId)->getNodeList(); n != nullptr; n = n->getChordNext())
            if (!store->isRefSeq(n->getSeqId())) windowReads.push_back(n->getSeqId());
    }
    store->resetOutputSeqListKeeping(windowReads.data(), windowReads.size());
    for (const int id : windowReads) store->addToOutputSeqList(id);
    auto addChord = [&](int chordId) {
        for (ChordNodePtr n = matrix->getChord(chordId)->getNodeList(); n != nullptr; n = n->getChordNext())
            if (!store->isRefSeq(n->getSeqId())) store->addToOutputSeqList(n->getSeqId());
    };
    decodedFrom = first;
    decodedTo = nodeIdx + 1;
    size_t warmed = 0;
    for (ChordNodePtr n = curNode->getSeqNext(); n != nullptr && store->outputSeqIds.size() < size_t(kDecodeAheadReads);
         n = n->getSeqNext(), decodedTo++) {
        if (warmed == 0) {
            for (ChordNodePtr m = n; m != nullptr && warmed < kChordWarmLanes; m = m->getSeqNext())
                ids[warmed++] = m->getChordId();
            warmChords(ids, warmed, slotAhead);
        }
        warmed--;
        addChord(n->getChordId());
    }
    // The alignment reads the flows of the clipped bases only, through their flow indexes.
    store->readOutputSeqList(true, true, true, true, true);
}

void MapScaffoldWalk::walk() {
    Threshold* thr = p.threshold;
    thr->reset();
    for (int r = 0; r < numRefs; r++) total += store->getSeqLength(r);
    step = ContigPhase::mapProgressStep(total);
    totalText = std::to_string(total);

    SequenceAnnotator* annot = ctx->annotator;
    if (annot != nullptr)
        for (const SequenceAnnotator::AnnotatedSeq* as : annot->seqList)
            if (as != nullptr && !as->targetedList.empty()) hasTargets = true;
    if (hasTargets && !serialIO) {
        int64_t all = 0, inRegions = 0;
        for (size_t f = size_t(store->numRefFiles); f < store->sfmList.size(); f++) {
            all += store->sfmList[f]->numMappedReads;
            inRegions += store->sfmList[f]->numOnTargetReads;
        }
        targetedSignals = inRegions > 1000 && 10 * inRegions >= 6 * all;
    }
    extMgr.reset(new ExtTargetRegionMgr(ctx->allContigThresh, false));

    batchRef = 0;
    batchNode = numRefs > 0 ? matrix->getSeqList(0) : nullptr;
    if (batchNode == nullptr && numRefs > 0) advanceBatchCursor();
    refCoverage.assign(size_t(numRefs), 0.0f);

    for (refId = 0; refId < numRefs; refId++) {
        walkReference();
        done += store->getSeqLength(refId);
    }
    // The listed reads end at their clips: none of them outlives the walk.
    if (loadBatches) store->resetOutputSeqList(false);

    if (!serialIO) {
        if (log != nullptr) log->print("\r  -> %s of %s\n", totalText.c_str(), totalText.c_str());
        thr->computeDistribution();
    }
    if (hasTargets) {
        extMgr->endProcessing();
        p.setExtRegionsInChordRegData(*extMgr);
        p.setExtRegionsInSeqAnnotator(*extMgr);
        rebuildTargetStats();
    }
    p.writeRefStatusFiles(stats);
}

void MapScaffoldWalk::walkReference() {
    scaf = new Scaffold();
    p.scaffoldList->addScaffold(scaf);
    scaf->refSeqId = refId;
    newStamp();
    refReads.clear();
    counted = covered = 0;
    targets.clear();
    if (hasTargets) ctx->annotator->getTargetedRegions(refId, targets);
    colCursor = spanCursor = signalCursor = 0;
    win.clear();
    decodedFrom = decodedTo = nodeIdx + 1;  // nothing of this reference decoded yet
    winCols = readyCols = doneCols = 0;
    releasedRegions = 0;
    openRun = Run();
    upperCount = 0;

    for (ChordNodePtr cn = matrix->getSeqList(refId); cn != nullptr; cn = cn->getSeqNext()) {
        if (loadBatches && cn == batchNode) loadBatch();
        while (done + std::abs(cn->getSeqStart()) >= mark) {
            progress("\r  -> %s of %s...");
            mark += step;
            posText = std::to_string(std::min(mark, total));
            if (++prints % 21 == 0) ctx->checkForVelHalt();
        }
        nodeIdx++;
        curNode = cn;
        appendNode(cn, cn->getSeqNext() == nullptr);
    }
    if (openRun.open) closeRun(lastPos, false, INTNULL, false);

    const int64_t length = store->getSeqLength(refId);
    const double coverage = hasTargets ? (counted > 0 ? double(covered) * 100 / double(counted) : 0.0)
                                       : (length > 0 ? double(covered) * 100 / double(length) : 0.0);
    refCoverage[size_t(refId)] = float(coverage);
    if (refReads.size() > 1) {
        RefStats r;
        r.refIdx = refId;
        const char* acc = store->getAccno(refId);
        r.accno = acc != nullptr ? acc : "";
        r.description = store->getSequenceDescription(refId);
        r.numUnique = int(refReads.size()) - 1;
        r.coveragePct = float(coverage);
        stats.push_back(r);
        scaf->numReads = int(refReads.size());
    }
}

void MapScaffoldWalk::appendNode(ChordNodePtr cn, bool last) {
    const int chordId = cn->getChordId();
    SAFE_ASSERT(chordId >= 0 && chordId < matrix->getNumChords());
    ChordRegion r;
    r.chordId = chordId;
    r.startCol = 0;
    r.endCol = matrix->getChord(chordId)->getLength();
    r.refStart = cn->getSeqAbsStart();
    r.refEnd = cn->getSeqAbsEnd();
    win.push_back(r);
    winCols += r.length();
    while (releasedRegions < win.size() && winCols - (readyCols + win[releasedRegions].length()) > kKeepCols)
        readyCols += win[releasedRegions++].length();
    if (last) {
        readyCols = winCols;
        releasedRegions = win.size();
    }
    if (readyCols - doneCols <= ScaffoldIter::ALIGN_REGION_SECTION_LEN && !last) return;

    processWindow(doneCols, readyCols);
    doneCols = readyCols;
    // Keep about 100 processed columns as the next window's left context.
    size_t drop = 0;
    int dropped = 0;
    while (drop < win.size() && doneCols - dropped - win[drop].length() >= kKeepCols) dropped += win[drop++].length();
    if (drop > 0) {
        win.erase(win.begin(), win.begin() + long(drop));
        winCols -= dropped;
        readyCols -= dropped;
        doneCols -= dropped;
        releasedRegions -= drop;
    }
}

bool MapScaffoldWalk::posInTarget(size_t& cursor, int pos) const {
    while (cursor < targets.size() && int64_t(targets[cursor]->end) < pos) cursor++;
    return cursor < targets.size() && int64_t(targets[cursor]->start) <= pos;
}

// Whether a window with reads gets consensus signals: with targeted signals, only when its
// reference span overlaps the next targeted region.
bool MapScaffoldWalk::signalsWanted(int s) {
    if (!targetedSignals) return true;
    int off = 0;
    size_t i = 0;
    while (i + 1 < win.size() && off + win[i].length() <= s) off += win[i++].length();
    const int from = win[i].refStart, to = win.back().refEnd;
    while (spanCursor < targets.size() && int64_t(targets[spanCursor]->end) < from) spanCursor++;
    return spanCursor < targets.size() && int64_t(targets[spanCursor]->start) <= to;
}

void MapScaffoldWalk::processWindow(int s, int e) {
    Alignment* align = p.alignment;
    bool withReads = false;
    for (const ChordRegion& r : win) withReads = withReads || matrix->getChord(r.chordId)->getNumNodes() > 1;

    if (serialIO) {
        if (withReads) align->set(matrix, win, false, 1);
        else align->fastset(matrix, win);
    } else if (!withReads) {
        align->fastset(matrix, win);
    } else if (quick) {
        align->set(matrix, win, false, 0);
    } else if (!signalsWanted(s)) {
        loadWindowReads();
        align->set(matrix, win, true, 1, s, e);
        prefetchStamps(*align);
    } else {
        loadWindowReads();
        align->set(matrix, win, true, 1, s, e);
        prefetchStamps(*align);
        const int numCols = align->getNumCols();
        // Only [s, e) is read back: the groups from the one holding s (groups are called apart).
        const int first = s < numCols ? align->cols[size_t(s)].nmerStartCol : numCols;
        if (s < numCols) align->computeConsensusSignals(first, e);
        // The groups from first on lie within the columns: their fields are read directly.
        const AlignColumn* cols = align->cols.data();
        for (int c = first, end = std::min(e, numCols); c < end;
             c = std::max(c + 1, cols[c].nmerEndCol + 1)) {
            if (c < s || cols[c].depth <= 4) continue;
            if (targetedSignals && !posInTarget(signalCursor, align->getReferencePos(c))) continue;
            p.threshold->addSignal(cols[cols[c].nmerStartCol].consSignal);
        }
    }

    const int minDepth = ctx->mapMinContigDepth + 1;
    size_t ri = 0;
    int regOff = 0;
    for (int c = s; c < e; c++) {
        while (c >= regOff + win[ri].length()) regOff += win[ri++].length();
        const int chordId = win[ri].chordId;
        if (!hasTargets && openRun.open && openRun.chordId == chordId && openRun.endCol == c - regOff) {
            // Without targets, the region's columns as deep as the open run only lengthen it.
            const int to = std::min(e, regOff + win[ri].length());
            const int from = c;
            c = extendRun(*align, c, to, withReads, minDepth);
            if (c > from) lastPos = align->getReferencePos(c - 1);
            if (c == to) {
                c--;
                continue;
            }
        }
        const int chordCol = c - regOff;
        const int pos = align->getReferencePos(c);
        lastPos = pos;

        bool inTarget = true;
        int targetIdx = INTNULL;
        if (hasTargets) {
            inTarget = posInTarget(colCursor, pos);
            if (inTarget) targetIdx = int(colCursor);
        }
        const int depth = align->getDepth(c);
        if (withReads && inTarget && align->getReference(c) != '-') {
            counted++;
            if (depth > 1) covered++;
        }
        const bool coveredDeep = withReads && depth >= minDepth;
        if (hasTargets) extMgr->updatePosProperties(scaf->id, pos, scaf->getNumRegions() + 1, coveredDeep, inTarget);
        const bool inContig = coveredDeep && inTarget;

        if (openRun.open && openRun.chordId == chordId && openRun.endCol == chordCol && openRun.inContig == inContig &&
            openRun.coveredDeep == coveredDeep && openRun.inTarget == inTarget && (!inTarget || openRun.targetIdx == targetIdx)) {
            openRun.endCol++;
        } else {
            const bool continuesContig = openRun.open && openRun.inContig && inContig && openRun.targetIdx == targetIdx;
            const int prevChord = openRun.open ? openRun.chordId : INTNULL;
            if (openRun.open) closeRun(pos - 1, inContig, targetIdx, true);
            if (inContig && !continuesContig) {
                contigCounter++;
                upperCount = 0;
            }
            openRun.open = true;
            openRun.chordId = chordId;
            openRun.startCol = chordCol;
            openRun.endCol = chordCol + 1;
            openRun.refStart = pos;
            openRun.targetIdx = targetIdx;
            openRun.inContig = inContig;
            openRun.coveredDeep = coveredDeep;
            openRun.inTarget = inTarget;
            if (chordId != prevChord) addChordReads(chordId);
        }
        if (openRun.inContig) {
            const char b = align->getConsensus(c);
            if (b >= 'A' && b <= 'Z') upperCount++;
        }
    }
}

int MapScaffoldWalk::extendRun(const Alignment& align, int c, int to, bool withReads, int minDepth) {
    int64_t cnt = counted, cov = covered, upper = upperCount;
    const bool deep0 = openRun.coveredDeep, inContig = openRun.inContig;
    const int from = c;
    // The window's columns [c, to) all exist (the column loop reads them too): read directly.
    SAFE_ASSERT(c >= 0 && to <= align.getNumCols());
    ColumnScan scan{align.cols.data(), nullptr, 0, 0, minDepth, deep0};
    if (align.getNumRows() > 0 && align.rows[0].isRef) {
        scan.ref = align.cells[0];
        scan.refFrom = align.rows[0].startCol;
        scan.refTo = align.rows[0].endCol;
    } else {
        scan.refTo = INT_MAX;  // no reference row reads as 'X': every column counts
        scan.refFrom = INT_MIN;
    }
    if (withReads && inContig) c = scan.run<true, true>(c, to, cnt, cov, upper);
    else if (withReads) c = scan.run<true, false>(c, to, cnt, cov, upper);
    else if (inContig) c = scan.run<false, true>(c, to, cnt, cov, upper);
    else c = scan.run<false, false>(c, to, cnt, cov, upper);
    openRun.endCol += c - from;
    counted = cnt;
    covered = cov;
    upperCount = upper;
    return c;
}

void MapScaffoldWalk::closeRun(int refEnd, bool nextInContig, int nextTargetIdx, bool hasNext) {
    ChordRegion r;
    r.chordId = openRun.chordId;
    r.startCol = openRun.startCol;
    r.endCol = openRun.endCol;
    r.scaffoldId = scaf->id;
    r.contigNum = openRun.inContig ? contigCounter : INTNULL;
    r.targetRegionIdx = openRun.targetIdx;
    r.refStart = openRun.refStart;
    r.refEnd = refEnd;
    r.inContig = openRun.inContig ? 1 : 0;
    r.inTargetRegion = openRun.inTarget ? 1 : 0;
    scaf->regions.push_back(r);
    scaf->secondRegions.push_back(ChordRegion());
    scaf->statsDirty = true;
    const bool continues = hasNext && openRun.inContig && nextInContig && nextTargetIdx == openRun.targetIdx;
    if (openRun.inContig && !continues) endContig();
    openRun.open = false;
}

// A mapping contig with too few uppercase consensus bases loses its number to the next one.
void MapScaffoldWalk::endContig() {
    if (upperCount >= ctx->allContigThresh) return;
    for (size_t i = scaf->regions.size(); i-- > 0;) {
        ChordRegion& r = scaf->regions[i];
        if (!r.inContig || r.contigNum != contigCounter) break;
        r.contigNum = INTNULL;
    }
    contigCounter--;
}

void MapScaffoldWalk::rebuildTargetStats() {
    stats.clear();
    for (Scaffold* s : p.scaffoldList->scaffolds) {
        if (s == nullptr) continue;
        newStamp();
        refReads.clear();
        for (const ChordRegion& r : s->regions) {
            if (!r.inTargetRegion || r.chordId == INTNULL) continue;
            for (ChordNodePtr n = matrix->getChord(r.chordId)->getNodeList(); n != nullptr; n = n->getChordNext()) {
                const int id = n->getSeqId();
                if (readStamp[size_t(id)] == stamp) continue;
                if (n->getChordOffset() >= r.endCol || n->getChordEndOffset() <= r.startCol) continue;
                readStamp[size_t(id)] = stamp;
                refReads.push_back(id);
            }
        }
        if (refReads.size() <= 1) continue;
        RefStats rs;
        rs.refIdx = s->refSeqId;
        const char* acc = store->getAccno(s->refSeqId);
        rs.accno = acc != nullptr ? acc : "";
        rs.description = store->getSequenceDescription(s->refSeqId);
        rs.numUnique = int(refReads.size()) - 1;
        rs.coveragePct = refCoverage[size_t(s->refSeqId)];
        stats.push_back(rs);
    }
}

}  // namespace

int ContigPhase::mapBatchReadLimit(int numReads) {
    const int per = numReads / ScaffoldIter::READ_NUM_SEQ_THRESHOLD;
    if (per > 12) return 3 * ScaffoldIter::READ_NUM_SEQ_THRESHOLD;
    if (per > 6) return 2 * ScaffoldIter::READ_NUM_SEQ_THRESHOLD;
    return ScaffoldIter::READ_NUM_SEQ_THRESHOLD;
}

void ContigPhase::buildMapScaffolds() {
    if (context->sqoFlag) {
        buildQuickMapScaffolds();
        return;
    }
    MapScaffoldWalk(*this).walk();
}

void ContigPhase::writeRefStatusFiles(std::vector<RefStats>& stats) {
    std::stable_sort(stats.begin(), stats.end(), sortByRefStats);
    int64_t sumUnique = 0;
    for (const RefStats& r : stats) sumUnique += r.numUnique;
    const double allReads = double(seqCache->getNumSequences()) - double(seqCache->getNumRefSeq());

    AtomicFile txt(context->refStatusPath);
    if (!txt.open()) txt.fail(("Error:  Unable to open file:  " + context->refStatusPath + "\n").c_str());
    AtomicFile meta(context->refStatusMetadataPath);
    if (!meta.open()) meta.fail(("Error:  Unable to open file:  " + context->refStatusMetadataPath + "\n").c_str());
    FILE* ft = txt.file();
    FILE* fm = meta.file();
    fputs("Reference\tNum Unique\tPct of All\tPct of\tPct Coverage\n", ft);
    fputs("Accession\tMatching Reads\tUnique Matches\tAll Reads\tof Reference\tDescription\n", ft);
    fputs("Reference Accession\tNum Unique Matching Reads\tPct of All Unique Matches\tPct of All Reads\t"
          "Pct Coverageof Reference\tDescription\n",
          fm);
    for (const RefStats& r : stats) {
        const double pctUnique = double(r.numUnique) * 100 / double(sumUnique);
        const double pctAll = double(r.numUnique) * 100 / allReads;
        fprintf(ft, "%s\t%d\t%.1f%%\t%.1f%%\t%.2f%%\t%s\n", r.accno.c_str(), r.numUnique, pctUnique, pctAll,
                double(r.coveragePct), r.description.c_str());
        fprintf(fm, "%s\t%d\t%.1f\t%.1f\t%.2f\t%s\t%d\n", r.accno.c_str(), r.numUnique, pctUnique, pctAll,
                double(r.coveragePct), r.description.c_str(), r.refIdx);
    }
    if (!txt.commit()) txt.fail();
    if (!meta.commit()) meta.fail();
}
