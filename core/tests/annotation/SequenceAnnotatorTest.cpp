/*
 * Checks loading of annotation tables onto a set of reference sequences and the questions asked of
 * the result. Project builds context, logger, sequence store and annotator over a temporary
 * directory; a test writes a small table there, runs one reader and compares the region lists, the
 * progress log and the captured warnings. Readers turn 0-based table starts into 1-based inclusive
 * regions, skip bad lines with a warning and report them by returning false. Targeted regions are
 * stricter: unknown references, or no region at all, end the run, which the death tests observe in
 * a child process.
 */
#include "annotation/SequenceAnnotator.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "project/Context.h"
#include "util/IntNull.h"
#include "util/Logger.h"
#include "readstore/SeqCache.h"
#include "SeqCacheSetup.h"
#include "TempDir.h"

namespace {

typedef AnnotatedRegion AR;
typedef std::vector<std::pair<unsigned, unsigned>> Spans;

/// A mapping project over a few references, with its progress log in `log`.
class Project {
public:
    // Members are destroyed in reverse order, so annot goes before the store it was built on and
    // logger before the stream it writes to. Keep that order when adding members.
    TempDir dir{"annot"};
    std::unique_ptr<Context> ctx;
    std::unique_ptr<SeqCache> store;
    std::ostringstream log;
    std::unique_ptr<Logger> logger;
    std::unique_ptr<SequenceAnnotator> annot;

    // A reference gets its position in refs as its id. The context settings are filled in before
    // the store and the annotator are made, and the annotator comes last because it is built from
    // the references already in the store; a duplicate accession ends the run right here.
    explicit Project(const std::vector<std::pair<std::string, int>>& refs, bool cdna = false,
                     int referenceMode = 0, const std::string& targets = "") {
        ctx.reset(new Context(dir.path(), "mapping", false));
        ctx->cDNAMode = cdna;
        ctx->referenceMode = referenceMode;
        ctx->targetedRegionFile = targets;
        logger.reset(new Logger(&log));
        ctx->logger = logger.get();
        store.reset(new SeqCache(ctx.get(), false));
        for (const auto& r : refs) addTestReference(*store, r.first, r.second);
        annot.reset(new SequenceAnnotator(store.get()));
    }
    std::string write(const std::string& name, const std::string& text) {
        return dir.write(name, text);
    }
    AnnotRegionList& transcripts(int id) { return annot->getAnnotatedSequence(id)->transcriptList; }
    AnnotRegionList& variations(int id) { return annot->getAnnotatedSequence(id)->variationList; }
    AnnotRegionList& targets(int id) { return annot->getAnnotatedSequence(id)->targetedList; }
};

// The default -100 switches the type filter off. Regions come out in list order, so comparing
// spans also checks the sorting.
Spans spans(const AnnotRegionList& list, int type = -100) {
    Spans out;
    for (const AR* r : list)
        if (type == -100 || r->type == type) out.emplace_back(r->start, r->end);
    return out;
}

std::string join(const std::vector<std::string>& cols) {
    std::string s;
    for (size_t i = 0; i < cols.size(); ++i) s += (i ? "\t" : "") + cols[i];
    return s + "\n";
}

/// A gene-table line with the bin column (0-based starts, exclusive ends).
std::string geneLine(const std::string& chrom, const std::string& strand, const std::string& tx,
                     const std::string& cds, const std::string& count, const std::string& starts,
                     const std::string& ends, const std::string& name,
                     const std::string& frames, const std::string& accno = "NM_0001") {
    // tx and cds are written as start-end and split at the first dash only. "0--1" therefore gives
    // start 0 and end "-1", which is how a negative end gets into a table.
    size_t d1 = tx.find('-'), d2 = cds.find('-');
    return join({"585", accno, chrom, strand, tx.substr(0, d1), tx.substr(d1 + 1),
                 cds.substr(0, d2), cds.substr(d2 + 1), count, starts, ends, "0", name, "cmpl",
                 "cmpl", frames});
}

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    // The search goes on one character after each hit, so overlapping hits would count separately.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Accessions and shared reader rules.

TEST(SequenceAnnotator, FindSeqIdIgnoresCaseAndRemembersItsLastAnswer) {
    Project p({{"chr10", 100}, {"Chr1", 100}, {"xchr1y", 100}, {"CHR1", 100}});
    // Byte order: "CHR1" < "Chr1" < "chr10" < "xchr1y"; the first equal key ignoring case wins.
    EXPECT_EQ(p.annot->findSeqId("chr1", false), 3);
    EXPECT_EQ(p.annot->findSeqId("CHR10", false), 0);
    EXPECT_EQ(p.annot->findSeqId("hr1", false), INTNULL);
    EXPECT_EQ(p.annot->findSeqId("hr1", true), 3);  // "CHR1" is the first key holding it
    // The text is found inside "xchr1y" regardless of case. This hit is what the next call gets
    // back, although an exact search alone would miss.
    EXPECT_EQ(p.annot->findSeqId("R1Y", true), 2);
    EXPECT_EQ(p.annot->findSeqId("R1Y", false), 2);  // remembered, whatever the flag
    EXPECT_EQ(p.annot->findSeqId("chr2", true), INTNULL);
}

TEST(SequenceAnnotator, CdnaProjectsMatchUpperCasedAccessionsAndKeepTheFirstDuplicate) {
    Project p({{"nm_1", 100}, {"NM_1", 200}, {"NM_2", 50}}, true);
    // Accessions are upper-cased in this mode, so "nm_1" and "NM_1" become one key. The first
    // reference, id 0, keeps it, and id 1 cannot be reached by name.
    EXPECT_EQ(p.annot->findSeqId("nm_1", false), 0);
    EXPECT_EQ(p.annot->findSeqId("NM_1", false), 0);
    EXPECT_EQ(p.annot->findSeqId("Nm_2", false), 2);
    EXPECT_EQ(p.annot->findSeqId("NM_", true), INTNULL);  // exact only
}

TEST(SequenceAnnotatorDeathTest, DuplicateAccessionOutsideCdnaMappingEndsTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The project is built inside the macro because its constructor is what ends the process.
    EXPECT_EXIT(Project({{"chr1", 10}, {"chr1", 20}}), testing::ExitedWithCode(255),
                "Error:  Reference accession chr1 is used by more than one reference");
}

TEST(SequenceAnnotatorDeathTest, ReferenceIdOutsideTheListIsAnInternalError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Project p({{"chr1", 10}});
    EXPECT_EXIT(p.annot->getAnnotatedSequence(1), testing::ExitedWithCode(255),
                "0 <= seqId && seqId < \\(int\\)seqList.size\\(\\)");
}

TEST(SequenceAnnotator, TrimSpaces) {
    struct Case { const char* line; bool used; const char* text; };
    // A hash marks a comment only in the first column; after leading blanks it is ordinary text.
    // Leading blanks and all trailing line feeds go, but a carriage return stays as part of the
    // text, and inner tabs survive.
    const Case cases[] = {{"#comment\n", false, ""},
                          {"  #not a comment\n", true, "#not a comment"},
                          {"   \t \n", false, ""},
                          {"", false, ""},
                          {"\tabc\tdef\n\n", true, "abc\tdef"},
                          {"x\r\n", true, "x\r"},
                          {"\n\n", false, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // trimSpaces moves the cursor and ends the text by writing into the buffer, so it needs a
        // writable copy and not the literal.
        std::string buf = c.line;
        char* cursor = &buf[0];
        ASSERT_EQ(SequenceAnnotator::trimSpaces(&cursor), c.used);
        if (c.used) {
            EXPECT_STREQ(cursor, c.text);
        }
    }
}

TEST(SequenceAnnotator, SetGeneNameAndGetGene) {
    Project p({{"NM_1", 300}, {"NM_2", 80}, {"NM_3", 90}}, true, 2);
    // Reference 1 gets no gene name on purpose: no region is made for it, and getGene has to fall
    // back to the accession.
    p.store->refGeneNames[0] = "ABC1";
    p.store->refGeneNames[2] = "XYZ";
    p.store->createGeneAnnotations(p.annot.get());
    ASSERT_EQ(spans(p.transcripts(0)), (Spans{{1, 300}}));
    EXPECT_EQ(p.transcripts(0)[0]->type, AR::MRNA_REGION);

    Gene g = p.annot->getGene(0);
    EXPECT_EQ(g.name, "ABC1");
    EXPECT_EQ(g.id, "ABC1");
    EXPECT_EQ(g.txDescription, "");
    EXPECT_EQ(g.mark, ' ');
    EXPECT_EQ(g.depth, 0);

    // No region: named by its accession.
    g = p.annot->getGene(1);
    EXPECT_EQ(g.name, "NM_2");
    EXPECT_EQ(g.id, "NM_2");
    EXPECT_EQ(g.description, "");

    // Two regions over the whole reference: also the accession.
    p.annot->setGeneName(2, 90, AR::MRNA_REGION, "XYZ2");
    EXPECT_EQ(p.annot->getGene(2).name, "NM_3");
}

TEST(SequenceAnnotator, PrintAnnotationsTabular) {
    Project p({{"chr1", 1000}});
    p.annot->setGeneName(0, 1000, AR::GENE_REGION, "G1");
    // The rows go to standard output, so the capture must start before the call and be fetched
    // before the next capture starts.
    testing::internal::CaptureStdout();
    p.annot->printAnnotations(INTNULL, true, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "0\tchr1\tTranscriptRegion\t\tG1\t0\tGENE_REGION\t30\t1\t1000\tF\t0\t0\n");
    testing::internal::CaptureStdout();
    // The second argument switches from tab-separated rows to an indented block. With a last
    // argument of 2 the block shows the reference but not its gene region.
    p.annot->printAnnotations(0, false, 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "SequenceAnnotator {\n\tAnnotatedSeq {\n\t\tseqId = 0, chr1;\n\t}\n\n}\n");
}

// ---------------------------------------------------------------------------------------------
// Gene tables.

TEST(SequenceAnnotator, GeneTableRegionsAndCodingPieces) {
    Project p({{"chr1", 100000}, {"chr2", 100000}});
    const std::string path = p.write(
        "refGene.txt",
        "# header\n" +
            geneLine("chr1", "+", "99-300", "119-250", "2", "99,200,", "150,300,", "GENE1",
                     "0,2,") +
            geneLine("chr1", "-", "999-2000", "1500-1500", "2", "999,1800,", "1100,2000,",
                     "NCRNA", "-1,-1,") +
            geneLine("chrUn", "+", "1-20", "1-20", "1", "1,", "20,", "LOST", "0,") +
            geneLine("CHR2", "+", "9-50", "9-50", "1", "9,", "50,", "G2", "1,"));
    ASSERT_TRUE(p.annot->readGoldenPathGeneFile(path));
    // The gene on "chrUn" has no reference: it counts in the 4 but is no error. The 3 coding
    // pieces are two from GENE1 and one from G2; NCRNA has an empty coding range and adds none.
    EXPECT_EQ(p.log.str(), "  -> 3 of 4 known genes, 3 exon CDS regions.\n");

    EXPECT_EQ(spans(p.transcripts(0), AR::GENE_REGION), (Spans{{100, 300}, {1000, 2000}}));
    // Exons are cut to the coding range. cds 119-250 becomes 120..250, so exon 100..150 shrinks to
    // 120..150 and exon 201..300 to 201..250.
    EXPECT_EQ(spans(p.transcripts(0), AR::CDS_REGION), (Spans{{120, 150}, {201, 250}}));
    const AnnotRegionList& l = p.transcripts(0);
    EXPECT_EQ(l[1]->frame, 0);  // 120..150
    EXPECT_EQ(l[2]->frame, 2);  // 201..250
    EXPECT_EQ(l[3]->strand, 1);
    EXPECT_EQ(l[0]->getGeneAnnotation(AR::GENE_NAME), "GENE1");
    // "CHR2" finds chr2 because case is ignored. Gene and coding piece have the same span here, so
    // it appears twice.
    EXPECT_EQ(spans(p.transcripts(1)), (Spans{{10, 50}, {10, 50}}));
}

TEST(SequenceAnnotator, ParseExons) {
    std::vector<SequenceAnnotator::Exon> ex;
    ASSERT_TRUE(SequenceAnnotator::parseExons("100,200,", "150,300,", "0,2,", ',', ex));
    ASSERT_EQ(ex.size(), 2u);
    // An exon is a pair of its interval and its frame. Only the start moves by one: 100 becomes
    // 101, while the exclusive end 150 is already the last base.
    EXPECT_EQ(ex[0], SequenceAnnotator::Exon({101, 150}, 0));
    EXPECT_EQ(ex[1], SequenceAnnotator::Exon({201, 300}, 2));
    ex.clear();
    ASSERT_TRUE(SequenceAnnotator::parseExons("100,", "150,", "", ',', ex));
    // An empty frame column is allowed and leaves the frame null.
    EXPECT_EQ(ex[0].second, INTNULL);
    // Refused in turn: more starts than ends, no exons at all, more frames than exons, a start
    // that is no number, and a frame that is no number.
    for (auto c : {std::vector<std::string>{"100,200,", "150,", ""},
                   std::vector<std::string>{"", "", ""},
                   std::vector<std::string>{"100,", "150,", "0,1,"},
                   std::vector<std::string>{"100,x,", "150,300,", ""},
                   std::vector<std::string>{"100,", "150,", "z,"}}) {
        ex.clear();
        EXPECT_FALSE(SequenceAnnotator::parseExons(c[0], c[1], c[2], ',', ex)) << c[0];
    }
}

TEST(SequenceAnnotator, GeneTableWithoutBinColumnAndTheLayoutStaysSwitched) {
    Project p({{"chr1", 100000}});
    // First column a transcript accession: the layout without bin column.
    std::string line = geneLine("chr1", "+", "99-300", "119-250", "1", "99,", "300,", "G", "0,");
    // Dropping the text up to the first tab removes the bin column and makes the accession the
    // first field.
    line = line.substr(line.find('\t') + 1);
    const std::string noBin = p.write("nobin.txt", line);
    ASSERT_TRUE(p.annot->readGoldenPathGeneFile(noBin));
    EXPECT_EQ(spans(p.transcripts(0), AR::CDS_REGION), (Spans{{120, 250}}));
    EXPECT_FALSE(p.annot->columns.hasBinColumn());

    // A later file with the bin column is now read in the wrong layout.
    const std::string withBin = p.write(
        "bin.txt", geneLine("chr1", "+", "9-30", "9-30", "1", "9,", "30,", "H", "0,"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(p.annot->readGoldenPathGeneFile(withBin));
    testing::internal::GetCapturedStderr();
}

TEST(SequenceAnnotator, GeneTableLayoutSwitchesAtALaterLine) {
    Project p({{"chr1", 100000}});
    const std::string path = p.write("mixed.txt", "1\tchr1\t+\t0\t10\t0\t10\t1\t0,\t10,\n"
                                                  "NM_1\tchr1\t+\t0\t10\t0\t10\t1\t0,\t10,\n");
    EXPECT_TRUE(p.annot->checkGoldenPathGeneFile(path));
    EXPECT_FALSE(p.annot->columns.hasBinColumn());
}

TEST(SequenceAnnotator, GeneTableBadLines) {
    Project p({{"chr1", 100000}});
    // This well-formed line comes first, so the bad lines are numbers 2 to 6 in the warnings.
    const std::string ok = geneLine("chr1", "+", "99-300", "119-250", "2", "99,200,", "150,300,",
                                    "GOOD", "0,2,");
    const std::string path = p.write(
        "bad.txt",
        ok +
            "585\tNM_1\tchr1\t+\t1\t2\n" +                                          // short
            geneLine("chr1", "+", "x-300", "119-250", "1", "99,", "300,", "B", "0,") +  // txStart
            geneLine("chr1", "+", "99-300", "119-250", "3", "99,200,", "150,300,", "COUNT",
                     "0,2,") +                                                  // 3 != 2 exons
            geneLine("chr1", "+", "99-300", "119-250", "two", "99,", "300,", "NOINT", "0,") +
            geneLine("chr1", "+", "99-300", "119-250", "1", "99,", "300,", "FRAME", "3,"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(p.annot->readGoldenPathGeneFile(path));
    const std::string err = testing::internal::GetCapturedStderr();
    for (int lineNo : {2, 3, 4, 5, 6})
        EXPECT_NE(err.find("Warning:  Unknown line format in gene annotation file:  " + path +
                           ", line #" + std::to_string(lineNo) + ".  Skipping...\n"),
                  std::string::npos)
            << lineNo;
    EXPECT_EQ(p.log.str(), "");  // no summary after a bad line
    // The gene regions of the lines with bad exons stay; their pieces do not.
    Spans genes = spans(p.transcripts(0), AR::GENE_REGION);
    // Three of the six lines leave a gene region, so a line can be reported as bad and still have
    // added something: the gene is stored before its exons are checked.
    EXPECT_EQ(genes.size(), 3u);
    for (const AR* r : p.transcripts(0))
        if (r->getGeneAnnotation(AR::GENE_NAME) == "COUNT") {
            EXPECT_EQ(r->type, AR::GENE_REGION);
        }
}

TEST(SequenceAnnotator, ElevenBadLinesGiveTenLineWarningsAndOneSummaryWarning) {
    // Ten bad lines are reported one by one, the 11th brings the summary warning and the 12th is
    // silent. Running both counts shows that the summary is not repeated.
    for (int numBad : {11, 12}) {
        SCOPED_TRACE(numBad);
        Project p({{"chr1", 1000}});
        std::string text;
        for (int i = 0; i < numBad; ++i) text += "chr1\tjunk\n";
        const std::string path = p.write("junk.txt", text);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(p.annot->readGoldenPathGeneFile(path));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(countOf(err, "Unknown line format in gene annotation file"), 10);
        EXPECT_EQ(countOf(err, "Warning:  Gene annotation file contains many lines with unknown "
                               "formatting.\n"),
                  1);
        EXPECT_EQ(err.find("line #11"), std::string::npos);
    }
}

TEST(SequenceAnnotator, GeneDescriptionsFromRefLinkAndProductNames) {
    Project p({{"chr1", 100000}}, true, 1);
    // Both files lie beside the gene table under fixed names. A gene's accession is looked up in
    // the third column of refLink.txt, and the sixth column, 77 for NM_0001, leads to the line of
    // productName.txt.
    p.write("refLink.txt",
            "GENE1\tprotein one\tNM_0001\tNP_1\t1\t77\t100\t0\n"
            "GENE2\tprotein two\tNM_0002\tNP_2\t2\t78\t101\t0\n");
    p.write("productName.txt", "77\tkinase isoform a\n78\ttransporter\n");
    const std::string path = p.write(
        "refGene.txt",
        geneLine("chr1", "+", "99-300", "119-250", "1", "99,", "300,", "GENE1", "0,", "NM_0001") +
            geneLine("chr1", "+", "999-1300", "999-1300", "1", "999,", "1300,", "GENE2", "0,",
                     "NM_0002") +
            geneLine("chr1", "+", "1999-2300", "1999-2300", "1", "1999,", "2300,", "GENE3", "0,",
                     "NM_0003"));
    ASSERT_TRUE(p.annot->readGoldenPathGeneFile(path));
    std::vector<std::string> rows;
    for (const AR* r : p.transcripts(0))
        if (r->type == AR::GENE_REGION) rows.push_back(r->annotation);
    // The product name is cut before "isoform", which leaves the blank in "kinase ". NM_0003 has
    // no link line, so its description stays empty.
    EXPECT_EQ(rows, (std::vector<std::string>{"GENE1;;;kinase ;;", "GENE2;;;transporter;;",
                                              "GENE3;;;;;"}));
}

TEST(SequenceAnnotator, MissingProductNamesOnlyEmptyTheDescriptions) {
    Project p({{"chr1", 100000}}, true, 1);
    p.write("refLink.txt", "GENE1\tprotein one\tNM_0001\tNP_1\t1\t77\t100\t0\n");
    const std::string path = p.write(
        "refGene.txt",
        geneLine("chr1", "+", "99-300", "119-250", "1", "99,", "300,", "GENE1", "0,", "NM_0001"));
    testing::internal::CaptureStderr();
    // The missing file costs only the descriptions: the read still succeeds and the gene is stored
    // with empty fields.
    ASSERT_TRUE(p.annot->readGoldenPathGeneFile(path));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Warning: Could not open " + p.dir.file("productName.txt") +
                       ": No such file or directory\nGene descriptions will be unavailable\n");
    EXPECT_EQ(p.transcripts(0)[0]->annotation, "GENE1;;;;;");
}

TEST(SequenceAnnotator, GeneTableKeepsOnlyTargetedGenes) {
    Project p({{"chr1", 100000}}, false, 0, "chr1:1000-1100");
    // The targets are loaded before the gene table, which is filtered against them. Gene 900..2000
    // touches 1000..1100 and is kept whole, not cut to the target; gene 100..300 is dropped.
    ASSERT_TRUE(p.annot->readTargetedRegionsOption("chr1:1000-1100"));
    const std::string path = p.write(
        "refGene.txt",
        geneLine("chr1", "+", "99-300", "99-300", "1", "99,", "300,", "OUT", "0,") +
            geneLine("chr1", "+", "899-2000", "899-2000", "2", "899,1050,", "950,2000,", "IN",
                     "0,0,"));
    ASSERT_TRUE(p.annot->readGoldenPathGeneFile(path));
    // The coding piece 900..950 lies outside the target.
    EXPECT_EQ(spans(p.transcripts(0)), (Spans{{900, 2000}, {1051, 2000}}));
}

TEST(SequenceAnnotator, GeneFileCheckStopsAfterLine1000) {
    // The format check works without any reference, so an empty project is enough.
    Project p({});
    const std::string good = "585\tNM_1\tchr1\t+\t0\t10\t0\t10\t1\t0,\t10,\n";
    std::string text;
    for (int i = 0; i < 1001; ++i) text += good;
    EXPECT_TRUE(p.annot->checkGoldenPathGeneFile(p.write("a.txt", text + "junk\n")));
    text.resize(text.size() - 2 * good.size());
    EXPECT_FALSE(p.annot->checkGoldenPathGeneFile(p.write("b.txt", text + "junk\n" + good)));
    // An empty file has no bad line and passes, while a file that cannot be opened fails.
    EXPECT_TRUE(p.annot->checkGoldenPathGeneFile(p.write("c.txt", "")));
    EXPECT_FALSE(p.annot->checkGoldenPathGeneFile(p.dir.file("missing.txt")));
    EXPECT_FALSE(p.annot->isFileOpen());
}

TEST(SequenceAnnotator, RefLinkCheckAndTheTemporaryAnnotatorWithoutStore) {
    // Checking formats and reading accessions need no references, so a null store is accepted for
    // these calls. The other methods used in these tests work on a project with a store.
    SequenceAnnotator check(nullptr);
    TempDir dir;
    EXPECT_TRUE(check.checkGoldenPathRefLinkFile(
        dir.write("refLink.txt", "A1BG\talpha\tNM_130786\tNP_570602\t1\t16\t1\t0\n")));
    EXPECT_FALSE(check.checkGoldenPathRefLinkFile(
        dir.write("seven.txt", "A1BG\talpha\tNM_130786\tNP_570602\t1\t16\t1\n")));
    // The fifth column must be a number; a line with the right column count but "x" there is
    // refused.
    EXPECT_FALSE(check.checkGoldenPathRefLinkFile(
        dir.write("nonnum.txt", "A1BG\talpha\tNM_130786\tNP_570602\tx\t16\t1\t0\n")));
    EXPECT_FALSE(check.checkGoldenPathGeneFile(dir.file("refLink.txt")));
    EXPECT_TRUE(check.readGoldenPathAccnoFile(dir.file("refLink.txt")));
    EXPECT_FALSE(check.readGoldenPathAccnoFile(dir.file("none.txt")));
}

// ---------------------------------------------------------------------------------------------
// SNP tables.

namespace {

std::string snpLine(const std::string& chrom, const std::string& s, const std::string& e,
                    const std::string& strand = "+", const std::string& alleles = "A/G",
                    int numCols = 18) {
    // Columns that are not set below hold a plain "x", so a test that loads such a line also shows
    // that their content does not matter. numCols must be at least 10, since index 9 is written.
    std::vector<std::string> c(numCols, "x");
    c[0] = "585";
    c[1] = chrom;
    c[2] = s;
    c[3] = e;
    c[4] = "rs" + s;
    c[6] = strand;
    c[8] = "A";
    c[9] = alleles;
    return join(c);
}

}  // namespace

TEST(SequenceAnnotator, SnpPositions) {
    struct Case { const char* s; const char* e; unsigned start, end; };
    // The start moves up by one and the end stays. For 1000-1000 that would leave an end before
    // the start, so such a position becomes the single base 1001..1001.
    const Case cases[] = {{"1000", "1001", 1001, 1001}, {"1000", "1000", 1001, 1001},
                          {"1000", "1003", 1001, 1003}, {"0", "1", 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s + std::string("-") + c.e);
        Project p({{"chr1", 5000}});
        ASSERT_TRUE(p.annot->readGoldenPathSnpFile(p.write("snp.txt", snpLine("chr1", c.s, c.e))));
        EXPECT_EQ(spans(p.variations(0)), (Spans{{c.start, c.end}}));
    }
}

TEST(SequenceAnnotator, SnpAllelesAndSummary) {
    Project p({{"chr1", 5000}});
    std::string last = snpLine("chr1", "40", "41", "+", "C/T", 26);
    last.replace(last.size() - 2, 2, "\n");  // 26 columns, the last one empty: ends with a tab
    const std::string path = p.write("snp.txt", "#c\n" + snpLine("chr1", "10", "11", "-", "A/G") +
                                                    snpLine("chr1", "20", "21", "+", "A/G,C") +
                                                    snpLine("chrX", "30", "31") + last);
    ASSERT_TRUE(p.annot->readGoldenPathSnpFile(path));
    // The SNP on "chrX" has no reference, so it is counted in the 4 but neither loaded nor treated
    // as an error. The carriage return lets the summary overwrite the progress text.
    EXPECT_NE(p.log.str().find("\r  -> 3 of 4 SNPs.\n"), std::string::npos);
    const AnnotRegionList& v = p.variations(0);
    ASSERT_EQ(v.size(), 3u);
    // Strand "-" is stored as 1 and turns A/G into T/C. On the plus strand alleles stay as they
    // are, but the list is cut at the comma, so "A/G,C" becomes A/G.
    EXPECT_EQ(v[0]->annotation, "rs10;A;T/C");
    EXPECT_EQ(v[0]->strand, 1);
    EXPECT_EQ(v[1]->annotation, "rs20;A;A/G");
    EXPECT_EQ(v[2]->annotation, "rs40;A;C/T");
    // Spare storage is given back once loading is finished.
    EXPECT_EQ(v.capacity(), v.size());
}

TEST(SequenceAnnotator, SnpBadLines) {
    Project p({{"chr1", 5000}});
    // The first three lines have 17, 19 and 25 columns, just off the accepted 18 and 26. Then come
    // an end before its start and a start that is no number. Only the last line loads, as 5 + 1 =
    // 6.
    const std::string path = p.write(
        "snp.txt", snpLine("chr1", "1", "2", "+", "A/G", 17) +
                       snpLine("chr1", "1", "2", "+", "A/G", 19) +
                       snpLine("chr1", "1", "2", "+", "A/G", 25) + snpLine("chr1", "1000", "999") +
                       snpLine("chr1", "x", "2") + snpLine("chr1", "5", "6"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(p.annot->readGoldenPathSnpFile(path));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(err, "Warning:  Unknown line format in snp annotation file:  " + path), 5);
    EXPECT_NE(err.find("line #4.  Skipping"), std::string::npos);
    EXPECT_EQ(spans(p.variations(0)), (Spans{{6, 6}}));
    EXPECT_EQ(p.log.str().find("SNPs"), std::string::npos);
}

TEST(SequenceAnnotator, SnpFileOnUnknownReferencesLoadsNothingAndSucceeds) {
    Project p({{"chr1", 5000}});
    // Lines on unknown references are skipped without a warning, so even a table that matches
    // nothing is a success. Only a missing file or a bad line gives false.
    ASSERT_TRUE(p.annot->readGoldenPathSnpFile(
        p.write("snp.txt", snpLine("chr9", "1", "2") + snpLine("chr8", "1", "2"))));
    EXPECT_NE(p.log.str().find("\r  -> 0 of 2 SNPs.\n"), std::string::npos);
    EXPECT_FALSE(p.annot->readGoldenPathSnpFile(p.dir.file("none.txt")));
}

// ---------------------------------------------------------------------------------------------
// Targeted regions.

TEST(SequenceAnnotator, RegionStrings) {
    // The second accession contains a colon itself, so a region string has to be split at its last
    // colon.
    Project p({{"chr1", 5000}, {"chrUn:abc", 100}});
    struct Case { std::string text; bool ok; int id; unsigned s, e; const char* accno; };
    // Parsing neither orders the two positions nor insists on a known accession: "200-100" comes
    // back as written, and chr7 gives the null id with success. Refused are missing parts, a
    // number beyond 32 bits and trailing text. The last two cases mark the length limit: 993 + 7 =
    // 1000 characters fail, 999 pass.
    const Case cases[] = {
        {"chr1:100-200", true, 0, 100, 200, "chr1"},
        {"chr1:200-100", true, 0, 200, 100, "chr1"},
        {"chrUn:abc:5-9", true, 1, 5, 9, "chrUn:abc"},
        {"chr7:5-9", true, INTNULL, 5, 9, "chr7"},
        {"chr1:100200", false, 0, 0, 0, ""},
        {"chr1:-200", false, 0, 0, 0, ""},
        {":100-200", false, 0, 0, 0, ""},
        {"100-200", false, 0, 0, 0, ""},
        {"chr1:100-", false, 0, 0, 0, ""},
        {"chr1:1-99999999999", false, 0, 0, 0, ""},
        {"chr1:1-2 ", false, 0, 0, 0, ""},
        {std::string(993, 'c') + ":1-2345", false, 0, 0, 0, ""},  // 1000 characters
        {std::string(992, 'c') + ":1-2345", true, INTNULL, 1, 2345, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        // The start value is neither a valid id nor an expected result, so an id that was not
        // written shows up.
        int id = -99;
        unsigned s = 0, e = 0;
        std::string accno;
        ASSERT_EQ(p.annot->parseRegionString(c.text, id, s, e, accno), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(s, c.s);
        EXPECT_EQ(e, c.e);
        if (c.accno) {
            EXPECT_EQ(accno, c.accno);
        }
    }
}

TEST(SequenceAnnotator, TargetedRegionOptionString) {
    Project p({{"chr1", 5000}});
    // No file has this name, so the argument is read as a region string. Reversed positions are
    // put in order here, and both ends count: 200 - 100 + 1 = 101 bases.
    ASSERT_TRUE(p.annot->readTargetedRegionsOption("chr1:200-100"));
    EXPECT_EQ(spans(p.targets(0)), (Spans{{100, 200}}));
    EXPECT_EQ(p.targets(0)[0]->annotation, ";;;;;");
    EXPECT_EQ(p.log.str(), "  -> 1 targeted region, 101 total bases.\n");
    EXPECT_EQ(p.annot->getNumTargetedRegionBases(), 101);
}

TEST(SequenceAnnotator, TargetedRegionFileFormsReadToTheSameRegions) {
    Project four({{"chr1", 5000}, {"chr2", 5000}});
    // Lines with four columns and region strings may be mixed in one file, blank and comment lines
    // are skipped, and 90..10 is turned round to 10..90.
    const std::string a = four.write("four.txt", "# targets\n  \n"
                                                 "chr2\t5\t50\tamplicon1\n"
                                                 "chr1\t90\t10\tamp2\n"
                                                 "  chr1:300-400\n");
    ASSERT_TRUE(four.annot->readTargetedRegionsOption(a));
    Project gff({{"chr1", 5000}, {"chr2", 5000}});
    // In the GFF form only primary_target_region lines make regions; the capture_target line is
    // passed over without a warning. Positions are already 1-based and inclusive, so nothing is
    // added to the start.
    const std::string b = gff.write(
        "gff.txt", "chr2\tNGS\tprimary_target_region\t5\t50\t.\t+\t.\tName=a\n"
                   "chr1\tNGS\tcapture_target\t1\t9\t.\t+\t.\n"
                   "chr1\tNGS\tprimary_target_region\t10\t90\t.\t+\t.\n"
                   "   # indented comment\n"
                   "chr1\tNGS\tprimary_target_region\t300\t400\t.\t+\t.\n");
    ASSERT_TRUE(gff.annot->readTargetedRegionsOption(b));
    for (Project* p : {&four, &gff}) {
        EXPECT_EQ(spans(p->targets(0)), (Spans{{10, 90}, {300, 400}}));
        EXPECT_EQ(spans(p->targets(1)), (Spans{{5, 50}}));
        // The bases are 46 for 5..50, 81 for 10..90 and 101 for 300..400, together 228.
        EXPECT_EQ(p->log.str(), "  -> 3 targeted regions, 228 total bases.\n");
        std::vector<AR*> got;
        p->annot->getTargetedRegions(0, got);
        EXPECT_EQ(got.size(), 2u);
    }
}

TEST(SequenceAnnotator, TargetedRegionBadLines) {
    Project p({{"chr1", 5000}, {"chr2", 5000}});
    // The four bad lines have no name column, an empty name, a GFF source other than NGS, and a
    // start that is no number. The last line is good, which keeps the reader from stopping for
    // want of regions.
    const std::string path =
        p.write("t.txt", "chr2\t5\t50\n"
                         "chr2\t5\t50\t\n"
                         "chr1\tOther\tprimary_target_region\t10\t90\t.\t+\t.\n"
                         "chr1\tNGS\tprimary_target_region\tx\t90\t.\t+\t.\n"
                         "chr1\t7\t8\tok\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(p.annot->readTargetedRegionsOption(path));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(err, "Warning:  Unknown line format in targeted regions file:  " + path), 4);
    EXPECT_EQ(spans(p.targets(0)), (Spans{{7, 8}}));
    EXPECT_EQ(p.log.str(), "  -> 1 targeted region, 2 total bases.\n");  // printed in any case
}

TEST(SequenceAnnotatorDeathTest, TargetedRegionStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Project p({{"chr1", 5000}});
    // Each call runs in a child process, so p stays without targets here and the cases do not
    // affect one another.
    EXPECT_EXIT(p.annot->readTargetedRegionsOption("chr1:100200"), testing::ExitedWithCode(255),
                "Error:  Option does not match existing file or 'accno:#-#' string:  "
                "chr1:100200\n");
    // The whole file is read before the run ends. Each unknown accession is then named once and in
    // sorted order: chrA comes before chrB although chrB stands first and occurs three times.
    const std::string unknown = p.write("u.txt", "chrB\t1\t5\tx\nchrA:1-5\nchr1:1-5\n"
                                                 "chrB:7-9\nchrB\t2\t3\ty\n");
    EXPECT_EXIT(p.annot->readTargetedRegionsOption(unknown), testing::ExitedWithCode(255),
                "Error:  Unknown reference accno in region file/string:  chrA\n"
                "Error:  Unknown reference accno in region file/string:  chrB\n");
    // A file that holds only comments gives no region, and that ends the run instead of counting
    // as an empty target set.
    const std::string comments = p.write("c.txt", "# only\n#comments\n");
    EXPECT_EXIT(p.annot->readTargetedRegionsOption(comments), testing::ExitedWithCode(255),
                "Error:  No targeted regions found in file/string:  .*/c\\.txt\n");
    EXPECT_EXIT(p.annot->readTargetedRegionsOption("chr9:1-5"), testing::ExitedWithCode(255),
                "Unknown reference accno in region file/string:  chr9\n");
}

TEST(SequenceAnnotator, IsInTargetedRegionAndItsCache) {
    Project p({{"chr1", 5000}, {"chr2", 5000}});
    ASSERT_TRUE(p.annot->readTargetedRegionsOption(
        p.write("t.txt", "chr1:100-200\nchr1:150-400\nchr1:1000-1100\nchr2:10-20\n")));
    // These three belong to the caller and carry the last hit from call to call: the reference id
    // and the interval found on it. The null values mean that nothing is cached yet.
    int id = INTNULL;
    unsigned cs = (unsigned)INTNULL, ce = (unsigned)INTNULL;
    EXPECT_TRUE(p.annot->isInTargetedRegion(0, 180, 190, id, cs, ce));
    EXPECT_EQ(std::make_pair(cs, ce), std::make_pair(100u, 200u));  // the first that overlaps
    // Both ends are inclusive, so sharing base 100 is enough for a hit. The call at 1100 below
    // does the same at the other end.
    EXPECT_TRUE(p.annot->isInTargetedRegion(0, 50, 100, id, cs, ce));
    EXPECT_FALSE(p.annot->isInTargetedRegion(0, 401, 999, id, cs, ce));
    EXPECT_EQ(std::make_pair(cs, ce), std::make_pair(100u, 200u));  // kept after a miss
    EXPECT_TRUE(p.annot->isInTargetedRegion(0, 1100, 1200, id, cs, ce));
    EXPECT_EQ(cs, 1000u);
    // A new reference drops the cached interval of the previous one.
    EXPECT_FALSE(p.annot->isInTargetedRegion(1, 1000, 1100, id, cs, ce));
    EXPECT_EQ(id, 1);
    EXPECT_EQ(cs, (unsigned)INTNULL);
    EXPECT_TRUE(p.annot->isInTargetedRegion(1, 20, 30, id, cs, ce));
    // Overlapping targets are not merged for the count: bases 150..200 of chr1 are counted in both
    // 101 and 251.
    EXPECT_EQ(p.annot->getNumTargetedRegionBases(), 101 + 251 + 101 + 11);
}

TEST(SequenceAnnotator, ExtendedTargetsComeBackInTheirOrder) {
    Project p({{"chr1", 5000}});
    auto& ext = p.annot->getAnnotatedSequence(0)->extendedTargetList;
    ext.add(new AR(0, 500, 600, 0, 0, AR::EXT_TARGET_REGION, "", "", "", "", "", ""));
    ext.add(new AR(0, 50, 60, 0, 0, AR::EXT_TARGET_REGION, "", "", "", "", "", ""));
    std::vector<AR*> got;
    // The regions come back as they were added, 500 before 50; nothing on this path sorts them by
    // start.
    p.annot->getExtendedTargetRegions(0, got);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]->start, 500u);
    EXPECT_EQ(got[1]->start, 50u);
}

// ---------------------------------------------------------------------------------------------
// Intervals outside their reference and positions that do not fit.

namespace {

enum class Reader { GENE, SNP, TARGET };

struct RangeCase {
    const char* what;
    Reader reader;
    // First line of the table. It also selects the list to inspect: text with "chrU" in it means
    // reference 1 for the gene and SNP readers.
    std::string line;
    std::string warning;  ///< "" none, "format" the reader's own bad-line text, else the interval text
    Spans want;           ///< the reader's list afterwards
};

}  // namespace

TEST(SequenceAnnotator, IntervalsOutsideTheirReferenceAndOverflowingPositionsAreBadLines) {
    // chr1 has 1000 bases; chrU has no recorded length, so only overflow is checked on it.
    const std::string max = "4294967295";
    // Shared by the gene 0-1001 and the target string 1001-1, which is turned round to 1..1001
    // before it is checked and reported.
    const std::string outside = "Interval 1..1001 lies outside reference chr1 (length 1000)";
    // The largest 32-bit value cannot take the 1 that makes a start 1-based: it would wrap to 0,
    // so the line counts as badly formatted. Lines refused late keep what was added before. With
    // exons 1..500 and 801..1100 on 1000 bases, the gene 1..900 and the first piece stay and only
    // the second piece is refused.
    const RangeCase cases[] = {
        {"gene up to the last base", Reader::GENE,
         geneLine("chr1", "+", "0-1000", "0-1000", "1", "0,", "1000,", "G", "0,"), "",
         {{1, 1000}, {1, 1000}}},
        {"gene past the end", Reader::GENE,
         geneLine("chr1", "+", "0-1001", "0-1001", "1", "0,", "1001,", "G", "0,"), outside, {}},
        {"coding piece past the end", Reader::GENE,
         geneLine("chr1", "+", "0-900", "0-1200", "2", "0,800,", "500,1100,", "G", "0,0,"),
         "Interval 801..1100 lies outside reference chr1 (length 1000)", {{1, 500}, {1, 900}}},
        {"gene on a reference of unknown length", Reader::GENE,
         geneLine("chrU", "+", "0-5000", "0-5000", "1", "0,", "5000,", "G", "0,"), "",
         {{1, 5000}, {1, 5000}}},
        {"txStart that cannot take 1", Reader::GENE,
         geneLine("chrU", "+", max + "-" + max, "0-10", "1", "0,", "10,", "G", "0,"), "format",
         {}},
        {"cdsStart that cannot take 1", Reader::GENE,
         geneLine("chrU", "+", "0-10", max + "-" + max, "1", "0,", "10,", "G", "0,"), "format",
         {}},
        {"exon start that cannot take 1", Reader::GENE,
         geneLine("chrU", "+", "0-10", "0-10", "1", max + ",", "10,", "G", "0,"), "format",
         {{1, 10}}},
        {"txEnd beyond 32 bits", Reader::GENE,
         geneLine("chrU", "+", "0-4294967296", "0-10", "1", "0,", "10,", "G", "0,"), "format",
         {}},
        {"negative txEnd", Reader::GENE,
         geneLine("chrU", "+", "0--1", "0-10", "1", "0,", "10,", "G", "0,"), "format", {}},
        {"snp on the last base", Reader::SNP, snpLine("chr1", "999", "1000"), "", {{1000, 1000}}},
        {"snp past the end", Reader::SNP, snpLine("chr1", "1000", "1001"),
         "Interval 1001..1001 lies outside reference chr1 (length 1000)", {}},
        {"snp on a reference of unknown length", Reader::SNP, snpLine("chrU", "5000", "5001"), "",
         {{5001, 5001}}},
        {"snp chromStart that cannot take 1", Reader::SNP, snpLine("chrU", max, max), "format",
         {}},
        {"snp chromEnd beyond 32 bits", Reader::SNP, snpLine("chrU", "1", "4294967297"), "format",
         {}},
        // Target files get a good second line, so that some region is made.
        {"target string starting at 0", Reader::TARGET, "chr1:0-10\n", "format", {{1, 1000}}},
        {"four-column line reaching 0", Reader::TARGET, "chr1\t10\t0\tamp\n", "format",
         {{1, 1000}}},
        {"target string past the end", Reader::TARGET, "chr1:1001-1\n", outside, {{1, 1000}}},
        {"GFF line past the end", Reader::TARGET,
         "chr1\tNGS\tprimary_target_region\t995\t1005\t.\t+\t.\n",
         "Interval 995..1005 lies outside reference chr1 (length 1000)", {{1, 1000}}},
        {"target on a reference of unknown length", Reader::TARGET, "chrU\t1\t99999\tamp\n",
         "", {{1, 1000}}},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new project for each case keeps the lists and the warning count from carrying over.
        // Length 0 stands for an unknown length and turns the end check off.
        Project p({{"chr1", 1000}, {"chrU", 0}});
        const std::string path =
            p.write("table.txt", c.line + (c.reader == Reader::TARGET ? "chr1:1-1000\n" : ""));
        testing::internal::CaptureStderr();
        bool ok = false;
        AnnotRegionList* list = nullptr;
        const char* format = nullptr;
        switch (c.reader) {
            case Reader::GENE:
                ok = p.annot->readGoldenPathGeneFile(path);
                list = &p.transcripts(c.line.find("chrU") == std::string::npos ? 0 : 1);
                format = "gene annotation file";
                break;
            case Reader::SNP:
                ok = p.annot->readGoldenPathSnpFile(path);
                list = &p.variations(c.line.find("chrU") == std::string::npos ? 0 : 1);
                format = "snp annotation file";
                break;
            case Reader::TARGET:
                ok = p.annot->readTargetedRegionsOption(path);
                list = &p.targets(0);
                format = "targeted regions file";
                break;
        }
        const std::string err = testing::internal::GetCapturedStderr();
        // A read succeeds exactly when no warning is expected, even where some regions of the line
        // were kept.
        EXPECT_EQ(ok, c.warning.empty());
        std::string want;
        if (c.warning == "format")
            want = std::string("Warning:  Unknown line format in ") + format + ":  " + path +
                   ", line #1.  Skipping...\n";
        else if (!c.warning.empty())
            want = "Warning:  " + c.warning + ":  " + path + ", line #1.  Skipping...\n";
        // The whole captured text is compared, so an additional warning fails the case as surely
        // as a missing one.
        EXPECT_EQ(err, want);
        EXPECT_EQ(spans(*list), c.want);
        // Here list points to the targets of chr1, filled by the added second line, so the region
        // on chrU has to be checked separately.
        if (c.reader == Reader::TARGET && c.line.find("chrU") != std::string::npos) {
            EXPECT_EQ(spans(p.targets(1)), (Spans{{1, 99999}}));
        }
    }
}

TEST(SequenceAnnotator, LinesOutsideTheReferenceShareTheBadLineLimit) {
    Project p({{"chr1", 1000}});
    std::string text;
    // Starts from 2001 on all lie past the 1000 bases. The lines are well formed, yet they use up
    // the same allowance of ten warnings before the summary warning appears.
    for (int i = 0; i < 12; ++i) text += snpLine("chr1", std::to_string(2000 + i), std::to_string(2001 + i));
    const std::string path = p.write("snp.txt", text);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(p.annot->readGoldenPathSnpFile(path));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(err, "lies outside reference chr1 (length 1000)"), 10);
    EXPECT_EQ(countOf(err, "Warning:  Snp annotation file contains many lines with unknown "
                           "formatting.\n"),
              1);
    EXPECT_TRUE(p.variations(0).empty());
}

TEST(SequenceAnnotatorDeathTest, TargetedRegionStringOutsideItsReference) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // As a command-line string an interval outside its reference ends the run, whereas the same
    // text inside a file is only a skipped line. "10-0" shows that position 0 is also caught in
    // second place.
    for (const char* option : {"chr1:0-10", "chr1:10-0", "chr1:1-1001"}) {
        SCOPED_TRACE(option);
        Project p({{"chr1", 1000}});
        EXPECT_EXIT(p.annot->readTargetedRegionsOption(option), testing::ExitedWithCode(255),
                    std::string("Error:  Targeted region outside its reference sequence:  ") +
                        option + "\n");
    }
    Project p({{"chr1", 1000}, {"chrU", 0}});
    // With no recorded length there is no end to check against, so this large interval is
    // accepted. The next call takes the entire reference, written backwards.
    EXPECT_TRUE(p.annot->readTargetedRegionsOption("chrU:1-99999"));
    EXPECT_TRUE(p.annot->readTargetedRegionsOption("chr1:1000-1"));
}

// ---------------------------------------------------------------------------------------------
// Transcript tables.

TEST(SequenceAnnotator, TranscriptAnnotations) {
    // The second accession is in lower case but still has to match NM_000015 in the table.
    // NM_000016 has no line there and must end without a region.
    Project p({{"NM_000014", 4000}, {"nm_000015", 2000}, {"NM_000016", 1000}}, true, 2);
    const std::string path = p.write(
        "refLink.txt", "# comment\n"
                       "A2M\talpha-2-macroglobulin\tNM_000014\tNP_1\t2\t31\t1\t0\n"
                       "OTHER\tsecond line\tNM_000014\tNP_1\t2\t31\t1\t0\n"
                       "NAT2\tsee NM_ text\tNM_000015\tNP_2\t10\t32\t1\t0\n"
                       "NCR\tnoncoding\tNR_024540\t\t3\t33\t1\t0\n"
                       "LONE\tnot a reference\tNM_999999\tNP_3\t4\t34\t1\t0\n");
    // Product id 31 appears twice and the first name is used. Names are cut before "isoform" and
    // before "transcript variant", which leaves the trailing blank in both stored descriptions.
    p.write("productName.txt", "31\talpha-2-macroglobulin isoform a precursor\n"
                               "32\tprotein X transcript variant 2\n"
                               "31\tsecond name\n");
    p.annot->readTranscriptAnnotationsData(path);
    // The region spans the entire reference, 1 to its length 4000. The second line for the same
    // accession adds nothing, so name and text come from the first.
    ASSERT_EQ(spans(p.transcripts(0)), (Spans{{1, 4000}}));
    EXPECT_EQ(p.transcripts(0)[0]->annotation,
              "A2M;A2M;alpha-2-macroglobulin;alpha-2-macroglobulin ;;");
    EXPECT_EQ(p.transcripts(0)[0]->type, AR::MRNA_REGION);
    // The description contains "NM_" itself, which must not be mistaken for the accession column.
    EXPECT_EQ(p.transcripts(1)[0]->annotation, "NAT2;NAT2;see NM_ text;protein X ;;");
    EXPECT_TRUE(p.transcripts(2).empty());

    Gene g = p.annot->getGene(0);
    EXPECT_EQ(g.name, "A2M");
    EXPECT_EQ(g.id, "A2M");
    EXPECT_EQ(g.txDescription, "alpha-2-macroglobulin");
    EXPECT_EQ(g.description, "alpha-2-macroglobulin ");
}

TEST(SequenceAnnotator, TranscriptAnnotationsWithoutProductNamesAddNothing) {
    Project p({{"NM_000014", 4000}}, true, 2);
    const std::string path =
        p.write("refLink.txt", "A2M\talpha-2-macroglobulin\tNM_000014\tNP_1\t2\t31\t1\t0\n");
    testing::internal::CaptureStderr();
    // The call returns nothing, so the warning is the sole sign of trouble. Unlike the gene table
    // reader, which only loses descriptions, this one adds no region at all without the product
    // names, although refLink.txt itself is readable.
    p.annot->readTranscriptAnnotationsData(path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: Could not open " + p.dir.file("productName.txt") +
                  ": No such file or directory\nAnnotation data will be unavailable\n");
    EXPECT_TRUE(p.transcripts(0).empty());
}
