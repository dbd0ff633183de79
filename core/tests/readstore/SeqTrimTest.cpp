/*
 * Checks how reads are trimmed and screened: primers, low quality, flow droop, Ns, adaptors and
 * vector sequence, as well as the search for paired-end linkers. Random inserts from FlowSim are
 * joined to known sequences so that the position of the cut follows from the lengths. Some search
 * sets are built from FASTA files by initVectorDatabase, while built-in ones are made when a
 * trimming call first needs them, which the tests see from their cache pointers changing from
 * null. Most trimming calls return positions counted from 1 with both ends kept; trimAndScreenNs
 * counts from 0 and excludes the end. Logged messages are captured through a logger placed in the
 * context.
 */
#include "readstore/SeqTrim.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ExitCleanup.h"
#include "FlowSim.h"
#include "ProjectFixture.h"
#include "TempDir.h"
#include "overlap/Overlapper.h"
#include "overlap/SeedTable.h"
#include "project/Context.h"
#include "reads/SeqUtil.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"
#include "util/Logger.h"
#include "util/stringbuffer.h"

TEST(SeqTrim, ConstructorsTakeTheProjectSettings) {
    ProjectFixture fx(ProjectFixture::MAPPING);
    removeTreeAtExit(fx.temp().path());
    Context ctx(fx.dir(), fx.typeWord(), false);
    ctx.vectorDatabase = "/db/vec.fna";
    ctx.tesselMappingMode = true;
    // The trimmer takes its database paths and modes from the context when it is constructed, so
    // the settings above have to be in place by now.
    SeqTrim t(&ctx);
    EXPECT_EQ(t.ctx, &ctx);
    EXPECT_EQ(t.logger, ctx.logger);
    EXPECT_EQ(t.vectorDatabase, "/db/vec.fna");
    EXPECT_EQ(t.screeningDatabase, "");
    EXPECT_TRUE(t.tesselMode);
    EXPECT_EQ(t.cdnaMode, ctx.cDNAMode);
    ASSERT_EQ(t.primerSeqs.size(), 2u);
    EXPECT_EQ(t.primerSeqs[0], BIRCH_PRIMER_SEQ);
    EXPECT_EQ(t.primerSeqs[1], CEDAR_PRIMER_SEQ);
    EXPECT_EQ(t.primerSeqs[0].size(), 44u);
    EXPECT_EQ(t.primerSeqs[1].size(), 30u);

    // Without a context there are no primers either; such a trimmer still serves the calls that
    // need only their arguments.
    SeqTrim empty;
    EXPECT_EQ(empty.ctx, nullptr);
    EXPECT_TRUE(empty.primerSeqs.empty());
}

TEST(SeqTrim, PrimerTrimming) {
    ProjectFixture fx(ProjectFixture::MAPPING);
    removeTreeAtExit(fx.temp().path());
    Context ctx(fx.dir(), fx.typeWord(), false);
    SeqTrim t(&ctx);
    FlowSim sim(17);
    const std::string insert = sim.randomSequence(60);
    const std::string birch = BIRCH_PRIMER_SEQ, cedar = CEDAR_PRIMER_SEQ;
    std::string mutated = birch;
    mutated[10] = mutated[10] == 'A' ? 'C' : 'A';  // one difference inside the primer
    struct Case {
        const char* what;
        std::string bases;
        int left, want;
    };
    // The result is the last position kept, so a cut right behind the 60-base insert gives 60.
    // Trailing Ns, and a base mixed in with them, are removed before the primer is looked for:
    // otherwise cedar + "NA" would not end in a primer. The first 20 of the 30 primer bases do not
    // suffice and all 80 bases stay. When the primer covers the whole read, the cut stops at left,
    // 20.
    const Case cases[] = {
        {"first primer", insert + birch, 5, 60},
        {"second primer", insert + cedar, 5, 60},
        {"primer with one difference", insert + mutated, 5, 60},
        {"primer then N and A: both go first", insert + cedar + "NA", 5, 60},
        {"N at the end only", insert + "N", 5, 60},
        {"no primer", insert, 5, 60},
        {"a short primer end is not enough", insert + cedar.substr(0, 20), 5, 80},
        {"never below left", birch, 20, 20},
        {"Ns down to left", "ACGTNN", 4, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(t.doPrimerTrimming(c.bases.c_str(), c.left, int(c.bases.size())), c.want);
    }
    SeqTrim empty;  // no primers: only the Ns go
    // 60 + 44 + 1 = 105 bases go in. Only the final N is dropped, leaving 104 with the primer
    // still there.
    EXPECT_EQ(empty.doPrimerTrimming((insert + birch + "N").c_str(), 1, 105), 104);
}

namespace {

/// A trimmer over a fresh mapping project whose logger writes into log.
struct TrimSetup {
    TempDir dir{"seqtrim"};
    std::ostringstream logText;
    // Writes into logText, which is declared earlier so that it exists before the logger and
    // outlives it.
    Logger log{&logText};
    std::unique_ptr<Context> ctx;
    std::unique_ptr<SeqTrim> trim;

    explicit TrimSetup(const std::string& vecDb = "", const std::string& screenDb = "") {
        ctx.reset(new Context(dir.path(), "mapping", false));
        // The logger is replaced before the trimmer is built, because the trimmer copies the
        // pointer from the context.
        ctx->logger = &log;
        ctx->vectorDatabase = vecDb;
        ctx->screeningDatabase = screenDb;
        trim.reset(new SeqTrim(ctx.get()));
    }
    /// A FASTA file of the sequences named s0, s1, ... in the temporary directory.
    std::string fasta(const std::string& name, const std::vector<std::string>& seqs) {
        std::string text;
        // Each sequence stays on one line under its header, named after its index.
        for (size_t i = 0; i < seqs.size(); ++i) text += ">s" + std::to_string(i) + "\n" + seqs[i] + "\n";
        return dir.write(name, text);
    }
};

stringbuffer sb(const std::string& s) { return stringbuffer(s.c_str()); }

/// n bases each differing from the base of ref at the same index (no alignment extends into them).
std::string differing(const std::string& ref) {
    std::string s = ref;
    // A becomes C and the other bases become A, so no position keeps its base.
    for (char& c : s) c = c == 'A' ? 'C' : 'A';
    return s;
}

class SeqTrimDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

TEST(SeqTrimSets, NoDatabaseLogsOnlyTheSetUpLine) {
    TrimSetup s;
    // With both paths empty the call still succeeds, and it creates no cache or overlapper.
    EXPECT_TRUE(s.trim->initVectorDatabase());
    EXPECT_EQ(s.logText.str(), "Setting up trimming/screening overlap detection...\n");
    EXPECT_EQ(s.trim->vecSeqCache, nullptr);
    EXPECT_EQ(s.trim->screenSeqCache, nullptr);
    EXPECT_EQ(s.trim->vecOverlapper, nullptr);
    EXPECT_TRUE(s.trim->shortVecSeqs.empty());
}

TEST(SeqTrimSets, DatabaseEntriesLandByLength) {
    FlowSim sim(3);
    struct Case {
        int length;
        bool big, small;
        size_t shortSeqs;
        bool screenBig, screenSmall;
    };
    // An entry's length decides where it can be found. At 13 bases the trimming set holds it only
    // as a short sequence, at 15 and 16 also in the small seed table, from 17 to 59 only in the
    // small table, and at 60 only in the main table. The screening set has no list of short
    // sequences, and its small table already takes 13 bases.
    const Case cases[] = {
        {13, false, false, 2, false, true},
        {15, false, true, 2, false, true},
        {16, false, true, 2, false, true},
        {17, false, true, 0, false, true},
        {59, false, true, 0, false, true},
        {60, true, false, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        TrimSetup s;
        const std::string seq = sim.randomSequence(size_t(c.length));
        const std::string path = s.fasta("db.fna", {seq});
        // Set on the trimmer itself: it copied the paths when it was constructed, so changing the
        // context now would have no effect.
        s.trim->vectorDatabase = path;
        s.trim->screeningDatabase = path;
        s.trim->initVectorDatabase();
        ASSERT_NE(s.trim->vecSeqCache, nullptr);
        EXPECT_EQ(s.trim->vecSeedTable->getNumSeeds() > 0, c.big);
        EXPECT_EQ(s.trim->vecSmallSeedTable->getNumSeeds() > 0, c.small);
        ASSERT_EQ(s.trim->shortVecSeqs.size(), c.shortSeqs);
        // Each short sequence has its own start and end aligner at the same index, so the three
        // lists must stay equally long.
        EXPECT_EQ(s.trim->shortVecStartAligns.size(), c.shortSeqs);
        EXPECT_EQ(s.trim->shortVecEndAligns.size(), c.shortSeqs);
        if (c.shortSeqs) {
            // Both strands are stored, the given one first, which is why one entry yields two
            // short sequences.
            EXPECT_EQ(s.trim->shortVecSeqs[0], seq);
            EXPECT_EQ(s.trim->shortVecSeqs[1], SeqUtil::reverseComplement(seq));
        }
        EXPECT_EQ(s.trim->screenSeedTable->getNumSeeds() > 0, c.screenBig);
        EXPECT_EQ(s.trim->screenSmallSeedTable->getNumSeeds() > 0, c.screenSmall);
        // An overlapper resolves sequence ids in its cache, so it has to point to the cache its
        // own seed table was built from.
        EXPECT_EQ(s.trim->vecOverlapper->seqCache, s.trim->vecSeqCache);
        EXPECT_TRUE(s.trim->vecSmallOverlapper->useSeqBasesFlag);
        EXPECT_EQ(s.trim->screenSmallOverlapper->seqCache, s.trim->screenSeqCache);
    }
}

TEST(SeqTrimSets, DatabaseLogAndRebuild) {
    TrimSetup s;
    FlowSim sim(4);
    const std::string path = s.fasta("vec.fna", {sim.randomSequence(70), sim.randomSequence(13)});
    s.trim->vectorDatabase = path;
    s.trim->initVectorDatabase();
    // Building again replaces the earlier set instead of adding to it. The log shows both passes,
    // each with 70 + 13 = 83 bases.
    s.trim->initVectorDatabase();
    EXPECT_EQ(s.logText.str(), std::string("Reading trimming database: ") + path + "\n  -> seqs: 2 , bases: 83\n" +
                                   "Setting up trimming/screening overlap detection...\n" +
                                   "Reading trimming database: " + path + "\n  -> seqs: 2 , bases: 83\n" +
                                   "Setting up trimming/screening overlap detection...\n");
    // One set after the second build.
    EXPECT_EQ(s.trim->vecSeqCache->getNumSequences(), 2);
    EXPECT_EQ(s.trim->vecSeqCache->getSeqFileCnt(), 1);
    // One 13-base entry and its reverse complement; a set left over from the first build would
    // make it four.
    EXPECT_EQ(s.trim->shortVecSeqs.size(), 2u);
    EXPECT_EQ(s.trim->shortVecStartAligns.size(), 2u);
    EXPECT_EQ(s.trim->screenSeqCache, nullptr);
}

TEST(SeqTrimSets, BuiltInSets) {
    TrimSetup s;
    s.trim->initPairedVecDatabase();
    SeqTrim& t = *s.trim;
    EXPECT_TRUE(t.shortPairedSeqs.empty());
    // Ids 0 and 1 are the two linkers and id 2 is the cloning vector.
    ASSERT_EQ(t.pairedVecSeqCache->refSeqs.size(), 3u);
    stringbuffer b;
    t.pairedVecSeqCache->getRefBases(0, b);
    EXPECT_EQ(std::string(b.c_str()), "GTTGGAACCGAAAGGGTTTGAATTCAAACCCTTTCGGTTCCAAC");
    // Linkers in the mode-3 table, the vector in the mode-1 table.
    EXPECT_EQ(t.pairedVecSmallSeedTable->getMode(), 3);
    EXPECT_EQ(t.pairedVecSeedTable->getMode(), 1);
    for (uint64_t e = 0; e < t.pairedVecSmallSeedTable->getNumSeeds(); ++e)
        EXPECT_LT(t.pairedVecSmallSeedTable->_getSeqId(e), 2);
    // Makes sure that the loop below has seeds to check and cannot pass on an empty table.
    ASSERT_GT(t.pairedVecSeedTable->getNumSeeds(), 0u);
    for (uint64_t e = 0; e < t.pairedVecSeedTable->getNumSeeds(); ++e)
        EXPECT_EQ(t.pairedVecSeedTable->_getSeqId(e), 2);
    // Built-in sets are made silently, unlike the ones read from a database file.
    EXPECT_TRUE(s.logText.str().empty());

    t.initTesselVecDatabase();
    t.initCdnaVecDatabase();
    t.initIlluminaVecDatabase();
    EXPECT_EQ(t.tesselVecSeqCache->refSeqs.size(), 1u);
    EXPECT_GT(t.tesselVecSmallSeedTable->getNumSeeds(), 0u);
    // The main table exists but stays empty; the set's only sequence is indexed in the small
    // table.
    EXPECT_EQ(t.tesselVecSeedTable->getNumSeeds(), 0u);
    EXPECT_EQ(t.cdnaSeqCache->refSeqs.size(), 8u);
    EXPECT_EQ(t.cdnaSeedTable->getMode(), 3);
    EXPECT_EQ(t.illVecSeqCache->refSeqs.size(), 4u);
    EXPECT_EQ(t.illVecSeedTable->getMode(), 2);
    EXPECT_EQ(t.illVecSmallOverlapper->seqCache, t.illVecSeqCache);
}

// placeholder
TEST(SeqTrimSets, CloningVector) {
    const std::string v = PUC19_SEQ;
    ASSERT_EQ(v.size(), 2686u);
    // The four counts add up to the full length: 667 + 675 + 685 + 659 = 2686, so no other letter
    // occurs.
    EXPECT_EQ(std::count(v.begin(), v.end(), 'A'), 667);
    EXPECT_EQ(std::count(v.begin(), v.end(), 'C'), 675);
    EXPECT_EQ(std::count(v.begin(), v.end(), 'G'), 685);
    EXPECT_EQ(std::count(v.begin(), v.end(), 'T'), 659);
    // Adding 1 turns the index into a position counted from 1. If the site were absent, npos + 1
    // would wrap to 0 and the comparison would fail.
    EXPECT_EQ(v.find("GAATTC") + 1, 396u);
    EXPECT_EQ(v.find("AAGCTT") + 1, 447u);
    EXPECT_EQ(v.substr(0, 57), "TCGCGCGTTTCGGTGATGACGGTGAAAACCTCTGACACATGCAGCTCCCGGAGACGG");
}

TEST_F(SeqTrimDeathTest, BuildingABuiltInSetTwice) {
    TrimSetup s;
    s.trim->initPairedVecDatabase();
    // Unlike initVectorDatabase, the built-in sets may be built only once: their pointers must
    // still be null, so a caller has to check them first.
    EXPECT_EXIT(s.trim->initPairedVecDatabase(), ::testing::ExitedWithCode(255),
                "pairedVecSeqCache == __null && pairedVecOverlapper == __null");
    s.trim->initIlluminaVecDatabase();
    EXPECT_EXIT(s.trim->initIlluminaVecDatabase(), ::testing::ExitedWithCode(255),
                "illVecSeqCache == __null && illVecSmallOverlapper == __null");
}

TEST(SeqTrimQuality, Ranges) {
    SeqTrim t;
    struct Case {
        const char* what;
        int length, lowHead, lowTail, left, right;
        std::pair<int, int> want;
    };
    // Up to 15 bases are returned whole even when half are low. Beyond that, 7 low bases at an end
    // are tolerated and 8 are cut, so the range starts at 9 or ends at 40 - 8 = 32. When
    // everything is low, a single base at the right end remains instead of an empty range. In the
    // last case positions 5 to 13 are low within the range, so it starts at 14.
    const Case cases[] = {
        {"15 bases are kept whole", 15, 8, 0, 1, 15, {1, 15}},
        {"16 bases are trimmed", 16, 8, 0, 1, 16, {9, 16}},
        {"7 low bases at the 5' end stay", 40, 7, 0, 1, 40, {1, 40}},
        {"8 low bases at the 5' end go", 40, 8, 0, 1, 40, {9, 40}},
        {"7 low bases at the 3' end stay", 40, 0, 7, 1, 40, {1, 40}},
        {"8 low bases at the 3' end go", 40, 0, 8, 1, 40, {1, 32}},
        {"all low: a single base", 20, 20, 0, 1, 20, {20, 20}},
        {"within a range", 50, 13, 0, 5, 45, {14, 45}},
    };
    FlowSim sim(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bases = sim.randomSequence(size_t(c.length));
        std::vector<unsigned char> q(size_t(c.length), 30);
        for (int i = 0; i < c.lowHead; ++i) q[size_t(i)] = 5;
        for (int i = 0; i < c.lowTail; ++i) q[size_t(c.length - 1 - i)] = 5;
        EXPECT_EQ(t.doQualityTrimming(bases.c_str(), q.data(), c.left, c.right, 13), c.want);
    }
    // N and X are bad positions whatever their scores.
    std::string withN = sim.randomSequence(40);
    // Eight bad positions are just enough to be cut although every score is 40.
    for (int i = 0; i < 8; ++i) withN[size_t(i)] = i % 2 ? 'N' : 'X';
    const std::vector<unsigned char> high(40, 40);
    EXPECT_EQ(t.doQualityTrimming(withN.c_str(), high.data(), 1, 40, 13), std::make_pair(9, 40));
}

TEST(SeqTrimQuality, SequenceForm) {
    SeqTrim t;
    FlowSim sim(6);
    const std::string bases = sim.randomSequence(60);
    std::vector<unsigned char> q(60, 30);
    for (int i = 0; i < 12; ++i) q[size_t(i)] = 3;
    Sequence seq;
    seq.setSequence(bases);
    // Without scores there is nothing to judge by, so the sequence's clip range comes back
    // unchanged, first the full read and then 3 to 50.
    EXPECT_EQ(t.doQualityTrimming(&seq, 20), std::make_pair(1, 60));  // no scores: the clip
    seq.setClipPoints(3, 50);
    EXPECT_EQ(t.doQualityTrimming(&seq, 20), std::make_pair(3, 50));
    seq.setQualityScores(60, q.data());
    EXPECT_EQ(t.doQualityTrimming(&seq, 20), t.doQualityTrimming(bases.c_str(), q.data(), 3, 50, 20));
    // Scores 1 to 12 are low and the clip starts at 3, so ten low bases are cut and the range
    // begins at 13.
    EXPECT_EQ(t.doQualityTrimming(&seq, 20), std::make_pair(13, 50));
}

TEST(SeqTrimDroop, CutsNothingOrAtLeastFive) {
    SeqTrim t;
    // Bases from firstStep on are each called one flow after the previous base.
    auto flowsFrom = [](int length, int firstStep) {
        std::vector<int> f(static_cast<size_t>(length));
        f[0] = 1;
        // Elsewhere a base comes two flows after the one before, so firstStep marks where the flow
        // steps shrink from 2 to 1. Both indices are one less than the position p, which counts
        // from 1.
        for (int p = 2; p <= length; ++p) f[size_t(p - 1)] = f[size_t(p - 2)] + (p >= firstStep ? 1 : 2);
        return f;
    };
    struct Case {
        int firstStep, left, right, want;
    };
    // Where a cut is made it falls 18 bases after firstStep: 61 gives 79 and 77 gives 95. For 78
    // it would be 96 and remove only four bases, so the read is left whole. A read with single
    // steps throughout is not cut, nor is one without any. The left end matters as well: with
    // firstStep 61, left 48 still allows the cut and left 49 does not.
    const Case cases[] = {
        {61, 1, 100, 79}, {77, 1, 100, 95}, {78, 1, 100, 100}, {81, 1, 100, 100},
        {200, 1, 100, 100}, {1, 1, 100, 100}, {61, 70, 100, 100}, {61, 49, 100, 100}, {61, 48, 100, 79},
    };
    for (const Case& c : cases) {
        // Combines both varying inputs in one number, so 61048 stands for firstStep 61 and left
        // 48.
        SCOPED_TRACE(c.firstStep * 1000 + c.left);
        const std::vector<int> f = flowsFrom(100, c.firstStep);
        // The decision rests on the flow indices here; the first argument is passed as null.
        EXPECT_EQ(t.doDroopTrimming(nullptr, f.data(), c.left, c.right), c.want);
    }
}

TEST(SeqTrimN, TrimAndScreen) {
    TrimSetup s;
    FlowSim sim(7);
    const std::string r = sim.randomSequence(40);  // no N
    std::string five = r, four = r, spread = r;
    // The Ns stand five apart, so they count towards a total but form no dense stretch.
    for (int p : {10, 15, 20, 25, 30}) five[size_t(p)] = 'N';
    for (int p : {10, 15, 20, 25}) four[size_t(p)] = 'N';
    std::string run = r;
    run.replace(10, 9, "NANANANAN");
    std::string brokenRun = r;
    brokenRun.replace(10, 9, "NANACANAN");
    struct Case {
        const char* what;
        std::string bases;
        int numN;
        std::pair<int, int> want;
    };
    // The pair is a start index from 0 and an excluded end, so {0, 44} keeps 44 bases and {10,
    // 10}, an empty range at the first N, rejects the read. A positive numN limits the total of
    // internal Ns: four pass and five do not. A negative one looks for Ns packed closely together,
    // so five spread Ns pass. Zero switches off trimming as well as screening, and the Ns at both
    // ends stay. A 10-base read comes back whole although it has Ns at its ends.
    const Case cases[] = {
        {"leading N, N in the second position", "NANA" + r, 5, {3, 44}},
        {"trailing NA", r + "ACGTNA", 5, {0, 44}},
        {"five internal Ns", five, 5, {10, 10}},
        {"four internal Ns", four, 5, {0, 40}},
        {"Ns off", "NN" + r + "NN", 0, {0, 44}},
        {"shorter than the minimum length", "NACGTACGTN", 5, {0, 10}},
        {"run form: five spread Ns pass", five, -5, {0, 40}},
        {"run form: one stretch", run, -5, {10, 10}},
        {"run form: two bases break the stretch", brokenRun, -5, {0, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Changed on the context after the trimmer was built: this setting is looked up at each
        // call, not copied by the constructor.
        s.ctx->numN = c.numN;
        EXPECT_EQ(s.trim->trimAndScreenNs(sb(c.bases)), c.want);
    }
}

TEST(SeqTrimIllumina, TailsAndAdaptors) {
    TrimSetup s;
    SeqTrim& t = *s.trim;
    // Short after N trimming: returns before the set is built.
    const std::string shortRead = "ACGTACGTANNN";
    EXPECT_EQ(t.doIlluminaPrimerTrimming(shortRead.c_str(), 1, int(shortRead.size())), 9);
    EXPECT_EQ(t.illVecSeqCache, nullptr);
    // The fourth base is a T as well and belongs to the run, so eight Ts go and ACG remains.
    EXPECT_EQ(t.doIlluminaPrimerTrimming("ACGTTTTTTTT", 1, 11), 3);  // run gone, then too short
    EXPECT_EQ(t.illVecSeqCache, nullptr);

    FlowSim sim(8);
    std::string insert = sim.randomSequence(60);
    // Fixes the last base of the insert so that it cannot lengthen the run of Gs that follows it
    // in the tail cases.
    insert[59] = 'C';
    const std::string adaptor = "AGATCGGAAGAGCGTCGTGTAGGGAAAGAGTGTAGATCTC";
    const std::string tail = "ACGTTGCAACGTTGCA";
    struct Case {
        const char* what;
        std::string bases;
        int want;
    };
    // Eight equal bases at the end are removed and five are not. The 40-base adaptor is cut
    // together with what follows it, provided that at most 15 bases do: with 16 the read keeps all
    // 60 + 40 + 16 = 116. An adaptor that runs off the end is recognised by its first 30 bases.
    const Case cases[] = {
        {"single-base tail", insert + "GGGGGGGG", 60},
        {"five tail bases stay", insert + "GGGGG", 65},
        {"adaptor at the end", insert + adaptor, 60},
        {"adaptor 15 before the end", insert + adaptor + tail.substr(0, 15), 60},
        {"adaptor 16 before the end", insert + adaptor + tail, 116},
        {"adaptor running off the end", insert + adaptor.substr(0, 30), 60},
        {"no adaptor", insert, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(t.doIlluminaPrimerTrimming(c.bases.c_str(), 1, int(c.bases.size())), c.want);
    }
    // The set was built by the first read that was long enough to be searched, and later reads
    // reuse it.
    EXPECT_NE(t.illVecSeqCache, nullptr);
    // Search positions are read positions: the same with a left clip.
    const std::string clipped = "TTTTT" + insert + adaptor;
    // The five bases before left still count in the result: 5 + 60 = 65.
    EXPECT_EQ(t.doIlluminaPrimerTrimming(clipped.c_str(), 6, int(clipped.size())), 65);
}

TEST(SeqTrimVector, EndTrimmingAndScreening) {
    FlowSim sim(9);
    const std::string v40 = sim.randomSequence(40), a30 = sim.randomSequence(30), b26 = sim.randomSequence(26);
    const std::string v150 = sim.randomSequence(150), s13 = sim.randomSequence(13);
    const std::string scr190 = sim.randomSequence(190), scr50 = sim.randomSequence(50);
    TrimSetup s;
    // The lengths spread the entries over the search paths: 150 bases go to the main seed table,
    // 40, 30 and 26 to the small one, and 13 to the short sequences. The screening entries of 190
    // and 50 bases likewise use the main and the small table.
    s.trim->vectorDatabase = s.fasta("vec.fna", {v40, a30, b26, v150, s13});
    s.trim->screeningDatabase = s.fasta("screen.fna", {scr190, scr50});
    s.trim->initVectorDatabase();
    const std::string r = sim.randomSequence(200);
    // Fills the read up with random bases to exactly 200, so that an untouched right end is always
    // 200.
    auto tailAfter = [&](const std::string& head) { return head + r.substr(0, 200 - head.size()); };
    struct Case {
        const char* what;
        std::string bases;
        int end;
        std::pair<int, int> want;
    };
    // The pair holds the first and last position kept. A hit need not begin at base 1: starting at
    // 10 it is still cut, starting at 17 it is ignored. After the hit 1..30 the one at 35 lies
    // near the new start and is cut as well, giving 61. With the end set to 100, a hit up to 150
    // leaves start 151 beyond it, an empty range. A read screened out shrinks to its last
    // position, {200, 200}; a 50-base screening hit is too small a part for that.
    const Case cases[] = {
        {"hit 1..40", tailAfter(v40), -1, {41, 200}},
        {"hit 10..40", tailAfter(differing(v40.substr(0, 9)) + v40.substr(9)), -1, {41, 200}},
        {"hit 17..40 is ignored", tailAfter(differing(v40.substr(0, 16)) + v40.substr(16)), -1, {1, 200}},
        {"hits 1..30 and 35..60", tailAfter(a30 + "ACGT" + b26), -1, {61, 200}},
        {"hit at the right end", r.substr(0, 160) + v40, -1, {1, 160}},
        {"hit 1..150 with end 100", tailAfter(v150), 100, {151, 100}},
        {"short entry at the start", tailAfter(s13), -1, {14, 200}},
        {"short entry reversed at the end", r.substr(0, 187) + SeqUtil::reverseComplement(s13), -1, {1, 187}},
        {"screened out", scr190 + r.substr(0, 10), -1, {200, 200}},
        {"screening hit of 50 bases", r.substr(0, 75) + scr50 + r.substr(75, 75), -1, {1, 200}},
        {"no hit", r, -1, {1, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The expected positions hold only for reads of exactly 200 bases, so a miscounted case
        // stops here.
        ASSERT_EQ(c.bases.size(), 200u);
        EXPECT_EQ(s.trim->doVectorTrimming(7, sb(c.bases), false, c.end), c.want);
    }

    // An empty range: the end lies before the start.
    EXPECT_EQ(s.trim->doVectorTrimming(7, sb(""), false, -1), std::make_pair(1, 0));  // empty read: no search

    // dip: a paired read skips the trimming and screening databases.
    s.ctx->dipFlag = true;
    // The flag alone changes nothing for an unpaired read; both the flag and the paired argument
    // are needed to skip the databases.
    EXPECT_EQ(s.trim->doVectorTrimming(7, sb(tailAfter(v40)), false, -1), std::make_pair(41, 200));
    EXPECT_EQ(s.trim->doVectorTrimming(7, sb(tailAfter(v40)), true, -1), std::make_pair(1, 200));
    EXPECT_EQ(s.trim->doVectorTrimming(7, sb(scr190 + r.substr(0, 10)), true, -1), std::make_pair(1, 200));
    // The linker set is searched for paired reads.
    const std::string linker = "TCGTATAACTTCGTATAATGTATGCTATACGAAGTTATTACG";
    // The 42-base linker fills positions 159 to 200, so 158 is the last base kept even though the
    // databases are skipped.
    EXPECT_EQ(s.trim->doVectorTrimming(7, sb(r.substr(0, 158) + linker), true, -1), std::make_pair(1, 158));
    // Both modes are off, so their sets were never built.
    EXPECT_EQ(s.trim->tesselVecSeqCache, nullptr);
    EXPECT_EQ(s.trim->cdnaSeqCache, nullptr);
}

TEST(SeqTrimVector, ModeSets) {
    TrimSetup s;
    // Set on the trimmer, because it copied the modes from the context when it was built.
    s.trim->tesselMode = true;
    s.trim->cdnaMode = true;
    FlowSim sim(10);
    const std::string r = sim.randomSequence(100);
    // The first sequence has 20 bases at the start, so the read begins at 21; the second stands at
    // the end and leaves the first 100.
    EXPECT_EQ(s.trim->doVectorTrimming(0, sb("CTCGAGAATTCTGGATCCTC" + r), false, -1), std::make_pair(21, 120));
    EXPECT_EQ(s.trim->doVectorTrimming(0, sb(r + "AAGCAGTGGTATCAACGCAGAGTACGCGGG"), false, -1),
              std::make_pair(1, 100));
    EXPECT_NE(s.trim->tesselVecOverlapper, nullptr);
    EXPECT_NE(s.trim->cdnaSmallOverlapper, nullptr);
    // No read was passed as paired, so the linker set was not needed.
    EXPECT_EQ(s.trim->pairedVecSeqCache, nullptr);
}

TEST(SeqTrimVector, PairedEndChecking) {
    TrimSetup s;
    FlowSim sim(11);
    const std::string r = sim.randomSequence(200);
    const std::string linker = "GTTGGAACCGAAAGGGTTTGAATTCAAACCCTTTCGGTTCCAAC";
    const std::string linker2 = "TCGTATAACTTCGTATAATGTATGCTATACGAAGTTATTACG";
    std::string fourDiffs = linker;
    // The differences are spread out, so the linker is broken into shorter matching stretches and
    // has to be found across mismatches.
    for (int p : {5, 15, 27, 37}) fourDiffs[size_t(p)] = fourDiffs[size_t(p)] == 'A' ? 'C' : 'A';
    // Bases 11 to 30 of the second linker. The neighbours in the cases below come from differing,
    // so a hit cannot grow beyond these 20 bases.
    const std::string frag = linker2.substr(10, 20);
    struct Case {
        const char* what;
        std::string bases;
        bool want;
    };
    // A whole linker counts wherever it lies, but a 20-base piece only next to an end of the read:
    // with about 60 bases on either side it is ignored. A read is also reported when most of it is
    // cloning vector, here 150 of 180 bases.
    const Case cases[] = {
        {"whole linker", r.substr(0, 80) + linker + r.substr(80, 76), true},
        {"linker with four differences", r.substr(0, 80) + fourDiffs + r.substr(80, 76), true},
        {"20-base fragment at the start", frag + differing(linker2.substr(30)) + r.substr(0, 100), true},
        {"20-base fragment at the end", r.substr(0, 100) + differing(linker2.substr(0, 10)) + frag, true},
        {"20-base fragment inside", r.substr(0, 50) + differing(linker2.substr(0, 10)) + frag +
                                        differing(linker2.substr(30)) + r.substr(50, 50),
         false},
        {"mostly cloning vector", std::string(PUC19_SEQ).substr(1000, 150) + r.substr(0, 30), true},
        {"random read", r, false},
        {"empty read", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(s.trim->doPairedEndChecking(sb(c.bases)), c.want);
    }
}

TEST(SeqTrimPrimerWarning, SharedBeginning) {
    TempDir dir{"primerwarn"};
    std::ostringstream text;
    Logger log(&text);
    Context ctx(dir.path(), "assembly", false);
    ctx.logger = &log;
    SeqCache store(&ctx, false);
    FlowSim sim(12);
    const std::string shared = sim.randomSequence(25);
    // Forty scores are enough for the longest read made here, which has 30 bases.
    const std::vector<unsigned char> q(40, 30);
    auto add = [&](const std::string& bases) {
        // The id is taken before the entry is appended, so the bases are stored under the index
        // that the entry will have.
        const int id = store.getNumSequences();
        store.scmList.push_back(SeqCacheMetadata(int(bases.size()), 0, 0, 1));
        store.packedReads.setSequence(id, int(bases.size()), bases.c_str(), q.data());
    };
    const char kBases[] = "ACGT";
    // The base after the shared part cycles through all four, 5000 reads each, so the common
    // beginning ends after exactly 25 bases and the warning names no more than that.
    for (int i = 0; i < 20000; ++i) add(shared + kBases[i % 4] + sim.randomSequence(4));
    // The range excludes its end, so it covers the 20000 reads just added.
    store.seqTrim->doPrimerWarning(&store, 0, 20000);
    EXPECT_EQ(text.str(), "        Warning: Suspected 5' primer " + shared + ", 20000 exact matches found.\n");

    // 3' ends: the complement of the shared end, read from the end.
    text.str("");
    // Starting behind the first batch keeps its shared beginning out of this search; here only the
    // ends agree.
    const int first = store.getNumSequences();
    for (int i = 0; i < 20000; ++i) add(sim.randomSequence(4) + kBases[i % 4] + shared);
    store.seqTrim->doPrimerWarning(&store, first, first + 20000);
    // Reversing here and complementing below gives the reverse complement, the form in which the
    // 3' primer is reported.
    std::string rev(shared.rbegin(), shared.rend());
    EXPECT_EQ(text.str(), "        Warning: Suspected 3' primer " + SeqUtil::complement(rev) +
                              ", 20000 exact matches found.\n");

    // Reads of 19 bases are never counted.
    text.str("");
    const int short19 = store.getNumSequences();
    // All 5000 reads are identical, so only their length can keep the warning away.
    for (int i = 0; i < 5000; ++i) add(shared.substr(0, 19));
    store.seqTrim->doPrimerWarning(&store, short19, short19 + 5000);
    EXPECT_EQ(text.str(), "");
}

// The debugging file, in a child each: its handle stays open for the process.
TEST(SeqTrim, CheckForLinkersAppendsReadsToTheWorkingDirectorysFile) {
    TempDir dir;
    // The working directory belongs to the whole process, so it is changed in a child. Exit code 3
    // tells a failed chdir apart from a failure in the call under test.
    ChildResult r = runInChild([&] {
        if (chdir(dir.path().c_str()) != 0) _exit(3);
        SeqTrim::checkForLinkers("read1", stringbuffer("ACGTAC"));
        SeqTrim::checkForLinkers("read 2", stringbuffer(""));
    });
    EXPECT_EQ(r.status, 0);
    // Each call adds a header line and a line of bases. An empty read still gets its line, and a
    // name with a space is written in full.
    EXPECT_EQ(readFileBytes(dir.file("trimmedReads.fna")), ">read1\nACGTAC\n>read 2\n\n");

    // A file that cannot be opened (a directory in its place) gets nothing, and nothing fails.
    TempDir other;
    ASSERT_EQ(mkdir(other.file("trimmedReads.fna").c_str(), 0755), 0);
    r = runInChild([&] {
        if (chdir(other.path().c_str()) != 0) _exit(3);
        SeqTrim::checkForLinkers("read1", stringbuffer("ACGT"));
        // The second call repeats the attempt after the first one failed to open the file, and has
        // to return quietly too.
        SeqTrim::checkForLinkers("read2", stringbuffer("ACGT"));
    });
    EXPECT_EQ(r.status, 0);
}
