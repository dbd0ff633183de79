/*
 * Reads sequence entries from a FASTA file and their scores from an optional quality file. Entries
 * come in file order through readNext and readNextQualAndTell, or by byte offset through
 * readSeqAndTell, readQualAndTell, readSequence and readScores; the last two fetch small entries
 * in one read. An entry ends where the next '>' line is met, so that line and its offset are kept
 * for the following call. Bases are stored before annotations and scores, because trim points and
 * score counts are checked against their length. Parsing shares one scratch, so readers must not
 * run in parallel.
 */
#include "reads/FastaReader.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "util/Failure.h"
#include "reads/SeqUtil.h"
#include "reads/TextLineSource.h"
#include "project/InputFile.h"
#include "util/Util.h"

char FastaReader::convertChar[256];
int FastaReader::char2mask[256];

namespace {
constexpr uint64_t kOneReadLimit = 99999;    // entries up to this size are read in one pread
// Must stay above kOneReadLimit by at least one byte: readScores puts a NUL right after the bytes
// it has read, at index 99999 for the largest entry.
constexpr size_t kEntryBufSize = 100100;
// The score buffer grows by a fixed step, not by doubling: 10000, 60000, 110000 and so on.
constexpr size_t kScoreStart = 10000, kScoreStep = 50000;
// The most bases (or scores) an entry can hold; no line of an accepted entry is longer.
constexpr size_t kMaxLine = size_t(INT_MAX) - 2;

// Process-wide scratch of the reader (one thread at a time).
struct FastaScratch {
    char* line = nullptr;
    size_t lineCap = 0;
    stringbuffer nextDesc{1000};
    // Takes the bases when the caller passes no buffer of its own; the next read through any
    // reader overwrites it.
    stringbuffer bases{10000};
    stringbuffer name{1000}, value{1000};
    stringbuffer qualNextDesc{1000};
    unsigned char entry[kEntryBufSize];
};

FastaScratch& scratch() {
    static FastaScratch* s = new FastaScratch();  // kept until the process ends
    return *s;
}

// Opens path for reading at byte start and keeps its base name in name; null (after die with
// failFmt, path for its %s) when it cannot be opened.
FILE* openAt(const std::string& path, uint64_t start, std::string& name, const char* failFmt) {
    const size_t slash = path.rfind('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    FILE* f = fopen(path.c_str(), "r");
    if (!f) {
        die(failFmt, path.c_str());
        return nullptr;
    }
    // The caller must set its own position counter to the same start, as the constructor does with
    // filePos and qualFilePos, or the reported offsets would be shifted.
    if (start != 0) fseeko(f, off_t(start), SEEK_SET);
    return f;
}

// Skips to the first '>' line, counting the lines read; keeps it in desc and its byte offset in
// descOffset. A file without one, or ending at it, dies with noDescFmt (file name for its %s).
bool findFirstDescLine(TextLineSource& src, int& linesBefore, stringbuffer& desc, uint64_t& descOffset,
                       const char* noDescFmt, const std::string& file) {
    const char* line = nullptr;
    size_t len = 0;
    for (;;) {
        // Taken before the line is read, so that a match reports where its '>' stands and not
        // where the following line begins.
        const uint64_t before = *src.pos;
        if (!src.next(line, len)) break;
        ++linesBefore;
        if (line[0] != '>') continue;
        if (src.atFileEnd()) break;
        setWithoutNewline(desc, line, len);
        descOffset = before;
        return true;
    }
    die(noDescFmt, file.c_str());
    return false;
}

// The next line of the entry; false at its end, with the next description line in nextDesc and
// its byte offset in nextOffset (the end of the data when there is none).
inline bool nextBodyLine(TextLineSource& src, const char*& line, size_t& len, stringbuffer& nextDesc,
                         uint64_t& nextOffset) {
    const uint64_t before = *src.pos;
    if (!src.next(line, len)) {
        nextOffset = *src.pos;
        return false;
    }
    if (line[0] != '>') return true;
    nextOffset = before;
    setWithoutNewline(nextDesc, line, len);
    return false;
}

// Reads digits up to the first other character, so "12-340" gives 12. Text that does not begin
// with a digit gives 0, which the trim code treats as a missing point.
int leadingNumber(const char* s) {
    long v = 0;
    while (isdigit(static_cast<unsigned char>(*s)) && v < 1000000000L) v = v * 10 + (*s++ - '0');
    return int(v);
}
// Starts reading one entry at off: of the stream f (moved there, pos kept in step) when text is
// null, else of text itself. Returns the end of the text (size bytes, or up to its NUL when size
// is 0), null for the stream.
const char* startEntryAt(FILE* f, uint64_t off, uint64_t& pos, const char* text, uint64_t size) {
    if (text) return size > 0 ? text + size : text + strlen(text);
    if (f) {
        fseeko(f, off_t(off), SEEK_SET);
        pos = off;
    }
    return nullptr;
}
}  // namespace

// The comma expression runs the fill as part of initializing a local static, so the first
// constructor pays for it and later ones find the tables ready.
void FastaReader::initMask() {
    // Thread-safe one-time fill.
    static const bool filled = (SeqUtil::fillReadBaseTables(convertChar, char2mask), true);
    (void)filled;
}

FastaReader::FastaReader(InputFile* file, uint64_t start, uint64_t qualStart) {
    initMask();
    fp = openAt(file->getPath(), start, fileName, "Error:  Unable to open fasta file: %s\n");
    // openAt has already called die, so this return matters when die comes back: the reader is
    // then left without a stream or a score buffer.
    if (!fp) return;
    filePos = start;
    if (file->hasQual()) {
        qfp = openAt(file->getQualPath(), qualStart, qualFileName, "Error:  Unable to open qual file: %s\n");
        if (!qfp) return;
        qualFilePos = qualStart;
        // Set after the quality file has opened; readQualAndTell gives up at once without it, and
        // so does readScores when it gets no text.
        hasQualFile = true;
    }
    scoreCapacity = kScoreStart;
    scores = static_cast<unsigned char*>(safeMalloc(scoreCapacity));
    // Entries of a reference file keep their description unparsed when their bases are read, so a
    // "trim=" there sets no clip points. A call with readBases false parses it all the same.
    parseAnnotations = !file->isRefSeq();
    resetAnnot();
}

FastaReader::~FastaReader() {
    if (fp) fclose(fp);
    if (qfp) fclose(qfp);
    safeFree(scores);
}

void FastaReader::setFileReadMode(bool random) {
    setReadModeForFile(fp, random);
    setReadModeForFile(qfp, random);
}

void FastaReader::doFileReadAdvise(uint64_t off, uint64_t size, uint64_t qOff, uint64_t qSize, bool willNeed) {
    // Advice is given for sizes that readSequence and readScores fetch in one read; larger entries
    // go through the buffered stream instead.
    if (size >= 1 && size <= kOneReadLimit) doAdviseForFileRead(fp, off, size, willNeed);
    if (qfp && qSize >= 1 && qSize <= kOneReadLimit) doAdviseForFileRead(qfp, qOff, qSize, willNeed);
}

// INTNULL marks a number the description did not give; parseDescriptionLine tests for it to fall
// back to the whole read. Direction 255 likewise differs from both 'F' and 'R'. The description
// text is not cleared here because the parser assigns it right after this call.
void FastaReader::resetAnnot() {
    annot.trimStart = INTNULL;
    annot.trimEnd = INTNULL;
    annot.scfPoints = INTNULL;
    annot.phd.clear();
    annot.scf.clear();
    annot.library.clear();
    annot.templateName.clear();
    annot.direction = char(255);
}

void FastaReader::chkVal(const stringbuffer& name, const stringbuffer& value) {
    // An empty value, as in "phd= scf=x", gets a warning and no more; parsing goes on and stores
    // the empty value.
    if (value.getLen() == 0)
        warn("Warning: Invalid %s annotation for accno '%s' in file: %s\n", name.c_str(), accno.c_str(),
             fileName.c_str());
}

void FastaReader::printAnnot() {
    printf("Seq: [%s]\n", accno.c_str());
    printf("\t trim: [%d..%d] \n", annot.trimStart, annot.trimEnd);
    printf("\t phd: [%s] \n", annot.phd.c_str());
    printf("\t scf: [%s] \n", annot.scf.c_str());
    printf("\t scfpoints: [%d] \n", annot.scfPoints);
    printf("\t template: [%s] \n", annot.templateName.c_str());
    printf("\t library: [%s] \n", annot.library.c_str());
    printf("\t dir: [%d] \n", int(annot.direction));
}

// Splits the text after the accession into key=value words and fills annot from them. Returns
// false for an empty description, for one with nothing after the accession, and for bad trim
// points; seq then gets neither annotations nor clip points. applyTrim also switches on the
// warnings about malformed values, so a call with false still fills annot but is quieter.
bool FastaReader::parseDescriptionLine(Sequence* seq, bool applyTrim) {
    const char* d = descLine.c_str();
    const int n = descLine.getLen();
    if (n == 0) return false;
    // Index 0 holds the '>', so the accession starts at 1.
    int i = 1;
    while (i < n && !isWs(d[i])) ++i;  // the accession
    while (i < n && isWs(d[i])) ++i;
    if (i >= n) return false;

    resetAnnot();
    int e = n;
    while (e > i && isWs(d[e - 1])) --e;
    annot.description.assign(d + i, size_t(e - i));

    // The length comes from the bases already in seq, so a caller that wants trim points checked
    // must store the bases first. Without seq it is 0.
    const int readLen = seq ? seq->bases.seqlen : 0;
    FastaScratch& s = scratch();
    const char* t = annot.description.c_str();
    const int tn = int(annot.description.size());
    // keyStart follows the last blank, so a key is the text between it and '='. In "trim=5-200
    // dir=fwd" the '=' at 4 gives key "trim" and a value ending at the blank at 10; that blank
    // then moves keyStart to 11, where "dir" begins.
    int keyStart = 0;
    for (int k = 0; k < tn; ++k) {
        if (isWs(t[k])) {
            keyStart = k + 1;
            continue;
        }
        if (t[k] != '=') continue;
        s.name.assign(t + keyStart, t + k);
        int v = k + 1;
        while (v < tn && !isWs(t[v])) ++v;
        s.value.assign(t + k + 1, t + v);
        const char* key = s.name.c_str();
        const char* val = s.value.c_str();
        const bool known = !strcmp(key, "trim") || !strcmp(key, "phd") || !strcmp(key, "scf") ||
                           !strcmp(key, "template") || !strcmp(key, "library") || !strcmp(key, "scfpoints") ||
                           !strcmp(key, "dir");
        if (known) chkVal(s.name, s.value);
        if (!strcmp(key, "trim")) {
            const char* dash = strchr(val, '-');
            if (applyTrim && (!isdigit(static_cast<unsigned char>(val[0])) || !dash ||
                              !isdigit(static_cast<unsigned char>(dash[1]))))
                warn("Warning: Non-digit character '%s' appears in '%s' annotation for accno '%s' in file: %s\n", val,
                     key, accno.c_str(), fileName.c_str());
            int ts = leadingNumber(val);
            // With 150 bases, "trim=5-200" becomes 5 to 150 after the clamp below, "trim=0-80"
            // becomes 1 to 80, and "trim=5" becomes 5 to 150. Start and end must differ:
            // "trim=7-7" is refused.
            int te = dash ? leadingNumber(dash + 1) : 0;  // no end point: the whole read
            if (ts == 0) ts = 1;
            if (te == 0) te = readLen;
            // A start beyond the bases would put the clip outside the read.
            if (ts >= te || ts < 1 || (readLen > 0 && ts > readLen)) {
                die("Error:  Invalid trim points %d and %d for sequence %s of length %d in file:  %s\n", ts, te,
                    accno.c_str(), readLen, fileName.c_str());
                return false;
            }
            if (te > readLen) {
                if (applyTrim) {
                    // The count runs over the life of the reader: the first nine cases are each
                    // reported, the tenth brings one summary, and later ones are clamped silently.
                    ++trimWarnCount;
                    if (trimWarnCount < 10)
                        warn("Warning:  End trim point %d for sequence %s is longer than its length %d, in file:  %s\n",
                             te, accno.c_str(), readLen, fileName.c_str());
                    else if (trimWarnCount == 10)
                        warn("Warning:  Many sequences in file contain out-of-range trimpoints:  %s\n",
                             fileName.c_str());
                }
                te = readLen;
            }
            annot.trimStart = ts;
            annot.trimEnd = te;
        } else if (!strcmp(key, "phd")) {
            annot.phd = val;
        } else if (!strcmp(key, "scf")) {
            annot.scf = val;
        } else if (!strcmp(key, "template")) {
            annot.templateName = val;
        } else if (!strcmp(key, "library")) {
            annot.library = val;
        } else if (!strcmp(key, "scfpoints")) {
            if (applyTrim && !isdigit(static_cast<unsigned char>(val[0])))
                warn("Warning: Non-digit character '%s' appears in '%s' annotation for accno '%s' in file: %s\n", val,
                     key, accno.c_str(), fileName.c_str());
            annot.scfPoints = leadingNumber(val);
        } else if (!strcmp(key, "dir")) {
            // In effect the first letter decides, so "forward" and "F" both give 'F'. An unknown
            // value leaves the direction at the unset 255.
            if (!strcmp(val, "fwd") || val[0] == 'F' || val[0] == 'f')
                annot.direction = 'F';
            else if (!strcmp(val, "rev") || val[0] == 'R' || val[0] == 'r')
                annot.direction = 'R';
            else if (applyTrim)
                warn("Warning: Unknown value '%s' appears in '%s' annotation for accno '%s' in file: %s\n", val, key,
                     accno.c_str(), fileName.c_str());
        }
        // The loop's ++k then lands on the blank after the value, or on the end. Any further '='
        // inside the value has been passed over, so "a=b=c" is one pair with value "b=c".
        k = v - 1;
        keyStart = v;
    }
    if (seq) seq->setSeqAnnot(annot);

    int start = annot.trimStart, end = annot.trimEnd;
    // Without a trim annotation the clip covers the whole read, 1-based with both ends included.
    if (start == INTNULL || end == INTNULL) {
        start = 1;
        end = readLen;
    }
    // end is 0 when the read has no bases, and there is nothing to clip then. Annotations were
    // handed over above regardless of applyTrim.
    if (seq && applyTrim && end > 0) seq->setClipPoints(start, end);
    return true;
}

uint64_t FastaReader::readNextAndTell(Sequence* seq, stringbuffer* basesOut, std::vector<std::pair<int, int>>* upperRuns,
                                      bool readBases, bool applyTrim, unsigned char* text) {
    const char* t = reinterpret_cast<const char*>(text);
    // A text is taken up to its NUL; a null text continues from where the file was left.
    return readNextBounded(seq, basesOut, upperRuns, readBases, applyTrim, t, t ? t + strlen(t) : nullptr);
}

void FastaReader::readNext(Sequence* seq, bool readBases, bool applyTrim) {
    readNextAndTell(seq, nullptr, nullptr, readBases, applyTrim, nullptr);
}

uint64_t FastaReader::readNextBounded(Sequence* seq, stringbuffer* basesOut,
                                      std::vector<std::pair<int, int>>* upperRuns, bool readBases, bool applyTrim,
                                      const char* text, const char* textEnd) {
    FastaScratch& s = scratch();
    // The source is built anew on each call; what must survive between calls, the file position
    // and the line buffer, lives outside it and is passed by address.
    TextLineSource src{text ? nullptr : fp, &filePos, &s.line, &s.lineCap, text, textEnd, kMaxLine,
                       "Error:  Invalid fasta file format (line too long):  %s\n", fileName.c_str()};
    const char* line = nullptr;
    size_t len = 0;

    // 1. The first description line.
    if (numLinesBeforeFirst == 0 &&
        !findFirstDescLine(src, numLinesBeforeFirst, descLine, offset,
                           "Error:  Invalid fasta file format (no beginning '>' found in file):  %s\n", fileName))
        return 0;
    // descLine is empty once the last entry has been read, so another sequential call ends here;
    // the caller has to stop at the last entry.
    if (descLine.getLen() == 0 || descLine[0] != '>') {
        fatal("Error:  No '>' found at beginning of FASTA description line:  %s\n", descLine.c_str());
        return 0;
    }
    accno = firstWord(descLine.c_str(), size_t(descLine.getLen()));
    if (seq) {
        seq->accno.clear();
        seq->accno.append(accno.c_str());
    }
    // The body is left unread and descLine stays in place, so a following call with readBases true
    // still delivers this same entry. The returned 0 is not an offset here.
    if (!readBases) {
        parseDescriptionLine(seq, applyTrim);
        return 0;
    }

    stringbuffer& out = basesOut ? *basesOut : s.bases;
    out.clear();
    ++numEntries;
    int runStart = -1;
    uint64_t nextOffset = 0;
    // Stays empty if the data ends without another '>' line, which leaves descLine empty as well
    // at the end of this call.
    s.nextDesc.clear();
    while (nextBodyLine(src, line, len, s.nextDesc, nextOffset)) {
        for (size_t k = 0; k < len; ++k) {
            const unsigned char c = static_cast<unsigned char>(line[k]);
            const char b = convertChar[c];
            // Skipped characters are dropped before the run logic, so they take no position and do
            // not split a run that continues on the next line.
            if (b == '*') continue;
            if (upperRuns) {
                if (char2mask[c] == 1) {
                    if (runStart < 0) runStart = out.getLen();
                } else if (runStart >= 0) {
                    // Runs are 1-based, inclusive positions in the output: a run over output
                    // indexes 2 to 4 has runStart 2 and is closed when the length is 5, giving (3,
                    // 5).
                    upperRuns->push_back(std::make_pair(runStart + 1, out.getLen()));
                    runStart = -1;
                }
            }
            out.append(b);
        }
    }
    // A run that reaches the last base has no later character to close it.
    if (upperRuns && runStart >= 0) upperRuns->push_back(std::make_pair(runStart + 1, out.getLen()));

    if (out.getLen() == 0)
        warn("Warning:  Invalid fasta file format (no sequence for description):  %s\n", descLine.c_str());
    if (!basesOut && seq) seq->setSequence(out.getLen(), out.c_str());
    // Must come after setSequence, since trim points are measured against the length stored in
    // seq.
    if (parseAnnotations && seq) parseDescriptionLine(seq, applyTrim);

    // Saved before offset moves on to the next entry. A text has no place in the file, so it
    // reports 0.
    const uint64_t entryOffset = text ? 0 : offset;
    offset = nextOffset;
    lastDescLine = descLine;
    descLine = s.nextDesc;
    return entryOffset;
}

// Jumps to an entry by offset and drops the kept description and line count, which forces a new
// search for '>' from there. For the file, size is not used and the entry runs to the next '>'
// line; for a text, size sets its end. Sequential reading afterwards goes on from the new place.
uint64_t FastaReader::readSeqAndTell(uint64_t off, uint64_t size, Sequence* seq, stringbuffer* basesOut,
                                     bool readBases, bool applyTrim, unsigned char* text) {
    const char* t = reinterpret_cast<const char*>(text);
    const char* end = startEntryAt(fp, off, filePos, t, size);
    descLine.clear();
    numLinesBeforeFirst = 0;
    numEntries = 0;
    return readNextBounded(seq, basesOut, nullptr, readBases, applyTrim, t, end);
}

std::pair<uint64_t, uint64_t> FastaReader::readSeqAndTell(uint64_t off, uint64_t size, uint64_t qOff, uint64_t qSize,
                                                          Sequence* seq, stringbuffer* basesOut, bool readBases,
                                                          bool applyTrim) {
    const uint64_t a = readSeqAndTell(off, size, seq, basesOut, readBases, applyTrim, nullptr);
    uint64_t b = 0;
    // The scores come second because they are compared with what the first call put in seq.
    // applyTrim is passed as check here, so with false a differing accession is accepted.
    if (readBases) b = readQualAndTell(qOff, qSize, seq, applyTrim, nullptr);
    return std::make_pair(a, b);
}

uint64_t FastaReader::readQualAndTell(uint64_t off, uint64_t size, Sequence* seq, bool check, unsigned char* text) {
    if (!hasQualFile) return 0;
    const char* t = reinterpret_cast<const char*>(text);
    const char* end = startEntryAt(qfp, off, qualFilePos, t, size);
    qualDescLine.clear();
    numQualLinesBeforeFirst = 0;
    numQualEntries = 0;
    return readNextQualBounded(seq, check, t, end);
}

uint64_t FastaReader::readNextQualAndTell(Sequence* seq, bool check, unsigned char* text) {
    const char* t = reinterpret_cast<const char*>(text);
    return readNextQualBounded(seq, check, t, t ? t + strlen(t) : nullptr);
}

void FastaReader::growScores() {
    scoreCapacity += kScoreStep;
    // The scores gathered so far survive the move. One step is enough since callers add a single
    // score between capacity tests.
    scores = static_cast<unsigned char*>(safeRealloc(scores, scoreCapacity));
}

// Scores beyond the read's bases are dropped, so that each base keeps its own score after a flip;
// fewer scores than bases end the run. A record without bases takes the scores as they are.
void FastaReader::storeScores(Sequence* seq, int count, bool randomAccess) {
    if (!seq) return;
    const int nb = seq->bases.seqlen;
    if (nb > 0 && count != nb) {
        if (randomAccess) {
            printf("New read num scores differs from seq length (seq=%d scores=%d)\n", nb, count);
            fflush(stdout);
        }
        if (count < nb) {
            die("Error:  Number of quality scores (%d) for %s differs from raw seq length (%d):  %s\n", count,
                seq->accno.c_str(), nb, qualFileName.c_str());
            return;
        }
        // Waits for an answer when a person is at the terminal; a batch run carries on and drops
        // the surplus. With 100 bases and 103 scores, the first 100 are kept.
        if (randomAccess && isatty(STDIN_FILENO)) ask(stdout);
        count = nb;
    }
    seq->setQualityScores(count, scores);
}

// Works like readNextBounded, with its own position, line count and kept description, so the two
// files advance independently. Reading them in step is up to the caller, and check verifies it by
// comparing accessions and counts.
uint64_t FastaReader::readNextQualBounded(Sequence* seq, bool check, const char* text, const char* textEnd) {
    FastaScratch& s = scratch();
    TextLineSource src{text ? nullptr : qfp, &qualFilePos, &s.line, &s.lineCap, text, textEnd, kMaxLine,
                       "Error:  Invalid quality score file format (line too long):  %s\n", qualFileName.c_str()};
    const char* line = nullptr;
    size_t len = 0;

    // A nonzero count means an earlier call already left the next description in qualDescLine.
    if (numQualLinesBeforeFirst == 0 &&
        !findFirstDescLine(src, numQualLinesBeforeFirst, qualDescLine, qualOffset,
                           "Error:  Invalid quality score file format (no beginning '>' found in file):  %s\n",
                           qualFileName))
        return 0;
    if (qualDescLine.getLen() == 0 || qualDescLine[0] != '>') {
        fatal("Error:  No '>' found at beginning of quality score description line:  %s\n", qualDescLine.c_str());
        return 0;
    }
    const std::string qualAccno = firstWord(qualDescLine.c_str(), size_t(qualDescLine.getLen()));
    if (check && seq && qualAccno != seq->accno.c_str()) {
        die("Error:  accno %s appears next in fasta file, but %s appears next in qual file.\n", seq->accno.c_str(),
            qualAccno.c_str());
        return 0;
    }

    ++numQualEntries;
    int count = 0;
    uint64_t nextOffset = 0;
    s.qualNextDesc.clear();
    while (nextBodyLine(src, line, len, s.qualNextDesc, nextOffset)) {
        int digits = 0, val = 0;
        // The extra round at k == len acts as a blank, so a number at the very end of a line
        // without a newline is still stored.
        for (size_t k = 0; k <= len; ++k) {
            const char c = k < len ? line[k] : ' ';
            if (isdigit(static_cast<unsigned char>(c))) {
                val = val * 10 + (c - '0');
                // At most two digits are accepted, which keeps a score within 0 to 99 and inside
                // one byte. The test is on digits and not on value, so "007" is refused too.
                if (++digits == 3) {
                    // The whole number as written, however long.
                    const size_t first = k - 2;
                    size_t end = k + 1;
                    while (end < len && isdigit(static_cast<unsigned char>(line[end]))) ++end;
                    die("Error:  Invalid quality score '%.*s' in quality score file:  %s\n", int(end - first),
                        line + first, qualFileName.c_str());
                    return 0;
                }
            } else if (isWs(c) || c == '\0') {
                if (digits) {
                    // Keeps count within int, since it is raised once more below.
                    if (count == int(kMaxLine)) {  // more scores than an entry can have bases
                        die("Error:  Invalid quality score file format (entry too long):  %s\n",
                            qualFileName.c_str());
                        return 0;
                    }
                    if (size_t(count) >= scoreCapacity) growScores();
                    scores[count++] = static_cast<unsigned char>(val);
                }
                digits = val = 0;
            } else {
                die("Error:  Non-digit character '%c' appears in quality score file:  %s\n", c, qualFileName.c_str());
                return 0;
            }
        }
    }

    if (check && seq) {
        if (count == 0)
            warn("Warning:  Invalid quality score  file format (no scores for description):  %s\n",
                 qualDescLine.c_str());
        // Stricter than storeScores: with check on, surplus scores are an error too, and are not
        // cut off.
        if (count != seq->bases.seqlen) {
            die("Error:  Number of quality scores (%d) for %s differs from raw seq length (%d):  %s\n", count,
                seq->accno.c_str(), seq->bases.seqlen, qualFileName.c_str());
            return 0;
        }
    }
    storeScores(seq, count, false);

    const uint64_t entryOffset = text ? 0 : qualOffset;
    qualOffset = nextOffset;
    lastQualDescLine = qualDescLine;
    qualDescLine = s.qualNextDesc;
    return entryOffset;
}

void FastaReader::readSequence(Sequence* seq, uint64_t off, uint64_t size, bool readBases, unsigned char* text) {
    // Large entries, an unknown size of 0 and description-only reads go through the line reader;
    // the rest is handled in memory below. Either way descLine is overwritten, which is also where
    // readNext keeps its next entry, so the two styles do not mix on one reader.
    if (size < 1 || size > kOneReadLimit || !readBases) {
        readSeqAndTell(off, size, seq, nullptr, readBases, false, text);
        return;
    }
    FastaScratch& s = scratch();
    const char* b = reinterpret_cast<const char*>(text);
    if (!b) {
        if (!fp || !preadExact(fp, s.entry, size_t(size), off)) {
            die("Error:  Unable to read FASTA entry.\n");
            return;
        }
        b = reinterpret_cast<const char*>(s.entry);
    }
    const char* end = b + size;
    const char* nl = takeEntryDescLine(b, end, descLine, accno, seq);
    stringbuffer& out = s.bases;
    out.clear();
    // Without a newline there is no body, and the entry gets zero bases.
    for (const char* p = nl ? nl + 1 : end; p < end; ++p) {
        // The entry stops at a '>' that begins a line even if size reaches further; a '>' inside a
        // line does not end it.
        if (*p == '\n' && p + 1 < end && p[1] == '>') break;
        const char c = convertChar[static_cast<unsigned char>(*p)];
        if (c != '*') out.append(c);
    }
    if (seq) seq->setSequence(out.getLen(), out.c_str());
    // With applyTrim false the annotations reach seq, but no clip points are set.
    if (parseAnnotations) parseDescriptionLine(seq, false);
}

// Reads the scores of one entry in a single pass over memory, without comparing accessions. Sizes
// outside 1 to kOneReadLimit go to readQualAndTell with check off.
void FastaReader::readScores(Sequence* seq, uint64_t off, uint64_t numBytes, unsigned char* text) {
    if (!hasQualFile && !text) return;
    if (numBytes < 1 || numBytes > kOneReadLimit) {
        readQualAndTell(off, numBytes, seq, false, text);
        return;
    }
    FastaScratch& s = scratch();
    const char* b = reinterpret_cast<const char*>(text);
    if (!b) {
        if (!qfp || !preadExact(qfp, s.entry, size_t(numBytes), off)) {
            die("Error:  Unable to read FASTA entry.\n");
            return;
        }
        s.entry[numBytes] = '\0';
        b = reinterpret_cast<const char*>(s.entry);
    }
    const char* end = b + numBytes;
    const char* p = static_cast<const char*>(memchr(b, '\n', size_t(numBytes)));
    // Skips the description line; if no newline is found, p starts at the end and the count stays
    // 0.
    p = p ? p + 1 : end;
    int count = 0, digits = 0, val = 0;
    for (;; ++p) {
        // The end counts as a blank, so the last number is stored before the loop breaks. As in
        // readSequence, a newline followed by '>' ends the entry early.
        const bool atEnd = p >= end || (*p == '\n' && p + 1 < end && p[1] == '>');
        const char c = atEnd ? ' ' : *p;
        if (isdigit(static_cast<unsigned char>(c))) {
            val = val * 10 + (c - '0');
            if (++digits == 3) {
                // Collects the remaining digits for the message; the bound on val keeps it below
                // 1000000000 and so within int.
                while (p + 1 < end && isdigit(static_cast<unsigned char>(p[1])) && val < 100000000)
                    val = val * 10 + (*++p - '0');
                die("Error:  Invalid quality score '%d' in quality score file:  %s\n", val, qualFileName.c_str());
                return;
            }
        } else if (isWs(c) || c == '\0') {
            if (digits) {
                if (size_t(count) >= scoreCapacity) growScores();
                scores[count++] = static_cast<unsigned char>(val);
            }
            digits = val = 0;
        } else {
            printf("Non-digit character '%c':  pos=%d  numBytes=%u  offset=%u\n%.*s", c, int(p - b),
                   unsigned(numBytes), unsigned(off), int(numBytes), b);
            fflush(stdout);
            if (isatty(STDIN_FILENO)) ask(stdout);
            die("Error:  Non-digit character '%c' appears in quality score file:  %s\n", c, qualFileName.c_str());
            return;
        }
        if (atEnd) break;
    }
    // Passing true makes a mismatch get reported on stdout before surplus scores are dropped or a
    // shortage ends in die.
    storeScores(seq, count, true);
}
