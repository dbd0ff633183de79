#pragma once
#include <atomic>
#include <cstdint>
#include <new>
#include <vector>

#include "util/Failure.h"
#include "util/IntNull.h"
#include "util/ThreadLock.h"
#include "util/ThreadMutex.h"
#include "util/threadstatic.h"

/// 32-bit handle of a pooled chord-graph record: page number in the high 16 bits, index in
/// the page in the low 16 bits; INTNULL is the null handle. Records live in pages of 65536
/// that never move or go back to the system; each thread hands out and takes back records
/// through its own free list and touches the shared list (under the type's mutex) only in
/// batches of 8192.
template <class T>
class Ptr {
public:
    static constexpr uint32_t PAGE_SIZE = 65536;
    static constexpr uint32_t PAGE_TABLE_SIZE = 65536;
    static constexpr uint32_t MAX_PAGES = 65534;      ///< pages 0..65533: no handle reaches INTNULL
    static constexpr size_t FILL_BELOW = 8192;        ///< shared list topped up below this
    static constexpr size_t BATCH = 8192;             ///< handles moved per batch
    static constexpr size_t RETURN_ABOVE = 16384;     ///< thread list given back above this

    uint32_t val;

    Ptr() : val(uint32_t(INTNULL)) {}
    Ptr(char* s) : val(uint32_t(INTNULL)) { SAFE_ASSERT(s == __null); }
    explicit Ptr(uint32_t v) : val(v) {}
    Ptr& operator=(const char* s) {
        SAFE_ASSERT(s == __null);
        val = uint32_t(INTNULL);
        return *this;
    }

    T* operator->() const { return &pages[val >> 16][val & 0xffff]; }
    T& operator*() const { return pages[val >> 16][val & 0xffff]; }
    /// The record's address (no null check).
    T* getNode() const { return operator->(); }
    bool isNull() const { return val == uint32_t(INTNULL); }
    uint32_t getVal() const { return val; }

    bool operator==(const Ptr& o) const { return val == o.val; }
    bool operator!=(const Ptr& o) const { return val != o.val; }
    bool operator<(const Ptr& o) const { return val < o.val; }

    /// A free record of T for the calling thread; the caller initialises it.
    static Ptr alloc() {
        std::vector<uint32_t>& list = *freeListBuf;
        if (list.empty()) {
            ThreadLock lock(mutex);
            if (commonFreeList.size() < FILL_BELOW) makePage();
            fillFreeList(list);
        }
        Ptr p(list.back());
        list.pop_back();
        return p;
    }

    /// Gives the record back to the calling thread's free list; the handle becomes null.
    void free() {
        release(*this);
        val = uint32_t(INTNULL);
    }

    /// The release rule without touching a caller's variable.
    static void release(Ptr p) {
        std::vector<uint32_t>& list = *freeListBuf;
        list.push_back(p.val);
        if (list.size() > RETURN_ABOVE) {
            ThreadLock lock(mutex);
            unfillFreeList(list);
        }
    }

    /// Moves a batch from the end of the shared list to the thread's list (mutex held).
    static void fillFreeList(std::vector<uint32_t>& freeList) {
        if (freeList.capacity() < RETURN_ABOVE + 1) freeList.reserve(RETURN_ABOVE + 1);
        for (size_t i = 0; i < BATCH; i++) {
            SAFE_ASSERT(commonFreeList.size() > 0);
            if (commonFreeList.empty()) return;
            freeList.push_back(commonFreeList.back());
            commonFreeList.pop_back();
        }
    }

    /// Moves a batch from the end of the thread's list to the shared list (mutex held).
    static void unfillFreeList(std::vector<uint32_t>& freeList) {
        for (size_t i = 0; i < BATCH; i++) {
            SAFE_ASSERT(freeList.size() > 0);
            if (freeList.empty()) return;
            commonFreeList.push_back(freeList.back());
            freeList.pop_back();
        }
    }

    /// Makes one page and appends its handles in ascending order to the shared list (mutex held).
    static void makePage() {
        uint32_t n = numPages.load(std::memory_order_relaxed);
        if (n >= MAX_PAGES) {
            die("Error:  The computation ran out of memory and is unable to continue.\n");
            return;
        }
        if (pages == nullptr) {
            pages = static_cast<T**>(safeMalloc(sizeof(T*) * PAGE_TABLE_SIZE));
            for (uint32_t i = 0; i < PAGE_TABLE_SIZE; i++) pages[i] = nullptr;
        }
        pages[n] = new T[PAGE_SIZE];
        commonFreeList.reserve(commonFreeList.size() + PAGE_SIZE);
        for (uint32_t i = 0; i < PAGE_SIZE; i++) commonFreeList.push_back(n * PAGE_SIZE + i);
        numPages.store(n + 1, std::memory_order_release);
    }

    static inline T** pages = nullptr;
    static inline std::atomic<uint32_t> numPages{0};
    static inline std::vector<uint32_t> commonFreeList;
    static inline ThreadMutex mutex;
    static inline threadstatic<std::vector<uint32_t>> freeListBuf;
};

/// Comparison with the null literal only: equal exactly for INTNULL.
template <class T>
bool operator==(const Ptr<T>& p, const char* s) {
    SAFE_ASSERT(s == __null);
    return p.val == uint32_t(INTNULL);
}
template <class T>
bool operator!=(const Ptr<T>& p, const char* s) {
    SAFE_ASSERT(s == __null);
    return p.val != uint32_t(INTNULL);
}
