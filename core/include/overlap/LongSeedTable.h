#pragma once
#include <cstdint>
#include <vector>

#include "overlap/LongHit.h"
#include "overlap/LongHitRegion.h"
#include "overlap/SeedIndex.h"

class Context;
class Logger;
class stringbuffer;

/// Seed index of the long-overlap pass: reads reduced to their homopolymer-capped form (no run
/// longer than two), sparse windows of hashLen capped bases keyed by a hash of every second
/// base, four entries (two interleavings, two strands) per seed position. Built on one thread,
/// then searched by any number of threads without locks.
///
/// Positions are 16-bit: a read's seeds stop before a window reaching past base 32,767.
class LongSeedTable {
public:
    static constexpr int HASH_SHIFT = 48;          ///< hash to bucket
    static constexpr uint64_t REPEAT_LIMIT = 5000;  ///< more entries: the window is repetitive

    Context* context = nullptr;
    uint64_t capacity = 0;
    uint64_t numSeeds = 0;
    uint64_t* hashes = nullptr;
    int32_t* seqIds = nullptr;
    int16_t* positions = nullptr;  ///< +p forward, -p reverse; p the 1-based uncapped position
    bool useIndex = true;
    std::vector<uint64_t> index;   ///< 65536 bucket starts, then the shift
    bool sorted = false;
    int hashLen;
    int hashStep;                  ///< (hashLen / 4) x 2
    int hashBits = 64;
    Logger* logger = nullptr;      ///< owned; the long-overlap debug log

    LongSeedTable(Context* context, int hashLen, uint64_t expectedSize);
    ~LongSeedTable();
    LongSeedTable(const LongSeedTable&) = delete;
    LongSeedTable& operator=(const LongSeedTable&) = delete;

    /// Grows to 4 n entries, or by one growth step when n is 0; never shrinks.
    void resizeTable(uint64_t n);
    void addSeeds(int seqId, const stringbuffer& bases);
    void buildTree();
    bool isSorted() const { return sorted; }
    /// Hash of every second character of the len-character window from pos, forward on
    /// strand 0, backward through the complement table on strand 1.
    uint64_t getHash(const stringbuffer& hashseq, int pos, int len, int strand) const;
    void addHash(const stringbuffer& hashseq, int pos, int len, int strand, int seqId, int seqPos);
    /// Capped form of a read (runs cut to two) and the 1-based uncapped position of each kept base.
    static void setHashSeq(const stringbuffer& bases, stringbuffer& hashseq, std::vector<int>& hashpos);
    void makeIndex();
    /// First entry whose hash is not less than hash, or numSeeds.
    uint64_t searchSeedTable(uint64_t hash) const;
    /// Appends one region per forward query window whose hash occurs in the table.
    void findHits(const stringbuffer& query, int queryId, std::vector<LongHitRegion>& regions) const;
    /// Appends one hit per entry of every region of at most REPEAT_LIMIT entries, records taken
    /// from the caller's array (new[]-allocated, hitCapacity records; replaced when smaller than
    /// the kept entries).
    void addHits(int queryId, const std::vector<LongHitRegion>& regions, std::vector<LongHit*>& hits,
                 LongHit*& hitArray, uint64_t& hitCapacity) const;
};
