#pragma once
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "util/Failure.h"
#include "util/Thread.h"

/// What the seed tables share: entries kept in three parallel arrays (key, id, position), the
/// in-place radix exchange sort over them, the order check, the 65,536-bucket prefix index and
/// the capacity growth steps. Each table keeps its own field widths, buckets and searches.
namespace seedindex {

constexpr uint64_t LISTSIZE = 65536;  ///< buckets of the prefix index

/// Capacity after one growth step from c entries.
inline uint64_t grownCapacity(uint64_t c) {
    if (c > 9999999) return c + 5000000;
    if (c > 999999) return c + 3000000;
    if (c > 99999) return c + 500000;
    if (c >= 10000) return 2 * c;
    return 20000;
}

/// Threads a large table may sort on: the project's CPU setting, or every online processor
/// when it is 0.
inline int sortThreadsFor(int numCPU) {
    if (numCPU > 0) return numCPU;
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 1;
}

/// The three parallel entry arrays of one table at their stored widths.
template <class K, class I, class P>
struct Columns {
    K* key;
    I* id;
    P* pos;

    void swap(int64_t a, int64_t b) const {
        std::swap(key[a], key[b]);
        std::swap(id[a], id[b]);
        std::swap(pos[a], pos[b]);
    }
};

/// Entries [lo, hi] still to be partitioned on `bit` and the bits below it.
struct SortRange {
    int64_t lo, hi;
    int bit;
};

/// Splits [lo, hi] into entries with `bit` clear, [lo, j], and set, [i, hi] (i = j + 1): the
/// exchange scan from both ends, pairing the k-th set entry from the left with the k-th clear
/// entry from the right. Long ranges find those entries in blocks without branching on the key
/// bits and make the very same exchanges; the scan finishes what is left.
template <class K, class I, class P>
inline void partition(const Columns<K, I, P>& c, int64_t lo, int64_t hi, int bit, int64_t& i, int64_t& j) {
    const K mask = K(1) << bit;
    constexpr int B = 64;
    int64_t l = lo, r = hi;  // [l, r]: not yet looked at, apart from the pending offsets
    uint8_t offL[B], offR[B];
    int numL = 0, numR = 0, startL = 0, startR = 0;
    while (r - l + 1 >= 2 * B) {
        if (numL == 0) {
            startL = 0;
            for (int k = 0; k < B; k++) {
                offL[numL] = uint8_t(k);
                numL += (c.key[l + k] & mask) != 0;
            }
        }
        if (numR == 0) {
            startR = 0;
            for (int k = 0; k < B; k++) {
                offR[numR] = uint8_t(k);
                numR += (c.key[r - k] & mask) == 0;
            }
        }
        const int n = numL < numR ? numL : numR;
        for (int k = 0; k < n; k++) c.swap(l + offL[startL + k], r - offR[startR + k]);
        numL -= n;
        numR -= n;
        startL += n;
        startR += n;
        if (numL == 0) l += B;
        if (numR == 0) r -= B;
    }
    // Entries left of i are clear and right of j set; a pending block resumes at its first
    // unpaired entry.
    i = numL > 0 ? l + offL[startL] : l;
    j = numR > 0 ? r - offR[startR] : r;
    while (i <= j) {
        while (i <= j && (c.key[i] & mask) == 0) ++i;
        while (j >= i && (c.key[j] & mask) != 0) --j;
        if (i < j) c.swap(i++, j--);
    }
}

/// Radix exchange sort of one range, most significant bit first, with a fixed stack: it never
/// holds more than one range per bit plus one.
template <class K, class I, class P>
void sortRange(const Columns<K, I, P>& c, SortRange top) {
    SortRange stack[8 * sizeof(K) + 2];
    int depth = 0;
    stack[depth++] = top;
    while (depth > 0) {
        const SortRange r = stack[--depth];
        if (r.hi - r.lo == 1) {
            // Two entries: the partition on their highest differing bit exchanges them exactly
            // when they are out of order, and equal keys are never exchanged.
            if (c.key[r.lo] > c.key[r.hi]) c.swap(r.lo, r.hi);
            continue;
        }
        int bit = r.bit;
        if (r.hi - r.lo < 64) {
            // Partitions on bits that every key of the range shares move nothing: go straight to
            // the highest bit where the keys differ, and stop at once for a run of equal keys.
            K diff = 0;
            for (int64_t k = r.lo + 1; k <= r.hi; k++) diff |= c.key[k] ^ c.key[r.lo];
            diff &= bit + 1 < int(8 * sizeof(K)) ? (K(1) << (bit + 1)) - 1 : ~K(0);
            if (diff == 0) continue;
            while ((diff >> bit) == 0) --bit;
        }
        int64_t i, j;
        partition(c, r.lo, r.hi, bit, i, j);
        if (bit > 0) {
            if (r.lo < j) stack[depth++] = {r.lo, j, bit - 1};
            if (i < r.hi) stack[depth++] = {i, r.hi, bit - 1};
        }
    }
}

/// One sorting thread: takes ranges from a shared list until it is used up.
template <class K, class I, class P>
class SortWorker : public Thread {
public:
    const Columns<K, I, P>* cols = nullptr;
    const std::vector<SortRange>* ranges = nullptr;
    std::atomic<size_t>* next = nullptr;

    void run() override {
        for (size_t k = next->fetch_add(1); k < ranges->size(); k = next->fetch_add(1)) sortRange(*cols, (*ranges)[k]);
    }
};

/// Sorts entries [0, n) by their key bits topBit..0. Ranges split off by the top bits are
/// independent, so with threads > 1 a large table sorts them side by side: the order is the
/// same as on one thread, equal keys included.
template <class K, class I, class P>
void radixSort(const Columns<K, I, P>& c, uint64_t n, int topBit, int threads) {
    if (n < 2) return;
    const SortRange whole{0, int64_t(n) - 1, topBit};
    if (threads <= 1 || n < (uint64_t(1) << 16)) {
        sortRange(c, whole);
        return;
    }
    // Split breadth first until there are plenty of ranges for the threads to share.
    std::vector<SortRange> ranges{whole}, split;
    while (ranges.size() < size_t(threads) * 16) {
        split.clear();
        bool any = false;
        for (const SortRange& r : ranges) {
            if (r.bit < 0 || r.hi - r.lo < 4096) {
                split.push_back(r);
                continue;
            }
            int64_t i, j;
            partition(c, r.lo, r.hi, r.bit, i, j);
            any = true;
            if (r.bit == 0) continue;
            if (r.lo < j) split.push_back({r.lo, j, r.bit - 1});
            if (i < r.hi) split.push_back({i, r.hi, r.bit - 1});
        }
        ranges.swap(split);
        if (!any) break;
    }
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const SortRange& a, const SortRange& b) { return a.hi - a.lo > b.hi - b.lo; });
    std::atomic<size_t> next{0};
    std::vector<SortWorker<K, I, P>*> workers;
    for (int t = 0; t < threads; t++) {
        auto* w = new SortWorker<K, I, P>();
        w->cols = &c;
        w->ranges = &ranges;
        w->next = &next;
        w->start();
        workers.push_back(w);
    }
    for (auto* w : workers) {
        w->join();
        delete w;
    }
}

/// Ends the run through `fatal` when any key is greater than the next one.
template <class K>
void checkOrder(const K* keys, uint64_t n) {
    for (uint64_t k = 0; k + 1 < n; k++)
        if (keys[k] > keys[k + 1]) {
            fatal("Error:  Incorrect sorting of seed list.\n");
            return;
        }
}

/// Fills slots entries: entry b is the first entry whose key shifted right by `shift` is at
/// least b, or n - 1 when there is none. An empty table gets 0 everywhere, so that a search
/// never starts beyond the entries.
template <class K>
void makeBucketIndex(const K* keys, uint64_t n, int shift, uint64_t* index, uint64_t slots) {
    uint64_t k = 0;
    for (uint64_t b = 0; b < slots; b++) {
        while (k < n && uint64_t(keys[k] >> shift) < b) ++k;
        index[b] = k < n ? k : (n == 0 ? 0 : n - 1);
    }
}

}  // namespace seedindex
