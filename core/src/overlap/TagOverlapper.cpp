/*
 * Finds tags that share a short seed with a query. addSeeds stores the seeds of both strands in
 * three parallel columns, buildTree sorts them by code and builds a bucket index, and pruneTree
 * drops tags with overly common seeds. findSeedMatches then returns a range of slots, and getMatch
 * decodes one slot. All tags must be added before buildTree, which does nothing once the table is
 * sorted.
 */
#include "overlap/TagOverlapper.h"

#include <algorithm>
#include <cstdlib>

#include "reads/SeqUtil.h"
#include "util/Failure.h"
#include "util/stringbuffer.h"

namespace {

constexpr int kMaxPos = 32767;  // the 16-bit position field

/// 2-bit code of twelve characters; false when one lies outside A, C, G, T (either case) or
/// when all twelve are the same base.
template <class CharAt>
bool codeWindow(CharAt at, uint32_t& code) {
    uint32_t c = 0;
    bool mixed = false;
    unsigned first = 0;
    for (int k = 0; k < TagOverlapper::TAG_SEED_LENGTH; k++) {
        const unsigned v = SeqUtil::baseEncodedVal[(unsigned char)at(k)];
        if (v > 3) return false;
        if (k == 0) first = v;
        else if (v != first) mixed = true;
        // The first base lands in the highest bits, so codes sort in the order of their bases.
        c = (c << 2) | v;
    }
    code = c;
    return mixed;
}

}  // namespace

TagOverlapper::TagOverlapper(bool large) : listIndex(seedindex::LISTSIZE, 0), seedStep(large ? 6 : 2) {
    resizeTable();
}

TagOverlapper::~TagOverlapper() {
    safeFree(seedPtr);
    safeFree(seqIdPtr);
    safeFree(seqPosPtr);
}

// The columns grow together because one slot number addresses all three. Growing may move them, so
// do not hold pointers into them across addSeeds.
uint64_t TagOverlapper::resizeTable() {
    const uint64_t want = seedindex::grownCapacity(tableSize);
    seedPtr = static_cast<uint32_t*>(safeRealloc(seedPtr, want * sizeof(uint32_t)));
    seqIdPtr = static_cast<int32_t*>(safeRealloc(seqIdPtr, want * sizeof(int32_t)));
    seqPosPtr = static_cast<int16_t*>(safeRealloc(seqPosPtr, want * sizeof(int16_t)));
    SAFE_ASSERT(seedPtr != __null && seqIdPtr != __null && seqPosPtr != __null);
    tableSize = want;
    return tableSize;
}

void TagOverlapper::addSeeds(int tagId, const stringbuffer& bases) {
    const int n = bases.getLen();
    const int k = TAG_SEED_LENGTH;
    const char* s = bases.c_str();
    for (int strand = 0; strand < 2; strand++) {
        // The last step is shortened to end on n - k: 30 bases with step 6 give p = 1, 7, 13, 18.
        for (int p = 1; p + k <= n;) {
            // Stored as p forward, p - n - 1 reverse: its magnitude must fit 16 bits.
            const int magnitude = strand == 0 ? p : n - p + 1;
            uint32_t code;
            bool ok;
            if (strand == 0)
                ok = codeWindow([&](int x) { return s[p - 1 + x]; }, code);
            else
                ok = codeWindow([&](int x) { return SeqUtil::revcomp[(unsigned char)s[n - p - x]]; }, code);
            // Windows past the 16-bit limit are left out without notice; the rest of the tag is
            // still indexed.
            if (ok && magnitude <= kMaxPos) {
                if (numSeeds == tableSize) resizeTable();
                seedPtr[numSeeds] = code;
                seqIdPtr[numSeeds] = tagId;
                // The sign carries the strand. With n = 100, reverse p = 3 is stored as -98, the
                // forward position of that window's first base.
                seqPosPtr[numSeeds] = int16_t(strand == 0 ? p : p - n - 1);
                numSeeds++;
            }
            if (p + k + seedStep < n) p += seedStep;
            else if (p + k >= n) break;
            else p = n - k;
        }
    }
}

void TagOverlapper::buildTree() {
    if (sorted || numSeeds == 0) return;
    const seedindex::Columns<uint32_t, int32_t, int16_t> c{seedPtr, seqIdPtr, seqPosPtr};
    seedindex::radixSort(c, numSeeds, seedBits - 1, 1);
    seedindex::checkOrder(seedPtr, numSeeds);
    sorted = true;
    makeIndex();
}

void TagOverlapper::makeIndex() {
    seedindex::makeBucketIndex(seedPtr, numSeeds, indexShift, listIndex.data(), seedindex::LISTSIZE);
}

// Needs the sorted table, since equal codes are found as adjacent runs. One run longer than
// PRUNE_COUNT removes each tag in it with all its seeds. Compacting keeps the order but shifts the
// slots, so the index is rebuilt.
void TagOverlapper::pruneTree() {
    int maxId = -1;
    for (uint64_t e = 0; e < numSeeds; e++) maxId = std::max(maxId, int(seqIdPtr[e]));
    std::vector<bool> marked(size_t(maxId + 1), false);
    for (uint64_t e = 0; e < numSeeds;) {
        uint64_t end = e + 1;
        while (end < numSeeds && seedPtr[end] == seedPtr[e]) end++;
        if (end - e > PRUNE_COUNT)
            for (uint64_t x = e; x < end; x++) marked[size_t(seqIdPtr[x])] = true;
        e = end;
    }
    uint64_t out = 0;
    for (uint64_t e = 0; e < numSeeds; e++) {
        if (marked[size_t(seqIdPtr[e])]) continue;
        seedPtr[out] = seedPtr[e];
        seqIdPtr[out] = seqIdPtr[e];
        seqPosPtr[out] = seqPosPtr[e];
        out++;
    }
    numSeeds = out;
    makeIndex();
}

uint64_t TagOverlapper::searchSeedTable(uint32_t code) const {
    int64_t lo = 0, hi = int64_t(numSeeds);
    if (useIndex) {
        const uint32_t b = code >> indexShift;
        lo = int64_t(listIndex[b]);
        // The top two buckets both end at the last slot; the closing scan finds the rest.
        hi = int64_t(listIndex[b + 2 < seedindex::LISTSIZE ? b + 1 : seedindex::LISTSIZE - 1]);
    }
    // Stops at about 20 slots and scans on. hi may fall below the first match, but lo does not
    // pass it, so the scan ends on the first code not below the wanted one, or on numSeeds.
    while (hi - lo > 20) {
        const int64_t m = (lo + hi) / 2;
        if (seedPtr[m] < code) lo = m + 1;
        else if (seedPtr[m] == code) hi = m;
        else hi = m - 1;
    }
    while (lo < int64_t(numSeeds) && seedPtr[lo] < code) lo++;
    return uint64_t(lo);
}

// s counts from 0, and range is half open. Twelve equal bases find nothing, because addSeeds does
// not store such windows.
bool TagOverlapper::findSeedMatches(const stringbuffer& query, int s, std::pair<uint64_t, uint64_t>& range) const {
    if (s < 0 || query.getLen() < s + TAG_SEED_LENGTH) return false;
    uint32_t code = 0;
    for (int k = 0; k < TAG_SEED_LENGTH; k++) {
        const unsigned v = SeqUtil::baseEncodedVal[(unsigned char)query[s + k]];
        if (v > 3) return false;  // N and every other letter outside ACGT
        code = (code << 2) | v;
    }
    const uint64_t j = searchSeedTable(code);
    if (j >= numSeeds || seedPtr[j] != code) return false;
    uint64_t e = j + 1;
    while (e < numSeeds && seedPtr[e] == code) e++;
    range = {j, e};
    return true;
}

// The return value tells the strand, true for reverse, and not success. A stored -98 gives tagPos
// 98 and reverse 1.
bool TagOverlapper::getMatch(int q, uint64_t x, TagMatch& m) const {
    const int stored = seqPosPtr[x];
    m.queryPos = q;
    m.queryPos2 = q;
    m.tagId = seqIdPtr[x];
    m.tagPos = std::abs(stored);
    m.reverse = stored <= 0 ? 1 : 0;
    return m.reverse != 0;
}
