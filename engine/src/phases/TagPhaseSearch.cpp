#include "phases/TagPhase.h"

#include <algorithm>
#include <cinttypes>

#include "chords/Chord.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "chords/TagChordNode.h"
#include "overlap/SeedIndex.h"
#include "phases/TagPhaseJob.h"
#include "phases/TagPhaseSearchThread.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"
#include "util/IntNull.h"
#include "util/Logger.h"
#include "util/ThreadQueue.h"

void TagPhase::doPairedMapping(TagOverlapper* index, int maxTagLength, Logger* log) {
    // The project's CPU setting, or every online processor when it is 0.
    doPairedMapping(index, maxTagLength, log, seedindex::sortThreadsFor(context->numCPU));
}

void TagPhase::doPairedMapping(TagOverlapper* index, int maxTagLength, Logger* log, int n) {
    const bool mapping = matrix->isMapping();
    const int numThreads = n > 1 ? n : 1;
    const int numJobs = n > 1 ? n + 2 : 1;
    const int numChords = matrix->getNumChords();

    // Edges cache their end columns; refresh them here so the searches only read them.
    if (!mapping)
        for (int c = 0; c < numChords; c++) {
            Chord* chord = matrix->getChord(c);
            if (chord == nullptr) continue;
            for (int end = 0; end < 2; end++) {
                const ChordEnd me(c, end);
                for (ChordEdgePtr e = chord->edges[end]; !e.isNull(); e = e->nextEdges[me == e->ends[0] ? 0 : 1])
                    if (e->dirty) e->recomputeEndCols();
            }
        }

    ThreadQueue<TagPhaseJob*> workQueue, doneQueue;
    std::vector<TagPhaseSearchThread*> threads;
    for (int i = 0; i < numThreads; i++) {
        threads.push_back(new TagPhaseSearchThread(&workQueue, &doneQueue, this));
        threads.back()->start();
    }
    std::vector<TagPhaseJob*> freeJobs;  // a stack: the job freed last is reused first
    for (int i = 0; i < numJobs; i++) freeJobs.push_back(new TagPhaseJob(index, int(tagInfos.size()), maxTagLength));
    int remaining = numJobs;

    // Progress.
    const int64_t tagCount = int64_t(tagInfos.size());
    const int asmStep = tagCount <= 100000 ? 10000 : tagCount <= 1000000 ? 1000 : 100;
    int asmThreshold = asmStep;
    uint64_t totalBases = 0, basesDone = 0, mapThreshold = 10000;
    const int numRefs = seqCache->getNumRefSeq();
    if (mapping)
        for (int r = 0; r < numRefs; r++) totalBases += uint64_t(seqCache->getSeqLength(r));

    int chordCursor = 0;            // assembly
    int refCursor = -1;             // mapping: current reference
    ChordNodePtr nodeCursor;        // mapping: current node, null before the next reference

    while (true) {
        if (freeJobs.empty()) {
            TagPhaseJob* job = nullptr;
            if (!doneQueue.get(job)) break;
            jobsInFlight.erase(std::find(jobsInFlight.begin(), jobsInFlight.end(), job));
            jobFinish(job);
            freeDiscardedChains();
            if (mapping) {
                for (ChordNodePtr node : job->nodeBatch) {
                    basesDone += uint64_t(node->getSeqLength());
                    if (basesDone > mapThreshold) {
                        context->checkForVelHalt();
                        if (log != nullptr)
                            log->print("\r  -> %" PRIu64 " of %" PRIu64 "...", std::min(mapThreshold, totalBases),
                                       totalBases);
                        mapThreshold += 10000;
                    }
                }
            } else if (!job->scanChords.empty() && job->scanChords.back() > asmThreshold) {
                context->checkForVelHalt();
                if (log != nullptr) log->print("\r  -> %d of %d...", std::min(asmThreshold, numChords), numChords);
                asmThreshold += asmStep;
            }
            freeJobs.push_back(job);
            continue;
        }
        TagPhaseJob* job = freeJobs.back();
        freeJobs.pop_back();
        bool work = false;
        if (mapping) {
            jobSetup(job);
            while (int(job->nodeBatch.size()) < BATCH_SIZE) {
                if (nodeCursor.isNull()) {
                    if (refCursor + 1 >= numRefs) break;
                    refCursor++;
                    nodeCursor = matrix->getSeqList(refCursor);
                    continue;
                }
                job->nodeBatch.push_back(nodeCursor);
                nodeCursor = nodeCursor->getSeqNext();
            }
            work = !job->nodeBatch.empty();
        } else {
            while (chordCursor < numChords && matrix->getChord(chordCursor) == nullptr) chordCursor++;
            if (chordCursor < numChords) {
                jobSetup(job);
                while (int(job->chordBatch.size()) < BATCH_SIZE && chordCursor < numChords) {
                    if (matrix->getChord(chordCursor) != nullptr) job->chordBatch.push_back(chordCursor);
                    chordCursor++;
                }
                work = true;
            }
        }
        if (work) {
            jobsInFlight.push_back(job);
            workQueue.put(job);
            continue;
        }
        delete job;
        if (--remaining == 0) break;
    }

    workQueue.close();
    doneQueue.close();
    for (TagPhaseSearchThread* t : threads) t->join();
    for (TagPhaseSearchThread* t : threads) delete t;
    for (TagPhaseJob* job : freeJobs) delete job;  // only after a stop
    jobsInFlight.clear();
    freeDiscardedChains();
    if (log != nullptr) {
        if (mapping)
            log->print("\r  -> %" PRIu64 " of %" PRIu64 "...\n", totalBases, totalBases);
        else
            log->print("\r  -> %d of %d...\n", numChords, numChords);
    }
}

void TagPhase::jobSetup(TagPhaseJob* job) {
    const int size = int(mainSeqChanges.size());
    for (int p = job->mainSeqChangesIdx; p < size; p++) {
        const int t = mainSeqChanges[size_t(p)];
        const SeqInfo& g = tagInfos[size_t(t)];
        TagPhaseJob::JobSeqInfo& j = job->jobseqs[size_t(t)];
        j.score = g.score;
        j.numident = g.numident;
        j.repeatFlag = g.repeatFlag;
        j.mn = g.mn;
        j.seqchange = p;
    }
    job->mainSeqChangesIdx = size;
    job->changedTags.clear();
    job->nodeBatch.clear();
    job->chordBatch.clear();
}

void TagPhase::jobFinish(TagPhaseJob* job) {
    for (int t : job->changedTags) {
        TagPhaseJob::JobSeqInfo& j = job->jobseqs[size_t(t)];
        SeqInfo& g = tagInfos[size_t(t)];
        if (j.seqchange != INTNULL) {
            SAFE_ASSERT(j.seqchange >= job->mainSeqChangesIdx);
            continue;
        }
        // A settled record mirrors the global one, whose chain the job never frees.
        auto mirror = [&]() {
            j.score = g.score;
            j.numident = g.numident;
            j.repeatFlag = g.repeatFlag;
            j.mn = g.mn;
        };
        if (j.score > g.score) {
            _discardGlobalChain(g.mn);
            g.score = j.score;
            g.numident = j.numident;
            g.repeatFlag = j.repeatFlag;
            g.mn = j.mn;
            mainSeqChanges.push_back(t);
        } else if (j.score < g.score) {
            freeChain(j.mn);
            mirror();
        } else if (g.repeatFlag || (!j.repeatFlag && equalNodes(g.mn, j.mn))) {
            if (j.mn != g.mn) freeChain(j.mn);
            mirror();
        } else {
            g.repeatFlag = true;
            _discardGlobalChain(g.mn);
            g.mn = nullptr;
            freeChain(j.mn);
            mainSeqChanges.push_back(t);
            mirror();
        }
        j.seqchange = int(mainSeqChanges.size());
    }
}

void TagPhase::_discardGlobalChain(TagChordNode* chain) {
    if (chain != nullptr) discardedChains.emplace_back(int(mainSeqChanges.size()), chain);
}

void TagPhase::freeDiscardedChains() {
    // A job set up past a discard holds the record's newer value; one set up before may still
    // compare against the old chain while it is being searched.
    int seen = INT32_MAX;
    for (TagPhaseJob* job : jobsInFlight) seen = std::min(seen, job->mainSeqChangesIdx);
    while (!discardedChains.empty() && discardedChains.front().first < seen) {
        freeChain(discardedChains.front().second);
        discardedChains.pop_front();
    }
}
