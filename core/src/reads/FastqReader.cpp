#include "reads/FastqReader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "util/Failure.h"
#include "reads/SeqUtil.h"
#include "project/InputFile.h"
#include "util/IntNull.h"
#include "reads/Sequence.h"
#include "reads/TextLineSource.h"
#include "util/Util.h"

char FastqReader::convertChar[256];
int FastqReader::char2mask[256];

namespace {
constexpr uint64_t kOneReadLimit = 99999;
constexpr size_t kEntryBufSize = 100100;
constexpr size_t kScoreStart = 10000, kScoreStep = 50000;
constexpr size_t kBlockBytes = 1 << 19;  // one positional read of the sequential walk
// No line of an entry the reader can read back (kEntryBufSize) is longer.
constexpr size_t kMaxLine = kEntryBufSize - 1;
const char* kLineTooLong = "Error:  Invalid fastq file format (line too long):  %s\n";

// Process-wide scratch of the reader (one thread at a time).
struct FastqScratch {
    char* line = nullptr;
    size_t lineCap = 0;
    std::vector<char> seq;  // converted bases of the entry being read
    stringbuffer nextDesc{1000};
    unsigned char entry[kEntryBufSize];
    FastqScratch() { seq.reserve(10000); }
};

FastqScratch& scratch() {
    static FastqScratch* s = new FastqScratch();  // kept until the process ends
    return *s;
}

/// Bases of a sequence line through the conversion table ('*' entries skipped); returns the
/// count written to dst. Runs of plain A, C, G and T (which the table keeps as they are) are
/// copied 16 at a time.
size_t convertBases(const char* src, size_t len, char* dst, const char* table) {
    size_t n = 0, k = 0;
#if defined(__SSE2__)
    const __m128i A = _mm_set1_epi8('A'), C = _mm_set1_epi8('C'), G = _mm_set1_epi8('G'), T = _mm_set1_epi8('T');
    auto plain = [&](__m128i v) {
        return unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, A), _mm_cmpeq_epi8(v, C)),
                                                       _mm_or_si128(_mm_cmpeq_epi8(v, G), _mm_cmpeq_epi8(v, T)))));
    };
    for (; k + 16 <= len; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
        if (plain(v) != 0xffff) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n), v);
        n += 16;
    }
    // The plain run from k on within 16 characters (the last 16 when fewer remain, over ones
    // done): none was skipped yet, so output and input positions agree and the characters
    // are stored where they belong.
    if (k < len && len >= 16) {
        const size_t t = std::min(k, len - 16);
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + t));
        const unsigned run = unsigned(__builtin_ctz(~(plain(v) >> (k - t))));  // at most 16 - (k - t)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + t), v);
        n += run;
        k += run;
    }
#endif
    // Branch-free: every character is stored, and the count moves past all but '*'.
    for (; k < len; ++k) {
        const char b = table[static_cast<unsigned char>(src[k])];
        dst[n] = b;
        n += b != '*';
    }
    return n;
}

}  // namespace

void FastqReader::initMask() {
    // Thread-safe one-time fill.
    static const bool filled = (SeqUtil::fillReadBaseTables(convertChar, char2mask), true);
    (void)filled;
}

FastqReader::FastqReader(InputFile* file, uint64_t start, uint64_t) {
    initMask();
    const std::string p = file->getPath();
    const size_t slash = p.rfind('/');
    fileName = slash == std::string::npos ? p : p.substr(slash + 1);
    phred64 = file->fastqScoreType == InputFile::ILLUMINA_SCORES;
    // Scores of the signed character values, clamped to 0..64; white space is skipped.
    for (int c = 0; c < 256; ++c) {
        const char ch = char(c);
        int v = int(static_cast<signed char>(ch)) - (phred64 ? 64 : 33);
        v = v < 0 ? 0 : (v > 64 ? 64 : v);
        qualScore[c] = isWs(ch) ? 0xff : static_cast<unsigned char>(v);
    }
    scoreCapacity = kScoreStart;
    scores = static_cast<unsigned char*>(safeMalloc(scoreCapacity));
    resetAnnot();
    fp = fopen(p.c_str(), "r");
    if (!fp) {
        die("Error:  Unable to open fastq file: %s\n", p.c_str());
        return;
    }
    if (start != 0) fseeko(fp, off_t(start), SEEK_SET);
    filePos = start;
    blockFilePos = start;
}

FastqReader::~FastqReader() {
    if (fp) fclose(fp);
    safeFree(scores);
}

void FastqReader::resetAnnot() {
    trimStart = trimEnd = scfPoints = INTNULL;
    phd.clear();
    scf.clear();
    library.clear();
    templateName.clear();
    direction = char(255);
}

void FastqReader::chkVal(const stringbuffer& name, const stringbuffer& value) {
    if (value.getLen() == 0)
        warn("Warning: Invalid %s annotation for accno '%s' in file: %s\n", name.c_str(), accno.c_str(),
             fileName.c_str());
}

void FastqReader::printAnnot() {
    printf("Seq: [%s]\n", accno.c_str());
    printf("\t trim: [%d..%d] \n", trimStart, trimEnd);
    printf("\t phd: [%s] \n", phd.c_str());
    printf("\t scf: [%s] \n", scf.c_str());
    printf("\t scfpoints: [%d] \n", scfPoints);
    printf("\t template: [%s] \n", templateName.c_str());
    printf("\t library: [%s] \n", library.c_str());
    printf("\t dir: [%d] \n", int(direction));
}

void FastqReader::setFileReadMode(bool random) { setReadModeForFile(fp, random); }

void FastqReader::doFileReadAdvise(uint64_t off, uint64_t size, bool willNeed) {
    if (size >= 1 && size <= kOneReadLimit) doAdviseForFileRead(fp, off, size, willNeed);
}

int FastqReader::convertScores(const char* from, const char* to, unsigned char* out) const {
    int n = 0;
    const char* q = from;
#if defined(__SSE2__)
    // 16 characters at a time while none is white space or below it (all are 33..127):
    // the score is the character less the offset, at most 64.
    const __m128i space = _mm_set1_epi8(32), off = _mm_set1_epi8(char(phred64 ? 64 : 33)), top = _mm_set1_epi8(64);
    for (; to - q >= 16; q += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        if (_mm_movemask_epi8(_mm_cmpgt_epi8(v, space)) != 0xffff) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), _mm_min_epu8(_mm_subs_epu8(v, off), top));
        n += 16;
    }
    // The run of score characters from q on within 16, as in convertBases.
    if (q < to && to - from >= 16) {
        const char* t = std::min(q, to - 16);
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
        const unsigned ok = unsigned(_mm_movemask_epi8(_mm_cmpgt_epi8(v, space)));
        const int run = __builtin_ctz(~(ok >> (q - t)));  // at most 16 - (q - t)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (t - from)), _mm_min_epu8(_mm_subs_epu8(v, off), top));
        n += run;
        q += run;
    }
#endif
    // Branch-free: every character is stored, and the count moves past all but white space.
    for (; q < to; ++q) {
        const unsigned char v = qualScore[static_cast<unsigned char>(*q)];
        out[n] = v;
        n += v != 0xff;
    }
    return n;
}

bool FastqReader::nextFileLine(const char*& line, size_t& len) {
    if (block.empty()) block.resize(kBlockBytes + kMaxLine + 2);
    for (;;) {
        char* b = block.data() + blockBegin;
        const size_t avail = blockEnd - blockBegin;
        const char* nl = avail ? static_cast<const char*>(memchr(b, '\n', avail)) : nullptr;
        if (nl) {
            len = size_t(nl - b) + 1;
            if (len - 1 > kMaxLine) break;
            line = b;
            blockBegin += len;
            filePos += len;
            return true;
        }
        if (avail > kMaxLine) break;
        if (blockEof) {  // the last line, without a newline
            atEnd = true;
            if (avail == 0) return false;
            line = b;
            len = avail;
            blockBegin = blockEnd;
            filePos += len;
            return true;
        }
        // Keep the partial line at the front and read the next block behind it.
        memmove(block.data(), b, avail);
        blockBegin = 0;
        blockEnd = avail;
        const ssize_t r = pread(fileno(fp), block.data() + blockEnd, kBlockBytes, off_t(blockFilePos));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            blockEof = true;
        } else {
            blockEnd += size_t(r);
            blockFilePos += uint64_t(r);
        }
    }
    die(kLineTooLong, fileName.c_str());
    return false;
}

void FastqReader::growScores() {
    scoreCapacity += kScoreStep;
    scores = static_cast<unsigned char*>(safeRealloc(scores, scoreCapacity));
}

// Every base needs its score: fewer scores than bases end the run; scores beyond the bases are
// dropped, so that each base keeps its own score after a flip.
int FastqReader::checkedScoreCount(int numBases, int numScores) {
    if (numScores < numBases) {
        die("Error:  Number of quality scores (%d) for %s differs from raw seq length (%d):  %s\n", numScores,
            accno.c_str(), numBases, fileName.c_str());
        return 0;
    }
    return numBases;
}

std::pair<uint64_t, uint64_t> FastqReader::readNextAndTell(Sequence* seq, stringbuffer* basesOut,
                                                           std::vector<std::pair<int, int>>* upperRuns,
                                                           bool readEntry, bool, unsigned char* text) {
    FastqScratch& s = scratch();
    const char* t = reinterpret_cast<const char*>(text);
    TextLineSource src{nullptr, &filePos, &s.line, &s.lineCap, t, t ? t + strlen(t) : nullptr,
                       kMaxLine, kLineTooLong, fileName.c_str()};
    // Lines from the text when given, else from the file's blocks.
    auto next = [&](const char*& l, size_t& n) { return t ? src.next(l, n) : fp && nextFileLine(l, n); };
    const char* line = nullptr;
    size_t len = 0;

    if (numLinesBeforeFirst == 0) {
        const uint64_t before = filePos;
        if (!next(line, len) || line[0] != '@' || (!t && atEnd)) {
            die("Error:  Invalid fastq file format (no beginning '@' found in file):  %s\n", fileName.c_str());
            return std::make_pair(0, 0);
        }
        ++numLinesBeforeFirst;
        setWithoutNewline(descLine, line, len);
        offset = before;
    }
    if (descLine.getLen() == 0 || descLine[0] != '@') {
        fatal("Error:  No '@' found at beginning of Fastq description line:  %s\n", descLine.c_str());
        return std::make_pair(0, 0);
    }
    accno = firstWord(descLine.c_str(), size_t(descLine.getLen()));
    if (seq) {
        seq->accno.clear();
        seq->accno.append(accno.c_str());
    }
    if (!readEntry) return std::make_pair(0, 0);

    std::vector<char>& out = s.seq;
    out.clear();
    ++numEntries;
    enum { SEQ, PLUS, QUAL, NEXT } state = SEQ;
    size_t numScores = 0;
    int runStart = -1;
    uint64_t nextOffset = 0;
    bool foundNext = false;
    s.nextDesc.clear();
    while (!foundNext) {
        const uint64_t before = filePos;
        if (!next(line, len)) break;
        switch (state) {
        case SEQ:
            if (line[0] == '@' || line[0] == '+') {
                die("Error:  Invalid fastq file format (sequence line began with '%c' for entry):  %s\n", line[0],
                    descLine.c_str());
                return std::make_pair(0, 0);
            }
            if (!upperRuns) {
                const size_t n = out.size();
                out.resize(n + len + 16);
                out.resize(n + convertBases(line, len, out.data() + n, convertChar));
            } else {
                size_t n = out.size();
                out.resize(n + len + 1);
                char* dst = out.data();
                for (size_t k = 0; k < len; ++k) {
                    const unsigned char c = static_cast<unsigned char>(line[k]);
                    const char b = convertChar[c];
                    if (b == '*') continue;
                    if (upperRuns) {
                        if (char2mask[c] == 1) {
                            if (runStart < 0) runStart = int(n);
                        } else if (runStart >= 0) {
                            upperRuns->push_back(std::make_pair(runStart + 1, int(n)));
                            runStart = -1;
                        }
                    }
                    dst[n++] = b;
                }
                out.resize(n);
            }
            state = PLUS;
            break;
        case PLUS:
            if (line[0] != '+') {
                die("Error:  Invalid fastq file format ('+' line not found as third line of entry):  %s\n",
                    descLine.c_str());
                return std::make_pair(0, 0);
            }
            state = QUAL;
            break;
        case QUAL:
            while (numScores + len > scoreCapacity) growScores();
            numScores += size_t(convertScores(line, line + len, scores + numScores));
            state = NEXT;
            break;
        case NEXT:
            if (line[0] != '@') {
                die("Error:  Invalid fastq file format (multiple lines used in entry):  %s\n", descLine.c_str());
                return std::make_pair(0, 0);
            }
            nextOffset = before;
            setWithoutNewline(s.nextDesc, line, len);
            foundNext = true;
            break;
        }
    }
    if (!foundNext) nextOffset = filePos;
    const int numBases = int(out.size());
    if (upperRuns && runStart >= 0) upperRuns->push_back(std::make_pair(runStart + 1, numBases));
    if (basesOut) {
        basesOut->clear();
        if (numBases) basesOut->assign(out.data(), out.data() + numBases);
    }
    if (numBases == 0)
        warn("Error:  Invalid fastq file format (no sequence for description):  %s\n", descLine.c_str());
    // Both counts are bounded by the line limit.
    if (numScores != size_t(numBases))
        warn("New read num scores differs from seq length (seq=%d scores=%d):  %s\n", numBases, int(numScores),
             descLine.c_str());
    const int keep = checkedScoreCount(numBases, int(numScores));
    if (!basesOut && seq) {
        out.push_back('\0');
        seq->setSequence(numBases, out.data());
        seq->setQualityScores(keep, scores);
    }

    const uint64_t entryOffset = offset;
    offset = nextOffset;
    lastDescLine = descLine;
    descLine = s.nextDesc;
    return std::make_pair(entryOffset, nextOffset - entryOffset);
}

void FastqReader::readSequence(Sequence* seq, uint64_t off, uint64_t size, bool readBases, bool readQuals,
                               unsigned char* text) {
    FastqScratch& s = scratch();
    const char* b = reinterpret_cast<const char*>(text);
    if (!b) {
        // The entry must fit the entry buffer (with room for a terminator).
        if (!fp || size < 1 || size >= kEntryBufSize || !preadExact(fp, s.entry, size_t(size), off)) {
            die("Error:  Unable to read Fastq entry.\n");
            return;
        }
        s.entry[size] = '\0';
        b = reinterpret_cast<const char*>(s.entry);
    }
    const char* end = b + size;
    const char* nl = takeEntryDescLine(b, end, descLine, accno, seq);

    // Sequence: up to the '\n' that begins the plus line.
    const char* p = nl ? nl + 1 : end;
    const char* seqEnd = p;  // the '\n' before the plus line, or the end of the entry
    for (;;) {
        const char* n = seqEnd < end ? static_cast<const char*>(memchr(seqEnd, '\n', size_t(end - seqEnd))) : nullptr;
        if (!n) {
            seqEnd = end;
            break;
        }
        if (n + 1 < end && n[1] == '+') {
            seqEnd = n;
            break;
        }
        seqEnd = n + 1;
    }
    // Grown only, so that no entry fills the scratch before converting into it.
    std::vector<char>& out = s.seq;
    if (out.size() < size_t(seqEnd - p) + 16) out.resize(size_t(seqEnd - p) + 16);
    char* dst = out.data();
    const int numBases = int(convertBases(p, size_t(seqEnd - p), dst, convertChar));
    p = seqEnd;
    dst[numBases] = '\0';
    if (readBases && seq) seq->setSequence(numBases, dst);
    if (!readQuals) return;

    // Qualities: after the plus line, to the end of the entry.
    const char* plusEnd = p < end ? static_cast<const char*>(memchr(p + 1, '\n', size_t(end - p - 1))) : nullptr;
    if (!plusEnd) {
        die("Error:  Unable to read Fastq entry.\n");
        return;
    }
    // Straight into the read when it has room for a score per character (as many as the
    // conversion may store); the read keeps as many as it has bases.
    if (seq && size_t(end - plusEnd - 1) <= size_t(std::max(0, seq->qualCapacity))) {
        const int numScores = convertScores(plusEnd + 1, end, seq->quals);
        seq->numQualityScores = std::max(0, checkedScoreCount(numBases, numScores));
        return;
    }
    while (size_t(end - plusEnd) > scoreCapacity) growScores();
    const int numScores = convertScores(plusEnd + 1, end, scores);
    const int keep = checkedScoreCount(numBases, numScores);
    if (seq) seq->setQualityScores(keep, scores);
}
