/*
 * Exercises how a store copies read bases into requested windows, and how it reorders paired
 * templates by alignment score. The window tests register ranges on a SeqRegions object, fill it
 * from bases held in memory and, in the mapping case, run a second pass that decodes the rest from
 * the read file. Both passes work on the same SeqRegions, so the second one deals only with what
 * the first left unfilled. The pairing test aligns short reads with one planted difference to a
 * chord and checks the order left in the store's templates.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ChordGraphSetup.h"
#include "ExitCleanup.h"
#include "ProjectFixture.h"
#include "SeqCacheSetup.h"
#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/ChordMatrix.h"
#include "overlap/SeqRegions.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "readstore/PairedEndInfo.h"
#include "readstore/SeqCache.h"
#include "util/stringbuffer.h"

namespace {

// Repeats ACGT from position phase of the cycle, so pattern(5, 1) is CGTAC. Different phases let a
// test tell one sequence from another.
std::string pattern(int n, int phase = 0) {
    std::string s;
    for (int i = 0; i < n; i++) s += "ACGT"[(i + phase) % 4];
    return s;
}

TEST(SeqCacheRegions, PackedBasesClampedToTheRead) {
    ChordGraphSetup g;
    const int id = g.addRead(100);
    const std::string bases = pattern(100, 1);
    g.store->packedReads.setSequence(id, 100, bases.c_str(), nullptr);
    const int bare = g.addRead(50);  // no bases in memory: left alone
    SeqRegions regions;
    // Window bounds are 1-based and inclusive. Here -5 is raised to 1, which gives 10 bases;
    // below, 130 is lowered to the read length 100, which gives the 11 bases from 90 on.
    regions.addWindow(id, -5, 10);
    regions.addWindow(id, 90, 130);
    regions.addWindow(bare, 1, 20);
    // The result counts the windows filled, so the read without bases is not in it.
    EXPECT_EQ(g.store->fillSeqRegionsFromSeqBases(regions), 2);
    const SeqChunk& a = regions.chunks[0];
    EXPECT_TRUE(a.filled);
    EXPECT_EQ(a.lBound, 1);
    EXPECT_EQ(a.uBound, 10);
    EXPECT_EQ(std::string(a.bases->c_str()), bases.substr(0, 10));
    const SeqChunk& b = regions.chunks[1];
    EXPECT_EQ(b.lBound, 90);
    EXPECT_EQ(b.uBound, 100);
    EXPECT_EQ(std::string(b.bases->c_str()), bases.substr(89));
    EXPECT_FALSE(regions.chunks[2].filled);
}

TEST(SeqCacheRegions, MappingReferencesThenDecodedReads) {
    ProjectFixture fx(ProjectFixture::MAPPING);
    removeTreeAtExit(fx.temp().path());
    std::unique_ptr<Context> ctx(new Context(fx.dir(), fx.typeWord(), false));
    SeqCache store(ctx.get(), false);
    const std::string refBases = pattern(300, 2);
    const int ref = addTestReference(store, "chr", 300);
    // Only the reference gets its bases in memory, which splits the work between the two passes
    // below.
    store.velGenomeBases(ref, 300, refBases.c_str(), false);
    const std::string read = "ACGGTTACGATTACAGGATC";
    const std::string path = fx.temp().write("r.fna", ">r1\n" + read + "\n");
    addTestFile(store, new InputFile(path, InputFile::FASTA_FILE, false));
    const int rid = store.getNumSequences() - 1;
    store.scmList[size_t(rid)].length = int(read.size());
    SeqRegions regions;
    regions.addWindow(ref, 250, 400);
    regions.addWindow(rid, 0, 8);
    EXPECT_EQ(store.fillSeqRegionsFromSeqBases(regions), 1);
    EXPECT_EQ(regions.chunks[0].uBound, 300);
    EXPECT_EQ(std::string(regions.chunks[0].bases->c_str()), refBases.substr(249));
    EXPECT_FALSE(regions.chunks[1].filled);
    // Returns 1 and not 2, since the reference chunk was filled before. The start 0 is raised to
    // 1, so the end 8 still gives 8 bases.
    EXPECT_EQ(store.fillSeqRegionsFromSeqObj(regions), 1);
    EXPECT_TRUE(regions.chunks[1].filled);
    EXPECT_EQ(regions.chunks[1].lBound, 1);
    EXPECT_EQ(std::string(regions.chunks[1].bases->c_str()), read.substr(0, 8));
}

TEST(SeqCacheRegions, PairOrderPutsTheBestScoreFirst) {
    ChordGraphSetup g;
    stringbuffer cols(pattern(100).c_str());
    Chord* c = new Chord(INTNULL, 100, cols, {}, true);
    g.matrix->getChordCache()->addChord(c);
    c->recomputeColDepthDiff();
    // Scores 2 x aligned - 5 x differences: 5 (5 bases, 1 difference) and 9 (7 bases, 1).
    auto read = [&](int n) {
        const int id = g.addRead(n);
        // Phase 10 makes the read equal to the chord from column 10 on; changing its first base
        // then plants exactly one difference.
        std::string t = pattern(n, 10);
        t[0] = t[0] == 'A' ? 'C' : 'A';
        EXPECT_TRUE(g.matrix->addSeqToChord(c, 10, n, id, 1, n + 1, stringbuffer(t.c_str())));
        return id;
    };
    const int five = read(5), nineA = read(7), nineB = read(7);
    ASSERT_EQ(g.matrix->getSeqDiffScore(five), 5);
    ASSERT_EQ(g.matrix->getSeqDiffScore(nineA), 9);
    PairedEndInfo::PairedEndTemplate t1, t2;
    t1.forwardIds = {five, nineA, nineB};
    t1.reverseIds = {nineB, five};
    t2.forwardIds = {five};
    g.store->pairInfo->templates.push_back(t1);
    g.store->pairInfo->templates.push_back(t2);
    EXPECT_EQ(g.store->adjustPairSeqs(g.matrix), 2);
    const auto& out = g.store->pairInfo->templates[0];
    // The best score moves to the front and the others stay in order; a full sort would give
    // nineA, nineB, five. Between the two reads that score 9, the earlier one wins.
    EXPECT_EQ(out.forwardIds, (std::vector<int32_t>{nineA, five, nineB}));
    EXPECT_EQ(out.reverseIds, (std::vector<int32_t>{nineB, five}));
    EXPECT_EQ(g.store->pairInfo->templates[1].forwardIds, std::vector<int32_t>{five});
}

}  // namespace
