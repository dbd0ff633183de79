#pragma once
#include <map>
#include <utility>
#include <vector>

#include "util/Failure.h"

/// Min-heap of items with priorities, with an index from each item to its slot, so that an
/// item's presence and priority can be read and its priority changed. Ties: sifting stops at
/// an equal priority, and of two equal children the left one rises.
template <class Item, class Priority>
class FlexHeap {
public:
    int size;                                      ///< items in slots 1..size
    std::vector<std::pair<Priority, Item>> heap;   ///< slot 0 unused; capacity + 1 slots
    std::map<Item, int> positions;                 ///< slot of every item present

    explicit FlexHeap(int capacity)
        : size(0),
          heap((size_t)(capacity > 0 ? capacity : 0) + 1, std::make_pair(Priority(), Item())) {}

    bool isEmpty() const { return size == 0; }
    bool isFull() const { return (size_t)size + 1 == heap.size(); }
    bool hasItem(const Item& item) const { return positions.count(item) != 0; }

    /// Adds an item that is not present; a full heap doubles its slots.
    void insert(const Item& item, const Priority& p) {
        if (hasItem(item)) {
            SAFE_ASSERT(false);
            return;
        }
        if (isFull()) heap.resize(heap.size() * 2, std::make_pair(Priority(), Item()));
        size++;
        heap[(size_t)size] = std::make_pair(p, item);
        percolateUp(size);
    }

    void findMin(Item& item, Priority& p) const {
        if (isEmpty()) {
            SAFE_ASSERT(false);
            return;
        }
        p = heap[1].first;
        item = heap[1].second;
    }

    void deleteMin() {
        if (isEmpty()) {
            SAFE_ASSERT(false);
            return;
        }
        positions.erase(heap[1].second);
        heap[1] = heap[(size_t)size];
        size--;
        if (size > 0) {
            positions[heap[1].second] = 1;
            percolateDown(1);
        }
    }

    void deleteMin(Item& item, Priority& p) {
        findMin(item, p);
        deleteMin();
    }

    const Priority& getPriority(const Item& item) const {
        auto it = positions.find(item);
        if (it == positions.end()) {
            SAFE_ASSERT(false);
            return heap[0].first;
        }
        return heap[(size_t)it->second].first;
    }

    void changePriority(const Item& item, const Priority& p) {
        auto it = positions.find(item);
        if (it == positions.end()) {
            SAFE_ASSERT(false);
            return;
        }
        const int slot = it->second;
        const Priority old = heap[(size_t)slot].first;
        if (p == old) return;
        heap[(size_t)slot].first = p;
        if (old > p)
            percolateUp(slot);
        else
            percolateDown(slot);
    }

    void percolateUp(int k) {
        std::pair<Priority, Item> x = heap[(size_t)k];
        while (k >= 2 && x.first < heap[(size_t)(k / 2)].first) {
            heap[(size_t)k] = heap[(size_t)(k / 2)];
            positions[heap[(size_t)k].second] = k;
            k /= 2;
        }
        heap[(size_t)k] = x;
        positions[x.second] = k;
    }

    void percolateDown(int k) {
        std::pair<Priority, Item> x = heap[(size_t)k];
        while (2 * k <= size) {
            int c = 2 * k;
            if (c != size && heap[(size_t)c].first > heap[(size_t)(c + 1)].first) c++;
            if (!(x.first > heap[(size_t)c].first)) break;
            heap[(size_t)k] = heap[(size_t)c];
            positions[heap[(size_t)k].second] = k;
            k = c;
        }
        heap[(size_t)k] = x;
        positions[x.second] = k;
    }
};
