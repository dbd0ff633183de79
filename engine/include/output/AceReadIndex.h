#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

class OutputRead;

/// Read id -> (count, record) multimap of an ACE contig. Its iteration order is the order of
/// the AF and RD records, so it is fixed here: bucket = (unsigned) key mod bucket count, buckets
/// ascending, each chain from its head. A new entry goes to the head of its chain, or directly
/// behind the first entry with the same key; growing (to the next table size of at least the
/// entry count) moves each old chain's entries, head first, to the heads of the new chains.
/// Starts with 193 buckets. Nodes live in one vector: clear() keeps every allocation.
class AceReadIndex {
public:
    typedef std::pair<int, std::pair<int, OutputRead*>> value_type;

    class const_iterator {
    public:
        typedef std::forward_iterator_tag iterator_category;
        typedef AceReadIndex::value_type value_type;
        typedef std::ptrdiff_t difference_type;
        typedef const value_type* pointer;
        typedef const value_type& reference;

        const_iterator() = default;
        reference operator*() const { return idx_->nodes_[size_t(node_)].value; }
        pointer operator->() const { return &idx_->nodes_[size_t(node_)].value; }
        const_iterator& operator++() {
            node_ = idx_->nodes_[size_t(node_)].next;
            if (node_ < 0) node_ = idx_->firstFrom(bucket_ + 1, bucket_);
            return *this;
        }
        bool operator==(const const_iterator& o) const { return node_ == o.node_; }
        bool operator!=(const const_iterator& o) const { return node_ != o.node_; }

    private:
        friend class AceReadIndex;
        const_iterator(const AceReadIndex* idx, int node, size_t bucket) : idx_(idx), node_(node), bucket_(bucket) {}
        const AceReadIndex* idx_ = nullptr;
        int node_ = -1;
        size_t bucket_ = 0;
    };
    typedef const_iterator iterator;

    AceReadIndex() : buckets_(193, -1) {}

    size_t size() const { return nodes_.size(); }
    bool empty() const { return nodes_.empty(); }
    size_t bucket_count() const { return buckets_.size(); }

    const_iterator begin() const {
        size_t b = 0;
        const int n = firstFrom(0, b);
        return const_iterator(this, n, b);
    }
    const_iterator end() const { return const_iterator(this, -1, 0); }

    /// Inserts (key, value) by the chain rules above.
    void emplace(int key, std::pair<int, OutputRead*> value);
    /// Grows to the smallest table size of at least n buckets; never shrinks.
    void rehash(size_t n);
    /// Removes every entry; the bucket count stays.
    void clear();
    /// The first entry of key in iteration order; end() when none. The entries of one key
    /// follow each other.
    const_iterator find(int key) const;

    /// The smallest table size of at least n (the largest one when n is beyond it).
    static size_t nextSize(size_t n);

private:
    struct Node {
        value_type value;
        int next;
    };
    std::vector<Node> nodes_;
    std::vector<int> buckets_;  ///< head node per bucket; -1 when empty
    std::vector<int> scratch_;  ///< the new buckets while growing

    size_t bucketOf(int key, size_t n) const { return size_t(uint32_t(key)) % n; }
    /// First node of the first non-empty bucket at or after b (its bucket in out); -1 when none.
    int firstFrom(size_t b, size_t& out) const {
        for (; b < buckets_.size(); b++)
            if (buckets_[b] >= 0) {
                out = b;
                return buckets_[b];
            }
        return -1;
    }
};
