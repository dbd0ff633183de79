/*
 * Turns read overlaps into labelled training rows and keeps the map-info files on which the labels
 * rest. In a mapping run it appends to one such file the records of where reads aligned. Otherwise
 * the constructor loads those files and then counts the k-mers of the reads, in that order, since
 * the k-mer file is named after the first map-info file. processOverlapList joins both sources
 * with each alignment and prints one CSV row for it. The log and table handles are static, shared
 * by all instances and opened under logMutex, while the scratch of the pass belongs to a thread.
 */
#include "overlap/OverlapClassifier.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "align/DiffAlign.h"
#include "overlap/SeedTable.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "reads/SeqFile.h"
#include "reads/SeqUtil.h"
#include "readstore/SeqCache.h"
#include "readstore/SeqCacheMetadata.h"
#include "util/AtomicFile.h"
#include "util/BinaryIO.h"
#include "util/Failure.h"
#include "util/FileWrite.h"
#include "util/IntNull.h"
#include "util/Logger.h"
#include "util/ThreadLock.h"
#include "util/Timer.h"
#include "util/threadstatic.h"
#include "util/Util.h"
#include "util/stringbuffer.h"

namespace {

const uint32_t SEQ_MAP_INFO_MAGIC = 0x2E6F7666;  // ".ovf"
const uint32_t SEQ_MAP_INFO_VERSION = 1;
// The sum of the fields writeOneSeqMapInfo puts out for an entry: 4 + 2 + 2 + 4 + 2 + 2 bytes. A
// change to the fields must change this, the offsets in readSeqMapInfo and the version together.
const int ENTRY_BYTES = 16;
// Must hold the longest accession (255 bytes) as well as maxNumOverlaps entries of ENTRY_BYTES
// each, because readSeqMapInfo reads both into the same buffer.
const int RECORD_BUF_SIZE = 10000;
// The accession length is stored in a single byte.
const int MAX_ACCNO_LEN = 255;
const uint32_t MAX_FIELD16 = 65535;
const int MAX_READ_LEN = 2000;

const char* const kFormatError = "Error:  Invalid format of the file: %s.\n";
const char* const kOpenError = "Error:  Unable to open file: %s.\n";

/// Per-thread scratch of the ground-truth pass.
struct PassScratch {
    // The first buffer of each pair serves the query and is filled once per call of
    // processOverlapList; the second serves the subject of the current overlap.
    std::vector<SeqMapInfo> mapListBuf, mapListBuf2;
    std::vector<uint64_t> seedsBuf, seedsBuf2;
    stringbuffer sbBuf{128};
    PassScratch() {
        mapListBuf.reserve(100);
        mapListBuf2.reserve(100);
        seedsBuf.reserve(1000);
        seedsBuf2.reserve(1000);
    }
};

PassScratch& passScratch() {
    static threadstatic<PassScratch> scratch;
    return *scratch;
}

/// A file closed when the loader leaves, also through an error.
struct InFile {
    // Code that closes the file itself must set this to null afterwards, or the destructor would
    // close it a second time.
    FILE* fp;
    explicit InFile(FILE* f) : fp(f) {}
    ~InFile() {
        if (fp) fclose(fp);
    }
    InFile(const InFile&) = delete;
    InFile& operator=(const InFile&) = delete;
};

// The bits are parameters because the in-memory flags use the SeqCacheMetadata values while the
// file uses 0x01 and 0x02. Repeat wins when both are set.
inline const char* statusWord(int flags, int repeatBit, int chimeraBit) {
    if (flags & repeatBit) return "Repeat";
    if (flags & chimeraBit) return "Chimera";
    return "Mapped";
}

// Takes the ins count off the alignment length: 105 columns with an ins of 5 give 100.
inline int mappedLength(DiffAlign* a) { return a->getAlignLength() - a->ins; }

}  // namespace

bool OverlapClassifier::logOvcFlag = true;
// Both handles are atomic so that the common case, a file already open, needs no lock.
std::atomic<FILE*> OverlapClassifier::logfp{nullptr};
std::atomic<FILE*> OverlapClassifier::ttfp{nullptr};
ThreadMutex OverlapClassifier::logMutex;

OverlapClassifier::OverlapClassifier(SeqCache* store, bool longOverlapper)
    : seqCache(store), context(store ? store->getContext() : nullptr), seqMapInfoFP(nullptr),
      kmerFP(nullptr), isLongOverlapper(longOverlapper), groundTruthMode(true),
      kmerTable(nullptr), kmerLen(0), kmerStep(0), kmerMask(0), kmerStdDev(0.0f),
      kmerVariance(0.0f), kmerMean(0.0f) {
    if (context != nullptr && !context->isMapping()) {
        readSeqMapInfo();
        kmerLen = 16;
        kmerStep = 1;
        createKmerFrequnecies();
    }
    // Two bits per base: length 16 keeps the low 32 bits. Length 32 is handled apart because
    // shifting a 64-bit value by 64 is undefined. In a mapping run kmerLen stays 0, and getSeeds
    // then refuses to work.
    kmerMask = kmerLen > 0 ? (kmerLen >= 32 ? ~0ull : (1ull << (2 * kmerLen)) - 1) : 0;
}

OverlapClassifier::~OverlapClassifier() {
    delete kmerTable;
    closeSeqMapInfoFile();
    closeKmerFile();
}

// Opens the file on the first call and hands out the same handle afterwards. The release store
// pairs with the acquire load, so a thread that sees the pointer also sees the finished FILE. Path
// and mode count just for the call that opens; later ones are ignored while the slot is filled.
FILE* OverlapClassifier::_openOnce(std::atomic<FILE*>& slot, const std::string& path,
                                   const char* mode) {
    FILE* fp = slot.load(std::memory_order_acquire);
    if (fp != nullptr) return fp;
    ThreadLock lock(logMutex);
    // Looked up again under the lock, since another thread may have opened the file between the
    // first load and the lock; a second open with mode "w" would truncate it.
    fp = slot.load(std::memory_order_relaxed);
    if (fp == nullptr) {
        fp = FileWrite::open(path, mode);
        if (fp == nullptr) FileWrite::failOpen(path, ("Error:  Unable to open file: " + path + ".\n").c_str(), errno);
        slot.store(fp, std::memory_order_release);
    }
    return fp;
}

// ---------------------------------------------------------------------------------------------
// Seq-map-info file

bool OverlapClassifier::openSeqMapInfoFile(bool fresh) {
    // For assembly, checks the header of each listed file before any record is read and leaves
    // seqMapInfoFP null. For mapping, exactly one path is expected and seqMapInfoFP is left open
    // for appending; with fresh false the file must already be there with its header.
    SAFE_ASSERT(seqMapInfoFP == __null);
    seqMapInfoFiles = context->ovcValues;
    const bool isMap = context->isMapping();
    const size_t numFiles = seqMapInfoFiles.size();
    SAFE_ASSERT((!isMap && numFiles > 0) || (isMap && numFiles == 1));
    if (!isMap) {
        for (const std::string& path : seqMapInfoFiles) {
            InFile in(fopen(path.c_str(), "rb"));
            if (in.fp == nullptr) die(kOpenError, path.c_str());
            unsigned char head[8];
            if (fread(head, 1, 8, in.fp) != 8) {
                // Closed and cleared by hand ahead of die, so the file is released whether or not
                // the destructor gets to run.
                fclose(in.fp);
                in.fp = nullptr;
                die("Error: Can not read file: %s\n", path.c_str());
            }
            const uint32_t magic = getuint32(head), version = getuint32(head + 4);
            if (magic != SEQ_MAP_INFO_MAGIC) {
                fclose(in.fp);
                in.fp = nullptr;
                die("Error: Invalid format of the file: %s\n", path.c_str());
            }
            // Accepts versions from 1 up to the current one, so a newer layout is rejected instead
            // of being misread.
            if (version == 0 || version > SEQ_MAP_INFO_VERSION) {
                fclose(in.fp);
                in.fp = nullptr;
                die("Error:  Invalid version of the file : %s.\n", path.c_str());
            }
        }
        return true;
    }
    const std::string& path = seqMapInfoFiles[0];
    if (fresh) {
        // The old file is replaced whole by one holding the header; the records are appended
        // as reads finish, so that a run stopped half-way leaves a file later runs extend.
        AtomicFile out(path);
        const std::string message = "Error:  Unable to open file: " + path + ".\n";
        if (!out.open()) out.fail(message.c_str());
        writeuint4(out.file(), SEQ_MAP_INFO_MAGIC);
        writeuint4(out.file(), SEQ_MAP_INFO_VERSION);
        if (!out.commit()) out.fail(message.c_str());
    }
    // Records go on the file's old ones: a link in its place is refused, never followed.
    const int fd = FileWrite::openFd(path, O_WRONLY | O_APPEND);
    seqMapInfoFP = fd >= 0 ? fdopen(fd, "a") : nullptr;
    if (seqMapInfoFP == nullptr) FileWrite::failOpen(path, ("Error:  Unable to open file: " + path + ".\n").c_str(), errno);
    return true;
}

// Returns the result of fclose, where a failed flush of buffered records shows up. With nothing
// open it returns 0, so calling it twice does no harm.
int OverlapClassifier::closeSeqMapInfoFile() {
    if (seqMapInfoFP == nullptr) return 0;
    const int result = fclose(seqMapInfoFP);
    seqMapInfoFP = nullptr;
    return result;
}

// The strict comparison treats equal lengths as ties, and the stable sort in writeSeqMapInfo then
// leaves those in their incoming order.
bool OverlapClassifier::sortByMapLen(DiffAlign* a, DiffAlign* b) {
    return mappedLength(a) > mappedLength(b);
}

// Tells whether the alignment can be stored without narrowing any value. The span is worked out in
// 64 bits so that the subtraction cannot overflow; both ends count, so subject 100 to 199 spans
// 100.
bool OverlapClassifier::_fitsEntry(DiffAlign& a) {
    const int64_t span = int64_t(a.subjEnd) - a.subjStart + 1;
    const int64_t mapLen = int64_t(mappedLength(&a));
    return a.queryStart >= 0 && uint32_t(a.queryStart) <= MAX_FIELD16 && a.queryEnd >= 0 &&
           uint32_t(a.queryEnd) <= MAX_FIELD16 && span >= 0 && span <= MAX_FIELD16 &&
           mapLen >= 0 && mapLen <= MAX_FIELD16 && a.subjStart >= 0;
}

void OverlapClassifier::_warnSkipped() {
    if (skipWarned) return;
    skipWarned = true;
    warn("Warning:  Reads with accessions over 255 characters or alignment positions over "
         "65,535 are not recorded in %s.\n",
         seqMapInfoFiles.empty() ? "" : seqMapInfoFiles[0].c_str());
}

// Packs the read's state into the flag byte of its record: 0x01 and 0x02 are the bits
// readSeqMapInfo later logs as Repeat and Chimera. The left mate bit takes precedence over the
// right one, and 0x80 is considered just for reads whose file is not SFF.
uint8_t OverlapClassifier::_readFlags(int seqId) const {
    const int f = seqCache->scmList[size_t(seqId)].flags();
    uint8_t r = 0;
    if (f & SeqCacheMetadata::REPEAT) r |= 0x01;
    if (f & SeqCacheMetadata::OUTLIER) r |= 0x02;
    if (f & SeqCacheMetadata::PAIR_LEFT)
        r |= 0x10;
    else if (f & SeqCacheMetadata::PAIR_RIGHT)
        r |= 0x20;
    const int fileIdx = seqCache->scmList[size_t(seqId)].fileIdx();
    // Guards the sfmList lookup; a read with a file index beyond the list gets neither 0x40 nor
    // 0x80.
    if (fileIdx < seqCache->getSeqFileCnt()) {
        const InputFile::FileType type = seqCache->sfmList[size_t(fileIdx)]->fileType;
        if (type == InputFile::SFF_FILE)
            r |= 0x40;
        else if (f & SeqCacheMetadata::MATE_RECORDED)
            r |= 0x80;
    }
    return r;
}

// Flattens the lists, drops null and unstorable alignments, and writes the longest maxNumOverlaps
// as one record. Filtering comes before counting so that the n in the header equals the entries
// that follow. If nothing is left, no record is written. The scratch vector is a member, so two
// threads must not call this on one object.
void OverlapClassifier::writeSeqMapInfo(const std::vector<std::vector<DiffAlign*>>& lists) {
    writeScratch.clear();
    if (writeScratch.capacity() < 100) writeScratch.reserve(100);
    bool left = false;
    for (const std::vector<DiffAlign*>& l : lists)
        for (DiffAlign* a : l) {
            if (a == nullptr) continue;
            if (_fitsEntry(*a))
                writeScratch.push_back(a);
            else
                left = true;
        }
    if (left) _warnSkipped();
    insertionSort(writeScratch.begin(), writeScratch.end(), sortByMapLen);  // stable, no allocation
    const int n = std::min((int)writeScratch.size(), maxNumOverlaps);
    // The header goes out with the first entry alone, and the others must follow at once: the file
    // has no marker between records.
    for (int j = 0; j < n; j++) writeOneSeqMapInfo(*writeScratch[size_t(j)], j == 0, n);
}

// Writes one entry, preceded by the record header when withHeader is set. With n of 0, or a subjId
// of INTNULL, just the header is written. The header is the entry count, the flags and the
// accession length, one byte each, then the accession without a terminator.
void OverlapClassifier::writeOneSeqMapInfo(DiffAlign& align, bool withHeader, int n) {
    if (logfp.load(std::memory_order_acquire) == nullptr && !seqMapInfoFiles.empty())
        _openOnce(logfp, seqMapInfoFiles[0] + ".maplog", "w");
    FILE* log = logOvcFlag ? logfp.load(std::memory_order_acquire) : nullptr;
    SAFE_ASSERT(seqMapInfoFP != __null);
    if (seqMapInfoFP == nullptr) return;
    const bool entry = n > 0 && align.subjId != INTNULL;
    // Tested before any byte is written; a header already in the file could not be taken back.
    if (entry && !_fitsEntry(align)) {
        // Never wrapped: a record that announces it is left out with it.
        _warnSkipped();
        return;
    }
    if (withHeader) {
        const char* accno = seqCache->getAccno(align.queryId);
        const size_t len = accno ? strlen(accno) : 0;
        SAFE_ASSERT(len > 0);
        if (len > size_t(MAX_ACCNO_LEN)) {
            _warnSkipped();
            return;
        }
        writeuint1(seqMapInfoFP, (unsigned char)n);
        writeuint1(seqMapInfoFP, _readFlags(align.queryId));
        writeuint1(seqMapInfoFP, (unsigned char)len);
        const size_t w = fwrite(accno, 1, len, seqMapInfoFP);
        if (!(w > 0)) safeAssert("n > 0", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        if (log) {
            const int f = seqCache->scmList[size_t(align.queryId)].flags();
            fprintf(log, ">%s %s %d:\n", accno,
                    statusWord(f, SeqCacheMetadata::REPEAT, SeqCacheMetadata::OUTLIER), n);
        }
    }
    if (entry) {
        // Both subject ends are included, and _fitsEntry has already bounded the result to 16
        // bits.
        const uint32_t span = uint32_t(align.subjEnd - align.subjStart + 1);
        const uint16_t mapLen = uint16_t(mappedLength(&align));
        writeuint4(seqMapInfoFP, uint32_t(align.subjId));
        writeuint2(seqMapInfoFP, uint16_t(align.queryStart));
        writeuint2(seqMapInfoFP, uint16_t(align.queryEnd));
        writeuint4(seqMapInfoFP, uint32_t(align.subjStart));
        writeuint2(seqMapInfoFP, uint16_t(span));
        writeuint2(seqMapInfoFP, mapLen);
        if (log)
            fprintf(log, "\t%d\t%d\t%d\t%d\t%d\t%d\n", align.subjId, align.queryStart,
                    align.queryEnd, align.subjStart, (int)span, (int)mapLen);
    }
}

// Loads the records of all files into seqMapInfoList and returns the number of entries read,
// including those of accessions that match no read. Entries of one read lie next to each other,
// and seqIdxToOvFeatures holds the index of the first and their count.
int OverlapClassifier::readSeqMapInfo() {
    // Accession -> read id over the reads that can be matched; the lowest id wins.
    std::unordered_map<std::string, int> ids;
    const int numSeqs = seqCache->getNumSequences();
    for (int id = seqCache->getNumRefSeq(); id < numSeqs; id++) {
        const SeqCacheMetadata& m = seqCache->scmList[size_t(id)];
        // Records of reads shorter than shortReadLength or marked COMPLETE are still parsed below
        // but find no id, so their entries are not stored.
        if (m.length < seqCache->shortReadLength || m.hasFlag(SeqCacheMetadata::COMPLETE)) continue;
        const char* accno = seqCache->getAccno(id);
        if (accno != nullptr) ids.emplace(accno, id);
    }
    seqIdxToOvFeatures.resize(size_t(numSeqs), std::make_pair(UINTNULL, uint8_t(0)));
    // Needed beside the slot: a record with no entries leaves the slot at UINTNULL, so the slot
    // alone could not reveal that such a read comes up again.
    std::vector<bool> seen(size_t(numSeqs), false);

    // Fills seqMapInfoFiles, which the log name and the loop below depend on.
    openSeqMapInfoFile(false);
    _openOnce(logfp, seqMapInfoFiles[0] + ".asmlog", "w");
    FILE* log = logOvcFlag ? logfp.load(std::memory_order_acquire) : nullptr;

    int total = 0;
    std::vector<unsigned char> buf(RECORD_BUF_SIZE);
    std::string accno;
    for (size_t i = 0; i < seqMapInfoFiles.size(); i++) {
        const std::string& path = seqMapInfoFiles[i];
        printf("reading [%s]\n", path.c_str());
        InFile in(fopen(path.c_str(), "rb"));
        if (in.fp == nullptr) die(kOpenError, path.c_str());
        // Steps over the 8-byte header, whose content openSeqMapInfoFile has already checked.
        if (fread(buf.data(), 1, 8, in.fp) != 8) {
            fclose(in.fp);
            in.fp = nullptr;
            die("Error: Can not read file: %s\n", path.c_str());
            return total;
        }
        for (;;) {
            const size_t got = fread(buf.data(), 1, 3, in.fp);
            // Zero bytes at a record boundary is the normal end of the file.
            if (got == 0) break;
            // A record cut short, an entry count over three, an empty accession or a read
            // met twice: the file is not one this system wrote.
            if (got != 3 || buf[0] > maxNumOverlaps || buf[2] == 0) {
                fatal(kFormatError, path.c_str());
                return total;
            }
            const int n = buf[0], flags = buf[1], len = buf[2];
            if (fread(buf.data(), 1, size_t(len), in.fp) != size_t(len)) {
                fatal(kFormatError, path.c_str());
                return total;
            }
            accno.assign(reinterpret_cast<const char*>(buf.data()), size_t(len));
            auto it = ids.find(accno);
            const int seqId = it == ids.end() ? INTNULL : it->second;
            if (log) fprintf(log, ">%s %s %d:\n", accno.c_str(), statusWord(flags, 0x01, 0x02), n);
            if (seqId != INTNULL) {
                std::pair<uint32_t, uint8_t>& slot = seqIdxToOvFeatures[size_t(seqId)];
                if (slot.first != UINTNULL || seen[size_t(seqId)]) {
                    fatal(kFormatError, path.c_str());
                    return total;
                }
                seen[size_t(seqId)] = true;
                // Set before the entries are added, so the list size is the index of the first
                // one: with 40 entries stored and n of 2 the slot becomes (40, 2), covering 40 and
                // 41.
                slot = n > 0 ? std::make_pair(uint32_t(seqMapInfoList.size()), uint8_t(n))
                             : std::make_pair(UINTNULL, uint8_t(0));
            }
            // Read even when the accession is unknown, or the next record would be parsed from the
            // middle of these entries.
            if (n > 0 && fread(buf.data(), 1, size_t(ENTRY_BYTES * n), in.fp) != size_t(ENTRY_BYTES * n)) {
                fatal(kFormatError, path.c_str());
                return total;
            }
            for (int k = 0; k < n && seqId != INTNULL; k++) {
                const unsigned char* e = buf.data() + ENTRY_BYTES * k;
                SeqMapInfo info;
                info.queryId = seqId;
                info.subjId = int(getuint32(e));
                // Remembers the source file, because getComparativeGenomicsScore compares just
                // mappings that come from the same one.
                info.fileIdx = int(i);
                info.queryStart = uint16_t(getuint16(e + 4));
                info.queryEnd = uint16_t(getuint16(e + 6));
                info.subjStart = getuint32(e + 8);
                info.subjLen = uint16_t(getuint16(e + 12));
                info.mapLen = uint16_t(getuint16(e + 14));
                info.queryAccno = accno;
                if (log)
                    fprintf(log, "\t%d\t%d\t%d\t%u\t%u\t%d\n", info.subjId, info.queryStart,
                            info.queryEnd, info.subjStart, (unsigned)info.subjLen, info.mapLen);
                seqMapInfoList.push_back(info);
            }
            total += n;
        }
    }
    return total;
}

// An id outside the table gets the same answer as a read without mappings: UINTNULL and a count of
// 0.
std::pair<uint32_t, uint8_t> OverlapClassifier::getSeqIdxToOvFeatures(uint32_t seqId) {
    if (!(seqId < seqIdxToOvFeatures.size())) {
        safeAssert("seqId >= 0 && seqId < seqIdxToOvFeatures.size()", __FILE__, __LINE__,
                   __PRETTY_FUNCTION__);
        return std::make_pair(UINTNULL, uint8_t(0));
    }
    return seqIdxToOvFeatures[seqId];
}

// Appends to out without clearing it, so a caller that reuses a buffer must empty it first. A read
// with no mappings adds one placeholder that carries its id, and the result is false.
bool OverlapClassifier::getSeqMapInfo(uint32_t seqId, std::vector<SeqMapInfo>& out) {
    const std::pair<uint32_t, uint8_t> p = getSeqIdxToOvFeatures(seqId);
    SAFE_ASSERT((p.first == UINTNULL && p.second == 0) ||
                (p.first != UINTNULL && p.second <= maxNumOverlaps));
    if (p.first == UINTNULL) {
        out.emplace_back();
        SeqMapInfo& ph = out.back();
        ph.queryId = int(seqId);
        return false;
    }
    for (uint32_t k = p.first; k < p.first + p.second && k < seqMapInfoList.size(); k++) {
        SAFE_ASSERT(seqMapInfoList.at(p.first).queryId == (int)seqId);
        out.push_back(seqMapInfoList[k]);
    }
    return true;
}

// The thirteen names must stay in step with the row format at the end of processOverlapList.
void OverlapClassifier::writeGroundTruthHeader(FILE* fp) {
    fprintf(fp, "%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s\n", "CoveragePct", "MismatchPct",
            "OverhangPct", "ComparativeScore", "KmerQ1", "KmerQ23", "KmerQ4", "KmerQ1Pct",
            "KmerQ23Pct", "KmerQ4Pct", "T/F-label", "LegacyFilterStatus", "IsLongOverlapper");
}

// ---------------------------------------------------------------------------------------------
// K-mer statistics

bool OverlapClassifier::openKmerFile() {
    // kmerFP is borrowed from kmerOut, which owns the stream. That is why closeKmerFile commits
    // and resets the AtomicFile and never calls fclose on the pointer.
    if (kmerFP != nullptr) return true;
    const std::string path = seqMapInfoFiles.empty() ? std::string() : seqMapInfoFiles[0] + ".kmers";
    kmerOut.reset(new AtomicFile(path));
    if (path.empty() || !kmerOut->open()) {
        // Saved first, since destroying the AtomicFile may change errno before the message is
        // built.
        const int e = errno;
        kmerOut.reset();
        FileWrite::failOpen(path, ("Error:  Unable to read file: " + path + ".\n").c_str(), e);
        return true;
    }
    kmerFP = kmerOut->file();
    return true;
}

void OverlapClassifier::closeKmerFile() {
    if (kmerFP == nullptr) return;
    if (kmerOut) kmerOut->commit();
    kmerOut.reset();
    kmerFP = nullptr;
}

// Bin f counts the distinct k-mers that occur f times. Returns true if the bin already existed and
// false if the list had to grow: f of 5 on an empty list creates bins 0 to 5.
bool OverlapClassifier::addKmerToBin(uint64_t f) {
    bool none = true;
    while (kmerBins.size() <= f) {
        kmerBins.push_back(0);
        none = false;
    }
    kmerBins[size_t(f)]++;
    return none;
}

// Computes mean and spread of the k-mer frequencies above clip and rebuilds kmerBins from them.
// The table must be sorted, because a frequency is the length of a stretch of equal seeds.
// Frequencies 3, 1 and 2 with a clip of 1 leave 3 and 2: mean 2.5, variance 0.25, standard
// deviation about 0.71.
void OverlapClassifier::calcKmerStats(uint32_t clip) {
    kmerMean = kmerVariance = kmerStdDev = 0.0f;
    kmerBins.clear();
    uint64_t sum = 0, sumsq = 0, num = 0;
    const uint64_t n = kmerTable ? kmerTable->getNumSeeds() : 0;
    for (uint64_t e = 0; e < n;) {
        const uint64_t seed = kmerTable->_getSeed(e);
        uint64_t g = e + 1;
        while (g < n && kmerTable->_getSeed(g) == seed) g++;
        const uint64_t f = g - e;
        if (f > clip) {
            addKmerToBin(f);
            sum += f;
            sumsq += f * f;
            num += 1;
        }
        e = g;
    }
    const float fsum = float(sum), fsumsq = float(sumsq), fnum = float(num);
    if (num > 0) kmerMean = fsum / fnum;
    // The variance divides by the count and the deviation by the count less one, so both need at
    // least two k-mers here and stay 0 otherwise.
    if (num > 1) {
        kmerVariance = (fsumsq - fsum * kmerMean) / fnum;
        kmerStdDev = std::sqrt((fsumsq - fsum * kmerMean) / (fnum - 1.0f));
    }
    if (kmerFP != nullptr)
        fprintf(kmerFP, "## (clip at %d) : mean=%f stddev=%f sumf:%s numf:%s sumsqrf:%s\n",
                (int)clip, kmerMean, kmerStdDev, std::to_string(sum).c_str(),
                std::to_string(num).c_str(), std::to_string(sumsq).c_str());
}

// Looks for the low point between the rare k-mers and the main peak, and returns the highest
// frequency to leave out. Bins 1 to 8 holding 90, 40, 10, 20, 30, 45, 60 and 70 rise from bin 4
// on, so the result is 3. Without a rise in progress at the end, the fullest search result is the
// bin with the smallest nonzero count. kmerMean must come from an unclipped calcKmerStats call.
uint32_t OverlapClassifier::clipKmerStats() {
    uint32_t minV = 0, minIdx = 0, prev = 0, rise = 0, riseStart = 0;
    for (size_t f = 0; f < kmerBins.size(); f++) {
        const uint32_t v = kmerBins[f];
        if (v == 0) continue;
        if (minV == 0 || v < minV) {
            minV = v;
            minIdx = uint32_t(f);
        }
        if (prev == 0) prev = v;
        if (v > prev) {
            if (rise == 0) riseStart = uint32_t(f);
            rise++;
        } else {
            // A bin that is equal or lower ends the rise, so short bumps do not count as the start
            // of the peak.
            rise = 0;
            riseStart = 0;
        }
        // Five rising bins in a row settle it; empty bins in between are passed over and do not
        // break the row.
        if (rise > 4) break;
        prev = v;
        if ((float)riseStart > kmerMean) {
            if (rise == 0) return minIdx;
            break;
        }
    }
    return riseStart != 0 ? riseStart - 1 : minIdx;
}

// Builds a sorted table of the k-mers of all reads past the reference sequences and derives the
// frequency statistics from it. The table stays in kmerTable for getOverlapKmerQuartileCnt to
// query.
void OverlapClassifier::createKmerFrequnecies() {
    SAFE_ASSERT(kmerLen > 0 && kmerStep > 0);
    SAFE_ASSERT(seqCache != __null);
    delete kmerTable;
    kmerTable = nullptr;
    openKmerFile();

    const int first = seqCache->getNumRefSeq(), numSeqs = seqCache->getNumSequences();
    kmerTable = new SeedTable(numSeqs, seqCache->getMaxSeqLength(), kmerLen, kmerStep);
    uint64_t expected = 0;
    for (int j = first; j < numSeqs; j++) {
        // An estimate for reserving space: a read of 400 bases with step 1 and length 16 adds 384.
        // Reads too short to add anything are passed over, as a negative number would wrap in the
        // unsigned sum.
        const int64_t k = int64_t(seqCache->getSeqLength(j)) / kmerStep - kmerLen;
        if (k > 0) expected += uint64_t(k);
    }
    if (expected > 0) kmerTable->resizeTable(2 * expected);

    Logger* progress = context ? context->logger : nullptr;
    if (progress) progress->print("Setting up k-mer table...\n");
    stringbuffer bases(128);
    for (int j = first; j < numSeqs; j++) {
        if (progress && j > 0 && j % 10000 == 0) progress->print("\r  -> %d of %d", j, numSeqs);
        seqCache->getSeqBases(j, bases);
        kmerTable->addSeeds(j, bases, 1, 0, false, nullptr);
    }
    if (progress) {
        progress->print("\r  -> %d of %d\n", numSeqs, numSeqs);
        progress->print("Building a tree for %s k-mers...\n",
                        std::to_string(kmerTable->getNumSeeds()).c_str());
    }
    kmerTable->buildTree();
    SAFE_ASSERT(kmerTable->isSorted());

    calcKmerStats(0);
    // Copied because the second calcKmerStats call clears the bins, while the file lists the full
    // histogram.
    const std::deque<uint32_t> allBins = kmerBins;
    const uint32_t clip = clipKmerStats();
    calcKmerStats(clip);
    if (kmerFP != nullptr)
        for (size_t f = 1; f < allBins.size(); f++)
            if (allBins[f] != 0) fprintf(kmerFP, "%d\t%s\n", (int)f, std::to_string(allBins[f]).c_str());
    closeKmerFile();
}

// Lists the k-mers of a read as 2-bit codes in order of position, using the thread's sbBuf. A
// window with an unknown base still takes its place, as 0, so with step 1 the index of a seed is
// the 0-based start of its window. Returns false without seeds for a read shorter than kmerLen.
bool OverlapClassifier::getSeeds(std::vector<uint64_t>& seeds, int readId, bool bothStrands) {
    if (kmerLen <= 0) return false;
    seeds.clear();
    stringbuffer& sb = passScratch().sbBuf;
    seqCache->getSeqBases(readId, sb);
    if (sb.getLen() < kmerLen) return false;
    uint64_t value = 0, nmask = 0;
    uint64_t counter = 1;
    for (int strand = 0; strand < (bothStrands ? 2 : 1); strand++) {
        if (strand == 1) SeqUtil::revcomplement(sb);
        const int len = sb.getLen();
        for (int i = 0; i < len; i++) {
            const unsigned char code = SeqUtil::baseEncodedVal[(unsigned char)sb[i]];
            // Anything but A, C, G, T counts as an 'N'.
            const bool isN = code > 3;
            value = ((value << 2) & kmerMask) + (isN ? 0 : code);
            // Shifts in step with value and carries 3 for each unknown base, so it is nonzero
            // exactly while such a base lies inside the window.
            nmask = ((nmask << 2) & kmerMask) + (isN ? 3 : 0);
            // The first kmerLen - 1 bases only fill the window. On the second strand they also
            // push the last bases of the first strand out of both words, so neither needs a reset.
            if (i < kmerLen - 1) continue;
            if ((counter - 1) % uint64_t(kmerStep) == 0) seeds.push_back(nmask != 0 ? 0 : value);
            counter++;
        }
    }
    return true;
}

// Sorts the k-mers under the overlap, on both reads, into rare, usual and frequent. With mean 20
// and deviation 5, a frequency of 29 goes to q23, 30 to q4 and 10 to q1, because the band excludes
// its edges. The counts are added to, so the caller must zero them; the return value is the number
// of k-mers skipped as 0.
uint32_t OverlapClassifier::getOverlapKmerQuartileCnt(DiffAlign* d,
                                                      const std::vector<uint64_t>& querySeeds,
                                                      const std::vector<uint64_t>& subjSeeds,
                                                      uint32_t& q1, uint32_t& q23, uint32_t& q4) {
    uint32_t skipped = 0;
    std::pair<uint64_t, uint64_t> span;
    const float mean = kmerMean, twoSd = 2.0f * kmerStdDev;
    // Both lists hold the forward k-mers of their read, the strand the table indexes: a
    // reverse-complemented range covers the same forward k-mers, low end first.
    auto count = [&](const std::vector<uint64_t>& seeds, int a, int b) {
        const int64_t lo = std::max(std::min(a, b), 0), hi = std::max(a, b);
        // The second bound matters at the end of a read, where the last kmerLen - 1 bases start no
        // k-mer.
        for (int64_t p = lo; p < hi && p < (int64_t)seeds.size(); p++) {
            const uint64_t kmer = seeds[size_t(p)];
            if (kmer == 0) {
                skipped++;
                continue;
            }
            const uint64_t f = kmerTable->getSeedSpan(kmer, span) ? span.second - span.first : 0;
            SAFE_ASSERT(f > 0);
            const float ff = float(f);
            if (std::fabs(ff - mean) < twoSd)
                q23++;
            else if (ff >= mean)
                q4++;
            else
                q1++;
        }
    };
    count(querySeeds, d->queryStart, d->queryEnd);
    count(subjSeeds, d->subjStart, d->subjEnd);
    return skipped;
}

// Labels an overlap by where its two reads map. A pair of mappings from one file supports it when
// they share a subject and their ranges meet, and speaks against it otherwise; each side keeps its
// best sum of mapped lengths. Best sums of 300 for and 173 against give label 1 and score
// log2(128) = 7; swapped, they give label 0 and -7.
bool OverlapClassifier::getComparativeGenomicsScore(TrainingSetElement& e,
                                                    const std::vector<SeqMapInfo>& queryInfos,
                                                    const std::vector<SeqMapInfo>& subjInfos) {
    int trueScore = -1, falseScore = -1;
    for (const SeqMapInfo& q : queryInfos)
        for (const SeqMapInfo& s : subjInfos) {
            SAFE_ASSERT((q.queryAccno.empty() || q.queryAccno == seqCache->getAccno(q.queryId)) &&
                        (s.queryAccno.empty() || s.queryAccno == seqCache->getAccno(s.queryId)));
            if (q.fileIdx != s.fileIdx || q.subjId == INTNULL || s.subjId == INTNULL) continue;
            const int g = int(q.mapLen) + int(s.mapLen);
            // The last base covered, so ranges that share a single base already count as meeting:
            // start 100 with length 50 ends at 149.
            const int64_t qEnd = int64_t(q.subjStart) + q.subjLen - 1;
            const int64_t sEnd = int64_t(s.subjStart) + s.subjLen - 1;
            const bool shared = q.subjId == s.subjId && int64_t(q.subjStart) <= sEnd &&
                                int64_t(s.subjStart) <= qEnd;
            if (shared)
                trueScore = std::max(trueScore, g);
            else
                falseScore = std::max(falseScore, g);
        }
    // Label 2, printed as U, covers a tie and the case where one side has no candidate, for which
    // the score stays at -1.
    if (trueScore < 0 || falseScore < 0 || trueScore == falseScore) {
        e.label = 2;
        e.comparativeScore = 0.0;
    } else if (trueScore > falseScore) {
        e.label = 1;
        e.comparativeScore = std::log2(double(trueScore - falseScore + 1));
    } else {
        e.label = 0;
        e.comparativeScore = -std::log2(double(falseScore - trueScore + 1));
    }
    return true;
}

// A CPU count of 0 stands for all processors online, so it has to be resolved before it is
// compared with 1.
int OverlapClassifier::alignWorkers() const {
    int n = context ? context->numCPU : 1;
    if (n == 0) n = (int)sysconf(_SC_NPROCESSORS_ONLN);
    return n;
}

// Writes one training row per overlap and leaves the list as it is. The query's mappings and
// k-mers are loaded once, those of the subject as the loop meets them.
bool OverlapClassifier::processOverlapList(int queryId, std::vector<DiffAlign*>& overlaps,
                                           Logger* /*logger*/) {
    // The training rows are written without a lock, in query order: one align worker only.
    if (groundTruthMode && alignWorkers() > 1) {
        die("Error:  Not allowed to generate ground truth (TrainingTable.csv) file in "
            "multi-threaded mode.\n        Please use single-threaded version of velmor.\n");
        return true;
    }
    FILE* tt = ttfp.load(std::memory_order_acquire);
    if (tt == nullptr && !seqMapInfoFiles.empty()) {
        const std::string path = seqMapInfoFiles[0] + ".TrainingTable.csv";
        ThreadLock lock(logMutex);
        tt = ttfp.load(std::memory_order_relaxed);
        if (tt == nullptr) {
            // The long overlapper starts the table afresh and gives it a header; the other kind
            // adds rows to whatever is there. If both are to end up in one table, the long one has
            // to open it first.
            tt = FileWrite::open(path, isLongOverlapper ? "w" : "a");
            if (tt == nullptr) FileWrite::failOpen(path, ("Error:  Unable to open file: " + path + ".\n").c_str(), errno);
            if (isLongOverlapper) writeGroundTruthHeader(tt);
            // Published after the header is written, so no row can get in ahead of it.
            ttfp.store(tt, std::memory_order_release);
        }
    }
    if (tt == nullptr) return true;

    PassScratch& ps = passScratch();
    ps.mapListBuf.clear();
    ps.mapListBuf2.clear();
    ps.seedsBuf.clear();
    ps.seedsBuf2.clear();
    getSeqMapInfo(uint32_t(queryId), ps.mapListBuf);
    getSeeds(ps.seedsBuf, queryId, false);
    int lastSubject = INTNULL;
    const int qlen = seqCache->getSeqLength(queryId);
    for (DiffAlign* d : overlaps) {
        SAFE_ASSERT(queryId == d->getQueryId());
        const int slen = seqCache->getSeqLength(d->subjId);
        // The ends may come in either order, so the measures below use the smaller and the larger
        // one.
        const int qmin = std::min(d->queryStart, d->queryEnd), qmax = std::max(d->queryStart, d->queryEnd);
        const int smin = std::min(d->subjStart, d->subjEnd), smax = std::max(d->subjStart, d->subjEnd);
        TrainingSetElement e;
        // Aligned share of both reads together: spans of 180 and 180 on reads of 200 and 400 bases
        // give 36000 / 600 = 60.
        e.coveragePct = qlen + slen > 0
                            ? uint8_t(int64_t((qmax - qmin) + (smax - smin)) * 100 / (qlen + slen))
                            : 0;
        const int alignLen = d->getAlignLength();
        e.mismatchPct = alignLen > 0 ? uint8_t(int64_t(d->diff) * 100 / alignLen) : 0;
        // A read aligned over its full length lies inside the other one, so it has no overhang to
        // report.
        if ((qmin < 2 && qmax >= qlen) || (smin < 2 && smax >= slen)) {
            e.overhangPct = 0;
        } else {
            // Takes the shorter unaligned end of each read. Query 10 to 190 of 200 leaves 10, or 5
            // percent; subject 8 to 188 of 400 leaves 8, or 2 percent; the sum is 7.
            const int a = std::min(qmin, qlen - qmax), b = std::min(smin, slen - smax);
            if (a < 1 && b < 1) {
                e.overhangPct = 0;
            } else {
                const uint8_t ts = slen > 0 ? uint8_t(int64_t(b) * 100 / slen) : 0;
                const uint8_t tq = qlen > 0 ? uint8_t(int64_t(a) * 100 / qlen) : 0;
                e.overhangPct = uint8_t(ts + tq);
                // A small overhang that rounds down to 0 is raised to 1, which keeps it apart from
                // the cases with none.
                if (e.overhangPct == 0) e.overhangPct = 1;
            }
        }
        ps.mapListBuf2.clear();
        getSeqMapInfo(uint32_t(d->subjId), ps.mapListBuf2);
        getComparativeGenomicsScore(e, ps.mapListBuf, ps.mapListBuf2);
        // Saves reloading the k-mers when neighbouring overlaps have the same subject; a list
        // grouped by subject gains the most.
        if (d->subjId != lastSubject) {
            getSeeds(ps.seedsBuf2, d->subjId, false);
            lastSubject = d->subjId;
        }
        uint32_t q1 = 0, q23 = 0, q4 = 0;
        getOverlapKmerQuartileCnt(d, ps.seedsBuf, ps.seedsBuf2, q1, q23, q4);
        const uint32_t total = q1 + q23 + q4;
        if (total > 0) {
            // Each share is rounded down, so the three may add up to less than 100: counts of 1, 1
            // and 1 give 33 each.
            e.kmerQ1Pct = uint8_t(uint64_t(q1) * 100 / total);
            e.kmerQ23Pct = uint8_t(uint64_t(q23) * 100 / total);
            e.kmerQ4Pct = uint8_t(uint64_t(q4) * 100 / total);
        }
        fprintf(tt, "%u,%u,%u,%f,%u,%u,%u,%u,%u,%u,%s,%s,%s\n", (unsigned)e.coveragePct,
                (unsigned)e.mismatchPct, (unsigned)e.overhangPct, e.comparativeScore, q1, q23, q4,
                (unsigned)e.kmerQ1Pct, (unsigned)e.kmerQ23Pct, (unsigned)e.kmerQ4Pct,
                e.label == 1 ? "T" : (e.label == 0 ? "F" : "U"), d->isTrueOverlap ? "T" : "F",
                isLongOverlapper ? "T" : "F");
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Operations no phase calls

void OverlapClassifier::clusterReads() {
    kmerLen = 16;
    kmerStep = 1;
    // Set here as well because the constructor leaves the mask at 0 in a mapping run, and getSeeds
    // depends on it.
    kmerMask = (1ull << (2 * kmerLen)) - 1;
    SAFE_ASSERT(kmerLen > 0 && kmerStep > 0);
    SAFE_ASSERT(seqCache != __null);
    // The loops below start at id 0, where reference sequences would otherwise come first.
    SAFE_ASSERT(seqCache->getNumRefSeq() == 0);
    Timer timer;
    timer.start("t1");
    printf("Setting up k-mer table (k-mer length %d, k-mer step %d)...\n", kmerLen, kmerStep);
    delete kmerTable;
    const int numSeqs = seqCache->getNumSequences();
    kmerTable = new SeedTable(numSeqs, seqCache->getMaxSeqLength(), kmerLen, kmerStep);
    stringbuffer bases(128);
    for (int j = 0; j < numSeqs; j++) {
        if (j > 0 && j % 10000 == 0) printf("\r  -> %d of %d", j, numSeqs);
        seqCache->getSeqBases(j, bases);
        kmerTable->addSeeds(j, bases, 1, 0, false, nullptr);
    }
    timer.stop("t1");
    timer.start("t2");
    printf("Building a tree for %s k-mers...\n", std::to_string(kmerTable->getNumSeeds()).c_str());
    kmerTable->buildTree();
    SAFE_ASSERT(kmerTable->isSorted());
    timer.stop("t2");
    timer.start("t3");
    printf("Starting read clustering...\n");
    std::vector<uint64_t> seeds;
    std::pair<uint64_t, uint64_t> span;
    for (int j = 0; j < numSeqs; j++) {
        // Asks for both strands, so that a read can also meet the k-mers of reads that lie the
        // other way round.
        getSeeds(seeds, j, true);
        for (uint64_t k : seeds)
            if (k != 0 && kmerTable->getSeedSpan(k, span))
                for (uint64_t e = span.first; e < span.second; e++) (void)kmerTable->_getSeqId(e);
    }
    timer.stop("t3");
    timer.start("t4");
    printf("Read clustering done, exiting...\n");
    timer.stop("t4");
    timer.dumpTimes(stdout);
}

// Counts the fewest substitutions, insertions and deletions that turn q into s, each costing 1:
// ACGT and AGT are 1 apart. Two rows of the table are enough, as a cell depends just on the row
// above and the cell to its left. Lengths must lie between 1 and 1999.
int OverlapClassifier::getEditDistance(const char* q, int qlen, const char* s, int slen) {
    SAFE_ASSERT(0 < qlen && qlen < MAX_READ_LEN);
    SAFE_ASSERT(0 < slen && slen < MAX_READ_LEN);
    std::vector<int> prev(size_t(slen) + 1), cur(size_t(slen) + 1);
    for (int j = 0; j <= slen; j++) prev[size_t(j)] = j;
    for (int i = 1; i <= qlen; i++) {
        cur[0] = i;
        for (int j = 1; j <= slen; j++) {
            const int sub = prev[size_t(j - 1)] + (q[i - 1] == s[j - 1] ? 0 : 1);
            cur[size_t(j)] = std::min({sub, prev[size_t(j)] + 1, cur[size_t(j - 1)] + 1});
        }
        // Makes the finished row the previous one, which is why the answer is read from prev after
        // the loop.
        std::swap(prev, cur);
    }
    return prev[size_t(slen)];
}

// Orders by first and settles ties by second, so just identical pairs compare as equal.
bool OverlapClassifier::sortpairasc(const std::pair<int, int>& a, const std::pair<int, int>& b) {
    return a.first < b.first || (a.first == b.first && a.second < b.second);
}

// Largest second value first. Pairs with equal second values count as ties whatever their first,
// so their order depends on the sort used.
bool OverlapClassifier::sortbyseconddesc(const std::pair<unsigned, unsigned>& a,
                                         const std::pair<unsigned, unsigned>& b) {
    return a.second > b.second;
}
