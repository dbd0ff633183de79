/*
 * Copies the project's reads into one file ordered by scaffold, using an external merge sort.
 * buildSequentialFile maps read ids to scaffold indices, picks a batch size, and has getSeqs write
 * one sorted temporary file per batch; mergeFiles and merge then combine these into a single file
 * without headers, which is renamed into place. The inputs and outputs lists own the temporary
 * files, and the destructor removes what is left of them. The steps also share the static pool and
 * seqSize of SequenceBytes: sizeBatches may change seqSize, so it must run before initPool.
 */
#include "reads/SequentialFileBuilder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <queue>
#include <sys/stat.h>
#include <unistd.h>

#include "project/Context.h"
#include "reads/DiskIOException.h"
#include "util/Failure.h"
#include "util/OutputFile.h"
#include "readstore/SeqCache.h"
#include "reads/SeqFile.h"
#include "reads/SequenceBytes.h"

uint64_t SequentialFileBuilder::defaultSeqBatchSize = 1000000;
uint64_t SequentialFileBuilder::minMemoryRequired = 8589934592ull;

namespace {
constexpr double kGiB = 1073741824.0;
// Descriptors kept free besides the read files during the merge: standard streams, the merge
// output, quality files and logs.
constexpr long kSpareDescriptors = 8;

uint64_t fileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

[[noreturn]] void throwIOError() { throw DiskIOException(std::string("Error: ") + strerror(errno)); }

// Rounds up, for a not negative and b positive: 2500000 reads in batches of 1000000 give 3.
int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }
}  // namespace

SequentialFileBuilder::SequentialFileBuilder(SeqCache* seqCache) : cache(seqCache) {
    seqBuf = static_cast<unsigned char*>(safeMalloc(bufSize));
    qualBuf = static_cast<unsigned char*>(safeMalloc(bufSize));
    memset(seqBuf, 0, bufSize);
    memset(qualBuf, 0, bufSize);
    files = cache->sfmList;
    scaffoldMap.reserve(100);
    isMapping = cache->getContext()->isMapping();
}

SequentialFileBuilder::~SequentialFileBuilder() {
    for (FileData* fd : inputs) {
        if (fd->fp) fclose(fd->fp);
        unlink(fd->path.c_str());
        delete fd;
    }
    // The finished file was closed and renamed; any other output is a temporary file of a
    // build that did not finish.
    const std::string& finished = cache->getContext()->sequentialReadsPath;
    for (FileData* fd : outputs) {
        if (fd->fp) fclose(fd->fp);
        if (fd->path != finished) unlink(fd->path.c_str());
        delete fd;
    }
    safeFree(seqBuf);
    safeFree(qualBuf);
}

void SequentialFileBuilder::resizeSeqBuf(unsigned size) {
    safeFree(seqBuf);
    seqBuf = static_cast<unsigned char*>(safeMalloc(size ? size : 1));
    memset(seqBuf, 0, size);
    seqBufLen = size;
}

void SequentialFileBuilder::resizeQualBuf(unsigned size) {
    safeFree(qualBuf);
    qualBuf = static_cast<unsigned char*>(safeMalloc(size ? size : 1));
    memset(qualBuf, 0, size);
    qualBufLen = size;
}

FileData* SequentialFileBuilder::createTempFile() {
    std::string path = cache->getContext()->typeDir + "/.tempXXXXXX";
    // mkstemp writes the chosen name over the X characters in path, which is why path is stored
    // only afterwards. The caller owns the result and puts it in inputs or outputs, where the
    // destructor finds it.
    const int fd = mkstemp(&path[0]);
    FILE* fp = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!fp) {
        const int err = errno;
        if (fd >= 0) {
            close(fd);
            unlink(path.c_str());
        }
        die("Error: %s:%d: %s", "createTempFile", 592, strerror(err));
        return nullptr;
    }
    FileData* data = new FileData();
    data->fp = fp;
    data->path = path;
    return data;
}

// Appends one index for each entry of the read, so the caller clears the vector between reads.
void SequentialFileBuilder::getScaffoldIndices(int readId, std::vector<int>& out) const {
    const auto range = scaffoldMap.equal_range(readId);
    for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
}

bool SequentialFileBuilder::isReferenceFile(int fileIdx) const {
    if (fileIdx < cache->numRefFiles) return true;
    const SeqFile* f = files[size_t(fileIdx)];
    return f->inputFile && f->inputFile->isRefSeq();
}

bool SequentialFileBuilder::readAt(FILE* fp, uint64_t offset, uint64_t size, unsigned char* buf) {
    if (!fp) return false;
    const int fd = fileno(fp);
    uint64_t got = 0;
    while (got < size) {
        // pread takes an explicit offset and neither uses nor moves the stream's position. It may
        // return fewer bytes than asked, hence the loop; 0 means the file ended early and counts
        // as failure.
        const ssize_t n = pread(fd, buf + got, size_t(size - got), off_t(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += uint64_t(n);
    }
    return true;
}

void SequentialFileBuilder::closeChecked(FileData* fd) {
    if (!fd->fp) return;
    FILE* fp = fd->fp;
    // Cleared before fclose, so that the destructor does not close the stream again if the error
    // is thrown.
    fd->fp = nullptr;
    if (fclose(fp) != 0) throwIOError();
}

// Sets batchSize and numBatches and returns how many buffers the pool should hold. n must be
// positive, since a memory limit caps size at n and size is later a divisor. It also overwrites
// minMemoryRequired and may halve SequenceBytes::seqSize, which the caller restores.
int64_t SequentialFileBuilder::sizeBatches(int64_t n) {
    const Context* ctx = cache->getContext();
    int64_t size = std::max<int64_t>(1, int64_t(std::min<uint64_t>(uint64_t(n), defaultSeqBatchSize)));
    minMemoryRequired = SequenceBytes::seqSize * uint64_t(size);

    const int64_t limitGB = ctx->serialIOMemLimit;
    if (limitGB > 0) {
        // A limit of 4 GB with a seqSize of 8192 gives 524288 records, so 2500000 reads need 5
        // batches.
        size = ceilDiv(int64_t(uint64_t(limitGB) << 30), int64_t(SequenceBytes::seqSize));
        // More records than entries would only hold memory.
        size = std::min(size, n);
    }

    int64_t poolSize;
    if (numFastaReads == numReads) {
        poolSize = 2 * size;  // records of FASTA reads carry a quality buffer too
        // Two buffers of half the size take the memory of one: 8192 becomes 4096 while poolSize
        // counts two buffers per record.
        SequenceBytes::seqSize /= 2;
    } else if (numFastaReads > 0) {
        poolSize = size + numFastaReads;
    } else {
        poolSize = size;
    }

    if (limitGB > 0) {
        const double minimum = double(minMemoryRequired) / kGiB;
        const double pool = double(SequenceBytes::seqSize) * double(poolSize) / kGiB;
        if (minimum - double(limitGB) >= 1)
            warn("Warning: Minimum memory recommended for serial I/O (%d GB) exceeds the requested memory limit "
                 "(%d GB)\n",
                 int(minimum), int(limitGB));
        else if (pool - double(limitGB) >= 1)
            warn("Warning: Minimum required memory for serial I/O for this project (%d GB) exceeds the requested "
                 "memory limit (%d GB)\n",
                 int(pool), int(limitGB));
    }

    // Every batch file is open during the merge, beside the read files.
    const int64_t batches = ceilDiv(n, size);
    const int64_t openFiles = int64_t(files.size()) - (isMapping ? cache->numRefFiles : 0);
    const long limit = sysconf(_SC_OPEN_MAX);
    if (limit > 0 && limit - openFiles < batches) {
        // With a limit of 1024 and 20 read files, 996 batch files may be open, so 2500000 reads go
        // 2511 to a batch. Room stays at 1 or more, which keeps the division valid.
        const int64_t room = std::max<int64_t>(1, limit - openFiles - kSpareDescriptors);
        size = ceilDiv(n, room);
        poolSize = size;
    }

    batchSize = int(size);
    numBatches = int(ceilDiv(n, size));
    return poolSize;
}

// The read counts and scaffoldMap accumulate over calls, so one builder serves one build.
void SequentialFileBuilder::buildSequentialFile(const std::vector<std::vector<int>>& scaffolds) {
    Context* ctx = cache->getContext();
    const uint64_t savedSeqSize = SequenceBytes::seqSize;

    for (size_t s = 0; s < scaffolds.size(); ++s)
        for (int r : scaffolds[s]) scaffoldMap.emplace(r, int(s));

    uint64_t totalBytes = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (isReferenceFile(int(i))) continue;
        SeqFile* f = files[i];
        numReads += f->numReads;
        if (f->fileType == InputFile::FASTA_FILE) numFastaReads += f->numReads;
        totalBytes += fileSize(f->path);
        if (f->fileType == InputFile::FASTA_FILE && f->hasQual()) totalBytes += fileSize(f->getQualPath());
        FILE* fp = f->getFileFP();
        if (fp && ftello(fp) != 0) rewind(fp);
    }

    const uint64_t required = 3 * totalBytes;
    const uint64_t available = OutputFile::getAvailDiskSpace(ctx->projectXMLPath.c_str());
    if (available < required)
        warn("Warning: Required disk space (%d GB) exceeds available disk space (%d GB).\n%s\n", int(required >> 30),
             int(available >> 30),
             "         Please free some disk space and restart coputation in incremental mode.");

    const int64_t n = cache->getNumSequences();
    const std::string finalPath = ctx->typeDir + "/.SequentialReads";
    if (n == 0) {
        // Nothing to copy: an empty file, so that the serial reader finds one.
        outputs.push_back(createTempFile());
    } else {
        const int64_t poolSize = sizeBatches(n);
        SequenceBytes::initPool(int(poolSize + 10), int(SequenceBytes::seqSize));
        getSeqs();
        // The records of getSeqs are gone by now and their buffers handed back. The merge holds
        // one record per batch file, and needs twice the nodes when records may carry quality.
        int keep = std::min(numBatches, int(inputs.size()));
        if (numFastaReads > 0) keep *= 2;
        SequenceBytes::trimPool(keep);

        mergeFiles();
        while (outputs.size() > 1) {
            for (FileData* fd : outputs) closeChecked(fd);
            inputs = outputs;
            outputs.clear();
            mergeFiles();
        }
    }

    FileData* out = outputs.front();
    // Flush and close come before the rename, so a failed write is reported while the file still
    // has its temporary name.
    if (fflush(out->fp) != 0) throwIOError();
    closeChecked(out);
    if (rename(out->path.c_str(), finalPath.c_str()) != 0) die("Error: could not rename sequential read file\n");
    // Both paths must change together: the destructor deletes outputs whose path differs from
    // sequentialReadsPath.
    out->path = finalPath;
    ctx->sequentialReadsPath = finalPath;

    SequenceBytes::deletePool();
    SequenceBytes::seqSize = savedSeqSize;
}

// Each pass loads a run of consecutive read ids into the record slots, sorts small (scaffold,
// read) pairs instead of the records themselves, and writes the records in pair order, with
// headers for the merge.
void SequentialFileBuilder::getSeqs() {
    const int n = cache->getNumSequences();
    // One record per batch slot, reused by every batch.
    std::vector<SequenceBytes> records;
    records.reserve(size_t(batchSize));
    // batchMap keeps pointers into this vector, so it must not grow once the first batch starts.
    // Skipped reads take no slot, so batchSize slots are enough.
    for (int i = 0; i < batchSize; ++i) records.emplace_back(false);
    std::vector<std::pair<int, int>> pairs;  // (scaffold index, read id)
    std::vector<int> readScaffolds;

    for (int64_t b = 0; b < n; b += batchSize) {
        FileData* batchFile = createTempFile();
        inputs.push_back(batchFile);
        size_t slot = 0;
        const int end = int(std::min<int64_t>(n, b + batchSize));
        for (int r = int(b); r < end; ++r) {
            SeqFile* f = files[size_t(cache->getSeqFileIdx(r))];
            if (cache->isRefSeq(r)) continue;  // references and trimming vectors are not copied
            const uint64_t offset = f->getFileByteOffset(r);
            const uint64_t size = f->getFileByteSize(r);
            SAFE_ASSERT(size <= 0x7fffffffu);
            if (size >= bufSize && size > seqBufLen) resizeSeqBuf(unsigned(size));
            if (!readAt(f->getFileFP(), offset, size, seqBuf)) {
                memset(seqBuf, 0, size_t(size));
                continue;  // a file shorter than its offset tables: the read is left out
            }
            readScaffolds.clear();
            getScaffoldIndices(r, readScaffolds);

            const bool hasQual = f->fileType == InputFile::FASTA_FILE && f->hasQual();
            uint64_t qualSize = 0;
            if (hasQual) {
                FILE* qfp = f->getQualFileFP();
                SAFE_ASSERT(qfp);
                const uint64_t qualOffset = f->getQualByteOffset(r);
                qualSize = f->getQualByteSize(r);
                SAFE_ASSERT(qualSize <= 0x7fffffffu);
                if (qualSize >= bufSize && qualSize > qualBufLen) resizeQualBuf(unsigned(qualSize));
                if (!readAt(qfp, qualOffset, qualSize, qualBuf)) die("Error: error reading quality scores\n");
            }

            SequenceBytes& rec = records[slot++];
            rec.init(r, int(size), seqBuf, hasQual, int(qualSize), qualBuf);
            batchMap[r] = &rec;
            // A read with scaffold indices 2 and 5 adds two pairs and is written twice from one
            // record. A read with none adds no pair and is not written, though it used a slot.
            for (int s : readScaffolds) pairs.emplace_back(s, r);

            memset(seqBuf, 0, size_t(size));
            if (hasQual) memset(qualBuf, 0, size_t(qualSize));
        }

        // Stable: a scaffold's reads keep read-id order, whatever the sort's implementation.
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.first < b.first; });
        for (const auto& p : pairs) {
            SequenceBytes* rec = batchMap[p.second];
            // The record is shared by all pairs of its read, so the index must be set just before
            // writing.
            rec->scaffoldIdx = p.first;
            rec->serialize(batchFile->fp, true);
        }
        pairs.clear();
        batchMap.clear();
        closeChecked(batchFile);
    }
}

void SequentialFileBuilder::mergeFiles() {
    while (!inputs.empty()) {
        const size_t take = std::min(inputs.size(), size_t(numBatches) + 1);
        // The group stays in inputs until it is merged, so after an exception the destructor still
        // closes and deletes these files.
        std::vector<FileData*> group(inputs.begin(), inputs.begin() + long(take));
        for (FileData* fd : group) {
            fd->fp = fopen(fd->path.c_str(), "r");
            if (!fd->fp) throwIOError();
        }
        merge(group);
        for (FileData* fd : group) {
            fclose(fd->fp);
            fd->fp = nullptr;
            unlink(fd->path.c_str());
            delete fd;
        }
        inputs.erase(inputs.begin(), inputs.begin() + long(take));
    }
}

// A k-way merge that holds one record per file. Each file is already sorted by scaffold, so the
// smallest head is the next record overall.
void SequentialFileBuilder::merge(const std::vector<FileData*>& group) {
    FileData* out = createTempFile();
    outputs.push_back(out);
    // inputs still includes this group. With 10 batches and 10 inputs left, the group covers all
    // that remains and this is the final merge.
    const bool finalMerge = !(numBatches < int(inputs.size()));

    std::vector<SequenceBytes> current;
    current.reserve(group.size());
    for (size_t i = 0; i < group.size(); ++i) current.emplace_back(false);

    // Smallest scaffold index first; on equal indices the earliest file of the group.
    typedef std::pair<int, size_t> Head;  // (scaffold index, file)
    // std::greater turns the queue into a min-heap. Batches follow read-id order, so the tie rule
    // keeps ids ascending within a scaffold: read 40 of file 0 comes before read 140 of file 1.
    std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
    for (size_t i = 0; i < group.size(); ++i)
        if (current[i].deserialize(group[i]->fp)) heads.emplace(current[i].scaffoldIdx, i);

    while (!heads.empty()) {
        const size_t i = heads.top().second;
        heads.pop();
        SequenceBytes& rec = current[i];
        if (finalMerge) {
            // The final records carry no header, so the file itself does not tell which read is
            // which. The list takes scaffold and read in exactly the order written, and the two
            // must stay in step.
            cache->addToSequentialOutputList(rec.scaffoldIdx, rec.seqId);
            rec.serialize(out->fp, false);
        } else {
            rec.serialize(out->fp, true);
        }
        if (rec.deserialize(group[i]->fp)) heads.emplace(rec.scaffoldIdx, i);
    }
}
