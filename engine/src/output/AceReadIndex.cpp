/*
 * Keeps a chained hash index from integer keys to read entries, in which a key may occur more than
 * once. Nodes sit in one vector and link by index, with a negative index ending a chain, so growth
 * of the vector breaks no link. Insertion grows the buckets first, then links the node.
 */
#include "output/AceReadIndex.h"

#include <algorithm>

namespace {

const size_t kSizes[] = {53ul,        97ul,         193ul,        389ul,       769ul,       1543ul,
                         3079ul,      6151ul,       12289ul,      24593ul,     49157ul,     98317ul,
                         196613ul,    393241ul,     786433ul,     1572869ul,   3145739ul,   6291469ul,
                         12582917ul,  25165843ul,   50331653ul,   100663319ul, 201326611ul, 402653189ul,
                         805306457ul, 1610612741ul, 3221225473ul, 4294967291ul};

}  // namespace

size_t AceReadIndex::nextSize(size_t n) {
    const size_t* end = kSizes + sizeof kSizes / sizeof kSizes[0];
    const size_t* p = std::lower_bound(kSizes, end, n);
    // A request of 54 gives 97; one beyond the table gives its last entry.
    return p == end ? end[-1] : *p;
}

void AceReadIndex::rehash(size_t n) {
    const size_t old = buckets_.size();
    if (n <= old) return;
    const size_t size = nextSize(n);
    if (size <= old) return;
    scratch_.assign(size, -1);
    for (size_t b = 0; b < old; b++) {
        // Each head moves to the front of its new chain, so nodes that share a bucket again come
        // out reversed, with equal keys still adjacent.
        for (int first = buckets_[b]; first >= 0; first = buckets_[b]) {
            const size_t nb = bucketOf(nodes_[size_t(first)].value.first, size);
            buckets_[b] = nodes_[size_t(first)].next;
            nodes_[size_t(first)].next = scratch_[nb];
            scratch_[nb] = first;
        }
    }
    buckets_.swap(scratch_);
}

void AceReadIndex::emplace(int key, std::pair<int, OutputRead*> value) {
    // Must come before bucketOf, which depends on the bucket count: with 53 buckets, the 54th
    // insertion grows them to 97.
    rehash(nodes_.size() + 1);
    const int node = int(nodes_.size());
    nodes_.push_back(Node{value_type(key, value), -1});
    const size_t b = bucketOf(key, buckets_.size());
    for (int cur = buckets_[b]; cur >= 0; cur = nodes_[size_t(cur)].next) {
        if (nodes_[size_t(cur)].value.first == key) {
            // A duplicate goes right behind the first node of its key: a1, a2, a3 are chained as
            // a1, a3, a2.
            nodes_[size_t(node)].next = nodes_[size_t(cur)].next;
            nodes_[size_t(cur)].next = node;
            return;
        }
    }
    nodes_[size_t(node)].next = buckets_[b];
    buckets_[b] = node;
}

void AceReadIndex::clear() {
    nodes_.clear();
    std::fill(buckets_.begin(), buckets_.end(), -1);
}

AceReadIndex::const_iterator AceReadIndex::find(int key) const {
    const size_t b = bucketOf(key, buckets_.size());
    for (int cur = buckets_[b]; cur >= 0; cur = nodes_[size_t(cur)].next)
        if (nodes_[size_t(cur)].value.first == key) return const_iterator(this, cur, b);
    return end();
}
