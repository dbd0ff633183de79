/*
 * Loads gene, SNP, target and transcript tables into lists of AnnotatedRegion, one set of lists
 * per reference, and answers questions about them. A reader opens the file through openFile, turns
 * accessions into reference indexes with findSeqId, converts positions to 1-based closed intervals
 * where needed, adds regions, and finally calls setupList, which the searches depend on. The
 * readers share one open file handle. When a targeted region file is configured, the targets have
 * to be loaded before genes and SNPs, because both are filtered against them.
 */
#include "annotation/SequenceAnnotator.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstring>
#include <ios>
#include <set>
#include <sys/types.h>

#include "project/Context.h"
#include "util/FileProgressCounter.h"
#include "util/Failure.h"
#include "util/InputFileStream.h"
#include "util/IntNull.h"
#include "util/Logger.h"
#include "annotation/ProdNameParser.h"
#include "annotation/RefLinkParser.h"
#include "readstore/SeqCache.h"
#include "annotation/TranscriptAnnotationsReader.h"
#include "util/Util.h"
#include "util/stringbuffer.h"

namespace {

// Lines longer than this arrive from fgets in pieces, each judged as a line.
const int kLineChunk = SequenceAnnotator::LINE_SIZE - 1;

// One unsigned number in "%u" form (leading white space, '+', digits, any trailing text).
// A negative number or one beyond 32 bits is refused rather than wrapped.
bool scanUnsigned(const char* text, unsigned int& out) {
    const char* p = text;
    while (isspace((unsigned char)*p)) ++p;
    if (*p == '+') ++p;
    if (*p < '0' || *p > '9') return false;
    uint64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (unsigned)(*p - '0');
        // Testing after every digit also keeps v small enough that the next multiplication by 10
        // cannot overflow 64 bits.
        if (v > 0xFFFFFFFFull) return false;
    }
    out = (unsigned int)v;
    return true;
}

// Largest 0-based file start that still has a 1-based counterpart.
const unsigned int kMaxZeroBasedStart = 0xFFFFFFFEu;

// A run of decimal digits as an unsigned 32-bit number; false when it does not fit.
bool digitsToUnsigned(const std::string& text, size_t from, size_t to, unsigned int& out) {
    // The caller must have checked that from..to holds digits only, as nothing is tested here. The
    // limit test inside the loop stops a long run before v can wrap.
    uint64_t v = 0;
    for (size_t i = from; i < to; ++i) {
        v = v * 10 + (unsigned)(text[i] - '0');
        if (v > 0xFFFFFFFFull) return false;
    }
    out = (unsigned int)v;
    return true;
}

bool overlapsSpan(unsigned int s, unsigned int e, unsigned int rs, unsigned int re) {
    // One contains the other, or an end of [s, e] lies inside [rs, re].
    return (rs <= s && e <= re) || (s <= rs && re <= e) || (rs <= s && s <= re) ||
           (rs <= e && e <= re);
}

// A reference's accession as text ("" for an id without one).
std::string accnoOf(const SeqCache* store, int seqId) {
    // Building a std::string from a null pointer is undefined, so null is turned into empty text
    // first.
    const char* accno = store->getAccno(seqId);
    return accno ? accno : "";
}

}  // namespace

// All the indexes move together, so the columns keep their places relative to each other. The
// early return matters because the line check may call this for one line after another.
void SequenceAnnotator::GeneColumns::dropBinColumn() {
    if (!hasBinColumn()) return;
    for (int* idx : {&accnoIndex, &chrNameIndex, &strandIndex, &txStartIndex, &txEndIndex,
                     &cdsStartIndex, &cdsEndIndex, &exonCountIndex, &exonStartsIndex,
                     &exonEndsIndex, &geneNameIndex, &exonFramesIndex})
        --*idx;
}

// Creates an empty set of lists for each reference and maps accessions to indexes. In cDNA mapping
// the accessions are stored in upper case, the form findSeqId looks up in that mode; otherwise a
// repeated accession ends the program.
SequenceAnnotator::SequenceAnnotator(SeqCache* seqCache_)
    : seqCache(seqCache_), annotFile(nullptr), lastSeqId(INTNULL) {
    project = seqCache ? seqCache->getContext() : nullptr;
    const int numRefs = seqCache ? seqCache->getNumRefSeq() : 0;
    const bool cdnaMapping = isCdnaMapping();
    seqList.reserve(numRefs);
    for (int i = 0; i < numRefs; ++i) {
        seqList.push_back(new AnnotatedSeq());
        std::string accno = accnoOf(seqCache, i);
        if (cdnaMapping) {
            // The first reference keeps an accession that occurs twice.
            toUpperCase(accno);
            accnoIdMap.emplace(accno, i);
            continue;
        }
        if (!accnoIdMap.emplace(accno, i).second)
            die("Error:  Reference accession %s is used by more than one reference sequence.\n",
                accno.c_str());
    }
    // Has to come last, as it is derived from the finished accnoIdMap.
    buildCaselessIndex();
}

// The region lists hold plain pointers and the annotator owns the regions, so pointers handed out
// by the getters end with it.
SequenceAnnotator::~SequenceAnnotator() {
    closeFile();
    for (AnnotatedSeq* seq : seqList) {
        if (!seq) continue;
        for (AnnotRegionList* list : {&seq->targetedList, &seq->transcriptList,
                                      &seq->variationList, &seq->extendedTargetList})
            for (AnnotatedRegion* r : *list) delete r;
        delete seq;
    }
}

// Without a context the answer is false, so a true result also tells the caller that the context
// is not null.
bool SequenceAnnotator::isCdnaMapping() const {
    Context* ctx = context();
    return ctx && ctx->projectType == 0 && ctx->cDNAMode;
}

SequenceAnnotator::AnnotatedSeq* SequenceAnnotator::getAnnotatedSequence(int seqId) {
    SAFE_ASSERT(0 <= seqId && seqId < (int)seqList.size());
    SAFE_ASSERT(seqList.at(seqId) != __null);
    return seqList.at(seqId);
}

void SequenceAnnotator::buildCaselessIndex() {
    // The first key in byte order of each case-folded accession, as a walk of accnoIdMap
    // with strcasecmp would find it.
    caselessIds.clear();
    for (const auto& e : accnoIdMap) {
        std::string folded = e.first;
        for (char& c : folded) c = (char)tolower((unsigned char)c);
        // emplace keeps the first of several accessions that differ in case only: with "CHRA" and
        // "chrA", a lookup of "chra" gives the id of "CHRA", which sorts first.
        caselessIds.emplace(folded, e.second);
    }
}

// Returns the reference index of an accession, or INTNULL when there is none. Outside cDNA mapping
// the case-blind index is tried first, and a search through all accessions follows only if
// bySubstring is set.
int SequenceAnnotator::findSeqId(std::string accno, bool bySubstring) {
    // Tables often name the same reference on many lines in a row, and this answers those without
    // a lookup. Only successful lookups are remembered, so an unknown accession does not push out
    // the last good one.
    if (accno == lastAccno) return lastSeqId;
    if (isCdnaMapping()) {
        toUpperCase(accno);
        auto it = accnoIdMap.find(accno);
        if (it == accnoIdMap.end()) return INTNULL;
        lastAccno = accno;
        lastSeqId = it->second;
        return it->second;
    }
    int id = INTNULL;
    std::string folded = accno;
    for (char& c : folded) c = (char)tolower((unsigned char)c);
    auto exact = caselessIds.find(folded);
    if (exact != caselessIds.end()) {
        id = exact->second;
    } else if (bySubstring) {
        // The first match in map order wins when several accessions contain the text.
        for (const auto& e : accnoIdMap) {
            if (caseStrStr(e.first.c_str(), accno.c_str())) {
                id = e.second;
                break;
            }
        }
    }
    if (id == INTNULL) return INTNULL;
    lastAccno = accno;
    lastSeqId = id;
    return id;
}

// Annotates the whole reference, 1..length, using the same text as the first and second annotation
// field. The list is not set up here.
void SequenceAnnotator::setGeneName(int seqId, int length, int type, const std::string& text) {
    if (length < 1) return;  // an empty reference has no interval to annotate
    AnnotatedSeq* seq = getAnnotatedSequence(seqId);
    seq->transcriptList.add(
        new AnnotatedRegion(seqId, 1, (unsigned)length, 0, 0, type, text, text, "", "", "", ""));
}

Gene SequenceAnnotator::getGene(int seqId) {
    const int length = seqCache->getSeqLength(seqId);
    std::vector<AnnotatedRegion*> found;
    if (length >= 1)
        getAnnotatedSequence(seqId)->transcriptList.findOverlaps(seqId, 1, (unsigned)length, found);
    Gene gene;
    // Just one overlapping region identifies the gene. With none, or with several, the accession
    // stands in for both name and id.
    if (found.size() == 1) {
        const AnnotatedRegion* r = found.front();
        gene.name = r->getGeneAnnotation(AnnotatedRegion::GENE_NAME);
        gene.id = r->getGeneAnnotation(AnnotatedRegion::GENE_ID);
        gene.txDescription = r->getGeneAnnotation(AnnotatedRegion::TX_DESCRIPTION);
        gene.description = r->getGeneAnnotation(AnnotatedRegion::GENE_DESCRIPTION);
    } else {
        gene.name = accnoOf(seqCache, seqId);
        gene.id = gene.name;
    }
    return gene;
}

bool SequenceAnnotator::postReadCheck(const std::string&, int, int) {
    return false;
}

// ---------------------------------------------------------------------------------------------
// Shared reader operations.

bool SequenceAnnotator::openFile(const std::string& path) {
    // annotFile is shared by the readers, so a second open would lose the first handle. After a
    // failed open it is null and isFileOpen should be read as closed.
    SAFE_ASSERT(!isFileOpen());
    annotFile = fopen(path.c_str(), "r");
    return annotFile != nullptr;
}

// May be called with no file open. Resetting the pointer prevents a second fclose from the
// destructor.
void SequenceAnnotator::closeFile() {
    if (annotFile) fclose(annotFile);
    annotFile = nullptr;
}

// Returns false for lines to be ignored: blank ones and those with '#' as their very first
// character. Otherwise it moves the cursor past leading white space and cuts the line end in the
// caller's buffer.
bool SequenceAnnotator::trimSpaces(char** cursor) {
    char* p = *cursor;
    if (p[0] == '#') return false;
    while (*p && isspace((unsigned char)*p)) ++p;
    if (!*p) return false;
    size_t n = strlen(p);
    while (n > 1 && p[n - 1] == '\n') p[--n] = '\0';
    *cursor = p;
    return true;
}

bool SequenceAnnotator::countBadLine(int& numBad, const char* manyFmt) {
    ++numBad;
    if (numBad <= 10) return true;
    if (numBad == 11) warn("%s", manyFmt);
    return false;
}

// lineFmt has to take the path as %s and then the line number as %d.
void SequenceAnnotator::badLine(int& numBad, const char* lineFmt, const char* manyFmt,
                                const std::string& path, int lineNo) {
    if (countBadLine(numBad, manyFmt)) warn(lineFmt, path.c_str(), lineNo);
}

// Positions are 1-based, so with length 100 an end of 100 fits and 101 does not. Only the end is
// tested; the start is the caller's concern.
bool SequenceAnnotator::beyondReference(int seqId, unsigned int end) const {
    const int length = seqCache ? seqCache->getSeqLength(seqId) : 0;
    return length > 0 && end > (unsigned)length;  // 0: length not recorded, nothing to check
}

// Shares the numBad limit with badLine. Call it only after beyondReference returned true: that
// implies a seqCache, which is used here without a test.
void SequenceAnnotator::outsideReference(int& numBad, const char* manyFmt,
                                         const std::string& path, int lineNo, int seqId,
                                         unsigned int start, unsigned int end) {
    if (!countBadLine(numBad, manyFmt)) return;
    warn("Warning:  Interval %u..%u lies outside reference %s (length %d):  %s, line #%d.  "
         "Skipping...\n",
         start, end, accnoOf(seqCache, seqId).c_str(), seqCache->getSeqLength(seqId),
         path.c_str(), lineNo);
}

// ---------------------------------------------------------------------------------------------
// Gene tables.

bool SequenceAnnotator::checkGoldenPathGeneFileLine(const std::vector<std::string>& cols,
                                                    unsigned int& cdsStart, unsigned int& cdsEnd,
                                                    unsigned int& txStart, unsigned int& txEnd) {
    // Checks one gene line and reads its four positions, still as written in the file. It also
    // settles the column layout: a letter in the first column means an accession and no bin column
    // in front.
    if (cols.empty()) return false;
    for (char c : cols[0]) {
        if (isalpha((unsigned char)c)) {
            columns.dropBinColumn();  // a transcript accession: no bin column, for good
            break;
        }
    }
    // One size test is enough for the four columns only as long as cdsEndIndex is the highest of
    // their indexes.
    if ((int)cols.size() < columns.cdsEndIndex + 1) return false;
    // Reading stops at the first number that fails, so the outputs may be used only when the
    // result is true.
    return scanUnsigned(cols[columns.cdsStartIndex].c_str(), cdsStart) &&
           scanUnsigned(cols[columns.cdsEndIndex].c_str(), cdsEnd) &&
           scanUnsigned(cols[columns.txStartIndex].c_str(), txStart) &&
           scanUnsigned(cols[columns.txEndIndex].c_str(), txEnd);
}

// Tests whether the start of a file looks like a gene table. A file with no data lines passes, and
// one that cannot be opened fails. The dropped bin column stays in effect for the later read.
bool SequenceAnnotator::checkGoldenPathGeneFile(const std::string& path) {
    if (!openFile(path)) return false;
    std::vector<std::string> cols;
    unsigned int cdsStart, cdsEnd, txStart, txEnd;
    bool ok = true;
    for (int lineNo = 1; fgets(line, kLineChunk + 1, annotFile); ++lineNo) {
        char* text = line;
        if (!trimSpaces(&text)) continue;
        cols.clear();
        split(text, '\t', cols, false);
        if (!checkGoldenPathGeneFileLine(cols, cdsStart, cdsEnd, txStart, txEnd)) {
            ok = false;
            break;
        }
        if (lineNo > 1000) break;
    }
    closeFile();
    return ok;
}

bool SequenceAnnotator::checkGoldenPathRefLinkFile(const std::string& path) {
    if (!openFile(path)) return false;
    std::vector<std::string> cols;
    unsigned int v;
    bool ok = true;
    for (int lineNo = 1; fgets(line, kLineChunk + 1, annotFile); ++lineNo) {
        char* text = line;
        if (!trimSpaces(&text)) continue;
        cols.clear();
        split(text, '\t', cols, false);
        // A refLink line must have exactly eight columns, the last four of them numbers. The loop
        // condition stops at the first one that is not.
        ok = cols.size() == 8;
        for (int i = 4; ok && i < 8; ++i) ok = scanUnsigned(cols[i].c_str(), v);
        if (!ok || lineNo > 1000) break;
    }
    closeFile();
    return ok;
}

// Turns the parallel lists of starts, ends and optional frames into exons. Start 99 with end 200
// becomes 100..200. Without frames each exon gets INTNULL as its frame.
bool SequenceAnnotator::parseExons(const std::string& starts, const std::string& ends,
                                   const std::string& frames, char sep, std::vector<Exon>& exons) {
    std::vector<std::string> s, e, f;
    split(starts.c_str(), sep, s, false);
    split(ends.c_str(), sep, e, false);
    if (!frames.empty()) split(frames.c_str(), sep, f, false);
    // The lists are read by a common index below, so unequal lengths must be refused here.
    if (s.empty() || s.size() != e.size() || (!f.empty() && f.size() != s.size())) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned int es, ee;
        int frame = INTNULL;
        if (!scanUnsigned(s[i].c_str(), es) || !scanUnsigned(e[i].c_str(), ee) ||
            es > kMaxZeroBasedStart)
            return false;
        if (!f.empty() && sscanf(f[i].c_str(), "%d", &frame) != 1) return false;
        // Exons are appended as they are read, so after a false result the vector may hold the
        // first few; the caller clears it before each line.
        exons.emplace_back(std::make_pair(es + 1, ee), frame);
    }
    return true;
}

// Adds one GENE_REGION per accepted transcript and one CDS_REGION per coding piece of its exons.
// Lines that fail are skipped and the rest is kept, but a single bad line makes the result false.
bool SequenceAnnotator::readGoldenPathGeneFile(const std::string& path) {
    static const char* const kBadLine =
        "Warning:  Unknown line format in gene annotation file:  %s, line #%d.  Skipping...\n";
    static const char* const kManyBad =
        "Warning:  Gene annotation file contains many lines with unknown formatting.\n";
    if (!openFile(path)) return false;
    // ctx may be null and is tested before use; referenceMode below is read only after
    // isCdnaMapping has returned true, which rules null out.
    Context* ctx = context();

    // Gene descriptions from the refLink and product-name tables beside the gene file.
    const bool withDescriptions =
        isCdnaMapping() && ctx->referenceMode == Context::REFERENCE_GENOME;
    std::map<std::string, TranscriptInfo> transcripts;
    std::map<std::string, ProdInfo> products;
    if (withDescriptions) {
        const std::string dir = TranscriptAnnotationsReader::dirName(path);
        InputFileStream refLink, prodNames;
        try {
            refLink.open(dir + "/refLink.txt", std::ios_base::in);
            prodNames.open(dir + "/productName.txt", std::ios_base::in);
            RefLinkParser(&refLink).parse(transcripts);
            ProdNameParser(&prodNames).parse(products);
        } catch (const std::ios_base::failure& e) {
            warn("Warning: %s\nGene descriptions will be unavailable\n", e.what());
            // Both tables are emptied, so a failure half way does not leave descriptions for only
            // some of the genes.
            transcripts.clear();
            products.clear();
        }
    }

    const bool hasTargets = ctx && !ctx->targetedRegionFile.empty();
    // INTNULL in the cache means that no target has been found yet. The lambda below updates these
    // variables from line to line.
    int cacheId = INTNULL;
    unsigned int cacheStart = (unsigned)INTNULL, cacheEnd = (unsigned)INTNULL;
    auto inTargets = [&](int seqId, unsigned s, unsigned e) {
        return !hasTargets || isInTargetedRegion(seqId, s, e, cacheId, cacheStart, cacheEnd);
    };

    int numBad = 0, knownGenes = 0, loadedGenes = 0, cdsRegions = 0;
    std::vector<std::string> cols;
    std::vector<Exon> exons;
    // A reference, not a copy: checkGoldenPathGeneFileLine may shift the indexes while the file is
    // being read, and the new values must be seen here.
    const GeneColumns& c = columns;
    for (int lineNo = 1; fgets(line, kLineChunk + 1, annotFile); ++lineNo) {
        char* text = line;
        if (!trimSpaces(&text)) continue;
        cols.clear();
        split(text, '\t', cols, false);
        unsigned int cdsStart, cdsEnd, txStart, txEnd;
        if (!checkGoldenPathGeneFileLine(cols, cdsStart, cdsEnd, txStart, txEnd)) {
            badLine(numBad, kBadLine, kManyBad, path, lineNo);
            continue;
        }
        // Counted before the reference is looked up, so the total in the final message includes
        // genes on references that are not loaded.
        ++knownGenes;
        const int seqId = findSeqId(cols[c.chrNameIndex], false);
        if (seqId == INTNULL) continue;
        // Adding 1 to the largest unsigned value would wrap to 0, so such a start is refused
        // first.
        if (cdsStart > kMaxZeroBasedStart || txStart > kMaxZeroBasedStart) {
            badLine(numBad, kBadLine, kManyBad, path, lineNo);  // no 1-based start
            continue;
        }
        // The file counts starts from 0 and excludes the end. Adding 1 to the start alone gives a
        // closed 1-based interval: 99, 200 becomes 100..200, still 101 bases.
        cdsStart += 1;
        txStart += 1;
        // Lines off target leave here, so the checks that follow do not report them as bad.
        if (!inTargets(seqId, txStart, txEnd)) continue;

        // The exon columns follow cdsEnd; a short line, a reversed transcript or a count
        // that is no integer cannot make regions.
        int exonCount = 0;
        if ((int)cols.size() <= c.exonEndsIndex || !str2int(cols[c.exonCountIndex], exonCount) ||
            txStart > txEnd) {
            badLine(numBad, kBadLine, kManyBad, path, lineNo);
            continue;
        }
        if (beyondReference(seqId, txEnd)) {
            outsideReference(numBad, kManyBad, path, lineNo, seqId, txStart, txEnd);
            continue;
        }
        const int strand = cols[c.strandIndex] == "-" ? 1 : 0;
        // The gene name is read only when the frames column exists, which relies on geneNameIndex
        // being below exonFramesIndex.
        const bool hasFrames = (int)cols.size() > c.exonFramesIndex;
        const std::string geneName = hasFrames ? cols[c.geneNameIndex] : std::string();
        std::string description;
        if (withDescriptions) {
            // Two steps lead to the description: accession to product key, then key to product
            // name. If either is missing, the description stays empty.
            auto t = transcripts.find(cols[c.accnoIndex]);
            if (t != transcripts.end()) {
                auto p = products.find(t->second.prodKey);
                if (p != products.end()) description = p->second.productName;
            }
        }
        AnnotatedSeq* seq = getAnnotatedSequence(seqId);
        seq->transcriptList.add(new AnnotatedRegion(seqId, txStart, txEnd, strand, 0,
                                                    AnnotatedRegion::GENE_REGION, geneName, "",
                                                    "", description, "", ""));
        // The gene region is already in the list at this point, so a line whose exons turn out
        // unusable is counted as bad but still leaves its gene.
        ++loadedGenes;

        exons.clear();
        const std::string frames = hasFrames ? cols[c.exonFramesIndex] : std::string();
        if (!parseExons(cols[c.exonStartsIndex], cols[c.exonEndsIndex], frames, ',', exons) ||
            exonCount != (int)exons.size()) {
            badLine(numBad, kBadLine, kManyBad, path, lineNo);
            continue;
        }
        const AnnotatedRegion::Interval cds(cdsStart, cdsEnd);
        for (const Exon& exon : exons) {
            // A negative frame marks an exon without coding sequence; it is passed over and not
            // counted as bad.
            if (exon.second < 0) continue;
            // Keeps the coding part of the exon: 100..200 with a coding range of 150..400 gives
            // 150..200.
            AnnotatedRegion::Interval piece = AnnotatedRegion::getIntersection(exon.first, cds);
            if (piece.first == (unsigned)INTNULL && piece.second == (unsigned)INTNULL) continue;
            // Each piece is tested again, since a transcript can reach a target that some of its
            // exons miss.
            if (!inTargets(seqId, piece.first, piece.second)) continue;
            // A reversed piece or a frame outside 0..2 cannot be a coding region.
            if (piece.second < piece.first || exon.second > 2) {
                badLine(numBad, kBadLine, kManyBad, path, lineNo);
                continue;
            }
            if (beyondReference(seqId, piece.second)) {
                outsideReference(numBad, kManyBad, path, lineNo, seqId, piece.first, piece.second);
                continue;
            }
            seq->transcriptList.add(new AnnotatedRegion(seqId, piece.first, piece.second, strand,
                                                        exon.second, AnnotatedRegion::CDS_REGION,
                                                        geneName, "", "", "", "", ""));
            ++cdsRegions;
        }
    }
    closeFile();
    // Sorting waits until every line is in. It runs before the check for bad lines, so the regions
    // that were loaded can be searched even when the result is false.
    for (AnnotatedSeq* seq : seqList)
        if (seq) seq->transcriptList.setupList();
    if (numBad > 0) return false;
    if (ctx && ctx->logger)
        ctx->logger->print("  -> %d of %d known genes, %d exon CDS regions.\n", loadedGenes,
                           knownGenes, cdsRegions);
    return true;
}

bool SequenceAnnotator::readGoldenPathAccnoFile(const std::string& path) {
    if (!openFile(path)) return false;
    closeFile();
    return true;
}

// ---------------------------------------------------------------------------------------------
// SNP tables.

bool SequenceAnnotator::readGoldenPathSnpFile(const std::string& path) {
    // Adds one VARIATION_REGION per SNP line whose reference is known and, if targets are set,
    // that touches one. As with genes, a bad line is skipped and makes the final result false.
    static const char* const kBadLine =
        "Warning:  Unknown line format in snp annotation file:  %s, line #%d.  Skipping...\n";
    static const char* const kManyBad =
        "Warning:  Snp annotation file contains many lines with unknown formatting.\n";
    if (!openFile(path)) return false;
    Context* ctx = context();
    Logger* log = ctx ? ctx->logger : nullptr;
    FileProgressCounter progress(annotFile, 10);
    const bool hasTargets = ctx && !ctx->targetedRegionFile.empty();
    int cacheId = INTNULL;
    unsigned int cacheStart = (unsigned)INTNULL, cacheEnd = (unsigned)INTNULL;

    int numBad = 0, numValid = 0, numLoaded = 0;
    const int kMaxCols = 26;
    // Columns past the array are counted but not stored. Only lines of 18 or 26 columns go on, so
    // the entries used later are set.
    char* col[kMaxCols + 1];
    for (int lineNo = 1; fgets(line, kLineChunk + 1, annotFile); ++lineNo) {
        progress.msg(log, (uint64_t)ftello(annotFile));
        char* text = line;
        if (!trimSpaces(&text)) continue;

        // Cut the buffer in place at every tab; a tab at the end gives an empty last column.
        int n = 0;
        // The column pointers lead into the line buffer and hold until the next fgets overwrites
        // it.
        char* p = text;
        for (;;) {
            if (n <= kMaxCols) col[n] = p;
            ++n;
            char* tab = strchr(p, '\t');
            if (!tab) break;
            *tab = '\0';
            p = tab + 1;
        }
        unsigned int chromStart, chromEnd;
        if ((n != 18 && n != 26) || !scanUnsigned(col[2], chromStart) ||
            !scanUnsigned(col[3], chromEnd)) {
            badLine(numBad, kBadLine, kManyBad, path, lineNo);
            continue;
        }
        ++numValid;
        const int seqId = findSeqId(col[1], false);
        if (seqId == INTNULL) continue;
        // chromEnd + 1 is taken only when chromEnd <= chromStart, so this bounds both.
        if (chromStart > kMaxZeroBasedStart) {
            badLine(numBad, kBadLine, kManyBad, path, lineNo);
            continue;
        }
        // A zero-length entry becomes a single position: 100, 100 gives 101..101, and so does 100,
        // 101. A truly reversed one such as 100, 90 gives 101..91 and is refused below.
        const unsigned int start = chromStart + 1;
        const unsigned int end = chromEnd > chromStart ? chromEnd : chromEnd + 1;
        // start > end is still possible here, and isInTargetedRegion handles it. With targets set,
        // a reversed line that touches none is therefore dropped without a warning.
        if (hasTargets && !isInTargetedRegion(seqId, start, end, cacheId, cacheStart, cacheEnd))
            continue;
        const int strand = col[6][0] == '-' ? 1 : 0;
        if (start > end) {
            badLine(numBad, kBadLine, kManyBad, path, lineNo);
            continue;
        }
        if (beyondReference(seqId, end)) {
            outsideReference(numBad, kManyBad, path, lineNo, seqId, start, end);
            continue;
        }
        // Column 9 arrives as the third text, which the constructor reverse-complements for strand
        // 1: "A/G" on '-' is stored as "T/C".
        getAnnotatedSequence(seqId)->variationList.add(
            new AnnotatedRegion(seqId, start, end, strand, 0, AnnotatedRegion::VARIATION_REGION,
                                col[4], col[8], col[9], "", "", ""));
        ++numLoaded;
    }
    closeFile();
    progress.clearMsg(log);
    for (AnnotatedSeq* seq : seqList)
        if (seq) seq->variationList.setupList();
    if (numBad == 0 && log) log->print("\r  -> %d of %d SNPs.\n", numLoaded, numValid);
    // The lists are complete now, so their spare capacity can be given back.
    for (AnnotatedSeq* seq : seqList)
        if (seq) seq->variationList.shrink_to_fit();
    return numBad == 0;
}

// ---------------------------------------------------------------------------------------------
// Targeted regions.

bool SequenceAnnotator::parseRegionString(const std::string& text, int& seqId,
                                          unsigned int& start, unsigned int& end,
                                          std::string& accno) {
    // Parses "accno:start-end" from the back, so the accession itself may contain ':' or '-':
    // "x:y-1:5-9" gives accession "x:y-1" and 5..9.
    const size_t len = text.size();
    if (len >= 1000) return false;
    auto isDigit = [&text](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
    // Trailing digits: the end; then '-'.
    size_t i = len;
    while (i > 0 && isDigit(i - 1)) --i;
    if (i == len || i == 0 || text[i - 1] != '-') return false;
    const size_t endFrom = i;
    // Digits before the '-': the start; then ':'.
    size_t dash = i - 1;
    size_t j = dash;
    while (j > 0 && isDigit(j - 1)) --j;
    if (j == dash || j == 0 || text[j - 1] != ':') return false;
    const size_t colon = j - 1;
    if (colon == 0) return false;  // the accession needs at least one character
    if (!digitsToUnsigned(text, j, dash, start) || !digitsToUnsigned(text, endFrom, len, end))
        return false;
    accno = text.substr(0, colon);
    // An unknown accession still counts as well formed: the result is true with seqId INTNULL, and
    // accno tells the caller which name to report.
    seqId = findSeqId(accno, false);
    return true;
}

// Takes either the path of a region file or a single region string; whatever opens as a file is
// treated as one. Unknown accessions, or no usable region at all, end the program, while malformed
// lines in a file are skipped and make the result false.
bool SequenceAnnotator::readTargetedRegionsOption(const std::string& option) {
    static const char* const kBadLine =
        "Warning:  Unknown line format in targeted regions file:  %s, line #%d.  Skipping...\n";
    static const char* const kManyBad =
        "Warning:  Targeted regions file contains many lines with unknown formatting.\n";
    // Gathers unknown accessions without repeats, so that one message can name them all.
    std::set<std::string> unmatched;
    int numRegions = 0, numBad = 0;
    int64_t totalBases = 0;

    // lineNo 0: the setting itself is the region string.
    auto addRegion = [&](int seqId, unsigned int a, unsigned int b, int lineNo) {
        // The ends may come in either order: 900 and 100 give 100..900.
        const unsigned int lo = a < b ? a : b, hi = a < b ? b : a;
        // Positions are 1-based and must lie on the reference where its length is known.
        if (lo == 0 || beyondReference(seqId, hi)) {
            // A bad region given directly in the setting is fatal, whereas in a file only its line
            // is skipped.
            if (lineNo == 0)
                die("Error:  Targeted region outside its reference sequence:  %s\n",
                    option.c_str());
            if (lo == 0)
                badLine(numBad, kBadLine, kManyBad, option, lineNo);
            else
                outsideReference(numBad, kManyBad, option, lineNo, seqId, lo, hi);
            return;
        }
        getAnnotatedSequence(seqId)->targetedList.add(new AnnotatedRegion(
            seqId, lo, hi, 0, 0, AnnotatedRegion::TARGET_REGION, "", "", "", "", "", ""));
        ++numRegions;
        // 64 bits, since the sum over many regions can pass the int range. Overlapping regions are
        // counted once each.
        totalBases += (int64_t)hi - lo + 1;
    };

    int seqId;
    unsigned int start, end;
    std::string accno;
    if (openFile(option)) {
        stringbuffer buf(1000);
        std::vector<std::string> cols;
        for (int lineNo = 1; buf.getline(annotFile); ++lineNo) {
            const char* text = buf.c_str();
            while (*text && isspace((unsigned char)*text)) ++text;
            std::string entry(text);
            if (!entry.empty() && entry.back() == '\n') entry.pop_back();
            if (entry.empty() || entry[0] == '#') continue;

            // Three layouts are tried in turn: region string, four columns, GFF. A line that fits
            // one is finished there, and one that fits none is reported as bad.
            if (parseRegionString(entry, seqId, start, end, accno)) {
                if (seqId == INTNULL)
                    unmatched.insert(accno);
                else
                    addRegion(seqId, start, end, lineNo);
                continue;
            }
            cols.clear();
            split(entry.c_str(), '\t', cols, false);
            // Four columns: accession, start, end, name.
            if (cols.size() == 4 && scanUnsigned(cols[1].c_str(), start) &&
                scanUnsigned(cols[2].c_str(), end)) {
                // Positions are used as written here, without the +1 that gene and SNP starts get.
                seqId = findSeqId(cols[0], false);
                if (seqId == INTNULL)
                    unmatched.insert(cols[0]);
                else
                    addRegion(seqId, start, end, lineNo);
                continue;
            }
            // GFF: accession, source "NGS", feature, start, end, ...
            if ((cols.size() == 8 || cols.size() == 9) && cols[1] == "NGS" &&
                scanUnsigned(cols[3].c_str(), start) && scanUnsigned(cols[4].c_str(), end)) {
                if (cols[2] != "primary_target_region") continue;  // other NGS features
                seqId = findSeqId(cols[0], false);
                if (seqId == INTNULL)
                    unmatched.insert(cols[0]);
                else
                    addRegion(seqId, start, end, lineNo);
                continue;
            }
            badLine(numBad, kBadLine, kManyBad, option, lineNo);
        }
        closeFile();
    } else {
        // The setting did not open as a file, so it has to be a region string.
        if (!parseRegionString(option, seqId, start, end, accno))
            die("Error:  Option does not match existing file or 'accno:#-#' string:  %s\n",
                option.c_str());
        if (seqId == INTNULL)
            unmatched.insert(accno);
        else
            addRegion(seqId, start, end, 0);
    }

    if (!unmatched.empty()) {
        std::string msg;
        for (const std::string& a : unmatched)
            msg += "Error:  Unknown reference accno in region file/string:  " + a + "\n";
        die("%s", msg.c_str());
    }
    if (numRegions == 0)
        die("Error:  No targeted regions found in file/string:  %s\n", option.c_str());
    // isInTargetedRegion and getTargetedRegions use binary search, so the lists must be sorted
    // before either is called.
    for (AnnotatedSeq* seq : seqList)
        if (seq) seq->targetedList.setupList();
    Context* ctx = context();
    if (ctx && ctx->logger)
        ctx->logger->print(numRegions == 1 ? "  -> %d targeted region, %" PRId64 " total bases.\n"
                                           : "  -> %d targeted regions, %" PRId64 " total bases.\n",
                           numRegions, totalBases);
    return numBad == 0;
}

// Tells whether an interval touches a target of its reference. The caller owns the three cache
// variables and passes them again on each call; they hold the last target hit, which neighbouring
// lines of a table often hit again.
bool SequenceAnnotator::isInTargetedRegion(int seqId, unsigned int start, unsigned int end,
                                           int& cacheSeqId, unsigned int& cacheStart,
                                           unsigned int& cacheEnd) {
    // A target of another reference must not match. Clearing cacheStart is enough, because
    // cacheEnd is read only when cacheStart is set.
    if (cacheSeqId != seqId) {
        cacheSeqId = seqId;
        cacheStart = (unsigned)INTNULL;
    }
    if (cacheStart != (unsigned)INTNULL && overlapsSpan(start, end, cacheStart, cacheEnd))
        return true;
    const AnnotRegionList& list = seqList.at(seqId)->targetedList;
    const AnnotatedRegion* hit = nullptr;
    if (start <= end) {
        // The list is set up: search near the interval instead of scanning it all.
        hit = list.findFirstOverlap(seqId, start, end);
    } else {
        // A reversed interval does not suit the ordered search, so each target is compared with
        // overlapsSpan.
        for (const AnnotatedRegion* r : list) {
            if (overlapsSpan(start, end, r->start, r->end)) {
                hit = r;
                break;
            }
        }
    }
    // A miss leaves the cached target in place, where it can still answer a later call.
    if (!hit) return false;
    cacheStart = hit->start;
    cacheEnd = hit->end;
    return true;
}

namespace {

void appendRegionsOf(const AnnotRegionList& list, int seqId, std::vector<AnnotatedRegion*>& out) {
    // Works only on a list sorted by seqId: the search finds the first region of the reference,
    // and the loop ends at the first of another.
    auto it = std::lower_bound(list.begin(), list.end(), 0,
                               AnnotRegionList::seqIdTestFnctr(seqId));
    for (; it != list.end() && (*it)->seqId == seqId; ++it) out.push_back(*it);
}

}  // namespace

// Appends to out without clearing it. The pointers still belong to the annotator and must not be
// deleted by the caller.
void SequenceAnnotator::getTargetedRegions(int seqId, std::vector<AnnotatedRegion*>& out) {
    appendRegionsOf(seqList.at(seqId)->targetedList, seqId, out);
}

void SequenceAnnotator::getExtendedTargetRegions(int seqId, std::vector<AnnotatedRegion*>& out) {
    appendRegionsOf(seqList.at(seqId)->extendedTargetList, seqId, out);
}

// Sums the widths, both ends included, so bases shared by two targets count twice. Widening end
// first keeps the arithmetic in 64 bits.
int64_t SequenceAnnotator::getNumTargetedRegionBases() {
    int64_t total = 0;
    for (const AnnotatedSeq* seq : seqList)
        if (seq)
            for (const AnnotatedRegion* r : seq->targetedList)
                total += (int64_t)r->end - r->start + 1;
    return total;
}

// ---------------------------------------------------------------------------------------------
// Transcript tables and the debug dump.

void SequenceAnnotator::readTranscriptAnnotationsData(const std::string& path) {
    TranscriptAnnotationsReader reader(path, context());
    // An empty accession ends the loop.
    for (std::string accno = reader.nextAccno(); !accno.empty(); accno = reader.nextAccno()) {
        const int seqId = findSeqId(accno, false);
        if (seqId == INTNULL) continue;
        const int length = seqCache->getSeqLength(seqId);
        if (length < 1) continue;  // an empty reference has no interval to annotate
        // The region spans the whole reference, which is where getGene searches. A second row for
        // the same reference would make getGene fall back to the accession.
        getAnnotatedSequence(seqId)->transcriptList.add(new AnnotatedRegion(
            seqId, 1, (unsigned)length, 0, 0, AnnotatedRegion::MRNA_REGION,
            reader.getGeneName(accno), reader.getGeneId(accno), reader.getTxDescription(accno),
            reader.getGeneDescription(accno), "", ""));
    }
    for (AnnotatedSeq* seq : seqList)
        if (seq) seq->transcriptList.setupList();
}

// Prints the regions to standard output, as tab-separated rows or as nested blocks. INTNULL as
// seqId selects all references. filter 0 prints the three lists, 1 transcripts, 2 variations;
// another value selects no list.
void SequenceAnnotator::printAnnotations(int seqId, bool tabular, int filter) {
    struct Sel {
        const char* label;
        // A pointer to member lets one loop print whichever list is chosen.
        AnnotRegionList AnnotatedSeq::*list;
    };
    static const Sel all[] = {{"TargetedRegion", &AnnotatedSeq::targetedList},
                              {"TranscriptRegion", &AnnotatedSeq::transcriptList},
                              {"VariationRegion", &AnnotatedSeq::variationList}};
    const Sel* from = all;
    const Sel* to = all;
    if (filter == 0) {
        to = all + 3;
    } else if (filter == 1) {
        from = all + 1;
        to = all + 2;
    } else if (filter == 2) {
        from = all + 2;
        to = all + 3;
    }
    if (!tabular) printf("SequenceAnnotator {\n");
    for (int i = 0; i < (int)seqList.size(); ++i) {
        if (seqId != INTNULL && i != seqId) continue;
        AnnotatedSeq* seq = seqList[i];
        if (!seq) continue;
        // The string has to outlive the loop below, because accno points into it.
        const std::string accnoText = accnoOf(seqCache, i);
        const char* accno = accnoText.c_str();
        if (!tabular) {
            printf("\tAnnotatedSeq {\n");
            printf("\t\tseqId = %d, %s;\n", i, accno);
        }
        for (const Sel* s = from; s != to; ++s) {
            for (const AnnotatedRegion* r : seq->*(s->list)) {
                std::string name = r->getGeneAnnotation(AnnotatedRegion::GENE_NAME);
                char dir = r->strand == 0 ? 'F' : 'R';
                if (tabular) {
                    printf("%d\t%s\t%s\t%s\t%s\t%d\t%s\t%d\t%u\t%u\t%c\t%d\t%d\n", i, accno,
                           s->label, "", name.c_str(), r->seqId, AnnotatedRegion::typeName(r->type),
                           (int)r->type, r->start, r->end, dir, (int)r->frame, r->windowStart);
                } else {
                    printf("\t\t%s%s {\n", s->label, "");
                    printf("\t\t\tname = %s;\n", name.c_str());
                    printf("\t\t\tsequence = %d, %d, %s %d;\n", r->seqId, (int)r->frame,
                           AnnotatedRegion::typeName(r->type), (int)r->type);
                    printf("\t\t\tregion   = %u..%u %c WS:%d;\n", r->start, r->end, dir,
                           r->windowStart);
                    printf("\t\t}\n");
                }
            }
        }
        if (!tabular) printf("\t}\n\n");
    }
    if (!tabular) printf("}\n");
}
