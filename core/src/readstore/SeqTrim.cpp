/*
 * Decides which part of a read to keep. Some trimmers work on the read alone, by quality, flow
 * values or Ns; the others look for known sequences, either by seed search in a set (a store, seed
 * tables and finders) or by aligning very short ones at both read ends, and cut the hits off the
 * range. The user's databases are loaded by initVectorDatabase, while built-in sets are made at
 * their first use. Ranges are 1-based and inclusive, except in trimAndScreenNs. Static buffers are
 * shared between calls, so calls must not overlap.
 */
#include "readstore/SeqTrim.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "align/DiffAlign.h"
#include "align/DiffUtil.h"
#include "overlap/Overlapper.h"
#include "overlap/SeedTable.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "readstore/SeqCache.h"
#include "reads/CompressedDNASet.h"
#include "reads/SeqUtil.h"
#include "reads/Sequence.h"
#include "util/Failure.h"
#include "util/Logger.h"
#include "util/stringbuffer.h"

const char* const BIRCH_PRIMER_SEQ = "CTGAGACACGCAACAGGGGATAGGCAAGGCACACAGGGGATAGG";
const char* const CEDAR_PRIMER_SEQ = "CTGAGACTGCCAAGGCACACAGGGGATAGG";
const char* const PUC19_SEQ =
    "TCGCGCGTTTCGGTGATGACGGTGAAAACCTCTGACACATGCAGCTCCCGGAGACGGTCACAGCTTGTCTGTAAGCGGATGCCGGGAGCAGACAAGCCCG"
    "TCAGGGCGCGTCAGCGGGTGTTGGCGGGTGTCGGGGCTGGCTTAACTATGCGGCATCAGAGCAGATTGTACTGAGAGTGCACCATATGCGGTGTGAAATA"
    "CCGCACAGATGCGTAAGGAGAAAATACCGCATCAGGCGCCATTCGCCATTCAGGCTGCGCAACTGTTGGGAAGGGCGATCGGTGCGGGCCTCTTCGCTAT"
    "TACGCCAGCTGGCGAAAGGGGGATGTGCTGCAAGGCGATTAAGTTGGGTAACGCCAGGGTTTTCCCAGTCACGACGTTGTAAAACGACGGCCAGTGAATT"
    "CGAGCTCGGTACCCGGGGATCCTCTAGAGTCGACCTGCAGGCATGCAAGCTTGGCGTAATCATGGTCATAGCTGTTTCCTGTGTGAAATTGTTATCCGCT"
    "CACAATTCCACACAACATACGAGCCGGAAGCATAAAGTGTAAAGCCTGGGGTGCCTAATGAGTGAGCTAACTCACATTAATTGCGTTGCGCTCACTGCCC"
    "GCTTTCCAGTCGGGAAACCTGTCGTGCCAGCTGCATTAATGAATCGGCCAACGCGCGGGGAGAGGCGGTTTGCGTATTGGGCGCTCTTCCGCTTCCTCGC"
    "TCACTGACTCGCTGCGCTCGGTCGTTCGGCTGCGGCGAGCGGTATCAGCTCACTCAAAGGCGGTAATACGGTTATCCACAGAATCAGGGGATAACGCAGG"
    "AAAGAACATGTGAGCAAAAGGCCAGCAAAAGGCCAGGAACCGTAAAAAGGCCGCGTTGCTGGCGTTTTTCCATAGGCTCCGCCCCCCTGACGAGCATCAC"
    "AAAAATCGACGCTCAAGTCAGAGGTGGCGAAACCCGACAGGACTATAAAGATACCAGGCGTTTCCCCCTGGAAGCTCCCTCGTGCGCTCTCCTGTTCCGA"
    "CCCTGCCGCTTACCGGATACCTGTCCGCCTTTCTCCCTTCGGGAAGCGTGGCGCTTTCTCATAGCTCACGCTGTAGGTATCTCAGTTCGGTGTAGGTCGT"
    "TCGCTCCAAGCTGGGCTGTGTGCACGAACCCCCCGTTCAGCCCGACCGCTGCGCCTTATCCGGTAACTATCGTCTTGAGTCCAACCCGGTAAGACACGAC"
    "TTATCGCCACTGGCAGCAGCCACTGGTAACAGGATTAGCAGAGCGAGGTATGTAGGCGGTGCTACAGAGTTCTTGAAGTGGTGGCCTAACTACGGCTACA"
    "CTAGAAGAACAGTATTTGGTATCTGCGCTCTGCTGAAGCCAGTTACCTTCGGAAAAAGAGTTGGTAGCTCTTGATCCGGCAAACAAACCACCGCTGGTAG"
    "CGGTGGTTTTTTTGTTTGCAAGCAGCAGATTACGCGCAGAAAAAAAGGATCTCAAGAAGATCCTTTGATCTTTTCTACGGGGTCTGACGCTCAGTGGAAC"
    "GAAAACTCACGTTAAGGGATTTTGGTCATGAGATTATCAAAAAGGATCTTCACCTAGATCCTTTTAAATTAAAAATGAAGTTTTAAATCAATCTAAAGTA"
    "TATATGAGTAAACTTGGTCTGACAGTTACCAATGCTTAATCAGTGAGGCACCTATCTCAGCGATCTGTCTATTTCGTTCATCCATAGTTGCCTGACTCCC"
    "CGTCGTGTAGATAACTACGATACGGGAGGGCTTACCATCTGGCCCCAGTGCTGCAATGATACCGCGAGACCCACGCTCACCGGCTCCAGATTTATCAGCA"
    "ATAAACCAGCCAGCCGGAAGGGCCGAGCGCAGAAGTGGTCCTGCAACTTTATCCGCCTCCATCCAGTCTATTAATTGTTGCCGGGAAGCTAGAGTAAGTA"
    "GTTCGCCAGTTAATAGTTTGCGCAACGTTGTTGCCATTGCTACAGGCATCGTGGTGTCACGCTCGTCGTTTGGTATGGCTTCATTCAGCTCCGGTTCCCA"
    "ACGATCAAGGCGAGTTACATGATCCCCCATGTTGTGCAAAAAAGCGGTTAGCTCCTTCGGTCCTCCGATCGTTGTCAGAAGTAAGTTGGCCGCAGTGTTA"
    "TCACTCATGGTTATGGCAGCACTGCATAATTCTCTTACTGTCATGCCATCCGTAAGATGCTTTTCTGTGACTGGTGAGTACTCAACCAAGTCATTCTGAG"
    "AATAGTGTATGCGGCGACCGAGTTGCTCTTGCCCGGCGTCAATACGGGATAATACCGCGCCACATAGCAGAACTTTAAAAGTGCTCATCATTGGAAAACG"
    "TTCTTCGGGGCGAAAACTCTCAAGGATCTTACCGCTGTTGAGATCCAGTTCGATGTAACCCACTCGTGCACCCAACTGATCTTCAGCATCTTTTACTTTC"
    "ACCAGCGTTTCTGGGTGAGCAAAAACAGGAAGGCAAAATGCCGCAAAAAAGGGAATAAGGGCGACACGGAAATGTTGAATACTCATACTCTTCCTTTTTC"
    "AATATTATTGAAGCATTTATCAGGGTTATTGTCTCATGAGCGGATACATATTTGAATGTATTTAGAAAAATAAACAAATAGGGGTTCCGCGCACATTTCC"
    "CCGAAAAGTGCCACCTGACGTCTAAGAAACCATTATTATCATGACATTAACCTATAAAAATAGGCGTATCACGAGGCCCTTTCGTC";

namespace {
const char* const kPairedLinkers[] = {"GTTGGAACCGAAAGGGTTTGAATTCAAACCCTTTCGGTTCCAAC",
                                      "TCGTATAACTTCGTATAATGTATGCTATACGAAGTTATTACG", PUC19_SEQ};
const char* const kTesselAdaptors[] = {"CTCGAGAATTCTGGATCCTC"};
const char* const kCdnaAdaptors[] = {"TTTGTTTTGTTTGTTTTGTTTT",
                                     "AAAACAAAACAAACAAAACAAA",
                                     "AAAAAAAAAAAA",
                                     "AAAAAAAAAAAAAAA",
                                     "AAAAAAAAAAAAAAAAAAAA",
                                     "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
                                     "AAGCAGTGGTATCAACGCAGAGTACGCGGG",
                                     "TCCTGACGTCAAGTGATCCATT"};
const char* const kIlluminaAdaptors[] = {"AGAGCGTCGTGTAGGGAAAGAGTGTAGATCTCGGTGGTCGCCGTATCATT",
                                         "AGATCGGAAGAGCGTCGTGTAGGGAAAGAGTGTAGATCTC",
                                         "AGATCGGAAGAGCGGTTCAGCAGGAATGCCGAGACCGAT",
                                         "GATCGGAAGAGCACACGTCTGAACTCCAGTCACATCACGCTCTCGTATGCCGTCTTCTGCTTG"};

// Moves right down past an N at the right end or just before it (each only above left).
int trimTrailingNs(const char* bases, int left, int right) {
    while (right > left && (bases[right - 1] == 'N' || (right - 1 > left && bases[right - 2] == 'N'))) --right;
    // For ACGTNA with left 1 and right 6 the result is 4: the last A goes because an N stands
    // before it, then the N itself.
    return right;
}

// One alignment of a read against a set: read positions lo..hi.
struct TrimHit {
    int lo, hi, origdiff;
};

// Searches query against the set behind ov and appends one hit per result list, its read
// positions shifted by shift. Each list must hold exactly one alignment.
void searchSet(Overlapper* ov, SeqCache* store, int queryId, const stringbuffer& query, int shift,
               std::vector<TrimHit>& hits) {
    if (query.getLen() == 0) return;  // an empty read has no hit
    static Overlapper::OverlapLists overlapsVec;  // reused by every search (one thread at a time)
    overlapsVec.clear();
    ov->findOverlaps(nullptr, store, queryId, query, overlapsVec, nullptr);
    for (size_t i = 0; i < overlapsVec.size(); ++i) {
        if (overlapsVec.at(i).size() != 1)
            safeAssert("overlapsVec.at(i).size() == 1", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        const DiffAlign* a = overlapsVec[i][0];
        // shift turns positions in a cut-out stretch into read positions: a stretch starting at
        // base 11 has shift 10, and a hit at 3 to 20 becomes 13 to 30. An alignment may run
        // backwards, hence min and max.
        const int qs = a->getQueryStart() + shift, qe = a->getQueryEnd() + shift;
        hits.push_back({std::min(qs, qe), std::max(qs, qe), a->origdiff});
    }
    overlapsVec.clear();
}

// Aligns each short sequence at both read ends (the end alignment finds the reverse complement
// of the sequence's beginning); accepted alignments become hits.
void alignShortSeqs(const stringbuffer& bases, const std::vector<std::string>& seqs,
                    const std::vector<DiffAlign*>& startAligns, const std::vector<DiffAlign*>& endAligns,
                    std::vector<TrimHit>& hits) {
    const int len = bases.getLen();
    if (len == 0) return;
    for (size_t i = 0; i < seqs.size(); ++i) {
        const int L = int(seqs[i].size());
        // Up to 5 bases must match in full; longer sequences may miss two, so 12 bases need 10
        // identities.
        const int need = L <= 5 ? L : L - 2;
        for (int atEnd = 0; atEnd < 2; ++atEnd) {
            DiffAlign* a = atEnd ? endAligns[i] : startAligns[i];
            a->clear();
            const bool found = DiffUtil::findAlignDiff(bases.c_str(), len, atEnd ? len : 1, atEnd, seqs[i].c_str(), L,
                                                       1, 0, need, true, false, a, 2, 3, -1.0f, 1000);
            if (found && a->ident >= need && a->diff <= 2) {
                const int qs = a->getQueryStart(), qe = a->getQueryEnd();
                hits.push_back({std::min(qs, qe), std::max(qs, qe), a->origdiff});
            }
        }
    }
}

// Cuts the hits at or near either end of left..right off the range, first from the left;
// every cut hit is removed and the scan starts again.
void trimEnds(std::vector<TrimHit>& hits, int len, int& left, int& right) {
    // Each cut moves an end and can bring another hit within reach, hence the new scan; the loop
    // ends because each round removes a hit. With range 1 to 200, a hit at 10 to 30 starts 9 from
    // the left and moves left to 31; one at 40 to 60 is then 9 away and moves it to 61. A hit near
    // both ends cuts from the left. Left can end up beyond right, which callers must expect.
    for (;;) {
        size_t i = 0;
        for (; i < hits.size(); ++i) {
            const int lo = hits[i].lo, hi = hits[i].hi;
            if ((lo < left && left < hi) || (lo - left >= 0 && lo - left < 16)) {
                left = std::min(hi + 1, len);
                break;
            }
            if ((lo < right && right < hi) || (right - hi >= 0 && right - hi < 16)) {
                right = std::max(lo - 1, 1);
                break;
            }
        }
        if (i == hits.size()) return;
        hits.erase(hits.begin() + long(i));
    }
}

// Nulling the pointer allows a second release: cleanOverlaps runs on each initVectorDatabase and
// again from the destructor. Null also tells the trimmers that a set isn't there.
template <class T>
void release(T*& p) {
    delete p;
    p = nullptr;
}

void releaseAligns(std::vector<DiffAlign*>& v) {
    for (DiffAlign* a : v) delete a;
    v.clear();
}

// The finder holds a plain pointer to the store, so it has to be released before the store is, as
// cleanOverlaps and the destructor do.
Overlapper* newFinder(SeedTable* table, SeqCache* store) {
    Overlapper* ov = new Overlapper(table);
    ov->useSeqBasesFlag = store != nullptr;
    ov->seqCache = store;
    return ov;
}

// The bases of reference i of a set's store.
void refBases(SeqCache* store, int i, stringbuffer& out) {
    if (!store->hasRefBases(i)) safeAssert("hasRefBases(seqId)", __FILE__, __LINE__, __PRETTY_FUNCTION__);
    store->getRefBases(i, out);
}
}  // namespace

SeqTrim::SeqTrim(Context* context) : ctx(context) {
    logger = ctx->logger;
    vectorDatabase = ctx->vectorDatabase;
    screeningDatabase = ctx->screeningDatabase;
    tesselMode = ctx->tesselMappingMode;
    cdnaMode = ctx->cDNAMode;
    primerSeqs.push_back(BIRCH_PRIMER_SEQ);
    primerSeqs.push_back(CEDAR_PRIMER_SEQ);
}

// An object made this way has no context: trimAndScreenNs then uses its built-in limits, and
// doVectorTrimming leaves the dip rule out.
SeqTrim::SeqTrim() = default;

SeqTrim::~SeqTrim() {
    cleanOverlaps();
    release(pairedVecOverlapper);
    release(pairedVecSmallOverlapper);
    release(pairedVecSeedTable);
    release(pairedVecSmallSeedTable);
    release(pairedVecSeqCache);
    shortPairedSeqs.clear();
    releaseAligns(shortPairedStartAligns);
    releaseAligns(shortPairedEndAligns);
    release(tesselVecOverlapper);
    release(tesselVecSmallOverlapper);
    release(tesselVecSeedTable);
    release(tesselVecSmallSeedTable);
    release(tesselVecSeqCache);
    release(cdnaSmallOverlapper);
    release(cdnaSeedTable);
    release(cdnaSeqCache);
    release(illVecSmallOverlapper);
    release(illVecSeedTable);
    release(illVecSeqCache);
}

// ---------------------------------------------------------------------------------------------
// Sequence sets.

void SeqTrim::cleanOverlaps() {
    release(vecOverlapper);
    release(vecSmallOverlapper);
    release(vecSeedTable);
    release(vecSmallSeedTable);
    release(vecSeqCache);
    release(screenOverlapper);
    release(screenSmallOverlapper);
    release(screenSeedTable);
    release(screenSmallSeedTable);
    release(screenSeqCache);
    // The database files go after the stores whose read files refer to them.
    for (InputFile* f : dbFiles) delete f;
    dbFiles.clear();
    shortVecSeqs.clear();
    releaseAligns(shortVecStartAligns);
    releaseAligns(shortVecEndAligns);
}

SeqCache* SeqTrim::loadDatabase(const std::string& path, const char* what) {
    if (logger) logger->print("Reading %s database: %s\n", what, path.c_str());
    SeqCache* store = new SeqCache(ctx, true);
    InputFile* in = new InputFile(path, InputFile::FASTA_FILE, false);
    dbFiles.push_back(in);  // the store's read file refers to it
    store->addVectorDatabaseFile(in);
    if (logger)
        logger->print("  -> seqs: %d , bases: %s\n", store->getNumSequences(),
                      std::to_string(store->getNumBases()).c_str());
    return store;
}

// Starts by dropping the previous databases, so it can be called again. Trimming sequences are
// sorted by length: 60 bases or more go to the big table, 14 to 59 to the small one, and 16 or
// fewer to the list aligned at the read ends. Lengths 14 to 16 are in both of the last two: a
// 15-base adaptor is found by seeds as well as by end alignment, a 10-base one by end alignment
// only.
bool SeqTrim::initVectorDatabase() {
    cleanOverlaps();
    if (!vectorDatabase.empty()) vecSeqCache = loadDatabase(vectorDatabase, "trimming");
    if (!screeningDatabase.empty()) screenSeqCache = loadDatabase(screeningDatabase, "screening");
    if (logger) logger->print("Setting up trimming/screening overlap detection...\n");
    static stringbuffer bases;
    if (vecSeqCache) {
        const int n = vecSeqCache->getNumSequences(), m = vecSeqCache->getMaxSeqLength();
        vecSeedTable = new SeedTable(n, m, ctx, 1, false, 0);
        vecSmallSeedTable = new SeedTable(n, m, ctx, 2, false, 0);
        for (int id = 0; id < n; ++id) {
            refBases(vecSeqCache, id, bases);
            const int len = bases.getLen();
            if (len >= 60) {
                vecSeedTable->addSeeds(id, bases, 1, 0, false, nullptr);
                continue;
            }
            if (len >= 14) vecSmallSeedTable->addSeeds(id, bases, 1, 0, false, nullptr);
            if (len <= 16) {
                const std::string fwd(bases.c_str(), size_t(len));
                // Both strands are listed, and each gets its own pair of DiffAlign objects, so the
                // three lists stay parallel and alignShortSeqs can use one index.
                for (const std::string& s : {fwd, SeqUtil::reverseComplement(fwd)}) {
                    shortVecSeqs.push_back(s);
                    shortVecStartAligns.push_back(new DiffAlign());
                    shortVecEndAligns.push_back(new DiffAlign());
                }
            }
        }
        vecSeedTable->buildTree();
        vecSmallSeedTable->buildTree();
        vecOverlapper = newFinder(vecSeedTable, vecSeqCache);
        vecSmallOverlapper = newFinder(vecSmallSeedTable, vecSeqCache);
    }
    if (screenSeqCache) {
        const int n = screenSeqCache->getNumSequences(), m = screenSeqCache->getMaxSeqLength();
        screenSeedTable = new SeedTable(n, m, ctx, 1, false, 0);
        screenSmallSeedTable = new SeedTable(n, m, ctx, 2, false, 0);
        for (int id = 0; id < n; ++id) {
            // The screening set has no list for end alignment: sequences below 60 bases, however
            // short, go to the small table.
            refBases(screenSeqCache, id, bases);
            (bases.getLen() >= 60 ? screenSeedTable : screenSmallSeedTable)->addSeeds(id, bases, 1, 0, false, nullptr);
        }
        screenSeedTable->buildTree();
        screenSmallSeedTable->buildTree();
        screenOverlapper = newFinder(screenSeedTable, screenSeqCache);
        screenSmallOverlapper = newFinder(screenSmallSeedTable, screenSeqCache);
    }
    return true;
}

void SeqTrim::initPairedVecDatabase() {
    if (!(pairedVecSeqCache == nullptr && pairedVecOverlapper == nullptr))
        safeAssert("pairedVecSeqCache == __null && pairedVecOverlapper == __null", __FILE__, __LINE__,
                   __PRETTY_FUNCTION__);
    // The fields are bound to the members, so what buildSet creates lands in the object itself.
    BuiltInSet set{pairedVecSeqCache, pairedVecSeedTable, pairedVecSmallSeedTable, pairedVecOverlapper,
                   pairedVecSmallOverlapper};
    buildSet(set, kPairedLinkers, std::size(kPairedLinkers), 1, 3, 14);
}

void SeqTrim::initTesselVecDatabase() {
    if (!(tesselVecSeqCache == nullptr && tesselVecOverlapper == nullptr))
        safeAssert("tesselVecSeqCache == __null && tesselVecOverlapper == __null", __FILE__, __LINE__,
                   __PRETTY_FUNCTION__);
    BuiltInSet set{tesselVecSeqCache, tesselVecSeedTable, tesselVecSmallSeedTable, tesselVecOverlapper,
                   tesselVecSmallOverlapper};
    buildSet(set, kTesselAdaptors, std::size(kTesselAdaptors), 1, 2, 0);
}

void SeqTrim::initCdnaVecDatabase() {
    if (!(cdnaSeqCache == nullptr && cdnaSmallOverlapper == nullptr))
        safeAssert("cdnaSeqCache == __null && cdnaSmallOverlapper == __null", __FILE__, __LINE__, __PRETTY_FUNCTION__);
    // This set has no big part. The locals merely fill the two slots, and buildSet leaves them
    // alone when bigMode is 0.
    SeedTable* noTable = nullptr;
    Overlapper* noFinder = nullptr;
    BuiltInSet set{cdnaSeqCache, noTable, cdnaSeedTable, noFinder, cdnaSmallOverlapper};
    buildSet(set, kCdnaAdaptors, std::size(kCdnaAdaptors), 0, 3, 0);
}

void SeqTrim::initIlluminaVecDatabase() {
    if (!(illVecSeqCache == nullptr && illVecSmallOverlapper == nullptr))
        safeAssert("illVecSeqCache == __null && illVecSmallOverlapper == __null", __FILE__, __LINE__,
                   __PRETTY_FUNCTION__);
    SeedTable* noTable = nullptr;
    Overlapper* noFinder = nullptr;
    BuiltInSet set{illVecSeqCache, noTable, illVecSeedTable, noFinder, illVecSmallOverlapper};
    buildSet(set, kIlluminaAdaptors, std::size(kIlluminaAdaptors), 0, 2, 0);
}

void SeqTrim::buildSet(BuiltInSet& set, const char* const* seqs, size_t count, int bigMode, int smallMode,
                       int shortBelow) {
    set.store = new SeqCache(ctx, false);
    int m = 0;
    for (size_t i = 0; i < count; ++i) {
        const int len = int(std::char_traits<char>::length(seqs[i]));
        set.store->velGenomeBases(int(set.store->refSeqs.size()), len, seqs[i], false);
        m = std::max(m, len);
    }
    const int n = int(set.store->refSeqs.size());
    if (bigMode) set.big = new SeedTable(n, m, ctx, bigMode, false, 0);
    set.small = new SeedTable(n, m, ctx, smallMode, false, 0);
    static stringbuffer bases;
    for (int i = 0; i < n; ++i) {
        refBases(set.store, i, bases);
        const int len = bases.getLen();
        // Without a big part, long sequences go to the small table too. With shortBelow 0 the last
        // branch is out of reach; a linker below 14 bases would land there.
        if (bigMode && len >= 60) {
            set.big->addSeeds(i, bases, 1, 0, false, nullptr);
        } else if (len >= shortBelow) {
            set.small->addSeeds(i, bases, 1, 0, false, nullptr);
        } else {  // only the linker set keeps a short list
            shortPairedSeqs.emplace_back(bases.c_str(), size_t(len));
            shortPairedStartAligns.push_back(new DiffAlign());
            shortPairedEndAligns.push_back(new DiffAlign());
        }
    }
    if (bigMode) {
        set.big->buildTree();
        set.bigFinder = newFinder(set.big, set.store);
    }
    set.small->buildTree();
    set.smallFinder = newFinder(set.small, set.store);
}

// ---------------------------------------------------------------------------------------------
// Quality, droop and N trimming.

std::pair<int, int> SeqTrim::doQualityTrimming(const char* bases, const unsigned char* quals, int left, int right,
                                               int threshold) {
    if (right - left <= 14) return {left, right};
    // Four passes with narrower windows: 13 positions by average score, then 7 with at most 2 bad
    // ones, 3 with at most 1, and 2 with none. The -1 for the first pass is never compared.
    static const int kWidth[4] = {13, 7, 3, 2}, kBad[4] = {-1, 2, 1, 0};
    // Whether the window of w positions from lo is good in pass k.
    auto good = [&](int k, int lo) {
        const int w = kWidth[k];
        int sum = 0, bad = 0;
        for (int p = lo; p < lo + w; ++p) {
            const char b = bases[p - 1];
            // An N or X adds nothing to the sum but still counts as one of the 13: at threshold
            // 20, twelve scores of 21 and an N give 252 / 13 = 19, which fails.
            if (b == 'N' || b == 'X') {
                ++bad;
                continue;
            }
            sum += quals[p - 1];
            if (quals[p - 1] < threshold) ++bad;
        }
        return k == 0 ? sum / 13 >= threshold : bad <= kBad[k];
    };
    int L = left;
    // Each pass goes on from where the one before stopped, so the end only moves inwards, and the
    // width test keeps the window inside the range.
    for (int k = 0; k < 4; ++k)
        while (right - L >= kWidth[k] && !good(k, L)) ++L;
    // Cuts of up to 7 bases are undone: from left 1, a stop at 8 returns to 1, while a stop at 9
    // stands. The right end follows the same rule.
    if (L - left > 0 && L - left <= 7) L = left;
    int R = right;
    for (int k = 0; k < 4; ++k)
        while (R - L >= kWidth[k] && !good(k, R - kWidth[k] + 1)) --R;
    if (right - R > 0 && right - R <= 7) R = right;
    // Fewer than six bases left collapse to the single position R.
    if (R - L > 4) return {L, R};
    return {R, R};
}

std::pair<int, int> SeqTrim::doQualityTrimming(Sequence* seq, int threshold) {
    const int left = seq->clipOffset + 1, right = seq->clipOffset + seq->length;
    if (seq->numQualityScores == 0) return {left, right};
    static stringbuffer raw;  // the whole read, shared by all trimmers
    raw.clear();
    // The text starts at the read's first base, clipped part included, so one position indexes
    // both the bases and quals.
    seq->bases.getSequence(raw, 0, seq->numQualityScores);
    return doQualityTrimming(raw.c_str(), seq->quals, left, right, threshold);
}

int SeqTrim::doDroopTrimming(const char*, const int* flows, int left, int right) {
    if (right - left < 31) return right;
    auto step = [flows](int p) { return flows[p - 1] == flows[p - 2] + 1 ? 1 : 0; };
    int c = 0;
    // The window covers 30 steps, each counting 1 where a base's flow is exactly one above that of
    // the base before. Moving from the right end towards the left, the first window with fewer
    // than 20 of them sets the new end; if none does, right stands. The loop bound keeps step(top
    // - 30), which looks back at position top - 31, inside the range.
    for (int p = right - 29; p <= right; ++p) c += step(p);
    int result = right;
    for (int top = right; top - 31 >= left; --top) {
        if (c < 20) {
            result = top;
            break;
        }
        c += step(top - 30) - step(top);
    }
    // Cuts of fewer than 5 bases are ignored: from 300, 296 goes back to 300 and 295 stands.
    return right - result < 5 ? right : result;
}

std::pair<int, int> SeqTrim::trimAndScreenNs(const stringbuffer& bases) {
    const char* b = bases.c_str();
    int len = bases.getLen();
    const int minLen = ctx ? ctx->minimumReadLength : 20;
    const int n = ctx ? ctx->numN : 5;
    // The result is 0-based with an exclusive end, unlike the other trimmers' ranges. A limit of 0
    // turns the check off, and a read below minLen is passed through whole.
    if (n == 0 || len < minLen) return {0, len};
    while (len > 0 && (b[len - 1] == 'N' || (len >= 2 && b[len - 2] == 'N'))) --len;
    int begin = 0;
    while (begin < len && (b[begin] == 'N' || (begin + 1 < len && b[begin + 1] == 'N'))) ++begin;
    if (len - begin > minLen) {
        int p = begin;
        while (p < len && b[p] != 'N') ++p;
        if (p < len) {
            int count = 0;
            // A positive limit counts the Ns from the first one to the trimmed end. A negative one
            // counts a single cluster, which begins at the first N and may skip lone bases but
            // ends at two other bases in a row: with -3, NANAN counts 3 and is rejected, NNACNN
            // counts 2 and stays. The empty range p, p marks rejection.
            if (n > 0) {
                for (int i = p; i < len; ++i) count += b[i] == 'N';
                if (count >= n) return {p, p};
            } else {
                for (int i = p; i < len;) {
                    if (b[i] == 'N') {
                        ++count;
                        ++i;
                    } else if (i + 1 < len && b[i + 1] == 'N') {
                        ++i;
                    } else {
                        break;
                    }
                }
                if (count >= -n) return {p, p};
            }
        }
    }
    return {begin, len};
}

// ---------------------------------------------------------------------------------------------
// Primers and adaptors.

int SeqTrim::doPrimerTrimming(const char* bases, int left, int right) {
    const int end = trimTrailingNs(bases, left, right);
    static DiffAlign align;  // reused by every call (one thread at a time)
    // The read loses what the longest match covers on it, which gaps can make differ from the
    // primer's own length. With end at 200 and a match over 30 bases the result is 170; without a
    // match it is 200, so trailing Ns are gone either way.
    int best = 0;
    for (const std::string& primer : primerSeqs) {
        const int plen = int(primer.size());
        align.clear();
        // Backwards from the primer's last base and from the read's end, on the same strand.
        if (!DiffUtil::findAlignDiff(primer.c_str(), plen, plen, 1, bases, end, end, 1, plen - 4, true, false, &align,
                                     2, -3, -1.0f, 1000))
            continue;
        const int covered = std::abs(align.getSubjStart() - align.getSubjEnd()) + 1;
        best = std::max(best, covered);
    }
    return std::max(left, end - best);
}

int SeqTrim::doIlluminaPrimerTrimming(const char* bases, int left, int right) {
    int end = trimTrailingNs(bases, left, right);
    // Single-base tail: the six positions ending at the right end hold one base.
    if (end - 5 >= left) {
        const char c = bases[end - 1];
        bool same = true;
        for (int p = end - 5; p < end && same; ++p) same = bases[p - 1] == c;
        // The whole run goes, not just six bases: a read ending in CTTTTTTTT is cut back to the C.
        if (same) {
            --end;
            while (end > left && bases[end - 1] == c) --end;
        }
    }
    if (end < left + 10) return std::max(left, end);
    if (illVecSmallOverlapper == nullptr) initIlluminaVecDatabase();
    static stringbuffer stretch;
    static std::vector<TrimHit> hits;
    // left and end are 1-based and inclusive, so this copies end - left + 1 bases; the shift of
    // left - 1 in the search turns the hits back into read positions.
    stretch.assign(bases + left - 1, bases + end);
    hits.clear();
    searchSet(illVecSmallOverlapper, illVecSeqCache, 0, stretch, left - 1, hits);
    // Unlike trimEnds this cuts the right end alone. With end at 100, a hit at 60 to 90 stops 10
    // short of it and moves it to 59; what lies behind the hit goes with it. A hit is removed once
    // used, so the loop ends.
    for (;;) {
        size_t i = 0;
        for (; i < hits.size(); ++i) {
            const int lo = hits[i].lo, hi = hits[i].hi;
            if ((hi > end && lo < end) || (hi <= end && end - hi < 16)) break;
        }
        if (i == hits.size()) break;
        end = std::max(hits[i].lo - 1, 1);
        hits.erase(hits.begin() + long(i));
    }
    return std::max(left, end);
}

void SeqTrim::doPrimerWarning(SeqCache* cache, int firstId, int endId) {
    const int n = endId - firstId;
    // With 100000 reads a base must be shared by 2000 of them. bigCount is then 5000 for the 5'
    // pass and 2000 for the 3' pass; with small input the fixed floors of 100, 1000 and 500 rule.
    const int minCount = std::max(100, n / 50);
    struct Group {
        int d, begin, end, mark;
        std::string prefix;
    };
    std::vector<int> cand;
    for (int id = firstId; id < endId; ++id)
        if (cache->getSeqLength(id) >= 20) cand.push_back(id);
    const CompressedDNASet& packed = cache->packedReads;
    for (int pass = 0; pass < 2; ++pass) {
        const int bigCount = pass == 0 ? std::max(1000, n / 20) : std::max(500, n / 50);
        // The base at depth d from the read's start (5') or end (3'); 0 when the read is shorter.
        auto baseAt = [&](int id, int d) -> char {
            const int len = packed.length(id);
            if (len < d) return 0;
            return packed.at(id, pass == 0 ? d - 1 : len - d);
        };
        std::vector<std::pair<int, std::string>> records;
        // Walks the tree of common beginnings without recursion. A group is a slice of cand whose
        // reads share the prefix, and its reads are only swapped within that slice. Slices waiting
        // on the stack don't overlap, so reordering one leaves the others intact.
        std::vector<Group> stack;
        stack.push_back({1, 0, int(cand.size()), 0, std::string()});
        while (!stack.empty()) {
            const Group g = stack.back();
            stack.pop_back();
            const int f = g.end - g.begin;
            const size_t firstPushed = stack.size();
            int best = 0, pos = g.begin;
            for (const char base : {'T', 'G', 'C', 'A'}) {
                int k = 0;
                // Gathers the reads with this base at the front of what is left of the slice. A
                // read that is too short yields 0, matches no base and so drops out of deeper
                // groups.
                for (int i = pos; i < g.end; ++i)
                    if (baseAt(cand[size_t(i)], g.d) == base) std::swap(cand[size_t(i)], cand[size_t(pos + k++)]);
                // To be followed, a base needs minCount reads, a tenth of the group, and either
                // bigCount reads or 80 percent of the group. With 100000 reads, 2500 out of a
                // group of 3000 qualify in the 5' pass: below 5000, but above 2400.
                if (k >= minCount && (k >= bigCount || k >= (8 * f) / 10) && 10 * k >= f) {
                    stack.push_back({g.d + 1, pos, pos + k, g.mark, g.prefix + base});
                    best = std::max(best, k);
                }
                pos += k;
            }
            // A prefix is reported where it fans out, meaning that no followed base keeps 70
            // percent of the group. The first report needs 8 bases, as d is 9 by then and mark is
            // 0. Its continuations take over d as their mark, so they must grow by 9 levels before
            // they are reported too.
            if (10 * best < 7 * f && g.d - g.mark > 8) {
                records.emplace_back(f, g.prefix);
                for (size_t j = firstPushed; j < stack.size(); ++j) stack[j].mark = g.d;
            }
        }
        if (!logger) continue;
        for (const auto& r : records) {
            // In the 3' pass the prefix was collected from the last base inwards, so complementing
            // it gives the reverse complement of the read's end: reads ending in AACG yield the
            // prefix GCAA, which is printed as CGTT.
            if (pass == 0)
                logger->print("        Warning: Suspected 5' primer %s, %d exact matches found.\n", r.second.c_str(),
                              r.first);
            else
                logger->print("        Warning: Suspected 3' primer %s, %d exact matches found.\n",
                              SeqUtil::complement(r.second).c_str(), r.first);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Vector, linker and screening trimming.

std::pair<int, int> SeqTrim::doVectorTrimming(int seqId, const stringbuffer& bases, bool paired, int end) {
    static std::vector<TrimHit> hits;
    hits.clear();
    // For paired reads dipFlag leaves out the user's trimming and screening databases; the
    // built-in linkers are still searched.
    const bool dip = ctx != nullptr && ctx->dipFlag && paired;
    if (vecSeqCache != nullptr && !dip) {
        searchSet(vecOverlapper, vecSeqCache, seqId, bases, 0, hits);
        searchSet(vecSmallOverlapper, vecSeqCache, seqId, bases, 0, hits);
        alignShortSeqs(bases, shortVecSeqs, shortVecStartAligns, shortVecEndAligns, hits);
    }
    if (paired) {
        if (pairedVecOverlapper == nullptr) initPairedVecDatabase();
        searchSet(pairedVecOverlapper, pairedVecSeqCache, seqId, bases, 0, hits);
        searchSet(pairedVecSmallOverlapper, pairedVecSeqCache, seqId, bases, 0, hits);
        alignShortSeqs(bases, shortPairedSeqs, shortPairedStartAligns, shortPairedEndAligns, hits);
    }
    if (tesselMode) {
        if (tesselVecOverlapper == nullptr) initTesselVecDatabase();
        searchSet(tesselVecOverlapper, tesselVecSeqCache, seqId, bases, 0, hits);
        searchSet(tesselVecSmallOverlapper, tesselVecSeqCache, seqId, bases, 0, hits);
    }
    if (cdnaMode) {
        if (cdnaSmallOverlapper == nullptr) initCdnaVecDatabase();
        searchSet(cdnaSmallOverlapper, cdnaSeqCache, seqId, bases, 0, hits);
    }
    const int len = bases.getLen();
    // Hits from the different sets share one list up to here, so neighbouring hits from two sets
    // are cut in a chain. end is the caller's right limit, with -1 for the full read.
    int left = 1, right = end == -1 ? len : end;
    trimEnds(hits, len, left, right);
    if (right - left >= 15 && screenSeqCache != nullptr && !dip) {
        hits.clear();
        searchSet(screenOverlapper, screenSeqCache, seqId, bases, 0, hits);
        searchSet(screenSmallOverlapper, screenSeqCache, seqId, bases, 0, hits);
        // Screening works on copies of the ends. Its cuts are dropped if at least 16 bases remain,
        // so it either rejects the read or changes nothing. For 1 to 100, a hit at 5 to 95 moves
        // the left end to 96, leaves too little and gives the range 100, 100.
        int l2 = left, r2 = right;
        trimEnds(hits, len, l2, r2);
        if (r2 - l2 < 15) left = right = r2;
    }
    return {left, right};
}

void SeqTrim::checkForLinkers(const char* name, const stringbuffer& bases) {
    static FILE* out = nullptr;
    // The file is opened, and emptied, on the first call only. If that fails, out stays null and
    // later calls return without trying again.
    static bool opened = false;
    if (!opened) {
        opened = true;
        out = fopen("trimmedReads.fna", "w");
    }
    if (out == nullptr) return;
    fprintf(out, ">%s\n%s\n", name, bases.c_str());
    fflush(out);  // whole records for whoever reads it while the process runs
}

bool SeqTrim::doPairedEndChecking(const stringbuffer& bases) {
    if (pairedVecOverlapper == nullptr) initPairedVecDatabase();
    static std::vector<TrimHit> hits;
    const int len = bases.getLen();
    hits.clear();
    searchSet(pairedVecSmallOverlapper, pairedVecSeqCache, 0, bases, 0, hits);
    for (const TrimHit& h : hits) {
        const int span = h.hi - h.lo + 1;
        // A linker hit counts anywhere if it spans 34 bases or more with under 5 differences. One
        // of 16 bases or more with at most 2 differences must touch an end, starting at base 1 or
        // 2 or stopping within the last three.
        if ((span > 33 && h.origdiff < 5) || (span > 15 && h.origdiff <= 2 && (h.lo < 3 || h.hi > len - 3)))
            return true;
    }
    hits.clear();
    searchSet(pairedVecOverlapper, pairedVecSeqCache, 0, bases, 0, hits);
    // A hit from the big table counts once it covers 80 percent of the read, such as 160 bases of
    // 200.
    for (const TrimHit& h : hits)
        if (h.hi - h.lo + 1 >= (8 * len) / 10) return true;
    return false;
}
