/*
 * Compares the ACE text written for a mapping project with text put together by hand. MapContig
 * lays two reads on a short reference, and section() passes ranges of its columns to the phase.
 * The ACE contig is built on the reference, which also appears in it as a read, followed by the
 * mapped reads and the mapped contig itself. The ACE contig stays open between calls, so a test
 * ends with last() and then finish(), which closes, commits and reads the file. The remaining
 * tests cover target regions, phd entries and read names.
 */
#include "output/OutputPhase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ChordGraphSetup.h"
#include "HandChordGraph.h"
#include "SeqCacheSetup.h"
#include "TempDir.h"
#include "annotation/AnnotatedRegion.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "consensus/Alignment.h"
#include "consensus/Threshold.h"
#include "output/OutputContig.h"
#include "output/OutputRead.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "util/IntNull.h"
#include "util/stringbuffer.h"

namespace {

const char kTime[] = " TIME: Thu Jul 27 12:33:48 2000";

// A text of 60 characters gets one line break after the 50th; a shorter last line gets none.
std::string wrap(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        out += s[i];
        if (i % 50 == 49) out += '\n';
    }
    return out;
}

// For a read aligned in full, so both ranges on the QA line run from 1 to its length.
std::string rd(const std::string& name, const std::string& bases) {
    const std::string n = std::to_string(bases.size());
    return "\nRD " + name + " " + n + " 0 0\n" + wrap(bases) + "\n\nQA 1 " + n + " 1 " + n + "\nDS CHROMAT_FILE: " +
           name + " PHD_FILE: " + name + ".phd.1" + kTime + "\n";
}

/// A 60-base reference with two reads: readA on columns 0..39 and contig_b on 25..54, both
/// whole. Consensus = reference; column 38 has quality 40, column 39 quality 39, the others 45.
struct MapContig {
    ChordGraphSetup g{false};
    ScaffoldList list;
    Threshold thr;
    // Declared after the objects it points to, so that it is destroyed first.
    std::unique_ptr<OutputPhase> phase;
    std::string ref = HandChordGraph::randomBases(60, 21);
    std::string refName;
    Chord* chord = nullptr;
    Alignment a;
    int refId = 0, readA = 0;

    MapContig(int mode, const std::string& name = "scaffold12") : refName(name) {
        mkdir(g.ctx->typeDir.c_str(), 0755);
        g.ctx->aceMode = mode;
        refId = addTestReference(*g.store, refName, int(ref.size()));
        stringbuffer sb(ref.c_str());
        g.matrix->addRefSeq(refId, &sb);
        // The reference brings its own chord, found through the reference's sequence list; the
        // reads are then laid on that same chord.
        chord = g.matrix->getChord(g.matrix->getSeqList(refId)->getChordId());
        // The second name contains "contig", which makes the phase add ".read" to it in the
        // output.
        readA = addTestReads(*g.store, g.dir.path() + "/reads.fa", {{"readA", ref.substr(0, 40)}, {"contig_b", ref.substr(25, 30)}});
        g.matrix->constructorPart2();
        lay(readA, 0, 40);
        lay(readA + 1, 25, 30);
        phase.reset(new OutputPhase(g.ctx.get(), g.matrix, &list, &thr, nullptr));
        // The mode and the reference name are settled by now, but fields of the phase such as
        // aceTargeted can still be set before the first section.
        phase->openACEFiles();
        a.set(g.matrix, chord, false, 0);
        for (int col = 0; col < a.getNumCols(); col++) {
            a.cols[size_t(col)].consensus = ref[size_t(col)];
            // 40 and 39 sit on either side of the limit for lower case, so only column 39 may
            // change in the mapped contig.
            a.cols[size_t(col)].score = col == 39 ? 39 : col == 38 ? 40 : 45;
        }
    }
    // Puts a read forward from position 1; the end n + 1 is exclusive. It returns void because
    // ASSERT_TRUE needs that.
    void lay(int id, int from, int n) {
        ASSERT_TRUE(g.matrix->addSeqToChord(chord, from, n, id, 1, n + 1, stringbuffer(ref.substr(size_t(from), size_t(n)).c_str())));
    }
    // 3 is the number of the mapped contig, hence contig00003 in the output. contigEnd tells that
    // this contig ends with the section, and ext is the target region, or null outside of one.
    void section(int from, int to, int seqNum, bool contigEnd, AnnotatedRegion* ext = nullptr) {
        phase->addChordRegionsToACE(0, ext, true, contigEnd, 3, &a, from, to, seqNum);
    }
    /// The driver's call after the last section.
    void last() { phase->addChordRegionsToACE(1, nullptr, false, false, INTNULL, nullptr, 0, 0, 0); }
    std::string finish(const std::string& file = "JovContigs.ace") {
        phase->closeACEFiles();
        phase->commitResultFiles();
        return readFileBytes(g.ctx->typeDir + "/" + file);
    }
    std::string expected(const std::string& name) const {
        std::string bq, mapped = ref;
        // Each column is listed with quality 30, whatever score the alignment holds.
        for (int i = 0; i < 60; i++) bq += i == 49 ? "30 \n" : "30 ";
        // Only the mapped contig's own read shows the weak base in lower case; the reference text
        // stays as it is.
        mapped[39] = char(tolower(mapped[39]));
        // Four reads and one base segment, which lies on the reference read from end to end.
        // contig_b starts at column 25 and so at position 26.
        return "\nCO " + name + " 60 4 1 U\n" + wrap(ref) + "\n\nBQ\n" + bq + "\n\nAF " + name + " U 1" +
               "\nAF readA U 1\nAF contig_b.read U 26\nAF contig00003 U 1\nBS 1 60 " + name + "\n\nRD " + name +
               " 60 0 0\n" + wrap(ref) + "\n\nQA 1 60 1 60\nDS CHROMAT_FILE: " + name + " PHD_FILE: " + name + ".phd.1" +
               kTime + "\n" + rd("readA", ref.substr(0, 40)) + rd("contig_b.read", ref.substr(25, 30)) +
               rd("contig00003", mapped);
    }
};

}  // namespace

TEST(OutputPhaseAceMapping, OneAceContig) {
    MapContig f(Context::ACE_FILE_MODE);
    f.section(0, 60, 1, true);
    f.last();
    EXPECT_EQ(f.phase->aceStats.numContigs, 1);
    EXPECT_EQ(f.finish(), "AS       1 4       \n" + f.expected("scaffold12.ref"));
}

TEST(OutputPhaseAceMapping, ReadOverTwoSectionsIsOneRecord) {
    MapContig f(Context::ACE_FILE_MODE);
    // The cut at column 30 goes through both reads; the numbers 1 and 2 follow each other, so each
    // is joined again.
    f.section(0, 30, 1, false);
    f.section(30, 60, 2, true);
    f.last();
    EXPECT_EQ(f.finish(), "AS       1 4       \n" + f.expected("scaffold12.ref"));
}

TEST(OutputPhaseAceMapping, SkippedSectionStartsNewRecords) {
    MapContig f(Context::ACE_FILE_MODE);
    f.section(0, 30, 1, false);
    f.section(30, 60, 3, true);  // sequence number 2 is missing: nothing is continued
    f.last();
    const std::string ace = f.finish();
    // Six reads: the reference, the mapped contig and two halves of each of the two reads.
    EXPECT_EQ(ace.substr(0, 20), "AS       1 6       \n");
    // contig_b has 5 bases before column 30 and 25 from there on. Its second half still starts at
    // 26, as position 31 is moved left by the 5 bases outside the range.
    for (const char* af : {"\nAF readA.1-30 U 1", "\nAF readA.31-40 U 1", "\nAF contig_b.1-5.read U 26",
                           "\nAF contig_b.6-30.read U 26"})
        EXPECT_NE(ace.find(af), std::string::npos) << af << "\n" << ace;
}

// A call without columns comes first for the same scaffold; the ACE contig must still be started
// by the section that follows.
TEST(OutputPhaseAceMapping, AnEmptyFirstSectionDoesNotLoseTheAceContig) {
    MapContig f(Context::ACE_FILE_MODE);
    f.phase->addChordRegionsToACE(0, nullptr, false, false, 3, &f.a, 0, 0, 1);  // no columns
    f.phase->addChordRegionsToACE(0, nullptr, true, true, 3, &f.a, 0, 60, 2);
    f.last();
    const std::string ace = f.finish();
    EXPECT_EQ(ace.substr(0, 20), "AS       1 4       \n");
    EXPECT_NE(ace.find("\nAF readA U 1\n"), std::string::npos) << ace;
}

TEST(OutputPhaseAceMapping, TargetRegionNamesItsOwnFile) {
    MapContig f(Context::ACE_DIR_MODE, "chr7");
    f.phase->aceTargeted = 1;
    // Its bounds 1000 and 2500 become part of both the contig name and the file name.
    AnnotatedRegion ext(f.refId, 1000, 2500, 0, 0, AnnotatedRegion::EXT_TARGET_REGION, "t1", "", "", "", "", "");
    f.section(0, 60, 1, true, &ext);
    f.last();
    EXPECT_EQ(f.finish("ace/chr7:1000-2500.ace"), "AS       1 4       \n" + f.expected("chr7:1000-2500"));
}

TEST(OutputPhaseAceMapping, OutsideTheTargetRegionsNothingIsMade) {
    MapContig f(Context::ACE_FILE_MODE);
    // With targeting on, a section that comes without a region is left out altogether: no reads
    // are collected and the header stays at zero.
    f.phase->aceTargeted = 1;
    f.section(0, 60, 1, true);
    f.last();
    EXPECT_TRUE(f.phase->aceStats.reads.empty());
    EXPECT_EQ(f.finish(), "AS       0 0       \n");
}

// The closing call may come without any section before it and must then leave the counts at zero.
TEST(OutputPhaseAceMapping, FinalCallWithoutAceContigWritesNothing) {
    MapContig f(Context::ACE_FILE_MODE);
    f.last();
    EXPECT_EQ(f.finish(), "AS       0 0       \n");
}

TEST(OutputPhaseAceMapping, ConsedModeWritesReferenceReadAndContigEntries) {
    MapContig f(Context::ACE_CONSED_MODE);
    f.section(0, 60, 1, true);
    f.last();
    const std::string ace = f.finish("consed/edit_dir/JovContigs.ace.1");
    EXPECT_EQ(ace.substr(0, 20), "AS       1 4       \n");
    const std::string ball = readFileBytes(f.g.ctx->typeDir + "/consed/phdball_dir/phd.ball.1");
    // The blank after the name keeps a longer name with the same beginning from passing as a
    // match.
    for (const char* name : {"scaffold12.ref", "readA", "contig_b.read", "contig00003"})
        EXPECT_NE(ball.find(std::string("BEGIN_SEQUENCE ") + name + " "), std::string::npos) << name;
}

TEST(OutputPhaseAceMapping, ReadNames) {
    struct Case {
        const char* accno;
        int alignStart, alignEnd;
        bool npo;          ///< the option npo is given
        const char* want;  ///< "%d" stands for the read id
    };
    // The reads have 200 bases, so 1-200 and 200-1 are whole and get no range. A partial range
    // keeps the direction of the alignment, as in 180-5. Names that contain "contig" or "scaffold"
    // end in ".read", behind the range if there is one.
    const Case cases[] = {
        {"readX", 1, 200, false, "readX"},
        {"readX", 200, 1, false, "readX"},  // whole, reverse
        {"readX", 5, 180, false, "readX.5-180"},
        {"readX", 180, 5, false, "readX.180-5"},
        {"my_contig9", 1, 200, false, "my_contig9.read"},
        {"scaffold_r", 5, 180, false, "scaffold_r.5-180.read"},
        {"readX", 1, 200, true, "readXSID%d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        ChordGraphSetup g(false);
        ScaffoldList list;
        Threshold thr;
        g.ctx->sqoFlag = true;  // names from the read store: no alignment needed
        g.ctx->npoFlag = !c.npo;  // the flag is off when the option is given
        const int id = addTestReads(*g.store, g.dir.path() + "/r.fa", {{c.accno, std::string(200, 'A')}});
        g.matrix->constructorPart2();
        OutputPhase p(g.ctx.get(), g.matrix, &list, &thr, nullptr);
        OutputRead r;
        r.clear();
        r.seqId = id;
        r.alignStart = c.alignStart;
        r.alignEnd = c.alignEnd;
        p.setACEReadAccnoMapping(nullptr, 0, &r);
        char want[64];
        // The expected name serves as the format. Entries without "%d" simply ignore the id, but
        // none may contain another percent sign.
        snprintf(want, sizeof want, c.want, id);
        EXPECT_EQ(r.name, want);
    }
}
