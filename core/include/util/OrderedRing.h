#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "util/Failure.h"
#include "util/ThreadCondition.h"
#include "util/ThreadLock.h"
#include "util/ThreadMutex.h"

/// A ring of recycled records passed from one producer thread to one consumer thread in the
/// order they were filled. The producer blocks while every record is in use; the consumer
/// sleeps until enough records wait (or a drain or the close asks for them), so that a busy
/// producer rarely wakes it.
template <class T>
class OrderedRing {
public:
    /// `size` records; the consumer is woken once `wakeBatch` of them wait (at least 1).
    explicit OrderedRing(size_t size, size_t wakeBatch = 1)
        : slots(size < 1 ? 1 : size), batch(wakeBatch < 1 ? 1 : wakeBatch), changed(mutex), freed(mutex) {
        if (batch > slots.size()) batch = slots.size();
    }
    OrderedRing(const OrderedRing&) = delete;
    OrderedRing& operator=(const OrderedRing&) = delete;

    size_t size() const { return slots.size(); }

    // --- producer ---
    /// The next record to fill, waiting while the ring is full. The record holds whatever its
    /// last use left in it. Several records may be held at once; they are published in the
    /// order they were acquired.
    T& acquire() {
        ThreadLock lock(mutex);
        while (acquired - released >= slots.size()) {
            producerWaits = true;
            _wakeConsumer();
            freed.wait();
        }
        producerWaits = false;
        return slots[size_t(acquired++ % slots.size())];
    }
    /// Hands the oldest `n` records acquired and not yet published to the consumer.
    void publish(size_t n = 1) {
        ThreadLock lock(mutex);
        SAFE_ASSERT(filled + n <= acquired);
        filled += n;
        if (consumerWaits && filled - taken >= batch) _wakeConsumer();
    }
    /// Waits until the consumer has released every published record.
    void drain() {
        ThreadLock lock(mutex);
        while (released < filled) {
            producerWaits = true;
            urgent = true;
            _wakeConsumer();
            freed.wait();
        }
        producerWaits = false;
        urgent = false;
    }
    /// No more records: the consumer's take fails once it has taken every published one.
    void close() {
        ThreadLock lock(mutex);
        closed = true;
        _wakeConsumer();
    }

    // --- consumer ---
    /// The oldest published record not yet taken, waiting for it; null once closed and empty.
    T* take() {
        ThreadLock lock(mutex);
        while (taken == filled || (!closed && !urgent && filled - taken < batch && !producerWaits)) {
            if (closed && taken == filled) return nullptr;
            consumerWaits = true;
            changed.wait();
            consumerWaits = false;
        }
        return &slots[size_t(taken++ % slots.size())];
    }
    /// Gives the oldest taken record back to the producer.
    void release() {
        ThreadLock lock(mutex);
        released++;
        if (producerWaits) freed.signal();
    }

private:
    std::vector<T> slots;
    size_t batch;
    uint64_t acquired = 0;  ///< records handed to the producer
    uint64_t filled = 0;    ///< records published
    uint64_t taken = 0;     ///< records handed to the consumer
    uint64_t released = 0;  ///< records given back
    bool closed = false;
    bool urgent = false;         ///< a drain waits: every published record is wanted now
    bool producerWaits = false;  ///< the producer waits for a released record
    bool consumerWaits = false;
    ThreadMutex mutex;           ///< guards everything above but the records' contents
    ThreadCondition changed;     ///< records published, a drain, or the close
    ThreadCondition freed;       ///< a record released

    void _wakeConsumer() {
        if (consumerWaits) changed.signal();
    }
};
