#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scaffold/ChordRegion.h"

class AnnotatedRegion;
class ChordMatrix;
class Context;
class ScaffoldIterJob;
class ScaffoldList;
class SeqCache;
class SequentialFileBuilder;

/// Cuts the scaffolds of a list into sections of about 800 to 1400 columns and, batch by batch,
/// loads the reads the coming sections need. One thread drives an iterator.
///
/// Read from the read files (ReadRandom), a batch's reads are decoded a group at a time as its
/// sections need them and released once no later section needs them and every section that did
/// has come back: nextSection takes a job back as done, so a job handed out and not yet given
/// back keeps its reads (workers may build it meanwhile).
class ScaffoldIter {
public:
    enum FileReadMode { ReadRandom = 0, ReadSequential = 1, BuildSequential = 2 };

    static constexpr int ALIGN_REGION_SECTION_LEN = 1000;  ///< column bound of a batch
    static constexpr int READ_NUM_SEQ_THRESHOLD = 100000;  ///< base read bound of a batch
    static constexpr int SECTION_CONTEXT = 100;            ///< context columns on each side

    /// Per batch, its read ids ascending: filled by a BuildSequential pass, read by a later
    /// ReadSequential pass over the same scaffolds. Not locked.
    static std::vector<std::vector<int>> seqIdList;

    ChordMatrix* matrix;
    SeqCache* seqCache;
    Context* context;
    ScaffoldList* scaffoldList;
    std::vector<std::pair<int, int>> scaffoldsRegions;  ///< (scaffold id, region index); n + j: second track
    size_t batchEndIter = 0, sectionStartIter = 0, sectionEndIter = 0;  ///< positions in scaffoldsRegions
    int batchNum = 0;
    bool loadReads;
    int batchReadLimit = READ_NUM_SEQ_THRESHOLD;
    size_t decodeGroupReads = 4096;  ///< reads decoded at least at once on demand (span reads join them)
    std::vector<AnnotatedRegion*> targetRegions, extTargetRegions;
    std::unique_ptr<SequentialFileBuilder> builder;
    FileReadMode mode;
    int sioGroupSize = 0;
    int sioFileIterStart = 0, sioFileIterEnd = 0;

    ScaffoldIter(ChordMatrix* matrix, ScaffoldList* list, bool loadReads, FileReadMode mode);
    ~ScaffoldIter();
    ScaffoldIter(const ScaffoldIter&) = delete;
    ScaffoldIter& operator=(const ScaffoldIter&) = delete;

    bool hasMoreReadSections() const { return batchEndIter != scaffoldsRegions.size(); }
    void nextReadSection();
    bool nextSection(ScaffoldIterJob* job);
    /// Loads every read of the job's chords as a section's alignment asks for it (and its run
    /// cache), so that alignments built on other threads only look the reads up.
    static void loadSectionReads(ChordMatrix* matrix, const ScaffoldIterJob& job);
    void buildSequentialFile();
    /// Deletes the ".SIO" batch files of the working directory.
    void clearTempFiles();
    std::string getSIOTempFilename(int batch) const;
    void makeSIOTempFiles(int batch);
    uint64_t getSeqIdByteSize(int seqId) const;
    void readSeqIdBytes(int seqId, unsigned char* buf, uint64_t bufSize) const;
    ChordRegion getScaffoldChordRegion(size_t pos) const;

private:
    std::vector<int> batchIds_;      ///< BuildSequential, on demand: ids of the batch, unsorted
    std::vector<uint8_t> inBatch_;   ///< BuildSequential: per read id, listed in this batch
    std::vector<unsigned char> ioBuf_;
    std::vector<uint64_t> refBits_;  ///< per read id, set for references; filled by the first batch

    // Decoding on demand (ReadRandom with reads): positions are indexes of scaffoldsRegions.
    bool onDemand_ = false;
    size_t batchStart_ = 0;               ///< first region of the batch, context included
    std::vector<int> batchIdx_;           ///< per read id: index in batchIds_, -1 outside the batch
    std::vector<size_t> firstAt_, lastAt_;  ///< per batchIds_ entry (ids in order of first use)
    std::vector<int> releaseOrder_;       ///< batchIds_ indexes by last use
    std::vector<size_t> posCount_, sortCounts_;
    std::vector<int> decodeIds_, sortTmp_;
    size_t nextDecode_ = 0, nextRelease_ = 0;  ///< in batchIds_ and releaseOrder_
    size_t plannedPeak_ = 0;  ///< most reads the batch holds at once with one job out at a time
    size_t batchPeak_ = 0;    ///< most decoded reads the batch held at once
    size_t peakExcess_ = 0;   ///< most an earlier batch held beyond its plan
    int batchLongest_ = 0;    ///< bases of the batch's longest read
    std::vector<std::pair<const ScaffoldIterJob*, size_t>> inFlight_;  ///< jobs out, context start

    /// The reads (references left out) of the chords of kWalkLanes regions from laneStart_ on,
    /// in node order: their node lists are walked side by side, so that node misses overlap.
    static constexpr size_t kWalkLanes = 8;
    size_t laneStart_ = 0, laneEnd_ = 0;  ///< positions the lanes hold; empty when equal
    std::vector<int> laneIds_[kWalkLanes];
    void fillLanes(size_t pos);

    void startOnDemandBatch();
    void noteBatchRead(int id, size_t pos);
    void orderReleases();
    /// Where a section starting at a position ends, with its context, as nextSection cuts it.
    struct SectionSpan {
        size_t ctxStart = 0, end = 0, ctxEnd = 0;  ///< positions: context start, section end, context end
        int lead = 0, cols = 0, trail = 0;         ///< columns of leading context, section, trailing context
        bool secondTrack = false;
    };
    SectionSpan spanAt(size_t start) const;
    /// End (in batchIds_) of the decode group from `from` for a section whose context ends at ctxEnd.
    size_t decodeEnd(size_t from, size_t ctxEnd) const;
    /// The batch's sections walked ahead: the most decoded reads they hold at once when each job
    /// comes back before the next goes out, and the largest decode group (the same groups
    /// whatever the jobs out).
    struct BatchPlan {
        size_t inUse = 0, group = 0;
    };
    BatchPlan planBatch() const;
    void reserveDecodeGroup(size_t group);
    /// Releases what no unfinished section needs, then decodes the section's reads not yet decoded.
    void loadSectionReads(const ScaffoldIterJob* job, size_t ctxStart, size_t ctxEnd);

    const ChordRegion& regionAt(size_t pos) const;
    bool isSecondTrack(size_t pos) const;
    void writeSIOFiles(int start, int end);
};
