#include "output/OutputPhase.h"

#include <api/BamReader.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "HandChordGraph.h"
#include "TempDir.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "output/BamAdaptor.h"
#include "output/BamProxy.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "readstore/SeqCacheMetadata.h"
#include "scaffold/ScaffoldList.h"
#include "util/stringbuffer.h"

namespace {

/// A mapping project with two references of one chord each, and reads laid on them by hand.
struct MapGraph {
    ChordGraphSetup g{false};
    ScaffoldList list;
    Threshold thr;
    std::unique_ptr<OutputPhase> phase;
    std::vector<Chord*> refChord;
    MapGraph() {
        for (unsigned seed : {3u, 4u}) {
            const int id = g.addReference(HandChordGraph::randomBases(300, seed));
            refChord.push_back(g.matrix->getChord(g.matrix->getSeqList(id)->getChordId()));
        }
    }
    /// A node of read id over chord columns [from, from + n) at read positions [pos, pos + n).
    void lay(int id, int ref, int from, int n, int pos) {
        stringbuffer text;
        refChord[size_t(ref)]->getColChars(text, from, n);
        ASSERT_TRUE(g.matrix->addSeqToChord(refChord[size_t(ref)], from, n, id, pos, pos + n, text));
    }
    OutputPhase& start() {
        phase.reset(new OutputPhase(g.ctx.get(), g.matrix, &list, &thr, nullptr));
        phase->initRefOffsets();
        return *phase;
    }
};

}  // namespace

TEST(OutputPhaseBam, SegmentsBreakAtTenPositions) {
    struct Case {
        const char* what;
        int secondPos;   ///< read position of the second node
        int secondRef;   ///< reference of the second node
        size_t want;
    };
    const Case cases[] = {
        {"9 read positions apart: one segment", 29, 0, 1},
        {"10 apart: two segments", 30, 0, 2},
        {"two references: two segments", 21, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapGraph m;
        const int id = m.g.addRead(60);
        m.lay(id, 0, 0, 20, 1);
        m.lay(id, c.secondRef, 21, 20, c.secondPos);
        OutputPhase& p = m.start();
        std::vector<MappedSegment> segs;
        EXPECT_EQ(p.getSeqMappedSegments(id, segs), c.want > 0);
        ASSERT_EQ(segs.size(), c.want);
        EXPECT_EQ(segs[0].refIndex, 0);
        EXPECT_EQ(segs[0].refStart, 1);
        EXPECT_EQ(segs[0].readPosAtStart, 1);
        EXPECT_TRUE(segs[0].forward);
        if (c.want == 1) {
            EXPECT_EQ(segs[0].refEnd, 41);
            EXPECT_EQ(segs[0].readPosAtEnd, c.secondPos + 19);
        } else {
            EXPECT_EQ(segs[0].refEnd, 20);
            EXPECT_EQ(segs[1].refIndex, c.secondRef);
            EXPECT_EQ(segs[1].refStart, 22);
        }
    }
}

TEST(OutputPhaseBam, ReferencesAndReadsWithoutSegments) {
    MapGraph m;
    const int single = m.g.addRead(8);
    m.lay(single, 0, 50, 8, 1);  // one short node: no segment
    OutputPhase& p = m.start();
    std::vector<MappedSegment> segs;
    EXPECT_FALSE(p.getSeqMappedSegments(0, segs));       // a reference
    EXPECT_FALSE(p.getSeqMappedSegments(single, segs));  // spans under 10 positions
    const int none = m.g.addRead(40);
    EXPECT_FALSE(p.getSeqMappedSegments(none, segs));    // no chord nodes
}

TEST(OutputPhaseBam, BamOffTouchesNoFile) {
    TempDir dir("bamoff");
    MapGraph m;
    m.g.ctx->bamFlag = false;
    m.g.ctx->bamPath = dir.file("JovContigs.bam");
    OutputPhase& p = m.start();
    EXPECT_EQ(p.bamProxy, nullptr);
    p.openBamFile();
    p.closeBamFile();
    p.commitResultFiles();
    EXPECT_NE(access(m.g.ctx->bamPath.c_str(), F_OK), 0);
}

// The reference list and the pair table of a mapping BAM.
TEST(OutputPhaseBam, MappingOpenListsReferencesAndPairs) {
    TempDir dir("bammap");
    MapGraph m;
    // A left read whose nodes lie on both references, and its right mate on reference 1.
    const int left = m.g.addRead(60, SeqCacheMetadata::PAIR_LEFT);
    const int right = m.g.addRead(40, SeqCacheMetadata::PAIR_RIGHT);
    m.lay(left, 0, 100, 20, 1);
    m.lay(left, 1, 10, 20, 21);
    m.lay(right, 1, 200, 40, 1);
    m.g.ctx->bamFlag = true;
    m.g.ctx->bamPath = dir.file("JovContigs.bam");
    OutputPhase& p = m.start();
    p.openBamFile();
    // The right read's record: its mate sits where the left read's first segment starts.
    BamAdaptor& b = p.bamProxy->adaptor();
    b.assignRefId(1, false);
    b.assignRefPos(right, 201);
    b.assignRefCol(right, 0);
    b.setQueryId(right);
    b.setQueryLen(40);
    b.setQueryStart(1);
    b.setQueryEnd(40);
    b.setStrandDir(true);
    b.setQueryIsPairedRead(true);
    b.setQueryIsLeftPair(false);
    b.setQueryOtherId(left);
    b.setQueryAccno("right");
    b.setFastQ("");
    const std::string row(40, 'A');
    b.setQueryStrAligned(row);
    b.assignRefStr(row);
    b.writeEntry("", 0, "", false);
    p.closeBamFile();
    p.commitResultFiles();
    BamTools::BamReader r;
    ASSERT_TRUE(r.Open(m.g.ctx->bamPath));
    const BamTools::RefVector refs = r.GetReferenceData();
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[0].RefName, "ref0");
    EXPECT_EQ(refs[1].RefLength, 300);
    BamTools::BamAlignment a;
    ASSERT_TRUE(r.GetNextAlignment(a));
    EXPECT_EQ(a.MateRefID, 0);
    EXPECT_EQ(a.MatePosition, 100);  // reference position 101
    EXPECT_FALSE(a.IsProperPair());
    EXPECT_EQ(a.InsertSize, 0);
}
