/*
 * Checks the parts that chaining is built from: region distances, the choice of a partner for each
 * scaffold end, the filtering of pairs, and the merging of scaffolds with its gap estimate.
 * PairFixture makes one scaffold per chord and then adds pairs with freely chosen distances, so a
 * case controls exactly what each end sees. End 0 is the 5' end and end 1 the 3' end. Choices are
 * kept on the scaffold and also as linked records in the phase, and after a merge resetOtherChains
 * has to bring both up to date.
 */
#include "contigs/ContigPhase.h"

#include <gtest/gtest.h>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "reads/SeqFile.h"
#include "readstore/PairedEndInfo.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "HandChordGraph.h"
#include "SeqCacheSetup.h"

namespace {

using P = HandChordGraph::Piece;

// One contig scaffold per chord (no edges); read pairs laid by hand between them.
struct PairFixture {
    // Declared before p, so the phase is destroyed while the graph it points into still exists.
    HandChordGraph h;
    std::vector<Chord*> chords;
    std::unique_ptr<ContigPhase> p;
    PairedEndInfo::PairedEndLibrary* lib = nullptr;

    explicit PairFixture(int n, bool trusted = true) {
        // This gives the store the file entry whose libraryId is set below; the pairs of a case
        // get their distance range through it.
        addTestReads(*h.g.store, h.g.dir.file("x.fna"), {{"x", "ACGTACGTAC"}});
        PairedEndInfo& pi = *h.g.store->pairInfo;
        const int libId = pi.addLibrary("lib", PairedEndInfo::DEFAULT_LIBRARY);
        h.g.store->sfmList[0]->libraryId = libId;
        lib = &pi.libraries[size_t(libId)];
        // With userSet false the range below is not relied on: such links form no chain and give
        // no gap estimate.
        lib->userSet = trusted;
        lib->userMinDist = 100;
        lib->userMaxDist = 1000;
        lib->userAvgDist = 500;
        // Every read lies within one chord, so no edges arise and asmBuildContigs leaves n
        // separate scaffolds.
        for (int i = 0; i < n; i++) {
            chords.push_back(h.chord(HandChordGraph::randomBases(200, unsigned(i + 1))));
            h.reads(2, {P{chords.back(), 0, 200}});
        }
        p.reset(new ContigPhase(h.g.ctx.get(), h.g.matrix, nullptr));
        p->asmBuildContigs();
    }
    // The body runs before the member p is destroyed, so both pointers can still be reached
    // through it.
    ~PairFixture() {
        delete p->scaffoldList;
        delete p->threshold;
    }
    // The lookup goes by chord, so after a merge it returns the scaffold that took the chord over,
    // not the one that used to sit at i.
    Scaffold* sc(int i) { return p->chordScaffolds[size_t(chords[size_t(i)]->getId())]; }
    // A pair: its left read in scaffold i pointing to end ei at distance di, its mate in j.
    int pair(int i, int ei, int di, int j, int ej, int dj, bool linkMate = true) {
        // Both reads are placed at column 10 whatever the distances; di and dj go straight into
        // the links and are not derived from the placement.
        const int a = h.read({P{chords[size_t(i)], 10, 20}});
        const int b = h.read({P{chords[size_t(j)], 10, 20}});
        SeqCache& c = *h.g.store;
        c.scmList[size_t(a)] = SeqCacheMetadata(20, SeqCacheMetadata::PAIR_LEFT, 0, 1);
        c.scmList[size_t(b)] = SeqCacheMetadata(20, SeqCacheMetadata::PAIR_RIGHT, 0, 1);
        // These reads are added after asmBuildContigs, so the per-read table has to be grown by
        // hand to cover the newer read, b.
        p->scaffoldList->seqInfo.resize(size_t(b) + 1);
        sc(i)->addPair(ei, a, di);
        if (linkMate) sc(j)->addPair(ej, b, dj);
        return a;
    }
};

}  // namespace

TEST(ContigPhaseChainsTest, SetDistances) {
    PairFixture f(1);
    Scaffold* s = f.sc(0);
    EXPECT_EQ(f.p->setDistances(s), s->regions[0].seqLen);
    EXPECT_EQ(s->regions[0].distFromStart, 0);
    EXPECT_EQ(s->regions[0].distToEnd, 0);
    ChordRegion gap;
    gap.endCol = 30;
    s->regions.push_back(gap);
    s->regions.push_back(s->regions[0]);
    // A length unlike that of region 0 shows which region a distance was summed from.
    s->regions[2].seqLen = 7;
    f.p->setDistances(s);
    // The gap's 30 columns add nothing: region 2 starts right after the bases of region 0, and
    // both region 0 and the gap have just the 7 bases of region 2 behind them.
    EXPECT_EQ(s->regions[2].distFromStart, s->regions[0].seqLen);
    EXPECT_EQ(s->regions[0].distToEnd, 7);
    EXPECT_EQ(s->regions[1].distToEnd, 7);
}

TEST(ContigPhaseChainsTest, ChainDecisions) {
    struct Case {
        const char* what;
        std::vector<int> counts;  // distinct totals towards scaffolds 1, 2, 3 (end 0 each)
        bool primary, secondary;
    };
    // A sole partner needs enough distinct totals, and 3 suffice while 1 does not. When a second
    // partner is close behind, as with 5 and 3, no primary is set and the best two become
    // alternatives; a third, as in 4, 2 and 1, is left out.
    const Case cases[] = {
        {"three distinct totals", {3}, true, false},
        {"one distinct total", {1}, false, false},
        {"5 and 3", {5, 3}, false, true},
        {"4, 2 and 1", {4, 2, 1}, false, true},
        {"equal counts: smaller id first", {3, 3}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PairFixture f(4);
        // Totals towards one partner are 200, 210, 220 and so on, so each pair counts as a
        // distinct one.
        for (size_t k = 0; k < c.counts.size(); k++)
            for (int t = 0; t < c.counts[k]; t++) f.pair(0, 1, 100 + 10 * t, int(k) + 1, 0, 100);
        if (c.counts == std::vector<int>{1}) f.pair(0, 1, 100, 1, 0, 100);  // a duplicate total
        Scaffold* s = f.sc(0);
        f.p->setChains(s, 0);
        EXPECT_EQ(s->chainEnd[1].first != INTNULL, c.primary);
        EXPECT_EQ(s->chainAlt[1][0].first != INTNULL, c.secondary);
        if (c.primary) {
            EXPECT_EQ(s->chainEnd[1], std::make_pair(f.sc(1)->id, 0));
        }
        if (c.secondary) {
            EXPECT_EQ(s->chainAlt[1][0], std::make_pair(f.sc(1)->id, 0));
            EXPECT_EQ(s->chainAlt[1][1], std::make_pair(f.sc(2)->id, 0));
        }
        EXPECT_EQ(s->chainEnd[0].first, INTNULL);
        int records = 0;
        // Each stored choice has one record in the scaffold's chainsFrom list: one for a primary,
        // two for a pair of alternatives.
        for (chain_node* n = f.p->chainsFrom[size_t(s->id)]; n != nullptr; n = n->nextFrom) records++;
        EXPECT_EQ(records, c.primary ? 1 : c.secondary ? 2 : 0);
        // Recomputing releases the old records first.
        f.p->setChains(s, 0);
        int again = 0;
        for (chain_node* n = f.p->chainsFrom[size_t(s->id)]; n != nullptr; n = n->nextFrom) again++;
        EXPECT_EQ(again, records);
    }
}

TEST(ContigPhaseChainsTest, LinksOutsideTheLibraryRangeOrUntrustedAreIgnored) {
    struct Case {
        const char* what;
        int d1, d2, minLength;
        bool trusted;
        bool chained;
    };
    // Three totals must pass for a chain. 20 + 20 + 62 gives 102, 101 and 100 over the three
    // pairs, so even the last reaches the minimum of 100; with 59 they are 99, 98 and 97. In the
    // case above max they are 1101, 1100 and 1099 against 1000.
    const Case cases[] = {
        {"inside", 200, 300, 0, true, true},
        {"above max", 700, 401, 0, true, false},
        {"T + minLength below min", 20, 20, 59, true, false},
        {"T + minLength reaches min", 20, 20, 62, true, true},
        {"untrusted", 200, 300, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PairFixture f(2, c.trusted);
        for (int t = 0; t < 3; t++) f.pair(0, 1, c.d1 - t, 1, 0, c.d2);
        f.p->setChains(f.sc(0), c.minLength);
        EXPECT_EQ(f.sc(0)->chainEnd[1].first != INTNULL, c.chained);
    }
}

TEST(ContigPhaseChainsTest, FilterPairs) {
    for (bool trusted : {true, false}) {
        PairFixture f(2, trusted);
        f.pair(0, 1, 100, 1, 0, 100);          // kept
        f.pair(0, 1, 900, 1, 0, 200);          // beyond max when trusted
        f.pair(0, 1, 100, 1, 0, 100, false);   // mate without a link: dropped when trusted
        const int lone = f.h.read({P{f.chords[0], 30, 20}});  // no mate: always dropped
        f.sc(0)->addPair(1, lone, 50);
        f.p->filterPairs();
        // Scaffold 0 holds four links at this end: a trusted library keeps the first alone, an
        // untrusted one loses just the read without a mate.
        EXPECT_EQ(f.sc(0)->pairLinks[1]->size(), trusted ? 1u : 3u) << trusted;
        // Here there were two links to begin with, as the third pair added none on this side; the
        // out-of-range pair goes from both ends.
        EXPECT_EQ(f.sc(1)->pairLinks[0]->size(), trusted ? 1u : 2u);
    }
    PairFixture empty(1);
    empty.p->filterPairs();
    EXPECT_TRUE(empty.sc(0)->pairLinks[0]->empty());
}

TEST(ContigPhaseChainsTest, ResetOtherChainsFollowsRecords) {
    PairFixture f(3);
    for (int t = 0; t < 3; t++) f.pair(0, 1, 100 + t, 1, 0, 100);
    for (int t = 0; t < 3; t++) f.pair(2, 0, 100 + t, 1, 1, 100);
    f.p->setChains(f.sc(0), 0);
    f.p->setChains(f.sc(2), 0);
    // Fetched before the merge, because afterwards f.sc(1) yields scaffold 0.
    Scaffold* s1 = f.sc(1);
    // Absorb scaffold 1 into 0 by hand: the records pointing at it are recomputed.
    f.p->concatScaffolds(f.sc(0), s1, nullptr, 0);
    Scaffold* s0 = f.sc(0);
    // Scaffold 2 still has a record that names 1, which no longer exists; following the records
    // finds it and computes its choice anew.
    f.p->resetOtherChains(s0, s0->id, 1, INTNULL, 0);
    EXPECT_EQ(s0->chainEnd[1].first, f.sc(2)->id);  // the links of 1's 3' end now sit at 0's 3' end
    EXPECT_EQ(f.sc(2)->chainEnd[0].first, s0->id);
    EXPECT_EQ(f.p->chainsFrom[1], nullptr);
    EXPECT_EQ(f.p->chainsTo[1], nullptr);
}

TEST(ContigPhaseChainsTest, ConcatGapEstimates) {
    struct Case {
        const char* what;
        std::vector<int> spans;  // u.distance + w.distance of each spanning pair
        bool trusted;
        int gap;
    };
    // An estimate is the library average of 500 minus the span, so 400 gives 100 and 460 gives 40.
    // The first case expects 70, midway between 100 and 40 and not the mean of 80 over all three
    // pairs. Estimates of 10 and 20 are raised to 25, which is also the gap when there is just one
    // estimate or the library is untrusted.
    const Case cases[] = {
        {"100, 100, 40", {400, 400, 460}, true, 70},
        {"10 and 20", {490, 480}, true, 25},
        {"one estimate", {400}, true, 25},
        {"untrusted", {400, 300}, false, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PairFixture f(2, c.trusted);
        // The second share is taken as the remainder, so the two add up to span for odd values
        // too.
        for (int span : c.spans) f.pair(0, 1, span / 2, 1, 0, span - span / 2);
        Scaffold* s = f.sc(0);
        const int aRegions = f.sc(1)->getNumRegions();
        const int before = s->getNumRegions();
        const int used = f.lib->numPairsUsed;
        // INTNULL asks for an estimate from the pairs; a number, such as the 0 used elsewhere, is
        // taken as the gap itself.
        f.p->concatScaffolds(s, f.sc(1), nullptr, INTNULL);
        ASSERT_EQ(s->getNumRegions(), before + 1 + aRegions);
        EXPECT_EQ(s->regions[size_t(before)].chordId, INTNULL);
        EXPECT_EQ(s->regions[size_t(before)].endCol, c.gap);
        EXPECT_EQ(s->regions[size_t(before)].scaffoldId, s->id);
        EXPECT_EQ(f.p->chordScaffolds[size_t(f.chords[1]->getId())], s);
        EXPECT_EQ(f.p->chordMarks[size_t(f.chords[1]->getId())], before + 1);
        EXPECT_EQ(f.p->scaffoldList->getScaffold(1), nullptr);
        // Every spanning pair is counted as used, including duplicates and those of an untrusted
        // library.
        EXPECT_EQ(f.lib->numPairsUsed - used, int(c.spans.size()));
        // Spanning pairs are not carried to the new ends.
        EXPECT_TRUE(s->pairLinks[0]->empty());
        EXPECT_TRUE(s->pairLinks[1]->empty());
        EXPECT_EQ(s->secondRegions.size(), s->regions.size());
    }
}

TEST(ContigPhaseChainsTest, ConcatBubbleAndCarriedLinks) {
    PairFixture f(4);
    // A has 1 region, B 3 (built by hand); a link from S to C is carried, one to A without a
    // facing entry is dropped.
    Scaffold* b = f.sc(2);
    b->regions.push_back(b->regions[0]);
    b->regions.push_back(b->regions[0]);
    b->regions[1].otherId = 1;  // copies never move the chord tables
    b->regions[2].otherId = 1;
    // secondRegions runs parallel to regions and must have the same length before the merge.
    b->secondRegions.resize(3);
    f.pair(0, 1, 50, 3, 0, 60);
    f.pair(0, 1, 70, 1, 0, 60, false);
    Scaffold* s = f.sc(0);
    // Worked out before the merge takes both branches in. The carried link starts at 50 from S's
    // old 3' end and moves away from the new one by the average length of the two branches.
    const int la = (f.sc(1)->getSeqLen() + b->getSeqLen()) / 2;
    f.p->concatScaffolds(s, f.sc(1), b, 0);
    ASSERT_EQ(s->getNumRegions(), 4);  // no gap region with gap 0
    // A fills index 1 alone, so the main row is padded with INTNULL at 2 and 3 while B occupies 1
    // to 3 of the second row.
    EXPECT_EQ(s->regions[2].chordId, INTNULL);
    EXPECT_EQ(s->secondRegions[1].chordId, f.chords[2]->getId());
    EXPECT_EQ(s->secondRegions[3].chordId, f.chords[2]->getId());
    // B's chord stays marked at its first placement; the two copies with otherId 1 leave the mark
    // alone.
    EXPECT_EQ(f.p->chordMarks[size_t(f.chords[2]->getId())], 1);
    ASSERT_EQ(s->pairLinks[1]->size(), 1u);
    EXPECT_EQ((*s->pairLinks[1])[0].second, 50 + la);
}
