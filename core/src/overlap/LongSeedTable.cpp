/*
 * Stores hashes of long read windows so that a query can find the subject reads it may overlap.
 * Runs of one base are capped at two before hashing, so reads that differ just in the length of a
 * longer run still hash alike. Entries sit in three parallel arrays (hash, read id, signed
 * position), filled by addSeeds and then ordered and indexed by buildTree; searching relies on
 * that order. A lookup goes through findHits, which yields ranges of table entries, and addHits,
 * which expands them into hit records.
 */
#include "overlap/LongSeedTable.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "project/Context.h"
#include "reads/SeqUtil.h"
#include "util/Failure.h"
#include "util/FileWrite.h"
#include "util/Logger.h"
#include "util/stringbuffer.h"
#include "util/threadstatic.h"

namespace {

constexpr int kMaxPos = 32767;  // the 16-bit position field

/// Per-thread capped form of a read and its position map.
struct CappedScratch {
    stringbuffer hashseqbuf{128};
    std::vector<int> hashposbuf;
};

threadstatic<CappedScratch>& cappedScratch() {
    static threadstatic<CappedScratch> scratch;
    return scratch;
}

}  // namespace

// A len of 50 gives a hashStep of 24: the integer division keeps the step even and at most half
// the window.
LongSeedTable::LongSeedTable(Context* ctx, int len, uint64_t expectedSize)
    : context(ctx), index(seedindex::LISTSIZE + 1, 0), hashLen(len), hashStep((len / 4) * 2) {
    index[seedindex::LISTSIZE] = HASH_SHIFT;
    logger = new Logger();
    resizeTable(expectedSize);
    if (context != nullptr && context->numCPU == 1 && !context->npvFlag) {
        const std::string path = context->typeDir + "/longoverlaps" + ".log";
        FILE* f = FileWrite::open(path, "w");
        if (f == nullptr) {
            FileWrite::failOpen(path, ("Error:  Cannot open " + path + " file.\n").c_str(), errno);
            return;
        }
        logger->_add(f, 1, 0, WM("w"));
    }
}

LongSeedTable::~LongSeedTable() {
    safeFree(hashes);
    safeFree(seqIds);
    safeFree(positions);
    delete logger;
}

// Grows the three arrays together and never shrinks them. A nonzero n reserves 4 * n entries, in
// line with the four hashes addSeeds stores for a window; zero asks for the next size up from the
// current capacity.
void LongSeedTable::resizeTable(uint64_t n) {
    const uint64_t want = n > 0 ? 4 * n : seedindex::grownCapacity(capacity);
    if (want <= capacity) return;
    hashes = static_cast<uint64_t*>(safeRealloc(hashes, want * sizeof(uint64_t)));
    seqIds = static_cast<int32_t*>(safeRealloc(seqIds, want * sizeof(int32_t)));
    positions = static_cast<int16_t*>(safeRealloc(positions, want * sizeof(int16_t)));
    capacity = want;
}

// Each kept base records its 1-based place in bases: AAAAC becomes AAC with positions 1, 2 and 5.
void LongSeedTable::setHashSeq(const stringbuffer& bases, stringbuffer& hashseq, std::vector<int>& hashpos) {
    hashseq.clear();
    hashpos.clear();
    char prev = '*';
    int run = 0;
    for (int k = 0; k < bases.getLen(); k++) {
        const char c = bases[k];
        if (c == prev) {
            if (++run > 2) continue;
        } else {
            prev = c;
            run = 1;
        }
        hashseq.append(c);
        hashpos.push_back(k + 1);
    }
}

// Hashes every second base of the window, so a difference on a skipped base leaves the value
// unchanged. Strand 1 walks down from pos over complemented bases, giving the value the opposite
// strand would have when read forwards.
uint64_t LongSeedTable::getHash(const stringbuffer& hashseq, int pos, int len, int strand) const {
    if (!((strand == 0 && pos + len - 1 < hashseq.getLen()) || (strand == 1 && pos - len + 1 >= 0))) {
        safeAssert("(strand == 0 && pos + len - 1 < hashseq.length()) || (strand == 1 && pos - len + 1 >= 0)",
                   __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return 0;
    }
    uint64_t h = 5381;
    for (int i = 0; i < len; i += 2) {
        const char c = strand == 0 ? hashseq[pos + i] : SeqUtil::revcomp[(unsigned char)hashseq[pos - i]];
        h = (h * 33) ^ uint64_t(int64_t(c));
    }
    return h;
}

void LongSeedTable::addHash(const stringbuffer& hashseq, int pos, int len, int strand, int seqId, int seqPos) {
    if (numSeeds == capacity) resizeTable(0);
    hashes[numSeeds] = getHash(hashseq, pos, len, strand);
    seqIds[numSeeds] = seqId;
    // The sign carries the strand. Positions start at 1, so zero never blurs it, and the kMaxPos
    // test in addSeeds keeps both signs within 16 bits.
    positions[numSeeds] = int16_t(strand == 1 ? -seqPos : seqPos);
    numSeeds++;
}

void LongSeedTable::addSeeds(int seqId, const stringbuffer& bases) {
    SAFE_ASSERT(!isSorted());
    CappedScratch& scratch = *cappedScratch();
    const stringbuffer& s = scratch.hashseqbuf;
    const std::vector<int>& P = scratch.hashposbuf;
    setHashSeq(bases, scratch.hashseqbuf, scratch.hashposbuf);
    const int L = s.getLen();

    // Skip the first three runs and the last three.
    int b = 0;
    // Capped runs hold one or two bases, so each turn moves past a whole run.
    if (L >= 2)
        for (int t = 0; t < 3 && b + 1 < L; t++) b += s[b + 1] == s[b] ? 2 : 1;
    if (hashLen + b + 1 >= L) return;
    int e = L - 1;
    for (int t = 0; t < 3; t++) e -= (e >= 1 && s[e - 1] == s[e]) ? 2 : 1;
    const int last = e - hashLen - 1;

    int step = hashStep;
    // With 50 positions to cover and a step of 20, count is 3 and the overshoot 10, so the step
    // drops to 17 and the starts lie 0, 17, 34 and 50 past b.
    if (last - b > step) {  // spread the seeds evenly
        const int count = (last - b + step - 1) / step;
        const int overshoot = b + count * step - last;
        step -= overshoot / count;
    }
    for (int pos = b; hashLen + pos + 1 < L;) {
        if (pos > 0 && s[pos] == s[pos - 1]) pos--;  // never start on a run's second base
        int len = hashLen;
        if (pos + hashLen < L && s[pos + hashLen] == s[pos + hashLen - 1]) len++;  // nor split one at the end
        SAFE_ASSERT(len == hashLen || len == hashLen + 1);
        const int f = pos + len - 1;
        // Positions rise along P, so f has the largest one this window stores, and later windows
        // could only go higher.
        if (P[size_t(f)] > kMaxPos) break;
        addHash(s, pos, hashLen, 0, seqId, P[size_t(pos)]);
        addHash(s, pos + 1, hashLen, 0, seqId, P[size_t(pos + 1)]);
        addHash(s, f, hashLen, 1, seqId, P[size_t(f)]);
        addHash(s, f - 1, hashLen, 1, seqId, P[size_t(f - 1)]);
        // Without this stop the loop could hang: a pos set to last and moved back to last - 1
        // would be set to last again.
        if (pos >= last - 1) break;
        pos = std::min(pos + step, last);
    }
}

void LongSeedTable::buildTree() {
    if (sorted || numSeeds == 0) return;
    const int threads = context != nullptr ? seedindex::sortThreadsFor(context->numCPU) : 1;
    const seedindex::Columns<uint64_t, int32_t, int16_t> c{hashes, seqIds, positions};
    seedindex::radixSort(c, numSeeds, hashBits - 1, threads);
    seedindex::checkOrder(hashes, numSeeds);
    sorted = true;
    makeIndex();
}

void LongSeedTable::makeIndex() {
    seedindex::makeBucketIndex(hashes, numSeeds, HASH_SHIFT, index.data(), seedindex::LISTSIZE);
}

uint64_t LongSeedTable::searchSeedTable(uint64_t h) const {
    const uint64_t g = h >> HASH_SHIFT;
    int64_t lo = int64_t(index[g]);
    int64_t hi = int64_t(index[g <= 65533 ? g + 1 : 65535]);
    // Narrows the bucket to about 20 entries and leaves the rest to a scan. lo passes just entries
    // below h, so the scan ends on the first entry not less than h, or on numSeeds; the caller
    // must still compare the hash.
    while (hi - lo > 20) {
        const int64_t mid = (lo + hi) / 2;
        if (h <= hashes[mid]) hi = h == hashes[mid] ? mid : mid - 1;
        else lo = mid + 1;
    }
    while (lo < int64_t(numSeeds) && hashes[lo] < h) lo++;
    return uint64_t(lo);
}

// The query is hashed on its forward strand alone, since the table holds both strands of each
// window. Regions are appended, and their queryPos is a position in the uncapped read.
void LongSeedTable::findHits(const stringbuffer& query, int, std::vector<LongHitRegion>& regions) const {
    CappedScratch& scratch = *cappedScratch();
    setHashSeq(query, scratch.hashseqbuf, scratch.hashposbuf);
    const stringbuffer& s = scratch.hashseqbuf;
    for (int i = 0; i + hashLen < s.getLen(); i++) {
        const uint64_t h = getHash(s, i, hashLen, 0);
        const uint64_t first = searchSeedTable(h);
        uint64_t end = first;
        while (end < numSeeds && hashes[end] == h) end++;
        if (end > first) regions.push_back({scratch.hashposbuf[size_t(i)], first, end});
    }
}

void LongSeedTable::addHits(int, const std::vector<LongHitRegion>& regions, std::vector<LongHit*>& hits,
                            LongHit*& hitArray, uint64_t& hitCapacity) const {
    // Sized from the regions kept below: a repetitive window adds no record.
    uint64_t total = 0;
    for (const LongHitRegion& r : regions)
        if (r.endEntry - r.firstEntry <= REPEAT_LIMIT) total += r.endEntry - r.firstEntry;
    // hits points into hitArray, and each call fills that array from its start again, so pointers
    // gathered by an earlier call must be dropped first.
    if (hitCapacity < total) {
        delete[] hitArray;
        hitArray = nullptr;  // consistent should the allocation throw
        hitCapacity = 0;
        hitArray = new LongHit[total + 5000];
        hitCapacity = total + 5000;
    }
    LongHit* next = hitArray;
    for (const LongHitRegion& r : regions) {
        if (r.endEntry - r.firstEntry > REPEAT_LIMIT) continue;
        for (uint64_t e = r.firstEntry; e < r.endEntry; e++) {
            const int pos = positions[e];
            next->subjId = seqIds[e];
            next->queryPos = r.queryPos;
            next->subjPos = pos < 0 ? -pos : pos;
            next->isReverse = pos <= 0 ? 1 : 0;
            // Subject position 120 and query position 20 give key 2100; hits on one diagonal share
            // a key.
            next->diagKey = uint64_t(int64_t(next->subjPos) - r.queryPos + 2000);
            hits.push_back(next++);
        }
    }
}
