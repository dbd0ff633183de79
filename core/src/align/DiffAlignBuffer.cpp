#include "align/DiffAlignBuffer.h"

#include <algorithm>

#include "util/ThreadLock.h"

namespace {
const size_t kBlock = 1000;  // records added per refill and kept across reset()
}

ThreadMutex DiffAlignBuffer::mutex;
std::vector<DiffAlign*> DiffAlignBuffer::globalFreeList;

DiffAlignBuffer::~DiffAlignBuffer() {
    for (DiffAlign* a : records) delete a;
    records.clear();
    {
        ThreadLock lock(mutex);
        while (!globalFreeList.empty()) {
            delete globalFreeList.back();
            globalFreeList.pop_back();
        }
    }
    freeList.clear();
}

DiffAlign* DiffAlignBuffer::newDiffAlign() {
    DiffAlign* a;
    if (!freeList.empty()) {
        a = freeList.back();
        freeList.pop_back();
    } else {
        if ((size_t)usedCount == records.size()) {
            // One batch from the shared list (last in, first out): the lock is held for a block
            // copy only, here and in reset.
            size_t added = 0;
            {
                ThreadLock lock(mutex);
                added = std::min(kBlock, globalFreeList.size());
                records.insert(records.end(), globalFreeList.rbegin(), globalFreeList.rbegin() + long(added));
                globalFreeList.resize(globalFreeList.size() - added);
            }
            for (; added < kBlock; added++) records.push_back(new DiffAlign());
        }
        a = records[usedCount++];
    }
    a->clear();
    return a;
}

void DiffAlignBuffer::reset() {
    usedCount = 0;
    freeList.clear();
    if (records.size() > kBlock) {
        ThreadLock lock(mutex);
        globalFreeList.insert(globalFreeList.end(), records.rbegin(), records.rend() - long(kBlock));
        records.resize(kBlock);
    }
}
