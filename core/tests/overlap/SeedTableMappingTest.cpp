/*
 * Simulated reads with known origins are looked up in a reference table, and the hits on the
 * diagonal each origin predicts are counted. One genome with planted repeats serves two
 * simulators, one without noise and one with its default noise. Noise-free reads must each hit
 * their diagonal at least once; of the noisy ones, 80 percent must hit it twice. The table takes
 * all its seeds and is then built before the first lookup.
 */
#include "overlap/SeedTable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "FlowSim.h"
#include "ProjectFixture.h"
#include "project/Context.h"
#include "util/stringbuffer.h"

namespace {

/// A random 200 kb genome with planted repeats: eight copies of a 1.5 kb element (three of
/// them reverse-complemented) and four tandem repeats of short units.
std::string plantedGenome(FlowSim& sim) {
    std::string g = sim.randomSequence(200000);
    const std::string element = sim.randomSequence(1500);
    for (int k = 0; k < 8; k++) {
        const std::string copy = k % 3 == 2 ? FlowSim::reverseComplement(element) : element;
        // Each replacement is as long as what it replaces, so the genome stays at 200000 bases and
        // planted positions don't shift.
        g.replace(size_t(10000 + k * 23000), copy.size(), copy);
    }
    const char* units[] = {"AC", "AGT", "CCTG", "A"};
    for (int k = 0; k < 4; k++) {
        std::string run;
        while (run.size() < 300) run += units[k];
        // Runs go in after the elements and overwrite them where they meet: the run for k = 1
        // starts at 56000, as does element copy 2, and takes its first 300 bases.
        g.replace(size_t(16000 + k * 40000), run.size(), run);
    }
    return g;
}

/// Hits of a read on its true diagonal, on the strand its origin gives.
int trueDiagonalHits(const SeedTable& t, const SimRead& r, std::vector<HitRegion>& regions, std::vector<Hit*>& hits,
                     Hit*& pool, int& poolSize) {
    const std::string read = r.clippedBases();
    const std::string query = r.origin.reverse ? FlowSim::reverseComplement(read) : read;
    // Forward: read base q is reference base start + q. Reverse: the query's last base is the
    // insert's first, reference base start + length.
    const int64_t diag = r.origin.reverse ? int64_t(r.origin.start) + r.origin.length - int64_t(query.size())
                                          : int64_t(r.origin.start);
    // Built like the keys in the hits: the diagonal plus 2000, moved by the sequence's offset in
    // the table.
    const uint64_t key = uint64_t(diag + 2000) + t.seqOffsets[0];
    t.newFindHits(stringbuffer(query.c_str()), r.origin.reverse ? 1 : 0, 0, regions, 0, 0, false);
    hits.clear();
    // The pool and its size are passed by reference so that one buffer serves all the reads; the
    // test deletes it at its end.
    t.newAddHits(0, regions, hits, pool, poolSize);
    int n = 0;
    for (const Hit* h : hits) n += h->diagKey == key ? 1 : 0;
    return n;
}

}  // namespace

TEST(SeedTableMapping, SimulatedReadsHitTheirTrueDiagonal) {
    ProjectFixture proj(ProjectFixture::MAPPING);
    std::unique_ptr<Context> ctx(proj.open());
    FlowSimOptions exact;
    exact.meanLength = 250;
    exact.sdLength = 50;
    exact.noiseBase = exact.noisePerBase = exact.emptyMean = exact.emptySd = 0;
    FlowSim clean(21, exact);
    const std::string genome = plantedGenome(clean);
    clean.addReference("chr", genome);
    FlowSimOptions noisy;
    noisy.meanLength = 250;
    noisy.sdLength = 50;
    FlowSim errors(22, noisy);
    errors.addReference("chr", genome);

    SeedTable t(1, int(genome.size()), ctx.get(), 0, false, genome.size());
    ASSERT_TRUE(t.refMode);
    t.addSeeds(0, genome, 1, 0, false, nullptr);
    t.buildTree();

    std::vector<HitRegion> regions;
    std::vector<Hit*> hits;
    Hit* pool = nullptr;
    int poolSize = 0;
    int errorFree = 0;
    for (const SimRead& r : clean.reads(500)) {
        const std::string read = r.clippedBases();
        std::string truth = genome.substr(size_t(r.origin.start), size_t(r.origin.length));
        if (r.origin.reverse) truth = FlowSim::reverseComplement(truth);
        // The read is compared as a prefix because it may stop before the end of its insert.
        // Checking this first keeps a simulator error from looking like a table error.
        ASSERT_EQ(truth.compare(0, read.size(), read), 0) << "the noise-free simulator called an error";
        errorFree++;
        EXPECT_GE(trueDiagonalHits(t, r, regions, hits, pool, poolSize), 1) << r.entry.name;
    }
    EXPECT_EQ(errorFree, 500);

    int good = 0;
    const int total = 1000;
    // Two hits are asked for here, as a single one could be chance in a genome with repeats.
    for (const SimRead& r : errors.reads(total)) good += trueDiagonalHits(t, r, regions, hits, pool, poolSize) >= 2;
    const double share = double(good) / total;
    printf("reads with errors whose true diagonal has at least 2 hits: %d of %d (%.1f%%)\n", good, total,
           100.0 * share);
    RecordProperty("twoHitShare", std::to_string(share));
    EXPECT_GE(share, 0.8);
    delete[] pool;
}
