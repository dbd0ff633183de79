/*
 * Maps int ids to values in a chained hash table that allows several entries for one id. Entries
 * sit in one vector and are linked by index, with -1 ending a chain, and heads has the first index
 * of each bucket. emplace puts equal ids next to each other and grow keeps them so, which means
 * that count(id) entries in a row from find(id) belong to that id. Growing changes the buckets, so
 * older iterators must not be used afterwards.
 */
#include "output/ReadHashIndex.h"

namespace {

const size_t kPrimes[] = {53ul,        97ul,        193ul,       389ul,        769ul,        1543ul,
                          3079ul,      6151ul,      12289ul,     24593ul,      49157ul,      98317ul,
                          196613ul,    393241ul,    786433ul,    1572869ul,    3145739ul,    6291469ul,
                          12582917ul,  25165843ul,  50331653ul,  100663319ul,  201326611ul,  402653189ul,
                          805306457ul, 1610612741ul, 3221225473ul, 4294967291ul};

}  // namespace

// Gives the first listed prime not below n, so 54 gives 97; the list must stay ascending. Past its
// end the last prime is used and chains get longer.
size_t ReadHashIndex::nextSize(size_t n) {
    for (size_t p : kPrimes)
        if (p >= n) return p;
    return kPrimes[sizeof kPrimes / sizeof kPrimes[0] - 1];
}

ReadHashIndex::ReadHashIndex(size_t hint) { heads.assign(nextSize(hint), -1); }

void ReadHashIndex::grow(size_t hint) {
    const size_t n = nextSize(hint);
    if (n <= heads.size()) return;
    scratch.assign(n, -1);
    // Each chain is taken from its head and every entry pushed on the head of its new chain.
    for (size_t b = 0; b < heads.size(); b++) {
        int32_t e = heads[b];
        while (e >= 0) {
            Entry& x = entries[size_t(e)];
            // Read before x.next is overwritten, or the rest of the old chain would be lost.
            const int32_t next = x.next;
            const size_t nb = bucketOf(x.first, n);
            x.next = scratch[nb];
            scratch[nb] = e;
            e = next;
        }
    }
    heads.swap(scratch);
}

void ReadHashIndex::emplace(int id, const mapped_type& value) {
    // Keeps the average chain at one entry or less while the primes last: the 54th entry takes 53
    // buckets to 97.
    if (numEntries + 1 > heads.size()) grow(numEntries + 1);
    const size_t b = bucketOf(id, heads.size());
    const int32_t fresh = int32_t(entries.size());
    for (int32_t e = heads[b]; e >= 0; e = entries[size_t(e)].next) {
        if (entries[size_t(e)].first != id) continue;
        const int32_t after = entries[size_t(e)].next;
        // A duplicate goes right behind the first match: a, b, c added under one id are met as a,
        // c, b.
        entries.push_back(Entry{id, value, after});
        entries[size_t(e)].next = fresh;
        numEntries++;
        return;
    }
    entries.push_back(Entry{id, value, heads[b]});
    heads[b] = fresh;
    numEntries++;
}

ReadHashIndex::const_iterator ReadHashIndex::at(size_t bucket, int32_t cur) const {
    const_iterator it;
    it.idx = this;
    it.bucket = bucket;
    it.cur = cur;
    return it;
}

ReadHashIndex::const_iterator ReadHashIndex::find(int id) const {
    const size_t b = bucketOf(id, heads.size());
    for (int32_t e = heads[b]; e >= 0; e = entries[size_t(e)].next)
        if (entries[size_t(e)].first == id) return at(b, e);
    return end();
}

size_t ReadHashIndex::count(int id) const {
    size_t n = 0;
    const size_t b = bucketOf(id, heads.size());
    for (int32_t e = heads[b]; e >= 0; e = entries[size_t(e)].next) n += entries[size_t(e)].first == id;
    return n;
}

void ReadHashIndex::clear() {
    if (numEntries == 0) return;
    for (int32_t& h : heads) h = -1;
    entries.clear();
    numEntries = 0;
}

ReadHashIndex::const_iterator ReadHashIndex::begin() const {
    for (size_t b = 0; b < heads.size(); b++)
        if (heads[b] >= 0) return at(b, heads[b]);
    return end();
}

ReadHashIndex::const_iterator ReadHashIndex::end() const { return at(heads.size(), -1); }

// Must not be called on end(). After the last chain, bucket is heads.size() and cur is -1, the
// same as end().
ReadHashIndex::const_iterator& ReadHashIndex::const_iterator::operator++() {
    cur = idx->entries[size_t(cur)].next;
    if (cur >= 0) return *this;
    for (bucket++; bucket < idx->heads.size(); bucket++)
        if (idx->heads[bucket] >= 0) {
            cur = idx->heads[bucket];
            return *this;
        }
    return *this;
}
