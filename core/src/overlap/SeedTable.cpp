#include "overlap/SeedTable.h"

#include <emmintrin.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "project/Context.h"
#include "reads/SeqUtil.h"
#include "readstore/SeqCache.h"
#include "util/FileWrite.h"
#include "util/Logger.h"
#include "util/stringbuffer.h"
#include "util/threadstatic.h"

namespace {

const int copyCntThresh[6] = {0, 4, 4, 4, 3, 3};

/// The rolling seed of a window (S) and its N register (M): 3 in every base pair that holds
/// a letter outside A, C, G, T (either case). Such a letter counts as N and gives no seed.
struct SeedRegister {
    uint64_t mask;
    uint64_t S = 0, M = 0;

    void shiftIn(char c) {
        const unsigned v = SeqUtil::baseEncodedVal[(unsigned char)c];
        S = ((S << 2) & mask) + (v > 3 ? 0 : v);
        M = ((M << 2) & mask) | (v > 3 ? 3 : 0);
    }
};

/// Per-thread scratch of the repeat compression.
struct RepeatScratch {
    stringbuffer repeatseqbuf{128};
    std::vector<int> repeatposbuf;
};

/// Per-thread scratch of the lookups: the compressed query and the seeds to look up.
struct LookupScratch {
    stringbuffer repeatseqbuf{128};
    std::vector<int> repeatposbuf;
    std::vector<uint64_t> seeds, hashes;  ///< per window; sized to the longest query
    std::vector<int> starts;
};

/// One occurrence of an over-frequent seed.
struct ARTSEED {
    uint64_t seed;
    uint64_t entry;
    int seqId;
    int seqPos;
};

/// One read found by the artifact finder.
struct RepeatSeqInfo {
    int seqId;
    int seqLen;
    int firstPos;
    int lastPos;
};

bool artSortFn(const ARTSEED& a, const ARTSEED& b) {
    return a.seqId != b.seqId ? a.seqId < b.seqId : a.seqPos < b.seqPos;
}

int leftFlank(const RepeatSeqInfo& r) { return r.firstPos >= 20 ? r.firstPos : 0; }
int rightFlank(const RepeatSeqInfo& r) { return r.seqLen - r.lastPos >= 20 ? r.seqLen - r.lastPos : 0; }

/// Reads flanked on both sides first; within a kind, longer flanks first.
bool repSeqSortFn(const RepeatSeqInfo& a, const RepeatSeqInfo& b) {
    const int la = leftFlank(a), ra = rightFlank(a), lb = leftFlank(b), rb = rightFlank(b);
    const bool twoA = la > 0 && ra > 0, twoB = lb > 0 && rb > 0;
    if (twoA != twoB) return twoA;
    return la + ra > lb + rb;
}

bool patternSortFn(const std::pair<std::string, int>& a, const std::pair<std::string, int>& b) {
    return a.second < b.second;
}

bool seqInfoSortFn(const std::pair<int, int>& a, const std::pair<int, int>& b) { return a < b; }

/// One answer line from standard input; the run ends with an error at the end of input.
void readAnswer(char* line, int size) {
    if (fgets(line, size, stdin) == nullptr) {
        die("\nError:  End of input while waiting for an answer.\n");
        line[0] = '\0';
        return;
    }
    if (strchr(line, '\n') == nullptr) {  // drop the rest of an over-long line
        int c;
        while ((c = getchar()) != EOF && c != '\n') {
        }
    }
}

/// The closing "Continue? " question: n ends the run, d prints the call stack and asks again,
/// anything else continues; the end of input ends the run with an error.
void askContinue() {
    char line[1000];
    for (;;) {
        fputs("Continue? ", stdout);
        fflush(stdout);
        readAnswer(line, sizeof line);
        if (line[0] == 'n') {
            safeExit(-1);
            return;
        }
        if (line[0] != 'd') return;
        printStackTrace(stdout);
    }
}

}  // namespace

// --- construction and layout ---

SeedTable::SeedTable(int numSeqs, int maxSeqLen, Context* ctx, int tableMode, bool, uint64_t totalBases)
    : context(ctx), mode(tableMode) {
    if (mode == 0) {
        seedLength = context->overlapSeedLength;
        seedStep = context->overlapSeedStep;
        hitLimit = context->overlapSeedHitLimit;
    } else if (mode == 1) {
        seedLength = 14;
        seedStep = 8;
        hitLimit = 70;
    } else {
        seedLength = 10;
        seedStep = 1;
        hitLimit = 70;
    }
    refMode = mode != 0 || context->isMapping();
    presetMode = mode != 0;
    largeMode = mode == 0 && !context->isMapping() && context->largeGenome;
    if (mode == 0 && seedLength > 32) {
        die("Error:  Overlap seed length too long, maximum is %d bases:  %d\n", 32, seedLength);
        seedLength = 32;
    }
    _initSeedLength();
    seqIdBytes = widthFor(numSeqs);
    seqPosBytes = widthFor(maxSeqLen);
    sortThreads = seedindex::sortThreadsFor(context->numCPU);
    resizeTable(totalBases != 0 ? totalBases / uint64_t(seedStep) + 10000 : 0);

    overlapLog = new Logger();
    if (mode == 0 && !context->npvFlag && context->numCPU == 1) {
        const std::string path = context->typeDir + "/overlaps" + ".log";
        FILE* f = FileWrite::open(path, "w");
        if (f == nullptr) {
            FileWrite::failOpen(path, ("Error:  Cannot open " + path + " file.\n").c_str(), errno);
            return;
        }
        overlapLog->_add(f, 1, 0, WM("w"));
    }
}

SeedTable::SeedTable(int numSeqs, int maxSeqLen, int seedLen, int step) : seedLength(seedLen), seedStep(step) {
    if (seedLength > 32) {
        die("Error:  Overlap seed length too long, maximum is %d bases:  %d\n", 32, seedLength);
        seedLength = 32;
    }
    _initSeedLength();
    seqIdBytes = widthFor(numSeqs);
    seqPosBytes = widthFor(maxSeqLen);
    resizeTable(0);
    overlapLog = new Logger();
}

void SeedTable::_initSeedLength() {
    seedBytes = seedLength <= 16 ? 4 : 8;
    seedBits = 2 * seedLength;
    seedMask = seedBits >= 64 ? ~uint64_t(0) : (uint64_t(1) << seedBits) - 1;
    useIndex = seedBits > 15;
    indexShift = useIndex ? uint64_t(seedBits - 16) : 0;
    listIndex.assign(LISTSIZE + 1, 0);
}

SeedTable::~SeedTable() {
    safeFree(seedPtr);
    safeFree(seqIdPtr);
    safeFree(seqPosPtr);
    delete overlapLog;
}

uint64_t SeedTable::resizeTable(uint64_t n) {
    const uint64_t want = n == 0 ? seedindex::grownCapacity(tableSize) : n;
    if (want <= tableSize) return tableSize;
    seedPtr = safeRealloc(seedPtr, want * size_t(seedBytes));
    seqIdPtr = safeRealloc(seqIdPtr, want * size_t(seqIdBytes));
    seqPosPtr = safeRealloc(seqPosPtr, want * size_t(seqPosBytes));
    tableSize = want;
    return tableSize;
}

SeedTable* SeedTable::clear() {
    numSeeds = 0;
    sorted = false;
    presence.clear();
    return this;
}

// --- filling ---

int SeedTable::addSeeds(int seqId, const char* bases, int length, int firstPos, int startOffset, bool doubleStep,
                        const std::vector<std::pair<int, int>>*, bool compress) {
    SAFE_ASSERT(!isSorted());
    if (startOffset + seedLength > length) return INTNULL;
    if (refMode) {
        if (seqOffsets.size() <= size_t(seqId)) seqOffsets.resize(size_t(seqId) + 1, 0);
        seqOffsets[size_t(seqId)] = std::max<uint64_t>(seqOffsets[size_t(seqId)], uint64_t(firstPos + length - 1));
    }
    const int step = doubleStep ? 2 * seedStep : seedStep;
    const int* posMap = nullptr;
    if (compress) {
        SAFE_ASSERT(firstPos == 1);  // the position map is indexed by the window counter
        static threadstatic<RepeatScratch> scratch;
        RepeatScratch& s = *scratch;
        compressSeq(bases, length, s.repeatseqbuf, s.repeatposbuf);
        bases = s.repeatseqbuf.c_str();
        length = s.repeatseqbuf.getLen();
        posMap = s.repeatposbuf.data();
        if (length < seedLength) return INTNULL;
    }
    SeedRegister reg{seedMask};
    for (int i = startOffset; i < startOffset + seedLength - 1; i++) reg.shiftIn(bases[i]);
    int last = INTNULL;
    int counter = firstPos;
    for (int i = startOffset + seedLength - 1; i < length; i++, counter++) {
        reg.shiftIn(bases[i]);
        if (reg.M != 0 || (counter - 1) % step != 0) continue;
        if (numSeeds == tableSize) resizeTable(0);
        const int p = posMap != nullptr ? posMap[counter] : counter;
        _setSeed(numSeeds, reg.S);
        _setSeqId(numSeeds, seqId);
        _setSeqPos(numSeeds, p);
        numSeeds++;
        last = p;
    }
    return last;
}

int SeedTable::addSeeds(int seqId, const stringbuffer& bases, int firstPos, int startOffset, bool doubleStep,
                        const std::vector<std::pair<int, int>>* ranges) {
    return addSeeds(seqId, bases.c_str(), bases.getLen(), firstPos, startOffset, doubleStep, ranges, false);
}

int SeedTable::addSeeds(int seqId, const std::string& bases, int firstPos, int startOffset, bool doubleStep,
                        const std::vector<std::pair<int, int>>* ranges) {
    return addSeeds(seqId, bases.c_str(), int(bases.size()), firstPos, startOffset, doubleStep, ranges, false);
}

int SeedTable::addSeeds(int seqId, const stringbuffer& bases, bool compress) {
    return addSeeds(seqId, bases.c_str(), bases.getLen(), 1, 0, false, nullptr, compress);
}

// --- sorting ---

namespace {

template <class K, class I, class P>
void sortTyped(SeedTable& t) {
    const seedindex::Columns<K, I, P> c{static_cast<K*>(t.seedPtr), static_cast<I*>(t.seqIdPtr),
                                        static_cast<P*>(t.seqPosPtr)};
    seedindex::radixSort(c, t.numSeeds, t.seedBits - 1, t.sortThreads);
}

template <class K, class I>
void sortByPos(SeedTable& t) {
    switch (t.seqPosBytes) {
        case 1: sortTyped<K, I, uint8_t>(t); break;
        case 2: sortTyped<K, I, uint16_t>(t); break;
        default: sortTyped<K, I, int32_t>(t); break;
    }
}

template <class K>
void sortById(SeedTable& t) {
    switch (t.seqIdBytes) {
        case 1: sortByPos<K, uint8_t>(t); break;
        case 2: sortByPos<K, uint16_t>(t); break;
        default: sortByPos<K, int32_t>(t); break;
    }
}

}  // namespace

void SeedTable::_sortEntries() {
    if (seedBytes == 4) sortById<uint32_t>(*this);
    else sortById<uint64_t>(*this);
}

void SeedTable::buildTree() {
    if (sorted || numSeeds == 0) return;
    if (refMode) {
        uint64_t r = 0;
        for (uint64_t& v : seqOffsets) {
            const uint64_t extent = v;
            v = r + 100;
            r += 100 + extent;
        }
    }
    _sortEntries();
    if (seedBytes == 4) seedindex::checkOrder(static_cast<const uint32_t*>(seedPtr), numSeeds);
    else seedindex::checkOrder(static_cast<const uint64_t*>(seedPtr), numSeeds);
    sorted = true;
    makeIndex();
}

void SeedTable::makeIndex() {
    presence.clear();
    if (!useIndex) return;
    // About eight bits a seed, two set for each, so that most absent seeds find one of theirs
    // clear; none past 2^26 bits.
    int bits = 16;
    while (bits < 26 && (uint64_t(1) << bits) < 8 * numSeeds) bits++;
    if ((uint64_t(1) << bits) >= 8 * numSeeds) {
        presenceShift = 64 - bits;
        presence.assign(size_t(1) << (bits - 6), 0);
        for (uint64_t e = 0; e < numSeeds; e++) {
            const uint64_t h = presenceHash(_getSeed(e));
            presence[presenceWord(h)] |= presenceBits(h);
        }
    }
    if (seedBytes == 4)
        seedindex::makeBucketIndex(static_cast<const uint32_t*>(seedPtr), numSeeds, int(indexShift), listIndex.data(),
                                   LISTSIZE + 1);
    else
        seedindex::makeBucketIndex(static_cast<const uint64_t*>(seedPtr), numSeeds, int(indexShift), listIndex.data(),
                                   LISTSIZE + 1);
}

// --- lookups ---

uint64_t SeedTable::searchSeedTable(uint64_t seed) const {
    int64_t lo = 0, hi = int64_t(numSeeds);
    if (useIndex) {
        const uint64_t ind = seed >> indexShift;
        SAFE_ASSERT(ind + 1 <= LISTSIZE);
        if (ind + 1 > LISTSIZE) return numSeeds;
        lo = int64_t(listIndex[ind]);
        hi = int64_t(listIndex[ind + 1]);
    }
    while (hi - lo > 32) {
        const int64_t m = (lo + hi) / 2;
        const uint64_t s = _getSeed(uint64_t(m));
        if (s < seed) lo = m + 1;
        else if (s == seed) hi = m;
        else hi = m - 1;
    }
    const int64_t n = int64_t(numSeeds);
    while (lo + 1 < n && _getSeed(uint64_t(lo + 1)) < seed) lo += 2;
    if (lo < n && _getSeed(uint64_t(lo)) < seed) lo++;
    return uint64_t(lo);
}

uint64_t SeedTable::_runEnd(uint64_t e, uint64_t seed) const {
    while (e < numSeeds && _getSeed(e) == seed) e++;
    return e;
}

bool SeedTable::getSeedSpan(uint64_t seed, std::pair<uint64_t, uint64_t>& span) const {
    const uint64_t j = searchSeedTable(seed);
    if (j >= numSeeds || _getSeed(j) != seed) return false;
    span = {j, _runEnd(j + 1, seed)};
    return true;
}

namespace {

/// newFindHits' lookups through the bucket index, the seeds read at their stored width K: a
/// window's entries all lie in its seed's bucket, which bounds each search and scan.
template <class K>
bool lookUpBuckets(const SeedTable& t, const uint64_t* seeds, const int* starts, size_t n,
                   std::vector<HitRegion>& regions) {
    const K* const key = static_cast<const K*>(t.seedPtr);
    const uint64_t* const index = t.listIndex.data();
    const int shift = int(t.indexShift);
    const uint64_t limit = uint64_t(t.hitLimit);
    const bool ref = t.refMode, large = t.largeMode;
    const uint64_t numSeeds = t.numSeeds;
    bool limited = false;
    // Fetched ahead in two steps: a window's bucket bounds, then the probes of the first two
    // halving steps.
    constexpr size_t boundsAhead = 8, keysAhead = 4;
    for (size_t x = 0; x < n && x < boundsAhead; x++) __builtin_prefetch(&index[seeds[x] >> shift]);
    for (size_t w = 0; w < n; w++) {
        if (w + boundsAhead < n) __builtin_prefetch(&index[seeds[w + boundsAhead] >> shift]);
        if (w + keysAhead < n) {
            const uint64_t b = seeds[w + keysAhead] >> shift;
            const uint64_t lo = index[b], hi = index[b + 1];
            __builtin_prefetch(key + lo + (hi - lo) / 4);
            __builtin_prefetch(key + lo + (hi - lo) / 2);
            __builtin_prefetch(key + lo + 3 * (hi - lo) / 4);
        }
        const uint64_t seed = seeds[w];
        const uint64_t b = seed >> shift;
        uint64_t j = index[b];
        // One entry past the next bucket's start: the index holds n - 1, not n, past the last
        // seed's bucket; an entry beyond the bucket is above seed and ends every scan.
        const uint64_t hi = std::min(numSeeds, index[b + 1] + 1);
        // The first entry of the bucket not below seed.
        for (uint64_t len = hi - j; len > 8;) {
            const uint64_t half = len / 2;
            if (uint64_t(key[j + half]) < seed) {
                j += half + 1;
                len -= half + 1;
            } else {
                len = half;
            }
        }
        while (j < hi && uint64_t(key[j]) < seed) j++;
        uint64_t e = j;
        if (ref) {
            // At the hit limit the run's end does not matter.
            const uint64_t stop = std::min(hi, j + limit);
            while (e < stop && uint64_t(key[e]) == seed) e++;
            if (e - j >= limit) {
                limited = true;
                continue;
            }
        } else {
            while (e < hi && uint64_t(key[e]) == seed) e++;
        }
        if (large && e - j > 999) continue;
        if (e <= j) continue;
        regions.push_back({starts[w], j, e});
    }
    return limited;
}

}  // namespace

bool SeedTable::newFindHits(const stringbuffer& query, int, int, std::vector<HitRegion>& regions, int rangeStart,
                            int rangeEnd, bool compress) const {
    regions.clear();
    bool limited = false;
    static threadstatic<LookupScratch> scratchHolder;
    LookupScratch& scratch = *scratchHolder;
    const char* bases = query.c_str();
    int length = query.getLen();
    const int* posMap = nullptr;
    if (compress) {
        compressSeq(bases, length, scratch.repeatseqbuf, scratch.repeatposbuf);
        bases = scratch.repeatseqbuf.c_str();
        length = scratch.repeatseqbuf.getLen();
        posMap = scratch.repeatposbuf.data();
    }
    if (length < seedLength) return false;

    // First the seeds of the windows to look up, so that the searches below can fetch the
    // buckets of the windows ahead while they work on the current one.
    // Sized once to the longest query; written by index, read up to n.
    const size_t most = size_t(length - seedLength + 1);
    if (scratch.seeds.size() < most) {
        scratch.seeds.resize(most);
        scratch.hashes.resize(most);
        scratch.starts.resize(most);
    }
    uint64_t* const seeds = scratch.seeds.data();
    int* const starts = scratch.starts.data();
    const bool buckets = useIndex && (!refMode || hitLimit > 0) && (seedBytes == 4 || seedBytes == 8);
    const uint64_t* const bits = buckets && !presence.empty() ? presence.data() : nullptr;
    uint64_t* const hashes = scratch.hashes.data();
    // The presence hash of each window's seed, taken once; its word fetched now, tested once
    // the windows are all read.
    auto keep = [&](size_t n, uint64_t S, int start) {
        seeds[n] = S;
        starts[n] = start;
        if (bits != nullptr) {
            const uint64_t h = presenceHash(S);
            hashes[n] = h;
            __builtin_prefetch(&bits[presenceWord(h)]);
        }
    };
    size_t n = 0;
    if (posMap == nullptr && rangeStart <= 0) {
        // Window starts are 1-based positions. lastN: the last letter outside A, C, G, T; a
        // window holds none once it ends seedLength or more past it.
        const uint64_t mask = seedMask;
        uint64_t S = 0;
        int lastN = -1;
        for (int i = 0; i < length; i++) {
            const unsigned v = SeqUtil::baseEncodedVal[(unsigned char)bases[i]];
            S = ((S << 2) | (v & 3)) & mask;
            if (v > 3) lastN = i;
            if (i - lastN < seedLength) continue;
            keep(n++, S, i - seedLength + 2);
        }
    } else {
        SeedRegister reg{seedMask};
        for (int i = 0; i < seedLength - 1; i++) reg.shiftIn(bases[i]);
        int counter = 1;
        for (int i = seedLength - 1; i < length; i++, counter++) {
            reg.shiftIn(bases[i]);
            const int start = posMap != nullptr ? posMap[counter] : counter;
            const int end = posMap != nullptr ? posMap[i + 1] : i + 1;
            if (reg.M != 0) continue;
            if (rangeStart > 0 && (start < rangeStart || end > rangeEnd)) continue;
            keep(n++, reg.S, start);
        }
    }
    if (bits != nullptr) {
        // Only the windows whose seed may be present go on: the rest have no entry, so neither
        // a region nor the hit limit.
        size_t m = 0;
        for (size_t w = 0; w < n; w++) {
            const uint64_t h = hashes[w], word = bits[presenceWord(h)];
            seeds[m] = seeds[w];
            starts[m] = starts[w];
            m += word >> (h >> 6 & 63) & word >> (h & 63) & 1;
        }
        n = m;
    }

    if (buckets) {
        if (seedBytes == 4) return lookUpBuckets<uint32_t>(*this, seeds, starts, n, regions);
        return lookUpBuckets<uint64_t>(*this, seeds, starts, n, regions);
    }
    for (size_t w = 0; w < n; w++) {
        const uint64_t seed = seeds[w];
        const uint64_t j = searchSeedTable(seed);
        if (refMode) {
            if (j + uint64_t(hitLimit) < numSeeds && _getSeed(j + uint64_t(hitLimit)) == seed) {
                limited = true;
                continue;
            }
        }
        const uint64_t e = _runEnd(j, seed);
        if (refMode) {
            if (e - j >= uint64_t(hitLimit)) {
                limited = true;
                continue;
            }
        }
        if (largeMode && e - j > 999) continue;
        if (e <= j) continue;
        regions.push_back({starts[w], j, e});
    }
    return limited;
}

void SeedTable::newAddHits(int, const std::vector<HitRegion>& regions, std::vector<Hit*>& hits, Hit*& pool,
                           int& poolSize) const {
    uint64_t c = 0;
    for (const HitRegion& r : regions) c += r.endEntry - r.firstEntry;
    if (uint64_t(poolSize) < c) {
        delete[] pool;
        poolSize = int(c + 5000);
        pool = new Hit[size_t(poolSize)];
    }
    if (hits.capacity() < c) hits.reserve(size_t(c + 5000));
    Hit* next = pool;
    for (size_t k = 0; k < regions.size(); k++) {
        const HitRegion& r = regions[k];
        if (k + 4 < regions.size()) {
            const uint64_t ahead = regions[k + 4].firstEntry;
            __builtin_prefetch(static_cast<const char*>(seqIdPtr) + ahead * uint64_t(seqIdBytes));
            __builtin_prefetch(static_cast<const char*>(seqPosPtr) + ahead * uint64_t(seqPosBytes));
        }
        for (uint64_t e = r.firstEntry; e < r.endEntry; e++) {
            const int id = _getSeqId(e);
            if (id == INTNULL) break;
            const int pos = _getSeqPos(e);
            uint64_t key = uint64_t(int64_t(pos) - r.queryPos + 2000);
            if (refMode) key += seqOffsets[size_t(id)];
            *next = {id, r.queryPos, pos, key};
            hits.push_back(next++);
        }
    }
}

// --- tandem-repeat compression ---

namespace {

/// Bit k of the result: bits k - n + 1 .. k of x are all set.
inline uint32_t runsOfAtLeast(uint32_t x, int n) {
    for (int have = 1; have < n;) {
        const int shift = have < n - have ? have : n - have;
        x &= x << shift;
        have += shift;
    }
    return x;
}

}  // namespace

/// Sixteen positions from i at once: true, with the counters moved on, when none of them
/// drops copies; false, leaving everything as it was, when one may.
bool SeedTable::_compressBlock(const char* p, int i, int L, int* c, const int* minCount) {
    const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const uint32_t valid = i + 15 == L - 1 ? 0x7FFFu : 0xFFFFu;  // the last base never matches
    uint32_t m[6];
    for (int j = 1; j <= 5; j++) {
        if (c[j] >= minCount[j]) return false;
        const __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - j));
        m[j] = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(cur, prev))) & valid;
        // The counted run ahead of the block, then the block's matches.
        const uint32_t ext = (m[j] << 16) | (((1u << c[j]) - 1) << (16 - c[j]));
        const uint32_t ends = runsOfAtLeast(ext, minCount[j]);
        if (((ends << 1) & ~ext) >> 16) return false;  // a mismatch right after a long run
    }
    for (int j = 1; j <= 5; j++) c[j] = m[j] == 0xFFFFu ? c[j] + 16 : __builtin_clz(~(m[j] << 16));
    return true;
}

void SeedTable::compressSeq(const char* bases, int length, stringbuffer& out, std::vector<int>& posMap) {
    out.assign(bases, bases + length);
    posMap.resize(size_t(length) + 1);
    int* map = posMap.data();
    map[0] = 0;
    for (int k = 0; k < length; k++) map[k + 1] = k;
    int L = length;
    if (L < 6) return;
    char* p = out.data();  // erasing moves text in place: the array stays
    // c[j] counts the bases matching the one j before them. A run of period j ending before i
    // holds (c[j] + j) / j copies, more than the kept ones exactly when c[j] >= minCount[j].
    // The scan starts at 5 and never falls below it, so every period fits behind i.
    int c[6] = {0, 0, 0, 0, 0, 0};
    int minCount[6];
    for (int j = 1; j <= 5; j++) minCount[j] = copyCntThresh[j] * j;
    int i = 5;
    int scalarUntil = 0;  // positions below it take one step at a time
    while (i < L) {
        if (i >= scalarUntil && i + 16 <= L && _compressBlock(p, i, L, c, minCount)) {
            i += 16;
            continue;
        }
        if (i >= scalarUntil) scalarUntil = i + 16;
        const int notLast = i + 1 < L;  // the last base never counts as a match
        int eq[6];
        unsigned surplus = 0;
        for (int j = 1; j <= 5; j++) {
            eq[j] = (p[i] == p[i - j]) & notLast;
            surplus |= unsigned(!eq[j] & (c[j] >= minCount[j])) << j;
        }
        if (surplus == 0) {
            for (int j = 1; j <= 5; j++) c[j] = (c[j] + 1) & -eq[j];
            i++;
            continue;
        }
        // The first period with surplus copies: drop them, just before i, with the map
        // entries of exactly those bases, and scan again from where they began.
        const int j = __builtin_ctz(surplus);
        const int n = (c[j] + j) / j;
        const int s = i - (n - copyCntThresh[j]) * j;
        out.erase(s, i);
        memmove(map + s + 1, map + i + 1, sizeof(int) * size_t(L - i));
        L -= i - s;
        std::fill(c, c + 6, 0);
        i = s;
        scalarUntil = 0;
    }
    posMap.resize(size_t(L) + 1);
}

// --- statistics ---

void SeedTable::_getSeedChars(uint64_t seed, char* buf) const {
    static const char letters[] = "ATCG";
    for (int k = 0; k < seedLength; k++) buf[k] = letters[(seed >> (2 * (seedLength - 1 - k))) & 3];
    buf[seedLength] = '\0';
}

void SeedTable::_printSeed(uint64_t seed, FILE* out) const {
    char buf[40];
    _getSeedChars(seed, buf);
    fputs(buf, out);
}

int SeedTable::printSeedDistribution(FILE* out, bool details) const {
    if (out == nullptr) {
        out = overlapLog != nullptr ? overlapLog->getFP() : nullptr;
        if (out == nullptr) return 0;
    }
    // copy count -> (distinct seeds, first entry of the latest run with that count)
    std::map<uint64_t, std::pair<uint64_t, uint64_t>> counts;
    for (uint64_t e = 0; e < numSeeds;) {
        const uint64_t end = _runEnd(e + 1, _getSeed(e));
        auto& slot = counts[end - e];
        slot.first++;
        slot.second = e;
        e = end;
    }
    fputs("Seed Count Distribution:\n", out);
    char chars[40];
    std::vector<int> positions;
    for (const auto& kv : counts) {
        const uint64_t n = kv.first;
        const uint64_t example = kv.second.second;
        _getSeedChars(_getSeed(example), chars);
        fprintf(out, " %5d:  %d   %s", int(n), int(kv.second.first), chars);
        if (details && kv.second.first == 1) {
            fputs("   ", out);
            positions.clear();
            for (uint64_t e = example; e < example + n; e++) positions.push_back(_getSeqPos(e));
            std::sort(positions.begin(), positions.end());
            for (size_t k = 0; k < positions.size();) {
                size_t m = k;
                while (m < positions.size() && positions[m] == positions[k]) m++;
                fprintf(out, "  %d/%d", positions[k], int(m - k));
                k = m;
            }
        }
        fputs("\n", out);
    }
    fflush(out);

    // Autodetect threshold over the ascending copy counts.
    std::vector<uint64_t> cnt;
    std::vector<bool> single;
    for (const auto& kv : counts) {
        cnt.push_back(kv.first);
        single.push_back(kv.second.first == 1);
    }
    const int m = int(cnt.size());
    if (m == 0) return 0;
    int S = 0;
    for (bool s : single) S += s ? 1 : 0;
    // Down from the top until the singleton tally reaches S or the penalty 5 m.
    int k = m - 1;
    {
        int tally = 0, penalty = 0;
        for (; k > 0; k--) {
            if (single[size_t(k)]) tally++;
            else penalty += 100;
            if (tally >= S || penalty >= 5 * m) break;
        }
    }
    // Up to the first count completing three consecutive singleton counts.
    int found = -1;
    for (int run = 0, x = k; x < m; x++) {
        run = single[size_t(x)] ? run + 1 : 0;
        if (run == 3) {
            found = x;
            break;
        }
    }
    if (found < 0) {
        if (!single[size_t(m - 1)]) return 0;
        found = m - 1;
    }
    while (found > 0 && single[size_t(found - 1)]) found--;
    return int(cnt[size_t(found)]);
}

void SeedTable::findArtifacts(SeqCache* seqCache, std::vector<int>& ids) {
    const int current = context != nullptr ? context->overlapSeedHitLimit : hitLimit;
    const int autodetect = printSeedDistribution(stdout, true);
    fputs("Finding artifacts:\n", stdout);
    int t = 0;
    char line[1001];
    while (t == 0) {
        fprintf(stdout, "Threshold? (current: %d, autodetect: %d)", current, autodetect);
        fflush(stdout);
        readAnswer(line, sizeof line);
        line[strcspn(line, "\r\n")] = '\0';
        char* end = nullptr;
        errno = 0;
        const long v = strtol(line, &end, 10);
        if (end == line || errno != 0 || v > INT32_MAX || v < INT32_MIN) {
            fprintf(stdout, "Error:  Invalid number:  %s\n", line);
            continue;
        }
        t = int(v);
    }

    std::vector<ARTSEED> arts;
    for (uint64_t e = 0; e < numSeeds;) {
        const uint64_t seed = _getSeed(e);
        const uint64_t end = _runEnd(e + 1, seed);
        if (int64_t(end - e) >= int64_t(t))
            for (uint64_t x = e; x < end; x++) arts.push_back({seed, x, _getSeqId(x), _getSeqPos(x)});
        e = end;
    }
    std::stable_sort(arts.begin(), arts.end(), artSortFn);

    std::vector<std::pair<std::string, int>> patterns;
    std::vector<RepeatSeqInfo> reads;
    char chars[40];
    const int keep = std::min(seedStep, seedLength);  // a step beyond the seed leaves gaps
    for (size_t g = 0; g < arts.size();) {
        size_t h = g;
        while (h < arts.size() && arts[h].seqId == arts[g].seqId) h++;
        bool chain = h - g >= 3;
        for (size_t x = g; chain && x + 1 < h; x++) chain = arts[x].seqPos + seedStep == arts[x + 1].seqPos;
        if (chain) {
            std::string pattern;
            for (size_t x = g; x < h; x++) {
                _getSeedChars(arts[x].seed, chars);
                pattern.append(chars, x + 1 < h ? size_t(keep) : size_t(seedLength));
            }
            int best = -1;
            for (size_t p = 0; p < patterns.size(); p++) {
                const std::string& text = patterns[p].first;
                const bool related = text.find(pattern) != std::string::npos || pattern.find(text) != std::string::npos;
                if (related && (best < 0 || text.size() > patterns[size_t(best)].first.size())) best = int(p);
            }
            if (best < 0) {
                patterns.push_back({pattern, 1});
            } else {
                patterns[size_t(best)].second++;
                if (patterns[size_t(best)].first.size() < pattern.size()) patterns[size_t(best)].first = pattern;
            }
            const int seqId = arts[g].seqId;
            const int seqLen = seqCache->getSeqLength(seqId);
            const int firstPos = arts[g].seqPos, lastPos = arts[h - 1].seqPos;
            if (firstPos > 19 || seqLen - lastPos > 19) reads.push_back({seqId, seqLen, firstPos, lastPos});
        }
        g = h;
    }
    std::stable_sort(reads.begin(), reads.end(), repSeqSortFn);
    for (const RepeatSeqInfo& r : reads) ids.push_back(r.seqId);
    if (context != nullptr) context->overlapSeedHitLimit = t;
    if (!patterns.empty()) {
        std::stable_sort(patterns.begin(), patterns.end(), patternSortFn);
        fputs("High copy count patterns:\n", stdout);
        for (const auto& p : patterns)
            if (p.second > 9) fprintf(stdout, " %3d: %s\n", p.second, p.first.c_str());
    }
    askContinue();
}

// --- pruning and repeats ---

void SeedTable::_copyEntry(uint64_t from, uint64_t to) {
    _setSeed(to, _getSeed(from));
    _setSeqId(to, _getSeqId(from));
    _setSeqPos(to, _getSeqPos(from));
}

template <class Keep>
uint64_t SeedTable::_keepRuns(Keep keep) {
    uint64_t out = 0;
    for (uint64_t e = 0; e < numSeeds;) {
        const uint64_t end = _runEnd(e + 1, _getSeed(e));
        if (keep(end - e)) {
            for (uint64_t x = e; x < end; x++, out++)
                if (x != out) _copyEntry(x, out);
        }
        e = end;
    }
    return out;
}

void SeedTable::pruneHits() {
    const uint64_t kept = _keepRuns([this](uint64_t n) { return n < uint64_t(hitLimit); });
    if (kept != numSeeds) {
        resizeTable(kept);
        numSeeds = kept;
    }
}

void SeedTable::pruneRareHits(int freq) {
    if (freq < 1) return;
    fprintf(stdout, "Pruning rare seeds (with frequency <= %d)...\n", freq);
    const uint64_t before = numSeeds;
    numSeeds = _keepRuns([freq](uint64_t n) { return n > uint64_t(freq); });
    fprintf(stdout, "Number of seeds: %s (before), %s (after) pruning\n", std::to_string(before).c_str(),
            std::to_string(numSeeds).c_str());
    fflush(stdout);
}

void SeedTable::markRepeats(SeqCache* seqCache) {
    const int limit = context != nullptr ? context->overlapSeedHitLimit : hitLimit;
    std::vector<std::pair<int, int>> hits;
    for (uint64_t e = 0; e < numSeeds;) {
        const uint64_t end = _runEnd(e + 1, _getSeed(e));
        if (int64_t(end - e) >= int64_t(limit))
            for (uint64_t x = e; x < end; x++) hits.push_back({_getSeqId(x), _getSeqPos(x)});
        e = end;
    }
    std::stable_sort(hits.begin(), hits.end(), seqInfoSortFn);
    for (size_t g = 0; g < hits.size();) {
        const int id = hits[g].first;
        int64_t covered = 0, reach = INT64_MIN;  // union of [pos, pos + seedLength)
        size_t h = g;
        for (; h < hits.size() && hits[h].first == id; h++) {
            const int64_t a = hits[h].second, b = a + seedLength;
            if (b > reach) {
                covered += b - std::max(a, reach);
                reach = b;
            }
        }
        g = h;
        const int64_t len = seqCache->getSeqLength(id);
        if (len * 7 / 10 < covered) {
            seqCache->setSeqComplete(id);
            seqCache->scmList[size_t(id)].setFlags(SeqCacheMetadata::REPEAT);
        }
    }
}
