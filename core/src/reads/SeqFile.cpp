#include "reads/SeqFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ReadKernels.h"
#include "util/BinaryIO.h"
#include "util/CpuFeatures.h"
#include "util/Failure.h"
#include "util/Prefetch.h"
#include "reads/FastaReader.h"
#include "reads/FastqReader.h"
#include "reads/Sequence.h"
#include "reads/SffFormat.h"
#include "util/Util.h"

// Quality rescoring lives in the quality-value library; without it linked, reads keep their scores.
extern "C" void qualRescoreRead(int numFlows, int numBases, const char* bases, unsigned char* quals,
                                const int* flowgram, const int* flowIndex) __attribute__((weak));

namespace {
constexpr uint32_t kMax32Offset = 0xFFFFFFF3u;  // larger offsets go to the 64-bit tables
constexpr uint64_t kOneReadLimit = 99999;       // entries up to this size are read in one pread
constexpr size_t kBlockBytes = 1 << 18;         // read-ahead of entries asked for in file order
constexpr size_t kTouchGroup = 8;               // entries whose pages are reached ahead together

// Process-wide SFF decode state: the entry cache (the last entry read), the read-ahead block
// of the same file, and fixed scratch.
struct SffShared {
    std::string cachePath;           // file of the entry held (and of the block)
    uint64_t cacheOffset = 0;
    uint64_t held = 0;               // bytes of that entry in entry
    bool cacheValid = false;
    enum class Held { Entry, Block, Map };
    Held heldIn = Held::Entry;       // where the entry's bytes are: entry, the block or the mapping
    uint64_t blockStart = 0;         // file offset of block[0]
    size_t blockLen = 0;             // bytes in block; 0 = none
    uint64_t nextOffset = UINT64_MAX;  // end of the last entry decoded: the next in file order
    unsigned char block[kBlockBytes];
    unsigned char entry[SffFormat::MAX_ENTRY_BYTES];
    char name[1000];
    uint16_t flows[SffFormat::MAX_FLOWS];
    uint16_t flowIdx[SffFormat::MAX_BASES + 1];
    char bases[SffFormat::MAX_BASES + 1];
    unsigned char quals[SffFormat::MAX_BASES + 1];
    int flows32[SffFormat::MAX_FLOWS];
    int flowIdx32[SffFormat::MAX_BASES + 1];
    const int* order = nullptr;  // setDecodeOrder's ids; orderAt: the first not below the last decoded
    size_t orderLen = 0, orderAt = 0;
    size_t touchedTo = 0;           // entries of the order before this one were asked for ahead
    bool clippedFlowsOnly = false;  // setClippedFlowsOnly
    int clipEndBase = 0;
    uint64_t keptFlows = 0;         // flows the last such decode kept: the next one's estimate
    uint64_t keptBases = 0;         // and its bases
};

SffShared& shared() {
    static SffShared* s = new SffShared();  // never freed: used until the process ends
    return *s;
}

// pread until n bytes or the end of the file; -1 on a read error.
ssize_t preadFully(int fd, unsigned char* buf, size_t n, uint64_t offset) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = pread(fd, buf + got, n - got, off_t(offset + got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        got += size_t(r);
    }
    return ssize_t(got);
}

// Flow values: big-endian 16-bit words, 16 at a time with AVX2, else 8 with SSE2.
void decodeFlows16(const unsigned char* p, int n, uint16_t* out) {
    int i = cpuHasAvx2() ? readkernel::swapFlows16Avx2(p, n, out) : 0;
#if defined(__SSE2__)
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)));
    }
#endif
    for (; i < n; ++i) out[i] = uint16_t(p[2 * i] << 8 | p[2 * i + 1]);
}

// Flow indexes: running sums of the increments. Each base must be called by one of the read's
// flows, so the sums must stay within 1..F; they never fall, so the first (at least 1) and the
// total (at most F) decide. False when they do not.
bool flowIndexes(const unsigned char* inc, int n, int F, uint16_t* out) {
    if (n <= 0) return true;
    if (inc[0] == 0) return false;
    uint64_t total = 0;
    int i = cpuHasAvx2() ? readkernel::flowIndexesAvx2(inc, n, out, total) : 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i carry = zero, sums = zero;
    if (i > 0) carry = _mm_set1_epi16(int16_t(out[i - 1]));
    for (; i + 8 <= n; i += 8) {
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(inc + i));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(b, zero));
        __m128i x = _mm_unpacklo_epi8(b, zero);
        x = _mm_add_epi16(x, _mm_slli_si128(x, 2));
        x = _mm_add_epi16(x, _mm_slli_si128(x, 4));
        x = _mm_add_epi16(x, _mm_slli_si128(x, 8));
        x = _mm_add_epi16(x, carry);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), x);
        const __m128i last = _mm_shufflehi_epi16(x, 0xff);
        carry = _mm_unpackhi_epi64(last, last);
    }
    total += uint64_t(_mm_cvtsi128_si64(sums));
#endif
    uint16_t run = i > 0 ? out[i - 1] : 0;
    for (; i < n; ++i) {
        run = uint16_t(run + inc[i]);
        total += inc[i];
        out[i] = run;
    }
    return total <= uint64_t(F);
}

// Asks for the lines of an entry of size bytes at p into the second-level cache: every line, or
// when only the clipped part is kept (keptFlows and keptBases, guesses, not 0), the header with a
// quarter more flows than that, and as much more of each of the increments, bases and scores. The
// header's length is not known: the three parts after the flows are taken as a third each of what
// follows the flows, each asked for from a line early.
void prefetchEntryLines(const unsigned char* p, uint64_t size, uint64_t flowBytes, uint64_t bytesPerFlow,
                        uint64_t keptFlows, uint64_t keptBases) {
    if (keptFlows == 0 || keptBases == 0 || size <= flowBytes) {
        for (uint64_t k = 0; k < size; k += 64) __builtin_prefetch(p + k, 0, 1);
        return;
    }
    const uint64_t head = std::min(size, 128 + bytesPerFlow * (keptFlows + keptFlows / 4));
    for (uint64_t k = 0; k < head; k += 64) __builtin_prefetch(p + k, 0, 1);
    const uint64_t part = (size - flowBytes) / 3, want = 128 + keptBases + keptBases / 4;
    for (uint64_t i = 0; i < 3; i++) {
        const uint64_t from = std::max(head, flowBytes + i * part - std::min<uint64_t>(64, i * part));
        const uint64_t to = std::min(size, from + want);
        for (uint64_t k = from; k < to; k += 64) __builtin_prefetch(p + k, 0, 1);
    }
}

bool endsWithPairSuffix(const stringbuffer& s) {
    const int n = s.getLen();
    return n >= 2 && s[n - 2] == '/' && (s[n - 1] == '1' || s[n - 1] == '2');
}
}  // namespace

bool SeqFile::mapFiles = true;

SeqFile::SeqFile(InputFile* in, Context* ctx, int first, bool rescore) {
    init(in->getProjectFilePath(), in->fileType);
    inputFile = in;
    context = ctx;
    firstSeqId = first;
    rescoreEnabled = rescore;
}

SeqFile::SeqFile(const std::string& p, Context* ctx, InputFile::FileType type) {
    init(p, type);
    context = ctx;
}

SeqFile::~SeqFile() { closeFile(); }

void SeqFile::init(const std::string& p, InputFile::FileType type) {
    fileType = type;
    path = p;
    numFlows = 0;
    libraryId = INTNULL;
    numReads = numLongReads = numShortReads = maxReadLength = numPairedReads = 0;
    numBases = numLongBases = numShortBases = 0;
    numMappedReads = numMappingErrors = numRepeatReads = 0;
    numMappedBases = numRepeatBases = 0;
    numOnTargetReads = numOffTargetReads = 0;
    lastEntrySize = 0;
    fp = nullptr;
    fastaReader = nullptr;
    fastqReader = nullptr;
    randomReadMode = false;
    rescoreEnabled = false;
    const size_t slash = path.rfind('/');
    fileName = slash == std::string::npos ? path : path.substr(slash + 1);
}

void SeqFile::openFile() {
    switch (fileType) {
    case InputFile::SFF_FILE:
        if (fp) return;
        fp = fopen(path.c_str(), "r");
        if (!fp) return die("Error:  Unable to read sequence file:  %s\n", path.c_str());
        // A reopened file may have changed: drop a cached entry of this path.
        if (shared().cachePath == path) shared().cacheValid = false;
        setReadModeForFile(fp, randomReadMode);
        {
            struct stat st;
            if (mapFiles && fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode))
                mapping.map(fileno(fp), uint64_t(st.st_size));
        }
        return;
    case InputFile::FASTA_FILE:
        if (fastaReader) return;
        if (!inputFile) return safeAssert("inputFile != __null", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        fastaReader = new FastaReader(inputFile, 0, 0);
        return;
    case InputFile::FASTQ_FILE:
        if (fastqReader) return;
        if (!inputFile) return safeAssert("inputFile != __null", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        fastqReader = new FastqReader(inputFile, 0, 0);
        return;
    }
}

void SeqFile::closeFile() {
    mapping.unmap();
    if (fp) {
        fclose(fp);
        fp = nullptr;
    }
    delete fastaReader;
    fastaReader = nullptr;
    delete fastqReader;
    fastqReader = nullptr;
}

FILE* SeqFile::getFileFP() {
    openFile();
    if (fastaReader) return fastaReader->getFileFP();
    if (fastqReader) return fastqReader->getFileFP();
    return fp;
}

FILE* SeqFile::getQualFileFP() {
    openFile();
    return fastaReader ? fastaReader->getQualFileFP() : nullptr;
}

std::string SeqFile::getQualPath() {
    openFile();
    return fastaReader && fastaReader->getQualFileFP() ? fastaReader->getQualFileName() : std::string();
}

bool SeqFile::hasQual() const {
    if (!inputFile) safeAssert("inputFile != __null", __FILE__, __LINE__, __PRETTY_FUNCTION__);
    return inputFile && inputFile->hasQual();
}

void SeqFile::setFileReadMode(bool random) {
    openFile();
    randomReadMode = random;
    if (fp) setReadModeForFile(fp, random);
    if (fastaReader) fastaReader->setFileReadMode(random);
    if (fastqReader) fastqReader->setFileReadMode(random);
}

void SeqFile::doFileReadAdvise(int seqId, bool willNeed) {
    if (!randomReadMode) return;
    openFile();
    const uint64_t offset = getFileByteOffset(seqId), size = getFileByteSize(seqId);
    if (fp) {
        // An entry read through the mapping has its pages mapped here, which a will-not-need
        // advice cannot drop: the call would only cost a system call and a drain on every core.
        if (!willNeed && size <= kOneReadLimit && mapping.covers(offset, size)) return;
        if (size >= 1 && size <= kOneReadLimit) doAdviseForFileRead(fp, offset, size, willNeed);
    } else if (fastaReader) {
        fastaReader->doFileReadAdvise(offset, size, getQualByteOffset(seqId), getQualByteSize(seqId), willNeed);
    } else if (fastqReader) {
        fastqReader->doFileReadAdvise(offset, size, willNeed);
    }
}

void SeqFile::appendFileOffset(uint64_t offset) {
    // Past the switch every offset is kept wide, a smaller one from a damaged state file too,
    // so that index i - switch index always finds offset i.
    if (offsetSwitchIdx != INTNULL || (offset >> 32) != 0 || uint32_t(offset) > kMax32Offset) {
        if (offsetSwitchIdx == INTNULL) offsetSwitchIdx = int(fileOffsets32.size());
        fileOffsets64.push_back(offset);
    } else {
        fileOffsets32.push_back(uint32_t(offset));
    }
}

void SeqFile::appendQualOffset(uint64_t offset) {
    if (qualOffsetSwitchIdx != INTNULL || (offset >> 32) != 0 || uint32_t(offset) > kMax32Offset) {
        if (qualOffsetSwitchIdx == INTNULL) qualOffsetSwitchIdx = int(qualOffsets32.size());
        qualOffsets64.push_back(offset);
    } else {
        qualOffsets32.push_back(uint32_t(offset));
    }
}

uint64_t SeqFile::offsetAt(int i, const std::deque<uint32_t>& o32, const std::deque<uint64_t>& o64,
                           int switchIdx) const {
    if (switchIdx == INTNULL || i < switchIdx) return o32.at(size_t(i));
    return o64.at(size_t(i - switchIdx));
}

uint64_t SeqFile::sizeAt(int seqId, const std::deque<uint32_t>& o32, const std::deque<uint64_t>& o64,
                         int switchIdx, const std::deque<uint32_t>& sizes, uint64_t endOffset) const {
    const int i = seqId - firstSeqId;
    const uint32_t stored = sizes.at(size_t(i));
    if (stored != UINTNULL) return stored;
    const int n = int(o32.size() + o64.size());
    const uint64_t offset = offsetAt(i, o32, o64, switchIdx);
    uint64_t nextOffset = i + 1 < n ? offsetAt(i + 1, o32, o64, switchIdx) : endOffset;
    if (nextOffset == offset)  // the other half of the same SFF entry
        nextOffset = i + 2 < n ? offsetAt(i + 2, o32, o64, switchIdx) : endOffset;
    SAFE_ASSERT(offset < nextOffset);
    return nextOffset - offset;
}

uint64_t SeqFile::getFileByteOffset(int seqId) const {
    return offsetAt(seqId - firstSeqId, fileOffsets32, fileOffsets64, offsetSwitchIdx);
}

uint64_t SeqFile::getQualByteOffset(int seqId) const {
    if (fileType != InputFile::FASTA_FILE || !hasQual()) return 0;
    return offsetAt(seqId - firstSeqId, qualOffsets32, qualOffsets64, qualOffsetSwitchIdx);
}

uint64_t SeqFile::getFileByteSize(int seqId) const {
    return sizeAt(seqId, fileOffsets32, fileOffsets64, offsetSwitchIdx, fileSizes, fileEndOffset);
}

uint64_t SeqFile::getQualByteSize(int seqId) const {
    if (fileType != InputFile::FASTA_FILE || !hasQual()) return 0;
    return sizeAt(seqId, qualOffsets32, qualOffsets64, qualOffsetSwitchIdx, qualSizes, qualFileEndOffset);
}

void SeqFile::setDecodeOrder(const int* ids, size_t n) {
    SffShared& s = shared();
    s.order = n > 0 ? ids : nullptr;
    s.orderLen = s.order ? n : 0;
    s.orderAt = 0;
    s.touchedTo = 0;
}

void SeqFile::setClippedFlowsOnly(bool on, int clipEnd) {
    SffShared& s = shared();
    s.clippedFlowsOnly = on;
    s.clipEndBase = on ? clipEnd : 0;
    if (!on) s.keptFlows = s.keptBases = 0;
}

// Asks for the first line of each mapped entry of the group after the next in the decode order
// (from order index at on), a group at a time: the group's page walks overlap, well ahead of its
// decodes. A prefetch walks the page as a load would, but a decode need not wait for it.
void SeqFile::touchAhead(size_t at) {
    SffShared& s = shared();
    const size_t end = std::min(s.orderLen, at + 2 * kTouchGroup);
    const int numEntries = getNumEntries();
    for (size_t k = std::max(s.touchedTo, at + kTouchGroup); k < end; k++) {
        const int id = s.order[k];
        if (id < firstSeqId || id - firstSeqId >= numEntries) continue;
        const uint64_t offset = getFileByteOffset(id);
        if (mapping.covers(offset, 1)) prefetchLine(mapping.data() + offset);
    }
    s.touchedTo = at + 2 * kTouchGroup;
}

// The entry two ahead of seqId in the decode order, when it lies in this file's mapping: its
// lines are asked for into the second-level cache, so that they arrive while seqId decodes.
void SeqFile::prefetchAhead(int seqId) {
    SffShared& s = shared();
    while (s.orderAt < s.orderLen && s.order[s.orderAt] < seqId) s.orderAt++;
    if (s.orderAt < s.orderLen && s.order[s.orderAt] == seqId && s.touchedTo <= s.orderAt + kTouchGroup)
        touchAhead(s.orderAt);
    if (s.orderAt + 2 >= s.orderLen || s.order[s.orderAt] != seqId) return;
    const int next = s.order[s.orderAt + 2];
    if (next < firstSeqId || next - firstSeqId >= getNumEntries()) return;
    const uint64_t offset = getFileByteOffset(next), size = getFileByteSize(next);
    if (size > kOneReadLimit || !mapping.covers(offset, size)) return;
    const uint64_t bpf = uint64_t(std::max(0, bytesPerFlow));
    prefetchEntryLines(mapping.data() + offset, size, uint64_t(std::max(0, numFlows)) * bpf, bpf, s.keptFlows,
                       s.keptBases);
}

bool SeqFile::readSequence(Sequence* seq, int seqId, int tagLength, uint16_t& tagStart, bool left, bool right,
                           bool bases, bool quals, bool flowgram, bool untaggedAssemblyFlag, bool dieOnPairError,
                           unsigned char* pagebuf, bool pagebufHasQual) {
    if (fileType == InputFile::SFF_FILE && shared().order != nullptr && !pagebuf) prefetchAhead(seqId);
    const uint64_t offset = getFileByteOffset(seqId);
    const uint64_t size = getFileByteSize(seqId);
    const uint64_t qualOffset = getQualByteOffset(seqId);
    const uint64_t qualSize = getQualByteSize(seqId);
    return readSequence(seq, offset, size, qualOffset, qualSize, tagLength, tagStart, left, right, bases, quals,
                        flowgram, untaggedAssemblyFlag, dieOnPairError, pagebuf, pagebufHasQual);
}

bool SeqFile::readSequence(Sequence* seq, uint64_t offset, uint64_t size, uint64_t qualOffset, uint64_t qualSize,
                           int tagLength, uint16_t& tagStart, bool left, bool right, bool bases, bool quals,
                           bool flowgram, bool untaggedAssemblyFlag, bool dieOnPairError, unsigned char* pagebuf,
                           bool pagebufHasQual) {
    openFile();
    switch (fileType) {
    case InputFile::SFF_FILE:
        return readSFFSequence(seq, offset, size, tagLength, tagStart, left, right, bases, quals, flowgram,
                               untaggedAssemblyFlag, dieOnPairError, pagebuf);
    case InputFile::FASTA_FILE:
        return readFastaSequence(seq, offset, size, qualOffset, qualSize, tagLength, tagStart, left, right, bases,
                                 quals, flowgram, untaggedAssemblyFlag, dieOnPairError, pagebuf, pagebufHasQual);
    case InputFile::FASTQ_FILE:
        return readFastqSequence(seq, offset, size, qualOffset, qualSize, tagLength, tagStart, left, right, bases,
                                 quals, flowgram, untaggedAssemblyFlag, dieOnPairError, pagebuf, pagebufHasQual);
    }
    return false;
}

bool SeqFile::readSequence(Sequence* seq, uint64_t offset, int tagLength, uint16_t& tagStart, bool left, bool right,
                           bool bases, bool quals, bool flowgram, bool untaggedAssemblyFlag, bool dieOnPairError,
                           unsigned char* pagebuf, bool pagebufHasQual) {
    return readSequence(seq, offset, 0, 0, 0, tagLength, tagStart, left, right, bases, quals, flowgram,
                        untaggedAssemblyFlag, dieOnPairError, pagebuf, pagebufHasQual);
}

bool SeqFile::readSFFSequence(Sequence* seq, uint64_t offset, uint64_t size, int tagLength, uint16_t& tagStart,
                              bool left, bool right, bool bases, bool quals, bool flowgram, bool, bool,
                              unsigned char* pagebuf) {
    SffShared& s = shared();
    using Held = SffShared::Held;
    // The record may hold flows of its previous read (Sequence::clearKeepingFlows): a decode that
    // stops before writing them whole leaves none.
    auto dropFlows = [seq]() {
        seq->flowgram.clear();
        seq->flowIndex.clear();
        return false;
    };
    FILE* f = getFileFP();
    if (!f) return dropFlows();  // only while the process is exiting
    const uint64_t nf = uint64_t(numFlows > 0 ? numFlows : 0);
    const uint64_t bpf = uint64_t(bytesPerFlow > 0 ? bytesPerFlow : 0);

    // 1. The entry's bytes: from the caller's buffer, the cache, the file's mapping, the
    // read-ahead block (entries asked for in file order are read a block at a time), or one
    // positional read.
    bool atPos = false;  // the stream stands right after the bytes held
    const unsigned char* p = pagebuf ? pagebuf : s.entry;
    const bool sameFile = s.cacheValid && s.cachePath == path;
    const bool known = size >= 1 && size <= kOneReadLimit;
    auto inBlock = [&]() {
        return sameFile && s.blockLen > 0 && offset >= s.blockStart && offset - s.blockStart <= s.blockLen &&
               s.blockLen - (offset - s.blockStart) >= size;
    };
    // The path is copied only when it changes.
    auto holdPath = [&]() {
        if (!sameFile) s.cachePath = path;
    };
    if (pagebuf) {
        if (!sameFile) s.blockLen = 0;
        holdPath();
        s.cacheOffset = offset;
        s.held = 0;
        s.cacheValid = true;
        s.heldIn = Held::Entry;
    } else if (sameFile && s.cacheOffset == offset && (s.heldIn != Held::Map || mapping.covers(offset, s.held))) {
        if (s.heldIn == Held::Block) p = s.block + (offset - s.blockStart);
        if (s.heldIn == Held::Map) p = mapping.data() + offset;
    } else if (known && mapping.covers(offset, size)) {
        p = mapping.data() + offset;
        // Random reads wait on memory: ask for every line of the entry at once, into the
        // second-level cache so as not to hold up the first lines.
        prefetchEntryLines(p, size, nf * bpf, bpf, s.clippedFlowsOnly && flowgram ? s.keptFlows : 0,
                           s.keptBases);  // to L2
        __builtin_prefetch(p);  // the header, needed first, to L1
        __builtin_prefetch(p + 64);
        s.held = size;
        holdPath();
        s.cacheOffset = offset;
        s.cacheValid = true;
        s.heldIn = Held::Map;
    } else if (known && inBlock()) {
        p = s.block + (offset - s.blockStart);
        s.held = std::min<uint64_t>(s.blockLen - (offset - s.blockStart), SffFormat::MAX_ENTRY_BYTES);
        s.cacheOffset = offset;
        s.heldIn = Held::Block;
    } else {
        s.held = 0;
        s.heldIn = Held::Entry;
        if (!sameFile) s.blockLen = 0;
        if (known && sameFile && offset == s.nextOffset) {
            s.blockLen = 0;
            const ssize_t got = preadFully(fileno(f), s.block, kBlockBytes, offset);
            if (got >= 0 && uint64_t(got) >= size) {
                s.blockStart = offset;
                s.blockLen = size_t(got);
                s.held = std::min<uint64_t>(uint64_t(got), SffFormat::MAX_ENTRY_BYTES);
                s.heldIn = Held::Block;
                p = s.block;
            }
        }
        if (s.heldIn == Held::Entry && known) {
            const ssize_t got = preadFully(fileno(f), s.entry, size_t(size), offset);
            if (got < 0) {
                s.cacheValid = false;
                die("Error:  Unable to read SFF file entry.\n");
                return dropFlows();
            }
            s.held = uint64_t(got);
        }
        holdPath();
        s.cacheOffset = offset;
        s.cacheValid = true;
    }
    // Bytes taken from a mapping whose file lost pages while mapped are zeros: the file is no
    // longer mapped and the entry is read again from the file as it now stands.
    auto lostPages = [&]() {
        if (s.heldIn != Held::Map || !mapping.damaged()) return false;
        s.cacheValid = false;
        s.heldIn = Held::Entry;
        mapping.unmap();
        return true;
    };
    auto readAgain = [&]() {
        return readSFFSequence(seq, offset, size, tagLength, tagStart, left, right, bases, quals, flowgram, false,
                               false, pagebuf);
    };
    // Bytes read piece by piece go to entry, behind those held; false when those held came from
    // lost pages.
    auto toEntry = [&]() {
        if (p != s.entry && !pagebuf) {
            memcpy(s.entry, p, size_t(s.held));
            p = s.entry;
            if (lostPages()) return false;
            s.heldIn = Held::Entry;
        }
        return true;
    };
    if (!pagebuf && s.held < SffFormat::ENTRY_HEADER_BYTES) {
        s.heldIn = Held::Entry;
        p = s.entry;
        if (fseeko(f, off_t(offset), SEEK_SET) != 0 ||
            fread(s.entry, 1, SffFormat::ENTRY_HEADER_BYTES, f) != size_t(SffFormat::ENTRY_HEADER_BYTES)) {
            s.cacheValid = false;
            die("Error:  Unable to read SFF entry.\n");
            return dropFlows();
        }
        s.held = SffFormat::ENTRY_HEADER_BYTES;
        atPos = true;
    }

    // 2. The fixed entry header; every length is checked against the decode buffers.
    SffEntryHeader h;
    SffFormat::parseEntryHeader(p, h);
    const uint64_t d = SffFormat::dataLength(nf, bpf, h.numBases);
    const uint64_t total = uint64_t(h.headerLength) + d + SffFormat::padding(d);
    if (!SffFormat::entryFits(h, nf, bpf) || (pagebuf && size > 0 && total > size)) {
        if (lostPages()) return readAgain();
        s.cacheValid = false;
        die("Error:  SFF read error at offset %d.\n", int(offset));
        return dropFlows();
    }
    if (!pagebuf && s.held < h.headerLength) {
        if (!toEntry()) return readAgain();
        if (!atPos && fseeko(f, off_t(offset + SffFormat::ENTRY_HEADER_BYTES), SEEK_SET) != 0) {
            s.cacheValid = false;
            die("Error:  Unable to read SFF entry.\n");
            return dropFlows();
        }
        s.cacheValid = false;  // until the bytes are all there
        getBytes(f, size_t(h.headerLength - SffFormat::ENTRY_HEADER_BYTES), s.entry + SffFormat::ENTRY_HEADER_BYTES,
                 fileName);
        s.held = h.headerLength;
        s.cacheValid = true;
        atPos = true;
    }
    if (!pagebuf && s.held < total) {
        if (!toEntry()) return readAgain();
        if (!atPos && fseeko(f, off_t(offset + h.headerLength), SEEK_SET) != 0) {
            s.cacheValid = false;
            die("Error:  Unable to read SFF entry.\n");
            return dropFlows();
        }
        s.cacheValid = false;
        getBytes(f, size_t(total - h.headerLength), s.entry + h.headerLength, fileName);
        s.held = total;
        s.cacheValid = true;
    }
    lastEntrySize = total;
    s.nextOffset = offset + total;
    if (atexitFlag) return dropFlows();  // a fatal read is under way: the buffer may be incomplete

    const int nb = int(h.numBases), F = int(nf);
    int nameLen = h.nameLength;
    memcpy(s.name, p + SffFormat::ENTRY_HEADER_BYTES, size_t(nameLen));
    s.name[nameLen] = '\0';
    const unsigned char* flowP = p + h.headerLength;
    const unsigned char* incP = flowP + nf * bpf;
    const unsigned char* baseP = incP + nb;
    const unsigned char* qualP = baseP + nb;

    const bool rescore = quals && rescoreEnabled && inputFile && inputFile->rescore && qualRescoreRead;
    // The entry's own clip (1-based; nb >= 1).
    int clipLeft = 1;
    if (h.clipQualLeft > clipLeft) clipLeft = h.clipQualLeft;
    if (h.clipAdapterLeft > clipLeft) clipLeft = h.clipAdapterLeft;
    int clipRight = nb;
    if (h.clipQualRight > 0 && h.clipQualRight < clipRight) clipRight = h.clipQualRight;
    if (h.clipAdapterRight > 0 && h.clipAdapterRight < clipRight) clipRight = h.clipAdapterRight;
    // Rescoring reads the whole read, a pair half turns it round; else the bases, scores and flow
    // indexes up to the last base a clip may end on can do (see the clip below), and the flows up
    // to the one calling it.
    const bool clippedOnly = s.clippedFlowsOnly && !rescore && !left && !right;
    const int kept = clippedOnly ? std::min(nb, std::max({clipRight, std::min(clipLeft, nb), s.clipEndBase})) : nb;
    if (clippedOnly) s.keptBases = uint64_t(kept);
    // Values go straight into the read's arrays where it keeps them, else into the scratch.
    const uint16_t* flowIdx = s.flowIdx;
    if (flowgram || bases || rescore) {
        uint16_t* out = s.flowIdx;
        if (flowgram || bases) {
            Sequence::growFor(seq->flowIndex, size_t(kept));
            seq->flowIndex.resize(size_t(kept));
            out = seq->flowIndex.data();
        }
        if (!flowIndexes(incP, kept, F, out)) {
            if (lostPages()) return readAgain();
            s.cacheValid = false;
            die("Error:  SFF read error at offset %d.\n", int(offset));
            return dropFlows();  // the indexes stop part way
        }
        flowIdx = out;
    }
    const uint16_t* flows = s.flows;
    if (flowgram || rescore) {
        int n = F;  // indexes within 1..F
        if (clippedOnly) {
            n = int(flowIdx[kept - 1]);
            s.keptFlows = uint64_t(n);
        }
        uint16_t* out = s.flows;
        if (flowgram) {
            Sequence::growFor(seq->flowgram, size_t(n));
            seq->flowgram.resize(size_t(n));
            out = seq->flowgram.data();
        }
        if (bpf == 2) {
            decodeFlows16(flowP, n, out);
        } else {
            for (int i = 0; i < n; ++i) {
                const unsigned char* v = flowP + uint64_t(i) * bpf;
                uint32_t x = 0;
                for (uint64_t k = 0; k < bpf; ++k) x = (x << 8) | v[k];
                out[i] = uint16_t(x);
            }
        }
        flows = out;
    }
    if (rescore) {
        memcpy(s.bases, baseP, size_t(nb));
        s.bases[nb] = '\0';
    }
    if (bases || rescore) seq->setSequence(kept, reinterpret_cast<const char*>(baseP));
    if (quals) {
        if (rescore) {
            memcpy(s.quals, qualP, size_t(nb));
            for (int i = 0; i < F; ++i) s.flows32[i] = flows[i];
            for (int i = 0; i < nb; ++i) s.flowIdx32[i] = flowIdx[i];
            qualRescoreRead(F, nb, s.bases, s.quals, s.flows32, s.flowIdx32);
            seq->setQualityScores(nb, s.quals);
        } else {
            seq->setQualityScores(kept, qualP);
        }
    }

    if (lostPages()) return readAgain();

    bool cut = false;
    if (bases) {
        int l = clipLeft, r = clipRight;
        if (left || right) {
            memcpy(s.name + nameLen, left ? "_left" : "_right", left ? 6 : 7);
            cut = true;
            if (tagStart == 0) {
                safeAssert("false", __FILE__, __LINE__, __PRETTY_FUNCTION__);
                return false;
            }
            l = tagStart;
            r = tagStart + tagLength - 1;
            SAFE_ASSERT(r <= nb);
            if (left) seq->flip();
        }
        if (l > kept) l = kept;  // a one-base read when the left clip lies beyond the bases
        if (r < l) r = l;
        seq->setClipPoints(l, r);
    }
    seq->accno.clear();
    seq->accno.append(s.name);
    return cut;
}

bool SeqFile::readFastaSequence(Sequence* seq, uint64_t offset, uint64_t size, uint64_t qualOffset,
                                uint64_t qualSize, int, uint16_t&, bool, bool, bool bases, bool quals, bool, bool,
                                bool, unsigned char* pagebuf, bool pagebufHasQual) {
    if (!fastaReader) return false;  // only while the process is exiting
    fastaReader->readSequence(seq, offset, size, bases, pagebuf);
    if (hasQual() && quals) {
        unsigned char* q = pagebuf;
        if (pagebufHasQual) {
            SAFE_ASSERT(pagebuf);
            q = pagebuf ? pagebuf + size : nullptr;
        }
        fastaReader->readScores(seq, qualOffset, qualSize, q);
    }
    return false;
}

bool SeqFile::readFastqSequence(Sequence* seq, uint64_t offset, uint64_t size, uint64_t, uint64_t, int, uint16_t&,
                                bool, bool, bool bases, bool quals, bool, bool, bool, unsigned char* pagebuf, bool) {
    if (!fastqReader) return false;  // only while the process is exiting
    fastqReader->readSequence(seq, offset, size, bases, quals, pagebuf);
    const InputFile::FastqAccnoType t = inputFile->fastqAccnoType;
    if (t == InputFile::SRAJOV_ACCNO || t == InputFile::SRA_ACCNO) {
        const char pair = inputFile->getSRAPairNumberFromFile();
        if (pair == '1' || pair == '2') {
            if (!endsWithPairSuffix(seq->accno)) {
                seq->accno.append('/');
                seq->accno.append(pair);
            }
            if (t == InputFile::SRAJOV_ACCNO && pair == '1') seq->flip();
        }
    }
    return false;
}
