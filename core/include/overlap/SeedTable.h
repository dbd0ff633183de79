#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "overlap/Hit.h"
#include "overlap/HitRegion.h"
#include "overlap/SeedIndex.h"
#include "util/Failure.h"
#include "util/IntNull.h"

class Context;
class Logger;
class SeqCache;
class stringbuffer;

/// Packed k-mer seed index: sampled seeds of every subject, two bits a base (A 0, T 1, C 2,
/// G 3, first base most significant), each with its sequence id and position, sorted by seed
/// and bucketed by the first 8 bases. Filled and sorted on one thread, then read-only: any
/// number of threads look it up without locks.
class SeedTable {
public:
    static constexpr uint64_t LISTSIZE = seedindex::LISTSIZE;

    Context* context = nullptr;  ///< the project; null for the plain form
    uint64_t tableSize = 0;      ///< capacity of the entry arrays, entries
    uint64_t numSeeds = 0;
    int seedBytes = 4;           ///< 4 up to 16 bases, else 8
    int seqIdBytes = 4;          ///< 1, 2 or 4 from the sequence count
    int seqPosBytes = 4;         ///< 1, 2 or 4 from the longest sequence
    void* seedPtr = nullptr;
    void* seqIdPtr = nullptr;
    void* seqPosPtr = nullptr;
    int seedBits = 0;            ///< 2 x seedLength
    uint64_t seedMask = 0;
    bool useIndex = false;       ///< seedLength >= 8
    std::vector<uint64_t> listIndex;  ///< LISTSIZE + 1 bucket starts
    uint64_t indexShift = 0;     ///< seedBits - 16: seed to bucket
    /// With the index: both presenceBits(presenceHash(seed)) set for every stored seed (a clear one: the
    /// seed is absent); empty when not built or too large to pay.
    std::vector<uint64_t> presence;
    int presenceShift = 64;      ///< 64 - log2 of the bit count
    int mode = 0;                ///< 0 align phase; 1, 2, 3 screening and linker tables
    bool refMode = false;        ///< subject offsets, hit limit and offset diagonal keys
    bool presetMode = false;
    bool largeMode = false;      ///< lookups capped at 999 copies
    bool sorted = false;
    int seedLength = 0, seedStep = 0, hitLimit = 0;
    uint64_t expectedSeeds = 0;
    Logger* overlapLog = nullptr;  ///< owned; a file target only with the overlap log on
    std::vector<uint64_t> seqOffsets;  ///< refMode: extents while filling, start offsets once sorted
    int sortThreads = 1;         ///< threads that may sort a large table

    /// Project form: widths from the counts, seed settings from the mode; totalBases (0: none)
    /// presizes the arrays. The flag is not used.
    SeedTable(int numSeqs, int maxSeqLen, Context* context, int mode, bool flag, uint64_t totalBases);
    /// Plain form: no Context, no reference mode, no log.
    SeedTable(int numSeqs, int maxSeqLen, int seedLength, int seedStep);
    virtual ~SeedTable();
    SeedTable(const SeedTable&) = delete;
    SeedTable& operator=(const SeedTable&) = delete;

    /// Grows the arrays to n entries, or by one growth step when n is 0; never shrinks.
    uint64_t resizeTable(uint64_t n);
    /// No entries, unsorted; capacity and seqOffsets stay.
    SeedTable* clear();

    /// Adds the seeds of one sequence: the windows whose 1-based start q has (q - 1) divisible
    /// by the step and which hold only A, C, G, T (either case). Returns the position stored with
    /// the last seed, or INTNULL when none was added. The ranges are not used.
    int addSeeds(int seqId, const char* bases, int length, int firstPos, int startOffset, bool doubleStep,
                 const std::vector<std::pair<int, int>>* ranges, bool compress);
    int addSeeds(int seqId, const stringbuffer& bases, int firstPos, int startOffset, bool doubleStep,
                 const std::vector<std::pair<int, int>>* ranges);
    int addSeeds(int seqId, const std::string& bases, int firstPos, int startOffset, bool doubleStep,
                 const std::vector<std::pair<int, int>>* ranges);
    int addSeeds(int seqId, const stringbuffer& bases, bool compress);

    /// The product's top bits: the seed's word in presence, then its two bits there, 6 bits each.
    uint64_t presenceHash(uint64_t seed) const { return (seed * 0x9E3779B97F4A7C15ull) >> (presenceShift - 6); }
    static size_t presenceWord(uint64_t hash) { return size_t(hash >> 12); }
    static uint64_t presenceBits(uint64_t hash) { return uint64_t(1) << (hash >> 6 & 63) | uint64_t(1) << (hash & 63); }

    /// Sorts by seed and builds the prefix index; nothing when sorted or empty.
    void buildTree();
    void makeIndex();

    bool isSorted() const { return sorted; }
    Context* getContext() const { return context; }
    int getSeedLength() const { return seedLength; }
    int getSeedStep() const { return seedStep; }
    int getHitLimit() const { return hitLimit; }
    int getMode() const { return mode; }
    bool isRefMode() const { return refMode; }
    bool isPresetMode() const { return presetMode; }
    bool isLargeMode() const { return largeMode; }
    uint64_t getNumSeeds() const { return numSeeds; }
    Logger* getOverlapLog() const { return overlapLog; }
    uint64_t getExpectedSeeds() const { return expectedSeeds; }
    void setExpectedSeeds(uint64_t n) { expectedSeeds = n; }

    /// The table is never saved or loaded, and masking is not done here.
    bool read() { return false; }
    void write() {}
    void mask(SeqCache*) {}

    // --- lookups (sorted table; any thread) ---

    /// First entry whose seed is not smaller than seed; numSeeds or more when none.
    uint64_t searchSeedTable(uint64_t seed) const;
    /// False when absent; else span = (first entry, entry after the last) of the seed.
    bool getSeedSpan(uint64_t seed, std::pair<uint64_t, uint64_t>& span) const;
    /// Empties regions, then appends one region per looked-up window of the query (1-based
    /// range start..end of window starts and ends; start 0 for all). True when a seed was
    /// skipped at or over the hit limit. Strand and query id are not used.
    bool newFindHits(const stringbuffer& bases, int strand, int queryId, std::vector<HitRegion>& regions,
                     int rangeStart, int rangeEnd, bool compress) const;
    /// Appends one hit per entry of every region to hits, the records taken from the caller's
    /// pool (new[]-allocated, poolSize records); the pool is replaced by a larger one when the
    /// regions hold more entries. Nothing else is allocated once pool and list have grown.
    void newAddHits(int queryId, const std::vector<HitRegion>& regions, std::vector<Hit*>& hits, Hit*& pool,
                    int& poolSize) const;

    /// Shortens every tandem repeat of period 1 to 5 to a few copies; posMap[q] is the
    /// uncompressed 0-based offset of compressed base q (1-based), posMap[0] = 0.
    static void compressSeq(const char* bases, int length, stringbuffer& out, std::vector<int>& posMap);

    // --- statistics, pruning, repeats (sorted table; main thread) ---

    /// Seed characters (first base first, 0 A, 1 T, 2 C, 3 G) into buf of seedLength + 1 chars.
    void _getSeedChars(uint64_t seed, char* buf) const;
    void _printSeed(uint64_t seed, FILE* out) const;
    /// Copy-count distribution to out (the overlap log's file when null: nothing and 0 without
    /// one); returns the autodetected threshold.
    int printSeedDistribution(FILE* out, bool details) const;
    /// Interactive: asks a threshold on standard input and appends the ids of reads holding a
    /// chain of over-frequent seeds, best flanked first. Stores the threshold in the project.
    void findArtifacts(SeqCache* seqCache, std::vector<int>& ids);
    /// Removes every seed with hitLimit copies or more; the index needs makeIndex afterwards.
    void pruneHits();
    /// Removes every seed with at most freq copies (nothing when freq < 1); same about the index.
    void pruneRareHits(int freq);
    /// Marks repeat (and complete) every read over seven tenths covered by over-frequent seeds.
    void markRepeats(SeqCache* seqCache);

    // --- one entry's fields at their widths ---
    uint64_t _getSeed(uint64_t e) const {
        if (seedBytes == 4) return static_cast<const uint32_t*>(seedPtr)[e];
        if (seedBytes == 8) return static_cast<const uint64_t*>(seedPtr)[e];
        SAFE_ASSERT(false);
        return 0;
    }
    void _setSeed(uint64_t e, uint64_t v) {
        if (seedBytes == 4) static_cast<uint32_t*>(seedPtr)[e] = uint32_t(v);
        else if (seedBytes == 8) static_cast<uint64_t*>(seedPtr)[e] = v;
        else SAFE_ASSERT(false);
    }
    int _getSeqId(uint64_t e) const { return _getField(seqIdPtr, seqIdBytes, e); }
    void _setSeqId(uint64_t e, int v) { _setField(seqIdPtr, seqIdBytes, e, v); }
    int _getSeqPos(uint64_t e) const { return _getField(seqPosPtr, seqPosBytes, e); }
    void _setSeqPos(uint64_t e, int v) { _setField(seqPosPtr, seqPosBytes, e, v); }
    void _swapSeed(uint64_t a, uint64_t b) {
        const uint64_t t = _getSeed(a);
        _setSeed(a, _getSeed(b));
        _setSeed(b, t);
    }
    void _swapSeqId(uint64_t a, uint64_t b) {
        const int t = _getSeqId(a);
        _setSeqId(a, _getSeqId(b));
        _setSeqId(b, t);
    }
    void _swapSeqPos(uint64_t a, uint64_t b) {
        const int t = _getSeqPos(a);
        _setSeqPos(a, _getSeqPos(b));
        _setSeqPos(b, t);
    }

    /// 1, 2 or 4: the narrowest unsigned width holding every value up to n.
    static int widthFor(int64_t n) { return n <= 255 ? 1 : (n <= 65535 ? 2 : 4); }

private:
    static int _getField(const void* p, int width, uint64_t e) {
        if (width == 1) return static_cast<const uint8_t*>(p)[e];
        if (width == 2) return static_cast<const uint16_t*>(p)[e];
        if (width == 4) return static_cast<const int32_t*>(p)[e];
        SAFE_ASSERT(false);
        return 0;
    }
    /// A value beyond the width is an internal error, never wrapped.
    static void _setField(void* p, int width, uint64_t e, int v) {
        if (width == 1) {
            SAFE_ASSERT(v >= 0 && v <= 255);
            static_cast<uint8_t*>(p)[e] = uint8_t(v);
        } else if (width == 2) {
            SAFE_ASSERT(v >= 0 && v <= 65535);
            static_cast<uint16_t*>(p)[e] = uint16_t(v);
        } else if (width == 4) {
            static_cast<int32_t*>(p)[e] = v;
        } else {
            SAFE_ASSERT(false);
        }
    }
    static bool _compressBlock(const char* p, int i, int L, int* c, const int* minCount);
    void _initSeedLength();
    void _sortEntries();
    /// First entry from e whose seed differs from seed, or numSeeds.
    uint64_t _runEnd(uint64_t e, uint64_t seed) const;
    /// Keeps, in order, the runs whose copy count passes keep; returns the new count.
    template <class Keep>
    uint64_t _keepRuns(Keep keep);
    void _copyEntry(uint64_t from, uint64_t to);
};
