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
    void buildSequentialFile();
    /// Deletes the ".SIO" batch files of the working directory.
    void clearTempFiles();
    std::string getSIOTempFilename(int batch) const;
    void makeSIOTempFiles(int batch);
    uint64_t getSeqIdByteSize(int seqId) const;
    void readSeqIdBytes(int seqId, unsigned char* buf, uint64_t bufSize) const;
    ChordRegion getScaffoldChordRegion(size_t pos) const;

private:
    std::vector<int> batchIds_;      ///< BuildSequential: ids of the batch, unsorted
    std::vector<uint8_t> inBatch_;   ///< BuildSequential: per read id, listed in this batch
    std::vector<unsigned char> ioBuf_;

    const ChordRegion& regionAt(size_t pos) const;
    bool isSecondTrack(size_t pos) const;
    void writeSIOFiles(int start, int end);
};
