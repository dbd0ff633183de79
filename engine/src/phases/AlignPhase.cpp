/*
 * Sets up, drives and reports one alignment pass over the reads, either mapping them to reference
 * sequences or assembling them de novo. alignReads is the way in: preProcess sorts the reads into
 * classes and counts those already complete, the mapping or assembly loop runs when work is left
 * or the caller forces it, postProcess finishes up, and writeMetrics prints the figures. The
 * progress lines and the metrics use the counters filled by preProcess, so it has to run first.
 * updateOnProgress is called as reads complete; it also moves the logs on to a new file. Threads
 * that update chords get an AlignUpdate and a logger of their own from getUpdateBuf, and the
 * destructor frees them.
 */
#include "phases/AlignPhase.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdlib>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "overlap/LongSeedTable.h"
#include "overlap/OverlapClassifier.h"
#include "overlap/SeedTable.h"
#include "align/DiffAlign.h"
#include "phases/AlignFilter.h"
#include "phases/AlignUpdate.h"
#include "phases/SeqQueue.h"
#include "project/Context.h"
#include "reads/SeqFile.h"
#include "readstore/SeqCache.h"
#include "stats/PairwiseStats.h"
#include "util/Failure.h"
#include "util/FileWrite.h"
#include "util/IntNull.h"
#include "util/Logger.h"
#include "util/TestDelay.h"
#include "util/Util.h"

namespace {

int64_t nowMs() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    // Widened before the multiplication: the seconds since 1970 times 1000 do not fit in 32 bits.
    return int64_t(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

// Ratio printed as "%.2f": 0.00 when the divisor is 0.
double ratio(double a, double b) { return b == 0 ? 0.0 : a / b; }

}  // namespace

// The context, matrix and stats are borrowed: the destructor leaves them alone. A null matrix
// leaves seqCache null, and alignReads needs a seqCache from its first step on.
AlignPhase::AlignPhase(Context* ctx, ChordMatrix* matrix, PairwiseStats* stats, bool longPass)
    : context(ctx), chordMatrix(matrix), pairwiseStats(stats), alignmentsChanged(false), longMode(longPass),
      seedTable(nullptr), longSeedTable(nullptr), seqQueue(nullptr), alignFilter(nullptr),
      overlapClassifier(nullptr), alignLog(nullptr), changeLog(nullptr), pairAlignFile(nullptr), minTagLength(0),
      phaseB(false), splitDepthLimit(500), seqCache(nullptr), progressLogger(nullptr),
      nonProductionPrintSeqId(INTNULL), logFileIndex(0), printSeqLogIndex(-1), prevPrintSeqLogIndex(-1),
      numRefSeqs(0), numRefBases(0), numFullSeqs(0), numFullBases(0), numFullComplete(0), numShortSeqs(0),
      numShortBases(0), numShortComplete(0), numTagSeqs(0), numTagComplete(0), pendingNumUsed(0),
      nextProgress(1000), showProgress(false), skipCount(0) {
    alignLog = new Logger();
    changeLog = new Logger();
    seqCache = chordMatrix != nullptr ? chordMatrix->getSeqCache() : nullptr;
    progressLogger = context->logger;
    alignFilter = new AlignFilter(chordMatrix, longMode);
    // Stays null when mapping, so code that both modes reach must not touch seqQueue.
    if (!context->isMapping()) seqQueue = new SeqQueue(chordMatrix, context->dipFlag, longMode);

    // A function-local static is set once per process: every later AlignPhase sees the answer the
    // first one got.
    static const bool statsThreadAlways = testSwitchOn("VEL_TEST_MAP_STATS_THREAD");
    mapStatsThreadAlways = statsThreadAlways;

    nonProductionPrintSeqId = context->nonProductionPrintSeqId;
    // An id past the last sequence counts as unset: with 100 sequences, 99 is kept and 100 becomes
    // INTNULL. Later tests then need to compare with INTNULL only.
    if (nonProductionPrintSeqId != INTNULL &&
        (seqCache == nullptr || nonProductionPrintSeqId >= seqCache->getNumSequences()))
        nonProductionPrintSeqId = INTNULL;

    if (alignDebugOn() || nonProductionPrintSeqId != INTNULL) {
        const std::string path = context->typeDir + "/alignchanges.log" + longSuffix();
        if (!changeLog->add(path, 0, "w")) FileWrite::failOpen(path, ("Error:  Cannot open file:  " + path + "\n").c_str(), errno);
    }
    if (alignDebugOn()) {
        const std::string dir = context->typeDir + "/alignlog" + longSuffix();
        struct stat st;
        // A directory left by an earlier pass is reused. A plain file of that name fails the
        // S_ISDIR test, mkdir then fails too, and the run ends here.
        if (!(stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) && mkdir(dir.c_str(), 0777) != 0)
            die("Error:  Unable to create directory:  %s\n", dir.c_str());
        // With several threads there is no common alignments.log: each thread has its own logger
        // from getUpdateBuf, opened during its updates.
        if (getNumThreads() == 1) {
            const std::string path = dir + "/alignments.log";
            if (!alignLog->add(path, 0, "w")) FileWrite::failOpen(path, ("Error:  Cannot open file:  " + path + "\n").c_str(), errno);
        }
    }
}

AlignPhase::~AlignPhase() {
    delete seedTable;
    delete longSeedTable;
    delete seqQueue;
    delete alignLog;
    delete changeLog;
    delete alignFilter;
    updateBuf.iterStart();
    while (updateBuf.iterHasMore()) {
        UpdateBuf& b = updateBuf.iterNext();
        delete b.update;
        b.update = nullptr;
        // A buffer that borrowed alignLog must not delete it: that logger is already gone at this
        // point.
        if (b.ownsLogger) delete b.logger;
        b.logger = nullptr;
    }
    delete overlapClassifier;
}

int AlignPhase::getNumThreads() const {
    int n = context->numCPU;
    // A numCPU of 0 asks for one thread per processor online.
    if (n == 0) n = int(sysconf(_SC_NPROCESSORS_ONLN));
    return n;
}

// The flag is negative: the alignment debug logs are on unless npaFlag is set.
bool AlignPhase::alignDebugOn() const { return !context->npaFlag; }

// Builds the calling thread's buffer on first use. The logger must come before the update object,
// whose constructor receives it. With one thread the buffer borrows alignLog, and ownsLogger
// records that for the destructor.
AlignPhase::UpdateBuf& AlignPhase::getUpdateBuf() {
    UpdateBuf& b = *updateBuf;
    if (b.logger == nullptr) {
        if (getNumThreads() <= 1) {
            b.logger = alignLog;
            b.ownsLogger = false;
        } else {
            b.logger = new Logger();
            b.ownsLogger = true;
        }
    }
    if (b.update == nullptr) b.update = new AlignUpdate(chordMatrix, b.logger);
    return b;
}

// Returns false only when the assembly pass declines to run, which is the long pass without a
// usable seed length; postProcess and writeMetrics are then skipped.
bool AlignPhase::alignReads(bool force, bool metricsHeadWritten) {
    context->checkForVelHalt();
    preProcess();
    // With 1000 full reads of which 990 are complete, and 50 tags all complete, 1040 < 1050 starts
    // the pass. In assembly the tag counts stay 0, so full reads alone decide.
    if (force || numFullComplete + numTagComplete < numFullSeqs + numTagSeqs) {
        alignmentsChanged = true;
        if (context->isMapping()) {
            alignMapReads();
        } else if (!alignAsmReads()) {
            return false;
        }
        postProcess();
    }
    writeMetrics(metricsHeadWritten);
    return true;
}

// The counters start at zero in the constructor and are only added to here, so a second call on
// one object would count the reads twice.
void AlignPhase::preProcess() {
    const int n = seqCache->getNumSequences();
    const int shortBound = seqCache->shortReadLength;
    if (seqCache->keepAll && (context->isMapping() || longMode)) {
        if (progressLogger != nullptr) progressLogger->print("Uploading reads into memory...\n");
        millisleep(50);
        for (int id = 0; id < n; id++) {
            if (seqCache->isRefSeq(id)) continue;
            seqCache->getSequence(id, true, true, true, false);
            if (id % 10000 == 0) {
                if (progressLogger != nullptr) progressLogger->print("\r  -> %d of %d", id, n);
                context->checkForVelHalt();
            }
        }
        if (progressLogger != nullptr) progressLogger->print("\r  -> %d of %d\n", n, n);
    }

    if (!context->isMapping()) {
        for (int id = 0; id < n; id++) {
            const int len = seqCache->getSeqLength(id);
            const bool complete = seqCache->isSeqComplete(id);
            // A read of exactly shortReadLength bases counts as full.
            if (len < shortBound) {
                numShortSeqs++;
                numShortBases += uint64_t(len);
                if (complete) numShortComplete++;
            } else {
                numFullSeqs++;
                numFullBases += uint64_t(len);
                if (complete) numFullComplete++;
            }
        }
        pairwiseStats->setAsmReadStats(numShortSeqs + numFullSeqs, numShortBases + numFullBases);
        // Short reads placed earlier leave the chords before more full reads go in, and lose their
        // complete mark. When all full reads are complete, the chords stay as they are.
        if (numFullComplete < numFullSeqs && numShortSeqs > 0) {
            bool first = true;
            const std::set<int> noChords;
            for (int id = 0; id < n; id++) {
                const int len = seqCache->getSeqLength(id);
                if (len < seqCache->minReadLength || len >= shortBound) continue;
                // A read without a node in any chord has nothing to remove, and keeps its complete
                // mark.
                if (chordMatrix->getSeqList(id).val == uint32_t(INTNULL)) continue;
                if (first) {
                    if (progressLogger != nullptr) {
                        if (context->phasebFlag)
                            progressLogger->print(
                                "Removing tag sequences from alignments (%d full complete, %d full seqs)...\n",
                                numFullComplete, numFullSeqs);
                        else
                            progressLogger->print("Removing short reads from alignments...\n");
                    }
                    first = false;
                }
                chordMatrix->removeSeqFromChords(id, noChords, true);
                seqCache->clearSeqComplete(id);
            }
        }
    } else {
        // With a seed step of 10 and a seed length of 20, a short read needs 30 bases to count as
        // a tag.
        minTagLength = context->overlapSeedStep + context->overlapSeedLength;
        const bool tags = seqCache->useShortReads;
        for (int id = 0; id < n; id++) {
            const int len = seqCache->getSeqLength(id);
            const bool complete = seqCache->isSeqComplete(id);
            if (seqCache->isRefSeq(id)) {
                numRefSeqs++;
                numRefBases += uint64_t(len);
            } else if (len < shortBound) {
                numShortSeqs++;
                numShortBases += uint64_t(len);
                if (complete) numShortComplete++;
                // Tags are a part of the short reads and are counted in both groups; the totals in
                // postProcess and updateOnProgress allow for this.
                if (tags && len >= minTagLength) {
                    numTagSeqs++;
                    if (complete) numTagComplete++;
                }
            } else {
                numFullSeqs++;
                numFullBases += uint64_t(len);
                if (complete) numFullComplete++;
            }
        }
        // The stats may already hold the reference figures from an earlier pass. They must then
        // agree, or still be zero: a different non-zero total trips the assertion.
        if (pairwiseStats->getNumRefSeqBases() != numRefBases) {
            SAFE_ASSERT(pairwiseStats->getNumRefSeqBases() == 0);
            pairwiseStats->numRefSeqs = numRefSeqs;
            pairwiseStats->numRefSeqBases = numRefBases;
        }
        pairwiseStats->setShortReadStats(numShortSeqs, numShortBases);
    }

    if (context->pairAlignMode != 0) openPairAlignFile(numFullComplete == 0);
}

void AlignPhase::postProcess() {
    // Complete short reads that are no tags belong in the total, because the progress count takes
    // in all complete sequences but the references. With 100 full reads, 40 tags (10 complete) and
    // 15 complete short reads, it is 40 + 100 + 15 - 10 = 145.
    const int total = context->isMapping() ? numTagSeqs + numFullSeqs + numShortComplete - numTagComplete
                                           : numFullSeqs;
    if (progressLogger != nullptr) progressLogger->print("\r  -> %d of %d\n", total, total);
    if (!context->isMapping()) {
        const int numChords = chordMatrix->getNumChords();
        for (int id = 0; id < numChords; id++) {
            Chord* chord = chordMatrix->getChord(id);
            // Chord ids can be empty: the assembly rounds set ids aside, and not all of them need
            // be used.
            if (chord == nullptr) continue;
            chord->trimGaps();
            chord->trim();
        }
    }
    if (context->pairAlignMode != 0) closePairAlignFile();
}

// Call it from one thread at a time: the static times and nextProgress are changed without a lock.
// The assembly loop calls it from the scheduler, between rounds.
void AlignPhase::updateOnProgress(int seqId) {
    static int64_t lastRealTime = 0;
    static bool lastRealTimeSet = false;
    const int done = seqCache->getNumCompleteSeqs() - numRefSeqs;
    if (done > nextProgress) {
        // One step per thousand reads passed. From nextProgress 1000 with 3200 done it steps at
        // 1000, 2000 and 3000 and ends at 4000, but lines less than 2 seconds apart are not
        // printed.
        while (nextProgress < done) {
            const int total = context->isMapping() ? numTagSeqs + numFullSeqs + numShortComplete - numTagComplete
                                                   : numFullSeqs;
            showProgress = true;
            const int64_t now = nowMs();
            if (!lastRealTimeSet) {
                lastRealTime = now;
                lastRealTimeSet = true;
            } else if (now - lastRealTime < 2000) {
                showProgress = false;
            } else {
                lastRealTime = now;
            }
            if (showProgress && progressLogger != nullptr)
                progressLogger->print("\r  -> %d of %d", std::min(nextProgress, total), total);
            context->checkForVelHalt();
            nextProgress += 1000;
            // Becomes 1 when nextProgress reaches 2000. On several threads, asmJobUpdate compares
            // this index with its buffer's and opens the thread's next log when they differ.
            logFileIndex = nextProgress / 1000 - 1;
            if (alignDebugOn() && alignLog->getFP() != nullptr) {
                alignLog->reset();
                const std::string path = context->typeDir + "/alignlog" + longSuffix() + "/alignments" +
                                         std::to_string(logFileIndex) + ".log";
                if (!alignLog->add(path, 0, "w")) FileWrite::failOpen(path, ("Error:  Cannot open file:  " + path + "\n").c_str(), errno);
            }
        }
    }
    if (context->isMapping()) {
        mapNumUsed(seqId, pendingNumUsed);
        // Cleared once handed over, so the next read is not credited with the same overlaps.
        pendingNumUsed = 0;
    }
}

// The closing brace is written only by a pass that is not long. After a long pass the block is
// still open, so the pass that continues it must be called with metricsHeadWritten set.
void AlignPhase::writeMetrics(bool metricsHeadWritten) {
    FILE* f = context->metricsFile;
    if (f == nullptr) return;
    if (!metricsHeadWritten) {
        fprintf(f, "/*\n");
        fprintf(f, "**  Operation metrics.\n");
        fprintf(f, "*/\n");
        fprintf(f, "\n");
        fprintf(f, "runMetrics\n");
        fprintf(f, "{\n");
        if (context->isMapping()) {
            fprintf(f, "\tnumberOfReferenceSequences  = %d; \n", pairwiseStats->getNumRefSeqs());
            fprintf(f, "\ttotalReferenceNumberOfBases = %s; \n",
                    std::to_string(pairwiseStats->getNumRefSeqBases()).c_str());
            fprintf(f, "\n");
        }
        int64_t fileReads = 0;
        uint64_t fileBases = 0;
        // Reference files come first in sfmList; starting at numRefFiles leaves them out of the
        // input totals.
        for (size_t i = size_t(seqCache->numRefFiles); i < seqCache->sfmList.size(); i++) {
            fileReads += seqCache->sfmList[i]->numReads;
            fileBases += seqCache->sfmList[i]->numBases;
        }
        fprintf(f, "\tinputFileNumReads  = %s; \n", std::to_string(fileReads).c_str());
        fprintf(f, "\tinputFileNumBases  = %s; \n", std::to_string(fileBases).c_str());
        fprintf(f, "\n");
        fprintf(f, "\ttotalNumberOfReads = %d; \n", numShortSeqs + numFullSeqs);
        fprintf(f, "\ttotalNumberOfBases = %s; \n", std::to_string(numShortBases + numFullBases).c_str());
        fprintf(f, "\n");
    }
    if (!longMode) {
        const uint32_t searches = uint32_t(pairwiseStats->getOverlapNumSearches());
        const uint32_t hits = pairwiseStats->getOverlapSeedHits();
        const uint32_t found = uint32_t(pairwiseStats->getOverlapNumFound());
        const uint32_t reported = uint32_t(pairwiseStats->getOverlapNumReported());
        const uint32_t used = uint32_t(pairwiseStats->getOverlapNumUsed());
        fprintf(f, "\tnumberSearches   = %u;\n", searches);
        fprintf(f, "\tseedHitsFound    = %u, %.2f;\n", hits, ratio(hits, searches));
        // From here on a line gives the count, the count per search and the share of the count one
        // stage earlier: 200 searches, 500 seed hits and 100 overlaps found print as 100, 0.50,
        // 20.00%.
        fprintf(f, "\toverlapsFound    = %u, %.2f, %.2f%%;\n", found, ratio(found, searches),
                ratio(double(found) * 100, hits));
        fprintf(f, "\toverlapsReported = %u, %.2f, %.2f%%;\n", reported, ratio(reported, searches),
                ratio(double(reported) * 100, found));
        fprintf(f, "\toverlapsUsed     = %u, %.2f, %.2f%%;\n", used, ratio(used, searches),
                ratio(double(used) * 100, reported));
        fprintf(f, "}\n");
        fprintf(f, "\n");
    }
    fflush(f);
}

// Larger absolute score first, so -7 comes before 5; equal ones go by the larger key, which keeps
// the order fixed.
bool setupSeqIdSortFn(const SetupSeqIdInfo& x, const SetupSeqIdInfo& y) {
    const int ax = std::abs(x.score), ay = std::abs(y.score);
    if (ax != ay) return ax > ay;
    return x.key() > y.key();
}

// Equal scores compare as equal, so callers that need a repeatable order have to use a stable
// sort.
bool overlapSortFn(const DiffAlign* a, const DiffAlign* b) { return a->score > b->score; }

bool overlapQuerySortFn(const DiffAlign* a, const DiffAlign* b) {
    if (a->queryId != b->queryId) return a->queryId < b->queryId;
    return a->score > b->score;
}

bool ovidSortFn(const std::pair<int, int>& a, const std::pair<int, int>& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second < b.second;
}

// Works in place and also drops INTNULL: {5, INTNULL, 3, 5} becomes {3, 5}. The write position
// never passes the read position, so no unread value is lost.
void sortAndUniqueify(std::vector<int>& ids) {
    std::sort(ids.begin(), ids.end());
    size_t out = 0;
    int prev = INTNULL;
    for (size_t i = 0; i < ids.size(); i++) {
        if (ids[i] != prev && ids[i] != INTNULL) ids[out++] = ids[i];
        prev = ids[i];
    }
    ids.resize(out);
}
