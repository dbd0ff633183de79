/*
 * Generates seeds from a matrix whose store holds one reference's bases and lacks the other's, and
 * expects the same table as one filled directly from the two sequences. The missing bases must be
 * rebuilt on the way and be readable from the store afterwards.
 */
#include "chords/ChordMatrix.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ChordGraphSetup.h"
#include "FlowSim.h"
#include "overlap/SeedTable.h"
#include "readstore/SeqCache.h"
#include "util/stringbuffer.h"

namespace {

TEST(ChordMatrixSeeds, RebuildsMissingReferencesAndFlagsMasked) {
    ChordGraphSetup g(false);
    FlowSim sim(3, FlowSimOptions());
    const std::string ref0 = sim.randomSequence(1700), ref1 = sim.randomSequence(300);
    g.addReference(ref0);
    g.addReference(ref1);
    ASSERT_FALSE(g.store->hasRefBases(0));
    ASSERT_FALSE(g.store->hasRefBases(1));
    // Ref 0 keeps its bases and has masks; ref 1 lies beyond the packed list and is rebuilt.
    g.store->velGenomeBases(0, int(ref0.size()), ref0.c_str(), true);
    ASSERT_EQ(g.store->refSeqs.size(), 1u);
    // Reference 1 gets a null entry, so only reference 0 counts as masked; the expected table
    // below passes true and false to match.
    g.store->refMaskLists.resize(2, nullptr);
    g.store->refMaskLists[0] = new std::vector<std::pair<int, int>>{{10, 20}};

    SeedTable got(2, 2000, 12, 1);
    g.matrix->generateSeeds(&got, true);
    ASSERT_TRUE(g.store->hasRefBases(1));
    stringbuffer back;
    g.store->getRefBases(1, back);
    EXPECT_EQ(std::string(back.c_str()), ref1);

    SeedTable want(2, 2000, 12, 1);
    want.addSeeds(0, ref0, 1, 0, true, nullptr);
    want.addSeeds(1, ref1, 1, 0, false, nullptr);
    ASSERT_EQ(got.getNumSeeds(), want.getNumSeeds());
    // Equal counts alone would also hold if the mask flag did nothing; this table shows that it
    // lowers the number of seeds.
    SeedTable unmasked(2, 2000, 12, 1);
    unmasked.addSeeds(0, ref0, 1, 0, false, nullptr);
    unmasked.addSeeds(1, ref1, 1, 0, false, nullptr);
    EXPECT_LT(got.getNumSeeds(), unmasked.getNumSeeds());
    // Both tables are built the same way first, so that index e can be compared entry by entry.
    got.buildTree();
    want.buildTree();
    for (uint64_t e = 0; e < got.getNumSeeds(); e++) {
        EXPECT_EQ(got._getSeed(e), want._getSeed(e));
        EXPECT_EQ(got._getSeqId(e), want._getSeqId(e));
        EXPECT_EQ(got._getSeqPos(e), want._getSeqPos(e));
    }
}

}  // namespace
