// De novo alignment: the main loop with its jobs, the update threads' job steps, the two-level
// read and chord locking, the chord adjustment of updated reads and the subassembly of a gap.
#include <cerrno>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "align/DiffAlign.h"
#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "consensus/ChordPrint.h"
#include "overlap/LongOverlapper.h"
#include "overlap/LongSeedTable.h"
#include "overlap/OverlapClassifier.h"
#include "overlap/Overlapper.h"
#include "overlap/SeedTable.h"
#include "phases/AlignAsmJob.h"
#include "phases/AlignAsmUpdateThread.h"
#include "phases/AlignFilter.h"
#include "phases/AlignPhase.h"
#include "phases/AlignUpdate.h"
#include "phases/DetangleUtil.h"
#include "phases/SeqQueue.h"
#include "project/Context.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"
#include "stats/PairwiseStats.h"
#include "util/Failure.h"
#include "util/FileWrite.h"
#include "util/IntNull.h"
#include "util/Logger.h"
#include "util/TestDelay.h"
#include "util/ThreadLock.h"
#include "util/ThreadQueue.h"
#include "util/Util.h"
#include "util/stringbuffer.h"
#include "util/threadstatic.h"

namespace {

// A node pointer is a 32-bit value in which INTNULL marks none. A default-built ChordNodePtr must
// also test as null here: the anchor search and the zipping walk start from one.
bool isNull(ChordNodePtr p) { return p.val == uint32_t(INTNULL); }

// Per-thread logger of the overlap filtering step (several threads only).
struct FilterLog {
    Logger log;
};
threadstatic<FilterLog> filterLogBuf;

// Per-thread scratch of the lock step.
threadstatic<std::vector<int>> currentChordIdsBuf;

// The one read a passed-over query hands the scheduler.
threadstatic<std::vector<int>> passedSeqIdsBuf;

// Queries the scheduler chooses before their updates: a constant, so that the result is the
// same for any number of threads.
constexpr int kRoundQueries = 32;
// Chord ids set aside for each job of a round.
constexpr int kIdsPerJob = 4;

// Null for a missing logger and for one without an open file, so callers can skip output that goes
// straight to a FILE.
FILE* logFile(Logger* logger) { return logger == nullptr ? nullptr : logger->getFP(); }

// "Filtering completed" and one line per overlap, used or not.
void logFilteredOverlaps(Logger* logger, const std::vector<DiffAlign*>& overlaps) {
    int used = 0;
    for (const DiffAlign* a : overlaps)
        if (a->used) used++;
    logger->print("Filtering completed, %d used overlaps.\n", used);
    for (const DiffAlign* a : overlaps)
        logger->print("   %d..%d   %d:%d..%d  %d  %s\n", a->queryStart, a->queryEnd, a->subjId, a->subjStart,
                      a->subjEnd, a->ident, a->used ? "used" : "");
}

}  // namespace

// The turns of one round's jobs (by jobNumber - 1) on several update threads: a job takes its
// locks only after every earlier job took its own or passed, so that it finds its reads and
// chords as the earlier updates, one after another, would leave them; and past its own set-aside
// chord ids it takes a new one only once every earlier job has ended: ids follow the round's order.
// A thread takes a job's update only in the job's turn; until then it searches later jobs.
struct AlignPhase::AsmTurns {
    // Guards all the fields here. It is released while a job searches, locks or updates, so that
    // the other jobs can go on.
    std::mutex mutex;
    // One condition serves every event (turn passed, job searched, job ended), so signals must go
    // to all waiters: waking a single one could pick a thread that waits for something else.
    std::condition_variable changed;
    size_t turn = 0;        ///< the job whose lock step comes next
    size_t endedBelow = 0;  ///< every job below this one has ended
    int holding = 0;        ///< jobs past their lock step with locks held
    uint64_t numEnds = 0;   ///< ends of jobs that held locks
    std::vector<char> ended, turnPassed;
    std::vector<AlignAsmJob*> jobs;
    std::vector<char> searched;
    size_t nextSearch = 0;  ///< the first job no thread has started to search
    size_t nextApply = 0;   ///< the first job no thread has started to apply

    // Takes no lock: the scheduler calls it between rounds, before any thread is given work.
    // numEnds runs on, since asmTurnLock only compares two readings of it.
    void reset(const std::vector<AlignAsmJob*>& round) {
        turn = endedBelow = 0;
        holding = 0;
        ended.assign(round.size(), 0);
        turnPassed.assign(round.size(), 0);
        jobs.assign(round.begin(), round.end());
        searched.assign(round.size(), 0);
        nextSearch = nextApply = 0;
    }
    void waitTurn(std::unique_lock<std::mutex>& lock, size_t index) {
        changed.wait(lock, [&] { return turn == index; });
    }
    // Needs the mutex held, and the job's turn to have come: it sets turn outright, so an early
    // call would jump over earlier jobs, which would then wait for ever.
    void passTurn(size_t index) {
        turnPassed[index] = 1;
        turn = index + 1;
        changed.notify_all();
    }
};

namespace {

// The chord ids of one job of a round: first its own slots, made empty at the round's start,
// then new ids once every earlier job of the round has ended.
struct JobIds {
    AlignPhase::AsmTurns* turns;  // null on one thread
    size_t index;
    int next, end;                // the job's free reserved slots
};
threadstatic<JobIds> jobIdsBuf;

// Gives INTNULL once the job's own slots are used up; only then does the job need an id beyond
// them.
int takeReservedId(void* arg) {
    JobIds* j = static_cast<JobIds*>(arg);
    return j->next < j->end ? j->next++ : INTNULL;
}
// The first job of a round never waits, as endedBelow >= 0 holds from the start. Waiting cannot
// form a circle, because a job waits only for jobs with a lower index.
void waitEarlierEnds(void* arg) {
    JobIds* j = static_cast<JobIds*>(arg);
    if (j->turns == nullptr) return;
    std::unique_lock<std::mutex> lock(j->turns->mutex);
    j->turns->changed.wait(lock, [&] { return j->turns->endedBelow >= j->index; });
}

}  // namespace

// Waits for the job's turn, then tries its locks until it has them all or fails while no other job
// holds any. The turn passes on in both cases, so later jobs are not held up by a failure.
bool AlignPhase::asmTurnLock(AlignAsmJob* job) {
    AsmTurns& t = *asmTurns;
    const size_t index = size_t(job->jobNumber - 1);
    std::unique_lock<std::mutex> lock(t.mutex);
    t.waitTurn(lock, index);
    for (;;) {
        // Both values are read before the attempt. If a job ends during it, numEnds already
        // differs and the wait below returns at once, so no wake-up is lost. During the attempt
        // holding can only fall, as no later job gets past its lock step before this turn is
        // passed.
        const uint64_t ends = t.numEnds;
        const int holding = t.holding;
        lock.unlock();
        const bool ok = asmJobLockUpdate(job);
        lock.lock();
        if (ok) {
            t.holding++;
            t.passTurn(index);
            return true;
        }
        // A lock an earlier job held, or a failure the graph itself gives once none is held.
        if (holding == 0) {
            t.passTurn(index);
            return false;
        }
        t.changed.wait(lock, [&] { return t.numEnds != ends; });
    }
}

// Each job of a round must come through here once, whether it updated, passed or failed; a job
// left out would stop endedBelow and the jobs waiting on it. With one thread there are no turns to
// keep.
void AlignPhase::asmTurnEnd(AlignAsmJob* job, bool heldLocks) {
    if (asmTurns == nullptr) return;
    AsmTurns& t = *asmTurns;
    const size_t index = size_t(job->jobNumber - 1);
    std::unique_lock<std::mutex> lock(t.mutex);
    // A job that never reached its lock step, such as a passed query or one without used overlaps,
    // still has its turn to give away.
    if (!t.turnPassed[index]) {
        t.waitTurn(lock, index);
        t.passTurn(index);
    }
    // Jobs can end out of order, and endedBelow moves only over an unbroken run: with jobs 0 and 2
    // ended it is 1, and when job 1 ends it goes to 3.
    t.ended[index] = 1;
    if (heldLocks) {
        // Only ends that freed locks count in numEnds, because only they can change the result of
        // another job's retry. The locks themselves were given back before this call.
        t.holding--;
        t.numEnds++;
    }
    while (t.endedBelow < t.ended.size() && t.ended[t.endedBelow]) t.endedBelow++;
    t.changed.notify_all();
}

// Run by each update thread of a round. Applying the next job in order comes before searching a
// further one, since all later jobs wait for that turn. It returns once every job has been started
// on; jobs that other threads are applying may still be running.
void AlignPhase::asmRoundWork(TestDelay& delay) {
    AsmTurns& t = *asmTurns;
    std::unique_lock<std::mutex> lock(t.mutex);
    while (t.nextApply < t.jobs.size()) {
        const size_t k = t.nextApply;
        // Both tests are needed: the turn may come before the job's search is done, and a search
        // may be done long before its turn.
        if (t.turn == k && t.searched[k]) {
            t.nextApply++;
            lock.unlock();
            asmJobApply(t.jobs[k]);
            lock.lock();
        } else if (t.nextSearch < t.jobs.size()) {
            AlignAsmJob* job = t.jobs[t.nextSearch++];
            // Jobs are claimed under the mutex and worked on without it. Searching needs no turn;
            // what reads the chains of other reads waits for the lock step in asmJobUpdate.
            lock.unlock();
            asmJobFindOverlaps(job);
            asmJobFilterOverlaps(job);
            delay.pause();
            lock.lock();
            t.searched[size_t(job->jobNumber - 1)] = 1;
            t.changed.notify_all();
        } else {
            // No predicate: the loop tests everything again after each wake-up, so a needless one
            // does no harm.
            t.changed.wait(lock);
        }
    }
}

// ------------------------------------------------------------------ the pass

bool AlignPhase::alignAsmReads() {
    const int numSeqs = seqCache->getNumSequences();
    const int shortBound = seqCache->shortReadLength;

    int longSeedLength = 0;
    if (longMode) {
        longSeedLength = longPassSeedLength(seqCache);
        // Declines the long pass before anything has been built; alignReads hands the result on.
        if (longSeedLength == 0) return false;
    }

    if (progressLogger != nullptr)
        progressLogger->print("Setting up %soverlap detection...\n", longMode ? "long " : "");
    millisleep(50);

    if (longMode) {
        // Frees the table of an earlier pass; the destructor deletes whichever is held last.
        delete longSeedTable;
        longSeedTable = new LongSeedTable(context, longSeedLength, uint64_t(numSeqs));
        asmInitSeedTable();
        if (progressLogger != nullptr)
            progressLogger->print("Building a tree for %s seeds...\n",
                                  std::to_string(longSeedTable->numSeeds).c_str());
        // The tree is built from the seeds already in the table, so it has to come after
        // asmInitSeedTable.
        longSeedTable->buildTree();
    } else {
        delete seedTable;
        seedTable = new SeedTable(numSeqs, seqCache->getMaxSeqLength(), context, 0, false, 0);
        asmInitSeedTable();
        if (progressLogger != nullptr)
            progressLogger->print("Building a tree for %s seeds...\n",
                                  std::to_string(seedTable->getNumSeeds()).c_str());
        seedTable->buildTree();
        seedTable->printSeedDistribution(nullptr, true);
    }
    // Without ovcValues the classifier stays as it is, null by default, and asmJobFilterOverlaps
    // hands that null on to the filter.
    if (!context->ovcValues.empty()) {
        delete overlapClassifier;
        overlapClassifier = new OverlapClassifier(seqCache, longMode);
    }
    if (progressLogger != nullptr)
        progressLogger->print("Computing %salignments...\n", longMode ? "long overlap " : "");

    const int doneCount = seqCache->getNumCompleteSeqs() - numRefSeqs;
    // Moves the first progress step past reads completed earlier: with 2500 done it goes from 1000
    // to 3000, so no lines or log files are made for them.
    if (nextProgress < doneCount) {
        nextProgress += 1000;
        while (nextProgress < doneCount) nextProgress += 1000;
    }
    // The diagnostic asks questions: only with someone at a terminal to answer them.
    if (!longMode && context->artifactMode && isatty(STDIN_FILENO)) {
        std::vector<int> ids;
        seedTable->findArtifacts(seqCache, ids);
    }

    // One entry per read: INTNULL when free, otherwise the group id of the job that holds it.
    lockSeqGroupIds.assign(size_t(numSeqs), INTNULL);

    // The pass runs in rounds: the scheduler chooses up to kRoundQueries queries, the update
    // threads find their overlaps and apply them side by side, each taking its locks in the
    // round's order, and the scheduler hears of the runs in that order once all have ended. The
    // result depends on the reads alone, not on the number of threads or their timing. A large
    // genome's start and end tests mark other reads: its updates run one after another.
    const int n = context->largeGenome ? 1 : getNumThreads();
    ThreadQueue<AlignAsmJob*> doneQueue, updateQueue;
    std::vector<AlignAsmUpdateThread*> updateThreads;
    // With n at 1 no threads are started, and the scheduler does the jobs itself.
    for (int i = 0; n > 1 && i < n; i++) {
        updateThreads.push_back(new AlignAsmUpdateThread(&updateQueue, &doneQueue, this));
        updateThreads.back()->start();
    }
    std::vector<std::unique_ptr<AlignAsmJob>> jobs;
    for (int i = 0; i < kRoundQueries; i++) {
        jobs.emplace_back(new AlignAsmJob(seedTable, longSeedTable, seqCache));
        // Kept in 8 bits, so kRoundQueries must not go above 255. The turns and the reserved chord
        // ids use jobNumber - 1 as the job's index.
        jobs.back()->jobNumber = uint8_t(i + 1);
    }
    AsmTurns turns;
    asmTurns = n > 1 ? &turns : nullptr;

    int setupPos = 0;
    // A read is a query at most once in the pass, unless its run was undone.
    std::vector<int> startCounts(size_t(numSeqs), 0);
    std::vector<AlignAsmJob*> round, back;
    for (;;) {
        round.clear();
        while (int(round.size()) < kRoundQueries) {
            // A job is used again when its read is dropped below, so round[k] is jobs[k] and has
            // jobNumber k + 1. Turns and reserved ids rely on this match.
            AlignAsmJob* job = jobs[round.size()].get();
            if (context->largeGenome && setupPos == int(setupSeqIdList.size()) &&
                seqQueue->getNumActiveGroups() == 1)
                seqQueue->setActiveAsRepeat();
            asmJobSetup(job, setupPos);
            // Nothing can be chosen at present. The pass ends only if the round is empty as well,
            // because finishing this round's jobs can make further reads ready in the queue.
            if (job->queryId == INTNULL) break;
            if (startCounts[size_t(job->queryId)]++ > 0) continue;
            job->stage = 2;
            job->findFirst = true;
            round.push_back(job);
        }
        if (round.empty()) break;
        // Each job's first new chords take ids of its own, so that ids do not wait on timing.
        ChordCache* cache = chordMatrix->getChordCache();
        // With 500 chord ids in use and three queries, ids 500 to 511 become empty slots and
        // roundIdBase is 500. The base must be read before the slots are added.
        roundIdBase = cache->getNumChords();
        for (size_t i = 0; i < round.size() * kIdsPerJob; i++) cache->addChord(nullptr);

        if (n > 1) {
            // Each thread works on the round until every job's update has started.
            turns.reset(round);
            // One queue entry per worker is enough, since asmRoundWork takes its jobs from turns.
            // With 3 queries and 8 threads, 3 workers are woken.
            const size_t workers = std::min(round.size(), size_t(n));
            back.assign(round.begin(), round.begin() + std::ptrdiff_t(workers));
            updateQueue.put(back);  // empties back
            // Waits until as many entries have come back as went out. Only then have all updates
            // ended, so that the outcomes can be read and turns can be reset.
            for (size_t got = 0; got < workers && doneQueue.get(back); back.clear()) got += back.size();
        } else {
            for (AlignAsmJob* job : round) {
                asmJobFindOverlaps(job);
                asmJobFilterOverlaps(job);
                asmJobApply(job);
            }
        }
        // Runs on the scheduler alone after every update of the round has ended, so queue, stats
        // and progress need no lock here. Going in round order keeps the queue's later choices
        // independent of timing.
        for (AlignAsmJob* job : round) {
            job->stage = 0;
            if (job->outcome == AlignAsmJob::PASSED) {
                asmPassQuery(job->queryId, job->groupId, context->useSeqQueue);
            } else if (job->outcome == AlignAsmJob::UPDATED) {
                asmJobFinish(job);
            } else if (context->useSeqQueue) {
                // No other update held a lock: the failure is the graph's own, and the run is undone.
                seqQueue->seqConflict(job->groupId, INTNULL);
                // Takes back the count from when the read was chosen; without this it would be
                // dropped the next time it is chosen.
                startCounts[size_t(job->queryId)]--;
            }
        }
    }
    // turns is local to this function, so the member must not go on pointing to it. asmTurnEnd and
    // asmJobUpdate take null to mean a single thread.
    asmTurns = nullptr;

    fflush(stdout);
    // Closing comes before joining: a thread waiting for work on an open queue would never leave
    // it, and join would hang.
    doneQueue.close();
    updateQueue.close();
    for (AlignAsmUpdateThread* t : updateThreads) {
        t->join();
        delete t;
    }
    for (std::unique_ptr<AlignAsmJob>& job : jobs) {
        // The finders add up their figures over the whole pass, so they are read once here, before
        // jobs.clear() destroys them.
        if (job->overlapper != nullptr) {
            Overlapper* o = job->overlapper;
            pairwiseStats->addOverlapperToStats(o->numSearches, o->numSeedHits, o->numFound, o->numReported,
                                                o->numSeedHitLimit, o->numHitPosLimit);
        }
        ChordNode::putJobList(job->nodeJobList);
        job->nodeJobList = ChordNodePtr();
    }
    jobs.clear();
    ChordNode::endJobMode();

    if (context->largeGenome) {
        int numRepeats = 0;
        // Chord ids are gathered before the removal, because afterwards the chains that lead to
        // them are gone.
        std::set<int> inGraph, chordIds;
        for (int id = 0; id < numSeqs; id++) {
            if (!seqCache->isRepeatSeq(id)) continue;
            numRepeats++;
            ChordNodePtr cn = chordMatrix->getSeqList(id);
            if (isNull(cn)) continue;
            inGraph.insert(id);
            for (; !isNull(cn); cn = cn->getSeqNext()) chordIds.insert(cn->getChordId());
        }
        if (progressLogger != nullptr)
            progressLogger->print("\n%d sequences marked as repeats, %d in alignments, removing from %d chords...\n",
                                  numRepeats, int(inGraph.size()), int(chordIds.size()));
        if (!inGraph.empty()) chordMatrix->removeSeqListFromChords(inGraph);
        for (int cid : chordIds) {
            // Removing the repeats may leave a chord empty and its id without one; the chords that
            // remain are marked.
            Chord* c = chordMatrix->getChord(cid);
            if (c != nullptr) c->isRepeat = true;
        }
    }

    // Full reads that found no place are marked too. A later run then finds numFullComplete equal
    // to numFullSeqs and skips the pass unless forced.
    for (int id = 0; id < numSeqs; id++)
        if (seqCache->getSeqLength(id) >= shortBound) seqCache->setSeqComplete(id);
    return true;
}

// ------------------------------------------------------------------ rules

int AlignPhase::longPassSeedLength(const SeqCache* store) {
    // Derives the seed length of the long pass from the mean length of reads over 100 bases. 0
    // means that no long pass should run, either for lack of such reads or because they are too
    // short.
    int count = 0, count226 = 0;
    uint64_t sum = 0;
    for (int id = 0; id < store->getNumSequences(); id++) {
        const int len = store->getSeqLength(id);
        if (len <= 100) continue;
        count++;
        sum += uint64_t(len);
        if (len >= 226) count226++;
    }
    if (count == 0) return 0;
    // A mean of 400 gives 240. A mean of 200 gives 120, raised to 150. A mean of 160 gives 96,
    // which is below 100, so the pass runs only with at least 500000 reads of 226 bases or more,
    // and then with 150.
    const int value = int(double(sum) / double(count) * 0.6);
    if (value < 100 && count226 < 500000) return 0;
    return std::max(value, 150);
}

// The overlap may miss at most 5 bases of the query, and two thirds of the subject must be longer
// than the query. For a query of 100 bases that means a span of at least 95 and a subject of at
// least 152.
bool AlignPhase::isQueryContained(int qlen, int span, int slen) { return span > qlen - 6 && 2 * slen / 3 > qlen; }

// For a query of 300, a first span of 200, a subject of 150 and a span of 145, the first three
// tests fail, but 144 < 145 and 150 < 200 hold, so the result is true: a subject covered almost
// whole and well shorter than the query. The first overlap cannot meet the firstSpan test, being
// compared with itself.
bool AlignPhase::containMode(bool containFlag, int qlen, int span, int slen, int firstSpan) {
    return containFlag || span < firstSpan / 2 || slen < qlen / 2 || (slen - 6 < span && slen < 2 * qlen / 3);
}

// True when no group was named as holder, or when the job is on its first run and there is still
// room for held jobs. A repeated failure with a known holder gives false.
bool AlignPhase::holdAfterLockFailure(const AlignAsmJob* job, int heldJobs, int maxJobsInFlight) {
    return job->conflictGroupId == INTNULL || (heldJobs < maxJobsInFlight && job->findFirst);
}

// Looks at no more than heldJobs waiting jobs, oldest first, and appends those ready to try again
// to out, which is not cleared. A job that has to stay still uses up one of the heldJobs looks.
int AlignPhase::selectRetries(int heldJobs, std::vector<AlignAsmJob*>& out) {
    int counted = 0, sent = 0;
    for (size_t i = 0; i < activeJobs.size() && counted < heldJobs; i++) {
        AlignAsmJob* job = activeJobs[i];
        if (job->findFirst || job->stage == 2) continue;
        counted++;
        bool stay = false;
        // The conflicting group still has a job ahead of this one: wait for it.
        if (job->conflictGroupId != INTNULL)
            for (size_t k = 0; k < i && !stay; k++)
                if (activeJobs[k]->groupId == job->conflictGroupId) stay = true;
        if (stay) continue;
        // Stage 2 marks the job as sent, so the next call passes over it. The old conflict is
        // wiped so that a new failure is judged by itself.
        job->stage = 2;
        job->lockFailed = false;
        job->conflictGroupId = INTNULL;
        out.push_back(job);
        sent++;
    }
    return sent;
}

// ------------------------------------------------------------------ job steps

void AlignPhase::asmJobSetup(AlignAsmJob* job, int& setupPos) {
    // Chooses the next query from two sources, the groups waiting in the queue and the sorted
    // setup list. useQueue is local: once this call turns to the list it stays with it until the
    // list ends, and the next call starts again from the context setting.
    bool useQueue = context->useSeqQueue;
    // Cleared first, so that each early return leaves queryId at INTNULL, which tells the caller
    // that no read was found.
    asmJobClear(job);
    const int n = int(setupSeqIdList.size());
    const int shortBound = seqCache->shortReadLength;
    for (;;) {
        if (setupPos >= n && seqQueue->getNumActiveGroups() == 0) return;
        // Passed reads bring no progress call, where the halt check otherwise happens, so a long
        // run of them needs its own check.
        if (skipCount > 500) {
            context->checkForVelHalt();
            skipCount = 0;
        }
        // With the list used up the queue is the only source left, even if useSeqQueue is off.
        if (setupPos == n)
            useQueue = true;
        else if (useQueue)
            useQueue = !seqQueue->groupQueue.empty();

        int read = INTNULL, group = INTNULL;
        bool force = false;
        if (useQueue) {
            std::pair<int, int> c = seqQueue->chooseNextSeq(setupPos == n);
            read = c.first;
            group = c.second;
            if (read == INTNULL && setupPos == n) return;
        }
        if (read == INTNULL) {
            if (setupPos >= n) return;
            read = setupSeqIdList[size_t(setupPos)].seqId;
            group = INTNULL;
            force = seqQueue->activeSeqs[size_t(read)].force;
            setupPos++;
            useQueue = false;
            // The read already belongs to a group and will be reached through the queue; taking it
            // here too would run it twice.
            if (seqQueue->activeSeqs[size_t(read)].groupId != INTNULL) {
                skipCount++;
                continue;
            }
        }
        bool passComplete = false, passRepeat = false;
        // force overrides the complete mark only: a forced read that is too short or marked as a
        // repeat is passed over all the same.
        if (!force && seqCache->isSeqComplete(read)) {
            passComplete = true;
        } else if (seqCache->getSeqLength(read) < shortBound) {
            passComplete = true;
        } else if (seqCache->isRepeatSeq(read)) {
            seqCache->setSeqComplete(read);
            passRepeat = true;
        }
        if (passComplete || passRepeat) {
            asmPassQuery(read, group, useQueue);
            continue;
        }
        job->queryId = read;
        job->groupId = group;
        job->force = force;
        // A read from the list has no group yet. It needs one before the update, because read and
        // chord locks are recorded under the group id.
        if (!useQueue) job->groupId = seqQueue->setNewSeqAsChosen(read);
        FILE* f = logFile(alignLog);
        if (f != nullptr) printSeqOneLine("StartChordList:   ", chordMatrix, read, f, false);
        return;
    }
}

// Uses just one of the job's two finders, by pass type. If the short finder reports nothing,
// overlaps stays empty and asmJobUpdate completes the read without touching the graph. The bases
// must be loaded beforehand.
void AlignPhase::asmJobFindOverlaps(AlignAsmJob* job) {
    const int q = job->queryId;
    if (!seqCache->hasSeqBases(q)) safeAssert("hasSeqBases(seqId)", __FILE__, __LINE__, __PRETTY_FUNCTION__);
    seqCache->getSeqBases(q, job->querySeq);
    const char* accno = seqCache->getAccno(q);
    const int fileIdx = seqCache->getSeqFileIdx(q);
    SAFE_ASSERT(fileIdx < (int)seqCache->sfmList.size());
    const int numFiles = seqCache->getSeqFileCnt();
    if (longMode) {
        job->longOverlapper->findOverlaps(q, job->querySeq, accno);
        job->longOverlapper->doExtensions(job->overlaps, job->queryRangeStart, job->queryRangeEnd);
    } else if (job->overlapper->findOverlaps(q, job->querySeq, nullptr, accno, fileIdx, numFiles,
                                             job->queryRangeStart, job->queryRangeEnd, true)) {
        job->overlapper->asmDoExtensions(job->overlaps, job->selfOverlaps);
    }
    // The finders return only the overlaps they accept: each starts out used.
    for (DiffAlign* a : job->overlaps) a->used = true;
}

void AlignPhase::asmJobFilterOverlaps(AlignAsmJob* job) {
    // Best score first; the stable sort keeps equal scores in the finder's order, so the filter
    // sees the same list on each run.
    std::stable_sort(job->overlaps.begin(), job->overlaps.end(), overlapSortFn);
    // Several threads filter at the same time, so each needs its own logger; alignLog serves only
    // the single-thread case.
    Logger* logger = getNumThreads() == 1 ? alignLog : &(*filterLogBuf).log;
    if (alignDebugOn() && nonProductionPrintSeqId != INTNULL && job->queryId == nonProductionPrintSeqId) {
        logger->reset();
        const std::string path = context->typeDir + "/ovlog";
        if (!logger->add(path, 0, "w")) FileWrite::failOpen(path, ("Error:  Cannot open file:  " + path + "\n").c_str(), errno);
    } else if (logger != alignLog && logger->getFP() != nullptr) {
        // Closes the file this thread opened for the chosen query, so that the lines of later
        // queries do not end up in it.
        logger->reset();
    }
    logger->print("Filtering overlaps for query %d:  %d overlaps\n", job->queryId, int(job->overlaps.size()));
    alignFilter->filterOverlaps(logger, job->queryId, job->overlaps, job->selfOverlaps, job->overlapper,
                                overlapClassifier);
    logFilteredOverlaps(logger, job->overlaps);
    const int qlen = seqCache->getSeqLength(job->queryId);
    for (DiffAlign* a : job->overlaps) {
        if (!a->used) continue;
        // Positions are inclusive, hence the + 1: 10..109 spans 100 bases. One such overlap is
        // enough, and the flag then puts all the query's overlaps into contain mode.
        if (isQueryContained(qlen, std::abs(a->queryEnd - a->queryStart) + 1, seqCache->getSeqLength(a->subjId))) {
            job->containFlag = true;
            break;
        }
    }
}

// Needs a job whose update went through. Overlaps are written to the pair file used or not, but
// only used ones are counted, after the covered-overlap filter has had its chance to clear flags.
int AlignPhase::asmJobFinish(AlignAsmJob* job) {
    if (!job->overlaps.empty() && context->pairAlignMode != 0) writePairAlignFile(seqCache, job->overlaps);
    for (DiffAlign* a : job->overlaps)
        if (a->used) pairwiseStats->addNumUsed(a->queryId, 1);
    if (context->useSeqQueue) seqQueue->seqCompleted(job->queryId, job->groupId, job->changedSeqIds, nullptr);
    updateOnProgress(job->queryId);
    return 0;
}

// Reports the read itself as the only changed one, so that its group can move on. A read that did
// not come through the queue has no group there to report to.
void AlignPhase::asmPassQuery(int read, int groupId, bool useQueue) {
    // Counts towards the halt check in asmJobSetup.
    skipCount++;
    if (!useQueue) return;
    std::vector<int>& one = *passedSeqIdsBuf;
    one.assign(1, read);
    seqQueue->seqCompleted(read, groupId, one, nullptr);
}

// Runs the update part of one job and records the outcome that the scheduler acts on after the
// round. Whichever way it goes, the job's turn is ended exactly once.
void AlignPhase::asmJobApply(AlignAsmJob* job) {
    const int q = job->queryId;
    // Only a job's own update completes its query within a round: the scheduler's scores, which
    // complete covered reads, come after the round.
    bool pass = !job->force && seqCache->isSeqComplete(q);
    // An earlier update may have marked the read as a repeat after asmJobSetup chose it.
    if (!pass && seqCache->isRepeatSeq(q)) {
        seqCache->setSeqComplete(q);
        pass = true;
    }
    if (pass) {
        job->outcome = AlignAsmJob::PASSED;
        asmTurnEnd(job, false);
        return;
    }
    JobIds& ids = *jobIdsBuf;
    // With roundIdBase 100, job 3 gets 100 + 2 * 4 = 108 and owns slots 108 to 111.
    const int first = roundIdBase + (job->jobNumber - 1) * kIdsPerJob;
    ids = JobIds{asmTurns, size_t(job->jobNumber - 1), first, first + kIdsPerJob};
    ChordCache::NewIdHook& hook = *ChordCache::newIdHookBuf;
    hook = ChordCache::NewIdHook{waitEarlierEnds, &ids, takeReservedId};
    asmJobUpdate(job, false, nullptr);
    // The hook belongs to the thread, not to the job: left in place, it would hand this job's
    // slots to chords made later on the same thread.
    hook = ChordCache::NewIdHook();
    job->outcome = job->lockFailed ? AlignAsmJob::LOCK_FAILED : AlignAsmJob::UPDATED;
    // Both tests matter: a failed lock step leaves its ids in lockedSeqIds, and a job that
    // finished without locking has an empty list.
    asmTurnEnd(job, !job->lockFailed && !job->lockedSeqIds.empty());
}

// Makes the job ready for another query. nodeJobList and jobNumber are kept: the first goes back
// at the start of the next asmJobUpdate, the second is fixed for the pass.
void AlignPhase::asmJobClear(AlignAsmJob* job) {
    job->queryId = INTNULL;
    job->querySeq.clear();
    job->queryRangeStart = job->queryRangeEnd = 0;
    job->overlaps.clear();
    job->selfOverlaps.clear();
    job->containFlag = false;
    job->force = false;
    // The finder's alignment pool is reset with the lists that point into it, so no DiffAlign
    // pointer from the last query may be used after this.
    if (job->longOverlapper != nullptr) job->longOverlapper->alignBuffer.reset();
    if (job->overlapper != nullptr) job->overlapper->diffAlignPool.reset();
    job->stage = 0;
    job->findFirst = false;
    job->groupId = INTNULL;
    job->lockFailed = false;
    job->conflictGroupId = 0;
    job->lockedSeqIds.clear();
    job->changedSeqIds.clear();
}

// ------------------------------------------------------------------ job update

void AlignPhase::asmJobUpdate(AlignAsmJob* job, bool noLock, Logger* logger) {
    // Gives back the node list that the job kept from its last run before a new one is gathered.
    ChordNode::putJobList(job->nodeJobList);
    job->nodeJobList = ChordNodePtr();

    UpdateBuf& buf = getUpdateBuf();
    if (logger == nullptr) logger = buf.logger;
    // True after updateOnProgress has moved logFileIndex on, so each thread changes to its next
    // log at the start of an update and not in the middle of one.
    if (!noLock && alignDebugOn() && buf.logIndex != logFileIndex && getNumThreads() > 1)
        asmOpenThreadLog(buf);

    const int q = job->queryId;
    // A read without overlaps is complete without entering a chord. It takes no lock, so
    // lockedSeqIds stays empty and asmJobApply reports that none were held.
    if (job->overlaps.empty()) {
        seqCache->setSeqComplete(q);
        job->changedSeqIds.push_back(q);
        return;
    }
    std::stable_sort(job->overlaps.begin(), job->overlaps.end(), overlapQuerySortFn);

    auto firstUsed = [&]() -> DiffAlign* {
        for (DiffAlign* a : job->overlaps)
            if (a->used) return a;
        return nullptr;
    };
    // Adds the query to the changed reads only if it was not complete before, so the queue is not
    // told of it twice.
    auto completeQuery = [&]() {
        if (!seqCache->isSeqComplete(q)) {
            seqCache->setSeqComplete(q);
            job->changedSeqIds.push_back(q);
        }
    };
    auto logFilterLines = [&]() {
        logFilteredOverlaps(logger, job->overlaps);
        if (job->containFlag) logger->print("ContainFlag\n");
        asmUpdateLogStart(logger, q, job->overlaps, job->selfOverlaps);
    };

    // The covered-overlap filter reads the node chains of the query and its subjects, which
    // other updates edit: it runs once this job holds their locks. Without a used overlap it
    // has nothing to clear, and the job takes no lock.
    if (!noLock) {
        if (firstUsed() == nullptr || seqCache->isRepeatSeq(q)) {
            logFilterLines();
            completeQuery();
            return;
        }
        // On failure nothing in the graph has changed yet. lockFailed is set, the query stays
        // incomplete, and asmJobApply reports the failure.
        if (!(asmTurns != nullptr ? asmTurnLock(job) : asmJobLockUpdate(job))) return;
    }
    alignFilter->filterCoveredOverlaps(logger, q, job->overlaps);
    logFilterLines();
    // The covered-overlap filter may have cleared the last used overlap, or the start test may end
    // the run. The query is then complete, but the locks are held by now and must be given back.
    if (!noLock && (firstUsed() == nullptr || asmLargeGenomeStartTest(job, false, INTNULL))) {
        completeQuery();
        job->nodeJobList = ChordNode::getJobList();
        asmJobLockFinish(job);
        return;
    }

    // 7.1
    for (DiffAlign* a : job->overlaps)
        if (a->used && a->subjId != q && !seqCache->isRepeatSeq(a->subjId)) job->changedSeqIds.push_back(a->subjId);
    // 7.2 subject-to-query overlaps first
    bool stoqApplied = false;
    for (DiffAlign* a : job->overlaps) {
        if (!a->used || a->subjId == q || seqCache->isRepeatSeq(a->subjId) || !a->isStoQOverlap) continue;
        buf.update->updateChords(nullptr, nullptr, a, true, false, job->force, nullptr, nullptr);
        // Tidied after each overlap, so that the next one is applied to chords already merged and
        // packed.
        adjustSeqChords(logger, q);
        stoqApplied = true;
    }
    // 7.3
    const bool onlyStoQ = stoqApplied && job->containFlag;
    const int qlen = seqCache->getSeqLength(q);
    int firstSpan = -1;
    for (DiffAlign* a : job->overlaps) {
        if (!a->used || a->subjId == q || seqCache->isRepeatSeq(a->subjId)) continue;
        // A contained query already placed by subject-to-query overlaps takes only those again
        // here; its other overlaps are left out.
        if (onlyStoQ && !a->isStoQOverlap) continue;
        const int span = std::abs(a->queryEnd - a->queryStart) + 1;
        const int slen = seqCache->getSeqLength(a->subjId);
        // The list is sorted by score, so this is the span of the best overlap applied, and
        // containMode measures the later ones against it.
        if (firstSpan < 0) firstSpan = span;
        const bool contain = containMode(job->containFlag, qlen, span, slen, firstSpan);
        buf.update->updateChords(nullptr, nullptr, a, false, contain, job->force, nullptr, nullptr);
        // Applying an overlap can mark the query as a repeat, and a repeat takes no further
        // overlaps.
        if (seqCache->isRepeatSeq(q)) break;
        adjustSeqChords(logger, a->subjId);
        adjustSeqChords(logger, q);
    }
    // 8
    if (!seqCache->isRepeatSeq(q)) {
        // The full clean-up runs once, on the query only; the lighter adjustSeqChords served after
        // each overlap.
        adjustSeqChords2(logger, q, nullptr);
        asmUpdateLogEnd(logger, q);
        if (!noLock) asmLargeGenomeEndTest(job);
        seqCache->setSeqComplete(q);
    }
    job->nodeJobList = ChordNode::getJobList();
    // Last of all: after this other jobs may edit the same chords, so no graph change may follow.
    if (!noLock) asmJobLockFinish(job);
}

// Takes all the locks of an update or none: first the query and its used subjects, then the chords
// they lie in and those up to two edges away. It never waits for a lock, so two jobs cannot block
// each other; it returns false with the holder's group in conflictGroupId, or INTNULL when the
// graph itself is the reason.
bool AlignPhase::asmJobLockUpdate(AlignAsmJob* job) {
    ThreadLock lock(lockMutex);
    ChordCache* cache = chordMatrix->getChordCache();
    job->lockFailed = false;
    job->lockedSeqIds.clear();
    int holder = INTNULL;
    const int g = job->groupId;

    // Frees the reads but leaves their ids in lockedSeqIds, which is why callers must look at
    // lockFailed as well.
    auto releaseSeqs = [&]() {
        for (int id : job->lockedSeqIds) {
            SAFE_ASSERT(lockSeqGroupIds[size_t(id)] == job->groupId);
            lockSeqGroupIds[size_t(id)] = INTNULL;
        }
    };

    const int q = job->queryId;
    if (lockSeqGroupIds[size_t(q)] != INTNULL) {
        job->lockFailed = true;
        job->conflictGroupId = lockSeqGroupIds[size_t(q)];
        return false;
    }
    lockSeqGroupIds[size_t(q)] = g;
    job->lockedSeqIds.push_back(q);
    for (DiffAlign* a : job->overlaps) {
        if (!a->used) continue;
        SAFE_ASSERT(a->getQueryId() == job->queryId);
        const int s = a->subjId;
        const int entry = lockSeqGroupIds[size_t(s)];
        // A read this job already holds (the query, or a subject named twice) is no conflict.
        if (entry == g) continue;
        if (entry != INTNULL) {
            job->lockFailed = true;
            job->conflictGroupId = entry;
            releaseSeqs();
            return false;
        }
        lockSeqGroupIds[size_t(s)] = g;
        job->lockedSeqIds.push_back(s);
    }

    // Sets the group id under which the chord locks that follow are recorded, and by which
    // releaseLocking finds them.
    ChordCache::setLockingId(g);
    std::vector<int>& ids = *currentChordIdsBuf;
    ids.clear();
    for (int id : job->lockedSeqIds)
        for (ChordNodePtr cn = chordMatrix->getSeqList(id); !isNull(cn); cn = cn->getSeqNext())
            if (cn->getChordId() != INTNULL) ids.push_back(cn->getChordId());
    // A read can pass through one chord several times, and reads share chords; each id is needed
    // only once, in a fixed order.
    sortAndUniqueify(ids);

    // Locks the chord across edge k of the end (chordId, end) of a held chord; false on a
    // missing edge or end, or a chord held by another job (then holder names it).
    auto lockAcross = [&](int chordId, int end, int k, ChordEnd& other) -> bool {
        ChordEdgePtr e = chordMatrix->getChord(chordId)->getEdge(end, k);
        if (e.val == uint32_t(INTNULL)) return false;
        other = e->getOtherEnd(ChordEnd(chordId, end));
        if (other.first == INTNULL) return false;
        // INTNULL means that the lock was taken; any other value is the group that holds the
        // chord.
        const int h = cache->addChordLock(other.first);
        if (h != INTNULL) holder = h;
        return h == INTNULL;
    };
    bool ok = true;
    for (size_t i = 0; i < ids.size() && ok; i++) {
        Chord* chord = chordMatrix->getChord(ids[i]);
        // A missing chord makes the step fail with holder still INTNULL, which marks the failure
        // as the graph's own.
        const int h = chord == nullptr ? INTNULL : cache->addChordLock(ids[i]);
        if (h != INTNULL) holder = h;
        ok = chord != nullptr && h == INTNULL;
        for (int end = 0; end < 2 && ok; end++) {
            for (int k = 0; k < chord->getNumEdges(end) && ok; k++) {
                ChordEnd other, beyond;
                ok = lockAcross(ids[i], end, k, other);
                Chord* c2 = ok ? chordMatrix->getChord(other.first) : nullptr;
                ok = ok && c2 != nullptr;
                // The end of the neighbour that looks away from this chord. If end 1 of A meets
                // end 0 of B, other is (B, 0) and farEnd is 1, so the chords beyond B are locked
                // as well.
                const int farEnd = 1 - other.second;
                for (int m = 0; ok && m < c2->getNumEdges(farEnd); m++) ok = lockAcross(other.first, farEnd, m, beyond);
            }
        }
    }
    // The chains were read before their chords were held, while other updates may have moved
    // nodes of these reads into chords of their own: with the locks held the chains are
    // stable, and every node must now lie in a chord of this job (else try again later).
    for (size_t i = 0; i < job->lockedSeqIds.size() && ok; i++)
        for (ChordNodePtr cn = chordMatrix->getSeqList(job->lockedSeqIds[i]); !isNull(cn) && ok; cn = cn->getSeqNext())
            if (cn->getChordId() != INTNULL && cache->getLockHolder(cn->getChordId()) != g) ok = false;
    if (ok) return true;

    job->lockFailed = true;
    job->conflictGroupId = holder;
    // Nothing may stay locked after a failure: later jobs would run into locks that no running
    // update will release.
    releaseSeqs();
    cache->releaseLocking();
    return false;
}

// Counterpart of a successful asmJobLockUpdate. Reads and chords are freed under the same mutex,
// so no job trying its locks sees only half of them released.
void AlignPhase::asmJobLockFinish(AlignAsmJob* job) {
    ThreadLock lock(lockMutex);
    for (int id : job->lockedSeqIds) {
        SAFE_ASSERT(lockSeqGroupIds[size_t(id)] == job->groupId);
        lockSeqGroupIds[size_t(id)] = INTNULL;
    }
    chordMatrix->getChordCache()->releaseLocking();
}

// ------------------------------------------------------------------ chord adjustment

namespace {

void packLoop(ChordMatrix* cm, int seqId, Logger* logger) {
    // Ends at the first round that changes nothing. The limit of nine stops packing steps that
    // keep undoing each other; reaching it is only logged, and the chords stay as they are.
    for (int i = 0; i < 9; i++) {
        if (!DetangleUtil::packSeqChords(cm, seqId, logger)) return;
    }
    logger->print("Packing loop occurring...\n");
}

// Merges the first pair of read-adjacent nodes of one chord; false when there is none.
bool mergeOneAdjacentPair(ChordMatrix* cm, int seqId, Logger* logger) {
    for (ChordNodePtr a = cm->getSeqList(seqId); !isNull(a); a = a->getSeqNext()) {
        ChordNodePtr b = a->getSeqNext();
        if (isNull(b)) return false;
        if (a->getChordId() != b->getChordId() || a->getSeqStrand() != b->getSeqStrand()) continue;
        // Adjacent means no base between the nodes: one ending at 50 pairs with one starting at
        // 51.
        if (a->getSeqAbsEnd() + 1 != b->getSeqAbsStart()) continue;
        Chord* chord = cm->getChord(a->getChordId());
        if (chord == nullptr || !chord->canMergeNodes(a, b)) continue;
        logger->print("Merging adajent sequence %d nodes %d:%d..%d and %d:%d..%d\n", seqId, a->getChordId(),
                      a->getChordOffset(), a->getChordEndOffset(), b->getChordId(), b->getChordOffset(),
                      b->getChordEndOffset());
        // Both nodes leave their edges before the merge, while their old positions still hold.
        // Only a goes back in, since b has become part of it.
        cm->removeFromEdges(a);
        cm->removeFromEdges(b);
        chord->mergeNodes(a, b, true);
        cm->addToEdges(a, true);
        // The chain has changed, so the walk stops here and adjustSeqChords starts again from the
        // read's first node.
        return true;
    }
    return false;
}

// Copies the nodes out first, because the caller goes on to divide the chord at them, which may
// alter the edge being walked.
void collectEdgeNodes(ChordEdgePtr e, ChordEnd at, std::vector<ChordNodePtr>& out) {
    out.clear();
    for (ChordNodePtr cn = e->getFirst(at); !isNull(cn); cn = e->getNext(at)) out.push_back(cn);
}

}  // namespace

// The light clean-up used between overlaps. The merging loop comes to an end because each merge
// leaves the read with one node fewer.
void AlignPhase::adjustSeqChords(Logger* logger, int seqId) {
    SAFE_ASSERT(seqId >= 0 && seqId < seqCache->getNumSequences());
    while (mergeOneAdjacentPair(chordMatrix, seqId, logger)) {
    }
    packLoop(chordMatrix, seqId, logger);
}

// The full clean-up of one read's path, run in a fixed order of steps. Most of them go back to the
// read's first node after a change, since the change may have moved or removed the node the walk
// stood on. The edits reach into neighbouring chords, so during a pass the caller must hold the
// job's locks.
void AlignPhase::adjustSeqChords2(Logger* logger, int seqId, Timer*) {
    SAFE_ASSERT(seqId >= 0 && seqId < seqCache->getNumSequences());
    ChordMatrix* cm = chordMatrix;

    // 1. End trimming.
    for (bool removed = true; removed;) {
        removed = false;
        for (ChordNodePtr cn = cm->getSeqList(seqId); !isNull(cn); cn = cn->getSeqNext()) {
            const bool endNode = cn.val == cm->getSeqList(seqId).val || isNull(cn->getSeqNext());
            if (!endNode) continue;
            Chord* c = cm->getChord(cn->getChordId());
            // A chord with a single node ties the read to nothing. Only the two ends of the path
            // are tested, again and again: with lone, lone, shared, lone, shared the first two go,
            // and the lone one between shared chords stays.
            if (c != nullptr && c->getNumNodes() == 1) {
                cm->removeNodeFromChords(cn);
                removed = true;
                break;
            }
        }
    }
    // 2. Packing.
    packLoop(cm, seqId, logger);
    bool changed = false;

    // 3. Split by edges.
    for (int pass = 0; pass < 9; pass++) {
        bool split = false;
        for (ChordNodePtr cn = cm->getSeqList(seqId); !isNull(cn) && !split; cn = cn->getSeqNext()) {
            const int cid = cn->getChordId();
            Chord* c = cm->getChord(cid);
            // Chords of 10 columns or fewer are not split further, and those with more nodes than
            // splitDepthLimit are passed over.
            if (c == nullptr || c->getLength() <= 10 || c->getNumNodes() > splitDepthLimit) continue;
            int end = 0;
            if (DetangleUtil::splitChordByEdges(cm, c, 0, logger) == nullptr) {
                end = 1;
                if (DetangleUtil::splitChordByEdges(cm, c, 1, logger) == nullptr) continue;
            }
            logger->print("   -> Split occurred from %d-%s\n", cid, end == 0 ? "5'" : "3'");
            FILE* f = logFile(logger);
            if (f != nullptr) printSeqOneLine("", cm, seqId, f, false);
            changed = true;
            split = true;
        }
        if (!split) break;
        // Reached only when the ninth round still split something; the step then gives up and the
        // work goes on.
        if (pass == 8) logger->print("Split loop occurring...\n");
    }

    // 4. Dead-end zipping.
    for (bool zipped = true; zipped;) {
        zipped = false;
        ChordNodePtr prev;
        for (ChordNodePtr cn = cm->getSeqList(seqId); !isNull(cn) && !zipped; prev = cn, cn = cn->getSeqNext()) {
            Chord* c = cm->getChord(cn->getChordId());
            if (c == nullptr) continue;
            if (DetangleUtil::zipDeadEnd(cm, c, logger)) {
                zipped = true;
                break;
            }
            const int prevChord = isNull(prev) ? INTNULL : prev->getChordId();
            const int nextChord = isNull(cn->getSeqNext()) ? INTNULL : cn->getSeqNext()->getChordId();
            for (int end = 0; end < 2 && !zipped; end++) {
                for (int k = 0; k < c->getNumEdges(end) && !zipped; k++) {
                    ChordEdgePtr e = c->getEdge(end, k);
                    const int oid = e->getOtherEnd(ChordEnd(c->getId(), end)).first;
                    // The chords before and after on the read's own path get their turn in the
                    // walk itself; here only side branches are tried.
                    if (oid == prevChord || oid == nextChord) continue;
                    Chord* o = cm->getChord(oid);
                    if (o != nullptr && DetangleUtil::zipDeadEnd(cm, o, logger)) zipped = true;
                }
            }
        }
        if (zipped) changed = true;
    }

    // 5. Cycle removal.
    std::vector<ChordNodePtr> listA, listB;
    // Cuts chord x at the nodes of listB (the five-prime piece) and of listA (the three-prime one).
    auto divideEnds = [&](Chord* x, int xid) {
        // Both pieces must come off while x lives on under its own id with the remaining nodes,
        // since the steps that follow merge into x. Otherwise the assertion fires.
        Chord* f5 = cm->divideChord(x, listB);
        Chord* t3 = cm->divideChord(x, listA);
        if (!(f5 != __null && t3 != __null && cm->getChord(xid) == x))
            safeAssert("fivepChord != __null && threepChord != __null && chordMatrix->getChord(chordId) == "
                       "chord",
                       __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return std::make_pair(f5, t3);
    };
    for (bool again = true; again;) {
        again = false;
        bool stopPhase = false;
        for (ChordNodePtr cn = cm->getSeqList(seqId); !isNull(cn) && !again && !stopPhase; cn = cn->getSeqNext()) {
            const int xid = cn->getChordId();
            Chord* x = cm->getChord(xid);
            if (x == nullptr) continue;
            for (int k = 0; k < x->getNumEdges(1) && !again && !stopPhase; k++) {
                ChordEdgePtr e = x->getEdge(1, k);
                const ChordEnd other = e->getOtherEnd(ChordEnd(xid, 1));
                if (other.first == xid && other.second == 0) {
                    // The edge leads from the chord's end 1 back to its own end 0. Only short
                    // loops are undone; a chord over 30 columns is kept.
                    if (x->getLength() > 30) continue;
                    logger->print("   -> Self-cycle removal, chord %d\n", xid);
                    collectEdgeNodes(e, ChordEnd(xid, 0), listB);
                    collectEdgeNodes(e, ChordEnd(xid, 1), listA);
                    const auto [f5, t3] = divideEnds(x, xid);
                    cm->concatChords(t3, 0, f5, 0, true);
                    // Merged back only when the lengths are close: for an x of 20 columns a joined
                    // piece of 24 is merged, while one of 26 stays a chord of its own.
                    if (std::abs(x->getLength() - t3->getLength()) < 6)
                        cm->mergeChords(x, 0, x->getLength(), t3, 0, t3->getLength(), false, false, false, true,
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
                    again = true;
                    continue;
                }
                if (other.first == xid || other.first == INTNULL) continue;
                Chord* y = cm->getChord(other.first);
                if (y == nullptr || y->getLength() > 6) continue;
                // The small chord must do nothing but close the loop: one edge at each end,
                // leading from end 1 of x back to end 0 of x.
                if (y->getNumEdges(other.second) != 1 || y->getNumEdges(1 - other.second) != 1) continue;
                ChordEdgePtr e2 = y->getEdge(1 - other.second, 0);
                const ChordEnd back = e2->getOtherEnd(ChordEnd(y->getId(), 1 - other.second));
                if (back.first != xid || back.second != 0) continue;
                collectEdgeNodes(e, ChordEnd(xid, 1), listA);
                collectEdgeNodes(e2, ChordEnd(xid, 0), listB);
                int maxEnd = 0, minStart = MAX_CHORD_LEN;
                for (ChordNodePtr a : listA) maxEnd = std::max(maxEnd, a->getChordEndOffset());
                for (ChordNodePtr b : listB) minStart = std::min(minStart, b->getChordOffset());
                // Overlapping node groups are handled at once: maxEnd 40 and minStart 30 give 36 <
                // 40. So is a chord short on both sides: maxEnd 20, minStart 18 and length 40
                // satisfy 20 <= 26 and 40 <= 44.
                bool remove = minStart + 6 < maxEnd || (maxEnd <= 26 && x->getLength() <= minStart + 26);
                if (!remove) {
                    bool attempted = false;
                    // Otherwise the chord is first cut down: with minStart 110, maxEnd 100 and
                    // length 200 the cuts are at 126 and 84, and the walk starts again on the
                    // shorter pieces.
                    if (x->getLength() > minStart + 16) {
                        attempted = true;
                        if (cm->splitChord(x, minStart + 16, 0, false) == nullptr) {
                            // A refused split would come up again on each restart, so the whole
                            // cycle step ends here.
                            stopPhase = true;
                            break;
                        }
                    }
                    if (maxEnd - 16 >= 1) {
                        attempted = true;
                        if (cm->splitChord(x, maxEnd - 16, 1, false) == nullptr) {
                            stopPhase = true;
                            break;
                        }
                    }
                    if (attempted) {
                        again = true;
                        break;
                    }
                    remove = true;
                }
                logger->print("   -> One cycle removal, chord %d (other chord %d)\n", xid, y->getId());
                const auto [f5, t3] = divideEnds(x, xid);
                // other.second is the end of y that met end 1 of x. Flipping y makes it end 0, so
                // that the joins below deal with one orientation only.
                if (other.second == 1) cm->flipChord(y);
                cm->concatChords(t3, 0, y, 0, true);
                cm->concatChords(t3, 0, f5, 0, true);
                cm->mergeChords(x, 0, x->getLength(), t3, 0, t3->getLength(), false, false, false, true, nullptr,
                                nullptr, nullptr, nullptr, nullptr);
                again = true;
            }
        }
        if (stopPhase) break;
    }

    // 6. Dividing.
    for (bool divided = true; divided;) {
        divided = false;
        for (ChordNodePtr cn = cm->getSeqList(seqId); !isNull(cn); cn = cn->getSeqNext()) {
            Chord* c = cm->getChord(cn->getChordId());
            if (c == nullptr) continue;
            // divideBySeq is tried only when divide changed nothing. After either one the walk
            // restarts, as the chord's nodes may now lie elsewhere.
            if (DetangleUtil::divide(cm, c, logger) || DetangleUtil::divideBySeq(cm, c, logger)) {
                divided = true;
                changed = true;
                break;
            }
        }
    }
    // 7. Repacking.
    if (changed) packLoop(cm, seqId, logger);

    // 8. Realignment, at a chord's last visit within four consecutive nodes.
    std::vector<std::pair<int, std::pair<int, int>>> moves;
    for (ChordNodePtr cn = cm->getSeqList(seqId); !isNull(cn); cn = cn->getSeqNext()) {
        const int cid = cn->getChordId();
        // Looks three nodes ahead. For a path through chords 5, 7, 5 the first visit to 5 is
        // skipped, and the chord is realigned once, at the second.
        bool later = false;
        ChordNodePtr nx = cn->getSeqNext();
        for (int i = 0; i < 3 && !isNull(nx); i++, nx = nx->getSeqNext())
            if (nx->getChordId() == cid) later = true;
        if (later) continue;
        Chord* c = cm->getChord(cid);
        if (c == nullptr) continue;
        // Stops early when nothing moves; three rounds at most, so shifts that undo each other
        // cannot run on.
        for (int i = 0; i < 3; i++) {
            moves.clear();
            cm->realignChord(c, moves);
            if (moves.empty()) break;
            for (auto& m : moves)
                logger->print("Realign shifting:  seq %d from column %d to column %d\n", m.first, m.second.first,
                              m.second.second);
            c->trim();
            c->trimGaps();
            c->trim();
            // Edges are checked after the trimming, once the columns of this round are settled.
            cm->chkEdges(c, true, false);
        }
    }
}

// ------------------------------------------------------------------ subassembly

void AlignPhase::asmSubassembly(const std::set<int>& seqIds, ChordEnd prev, ChordEnd next, Logger* logger) {
    // Tries to link two chord ends by aligning the given reads, plus one anchor read from each
    // end, with the usual job steps but without locks. The static buffers and the shared seedTable
    // allow one call at a time, and none while a pass is running.
    static stringbuffer sbuf(128);
    static std::vector<int> subasmRepeatSeqIds;

    // Reuses the member table, so the seeds of the main pass are gone after this call.
    if (seedTable != nullptr)
        seedTable->clear();
    else
        seedTable = new SeedTable(seqCache->getNumSequences(), seqCache->getMaxSeqLength(), context, 0, false, 0);
    subasmRepeatSeqIds.clear();
    setupSeqIdList.clear();

    // Expects the bases of read id in sbuf already. A repeat loses its mark for the length of the
    // call, because asmJobUpdate skips repeat reads.
    auto addRead = [&](int id) {
        seedTable->addSeeds(id, sbuf, 1, 0, false, nullptr);
        if (seqCache->isRepeatSeq(id)) {
            subasmRepeatSeqIds.push_back(id);
            seqCache->setSeqRepeat(id, false);
        }
        setupSeqIdList.push_back(SetupSeqIdInfo(id, sbuf.getLen(), 0u, 0u));
    };
    for (int id : seqIds) {
        if (!seqCache->hasSeqBases(id))
            safeAssert("seqCache->hasSeqBases(seqId)", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        seqCache->getSeqBases(id, sbuf);
        addRead(id);
    }
    int anchors[2] = {INTNULL, INTNULL};
    const ChordEnd ends[2] = {prev, next};
    for (int k = 0; k < 2; k++) {
        const int cid = ends[k].first;
        SAFE_ASSERT(cid >= 0 && cid < chordMatrix->getNumChords());
        Chord* c = chordMatrix->getChord(cid);
        ChordNodePtr best;
        if (c != nullptr) {
            for (ChordNodePtr cn = c->getNodeList(); !isNull(cn); cn = cn->getChordNext()) {
                // The anchor must come within 12 columns of the wanted end: in a chord of 300
                // columns, end 1 needs an end offset above 288 and end 0 an offset below 12. The
                // longest such node wins, and the first one found on a tie.
                const bool touches = ends[k].second == 0 ? cn->getChordOffset() < 12
                                                         : cn->getChordEndOffset() > c->getLength() - 12;
                if (touches && (isNull(best) || cn->getChordLength() > best->getChordLength())) best = cn;
            }
        }
        // Without a chord or a node near its end the anchor stays INTNULL, and the call goes on
        // with the other reads.
        if (isNull(best)) continue;
        const int id = best->getSeqId();
        anchors[k] = id;
        // Bases not yet in memory are unpacked and stored first, since asmJobFindOverlaps asserts
        // that they are there.
        if (!seqCache->hasSeqBases(id)) {
            Sequence* s = seqCache->getSequence(id, true, true, false, false);
            sbuf.clear();
            s->getSubstring(sbuf, 1, s->getLength());
            const unsigned char* quals = s->numQualityScores > 0 ? s->quals + s->clipOffset : nullptr;
            seqCache->packedReads.setSequence(id, sbuf.getLen(), sbuf.c_str(), quals);
        } else {
            seqCache->getSeqBases(id, sbuf);
        }
        addRead(id);
        logger->print(k == 0 ? "    Prev Chord Seq Id:  %d\n" : "    Next Chord Seq Id:  %d\n", id);
    }
    // Only after the last addRead: the tree has to cover the anchors as well as the given reads.
    seedTable->buildTree();
    std::stable_sort(setupSeqIdList.begin(), setupSeqIdList.end(), setupSeqIdSortFn);

    // One job per call: its finder is built over this call's seed table.
    std::unique_ptr<AlignAsmJob> job(new AlignAsmJob(seedTable, nullptr, seqCache));
    job->jobNumber = 1;
    for (const SetupSeqIdInfo& info : setupSeqIdList) {
        asmJobClear(job.get());
        // A fixed group is enough, since no locks are taken and no queue is told of the result.
        job->groupId = 1;
        job->queryId = info.seqId;
        asmJobFindOverlaps(job.get());
        asmJobFilterOverlaps(job.get());
        // Four or more overlaps are cut to the first three, counted whether they are used or not.
        if (job->overlaps.size() >= 4) job->overlaps.resize(3);
        FILE* f = logFile(logger);
        if (f != nullptr) {
            logger->print("Overlaps for seq %d:\n", job->queryId);
            for (DiffAlign* a : job->overlaps) a->print(f);
        }
        // noLock also leaves out the large-genome tests and the early exits of the pass, and sends
        // the log lines to the caller's logger.
        asmJobUpdate(job.get(), true, logger);
    }
    ChordNode::putJobList(job->nodeJobList);
    job->nodeJobList = ChordNodePtr();
    // The repeat mark comes back only for reads that found no place in a chord; those now placed
    // stay unmarked.
    for (int id : subasmRepeatSeqIds)
        if (isNull(chordMatrix->getSeqList(id))) seqCache->setSeqRepeat(id, true);
    logger->print("Updates completed to link %d and %d.\n", anchors[0], anchors[1]);
}
