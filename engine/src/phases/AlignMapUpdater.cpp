#include "phases/AlignMapUpdater.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "align/DiffAlign.h"
#include "chords/ChordCache.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "phases/AlignMapJob.h"
#include "phases/AlignMapStats.h"
#include "phases/AlignPhase.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"
#include "util/TestDelay.h"
#include "util/Thread.h"
#include "util/ThreadLock.h"

bool MapChordKeys::build(ChordMatrix* matrix, int numRefs) {
    refs.assign(size_t(numRefs), Ref());
    numKeyIds = matrix->getNumChords();
    SeqCache* sc = matrix->getSeqCache();
    for (int r = 0; r < numRefs; r++) {
        std::vector<Span>& spans = refs[size_t(r)].spans;
        for (ChordNodePtr cn = matrix->getSeqList(r); cn != nullptr; cn = cn->getSeqNext())
            spans.push_back({cn->getSeqAbsStart(), cn->getSeqAbsEnd(), cn->getChordId()});
        std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.lo < b.lo; });
        int next = 1;
        for (const Span& s : spans) {
            if (s.lo != next) return false;  // a gap, or nodes that overlap
            next = s.hi + 1;
        }
        if (next <= sc->getSeqLength(r)) return false;
        // A node's positions only shrink as chords split: the walk from an index node starts
        // no lower than the node's first position now.
        auto it = matrix->refListIndex.find(r);
        if (it != matrix->refListIndex.end())
            for (ChordNodePtr cn : it->second) refs[size_t(r)].walkFrom.push_back(cn->getSeqAbsStart());
    }
    return true;
}

void MapChordKeys::add(int refId, int lo, int hi, std::vector<int>& keys) const {
    if (refId < 0 || size_t(refId) >= refs.size()) return;
    const Ref& ref = refs[size_t(refId)];
    // As mapFillRefCHAR and getSeqListAtPos find the node of lo - 1.
    const int pos = std::max(1, lo - 1);
    int from = 1;
    if (!ref.walkFrom.empty()) {
        size_t k = size_t(std::max(0, pos / ChordMatrix::REF_PIECE - 1));
        if (k >= ref.walkFrom.size()) k = ref.walkFrom.size() - 1;
        from = std::min(ref.walkFrom[k], pos);
    }
    const std::vector<Span>& spans = ref.spans;
    auto it = std::lower_bound(spans.begin(), spans.end(), from, [](const Span& s, int v) { return s.hi < v; });
    for (; it != spans.end() && it->lo <= hi; ++it) keys.push_back(it->key);
    if (it != spans.end()) keys.push_back(it->key);
}

class AlignMapUpdater::Worker : public Thread {
public:
    explicit Worker(AlignMapUpdater* u) : updater(u) {}
    void run() override { updater->work(); }
    AlignMapUpdater* updater;
};

namespace {
struct TurnArg {
    KeyOrderGate* gate;
    int64_t order;
};
// A chord id is taken only once every earlier read is applied: ids come in read order.
void waitTurn(void* arg) {
    TurnArg* t = static_cast<TurnArg*>(arg);
    t->gate->waitEarlier(t->order);
}
}  // namespace

AlignMapUpdater::AlignMapUpdater(AlignPhase* p, MapChordKeys* keys, int numThreads, size_t jobsHeld)
    : phase(p), chordKeys(keys), gate(keys->numKeys(), size_t(std::max(1, numThreads)), kSpan), tasks(kSpan),
      handBackAt(std::numeric_limits<int64_t>::max()), maxJobs(std::max<size_t>(1, jobsHeld)) {
    static_assert(kSpan < AlignMapStats::kRecords, "a read in flight holds a statistics record");
    static_assert(kAddRun <= kSpan, "a run of reads fits the window");
    runKeys.reserve(kAddRun);
    runSizes.reserve(kAddRun);
    const int n = std::max(1, numThreads);
    for (int i = 0; i < n; i++) {
        workers.push_back(new Worker(this));
        workers.back()->start();
    }
}

AlignMapUpdater::~AlignMapUpdater() {
    SAFE_ASSERT(retired == nextOrder);
    gate.close();
    for (Worker* w : workers) {
        w->join();
        delete w;
    }
    delete chordKeys;
}

void AlignMapUpdater::work() {
    // Test hook: VEL_TEST_MAP_UPDATE_DELAY_US=n pauses a random 0..n-1 microseconds before each
    // update, so that updates end in a shuffled order.
    TestDelay delay("VEL_TEST_MAP_UPDATE_DELAY_US");
    // Nodes a read's update deletes stay readable until that update ends.
    ChordNode::putJobList(ChordNode::getJobList());
    TurnArg turn{&gate, 0};
    ChordCache::NewIdHook& hook = *ChordCache::newIdHookBuf;
    hook.fn = waitTurn;
    hook.arg = &turn;
    AlignPhase::MapThreadState& state = *phase->mapThreadBuf;
    int64_t order = 0;
    bool have = gate.take(order);
    while (have) {
        MapReadTask* t = &tasks[size_t(order % int64_t(kSpan))];
        delay.pause();
        turn.order = order;
        state.record = t->record;
        state.effects = &t->effects;
        t->numGroups = _groups(t->job, t->elemFrom, t->elemTo, t->groups);
        t->groups.resize(t->numGroups);
        phase->mapUpdateSeq(t->seq, t->resolved, t->groups);
        t->job->updatesLeft.fetch_sub(1, std::memory_order_release);
        state.record = nullptr;
        state.effects = nullptr;
        ChordNode::putJobList(ChordNode::getJobList());
        // The task is the main thread's again once the gate counts it; the next ready read
        // comes with the finish when there is one.
        have = gate.finish(order, &order);
        // The searches need jobs to fill: one whose reads have all finished goes back at once.
        _tryHandBack();
        if (!have) have = gate.take(order);
    }
    hook.fn = nullptr;
    hook.arg = nullptr;
}

size_t AlignMapUpdater::_groups(const AlignMapJob* job, uint32_t from, uint32_t to,
                                std::vector<std::vector<DiffAlign*>>& groups) {
    size_t n = 0;
    for (std::vector<DiffAlign*>& g : groups) g.clear();
    for (uint32_t e = from; e < to; e++) {
        const OverlapVectorElement& el = job->overlapList[e];
        while (int(n) <= el.groupIndex) {
            if (groups.size() <= n) groups.emplace_back();
            n++;
        }
        groups[size_t(el.groupIndex)].push_back(el.align);
    }
    return n;
}

void AlignMapUpdater::findKeys(AlignMapJob* job) const {
    // The job's own groups are free once its search is done: they hold each read's in turn.
    std::vector<std::vector<DiffAlign*>>& groups = job->overlapGroups;
    std::vector<int>& keys = job->readKeys;
    keys.clear();
    job->readKeyEnd.clear();
    uint32_t from = 0;
    for (size_t k = 0; k < job->seqs.size(); k++) {
        const uint32_t to = job->readElemEnd[k];
        const size_t n = _groups(job, from, to, groups);
        from = to;
        const size_t first = keys.size();
        if (job->foundFlags[k]) {
            for (size_t g = 0; g < n; g++) {
                const DiffAlign* a = groups[g].empty() ? nullptr : groups[g][0];
                if (a == nullptr || !phase->mapIsApplied(groups, n, g)) continue;
                const int lo = std::min(a->subjStart, a->subjEnd), hi = std::max(a->subjStart, a->subjEnd);
                chordKeys->add(a->subjId, lo, hi, keys);
            }
            std::sort(keys.begin() + long(first), keys.end());
            keys.erase(std::unique(keys.begin() + long(first), keys.end()), keys.end());
        }
        job->readKeyEnd.push_back(uint32_t(keys.size()));
    }
    for (std::vector<DiffAlign*>& g : groups) g.clear();
}

void AlignMapUpdater::dispatch(AlignMapJob* job) {
    // Once its last read is handed out, an update thread may give the job back at once: it is
    // not read after that.
    const size_t numReads = job->seqs.size();
    size_t held = 0;
    {
        ThreadLock lock(jobsMutex);
        job->updatesLeft.store(int(numReads), std::memory_order_relaxed);
        jobs.push_back({job, nextOrder + int64_t(numReads)});
        held = jobs.size();
        if (held == 1) handBackAt.store(jobs.front().end);
    }
    for (size_t k = 0; k < numReads; k++) {
        const int64_t order = nextOrder;
        // Finished reads are retired a few at a time as they come (no lock: the gate's count
        // is atomic), each run published at once; the slot of this read is free once the read
        // a window back is. Reads go to the gate in runs, each before any wait.
        const int64_t finished = gate.finishedBelow();
        if (finished - retired >= kRetireRun) {
            _addRun();
            _retire(finished);
        }
        if (order - retired >= int64_t(kSpan)) {
            _addRun();
            _retireAll(order - int64_t(kSpan) + 1);
        }
        MapReadTask* t = &tasks[size_t(order % int64_t(kSpan))];
        t->job = job;
        t->seq = job->seqs[k];
        t->seqId = t->seq->getId();
        t->resolved = job->foundFlags[k];
        t->elemFrom = k == 0 ? 0 : job->readElemEnd[k - 1];
        t->elemTo = job->readElemEnd[k];
        const uint32_t keyFrom = k == 0 ? 0 : job->readKeyEnd[k - 1];
        t->keys = job->readKeys.data() + keyFrom;
        t->numKeys = job->readKeyEnd[k] - keyFrom;
        t->effects.clear();
        // Every retired record is published by now: the ring frees records while this waits.
        t->record = &phase->mapStats->begin(t->seqId, t->seq->getLength());
        nextOrder++;
        if (size_t(nextOrder - added) >= kAddRun) _addRun();
    }
    _addRun();
    _retire(gate.finishedBelow());
    // More jobs held would leave the searches none: wait for the oldest one's reads.
    if (held > maxJobs) {
        int64_t end = 0;
        {
            ThreadLock lock(jobsMutex);
            end = jobs.empty() ? 0 : jobs.front().end;
        }
        _retireAll(end);
        _handBack();
    }
}

void AlignMapUpdater::_addRun() {
    const size_t n = size_t(nextOrder - added);
    if (n == 0) return;
    runKeys.clear();
    runSizes.clear();
    for (int64_t o = added; o < nextOrder; o++) {
        const MapReadTask& t = tasks[size_t(o % int64_t(kSpan))];
        runKeys.push_back(t.keys);
        runSizes.push_back(t.numKeys);
    }
    // Each read is less than a window after the oldest unretired one: all fit.
    const size_t put = gate.tryAddRun(added, n, runKeys.data(), runSizes.data());
    SAFE_ASSERT(put == n);
    added += int64_t(put);
}

void AlignMapUpdater::drainAll() {
    _addRun();
    _retireAll(nextOrder);
    // An update thread may be handing the last jobs back: this waits for it.
    _handBack();
    SAFE_ASSERT(jobs.empty());
}

void AlignMapUpdater::_retireAll(int64_t order) {
    while (retired < order) _retire(gate.waitFinishedBelow(order));
}

void AlignMapUpdater::_retire(int64_t upTo) {
    if (upTo <= retired) return;
    const int64_t from = retired;
    for (; retired < upTo; retired++) {
        MapReadTask& t = tasks[size_t(retired % int64_t(kSpan))];
        phase->mapRetireRead(t.seqId, t.effects, t.record);
        t.record = nullptr;
    }
    phase->mapStats->publish(size_t(upTo - from));
}

void AlignMapUpdater::_tryHandBack() {
    // One thread at a time: the others go on updating rather than queue for the lock.
    while (gate.finishedBelow() >= handBackAt.load() && !handingBack.exchange(true)) {
        _handBack();
        handingBack.exchange(false);  // a read-modify-write: sees the finishes of those turned away
    }
}

void AlignMapUpdater::_handBack() {
    ThreadLock lock(jobsMutex);
    const int64_t finished = gate.finishedBelow();
    while (!jobs.empty() && jobs.front().end <= finished) {
        // Its reads and alignments are the searches' again: no update may still read them.
        SAFE_ASSERT(jobs.front().job->updatesLeft.load(std::memory_order_acquire) == 0);
        phase->mapJobDone(jobs.front().job);
        jobs.pop_front();
    }
    handBackAt.store(jobs.empty() ? std::numeric_limits<int64_t>::max() : jobs.front().end);
}
