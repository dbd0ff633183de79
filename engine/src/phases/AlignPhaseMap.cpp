// Mapping: the setup thread, the search workers and the main thread's update of each read.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "align/DiffAlign.h"
#include "annotation/Gene.h"
#include "annotation/ReferenceHit.h"
#include "annotation/SequenceAnnotator.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "overlap/OverlapClassifier.h"
#include "overlap/Overlapper.h"
#include "overlap/SeedTable.h"
#include "overlap/SeqRegions.h"
#include "phases/AlignMapAligner.h"
#include "phases/AlignMapJob.h"
#include "phases/AlignMapSetupThread.h"
#include "phases/AlignMapStats.h"
#include "phases/AlignMapUpdater.h"
#include "phases/AlignMapWorkerThread.h"
#include "phases/AlignPhase.h"
#include "phases/AlignUpdate.h"
#include "project/Context.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"
#include "readstore/SeqCacheMetadata.h"
#include "stats/PairwiseStats.h"
#include "util/Failure.h"
#include "util/IntNull.h"
#include "util/Logger.h"
#include "util/ThreadLock.h"
#include "util/ThreadQueue.h"
#include "util/Timer.h"
#include "util/Util.h"
#include "util/stringbuffer.h"
#include "util/threadstatic.h"

namespace {

bool isTranscriptMapping(const Context* c) {
    return c->cDNAMode && c->isMapping() && c->referenceMode == Context::REFERENCE_CDNA;
}

bool transcriptsCounted(const Context* c) { return isTranscriptMapping(c) && c->annotator != nullptr; }

// Per-thread copy of the bases of the read being searched.
threadstatic<stringbuffer> mapQueryBuf;

// Per thread that applies reads: the alignment as finally applied, and repeat representatives.
struct MapUpdateLocals {
    DiffAlign finalAlign;
    std::vector<DiffAlign*> reps;
};
threadstatic<MapUpdateLocals> mapUpdateLocals;

/// How a read's placements are applied: groups g < n of sizeOf(g) alignments headed by headOf(g).
struct Placements {
    bool unique = false;    ///< one placement: applied and counted as the read's
    bool chimeric = false;  ///< best paths in two or more places, one of them unique
};
template <class SizeOf, class HeadOf>
Placements classifyPlacements(size_t n, SizeOf sizeOf, HeadOf headOf) {
    int best = 0, uniqueBest = 0;
    for (size_t g = 0; g < n; g++) {
        if (!headOf(g)->isBestPath) continue;
        best++;
        if (sizeOf(g) == 1 || headOf(g)->isRepeatException) uniqueBest++;
    }
    Placements p;
    p.unique = (n == 1 && sizeOf(0) == 1) || (best <= 1 && uniqueBest == 1);
    p.chimeric = !p.unique && best >= 2 && uniqueBest >= 1;
    return p;
}

/// A unique or chimeric read's group whose head alignment goes into the chords.
bool isAppliedGroup(size_t n, size_t size, const DiffAlign* head) {
    return (size == 1 || head->isRepeatException) && (n == 1 || head->isBestPath);
}

}  // namespace

void AlignPhase::alignMapReads() {
    if (progressLogger != nullptr) progressLogger->print("Setting up overlap detection...\n");
    // Each 50 ms pause after a progress line holds the work that follows the line: the table
    // is filled, and then sorted, while the line stands.
    const Pause setUpPause(50);
    pairwiseStats->annotator = context->annotator;

    delete seedTable;
    seedTable = new SeedTable(seqCache->getNumRefSeq(), seqCache->getMaxSeqLength(), context, 0, false,
                              seqCache->getNumRefSeqBases());
    if (!context->ovcValues.empty()) {
        delete overlapClassifier;
        overlapClassifier = new OverlapClassifier(seqCache, false);
        overlapClassifier->openSeqMapInfoFile(numFullComplete == 0);
    }
    uint64_t expected = 0;
    const int step = std::max(1, seedTable->getSeedStep());
    for (int id = 0; id < seqCache->getNumRefSeq(); id++) expected += uint64_t(seqCache->getSeqLength(id) / step);
    seedTable->resizeTable(expected);
    chordMatrix->generateSeeds(seedTable, true);
    setUpPause.end();
    if (progressLogger != nullptr)
        progressLogger->print("Building a tree for %s seeds...\n", std::to_string(seedTable->getNumSeeds()).c_str());
    const Pause treePause(50);
    seedTable->buildTree();
    treePause.end();

    if (context->artifactMode) {
        seedTable->printSeedDistribution(stdout, true);
        // The question needs someone to answer it: without a terminal the run goes on.
        if (isatty(STDIN_FILENO)) ask(stdout);
    }
    if (context->phasebFlag) phaseB = true;

    if (progressLogger != nullptr) progressLogger->print("Mapping reads...\n");

    const int n = getNumThreads();
    const int numWorkers = n > 1 ? std::max(2, n - 1) : 1;
    // Jobs in flight: each holds its reads and its finder's alignments. On many threads the
    // updates, not the searches, set the pace: three jobs for every four threads keep them fed.
    const int numJobs = n > 1 ? std::min(n + 3, std::max(11, 3 * n / 4)) : 1;

    ThreadQueue<AlignMapJob*> freeQueue, workQueue, doneQueue;
    AlignMapSetupThread* setup = new AlignMapSetupThread(&freeQueue, &workQueue, this, seqCache->getNumSequences());
    setup->start();
    std::vector<AlignMapWorkerThread*> workers;
    for (int i = 0; i < numWorkers; i++) {
        workers.push_back(new AlignMapWorkerThread(&workQueue, &doneQueue, this, new Timer()));
        workers.back()->start();
    }

    // The first pass's character alignment of reads ahead of the one applied is computed on
    // these threads; the update uses a result only when its own inputs are the same. A few
    // threads outpace the main thread: more would only hold more scratch.
    // With more threads the whole update of a read runs on update threads instead, once every
    // earlier read near its chords is applied: unless the project logs each alignment, writes
    // the classifier's file (both read as of the moment), counts transcripts by gene (the
    // annotator's look-ups are not shared) or has reference bases in no chord.
    MapChordKeys* keys = nullptr;
    const bool geneCounts = transcriptsCounted(context);
    if (n > 1 && overlapClassifier == nullptr && alignLog->getFP() == nullptr && !geneCounts) {
        keys = new MapChordKeys();
        if (!keys->build(chordMatrix, seqCache->getNumRefSeq())) {
            delete keys;
            keys = nullptr;
        }
    }
    if (n > 1 && keys == nullptr) {
        const int numAligners = std::min(n - 1, 4);
        mapAligner = new AlignMapAligner(chordMatrix, numAligners, 4 * numAligners + 4);
    }
    // The statistics and pair-align lines that the updates feed run behind them, in read order.
    if (n > 1 || mapStatsThreadAlways) mapStats = new AlignMapStats(this);
    mapFreeQueue = &freeQueue;
    // On a few threads every thread updates; on many about half do: more only contend with the
    // searches and each other, and each holds its own scratch and free chord nodes.
    const int numUpdaters = std::min(n, n / 2 + 2);
    if (keys != nullptr) mapUpdater = new AlignMapUpdater(this, keys, numUpdaters, size_t(numJobs - 1));
    // The searches use the updater: jobs go out once it is there. They only read the table and
    // the reads, so they fill the jobs while the main thread pauses.
    for (int i = 0; i < numJobs; i++) freeQueue.put(new AlignMapJob(seedTable, seqCache));
    millisleep(50);
    while (nextProgress < seqCache->getNumCompleteSeqs() - numRefSeqs) nextProgress += 1000;

    // Searches finish in any order; the jobs are applied in the order of their reads, so that
    // the result is that of updating every read in read order for any thread count. The jobs
    // in flight hold the orders [mapApplyOrder, mapApplyOrder + numJobs): one slot each.
    mapHeld.assign(size_t(numJobs), nullptr);
    mapApplyOrder = mapAheadOrder = 0;
    mapAheadIndex = mapAheadElem = 0;
    int remaining = numJobs;
    while (remaining > 0) {
        AlignMapJob* job = nullptr;
        if (!doneQueue.get(job)) break;
        SAFE_ASSERT(job->order >= mapApplyOrder && job->order < mapApplyOrder + numJobs);
        AlignMapJob*& slot = mapHeld[size_t(job->order % numJobs)];
        SAFE_ASSERT(slot == nullptr);
        slot = job;
        while (remaining > 0 && (job = mapHeld[size_t(mapApplyOrder % numJobs)]) != nullptr) {
            // The job applied stays in its slot meanwhile: the look-ahead starts from it. An
            // update thread's job may be emptied and handed out again before dispatch returns.
            const bool hasReads = !job->seqs.empty();
            if (hasReads) {
                if (mapUpdater != nullptr)
                    mapUpdater->dispatch(job);
                else
                    mapJobUpdate(job);
            }
            mapHeld[size_t(mapApplyOrder % numJobs)] = nullptr;
            mapApplyOrder++;
            if (hasReads) {
                if (mapUpdater == nullptr) mapJobDone(job);
            } else {
                if (mapUpdater != nullptr) mapUpdater->drainAll();
                if (mapStats != nullptr) mapStats->drain();
                Overlapper* o = job->overlapper;
                pairwiseStats->addOverlapperToStats(o->numSearches, o->numSeedHits, o->numFound, o->numReported,
                                                    o->numSeedHitLimit, o->numHitPosLimit);
                delete job;
                remaining--;
            }
        }
    }
    if (mapUpdater != nullptr) {
        mapUpdater->drainAll();
        delete mapUpdater;
        mapUpdater = nullptr;
    }
    mapFreeQueue = nullptr;
    // Everything after this reads the statistics or the file.
    delete mapStats;
    mapStats = nullptr;
    if (mapAligner != nullptr) {
        mapPassOneHits = mapAligner->hits;
        mapPassOneMisses = mapAligner->misses;
        mapPassOneWithdrawn = mapAligner->withdrawn;
        // Test switch only: the counts go to the error stream, never into the project.
        if (mapAligner->checkEach)
            fprintf(stderr, "Precomputed first passes: %lld used, %lld stale, %lld withdrawn.\n",
                    (long long)mapPassOneHits, (long long)mapPassOneMisses, (long long)mapPassOneWithdrawn);
        delete mapAligner;
        mapAligner = nullptr;
    }

    freeQueue.close();
    workQueue.close();
    doneQueue.close();
    setup->join();
    delete setup;
    for (AlignMapWorkerThread* w : workers) {
        w->join();
        delete w;
    }
}

void AlignPhase::mapJobSetup(AlignMapJob* job, int& nextSeqId, int maxSeqs) {
    mapJobClear(job);
    const int n = seqCache->getNumSequences();
    const bool tags = seqCache->useShortReads;
    while (nextSeqId < n && int(job->seqs.size()) < maxSeqs) {
        const int id = nextSeqId;
        if (id > 0 && id % 500 == 0) context->checkForVelHalt();
        nextSeqId = id + 1;
        if (seqCache->isSeqComplete(id)) continue;
        if (seqCache->isOutlierSeq(id)) {
            seqCache->setSeqComplete(id);
            continue;
        }
        const int len = seqCache->getSeqLength(id);
        if (tags ? len < minTagLength : len < seqCache->shortReadLength) continue;
        ThreadLock lock(seqCacheMutex);
        job->seqs.push_back(seqCache->getSequence(id, true, true, false, true));
    }
}

void AlignPhase::mapJobFindOverlaps(AlignMapJob* job) {
    job->overlapGroups.clear();
    for (size_t k = 0; k < job->seqs.size(); k++) {
        bool found = false;
        mapFindOverlaps(job->seqs[k], job->overlapper, found, job->seqRegions, job->overlapGroups);
        job->foundFlags.push_back(found);
        for (size_t g = 0; g < job->overlapGroups.size(); g++)
            for (size_t i = 0; i < job->overlapGroups[g].size(); i++)
                job->overlapList.emplace_back(int(k), int(g), int(i), job->overlapGroups[g][i]);
        job->readElemEnd.push_back(uint32_t(job->overlapList.size()));
    }
    // The chords each read's update may touch, found here rather than on the main thread.
    if (mapUpdater != nullptr) mapUpdater->findKeys(job);
}

void AlignPhase::mapFindOverlaps(Sequence* seq, Overlapper* overlapper, bool& found, SeqRegions& regions,
                                 std::vector<std::vector<DiffAlign*>>& groups) {
    const char* accno = nullptr;
    int fileIdx = 0, numFiles = 1;
    if (chordMatrix != nullptr) {
        accno = seq->accno.c_str();
        SAFE_ASSERT(seq->getId() < (int)seqCache->scmList.size());
        fileIdx = seqCache->getSeqFileIdx(seq->getId());
        SAFE_ASSERT(fileIdx < (int)seqCache->sfmList.size());
        numFiles = seqCache->getSeqFileCnt();
    }
    found = false;
    stringbuffer& bases = *mapQueryBuf;
    bases.clear();
    seq->getSubstring(bases, 1, seq->getLength());
    groups.clear();
    if (!overlapper->findOverlaps(seq->getId(), bases, nullptr, accno, fileIdx, numFiles, 0, 0, false)) return;
    regions.clear();
    const int len = seq->getLength();
    const bool shortRead = len >= seqCache->minReadLength && len < seqCache->shortReadLength;
    found = overlapper->DoExtensions(regions, groups, shortRead);
}

void AlignPhase::mapJobUpdate(AlignMapJob* job) {
    size_t e = 0;
    for (size_t k = 0; k < job->seqs.size(); k++) {
        job->overlapGroups.clear();
        for (; e < job->overlapList.size() && job->overlapList[e].seqIndex == int(k); e++) {
            const OverlapVectorElement& el = job->overlapList[e];
            while (int(job->overlapGroups.size()) <= el.groupIndex) job->overlapGroups.emplace_back();
            job->overlapGroups[size_t(el.groupIndex)].push_back(el.align);
        }
        AlignMapTask* task = nullptr;
        if (mapAligner != nullptr) {
            mapLookAhead(k, e);
            task = mapAligner->oldest();
            if (task != nullptr && task->seqId != job->seqs[k]->getId()) task = nullptr;
        }
        AlignUpdate* update = getUpdateBuf().update;
        update->passOneAligner = task != nullptr ? mapAligner : nullptr;
        update->passOneTask = task;
        if (mapStats != nullptr) mapRec() = &mapStats->begin(job->seqs[k]->getId(), job->seqs[k]->getLength());
        mapUpdateSeq(job->seqs[k], job->foundFlags[k], job->overlapGroups);
        if (mapRec() != nullptr) {
            mapRec() = nullptr;
            mapStats->publish();
        }
        update->passOneAligner = nullptr;
        update->passOneTask = nullptr;
        if (task != nullptr) mapAligner->release(task);
    }
    // The searches never read chord nodes: the nodes freed here go back at once, so that node
    // handles do not depend on how many jobs are in flight.
    ChordNode::putJobList(ChordNode::getJobList());
}

void AlignPhase::mapLookAhead(size_t index, size_t elem) {
    const int64_t numJobs = int64_t(mapHeld.size());
    if (mapAheadOrder < mapApplyOrder || (mapAheadOrder == mapApplyOrder && mapAheadIndex <= index)) {
        mapAheadOrder = mapApplyOrder;
        mapAheadIndex = index + 1;
        mapAheadElem = elem;
    }
    // Refilled in batches (a quarter of the window at least), each batch waking few threads.
    if (mapAligner->room() * 4 < mapAligner->window() && mapAligner->oldest() != nullptr) return;
    AlignUpdate* update = getUpdateBuf().update;
    while (mapAheadOrder < mapApplyOrder + numJobs) {
        const AlignMapJob* job = mapHeld[size_t(mapAheadOrder % numJobs)];
        if (job == nullptr || job->order != mapAheadOrder || job->seqs.empty()) return;
        if (mapAheadIndex >= job->seqs.size()) {
            mapAheadOrder++;
            mapAheadIndex = mapAheadElem = 0;
            continue;
        }
        size_t to = mapAheadElem;
        while (to < job->overlapList.size() && job->overlapList[to].seqIndex == int(mapAheadIndex)) to++;
        DiffAlign* first = mapFirstApplied(job, mapAheadIndex, mapAheadElem, to);
        if (first != nullptr) {
            AlignMapTask* task = mapAligner->acquire();
            if (task == nullptr) return;
            Sequence* seq = job->seqs[mapAheadIndex];
            task->seqId = seq->getId();
            update->mapPassOneInputs(seq, *first, *task);
            mapAligner->submit(task);
        }
        mapAheadIndex++;
        mapAheadElem = to;
    }
}

DiffAlign* AlignPhase::mapFirstApplied(const AlignMapJob* job, size_t read, size_t from, size_t to) {
    if (!job->foundFlags[read] || from == to) return nullptr;
    // The read's groups as mapUpdateSeq sees them: sizes and first alignments.
    mapAheadSizes.clear();
    mapAheadFirst.clear();
    for (size_t e = from; e < to; e++) {
        const OverlapVectorElement& el = job->overlapList[e];
        while (int(mapAheadSizes.size()) <= el.groupIndex) {
            mapAheadSizes.push_back(0);
            mapAheadFirst.push_back(nullptr);
        }
        if (mapAheadSizes[size_t(el.groupIndex)]++ == 0) mapAheadFirst[size_t(el.groupIndex)] = el.align;
    }
    const size_t n = mapAheadSizes.size();
    for (int size : mapAheadSizes)
        if (size == 0) return nullptr;
    if (phaseB) return n == 1 ? mapAheadFirst[0] : nullptr;
    const Placements p = classifyPlacements(
        n, [&](size_t g) { return size_t(mapAheadSizes[g]); }, [&](size_t g) { return mapAheadFirst[g]; });
    if (!p.unique && !p.chimeric) return nullptr;
    for (size_t g = 0; g < n; g++)
        if (isAppliedGroup(n, size_t(mapAheadSizes[g]), mapAheadFirst[g])) return mapAheadFirst[g];
    return nullptr;
}

void AlignPhase::mapJobClear(AlignMapJob* job) {
    if (!job->seqs.empty()) {
        ThreadLock lock(seqCacheMutex);
        for (Sequence* s : job->seqs) seqCache->releaseSequence(s->getId());
    }
    job->seqs.clear();
    job->foundFlags.clear();
    job->overlapList.clear();
    job->readElemEnd.clear();
    job->readKeys.clear();
    job->readKeyEnd.clear();
    job->overlapper->diffAlignPool.reset();
    job->seqRegions.clear();
    job->overlapGroups.clear();
}

void AlignPhase::mapUpdateSeq(Sequence* seq, bool resolved, std::vector<std::vector<DiffAlign*>>& groups) {
    MapUpdateLocals& locals = *mapUpdateLocals;
    DiffAlign* finalAlign = &locals.finalAlign;
    std::vector<DiffAlign*>& reps = locals.reps;

    checkForIntersectingQuery(groups);
    UpdateBuf& buf = getUpdateBuf();
    const int seqId = seq->getId();
    const int n = int(groups.size());
    const int len = seq->getLength();
    const bool isShort = len >= seqCache->minReadLength && len < seqCache->shortReadLength;
    const bool transcripts = isTranscriptMapping(context);
    const bool pairOn = context->pairAlignMode != 0;

    auto apply = [&](DiffAlign* a) {
        alignLog->print("Alignments for %s (%d):\n", seq->accno.c_str(), seqId);
        buf.update->updateChords(seq, nullptr, a, false, false, false, finalAlign, nullptr);
    };

    if (!resolved) {
        mapSetRepeat(seqId);
        mapReadStats(seq, true, 0, false, false);
        mapSetComplete(seqId);
        mapProgress(seqId);
        if (overlapClassifier != nullptr) {
            DiffAlign empty;
            empty.queryId = seqId;
            empty.subjId = INTNULL;
            overlapClassifier->writeOneSeqMapInfo(empty, true, 0);
        }
        return;
    }
    if (n == 0) {
        if (len >= seqCache->shortReadLength) {
            mapReadStats(seq, false, 0, false, false);
            mapSetComplete(seqId);
        }
        mapProgress(seqId);
        return;
    }

    bool written = false;
    bool chimeric = false;
    if (phaseB) {
        if (n == 1) {
            finalAlign->clear();
            apply(groups[0][0]);
            mapAdjustChords(seqId);
            mapUniqueStats(seq, finalAlign, isShort);
            if (pairOn) {
                mapPairLine(*finalAlign, true, true);
                written = true;
            }
            mapAddUsed();
            if (transcripts && context->annotator != nullptr)
                mapGeneDepth(seqId, context->annotator->getGene(groups[0][0]->subjId));
            goto completion;
        }
        reps.clear();
        for (auto& g : groups) {
            mapRepeatDepth(seq, g[0]);
            reps.push_back(g[0]);
        }
        if (transcripts) processCdnaRepeat(seq, reps, false);
        mapSetRepeat(seqId);
        mapReadStats(seq, true, n, isShort, false);
    } else {
        const Placements placed = classifyPlacements(
            size_t(n), [&](size_t g) { return groups[g].size(); }, [&](size_t g) { return groups[g][0]; });
        const bool unique = placed.unique;
        chimeric = placed.chimeric;
        int alignedBases = 0;
        if (unique || chimeric) {
            for (auto& g : groups) {
                DiffAlign* a = g[0];
                if (!isAppliedGroup(size_t(n), g.size(), a)) continue;
                if (chimeric) alignedBases += std::abs(a->queryEnd - a->queryStart) + 1;
                finalAlign->clear();
                apply(a);
                if (unique) {
                    mapUniqueStats(seq, finalAlign, isShort);
                    if (pairOn) {
                        mapPairLine(*finalAlign, true, true);
                        written = true;
                    }
                }
            }
        }
        if (transcripts && context->annotator != nullptr) {
            if (unique) {
                mapGeneDepth(seqId, context->annotator->getGene(groups[0][0]->subjId));
            } else {
                std::set<Gene, Gene::GeneCmp> common;
                for (size_t gi = 0; gi < groups.size(); gi++) {
                    std::set<Gene, Gene::GeneCmp> genes;
                    for (DiffAlign* a : groups[gi]) genes.insert(context->annotator->getGene(a->subjId));
                    if (gi == 0) {
                        common = genes;
                    } else {
                        std::set<Gene, Gene::GeneCmp> both;
                        std::set_intersection(common.begin(), common.end(), genes.begin(), genes.end(),
                                              std::inserter(both, both.begin()), Gene::GeneCmp());
                        common.swap(both);
                    }
                    if (common.empty()) break;
                }
                if (common.size() == 1) mapGeneDepth(seqId, *common.begin());
            }
        }
        if (n == 1 && !unique && !chimeric)
            for (DiffAlign* a : groups[0]) mapRepeatDepth(seq, a);
        mapAddUsed();
        mapAdjustChords(seqId);
        if (chimeric) {
            mapSetChimeric(seqId);
            mapReadStats(seq, false, n, isShort, true);
            mapChimericStats(seqId, groups);
        } else if (!unique) {
            mapSetRepeat(seqId);
            mapReadStats(seq, true, n, isShort, false);
        }
    }

    if (!written && pairOn) {
        if (overlapClassifier != nullptr) overlapClassifier->writeSeqMapInfo(groups);
        if (chimeric) {
            std::set<int> seen;
            for (auto& g : groups)
                for (DiffAlign* a : g)
                    if (seen.insert(a->alignId).second) mapPairLine(*a, false, false);
        } else {
            for (auto& g : groups) writePairAlignFile(seqCache, g);
        }
    }

completion:
    mapSetComplete(seqId);
    mapProgress(seqId);
}

void AlignPhase::mapReadStats(Sequence* seq, bool isRepeat, int numHits, bool isShort, bool countOnly) {
    AlignMapStatsRecord* const cur = mapRec();
    if (cur == nullptr) {
        pairwiseStats->addReadToStats(seq, isRepeat, numHits, isShort, countOnly, -1);
        return;
    }
    AlignMapStatsRecord::Op& op = cur->addOp(AlignMapStatsRecord::READ);
    op.flagA = isRepeat;
    op.flagB = isShort;
    op.flagC = countOnly;
    op.value = numHits;
}

void AlignPhase::mapUniqueStats(Sequence* seq, DiffAlign* align, bool isShort) {
    AlignMapStatsRecord* const cur = mapRec();
    if (cur == nullptr) {
        pairwiseStats->addUniqueReadToStats(seq, align, isShort, true);
        return;
    }
    cur->copyRead(*seq);
    const int a = cur->copyAlign(*align, false);
    AlignMapStatsRecord::Op& op = cur->addOp(AlignMapStatsRecord::UNIQUE);
    op.flagB = isShort;
    op.first = a;
}

void AlignPhase::mapRepeatDepth(Sequence* seq, DiffAlign* align) {
    AlignMapStatsRecord* const cur = mapRec();
    if (cur == nullptr) {
        pairwiseStats->addRepeatReadToDepthStats(seq, align);
        return;
    }
    AlignMapStatsRecord::Op& op = cur->addOp(AlignMapStatsRecord::REPEAT_DEPTH);
    op.value = align->subjId;
    op.start = align->subjStart;
    op.end = align->subjEnd;
}

void AlignPhase::mapGeneDepth(int seqId, const Gene& gene) {
    AlignMapStatsRecord* const cur = mapRec();
    if (cur == nullptr) {
        pairwiseStats->incrPerGeneDepth(seqId, gene);
        return;
    }
    AlignMapStatsRecord& rec = *cur;
    if (rec.numGenes == rec.genes.size()) rec.genes.emplace_back();
    rec.genes[rec.numGenes] = gene;
    AlignMapStatsRecord::Op& op = rec.addOp(AlignMapStatsRecord::GENE_DEPTH);
    op.first = int(rec.numGenes++);
}

void AlignPhase::mapChimericStats(int seqId, const std::vector<std::vector<DiffAlign*>>& groups) {
    AlignMapStatsRecord* const cur = mapRec();
    if (cur == nullptr) {
        pairwiseStats->addChimericReadToStats(seqId, groups);
        return;
    }
    // Only groups of one alignment count: their heads, in order.
    int first = -1, count = 0;
    for (const std::vector<DiffAlign*>& g : groups) {
        if (g.size() != 1 || g[0] == nullptr) continue;
        const int a = cur->copyAlign(*g[0], false);
        if (first < 0) first = a;
        count++;
    }
    AlignMapStatsRecord::Op& op = cur->addOp(AlignMapStatsRecord::CHIMERIC);
    op.first = first;
    op.count = count;
}

void AlignPhase::mapTranscriptStats(int transcriptId, const std::pair<ReferenceHit, ReferenceHit>& hits) {
    AlignMapStatsRecord* const cur = mapRec();
    if (cur == nullptr) {
        pairwiseStats->addTranscriptReadToStats(transcriptId, hits);
        return;
    }
    cur->hits.push_back(hits);
    AlignMapStatsRecord::Op& op = cur->addOp(AlignMapStatsRecord::TRANSCRIPT);
    op.value = transcriptId;
    op.first = int(cur->hits.size() - 1);
}

void AlignPhase::mapNumUsed(int seqId, int n) {
    AlignMapStatsRecord* const cur = mapRec();
    if (cur == nullptr) {
        pairwiseStats->addNumUsed(seqId, n);
        return;
    }
    SAFE_ASSERT(cur->seqId == seqId);
    cur->addOp(AlignMapStatsRecord::NUM_USED).value = n;
}

void AlignPhase::mapPairLine(DiffAlign& align, bool uniqueRead, bool lastUnique) {
    AlignMapStatsRecord* const cur = mapRec();
    if (cur == nullptr) {
        writePairAlignFileUniqueRead(seqCache, align, uniqueRead);
        return;
    }
    // The classifier reads the read store's flags as they are now: it stays on this thread.
    if (overlapClassifier != nullptr && uniqueRead) overlapClassifier->writeOneSeqMapInfo(align, true, 1);
    if (pairAlignFile == nullptr || context->pairAlignMode == Context::PAIR_ALIGN_NONE) return;
    AlignMapStatsRecord& rec = *cur;
    AlignMapStatsRecord::Line l;
    l.align = rec.copyAlign(align, lastUnique);
    {
        // Update threads share the read store's look-ups with each other and the setup thread.
        // Lengths and stored accessions do not change while mapping; an accession built for an
        // id past the stored ones comes from one shared buffer.
        const int stored = seqCache->accnos.size();
        const bool shared = (*mapThreadBuf).effects != nullptr && (align.queryId >= stored || align.subjId >= stored);
        if (shared) seqCacheMutex.lock();
        l.qlen = seqCache->getSeqLength(align.queryId);
        l.slen = seqCache->getSeqLength(align.subjId);
        // Copied at once: an accession may come from a buffer the next look-up overwrites.
        l.qacc = rec.addAccno(seqCache->getAccno(align.queryId));
        l.sacc = rec.addAccno(seqCache->getAccno(align.subjId));
        if (shared) seqCacheMutex.unlock();
    }
    rec.lines.push_back(l);
    AlignMapStatsRecord::Op& op = rec.addOp(AlignMapStatsRecord::PAIR_LINE);
    op.flagA = uniqueRead;
    op.first = int(rec.lines.size() - 1);
}

void AlignPhase::mapSetRepeat(int seqId) {
    if (MapReadEffects* fx = (*mapThreadBuf).effects) {
        fx->repeat = true;
        return;
    }
    seqCache->setSeqRepeat(seqId, true);
}

void AlignPhase::mapSetChimeric(int seqId) {
    if (MapReadEffects* fx = (*mapThreadBuf).effects) {
        fx->chimeric = true;
        return;
    }
    seqCache->scmList[size_t(seqId)].setFlags(SeqCacheMetadata::OUTLIER);
}

void AlignPhase::mapSetComplete(int seqId) {
    if (MapReadEffects* fx = (*mapThreadBuf).effects) {
        fx->complete = true;
        return;
    }
    seqCache->setSeqComplete(seqId);
}

void AlignPhase::mapProgress(int seqId) {
    if ((*mapThreadBuf).effects == nullptr) updateOnProgress(seqId);
}

void AlignPhase::mapAddUsed() {
    if (MapReadEffects* fx = (*mapThreadBuf).effects) {
        fx->numUsed++;
        return;
    }
    pendingNumUsed += 1;
}

void AlignPhase::mapRetireRead(int seqId, const MapReadEffects& fx, AlignMapStatsRecord* record) {
    // The order of mapUpdateSeq: flags, the count of reads used, then the progress step.
    if (fx.repeat) seqCache->setSeqRepeat(seqId, true);
    if (fx.chimeric) seqCache->scmList[size_t(seqId)].setFlags(SeqCacheMetadata::OUTLIER);
    if (fx.complete) seqCache->setSeqComplete(seqId);
    pendingNumUsed += fx.numUsed;
    mapRec() = record;
    updateOnProgress(seqId);
    mapRec() = nullptr;
}

void AlignPhase::mapJobDone(AlignMapJob* job) {
    mapJobClear(job);
    mapFreeQueue->put(job);
}

bool AlignPhase::mapIsApplied(const std::vector<std::vector<DiffAlign*>>& groups, size_t n, size_t g) const {
    for (size_t i = 0; i < n; i++)
        if (groups[i].empty()) return false;
    if (phaseB) return n == 1 && g == 0;
    const Placements p = classifyPlacements(
        n, [&](size_t i) { return groups[i].size(); }, [&](size_t i) { return groups[i][0]; });
    return (p.unique || p.chimeric) && isAppliedGroup(n, groups[g].size(), groups[g][0]);
}

void AlignPhase::mapAdjustChords(int seqId) {
    bool merged = true;
    while (merged) {
        merged = false;
        for (ChordNodePtr c = chordMatrix->getSeqList(seqId); c.val != uint32_t(INTNULL); c = c->getSeqNext()) {
            ChordNodePtr b = c->getSeqNext();
            if (b.val == uint32_t(INTNULL)) break;
            if (c->getChordId() != b->getChordId()) continue;
            if (c->getSeqStrand() != b->getSeqStrand()) continue;
            if (c->getSeqAbsEnd() + 1 != b->getSeqAbsStart()) continue;
            Chord* chord = chordMatrix->getChord(c->getChordId());
            if (chord == nullptr || !chord->canMergeNodes(c, b)) continue;
            alignLog->print("Merging adajent sequence %d nodes %d:%d..%d and %d:%d..%d\n", seqId, c->getChordId(),
                            c->getChordOffset(), c->getChordEndOffset(), b->getChordId(), b->getChordOffset(),
                            b->getChordEndOffset());
            chordMatrix->removeFromEdges(c);
            chordMatrix->removeFromEdges(b);
            chord->mergeNodes(c, b, true);
            chordMatrix->addToEdges(c, true);
            merged = true;
            break;
        }
    }
}

void AlignPhase::processCdnaRepeat(Sequence* seq, std::vector<DiffAlign*>& aligns, bool) {
    (void)seq;
    if (context->annotator == nullptr || aligns.empty()) return;
    std::set<Gene, Gene::GeneCmp> genes;
    for (DiffAlign* a : aligns) genes.insert(context->annotator->getGene(a->subjId));
    if (genes.size() != 1) return;
    const double weight = 1.0 / double(aligns.size());
    for (DiffAlign* a : aligns)
        mapTranscriptStats(a->subjId,
                           std::make_pair(ReferenceHit(a->subjStart, 0, weight), ReferenceHit(a->subjEnd, 1, weight)));
}

void AlignPhase::checkForIntersectingQuery(std::vector<std::vector<DiffAlign*>>& groups) {
    for (size_t i = 0; i < groups.size(); i++) {
        if (groups[i].empty() || !groups[i][0]->isBestPath) continue;
        DiffAlign* a = groups[i][0];
        const int amin = std::min(a->queryStart, a->queryEnd), amax = std::max(a->queryStart, a->queryEnd);
        for (size_t j = i + 1; j < groups.size(); j++) {
            if (groups[j].empty() || !groups[j][0]->isBestPath) continue;
            DiffAlign* b = groups[j][0];
            const int bmin = std::min(b->queryStart, b->queryEnd), bmax = std::max(b->queryStart, b->queryEnd);
            if (bmin < amax && amin < bmax) {
                printf("ERROR: Query %s, Id=%d, has overlaps with intersecting query.\n",
                       seqCache->getAccno(a->queryId), a->queryId);
                printf("At %d, 0, Query = %d...%d\n", int(i), a->queryStart, a->queryEnd);
                printf("At %d, 0, Query = %d...%d\n", int(j), b->queryStart, b->queryEnd);
                SAFE_ASSERT(false);
            }
        }
    }
}
