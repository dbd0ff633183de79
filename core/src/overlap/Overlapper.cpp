/*
 * Aligns one query read against the subjects behind a seed table and hands back lists of
 * alignments. Control runs from findOverlaps through newMakeHits (seed hits per strand, sorted)
 * and newMakeWindows (hits grouped by neighbouring diagonals) to DoExtensions, which aligns the
 * windows through checkHitWindow. Mapping mode then has adjustChimerasNew pick, trim and join the
 * segments of a read, while assembly mode keeps one alignment per subject and treats the read's
 * overlaps with itself apart. The steps share member state: the hit and window vectors of both
 * strands, overlapList, bestOverlap and the alignment pool. Thresholds must be set before hits are
 * made, because they also decide the mode and with it the sort order.
 */
#include "overlap/Overlapper.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "align/DiffAlign.h"
#include "annotation/AnnotRegionList.h"
#include "annotation/AnnotatedRegion.h"
#include "annotation/SequenceAnnotator.h"
#include "chords/ChordMatrix.h"
#include "overlap/ChimeraGraph.h"
#include "overlap/ChimeraMgr.h"
#include "overlap/SeedTable.h"
#include "overlap/StitchAligner.h"
#include "project/Context.h"
#include "reads/SeqUtil.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"
#include "util/Logger.h"
#include "util/Timer.h"
#include "util/Util.h"

SelfOverlaps::SelfLog Overlapper::selfLog("selflog.txt");

// Every comparator ends on a key that no two records share (the address of a hit in its
// strand's array, which follows the order the table gave; the first hit of a window), so that
// the unstable sort gives the same order as a stable one.

bool sortHitsFn(const Hit* a, const Hit* b) {
    // Assembly order. MakeWindows compares neighbours alone, so the hits of one subject have to
    // stand together with their diagonals ascending.
    if (a->subjId != b->subjId) return a->subjId < b->subjId;
    if (a->diagKey != b->diagKey) return a->diagKey < b->diagKey;
    if (a->queryPos != b->queryPos) return a->queryPos < b->queryPos;
    return a < b;
}

// Mapping order, which leaves the subject out. MakeWindows therefore still closes a window
// wherever subjId changes between neighbours.
bool newSortHitsFn(const Hit* a, const Hit* b) {
    if (a->diagKey != b->diagKey) return a->diagKey < b->diagKey;
    if (a->queryPos != b->queryPos) return a->queryPos < b->queryPos;
    return a < b;
}

// Most hits first. The level-by-level loops need windows of equal count side by side, and
// newMakeWindows reads the highest count from front().
bool sortWindowsFn(const HitWindow& a, const HitWindow& b) {
    if (a.numHits != b.numHits) return a.numHits > b.numHits;
    return a.firstHit < b.firstHit;
}

// Keeps each subject's windows together, strongest first, so that both strands can be walked
// subject by subject.
bool asmSortWindowsFn(const HitWindow& a, const HitWindow& b) {
    if (a.subjId != b.subjId) return a.subjId < b.subjId;
    if (a.numHits != b.numHits) return a.numHits > b.numHits;
    return a.firstHit < b.firstHit;
}

namespace {

// A reverse-strand alignment holds queryStart above queryEnd (see checkHitWindow), so positions
// along the read are compared through these two helpers rather than the raw fields.
inline int lowEnd(const DiffAlign* a) { return std::min(a->queryStart, a->queryEnd); }
inline int highEnd(const DiffAlign* a) { return std::max(a->queryStart, a->queryEnd); }

}  // namespace

// Null entries go last and count as equal to each other, which keeps the ordering valid for the
// sort. With equal starts the longer alignment leads: 1-100, 1-60, 20-90. An alignment covering
// the whole read thus tends to reach index 0, where the callers test for it.
bool sortOvlpsLenFn(const DiffAlign* a, const DiffAlign* b) {
    if (a == nullptr || b == nullptr) return a != nullptr && b == nullptr;
    if (lowEnd(a) != lowEnd(b)) return lowEnd(a) < lowEnd(b);
    return highEnd(a) > highEnd(b);
}

// Highest score first, null slots last. Groups may contain slots already set to null when they are
// sorted again.
bool sortOvlpsScoreFn(const DiffAlign* a, const DiffAlign* b) {
    if (a == nullptr || b == nullptr) return a != nullptr && b == nullptr;
    return a->score > b->score;
}

bool sortOverlapsAbsQSasc(const DiffAlign* a, const DiffAlign* b) {
    if (a == nullptr || b == nullptr) return a != nullptr && b == nullptr;
    return lowEnd(a) < lowEnd(b);
}

bool sortOverlapsAbsQEdesc(const DiffAlign* a, const DiffAlign* b) {
    if (a == nullptr || b == nullptr) return a != nullptr && b == nullptr;
    return highEnd(a) > highEnd(b);
}

namespace {

/// Stable sort of a short list without allocating: insertion sort up to 64 records.
template <class Less>
void stableSortList(std::vector<DiffAlign*>& v, size_t from, size_t to, Less less) {
    if (to - from > 64) {
        std::stable_sort(v.begin() + long(from), v.begin() + long(to), less);
        return;
    }
    insertionSort(v.begin() + long(from), v.begin() + long(to), less);
}

template <class Less>
void stableSortList(std::vector<DiffAlign*>& v, Less less) {
    stableSortList(v, 0, v.size(), less);
}

/// Starts and stops a named interval when a timer is attached.
class TimerScope {
public:
    TimerScope(Timer* t, const char* name) : t_(t), name_(name) {
        if (t_ != nullptr) t_->start(name_);
    }
    // Runs on every way out of the block, so the early returns in newFindShortOverlaps and
    // findShortOverlaps still close their interval.
    ~TimerScope() {
        if (t_ != nullptr) t_->stop(name_);
    }

private:
    Timer* t_;
    // The text is not copied and must outlive the scope; the callers here pass literals.
    const char* name_;
};

}  // namespace

// ---------------------------------------------------------------- set-up

Overlapper::Overlapper(SeedTable* table) {
    // The table is borrowed: it must not be null, must outlive this object, and is not deleted by
    // the destructor.
    seedTableList.push_back(table);
    logger = table->getOverlapLog();
    isMapping = table->isRefMode();
    // These helpers are made just for a reference-mode table. Vector trimming can switch isMapping
    // on later without them, and DoExtensions keeps trim runs out of adjustChimerasNew, which
    // dereferences them.
    if (isMapping) {
        stitchAligner = new StitchAligner(0, 0.0);
        chimeraMgr = new ChimeraMgr(0, 0.0);
        chimeraGraph = new ChimeraGraph();
    }
    fwdHits = new std::vector<Hit*>();
    revHits = new std::vector<Hit*>();
    // hits and windows own nothing. They point at the vectors of the strand being worked on and
    // are switched by whichever method handles a strand.
    hits = fwdHits;
    fwdWindows = new std::vector<HitWindow>();
    revWindows = new std::vector<HitWindow>();
    windows = fwdWindows;
    subjectBuf = new stringbuffer(2000);
}

Overlapper::~Overlapper() {
    delete stitchAligner;
    delete chimeraMgr;
    delete chimeraGraph;
    // fwdHits and revHits hold pointers; the Hit records themselves live in these arrays, which
    // are kept and reused from query to query.
    delete[] fwdHitArray;
    delete[] revHitArray;
    delete fwdHits;
    delete revHits;
    delete fwdWindows;
    delete revWindows;
    delete subjectBuf;
}

// Runs once per object: the first table with seeds fixes the thresholds, and later calls return at
// once. Context values are read first and the trimming values are laid over them.
void Overlapper::setThresholds(SeedTable* table) {
    if (thresholdsSet) return;
    Context* ctx = table->getContext();
    const int mode = table->getMode();
    isVectorTrim = mode != 0;
    isLargeGenome = mode == 0 && table->isLargeMode();
    isCdnaMode = ctx != nullptr && ctx->cDNAMode;
    const int refMode = ctx != nullptr ? ctx->referenceMode : 0;
    isSplicedMapping = isCdnaMode && ctx->isMapping() && (refMode == Context::REFERENCE_GENOME ||
                                                          refMode == Context::REFERENCE_CDNA);
    isTranscriptRef = refMode == Context::REFERENCE_CDNA;
    if (chimeraMgr != nullptr) {
        chimeraMgr->context = ctx;
        // Exon correction needs gene annotation on a genome, so a transcript reference gets
        // neither the annotator nor the correction.
        if (isSplicedMapping && !isTranscriptRef && ctx != nullptr) {
            chimeraMgr->annotator = ctx->annotator;
            chimeraMgr->exonCorrection = true;
        }
    }
    if (chimeraGraph != nullptr && !chimeraGraph->initialised && ctx != nullptr)
        chimeraGraph->init(ctx->chimericWeightingPath, isSplicedMapping, isTranscriptRef);
    // Without a context the thresholds keep the values they already hold.
    if (ctx != nullptr) {
        seedLength = ctx->overlapSeedLength;
        seedStep = ctx->overlapSeedStep;
        minSeedCount = ctx->overlapMinSeedCount;
        minMatchLength = ctx->overlapMinMatchLength;
        minMatchLengthIsPercent = ctx->overlapMinMatchLengthIsPercent;
        minMatchIdentity = double(ctx->overlapMinMatchIdentity);
        matchIdentScore = ctx->overlapMatchIdentScore;
        matchDiffScore = ctx->overlapMatchDiffScore;
        matchUniqueThresh = ctx->overlapMatchUniqueThresh;
        seedHitLimit = ctx->overlapSeedHitLimit;
        hitPositionLimit = ctx->overlapHitPositionLimit;
    }
    // Comes after the context block so that these values win. Seed length and step are taken from
    // the table, because the hits were cut with the table's own settings. Trimming also counts as
    // mapping from here on, so code meant for real mapping has to test isVectorTrim as well.
    if (isVectorTrim) {
        isMapping = true;
        seedLength = table->getSeedLength();
        seedStep = table->getSeedStep();
        minSeedCount = 1;
        matchIdentScore = 2;
        matchDiffScore = -3;
        matchUniqueThresh = 12;
        seedHitLimit = 70;
        hitPositionLimit = 1000000;
        if (mode == 1) {
            minMatchLength = 30;
            minMatchIdentity = 95.0;
        } else if (mode == 3) {
            minMatchLength = 12;
            minMatchIdentity = 80.0;
        } else {
            minMatchLength = 14;
            minMatchIdentity = 90.0;
        }
        minMatchLengthIsPercent = false;
        isCdnaMode = false;
    } else if (isMapping) {
        // A percentage applies to the read as a whole and is checked in DoExtensions over the sum
        // of the segments. A single segment is held to a fixed floor of 40 bases instead.
        const int len = minMatchLengthIsPercent ? 40 : minMatchLength;
        if (stitchAligner != nullptr) {
            stitchAligner->minLength = len;
            stitchAligner->minPctIdent = minMatchIdentity;
        }
        if (chimeraMgr != nullptr) {
            chimeraMgr->minLength = len;
            chimeraMgr->minIdentity = minMatchIdentity;
        }
    }
    thresholdsSet = true;
}

// ---------------------------------------------------------------- step one

bool Overlapper::findOverlaps(int qid, const stringbuffer& sQuery, Timer* t, const char* accno, int fIdx, int nFiles,
                              int start, int end, bool compressed) {
    // This form stops after hits and windows; DoExtensions is a separate call that uses the state
    // left here. An empty query trips the assertion.
    queryId = qid;
    timer = t;
    queryAccno.clear();
    if (accno != nullptr) queryAccno.append(accno);
    if (chimeraMgr != nullptr) chimeraMgr->accno = accno != nullptr ? accno : "";
    if (sQuery.getLen() <= 0) safeAssert("sQuery.size() > 0", __FILE__, __LINE__, __PRETTY_FUNCTION__);
    fileIdx = fIdx;
    numFiles = nFiles;
    // Needs numFiles, so it has to follow the assignment above. _sizeCounters clears the flag, and
    // the counts then add up over later queries.
    if (countersUnsized) _sizeCounters();
    _beginQuery(sQuery);
    const int L = sQuery.getLen();
    // Mirrors the searched range onto the reverse complement: with L 100, the range 11-40 becomes
    // 61-90. A start of 0 leaves both reverse bounds at 0.
    const int revStart = start != 0 ? L - end + 1 : 0;
    const int revEnd = start != 0 ? L - start + 1 : 0;
    for (SeedTable* table : seedTableList) {
        // With no seeds the ready flags stay false, so GetSeqRegions passes over both strands.
        if (table->getNumSeeds() == 0) continue;
        // Must precede newMakeHits: it can turn isMapping on, which selects the comparator for the
        // hits and the way windows are ordered.
        setThresholds(table);
        if (!newMakeHits(start, end, revStart, revEnd, compressed)) return false;
        newMakeWindows();
        fwdWindowsReady = revWindowsReady = true;
    }
    _logQuery(queryHits, queryWindows);
    return true;
}

// Complete search for one query: hits, windows, subject bases and extension in a single call.
// overlapsOut has to be empty on entry; the result is that of DoExtensions.
bool Overlapper::findOverlaps(ChordMatrix* chordMatrix, SeqCache* store, int qid, const stringbuffer& sQuery,
                              OverlapLists& overlapsOut, Timer* t) {
    if (sQuery.getLen() <= 0) safeAssert("sQuery.size() > 0", __FILE__, __LINE__, __PRETTY_FUNCTION__);
    if (!overlapsOut.empty()) safeAssert("!overlapsOut.size()", __FILE__, __LINE__, __PRETTY_FUNCTION__);
    timer = t;
    SeqCache* matrixStore = chordMatrix != nullptr ? chordMatrix->getSeqCache() : nullptr;
    fileIdx = matrixStore != nullptr ? matrixStore->getSeqFileIdx(qid) : 0;
    // -2 stands for a file count not yet known. It is settled on the first query and the counters
    // are sized with it, so later queries do not wipe the totals.
    if (numFiles == -2) {
        numFiles = matrixStore != nullptr ? matrixStore->getSeqFileCnt() : 1;
        _sizeCounters();
    }
    queryId = qid;
    // The query's name: its accession (a renamed entry's new name) in the chord matrix's store.
    queryAccno.clear();
    if (matrixStore != nullptr) {
        const char* name = matrixStore->getAccno(qid);
        if (name != nullptr) queryAccno.append(name);
    }
    if (chimeraMgr != nullptr) chimeraMgr->accno = queryAccno.c_str();
    // Alignments handed out by an earlier call came from this same pool, so a caller has to be
    // done with them before starting the next query.
    diffAlignPool.reset();
    _beginQuery(sQuery);
    // Both values have to be cleared here, since a table without seeds skips newMakeHits and
    // newMakeWindows. A leftover limit flag or cutoff from the previous read would otherwise turn
    // an empty result into a failure.
    hitLimitExceeded = false;
    repeatCutoff = -2;
    if (seedTableList.size() != 1) safeAssert("seedTableList.size() == 1", __FILE__, __LINE__, __PRETTY_FUNCTION__);
    SeedTable* table = seedTableList[0];
    if (table->getNumSeeds() > 0) {
        setThresholds(table);
        if (chordMatrix == nullptr && !(isVectorTrim && store != nullptr))
            safeAssert("chordMatrix != __null || (isVectorTrim && seqCache != __null)", __FILE__, __LINE__,
                       __PRETTY_FUNCTION__);
        if (!newMakeHits(0, 0, 0, 0, false)) return false;
        newMakeWindows();
        fwdWindowsReady = revWindowsReady = true;
    }
    callRegions.clear();
    // When subject bases are not read directly, the order is fixed: GetSeqRegions first works out
    // which subject ranges the windows need, then the sources fill them, and DoExtensions aligns
    // against the filled ranges.
    if (!useSeqBasesFlag) {
        GetSeqRegions(callRegions);
        if (store == nullptr && chordMatrix == nullptr)
            fatal("Error: Unable to fill sequences during init phase for trimming.\n");
        if (store != nullptr) store->fillSeqRegionsFromSeqBases(callRegions);
        if (chordMatrix != nullptr) chordMatrix->fillSeqRegions(callRegions);
        if (store != nullptr) store->fillSeqRegionsFromSeqObj(callRegions);
    }
    const bool r = DoExtensions(callRegions, overlapsOut, false);
    _logQuery(0, 0);
    return r;
}

void Overlapper::_sizeCounters() {
    // An unset count of -2 gives empty vectors; converted straight to size_t it would ask for an
    // enormous size.
    const size_t n = size_t(std::max(numFiles, 0));
    numSearches.assign(n, 0);
    numSeedHits.assign(n, 0);
    numFound.assign(n, 0);
    numReported.assign(n, 0);
    numSeedHitLimit.assign(n, 0);
    numHitPosLimit.assign(n, 0);
    countersUnsized = false;
}

// Clears everything one query leaves behind and must run before newMakeHits. The vectors keep
// their capacity. totalFound is remembered so that _logQuery can show this query's share of the
// running total.
void Overlapper::_beginQuery(const stringbuffer& sQuery) {
    foundAtQueryStart = totalFound;
    queryHits = queryWindows = 0;
    overlapList.clear();
    if (overlapList.capacity() < 500) overlapList.reserve(500);
    fwdHits->clear();
    revHits->clear();
    fwdWindows->clear();
    revWindows->clear();
    fwdWindowsReady = revWindowsReady = false;
    queryBases = sQuery;
    queryRevBases = sQuery;
    // The subject stays forward for both strands and the read is turned round instead. Reverse
    // hits therefore count positions from the read's other end until checkHitWindow maps the
    // alignment back.
    SeqUtil::revcomplement(queryRevBases);
}

void Overlapper::_logQuery(int hitCount, int windowCount) {
    if (logger != nullptr)
        logger->print(">Query seq %d [%s] (%d hits, %d windows, %d found, %d reported):\n", queryId,
                      queryAccno.c_str(), hitCount, windowCount, totalFound - foundAtQueryStart,
                      int(overlapList.size()));
}

// Fills and sorts the hits of both strands; the seed table does the lookup in two steps, regions
// first and Hit records second. Ranges of 0 are passed through to the table.
bool Overlapper::newMakeHits(int fwdStart, int fwdEnd, int revStart, int revEnd, bool compressed) {
    if (timer != nullptr) timer->start("Overlapping-FindHits");
    fwdHits->clear();
    revHits->clear();
    hitLimitExceeded = false;
    if (seedTableList.size() != 1) safeAssert("seedTableList.size() == 1", __FILE__, __LINE__, __PRETTY_FUNCTION__);
    SeedTable* table = seedTableList[0];
    const int L = queryBases.getLen();
    for (std::vector<HitRegion>* r : {&fwdHitRegions, &revHitRegions}) {
        r->clear();
        if (int(r->capacity()) <= L) r->reserve(size_t(L) + 500);
    }
    bool limited = table->newFindHits(queryBases, 0, queryId, fwdHitRegions, fwdStart, fwdEnd, compressed);
    // The compound assignment evaluates the call whatever the forward strand returned. A
    // short-circuiting || would skip the reverse search as soon as the forward one was limited.
    if (!forwardOnly)
        limited |= table->newFindHits(queryRevBases, 1, queryId, revHitRegions, revStart, revEnd, compressed);
    table->newAddHits(queryId, fwdHitRegions, *fwdHits, fwdHitArray, fwdHitCapacity);
    if (!forwardOnly) table->newAddHits(queryId, revHitRegions, *revHits, revHitArray, revHitCapacity);
    // With forwardOnly the reverse vector is still empty from the clear above, so the sum holds in
    // both cases.
    const int m = int(fwdHits->size() + revHits->size());
    totalSeedHits += m;
    _countFile(numSeedHits, unsigned(m));
    // A seed limit matters in mapping mode: DoExtensions reports failure if the flag is set and no
    // alignment was found, which sets "too many hits" apart from "no match".
    if (isMapping && limited) {
        totalSeedHitLimit++;
        _countFile(numSeedHitLimit, 1);
        hitLimitExceeded = true;
    }
    if (timer != nullptr) {
        timer->stop("Overlapping-FindHits");
        timer->start("Overlapping-SortHits");
    }
    // The order must be in place before MakeWindows, which looks at each hit and its predecessor
    // and nothing else.
    if (isMapping) {
        std::sort(fwdHits->begin(), fwdHits->end(), newSortHitsFn);
        std::sort(revHits->begin(), revHits->end(), newSortHitsFn);
    } else {
        std::sort(fwdHits->begin(), fwdHits->end(), sortHitsFn);
        std::sort(revHits->begin(), revHits->end(), sortHitsFn);
    }
    if (timer != nullptr) timer->stop("Overlapping-SortHits");
    queryHits += m;
    return true;
}

// Cuts one strand's sorted hits into windows in a single pass. A window is a run of consecutive
// entries in the hit vector, stored as first index and count, so the hits must not be reordered
// afterwards.
void Overlapper::MakeWindows(int strand) {
    hits = strand == 0 ? fwdHits : revHits;
    windows = strand == 0 ? fwdWindows : revWindows;
    windows->clear();
    const std::vector<Hit*>& h = *hits;
    const int n = int(h.size());
    auto close = [&](int start, int end) {
        const HitWindow w{start, end - start, h[size_t(start)]->subjId};
        // minSeedCount sets the least number of hits; on a large genome a lone hit is dropped even
        // if minSeedCount is 1.
        if (w.numHits >= minSeedCount && !(isLargeGenome && w.numHits == 1)) windows->push_back(w);
    };
    int start = 0;
    for (int i = 1; i < n; i++) {
        // The gap is measured from the previous hit, not from the window's first, so a window can
        // drift along with small insertions and deletions. Keys 100, 104, 113, 130 have gaps of 4,
        // 9 and 17 and give one window of three hits and one of a single hit.
        if (h[size_t(i)]->subjId == h[size_t(start)]->subjId && h[size_t(i)]->diagKey <= h[size_t(i - 1)]->diagKey + 10)
            continue;
        close(start, i);
        start = i;
    }
    // The last run has no successor to close it. The test matters because close reads h[start],
    // which does not exist for an empty list.
    if (n > 0) close(start, n);
    if (isMapping) {
        std::sort(windows->begin(), windows->end(), sortWindowsFn);
    } else {
        // The query's own windows first, in the order made; the rest by subject.
        const int self = queryId;
        // Both strands end up in the same subject order, so newFindShortOverlaps can merge the two
        // lists with one index each.
        std::sort(windows->begin(), windows->end(), [self](const HitWindow& a, const HitWindow& b) {
            const bool sa = a.subjId == self, sb = b.subjId == self;
            if (sa != sb) return sa;
            if (sa) return a.firstHit < b.firstHit;
            return asmSortWindowsFn(a, b);
        });
    }
    queryWindows += int(windows->size());
}

// Builds the windows of both strands, then removes those at or below a count so common that it
// points to a repeat. Assembly and trimming keep all their windows.
void Overlapper::newMakeWindows() {
    MakeWindows(0);
    MakeWindows(1);
    repeatCutoff = -2;
    if (!isMapping || isVectorTrim) return;
    int top = 0;
    // The lists are sorted by falling count, so the front holds the maximum and levelCounts can be
    // sized from it.
    if (!fwdWindows->empty()) top = std::max(top, fwdWindows->front().numHits);
    if (!revWindows->empty()) top = std::max(top, revWindows->front().numHits);
    levelCounts.assign(size_t(top) + 1, 0);
    for (const auto* list : {fwdWindows, revWindows})
        for (const HitWindow& w : *list) levelCounts[size_t(w.numHits)]++;
    // Searches from the strongest level down and stops at the first one shared by too many
    // windows. With a limit of 100, two windows of 9 hits and 150 of 4 hits give a cutoff of 4:
    // the 150 go, along with anything weaker, and the two stay.
    for (int n = top; n >= 0; n--)
        if (levelCounts[size_t(n)] >= hitPositionLimit) {
            repeatCutoff = n;
            break;
        }
    if (repeatCutoff == -2) return;
    // Both strands are cut at the same level, and remove_if keeps the order of the survivors, so
    // the lists remain sorted by count.
    for (auto* list : {fwdWindows, revWindows})
        list->erase(std::remove_if(list->begin(), list->end(),
                                   [&](const HitWindow& w) { return w.numHits <= repeatCutoff; }),
                    list->end());
}

// The difference subjPos - queryPos tells where the read would begin on the subject; 50 more bases
// leave room for gaps. A hit at subject 500 and read position 21 gives 429. Subject positions
// start at 1, hence the clamp.
int Overlapper::GetLowerBound(const Hit* h) const { return std::max(1, h->subjPos - h->queryPos - 50); }

// The counterpart at the far end: with a difference of 479 and a read of 300 bases the bound is
// 829, which is 50 past the place where an ungapped read would end at 779.
int Overlapper::GetUpperBound(const Hit* h) const {
    const int L = queryBases.getLen();
    const int d = h->subjPos - h->queryPos;
    return isVectorTrim ? d + L + 50 : d + std::min(L + 50, 2050);
}

// Smallest bound over the window's hits. The indices refer to the vector that hits points at, so
// the caller must have selected the window's strand first; the same goes for the upper bound.
int Overlapper::GetLowerBound(HitWindow w) const {
    int lo = 0;
    for (int k = 0; k < w.numHits; k++) {
        const int b = GetLowerBound((*hits)[size_t(w.firstHit + k)]);
        if (k == 0 || b < lo) lo = b;
    }
    return std::max(1, lo);
}

int Overlapper::GetUpperBound(HitWindow w) const {
    int hi = 0;
    for (int k = 0; k < w.numHits; k++) {
        const int b = GetUpperBound((*hits)[size_t(w.firstHit + k)]);
        if (k == 0 || b > hi) hi = b;
    }
    return std::max(0, hi);
}

// Registers the subject range of each window whose bases will be needed and merges the ranges at
// the end. Returns false if neither strand has its windows ready.
bool Overlapper::GetSeqRegions(SeqRegions& regions) {
    bool any = false;
    for (int strand = 0; strand < 2; strand++) {
        if (!(strand == 0 ? fwdWindowsReady : revWindowsReady)) continue;
        any = true;
        hits = strand == 0 ? fwdHits : revHits;
        windows = strand == 0 ? fwdWindows : revWindows;
        const std::vector<HitWindow>& w = *windows;
        for (size_t g = 0; g < w.size();) {
            size_t e = g;
            while (e < w.size() && w[e].numHits == w[g].numHits) e++;
            // Windows are sorted by falling count, so once a level is too crowded the weaker ones
            // behind it are left out too.
            if (isMapping && int(e - g) > hitPositionLimit) break;
            for (size_t k = g; k < e; k++) {
                // All hits of a window share one subject, so any of them could supply the id.
                const Hit* last = (*hits)[size_t(w[k].firstHit + w[k].numHits - 1)];
                regions.addWindow(last->subjId, GetLowerBound(w[k]), GetUpperBound(w[k]));
            }
            g = e;
        }
    }
    if (any) regions.MergeSubSeqs();
    return any;
}

// ---------------------------------------------------------------- step two

bool Overlapper::DoExtensions(SeqRegions& regions, OverlapLists& overlapsOut, bool shortRead) {
    // In assembly mode each alignment becomes a list of its own, with the overlaps against other
    // reads ahead of the read's self overlaps.
    if (!isMapping) {
        asmOverlaps.clear();
        asmSelfOverlaps.clear();
        const bool r = asmDoExtensions(asmOverlaps, asmSelfOverlaps);
        for (DiffAlign* a : asmOverlaps) overlapsOut.push_back({a});
        for (DiffAlign* a : asmSelfOverlaps) overlapsOut.push_back({a});
        return r;
    }
    if (!useSeqBasesFlag) regions.MergeSubSeqs();
    // Kept for adjustChimerasNew, which takes the bases of a gap from these regions when it joins
    // two halves. The pointer refers to the caller's object and is good while that object lives.
    stitchRegions = &regions;
    bool r = newFindShortOverlaps(regions, isVectorTrim ? false : shortRead);
    // Nothing found after the seed limit cut the search short is a failure, not proof that the
    // read has no match.
    if (!isVectorTrim && hitLimitExceeded && overlapList.empty()) r = false;
    const size_t before = overlapsOut.size();
    // Trimming wants each match by itself, so chimera handling is left out.
    if (isVectorTrim || overlapList.empty()) {
        if (overlapsOut.capacity() < 100) overlapsOut.reserve(100);
        for (DiffAlign* a : overlapList) overlapsOut.push_back({a});
    } else {
        adjustChimerasNew(overlapsOut);
        if (minMatchLengthIsPercent) {
            int covered = 0;
            for (size_t k = before; k < overlapsOut.size(); k++)
                if (!overlapsOut[k].empty() && overlapsOut[k][0] != nullptr)
                    covered += std::abs(overlapsOut[k][0]->queryEnd - overlapsOut[k][0]->queryStart) + 1;
            // Tests the percentage on the whole read, using the first alignment of each new list.
            // For 200 bases, segments 1-90 and 101-170 cover 160, or 80 percent; with a minimum of
            // 85 the new lists are dropped. Lists that were in overlapsOut before this call
            // remain.
            if (int(covered * 100.0 / queryBases.getLen() + 0.5) < minMatchLength) overlapsOut.resize(before);
        }
    }
    _countSearch(int(overlapsOut.size() - before));
    return r;
}

void Overlapper::_countSearch(int reported) {
    totalSearches++;
    totalReported += reported;
    _countFile(numSearches, 1);
    _countFile(numReported, reported);
}

bool Overlapper::asmDoExtensions(std::vector<DiffAlign*>& overlaps, std::vector<DiffAlign*>& selfOverlaps) {
    if (!useSeqBasesFlag) safeAssert("useSeqBasesFlag", __FILE__, __LINE__, __PRETTY_FUNCTION__);
    self.reset();
    overlapList.clear();
    selfScratch.clear();
    // Must come before newFindShortOverlaps: addToOverlaps tests each candidate against
    // self.falseOverlapList, which belongs to the self state prepared here.
    diffUtil.selfAlign(queryBases, diffAlignPool, selfScratch);
    for (DiffAlign* a : selfScratch) {
        a->queryId = a->subjId = queryId;
        // The same scoring as for overlaps with other reads in addToOverlaps: 100 matches, 2 gap
        // bases and 1 substitution give 200 - 8 - 8 = 184.
        a->score = 2 * a->ident - 4 * (a->ins + a->del) - 8 * a->sub;
        addToSelfOverlaps(a, queryBases.getLen());
    }
    // Subject bases are read directly in this mode, as asserted above, so the regions argument can
    // stay empty.
    emptyRegions.clear();
    const bool r = newFindShortOverlaps(emptyRegions, false);
    selfOverlaps.insert(selfOverlaps.end(), self.selfCycles.begin(), self.selfCycles.end());
    const size_t before = overlaps.size();
    overlaps.insert(overlaps.end(), overlapList.begin(), overlapList.end());
    _countSearch(int(overlaps.size() - before));
    return r;
}

bool Overlapper::newFindShortOverlaps(SeqRegions& regions, bool shortRead) {
    TimerScope scope(timer, "Overlapping-FindAlign");
    // Trimming also has isMapping set, but none of the pruning below applies to it, so each of its
    // windows is aligned.
    const bool mapping = isMapping && !isVectorTrim;
    int bestLo = -2, bestHi = -2, bestLevel = -2, required = 0;
    bool complete = false;
    const DiffAlign* lastBest = nullptr;
    bestOverlap = nullptr;
    const int L = queryBases.getLen();
    const std::vector<HitWindow>& fw = *fwdWindows;
    const std::vector<HitWindow>& rw = *revWindows;
    size_t fi = 0, ri = 0;
    while (fi < fw.size() || ri < rw.size()) {
        size_t fe = fi, re = ri;
        int level = 0;
        // Each round takes one batch from both strands. In mapping mode this is the highest hit
        // count left on either strand, which lets a good early alignment rule out weaker windows.
        if (isMapping) {
            level = fi < fw.size() ? fw[fi].numHits : 0;
            if (ri < rw.size() && rw[ri].numHits > level) level = rw[ri].numHits;
            while (fe < fw.size() && fw[fe].numHits == level) fe++;
            while (re < rw.size() && rw[re].numHits == level) re++;
        } else {
            // In assembly mode the batch is one subject: the read itself first, then the lowest id
            // left on either strand. Both strands' windows for a subject are thus handled
            // together, which addToOverlaps relies on.
            int subj;
            if (fi < fw.size() && fw[fi].subjId == queryId) subj = queryId;
            else if (ri < rw.size() && rw[ri].subjId == queryId) subj = queryId;
            else if (fi >= fw.size()) subj = rw[ri].subjId;
            else if (ri >= rw.size()) subj = fw[fi].subjId;
            else subj = std::min(fw[fi].subjId, rw[ri].subjId);
            while (fe < fw.size() && fw[fe].subjId == subj) fe++;
            while (re < rw.size() && rw[re].subjId == subj) re++;
        }
        // Levels only fall from here on, so once the best alignment covers the read and the level
        // can no longer compete, all remaining windows can be left out.
        if (mapping && level <= required && complete) break;
        for (int strand = 0; strand < 2; strand++) {
            const std::vector<HitWindow>& w = strand == 0 ? fw : rw;
            const size_t from = strand == 0 ? fi : ri, to = strand == 0 ? fe : re;
            const std::vector<Hit*>& h = strand == 0 ? *fwdHits : *revHits;
            for (size_t k = from; k < to; k++) {
                // A window too weak to compete is skipped only if all its hits lie within the span
                // of the best alignment. One hit outside is enough to have it aligned, since it
                // may belong to another segment of a split read.
                if (mapping && level <= required) {
                    bool inside = true;
                    const int n = std::min(level, w[k].numHits);
                    for (int j = 0; j < n && inside; j++) {
                        const Hit* x = h[size_t(w[k].firstHit + j)];
                        inside = bestLo <= x->queryPos && x->queryPos + seedLength <= bestHi;
                    }
                    if (inside) continue;
                }
                const bool ok = checkHitWindow(regions, strand, w[k], shortRead);
                if (ok && mapping && bestOverlap != lastBest) {
                    lastBest = bestOverlap;
                    bestLevel = level;
                    bestLo = lowEnd(bestOverlap);
                    bestHi = highEnd(bestOverlap);
                    const int U = matchUniqueThresh / std::max(matchIdentScore, matchDiffScore);
                    // Estimates the hit count up to which another window cannot come close to the
                    // best one; uncovered bases and differences of the best lower it, as does the
                    // uniqueness margin U. With L 100, a best span of 1-100, origdiff 1, level 20
                    // and U 6 it is 20 + 4 - 2 * 2 - 6 = 14.
                    required = std::max(0, level + 4 - 2 * (L - bestHi + bestLo + bestOverlap->origdiff) - U);
                    complete = bestLo <= 5 && bestHi > L - 6;
                }
            }
        }
        fi = fe;
        ri = re;
    }
    // Windows at or below the cutoff were thrown away, so a best alignment from a level barely
    // above it may have unseen equals. With a cutoff of 4, a best level of 5 still fails while 6
    // passes.
    if (mapping && repeatCutoff != -2 && (bestLevel == -2 || bestLevel < repeatCutoff + 2)) {
        totalHitPosLimit++;
        _countFile(numHitPosLimit, 1);
        return false;
    }
    return true;
}

// Aligns the query around one seed of the window and, with retrySeeds, around further seeds
// outside the part already tried. Returns true if addToOverlaps accepted an alignment, which
// happens in mapping mode only.
bool Overlapper::checkHitWindow(SeqRegions& regions, int strand, HitWindow window, bool shortRead) {
    hits = strand == 0 ? fwdHits : revHits;
    windows = strand == 0 ? fwdWindows : revWindows;
    const std::vector<Hit*>& h = *hits;
    const stringbuffer& query = strand == 0 ? queryBases : queryRevBases;
    const int L = query.getLen();
    const Hit* first = h[size_t(window.firstHit)];
    const int s = first->subjId;
    // A hit at the same position of the same sequence is the read matching itself.
    if (!isVectorTrim && s == queryId && first->queryPos == first->subjPos) return false;
    // asmDoExtensions has already produced the self overlaps through selfAlign.
    if (!isMapping && s == queryId) return false;
    // Relies on hits having been switched to this strand at the top of the method.
    const int lo = GetLowerBound(window), hi = GetUpperBound(window);

    const stringbuffer* subj;
    int w0;
    if (useSeqBasesFlag) {
        subjectBuf->clear();
        if (isMapping) {
            if (!seqCache->hasRefBases(s)) safeAssert("hasRefBases(seqId)", __FILE__, __LINE__, __PRETTY_FUNCTION__);
            seqCache->getRefBasesSubstring(s, *subjectBuf, lo, hi);
        } else {
            if (!seqCache->hasSeqBases(s)) safeAssert("hasSeqBases(seqId)", __FILE__, __LINE__, __PRETTY_FUNCTION__);
            seqCache->getSeqBasesSubstring(s, *subjectBuf, lo, hi);
        }
        subj = subjectBuf;
        // w0 is the subject position of the first base in the buffer. For prepared regions it
        // comes from the region's own bounds, since merged windows may not begin at lo.
        w0 = lo;
    } else {
        if (!isMapping && !isVectorTrim)
            safeAssert("isMapping || isVectorTrim", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        SeqBounds bounds{};
        subj = regions.getSeq(s, lo, hi, bounds);
        w0 = bounds.lBound;
    }
    if (subj == nullptr || subj->getLen() == 0) return false;

    // A copy, because the retries thin the list out while the window itself has to stay as it is.
    candidateHits.assign(h.begin() + window.firstHit, h.begin() + window.firstHit + window.numHits);
    int remaining = window.numHits;
    // Starts from the middle hit of the window: first index 10 with 5 hits gives 24 / 2 = 12.
    const Hit* D = h[size_t((2 * window.firstHit + window.numHits - 1) / 2)];
    int attempts = 0;
    bool result = false;
    const bool retry = retrySeeds && !isVectorTrim;
    int m = minMatchLengthIsPercent ? 40 : minMatchLength;
    if (!isMapping) {
        // With a percentage and cDNA reads the minimum scales with the read. Other assembly reads
        // need at most a quarter of their length, so 100 bases bring a minimum of 40 down to 25.
        if (isCdnaMode && minMatchLengthIsPercent) m = L * minMatchLength / 100;
        else m = std::min(m, int(L * 0.25));
    }
    const int minLen = isMapping && shortRead ? L : m;
    const int maxDiffs = isMapping ? (shortRead ? 0 : L) : 1000;
    const int identScore = isMapping ? matchIdentScore : -1;
    const int diffScore = isMapping ? matchDiffScore : -1;
    for (;;) {
        // A retry may pick a hit of the read on itself; what was accepted before still counts.
        if (!isVectorTrim && D->subjId == queryId && D->queryPos == D->subjPos) return result;
        DiffAlign* G = diffAlignPool.newDiffAlign();
        G->dir = strand;
        bool found;
        {
            TimerScope scope(timer, "Overlapping-FindAlign-Diff");
            // The alignment starts at the centre of the seed. The subject position is turned into
            // a 1-based position in the buffer: subject 500 with w0 429 and a seed length of 12
            // gives 500 - 429 + 1 + 6 = 78.
            found = DiffUtil::findAlignDiff(query.c_str(), L, D->queryPos + seedLength / 2, 0, subj->c_str(),
                                            subj->getLen(), D->subjPos - w0 + 1 + seedLength / 2, 0, minLen,
                                            isMapping, true, G, identScore, diffScore, float(minMatchIdentity),
                                            maxDiffs);
        }
        // Seeds within one and a half steps of the one just used would lead to much the same
        // alignment, so they are dropped along with it; a step of 4 gives a margin of 6.
        const int s2 = seedStep + seedStep / 2;
        int low = D->queryPos - s2, high = D->queryPos + seedLength + s2;
        if (found) {
            // Has to happen before the ends are mapped below: the candidate hits are in the
            // coordinates of the strand being aligned, and G still is too.
            if (retry) {
                low = std::min(low, G->queryStart);
                high = std::max(high, G->queryEnd);
            }
            // Converts to forward read positions. With L 100, 11-40 on the reverse complement
            // becomes 90-61, and a start above the end is what marks a reverse match from here on.
            if (strand == 1) {
                G->queryStart = L - G->queryStart + 1;
                G->queryEnd = L - G->queryEnd + 1;
            }
            // Undoes the buffer offset: buffer position 78 with w0 429 is subject position 506.
            G->subjStart += w0 - 1;
            G->subjEnd += w0 - 1;
            G->queryId = queryId;
            G->subjId = D->subjId;
            G->isTrueOverlap = true;
            totalFound++;
            _countFile(numFound, 1);
            TimerScope scope(timer, "Overlapping-FindAlign-Add");
            // addToOverlaps either stores G or gives it back to the pool, so G must not be touched
            // after this call.
            if (addToOverlaps(G, L, shortRead)) result = true;
        } else {
            diffAlignPool.release(G);
        }
        if (!retry) break;
        size_t kept = 0;
        // Keeps the hits outside the covered range, packed to the front in their old order.
        for (Hit* c : candidateHits)
            if (!(low <= c->queryPos && c->queryPos <= high)) candidateHits[kept++] = c;
        candidateHits.resize(kept);
        remaining = int(kept);
        attempts++;
        // Six alignments per window at most, counting the first.
        if (remaining < 1 || attempts > 5) break;
        D = candidateHits[size_t(std::max(0, remaining / 2 - 1))];
    }
    return result;
}

// Takes over g: each path stores it or releases it. True means accepted for mapping; the assembly
// paths return false even when g is kept, and their result is read from overlapList.
bool Overlapper::addToOverlaps(DiffAlign* g, int L, bool shortRead) {
    const int span = std::abs(g->queryEnd - g->queryStart) + 1;
    int minLen;
    if (shortRead) minLen = L;
    else {
        minLen = minMatchLengthIsPercent ? 40 : minMatchLength;
        if (!isMapping && isCdnaMode && minMatchLengthIsPercent) minLen = L * minMatchLength / 100;
    }
    // Assembly tolerates a span below the minimum if it has at least 25 bases and a quarter of the
    // read, unless a stricter mode applies. With a minimum of 40, a span of 30 passes for a read
    // of 100 bases but not for one of 200.
    if (span < minLen && (isMapping || isLargeGenome || minMatchLengthIsPercent || isCdnaMode || L * 0.25 > span ||
                          span < 25)) {
        diffAlignPool.release(g);
        return false;
    }
    const int cols = g->getAlignLength();
    // The division is done in whole numbers before the cast, so 949 matches in 1000 columns count
    // as 94 percent and miss a limit of 95. An empty alignment gets 0.
    const float identity = cols > 0 ? float(g->ident * 100 / cols) : 0.0f;
    if (double(identity) < minMatchIdentity || (shortRead && g->ident == cols)) {
        diffAlignPool.release(g);
        return false;
    }
    if (isMapping) {
        g->score = g->ident * matchIdentScore + g->diff * matchDiffScore;
        overlapList.push_back(g);
        // On equal scores the earlier alignment remains the best. newFindShortOverlaps compares
        // this pointer to notice a new best.
        if (bestOverlap == nullptr || bestOverlap->score < g->score) bestOverlap = g;
        return true;
    }
    g->score = 2 * g->ident - 4 * (g->ins + g->del) - 8 * g->sub;
    g->isTrueOverlap = true;
    if (g->subjId == queryId) return addToSelfOverlaps(g, L);
    // Drops an overlap that self.falseOverlapList, built from the read's own self alignment, marks
    // as false.
    if (SelfOverlaps::isFalseOverlap(self.falseOverlapList, g->queryStart, g->queryEnd, g->origdiff)) {
        diffAlignPool.release(g);
        return false;
    }
    // One alignment per subject, the better one; a tie keeps the first. Looking at the last entry
    // is enough because the windows arrive subject by subject.
    if (!overlapList.empty() && overlapList.back()->subjId == g->subjId) {
        if (g->score > overlapList.back()->score) {
            diffAlignPool.release(overlapList.back());
            overlapList.back() = g;
        } else {
            diffAlignPool.release(g);
        }
        return false;
    }
    overlapList.push_back(g);
    return false;
}

bool Overlapper::addToSelfOverlaps(DiffAlign* a, int) {
    // Storing or releasing the alignment is left to the self-overlap state, which is given the
    // pool for it. The false result keeps self overlaps out of the accepted ones.
    self.addSelfOverlap(a, queryBases.getLen(), logger, selfLog, diffAlignPool);
    return false;
}

// ---------------------------------------------------------------- chimeric and split reads

bool Overlapper::isFalseRepeat(const DiffAlign* a, const DiffAlign* b) {
    // Two alignments count as one if they hit the same subject and all four ends lie within 10
    // bases, as when different seeds lead to nearly the same path.
    return a->subjId == b->subjId && std::abs(lowEnd(a) - lowEnd(b)) <= 10 && std::abs(highEnd(a) - highEnd(b)) <= 10 &&
           std::abs(a->subjStart - b->subjStart) <= 10 && std::abs(a->subjEnd - b->subjEnd) <= 10;
}

// Turns overlapList into one list per segment of the read, with the chosen alignment first and its
// equally good placements after it. The stages build on each other: duplicates out, grouping along
// the read, best path through the groups, conflicts between segments, then joining of neighbours.
// Lists already in out are left alone.
void Overlapper::adjustChimerasNew(OverlapLists& out) {
    std::vector<DiffAlign*>& ov = overlapList;
    if (ov.empty()) return;
    const int L = queryBases.getLen();
    const int U = matchUniqueThresh;
    const size_t base = out.size();
    // Both the neighbour test for duplicates and the grouping below expect the alignments in order
    // of their start on the read.
    stableSortList(ov, sortOvlpsLenFn);

    // Near-duplicates: the lower score goes (equal scores: the earlier one).
    for (size_t i = 1; i < ov.size();) {
        DiffAlign* prev = ov[i - 1];
        DiffAlign* cur = ov[i];
        if (isFalseRepeat(cur, prev)) {
            const size_t drop = cur->score < prev->score ? i : i - 1;
            _recycle(ov[drop]);
            ov.erase(ov.begin() + long(drop));
            // i stays put, so the survivor is compared with the neighbour that has just moved next
            // to it.
            continue;
        }
        i++;
    }
    const size_t n = ov.size();
    // Within 5 bases of both ends counts as covering the read: for L 100, from 5 or lower to 95 or
    // higher.
    auto spans = [&](const DiffAlign* a) { return lowEnd(a) <= 5 && highEnd(a) > L - 6; };
    // A single alignment explains the whole read and the next one in order does not, so there is
    // nothing to split.
    if (n >= 2 && spans(ov[0]) && !spans(ov[1])) {
        out.push_back({ov[0]});
        return;
    }
    // The groups are about to be sorted by score, which moves entries within ov. alignId and this
    // copy keep the order by read position, so the ids that come back from the graph can still be
    // looked up.
    byAlignId.assign(ov.begin(), ov.end());
    for (size_t k = 0; k < n; k++) ov[k]->alignId = int(k);

    // Segment groups along the query (every alignment counts, however long the read).
    groupStarts.clear();
    groupStarts.push_back(0);
    int curLo = lowEnd(ov[0]), curHi = highEnd(ov[0]);
    for (size_t c = 1; c < n; c++) {
        const int lo = lowEnd(ov[c]), hi = highEnd(ov[c]);
        // A new group needs both ends to lie at least 10 further on. After 1-60, the alignment
        // 5-80 stays in the group and stretches it to 80, while 50-120 opens the next one.
        if (lo < curLo + 10 || hi < curHi + 10) {
            curHi = std::max(curHi, hi);
        } else {
            groupStarts.push_back(int(c));
            curLo = lo;
            curHi = hi;
        }
    }
    const size_t numGroups = groupStarts.size();
    // A closing entry, so that group g runs from groupStarts[g] up to groupStarts[g + 1] for the
    // last group as well.
    groupStarts.push_back(int(n));
    groupOf.assign(n, 0);
    for (size_t g = 0; g < numGroups; g++) {
        const size_t from = size_t(groupStarts[g]), to = size_t(groupStarts[g + 1]);
        stableSortList(ov, from, to, sortOvlpsScoreFn);
        // Group numbers are 1-based here and in groupMap; the lookup further down subtracts 1.
        for (size_t k = from; k < to; k++) groupOf[size_t(ov[k]->alignId)] = int(g) + 1;
        if (isTranscriptRef)
            for (size_t k = from + 1; k < to; k++)
                if (ov[k] != nullptr && ov[k]->score < ov[from]->score / 2) {
                    _recycle(ov[k]);
                    // The slot is set to null rather than erased, because groupStarts holds
                    // indices into ov. The loops after this have to expect gaps.
                    ov[k] = nullptr;
                }
    }

    bool single = numGroups == 1;
    if (!single) {
        vertexList.clear();
        groupMap.clear();
        for (size_t g = 0; g < numGroups; g++) {
            groupSubjects.clear();
            int k = 0;
            for (size_t i = size_t(groupStarts[g]); i < size_t(groupStarts[g + 1]); i++) {
                DiffAlign* m = ov[i];
                if (m == nullptr) continue;
                const bool seen = std::find(groupSubjects.begin(), groupSubjects.end(), m->subjId) != groupSubjects.end();
                // Limits the graph's size: a group's ten best alignments go in, and after those
                // only ones on a subject the group does not have yet.
                if (k < 10 || !seen) {
                    vertexList.push_back(m);
                    groupMap[m->alignId] = int(g) + 1;
                    groupSubjects.push_back(m->subjId);
                } else {
                    _recycle(m);
                    ov[i] = nullptr;
                }
                k++;
            }
        }
        chimeraGraph->buildGraph(&vertexList, L, &groupMap, int(numGroups));
        pathIds.clear();
        if (!chimeraGraph->findBestPath(pathIds)) {
            // Without a path the read is treated as one segment. Sorting the full list puts the
            // best at index 0 and the null slots last, and groupStarts no longer describes ov
            // afterwards.
            stableSortList(ov, sortOvlpsScoreFn);
            single = true;
        }
    }
    if (single) {
        DiffAlign* best = ov[0];
        std::vector<DiffAlign*> list{best};
        for (size_t k = 1; k < ov.size(); k++) {
            if (ov[k] == nullptr) continue;
            // Placements within the uniqueness margin stay as alternatives: with a best score of
            // 180 and a margin of 12, 168 is kept and 167 is not.
            if (ov[k]->score >= best->score - U) {
                list.push_back(ov[k]);
            } else {
                _recycle(ov[k]);
                ov[k] = nullptr;
            }
        }
        out.push_back(std::move(list));
    } else {
        // Marks the whole path before any list is built, so that one segment's chosen alignment
        // cannot turn up as an alternative of another.
        for (int id : pathIds) byAlignId[size_t(id)]->isBestPath = true;
        usedMark.assign(n, 0);
        for (int id : pathIds) {
            DiffAlign* best = byAlignId[size_t(id)];
            const size_t g = size_t(groupOf[size_t(id)]) - 1;
            std::vector<DiffAlign*> list{best};
            usedMark[size_t(id)] = 1;
            for (size_t i = size_t(groupStarts[g]); i < size_t(groupStarts[g + 1]); i++) {
                DiffAlign* m = ov[i];
                if (m == nullptr || m == best || m->isBestPath) continue;
                // An alternative has to cover the same part of the read as the chosen alignment,
                // not just belong to its group.
                if (m->score >= best->score - U && std::abs(lowEnd(m) - lowEnd(best)) <= 10 &&
                    std::abs(highEnd(m) - highEnd(best)) <= 10) {
                    list.push_back(m);
                    usedMark[size_t(m->alignId)] = 1;
                }
            }
            out.push_back(std::move(list));
        }
        // Whatever is neither on the path nor an alternative goes back. usedMark is indexed by
        // alignId, since positions in ov changed with the sort.
        for (size_t i = 0; i < n; i++)
            if (ov[i] != nullptr && !usedMark[size_t(ov[i]->alignId)]) {
                _recycle(ov[i]);
                ov[i] = nullptr;
            }
        chimeraMgr->queryOverlapOnly = true;
        for (size_t s = base; s < out.size(); s++)
            for (size_t t = s + 1; t < out.size(); t++) {
                DiffAlign* a = out[s][0];
                DiffAlign* b = out[t][0];
                if (a == nullptr || b == nullptr || !a->isBestPath || !b->isBestPath) continue;
                // needsTrim has to be called first: trim works on the pair it was given, and the
                // identical and contained flags are read after it.
                const bool trimFailed = chimeraMgr->needsTrim(a, b) && !chimeraMgr->trim(false, false);
                if (chimeraMgr->identical || chimeraMgr->contained || trimFailed) {
                    // The lower score loses its segment together with its alternatives; on a tie
                    // the later one goes. Nulling instead of erasing keeps s and t valid during
                    // the pair loop.
                    std::vector<DiffAlign*>& loser = a->score < b->score ? out[s] : out[t];
                    for (DiffAlign*& x : loser) x = nullptr;
                }
            }
        size_t kept = base;
        for (size_t s = base; s < out.size(); s++)
            if (out[s][0] != nullptr) {
                // The test avoids moving a list onto itself, which could leave it empty.
                if (kept != s) out[kept] = std::move(out[s]);
                kept++;
            }
        out.resize(kept);
    }

    // Neighbouring segments: overlaps trimmed, split halves joined.
    int reexamined = 0;
    for (size_t e = base + 1; e < out.size();) {
        DiffAlign* p = out[e - 1][0];
        DiffAlign* g = out[e][0];
        if (p == nullptr || g == nullptr || !p->isBestPath || !g->isBestPath) {
            e++;
            continue;
        }
        // A pair examined again is one list shorter or trimmed; the bound only guards a loop.
        if (reexamined > 4 * int(out.size()) + 16) {
            e++;
            continue;
        }
        chimeraMgr->queryOverlapOnly = false;
        if (chimeraMgr->needsTrim(p, g)) {
            if (!chimeraMgr->trim(false, false)) {
                // The better alignment takes the front place of the earlier list before the later
                // list is removed. e is not advanced, so the pair now at this position is examined
                // next.
                if (p->score < g->score) out[e - 1][0] = g;
                out.erase(out.begin() + long(e));
            }
            reexamined++;
            continue;
        }
        const bool pFwd = p->queryStart < p->queryEnd, gFwd = g->queryStart < g->queryEnd;
        const bool pSubjDown = p->subjStart >= p->subjEnd, gSubjDown = g->subjStart >= g->subjEnd;
        const int w = highEnd(p), o = lowEnd(g);
        // Two halves of a split alignment lie on the same subject in the same direction and nearly
        // touch on the read. If p ends at 120, g may start anywhere from 110 to 175.
        bool candidate = p->subjId == g->subjId && pFwd == gFwd && pSubjDown == gSubjDown && w - 10 <= o &&
                         o <= w + 55;
        if (candidate) {
            // The same tolerance is applied on the subject. For a reverse match the read runs
            // against the subject, so the later segment g comes first there.
            if (pFwd) candidate = p->subjEnd - 10 <= g->subjStart && g->subjStart <= p->subjEnd + 55;
            else candidate = g->subjEnd - 10 <= p->subjStart && p->subjStart <= g->subjEnd + 55;
        }
        if (!candidate) {
            e++;
            continue;
        }
        bool again = false;
        if (stitchAligner->isSplit(*p, *g)) {
            // isSplit leaves its finding in overlapping, which is why it has to run first. If the
            // common part cannot be trimmed and p is the weaker one, g alone stands for both.
            if (stitchAligner->overlapping && !stitchAligner->trim() && p->score < g->score) {
                out[e - 1][0] = g;
                out.erase(out.begin() + long(e));
                reexamined++;
                continue;
            }
            DiffAlign* v = diffAlignPool.newDiffAlign();
            // The joiner takes the read forward for either strand, and the subject bases of a
            // gap from the windows filled for this query.
            stitchQuery.assign(queryBases.c_str(), size_t(queryBases.getLen()));
            SeqRegions& regions = stitchRegions != nullptr ? *stitchRegions : emptyRegions;
            if (stitchAligner->stitch(*v, regions, useSeqBasesFlag, seqCache, stitchQuery)) {
                // The joined alignment replaces both lists, alternatives included. Marked as part
                // of the path, and with e left in place, it can be joined again with the next
                // segment; a read split in three is put together this way.
                v->isBestPath = true;
                out[e - 1].assign(1, v);
                out.erase(out.begin() + long(e));
                again = true;
            } else {
                _recycle(v);
            }
        }
        _finishNeighbours(out, base);
        if (again) reexamined++;
        else e++;
    }
}

void Overlapper::_finishNeighbours(OverlapLists& out, size_t from) {
    // Exon correction can shift segment ends, so it runs before markRepeatException compares
    // positions.
    if (isSplicedMapping && !isTranscriptRef) exonBoundaryCorrection(out);
    markRepeatException(out);
    for (size_t i = from + 1; i < out.size(); i++) {
        DiffAlign* a = out[i - 1].empty() ? nullptr : out[i - 1][0];
        DiffAlign* b = out[i].empty() ? nullptr : out[i][0];
        // The two ends that face each other on the read are flagged. Left and right follow the
        // alignment's own direction, so the sides swap for a reverse match.
        if (a != nullptr) (a->dir == 0 ? a->isRightTrimmed : a->isLeftTrimmed) = true;
        if (b != nullptr) (b->dir == 0 ? b->isLeftTrimmed : b->isRightTrimmed) = true;
    }
}

void Overlapper::exonBoundaryCorrection(OverlapLists& lists) {
    // Corrects a boundary only if both neighbouring segments have a single placement; with
    // alternatives it is not settled which exon borders apply.
    for (size_t i = 1; i < lists.size(); i++)
        if (lists[i - 1].size() == 1 && lists[i].size() == 1)
            chimeraMgr->checkForExonCorrection(lists[i - 1][0], lists[i][0]);
}

// First non-empty gene name among the transcripts that overlap the alignment, or an empty string
// if there is none. Needs chimeraMgr->annotator, which markRepeatException checks before coming
// here.
std::string Overlapper::_flankGene(const DiffAlign* a) {
    geneRegions.clear();
    SequenceAnnotator::AnnotatedSeq* seq = chimeraMgr->annotator->getAnnotatedSequence(a->subjId);
    if (seq == nullptr) return std::string();
    seq->transcriptList.findOverlaps(a->subjId, unsigned(a->subjStart), unsigned(a->subjEnd), geneRegions);
    for (const AnnotatedRegion* r : geneRegions) {
        std::string name = r->getGeneAnnotation(AnnotatedRegion::GENE_NAME);
        if (!name.empty()) return name;
    }
    return std::string();
}

// Looks for a segment with several placements between two uniquely placed ones. If its first
// placement lies between theirs on the same subject and strand, the flanks settle where it belongs
// and it is marked.
void Overlapper::markRepeatException(OverlapLists& lists) {
    if (isSplicedMapping && (chimeraMgr == nullptr || chimeraMgr->annotator == nullptr)) return;
    if (lists.size() < 3) return;
    for (size_t i = 1; i + 1 < lists.size(); i++) {
        if (lists[i].size() < 2 || lists[i - 1].size() != 1 || lists[i + 1].size() != 1) continue;
        DiffAlign* f1 = lists[i - 1][0];
        DiffAlign* m = lists[i][0];
        DiffAlign* f2 = lists[i + 1][0];
        if (f1 == nullptr || m == nullptr || f2 == nullptr) continue;
        if (f1->subjId != m->subjId || m->subjId != f2->subjId || f1->dir != m->dir || m->dir != f2->dir) continue;
        // For flanks ending at 1000 and starting at 1500, a middle placement of 1200-1300 fits.
        if (!(m->subjStart >= f1->subjEnd && m->subjEnd <= f2->subjStart)) continue;
        if (!isSplicedMapping) {
            m->isRepeatException = true;
            continue;
        }
        const std::string g1 = _flankGene(f1);
        // For spliced reads position alone is not enough: both flanks must carry the same gene
        // name.
        if (g1.empty() || g1 != _flankGene(f2)) continue;
        bool between = false;
        for (size_t k = 1; k < lists[i].size() && !between; k++) {
            const DiffAlign* x = lists[i][k];
            between = x != nullptr && x->subjStart >= f1->subjEnd && x->subjEnd <= f2->subjStart;
        }
        // If another placement also fits between the flanks, they do not decide between the two
        // and the segment stays ambiguous.
        if (!between) m->isRepeatException = true;
    }
}

// ---------------------------------------------------------------- older operations

void Overlapper::deleteHits(int strand) {
    // Empties the strand's windows; the hits themselves stay.
    windows = strand == 0 ? fwdWindows : revWindows;
    windows->clear();
}

bool Overlapper::findShortOverlaps(SeqRegions& regions, int strand) {
    TimerScope scope(timer, "Overlapping-FindAlign");
    hits = strand == 0 ? fwdHits : revHits;
    windows = strand == 0 ? fwdWindows : revWindows;
    const std::vector<HitWindow>& w = *windows;
    // Hit count of the first window that gave an accepted alignment. Levels fall, so it is also
    // the highest such count; -2 means none yet.
    int bestHits = -2;
    for (size_t g = 0; g < w.size();) {
        const int level = w[g].numHits;
        size_t e = g;
        while (e < w.size() && w[e].numHits == level) e++;
        // A crowded level ends the search. The result stands if the best window had at least two
        // hits more than this level; otherwise the read counts as repetitive and, except when
        // trimming, the strand's windows are dropped and the call fails.
        if (isMapping && int(e - g) > hitPositionLimit) {
            if (bestHits != -2 && bestHits >= level + 2) return true;
            totalHitPosLimit++;
            _countFile(numHitPosLimit, 1);
            if (isVectorTrim) return true;
            deleteHits(strand);
            return false;
        }
        for (size_t k = g; k < e; k++)
            if (checkHitWindow(regions, strand, w[k], false) && bestHits == -2) bestHits = w[k].numHits;
        g = e;
    }
    return true;
}

// Picks segments by comparing neighbouring groups pair by pair, without the graph that
// adjustChimerasNew uses. Each output list holds the surviving alignments of one group.
void Overlapper::adjustChimeras(OverlapLists& out) {
    std::vector<DiffAlign*>& ov = overlapList;
    if (ov.empty()) return;
    const int L = queryBases.getLen();
    stableSortList(ov, sortOvlpsLenFn);
    for (size_t i = 1; i < ov.size();) {
        if (isFalseRepeat(ov[i], ov[i - 1])) {
            const size_t drop = ov[i]->score < ov[i - 1]->score ? i : i - 1;
            _recycle(ov[drop]);
            ov.erase(ov.begin() + long(drop));
            continue;
        }
        i++;
    }
    auto spans = [&](const DiffAlign* a) { return lowEnd(a) <= 5 && highEnd(a) > L - 6; };
    // The size test has to come first, because the second condition reads ov[1].
    if (ov.size() == 1 || (spans(ov[0]) && !spans(ov[1]))) {
        out.push_back({ov[0]});
        return;
    }
    std::vector<std::vector<DiffAlign*>> groups;
    int maxLo = -1000000;
    for (DiffAlign* a : ov) {
        // Starts are compared with the highest start so far, so a group can creep along the read:
        // starts 1, 8, 15 and 30 give one group of three and a second one beginning at 30.
        if (groups.empty() || lowEnd(a) >= maxLo + 10) groups.emplace_back();
        groups.back().push_back(a);
        maxLo = std::max(maxLo, lowEnd(a));
    }
    for (size_t g = 0; g + 1 < groups.size(); g++) {
        stableSortList(groups[g], sortOverlapsAbsQEdesc);
        stableSortList(groups[g + 1], sortOverlapsAbsQSasc);
        const int end = highEnd(groups[g][0]);
        for (size_t h = g + 2; h < groups.size(); h++) {
            // If a later group starts before or just after the farthest end in group g, the groups
            // in between add no coverage and are removed. With an end at 100, a group starting at
            // 105 makes one that starts at 60 superfluous.
            if (lowEnd(groups[h][0]) > end + 10) continue;
            for (size_t k = g + 1; k < h; k++)
                for (DiffAlign* a : groups[k]) _recycle(a);
            groups.erase(groups.begin() + long(g + 1), groups.begin() + long(h));
            break;
        }
    }
    for (auto& grp : groups) {
        stableSortList(grp, sortOvlpsScoreFn);
        for (size_t k = 1; k < grp.size(); k++)
            if (grp[k]->score < grp[0]->score - matchUniqueThresh) {
                for (size_t j = k; j < grp.size(); j++) _recycle(grp[j]);
                grp.resize(k);
                break;
            }
    }
    for (size_t g = 0; g + 1 < groups.size(); g++)
        for (size_t i = 0; i < groups[g].size(); i++)
            for (size_t j = 0; j < groups[g + 1].size(); j++) {
                DiffAlign* a = groups[g][i];
                DiffAlign* b = groups[g + 1][j];
                // Either one may have lost an earlier comparison and been nulled, so both are
                // fetched and tested anew for each pair.
                if (a == nullptr || b == nullptr) continue;
                const bool trimFailed = chimeraMgr->needsTrim(a, b) && !chimeraMgr->trim(false, false);
                if (chimeraMgr->identical || chimeraMgr->contained || trimFailed) {
                    DiffAlign*& loser = a->score < b->score ? groups[g][i] : groups[g + 1][j];
                    _recycle(loser);
                    loser = nullptr;
                }
            }
    for (auto& grp : groups) {
        // The null slots are taken out only now, since the pair loops above work with fixed
        // indices. A group that lost all its members gives no list.
        grp.erase(std::remove(grp.begin(), grp.end(), nullptr), grp.end());
        if (!grp.empty()) out.push_back(grp);
    }
}

// Joins at most one pair of split halves and returns each remaining alignment as a list of its
// own.
void Overlapper::stitchSplits(OverlapLists& out, SeqRegions& regions) {
    std::vector<DiffAlign*>& ov = overlapList;
    const int L = queryBases.getLen();
    if (bestOverlap == nullptr) {
        if (!ov.empty()) safeAssert("tmpOvlps.size() == 0", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return;
    }
    stableSortList(ov, sortOvlpsScoreFn);
    // Expects ov to be sorted by score and not empty, as it measures against ov[0].
    auto dropBelowBest = [&] {
        for (size_t k = 1; k < ov.size(); k++)
            if (ov[k]->score < ov[0]->score - matchUniqueThresh) {
                for (size_t j = k; j < ov.size(); j++) _recycle(ov[j]);
                ov.resize(k);
                break;
            }
    };
    // The best alignment already covers the read, so there are no halves to look for.
    if (lowEnd(bestOverlap) <= 5 && highEnd(bestOverlap) > L - 6) {
        dropBelowBest();
        for (DiffAlign* a : ov) out.push_back({a});
        return;
    }
    bool joined = false;
    for (size_t i = 0; i < ov.size() && !joined; i++)
        for (size_t j = i + 1; j < ov.size() && !joined; j++) {
            if (!stitchAligner->isSplit(*ov[i], *ov[j])) continue;
            if (stitchAligner->overlapping && !stitchAligner->trim()) {
                // ov[j] stands behind ov[i] in score order, so the one dropped is not the better
                // of the two. The search ends here although nothing was joined.
                _recycle(ov[j]);
                ov.erase(ov.begin() + long(j));
                joined = true;
                break;
            }
            DiffAlign* v = diffAlignPool.newDiffAlign();
            stitchQuery.assign(queryBases.c_str(), size_t(queryBases.getLen()));
            if (stitchAligner->stitch(*v, regions, useSeqBasesFlag, seqCache, stitchQuery)) {
                // The joined alignment takes the place of ov[i], and everything from there on is
                // given back; just the alignments scoring at least as well as ov[i] remain ahead
                // of it.
                for (size_t k = i; k < ov.size(); k++) _recycle(ov[k]);
                ov.resize(i + 1);
                ov[i] = v;
            } else {
                _recycle(v);
            }
            joined = true;
        }
    // The joined alignment may now outscore those before it, and dropBelowBest needs the best in
    // front.
    stableSortList(ov, sortOvlpsScoreFn);
    dropBelowBest();
    for (DiffAlign* a : ov) out.push_back({a});
}

// Consistency check: the query row of each alignment, gaps left out, has to spell the read's bases
// from its start position. A mismatch prints both strings and then trips the assertion.
void Overlapper::ValidateBases(OverlapLists& lists) {
    const int L = queryBases.getLen();
    for (auto& list : lists)
        for (DiffAlign* pda : list) {
            if (pda == nullptr) continue;
            if (queryId != pda->getQueryId()) safeAssert("queryId == pda->getQueryId()", __FILE__, __LINE__, __PRETTY_FUNCTION__);
            const std::string& row = pda->getQalign();
            const bool rev = pda->queryStart > pda->queryEnd;
            const stringbuffer& q = rev ? queryRevBases : queryBases;
            // Turns the forward position of a reverse match back into one on the reverse
            // complement: with L 100, a queryStart of 90 becomes 11.
            const int nStart = rev ? L - pda->queryStart + 1 : pda->queryStart;
            int pos = nStart - 1;
            bool ok = true;
            for (char c : row) {
                if (c == '-') continue;
                if (pos < 0 || pos >= L || q[pos] != c) {
                    ok = false;
                    break;
                }
                pos++;
            }
            if (ok) continue;
            printf("Query string: start=%d, end=%d, size=%d\n", pda->queryStart, pda->queryEnd, int(row.size()));
            printf("%s\n", row.c_str());
            printf("sQuery size=%d, nStart=%d\n", L, nStart);
            // Prints an empty line if the start is outside the read, so that no pointer beyond the
            // buffer is formed.
            printf("%s\n", nStart >= 1 && nStart <= L ? q.c_str() + nStart - 1 : "");
            safeAssert("false", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        }
}
