#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

class SeqCache;
class SeqFile;
class SequenceBytes;

/// One temporary record file of the build.
struct FileData {
    FILE* fp = nullptr;  ///< open while written or merged; null when closed
    std::string path;
};

/// Writes the serial-I/O read file ".SequentialReads" of the project's type directory: the raw
/// bytes of every read's entry (and its quality entry for FASTA reads with a quality file),
/// grouped by scaffold in ascending order, so that the read store can serve each scaffold's
/// reads front to back. Works in bounded memory: batches of read ids are copied into pooled
/// records, written sorted by scaffold to temporary files, then merged; the final merge tells
/// the read store each entry's scaffold in file order.
///
/// Single-threaded: it uses the process-wide record pool and the read files' handles.
class SequentialFileBuilder {
public:
    static constexpr unsigned bufSize = 100000;  ///< initial size of each copy buffer
    /// Read ids per batch when no memory limit is set.
    static uint64_t defaultSeqBatchSize;
    /// Pooled bytes one batch needs at least (record buffer size x batch size); set by a build.
    static uint64_t minMemoryRequired;

    SeqCache* cache;                  ///< not owned
    unsigned char* seqBuf;            ///< entry bytes of the read being copied
    unsigned char* qualBuf;           ///< its quality entry bytes
    int batchSize = 0;                ///< read ids per batch
    int numBatches = 0;               ///< also the merge group limit
    int numReads = 0;                 ///< reads of the files that are not reference files
    int numFastaReads = 0;            ///< of those, reads of FASTA files
    std::vector<SeqFile*> files;      ///< the read store's file list (not owned)
    std::map<int, SequenceBytes*> batchMap;             ///< read id -> its record in the batch
    std::unordered_multimap<int, int> scaffoldMap;      ///< read id -> scaffold index
    std::vector<FileData*> inputs;    ///< files waiting to be merged
    std::vector<FileData*> outputs;   ///< files produced by the merge
    bool isMapping;
    unsigned seqBufLen = bufSize;     ///< bytes in seqBuf
    unsigned qualBufLen = bufSize;    ///< bytes in qualBuf

    explicit SequentialFileBuilder(SeqCache* cache);
    /// Closes and removes every temporary file left; the finished file stays.
    ~SequentialFileBuilder();
    SequentialFileBuilder(const SequentialFileBuilder&) = delete;
    SequentialFileBuilder& operator=(const SequentialFileBuilder&) = delete;

    /// scaffolds[s] lists the read ids of scaffold s. Writes the file, records its path in the
    /// project and lists each written read with the read store. Record-file I/O errors throw
    /// DiskIOException.
    void buildSequentialFile(const std::vector<std::vector<int>>& scaffolds);

    /// The batch pass.
    void getSeqs();
    /// Merges the inputs, numBatches + 1 files at a time.
    void mergeFiles();
    void merge(const std::vector<FileData*>& group);
    /// A new ".tempXXXXXX" file in the type directory, open for writing.
    FileData* createTempFile();
    /// Appends the scaffold indices of a read.
    void getScaffoldIndices(int readId, std::vector<int>& out) const;
    /// Replace a buffer with a zeroed one of exactly size bytes.
    void resizeSeqBuf(unsigned size);
    void resizeQualBuf(unsigned size);

private:
    /// Steps of the build that size the batches and the record pool for n entries; returns
    /// the number of pooled buffers.
    int64_t sizeBatches(int64_t n);
    /// Reads size bytes at offset of a read file into buf; false when fewer arrive.
    static bool readAt(FILE* fp, uint64_t offset, uint64_t size, unsigned char* buf);
    static void closeChecked(FileData* fd);
    bool isReferenceFile(int fileIdx) const;
};
