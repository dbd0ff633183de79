/*
 * Checks how OutputPhase turns reads whose alignment breaks off or splits into structural variant
 * evidence. The first test feeds hand-made segments straight to collectSplitReadEvidence and
 * compares the results as text. The others build a small chord graph, construct the phase on it,
 * and follow the evidence into the point and pair managers or into the report files. The phase
 * reads the graph and context it was given, so reads are laid before evidence is gathered. The
 * last two tests cover the settings under which no report is made and the exit when a report
 * cannot be opened.
 */
#include "output/OutputPhase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "HandChordGraph.h"
#include "TempDir.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "project/Context.h"
#include "scaffold/ScaffoldList.h"
#include "structvar/SVmgr.h"
#include "util/stringbuffer.h"

namespace {

/// A segment on ref from refStart to refEnd covering read positions lo..hi.
MappedSegment seg(int ref, int refStart, int refEnd, int lo, int hi, bool forward = true) {
    MappedSegment s;
    s.refIndex = ref;
    s.refStart = refStart;
    s.refEnd = refEnd;
    s.forward = forward;
    // The read position at the low reference end is the first one for a forward segment.
    s.readPosAtStart = forward ? lo : hi;
    // For lo 40 and hi 200, a reverse segment has 200 at refStart and 40 at refEnd.
    s.readPosAtEnd = forward ? hi : lo;
    return s;
}

// Writes a point as refId:pos, then + when side is true and - when not, then B if both rests were
// long enough. A space ends every item, so the expected strings in the cases end in one too.
std::string text(const std::vector<OutputPhase::SplitReadPoint>& v) {
    std::string s;
    for (const auto& p : v)
        s += std::to_string(p.refId) + ":" + std::to_string(p.pos) + (p.side ? "+" : "-") + (p.bothRests ? "B" : "") +
             " ";
    return s;
}

// Both ends of a pair use the same sign rule as the points, followed by the gap in read bases that
// was recorded.
std::string text(const std::vector<OutputPhase::SplitReadPair>& v) {
    std::string s;
    for (const auto& p : v)
        s += std::to_string(p.refId1) + ":" + std::to_string(p.pos1) + (p.side1 ? "+" : "-") + "/" +
             std::to_string(p.refId2) + ":" + std::to_string(p.pos2) + (p.side2 ? "+" : "-") + " gap " +
             std::to_string(p.gap) + " ";
    return s;
}

}  // namespace

TEST(OutputPhaseSplitReads, Evidence) {
    struct Case {
        const char* what;
        int length;
        std::vector<MappedSegment> segs;
        // Points are expected in segment order and, within a segment, from its low read end to its
        // high one, so a reverse segment lists refEnd first. Pairs run in read order whatever the
        // order of the segments.
        const char* points;
        const char* pairs;
    };
    // The names count the left rest as the first read position and the right one as length - last
    // position - 1: 40 and 250 - 200 - 1 = 49 both reach the limit of 40, while 39 and 38 do not.
    // On one reference and strand a pair needs the junction 50 apart: 1149 - 1099 = 50 gives one,
    // 1148 - 1099 = 49 does not. Across references 19 unaligned read bases are still allowed and
    // 20 are not.
    const Case cases[] = {
        {"rests 40 and 49", 250, {seg(0, 1000, 1160, 40, 200)}, "0:1000-B 0:1160+B ", ""},
        {"rests 39 and 38", 250, {seg(0, 1000, 1172, 39, 211)}, "", ""},
        {"reverse segment", 250, {seg(0, 1000, 1160, 40, 200, false)}, "0:1160+B 0:1000-B ", ""},
        {"whole read", 250, {seg(2, 10, 259, 1, 250)}, "", ""},
        {"one piece, long right rest", 250, {seg(2, 10, 159, 1, 150)}, "2:159+ ", ""},
        {"colinear: junction 49 apart", 200, {seg(0, 1000, 1099, 1, 100), seg(0, 1148, 1247, 101, 200)}, "0:1099+ 0:1148- ", ""},
        {"junction 50 apart", 200, {seg(0, 1000, 1099, 1, 100), seg(0, 1149, 1248, 101, 200)}, "0:1099+ 0:1149- ",
         "0:1099+/0:1149- gap 0 "},
        {"other reference, 20 bases apart", 220, {seg(0, 1000, 1099, 1, 100), seg(1, 500, 599, 121, 220)}, "0:1099+ 1:500- ", ""},
        {"other reference, 19 bases apart", 219, {seg(0, 1000, 1099, 1, 100), seg(1, 500, 599, 120, 219)}, "0:1099+ 1:500- ",
         "0:1099+/1:500- gap 0 "},
        {"same reference and strand, far apart in the read", 300,
         {seg(0, 1000, 1099, 1, 100), seg(0, 5000, 5099, 151, 250)}, "0:1099+ 0:5000-B 0:5099+B ", "0:1099+/0:5000- gap 50 "},
        {"other strand", 200, {seg(0, 1000, 1099, 1, 100), seg(0, 5000, 5099, 101, 200, false)}, "0:1099+ 0:5099+ ",
         "0:1099+/0:5099+ gap 0 "},
        {"later segment first in the read", 200, {seg(0, 5000, 5099, 101, 200), seg(0, 1000, 1099, 1, 100)},
         "0:5000- 0:1099+ ", "0:1099+/0:5000- gap 0 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<OutputPhase::SplitReadPoint> points;
        std::vector<OutputPhase::SplitReadPair> pairs;
        // 7 is the read id that each result must carry, and 40 is the shortest rest that counts.
        OutputPhase::collectSplitReadEvidence(7, c.length, 40, c.segs, points, pairs);
        EXPECT_EQ(text(points), c.points);
        EXPECT_EQ(text(pairs), c.pairs);
        for (const auto& p : points) EXPECT_EQ(p.seqId, 7);
        for (const auto& p : pairs) EXPECT_EQ(p.seqId, 7);
    }
}

namespace {

/// A mapping project with two references of one chord each, and reads laid on them by hand.
struct SplitGraph {
    ChordGraphSetup g{false};
    ScaffoldList list;
    Threshold thr;
    // Declared after the graph, list and thresholds, so it is destroyed before the objects whose
    // pointers it was given.
    std::unique_ptr<OutputPhase> phase;
    std::vector<Chord*> refChord;
    // The phase is not built here, so that a test can still add reads and change paths in the
    // context.
    SplitGraph() {
        for (unsigned seed : {5u, 6u}) {
            const int id = g.addReference(HandChordGraph::randomBases(300, seed));
            refChord.push_back(g.matrix->getChord(g.matrix->getSeqList(id)->getChordId()));
        }
        // The same value as the limit that Evidence passes by hand.
        g.ctx->overlapMinMatchLength = 40;
    }
    /// A node of read id over chord columns [from, from + n) at read positions [pos, pos + n).
    void lay(int id, int ref, int from, int n, int pos) {
        // The read gets the chord's own bases, so it matches the reference exactly. Columns count
        // from 0 and read positions from 1, and both ranges exclude their end. A failed ASSERT
        // leaves only this function, and the calling test goes on.
        stringbuffer text;
        refChord[size_t(ref)]->getColChars(text, from, n);
        ASSERT_TRUE(g.matrix->addSeqToChord(refChord[size_t(ref)], from, n, id, pos, pos + n, text));
    }
    // The returned reference is valid until the next start() or the end of the fixture.
    OutputPhase& start() {
        phase.reset(new OutputPhase(g.ctx.get(), g.matrix, &list, &thr, nullptr));
        return *phase;
    }
};

}  // namespace

TEST(OutputPhaseSplitReads, FeedsAndClustersTheManagers) {
    SplitGraph m;
    // Two reads of 250 bases split alike: 1..100 on reference 0, 101..200 on reference 1;
    // a third read aligned in one piece gives no evidence.
    for (int k = 0; k < 2; k++) {
        const int id = m.g.addRead(250);
        m.lay(id, 0, 100, 100, 1);
        m.lay(id, 1, 50, 100, 101);
    }
    const int whole = m.g.addRead(100);
    m.lay(whole, 0, 0, 100, 1);
    OutputPhase& p = m.start();

    SVmgr mgr(2);
    mgr.ctx = m.g.ctx.get();
    p.feedSplitReadEvidence(&mgr);
    ASSERT_FALSE(p.chordMeta.empty());  // built on the way

    std::vector<MappedSegment> segs;
    ASSERT_TRUE(p.getSeqMappedSegments(2, segs));
    // An ASSERT, because both segments are indexed below for the expected positions.
    ASSERT_EQ(segs.size(), 2u);
    // Per read: reference 0's high end (rest 149), reference 1's low end (rest 101, the other
    // rest 49: both long enough) and high end (rest 49); one pair across the references.
    EXPECT_EQ(mgr.pointMgr.points.size(), 6u);
    ASSERT_EQ(mgr.splitPairMgr.pairs.size(), 2u);
    const SVfalsePair& fp = mgr.splitPairMgr.pairs[0];
    EXPECT_EQ(fp.refId1, 0);
    EXPECT_EQ(fp.pos1, segs[0].refEnd);
    EXPECT_TRUE(fp.forward1);
    EXPECT_EQ(fp.refId2, 1);
    EXPECT_EQ(fp.pos2, segs[1].refStart);
    EXPECT_FALSE(fp.forward2);
    // The second piece starts at read position 101, directly after 100, so no read bases lie
    // between them.
    EXPECT_EQ(fp.queryJump, 0);
    // Both managers hold the common total: 6 points + 2 pairs = 8.
    EXPECT_EQ(mgr.splitPairMgr.evidenceCount, 8);
    EXPECT_EQ(mgr.pointMgr.evidenceCount, 8);
    EXPECT_EQ(mgr.pointMgr.splitPairCount, 2);
    EXPECT_EQ(mgr.splitPairMgr.ctx, m.g.ctx.get());
    EXPECT_EQ(mgr.pointMgr.ctx, m.g.ctx.get());
    // The two reads agree: one pair cluster and three breakpoint clusters of two each.
    size_t pairClusters = 0, pointClusters = 0;
    // A slot in clusters can be null, so the live ones are counted instead of taking size().
    for (const auto& c : mgr.splitPairMgr.clusters) pairClusters += c != nullptr;
    for (const auto& c : mgr.pointMgr.clusters) pointClusters += c != nullptr;
    EXPECT_EQ(pairClusters, 1u);
    EXPECT_EQ(pointClusters, 3u);
    // The single pair cluster is indexed once for each of its two sides.
    EXPECT_EQ(mgr.splitPairMgr.clusterIndex.size(), 2u);
}

TEST(OutputPhaseSplitReads, OpensTheReportsAndFeedsTheManagers) {
    SplitGraph m;
    mkdir(m.g.ctx->typeDir.c_str(), 0755);
    for (int k = 0; k < 2; k++) {
        const int id = m.g.addRead(250);
        m.lay(id, 0, 100, 100, 1);
        m.lay(id, 1, 50, 100, 101);
    }
    OutputPhase& p = m.start();
    ASSERT_TRUE(p.svEnabled);
    p.openStructVarsFile();
    EXPECT_EQ(p.svMgr->pointMgr.points.size(), 6u);
    EXPECT_EQ(p.svMgr->splitPairMgr.pairs.size(), 2u);
    ASSERT_NE(p.structVarMetadataFile, nullptr);
    // The reports are read back only after the commit.
    p.commitResultFiles();
    const std::string hc = readFileBytes(m.g.ctx->hcStructVarsPath);
    EXPECT_EQ(hc.compare(0, 4, "Ref\t"), 0);
    // No section has been written, so both reports still hold the same header text.
    EXPECT_EQ(readFileBytes(m.g.ctx->allStructVarsPath), hc);
    EXPECT_EQ(readFileBytes(m.g.ctx->hcStructVarsMetadataPath).compare(0, 16, "Reference Accno1"), 0);
}

TEST(OutputPhaseSplitReads, NoReportsWithoutStructuralVariants) {
    struct Case {
        const char* what;
        bool assembly, phasebBefore, phasebAfter;
    };
    const Case cases[] = {
        {"assembly", true, false, false},
        {"phaseb", false, true, false},
        {"phaseb set after the phase was built", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChordGraphSetup h{c.assembly};
        mkdir(h.ctx->typeDir.c_str(), 0755);
        h.ctx->phasebFlag = c.phasebBefore;
        ScaffoldList list;
        Threshold thr;
        OutputPhase p(h.ctx.get(), h.matrix, &list, &thr, nullptr);
        // The third case turns the flag on between construction and opening, so a decision taken
        // only in the constructor would fail here. In the other two the value stays as it was.
        h.ctx->phasebFlag = c.phasebBefore || c.phasebAfter;
        p.openStructVarsFile();
        EXPECT_EQ(p.results.size(), 0u);
        EXPECT_EQ(p.structVarAllFile, nullptr);
        p.commitResultFiles();
        // The commit must not create the report either; access returns nonzero when the path does
        // not exist.
        EXPECT_NE(access(h.ctx->hcStructVarsPath.c_str(), F_OK), 0);
    }
}

TEST(OutputPhaseSplitReadsDeathTest, ReportThatCannotBeOpened) {
    // In this style the child process runs the test again from its start, so the fixture is built
    // anew there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SplitGraph m;
    mkdir(m.g.ctx->typeDir.c_str(), 0755);
    // The parent directory exists but "missing" does not, so opening the file for writing fails.
    m.g.ctx->hcStructVarsPath = m.g.ctx->typeDir + "/missing/JovHCStructVars.txt";
    OutputPhase& p = m.start();
    // An exit status keeps only its low 8 bits, so exit(-1) would also be seen as 255. The leading
    // .* absorbs the directory, which differs between runs.
    EXPECT_EXIT(p.openStructVarsFile(), ::testing::ExitedWithCode(255),
                "Error:  Unable to open file: .*/missing/JovHCStructVars.txt\\.\n");
}
