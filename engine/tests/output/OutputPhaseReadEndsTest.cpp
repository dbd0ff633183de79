/*
 * Checks the tables OutputPhase fills about where reads lie: the 5' and 3' ends of assembled
 * reads, the placement of mapped reads on a reference, and the poor-location windows written to
 * issues.txt. EndsFixture holds a graph in assembly or mapping mode; tests place reads on chords,
 * wrap a chord in an Alignment and hand that to the phase. Reads are added before start(), and
 * results are read from asmReadInfo, mappedReadInfo or the output file. A read that was not
 * recorded keeps the mark -2.
 */
#include "output/OutputPhase.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "TempDir.h"
#include "annotation/AnnotatedRegion.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "consensus/Alignment.h"
#include "consensus/Threshold.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "reads/SeqFile.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "util/stringbuffer.h"

namespace {

struct EndsFixture {
    ChordGraphSetup g;
    ScaffoldList list;
    Threshold thr;
    // Declared last so that it is destroyed first, while the graph, list and threshold it points
    // to still exist.
    std::unique_ptr<OutputPhase> phase;
    explicit EndsFixture(bool assembly) : g(assembly) {}
    OutputPhase& start() {
        phase.reset(new OutputPhase(g.ctx.get(), g.matrix, &list, &thr, nullptr));
        return *phase;
    }
    /// Places read positions from .. to (to < from: reverse) in the chord from column 0.
    void place(Chord* c, int id, int from, int to) {
        const int n = std::abs(to - from) + 1;
        // The end passed on lies one step past the last base in reading direction: 1 to 50 gives
        // 51, and 100 to 51 gives 50. The read fills columns 0 to n - 1, with base from in column
        // 0.
        ASSERT_TRUE(g.matrix->addSeqToChord(c, 0, n, id, from, to > from ? to + 1 : to - 1,
                                            stringbuffer(std::string(size_t(n), 'A').c_str())));
    }
    /// Gives the de novo read-end pass one whole chord as contig `contig`.
    void contigPass(Chord* c, int contig) {
        Alignment a;
        a.set(g.matrix, c, false, 0);
        std::vector<int> colPos;
        // Contig positions count from 1, so column 0 maps to position 1.
        for (int col = 0; col < a.getNumCols(); col++) colPos.push_back(col + 1);
        phase->getAsmReadsRegionInfo(true, 0, contig, &a, 0, a.getNumCols(), contig, colPos);
    }
};

}  // namespace

// Each read is split over both contigs. The forward read has base 1 in column 0 of contig 1 and
// base 100 in column 49 of contig 2, hence positions 1 and 50. The reverse read runs the other
// way: its base 100 opens contig 1 and its base 1 lies at position 50 of contig 2.
TEST(OutputPhaseReadEnds, DeNovoEndsOverTwoContigs) {
    EndsFixture f(true);
    Chord* c1 = f.g.addChord(std::string(60, 'A'));
    Chord* c2 = f.g.addChord(std::string(60, 'A'));
    const int fwd = f.g.addRead(100);
    const int rev = f.g.addRead(100);
    f.place(c1, fwd, 1, 50);
    f.place(c2, fwd, 51, 100);
    f.place(c1, rev, 100, 51);
    f.place(c2, rev, 50, 1);
    OutputPhase& p = f.start();
    f.contigPass(c1, 1);
    f.contigPass(c2, 2);
    f.contigPass(c2, 2);  // a second look changes nothing
    const AsmReadInfo& a = p.asmReadInfo[size_t(fwd)];
    EXPECT_EQ(a.readPos5, 1);
    EXPECT_EQ(a.contig5, 1);
    EXPECT_EQ(a.contigPos5, 1);
    // The direction is 1 where the read extends to the right of the recorded end and 0 where it
    // extends to the left, so the two ends of one read differ here.
    EXPECT_EQ(a.dir5, 1);
    EXPECT_EQ(a.readPos3, 100);
    EXPECT_EQ(a.contig3, 2);
    EXPECT_EQ(a.contigPos3, 50);
    EXPECT_EQ(a.dir3, 0);
    const AsmReadInfo& b = p.asmReadInfo[size_t(rev)];
    EXPECT_EQ(b.readPos5, 1);
    EXPECT_EQ(b.contig5, 2);
    EXPECT_EQ(b.contigPos5, 50);
    EXPECT_EQ(b.dir5, 0);
    EXPECT_EQ(b.readPos3, 100);
    EXPECT_EQ(b.contig3, 1);
    EXPECT_EQ(b.contigPos3, 1);
    EXPECT_EQ(b.dir3, 1);
}

TEST(OutputPhaseReadEnds, NotInContigOrNotInStretch) {
    EndsFixture f(true);
    Chord* c = f.g.addChord(std::string(60, 'A'));
    const int id = f.g.addRead(50);
    f.place(c, id, 1, 50);
    OutputPhase& p = f.start();
    Alignment a;
    a.set(f.g.matrix, c, false, 0);
    const std::vector<int> colPos(60, 7);
    // With the first argument false the pass records nothing, although the whole read lies in the
    // stretch.
    p.getAsmReadsRegionInfo(false, 0, 1, &a, 0, 60, 1, colPos);
    EXPECT_EQ(p.asmReadInfo[size_t(id)].readPos5, -2);
    // The stretch is half-open, so it covers columns 1 to 48, while the read's ends sit in columns
    // 0 and 49.
    p.getAsmReadsRegionInfo(true, 0, 1, &a, 1, 49, 1, colPos);  // neither end column inside
    EXPECT_EQ(p.asmReadInfo[size_t(id)].readPos5, -2);
    EXPECT_EQ(p.asmReadInfo[size_t(id)].readPos3, -2);
}

TEST(OutputPhaseReadEnds, IsotigReadList) {
    EndsFixture f(true);
    Chord* c = f.g.addChord(std::string(60, 'A'));
    const int id = f.g.addRead(50);
    f.place(c, id, 1, 50);
    OutputPhase& p = f.start();
    p.isotigOutput = true;
    Alignment a;
    a.set(f.g.matrix, c, false, 0);
    std::vector<int> colPos;
    // The stretch begins at offset 100 in the isotig, so column 0 has position 101 and the
    // recorded contig position is 101 - 100 = 1.
    for (int col = 0; col < 60; col++) colPos.push_back(100 + col + 1);
    p.getAsmReadsRegionInfo(true, 100, 3, &a, 0, 60, 3, colPos);
    EXPECT_EQ(p.isotigReads, std::vector<int>{id});
    EXPECT_EQ(p.asmReadInfo[size_t(id)].contigPos5, 1);  // isotig positions less the offset
    // The vector is indexed by contig number, so contig 3 needs four slots.
    p.contigInIsotig.assign(4, 0);
    p.contigInIsotig[3] = 1;
    p.getAsmReadsRegionInfo(true, 100, 3, &a, 0, 60, 3, colPos);
    EXPECT_EQ(p.isotigReads.size(), 1u);  // contig already in an isotig
}

TEST(OutputPhaseReadEnds, MappedPlacement) {
    EndsFixture f(false);
    const int ref = f.g.addReference(std::string(400, 'A'));
    Chord* chord = f.g.matrix->getChord(f.g.matrix->getSeqList(ref)->getChordId());
    const int fwd = f.g.addRead(300);
    const int rev = f.g.addRead(100);
    const int chimeric = f.g.addRead(100, SeqCacheMetadata::OUTLIER);
    f.place(chord, fwd, 1, 300);
    f.place(chord, rev, 100, 1);
    f.place(chord, chimeric, 1, 100);
    OutputPhase& p = f.start();
    Alignment a;
    a.set(f.g.matrix, chord, false, 0);
    // The forward read covers 1 to 300 and so overlaps 250 to 260; the reverse read ends at 100
    // and does not.
    AnnotatedRegion target(ref, 250, 260, 0, 0, AnnotatedRegion::TARGET_REGION, "t", "", "", "", "", "");
    p.getMappedReadsRegionInfo(&a, &target);
    const UniquelyMappedReadInfo& m = p.mappedReadInfo[size_t(fwd)];
    EXPECT_EQ(m.refId, ref);
    EXPECT_EQ(m.refStart, 1);
    // The span is the last position minus the first, 300 - 1, and not the number of bases.
    EXPECT_EQ(m.span, 299);
    EXPECT_EQ(m.inRegion, 1);
    EXPECT_EQ(m.forward, 1);
    const UniquelyMappedReadInfo& r = p.mappedReadInfo[size_t(rev)];
    // For a reverse read the start is still the lowest reference position, although base 100 of
    // the read lies there.
    EXPECT_EQ(r.refStart, 1);
    EXPECT_EQ(r.span, 99);
    EXPECT_EQ(r.inRegion, 0);
    EXPECT_EQ(r.forward, 0);
    // A read flagged OUTLIER is passed over, so its entry keeps its initial values.
    EXPECT_EQ(p.mappedReadInfo[size_t(chimeric)].refId, -2);
    EXPECT_EQ(p.mappedReadInfo[size_t(chimeric)].refStart, 0);

    // A null region: no read touches position 0.
    EndsFixture g(false);
    g.g.addReference(std::string(400, 'A'));
    Chord* c2 = g.g.matrix->getChord(g.g.matrix->getSeqList(0)->getChordId());
    const int id = g.g.addRead(100);
    g.place(c2, id, 1, 100);
    OutputPhase& q = g.start();
    Alignment b;
    b.set(g.g.matrix, c2, false, 0);
    q.getMappedReadsRegionInfo(&b, nullptr);
    EXPECT_EQ(q.mappedReadInfo[size_t(id)].refStart, 1);
    EXPECT_EQ(q.mappedReadInfo[size_t(id)].inRegion, 0);
}

TEST(OutputPhaseReadEnds, PoorLocationWindows) {
    struct Case {
        const char* what;
        bool mapping;
        std::vector<PoorLocation> locations;
        const char* text;
    };
    // A gap of 29 joins two locations and 30 separates them. The gap is taken from the previous
    // location, not from the start of the window: 20, 40, 60, 80 and 100 form one window, even
    // when added out of order. Totals add up the remaining flows, as in 5 + 7 = 12, and larger
    // totals are written first.
    const Case cases[] = {
        {"29 apart: one window", false, {{1, 100, 5}, {1, 129, 7}}, "contig00001\t100-129\t12\n"},
        {"30 apart: two, larger total first", false, {{1, 100, 5}, {1, 130, 7}},
         "contig00001\t130-130\t7\ncontig00001\t100-100\t5\n"},
        {"a chain 20 apart stays one", false, {{2, 60, 1}, {2, 20, 1}, {2, 40, 1}, {2, 80, 1}, {2, 100, 1}},
         "contig00002\t20-100\t5\n"},
        {"other contig: new window", false, {{1, 10, 3}, {2, 12, 4}}, "contig00002\t12-12\t4\ncontig00001\t10-10\t3\n"},
        {"mapping names the reference", true, {{0, 5, 9}}, "ref0\t5-5\t9\n"},
        {"none: an empty file", false, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir("poor");
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        // issues.txt is written to the working directory, so each case runs in its own empty one.
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        {
            EndsFixture f(!c.mapping);
            if (c.mapping) f.g.addReference("ACGT");
            f.g.ctx->poorFlag = true;
            OutputPhase& p = f.start();
            for (const PoorLocation& l : c.locations) p.addPoorLocationStat(l.contig, l.position, l.remainingFlows);
            p.writePoorLocations();
            // Comes after the write and before the file is read back below.
            p.commitResultFiles();
        }
        EXPECT_EQ(readFileBytes(dir.file("issues.txt")), c.text);
        ASSERT_EQ(chdir(cwd), 0);
    }
    TempDir dir("poor");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    {
        EndsFixture f(true);
        OutputPhase& p = f.start();
        p.addPoorLocationStat(1, 1, 1);
        p.writePoorLocations();  // option poor off
        p.commitResultFiles();
    }
    // With the option off no file appears at all, even though a location was added.
    EXPECT_EQ(access(dir.file("issues.txt").c_str(), F_OK), -1);
    ASSERT_EQ(chdir(cwd), 0);
}

// The read has 100 bases but is placed for just 60, which gives a span of 60 - 1 = 59. The
// placement is recorded while poorStats stays empty, with sqoFlag off and on.
TEST(OutputPhaseReadEnds, FastaReadsGiveNoPoorLocations) {
    for (bool sqo : {false, true}) {
        EndsFixture f(false);
        f.g.ctx->poorFlag = true;
        f.g.ctx->sqoFlag = sqo;
        f.g.store->sfmList.push_back(new SeqFile("reads.fna", f.g.ctx.get(), InputFile::FASTA_FILE));
        const int ref = f.g.addReference(std::string(200, 'A'));
        Chord* chord = f.g.matrix->getChord(f.g.matrix->getSeqList(ref)->getChordId());
        const int id = f.g.addRead(100);
        f.place(chord, id, 1, 60);  // ends early, but a FASTA read has no flows
        OutputPhase& p = f.start();
        Alignment a;
        a.set(f.g.matrix, chord, false, 0);
        p.getMappedReadsRegionInfo(&a, nullptr);
        EXPECT_EQ(p.mappedReadInfo[size_t(id)].span, 59);
        EXPECT_TRUE(p.poorStats.empty());
    }
}
