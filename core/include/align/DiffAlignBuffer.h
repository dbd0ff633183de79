#pragma once
#include <deque>
#include <vector>

#include "align/DiffAlign.h"
#include "util/ThreadMutex.h"

/// Pool of DiffAlign records for one owner (one thread). Records handed out stay valid until
/// the owner's next reset(); pools exchange surplus records through a process-wide free list.
class DiffAlignBuffer {
public:
    int usedCount;                   ///< records of `records` handed out since the last reset
    std::deque<DiffAlign*> records;  ///< every record the pool owns; [0, usedCount) in use
    std::vector<DiffAlign*> freeList;  ///< records given back during the current query

    static ThreadMutex mutex;                     ///< guards globalFreeList
    static std::vector<DiffAlign*> globalFreeList;  ///< records of no pool, owned by the list

    DiffAlignBuffer() : usedCount(0) {}
    /// Frees the pool's records and every record on the process-wide free list.
    ~DiffAlignBuffer();
    DiffAlignBuffer(const DiffAlignBuffer&) = delete;
    DiffAlignBuffer& operator=(const DiffAlignBuffer&) = delete;

    /// A cleared record; grows the pool by 1000 records when all are in use.
    DiffAlign* newDiffAlign();
    /// Gives back a record handed out during the current query; it is handed out next.
    void release(DiffAlign* a) { freeList.push_back(a); }
    /// Recycles every record; keeps at most 1000 and moves the rest to the shared list.
    void reset();
};
