/*
 * Lays read pairs on small contigs and checks which scaffold ends asmBuildPairs links, at what
 * distance, and which pairs it uses to measure their library. The same call also resets and
 * refills the contig size counters. setScaffoldPairs is the narrower step: it rebuilds the links
 * after scaffolds have changed and leaves counters and library figures as they were. Links are
 * read back per scaffold and end, where 0 is the 5' end and 1 the 3' end.
 */
#include "contigs/ContigPhase.h"

#include <gtest/gtest.h>

#include "PairedContigs.h"
#include "project/Context.h"

namespace {

using P = HandChordGraph::Piece;
using Links = ScaffoldPairList;

}  // namespace

// A forward read at column c of a 300-column contig starts 299 - c bases before its 3' end;
// a reverse read of 20 bases at column c starts c + 19 bases after the 5' end.
TEST(ContigPhasePairsTest, HalvesLinkTheEndsTheyPointTo) {
    PairedContigs f;
    f.contig(300);
    f.contig(300);
    const int a = f.link(0, 200, 1, 30);
    // The reverse read lies 43 + 19 = 62 bases from the 5' end of contig 0, and its forward mate
    // 299 - 200 = 99 from the 3' end of contig 1.
    const int b = f.pair(P{f.chords[0], 43, 20, true}, P{f.chords[1], 200, 20});
    const int repeatMate = f.link(0, 100, 1, 100);
    f.h.g.store->scmList[size_t(repeatMate) + 1].setFlags(SeqCacheMetadata::REPEAT);  // not a matching pair
    // Each pair takes two consecutive read ids, so this one has ids repeatMate + 2 and repeatMate
    // + 3. Both reads start at column 150, 299 - 150 = 149 bases before their 3' ends.
    f.pair(P{f.chords[0], 150, 20}, P{f.chords[1], 150, 20});  // both point to 3' ends
    f.link(0, 10, 0, 250);  // inside contig 0, one region
    const int unplaced = f.h.read({P{f.chords[0], 250, 20}});
    f.h.g.addRead(20);  // its mate, in no chord
    // The two reads are marked as mates by hand. The placed one would be 299 - 250 = 49 bases from
    // the 3' end of contig 0, but with its mate in no chord it must not appear in the links.
    f.h.g.store->scmList[size_t(unplaced)] = SeqCacheMetadata(20, SeqCacheMetadata::PAIR_LEFT, 0, 1);
    f.h.g.store->scmList[size_t(unplaced) + 1] = SeqCacheMetadata(20, SeqCacheMetadata::PAIR_RIGHT, 0, 1);
    f.build();
    f.p->asmBuildPairs();

    // Same-direction pairs still link: only the two scaffolds differ.
    EXPECT_EQ(PairedContigs::links(f.sc(0), 1), (Links{{a, 99}, {repeatMate + 2, 149}}));
    EXPECT_EQ(PairedContigs::links(f.sc(0), 0), (Links{{b, 62}}));
    EXPECT_EQ(PairedContigs::links(f.sc(1), 0), (Links{{a + 1, 49}}));
    EXPECT_EQ(PairedContigs::links(f.sc(1), 1), (Links{{b + 1, 99}, {repeatMate + 3, 149}}));
    // The pair inside contig 0 lies in one region: no distance.
    EXPECT_EQ(f.lib->numPairsUsed, 0);
}

TEST(ContigPhasePairsTest, LibraryDistancesFromPairsInsideOneContig) {
    // Contig of two regions: chord 0 (columns 0..299) then chord 1 (300..599).
    struct Half {
        // The column is counted within the chord, so column 100 of chord 1 is column 400 of the
        // contig.
        int chord, col;
        bool reverse;
    };
    struct Row {
        const char* what;
        Half left, right;
        bool recorded;
    };
    const Row rows[] = {
        {"3'-pointing half in the earlier region", {0, 100, false}, {1, 100, true}, true},
        {"5'-pointing naming half in the later region", {1, 100, true}, {0, 100, false}, true},
        {"3'-pointing half in the later region", {1, 100, false}, {0, 100, true}, false},
        {"both in one region", {0, 10, false}, {0, 200, true}, false},
        {"both pointing the same way", {0, 100, false}, {1, 100, false}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        PairedContigs f;
        f.contig(300);
        f.contig(300);
        // Two reads that cross from the end of chord 0 to the start of chord 1 join the chords
        // into one contig.
        f.h.reads(2, {P{f.chords[0], 250, 50}, P{f.chords[1], 0, 50}});
        f.pair(P{f.chords[size_t(row.left.chord)], row.left.col, 20, row.left.reverse},
               P{f.chords[size_t(row.right.chord)], row.right.col, 20, row.right.reverse});
        f.build();
        ASSERT_EQ(f.sc(0), f.sc(1));
        // A leftover count of 7 would show up as 7 or 8 if the call only added to it.
        f.lib->numPairsUsed = 7;  // cleared first
        f.p->asmBuildPairs();
        EXPECT_EQ(f.lib->numPairsUsed, row.recorded ? 1 : 0);
        if (row.recorded) {
            // The forward half starts at contig column 100 and the reverse half at 300 + 100 + 19
            // = 419, so they are a little over 300 bases apart.
            EXPECT_EQ(f.lib->distHist[3], 1);  // 300 bases
        }
        // Both halves are in one scaffold, so no end gets a link whether or not the distance was
        // recorded.
        EXPECT_TRUE(PairedContigs::links(f.sc(0), 0).empty() && PairedContigs::links(f.sc(0), 1).empty());
    }
}

TEST(ContigPhasePairsTest, FarHalvesOfReliableLibrariesDoNotLink) {
    struct Case {
        const char* what;
        int endDist;
        bool preset;
        bool linked;
    };
    const Case cases[] = {
        {"550,000 reliable", 550000, true, true},
        {"550,001 reliable", 550001, true, false},
        {"550,001 unreliable", 550001, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PairedContigs f(c.preset);
        f.contig(300);
        f.contig(300);
        const int a = f.link(0, 200, 1, 30);
        f.build();
        ChordRegion behind;  // bases behind the read's contig part
        // The read is 99 bases from the end of its own region, so a region of 550,000 - 99 =
        // 549,901 bases behind it gives exactly 550,000.
        behind.seqLen = c.endDist - 99;
        f.sc(0)->regions.push_back(behind);
        // The two region tracks must stay equally long, so the second one gets an empty entry.
        f.sc(0)->secondRegions.push_back(ChordRegion());
        f.p->asmBuildPairs();
        const Links want = c.linked ? Links{{a, c.endDist}} : Links{};
        EXPECT_EQ(PairedContigs::links(f.sc(0), 1), want);
        // The mate is only 49 bases from its end, yet it loses its link too: a pair is linked on
        // both sides or not at all.
        EXPECT_EQ(PairedContigs::links(f.sc(1), 0).size(), c.linked ? 1u : 0u);
    }
}

TEST(ContigPhasePairsTest, ContigSizeCounters) {
    struct Case {
        const char* what;
        int allThresh;
        int counts[3], bases[3];  // large, medium, small
    };
    const Case cases[] = {
        {"defaults: 500 large, 100 medium", 100, {1, 2, 1}, {500, 599, 99}},
        {"finish mode: nothing small", 0, {1, 3, 0}, {500, 698, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PairedContigs f;
        // The lengths sit on the limits: 500 is just large, 499 and 100 are medium and add up to
        // 599, and 99 is just small. With a threshold of 0 the 99 moves to medium, giving 698.
        for (int len : {500, 499, 100, 99}) f.contig(len);
        f.h.g.ctx->allContigThresh = c.allThresh;
        f.build();
        // A stale count shows that the counters start again from zero; adding to it would give 10.
        f.p->largeContigCount = 9;
        f.p->asmBuildPairs();
        EXPECT_EQ(f.p->largeContigCount, c.counts[0]);
        EXPECT_EQ(f.p->midContigCount, c.counts[1]);
        EXPECT_EQ(f.p->smallContigCount, c.counts[2]);
        EXPECT_EQ(f.p->largeContigBases, c.bases[0]);
        EXPECT_EQ(f.p->midContigBases, c.bases[1]);
        EXPECT_EQ(f.p->smallContigBases, c.bases[2]);
    }
}

TEST(ContigPhasePairsTest, ScaffoldPairsFollowFlipsAndSkipGapCopies) {
    PairedContigs f;
    f.contig(300);
    f.contig(300);
    const int a = f.link(0, 200, 1, 30);
    f.build();
    f.p->asmBuildPairs();
    // Values that asmBuildPairs would overwrite, to show that setScaffoldPairs does not touch
    // them.
    f.p->largeContigCount = 5;
    f.lib->numPairsUsed = 3;

    // A flipped contig: its reverse read now points to the 3' end, counted from distToEnd.
    f.p->flipScaffold(f.sc(1));
    f.p->setScaffoldPairs();
    EXPECT_EQ(PairedContigs::links(f.sc(0), 1), (Links{{a, 99}}));
    EXPECT_TRUE(PairedContigs::links(f.sc(1), 0).empty());
    EXPECT_EQ(PairedContigs::links(f.sc(1), 1), (Links{{a + 1, 49}}));
    EXPECT_EQ(f.p->largeContigCount, 5);
    EXPECT_EQ(f.lib->numPairsUsed, 3);

    // A gap-fill copy contributes no half, so the pair loses its link.
    f.sc(1)->regions[0].otherId = 1;
    f.p->setScaffoldPairs();
    EXPECT_TRUE(PairedContigs::links(f.sc(0), 1).empty());
    EXPECT_TRUE(PairedContigs::links(f.sc(1), 1).empty());
}

TEST(ContigPhasePairsTest, ReliableLibraryRule) {
    struct Case {
        bool preset;
        int pairs, used;
        bool reliable;
    };
    // A preset library is reliable even with no pairs. Otherwise 16 used of 100 pairs is enough,
    // but 16 of 160, exactly a tenth, is not, and 1001 used is enough even out of 1,000,000.
    const Case cases[] = {
        {true, 0, 0, true},          {false, 10000, 1000, false}, {false, 10000, 1001, true},
        {false, 100, 15, false},     {false, 100, 16, true},      {false, 0, 15, false},
        {false, 1000000, 1001, true}, {false, 159, 15, false},    {false, 160, 16, false},
    };
    for (const Case& c : cases) {
        PairedEndInfo::PairedEndLibrary lib;
        lib.userSet = c.preset;
        lib.numPairs = c.pairs;
        lib.numPairsUsed = c.used;
        EXPECT_EQ(lib.isReliable(), c.reliable) << c.pairs << " pairs, " << c.used << " used";
    }
}
