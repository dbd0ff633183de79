#include "contigs/ContigPhase.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <unistd.h>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "consensus/Alignment.h"
#include "consensus/Threshold.h"
#include "contigs/ScaffoldIter.h"
#include "contigs/ScaffoldIterJob.h"
#include "project/Context.h"
#include "reads/SeqFile.h"
#include "readstore/SeqCache.h"
#include "readstore/SeqCacheMetadata.h"
#include "scaffold/ScaffoldList.h"
#include "util/Logger.h"
#include "util/Failure.h"
#include "util/Prefetch.h"
#include "util/TestDelay.h"
#include "util/Thread.h"
#include "util/ThreadQueue.h"

int64_t ContigPhase::signalProgressStep(int64_t total) {
    if (total <= 10000000) return 10000;
    if (total <= 100000000) return 100000;
    return 1000000;
}

namespace {

/// What the sections of one job add to the signal histogram: counts per bin over every section
/// the job carried, and the current section's bins that lie above all its earlier ones (all
/// that decides how the histogram grows, applied in section order).
struct SectionSignals {
    std::vector<int32_t> counts;
    std::vector<int32_t> rising;
};

/// Lays out a section and collects the signals it adds; returns false for a section that adds
/// none.
void collectSignals(ChordMatrix* matrix, Alignment* a, ScaffoldIterJob* job, bool mapping, int minDepth,
                    SectionSignals& out) {
    out.rising.clear();
    // Mapping sections outside every extended target contig add no signals: no alignment.
    bool compute = !mapping;
    if (mapping)
        for (const ChordRegion& r : job->regions) compute = compute || r.inContig != 0;
    if (!compute) return;
    // Context groups are laid out but not called: only the section's signals count, and only
    // rows reaching into the section get read states.
    a->set(matrix, job->regions, true, 1, job->sectionStartCol, job->sectionEndCol);
    a->computeConsensusSignals(job->sectionStartCol, job->sectionEndCol);
    const int endCol = std::min(job->sectionEndCol, a->getNumCols());
    int32_t top = -1;
    for (int col = 0; col < endCol;) {
        if (col >= job->sectionStartCol && a->getDepth(col) >= minDepth) {
            const float x = a->getSignal(col);
            if (x >= 0.0f) {
                const int32_t b = Threshold::binOf(x);
                if (size_t(b) >= out.counts.size()) out.counts.resize(size_t(b) + 1000, 0);
                out.counts[size_t(b)]++;
                if (b > top) out.rising.push_back(top = b);
            }
        }
        col = std::max(col + 1, a->getNextNmerCol(col));
    }
}

class SignalWorker : public Thread {
public:
    SignalWorker(ThreadQueue<ScaffoldIterJob*>* work, ThreadQueue<ScaffoldIterJob*>* done,
                 std::function<void(ScaffoldIterJob*)> build)
        : work(work), done(done), build(std::move(build)) {}
    void run() override {
        // Test hook: random pauses around each section, so that sections finish out of order.
        TestDelay delay("VEL_TEST_SIGNALS_DELAY_US");
        ScaffoldIterJob* job = nullptr;
        while (work->get(job)) {
            delay.pause();
            build(job);
            delay.pause();
            done->put(job);
        }
    }

private:
    ThreadQueue<ScaffoldIterJob*>* work;
    ThreadQueue<ScaffoldIterJob*>* done;
    std::function<void(ScaffoldIterJob*)> build;
};

}  // namespace

int ContigPhase::signalWorkers(int cpu, int online) {
    const int n = cpu == 0 ? online : cpu;
    return n <= 1 ? 0 : std::min(n - 1, 15);
}

void ContigPhase::newComputeSignals() {
    threshold->reset();
    if (context->qoFlag || context->sqoFlag) {
        threshold->computeDistribution();
        return;
    }
    int64_t total = 0;
    for (Scaffold* s : scaffoldList->scaffolds)
        if (s != nullptr)
            for (const ChordRegion& r : s->regions) total += r.endCol - r.startCol;
    const int64_t step = signalProgressStep(total);
    const bool mapping = context->isMapping();
    const int minDepth = mapping ? 5 : 4;
    Logger* log = context->logger;
    auto progress = [&](const char* fmt, int64_t shown) {
        if (log != nullptr) log->print(fmt, (unsigned long long)shown, (unsigned long long)total);
    };

    // Sections are laid out on the workers (on this thread without any), each job with its own
    // alignment and counts; this thread takes them back in order for the histogram's growth
    // and the progress, and adds every job's counts at the end.
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    const int numWorkers = signalWorkers(context->numCPU, online > 0 ? int(std::min(online, 4096L)) : 1);
    const int numJobs = numWorkers == 0 ? 1 : 2 * numWorkers + 2;
    std::vector<std::unique_ptr<ScaffoldIterJob>> jobs;
    std::vector<SectionSignals> jobSignals(static_cast<size_t>(numJobs));
    std::vector<ScaffoldIterJob*> freeJobs;
    for (int i = 0; i < numJobs; i++) {
        jobs.emplace_back(new ScaffoldIterJob());
        freeJobs.push_back(jobs.back().get());
    }
    auto slotOf = [&](ScaffoldIterJob* job) -> SectionSignals& {
        for (size_t i = 0; i < jobs.size(); i++)
            if (jobs[i].get() == job) return jobSignals[i];
        SAFE_ASSERT(false);
        return jobSignals[0];
    };
    auto build = [&](ScaffoldIterJob* job) {
        Alignment* a = numWorkers == 0 ? alignment : job->alignmentA;
        collectSignals(chordMatrix, a, job, mapping, minDepth, slotOf(job));
    };
    ThreadQueue<ScaffoldIterJob*> workQueue, doneQueue;
    std::vector<std::unique_ptr<SignalWorker>> workers;
    for (int i = 0; i < numWorkers; i++) {
        workers.emplace_back(new SignalWorker(&workQueue, &doneQueue, build));
        workers.back()->start();
    }

    std::unique_ptr<ScaffoldIter> iter(new ScaffoldIter(
        chordMatrix, scaffoldList, true, context->useSerialIO ? ScaffoldIter::ReadSequential : ScaffoldIter::ReadRandom));
    int64_t mark = 0, done = 0;
    int prints = 0, sectionNum = 0, nextWrite = 1;
    std::map<int, ScaffoldIterJob*> early;  ///< finished ahead of their turn, by number
    auto takeBack = [&](ScaffoldIterJob* job) {
        for (int32_t b : slotOf(job).rising)
            if (size_t(b) >= threshold->histogram.size()) threshold->histogram.resize(size_t(b) + 1000, 0);
        while (mark < done) {
            progress("\r  -> %llu of %llu...", std::min(mark, total));
            mark += step;
            if (++prints % 21 == 0) context->checkForVelHalt();
        }
        done += job->sectionEndCol - job->sectionStartCol;
        freeJobs.push_back(job);
        nextWrite++;
    };
    while (iter->hasMoreReadSections()) {
        const int64_t shown = std::min(mark, total);
        context->checkForVelHalt();
        progress("\r  -> %llu of %llu...Reading flowgrams...", shown);
        iter->nextReadSection();
        progress("\r  -> %llu of %llu...                    ", shown);
        progress("\r  -> %llu of %llu...", shown);
        context->checkForVelHalt();

        bool exhausted = false;
        for (;;) {
            while (!exhausted && !freeJobs.empty()) {
                ScaffoldIterJob* job = freeJobs.back();
                if (!iter->nextSection(job)) {
                    exhausted = true;
                    break;
                }
                freeJobs.pop_back();
                job->jobNum = ++sectionNum;
                if (numWorkers == 0) {
                    build(job);
                    takeBack(job);
                } else {
                    ScaffoldIter::loadSectionReads(chordMatrix, *job);
                    workQueue.put(job);
                }
            }
            if (exhausted && nextWrite == sectionNum + 1) break;
            ScaffoldIterJob* job = nullptr;
            auto e = early.find(nextWrite);
            if (e != early.end()) {
                job = e->second;
                early.erase(e);
            }
            while (job == nullptr) {
                ScaffoldIterJob* d = nullptr;
                const bool status = doneQueue.get(d);
                SAFE_ASSERT_TEXT(status, "status");
                if (!status) return;  // only while the process is exiting
                if (d->jobNum == nextWrite)
                    job = d;
                else
                    early.emplace(d->jobNum, d);
            }
            takeBack(job);
        }
    }
    workQueue.close();
    doneQueue.close();
    for (auto& w : workers) w->join();
    // Integer counts: the sum is the same in any order.
    std::vector<int32_t>& h = threshold->histogram;
    for (const SectionSignals& s : jobSignals) {
        SAFE_ASSERT(s.counts.size() <= h.size() + 1000);
        for (size_t b = 0; b < s.counts.size(); b++)
            if (s.counts[b] != 0) h[b] += s.counts[b];
    }
    progress("\r  -> %llu of %llu...\n", total);
    threshold->computeDistribution();
}

void ContigPhase::setAsmReadStats() {
    for (int f = 0; f < seqCache->getSeqFileCnt(); f++) {
        SeqFile* sf = seqCache->sfmList[size_t(f)];
        sf->numMappedReads = 0;
        sf->numMappedBases = 0;
        sf->numMappingErrors = 0;
        sf->numRepeatReads = 0;
        sf->numRepeatBases = 0;
    }
    const int n = seqCache->getNumSequences();
    if (seqCache->errorCounts.size() < size_t(n)) seqCache->errorCounts.resize(size_t(n), 0);
    const int numChords = chordMatrix->getNumChords();
    // Per chord, a byte: 0 in no contig (or no chord), 1 in a contig, 2 in a contig placed in a
    // scaffold; a read's nodes then find it without touching the chord's record.
    std::vector<uint8_t> place(size_t(std::max(0, numChords)), 0);
    for (int cid = 0; cid < numChords; cid++) {
        const Chord* c = chordMatrix->getChord(cid);
        if (c == nullptr || c->contigId == INTNULL) continue;
        place[size_t(cid)] = size_t(cid) < chordScaffolds.size() && chordScaffolds[size_t(cid)] != nullptr ? 2 : 1;
    }
    const int listed = int(chordMatrix->seqList.size());
    // Reads' nodes lie anywhere in memory: a read's first node is asked for 16 reads ahead, its
    // second when the first is in, 8 reads ahead.
    auto prefetch = [&](int id) {
        if (id + 16 < listed)
            if (const ChordNodePtr p = chordMatrix->seqList[size_t(id + 16)]; p != nullptr)
                prefetchLine(p.getNode());
        if (id + 8 < listed)
            if (const ChordNodePtr p = chordMatrix->seqList[size_t(id + 8)]; p != nullptr)
                if (const ChordNodePtr q = p->getSeqNext(); q != nullptr) prefetchLine(q.getNode());
    };
    for (int id = 0; id < n; id++) {
        prefetch(id);
        const int len = seqCache->getSeqLength(id);
        if (len < seqCache->shortReadLength && len < seqCache->minReadLength) continue;
        int64_t outside = 0, inContig = 0;
        int diffs = 0;
        bool adjacentRepeat = false, distantRepeat = false;
        const ChordNodePtr first = id < listed ? chordMatrix->getSeqList(id) : ChordNodePtr();
        for (ChordNodePtr cn = first; cn != nullptr; cn = cn->getSeqNext()) {
            const int cid = cn->getChordId();
            const uint8_t at = cid >= 0 && cid < numChords ? place[size_t(cid)] : 0;
            if (at == 0) {
                outside += cn->getSeqLength();
                continue;
            }
            inContig += cn->getSeqLength();
            diffs += cn->getNumDiffs();
            if (at == 1) continue;
            for (ChordNodePtr later = cn->getSeqNext(); later != nullptr; later = later->getSeqNext()) {
                if (later->getChordId() != cid) continue;
                if (later == cn->getSeqNext()) adjacentRepeat = true;
                else distantRepeat = true;
            }
        }
        const bool hasNodes = first != nullptr;
        bool count;
        if (seqCache->isRepeatSeq(id)) {
            count = hasNodes;
        } else if (seqCache->isOutlierSeq(id) || seqCache->scmList[size_t(id)].hasFlag(0x80)) {
            count = false;
        } else if (outside > 29 || adjacentRepeat || (distantRepeat && inContig < outside)) {
            seqCache->setSeqRepeat(id, true);
            count = true;
        } else {
            count = inContig != 0 || outside != 0;
        }
        if (!count) continue;
        SeqFile* sf = seqCache->getSeqFile(id);
        sf->numMappedReads++;
        sf->numMappedBases += uint64_t(inContig);
        sf->numMappingErrors += diffs;
        seqCache->errorCounts[size_t(id)] = uint8_t(diffs & 0xff);
    }
}
