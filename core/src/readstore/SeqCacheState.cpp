/*
 * Saves the cache's state as two project files and rebuilds its lists from them. A tab-separated
 * table holds one line per read file, and a binary file holds one record per read that names its
 * table line by index. readMetadata loads the table first, because each record is checked against
 * sfmList and appends its offsets and sizes to the SeqFile found there. Read ids are the record
 * positions, so scmList, errorCounts and accnos stay in step. Older layouts of both files are
 * accepted on loading, while write produces one layout of each.
 */
#include "readstore/SeqCache.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>

#include "project/Context.h"
#include "project/InputFile.h"
#include "project/ProjectDirectory.h"
#include "readstore/PairedEndInfo.h"
#include "reads/ReadFileCheck.h"
#include "reads/SeqFile.h"
#include "reads/SffFormat.h"
#include "util/AtomicFile.h"
#include "util/BinaryIO.h"
#include "util/Util.h"

namespace {
const char* const kCannotWrite = "Error:  Cannot write project state files.\n";
const char* const kCannotRead = "Error:  Unable to read project state files.\n";
const char* const kBadFormat = "Error:  Invalid format of project state files.\n";
const char* const kBadVersion = "Error:  Invalid version of project state files.\n";
// Applies on both sides: write cuts a longer name to 50 bytes, and readMetadata refuses a record
// that claims more.
constexpr int kMaxAccnoLength = 50;
constexpr size_t kMaxTableLine = 10000;

// Which of the table's fields 2..22 a line with n fields after the path holds, in order.
bool tableLayout(size_t n, std::vector<int>& fields) {
    fields.clear();
    auto range = [&](int a, int b) {
        for (int i = a; i <= b; ++i) fields.push_back(i);
    };
    // The fields a shorter line lacks stay 0 in the caller's array. A line of 13 values holds 2 to
    // 9, 12 to 14 and 17 to 18, which is 8 + 3 + 2; one of 10 values also lacks field 3, the
    // quality flag, and fields 8 and 9.
    switch (n) {
    case 21: range(2, 22); return true;
    case 19: range(2, 20); return true;
    case 17: range(2, 18); return true;
    case 13: range(2, 9); range(12, 14); range(17, 18); return true;
    case 11: range(2, 7); range(12, 14); range(17, 18); return true;
    case 10: fields.push_back(2); range(4, 7); range(12, 14); range(17, 18); return true;
    default: return false;
    }
}

// Accepts plain decimal digits and nothing else. strtoull alone would skip leading blanks and take
// a sign, so "-1" would come out as a huge number; the first test stops that. Text after the
// digits, as in "12x", leaves *end set and fails, and a value too large for 64 bits shows up in
// errno, which must be cleared beforehand.
bool parseU64(const std::string& text, uint64_t& out) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    errno = 0;
    char* end = nullptr;
    out = strtoull(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

// Size of the file at path; name is the path as the table gives it, for the message.
uint64_t fileSize(const std::string& path, const std::string& name) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        die("Error: could not open %s\n", name.c_str());
        return 0;
    }
    return uint64_t(st.st_size);
}

// Refillable read window over the record file.
struct RecordReader {
    FILE* fp;
    std::vector<unsigned char> buf = std::vector<unsigned char>(1 << 20);
    size_t pos = 0, end = 0;
    explicit RecordReader(FILE* f) : fp(f) {}
    /// Makes n bytes available at data(); false at a premature end.
    bool need(size_t n) {
        // A refill moves the unread bytes to the front of the buffer, so a pointer taken from
        // data() earlier is stale after a call that had to read; callers fetch data() again. One
        // request can be at most the buffer's size of 1 MiB.
        if (end - pos >= n) return true;
        memmove(buf.data(), buf.data() + pos, end - pos);
        end -= pos;
        pos = 0;
        end += fread(buf.data() + end, 1, buf.size() - end, fp);
        return end >= n;
    }
    const unsigned char* data() const { return buf.data() + pos; }
};
}  // namespace

// ---------------------------------------------------------------------------------------------
// Writing.

void SeqCache::write(bool text, bool binary) {
    if (text) {
        AtomicFile out(context->sfmPath);
        if (!out.open()) return out.fail(kCannotWrite);
        FILE* f = out.file();
        fprintf(f, "%d\n", storedRefSetCount);
        for (const SeqFile* sf : sfmList) {
            // An SFF file goes in by name alone because the reader puts the sff directory in front
            // of it; other files keep their path. The 21 values after the path match the longest
            // layout in tableLayout, so a column added here needs a case there.
            const bool sff = sf->fileType == InputFile::SFF_FILE;
            // Fields 12 to 16 are the alignment counters, 19 and 20 reserved counters.
            fprintf(f, "%s\t%d\t%d\t%d\t%d\t%d\t%s\t%d\t%s\t%d\t%s\t%d\t%s\t%d\t%d\t%s\t%d\t%d\t%d\t%d\t%s\t%s\n",
                    sff ? sf->fileName.c_str() : sf->path.c_str(), sff ? 1 : 0, sf->hasQual() ? 1 : 0,
                    sf->numFlows, sf->bytesPerFlow, sf->numReads, uint64tos(sf->numBases).c_str(), sf->numLongReads,
                    uint64tos(sf->numLongBases).c_str(), sf->numShortReads, uint64tos(sf->numShortBases).c_str(),
                    sf->numMappedReads, uint64tos(sf->numMappedBases).c_str(), sf->numMappingErrors, sf->numRepeatReads,
                    uint64tos(sf->numRepeatBases).c_str(), sf->maxReadLength, sf->numPairedReads, sf->numOnTargetReads,
                    sf->numOffTargetReads, uint64tos(sf->fileEndOffset).c_str(),
                    uint64tos(sf->qualFileEndOffset).c_str());
        }
        if (!out.commit()) return out.fail(kCannotWrite);
    }
    if (binary) {
        std::vector<char> buffer(1 << 20);  // fewer, larger writes of the many small records; outlives the file
        AtomicFile out(context->scmPath);
        if (!out.open()) return out.fail(kCannotWrite);
        FILE* f = out.file();
        // setvbuf must come before the first write to the stream.
        setvbuf(f, buffer.data(), _IOFBF, buffer.size());
        writeuint4(f, SCM_MAGIC);
        writeuint4(f, SCM_VERSION);
        writeuint4(f, uint32_t(scmList.size()));
        // The fixed part is 2 + 8 + 8 + 4 + 4 + 4 + 2 + 1 + 1 + 1 = 35 bytes, the last one being
        // the name length; up to 50 bytes of name follow, without a terminator.
        unsigned char rec[35 + kMaxAccnoLength];
        for (int id = 0; id < int(scmList.size()); ++id) {
            const SeqCacheMetadata& e = scmList[size_t(id)];
            const SeqFile* sf = sfmList[size_t(getSeqFileIdx(id))];
            // putBigEndian moves p along, so p - rec is the record's size at the end. Order and
            // widths must stay those that readMetadata takes back.
            unsigned char* p = rec;
            putBigEndian(p, uint64_t(e.fileIdx()), 2);
            putBigEndian(p, sf->getFileByteOffset(id), 8);
            putBigEndian(p, sf->getQualByteOffset(id), 8);
            putBigEndian(p, sf->getFileByteSize(id), 4);
            putBigEndian(p, sf->getQualByteSize(id), 4);
            putBigEndian(p, uint32_t(e.length), 4);
            putBigEndian(p, uint64_t(e.clipOffset()), 2);
            putBigEndian(p, uint64_t(e.flags()), 1);
            putBigEndian(p, errorCounts[size_t(id)], 1);
            // An id beyond the pool has no accession: length 0 and no text.
            const char* accno = id < accnos.size() ? getAccno(id) : nullptr;
            size_t n = accno ? strlen(accno) : 0;
            if (n > size_t(kMaxAccnoLength)) n = kMaxAccnoLength;  // a renamed reference's long name
            putBigEndian(p, n, 1);
            if (n) memcpy(p, accno, n);
            p += n;
            if (fwrite(rec, 1, size_t(p - rec), f) != size_t(p - rec)) return out.fail(kCannotWrite);
        }
        if (!out.commit()) return out.fail(kCannotWrite);
    }
}

// ---------------------------------------------------------------------------------------------
// Loading.

InputFile* SeqCache::findInputFile(const std::string& path) {
    const int numLoaded = int(sfmList.size());
    if (numLoaded < int(context->refFiles.size()))
        for (InputFile* in : context->refFiles)
            if (in->getProjectFilePath() == path) return in;
    for (InputFile* in : context->readFiles)
        if (in->getProjectFilePath() == path) return in;
    for (InputFile* in : context->removedFiles)
        if (in->getProjectFilePath() == path) return in;
    return nullptr;
}

// A missing or empty table returns with nothing loaded. A stored count below refSetCount also ends
// the load and asks for a reset through stateResetNeeded, unless keepStale is set: then the old
// state is loaded all the same and marked stale.
void SeqCache::readMetadata(const std::string& tablePath, const std::string& entryPath, const std::string& sffDir,
                            int refSetCount, bool keepStale) {
    FILE* table = fopen(tablePath.c_str(), "rb");
    if (!table) {
        if (errno == ENOENT) return;  // a project that never wrote its state
        return die(kCannotRead);
    }
    char* line = nullptr;
    size_t cap = 0;
    // The line buffer and the table go on every way out, an error's included.
    struct Release {
        // A reference, because getline may move the buffer when it grows; a copy taken here would
        // free the old address.
        char*& line;
        FILE* table;
        ~Release() {
            free(line);
            fclose(table);
        }
    } release{line, table};
    ssize_t len = getline(&line, &cap, table);
    if (len <= 0) return;
    auto fail = [&](const char* msg) { die("%s", msg); };
    char* end = nullptr;
    errno = 0;
    const long stored = strtol(line, &end, 10);
    if (end == line || errno != 0) return fail(kBadFormat);
    if (stored < refSetCount) {
        if (!keepStale) {
            context->stateResetNeeded = true;
            return;
        }
        stale = true;
    }
    if (keepStale) storedRefSetCount = int(stored);

    // One line of 10 values switches the whole load to the layout without quality, and the records
    // are then read without quality offsets.
    bool noQualFormat = false;
    std::vector<std::string> parts;
    std::vector<int> layout;
    while ((len = getline(&line, &cap, table)) > 0) {
        std::string text(line, size_t(len));
        if (!text.empty() && text.back() == '\n') text.pop_back();
        if (text.size() > kMaxTableLine) return fail(kBadFormat);
        const size_t tab = text.find('\t');
        if (text.empty() || tab == std::string::npos) return fail(kBadFormat);
        const std::string path = text.substr(0, tab);
        parts.clear();
        size_t from = tab + 1;
        // Empty columns are kept as empty strings, so two tabs in a row don't shift later fields;
        // parseU64 then rejects the line.
        while (true) {
            const size_t next = text.find('\t', from);
            parts.push_back(text.substr(from, next == std::string::npos ? std::string::npos : next - from));
            if (next == std::string::npos) break;
            from = next + 1;
        }
        if (!tableLayout(parts.size(), layout)) return fail(kBadFormat);
        if (parts.size() == 10) noQualFormat = true;
        // Indexed by field number, not by column, so the code below is the same for each layout;
        // slots 0 and 1 stay unused.
        uint64_t v[23] = {0};
        for (size_t i = 0; i < parts.size(); ++i)
            if (!parseU64(parts[i], v[layout[i]])) return fail(kBadFormat);
        const bool sffLine = v[2] > 0;
        const int qualFileFlag = noQualFormat ? 0 : int(v[3]);

        // An SFF line names a link in the sff directory; other lines hold full paths.
        if (sffLine ? !isSafePathComponent(path) : path.empty()) {
            return die("Error:  Invalid file name in project state files:  %s\n", path.c_str());
        }
        const std::string fullPath = sffLine ? sffDir + "/" + path : path;
        InputFile* inFile = findInputFile(fullPath);
        if (!inFile) {
            struct stat st;
            if (stat(fullPath.c_str(), &st) != 0) {
                return die("Error:  Read file of the project state files no longer exists:  %s\n", fullPath.c_str());
            }
            InputFile* made = nullptr;
            if (sffLine) {
                made = new InputFile(fullPath, fullPath, "", "", false);
            } else {
                bool phred64 = false;
                int style = 0;
                InputFile::FileType type = InputFile::FASTA_FILE;
                if (!checkFastaFile(fullPath.c_str())) {
                    if (checkFastqFile(fullPath.c_str(), phred64, style))
                        type = InputFile::FASTQ_FILE;
                    else
                        safeAssert("false", __FILE__, __LINE__, __PRETTY_FUNCTION__);
                }
                made = new InputFile(fullPath, type, true);  // reference mark, no quality, not paired
            }
            // Kept in a member list, since the SeqFile made next goes on using its input file
            // after this call.
            stateInputFiles.emplace_back(made);
            inFile = made;
        }
        SAFE_ASSERT(inFile->isSFFFile() == (sffLine > 0));
        SAFE_ASSERT(noQualFormat || (!noQualFormat && inFile->hasQual() == (qualFileFlag > 0)));

        // Held by the unique_ptr until it enters sfmList, so the error returns in between free it.
        std::unique_ptr<SeqFile> sf(new SeqFile(inFile, context, 0, context->rescoreFlag));
        if (inFile->isPairedEnd() && inFile->isSFFFile()) {
            const std::string lib = inFile->library.empty() ? inFile->displayName : inFile->library;
            sf->libraryId = pairInfo->addLibrary(lib, PairedEndInfo::SFF_LIBRARY);
            pairInfo->libraries[size_t(sf->libraryId)].numPairs += int(v[18]);
        } else if (inFile->isPairedEnd() && inFile->isFastqFile()) {
            std::string lib = inFile->library;
            if (lib.empty()) {
                lib = inFile->displayName;
                const char pairNo = sraPairNumber(inFile);
                // Both files of a pair must end up in one library, so the first nine characters
                // decide: display names starting SRR000001_1 and SRR000001_2 both give SRR000001.
                if (pairNo == '1' || pairNo == '2') lib = lib.substr(0, 9);
            }
            sf->libraryId = pairInfo->addLibrary(lib, PairedEndInfo::ILL_PAIREND_LIBRARY);
        }
        sf->numFlows = int(v[4]);
        sf->bytesPerFlow = int(v[5]);
        sf->numReads = int(v[6]);
        sf->numBases = v[7];
        sf->numLongReads = int(v[8]);
        sf->numLongBases = v[9];
        sf->numShortReads = int(v[10]);
        sf->numShortBases = v[11];
        sf->numMappedReads = int(v[12]);
        sf->numMappedBases = v[13];
        sf->numMappingErrors = int(v[14]);
        sf->numRepeatReads = int(v[15]);
        sf->numRepeatBases = v[16];
        sf->maxReadLength = std::max(sf->maxReadLength, int(v[17]));
        sf->numPairedReads = int(v[18]);
        sf->numOnTargetReads = int(v[19]);
        sf->numOffTargetReads = int(v[20]);

        // Data ends; older tables compute them from the files.
        sf->fileEndOffset = v[21];
        if (sf->fileEndOffset == 0) {
            sf->fileEndOffset = fileSize(fullPath, path);
            if (sffLine) {
                FILE* fp = fopen(fullPath.c_str(), "r");
                if (!fp) {
                    return die("Error: could not open %s\n", path.c_str());
                }
                unsigned char head[SffFormat::FIXED_HEADER_BYTES];
                const size_t n = fread(head, 1, sizeof head, fp);
                fclose(fp);
                if (n != sizeof head) safeAssert("n > 0", __FILE__, __LINE__, __PRETTY_FUNCTION__);
                const uint64_t indexOffset = getuint64(head + 8);
                const uint64_t indexLength = getuint32(head + 16);
                // When the index is the last thing in the file, the read data ends where it
                // starts. In a file of 10000 bytes, an index at 9000 with length 996 gives 9000 +
                // 996 + 8 = 10004, so the end becomes 9000; one at 2000 gives 3004 and the whole
                // size stands.
                if (indexOffset != 0 && indexOffset + indexLength + 8 >= sf->fileEndOffset)
                    sf->fileEndOffset = indexOffset;
            }
        }
        sf->qualFileEndOffset = v[22];
        if (sf->qualFileEndOffset == 0 && inFile->isFastaFile() && inFile->hasQual())
            sf->qualFileEndOffset = fileSize(inFile->getQualPath(), inFile->getQualPath());
        if (sfmList.size() >= size_t(SeqCacheMetadata::MAX_FILES)) return fail(kBadFormat);
        sfmList.push_back(sf.release());
    }

    FILE* f = fopen(entryPath.c_str(), "rb");
    if (!f) return die(kCannotRead);
    RecordReader in(f);
    // Release closes the table alone, so the error exits from here on close the record file
    // themselves.
    auto failRec = [&](const char* msg) {
        fclose(f);
        die("%s", msg);
    };
    // A record file of fewer than four bytes counts as having no records; the files from the table
    // stay loaded.
    if (!in.need(4)) {
        fclose(f);
        return;
    }
    const unsigned char* p = in.data();
    uint32_t version = 0, count = 0;
    // Without the magic number the first word is the record count itself, and version stays 0 to
    // mark that layout.
    if (getuint32(p) == SCM_MAGIC) {
        in.pos += 4;
        if (!in.need(8)) return failRec(kBadFormat);
        version = getuint32(in.data());
        if (version == 0 || version > SCM_VERSION) return failRec(kBadVersion);
        count = getuint32(in.data() + 4);
        in.pos += 8;
    } else {
        count = getuint32(p);
        in.pos += 4;
    }
    if (noQualFormat && version == SCM_VERSION) return failRec(kBadFormat);
    // A record's size follows from its layout: 19 bytes are common, version 0 has a file index of
    // 4 bytes instead of 2, quality offsets take 8, and version 2 adds two sizes of 4. Version 2
    // with quality comes to 19 + 8 + 8 = 35, as in write.
    const size_t fixed = 19 + (version == 0 ? 2 : 0) + (noQualFormat ? 0 : 8) + (version == 2 ? 8 : 0);
    // The count must fit in the file before it sizes the lists.
    struct stat st;
    // The product is taken in 64 bits, so a large count can't wrap around and pass.
    if (fstat(fileno(f), &st) != 0 || uint64_t(count) * fixed > uint64_t(st.st_size)) return failRec(kBadFormat);
    scmList.resize(count);
    errorCounts.resize(count);
    int lastFileIdx = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!in.need(fixed)) return failRec(kBadFormat);
        const unsigned char* r = in.data();
        const uint64_t fileIdx = takeBigEndian(r, version == 0 ? 4 : 2);
        // Each file's records form one run, in the order of the table: an index going back
        // would give a file two runs, whose ids its offset lists no longer match.
        if (fileIdx >= sfmList.size() || int(fileIdx) < lastFileIdx) return failRec(kBadFormat);
        SeqFile* sf = sfmList[size_t(fileIdx)];
        // A change of index starts the next file's run, and its first id is the record number.
        // File 0, and a file without records, keep the value their SeqFile was made with.
        if (int(fileIdx) != lastFileIdx) {
            sf->firstSeqId = int(i);
            lastFileIdx = int(fileIdx);
        }
        const uint64_t offset = takeBigEndian(r, 8);
        const uint64_t qualOffset = noQualFormat ? 0 : takeBigEndian(r, 8);
        // Only a version 2 record holds sizes; others get UINTNULL in their place.
        uint32_t size = UINTNULL, qualSize = UINTNULL;
        if (version == 2) {
            size = uint32_t(takeBigEndian(r, 4));
            qualSize = uint32_t(takeBigEndian(r, 4));
        }
        const int32_t length = int32_t(uint32_t(takeBigEndian(r, 4)));
        int clip = int(takeBigEndian(r, 2));
        const int flags = int(takeBigEndian(r, 1));
        const uint8_t errors = uint8_t(takeBigEndian(r, 1));
        const size_t n = size_t(takeBigEndian(r, 1));
        // The fixed fields must all be taken out before this point, because need(n) may move the
        // bytes that r points to.
        in.pos += fixed;
        if (n > size_t(kMaxAccnoLength) || !in.need(n)) return failRec(kBadFormat);
        const bool withQual = sf->inputFile && sf->inputFile->hasQual();
        sf->appendFileOffset(offset);
        if (!noQualFormat && withQual) sf->appendQualOffset(qualOffset);
        sf->appendFileSize(size);
        if (!noQualFormat && withQual) sf->appendQualSize(qualSize);
        if (version == 0) {
            // A field of 103 with a length of 100 gives 103 - 100 + 1 = 4.
            clip = clip - length + 1;  // the field held the end of the stored read
            if (clip < 0 || clip > SeqCacheMetadata::MAX_CLIP_OFFSET) clip = 0;  // taken from the read when decoded
        }
        scmList[i] = SeqCacheMetadata(length, flags, int(fileIdx), clip);
        errorCounts[i] = errors;
        accnos.put(int(i), reinterpret_cast<const char*>(in.data()), int(n));
        in.pos += n;
        if (flags & SeqCacheMetadata::COMPLETE) ++numCompleteSeqs;
    }
    fclose(f);
}

// Turns short reads on if there is at least one, meaning a length from minReadLength up to but not
// including shortReadLength, and either shortFlag is set or such a read passes the pair flag test
// and comes from an SFF file or a FASTQ file of type SRAJOV_ACCNO. The loop can stop at the first
// such pair read because anyShort is already true by then.
void SeqCache::setUseShortReads() {
    bool shortPair = false, anyShort = false;
    for (int id = 0; id < int(scmList.size()) && !shortPair; ++id) {
        const SeqCacheMetadata& e = scmList[size_t(id)];
        if (e.length < minReadLength || e.length >= shortReadLength) continue;
        anyShort = true;
        if (!e.hasFlag(SeqCacheMetadata::PAIR_LEFT | SeqCacheMetadata::PAIR_RIGHT)) continue;
        const SeqFile* sf = sfmList[size_t(e.fileIdx())];
        if (sf->fileType == InputFile::SFF_FILE ||
            (sf->fileType == InputFile::FASTQ_FILE && sf->inputFile &&
             sf->inputFile->fastqAccnoType == InputFile::SRAJOV_ACCNO))
            shortPair = true;
    }
    useShortReads = anyShort && (shortPair || context->shortFlag);
}
