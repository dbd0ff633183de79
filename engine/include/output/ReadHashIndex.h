#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class OutputRead;

/// Read id -> (count, record) multimap whose iteration order is the ACE files' AF and RD order:
/// chained buckets (bucket = id mod bucket count) walked in ascending order, a new entry at the
/// head of its chain or right behind the first entry with the same id, and the bucket count
/// grown through a fixed prime list. Entries live in one pool that keeps its room on clear.
class ReadHashIndex {
public:
    typedef std::pair<int, OutputRead*> mapped_type;
    struct Entry {
        int first;           ///< read id
        mapped_type second;
        int32_t next;        ///< next entry of the chain; -1 at its end
    };

    class const_iterator {
    public:
        const Entry& operator*() const { return idx->entries[size_t(cur)]; }
        const Entry* operator->() const { return &idx->entries[size_t(cur)]; }
        const_iterator& operator++();
        bool operator==(const const_iterator& o) const { return cur == o.cur; }
        bool operator!=(const const_iterator& o) const { return cur != o.cur; }

    private:
        friend class ReadHashIndex;
        const ReadHashIndex* idx = nullptr;
        size_t bucket = 0;
        int32_t cur = -1;  ///< -1: the end
    };

    /// Room for at least hint entries: the first prime of the list at or above it.
    explicit ReadHashIndex(size_t hint = 100);

    /// Inserts (id, value); grows the table first when the entries would exceed the buckets.
    void emplace(int id, const mapped_type& value);
    /// The first entry with the id, or end().
    const_iterator find(int id) const;
    size_t count(int id) const;
    size_t size() const { return numEntries; }
    bool empty() const { return numEntries == 0; }
    size_t bucket_count() const { return heads.size(); }
    /// Drops every entry; the bucket count and the pool's room stay.
    void clear();

    const_iterator begin() const;
    const_iterator end() const;

    /// The prime list's first entry at or above n (its last entry when n is beyond it).
    static size_t nextSize(size_t n);

private:
    std::vector<Entry> entries;
    std::vector<int32_t> heads;      ///< first entry of each bucket; -1 when empty
    std::vector<int32_t> scratch;    ///< new heads while growing
    size_t numEntries = 0;

    size_t bucketOf(int id, size_t n) const { return size_t(uint32_t(id)) % n; }
    void grow(size_t hint);
    const_iterator at(size_t bucket, int32_t cur) const;
};
