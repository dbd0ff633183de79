#include "phases/AlignMapUpdater.h"

#include <algorithm>
#include <cstdlib>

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

AlignMapUpdater::AlignMapUpdater(AlignPhase* p, MapChordKeys* keys, int numThreads)
    : phase(p), chordKeys(keys), gate(keys->numKeys(), size_t(std::max(1, numThreads)), 64) {
    // Reads in flight can only wait on earlier ones, and each has a thread: no read waits for
    // a thread held by a later read.
    const int n = std::max(1, numThreads);
    for (int i = 0; i < 64 + n; i++) freeTasks.push_back(new MapReadTask());
    for (int i = 0; i < n; i++) {
        workers.push_back(new Worker(this));
        workers.back()->start();
    }
}

AlignMapUpdater::~AlignMapUpdater() {
    SAFE_ASSERT(pending.empty());
    queue.close();
    for (Worker* w : workers) {
        w->join();
        delete w;
    }
    for (MapReadTask* t : freeTasks) delete t;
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
    MapReadTask* t = nullptr;
    while (queue.get(t)) {
        delay.pause();
        turn.order = t->order;
        state.record = t->record;
        state.effects = &t->effects;
        t->groups.resize(t->numGroups);
        phase->mapUpdateSeq(t->seq, t->resolved, t->groups);
        state.record = nullptr;
        state.effects = nullptr;
        ChordNode::putJobList(ChordNode::getJobList());
        // The task is the main thread's again once the gate counts it.
        gate.finish(t->order, t->keys.data(), t->keys.size());
    }
    hook.fn = nullptr;
    hook.arg = nullptr;
}

MapReadTask* AlignMapUpdater::_freeTask() {
    while (freeTasks.empty()) _retire(true);
    MapReadTask* t = freeTasks.back();
    freeTasks.pop_back();
    return t;
}

void AlignMapUpdater::_keys(MapReadTask& t) {
    t.keys.clear();
    if (!t.resolved || t.numGroups == 0) return;
    for (size_t g = 0; g < t.numGroups; g++) {
        const DiffAlign* a = t.groups[g].empty() ? nullptr : t.groups[g][0];
        if (a == nullptr || !phase->mapIsApplied(t.groups, t.numGroups, g)) continue;
        const int lo = std::min(a->subjStart, a->subjEnd), hi = std::max(a->subjStart, a->subjEnd);
        chordKeys->add(a->subjId, lo, hi, t.keys);
    }
    std::sort(t.keys.begin(), t.keys.end());
    t.keys.erase(std::unique(t.keys.begin(), t.keys.end()), t.keys.end());
}

void AlignMapUpdater::dispatch(AlignMapJob* job) {
    // Once its last read is handed out, the job may be retired and handed out again at once:
    // it is not read after that.
    const size_t numReads = job->seqs.size();
    jobs.emplace_back(job, numReads);
    size_t e = 0;
    for (size_t k = 0; k < numReads; k++) {
        MapReadTask* t = _freeTask();
        t->order = nextOrder++;
        t->job = job;
        t->seq = job->seqs[k];
        t->resolved = job->foundFlags[k];
        t->numGroups = 0;
        for (std::vector<DiffAlign*>& g : t->groups) g.clear();
        for (; e < job->overlapList.size() && job->overlapList[e].seqIndex == int(k); e++) {
            const OverlapVectorElement& el = job->overlapList[e];
            while (int(t->numGroups) <= el.groupIndex) {
                if (t->groups.size() <= t->numGroups) t->groups.emplace_back();
                t->numGroups++;
            }
            t->groups[size_t(el.groupIndex)].push_back(el.align);
        }
        _keys(*t);
        t->effects.clear();
        while (!gate.tryAdmit(t->order, t->keys.data(), t->keys.size())) {
            _retire(false);
            if (!gate.tryAdmit(t->order, t->keys.data(), t->keys.size())) {
                gate.waitFinish();
                continue;
            }
            break;
        }
        t->record = &phase->mapStats->begin(t->seq->getId(), t->seq->getLength());
        pending.push_back(t);
        queue.put(t);
        _retire(false);
    }
    // A job whose reads are all retired goes back at once.
    _retire(false);
}

void AlignMapUpdater::drainAll() {
    while (!pending.empty()) _retire(true);
}

void AlignMapUpdater::_retire(bool wait) {
    bool retired = false;
    for (;;) {
        while (!pending.empty() && gate.finishedBefore(pending.front()->order + 1)) {
            MapReadTask* t = pending.front();
            pending.pop_front();
            _retireOne(t);
            retired = true;
        }
        if (retired || !wait || pending.empty()) break;
        gate.waitFinish();
    }
    while (!jobs.empty() && jobs.front().second == 0) {
        AlignMapJob* job = jobs.front().first;
        jobs.pop_front();
        phase->mapJobDone(job);
    }
}

void AlignMapUpdater::_retireOne(MapReadTask* t) {
    phase->mapRetireRead(t->seq->getId(), t->effects, t->record);
    for (auto& j : jobs)
        if (j.first == t->job) {
            SAFE_ASSERT(j.second > 0);
            j.second--;
            break;
        }
    t->record = nullptr;
    freeTasks.push_back(t);
}
