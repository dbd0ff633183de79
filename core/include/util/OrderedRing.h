#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "util/Failure.h"
#include "util/ThreadCondition.h"
#include "util/ThreadLock.h"
#include "util/ThreadMutex.h"

/// A ring of recycled records passed from one producer thread through one or more consumer
/// stages, each on a thread of its own, in the order they were filled: stage 0 takes published
/// records, each later stage those the stage before it released, and a record is the
/// producer's again once the last stage releases it. The producer blocks while every record is
/// in use; a consumer sleeps until enough records wait for it (or a drain, the close or a
/// waiting producer asks for them), and the producer is woken once enough are free, so that a
/// busy side rarely wakes the other. The producer takes the lock only once per run of records it
/// saw free, and a consumer may take a run of records at once, so that the lock is rarely
/// contended.
template <class T>
class OrderedRing {
public:
    static constexpr size_t kMaxStages = 4;

    /// `size` records; a consumer is woken once `wakeBatch` of them wait (at least 1).
    explicit OrderedRing(size_t size, size_t wakeBatch = 1, size_t numStages = 1)
        : slots(size < 1 ? 1 : size), batch(wakeBatch < 1 ? 1 : wakeBatch),
          stages(numStages < 1 ? 1 : numStages > kMaxStages ? kMaxStages : numStages), freed(mutex) {
        if (batch > slots.size()) batch = slots.size();
        for (size_t i = 0; i < stages; i++) conds[i] = new ThreadCondition(mutex);
    }
    ~OrderedRing() {
        for (size_t i = 0; i < stages; i++) delete conds[i];
    }
    OrderedRing(const OrderedRing&) = delete;
    OrderedRing& operator=(const OrderedRing&) = delete;

    size_t size() const { return slots.size(); }
    size_t numStages() const { return stages; }

    // --- producer ---
    /// The next record to fill, waiting while the ring is full. The record holds whatever its
    /// last use left in it. Several records may be held at once; they are published in the
    /// order they were acquired.
    T& acquire() {
        if (freeAhead == 0) {
            ThreadLock lock(mutex);
            while (acquired - released[stages - 1] >= slots.size()) {
                producerWaits = true;
                _wakeConsumers();
                freed.wait();
            }
            producerWaits = false;
            freeAhead = slots.size() - size_t(acquired - released[stages - 1]);
        }
        freeAhead--;
        return slots[size_t(acquired++ % slots.size())];
    }
    /// Hands the oldest `n` records acquired and not yet published to the first stage.
    void publish(size_t n = 1) {
        ThreadLock lock(mutex);
        SAFE_ASSERT(filled + n <= acquired);
        filled += n;
        _wakeStage(0);
    }
    /// Waits until the last stage has released every published record.
    void drain() {
        ThreadLock lock(mutex);
        while (released[stages - 1] < filled) {
            producerWaits = true;
            urgent = true;
            _wakeConsumers();
            freed.wait();
        }
        producerWaits = false;
        urgent = false;
    }
    /// No more records: a stage's take fails once it has taken every published one.
    void close() {
        ThreadLock lock(mutex);
        closed = true;
        _wakeConsumers();
    }

    // --- consumers ---
    /// The oldest record waiting for the stage, waiting for it; null once closed and every
    /// published record has passed the stage.
    T* take(size_t stage = 0) {
        T* rec = nullptr;
        return take(stage, &rec, 1) == 1 ? rec : nullptr;
    }
    /// The same for up to `max` of the oldest records waiting (at least one): their count, the
    /// records in `recs` oldest first; 0 once closed and every published record has passed.
    size_t take(size_t stage, T** recs, size_t max) {
        ThreadLock lock(mutex);
        SAFE_ASSERT(stage < stages && max > 0);
        uint64_t avail;
        for (;;) {
            avail = _avail(stage);
            if (taken[stage] < avail && (closed || urgent || producerWaits || avail - taken[stage] >= batch)) break;
            if (closed && taken[stage] == filled) return 0;
            waits[stage] = true;
            conds[stage]->wait();
            waits[stage] = false;
        }
        size_t n = 0;
        for (; n < max && taken[stage] < avail; n++) recs[n] = &slots[size_t(taken[stage]++ % slots.size())];
        return n;
    }
    /// Passes the stage's oldest `n` taken records on: to the next stage, or back to the producer.
    void release(size_t stage = 0, size_t n = 1) {
        ThreadLock lock(mutex);
        SAFE_ASSERT(stage < stages && released[stage] + n <= taken[stage]);
        released[stage] += n;
        if (stage + 1 < stages) {
            _wakeStage(stage + 1);
            return;
        }
        // The producer wants a batch of free records, or everything published run.
        if (producerWaits &&
            (slots.size() - (acquired - released[stage]) >= batch || released[stage] == filled))
            freed.signal();
    }

private:
    std::vector<T> slots;
    size_t batch;
    size_t stages;
    uint64_t acquired = 0;   ///< records handed to the producer; written by it alone, read by
                             ///< others only while it waits
    size_t freeAhead = 0;    ///< the producer's: records it may still acquire without the lock
    uint64_t filled = 0;                 ///< records published
    uint64_t taken[kMaxStages] = {};     ///< per stage: records handed to it
    uint64_t released[kMaxStages] = {};  ///< per stage: records it passed on
    bool waits[kMaxStages] = {};         ///< per stage: its consumer sleeps
    bool closed = false;
    bool urgent = false;         ///< a drain waits: every published record is wanted now
    bool producerWaits = false;  ///< the producer waits for released records
    ThreadMutex mutex;           ///< guards everything above but the records' contents
    ThreadCondition* conds[kMaxStages] = {};  ///< per stage: records for it, a drain, or the close
    ThreadCondition freed;                    ///< records released by the last stage

    uint64_t _avail(size_t stage) const { return stage == 0 ? filled : released[stage - 1]; }
    void _wakeStage(size_t stage) {
        if (waits[stage] && (closed || urgent || producerWaits || _avail(stage) - taken[stage] >= batch))
            conds[stage]->signal();
    }
    void _wakeConsumers() {
        for (size_t i = 0; i < stages; i++)
            if (waits[i]) conds[i]->signal();
    }
};
