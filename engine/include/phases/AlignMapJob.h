#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "overlap/SeqRegions.h"
#include "phases/OverlapVectorElement.h"

class DiffAlign;
class Overlapper;
class SeedTable;
class SeqCache;
class Sequence;

/// One mapping job: up to 100 reads with their reference alignments, passed from the setup
/// thread to a search worker and on to the main thread. Owns its overlap finder.
class AlignMapJob {
public:
    Overlapper* overlapper = nullptr;                     ///< owned
    SeqRegions seqRegions;                                ///< subject windows for the finder
    std::vector<std::vector<DiffAlign*>> overlapGroups;   ///< groups of the read at hand
    std::vector<Sequence*> seqs;                          ///< pinned reads of the job
    std::vector<bool> foundFlags;                         ///< per read: the finder resolved it
    std::vector<OverlapVectorElement> overlapList;        ///< every alignment, in search order
    std::vector<uint32_t> readElemEnd;                    ///< per read: one past its last in overlapList
    std::vector<int> readKeys;                            ///< the update's chord keys, read after read
    std::vector<uint32_t> readKeyEnd;                     ///< per read: one past its last in readKeys
    int64_t order = 0;                                    ///< place in the setup thread's sequence
    std::atomic<int> updatesLeft{0};                      ///< reads handed to update threads, not done

    /// A finder over the seed table that reads reference windows from the store itself.
    AlignMapJob(SeedTable* seedTable, SeqCache* seqCache);
    ~AlignMapJob();
    AlignMapJob(const AlignMapJob&) = delete;
    AlignMapJob& operator=(const AlignMapJob&) = delete;
};
