/*
 * Checks the separate steps behind OutputPhase's variant reports, from file headers and annotation
 * lookups to codon translation and the cutting of grouped differences. Most tests prepare a
 * VarFixture, call start() and then run one step directly on hand-made input, so each rule is seen
 * apart from the full section output. Result files are read only after being opened, closed and
 * committed, in that order. Annotation positions are 1-based with an inclusive end, while
 * alignment columns are 0-based with an exclusive end, so values often differ by one between the
 * two.
 */
#include "output/OutputPhase.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "TempDir.h"
#include "annotation/AnnotatedRegion.h"
#include "annotation/SequenceAnnotator.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "consensus/Alignment.h"
#include "consensus/Threshold.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "util/stringbuffer.h"

namespace {

// Codons 1-3 ATG, 4-6 AAA, 7-9 CCC, 10-12 GGG, 13-15 TTT, 16-18 ACG, 19-21 TGC, 22-24 AAA,
// 25-27 GGG, 28-30 TAA.
const char* const REF = "ATGAAACCCGGGTTTACGTGCAAAGGGTAA";

// Holds a project whose three variant files go to a temporary directory. Context flags and
// annotation can be changed until start() builds the phase, which is declared after the objects it
// points to and so destroyed before them.
struct VarFixture {
    ChordGraphSetup g;
    TempDir out{"variants"};
    ScaffoldList list;
    Threshold thr;
    std::unique_ptr<OutputPhase> phase;
    // Stays null until annotated() is first called, so a test that needs no annotation leaves the
    // context without one from this fixture.
    SequenceAnnotator* annotator = nullptr;

    explicit VarFixture(bool assembly = false) : g(assembly) {
        g.ctx->hcDiffsPath = out.file("JovHCDiffs.txt");
        g.ctx->allDiffsPath = out.file("JovAllDiffs.txt");
        g.ctx->hcDiffsMetadataPath = out.file(".HCDiffsMetadata");
    }
    /// The annotated sequence of reference refId, made on first use.
    SequenceAnnotator::AnnotatedSeq& annotated(int refId) {
        // The fixture and the context share one annotator, which later calls reuse.
        if (annotator == nullptr) g.ctx->annotator = annotator = new SequenceAnnotator(g.store);
        // Grows the list but never shrinks it, so entries made for other references survive.
        if (annotator->seqList.size() <= size_t(refId)) annotator->seqList.resize(size_t(refId) + 1, nullptr);
        if (annotator->seqList[size_t(refId)] == nullptr)
            annotator->seqList[size_t(refId)] = new SequenceAnnotator::AnnotatedSeq();
        // The list stores pointers, so this reference stays valid when the list grows later.
        return *annotator->seqList[size_t(refId)];
    }
    // Strand and frame come last here but before the type in the constructor. For a variation, f1
    // is the reference base and f2 its alleles. The list is set up again after each add, so it can
    // be searched as soon as this returns.
    void add(AnnotRegionList& list, int refId, unsigned s, unsigned e, int type, const std::string& name,
             const std::string& f1 = "", const std::string& f2 = "", int strand = 0, int frame = 0) {
        list.add(new AnnotatedRegion(refId, s, e, strand, frame, type, name, f1, f2, "", "", ""));
        list.setupList();
    }
    OutputPhase& start() {
        phase.reset(new OutputPhase(g.ctx.get(), g.matrix, &list, &thr, nullptr));
        return *phase;
    }
};

// Lets the checks compare contents as std::string and print them on failure.
std::string text(const stringbuffer& b) { return b.c_str(); }

}  // namespace

TEST(OutputPhaseVariants, Headers) {
    struct Case {
        bool fd, annot, snp, tgt;
        const char* line1;
        const char* line2;
    };
    // Either an annotation file or a SNP file alone brings in the same six annotation columns. The
    // fd flag brings those six and four strand counts, even with both file names empty. The target
    // status, when present, is the last column.
    const Case cases[] = {
        {false, false, false, false, ">Reference     \tStart\tEnd\tRef\tVar\tTotal\tVar\n",
         ">Accno         \t Pos \tPos\tNuc\tNuc\tDepth\tFreq\n"},
        {false, false, false, true, ">Reference     \tStart\tEnd\tRef\tVar\tTotal\tVar\tTgt Reg\n",
         ">Accno         \t Pos \tPos\tNuc\tNuc\tDepth\tFreq\tStatus\n"},
        {false, true, false, false, ">Reference     \tStart\tEnd\tRef\tVar\tTotal\tVar\tRef\tVar\tCoding\tRegion\tKnown\tNear\n",
         ">Accno         \t Pos \tPos\tNuc\tNuc\tDepth\tFreq\tAA\tAA\tFrame\tName\tSNP's\tSNP's\n"},
        {false, false, true, false, ">Reference     \tStart\tEnd\tRef\tVar\tTotal\tVar\tRef\tVar\tCoding\tRegion\tKnown\tNear\n",
         ">Accno         \t Pos \tPos\tNuc\tNuc\tDepth\tFreq\tAA\tAA\tFrame\tName\tSNP's\tSNP's\n"},
        {true, false, false, true,
         ">Reference     \tStart\tEnd\tRef\tVar\tTotal\tVar\tRef\tVar\tCoding\tRegion\tKnown\tNear\t# Fwd\t# Rev\t# Fwd\t# Rev\tTgt Reg\n",
         ">Accno         \t Pos \tPos\tNuc\tNuc\tDepth\tFreq\tAA\tAA\tFrame\tName\tSNP's\tSNP's\tw/ var\tw/ var\tTotal\tTotal\tStatus\n"},
    };
    // Unlike the two text headers, this one has the same columns whatever the fd, annotation and
    // SNP settings are. It has no newline here because the target status column may still follow.
    const std::string meta =
        "Reference Accno\tStart Pos\tEnd Pos\tRef Bases\tVariation Bases\tRef AA\tVariation AA\tCoding Frame\t"
        "Total Depth\tRegion Name\tKnown SNP Info\tNear SNP Info\t# fwd with var 1\t# rev with var 1\t"
        "# total fwd 1\t# total rev 1\t# fwd with var 2\t# rev with var 2\t# total fwd 2\t# total rev 2\t"
        "Hidden SeqId\tHidden Pos";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line1);
        VarFixture f;
        f.g.ctx->fdFlag = c.fd;
        f.g.ctx->annotationFile = c.annot ? "genes.txt" : "";
        f.g.ctx->knownSNPFile = c.snp ? "snps.txt" : "";
        // One region in any entry is enough to add the status column; the project does not even
        // hold a reference.
        if (c.tgt) f.add(f.annotated(0).targetedList, 0, 1, 10, AnnotatedRegion::TARGET_REGION, "t");
        OutputPhase& p = f.start();
        p.openDiffFiles();
        p.closeDiffFiles();
        // The files are compared under their final paths, so they must be committed first.
        p.commitResultFiles();
        const std::string header = std::string(c.line1) + c.line2 + "______________________________\n\n";
        EXPECT_EQ(readFileBytes(f.out.file("JovHCDiffs.txt")), header);
        EXPECT_EQ(readFileBytes(f.out.file("JovAllDiffs.txt")), header);
        EXPECT_EQ(readFileBytes(f.out.file(".HCDiffsMetadata")), meta + (c.tgt ? "\tTarget Region Status\n" : "\n"));
    }
}

// An assembly project opens its variant files only in finish mode.
TEST(OutputPhaseVariants, DeNovoWritesNoFilesUnlessFinishMode) {
    for (bool finish : {false, true}) {
        VarFixture f(true);
        f.g.ctx->finishMode = finish;
        OutputPhase& p = f.start();
        p.openDiffFiles();
        EXPECT_EQ(p.diffHCFile != nullptr, finish);
        // The three results are the high-confidence file, the file of all differences and the
        // metadata table.
        EXPECT_EQ(p.results.size(), finish ? 3u : 0u);
        // Also runs when nothing was opened, so closing must cope with null files.
        p.closeDiffFiles();
    }
}

TEST(OutputPhaseVariants, SingleBaseIndel) {
    struct Case {
        const char *ref, *var;
        bool want;
    };
    // True needs one side to be "-" and the other to repeat a single base, whatever its length:
    // "AAA" and "GG" pass, "AC" and "AT" mix bases, and A to G has no empty side.
    const Case cases[] = {{"-", "AAA", true}, {"-", "AC", false}, {"A", "G", false}, {"GG", "-", true},
                          {"-", "T", true},   {"AT", "-", false}};
    for (const Case& c : cases)
        EXPECT_EQ(OutputPhase::checkForSingleBaseIndel(stringbuffer(c.ref), stringbuffer(c.var)), c.want)
            << c.ref << " " << c.var;
}

// A SNP within 10 positions is near. It becomes known only when it is at most 2 away and one of
// its alleles equals the variant's.
TEST(OutputPhaseVariants, SnpLookup) {
    VarFixture f;
    f.g.addReference(std::string(200, 'A'));
    AnnotRegionList& snps = f.annotated(0).variationList;
    f.add(snps, 0, 90, 90, AnnotatedRegion::VARIATION_REGION, "rs90", "A", "C/G");    // 10 before
    f.add(snps, 0, 89, 89, AnnotatedRegion::VARIATION_REGION, "rs89", "A", "C");      // 11 before
    f.add(snps, 0, 110, 110, AnnotatedRegion::VARIATION_REGION, "rs110", "A", "C");   // 10 after
    f.add(snps, 0, 111, 111, AnnotatedRegion::VARIATION_REGION, "rs111", "A", "C");   // 11 after
    // The variant's C is the second of the two alleles, so the whole list has to be compared, not
    // just its first entry.
    f.add(snps, 0, 102, 102, AnnotatedRegion::VARIATION_REGION, "rs102", "A", "G/C"); // 2 away: known
    f.add(snps, 0, 103, 103, AnnotatedRegion::VARIATION_REGION, "rs103", "A", "C");   // 3 away: near
    // Only one position away, but "CC" is not the variant's "C", so closeness alone does not make
    // it known.
    f.add(snps, 0, 101, 101, AnnotatedRegion::VARIATION_REGION, "rs101", "A", "CC");  // alleles differ
    OutputPhase& p = f.start();
    stringbuffer known, near;
    EXPECT_TRUE(p.getSnpInfo(0, 100, 100, stringbuffer("A"), stringbuffer("C"), false, known, near));
    EXPECT_EQ(text(known), "rs102");
    // The names come out in position order although they were added in another order.
    EXPECT_EQ(text(near), "rs90,rs101,rs103,rs110");
    // Emptied so that the next check sees the text of one call only.
    known.clear(), near.clear();
    // With the flag set, a name is followed by the reference base and the full allele list,
    // including the G that did not match.
    EXPECT_TRUE(p.getSnpInfo(0, 100, 100, stringbuffer("A"), stringbuffer("C"), true, known, near));
    EXPECT_EQ(text(known), "rs102/A/G/C");
    known.clear(), near.clear();
    // The closest SNP, at 111, is 39 positions away.
    EXPECT_FALSE(p.getSnpInfo(0, 150, 150, stringbuffer("A"), stringbuffer("C"), false, known, near));
    // Id 5 lies beyond the annotator's list, which has one entry; the lookup must report nothing
    // found instead of indexing past the end.
    EXPECT_FALSE(p.getSnpInfo(5, 100, 100, stringbuffer("A"), stringbuffer("C"), false, known, near));
}

TEST(OutputPhaseVariants, GoverningGeneRegion) {
    VarFixture f;
    f.g.addReference(std::string(300, 'A'));
    AnnotRegionList& genes = f.annotated(0).transcriptList;
    // The longer CDS comes first: the shorter one casts no vote, so the longest is returned.
    f.add(genes, 0, 10, 200, AnnotatedRegion::GENE_REGION, "gene");
    f.add(genes, 0, 20, 150, AnnotatedRegion::CDS_REGION, "long", "", "", 0, 1);
    f.add(genes, 0, 30, 100, AnnotatedRegion::CDS_REGION, "short", "", "", 0, 2);
    OutputPhase& p = f.start();
    // Three regions cover 50..52. The gene is the longest at 191 bases, but a CDS is preferred to
    // it, and of the two CDS the one of 131 bases beats the one of 71.
    AnnotatedRegion* r = p.getGeneMajorRegionInfo(0, 50, 52);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getGeneAnnotation(AnnotatedRegion::GENE_NAME), "long");
    // Both CDS end before 160, so the gene is the fallback.
    r = p.getGeneMajorRegionInfo(0, 160, 170);  // only the gene
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getGeneAnnotation(AnnotatedRegion::GENE_NAME), "gene");
    EXPECT_EQ(p.getGeneMajorRegionInfo(0, 250, 260), nullptr);

    // Ascending CDS lengths vote in two buckets: the first highest bucket picks the frame.
    VarFixture g;
    g.g.addReference(std::string(300, 'A'));
    AnnotRegionList& cds = g.annotated(0).transcriptList;
    g.add(cds, 0, 40, 60, AnnotatedRegion::CDS_REGION, "a0", "", "", 0, 0);
    g.add(cds, 0, 41, 90, AnnotatedRegion::CDS_REGION, "b1", "", "", 0, 1);
    g.add(cds, 0, 42, 95, AnnotatedRegion::CDS_REGION, "c1", "", "", 0, 1);
    g.add(cds, 0, 43, 200, AnnotatedRegion::CDS_REGION, "d2", "", "", 1, 2);
    OutputPhase& q = g.start();
    // All four CDS cover position 50. b1 and c1 agree on strand and frame, and c1 with 54 bases is
    // longer than b1 with 50. d2 has 158 bases and still loses, so length alone does not decide.
    r = q.getGeneMajorRegionInfo(0, 50, 50);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getGeneAnnotation(AnnotatedRegion::GENE_NAME), "c1");
}

TEST(OutputPhaseVariants, CodonTranslation) {
    struct Case {
        const char* what;
        int strand;
        int refPos;
        const char *ref, *var;
        bool ok;
        const char *refAA, *varAA;
    };
    // In the first case the deleted CCC lets the next codon GGG move up, turning P into G. On the
    // reverse strand TGC reads as GCA, which is A, and the codon that follows in that direction is
    // ACG at 16-18, read as CGT, which is R. The insertion after position 6 adds a second AAA,
    // giving KK. Changing position 4 to T makes TAA, a stop.
    const Case cases[] = {
        {"forward 3-base deletion in one codon", 0, 7, "CCC", "-", true, "P", "G"},
        {"reverse 3-base deletion in one codon", 1, 19, "TGC", "-", true, "A", "R"},
        {"insertion after the reference base", 0, 6, "-", "AAA", true, "K", "KK"},
        {"substitution", 0, 4, "A", "T", true, "K", "*"},
        {"both sides empty", 0, 4, "-", "-", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VarFixture f;
        const int ref = f.g.addReference(REF);
        // The CDS spans the whole reference in frame 0, so codons start at 1, 4, 7 and so on. It
        // lives on the stack and is only lent to the call.
        AnnotatedRegion cds(ref, 1, 30, c.strand, 0, AnnotatedRegion::CDS_REGION, "cds", "", "", "", "", "");
        OutputPhase& p = f.start();
        Chord* chord = f.g.matrix->getChord(f.g.matrix->getSeqList(ref)->getChordId());
        Alignment a;
        a.set(f.g.matrix, chord, false, 0);
        stringbuffer refAA, varAA;
        // The first two arguments are the three columns from the position onward: position 7 gives
        // columns 6 to 8, passed as 6 and 9. The reference has no gaps here, so a column is the
        // position minus one.
        EXPECT_EQ(p.aaTranslation(c.refPos - 1, c.refPos + 2, c.refPos, stringbuffer(c.ref), stringbuffer(c.var), refAA,
                                  varAA, &a, &cds),
                  c.ok);
        // With nothing to translate on either side the call returns false, and the amino acid
        // texts are not examined.
        if (!c.ok) continue;
        EXPECT_EQ(text(refAA), c.refAA);
        EXPECT_EQ(text(varAA), c.varAA);
    }
}

TEST(OutputPhaseVariants, CuttingVariations) {
    VarFixture f;
    const int ref = f.g.addReference(REF);
    OutputPhase& p = f.start();
    // The index must be the record's place in the section list, since that is how a cut finds the
    // original of a copied group member. Records start out as grouped.
    auto diff = [](int row, int start, int end, int cafie, int index) {
        Diff d;
        d.row = row, d.startCol = start, d.endCol = end, d.cafieScore = cafie, d.listIndex = index, d.grouped = 1;
        return d;
    };
    std::vector<Diff> section = {diff(0, 5, 6, 0, 0), diff(0, 5, 8, 9, 1), diff(0, 7, 8, 0, 2)};
    // The group holds copies, so a cut has to change two things: remove members here and clear
    // their grouped mark in the section list.
    std::vector<Diff> var = section;
    int cut = -1;
    // Only members starting at or after the cut column would leave; these start at 5, 5 and 7, so
    // the group and the cut value stay as they were.
    EXPECT_FALSE(p.separateVariations(section, var, 8, cut));  // every member starts before 8
    EXPECT_EQ(cut, -1);
    EXPECT_EQ(var.size(), 3u);

    // The high-score member starts the group: cut at its last column (7), not at its end (8).
    Chord* chord = f.g.matrix->getChord(f.g.matrix->getSeqList(ref)->getChordId());
    Alignment a;
    a.set(f.g.matrix, chord, false, 0);
    // The member with score 9 covers columns 5 to 7. Cutting at 7 drops the third record, which
    // starts there, and clears its mark so that a later group can take it up.
    EXPECT_TRUE(p.checkVarCafieScores(section, var, 5, cut, &a));
    EXPECT_EQ(cut, 7);
    ASSERT_EQ(var.size(), 2u);
    EXPECT_EQ(section[2].grouped, 0);
    EXPECT_EQ(section[1].grouped, 1);
    // Again: the cut column is the member's last column already, nothing more is cut.
    EXPECT_FALSE(p.checkVarCafieScores(section, var, 5, cut, &a));

    // Rows 3 and 1 share column 9 and are given in the wrong order. std::sort does not keep the
    // order of equal elements, so the comparison itself has to break the tie by row.
    std::vector<Diff> sorted = {diff(3, 9, 10, 0, 0), diff(2, 4, 5, 0, 1), diff(1, 9, 10, 0, 2)};
    std::sort(sorted.begin(), sorted.end(), OutputPhase::sortByColFn);
    EXPECT_EQ(sorted[0].row, 2);
    EXPECT_EQ(sorted[1].row, 1);
    EXPECT_EQ(sorted[2].row, 3);
}

TEST(OutputPhaseVariants, RegionStatus) {
    VarFixture f;
    const int ref = f.g.addReference(REF);
    OutputPhase& p = f.start();
    Chord* chord = f.g.matrix->getChord(f.g.matrix->getSeqList(ref)->getChordId());
    Alignment a;
    a.set(f.g.matrix, chord, false, 0);
    // Nothing called annotated(), so there is no target list to search, and the answer is still a
    // definite status. The result is a C string, so its characters are compared, not its address.
    EXPECT_STREQ(p.setVarRegionStatus(&a, 1, 2), "OutOfRegion");  // no targeted regions
}
