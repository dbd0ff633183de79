/*
 * Checks the read store's bookkeeping by filling its public lists directly and then asking its
 * getters, instead of importing reads. The Store helper builds a project context in a temporary
 * directory and a store on top of it; addFile and addRead append records whose position in the
 * list is their index or id, so later calls refer to earlier ones by number. Lookups of mates,
 * libraries and accessions are then driven by the read's flags, the file's library id and the
 * tables in pairInfo. Cases that break a precondition run as death tests, which expect exit code
 * 255 and the text of the failed condition.
 */
#include "readstore/SeqCache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "annotation/AnnotatedRegion.h"
#include "project/Context.h"
#include "readstore/PairedEndInfo.h"
#include "SeqCacheSetup.h"
#include "reads/SeqFile.h"
#include "annotation/SequenceAnnotator.h"
#include "TempDir.h"
#include "util/stringbuffer.h"

namespace {

typedef SeqCacheMetadata M;

/// A store over a fresh project of the given kind.
struct Store {
    // Members are destroyed in reverse order: the store goes first, then the context it points to,
    // and the directory last.
    TempDir dir{"seqcache"};
    std::unique_ptr<Context> ctx;
    std::unique_ptr<SeqCache> store;

    explicit Store(const char* kind = "assembly", bool keepAll = false) {
        ctx.reset(new Context(dir.path(), kind, false));
        store.reset(new SeqCache(ctx.get(), keepAll));
    }
    SeqCache& operator*() { return *store; }
    SeqCache* operator->() { return store.get(); }

    /// A read file record of the given type appended to the file list; returns its index.
    int addFile(InputFile::FileType type, int libraryId = INTNULL) {
        SeqFile* f = new SeqFile("unused", ctx.get(), type);
        f->libraryId = libraryId;
        // Set before the file has reads, so it is the id that the next addRead will return.
        f->firstSeqId = store->getNumSequences();
        store->sfmList.push_back(f);
        return store->getSeqFileCnt() - 1;
    }
    /// A read entry without accession; returns its id.
    int addRead(int flags, int fileIdx = 0, int length = 100) {
        store->scmList.push_back(M(length, flags, fileIdx, 1));
        // errorCounts runs parallel to scmList with one element per entry, so both have to grow
        // together.
        store->errorCounts.push_back(0);
        return store->getNumSequences() - 1;
    }
};

// The length is taken from getLen rather than from the terminating NUL, so comparisons also cover
// the buffer's recorded length.
std::string text(const stringbuffer& b) { return std::string(b.c_str(), size_t(b.getLen())); }

class SeqCacheDeathTest : public ::testing::Test {
protected:
    // In this style googletest starts the test program anew for the dying statement instead of
    // only forking, so the set-up before that statement runs again in the child.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

TEST(SeqCache, FreshStore) {
    Store s;
    EXPECT_EQ(s->getNumSequences(), 0);
    EXPECT_EQ(s->getNumRefSeq(), 0);
    EXPECT_EQ(s->getSeqFileCnt(), 0);
    EXPECT_EQ(s->getMaxPairThreshold(), 0);
    EXPECT_EQ(s->getMaxSeqLength(), 0);
    EXPECT_EQ(s->getNumBases(), 0u);
    EXPECT_EQ(s->cacheLimit, 30000);
    EXPECT_EQ(s->minReadLength, s.ctx->minimumReadLength);
    EXPECT_EQ(s->shortReadLength, 50);
    EXPECT_EQ(s->importBufSize, 10000);
    EXPECT_FALSE(s->debugOutput);  // every debug switch of a new project is off
    EXPECT_EQ(s->getContext(), s.ctx.get());

    Store keep("mapping", true);
    EXPECT_EQ(keep->cacheLimit, -1);
    // The flag is cleared on the context first and a second store is then built on it, so that its
    // constructor meets the new value.
    keep.ctx->npoFlag = false;
    EXPECT_TRUE(SeqCache(keep.ctx.get(), false).debugOutput);
}

TEST(SeqCache, CountsOverTheFileList) {
    Store s;
    SeqFile* plain = s->sfmList[size_t(s.addFile(InputFile::SFF_FILE))];
    plain->numReads = 10;
    // More than an unsigned 32-bit number can hold (4294967295), so a sum kept in an int would
    // show.
    plain->numBases = 5000000000ull;
    plain->maxReadLength = 400;
    SeqFile* paired = s->sfmList[size_t(s.addFile(InputFile::FASTQ_FILE))];
    paired->numReads = 4;
    paired->numBases = 7;
    paired->numPairedReads = 4;
    paired->maxReadLength = 600;
    EXPECT_EQ(s->getNumBases(), 5000000000ull);  // files with pairs are left out
    EXPECT_EQ(s->getNumFullReads(), 10);
    EXPECT_EQ(s->getNumPairs(), 4);
    // The maximum, unlike the base count, does take in the file with pairs: 600 against 400.
    EXPECT_EQ(s->getMaxSeqLength(), 600);

    addTestReference(*s, "r1", 1000);
    // 1000 + 2 * 2000000000 = 4000001000 is beyond the signed 32-bit maximum of 2147483647, so the
    // total needs a wider type than a single length.
    addTestReference(*s, "r2", 2000000000);
    addTestReference(*s, "r3", 2000000000);
    EXPECT_EQ(s->getNumRefSeqBases(), 4000001000ull);
}

TEST(SeqCache, AccessionPoolPages) {
    StringSet set;
    // The string and its NUL take 65484 bytes of the first page and leave 51, which puts the next
    // two strings on either side of the page limit.
    const std::string filler(65483, 'x');
    set.put(0, filler.data(), int(filler.size()));
    ASSERT_EQ(set.curPageSize - set.curOffset, 51);
    // With the NUL these need 50 and 51 bytes. Only the first goes into the 51 free ones: the fit
    // test wants a byte to spare, so an exact fit opens a new page.
    const std::string a49(49, 'a'), a50(50, 'b');
    StringSet copy;
    copy.put(0, filler.data(), int(filler.size()));
    copy.put(1, a49.data(), 49);
    EXPECT_EQ(copy.pages.size(), 1u);       // 49 + NUL leaves one byte
    set.put(1, a50.data(), 50);
    EXPECT_EQ(set.pages.size(), 2u);        // would end on the page's last byte
    EXPECT_EQ(set.offsets[1], 0);
    EXPECT_EQ(std::string(set.get(1)), a50);
    EXPECT_EQ(std::string(set.get(0)), filler);

    const std::string big(70000, 'g');
    // Longer than a normal page, so the page is sized to the string: 70000 bases plus the NUL.
    set.put(2, big.data(), int(big.size()));
    EXPECT_EQ(set.curPageSize, 70001);      // a page of its own
    EXPECT_EQ(std::string(set.get(2)), big);

    set.put(1, "new", 3);                   // replaces the earlier string
    EXPECT_STREQ(set.get(1), "new");

    StringSet padded;
    // Putting id 5 into an empty set also creates ids 0 to 4, which then answer with null rather
    // than failing.
    padded.put(5, "r5", 2);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(padded.get(i), nullptr);
    EXPECT_STREQ(padded.get(5), "r5");
}

TEST_F(SeqCacheDeathTest, AccessionBeyondThePaddedIdsIsAnInternalError) {
    StringSet padded;
    padded.put(5, "r5", 2);
    // Id 6 lies past the padded range, and asking for it ends the process. The parentheses are
    // escaped because the expected text is a regular expression.
    EXPECT_EXIT(padded.get(6), ::testing::ExitedWithCode(255), "i >= 0 && i < \\(int\\) pageIds.size\\(\\)");
}

TEST(SeqCache, AccessionsBuiltBeyondThePool) {
    struct Case { int flags; const char* want; };
    // The number in a built name is the left mate's id, so both mates share it: a right read with
    // id 7 gives SID6_right, a left read with id 7 gives SID7_left. With both flags set, left
    // wins. Without a pair flag there is no suffix.
    const Case cases[] = {{M::PAIR_RIGHT, "SID6_right"}, {M::PAIR_LEFT, "SID7_left"},
                          {M::PAIR_LEFT | M::PAIR_RIGHT, "SID7_left"}, {0, "SID7"}, {M::REPEAT, "SID7"}};
    for (const Case& c : cases) {
        Store s;
        // Ids 0 to 6 are taken here, so the read with the flags under test gets id 7.
        for (int i = 0; i < 7; ++i) s.addRead(0);
        // The pool now covers ids 0 and 1 only. A name is built just for ids beyond it, which is
        // why id 0 answers with null while id 7 gets a SID name.
        s->accnos.put(1, "named", 5);
        s.addRead(c.flags);
        EXPECT_STREQ(s->getAccno(7), c.want);
        EXPECT_EQ(s->getAccno(0), nullptr);  // padded in the pool
        EXPECT_STREQ(s->getAccno(1), "named");
    }
}

TEST(SeqCache, RenamedReferencesOnly) {
    Store s;
    addTestReference(*s, "chr1", 100);
    const int read = s.addRead(0);
    s->accnos.put(read, "chr1", 4);
    // The map is keyed by the stored accession. The read carries the same accession as the
    // reference, so the lookup must also depend on the entry being a reference.
    s->renameMap["chr1"] = RenameInfo{"chromosome_1", ""};
    EXPECT_STREQ(s->getAccno(0), "chromosome_1");
    EXPECT_STREQ(s->getAccno(read), "chr1");
}

TEST(SeqCache, MatesAndLibraries) {
    Store s;
    PairedEndInfo& pi = *s->pairInfo;
    pi.libraries.resize(3);
    pi.logLibraries.resize(3);
    const int sff = s.addFile(InputFile::SFF_FILE, 0);
    // These mates lack MATE_RECORDED and have no entry in pairInfo: the mate is the neighbouring
    // id, one up from the left read and one down from the right.
    const int left = s.addRead(M::PAIR_LEFT, sff), right = s.addRead(M::PAIR_RIGHT, sff);
    const int single = s.addRead(0, sff);
    // FASTA mates filed under a template of library 1; the file has no library.
    const int fasta = s.addFile(InputFile::FASTA_FILE);
    const int fwd = s.addRead(M::PAIR_LEFT | M::MATE_RECORDED, fasta);
    const int rev = s.addRead(M::PAIR_RIGHT | M::MATE_RECORDED, fasta);
    PairedEndInfo::PairedEndTemplate t;
    t.name = "T1";
    t.libraryId = 1;
    t.isPaired = true;
    t.forwardIds = {fwd};
    t.reverseIds = {rev};
    pi.templates.push_back(t);
    // Both reads lead to template 0, from which the mate and the library id are found.
    pi.seqInfo[fwd] = {0, 0};
    pi.seqInfo[rev] = {0, 1};
    // FASTQ mates named by accession: the reverse mate's file has no library of its own.
    const int fq1 = s.addFile(InputFile::FASTQ_FILE, 2), fq2 = s.addFile(InputFile::FASTQ_FILE);
    const int a1 = s.addRead(M::PAIR_LEFT | M::MATE_RECORDED, fq1);
    const int a2 = s.addRead(M::PAIR_RIGHT | M::MATE_RECORDED, fq2);
    // The table is indexed by read id and so reaches up to a2. Entries of reads paired in another
    // way stay INTNULL, which is what fwd and rev have here.
    pi.otherIds.assign(size_t(a2) + 1, INTNULL);
    pi.otherIds[size_t(a1)] = a2;
    pi.otherIds[size_t(a2)] = a1;

    EXPECT_EQ(s->getPairOtherId(single), INTNULL);
    EXPECT_EQ(s->getPairOtherId(left), right);
    EXPECT_EQ(s->getPairOtherId(right), left);
    EXPECT_EQ(s->getPairOtherId(fwd), rev);
    EXPECT_EQ(s->getPairOtherId(rev), fwd);
    EXPECT_EQ(s->getPairOtherId(a2), a1);
    EXPECT_TRUE(s->isPairedRead(rev));
    EXPECT_FALSE(s->isPairedRead(single));

    EXPECT_EQ(s->getLibraryId(left), 0);
    EXPECT_EQ(s->getLibraryId(right), 0);
    EXPECT_EQ(s->getLibraryId(fwd), 1);
    EXPECT_EQ(s->getLibraryId(rev), 1);  // the mate's library, from the pair information
    // The file's own library comes first; only when that is INTNULL, as for a2, is the library
    // looked up by way of the mate.
    EXPECT_EQ(s->getLibraryId(a1), 2);
    EXPECT_EQ(s->getLibraryId(a2), 2);   // the mate's file's library
}

TEST_F(SeqCacheDeathTest, LibraryOfAnUnpairedReadAndFileIndexChecks) {
    Store s;
    s.addFile(InputFile::SFF_FILE);
    const int single = s.addRead(0);
    // The entry names file 3 while the list holds only file 0, so the id passes its range check
    // and the file index fails the next one.
    const int stray = s.addRead(0, 3);
    EXPECT_EXIT(s->getLibraryId(single), ::testing::ExitedWithCode(255), "isPairedRead\\(seqId\\)");
    EXPECT_EXIT(s->getSeqFileIdx(stray), ::testing::ExitedWithCode(255), "fileIdx < \\(int\\)sfmList.size\\(\\)");
    EXPECT_EXIT(s->getSeqFileIdx(5), ::testing::ExitedWithCode(255), "seqId < \\(int\\)scmList.size\\(\\)");
}

TEST(SeqCache, LargestPairThreshold) {
    struct Lib { bool user; int userMax, numPairs, used, maxDist; };
    struct Case { const char* what; std::vector<Lib> libs; int want; };
    // A library without a user distance counts when its used pairs exceed both 15 and a tenth of
    // its pairs, with that tenth capped at 1000. For 500 pairs the limit is 50, so 50 used pairs
    // fail and 51 pass. For 100000 pairs the tenth would be 10000, but the cap lets 1001 pass. A
    // user-set library supplies userMaxDist, not maxDist: 4000 rather than 9000.
    const Case cases[] = {
        {"15 used of 20 is not above 15", {{false, 0, 20, 15, 9000}}, 0},
        {"16 used of 20", {{false, 0, 20, 16, 9000}}, 9000},
        {"a tenth of the pairs", {{false, 0, 500, 50, 9000}, {false, 0, 500, 51, 7000}}, 7000},
        {"at most 1000 needed", {{false, 0, 100000, 1001, 5000}}, 5000},
        {"user distance always counts", {{true, 4000, 0, 0, 9000}, {false, 0, 20, 16, 3000}}, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Store s;
        for (const Lib& l : c.libs) {
            PairedEndInfo::PairedEndLibrary lib;
            lib.userSet = l.user;
            lib.userMaxDist = l.userMax;
            lib.numPairs = l.numPairs;
            lib.numPairsUsed = l.used;
            lib.maxDist = l.maxDist;
            s->pairInfo->libraries.push_back(lib);
        }
        // The largest distance among the libraries that count, or 0 when none does.
        EXPECT_EQ(s->getMaxPairThreshold(), c.want);
    }
}

TEST(SeqCache, PairDistanceGoesToTheReadsLibrary) {
    Store s;
    s->pairInfo->libraries.resize(2);
    const int f = s.addFile(InputFile::SFF_FILE, 1);
    const int left = s.addRead(M::PAIR_LEFT, f);
    s.addRead(M::PAIR_RIGHT, f);
    const int single = s.addRead(0, f);
    s->addPairDistance(left, 3000);
    // The right mate reports to the same library as the left, since both find it through their
    // file.
    s->addPairDistance(left + 1, 3100);
    EXPECT_EQ(s->pairInfo->libraries[0].numPairsUsed, 0);
    EXPECT_EQ(s->pairInfo->libraries[1].numPairsUsed, 2);
    // Distances 3000 and 3100 land in bins 30 and 31. The sum leaves open how they are split
    // between the two.
    EXPECT_EQ(s->pairInfo->libraries[1].distHist[30] + s->pairInfo->libraries[1].distHist[31], 2);
    EXPECT_EXIT(s->addPairDistance(single, 3000), ::testing::ExitedWithCode(255), "isPairedRead\\(seqId\\)");
}

TEST(SeqCache, TruePairBoundsFromTheLibrarysLogDistances) {
    Store s;
    s->pairInfo->libraries.resize(1);
    s->pairInfo->logLibraries.resize(1);
    const int f = s.addFile(InputFile::SFF_FILE, 0);
    const int left = s.addRead(M::PAIR_LEFT, f);
    s.addRead(M::PAIR_RIGHT, f);
    s->addLogPairDistance(left, 3000);
    // The distance is kept as a float logarithm and turned back by exp with truncation, so the
    // expected value takes the same route instead of being written as 3000. With a single distance
    // there is no spread, and the lower and upper bounds coincide.
    const int bound = int(std::exp(double(float(std::log(3000.0)))));
    EXPECT_EQ(s->getMinTruePairLogThresh(left), bound);
    EXPECT_EQ(s->getMaxTruePairLogThresh(left + 1), bound);
    EXPECT_TRUE(s->pairInfo->logLibraries[0].calculated);
}

TEST(SeqCache, CompleteReadsCountOnce) {
    Store s;
    const int id = s.addRead(0);
    s->setSeqComplete(id);
    // The second call finds the COMPLETE flag already set and must leave the counter alone.
    s->setSeqComplete(id);
    EXPECT_EQ(s->numCompleteSeqs, 1);
    EXPECT_TRUE(s->scmList[size_t(id)].hasFlag(M::COMPLETE));
}

TEST(SeqCache, PackedReadAndReferenceBases) {
    Store s;
    // Storing id 1 first leaves id 0 without bases. The presence queries answer false for such
    // gaps and for ids out of range, including -1.
    s->velGenomeBases(1, 10, "ACGTACGTTT", true);
    EXPECT_FALSE(s->hasRefBases(0));
    EXPECT_TRUE(s->hasRefBases(1));
    EXPECT_FALSE(s->hasRefBases(2));
    EXPECT_FALSE(s->hasRefBases(-1));
    stringbuffer out;
    // Old content shows the difference between the getters: getRefBases replaces the buffer,
    // getRefBasesSubstring adds to it.
    out.append("old");
    s->getRefBases(1, out);
    EXPECT_EQ(text(out), "ACGTACGTTT");
    // Positions count from 1, so 8 to 50 is clamped to 8 to 10 and adds TTT.
    s->getRefBasesSubstring(1, out, 8, 50);  // appends, end clamped to the length
    EXPECT_EQ(text(out), "ACGTACGTTTTTT");
    s->velGenomeBases(1, 3, "GGN", false);   // replaced
    s->getRefBases(1, out);
    EXPECT_EQ(text(out), "GGN");

    // Scores are not kept exactly but as one of a few classes: 5 reads back as 9, 20 as 20, and
    // both 30 and 40 as 33.
    const unsigned char q[] = {5, 30, 20, 40};
    s->packedReads.setSequence(2, 4, "ACGT", q);
    EXPECT_TRUE(s->hasSeqBases(2));
    EXPECT_FALSE(s->hasSeqBases(3));
    s->getSeqBases(2, out);
    EXPECT_EQ(text(out), "ACGT");
    s->getSeqBasesSubstring(2, out, 2, 9);
    EXPECT_EQ(text(out), "ACGTCGT");
    // Bases are addressed from 1 here, whereas getSeqBasesScore below counts from 0.
    EXPECT_EQ(s->getSeqBasesChar(2, 1, false), 'A');
    EXPECT_EQ(s->getSeqBasesChar(2, 1, true), 'T');
    EXPECT_EQ(s->getSeqBasesScore(2, 0), 9);   // quality classes 9, 20, 33
    EXPECT_EQ(s->getSeqBasesScore(2, 1), 33);
    unsigned char scores[4];
    s->getSeqBasesScores(2, scores);
    EXPECT_EQ(std::vector<int>(scores, scores + 4), (std::vector<int>{9, 33, 20, 33}));
}

TEST_F(SeqCacheDeathTest, BasesThatAreNotThere) {
    Store s;
    stringbuffer out;
    // Reading bases that were never stored ends the process, so callers ask hasSeqBases or
    // hasRefBases first.
    EXPECT_EXIT(s->getSeqBases(0, out), ::testing::ExitedWithCode(255), "hasSeqBases\\(seqId\\)");
    EXPECT_EXIT(s->getRefBases(0, out), ::testing::ExitedWithCode(255), "hasRefBases\\(seqId\\)");
}

TEST(SeqCache, GeneAnnotationsTypedByTheReferenceMode) {
    struct Case { int mode; int type; };
    const Case cases[] = {{0, 255}, {1, AnnotatedRegion::GENE_REGION}, {2, AnnotatedRegion::MRNA_REGION}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Store s("mapping");
        s.ctx->referenceMode = c.mode;
        addTestReference(*s, "chrA", 500);
        addTestReference(*s, "chrB", 70);
        // Only the second reference gets a gene name, so the first must end up without a region.
        // The region made for chrB spans the whole reference, 1 to 70.
        s->refGeneNames[1] = "GENE1";
        SequenceAnnotator annot(s.store.get());
        s->createGeneAnnotations(&annot);
        EXPECT_TRUE(annot.getAnnotatedSequence(0)->transcriptList.empty());
        const AnnotRegionList& list = annot.getAnnotatedSequence(1)->transcriptList;
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]->start, 1u);
        EXPECT_EQ(list[0]->end, 70u);
        EXPECT_EQ(list[0]->type, c.type);
        EXPECT_EQ(list[0]->getGeneAnnotation(AnnotatedRegion::GENE_NAME), "GENE1");
    }
}

TEST(SeqCache, SequentialOutputListsFollowTheCalls) {
    Store s;
    // Each call appends to the list of its scaffold in call order, without sorting: 7 stays before
    // 3. Naming scaffold 2 grows the outer list past scaffold 1.
    s->addToSequentialOutputList(0, 7);
    s->addToSequentialOutputList(0, 3);
    s->addToSequentialOutputList(2, 3);  // scaffold 1 has no reads: its list stays empty
    s->addToSequentialOutputList(2, 1);
    EXPECT_EQ(s->sequentialOutputLists, (std::vector<std::vector<int>>{{7, 3}, {}, {3, 1}}));
}
