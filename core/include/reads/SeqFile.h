#pragma once
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <utility>

#include "util/MappedFile.h"
#include "project/InputFile.h"
#include "util/IntNull.h"

class Context;
class FastaReader;
class FastqReader;
class Sequence;
class stringbuffer;

/// One input read file of a project (SFF, FASTA with optional quality file, or FASTQ) with the
/// byte offset and size of every read's entry; decodes one read by id into a `Sequence`.
/// Files open on first access. Decoding uses process-wide buffers (the SFF entry cache and
/// decode scratch), so all SeqFile reads happen on one thread at a time.
class SeqFile {
public:
    InputFile::FileType fileType = InputFile::SFF_FILE;
    std::string path;       ///< the file opened
    std::string fileName;   ///< last path component, for messages
    int numFlows = 0;       ///< SFF: flows per read (set by the creator)
    int bytesPerFlow = 0;   ///< SFF: 2 (set by the creator)
    uint64_t lastEntrySize = 0;  ///< bytes of the last SFF entry decoded (header, data, padding)

    // Import statistics, filled and kept by the read store.
    int numReads = 0;
    uint64_t numBases = 0;  ///< clipped bases
    int numLongReads = 0;   ///< reads of 50 bases or more
    uint64_t numLongBases = 0;
    int numShortReads = 0;
    uint64_t numShortBases = 0;
    int maxReadLength = 0;
    int numPairedReads = 0;
    // Mapping counters, kept by the run statistics and the contig phase.
    int numMappedReads = 0;
    uint64_t numMappedBases = 0;  ///< aligned bases of the mapped reads
    int numMappingErrors = 0;     ///< differences in those alignments
    int numRepeatReads = 0;       ///< further mapped reads counted apart
    uint64_t numRepeatBases = 0;
    int numOnTargetReads = 0, numOffTargetReads = 0;
    // Pair-status counters, recounted by the tag phase in every run.
    int numWithBothUnmapped = 0, numWithOneUnmapped = 0, numWithMultiplyMapped = 0, numberWithBothMapped = 0;

    bool rescoreEnabled = false;     ///< quality rescoring is available in this run
    InputFile* inputFile = nullptr;  ///< not owned; null for the path constructor
    int libraryId = INTNULL;         ///< paired-end library of a paired SFF file
    FILE* fp = nullptr;              ///< owned; the open SFF file
    bool randomReadMode = false;     ///< the last read-ahead mode set
    /// SFF files are mapped when opened (see MappedFile); tests turn it off to read with pread.
    static bool mapFiles;
    FastaReader* fastaReader = nullptr;  ///< owned
    FastqReader* fastqReader = nullptr;  ///< owned
    Context* context = nullptr;      ///< not owned

    int firstSeqId = 0;              ///< read id of the file's first read
    int offsetSwitchIdx = INTNULL;   ///< index of the first offset kept in 64 bits
    int qualOffsetSwitchIdx = INTNULL;
    uint64_t fileEndOffset = 0;      ///< end of the last entry (read file)
    uint64_t qualFileEndOffset = 0;  ///< end of the last entry (quality file)
    std::deque<uint32_t> fileOffsets32, qualOffsets32;
    std::deque<uint64_t> fileOffsets64, qualOffsets64;
    std::deque<uint32_t> fileSizes, qualSizes;  ///< UINTNULL: derive the size from the offsets

    /// The read store's constructor: the file at the input file's project-side path.
    SeqFile(InputFile* inputFile, Context* context, int firstSeqId, bool rescoreEnabled);
    /// A file by path, for the offset form of readSequence only (no offset tables).
    SeqFile(const std::string& path, Context* context, InputFile::FileType type);
    ~SeqFile();
    SeqFile(const SeqFile&) = delete;
    SeqFile& operator=(const SeqFile&) = delete;

    /// True for a reference file (its input file says so).
    bool isRefSeqFile() const { return inputFile != nullptr && inputFile->isRefSeq(); }

    void init(const std::string& path, InputFile::FileType type);
    void openFile();
    void closeFile();
    FILE* getFileFP();
    FILE* getQualFileFP();
    std::string getQualPath();
    bool hasQual() const;
    void setFileReadMode(bool random);
    void doFileReadAdvise(int seqId, bool willNeed);
    /// The read ids about to be decoded, ascending (null: none): a read of a mapped SFF file
    /// decoded among them asks for the entry two ahead. The caller keeps ids until it clears
    /// them; a hint only, one thread at a time.
    static void setDecodeOrder(const int* ids, size_t n);
    /// While on, an SFF decode (not rescored, not a pair half) keeps the bases, scores and flow
    /// indexes only up to raw base max(clipEnd, the entry's right clip), at most the last base
    /// (1-based; clipEnd 0: the entry's clip), and the flowgram up to the flow calling that base:
    /// for readers that look up only the clipped bases, their scores and, through the flow
    /// indexes, their flows. Process-wide, one thread at a time.
    static void setClippedFlowsOnly(bool on, int clipEnd = 0);

    // Offset tables (filled in read-id order; both halves of a split pair get the same offset).
    void appendFileOffset(uint64_t offset);
    void appendQualOffset(uint64_t offset);
    void appendFileSize(uint32_t size) { fileSizes.push_back(size); }
    void appendQualSize(uint32_t size) { qualSizes.push_back(size); }
    int getNumEntries() const { return int(fileOffsets32.size() + fileOffsets64.size()); }

    uint64_t getFileByteOffset(int seqId) const;
    uint64_t getQualByteOffset(int seqId) const;
    uint64_t getFileByteSize(int seqId) const;
    uint64_t getQualByteSize(int seqId) const;

    /// Decodes read seqId. Returns true only when an SFF tag was cut (bases with left or right).
    bool readSequence(Sequence* seq, int seqId, int tagLength, uint16_t& tagStart, bool left, bool right,
                      bool bases, bool quals, bool flowgram, bool untaggedAssemblyFlag, bool dieOnPairError,
                      unsigned char* pagebuf = nullptr, bool pagebufHasQual = false);
    /// Decodes the entry at offset (size bytes; 0 = unknown) and its quality entry.
    bool readSequence(Sequence* seq, uint64_t offset, uint64_t size, uint64_t qualOffset, uint64_t qualSize,
                      int tagLength, uint16_t& tagStart, bool left, bool right, bool bases, bool quals,
                      bool flowgram, bool untaggedAssemblyFlag, bool dieOnPairError, unsigned char* pagebuf,
                      bool pagebufHasQual);
    /// The same with unknown size (SFF and FASTA files only).
    bool readSequence(Sequence* seq, uint64_t offset, int tagLength, uint16_t& tagStart, bool left, bool right,
                      bool bases, bool quals, bool flowgram, bool untaggedAssemblyFlag, bool dieOnPairError,
                      unsigned char* pagebuf = nullptr, bool pagebufHasQual = false);

    bool readSFFSequence(Sequence* seq, uint64_t offset, uint64_t size, int tagLength, uint16_t& tagStart,
                         bool left, bool right, bool bases, bool quals, bool flowgram, bool untaggedAssemblyFlag,
                         bool dieOnPairError, unsigned char* pagebuf);
    bool readFastaSequence(Sequence* seq, uint64_t offset, uint64_t size, uint64_t qualOffset, uint64_t qualSize,
                           int tagLength, uint16_t& tagStart, bool left, bool right, bool bases, bool quals,
                           bool flowgram, bool untaggedAssemblyFlag, bool dieOnPairError, unsigned char* pagebuf,
                           bool pagebufHasQual);
    bool readFastqSequence(Sequence* seq, uint64_t offset, uint64_t size, uint64_t qualOffset, uint64_t qualSize,
                           int tagLength, uint16_t& tagStart, bool left, bool right, bool bases, bool quals,
                           bool flowgram, bool untaggedAssemblyFlag, bool dieOnPairError, unsigned char* pagebuf,
                           bool pagebufHasQual);

    // Paired reads: the linker between the two tags. The search state is process-wide, built by
    // the first call with this file's context; one thread at a time (the read store's import).

    /// The linker in a read's clipped bases: (0-based start, end just after it); (-1, -1) when
    /// none is usable; (-2, -2) when the read is rejected as a pair (ambiguous or partial linker).
    std::pair<int, int> findLinker(const char* bases, int len);
    /// Splits a paired read at its linker: left gets the bases before it (when more than 4),
    /// right the bases after it (when at least 5). A negative start is returned unchanged with
    /// the tags untouched; else (0, end).
    std::pair<int, int> parsePairTags(const char* bases, int len, stringbuffer& left, stringbuffer& right);

private:
    void prefetchAhead(int seqId);
    void touchAhead(size_t at);
    MappedFile mapping;  ///< the open SFF file mapped, when it could be; else entries are read with pread
    uint64_t offsetAt(int i, const std::deque<uint32_t>& o32, const std::deque<uint64_t>& o64, int switchIdx) const;
    uint64_t sizeAt(int seqId, const std::deque<uint32_t>& o32, const std::deque<uint64_t>& o64, int switchIdx,
                    const std::deque<uint32_t>& sizes, uint64_t endOffset) const;
};
