#include "stats/PairwiseStats.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <memory>
#include <type_traits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <libgen.h>
#include <limits>
#include <sys/stat.h>

#include "align/DiffAlign.h"
#include "annotation/Gene.h"
#include "annotation/GeneSorter.h"
#include "annotation/SequenceAnnotator.h"
#include "annotation/SortByGeneDepth.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "reads/SeqFile.h"
#include "reads/SeqUtil.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"
#include "stats/GlibcRandom.h"
#include "util/AtomicFile.h"
#include "util/Failure.h"
#include "util/IntNull.h"
#include "util/Util.h"
#include "util/stringbuffer.h"

const std::string PairwiseStats::VER_NAME = "ver.";
const std::string PairwiseStats::VER_NUM = "3";

namespace {
const int HIST = ReadFileStats::HIST_SIZE;
const int MAXPOS = HIST - 1;  // 1600

// Counters stay at their limit rather than wrap.
inline void sat(int32_t& c, int64_t n) {
    const int64_t v = int64_t(c) + n;
    c = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}
inline void sat(uint32_t& c, int64_t n) {
    const int64_t v = int64_t(c) + n;
    c = v > int64_t(UINT32_MAX) ? UINT32_MAX : v < 0 ? 0 : uint32_t(v);
}
inline void sat(uint64_t& c, uint64_t n) { c = c + n < c ? UINT64_MAX : c + n; }
// sat(c, 1) in fewer steps: a count below its limit goes up by one.
template <typename T>
inline void bump(T& c) {
    c += T(c != std::numeric_limits<T>::max());
}
inline int32_t clamp32(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}
inline uint32_t clampU32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : uint32_t(v); }

// Final path component (after the last '/').
std::string baseName(const std::string& p) {
    const size_t k = p.rfind('/');
    return k == std::string::npos ? p : p.substr(k + 1);
}

// Whitespace-separated words of a line.
std::vector<std::string> words(const char* s) {
    std::vector<std::string> out;
    const char* p = s;
    while (*p) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
        if (!*p) break;
        const char* b = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') ++p;
        out.emplace_back(b, size_t(p - b));
    }
    return out;
}

// A path line without its newline.
std::string pathOfLine(const char* line, size_t len) {
    if (len > 0 && line[len - 1] == '\n') --len;
    return std::string(line, len);
}

// "%d\t%s\t%d" style line of ints and 64-bit texts: exactly n fields, each a (signed) number.
bool parseInts(const char* s, int64_t* out, int n) {
    const std::vector<std::string> w = words(s);
    if (int(w.size()) < n) return false;
    for (int i = 0; i < n; ++i) {
        char* end = nullptr;
        errno = 0;
        out[i] = strtoll(w[size_t(i)].c_str(), &end, 10);
        if (end == w[size_t(i)].c_str()) return false;
    }
    return true;
}

template <typename T>
bool fillVec(const char* line, std::vector<T>& v, int count) {
    int n = 0;
    const char* p = line;
    while (*p) {
        while (*p == '\t' || *p == '\n') ++p;
        if (!*p) break;
        const char* b = p;
        while (*p && *p != '\t' && *p != '\n') ++p;
        if (n >= count) return false;
        if (*b < '0' || *b > '9') return false;
        const unsigned long long x = strtoull(b, nullptr, 10);
        v.at(size_t(n)) = T(x);
        ++n;
    }
    return n == count;
}

template <typename T>
void writeVec(FILE* fp, const std::vector<T>& v, int count, const char* fmt) {
    for (int i = 0; i < count; ++i) {
        if (i) fputc('\t', fp);
        fprintf(fp, fmt, v.at(size_t(i)));
    }
    fputc('\n', fp);
}

template <typename T>
void sumInto(std::vector<T>& out, const std::vector<ReadFileStats>& list,
             std::vector<T> ReadFileStats::*field, size_t n) {
    std::vector<int64_t> acc(n, 0);
    for (const ReadFileStats& r : list) {
        const std::vector<T>& v = r.*field;
        for (size_t i = 0; i < n; ++i) acc[i] += int64_t(v.at(i));
    }
    out.assign(n, T(0));
    for (size_t i = 0; i < n; ++i)
        out[i] = std::is_signed<T>::value ? T(clamp32(acc[i])) : T(clampU32(uint64_t(acc[i])));
}

int32_t sumInt(const std::vector<ReadFileStats>& list, int32_t ReadFileStats::*field) {
    int64_t s = 0;
    for (const ReadFileStats& r : list) s += r.*field;
    return clamp32(s);
}
uint32_t sumUInt(const std::vector<ReadFileStats>& list, uint32_t ReadFileStats::*field) {
    uint64_t s = 0;
    for (const ReadFileStats& r : list) s += r.*field;
    return clampU32(s);
}
uint64_t sumU64(const std::vector<ReadFileStats>& list, uint64_t ReadFileStats::*field) {
    uint64_t s = 0;
    for (const ReadFileStats& r : list) sat(s, r.*field);
    return s;
}
int32_t sumAt(const std::vector<ReadFileStats>& list, std::vector<int32_t> ReadFileStats::*field,
              int from, int to, bool weighted) {
    int64_t s = 0;
    for (const ReadFileStats& r : list)
        for (int k = from; k <= to; ++k) s += int64_t((r.*field).at(size_t(k))) * (weighted ? k : 1);
    return clamp32(s);
}
uint64_t sumWeightedU64(const std::vector<ReadFileStats>& list,
                        std::vector<int32_t> ReadFileStats::*field) {
    uint64_t s = 0;
    for (const ReadFileStats& r : list)
        for (int k = 0; k < HIST; ++k) sat(s, uint64_t(int64_t(k) * (r.*field).at(size_t(k))));
    return s;
}
int avgMapLength(const std::vector<int32_t>& h) {
    int64_t count = 0, total = 0;
    for (int k = 0; k < HIST; ++k)
        if (h[size_t(k)] > 0) {
            count += h[size_t(k)];
            total += int64_t(k) * h[size_t(k)];
        }
    return count == 0 ? 0 : int(total / count);
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Store

PairwiseStats::PairwiseStats(SeqCache* seqCache_)
    : seqCache(seqCache_), alignQ(new stringbuffer(128)), alignS(new stringbuffer(128)) {
    posQualCounts.assign(HIST, std::vector<int32_t>(ReadFileStats::QUAL_SIZE, 0));
    flowBaseCounts.assign(HIST, 0);
    flowErrorCounts.assign(HIST, 0);
    nmerSignalCounts.assign(20, std::vector<int32_t>(200, 0));
    Context* ctx = seqCache ? seqCache->getContext() : nullptr;
    numDepthSlots = ctx && ctx->phasebFlag ? 1000 : 3000;
    const size_t n = size_t(numDepthSlots);
    slotLen.assign(n, 0);
    slotAlignDepth.assign(n, 0.0);
    slotUniqueDepth.assign(n, 0.0);
    slotTotalDepth.assign(n, 0.0);
    slotFracMin.assign(n, -1.0);
    slotFracMax.assign(n, -1.0);
    slotMinDepth.assign(n, -1);
    slotMaxDepth.assign(n, -1);
    slotLowDepthScore.assign(n, 0);
    slotMidRef.assign(n, INTNULL);
    slotMidPos.assign(n, 0);
    slotGC.assign(n, 0.0);
    gcDepthSum.assign(ReadFileStats::GC_SIZE, 0.0);
    gcDepthSumSq.assign(ReadFileStats::GC_SIZE, 0.0);
    gcDepthCnt.assign(ReadFileStats::GC_SIZE, 0);
    gcDepthCnt2.assign(ReadFileStats::GC_SIZE, 0);
    repeatRegions.reserve(10000);
    resetReadFileList();
}

PairwiseStats::~PairwiseStats() {
    delete alignQ;
    delete alignS;
}

void PairwiseStats::resetReadFileList() {
    numRefFiles = 0;
    rfsList.clear();
    if (!seqCache) return;
    for (SeqFile* f : seqCache->sfmList) {
        SAFE_ASSERT(f->inputFile != nullptr);
        if (f->inputFile->isRefSeq()) ++numRefFiles;
        ReadFileStats r;
        r.reset();
        r.resetCur();
        r.path = f->fileType == InputFile::SFF_FILE ? f->inputFile->getProjectFilePath() : f->path;
        rfsList.push_back(r);
    }
}

void PairwiseStats::resetReadFileStats() {
    for (ReadFileStats& r : rfsList) r.reset();
}
void PairwiseStats::reset() { resetReadFileStats(); }
void PairwiseStats::resetReadFileStatsCur() {
    for (ReadFileStats& r : rfsList) r.resetCur();
}
void PairwiseStats::resetCur() { resetReadFileStatsCur(); }

void PairwiseStats::setAsmReadStats(int numReads, uint64_t numBases) {
    ReadFileStats& r = rfsList.at(0);
    r.numReads = numReads;
    r.numBases = numBases;
}

bool PairwiseStats::removeReadFileStats(const std::string& path) {
    int found = -1;
    for (size_t i = 0; i < rfsList.size() && found < 0; ++i)
        if (rfsList[i].path == path) found = int(i);
    const std::string name = baseName(path);
    for (size_t i = 0; i < rfsList.size() && found < 0; ++i)
        if (baseName(rfsList[i].path) == name) found = int(i);
    if (found < 0) return false;
    int i = found;
    if (oldFormat && i == numRefFiles) {
        SAFE_ASSERT(i < (int)rfsList.size() - 1);
        ReadFileStats moved = rfsList[size_t(i)];
        moved.path = rfsList[size_t(i) + 1].path;
        rfsList[size_t(i) + 1] = moved;
    }
    rfsList.erase(rfsList.begin() + i);
    return true;
}

void PairwiseStats::error(const std::string& section) {
    die("Error:  Cannot read project state files (%s).\n", section.c_str());
}

// ---------------------------------------------------------------------------------------------
// Getters

int PairwiseStats::getNumReads() const { return sumInt(rfsList, &ReadFileStats::numReads); }
int PairwiseStats::getNumReadsCur() const { return sumInt(rfsList, &ReadFileStats::numReadsCur); }
uint64_t PairwiseStats::getNumBases() const { return sumU64(rfsList, &ReadFileStats::numBases); }
uint64_t PairwiseStats::getNumBasesCur() const { return sumU64(rfsList, &ReadFileStats::numBasesCur); }
int PairwiseStats::getNumRepeats() const { return sumInt(rfsList, &ReadFileStats::numRepeats); }
int PairwiseStats::getNumRepeatsCur() const { return sumInt(rfsList, &ReadFileStats::numRepeatsCur); }
int PairwiseStats::getOverlapNumSearches() const { return sumInt(rfsList, &ReadFileStats::numSearches); }
int PairwiseStats::getOverlapNumSearchesCur() const { return sumInt(rfsList, &ReadFileStats::numSearchesCur); }
uint32_t PairwiseStats::getOverlapSeedHits() const { return sumUInt(rfsList, &ReadFileStats::numSeedHits); }
uint32_t PairwiseStats::getOverlapSeedHitsCur() const { return sumUInt(rfsList, &ReadFileStats::numSeedHitsCur); }
int PairwiseStats::getOverlapNumFound() const { return sumInt(rfsList, &ReadFileStats::numFound); }
int PairwiseStats::getOverlapNumFoundCur() const { return sumInt(rfsList, &ReadFileStats::numFoundCur); }
int PairwiseStats::getOverlapNumReported() const { return sumInt(rfsList, &ReadFileStats::numReported); }
int PairwiseStats::getOverlapNumReportedCur() const { return sumInt(rfsList, &ReadFileStats::numReportedCur); }
int PairwiseStats::getOverlapNumUsed() const { return sumInt(rfsList, &ReadFileStats::numUsed); }
int PairwiseStats::getOverlapNumUsedCur() const { return sumInt(rfsList, &ReadFileStats::numUsedCur); }
int PairwiseStats::getOverlapSeedHitLimit() const { return sumInt(rfsList, &ReadFileStats::numSeedHitLimit); }
int PairwiseStats::getOverlapSeedHitLimitCur() const { return sumInt(rfsList, &ReadFileStats::numSeedHitLimitCur); }
int PairwiseStats::getOverlapHitPosLimit() const { return sumInt(rfsList, &ReadFileStats::numHitPosLimit); }
int PairwiseStats::getOverlapHitPosLimitCur() const { return sumInt(rfsList, &ReadFileStats::numHitPosLimitCur); }
int PairwiseStats::getNumGCReadCnts() const { return sumInt(rfsList, &ReadFileStats::numGCReadCnts); }
int PairwiseStats::getNumGCReadCntsCur() const { return sumInt(rfsList, &ReadFileStats::numGCReadCntsCur); }
int PairwiseStats::getNumUnmapped() const { return sumAt(rfsList, &ReadFileStats::accStats, 11, 11, false); }
int PairwiseStats::getNumUnmappedCur() const { return sumAt(rfsList, &ReadFileStats::accStatsCur, 11, 11, false); }
int PairwiseStats::getNumPartial() const { return sumAt(rfsList, &ReadFileStats::accStats, 12, 12, false); }
int PairwiseStats::getNumPartialCur() const { return sumAt(rfsList, &ReadFileStats::accStatsCur, 12, 12, false); }
int PairwiseStats::getNumRepeat() const { return sumAt(rfsList, &ReadFileStats::accStats, 13, 13, false); }
int PairwiseStats::getNumRepeatCur() const { return sumAt(rfsList, &ReadFileStats::accStatsCur, 13, 13, false); }
int PairwiseStats::getNumFull() const { return sumAt(rfsList, &ReadFileStats::accStats, 0, 10, false); }
int PairwiseStats::getNumFullCur() const { return sumAt(rfsList, &ReadFileStats::accStatsCur, 0, 10, false); }
int PairwiseStats::getNumErrors() const { return sumAt(rfsList, &ReadFileStats::accStats, 0, 10, true); }
int PairwiseStats::getNumErrorsCur() const { return sumAt(rfsList, &ReadFileStats::accStatsCur, 0, 10, true); }
int PairwiseStats::get3PEndNumErrors() const { return sumAt(rfsList, &ReadFileStats::acc3PEndStats, 0, 10, true); }
int PairwiseStats::get3PEndNumErrorsCur() const { return sumAt(rfsList, &ReadFileStats::acc3PEndStatsCur, 0, 10, true); }
int PairwiseStats::getMapErrors() const { return sumAt(rfsList, &ReadFileStats::mapDiffStats, 0, MAXPOS, true); }
int PairwiseStats::getMapErrorsCur() const { return sumAt(rfsList, &ReadFileStats::mapDiffStatsCur, 0, MAXPOS, true); }
uint64_t PairwiseStats::getMapBases() const { return sumWeightedU64(rfsList, &ReadFileStats::mapLenStats); }
uint64_t PairwiseStats::getMapBasesCur() const { return sumWeightedU64(rfsList, &ReadFileStats::mapLenStatsCur); }

#define VEC_GETTER(T, name, buf, field, n)                      \
    const std::vector<T>& PairwiseStats::name() {               \
        sumInto(buf, rfsList, &ReadFileStats::field, size_t(n)); \
        return buf;                                              \
    }
VEC_GETTER(int32_t, getAccStats, accBuf, accStats, ReadFileStats::ACC_SIZE)
VEC_GETTER(int32_t, getAccStatsCur, accCurBuf, accStatsCur, ReadFileStats::ACC_SIZE)
VEC_GETTER(int32_t, getAcc3PEndStats, acc3Buf, acc3PEndStats, ReadFileStats::ACC_SIZE)
VEC_GETTER(int32_t, getAcc3PEndStatsCur, acc3CurBuf, acc3PEndStatsCur, ReadFileStats::ACC_SIZE)
VEC_GETTER(int32_t, getGCReadCnts, gcBuf, gcReadCnts, ReadFileStats::GC_SIZE)
VEC_GETTER(int32_t, getGCReadCntsCur, gcCurBuf, gcReadCntsCur, ReadFileStats::GC_SIZE)
VEC_GETTER(int32_t, getReadLenStats, readLenBuf, readLenStats, HIST)
VEC_GETTER(int32_t, getReadLenStatsCur, readLenCurBuf, readLenStatsCur, HIST)
VEC_GETTER(int32_t, getMapDiffStats, mapDiffBuf, mapDiffStats, HIST)
VEC_GETTER(int32_t, getMapDiffStatsCur, mapDiffCurBuf, mapDiffStatsCur, HIST)
VEC_GETTER(uint32_t, getBasePosBases, bpBasesBuf, basePosBases, HIST)
VEC_GETTER(uint32_t, getBasePosBasesCur, bpBasesCurBuf, basePosBasesCur, HIST)
VEC_GETTER(int32_t, getBasePosErrors, bpErrBuf, basePosErrors, HIST)
VEC_GETTER(int32_t, getBasePosErrorsCur, bpErrCurBuf, basePosErrorsCur, HIST)
VEC_GETTER(int32_t, getQualScoreBases, qsBasesBuf, qualScoreBases, ReadFileStats::QUAL_SIZE)
VEC_GETTER(int32_t, getQualScoreBasesCur, qsBasesCurBuf, qualScoreBasesCur, ReadFileStats::QUAL_SIZE)
VEC_GETTER(int32_t, getQualScoreErrors, qsErrBuf, qualScoreErrors, ReadFileStats::QUAL_SIZE)
VEC_GETTER(int32_t, getQualScoreErrorsCur, qsErrCurBuf, qualScoreErrorsCur, ReadFileStats::QUAL_SIZE)
VEC_GETTER(uint32_t, getNmerMultiStats, multiBuf, nmerMultiStats, ReadFileStats::NMER_SIZE)
VEC_GETTER(uint32_t, getNmerMultiStatsCur, multiCurBuf, nmerMultiStatsCur, ReadFileStats::NMER_SIZE)
#undef VEC_GETTER

std::vector<int32_t> PairwiseStats::getMapLenStats() const {
    std::vector<int32_t> out;
    sumInto(out, rfsList, &ReadFileStats::mapLenStats, HIST);
    return out;
}
std::vector<int32_t> PairwiseStats::getMapLenStatsCur() const {
    std::vector<int32_t> out;
    sumInto(out, rfsList, &ReadFileStats::mapLenStatsCur, HIST);
    return out;
}

namespace {
void sumMatrix(std::vector<std::vector<uint32_t>>& out, const std::vector<ReadFileStats>& list,
               std::vector<std::vector<uint32_t>> ReadFileStats::*field) {
    const size_t n = ReadFileStats::NMER_SIZE;
    out.assign(n, std::vector<uint32_t>(n, 0));
    for (const ReadFileStats& r : list)
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < n; ++j) sat(out[i][j], int64_t((r.*field).at(i).at(j)));
}
}  // namespace

const std::vector<std::vector<uint32_t>>& PairwiseStats::getNmerStats() {
    sumMatrix(nmerBuf, rfsList, &ReadFileStats::nmerStats);
    return nmerBuf;
}
const std::vector<std::vector<uint32_t>>& PairwiseStats::getNmerStatsCur() {
    sumMatrix(nmerCurBuf, rfsList, &ReadFileStats::nmerStatsCur);
    return nmerCurBuf;
}

int PairwiseStats::getAvgMapLength() const { return avgMapLength(getMapLenStats()); }
int PairwiseStats::getAvgMapLengthCur() const { return avgMapLength(getMapLenStatsCur()); }

// ---------------------------------------------------------------------------------------------
// State files

bool PairwiseStats::isTranscriptMapping() const {
    const Context* ctx = seqCache ? seqCache->getContext() : nullptr;
    return ctx && ctx->projectType == Context::MAPPING_PROJECT && ctx->cDNAMode &&
           ctx->referenceMode == Context::REFERENCE_CDNA;
}

bool PairwiseStats::fillVector(const char* line, std::vector<int32_t>& v, int count) {
    return fillVec(line, v, count);
}
bool PairwiseStats::fillVector(const char* line, std::vector<uint32_t>& v, int count) {
    return fillVec(line, v, count);
}
void PairwiseStats::writeVector(FILE* fp, const std::vector<int32_t>& v, int count) {
    writeVec(fp, v, count, "%d");
}
void PairwiseStats::writeVector(FILE* fp, const std::vector<uint32_t>& v, int count) {
    writeVec(fp, v, count, "%u");
}
void PairwiseStats::writeVector(FILE* fp, const std::vector<std::vector<uint32_t>>& m, int count) {
    for (int i = 0; i < count; ++i) writeVec(fp, m.at(size_t(i)), count, "%u");
}

void PairwiseStats::writeRepeatRegionMetadata() {
    const std::string& path = seqCache->getContext()->repeatRegionMetadataPath;
    AtomicFile af(path);
    if (!af.open()) {
        af.fail(("Error:  Unable to write project file:  " + path + "\n").c_str());
        return;
    }
    for (const RepeatRegion& r : repeatRegions)
        fprintf(af.file(), "%d\t%d\t%d\t%d\n", r.seqId, r.subjId, r.start, r.end);
    if (!af.commit()) af.fail("Error:  Unable to write project file.\n");
}

void PairwiseStats::writeChimericMetadata() {
    const std::string& path = seqCache->getContext()->chimericMetadataPath;
    AtomicFile af(path);
    if (!af.open()) {
        af.fail(("Error: Unable to open file: " + path + "\n").c_str());
        return;
    }
    chimericSegments.writeAll(af.file());
    if (!af.commit()) af.fail("Error: Unable to write file.\n");
}

void PairwiseStats::writePerGeneStatsMetadata(std::ostream& out, const ReadFileStats& rfs) {
    out << rfs.path << '\t' << rfs.geneTable.genes.size() << '\n';
    SortByGeneDepth byDepth(true);
    GeneSorter sorter(&byDepth);
    rfs.geneTable.print(out, &sorter, Gene::PRINT_METADATA);
}

void PairwiseStats::writePerGeneStatsMetadata() {
    const std::string& path = seqCache->getContext()->geneDepthMetadataPath;
    AtomicFile af(path);
    bool ok = af.open();
    if (ok) {
        std::ofstream out(af.tempPath().c_str(), std::ios::out | std::ios::trunc);
        ok = bool(out);
        for (size_t i = size_t(numRefFiles); ok && i < rfsList.size(); ++i)
            writePerGeneStatsMetadata(out, rfsList[i]);
        out.close();
        ok = ok && bool(out) && af.commit();
    }
    if (!ok) af.fail("Error:  Could not write gene depth state file\n");
}

bool PairwiseStats::write(const std::string& statsPath) {
    AtomicFile af(statsPath);
    if (!af.open()) {
        af.fail("Error:  Cannot write project state files.\n");
        return true;
    }
    writeRepeatRegionMetadata();
    writeChimericMetadata();

    std::unique_ptr<AtomicFile> geneFile;
    std::ofstream geneOut;
    if (isTranscriptMapping()) {
        geneFile.reset(new AtomicFile(seqCache->getContext()->geneDepthMetadataPath));
        if (geneFile->open()) geneOut.open(geneFile->tempPath().c_str(), std::ios::out | std::ios::trunc);
        if (!geneOut) {
            geneFile->fail("Error:  Could not write gene stats state file\n");
            return true;
        }
    }

    FILE* fp = af.file();
    fprintf(fp, "%s\t%s\n", VER_NAME.c_str(), VER_NUM.c_str());
    fprintf(fp, "%d\t%s\t%d\n", numRefSeqs, uint64tos(numRefSeqBases).c_str(), int(rfsList.size()));
    for (size_t i = size_t(numRefFiles); i < rfsList.size(); ++i) {
        const ReadFileStats& r = rfsList[i];
        fprintf(fp, "%s\n", r.path.c_str());
        fprintf(fp, "%d\t%s\t%d\n", r.numReadsCur, uint64tos(r.numBasesCur).c_str(), r.numRepeatsCur);
        fprintf(fp, "%d\t%s\t%d\n", r.numReads, uint64tos(r.numBases).c_str(), r.numRepeats);
        fprintf(fp, "%d\t%u\t%d\t%d\t%d\t%d\t%d\n", r.numSearchesCur, r.numSeedHitsCur,
                r.numFoundCur, r.numReportedCur, r.numUsedCur, r.numSeedHitLimitCur,
                r.numHitPosLimitCur);
        fprintf(fp, "%d\t%u\t%d\t%d\t%d\t%d\t%d\n", r.numSearches, r.numSeedHits, r.numFound,
                r.numReported, r.numUsed, r.numSeedHitLimit, r.numHitPosLimit);
        writeVector(fp, r.accStatsCur, ReadFileStats::ACC_SIZE);
        writeVector(fp, r.accStats, ReadFileStats::ACC_SIZE);
        writeVector(fp, r.acc3PEndStatsCur, ReadFileStats::ACC_SIZE);
        writeVector(fp, r.acc3PEndStats, ReadFileStats::ACC_SIZE);
        writeVector(fp, r.readLenStatsCur, HIST);
        writeVector(fp, r.readLenStats, HIST);
        writeVector(fp, r.mapLenStatsCur, HIST);
        writeVector(fp, r.mapLenStats, HIST);
        writeVector(fp, r.mapDiffStatsCur, HIST);
        writeVector(fp, r.mapDiffStats, HIST);
        writeVector(fp, r.basePosBasesCur, HIST);
        writeVector(fp, r.basePosBases, HIST);
        writeVector(fp, r.basePosErrorsCur, HIST);
        writeVector(fp, r.basePosErrors, HIST);
        writeVector(fp, r.qualScoreBasesCur, ReadFileStats::QUAL_SIZE);
        writeVector(fp, r.qualScoreBases, ReadFileStats::QUAL_SIZE);
        writeVector(fp, r.qualScoreErrorsCur, ReadFileStats::QUAL_SIZE);
        writeVector(fp, r.qualScoreErrors, ReadFileStats::QUAL_SIZE);
        writeVector(fp, r.nmerStatsCur, ReadFileStats::NMER_SIZE);
        writeVector(fp, r.nmerStats, ReadFileStats::NMER_SIZE);
        writeVector(fp, r.nmerMultiStatsCur, ReadFileStats::NMER_SIZE);
        writeVector(fp, r.nmerMultiStats, ReadFileStats::NMER_SIZE);
        fprintf(fp, "%d\t%d\n", r.numGCReadCntsCur, r.numGCReadCnts);
        writeVector(fp, r.gcReadCntsCur, ReadFileStats::GC_SIZE);
        writeVector(fp, r.gcReadCnts, ReadFileStats::GC_SIZE);
        if (geneOut.is_open() && geneOut.good()) writePerGeneStatsMetadata(geneOut, r);
    }
    fprintf(fp, "%s\t%s\t%s\t%s\t%s\t%s\n", uint64tos(last100Bases).c_str(),
            uint64tos(last100Errors).c_str(), uint64tos(last50Bases).c_str(),
            uint64tos(last50Errors).c_str(), uint64tos(last20Bases).c_str(),
            uint64tos(last20Errors).c_str());
    if (geneFile) {
        geneOut.close();
        if (!geneOut || !geneFile->commit()) geneFile->fail("Error:  Could not write gene stats state file\n");
    }
    if (!af.commit()) af.fail("Error:  Cannot write project state files.\n");
    return true;
}

void PairwiseStats::readRepeatRegionMetadata() {
    FILE* fp = fopen(seqCache->getContext()->repeatRegionMetadataPath.c_str(), "r");
    if (!fp) return;
    stringbuffer line;
    while (line.getline(fp) && line.getLen() > 0) {
        RepeatRegion r;
        if (sscanf(line.c_str(), "%d\t%d\t%d\t%d", &r.seqId, &r.subjId, &r.start, &r.end) != 4) {
            fclose(fp);
            die("Error:  Invalid format of project state files.\n");
            return;
        }
        repeatRegions.push_back(r);
    }
    repeatDepthReady = false;
    fclose(fp);
}

void PairwiseStats::readChimericMetadata() {
    FILE* fp = fopen(seqCache->getContext()->chimericMetadataPath.c_str(), "r");
    if (!fp) return;
    stringbuffer line;
    while (line.getline(fp) && line.getLen() > 0) {
        ChimericSegment s;
        const int n = sscanf(line.c_str(), "%d\t%d\t%d\t%d\t%d\t%d\t%d", &s.seqId, &s.subjId,
                             &s.queryStart, &s.queryEnd, &s.subjStart, &s.subjEnd, &s.numDiffs);
        if (n == 6) s.numDiffs = 0;
        if (n != 6 && n != 7) {
            fclose(fp);
            die("Error:  Invalid format of project state files.\n");
            return;
        }
        chimericSegments.addSegment(s);
    }
    fclose(fp);
}

void PairwiseStats::readPerGeneStatsMetadata(std::istream& in, ReadFileStats& rfs) {
    std::string line;
    if (!std::getline(in, line)) return;
    std::vector<std::string> f;
    split(line.c_str(), '\t', f, false);
    // The statistics block has set the record's path; the gene file's copy may be older (a moved
    // read file) and is only a fallback.
    if (!f.empty() && rfs.path.empty()) rfs.path = f[0];
    const int count = f.size() > 1 ? atoi(f[1].c_str()) : 0;
    int n = 0;
    // Ends at the block's empty line (consumed), after count genes, or at the end of the stream.
    while (std::getline(in, line) && n < count && !line.empty()) {
        f.clear();
        split(line.c_str(), '\t', f, false);
        Gene g;
        g.name = g.id = f.size() > 0 ? f[0] : std::string();
        g.depth = f.size() > 1 ? atoi(f[1].c_str()) : 0;
        if (f.size() > 2) g.description = f[2];
        g.mark = ' ';
        rfs.geneTable.addGene(g);
        ++n;
    }
}

namespace {
// Reads the sections of a statistics block one line at a time; any failure ends the run
// naming the section.
class SectionReader {
public:
    SectionReader(PairwiseStats* ps_, FILE* fp_, stringbuffer& line_) : ps(ps_), fp(fp_), line(line_) {}

    bool next(const char* section) {
        if (line.getline(fp)) return true;
        ps->error(section);
        return false;
    }
    template <typename T>
    bool vec(std::vector<T>& v, int count, const char* section) {
        if (!next(section)) return false;
        if (PairwiseStats::fillVector(line.c_str(), v, count)) return true;
        ps->error(section);
        return false;
    }
    bool matrix(std::vector<std::vector<uint32_t>>& m, const char* section) {
        for (int i = 0; i < ReadFileStats::NMER_SIZE; ++i)
            if (!vec(m.at(size_t(i)), ReadFileStats::NMER_SIZE, section)) return false;
        return true;
    }
    /// n whitespace-separated numbers, the 64-bit ones read as text.
    bool ints(int64_t* out, int n, const char* section) {
        if (!next(section)) return false;
        if (parseInts(line.c_str(), out, n)) return true;
        ps->error(section);
        return false;
    }
    bool u64At(int k, uint64_t& out) {
        const std::vector<std::string> w = words(line.c_str());
        if (int(w.size()) <= k) return false;
        out = str2uint64(w[size_t(k)]);
        return true;
    }
    bool overlaps(ReadFileStats& r, bool cur, const char* section) {
        int64_t v[7];
        if (!ints(v, 7, section)) return false;
        if (cur) {
            r.numSearchesCur = clamp32(v[0]);
            r.numSeedHitsCur = uint32_t(v[1]);
            r.numFoundCur = clamp32(v[2]);
            r.numReportedCur = clamp32(v[3]);
            r.numUsedCur = clamp32(v[4]);
            r.numSeedHitLimitCur = clamp32(v[5]);
            r.numHitPosLimitCur = clamp32(v[6]);
        } else {
            r.numSearches = clamp32(v[0]);
            r.numSeedHits = uint32_t(v[1]);
            r.numFound = clamp32(v[2]);
            r.numReported = clamp32(v[3]);
            r.numUsed = clamp32(v[4]);
            r.numSeedHitLimit = clamp32(v[5]);
            r.numHitPosLimit = clamp32(v[6]);
        }
        return true;
    }
    /// reads, 64-bit bases, repeats (and, with extra, two more fields left in extraOut).
    bool reads(int32_t& reads, uint64_t& bases, int32_t& repeats, int n, int64_t* extraOut,
               const char* section) {
        int64_t v[5];
        if (!ints(v, n, section)) return false;
        reads = clamp32(v[0]);
        u64At(1, bases);
        repeats = clamp32(v[2]);
        if (extraOut)
            for (int i = 3; i < n; ++i) extraOut[i - 3] = v[i];
        return true;
    }
    /// Histograms from read length to quality-score errors, current before cumulative.
    bool histograms(ReadFileStats& r, int histLen) {
        return vec(r.readLenStatsCur, histLen, "read length stats - current") &&
               vec(r.readLenStats, histLen, "read length stats") &&
               vec(r.mapLenStatsCur, histLen, "map length stats - current") &&
               vec(r.mapLenStats, histLen, "map length stats") &&
               vec(r.mapDiffStatsCur, histLen, "num orig diff stats - current") &&
               vec(r.mapDiffStats, histLen, "num orig diff stats") &&
               vec(r.basePosBasesCur, histLen, "Base-position numBases - current") &&
               vec(r.basePosBases, histLen, "base-position numBases") &&
               vec(r.basePosErrorsCur, histLen, "base-position numErrors - current") &&
               vec(r.basePosErrors, histLen, "base-position numErrors") &&
               vec(r.qualScoreBasesCur, ReadFileStats::QUAL_SIZE, "quality-score numBases - current") &&
               vec(r.qualScoreBases, ReadFileStats::QUAL_SIZE, "quality-score numBases") &&
               vec(r.qualScoreErrorsCur, ReadFileStats::QUAL_SIZE, "quality-score numErrors - current") &&
               vec(r.qualScoreErrors, ReadFileStats::QUAL_SIZE, "quality-score numErrors") &&
               matrix(r.nmerStatsCur, "N-mer stats - current") && matrix(r.nmerStats, "N-mer stats") &&
               vec(r.nmerMultiStatsCur, ReadFileStats::NMER_SIZE, "N-mer Multi stats - current") &&
               vec(r.nmerMultiStats, ReadFileStats::NMER_SIZE, "N-mer Multi stats");
    }
    bool gc(ReadFileStats& r) {
        int64_t v[2];
        if (!ints(v, 2, "Read GC content counts")) return false;
        r.numGCReadCntsCur = clamp32(v[0]);
        r.numGCReadCnts = clamp32(v[1]);
        return vec(r.gcReadCntsCur, ReadFileStats::GC_SIZE, "Read GC content stats - current") &&
               vec(r.gcReadCnts, ReadFileStats::GC_SIZE, "Read GC content stats");
    }

    PairwiseStats* ps;
    FILE* fp;
    stringbuffer& line;
};
}  // namespace

bool PairwiseStats::readBlock(FILE* fp, stringbuffer& line, ReadFileStats& r, int histLen,
                              int version, bool rebuild) {
    SectionReader in(this, fp, line);
    if (!in.next("ReadFileStats Path")) return false;
    // The path is the whole line: it may hold blanks, quotes or any other character but a newline.
    const std::string path = pathOfLine(line.c_str(), size_t(line.getLen()));
    if (words(path.c_str()).empty()) {
        error("ReadFileStats Path");
        return false;
    }
    if (rebuild) {
        r.path = path;
    } else if (path != r.path && baseName(r.path) != baseName(path)) {
        safeAssert("strcmp(__xpg_basename((char*)rfs.path.c_str()), __xpg_basename(str)) == 0",
                   __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return false;
    }
    bool ok = in.reads(r.numReadsCur, r.numBasesCur, r.numRepeatsCur, 3, nullptr,
                       "read stats - current") &&
              in.reads(r.numReads, r.numBases, r.numRepeats, 3, nullptr, "read stats - cumulative") &&
              in.overlaps(r, true, "overlap stats - current") && in.overlaps(r, false, "overlap stats") &&
              in.vec(r.accStatsCur, ReadFileStats::ACC_SIZE, "accStats - current") &&
              in.vec(r.accStats, ReadFileStats::ACC_SIZE, "accStats");
    if (ok && version > 1)
        ok = in.vec(r.acc3PEndStatsCur, ReadFileStats::ACC_SIZE, "3'accStats - current") &&
             in.vec(r.acc3PEndStats, ReadFileStats::ACC_SIZE, "3'accStats");
    return ok && in.histograms(r, histLen) && in.gc(r);
}

bool PairwiseStats::read(const std::string& statsPath, bool rebuild) {
    FILE* fp = fopen(statsPath.c_str(), "r");
    if (!fp) {
        error("can not open file");
        return false;
    }
    readRepeatRegionMetadata();
    readChimericMetadata();
    std::ifstream geneIn;
    if (isTranscriptMapping()) geneIn.open(seqCache->getContext()->geneDepthMetadataPath.c_str());

    stringbuffer line(10000);
    if (!line.getline(fp)) {
        fclose(fp);
        return false;
    }
    const std::vector<std::string> first = words(line.c_str());
    if (first.size() < 2 || first[0] != VER_NAME) {
        fclose(fp);
        oldFormat = true;
        return readOldFormat(statsPath);
    }
    int version = 0;
    if (!str2int(first[1].c_str(), version) || version <= 0) {
        fclose(fp);
        die("Error:  Invalid version of project state files (%s).\n", first[1].c_str());
        return false;
    }
    SectionReader in(this, fp, line);
    int64_t head[3];
    if (!in.ints(head, 3, "RefSeq stats")) {
        fclose(fp);
        return false;
    }
    numRefSeqs = clamp32(head[0]);
    in.u64At(1, numRefSeqBases);
    const int metadataListSize = clamp32(head[2]);
    const int histLen = version > 2 ? HIST : 1001;
    if (rebuild) {
        // The count sizes the list: its blocks, of at least ten histogram lines of two bytes
        // a value, must fit in the file.
        struct stat st;
        const int64_t blocks = head[2] - numRefFiles;
        if (head[2] < 0 || fstat(fileno(fp), &st) != 0 ||
            (blocks > 0 && uint64_t(blocks) > uint64_t(st.st_size) / (20 * uint64_t(histLen)))) {
            fclose(fp);
            error("RefSeq stats");
            return false;
        }
        rfsList.clear();
        for (int i = 0; i < metadataListSize; ++i) {
            ReadFileStats r;
            r.reset();
            r.resetCur();
            rfsList.push_back(r);
        }
    }
    for (int i = numRefFiles; i < metadataListSize; ++i) {
        ReadFileStats copy = rfsList.at(size_t(i));
        if (!readBlock(fp, line, copy, histLen, version, rebuild)) {
            fclose(fp);
            return false;
        }
        if (geneIn.is_open() && geneIn.good()) readPerGeneStatsMetadata(geneIn, copy);
        rfsList[size_t(i)] = copy;
    }
    if (rebuild)
        SAFE_ASSERT((int)rfsList.size() == metadataListSize);
    else
        SAFE_ASSERT((int)rfsList.size() == seqCache->getSeqFileCnt());
    if (version > 1) {
        if (!in.next("3'-End cumulative error stats")) {
            fclose(fp);
            return false;
        }
        const std::vector<std::string> w = words(line.c_str());
        if (w.size() != 2 && w.size() != 6) {
            fclose(fp);
            error("3'-End cumulative error stats");
            return false;
        }
        uint64_t* dest[6] = {&last100Bases, &last100Errors, &last50Bases,
                             &last50Errors, &last20Bases, &last20Errors};
        for (size_t k = 0; k < 6; ++k) *dest[k] = k < w.size() ? str2uint64(w[k]) : 0;
    }
    fclose(fp);
    return true;
}

bool PairwiseStats::readOldFormat(const std::string& statsPath) {
    FILE* fp = fopen(statsPath.c_str(), "r");
    if (!fp) {
        error("can not open file");
        return false;
    }
    stringbuffer line(10000);
    if (!line.getline(fp)) {
        fclose(fp);
        return false;
    }
    resetReadFileList();
    if ((int)rfsList.size() == numRefFiles) {
        fclose(fp);
        return false;
    }
    ReadFileStats r = rfsList[size_t(numRefFiles)];
    SectionReader in(this, fp, line);
    int64_t extra[2] = {0, 0};
    // The first line is already in the buffer.
    int64_t v[3];
    bool ok = parseInts(line.c_str(), v, 3);
    if (!ok) error("read stats - current");
    if (ok) {
        r.numReadsCur = clamp32(v[0]);
        in.u64At(1, r.numBasesCur);
        r.numRepeatsCur = clamp32(v[2]);
        ok = in.reads(r.numReads, r.numBases, r.numRepeats, 5, extra, "read stats - cumulative");
    }
    if (ok) {
        numRefSeqs = clamp32(extra[0]);
        in.u64At(4, numRefSeqBases);
        ok = in.overlaps(r, true, "overlap stats - current") && in.overlaps(r, false, "overlap stats") &&
             in.vec(r.accStatsCur, ReadFileStats::ACC_SIZE, "accStats - current") &&
             in.vec(r.accStats, ReadFileStats::ACC_SIZE, "accStats") && in.histograms(r, HIST) &&
             in.next("contigs stats") && in.gc(r);
    }
    fclose(fp);
    if (!ok) return false;
    rfsList[size_t(numRefFiles)] = r;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Chimeric segments and repeat regions

void PairwiseStats::addChimericReadToStats(int readId,
                                           const std::vector<std::vector<DiffAlign*>>& hitGroups) {
    stringbuffer& q = *alignQ;
    stringbuffer& s = *alignS;
    int numSegs = 0;
    int64_t totalLen = 0, totalDiffs = 0;
    for (const std::vector<DiffAlign*>& group : hitGroups) {
        if (group.size() != 1 || group[0] == nullptr) continue;
        const DiffAlign* a = group[0];
        q.clear();
        s.clear();
        a->getAlign(q, s);
        int diffs = 0;
        for (int i = 0; i < q.getLen(); ++i)
            if (i >= s.getLen() || q[i] != s[i]) ++diffs;
        totalLen += std::abs(a->queryEnd - a->queryStart) + 1;
        totalDiffs += diffs;
        ChimericSegment seg;
        seg.seqId = a->queryId;
        seg.subjId = a->subjId;
        seg.queryStart = a->queryStart;
        seg.queryEnd = a->queryEnd;
        seg.subjStart = a->subjStart;
        seg.subjEnd = a->subjEnd;
        seg.numDiffs = diffs;
        chimericSegments.addSegment(seg);
        ++numSegs;
    }
    if (numSegs == 0) return;
    SeqFile* f = fileOf(readId);
    bump(f->numMappedReads);
    sat(f->numMappedBases, uint64_t(totalLen));
    sat(f->numMappingErrors, totalDiffs);
}

void PairwiseStats::addRepeatReadToDepthStats(Sequence* seq, DiffAlign* align) {
    addRepeatReadToDepthStats(seq->getId(), align->subjId, align->subjStart, align->subjEnd);
}

void PairwiseStats::addRepeatReadToDepthStats(int readId, int subjId, int subjStart, int subjEnd) {
    RepeatRegion r;
    r.seqId = readId;
    r.subjId = subjId;
    r.start = std::min(subjStart, subjEnd);
    r.end = std::max(subjStart, subjEnd);
    repeatRegions.push_back(r);
    repeatDepthReady = false;
}

bool PairwiseStats::removeChimericSegmentsStats(const IdMap& idMap) {
    ChimericSegmentMgr kept;
    kept.segments.reserve(chimericSegments.segments.size());
    for (const ChimericSegment& s : chimericSegments.segments) {
        auto it = idMap.find(s.seqId);
        if (it == idMap.end()) return false;
        if (!it->second.second) continue;
        ChimericSegment n = s;
        n.seqId = it->second.first;
        kept.addSegment(n);
    }
    kept.prepared = false;
    chimericSegments = kept;
    return true;
}

bool PairwiseStats::removeRepeatRegionsStats(const IdMap& idMap) {
    std::vector<RepeatRegion> kept;
    kept.reserve(std::max<size_t>(10000, repeatRegions.size()));
    for (const RepeatRegion& r : repeatRegions) {
        auto it = idMap.find(r.seqId);
        if (it == idMap.end()) return false;
        if (!it->second.second) continue;
        RepeatRegion n = r;
        n.seqId = it->second.first;
        kept.push_back(n);
    }
    repeatRegions.swap(kept);
    repeatDepthReady = false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Depth and per-gene statistics

void PairwiseStats::initDepthStats(uint64_t totalCols) {
    const uint64_t n = uint64_t(numDepthSlots);
    for (uint64_t k = 0; k < n; ++k)
        slotLen[size_t(k)] = clamp32(int64_t(totalCols / n + (k < totalCols % n ? 1 : 0)));
}

void PairwiseStats::addDepthStat(int uniqueDepth, int alignDepth, int repeatDepth, double gc,
                                 int refId, uint32_t refPos) {
    const int k = curSlot;
    if (k >= numDepthSlots) return;
    const size_t i = size_t(k);
    slotUniqueDepth.at(i) += uniqueDepth;
    slotAlignDepth.at(i) += alignDepth;
    slotTotalDepth.at(i) += alignDepth + repeatDepth;
    if (gc >= 0) {
        slotGC.at(i) += gc;
        ++slotGCCount;
    }
    curSlotLen = slotLen.at(i);
    if (slotMinDepth[i] == -1 || slotMinDepth[i] > alignDepth) slotMinDepth[i] = alignDepth;
    if (slotMaxDepth[i] == -1 || slotMaxDepth[i] < alignDepth) slotMaxDepth[i] = alignDepth;
    if (alignDepth <= 3) sat(slotLowDepthScore[i], 4 - alignDepth);
    // The middle column: the first with at least half the slot's columns before it.
    if (slotMidRef[i] == INTNULL && slotColCount >= curSlotLen / 2) {
        slotMidRef[i] = refId;
        slotMidPos[i] = refPos;
    }
    ++slotColCount;
    lastDepthRef = refId;
    lastDepthPos = int32_t(refPos);
    if (slotColCount < curSlotLen) return;
    slotUniqueDepth[i] /= slotColCount;
    slotAlignDepth[i] /= slotColCount;
    slotTotalDepth[i] /= slotColCount;
    if (slotGCCount > 0) slotGC[i] /= slotGCCount;
    ++curSlot;
    slotColCount = 0;
    slotGCCount = 0;
}

void PairwiseStats::finishDepthStats() {
    const int k = curSlot;
    if (k >= numDepthSlots) return;
    const size_t i = size_t(k);
    if (slotColCount > 0) {
        slotUniqueDepth[i] /= slotColCount;
        slotAlignDepth[i] /= slotColCount;
        slotTotalDepth[i] /= slotColCount;
    }
    if (slotGCCount > 0) slotGC[i] /= slotGCCount;
    if (slotMidRef[i] == INTNULL) {
        slotMidRef[i] = lastDepthRef;
        slotMidPos[i] = uint32_t(lastDepthPos);
    }
}

void PairwiseStats::addGCSeqStat(int gcIndex, int depth) {
    if (gcIndex < 0) return;
    const size_t i = size_t(gcIndex);
    gcDepthSum.at(i) += depth;
    gcDepthSumSq.at(i) += double(depth) * depth;
    bump(gcDepthCnt.at(i));
    bump(gcDepthCnt2.at(i));
    bump(numGCDepthCols);
}

void PairwiseStats::addFractionalDepthStat(int refId, int pos, double depth) {
    const size_t k = size_t(curSlot);
    if (curSlot >= numDepthSlots) return;
    const Context* ctx = seqCache ? seqCache->getContext() : nullptr;
    if (!ctx || !ctx->finishMode) {
        slotFracMin.at(k) = 0.0;
        slotFracMax.at(k) = 0.0;
        return;
    }
    auto it = transcriptDepths.find(TranscriptDepth(refId));
    if (it == transcriptDepths.end()) {
        slotTotalDepth.at(k) += depth;
        slotFracMin.at(k) = slotMinDepth.at(k);
        slotFracMax.at(k) = slotMaxDepth.at(k);
        return;
    }
    // The profile is built lazily inside the record; the set's order does not depend on it.
    const double v = const_cast<TranscriptDepth&>(*it).getDepthAtPos(pos) + depth;
    slotTotalDepth.at(k) += v;
    const auto unset = [](double x) {
        return std::fabs(x - -1.0) <= std::fabs(x) * 2.220446049250313e-16;
    };
    if (unset(slotFracMin[k]) || slotFracMin[k] - v >= 0.01) slotFracMin[k] = v;
    if (unset(slotFracMax[k]) || v - slotFracMax[k] >= 0.01) slotFracMax[k] = v;
}

double PairwiseStats::getAvgDepth() const {
    if (numDepthSlots <= 0) return 0;
    double sum = 0;
    int n = 0;
    for (int k = 0; k < numDepthSlots; ++k)
        if (slotMaxDepth[size_t(k)] != -1) {
            sum += slotAlignDepth[size_t(k)];
            ++n;
        }
    return n == 0 ? 0 : sum / n;
}

bool PairwiseStats::repeatDepthSortFn(const RepeatDepth& a, const RepeatDepth& b) {
    if (a.refId != b.refId) return a.refId < b.refId;
    if (a.pos != b.pos) return a.pos < b.pos;
    return a.delta < b.delta;
}

int PairwiseStats::getRepeatDepth(int refId, int pos, bool atGap) {
    // Cursor shared by every store of the process.
    static size_t cursor = 0;
    static int cursorRef = -2;
    static int depth = 0;
    if (!repeatDepthReady) {
        GlibcRandom rng(1);
        repeatDepths.clear();
        for (size_t i = 0; i < repeatRegions.size();) {
            size_t j = i + 1;
            while (j < repeatRegions.size() && repeatRegions[j].seqId == repeatRegions[i].seqId) ++j;
            const size_t g = j - i;
            const size_t pick = g > 1 ? i + size_t(rng.next()) % g : i;
            const RepeatRegion& r = repeatRegions[pick];
            repeatDepths.push_back({r.subjId, r.start, 1});
            repeatDepths.push_back({r.subjId, r.end, -1});
            i = j;
        }
        std::sort(repeatDepths.begin(), repeatDepths.end(), repeatDepthSortFn);
        repeatDepthReady = true;
        // The cursor walked the old events; start it again on the new ones.
        cursor = 0;
        cursorRef = -2;
        depth = 0;
    }
    const auto before = [&](const RepeatDepth& e) {
        return e.refId < refId || (e.refId == refId && (e.pos < pos || (!atGap && e.pos == pos)));
    };
    while (cursor < repeatDepths.size() && before(repeatDepths[cursor])) {
        const RepeatDepth& e = repeatDepths[cursor];
        if (e.refId != cursorRef) {
            cursorRef = e.refId;
            depth = 0;
        }
        depth += e.delta;
        ++cursor;
    }
    while (cursor > 0 && !before(repeatDepths[cursor - 1])) {
        --cursor;
        const RepeatDepth& e = repeatDepths[cursor];
        if (e.refId != cursorRef) {
            cursorRef = e.refId;
            depth = 0;
        }
        depth -= e.delta;
    }
    return cursorRef == refId ? depth : 0;
}

void PairwiseStats::incrPerGeneDepth(int readId, const Gene& gene) {
    recordOf(readId).geneTable.incrDepth(gene);
}

void PairwiseStats::reportPerGeneStats(std::ostream& out1, std::ostream& out2,
                                       int numUniqueMatches, int numReads) {
    SortByGeneDepth byDepth(true);
    GeneSorter sorter(&byDepth);
    GeneTable all;
    const bool rename = seqCache && !seqCache->getContext()->accessionRenameFile.empty();
    for (ReadFileStats& r : rfsList) {
        if (rename) r.geneTable.renameGenes(seqCache);
        all.appendTable(r.geneTable);
    }
    if (all.genes.empty()) return;
    out1 << "Gene\tNum Unique\tPct of All\tPct of\tGene\n"
         << "Name\tMatching Reads\tUnique Matches\tAll Reads\tDescription\n";
    out2 << "Gene Name\tNum Unique Matching Reads\tPct of All Unique Matches\tPct of All "
            "Reads\tGene Description\n";
    all.print(out1, out2, &sorter, numUniqueMatches, numReads);
}

void PairwiseStats::printTranscriptDepth(std::ostream& out) const {
    for (const TranscriptDepth& td : transcriptDepths) td.printDepthMap(out);
}

// ---------------------------------------------------------------------------------------------
// Read and mapping statistics

namespace {
template <typename T>
inline void countAt(std::vector<T>& cum, std::vector<T>& cur, int k) {
    bump(cum.at(size_t(k)));
    bump(cur.at(size_t(k)));
}
inline int cap(int v, int limit) { return v < limit ? v : limit; }

// Counts position p of a read of length L within its last 100, 50 and 20 bases.
inline void nearEnd(uint64_t& in100, uint64_t& in50, uint64_t& in20, int L, int p) {
    const int d = L - p;  // each window holds the next
    if (d < 100) {
        ++in100;
        if (d < 50) {
            ++in50;
            if (d < 20) ++in20;
        }
    }
}

/// A histogram pair (cumulative, current) read through plain pointers: one vector look-up per
/// read instead of one per base; an index out of range goes to at(), which throws as before.
template <typename T>
struct HistPair {
    std::vector<T>& cumV;
    std::vector<T>& curV;
    T* cum;
    T* cur;
    size_t n;
    HistPair(std::vector<T>& a, std::vector<T>& b)
        : cumV(a), curV(b), cum(a.data()), cur(b.data()), n(std::min(a.size(), b.size())) {}
    void count(int k) {
        if (size_t(k) < n) {
            bump(cum[k]);
            bump(cur[k]);
        } else {
            countAt(cumV, curV, k);
        }
    }
};

// Positions 1..S form the read's first homopolymer run, U.. its last one.
void endRuns(const char* bases, int L, int& S, int& U) {
    const auto base = [bases](int p) { return bases[p - 1]; };
    S = 1;
    while (S < L && base(S + 1) == base(1)) ++S;
    U = L;
    while (U > 1 && base(U - 1) == base(L)) --U;
    if (L == 0) S = U = 0;
}
}  // namespace

ReadFileStats& PairwiseStats::recordOf(int readId) {
    return rfsList.at(size_t(seqCache->getSeqFileIdx(readId)));
}

SeqFile* PairwiseStats::fileOf(int readId) {
    return seqCache->sfmList.at(size_t(seqCache->getSeqFileIdx(readId)));
}

void PairwiseStats::setErrorByte(int readId, int errors) {
    seqCache->errorCounts.at(size_t(readId)) = uint8_t(errors & 0xff);
}

void PairwiseStats::countAcc(ReadFileStats& r, int bucket) {
    countAt(r.accStats, r.accStatsCur, bucket);
}

void PairwiseStats::addReadToStats(Sequence* seq, bool isRepeat, int numHits, bool isShort,
                                   bool countOnly, int) {
    const int id = seq->getId();
    ReadFileStats& r = recordOf(id);
    if (!isShort) {
        bump(r.numReads);
        bump(r.numReadsCur);
        sat(r.numBases, uint64_t(seq->length));
        sat(r.numBasesCur, uint64_t(seq->length));
        if (countOnly) return;
    }
    if (!isRepeat && numHits < 2) {
        if (numHits != 0) safeAssert("false", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        countAcc(r, 11);
        return;
    }
    bump(r.numRepeats);
    bump(r.numRepeatsCur);
    countAcc(r, 13);
    if (isRepeat) {
        SeqFile* f = fileOf(id);
        bump(f->numRepeatReads);
        sat(f->numRepeatBases, uint64_t(cap(seq->length, MAXPOS)));
    }
}

void PairwiseStats::addShortReadToStats(int readId, int readLen, int mappedLen, int numDiffs,
                                        bool isRepeat) {
    ReadFileStats& r = recordOf(readId);
    SeqFile* f = fileOf(readId);
    if (isRepeat) {
        bump(r.numRepeats);
        bump(r.numRepeatsCur);
        countAcc(r, 13);
        bump(f->numRepeatReads);
        sat(f->numRepeatBases, uint64_t(cap(readLen, MAXPOS)));
        return;
    }
    if (mappedLen == 0) {
        countAcc(r, 11);
        return;
    }
    int bucket = 12;
    int mapped = mappedLen;
    if (readLen - mappedLen < 4) {
        numDiffs += readLen - mappedLen;
        mapped = readLen;
        bucket = numDiffs > 9 ? 10 : numDiffs;
    }
    countAcc(r, bucket);
    countAt(r.mapLenStats, r.mapLenStatsCur, cap(mapped, MAXPOS));
    countAt(r.mapDiffStats, r.mapDiffStatsCur, cap(numDiffs, MAXPOS));
    bump(f->numMappedReads);
    sat(f->numMappedBases, uint64_t(cap(mapped, MAXPOS)));
    sat(f->numMappingErrors, numDiffs);
    setErrorByte(readId, numDiffs);
}

bool PairwiseStats::recountTargetReads(const ChordMatrix* matrix, SequenceAnnotator* regions) {
    bool anyPlaced = false;
    for (const SeqFile* f : seqCache->sfmList) anyPlaced |= f != nullptr && f->numOnTargetReads + f->numOffTargetReads > 0;
    if (!anyPlaced) return false;
    const size_t numSeqs = size_t(seqCache->getNumSequences());
    const int numRefs = seqCache->getNumRefSeq();
    // Each placed read's reference and the first and last reference positions it covers there.
    std::vector<int> refOf(numSeqs, -1), lo(numSeqs, 0), hi(numSeqs, 0);
    std::vector<int> pos;  // per column of a reference node: the position of its next base
    for (int r = 0; r < numRefs; r++) {
        for (ChordNodePtr rn = matrix->getSeqList(r); rn != nullptr; rn = rn->getSeqNext()) {
            const Chord* chord = matrix->getChord(rn->getChordId());
            const int off = rn->getChordOffset(), len = rn->getChordLength();
            if (chord == nullptr || len <= 0) continue;
            // The node's gaps: the chord's pad columns, then its own characters over them.
            pos.assign(size_t(len), 0);
            for (int c = 0; c < len; c++) pos[size_t(c)] = chord->spaces_test(off + c) ? 1 : 0;
            uint16_t two[2];
            const uint16_t* dv = rn->getDiffVals(two);
            for (int k = 0, prev = -1; k < rn->getNumDiffs(); k++) {
                const int d = dv[k] & 0x1fff;
                if (d <= prev || d >= len) break;
                pos[size_t(d)] = SeqUtil::threeBitsToChar(dv[k] >> 13) == '-' ? 1 : 0;
                prev = d;
            }
            const bool rev = rn->getSeqStart() < 0;
            int p = rev ? rn->getSeqAbsEnd() : rn->getSeqAbsStart();
            for (int c = 0; c < len; c++) {
                const bool gap = pos[size_t(c)] != 0;
                pos[size_t(c)] = p;
                if (!gap) p += rev ? -1 : 1;
            }
            for (ChordNodePtr n = chord->getNodeList(); n != nullptr; n = n->getChordNext()) {
                const int id = n->getSeqId();
                if (seqCache->isRefSeq(id)) continue;
                const int c1 = std::max(n->getChordOffset(), off) - off;
                const int c2 = std::min(n->getChordEndOffset(), off + len) - 1 - off;
                if (c1 > c2) continue;
                const int a = std::min(pos[size_t(c1)], pos[size_t(c2)]), b = std::max(pos[size_t(c1)], pos[size_t(c2)]);
                if (refOf[size_t(id)] == -1) {
                    refOf[size_t(id)] = r;
                    lo[size_t(id)] = a;
                    hi[size_t(id)] = b;
                } else if (refOf[size_t(id)] == r) {
                    lo[size_t(id)] = std::min(lo[size_t(id)], a);
                    hi[size_t(id)] = std::max(hi[size_t(id)], b);
                }
            }
        }
    }
    std::vector<int> onTarget(seqCache->sfmList.size(), 0);
    int cacheId = INTNULL;
    unsigned int cacheStart = 0, cacheEnd = 0;
    for (size_t id = 0; id < numSeqs && regions != nullptr; id++) {
        const int r = refOf[id];
        if (r < 0 || seqCache->isRepeatSeq(int(id)) || seqCache->isOutlierSeq(int(id))) continue;
        SequenceAnnotator::AnnotatedSeq* as = regions->getAnnotatedSequence(r);
        if (as == nullptr || as->targetedList.empty()) continue;
        if (regions->isInTargetedRegion(r, unsigned(lo[id]), unsigned(hi[id]), cacheId, cacheStart, cacheEnd))
            onTarget[size_t(seqCache->getSeqFileIdx(int(id)))]++;
    }
    bool changed = false;
    for (size_t f = 0; f < seqCache->sfmList.size(); f++) {
        SeqFile* file = seqCache->sfmList[f];
        if (file == nullptr) continue;
        const int placed = file->numOnTargetReads + file->numOffTargetReads;
        const int on = std::min(placed, onTarget[f]);
        changed |= on != file->numOnTargetReads;
        file->numOnTargetReads = on;
        file->numOffTargetReads = placed - on;
    }
    return changed;
}

void PairwiseStats::addUniqueReadToStats(Sequence* seq, DiffAlign* align, bool isShort, bool full) {
    addUniqueReadCounts(seq, align, isShort, full, uniqueRows);
    addUniqueRunStats(seq, align, uniqueRows);
    addUniqueBaseStats(seq, align, uniqueRows);
}

void PairwiseStats::addUniqueReadCounts(Sequence* seq, DiffAlign* align, bool isShort, bool full,
                                        UniqueRows& rows) {
    rows.pass = UniqueRows::NONE;
    const int id = seq->getId();
    ReadFileStats& r = recordOf(id);
    SeqFile* f = fileOf(id);
    const int L = seq->length;
    const int qs = align->queryStart, qe = align->queryEnd;
    if (full && !isShort) {
        bump(r.numReads);
        bump(r.numReadsCur);
        sat(r.numBases, uint64_t(L));
        sat(r.numBasesCur, uint64_t(L));
    }
    int m = std::abs(qe - qs) + 1;
    fillUniqueRows(seq, align, rows);
    const stringbuffer& alignB = rows.bases;
    const stringbuffer& alignQ = rows.q;
    const stringbuffer& alignS = rows.s;
    const char* bases = alignB.c_str();
    const auto base = [bases](int p) { return bases[p - 1]; };
    int e = 0;
    for (int i = 0; i < alignQ.getLen(); ++i)
        if (i >= alignS.getLen() || alignQ[i] != alignS[i]) ++e;
    bool partial = false;
    if (L - m <= 3) {
        e += L - m;
        m = L;
        countAcc(r, e >= 10 ? 10 : e);
    } else {
        countAcc(r, 12);
        partial = true;
    }
    if (full) countAt(r.readLenStats, r.readLenStatsCur, cap(L, MAXPOS));
    countAt(r.mapLenStats, r.mapLenStatsCur, cap(m, MAXPOS));
    countAt(r.mapDiffStats, r.mapDiffStatsCur, cap(e, MAXPOS));
    bump(f->numMappedReads);
    sat(f->numMappedBases, uint64_t(cap(m, MAXPOS)));
    sat(f->numMappingErrors, e);
    setErrorByte(id, e);

    bool onTarget = false;
    if (annotator) {
        SequenceAnnotator::AnnotatedSeq* as = annotator->getAnnotatedSequence(align->subjId);
        if (as && !as->targetedList.empty()) {
            int cacheId = INTNULL;
            unsigned int cacheStart = 0, cacheEnd = 0;
            const int lo = std::min(align->subjStart, align->subjEnd);
            const int hi = std::max(align->subjStart, align->subjEnd);
            onTarget = annotator->isInTargetedRegion(align->subjId, unsigned(lo), unsigned(hi),
                                                     cacheId, cacheStart, cacheEnd);
        }
    }
    bump(onTarget ? f->numOnTargetReads : f->numOffTargetReads);

    if (full && L > 0) {
        int64_t gc = 0;
        for (int p = 1; p <= L; ++p) {
            const char c = char(base(p) | 0x20);  // either case
            gc += c == 'g' || c == 'c';
        }
        const int pct = int(100.0 * double(gc) / L + 0.5);
        countAt(r.gcReadCnts, r.gcReadCntsCur, pct);
        bump(r.numGCReadCnts);
        bump(r.numGCReadCntsCur);
    }
    endRuns(alignB.c_str(), L, rows.S, rows.U);
    if (isShort) return;
    const Context* ctx = seqCache->getContext();
    rows.pass = partial && !(ctx && ctx->prsFlag) ? UniqueRows::PARTIAL : UniqueRows::WHOLE;
}

void PairwiseStats::fillUniqueRows(const Sequence* seq, const DiffAlign* align, UniqueRows& rows) {
    rows.bases.clear();
    if (seq->length > 0) seq->getSubstring(rows.bases, 1, seq->length);
    fillAlignRows(align, rows);
}

void PairwiseStats::fillAlignRows(const DiffAlign* align, UniqueRows& rows) {
    rows.q.clear();
    rows.s.clear();
    align->getAlign(rows.q, rows.s);
}

void PairwiseStats::addUniqueRunStats(Sequence* seq, DiffAlign* align, UniqueRows& rows) {
    if (rows.pass == UniqueRows::WHOLE) homopolymerPass(seq, align, recordOf(seq->getId()), rows);
}

void PairwiseStats::addUniqueBaseStats(Sequence* seq, DiffAlign* align, const UniqueRows& rows) {
    if (rows.pass == UniqueRows::PARTIAL)
        analyzePartial(seq, align, recordOf(seq->getId()), rows);
    else if (rows.pass == UniqueRows::WHOLE)
        wholeReadPass(seq, align, recordOf(seq->getId()), rows);
}

void PairwiseStats::analyzePartial(Sequence* seq, DiffAlign* align, ReadFileStats& r, const UniqueRows& rows) {
    const int L = seq->length, S = rows.S, U = rows.U;
    const bool reverse = align->queryStart > align->queryEnd;
    const bool hasQual = seq->numQualityScores > 0;
    const char* q = rows.q.c_str();
    const char* s = rows.s.c_str();
    const int n = rows.q.getLen();
    int x = align->queryStart;
    int t = 0;
    for (int i = 0; i < n; ++i) {
        const bool differ = i >= rows.s.getLen() || q[i] != s[i];
        if (q[i] == '-') {
            const int d = reverse ? x : x - 1;
            if (d <= 0) continue;
            if (hasQual && S < d && d < U) {
                const int qv = cap(std::min(seq->getRawQualityScore(d), seq->getRawQualityScore(d + 1)), 60);
                countAt(r.qualScoreBases, r.qualScoreBasesCur, qv);
                countAt(r.qualScoreErrors, r.qualScoreErrorsCur, qv);
            }
            countAt(r.basePosErrors, r.basePosErrorsCur, cap(d - 1, MAXPOS));
            nearEnd(last100Errors, last50Errors, last20Errors, L, d);
            if (L < d + 99) ++t;
            continue;
        }
        countAt(r.basePosBases, r.basePosBasesCur, cap(x - 1, MAXPOS));
        nearEnd(last100Bases, last50Bases, last20Bases, L, x);
        if (differ) {
            countAt(r.basePosErrors, r.basePosErrorsCur, cap(x - 1, MAXPOS));
            nearEnd(last100Errors, last50Errors, last20Errors, L, x);
            if (L < x + 99) ++t;
        }
        if (hasQual && S < x && x < U) {
            const int qv = cap(seq->getRawQualityScore(x), 60);
            countAt(r.qualScoreBases, r.qualScoreBasesCur, qv);
            if (differ) countAt(r.qualScoreErrors, r.qualScoreErrorsCur, qv);
        }
        x += reverse ? -1 : 1;
    }
    countAt(r.acc3PEndStats, r.acc3PEndStatsCur, cap(t, 10));
}

void PairwiseStats::homopolymerPass(Sequence* seq, DiffAlign* align, ReadFileStats& r, const UniqueRows& rows) {
    const int S = rows.S, U = rows.U;
    const bool reverse = align->queryStart > align->queryEnd;
    runQ.assign(rows.q.c_str(), size_t(rows.q.getLen()));
    runS.assign(rows.s.c_str(), size_t(rows.s.getLen()));
    if (runS.size() < runQ.size()) runS.resize(runQ.size(), '-');
    if (reverse) {
        std::reverse(runQ.begin(), runQ.end());
        std::reverse(runS.begin(), runS.end());
    }
    const bool flows = seq->hasFlowgram();
    const int n = int(runQ.size());
    // Both run tables' rows in place when every cell a run can reach exists, else through at().
    constexpr size_t kRuns = 21;
    uint32_t* nmerCum[kRuns];
    uint32_t* nmerCur[kRuns];
    bool nmerRows = r.nmerStats.size() >= kRuns && r.nmerStatsCur.size() >= kRuns;
    for (size_t k = 0; k < kRuns && nmerRows; ++k) {
        nmerRows = r.nmerStats[k].size() >= kRuns && r.nmerStatsCur[k].size() >= kRuns;
        nmerCum[k] = r.nmerStats[k].data();
        nmerCur[k] = r.nmerStatsCur[k].data();
    }
    int x = std::min(align->queryStart, align->queryEnd);
    int i = 0;
    while (i < n) {
        int end = i;
        if (runS[size_t(i)] == '-') {
            const char b = runQ[size_t(i)];
            while (end + 1 < n && runS[size_t(end) + 1] == '-' && runQ[size_t(end) + 1] == b) ++end;
        } else {
            const char c = runS[size_t(i)];
            for (int j = i + 1; j < n && (runS[size_t(j)] == c || runS[size_t(j)] == '-'); ++j)
                if (runS[size_t(j)] == c || (j == end + 1 && runQ[size_t(j)] == c)) end = j;
        }
        int rlen = 0, alen = 0;
        bool mixed = false;
        char first = 0;
        for (int j = i; j <= end; ++j) {
            if (runS[size_t(j)] != '-') ++rlen;
            const char b = runQ[size_t(j)];
            if (b == '-') continue;
            if (alen == 0)
                first = b;
            else if (b != first)
                mixed = true;
            ++alen;
        }
        i = end + 1;
        // The run's read bases are x .. x + alen - 1: counted when all lie strictly inside S..U.
        const int firstPos = x;
        x += alen;
        if (alen > 0 && !(S < firstPos && x - 1 < U)) continue;
        if (mixed) {
            countAt(r.nmerMultiStats, r.nmerMultiStatsCur, cap(rlen, 20));
            continue;
        }
        const size_t row = size_t(cap(alen, 20)), col = size_t(cap(rlen, 20));
        if (nmerRows) {
            bump(nmerCum[row][col]);
            bump(nmerCur[row][col]);
        } else {
            bump(r.nmerStats.at(row).at(col));
            bump(r.nmerStatsCur.at(row).at(col));
        }
        if (alen > 0 && alen != rlen && flows) {
            const int v = seq->getFlowSignalAtBase(firstPos);
            bump(nmerSignalCounts.at(size_t(cap(rlen, 19))).at(size_t(v < 2000 ? v / 10 : 199)));
        }
    }
}

void PairwiseStats::wholeReadPass(Sequence* seq, DiffAlign* align, ReadFileStats& r, const UniqueRows& rows) {
    const int L = seq->length, S = rows.S, U = rows.U;
    const int qs = align->queryStart, qe = align->queryEnd;
    const bool reverse = qs > qe;
    const bool hasQual = seq->numQualityScores > 0;
    const bool hasFlowIdx = !seq->flowIndex.empty();
    // The read's bases outside the alignment, read forward or as the reverse complement; only
    // those are decoded.
    const auto addEnd = [&](int from, int to) {
        if (from > to) return;
        extBases.clear();
        seq->getSubstring(extBases, from, to);
        if (reverse) SeqUtil::revcomplement(extBases);
        extQ.append(extBases.c_str(), size_t(extBases.getLen()));
    };
    extQ.clear();
    extS.clear();
    if (!reverse) addEnd(1, qs - 1);
    else addEnd(qs + 1, L);
    extS.append(extQ.size(), '-');
    extQ.append(rows.q.c_str(), size_t(rows.q.getLen()));
    extS.append(rows.s.c_str(), size_t(rows.s.getLen()));
    if (extS.size() < extQ.size()) extS.resize(extQ.size(), '-');
    if (!reverse) addEnd(qe + 1, L);
    else addEnd(1, qe - 1);
    extS.resize(extQ.size(), '-');

    int z = reverse ? L : 1;
    int f = -1;
    int t = 0;
    const auto flowStep = [&](int p) {
        const int g = int(seq->flowIndex.at(size_t(seq->clipOffset + p - 1)));
        if (f != -1) {
            for (int k = std::min(f, g) + 1; k < std::max(f, g); ++k)
                bump(flowBaseCounts.at(size_t(cap(k - 1, MAXPOS))));
        }
        f = g;
        return g;
    };
    HistPair<uint32_t> posBases(r.basePosBases, r.basePosBasesCur);
    HistPair<int32_t> posErrors(r.basePosErrors, r.basePosErrorsCur);
    HistPair<int32_t> qualBases(r.qualScoreBases, r.qualScoreBasesCur);
    HistPair<int32_t> qualErrors(r.qualScoreErrors, r.qualScoreErrorsCur);
    // Quality scores read in place when every position of the read has one (as
    // getRawQualityScore reads them), else through it.
    const unsigned char* quals = seq->quals;
    const int clip = seq->clipOffset;
    const bool qualsInPlace = quals && clip >= 0 && clip + L <= seq->numQualityScores;
    const unsigned char* const qualRow = qualsInPlace ? quals + clip : nullptr;
    const auto qualAt = [seq, qualRow](int p) {
        return qualRow != nullptr ? int(qualRow[p - 1]) : seq->getRawQualityScore(p);
    };
    // S < p < U for a read with scores, in one test.
    const unsigned qualSpan = hasQual && U - S - 1 > 0 ? unsigned(U - S - 1) : 0;
    const auto qualCounted = [S, qualSpan](int p) { return unsigned(p - S - 1) < qualSpan; };
    std::vector<int32_t>* const posQual = posQualCounts.data();
    const size_t posQualRows = posQualCounts.size();
    uint64_t in100 = 0, in50 = 0, in20 = 0, err100 = 0, err50 = 0, err20 = 0;
    const int n = int(extQ.size());
    // The position-by-quality rows are apart in memory: the cell a few bases ahead is fetched
    // while these are counted. Only a hint: its address is formed as a number, unchecked.
    const int ahead = reverse ? -8 : 8;
    const int pfLo = std::max(1, S + 1);
    int pfHi = std::min(L, U - 1);
    if (posQualRows <= size_t(MAXPOS)) pfHi = std::min(pfHi, int(posQualRows) - 1);
    const bool pfOn = qualsInPlace && pfHi >= pfLo;
    const unsigned pfSpan = pfOn ? unsigned(pfHi - pfLo) : 0;
    for (int i = 0; i < n; ++i) {
        const char qc = extQ[size_t(i)];
        const bool differ = qc != extS[size_t(i)];
        if (pfOn) {
            const int za = z + ahead;
            if (unsigned(za - pfLo) <= pfSpan) {
                const unsigned qv = std::min(unsigned(qualRow[za - 1]), 60u);
                const uintptr_t cell = uintptr_t(posQual[std::min(za, MAXPOS)].data()) + qv * sizeof(int32_t);
                __builtin_prefetch(reinterpret_cast<const void*>(cell));
            }
        }
        if (qc == '-') {
            const int d = reverse ? z : z - 1;
            if (d < 1) {
                // A deletion before the read's first base: report it and leave the column out.
                stringbuffer iq, is, sq, ss;
                align->getIndelAlign(iq, is);
                align->getAlign(sq, ss);
                printf("Assert failure:  %d  i=%d oqlen=%d  basePos=%d  dir=%d  seqLen=%d\n", d, i,
                       n, z, reverse ? 1 : 0, L);
                printf(">%d  %d..%d  %d..%d\n   %s\n   %s\n--------------\n   %s\n   %s\n"
                       "============\n   %s\n   %s\n",
                       seq->getId(), qs, qe, align->subjStart, align->subjEnd, iq.c_str(),
                       is.c_str(), sq.c_str(), ss.c_str(), extQ.c_str(), extS.c_str());
                continue;
            }
            if (qualCounted(d)) {
                const int qv = cap(std::min(qualAt(d), qualAt(d + 1)), 60);
                qualBases.count(qv);
                qualErrors.count(qv);
            }
            posErrors.count(cap(d - 1, MAXPOS));
            if (hasFlowIdx) {
                const int g = flowStep(d);
                bump(flowBaseCounts.at(size_t(cap(g - 1, MAXPOS))));
                bump(flowErrorCounts.at(size_t(cap(g - 1, MAXPOS))));
            }
            nearEnd(err100, err50, err20, L, d);
            if (L < d + 99) ++t;
            continue;
        }
        posBases.count(cap(z - 1, MAXPOS));
        int g = 0;
        if (hasFlowIdx) {
            g = flowStep(z);
            bump(flowBaseCounts.at(size_t(cap(g - 1, MAXPOS))));
        }
        nearEnd(in100, in50, in20, L, z);
        if (differ) {
            posErrors.count(cap(z - 1, MAXPOS));
            if (hasFlowIdx) bump(flowErrorCounts.at(size_t(cap(g - 1, MAXPOS))));
            nearEnd(err100, err50, err20, L, z);
            if (L < z + 99) ++t;
        }
        if (qualCounted(z)) {
            const int qv = cap(qualAt(z), 60);
            qualBases.count(qv);
            const size_t row = size_t(cap(z, MAXPOS));
            bump(row < posQualRows ? posQual[row].at(size_t(qv)) : posQualCounts.at(row).at(size_t(qv)));
            if (differ) qualErrors.count(qv);
        }
        z += reverse ? -1 : 1;
    }
    last100Bases += in100;
    last50Bases += in50;
    last20Bases += in20;
    last100Errors += err100;
    last50Errors += err50;
    last20Errors += err20;
    countAt(r.acc3PEndStats, r.acc3PEndStatsCur, cap(t, 10));
}

void PairwiseStats::addTranscriptReadToStats(int transcriptId,
                                             const std::pair<ReferenceHit, ReferenceHit>& hits) {
    auto it = transcriptDepths.insert(TranscriptDepth(transcriptId)).first;
    // Hits do not take part in the set's order.
    TranscriptDepth& td = const_cast<TranscriptDepth&>(*it);
    td.rhs.insert(hits.first);
    td.rhs.insert(hits.second);
}

void PairwiseStats::addNumUsed(int readId, int n) {
    const int fileIdx = seqCache->getSeqFileIdx(readId);
    SAFE_ASSERT(fileIdx < (int)rfsList.size());
    sat(rfsList[size_t(fileIdx)].numUsed, n);
}

void PairwiseStats::addOverlapperToStats(const std::vector<int>& numSearches,
                                         const std::vector<unsigned int>& numSeedHits,
                                         const std::vector<int>& numFound,
                                         const std::vector<int>& numReported,
                                         const std::vector<int>& numSeedHitLimit,
                                         const std::vector<int>& numHitPosLimit) {
    if (numSearches.empty()) return;
    SAFE_ASSERT(numSearches.size() == rfsList.size());
    for (size_t i = 0; i < rfsList.size(); ++i) {
        ReadFileStats& r = rfsList[i];
        sat(r.numSearches, numSearches.at(i));
        sat(r.numSeedHits, numSeedHits.at(i));
        sat(r.numFound, numFound.at(i));
        sat(r.numReported, numReported.at(i));
        sat(r.numSeedHitLimit, numSeedHitLimit.at(i));
        sat(r.numHitPosLimit, numHitPosLimit.at(i));
    }
}

void PairwiseStats::updateStatsFromChimeras() {
    const std::vector<ChimericSegment>& segs = chimericSegments.segments;
    for (size_t i = 0; i < segs.size();) {
        size_t j = i;
        uint64_t len = 0;
        int64_t diffs = 0;
        for (; j < segs.size() && segs[j].seqId == segs[i].seqId; ++j) {
            len += uint64_t(std::abs(segs[j].queryEnd - segs[j].queryStart) + 1);
            diffs += segs[j].numDiffs;
        }
        SeqFile* f = fileOf(segs[i].seqId);
        bump(f->numMappedReads);
        sat(f->numMappedBases, len);
        sat(f->numMappingErrors, diffs);
        i = j;
    }
}
