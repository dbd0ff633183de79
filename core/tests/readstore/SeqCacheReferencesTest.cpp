/*
 * Checks how SeqCache imports FASTA records as reference sequences, and as a vector database, by
 * reading back its public lists, counters and stored bases. Most tests go through RefSetup, which
 * writes FASTA text to disk, registers it with the context and passes it to the store together
 * with the chord matrix. Context settings such as maskFlag, cDNAMode and referenceMode are read
 * during the import, so tests set them first. Inputs that end the process run as death tests, and
 * the vector database test builds its own context and store.
 */
#include "readstore/SeqCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "FlowSim.h"
#include "ProjectFixture.h"
#include "TempDir.h"
#include "chords/ChordMatrix.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "reads/SeqFile.h"
#include "reads/Sequence.h"
#include "util/Logger.h"
#include "util/stringbuffer.h"

namespace {

typedef SeqCacheMetadata M;

/// A mapping project's read store over a chord graph, with its logger writing into logText.
struct RefSetup {
    ChordGraphSetup g{false};
    std::ostringstream logText;
    Logger log{&logText};
    Sequence seq;
    stringbuffer bases;

    // The logger is attached once g is fully built, so logText holds only what is logged
    // afterwards. That lets a test compare the whole log with one exact line.
    RefSetup() { g.ctx->logger = &log; }
    SeqCache& store() { return *g.store; }
    Context& ctx() { return *g.ctx; }
    /// Writes the FASTA text and imports it as a reference file.
    void import(const std::string& name, const std::string& text) {
        const std::string path = g.dir.write(name, text);
        // Heap allocated because the context's refFiles list still holds the pointer after import
        // returns.
        InputFile* in = new InputFile(path, InputFile::FASTA_FILE, true);
        g.ctx->refFiles.push_back(in);
        // seq and bases are members, so successive imports into one setup share the same working
        // buffers.
        store().addFastaFile(in, g.matrix, &seq, &bases);
    }
};

std::string refBases(const SeqCache& s, int id) {
    stringbuffer b;
    s.getRefBases(id, b);
    return b.c_str();
}

// Kept apart from the plain TEST suite because GoogleTest does not allow TEST and TEST_F in one
// suite. Suites whose names end in DeathTest also run before the others.
class SeqCacheReferencesDeathTest : public ::testing::Test {
protected:
    // In threadsafe style the child process starts the test binary again and reruns the test up to
    // the death statement, instead of continuing from a bare fork.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

TEST(SeqCacheReferences, EntriesBasesAndChords) {
    RefSetup s;
    FlowSim sim(21);
    const std::string a = sim.randomSequence(1000), b = sim.randomSequence(70);
    const std::string longName(60, 'x');
    // The first sequence is split over two lines, so its length of 1000 shows that line breaks are
    // not counted as bases. The 60-character name goes past the accession limit checked below.
    const std::string text = ">chrA first\n" + a.substr(0, 500) + "\n" + a.substr(500) + "\n>" + longName + "\n" + b + "\n";
    s.import("refs.fna", text);
    SeqCache& st = s.store();
    EXPECT_EQ(s.logText.str(), "Reading reference file refs.fna...\n");
    // Must be ASSERT: the checks below index entries 0 and 1, which would be out of range after a
    // short import.
    ASSERT_EQ(st.getNumSequences(), 2);
    ASSERT_EQ(st.getSeqFileCnt(), 1);
    EXPECT_EQ(st.getSeqLength(0), 1000);
    EXPECT_EQ(st.getSeqLength(1), 70);
    for (int id : {0, 1}) {
        EXPECT_EQ(st.scmList[size_t(id)].flags(), M::REF_SEQ | M::COMPLETE);
        EXPECT_EQ(st.scmList[size_t(id)].fileIdx(), 0);
        EXPECT_EQ(st.scmList[size_t(id)].clipOffset(), 1);
    }
    EXPECT_EQ(st.numCompleteSeqs, 2);
    EXPECT_EQ(st.errorCounts.size(), 2u);
    EXPECT_EQ(refBases(st, 0), a);
    EXPECT_EQ(refBases(st, 1), b);
    EXPECT_STREQ(st.getAccno(0), "chrA");
    // Accessions are cut to 50 characters.
    EXPECT_EQ(std::string(st.getAccno(1)), longName.substr(0, 50));
    const SeqFile* f = st.sfmList[0];
    EXPECT_EQ(f->numReads, 2);
    EXPECT_EQ(f->numBases, 1070u);
    EXPECT_EQ(f->maxReadLength, 1000);
    EXPECT_EQ(f->getFileByteOffset(0), 0u);
    EXPECT_EQ(f->getFileByteOffset(1), text.find('>', 1));
    EXPECT_EQ(f->getFileByteSize(0), text.find('>', 1));
    EXPECT_EQ(f->getFileByteSize(1), text.size() - text.find('>', 1));
    EXPECT_EQ(f->fileEndOffset, text.size());
    // Registered in the chord graph: the 1000 bases in pieces of at most 800.
    ASSERT_EQ(s.g.matrix->seqList.size(), 2u);
    EXPECT_EQ(s.g.matrix->refListIndex[0].size(), 2u);
    EXPECT_EQ(s.g.matrix->refListIndex[1].size(), 1u);
    EXPECT_TRUE(st.refMaskLists.empty());
    EXPECT_EQ(st.getMaxSeqLength(), 1000);
}

TEST(SeqCacheReferences, MaskLists) {
    RefSetup s;
    // With this flag unset no mask lists are built, as the previous test checks.
    s.ctx().maskFlag = true;
    s.import("refs.fna", ">r0\nACGTACGTACGTACGTACGT\n>r1\nACGTacgtacGTACGTACGT\n");
    ASSERT_EQ(s.store().refMaskLists.size(), 2u);
    ASSERT_NE(s.store().refMaskLists[1], nullptr);
    // r1 has six lower-case bases, acgtac, which produce mask entries, while the stored bases read
    // back in upper case.
    EXPECT_FALSE(s.store().refMaskLists[1]->empty());
    EXPECT_EQ(refBases(s.store(), 1), "ACGTACGTACGTACGTACGT");
}

TEST(SeqCacheReferences, ReferenceModes) {
    struct Case {
        const char* what;
        std::vector<std::string> files;  // one FASTA text a file
        bool cdna;
        int mode;
    };
    const std::string seq = "\nACGTACGTACGTACGTACGTAAAACCCGGT\n";
    const Case cases[] = {
        {"mRNA type", {">t1 type=mRNA;x=1" + seq}, true, Context::REFERENCE_CDNA},
        {"gene type, later mRNA", {">t1 type=gene;" + seq + ">t2 type=mRNA;" + seq, ">t3 type=mRNA;" + seq},
         true, Context::REFERENCE_GENOME},
        {"no annotation", {">t1 plain" + seq}, true, Context::REFERENCE_GENOME},
        {"type without a semicolon", {">t1 type=mRNA" + seq}, true, Context::REFERENCE_GENOME},
        {"not cDNA", {">t1 type=mRNA;" + seq}, false, Context::REFERENCE_AUTO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefSetup s;
        s.ctx().cDNAMode = c.cdna;
        s.ctx().referenceMode = Context::REFERENCE_AUTO;
        for (size_t i = 0; i < c.files.size(); ++i) s.import("r" + std::to_string(i) + ".fna", c.files[i]);
        EXPECT_EQ(s.ctx().referenceMode, c.mode);
        EXPECT_TRUE(s.store().refGeneNames.empty());
    }
}

TEST(SeqCacheReferences, GeneNamesAndAccessionRewrite) {
    RefSetup s;
    s.ctx().cDNAMode = true;
    s.ctx().referenceMode = Context::REFERENCE_AUTO;
    const std::string seq = "\nACGTACGTACGTACGTACGTAAAACCCGGT\n";
    // seq starts with the newline that ends a header. The first header already has its own, so
    // substr(1) drops the extra one.
    s.import("genes.fna", ">gi|123|ref|NM_000001.2| gene=ABC1 other\n" + seq.substr(1) + ">gi|124|ref|NM_000001.3| x gene=DEF2" +
                              seq + ">plain|name text" + seq + ">noGene" + seq);
    EXPECT_EQ(s.ctx().referenceMode, Context::REFERENCE_CDNA);
    const std::map<int, std::string> want = {{0, "ABC1"}, {1, "DEF2"}};
    // A gene name ends at a space or at the end of the header, and records without gene= get no
    // entry in the map.
    EXPECT_EQ(s.store().refGeneNames, want);
    // Both gi names become one accession; the duplicate check saw the names as read.
    EXPECT_STREQ(s.store().getAccno(0), "NM_000001");
    EXPECT_STREQ(s.store().getAccno(1), "NM_000001");
    EXPECT_STREQ(s.store().getAccno(2), "plain");
    EXPECT_STREQ(s.store().getAccno(3), "noGene");
}

TEST_F(SeqCacheReferencesDeathTest, DuplicatesAndEmptyFiles) {
    const std::string seq = "\nACGTACGTACGTACGTACGT\n";
    {
        RefSetup s;
        // The name ends at the first space, so "chr1 again" collides with "chr1". The exit happens
        // in the child process, and the message is matched against its stderr as a regular
        // expression.
        EXPECT_EXIT(s.import("dup.fna", ">chr1" + seq + ">chr2" + seq + ">chr1 again" + seq),
                    ::testing::ExitedWithCode(255),
                    "Error:  Reference sequence accno \"chr1\" detected multiple times.\n"
                    "        Please check refseq files for duplicate sequences.\n");
    }
    {
        RefSetup s;  // the same name in two files is not a duplicate
        s.import("a.fna", ">chr1" + seq);
        s.import("b.fna", ">chr1" + seq);
        EXPECT_EQ(s.store().getNumSequences(), 2);
        EXPECT_EQ(s.store().scmList[1].fileIdx(), 1);
    }
    {
        RefSetup s;
        EXPECT_EXIT(s.import("empty.fna", ""), ::testing::ExitedWithCode(255), "empty\\.fna");
    }
}

TEST(SeqCacheReferences, VectorDatabase) {
    TempDir dir{"vecdb"};
    Context ctx(dir.path(), "mapping", false);
    std::ostringstream text;
    Logger log(&text);
    ctx.logger = &log;
    SeqCache st(&ctx, true);
    const std::string path = dir.write("vec.fna", ">v1 trim=3-12\nACGTACGTACGTACGT\n>v2\nGGGGCCCCAAAATTTT\n");
    InputFile in(path, InputFile::FASTA_FILE, false);
    st.addVectorDatabaseFile(&in);
    EXPECT_EQ(text.str(), "");
    ASSERT_EQ(st.getNumSequences(), 2);
    // Unlike imported references, vector entries lack COMPLETE, have clip offset 0 and are not
    // counted in numCompleteSeqs.
    EXPECT_EQ(st.scmList[0].flags(), M::REF_SEQ);
    EXPECT_EQ(st.scmList[0].clipOffset(), 0);
    EXPECT_EQ(st.numCompleteSeqs, 0);
    // trim=3-12 is 1-based and inclusive: bases 3 to 12 of the 16 are kept, which gives 10.
    EXPECT_EQ(st.getSeqLength(0), 10);
    EXPECT_EQ(refBases(st, 0), "GTACGTACGT");
    EXPECT_EQ(refBases(st, 1), "GGGGCCCCAAAATTTT");
    EXPECT_STREQ(st.getAccno(1), "v2");
    EXPECT_EQ(st.errorCounts.size(), 2u);
    // Totals count bases after trimming: 10 + 16 = 26.
    EXPECT_EQ(st.sfmList[0]->numBases, 26u);
    EXPECT_EQ(st.getNumBases(), 26u);
}
