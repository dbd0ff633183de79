#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "overlap/SeedIndex.h"
#include "overlap/TagMatch.h"

class stringbuffer;

/// Exact index of the 12-mers of short reads (tags), both strands, sorted and bucketed by the
/// first 8 bases. The long sequences are the queries. Filled, sorted and pruned on one thread,
/// then searched by any number of threads without locks.
///
/// Positions are 16-bit: windows reaching past base 32,767 of a tag are not indexed.
class TagOverlapper {
public:
    static constexpr int TAG_SEED_LENGTH = 12;
    static constexpr uint64_t PRUNE_COUNT = 40000;  ///< a 12-mer with more entries removes its tags

    uint64_t tableSize = 0;
    uint64_t numSeeds = 0;
    uint32_t* seedPtr = nullptr;
    int32_t* seqIdPtr = nullptr;
    int16_t* seqPosPtr = nullptr;   ///< p forward; p - n - 1 (0 or less) for the reverse strand
    bool useIndex = true;
    std::vector<uint64_t> listIndex;  ///< 65536 bucket starts
    int indexShift = 8;
    bool sorted = false;
    int seedBits = 24;
    int seedLength = TAG_SEED_LENGTH;
    int seedStep;                   ///< 6 for a large project, else 2

    explicit TagOverlapper(bool large);
    ~TagOverlapper();
    TagOverlapper(const TagOverlapper&) = delete;
    TagOverlapper& operator=(const TagOverlapper&) = delete;

    /// One growth step; returns the new capacity.
    uint64_t resizeTable();
    /// Adds the 12-mers of one tag on both strands (none with N or all one base).
    void addSeeds(int tagId, const stringbuffer& bases);
    void buildTree();
    void makeIndex();
    /// Removes every tag with an entry in a 12-mer run of more than PRUNE_COUNT entries.
    void pruneTree();
    bool isSorted() const { return sorted; }

    /// First entry whose code is not smaller.
    uint64_t searchSeedTable(uint32_t code) const;
    /// True with range = the entries of the 12-mer at 0-based offset s of the query.
    bool findSeedMatches(const stringbuffer& query, int s, std::pair<uint64_t, uint64_t>& range) const;
    /// Fills m from entry x at query position q; returns m.reverse.
    bool getMatch(int q, uint64_t x, TagMatch& m) const;
};
