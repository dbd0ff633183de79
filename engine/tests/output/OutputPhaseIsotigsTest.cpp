/*
 * Passes hand-made isotigs through OutputPhase and compares the sequence, quality, protein, GFF
 * and layout files that result. The fixture takes the place of the section writer: it fills
 * scaffoldInfo for one isotig at a time, and that isotig is finished when the next one begins or
 * when closeIsotigFiles runs. Finishing records the lengths and sequence numbers that the layout
 * writer reads, while the layout test sets these directly. Result files are read after
 * commitResultFiles.
 */
#include "output/OutputPhase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "ProgramRun.h"
#include "TempDir.h"
#include "consensus/Threshold.h"
#include "output/BamAdaptor.h"
#include "output/BamProxy.h"
#include "output/OutputContig.h"
#include "project/Context.h"
#include "scaffold/ChordRegion.h"
#include "scaffold/Scaffold.h"
#include "scaffold/ScaffoldList.h"

namespace {

struct IsotigFixture {
    ChordGraphSetup g{true};
    ScaffoldList list;
    Threshold thr;
    std::unique_ptr<OutputPhase> phase;
    IsotigFixture() {
        // The result files are created in this directory, so it has to exist before
        // openIsotigFiles.
        mkdir(g.ctx->typeDir.c_str(), 0755);
        g.ctx->cDNAMode = true;
        g.ctx->largeContigThresh = 500;
    }
    OutputPhase& start() {
        phase.reset(new OutputPhase(g.ctx.get(), g.matrix, &list, &thr, nullptr));
        // Set on the phase itself after construction and before any isotig file is opened.
        phase->isotigOutput = true;
        return *phase;
    }
    /// A scaffold slot with the given isogroup and status; returns its index.
    int scaffold(int isogroup, int status) {
        Scaffold* s = new Scaffold();
        s->isogroupNum = isogroup;
        s->isotigStatus = status;
        // Pushed straight into the list, so the returned index is the value scaffoldIdx needs for
        // the phase to find this isogroup and status.
        list.scaffolds.push_back(s);
        return int(list.scaffolds.size()) - 1;
    }
    /// One isotig of the given bases (quality 40 each) and layout lines; the previous one is
    /// finished first, the last by closeIsotigFiles, as the section writer does.
    void isotig(int index, const std::string& name, const std::string& bases, int lines) {
        // A contigCount above zero marks an isotig that was begun but not finished. It has to be
        // written out before its name and bases are replaced below.
        if (phase->scaffoldInfo.contigCount > 0) phase->finishIsotig();
        phase->startIsotig();
        phase->scaffoldInfo.scaffoldIdx = index;
        phase->scaffoldInfo.isotigName = name;
        phase->scaffoldInfo.seqBuf = bases;
        phase->scaffoldInfo.qualBuf.assign(bases.size(), char(40));
        // The lines are appended, so this relies on startIsotig having emptied the list of the
        // isotig before.
        for (int i = 0; i < lines; i++) phase->scaffoldInfo.contigLayoutLines.push_back("line" + std::to_string(i) + "\n");
        // Gives the numContigs of the header and also marks the isotig as pending; with 0 lines
        // the next call would skip finishing it.
        phase->scaffoldInfo.contigCount = lines;
    }
};

std::string repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; i++) r += s;
    return r;
}

}  // namespace

TEST(OutputPhaseIsotigs, FilesOfOneIsotig) {
    IsotigFixture f;
    const int iso = f.scaffold(3, 0);
    // In this test status 0 is an isotig and status 5 a contig outside isotigs. Such a contig has
    // to reach largeContigThresh and gets a header without numContigs, while the 67-base isotig is
    // written although it is shorter than the limit.
    const int shortContig = f.scaffold(4, 5);
    const int longContig = f.scaffold(5, 5);
    OutputPhase& p = f.start();
    p.openIsotigFiles();
    const std::string bases = repeat("ACGTTGCA", 8) + "ACG";  // 67 bases: two lines
    f.isotig(iso, "isotig00001", bases, 2);
    f.isotig(shortContig, "contig00007", std::string(499, 'C'), 1);  // below largeContigThresh
    f.isotig(longContig, "contig00008", std::string(500, 'C'), 1);
    p.closeIsotigFiles();
    p.commitResultFiles();
    const std::string fna = readFileBytes(f.g.ctx->isotigsFNAPath);
    // One position before the name is its '>', so the cut leaves exactly the first record.
    EXPECT_EQ(fna.substr(0, fna.find("contig00008") - 1),
              ">isotig00001  gene=isogroup00003  length=67  numContigs=2\n" + bases.substr(0, 60) + "\n" +
                  bases.substr(60) + "\n");
    EXPECT_NE(fna.find(">contig00008  gene=isogroup00005  length=500  \n"), std::string::npos);
    EXPECT_EQ(fna.find("contig00007"), std::string::npos);
    const std::string qual = readFileBytes(f.g.ctx->isotigsQualPath);
    EXPECT_EQ(qual.substr(0, qual.find('\n') + 1), ">isotig00001  gene=isogroup00003  length=67  numContigs=2\n");
    // Two lines from the isotig and one from contig00008; the contig that was too short leaves
    // none here either.
    EXPECT_EQ(readFileBytes(f.g.ctx->isotigsScaffoldsPath), "line0\nline1\nline0\n");
    EXPECT_EQ(readFileBytes(f.g.ctx->isotigsGFFPath),
              "#name\tproduct\tmrnaAcc\tprotAcc\tgeneName\tprodName\tlocusLinkId\tomimId\n"
              "isogroup00003\t\tisotig00001\t\t\t\t\t\n"
              "isogroup00005\t\tcontig00008\t\t\t\t\t\n");
    // Lengths are stored under the isotig's sequence number, which starts at 1, and that number is
    // stored under the scaffold index.
    EXPECT_EQ(p.isotigLengths[1], 67);
    EXPECT_EQ(p.isotigSeqNums[iso], 1);
}

TEST(OutputPhaseIsotigs, BodyThroughTheSharedFormatterAndBamReferences) {
    IsotigFixture f;
    const int iso = f.scaffold(3, 0);
    const int longContig = f.scaffold(5, 5);
    OutputPhase& p = f.start();
    // The test turns BAM output on directly in the phase and supplies the proxy itself, before the
    // first isotig is finished.
    p.bamOutput = true;
    p.bamProxy = new BamProxy();
    p.openIsotigFiles();
    const std::string bases = repeat("ACGTTGCA", 8) + "ACG";
    f.isotig(iso, "isotig00001", bases, 2);
    p.finishIsotig();
    p.scaffoldInfo.contigCount = 0;  // finished here, not again by the next isotig
    // The 60-a-line body is the contig writer's: its buffers hold the isotig's text.
    EXPECT_EQ(p.seqOutBuf, bases.substr(0, 60) + "\n" + bases.substr(60) + "\n");
    // Nine characters are the text "40 40 40" and its newline, so the last line of scores must end
    // without a space.
    EXPECT_EQ(p.qualOutBuf.substr(p.qualOutBuf.size() - 9), "40 40 40\n");
    f.isotig(longContig, "contig00008", std::string(500, 'C'), 1);
    p.closeIsotigFiles();
    p.commitResultFiles();
    // Only the isotig is added: a contig outside isotigs is the contig writer's reference.
    const auto& refs = p.bamProxy->adaptor().references();
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0].RefName, "isotig00001");
    EXPECT_EQ(refs[0].RefLength, 67);
}

TEST(OutputPhaseIsotigs, OrfProteins) {
    struct Case {
        const char* what;
        std::string bases;
        const char* header;
    };
    // The first case has 3 + 98 * 3 + 3 = 300 bases, or 100 codons, and the stop adds no amino
    // acid, which leaves 99. The second has 3 + 60 + 3 = 66 bases, too few for an ORF of 100, and
    // its null header means that no protein is expected.
    const Case cases[] = {
        {"300 bases ending in a stop: 99 amino acids", "ATG" + repeat("GCT", 98) + "TAA", "\t1\t300\t+1\t300\t99\t1\n"},
        {"no ORF of 100 bases", "ATG" + repeat("GCT", 20) + "TAA", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IsotigFixture f;
        const int iso = f.scaffold(1, 0);
        OutputPhase& p = f.start();
        p.openIsotigFiles();
        f.isotig(iso, "isotig00001", c.bases, 1);
        p.closeIsotigFiles();
        p.commitResultFiles();
        const std::string faa = readFileBytes(f.g.ctx->orfProteinPath);
        if (c.header == nullptr) {
            EXPECT_EQ(faa, "");
        } else {
            EXPECT_EQ(faa.substr(0, faa.find('\n') + 1), std::string(">isotig00001") + c.header) << faa;
            // GCT codes for alanine, so the protein is one M and 98 A. A first line of 80 letters
            // therefore ends in 79 A before its newline.
            EXPECT_NE(faa.find(repeat("A", 79) + "\n"), std::string::npos) << "80 amino acids a line";
        }
        // The alignment file names the isotig exactly when a protein was written for it.
        EXPECT_EQ(readFileBytes(f.g.ctx->orfAlignPath).find("isotig00001") != std::string::npos, c.header != nullptr);
    }
}

// A suppressed isotig uses up no number: the counter is back at 0 after closing and no length is
// recorded, so the next isotig would not leave a gap in the numbering.
TEST(OutputPhaseIsotigs, SuppressedScaffoldTakesBackItsNumber) {
    IsotigFixture f;
    const int iso = f.scaffold(1, 0);
    f.list.scaffolds[size_t(iso)]->suppressed = true;
    OutputPhase& p = f.start();
    p.openIsotigFiles();
    f.isotig(iso, "isotig00001", "ACGT", 1);
    p.closeIsotigFiles();
    EXPECT_EQ(p.isotigSeqNum, 0);
    EXPECT_TRUE(p.isotigLengths.empty());
}

TEST(OutputPhaseIsotigs, Layout) {
    IsotigFixture f;
    // Only the fields that the layout needs are set; the lengths come from contigLengths below.
    auto region = [](int contig, bool flip) {
        ChordRegion r;
        r.inContig = 1;
        r.contigNum = contig;
        r.flipFlag = flip ? 1 : 0;
        return r;
    };
    // Isogroup 1: isotig 1 is contig 12 forward then contig 7 reversed (two regions of 7).
    const int iso = f.scaffold(1, 0);
    f.list.scaffolds[size_t(iso)]->isotigNum = 1;
    // The neighbouring regions of contig 7 count as one contig, so the block has two columns and
    // says numContigs=2.
    f.list.scaffolds[size_t(iso)]->regions = {region(12, false), region(7, true), region(7, true)};
    // Isogroup 2: only a contig outside isotigs.
    const int other = f.scaffold(2, 6);
    f.list.scaffolds[size_t(other)]->regions = {region(3, false)};
    OutputPhase& p = f.start();
    // Values that writing the contigs and isotigs would have left behind. The isotig's 460 bases
    // are the sum of its contigs, 340 + 120.
    p.contigLengths = {{3, 250}, {7, 120}, {12, 340}};
    p.isotigSeqNums[iso] = 1;
    p.isotigLengths[1] = 460;
    // Two contigs of status 0 and one of status 6 become the 2 and the 1 in the last line of the
    // file.
    p.contigStatusCounts = {{0, 2}, {6, 1}};
    p.writeIsotigsLayout();
    p.commitResultFiles();
    // Arrows to the right show contig 12 forward, arrows to the left contig 7 reversed. Isogroup 2
    // has no isotig and gets no block of its own, but it still counts among the isogroups with one
    // contig. Length bins are 100 wide, so 120, 250 and 340 fall into three different ones.
    EXPECT_EQ(readFileBytes(f.g.ctx->isotigsLayoutPath),
              ">isogroup00001  numIsotigs=1  numContigs=2\n"
              "   Length : 340   120   (bp)\n"
              "   Contig : 00012 00007 Total:\n"
              "isotig00001 >>>>> <<<<<   460\n"
              "\n"
              "NumContigsInIsogroup\tNumIsogroups\n"
              "    1\t\t\t    1\n"
              "    2\t\t\t    1\n"
              "\n"
              "NumIsotigsInIsogroup\tNumIsogroups\n"
              "    1\t\t\t    1\n"
              "\n"
              "NumContigsInIsotig\tNumIsotigs\n"
              "    2\t\t\t    1\n"
              "\n"
              "ContigLength\tNumContigs\n"
              "   100-200\t    1\n"
              "   200-300\t    1\n"
              "   300-400\t    1\n"
              "\n"
              "IsotigLength\tNumIsotigs\n"
              "   400-500\t    1\n"
              "\nFilter status:\n"
              "#isotig\t#icl_thresh\t\n"
              "2\t1\t\n");
    // Isogroup 2 counts here too: the three contigs are two from isogroup 1 and one from isogroup
    // 2. The isotig totals come from isogroup 1 alone.
    EXPECT_EQ(p.numIsogroups, 2);
    EXPECT_EQ(p.isogroupContigs, 3);
    EXPECT_EQ(p.isogroupsWithOneContig, 1);
    EXPECT_EQ(p.isogroupIsotigs, 1);
    EXPECT_EQ(p.largestIsotigContigCnt, 2);
    EXPECT_EQ(p.isotigContigs, 2);
}

// An independent reader: Biopython parses the isotig FASTA and quality files.
TEST(OutputPhaseIsotigs, BiopythonReadsTheIsotigFiles) {
    IsotigFixture f;
    const int a = f.scaffold(1, 0);
    const int b = f.scaffold(2, 0);
    OutputPhase& p = f.start();
    p.openIsotigFiles();
    f.isotig(a, "isotig00001", repeat("ACGTtgca", 15), 1);  // 120 bases: two full lines
    // 63 bases end in a short line of three, while the 120 above end exactly at a full line.
    f.isotig(b, "isotig00002", repeat("GATTACA", 9), 2);    // 63 bases
    p.closeIsotigFiles();
    p.commitResultFiles();
    // Prints the id and length from both files and the lowest score of each record. A sequence
    // line of more than 60 characters adds an extra output line, which makes the comparison below
    // fail.
    const char* script = R"PY(
import sys
from Bio import SeqIO
fna = list(SeqIO.parse(sys.argv[1], "fasta"))
qual = list(SeqIO.parse(sys.argv[2], "qual"))
for s, q in zip(fna, qual):
    print(s.id, len(s), q.id, len(q.letter_annotations["phred_quality"]), min(q.letter_annotations["phred_quality"]))
for line in open(sys.argv[1]):
    if not line.startswith(">") and len(line.rstrip("\n")) > 60:
        print("long line")
)PY";
    // With -c the arguments after the script start at sys.argv[1], so the sequence file has to
    // come before the quality file.
    const ChildResult r =
        runProgram("/usr/bin/python3", {"-c", script, f.g.ctx->isotigsFNAPath, f.g.ctx->isotigsQualPath});
    // A missing Biopython also ends here, as a failed import gives a nonzero status; the error
    // text is shown with the failure.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "isotig00001 120 isotig00001 120 40\nisotig00002 63 isotig00002 63 40\n");
}
